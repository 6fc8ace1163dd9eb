// The real-time save queue: ring behaviour and three producers with one
// consumer.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "MsgQueue.h"
#include "Watchdog.h"

namespace {

// Builds a row that differs from a default one only in m_strPID, which the queue tests use as the
// row's name.
CBUSTraceItem Named(const std::string& name)
{
    CBUSTraceItem row;
    row.m_strPID = name;
    return row;
}

std::string PopName(CMsgQueue& q)
{
    // The row starts as "unchanged", so a failed Pop that left the output alone shows as
    // "<empty:unchanged>".
    CBUSTraceItem row = Named("unchanged");
    return q.Pop(row) ? row.m_strPID : std::string("<empty:") + row.m_strPID + ">";
}

bool PushName(CMsgQueue& q, const std::string& name)
{
    CBUSTraceItem row = Named(name);
    return q.Push(row);
}

TEST(MsgQueue, WithoutSlotsNothingGoesInOrOut)
{
    // Before Init the queue has no slots: Push fails and Pop reports empty. Reset takes the slots
    // away again, so the queue that held "A" then yields neither that row nor room for another,
    // yet reports empty and not full.
    CMsgQueue q;
    EXPECT_FALSE(PushName(q, "A")) << "before Init";
    EXPECT_EQ(PopName(q), "<empty:unchanged>");
    q.Init(2);
    EXPECT_TRUE(PushName(q, "A"));
    q.Reset();
    EXPECT_FALSE(PushName(q, "B")) << "after Reset";
    EXPECT_EQ(PopName(q), "<empty:unchanged>");
    EXPECT_TRUE(q.IsEmpty());
    EXPECT_FALSE(q.IsFull());
}

TEST(MsgQueue, HoldsCapacityRowsInOrder)
{
    CMsgQueue q;
    // Init(3) gives three usable slots. The third push fills the queue and the fourth is refused
    // without overwriting A.
    q.Init(3);
    EXPECT_TRUE(PushName(q, "A"));
    EXPECT_TRUE(PushName(q, "B"));
    EXPECT_TRUE(PushName(q, "C"));
    EXPECT_TRUE(q.IsFull());
    EXPECT_FALSE(PushName(q, "D"));
    EXPECT_EQ(PopName(q), "A");
    EXPECT_EQ(PopName(q), "B");
    EXPECT_EQ(PopName(q), "C");
    EXPECT_EQ(PopName(q), "<empty:unchanged>");
    EXPECT_TRUE(q.IsEmpty());
}

TEST(MsgQueue, WrapsAround)
{
    CMsgQueue q;
    q.Init(3);
    EXPECT_TRUE(PushName(q, "A"));
    EXPECT_TRUE(PushName(q, "B"));
    EXPECT_EQ(PopName(q), "A");
    // The slot that A's pop freed is used again, and order survives the wrap: B, C and D come out
    // as pushed.
    EXPECT_TRUE(PushName(q, "C"));
    EXPECT_TRUE(PushName(q, "D"));
    EXPECT_TRUE(q.IsFull());
    EXPECT_FALSE(PushName(q, "E"));
    EXPECT_EQ(PopName(q), "B");
    EXPECT_EQ(PopName(q), "C");
    EXPECT_EQ(PopName(q), "D");
    EXPECT_EQ(PopName(q), "<empty:unchanged>");
}

TEST(MsgQueue, InitDropsQueuedRows)
{
    CMsgQueue q;
    q.Init(4);
    PushName(q, "A");
    // A second Init empties the queue even with the same capacity. Init(-1) leaves no slots, so
    // Push fails as it did before Init.
    q.Init(4);
    EXPECT_EQ(PopName(q), "<empty:unchanged>");
    q.Init(-1);
    EXPECT_FALSE(PushName(q, "A")) << "no slots";
}

TEST(MsgQueue, RowsAreIndependentCopies)
{
    CMsgQueue q;
    q.Init(2);
    CBUSTraceItem row = Named("before");
    row.m_msg.byLen = 8;
    row.m_bSend = 1;
    // Push keeps its own copy: changing the caller's row after the push alters neither the string
    // nor the frame fields that Pop returns.
    ASSERT_TRUE(q.Push(row));
    row.m_strPID = "after";
    row.m_msg.byLen = 1;
    CBUSTraceItem out;
    ASSERT_TRUE(q.Pop(out));
    EXPECT_EQ(out.m_strPID, "before");
    EXPECT_EQ(out.m_msg.byLen, 8);
    EXPECT_EQ(out.m_bSend, 1);
}

TEST(MsgQueue, SecondReaderIsIndependent)
{
    CMsgQueue q;
    q.Init(3);
    // The second reader has its own read position. Pop2 takes A and then B without moving Pop's
    // position, so Pop still returns A and then B afterwards.
    EXPECT_TRUE(q.IsEmpty2());
    PushName(q, "A");
    PushName(q, "B");
    EXPECT_FALSE(q.IsEmpty2());
    CBUSTraceItem out;
    ASSERT_TRUE(q.Pop2(out));
    EXPECT_EQ(out.m_strPID, "A");
    EXPECT_EQ(PopName(q), "A") << "the first reader is not moved";
    ASSERT_TRUE(q.Pop2(out));
    EXPECT_EQ(out.m_strPID, "B");
    EXPECT_TRUE(q.IsEmpty2());
    EXPECT_FALSE(q.Pop2(out));
    EXPECT_EQ(PopName(q), "B");
}

// Three producers, one consumer: every row arrives once, each producer's rows
// in the order pushed. Producers retry while the small queue is full.
TEST(MsgQueueThreads, ThreeProducersOneConsumer)
{
    CMsgQueue q;
    // Sixty-four slots for 60000 rows make the producers meet a full queue often, so the retry
    // loop and the wrap-around run under contention.
    q.Init(64);
    const int kProducers = 3, kRows = 20000;
    std::vector<std::thread> producers;
    for (int p = 0; p < kProducers; ++p)
        producers.emplace_back([&q, p]() {
            CBUSTraceItem row;
            for (int i = 0; i < kRows; ++i) {
                // byID and m_strPID both carry the producer number and m_strIndex carries the
                // sequence number, so a row copied only in part shows as a mismatch between byID
                // and m_strPID.
                row.m_msg.byID = uint8_t(p);
                row.m_strIndex = std::to_string(i);
                row.m_strPID = std::to_string(p);
                while (!q.Push(row))
                    std::this_thread::yield();
            }
        });

    std::vector<int> next(kProducers, 0);
    int total = 0;
    CBUSTraceItem out;
    while (total < kProducers * kRows) {
        // A failed Pop only yields. The loop ends once every row of every producer has been
        // counted, and the producers finish only after all their pushes have succeeded.
        if (!q.Pop(out)) {
            std::this_thread::yield();
            continue;
        }
        const int p = out.m_msg.byID;
        ASSERT_LT(p, kProducers);
        ASSERT_EQ(out.m_strPID, std::to_string(p)) << "row copied whole";
        // next[p] is the sequence number expected next from producer p, so a lost, repeated or
        // reordered row fails here.
        ASSERT_EQ(out.m_strIndex, std::to_string(next[p])) << "producer " << p;
        ++next[p];
        ++total;
    }
    for (auto& th : producers)
        th.join();
    // After the joins every pushed row has been popped, so one more Pop must find nothing.
    EXPECT_FALSE(q.Pop(out)) << "nothing twice";
    for (int p = 0; p < kProducers; ++p)
        EXPECT_EQ(next[p], kRows);
}

// Producers pushing while the consumer resets: pushes after the reset fail,
// nothing crashes, and a new Init starts clean.
TEST(MsgQueueThreads, ResetWhileProducersPush)
{
    CMsgQueue q;
    q.Init(100);
    std::atomic<bool> stop{false};
    std::vector<std::thread> producers;
    for (int p = 0; p < 3; ++p)
        producers.emplace_back([&]() {
            CBUSTraceItem row;
            row.m_strData = "01 02 03 04 05 06 07 08 ";
            while (!stop.load())
                q.Push(row);
        });
    CBUSTraceItem out;
    // Every 50th pass the queue is reset and set up again with Init while the producers keep
    // pushing. Push results are ignored here; the test only requires the queue to survive and to
    // end empty.
    for (int i = 0; i < 200; ++i) {
        q.Pop(out);
        if (i % 50 == 0) {
            q.Reset();
            q.Init(100);
        }
    }
    // After this last Reset there are no slots, so neither the producers that are still running
    // nor this Pop can move a row.
    q.Reset();
    EXPECT_FALSE(q.Pop(out));
    stop = true;
    for (auto& th : producers)
        th.join();
    EXPECT_FALSE(q.Pop(out));
}

} // namespace

// The reader sleeps until a row is queued or it is woken; a wake or a row
// that comes before the wait ends it at once. Each wait runs on a watchdog.
TEST(MsgQueueThreads, TheReaderSleepsUntilARowOrAWake)
{
    CMsgQueue q;
    q.Init(4);
    // Runs WaitForRows under the watchdog, named by what, while another thread runs fnMeanwhile
    // after 20 ms. The first two calls pass no action, so their waits must end on what was there
    // before the wait.
    auto wait = [&](const char* what, const std::function<void()>& fnMeanwhile) {
        std::thread other([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            if (fnMeanwhile)
                fnMeanwhile();
        });
        RunOnWatchdog(what, [&] { q.WaitForRows(); }, 10000);
        other.join();
    };
    // The wake comes before any wait, so the first wait can end only if the queue keeps that wake.
    q.WakeReader();
    wait("a wake before the wait is kept", nullptr);
    PushName(q, "A");
    wait("a queued row ends the wait", nullptr);
    // Waiting does not take the row: A is still there to pop afterwards.
    EXPECT_EQ(PopName(q), "A");
    wait("a push wakes the sleeping reader", [&] { PushName(q, "B"); });
    EXPECT_EQ(PopName(q), "B");
    wait("a wake wakes the sleeping reader", [&] { q.WakeReader(); });
    EXPECT_TRUE(q.IsEmpty());
}

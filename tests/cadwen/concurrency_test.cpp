// Several host threads run exchanges through the real library while the
// stream floods and one thread polls.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <map>
#include <thread>
#include <vector>

#include "Cadwen.h"
#include "sim_helpers.h"

using namespace simtest;

namespace {

class Concurrency : public ::testing::Test {
protected:
    // Every test starts from a freshly reset simulated adapter, so settings such as flood, error
    // code and bus baud do not carry over from an earlier test.
    void SetUp() override { linsim_reset(); }
    void TearDown() override
    {
        // Flood is stopped and the adapter removed before the close, so the receive thread's
        // pending stream read ends at once and the close does not wait for it.
        linsim_set_flood(0);
        linsim_unplug(0);
        LIN_USB_CloseDevice();
    }
};

TEST_F(Concurrency, ExchangesNeverInterleaveAndRecordsArriveOnceInOrder)
{
    ASSERT_EQ(LIN_USB_OpenDevice(), 1);
    const tLinInitConfig cfg{LIN_MODE_MASTER, 19200, LIN_VRES_NONE};
    ASSERT_EQ(LIN_USB_SetInitConfig(&cfg), 2);
    // All four senders check their replies against these fixed values. A 3-byte error reply handed
    // to a baud query, or the reverse, would fail on length or value.
    linsim_set_error_code(0x33);
    linsim_set_bus_baud(0x00ABCDEF);
    linsim_clear_log();
    linsim_set_flood(1);

    std::atomic<bool> stop{false};
    std::vector<uint32_t> seqs;
    // Until it is joined, only the poller appends to seqs. The main thread touches seqs only after
    // poller.join(), so the vector needs no lock.
    std::thread poller([&] {
        tLinMsg buf[200];
        while (!stop.load()) {
            const int n = LIN_USB_Receive(buf, 200);
            for (int i = 0; i < n; ++i)
                seqs.push_back(SeqOf(buf[i]));
            if (n == 0)
                std::this_thread::yield();
        }
    });

    constexpr int kThreads = 4;
    constexpr int kRounds = 100;
    std::atomic<int> wrong{0};
    std::vector<std::thread> senders;
    for (int t = 0; t < kThreads; ++t)
        senders.emplace_back([&, t] {
            for (int i = 0; i < kRounds; ++i) {
                // The first argument, t*1000+i, is distinct for every thread and round because i
                // stays below 1000. For example, thread 2 in round 5 gives 2005.
                const tLinMsg msg = SeqRecord(static_cast<uint32_t>(t * 1000 + i), static_cast<uint8_t>(t));
                if (LIN_USB_Transmit(&msg) != 2)
                    ++wrong;
                uint8_t err = 0;
                if (LIN_USB_GetErrCode(&err) != 3 || err != 0x33)
                    ++wrong;
                uint32_t baud = 0;
                if (LIN_USB_GetBaud(&baud) != 6 || baud != 0x00ABCDEFu)
                    ++wrong;
                if (LIN_USB_SetVRes(static_cast<uint8_t>(t)) != 2)
                    ++wrong;
            }
        });
    for (auto& s : senders)
        s.join();
    linsim_set_flood(0);
    // The log is captured once every sender has joined and the flood is off, so it holds every
    // exchange made.
    const auto log = Log();
    // The poller keeps running until the stream settles, which takes in records still in flight.
    // The loop after the join drains whatever it left behind.
    ASSERT_TRUE(SettleStream());
    stop = true;
    poller.join();
    tLinMsg buf[200];
    for (int n; (n = LIN_USB_Receive(buf, 200)) > 0;)
        for (int i = 0; i < n; ++i)
            seqs.push_back(SeqOf(buf[i]));

    EXPECT_EQ(wrong.load(), 0);

    // Each write is followed by the read of the same thread, and nothing
    // else happens on the command and reply endpoints in between.
    std::vector<linsim_transfer> ex;
    for (const linsim_transfer& t : log)
        if (t.endpoint == 0x01 || t.endpoint == 0x81)
            ex.push_back(t);
    // Each round makes four exchanges: Transmit, GetErrCode, GetBaud and SetVRes. Each exchange is
    // one write and one read, so 2 × 4 × 4 × 100 = 3200 transfers.
    ASSERT_EQ(ex.size(), 2u * 4 * kThreads * kRounds);
    std::map<uint64_t, int> perThread;
    for (size_t i = 0; i + 1 < ex.size(); i += 2) {
        ASSERT_EQ(ex[i].endpoint, 0x01) << i;
        ASSERT_EQ(ex[i + 1].endpoint, 0x81) << i;
        ASSERT_EQ(ex[i].thread, ex[i + 1].thread) << i;
        // Timestamps must not overlap: the read starts after its write ends, and the next write
        // starts after this read ends. Interleaved exchanges would fail here.
        ASSERT_GE(ex[i + 1].start_ns, ex[i].end_ns) << i;
        if (i + 2 < ex.size()) {
            ASSERT_GE(ex[i + 2].start_ns, ex[i + 1].end_ns) << i;
        }
        ++perThread[ex[i].thread];
    }
    // Every sender thread must own at least one exchange pair. This shows the pairs really came
    // from four different threads.
    EXPECT_EQ(perThread.size(), static_cast<size_t>(kThreads));

    // Flood records: strictly increasing sequence numbers (each delivered
    // once, in order; a gap is a record lost to a full queue).
    ASSERT_FALSE(seqs.empty());
    for (size_t i = 1; i < seqs.size(); ++i)
        ASSERT_LT(seqs[i - 1], seqs[i]) << "at " << i;
    // Gaps are allowed because records can be lost to a full queue, but no more records can arrive
    // than were generated.
    EXPECT_LE(seqs.size(), linsim_records_generated());
}

// At a rate the host pattern keeps up with, nothing is lost at all.
TEST_F(Concurrency, SteadyTrafficArrivesComplete)
{
    const uint8_t ids[] = {0x01, 0x10, 0x3C};
    ASSERT_EQ(LIN_USB_OpenDevice(), 1);
    linsim_set_traffic(20000, ids, 3, 8);
    std::vector<uint32_t> seqs;
    tLinMsg buf[200];
    // The 2 ms pause between polls models a host that drains in batches. Every sequence number
    // must still equal its index, so none is lost or repeated, and counting starts at 0.
    while (seqs.size() < 4000) {
        const int n = LIN_USB_Receive(buf, 200);
        for (int i = 0; i < n; ++i)
            seqs.push_back(SeqOf(buf[i]));
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    linsim_set_traffic(0, ids, 3, 8);
    for (size_t i = 0; i < seqs.size(); ++i)
        ASSERT_EQ(seqs[i], i);
}

} // namespace

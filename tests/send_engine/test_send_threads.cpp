// The timer thread and the engine's stops with real threads (also run under
// the thread sanitizer): stop from the tick, stop from the GUI thread while
// the tick is inside a transmit that blocks, and the hold.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "MSTimer.h"
#include "SendEngine.h"

namespace {

using namespace std::chrono_literals;

template <class Pred>
bool WaitFor(Pred pred, std::chrono::milliseconds limit = 10s)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!pred()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

struct NullSink : ILinTraceSink {
    std::atomic<int> rows{0};
    void AddItem(CBUSTraceItem&) override { ++rows; }
    void PushRealTimeItem(CBUSTraceItem&) override {}
};

struct CountingUI : ISendUI {
    std::atomic<int> changes{0};
    void ModeChanged() override { ++changes; }
    void ShowMessage(const std::string&) override {}
};

// A transmit that can be made to block until released.
struct Gate {
    std::mutex m;
    std::condition_variable cv;
    bool closed = false;
    std::atomic<int> waiting{0};
    std::atomic<int> calls{0};

    int32_t Transmit()
    {
        ++calls;
        std::unique_lock<std::mutex> lk(m);
        ++waiting;
        cv.wait(lk, [this] { return !closed; });
        --waiting;
        return 2;
    }
    void Close()
    {
        std::lock_guard<std::mutex> lk(m);
        closed = true;
    }
    void Open()
    {
        {
            std::lock_guard<std::mutex> lk(m);
            closed = false;
        }
        cv.notify_all();
    }
};

struct Ticker {
    std::atomic<int> ticks{0};
    CMSTimer* timer = nullptr;
    int stopAt = 0;
    static void Proc(uint32_t, uint32_t, uintptr_t user, uintptr_t, uintptr_t)
    {
        auto* t = reinterpret_cast<Ticker*>(user);
        if (++t->ticks == t->stopAt)
            t->timer->Stop(); // from its own thread: must not join itself
    }
};

} // namespace

TEST(MSTimer, StartStopRules)
{
    CMSTimer timer;
    Ticker t;
    t.timer = &timer;
    EXPECT_EQ(timer.Start(0, &Ticker::Proc, reinterpret_cast<uintptr_t>(&t)), 0);
    EXPECT_FALSE(timer.IsRunning());
    EXPECT_EQ(timer.Start(5, &Ticker::Proc, reinterpret_cast<uintptr_t>(&t)), 5);
    EXPECT_TRUE(timer.IsRunning());
    EXPECT_EQ(timer.m_nDelay, 5u);
    ASSERT_TRUE(WaitFor([&] { return t.ticks >= 3; }));
    timer.Stop();
    EXPECT_FALSE(timer.IsRunning());
    const int after = t.ticks;
    std::this_thread::sleep_for(30ms);
    EXPECT_EQ(t.ticks, after); // no callback after Stop returned
    timer.Stop();               // repeated stop is harmless
}

TEST(MSTimer, StopFromItsOwnCallbackThenRestart)
{
    CMSTimer timer;
    Ticker t;
    t.timer = &timer;
    t.stopAt = 2;
    ASSERT_GT(timer.Start(2, &Ticker::Proc, reinterpret_cast<uintptr_t>(&t)), 0);
    ASSERT_TRUE(WaitFor([&] { return !timer.IsRunning(); }));
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(t.ticks, 2);
    t.stopAt = 5;
    ASSERT_GT(timer.Start(2, &Ticker::Proc, reinterpret_cast<uintptr_t>(&t)), 0);
    ASSERT_TRUE(WaitFor([&] { return !timer.IsRunning(); }));
    EXPECT_EQ(t.ticks, 5);
}

class EngineThreads : public ::testing::Test {
protected:
    std::atomic<int> workMode{LIN_MODE_MASTER};
    std::atomic<int> pause{0};
    std::atomic<int> showSend{1};
    NullSink sink;
    CountingUI ui;
    Gate gate;
    CSendEngine engine{t_SendShared{workMode, pause, showSend}, sink, ui};

    void SetUp() override
    {
        engine.SetTransmit([this](const tLinMsg*) { return gate.Transmit(); });
    }
    static t_TxDataInfo Entry(int frames)
    {
        t_SendNowInput in;
        in.strPID = "10";
        in.strData = "11 22";
        in.nFrameCount = static_cast<uint32_t>(frames);
        in.nInterval = 10;
        return BuildTxEntry(in);
    }
};

// The mode ends inside the tick: the timer is stopped from its own thread.
TEST_F(EngineThreads, ModeEndsInsideTheTick)
{
    for (int round = 0; round < 2; ++round) {
        const int before = gate.calls;
        engine.OnSendNow(Entry(3));
        ASSERT_TRUE(WaitFor([&] { return !engine.IsSendNow(); }));
        EXPECT_EQ(gate.calls - before, 3);
        EXPECT_FALSE(engine.Timer().IsRunning());
    }
    EXPECT_EQ(sink.rows, 6);
}

// StopSending from the GUI thread while the tick blocks in the transmit:
// it returns only after that transmit, and nothing is sent after it.
TEST_F(EngineThreads, StopWaitsForABlockedTick)
{
    engine.OnSendNow(Entry(0));
    ASSERT_TRUE(engine.IsSendNow());
    gate.Close();
    ASSERT_TRUE(WaitFor([&] { return gate.waiting == 1; }));
    std::atomic<bool> returned{false};
    std::thread gui([&] {
        engine.StopSending();
        returned = true;
    });
    std::this_thread::sleep_for(50ms);
    EXPECT_FALSE(returned); // still waiting for the blocked tick
    gate.Open();
    gui.join();
    EXPECT_TRUE(returned);
    EXPECT_FALSE(engine.IsAnyRunning());
    const int calls = gate.calls;
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(gate.calls, calls);
}

// The hold waits for a frame on its way; while held nothing is transmitted.
TEST_F(EngineThreads, HoldStopsFramesReachingTheLibrary)
{
    engine.OnSendNow(Entry(0));
    ASSERT_TRUE(WaitFor([&] { return gate.calls >= 3; }));
    gate.Close();
    ASSERT_TRUE(WaitFor([&] { return gate.waiting == 1; }));
    std::thread holder([&] { engine.HoldSending(); });
    std::this_thread::sleep_for(20ms);
    gate.Open();
    holder.join();
    const int calls = gate.calls;
    std::this_thread::sleep_for(60ms);
    EXPECT_EQ(gate.calls, calls);
    EXPECT_TRUE(engine.IsSendNow()); // the tick kept its place
    engine.ReleaseSending();
    ASSERT_TRUE(WaitFor([&] { return gate.calls > calls; }));
    engine.StopSending();
}

// The worker-thread record and its start and stop.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "DeviceThread.h"

namespace {

// Polls the predicate about once a millisecond and gives up after ten seconds, returning false, so
// that a broken start or stop makes the test fail instead of hanging.
bool WaitFor(const std::function<bool()>& pred)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!pred()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// A loop of the usual form: runs until stopped, idles while suspended.
struct Loop {
    std::atomic<int> passes{0};
    std::atomic<int> workPasses{0};
    std::atomic<int> ended{0};
    // `passes` rises on every turn and `workPasses` only on turns with `bSuspend` clear. `ended`
    // rises once, after `bStop` is seen, so reading 1 right after a stop shows that the stop
    // waited for the loop to finish.
    void Run(t_ThreadInfo& info)
    {
        while (!info.bStop.load()) {
            ++passes;
            if (!info.bSuspend.load()) ++workPasses;
            DeviceSleepMs(1);
        }
        ++ended;
    }
};

TEST(DeviceThread, StartRunsUntilStopJoins)
{
    t_ThreadInfo info;
    Loop loop;
    ASSERT_EQ(DeviceStartThread(info, [&] { loop.Run(info); }), DeviceStartResult::Started);
    EXPECT_EQ(info.bRunning.load(), 1);
    EXPECT_TRUE(info.HasThread());
    EXPECT_TRUE(WaitFor([&] { return loop.passes.load() > 0; }));
    // Kept so that the stop can be seen to leave `nThreadID` unchanged even though `HasThread`
    // turns false.
    uint32_t id = info.nThreadID;

    EXPECT_TRUE(DeviceStopThread(info));
    EXPECT_EQ(loop.ended.load(), 1); // joined: the loop has ended
    EXPECT_EQ(info.bRunning.load(), 0);
    EXPECT_EQ(info.bStop.load(), 0);
    EXPECT_EQ(info.bSuspend.load(), 0);
    EXPECT_FALSE(info.HasThread());
    EXPECT_EQ(info.nThreadID, id); // the id keeps its value
}

TEST(DeviceThread, SecondStartWhileAThreadIsHeldDoesNothing)
{
    t_ThreadInfo info;
    Loop loop;
    ASSERT_EQ(DeviceStartThread(info, [&] { loop.Run(info); }), DeviceStartResult::Started);
    bool secondRan = false;
    // The held thread makes this start return `HasThread` without running its body. `secondRan` is
    // read after the stop, once no other thread can still set it.
    EXPECT_EQ(DeviceStartThread(info, [&] { secondRan = true; }), DeviceStartResult::HasThread);
    EXPECT_TRUE(DeviceStopThread(info));
    EXPECT_FALSE(secondRan);
}

TEST(DeviceThread, StopOfAThreadThatIsNotRunningChangesNothing)
{
    t_ThreadInfo info;
    info.bSuspend = 1;
    // With no thread held, the stop returns false and leaves both flags as they were.
    EXPECT_FALSE(DeviceStopThread(info));
    EXPECT_EQ(info.bSuspend.load(), 1);
    EXPECT_EQ(info.bStop.load(), 0);
}

TEST(DeviceThread, SuspendIdlesTheLoopAndStartClearsIt)
{
    t_ThreadInfo info;
    info.bSuspend = 1; // left over: the start clears it
    // `bStop` is left set as well. Unless the start clears it, the loop ends at once and
    // `workPasses` never rises.
    info.bStop = 1;
    Loop loop;
    ASSERT_EQ(DeviceStartThread(info, [&] { loop.Run(info); }), DeviceStartResult::Started);
    EXPECT_TRUE(WaitFor([&] { return loop.workPasses.load() > 0; }));
    info.bSuspend = 1;
    std::this_thread::sleep_for(std::chrono::milliseconds(5)); // let a pass in flight finish
    int work = loop.workPasses.load();
    int passes = loop.passes.load();
    // More than three further turns are awaited while `workPasses` must stay put: the suspended
    // loop keeps turning but does no work.
    EXPECT_TRUE(WaitFor([&] { return loop.passes.load() > passes + 3; }));
    EXPECT_EQ(loop.workPasses.load(), work);
    EXPECT_TRUE(DeviceStopThread(info));
}

TEST(DeviceThread, CreationFailureLeavesTheRecordStopped)
{
    t_ThreadInfo info;
    // This launcher returns false without starting anything, so the start reports `CreateFailed`.
    auto failing = [](std::thread&, std::function<void()>) { return false; };
    EXPECT_EQ(DeviceStartThread(info, [] {}, failing), DeviceStartResult::CreateFailed);
    EXPECT_EQ(info.bRunning.load(), 0);
    EXPECT_FALSE(info.HasThread());
    EXPECT_FALSE(DeviceStopThread(info));
    // A later start works.
    Loop loop;
    EXPECT_EQ(DeviceStartThread(info, [&] { loop.Run(info); }), DeviceStartResult::Started);
    EXPECT_TRUE(DeviceStopThread(info));
}

} // namespace

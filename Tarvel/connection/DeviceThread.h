// Control record of a worker thread and its one start and one stop pattern,
// used by the receive and monitor threads of the connection and by the
// update workers.
#ifndef TARVEL_DEVICETHREAD_H
#define TARVEL_DEVICETHREAD_H

#include <atomic>
#include <cstdint>
#include <functional>
#include <thread>

struct t_ThreadInfo {
    uint32_t nThreadID = 0;       // written by the start, never read
    std::atomic<int> bStop{0};    // set by the stopper; the loop ends when it sees it
    std::atomic<int> bRunning{0}; // 1 from a successful start until the stop
    std::thread hThread;          // joinable from a successful start until the stop
    std::atomic<int> bSuspend{0}; // while set the loop does no work

    bool HasThread() const { return hThread.joinable(); }
};

// Creates a thread running body into `thread`; false when it cannot be created.
using DeviceThreadLauncher = std::function<bool(std::thread& thread, std::function<void()> body)>;

// The standard launcher (std::thread).
bool DeviceLaunchThread(std::thread& thread, std::function<void()> body);

enum class DeviceStartResult {
    Started,      // running = 1
    HasThread,    // the record still holds a thread: nothing done
    CreateFailed  // running = 0
};

// Start: nothing when the record holds a thread; otherwise suspend = 0,
// stop = 0, create the thread, and running = 1 when it was created.
DeviceStartResult DeviceStartThread(t_ThreadInfo& info, std::function<void()> body,
                                    const DeviceThreadLauncher& launch = DeviceLaunchThread);

// Stop: false when running is 0; otherwise stop = 1, wait for the thread
// without time-out, then thread, running, stop and suspend = 0 (the id stays).
bool DeviceStopThread(t_ThreadInfo& info);

// Sleep that a loop uses between passes.
void DeviceSleepMs(int nMs);

#endif

/*
 * Starts and stops worker threads through t_ThreadInfo, whose atomic stop and suspend flags are
 * the only channel to the running loop. A record still holding a thread must be stopped before it
 * can be started again.
 */
#include "DeviceThread.h"

#include <chrono>
#include <system_error>

bool DeviceLaunchThread(std::thread& thread, std::function<void()> body)
{
    try {
        thread = std::thread(std::move(body));
        return true;
    } catch (const std::system_error&) {
        return false;
    }
}

DeviceStartResult DeviceStartThread(t_ThreadInfo& info, std::function<void()> body,
                                    const DeviceThreadLauncher& launch)
{
    if (info.HasThread()) return DeviceStartResult::HasThread;
    // Cleared before the launch so the new loop cannot see a stop flag left from the previous run.
    info.bSuspend = 0;
    info.bStop = 0;
    // A launcher that reports success without leaving a joinable thread also counts as failed.
    if (!launch(info.hThread, std::move(body)) || !info.HasThread()) {
        info.bRunning = 0;
        return DeviceStartResult::CreateFailed;
    }
    info.nThreadID = static_cast<uint32_t>(std::hash<std::thread::id>{}(info.hThread.get_id()));
    info.bRunning = 1;
    return DeviceStartResult::Started;
}

bool DeviceStopThread(t_ThreadInfo& info)
{
    if (!info.bRunning) return false;
    info.bStop = 1;
    if (info.hThread.joinable()) info.hThread.join();
    info.hThread = std::thread();
    info.bRunning = 0;
    info.bStop = 0;
    info.bSuspend = 0;
    return true;
}

void DeviceSleepMs(int nMs) { std::this_thread::sleep_for(std::chrono::milliseconds(nMs)); }

// Watchdogs for test steps that could block for good (an open() of a FIFO
// waits for a writer, a read of a device never ends): a step that has not
// ended in time either ends the test program with a failure, or is
// unblocked so that the test fails instead of hanging.
#ifndef TESTS_COMMON_WATCHDOG_H
#define TESTS_COMMON_WATCHDOG_H

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

// Runs step on a thread of its own and returns once it has returned; after
// timeoutMs without that, names the step on standard error and ends the
// program with exit code 1.
inline void RunOnWatchdog(const std::string& what, const std::function<void()>& step, int timeoutMs = 20000)
{
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> finished = done->get_future();
    std::thread([&step, done] {
        step();
        done->set_value();
    }).detach();
    if (finished.wait_for(std::chrono::milliseconds(timeoutMs)) != std::future_status::ready) {
        std::fprintf(stderr, "FAILED: \"%s\" did not return within %d ms\n", what.c_str(), timeoutMs);
        std::fflush(stderr);
        std::_Exit(1);
    }
}

// For a step that runs on the test's own thread (a window's): armed while
// the object lives. When the step has not ended in time, the watchdog
// either ends the program with exit code 1, naming the step, or calls an
// unblocking action and lets Disarm() report the step as late.
class CWatchdog {
public:
    CWatchdog(std::string what, int timeoutMs = 20000)
        : m_what(std::move(what)), m_thread([this, timeoutMs] { Watch(timeoutMs); })
    {
    }
    CWatchdog(int ms, std::function<void()> fnUnblock)
        : m_fnUnblock(std::move(fnUnblock)), m_thread([this, ms] { Watch(ms); })
    {
    }
    ~CWatchdog() { Disarm(); }
    CWatchdog(const CWatchdog&) = delete;
    CWatchdog& operator=(const CWatchdog&) = delete;

    // The step ended; true when it did so in time.
    bool Disarm()
    {
        {
            std::lock_guard<std::mutex> lock(m_mu);
            m_bDone = true;
        }
        m_cv.notify_all();
        if (m_thread.joinable())
            m_thread.join();
        return !m_bFired;
    }

    // Unblocks a reader waiting in open() on a FIFO: opening it for reading
    // and writing gives the FIFO a writer.
    static std::function<void()> OpenFifo(const std::string& path)
    {
        return [path] {
            const int fd = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0) {
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
                ::close(fd);
            }
        };
    }

private:
    void Watch(int ms)
    {
        std::unique_lock<std::mutex> lock(m_mu);
        if (m_cv.wait_for(lock, std::chrono::milliseconds(ms), [this] { return m_bDone; }))
            return;
        m_bFired = true;
        lock.unlock();
        if (m_fnUnblock) {
            m_fnUnblock();
            return;
        }
        std::fprintf(stderr, "FAILED: \"%s\" did not end within %d ms\n", m_what.c_str(), ms);
        std::fflush(stderr);
        std::_Exit(1);
    }

    std::string m_what;
    std::function<void()> m_fnUnblock;
    std::mutex m_mu;
    std::condition_variable m_cv;
    bool m_bDone = false;
    bool m_bFired = false;
    std::thread m_thread;
};

#endif

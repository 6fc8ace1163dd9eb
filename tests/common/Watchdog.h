// A watchdog for a test step that could block for good (a FIFO opened for
// reading waits for a writer): armed for a time, it calls an unblocking
// action when the step has not ended by then, so the test fails instead of
// hanging. The step runs on the test's own thread (a window test's GUI
// thread as well).
#ifndef TESTS_COMMON_WATCHDOG_H
#define TESTS_COMMON_WATCHDOG_H

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

class CWatchdog {
public:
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
        if (m_fnUnblock)
            m_fnUnblock();
    }

    std::function<void()> m_fnUnblock;
    std::mutex m_mu;
    std::condition_variable m_cv;
    bool m_bDone = false;
    bool m_bFired = false;
    std::thread m_thread;
};

#endif

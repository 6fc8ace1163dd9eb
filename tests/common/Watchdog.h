// A watchdog for test steps that could hang (an open() of a FIFO, a read of
// a device): the step runs on a thread of its own, and a step that has not
// returned within the time ends the test program with a failure, rather
// than leaving it hanging.
#ifndef TESTS_COMMON_WATCHDOG_H
#define TESTS_COMMON_WATCHDOG_H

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

// Runs step and returns once it has returned; after timeoutMs without that,
// names the step on standard error and ends the program with exit code 1.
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

// For a step that must run on this thread (a window's): while the object
// lives, a step that takes longer than timeoutMs ends the program with exit
// code 1, naming it on standard error.
class CWatchdog {
public:
    CWatchdog(std::string what, int timeoutMs = 20000)
        : m_what(std::move(what)), m_thread([this, timeoutMs] {
              std::unique_lock<std::mutex> lock(m_cs);
              if (!m_cv.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return m_done; })) {
                  std::fprintf(stderr, "FAILED: \"%s\" did not end within %d ms\n", m_what.c_str(), timeoutMs);
                  std::fflush(stderr);
                  std::_Exit(1);
              }
          })
    {
    }
    ~CWatchdog()
    {
        {
            std::lock_guard<std::mutex> lock(m_cs);
            m_done = true;
        }
        m_cv.notify_all();
        m_thread.join();
    }
    CWatchdog(const CWatchdog&) = delete;
    CWatchdog& operator=(const CWatchdog&) = delete;

private:
    std::string m_what;
    std::mutex m_cs;
    std::condition_variable m_cv;
    bool m_done = false;
    std::thread m_thread;
};

#endif

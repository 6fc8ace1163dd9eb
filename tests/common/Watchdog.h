// A watchdog for test steps that could hang (an open() of a FIFO, a read of
// a device): the step runs on a thread of its own, and a step that has not
// returned within the time ends the test program with a failure, rather
// than leaving it hanging.
#ifndef TESTS_COMMON_WATCHDOG_H
#define TESTS_COMMON_WATCHDOG_H

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <memory>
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

#endif

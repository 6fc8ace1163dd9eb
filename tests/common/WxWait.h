// Event pumping for window tests: the test thread is the GUI thread and runs
// the events itself between its checks.
#ifndef TESTS_COMMON_WXWAIT_H
#define TESTS_COMMON_WXWAIT_H

#include <wx/app.h>
#include <wx/evtloop.h>

#include <chrono>
#include <functional>

// Handles pending events, waits up to ms for more on the active event loop,
// then runs idle handlers.
inline void Pump(int ms = 10)
{
    wxTheApp->ProcessPendingEvents();
    if (wxEventLoopBase* loop = wxEventLoopBase::GetActive())
        loop->DispatchTimeout(ms);
    wxTheApp->ProcessIdle();
}

// How long a window test waits for a step's effect before it gives up. Far
// longer than any step takes on an idle machine: a busy one makes a test
// slower, never fail. Waiting ends as soon as the effect is there.
constexpr int kWaitMs = 30000;

// Pumps until cond holds or timeoutMs has passed; returns cond(). Returns at
// once, without pumping, when cond already holds.
inline bool WaitFor(const std::function<bool()>& cond, int timeoutMs = kWaitMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < deadline) {
        if (cond())
            return true;
        Pump();
    }
    return cond();
}

#endif

#include "MSTimer.h"

#include <chrono>

#if defined(__linux__)
#include <pthread.h>
#include <sched.h>
#endif
#include <system_error>

std::atomic<uint32_t> CMSTimer::s_nNextID{1};
thread_local CMSTimer* CMSTimer::t_pCurrent = nullptr;

CMSTimer::CMSTimer() : m_nDelay(0), m_nResolution(0), m_nTimerID(0) {}

CMSTimer::~CMSTimer()
{
    Stop();
    JoinFinished();
}

void CMSTimer::JoinFinished()
{
    // The timer's own thread never touches its thread object: the owner may
    // be joining it at the same moment.
    if (t_pCurrent == this)
        return;
    if (m_thread.joinable())
        m_thread.join();
}

int32_t CMSTimer::Start(uint32_t nDelay, TimerCallback pfnCallback, uintptr_t dwUser)
{
    if (nDelay == 0)
        return 0;
    if (m_nTimerID != 0)
        return static_cast<int32_t>(m_nDelay);
    // A thread stopped from its own tick may still be finishing.
    if (t_pCurrent == this)
        return -1; // restarting from inside the old tick is not supported
    if (m_thread.joinable())
        m_thread.join();
    m_nDelay = nDelay;
    {
        std::lock_guard<std::mutex> lk(m_mutex);
        m_bStop = false;
        m_nResolution = nDelay;
    }
    uint32_t nID = s_nNextID.fetch_add(1);
    if (nID == 0)
        nID = s_nNextID.fetch_add(1);
    m_nTimerID = nID;
    m_nMissed = 0;
    m_nTickIndex = 0;
    m_tStart = std::chrono::steady_clock::now();
    try {
        m_thread = std::thread(&CMSTimer::Run, this, nID, nDelay, pfnCallback, dwUser);
    } catch (const std::system_error&) {
        m_nTimerID = 0;
        std::lock_guard<std::mutex> lk(m_mutex);
        m_nResolution = 0;
        return -1;
    }
    return static_cast<int32_t>(nDelay);
}

void CMSTimer::Stop()
{
    {
        std::lock_guard<std::mutex> lk(m_mutex);
        m_bStop = true;
        m_nResolution = 0;
    }
    m_cv.notify_all();
    m_nTimerID = 0;
    JoinFinished();
}

void CMSTimer::Run(uint32_t nID, uint32_t nDelay, TimerCallback pfn, uintptr_t dwUser)
{
    using clock = std::chrono::steady_clock;
    const auto period = std::chrono::milliseconds(nDelay);
    t_pCurrent = this;
#if defined(__linux__)
    // Like a multimedia timer's thread, ask for a real-time slot so busy
    // cores do not push the ticks back; without the right to it the thread
    // keeps the normal policy.
    sched_param sp{};
    sp.sched_priority = sched_get_priority_min(SCHED_FIFO);
    m_bRealTime = pthread_setschedparam(pthread_self(), SCHED_FIFO, &sp) == 0;
#endif
    auto due = m_tStart + period;
    uint64_t nIndex = 1;
    for (;;) {
        {
            std::unique_lock<std::mutex> lk(m_mutex);
            if (m_cv.wait_until(lk, due, [this] { return m_bStop; }))
                return;
        }
        m_nTickIndex = nIndex;
        pfn(nID, 0, dwUser, 0, 0);
        {
            std::lock_guard<std::mutex> lk(m_mutex);
            if (m_bStop)
                return;
        }
        due += period;
        ++nIndex;
        const auto now = clock::now();
        if (now - due > period) {
            // More than a delay behind: skip to the last deadline that has
            // passed and run it at once.
            const auto behind = (now - due) / period;
            due += behind * period;
            nIndex += static_cast<uint64_t>(behind);
            m_nMissed += static_cast<uint64_t>(behind);
        }
    }
}

// Periodic timer on its own thread, ticking on absolute deadlines: the n-th
// tick is due at start + n x delay, so the period does not drift however long
// each tick takes.
//
// Late ticks: a tick that comes late (the thread woke late or the previous
// tick ran long) runs at once and the grid stays where it was. Deadlines that
// have fallen more than one whole delay behind are skipped, not caught up,
// and counted in GetMissedTicks(): a burst of back-to-back ticks after a stall
// would put frames on the bus closer together than the user asked for, which
// is worse than losing a slot.
#ifndef PLATFORM_MSTIMER_H
#define PLATFORM_MSTIMER_H

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

class CMSTimer {
public:
    // The callback's five arguments follow the multimedia-timer form: timer
    // id, message (0), user value, two reserved values (0).
    typedef void (*TimerCallback)(uint32_t uTimerID, uint32_t uMsg, uintptr_t dwUser, uintptr_t dw1,
                                  uintptr_t dw2);

    CMSTimer();
    virtual ~CMSTimer();
    CMSTimer(const CMSTimer&) = delete;
    CMSTimer& operator=(const CMSTimer&) = delete;

    // Starts ticking every nDelay ms; the first tick is due one delay from
    // now. Returns the delay, 0 for a delay of 0 (nothing started) and -1
    // when the thread could not be started. Does nothing but return the
    // delay when a timer runs already.
    int32_t Start(uint32_t nDelay, TimerCallback pfnCallback, uintptr_t dwUser);
    // Stops ticking. From any other thread it waits for a tick in progress,
    // so no callback runs after it returns. From the callback itself it only
    // marks the timer stopped: the thread ends after that tick returns (it is
    // joined by the next Start or the destructor). Safe to call repeatedly.
    void Stop();

    bool IsRunning() const { return m_nTimerID != 0; }
    // Deadlines skipped because they were more than a delay behind.
    uint64_t GetMissedTicks() const { return m_nMissed.load(); }
    // For measurements: when the last Start began (deadline n lies n delays
    // after it), the deadline number of the tick running now (1 for the
    // first; skipped deadlines are counted), and whether the timer's thread
    // got its real-time slot.
    std::chrono::steady_clock::time_point GetStartTime() const { return m_tStart; }
    uint64_t GetTickIndex() const { return m_nTickIndex.load(); }
    bool IsRealTime() const { return m_bRealTime.load(); }

    uint32_t m_nDelay;      // delay of the last start, ms
    uint32_t m_nResolution; // the delay while running, 0 when stopped
    std::atomic<uint32_t> m_nTimerID; // id of the running timer, 0 when none

private:
    void Run(uint32_t nID, uint32_t nDelay, TimerCallback pfn, uintptr_t dwUser);
    void JoinFinished();

    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_bStop = false;
    std::thread m_thread;
    std::atomic<uint64_t> m_nMissed{0};
    std::atomic<uint64_t> m_nTickIndex{0};
    std::atomic<bool> m_bRealTime{false};
    std::chrono::steady_clock::time_point m_tStart;
    static std::atomic<uint32_t> s_nNextID;
    // The timer whose callback runs on this thread, if any.
    static thread_local CMSTimer* t_pCurrent;
};

#endif

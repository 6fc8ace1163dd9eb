// An owner that records a downloader's messages as they are posted.
#ifndef TESTS_DOWNLOAD_DOWNRECORDER_H
#define TESTS_DOWNLOAD_DOWNRECORDER_H

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "NwSoftDown.h"

// One posted message as recorded: the sender, the message code, its integer parameter and the
// status text, each stored in the recorder's own vector.
struct t_DownMsg {
    CNwSoftDown* pSender;
    int nMsg;
    int lParam;
    std::string strStatus;
};

class CDownRecorder : public INwDownOwner {
public:
    // Runs on the downloaders' worker threads. It appends under the lock, then wakes every waiter
    // so that WaitEnd and WaitFor check their conditions again against the longer list.
    void PostNwDownMessage(CNwSoftDown* pSender, int nMsg, int lParam, const std::string& strStatus) override
    {
        std::lock_guard<std::mutex> lock(m_cs);
        m_msgs.push_back({pSender, nMsg, lParam, strStatus});
        m_cv.notify_all();
    }

    // Returns a copy taken under the lock, so callers can walk it while workers keep posting. A
    // null sender returns every message, in posting order.
    std::vector<t_DownMsg> Messages(CNwSoftDown* pSender = nullptr)
    {
        std::lock_guard<std::mutex> lock(m_cs);
        std::vector<t_DownMsg> out;
        for (auto& m : m_msgs)
            if (!pSender || m.pSender == pSender)
                out.push_back(m);
        return out;
    }

    // Counts over the filtered copy, so the lock is held only inside Messages.
    size_t Count(int nMsg, CNwSoftDown* pSender = nullptr)
    {
        size_t n = 0;
        for (auto& m : Messages(pSender))
            n += m.nMsg == nMsg;
        return n;
    }

    // Waits until pSender posted its nth end (FINISHED or FAILED).
    bool WaitEnd(CNwSoftDown* pSender, size_t nth = 1, int timeoutMs = 60000)
    {
        std::unique_lock<std::mutex> lock(m_cs);
        // The predicate runs under the lock at each wake-up. Because FINISHED and FAILED count
        // together, a downloader that is reused can have its second end awaited with nth = 2. The
        // call returns false if the time-out passes first.
        return m_cv.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
            size_t n = 0;
            for (auto& m : m_msgs)
                n += m.pSender == pSender && (m.nMsg == WM_NWDOWN_FINISHED || m.nMsg == WM_NWDOWN_FAILED);
            return n >= nth;
        });
    }

    // Matches a message from any sender. A matching message recorded before the call satisfies it
    // at once.
    bool WaitFor(int nMsg, int timeoutMs = 60000)
    {
        std::unique_lock<std::mutex> lock(m_cs);
        return m_cv.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
            for (auto& m : m_msgs)
                if (m.nMsg == nMsg)
                    return true;
            return false;
        });
    }

    // After a clear, later waits and counts see only messages posted from then on.
    void Clear()
    {
        std::lock_guard<std::mutex> lock(m_cs);
        m_msgs.clear();
    }

private:
    std::mutex m_cs;
    std::condition_variable m_cv;
    std::vector<t_DownMsg> m_msgs;
};

#endif

// Stand-ins for the window side of the savers: a recorder of what the
// savers post, and the trace rows of a store.
#ifndef TESTS_SAVE_SAVERFAKES_H
#define TESTS_SAVE_SAVERFAKES_H

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "BUSTraceStore.h"
#include "TraceSaver.h"

namespace savetest {

// Records every post from a saver under one mutex, so the test thread can read while the saver's
// thread still posts.
class FakeUI : public ISaveUI {
public:
    void PostSaveMessage(const std::string& strText) override
    {
        std::lock_guard<std::mutex> lock(m);
        messages.push_back(strText);
    }
    void PostSaveFinished() override
    {
        std::lock_guard<std::mutex> lock(m);
        ++finished;
    }
    void PostSaveTimer(bool bRun) override
    {
        // The hook runs before the lock is taken, so it may call Timers() or the other readers
        // without deadlocking on the non-recursive mutex.
        if (onTimer)
            onTimer(bRun);
        std::lock_guard<std::mutex> lock(m);
        timers.push_back(bRun);
    }
    void PostSaveState(const std::string& strText) override
    {
        std::lock_guard<std::mutex> lock(m);
        states.push_back(strText);
    }
    // Resets what was recorded, but keeps onTimer.
    void Clear()
    {
        std::lock_guard<std::mutex> lock(m);
        messages.clear();
        timers.clear();
        states.clear();
        finished = 0;
    }
    // Returns a copy taken under the lock, a snapshot the saver cannot change while the test
    // checks it.
    std::vector<std::string> Messages()
    {
        std::lock_guard<std::mutex> lock(m);
        return messages;
    }
    std::vector<bool> Timers()
    {
        std::lock_guard<std::mutex> lock(m);
        return timers;
    }
    int Finished()
    {
        std::lock_guard<std::mutex> lock(m);
        return finished;
    }
    std::vector<std::string> States()
    {
        std::lock_guard<std::mutex> lock(m);
        return states;
    }

    std::function<void(bool)> onTimer; // runs on the saver's thread

private:
    std::mutex m;
    std::vector<std::string> messages;
    std::vector<bool> timers;
    std::vector<std::string> states;
    int finished = 0;
};

// Keeps only a reference, so the store must outlive this source.
class StoreSource : public ITraceSource {
public:
    explicit StoreSource(CBUSTraceStore& store)
        : m_store(store)
    {
    }
    int GetTraceCount() override { return m_store.GetTraceCount(); }
    int GetItem(int nIndex, CBUSTraceItem& row) override
    {
        // Lets a test act just before a row is read, for example to change the store mid-save.
        if (onGet)
            onGet(nIndex);
        return m_store.GetItem(nIndex, row);
    }
    std::function<void(int)> onGet; // before each row is read

private:
    CBUSTraceStore& m_store;
};

// A fixed clock, so rows are known: 10:00:00 plus one millisecond per row.
inline void UseTestClock(CBUSTraceStore& store)
{
    // Shared so every copy of the clock counts on one counter; each call adds one millisecond,
    // e.g. call 61001 gives 10:01:01.001.
    auto n = std::make_shared<int>(0);
    store.SetClock([n] {
        const int ms = (*n)++;
        return TraceTime{10, ms / 60000 % 60, ms / 1000 % 60, ms % 1000};
    });
}

inline bool WaitUntil(const std::function<bool()>& pred, int nSeconds = 60)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(nSeconds);
    // The condition is checked first, so one already true returns at once; otherwise it polls
    // every 2 ms and gives up after the deadline.
    while (!pred()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

} // namespace savetest

#endif

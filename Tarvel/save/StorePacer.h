// When a real-time workbook is stored. Every store writes the whole
// workbook, so a store takes longer the more rows it holds; the stores are
// paced by time, not by rows. A tick of the 2-second timer stores the
// workbook when rows were taken since the last store and at least
// STORE_SPACING times that store's duration has passed since it ended.
// Storing then takes about a tenth of the saver's time at most, and the
// file on disk is behind the rows taken by no more than about the larger
// of one tick and STORE_SPACING stores' time. The end of a save stores
// the workbook once more in any case.
//
// No windows, no threads: the save thread asks it; the clock can be
// replaced (tests run it on a fake clock).
#ifndef TARVEL_SAVE_STOREPACER_H
#define TARVEL_SAVE_STOREPACER_H

#include <chrono>
#include <cstdint>
#include <functional>

class CStorePacer {
public:
    using Clock = std::chrono::steady_clock;
    using NowFn = std::function<Clock::time_point()>;
    enum { STORE_SPACING = 10 };

    // What the stores since the last Reset took.
    struct Figures {
        uint64_t nStores = 0;
        Clock::duration storing{0};  // all stores together
        Clock::duration longest{0};  // the longest store
        Clock::duration longestGap{0}; // longest time from the end of one store to the end of the next
    };

    // An empty clock reads the steady clock.
    explicit CStorePacer(NowFn fnNow = NowFn());

    void SetClock(NowFn fnNow);
    // A new save: no store yet.
    void Reset();

    // A tick with nRowsNow rows taken so far: true when the workbook is to
    // be stored now.
    bool IsDue(uint64_t nRowsNow) const;
    // Runs fnStore, which stores the workbook with nRowsNow rows in it, and
    // notes its times. When fnStore throws, nothing is noted.
    void Store(uint64_t nRowsNow, const std::function<void()>& fnStore);

    uint64_t GetRowsStored() const { return m_nRowsStored; }
    const Figures& GetFigures() const { return m_figures; }

private:
    Clock::time_point Now() const;

    NowFn m_fnNow;
    uint64_t m_nRowsStored = 0;
    Clock::time_point m_lastEnd{};
    Clock::duration m_lastDuration{0};
    Figures m_figures;
};

#endif

// The trace's row store without a window: a fixed store of TRACE_MAX_ROWS
// rows filled from any thread, numbered and time-stamped as they arrive,
// restarted empty when full, and the bookkeeping of the GUI thread's periodic
// refresh that hands the row count to the list window.
#ifndef TARVEL_INTERFACECLASS_BUSTRACESTORE_H
#define TARVEL_INTERFACECLASS_BUSTRACESTORE_H

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "BUSTraceItem.h"

enum { TRACE_MAX_ROWS = 40000 };

// Local time of day of a row.
struct TraceTime {
    int nHour;
    int nMinute;
    int nSecond;
    int nMillisecond;
};

// Source of the time stamp; the default reads the local clock.
using TraceClock = std::function<TraceTime()>;

// The local time of day now.
TraceTime LocalTraceTime();

// "%02d:%02d:%02d:%03d" of the time (for example 09:05:03:007).
void FormatTraceTime(const TraceTime& t, std::string& out);

class CBUSTraceStore {
public:
    explicit CBUSTraceStore(int nMaxRows = TRACE_MAX_ROWS);
    CBUSTraceStore(const CBUSTraceStore&) = delete;
    CBUSTraceStore& operator=(const CBUSTraceStore&) = delete;

    // Both are set before any row is added and not changed afterwards.
    void SetClock(TraceClock clock);
    // Called on the adding thread, outside the lock, when a row arrives while
    // no refresh is running; it must only post a request to the GUI thread.
    void SetWakeup(std::function<void()> wakeup);

    // Any thread. Writes the time (column 1) and the row number (column 0)
    // into the caller's row and stores a copy. When the store is full the
    // trace starts over and the row becomes row 0. Returns the row number.
    int AddItem(CBUSTraceItem& item);

    // Any thread. Empties the trace; the next row is numbered 0.
    void ClearList();

    int GetTraceCount() const;
    int GetMaxRows() const { return m_nMaxRows; }

    // Copies row nIndex into `out` and returns nIndex; returns -1 and leaves
    // `out` unchanged when nIndex is not a stored row.
    int GetItem(int nIndex, CBUSTraceItem& out) const;

    // Copies one text of row nIndex; false (and `out` unchanged) when nIndex
    // is not a stored row or nCol is not a column.
    bool GetText(int nIndex, int nCol, std::string& out) const;

    // The sent flag of row nIndex, or -1 when it is not a stored row.
    int GetSendFlag(int nIndex) const;

    // First row, from nStart on and wrapping to 0, whose number text begins
    // with `prefix` (ASCII letters compared without case); -1 if none. The
    // row count is read once; an nStart not below it starts at row 0. An
    // empty prefix matches the start row.
    int FindByPrefix(const std::string& prefix, int nStart) const;

    // Overwrites the stored rows with empty rows.
    void BlankAllItems();

    // What one refresh tick (GUI thread) found.
    struct Refresh {
        bool bChanged; // hand nCount to the window
        bool bReset;   // the trace was cleared or restarted since the last tick
        bool bRunning; // keep the periodic refresh running (false: stop it)
        int nCount;    // the row count for the window
    };

    // One tick of the periodic refresh; the GUI thread calls it. When it finds
    // nothing new it reports bRunning false, and a later AddItem calls the
    // wake-up again. Rows that arrive while it decides to stop are reported
    // by this same tick (bRunning stays true).
    Refresh RefreshTick();

    // The refresh should be running (set by adders, cleared by a quiet tick).
    bool IsRefreshing() const { return m_bRefreshing.load(); }
    // Row count handed to the window by the last tick.
    int GetShownCount() const { return m_nShownCount; }

private:
    void Snapshot(int& nCount, unsigned& nGeneration) const;

    const int m_nMaxRows;
    std::vector<CBUSTraceItem> m_arrItems;
    int m_nCount = 0;              // guarded by m_csItems
    unsigned m_nGeneration = 0;    // guarded by m_csItems; +1 per clear/restart
    mutable std::mutex m_csItems;

    TraceClock m_clock;
    std::function<void()> m_wakeup;

    std::atomic<bool> m_bRefreshing{false};
    // GUI thread only.
    int m_nShownCount = 0;
    unsigned m_nShownGeneration = 0;
};

#endif

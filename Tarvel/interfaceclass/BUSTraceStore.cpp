/*
 * Implements the window-free row store: rows from any thread get a time stamp and a number, and a
 * copy goes into a fixed array under one mutex. When the array is full or the trace is cleared,
 * numbering restarts at row 0 and a generation counter goes up. Adders raise an atomic refreshing
 * flag and call the wake-up only when they switch it from false to true, so at most one request is
 * pending. The GUI thread's RefreshTick compares count and generation with what it last handed on,
 * and lowers the flag once nothing changed.
 */
#include "BUSTraceStore.h"

#include <charconv>
#include <chrono>
#include <cstdio>
#include <ctime>

namespace {

// Writes v as two decimal digits; correct only for 0 to 99, which FormatTraceTime checks before
// calling it.
void Put2(char* p, int v)
{
    p[0] = static_cast<char>('0' + v / 10);
    p[1] = static_cast<char>('0' + v % 10);
}

// True when text begins with prefix; an empty prefix always matches.
bool PrefixMatches(const std::string& text, const std::string& prefix)
{
    if (text.size() < prefix.size())
        return false;
    for (size_t i = 0; i < prefix.size(); ++i) {
        unsigned char a = static_cast<unsigned char>(text[i]);
        unsigned char b = static_cast<unsigned char>(prefix[i]);
        // Only ASCII letters fold; bytes of multi-byte characters compare as
        // they are.
        if (a >= 'a' && a <= 'z')
            a = static_cast<unsigned char>(a - 'a' + 'A');
        if (b >= 'a' && b <= 'z')
            b = static_cast<unsigned char>(b - 'a' + 'A');
        if (a != b)
            return false;
    }
    return true;
}

} // namespace

TraceTime LocalTraceTime()
{
    using namespace std::chrono;
    const auto now = system_clock::now();
    const auto ms = duration_cast<milliseconds>(now.time_since_epoch()).count();
    // Rounds down also before the epoch: ms = -1500 gives sec = -2 and milli = 500, so milli stays
    // in 0 to 999.
    const std::time_t sec = static_cast<std::time_t>(ms >= 0 ? ms / 1000 : (ms - 999) / 1000);
    const int milli = static_cast<int>(ms - static_cast<long long>(sec) * 1000);
    // The broken-down local time is worked out once per second per thread.
    thread_local std::time_t cachedSec = static_cast<std::time_t>(-1);
    thread_local std::tm cachedTm{};
    if (sec != cachedSec) {
        localtime_r(&sec, &cachedTm);
        cachedSec = sec;
    }
    return TraceTime{cachedTm.tm_hour, cachedTm.tm_min, cachedTm.tm_sec, milli};
}

void FormatTraceTime(const TraceTime& t, std::string& out)
{
    // With every field in range the text is always exactly 12 characters, for example 9, 5, 3 and
    // 7 ms give 09:05:03:007; buf needs no terminator because assign takes the length.
    if (t.nHour >= 0 && t.nHour < 100 && t.nMinute >= 0 && t.nMinute < 100 && t.nSecond >= 0 &&
        t.nSecond < 100 && t.nMillisecond >= 0 && t.nMillisecond < 1000) {
        char buf[12];
        Put2(buf, t.nHour);
        buf[2] = ':';
        Put2(buf + 3, t.nMinute);
        buf[5] = ':';
        Put2(buf + 6, t.nSecond);
        buf[8] = ':';
        buf[9] = static_cast<char>('0' + t.nMillisecond / 100);
        Put2(buf + 10, t.nMillisecond % 100);
        out.assign(buf, sizeof buf);
        return;
    }
    // Out-of-range fields go through snprintf, which may print more digits or a sign; if snprintf
    // fails, out is left empty.
    char buf[64];
    const int n = std::snprintf(buf, sizeof buf, "%02d:%02d:%02d:%03d", t.nHour, t.nMinute, t.nSecond,
                                t.nMillisecond);
    out.assign(buf, n > 0 ? static_cast<size_t>(n) : 0);
}

// A size of zero or less becomes 1, so the array always has a slot; every slot is allocated here,
// once.
CBUSTraceStore::CBUSTraceStore(int nMaxRows)
    : m_nMaxRows(nMaxRows > 0 ? nMaxRows : 1), m_arrItems(static_cast<size_t>(m_nMaxRows))
{
}

void CBUSTraceStore::SetClock(TraceClock clock)
{
    m_clock = std::move(clock);
}

void CBUSTraceStore::SetWakeup(std::function<void()> wakeup)
{
    m_wakeup = std::move(wakeup);
}

int CBUSTraceStore::AddItem(CBUSTraceItem& item)
{
    // The time is stamped before the lock, so two threads can get numbers in the opposite order to
    // their times.
    FormatTraceTime(m_clock ? m_clock() : LocalTraceTime(), item.m_strTime);

    int index;
    {
        std::lock_guard<std::mutex> lock(m_csItems);
        // With 40000 rows, the 40001st add sets the count to 0; the old rows stay in the array but
        // lie beyond the count, so no reader sees them.
        if (m_nCount >= m_nMaxRows) {
            // Full: the trace starts over, this row becomes row 0.
            m_nCount = 0;
            ++m_nGeneration;
        }
        index = m_nCount++;
        char buf[16];
        const auto res = std::to_chars(buf, buf + sizeof buf, index);
        item.m_strIndex.assign(buf, res.ptr);
        m_arrItems[static_cast<size_t>(index)] = item;
    }

    // Ask the GUI thread for a refresh unless one is already on its way.
    if (!m_bRefreshing.load() && !m_bRefreshing.exchange(true) && m_wakeup)
        m_wakeup();
    return index;
}

void CBUSTraceStore::ClearList()
{
    {
        std::lock_guard<std::mutex> lock(m_csItems);
        m_nCount = 0;
        ++m_nGeneration;
    }
    // A clear also wakes the GUI thread, so the window learns of the new generation.
    if (!m_bRefreshing.load() && !m_bRefreshing.exchange(true) && m_wakeup)
        m_wakeup();
}

int CBUSTraceStore::GetTraceCount() const
{
    std::lock_guard<std::mutex> lock(m_csItems);
    return m_nCount;
}

int CBUSTraceStore::GetItem(int nIndex, CBUSTraceItem& out) const
{
    std::lock_guard<std::mutex> lock(m_csItems);
    if (nIndex < 0 || nIndex >= m_nCount)
        return -1;
    out = m_arrItems[static_cast<size_t>(nIndex)];
    return nIndex;
}

bool CBUSTraceStore::GetText(int nIndex, int nCol, std::string& out) const
{
    if (nCol < 0 || nCol >= TRACE_COLUMNS)
        return false;
    std::lock_guard<std::mutex> lock(m_csItems);
    if (nIndex < 0 || nIndex >= m_nCount)
        return false;
    out = m_arrItems[static_cast<size_t>(nIndex)].GetText(nCol);
    return true;
}

int CBUSTraceStore::GetSendFlag(int nIndex) const
{
    std::lock_guard<std::mutex> lock(m_csItems);
    if (nIndex < 0 || nIndex >= m_nCount)
        return -1;
    return m_arrItems[static_cast<size_t>(nIndex)].m_bSend;
}

int CBUSTraceStore::FindByPrefix(const std::string& prefix, int nStart) const
{
    // The count is read once; rows added after this point are not searched.
    const int n = GetTraceCount();
    if (n <= 0)
        return -1;
    const int start = (nStart >= 0 && nStart < n) ? nStart : 0;

    // Rows are compared in small batches under the lock, so adders are never
    // held up for long. Rows that a clear took away meanwhile do not match.
    const int kBatch = 256;
    int i = start;
    int visited = 0;
    while (visited < n) {
        std::lock_guard<std::mutex> lock(m_csItems);
        for (int k = 0; k < kBatch && visited < n; ++k, ++visited) {
            if (i < m_nCount && PrefixMatches(m_arrItems[static_cast<size_t>(i)].m_strIndex, prefix))
                return i;
            if (++i >= n)
                i = 0;
        }
    }
    return -1;
}

void CBUSTraceStore::BlankAllItems()
{
    std::lock_guard<std::mutex> lock(m_csItems);
    const CBUSTraceItem blank;
    // Only rows below the count are blanked; count and generation stay the same, so RefreshTick
    // reports no change.
    for (int i = 0; i < m_nCount; ++i)
        m_arrItems[static_cast<size_t>(i)] = blank;
}

void CBUSTraceStore::Snapshot(int& nCount, unsigned& nGeneration) const
{
    std::lock_guard<std::mutex> lock(m_csItems);
    nCount = m_nCount;
    nGeneration = m_nGeneration;
}

CBUSTraceStore::Refresh CBUSTraceStore::RefreshTick()
{
    int count;
    unsigned gen;
    Snapshot(count, gen);
    if (gen == m_nShownGeneration && count == m_nShownCount) {
        // Nothing new: stop. An adder that still saw the flag set did not ask
        // for a refresh, so look once more after clearing it.
        m_bRefreshing.store(false);
        Snapshot(count, gen);
        if (gen == m_nShownGeneration && count == m_nShownCount)
            return Refresh{false, false, false, count};
        m_bRefreshing.store(true);
    }
    // bReset follows the generation alone, so a clear followed by the same number of adds still
    // counts as a reset; bRunning stays true, so one more tick must find things quiet before the
    // refresh stops.
    Refresh r{true, gen != m_nShownGeneration, true, count};
    m_nShownGeneration = gen;
    m_nShownCount = count;
    return r;
}

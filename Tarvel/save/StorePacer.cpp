/*
 * Holds the pacing state of one save. Store times the caller's store between two clock reads and
 * notes its rows, end and duration, which IsDue weighs on each tick; Reset starts over.
 */
#include "StorePacer.h"

#include <algorithm>
#include <utility>

CStorePacer::CStorePacer(NowFn fnNow)
    : m_fnNow(std::move(fnNow))
{
}

void CStorePacer::SetClock(NowFn fnNow)
{
    m_fnNow = std::move(fnNow);
}

void CStorePacer::Reset()
{
    m_nRowsStored = 0;
    m_lastEnd = Clock::time_point();
    m_lastDuration = Clock::duration::zero();
    m_figures = Figures();
}

CStorePacer::Clock::time_point CStorePacer::Now() const
{
    return m_fnNow ? m_fnNow() : Clock::now();
}

bool CStorePacer::IsDue(uint64_t nRowsNow) const
{
    if (nRowsNow <= m_nRowsStored)
        return false;
    if (m_figures.nStores == 0)
        return true;
    // With STORE_SPACING 10, a store of 300 ms that ended at 20.0 s makes the next one due from
    // 23.0 s on.
    return Now() - m_lastEnd >= m_lastDuration * static_cast<int>(STORE_SPACING);
}

void CStorePacer::Store(uint64_t nRowsNow, const std::function<void()>& fnStore)
{
    const Clock::time_point begin = Now();
    fnStore();
    const Clock::time_point end = Now();
    // A fake clock read backwards would give a negative time, so it is counted as zero.
    const Clock::duration duration = std::max(end - begin, Clock::duration::zero());
    if (m_figures.nStores > 0)
        m_figures.longestGap = std::max(m_figures.longestGap, end - m_lastEnd);
    ++m_figures.nStores;
    m_figures.storing += duration;
    m_figures.longest = std::max(m_figures.longest, duration);
    m_nRowsStored = nRowsNow;
    m_lastEnd = end;
    m_lastDuration = duration;
}

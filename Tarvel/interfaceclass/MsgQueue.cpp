/*
 * A ring of CBUSTraceItem copies with one write index and two independent read indices, each with
 * its own empty flag; the full flag follows only the first reader. Init and Reset swap the slot
 * vector with a local under the lock, so the old slots are destroyed after the lock is released.
 * Push wakes the sleeping reader only when the ring goes from empty to non-empty. WakeReader sets
 * a flag that lets a waiting reader return without any rows.
 */
#include "MsgQueue.h"

CMsgQueue::CMsgQueue()
{
    Clear();
}

CMsgQueue::~CMsgQueue() = default;

void CMsgQueue::Clear()
{
    // m_arrItems, m_nDropped and m_bWake are left alone; callers set them.
    m_nCapacity = 0;
    m_nRead = m_nWrite = m_nRead2 = 0;
    m_bEmpty = 1;
    m_bEmpty2 = 1;
    m_bFull = 0;
}

void CMsgQueue::Init(int nCapacity)
{
    // A capacity of zero or less gives no slots, so every Push fails.
    const uint32_t capacity = nCapacity > 0 ? static_cast<uint32_t>(nCapacity) : 0;
    // The new slots are made and the old ones freed outside the lock.
    std::vector<CBUSTraceItem> slots(capacity);
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_arrItems.swap(slots);
        Clear();
        m_nCapacity = capacity;
        m_nDropped = 0;
        m_bWake = false;
    }
}

uint64_t CMsgQueue::GetDropCount() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_nDropped;
}

void CMsgQueue::Reset()
{
    std::vector<CBUSTraceItem> old;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_arrItems.swap(old);
        Clear();
    }
}

bool CMsgQueue::Push(CBUSTraceItem& item)
{
    bool bWasEmpty;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        // Only a full ring counts a drop; a ring without slots refuses without counting.
        if (m_bFull || m_nCapacity == 0) {
            if (m_bFull)
                ++m_nDropped;
            return false;
        }
        m_arrItems[m_nWrite] = item;
        if (++m_nWrite >= m_nCapacity)
            m_nWrite = 0;
        bWasEmpty = m_bEmpty != 0;
        m_bEmpty = 0;
        m_bEmpty2 = 0;
        // Equal indices otherwise mean empty, so reaching the read index marks the ring full; e.g.
        // with capacity 2, two pushes from 0 wrap m_nWrite back to 0.
        if (m_nWrite == m_nRead)
            m_bFull = 1;
    }
    // Only the first row into an empty ring can find the reader asleep.
    if (bWasEmpty)
        m_rowsQueued.notify_one();
    return true;
}

void CMsgQueue::WaitForRows()
{
    std::unique_lock<std::mutex> lock(m_lock);
    // The predicate guards against spurious wakeups, and m_bWake is cleared, so a wake is used up
    // by the wait that returns.
    m_rowsQueued.wait(lock, [this] { return !m_bEmpty || m_bWake; });
    m_bWake = false;
}

void CMsgQueue::WakeReader()
{
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_bWake = true;
    }
    m_rowsQueued.notify_all();
}

bool CMsgQueue::Pop(CBUSTraceItem& item)
{
    std::lock_guard<std::mutex> lock(m_lock);
    if (m_bEmpty)
        return false;
    item = m_arrItems[m_nRead];
    if (++m_nRead >= m_nCapacity)
        m_nRead = 0;
    // Any pop frees a slot.
    m_bFull = 0;
    if (m_nRead == m_nWrite)
        m_bEmpty = 1;
    return true;
}

bool CMsgQueue::Pop2(CBUSTraceItem& item)
{
    std::lock_guard<std::mutex> lock(m_lock);
    if (m_bEmpty2)
        return false;
    // This reader follows the same slots with its own index and changes neither m_bFull nor
    // m_bEmpty.
    item = m_arrItems[m_nRead2];
    if (++m_nRead2 >= m_nCapacity)
        m_nRead2 = 0;
    if (m_nRead2 == m_nWrite)
        m_bEmpty2 = 1;
    return true;
}

bool CMsgQueue::IsEmpty() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_bEmpty != 0;
}

bool CMsgQueue::IsFull() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_bFull != 0;
}

bool CMsgQueue::IsEmpty2() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_bEmpty2 != 0;
}

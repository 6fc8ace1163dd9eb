/*
 * Implements the ring as a vector of slots whose read and write positions wrap to 0 at capacity;
 * equal positions mean empty.
 */
#include "ObjQueue.h"

CObjQueue::CObjQueue() : m_nCapacity(0), m_nReadPos(0), m_nWritePos(0) {}

CObjQueue::~CObjQueue() = default;

void CObjQueue::Init(uint32_t n)
{
    m_arrMsg.assign(n, tLinMsg{});
    m_nCapacity = n;
    m_nReadPos = 0;
    m_nWritePos = 0;
}

void CObjQueue::Clear()
{
    // Swapping with an empty vector releases the memory, which clear alone would keep.
    std::vector<tLinMsg>().swap(m_arrMsg);
    m_nCapacity = 0;
    m_nReadPos = 0;
    m_nWritePos = 0;
}

bool CObjQueue::IsEmpty() const
{
    return m_nReadPos == m_nWritePos;
}

bool CObjQueue::IsFull() const
{
    // Without slots there is no room at all.
    if (m_nCapacity == 0)
        return true;
    // The slot after the write position is the read position (no modulo).
    if (m_nReadPos > 0)
        return m_nWritePos == m_nReadPos - 1;
    // With read at 0, full means write sits on the last slot: capacity 4 is full at write 3,
    // holding three records.
    return m_nWritePos == m_nCapacity - 1;
}

bool CObjQueue::Push(const tLinMsg& msg)
{
    if (IsFull())
        return false;
    m_arrMsg[m_nWritePos] = msg;
    if (++m_nWritePos >= m_nCapacity)
        m_nWritePos = 0;
    return true;
}

bool CObjQueue::Pop(tLinMsg& msg)
{
    if (IsEmpty())
        return false;
    msg = m_arrMsg[m_nReadPos];
    if (++m_nReadPos >= m_nCapacity)
        m_nReadPos = 0;
    return true;
}

// Fixed-capacity ring of trace-row copies between the threads that add rows
// and the real-time saver. Every operation runs under one lock; the reader
// can sleep until a row is queued.
#ifndef TARVEL_INTERFACECLASS_MSGQUEUE_H
#define TARVEL_INTERFACECLASS_MSGQUEUE_H

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

#include "BUSTraceItem.h"

class CMsgQueue {
public:
    CMsgQueue();
    CMsgQueue(const CMsgQueue&) = delete;
    CMsgQueue& operator=(const CMsgQueue&) = delete;
    virtual ~CMsgQueue();

    // Sizes the ring to nCapacity empty slots; rows still queued are dropped.
    void Init(int nCapacity);
    // Frees the slots: pushes and pops fail until the next Init.
    void Reset();

    // Stores a copy of the row; false when full or without slots.
    bool Push(CBUSTraceItem& item);
    // Copies the oldest row out; false (row unchanged) when empty.
    bool Pop(CBUSTraceItem& item);

    // Second, independent reader.
    bool Pop2(CBUSTraceItem& item);

    // The reader sleeps until a row is queued or WakeReader is called; a
    // wake that comes before the wait is kept for it.
    void WaitForRows();
    void WakeReader();

    // Rows refused because the ring was full, since the last Init.
    uint64_t GetDropCount() const;

    bool IsEmpty() const;
    bool IsFull() const;
    bool IsEmpty2() const;

private:
    void Clear(); // constructed state; lock held

    mutable std::mutex m_lock;
    std::vector<CBUSTraceItem> m_arrItems;
    uint32_t m_nCapacity;
    uint32_t m_nRead;
    uint32_t m_nWrite;
    uint32_t m_nRead2;
    uint8_t m_bEmpty;
    uint8_t m_bFull;
    uint8_t m_bEmpty2;
    uint64_t m_nDropped = 0;
    bool m_bWake = false;
    std::condition_variable m_rowsQueued;
};

#endif

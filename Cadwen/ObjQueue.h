/*
 * CObjQueue: fixed-capacity ring of received frame records.
 *
 * No lock inside: the owner serialises the writer and the reader. One slot
 * always stays free, so a queue of n slots holds at most n - 1 records. A
 * full queue refuses new records; queued records are never overwritten.
 */
#ifndef CADWEN_OBJQUEUE_H
#define CADWEN_OBJQUEUE_H

#include <cstdint>
#include <vector>

#include "Cadwen.h"

class CObjQueue {
public:
    CObjQueue();
    virtual ~CObjQueue();

    CObjQueue(const CObjQueue&) = delete;
    CObjQueue& operator=(const CObjQueue&) = delete;

    // Sizes the slots to n records and empties the queue; records held
    // before are discarded. All memory is taken here.
    void Init(uint32_t n);
    // Frees the slots; capacity and both positions back to 0.
    void Clear();

    // false when full: nothing changes and the record is lost.
    bool Push(const tLinMsg& msg);
    // false when empty: the output is left untouched.
    bool Pop(tLinMsg& msg);

    bool IsEmpty() const;
    bool IsFull() const;

    uint32_t GetCapacity() const { return m_nCapacity; }
    uint32_t GetReadPos() const { return m_nReadPos; }
    uint32_t GetWritePos() const { return m_nWritePos; }

private:
    std::vector<tLinMsg> m_arrMsg;
    uint32_t m_nCapacity;
    uint32_t m_nReadPos;
    uint32_t m_nWritePos;
};

#endif

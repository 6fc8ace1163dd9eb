// Receive queue: capacity with one free slot, order, wrap, no slots.
#include <gtest/gtest.h>

#include <cstring>

#include "ObjQueue.h"

namespace {

// Builds a record whose id is only the low byte of n; the full n sits in data bytes 0..3, so Seq
// recovers it even past 255.
tLinMsg Rec(uint32_t n)
{
    tLinMsg m{};
    m.byID = static_cast<uint8_t>(n);
    std::memcpy(m.byData, &n, sizeof n);
    m.byLen = 8;
    return m;
}

uint32_t Seq(const tLinMsg& m)
{
    uint32_t n;
    std::memcpy(&n, m.byData, sizeof n);
    return n;
}

// Init(10000) gives 10000 slots, but 9999 pushes already make the queue full and the 10000th push
// is refused.
TEST(ObjQueue, HoldsOneLessThanItsSlots)
{
    CObjQueue q;
    q.Init(10000);
    for (uint32_t i = 0; i < 9999; ++i)
        ASSERT_TRUE(q.Push(Rec(i))) << i;
    EXPECT_TRUE(q.IsFull());
    EXPECT_FALSE(q.Push(Rec(9999)));

    tLinMsg out;
    ASSERT_TRUE(q.Pop(out));
    EXPECT_EQ(Seq(out), 0u);
    // Popping one record frees exactly one slot: the next push fits, and the one after is refused
    // again.
    EXPECT_TRUE(q.Push(Rec(10000)));
    EXPECT_FALSE(q.Push(Rec(10001)));

    // The oldest survive: 1..9998 then 10000, nothing overwritten.
    for (uint32_t i = 1; i < 9999; ++i) {
        ASSERT_TRUE(q.Pop(out));
        ASSERT_EQ(Seq(out), i);
    }
    ASSERT_TRUE(q.Pop(out));
    EXPECT_EQ(Seq(out), 10000u);
    EXPECT_TRUE(q.IsEmpty());
}

TEST(ObjQueue, FifoAndEmptyPopLeavesOutput)
{
    CObjQueue q;
    q.Init(10000);
    for (uint32_t i = 1; i <= 3; ++i)
        ASSERT_TRUE(q.Push(Rec(i)));
    tLinMsg out;
    for (uint32_t i = 1; i <= 3; ++i) {
        ASSERT_TRUE(q.Pop(out));
        EXPECT_EQ(Seq(out), i);
    }
    // A failed Pop must not touch its output; memcmp checks every byte of out against the marker.
    tLinMsg marker = Rec(0xA5A5A5A5);
    out = marker;
    EXPECT_FALSE(q.Pop(out));
    EXPECT_EQ(std::memcmp(&out, &marker, sizeof out), 0);
}

TEST(ObjQueue, PositionsWrapAndOrderHolds)
{
    CObjQueue q;
    q.Init(10000);
    tLinMsg out;
    // Each position advances 10000 times over 10000 slots, so both wrap back to 0.
    for (uint32_t i = 0; i < 10000; ++i) {
        ASSERT_TRUE(q.Push(Rec(i)));
        ASSERT_TRUE(q.Pop(out));
        ASSERT_EQ(Seq(out), i);
    }
    EXPECT_EQ(q.GetReadPos(), 0u);
    EXPECT_EQ(q.GetWritePos(), 0u);

    // Fill across the wrap point: read position in the middle.
    for (uint32_t i = 0; i < 5000; ++i) {
        ASSERT_TRUE(q.Push(Rec(i)));
        ASSERT_TRUE(q.Pop(out));
    }
    uint32_t pushed = 0;
    while (q.Push(Rec(100000 + pushed)))
        ++pushed;
    EXPECT_EQ(pushed, 9999u);
    EXPECT_EQ(q.GetWritePos() + 1, q.GetReadPos());
    for (uint32_t i = 0; i < pushed; ++i) {
        ASSERT_TRUE(q.Pop(out));
        ASSERT_EQ(Seq(out), 100000 + i);
    }
    EXPECT_TRUE(q.IsEmpty());
}

TEST(ObjQueue, NoSlotsRefusesEverything)
{
    // out holds 7 through all three blocks; the final check shows no refused Pop wrote to it.
    tLinMsg out = Rec(7);
    {
        CObjQueue q; // before Init
        EXPECT_EQ(q.GetCapacity(), 0u);
        EXPECT_FALSE(q.Push(Rec(1)));
        EXPECT_FALSE(q.Pop(out));
    }
    {
        CObjQueue q;
        q.Init(16);
        ASSERT_TRUE(q.Push(Rec(1)));
        // Clear drops the slots themselves, not just the records, so capacity returns to 0.
        q.Clear();
        EXPECT_EQ(q.GetCapacity(), 0u);
        EXPECT_FALSE(q.Pop(out));
        EXPECT_FALSE(q.Push(Rec(2)));
    }
    {
        CObjQueue q;
        q.Init(0);
        EXPECT_FALSE(q.Push(Rec(3)));
        EXPECT_FALSE(q.Pop(out));
    }
    EXPECT_EQ(Seq(out), 7u);
}

TEST(ObjQueue, SingleSlotHoldsNothing)
{
    CObjQueue q;
    // With one slot and one always left free, the queue is full at once.
    q.Init(1);
    EXPECT_TRUE(q.IsFull());
    EXPECT_FALSE(q.Push(Rec(1)));
}

TEST(ObjQueue, InitOnFullQueueStartsEmpty)
{
    CObjQueue q;
    q.Init(10000);
    while (q.Push(Rec(1))) {
    }
    ASSERT_TRUE(q.IsFull());
    // Initialising again on a full queue resets it to empty.
    q.Init(10000);
    EXPECT_TRUE(q.IsEmpty());
    EXPECT_FALSE(q.IsFull());
    tLinMsg out;
    EXPECT_FALSE(q.Pop(out));
    EXPECT_TRUE(q.Push(Rec(42)));
    ASSERT_TRUE(q.Pop(out));
    EXPECT_EQ(Seq(out), 42u);
}

} // namespace

// Protected identifier, enhanced checksum and length-from-identifier.
#include <gtest/gtest.h>

#include <vector>

#include "LinFrame.h"

namespace {

struct PidCase {
    uint8_t id;
    uint8_t pid;
};

const PidCase kPidCases[] = {
    {0x00, 0x80}, {0x01, 0xC1}, {0x10, 0x50}, {0x20, 0x20}, {0x30, 0xF0},
    {0x3C, 0x3C}, {0x3D, 0x7D}, {0x3F, 0xBF},
    // Bits 6 and 7 of the argument are ignored.
    {0xC1, 0xC1}, {0x7D, 0x7D},
};

TEST(LinFrame, ProtectedIdentifier)
{
    for (const PidCase& c : kPidCases) {
        SCOPED_TRACE(testing::Message() << "id 0x" << std::hex << int(c.id));
        // The parity helper must return only the two top bits, so ORing it onto the low six bits
        // of the identifier rebuilds the whole protected identifier, as the next check asserts.
        EXPECT_EQ(LinCalcParity(c.id) & 0x3F, 0) << "only the two parity bits";
        EXPECT_EQ(uint8_t((c.id & 0x3F) | LinCalcParity(c.id)), c.pid);
        EXPECT_EQ(LinProtectedId(c.id), c.pid);
    }
}

struct ChecksumCase {
    uint8_t id;
    std::vector<uint8_t> data;
    uint8_t checksum;
};

const std::vector<uint8_t> k8 = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88};

// Each row gives an identifier, data and the expected checksum: the inverted end-around-carry sum
// of the protected identifier and the data bytes. For the 0x01 row: 0xC1 + 0xFF = 0x1C0, the carry
// folds back to 0xC1, the second 0xFF does the same, and the inverse of 0xC1 is 0x3E.
const ChecksumCase kChecksumCases[] = {
    {0x05, {0x01, 0x02}, 0x77},
    {0xC5, {0x01, 0x02}, 0x77}, // bits 6 and 7 recomputed
    {0x10, k8, 0x49},
    {0x30, k8, 0xA8},
    {0x3C, k8, 0x5D},           // enhanced checksum also for the diagnostic frames
    {0x3C, {}, 0xC3},
    {0x00, {}, 0x7F},
    {0x3D, {}, 0x82},           // inverse of PID 0x7D
    {0x01, {0xFF, 0xFF}, 0x3E}, // end-around carry, sum stays 0xC1
    {0x3F, {0xFF}, 0x40},
};

TEST(LinFrame, EnhancedChecksum)
{
    for (const ChecksumCase& c : kChecksumCases) {
        SCOPED_TRACE(testing::Message() << "id 0x" << std::hex << int(c.id) << " count " << c.data.size());
        EXPECT_EQ(LinCalcChecksum(c.id, c.data.data(), uint8_t(c.data.size())), c.checksum);
    }
}

TEST(LinFrame, ChecksumReadsOnlyCountBytes)
{
    const uint8_t data[8] = {0x01, 0x02, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF};
    // The bytes past the count are not those of any case with this result, so getting the same
    // 0x77 as for {0x01, 0x02} shows they are not summed.
    EXPECT_EQ(LinCalcChecksum(0x05, data, 2), 0x77);
}

TEST(LinFrame, LengthFromIdentifier)
{
    for (int id = 0; id < 256; ++id) {
        const int low = id & 0x3F;
        // The expected length comes from the low six bits: two bytes below 0x20, four below 0x30,
        // otherwise eight. For example, 0xE5 masks to 0x25 and gives 4.
        const int expected = low < 0x20 ? 2 : (low < 0x30 ? 4 : 8);
        EXPECT_EQ(LinLengthFromId(uint8_t(id)), expected) << "id " << id;
    }
    EXPECT_EQ(LinLengthFromId(0x25), 4);
    EXPECT_EQ(LinLengthFromId(0xE5), 4);
}

} // namespace

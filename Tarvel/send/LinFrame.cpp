/*
 * Computes the LIN parity bits of a 6-bit identifier, the enhanced checksum seeded with the
 * protected identifier, and the data length that identifier bits 4 and 5 select.
 */
#include "LinFrame.h"

uint8_t LinCalcParity(uint8_t id)
{
    const unsigned b0 = (id >> 0) & 1u, b1 = (id >> 1) & 1u, b2 = (id >> 2) & 1u;
    const unsigned b3 = (id >> 3) & 1u, b4 = (id >> 4) & 1u, b5 = (id >> 5) & 1u;
    const unsigned p0 = b0 ^ b1 ^ b2 ^ b4;
    const unsigned p1 = (b1 ^ b3 ^ b4 ^ b5) ^ 1u;
    return static_cast<uint8_t>((p1 << 7) | (p0 << 6));
}

uint8_t LinProtectedId(uint8_t id)
{
    const uint8_t low = id & 0x3F;
    return static_cast<uint8_t>(low | LinCalcParity(low));
}

uint8_t LinCalcChecksum(uint8_t id, const uint8_t* data, uint8_t count)
{
    unsigned sum = LinProtectedId(id);
    for (unsigned i = 0; i < count; ++i) {
        sum += data[i];
        // This is the end-around carry: a running sum of 0x1F4 becomes (0x1F5 & 0xFF) = 0xF5,
        // which is the low byte plus the carry.
        if (sum > 0xFF)
            sum = (sum + 1) & 0xFF;
    }
    return static_cast<uint8_t>(0xFF - sum);
}

uint8_t LinLengthFromId(uint8_t id)
{
    switch ((id >> 4) & 0x3) {
    case 2:
        return 4;
    case 3:
        return 8;
    default:
        return 2;
    }
}

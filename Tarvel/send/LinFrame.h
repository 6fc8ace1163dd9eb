// LIN frame routines shared by the send dialog and the demonstration program:
// protected-identifier parity, enhanced checksum and the LIN 1.x length rule.
#ifndef TARVEL_SEND_LINFRAME_H
#define TARVEL_SEND_LINFRAME_H

#include <cstdint>

// The two parity bits of the protected identifier of bits 0-5 of `id`
// (P0 in bit 6, P1 in bit 7; bits 0-5 of the result are 0). Bits 6 and 7 of
// the argument are ignored. Or the result with the 6-bit identifier to get
// the protected identifier.
uint8_t LinCalcParity(uint8_t id);

// Protected identifier of bits 0-5 of `id`.
uint8_t LinProtectedId(uint8_t id);

// Enhanced checksum over the protected identifier of the low 6 bits of `id`
// and `count` data bytes (inverted 8-bit sum with end-around carry). Used for
// every identifier, 0x3C to 0x3F included. `count` is not limited here;
// callers pass at most 8.
uint8_t LinCalcChecksum(uint8_t id, const uint8_t* data, uint8_t count);

// Data length that bits 4 and 5 of the identifier give: 2, 2, 4 or 8.
uint8_t LinLengthFromId(uint8_t id);

#endif

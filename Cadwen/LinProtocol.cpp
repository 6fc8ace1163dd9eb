/*
 * Builds the adapter's outgoing packets into caller buffers and checks incoming stream packets.
 * Builders put the packet code first, mostly a zero byte next and multi-byte values low byte
 * first, then return the length to send. A stream packet is a length byte, then 11-byte records,
 * then a checksum over every byte before it.
 */
#include "LinProtocol.h"

#include <cstring>

namespace cadwen {

int BuildSimpleCommand(uint8_t code, uint8_t* buf)
{
    buf[0] = code;
    return 1;
}

static void PutBaud(uint32_t baud, uint8_t* p)
{
    // Low byte first: 19200 (0x4B00) goes out as 00 4B 00 00.
    p[0] = static_cast<uint8_t>(baud);
    p[1] = static_cast<uint8_t>(baud >> 8);
    p[2] = static_cast<uint8_t>(baud >> 16);
    p[3] = static_cast<uint8_t>(baud >> 24);
}

int BuildInitConfigPacket(const tLinInitConfig& cfg, uint8_t* buf)
{
    buf[0] = LIN_CMD_SET_INIT_CONFIG;
    buf[1] = 0x00;
    buf[2] = static_cast<uint8_t>(cfg.nMode & 0xFF);
    PutBaud(cfg.dwBaud, buf + 3);
    buf[7] = static_cast<uint8_t>(cfg.nVRes & 0xFF);
    return 8;
}

int BuildParamPacket(const tLinParam& param, uint8_t* buf)
{
    buf[0] = LIN_CMD_SET_PARAM;
    buf[1] = 0x00;
    buf[2] = static_cast<uint8_t>(param.nMode & 0xFF);
    PutBaud(param.dwBaud, buf + 3);
    return 7;
}

int BuildVResPacket(uint8_t vres, uint8_t* buf)
{
    buf[0] = LIN_CMD_SET_VRES;
    buf[1] = 0x00;
    buf[2] = vres;
    return 3;
}

int BuildTransmitPacket(const tLinMsg& msg, uint8_t* buf)
{
    buf[0] = LIN_CMD_TRANSMIT;
    buf[1] = 0x00;
    // The packed record goes out as laid out in memory, so byLen follows the checksum byte.
    std::memcpy(buf + 2, &msg, sizeof msg);
    return 2 + static_cast<int>(sizeof msg);
}

int BuildQueryRequest(uint8_t code, uint8_t* buf)
{
    buf[0] = code;
    buf[1] = 0x00;
    return 2;
}

int BuildUpdatePacket(uint8_t code, const tLinUpdateBlock& block, uint8_t* buf)
{
    buf[0] = code;
    std::memcpy(buf + 1, &block, sizeof block);
    return LIN_UPDATE_PACKET_LEN;
}

uint8_t UpdateReplyCode(uint8_t packetCode)
{
    // Every code other than the firmware one is answered as a software update.
    return packetCode == LIN_CMD_FW_UPDATE ? LIN_RSP_FW_UPDATE : LIN_RSP_SOFT_UPDATE;
}

bool IsUpdateReplyAccepted(const uint8_t* reply, int n, uint8_t replyCode, uint8_t step)
{
    return n == LIN_UPDATE_REPLY_LEN && reply[0] == replyCode && reply[1] == step;
}

uint8_t StreamChecksum(const uint8_t* bytes, uint8_t n)
{
    uint8_t sum = 0;
    for (unsigned i = 0; i < n; ++i)
        sum = static_cast<uint8_t>(sum + bytes[i]);
    // The sum wraps at 8 bits: 03 10 20 sum to 0x33, giving checksum 0xCC.
    return static_cast<uint8_t>(0xFF ^ sum);
}

int ParseStreamPacket(const uint8_t* pkt, int n, tLinMsg out[LIN_RECORDS_PER_PACKET])
{
    if (n < 1 || n > LIN_PACKET_MAX)
        return -1;
    const int len = pkt[0];                 // bytes that follow the length byte
    if (len != n - 1)
        return -1;
    // A 1-byte packet always fails: its length byte must be 0, yet the checksum of no bytes is
    // 0xFF.
    if (pkt[len] != StreamChecksum(pkt, static_cast<uint8_t>(len)))
        return -1;
    // A full 64-byte packet yields five records at offsets 1 to 45 and leaves a 7-byte tail
    // unused.
    int count = 0;
    // Payload: bytes 1 .. len-1, that is n - 2 bytes; a tail shorter than
    // one record is ignored.
    for (int off = 1; off + LIN_RECORD_LEN <= len; off += LIN_RECORD_LEN)
        std::memcpy(&out[count++], pkt + off, LIN_RECORD_LEN);
    return count;
}

} // namespace cadwen

/*
 * Wire protocol of the USB-to-LIN adapter: endpoints, time-outs, packet codes,
 * the packet builders and the stream packet check.
 */
#ifndef CADWEN_LINPROTOCOL_H
#define CADWEN_LINPROTOCOL_H

#include <cstdint>

#include "Cadwen.h"

/* USB set-up */
constexpr int LIN_DEV_CONFIGURATION = 1;
constexpr int LIN_DEV_INTERFACE = 0;

/* Bulk endpoints */
constexpr uint8_t LIN_EP_CMD_OUT = 0x01;   /* command, query and update packets */
constexpr uint8_t LIN_EP_REPLY_IN = 0x81;  /* acknowledgements and replies */
constexpr uint8_t LIN_EP_STREAM_IN = 0x82; /* stream packets of bus frames */

/* Time-outs in milliseconds */
constexpr int LIN_TIMEOUT_WRITE = 50;
constexpr int LIN_TIMEOUT_REPLY = 50;
constexpr int LIN_TIMEOUT_STREAM = 500;
constexpr int LIN_TIMEOUT_STREAM_DRAIN = 1;

/* Packet codes */
constexpr uint8_t LIN_CMD_RESET_DEVICE = 0x40;
constexpr uint8_t LIN_CMD_SET_INIT_CONFIG = 0x41;
constexpr uint8_t LIN_CMD_SET_PARAM = 0x42;
constexpr uint8_t LIN_CMD_SET_VRES = 0x43;
constexpr uint8_t LIN_CMD_TRANSMIT = 0x44;
constexpr uint8_t LIN_CMD_STOP_BUS = 0x45;
constexpr uint8_t LIN_CMD_GET_ERR_CODE = 0x46;
constexpr uint8_t LIN_CMD_GET_BAUD = 0x47;
constexpr uint8_t LIN_CMD_GET_DEV_VERSION = 0x48;
constexpr uint8_t LIN_CMD_SEND_DUMMY = 0xFF;
constexpr uint8_t LIN_CMD_SOFT_UPDATE = 0x80;
constexpr uint8_t LIN_CMD_FW_UPDATE = 0x81;

/* Reply codes of the update replies */
constexpr uint8_t LIN_RSP_SOFT_UPDATE = 0x88;
constexpr uint8_t LIN_RSP_FW_UPDATE = 0x89;

/* Sizes */
constexpr int LIN_PACKET_MAX = 64;         /* no packet is longer, either way */
constexpr int LIN_ACK_LEN = 2;             /* acknowledgement read size */
constexpr int LIN_QUERY_HEAD_LEN = 2;      /* leading bytes of a query reply */
constexpr int LIN_UPDATE_PACKET_LEN = 63;  /* code + tLinUpdateBlock */
constexpr int LIN_UPDATE_REPLY_LEN = 3;    /* reply code, step echo, status */
constexpr int LIN_RECORD_LEN = 11;         /* one tLinMsg */
constexpr int LIN_RECORDS_PER_PACKET = 5;  /* at most, in one 64-byte stream packet */

static_assert(sizeof(tLinMsg) == LIN_RECORD_LEN, "record size");
static_assert(1 + sizeof(tLinUpdateBlock) == LIN_UPDATE_PACKET_LEN, "update packet size");

namespace cadwen {

/* Packet builders: each fills buf (at least LIN_PACKET_MAX bytes) and
 * returns the packet's length. */
int BuildSimpleCommand(uint8_t code, uint8_t* buf);                 /* [code] */
int BuildInitConfigPacket(const tLinInitConfig& cfg, uint8_t* buf); /* 8 bytes */
int BuildParamPacket(const tLinParam& param, uint8_t* buf);         /* 7 bytes */
int BuildVResPacket(uint8_t vres, uint8_t* buf);                    /* 3 bytes */
int BuildTransmitPacket(const tLinMsg& msg, uint8_t* buf);          /* 13 bytes */
int BuildQueryRequest(uint8_t code, uint8_t* buf);                  /* [code, 0x00] */
int BuildUpdatePacket(uint8_t code, const tLinUpdateBlock& block, uint8_t* buf); /* 63 bytes */

/* The update reply code that answers a packet of this code (0x80 -> 0x88,
 * 0x81 -> 0x89). */
uint8_t UpdateReplyCode(uint8_t packetCode);

/* True when a 3-byte update reply answers a block of this step: the reply
 * code of the packet's kind and the step echo. */
bool IsUpdateReplyAccepted(const uint8_t* reply, int n, uint8_t replyCode, uint8_t step);

/* 8-bit stream checksum: 0xFF XOR the 8-bit sum of n bytes. */
uint8_t StreamChecksum(const uint8_t* bytes, uint8_t n);

/* Checks one stream read of n bytes (1..64) and cuts it into records.
 * Returns the number of records written to out (0..5), or -1 when the packet
 * fails the length or the checksum test and is dropped. */
int ParseStreamPacket(const uint8_t* pkt, int n, tLinMsg out[LIN_RECORDS_PER_PACKET]);

} // namespace cadwen

#endif

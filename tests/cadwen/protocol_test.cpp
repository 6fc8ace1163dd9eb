// Packet builders, the stream checksum and the stream packet check.
#include <gtest/gtest.h>

#include <ostream>

#include <cstring>
#include <vector>

#include "LinProtocol.h"
#include "USBDriver.h"

using namespace cadwen;
using Bytes = std::vector<uint8_t>;

namespace {

// Checks the packet builders against exact bytes, the update-reply acceptance rule, the stream
// checksum and the stream packet parser. Built fills the buffer with 0xEE and keeps only as many
// bytes as the builder reports, so a builder whose return value disagrees with what it wrote fails
// the comparison. Packet and Records build stream input: a length byte, whole 11-byte records plus
// leftover bytes, and a trailing checksum. ParseStreamPacket must then give the record count, or
// -1 for a dropped packet.
Bytes Built(int (*build)(uint8_t*))
{
    uint8_t buf[LIN_PACKET_MAX];
    std::memset(buf, 0xEE, sizeof buf);
    const int n = build(buf);
    return Bytes(buf, buf + n);
}

// The name is used both by PrintTo and by the test-name generator, so each name must be unique and
// a valid identifier.
struct BuildCase {
    const char* name;
    int (*build)(uint8_t*);
    Bytes expected;
};

void PrintTo(const BuildCase& c, std::ostream* os) { *os << c.name; }

class PacketBuilders : public ::testing::TestWithParam<BuildCase> {};

TEST_P(PacketBuilders, ExactBytes)
{
    EXPECT_EQ(Built(GetParam().build), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cadwen, PacketBuilders,
    ::testing::Values(
        BuildCase{"InitConfigListen19200Res1",
                  [](uint8_t* b) { return BuildInitConfigPacket({0, 19200, 1}, b); },
                  {0x41, 0x00, 0x00, 0x00, 0x4B, 0x00, 0x00, 0x01}},
        BuildCase{"InitConfigUsesLowBytesOfModeAndResistor",
                  [](uint8_t* b) { return BuildInitConfigPacket({0x101, 0x12345678u, 0x205}, b); },
                  {0x41, 0x00, 0x01, 0x78, 0x56, 0x34, 0x12, 0x05}},
        BuildCase{"ParamDetectBaud",
                  [](uint8_t* b) { return BuildParamPacket({LIN_MODE_DETECT_BAUD, 9600}, b); },
                  {0x42, 0x00, 0x04, 0x80, 0x25, 0x00, 0x00}},
        BuildCase{"ParamModeLowByte",
                  [](uint8_t* b) { return BuildParamPacket({0x7FFFFF03, 0xFFFFFFFFu}, b); },
                  {0x42, 0x00, 0x03, 0xFF, 0xFF, 0xFF, 0xFF}},
        BuildCase{"VRes5", [](uint8_t* b) { return BuildVResPacket(5, b); }, {0x43, 0x00, 0x05}},
        BuildCase{"StopBus", [](uint8_t* b) { return BuildSimpleCommand(LIN_CMD_STOP_BUS, b); }, {0x45}},
        BuildCase{"Reset", [](uint8_t* b) { return BuildSimpleCommand(LIN_CMD_RESET_DEVICE, b); }, {0x40}},
        BuildCase{"Dummy", [](uint8_t* b) { return BuildSimpleCommand(LIN_CMD_SEND_DUMMY, b); }, {0xFF}},
        BuildCase{"QueryBaud", [](uint8_t* b) { return BuildQueryRequest(LIN_CMD_GET_BAUD, b); }, {0x47, 0x00}},
        BuildCase{"TransmitAllElevenBytes",
                  [](uint8_t* b) {
                      // byLen is 2 but all eight data bytes still show up in the expected packet,
                      // so the builder copies the whole data array.
                      tLinMsg m{0x3C, {1, 2, 3, 4, 5, 6, 7, 8}, 0x99, 2};
                      return BuildTransmitPacket(m, b);
                  },
                  {0x44, 0x00, 0x3C, 1, 2, 3, 4, 5, 6, 7, 8, 0x99, 2}}),
    [](const ::testing::TestParamInfo<BuildCase>& i) { return std::string(i.param.name); });

// Expected layout: the command code, the step byte, dwValue least significant byte first
// (0x0A0B0C0D becomes 0D 0C 0B 0A), then byCount and the data bytes.
TEST(PacketBuilders, UpdatePacketCarriesTheBlockUnchanged)
{
    tLinUpdateBlock blk{};
    blk.byStep = LIN_UPD_DATA;
    blk.dwValue = 0x0A0B0C0D;
    blk.byCount = 56;
    for (int i = 0; i < 56; ++i)
        blk.byData[i] = static_cast<uint8_t>(i + 1);
    for (uint8_t code : {LIN_CMD_SOFT_UPDATE, LIN_CMD_FW_UPDATE}) {
        uint8_t buf[LIN_PACKET_MAX];
        // 7 header bytes plus 56 data bytes make 63.
        ASSERT_EQ(BuildUpdatePacket(code, blk, buf), 63);
        Bytes expected = {code, 0x03, 0x0D, 0x0C, 0x0B, 0x0A, 56};
        for (int i = 0; i < 56; ++i)
            expected.push_back(static_cast<uint8_t>(i + 1));
        EXPECT_EQ(Bytes(buf, buf + 63), expected);
    }
}

// A reply is accepted only if it has at least three bytes, its first byte is the expected reply
// code and its second byte echoes the step. The third byte is a status that the caller judges, so
// 0x00 is still accepted.
TEST(UpdateReply, CodeAndEchoDecide)
{
    struct Case {
        Bytes reply;
        uint8_t replyCode;
        uint8_t step;
        bool accepted;
    } cases[] = {
        {{0x89, 0x02, 0x01}, LIN_RSP_FW_UPDATE, 2, true},
        {{0x89, 0x02, 0x00}, LIN_RSP_FW_UPDATE, 2, true}, // status is the caller's to judge
        {{0x89, 0x03, 0x01}, LIN_RSP_FW_UPDATE, 2, false},
        {{0x88, 0x02, 0x01}, LIN_RSP_FW_UPDATE, 2, false},
        {{0x88, 0x05, 0x01}, LIN_RSP_SOFT_UPDATE, 5, true},
        {{0x88, 0x05}, LIN_RSP_SOFT_UPDATE, 5, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsUpdateReplyAccepted(c.reply.data(), static_cast<int>(c.reply.size()), c.replyCode, c.step),
                  c.accepted);
    EXPECT_EQ(UpdateReplyCode(LIN_CMD_SOFT_UPDATE), LIN_RSP_SOFT_UPDATE);
    EXPECT_EQ(UpdateReplyCode(LIN_CMD_FW_UPDATE), LIN_RSP_FW_UPDATE);
}

// The checksum is the 8-bit wrapped sum XOR 0xFF. Worked example: the twelve bytes below sum to
// 0x350, the low byte is 0x50, and 0x50 ^ 0xFF gives 0xAF. An empty input sums to 0 and gives
// 0xFF.
TEST(StreamChecksum, XorOfEightBitSum)
{
    const uint8_t b[] = {0x0C, 0x01, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0xD7, 0x08};
    EXPECT_EQ(StreamChecksum(b, sizeof b), 0xAF);
    EXPECT_EQ(CUSBDriver::CalcChecksum(b, sizeof b), 0xAF);
    EXPECT_EQ(StreamChecksum(b, 0), 0xFF);
    const uint8_t wrap[] = {0xFF, 0xFF, 0x03}; // sum 0x01 after wrapping
    EXPECT_EQ(StreamChecksum(wrap, 3), 0xFE);
}

// A valid stream packet around the given payload.
Bytes Packet(const Bytes& payload)
{
    Bytes p;
    // The length byte is the payload size plus one: 11 payload bytes give 0x0C, as in kOneRecord.
    // The checksum covers this byte and the payload.
    p.push_back(static_cast<uint8_t>(payload.size() + 1));
    p.insert(p.end(), payload.begin(), payload.end());
    p.push_back(StreamChecksum(p.data(), static_cast<uint8_t>(p.size())));
    return p;
}

// Each record's bytes are r*16+i, so records differ from one another and a wrong cut offset shows
// up. The extra bytes, 0xE0 upward, make up less than a whole record.
Bytes Records(int n, int extra)
{
    Bytes b;
    for (int r = 0; r < n; ++r)
        for (int i = 0; i < 11; ++i)
            b.push_back(static_cast<uint8_t>(r * 16 + i));
    for (int i = 0; i < extra; ++i)
        b.push_back(0xE0 + i);
    return b;
}

struct StreamCase {
    const char* name;
    Bytes packet;
    int records; // -1: dropped
};

void PrintTo(const StreamCase& c, std::ostream* os) { *os << c.name; }

class StreamPackets : public ::testing::TestWithParam<StreamCase> {};

TEST_P(StreamPackets, CheckAndCut)
{
    const StreamCase& c = GetParam();
    tLinMsg out[LIN_RECORDS_PER_PACKET];
    std::memset(out, 0, sizeof out);
    // A record is compared with the 11 bytes at offset 1+11*r, so the first 11 bytes of tLinMsg
    // must match the wire order of a record.
    const int k = ParseStreamPacket(c.packet.data(), static_cast<int>(c.packet.size()), out);
    ASSERT_EQ(k, c.records);
    for (int r = 0; r < k; ++r)
        EXPECT_EQ(std::memcmp(&out[r], c.packet.data() + 1 + 11 * r, 11), 0) << "record " << r;
}

// Length 0x0C, ID 0x01, eight data bytes, CRC 0xD7, length 8, and the checksum 0xAF worked out
// above.
const Bytes kOneRecord = {0x0C, 0x01, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0xD7, 0x08, 0xAF};

// Takes a copy, so each corrupt variant leaves kOneRecord unchanged.
Bytes With(Bytes b, size_t i, uint8_t v)
{
    b[i] = v;
    return b;
}

// Leftover payload bytes that do not make a whole record are ignored: 15 give one record and 10
// give none. A length byte one lower or one higher than the size minus one drops the packet.
INSTANTIATE_TEST_SUITE_P(
    Cadwen, StreamPackets,
    ::testing::Values(
        StreamCase{"OneRecord", kOneRecord, 1},
        StreamCase{"EmptyPacket", {0x01, 0xFE}, 0},
        StreamCase{"BadChecksum", With(kOneRecord, 12, 0xAE), -1},
        StreamCase{"LengthByteDisagrees", With(kOneRecord, 0, 0x0B), -1},
        StreamCase{"LengthByteTooBig", With(kOneRecord, 0, 0x0D), -1},
        StreamCase{"OneByteZero", {0x00}, -1},
        StreamCase{"OneByteFF", {0xFF}, -1},
        StreamCase{"FifteenPayloadBytes", Packet(Records(1, 4)), 1},
        StreamCase{"TenPayloadBytes", Packet(Records(0, 10)), 0},
        StreamCase{"TwoRecordsExact", Packet(Records(2, 0)), 2},
        StreamCase{"SixtyFourBytesFiveRecords", Packet(Records(5, 7)), 5}),
    [](const ::testing::TestParamInfo<StreamCase>& i) { return std::string(i.param.name); });

TEST(StreamPackets, FirstExampleRecordFields)
{
    tLinMsg out[LIN_RECORDS_PER_PACKET];
    ASSERT_EQ(ParseStreamPacket(kOneRecord.data(), 13, out), 1);
    EXPECT_EQ(out[0].byID, 0x01);
    const uint8_t data[8] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88};
    EXPECT_EQ(std::memcmp(out[0].byData, data, 8), 0);
    EXPECT_EQ(out[0].byCRC, 0xD7);
    EXPECT_EQ(out[0].byLen, 8);
    // 5*11+7 = 62 payload bytes plus the length byte and the checksum make 64, the largest packet
    // in the cases.
    EXPECT_EQ(Packet(Records(5, 7)).size(), 64u);
}

} // namespace

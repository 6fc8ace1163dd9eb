// The sixteen exports of the real shared library against the simulated
// adapter: packets on the wire, the result rules, reception.
#include <gtest/gtest.h>

#include <ostream>

#include <cerrno>
#include <cstring>
#include <functional>
#include <string>

#include <libusb.h>

#include "Cadwen.h"
#include "sim_helpers.h"

using namespace simtest;

namespace {

class Cadwen : public ::testing::Test {
protected:
    void SetUp() override { linsim_reset(); }
    void TearDown() override
    {
        // The receive thread sits in a 500 ms stream read; a removed adapter
        // ends that read at once, so the close does not wait for it.
        linsim_unplug(0);
        // The close runs even after a failed open, so every test ends with no device held.
        LIN_USB_CloseDevice();
    }
};

class CadwenOpen : public Cadwen {
protected:
    void SetUp() override
    {
        Cadwen::SetUp();
        // Clearing the log after the open leaves only the transfers made by the test itself.
        ASSERT_EQ(LIN_USB_OpenDevice(), 1);
        linsim_clear_log();
    }
};

// Builds an update block with every other field zeroed, so the bytes sent as an UpdatePacket are
// predictable.
tLinUpdateBlock Block(uint8_t step, uint32_t value = 0)
{
    tLinUpdateBlock b{};
    b.byStep = step;
    b.dwValue = value;
    return b;
}

TEST_F(Cadwen, BeforeAnyOpenEveryExportFailsAndNothingIsSent)
{
    const tLinInitConfig cfg{LIN_MODE_MASTER, 19200, LIN_VRES_1K};
    const tLinParam par{LIN_MODE_MASTER, 9600};
    const tLinMsg msg{0x10, {1, 2, 3, 4, 5, 6, 7, 8}, 0x33, 8};
    EXPECT_EQ(LIN_USB_ResetDevice(), -1);
    EXPECT_EQ(LIN_USB_SendDummy(), -1);
    EXPECT_EQ(LIN_USB_SetInitConfig(&cfg), -1);
    EXPECT_EQ(LIN_USB_SetParam(&par), -1);
    EXPECT_EQ(LIN_USB_SetVRes(LIN_VRES_4K7), -1);
    EXPECT_EQ(LIN_USB_StopBUS(), -1);
    EXPECT_EQ(LIN_USB_Transmit(&msg), -1);

    uint8_t err = 0xAB;
    uint32_t baud = 0xDEADBEEF;
    uint8_t v1[4] = {9, 9, 9, 9}, v2[4] = {8, 8, 8, 8};
    EXPECT_EQ(LIN_USB_GetErrCode(&err), -1);
    EXPECT_EQ(LIN_USB_GetBaud(&baud), -1);
    EXPECT_EQ(LIN_USB_GetDevVersion(v1, v2), -1);
    // The outputs keep their sentinel values. For the version arrays, 9 + 9 + 8 + 8 = 34 shows no
    // byte was written.
    EXPECT_EQ(err, 0xAB);
    EXPECT_EQ(baud, 0xDEADBEEFu);
    EXPECT_EQ(v1[0] + v1[3] + v2[0] + v2[3], 34);

    const tLinUpdateBlock blk = Block(LIN_UPD_START, 1000);
    uint8_t reply[2] = {0xCC, 0xCD};
    // The two update exports report failure with 0 rather than -1, and they leave the reply buffer
    // untouched.
    EXPECT_EQ(LIN_USB_TransmitSoftUpdate(&blk, reply, 100), 0);
    EXPECT_EQ(LIN_USB_TransmitFwUpdate(&blk, reply, 100), 0);
    EXPECT_EQ(reply[0], 0xCC);
    EXPECT_EQ(reply[1], 0xCD);

    tLinMsg buf[4];
    EXPECT_EQ(LIN_USB_Receive(buf, 4), 0);
    // GetStatus, Receive and CloseDevice also give 0 here. No transfer of any kind may reach the
    // adapter.
    EXPECT_EQ(LIN_USB_GetStatus(), 0); // an adapter is plugged in, but none is held
    EXPECT_EQ(LIN_USB_CloseDevice(), 0);
    EXPECT_EQ(linsim_transfer_count(), 0);
}

// ---- Packets on the wire, byte for byte ----

struct WireCase {
    const char* name;
    std::function<int32_t()> call;
    // written is the exact command packet. readLength and readTimeout describe the single reply
    // read that follows, and result is the export's return value, which equals the reply length.
    Bytes written;
    int readLength;
    unsigned readTimeout;
    int32_t result;
};

// PrintTo and the name generator passed to INSTANTIATE_TEST_SUITE_P both use name, so failures and
// test names show the case instead of raw bytes.
void PrintTo(const WireCase& c, std::ostream* os) { *os << c.name; }

class Wire : public CadwenOpen, public ::testing::WithParamInterface<WireCase> {};

TEST_P(Wire, OneWriteThenOneRead)
{
    const WireCase& c = GetParam();
    EXPECT_EQ(c.call(), c.result);
    const auto log = Log();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].endpoint, 0x01);
    // Every command write uses a 50 ms time-out, whatever the export.
    EXPECT_EQ(log[0].timeout_ms, 50u);
    EXPECT_EQ(Data(log[0]), c.written);
    EXPECT_EQ(log[1].endpoint, 0x81);
    EXPECT_EQ(log[1].length, c.readLength);
    EXPECT_EQ(log[1].timeout_ms, c.readTimeout);
}

tLinMsg MsgBeyondLength()
{
    // Only two data bytes count, but all eleven record bytes go out.
    return tLinMsg{0x3C, {0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7, 0xA8}, 0x5E, 2};
}

// An update packet is its code byte followed by the raw memory of tLinUpdateBlock. The wire layout
// is therefore the struct's in-memory layout, byte for byte.
Bytes UpdatePacket(uint8_t code, const tLinUpdateBlock& b)
{
    Bytes p(1 + sizeof b);
    p[0] = code;
    std::memcpy(p.data() + 1, &b, sizeof b);
    return p;
}

tLinUpdateBlock DataBlock()
{
    tLinUpdateBlock b = Block(LIN_UPD_DATA, 0x00000380);
    // Fills all 56 data bytes, so every byte of the block's data area is checked on the wire.
    b.byCount = 56;
    for (int i = 0; i < 56; ++i)
        b.byData[i] = static_cast<uint8_t>(0xC0 + i);
    return b;
}

INSTANTIATE_TEST_SUITE_P(
    Exports, Wire,
    ::testing::Values(
        WireCase{"ResetDevice", [] { return LIN_USB_ResetDevice(); }, {0x40}, 2, 50, 2},
        WireCase{"SendDummy", [] { return LIN_USB_SendDummy(); }, {0xFF}, 2, 50, 2},
        WireCase{"StopBUS", [] { return LIN_USB_StopBUS(); }, {0x45}, 2, 50, 2},
        WireCase{"SetInitConfigListen19200Res1",
                 [] { tLinInitConfig c{LIN_MODE_LISTEN, 19200, LIN_VRES_1K}; return LIN_USB_SetInitConfig(&c); },
                 {0x41, 0x00, 0x00, 0x00, 0x4B, 0x00, 0x00, 0x01}, 2, 50, 2},
        WireCase{"SetInitConfigLowBytesOnly",
                 [] { tLinInitConfig c{0x101, 100000, 0x205}; return LIN_USB_SetInitConfig(&c); },
                 {0x41, 0x00, 0x01, 0xA0, 0x86, 0x01, 0x00, 0x05}, 2, 50, 2},
        WireCase{"SetParamDetectBaud",
                 [] { tLinParam p{LIN_MODE_DETECT_BAUD, 9600}; return LIN_USB_SetParam(&p); },
                 {0x42, 0x00, 0x04, 0x80, 0x25, 0x00, 0x00}, 2, 50, 2},
        WireCase{"SetVRes5", [] { return LIN_USB_SetVRes(LIN_VRES_30K); }, {0x43, 0x00, 0x05}, 2, 50, 2},
        WireCase{"TransmitAllRecordBytes",
                 [] { tLinMsg m = MsgBeyondLength(); return LIN_USB_Transmit(&m); },
                 {0x44, 0x00, 0x3C, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7, 0xA8, 0x5E, 0x02}, 2, 50, 2},
        WireCase{"GetErrCode", [] { uint8_t e; return LIN_USB_GetErrCode(&e); }, {0x46, 0x00}, 3, 50, 3},
        WireCase{"GetBaud", [] { uint32_t b; return LIN_USB_GetBaud(&b); }, {0x47, 0x00}, 6, 50, 6},
        WireCase{"GetDevVersion", [] { uint8_t a[4], b[4]; return LIN_USB_GetDevVersion(a, b); }, {0x48, 0x00}, 10, 50, 10},
        WireCase{"SoftUpdateData",
                 [] { tLinUpdateBlock b = DataBlock(); uint8_t r[2]; return LIN_USB_TransmitSoftUpdate(&b, r, 1000); },
                 UpdatePacket(0x80, DataBlock()), 3, 1000, 3},
        WireCase{"FwUpdateStart",
                 [] { tLinUpdateBlock b = Block(LIN_UPD_START, 24576); uint8_t r[2]; return LIN_USB_TransmitFwUpdate(&b, r, 3000); },
                 UpdatePacket(0x81, Block(LIN_UPD_START, 24576)), 3, 3000, 3},
        // A time-out of 0 or less must not mean "wait for ever" under the I/O lock.
        WireCase{"UpdateTimeoutZeroIsBounded",
                 [] { tLinUpdateBlock b = Block(LIN_UPD_FINISH); uint8_t r[2]; return LIN_USB_TransmitFwUpdate(&b, r, 0); },
                 UpdatePacket(0x81, Block(LIN_UPD_FINISH)), 3, 50, 3},
        WireCase{"UpdateTimeoutNegativeIsBounded",
                 [] { tLinUpdateBlock b = Block(LIN_UPD_PREPARE); uint8_t r[2]; return LIN_USB_TransmitSoftUpdate(&b, r, -5); },
                 UpdatePacket(0x80, Block(LIN_UPD_PREPARE)), 3, 50, 3}),
    [](const ::testing::TestParamInfo<WireCase>& i) { return std::string(i.param.name); });

// ---- Result rules over write and read outcomes ----

struct Outcome {
    const char* name;
    std::function<void()> setup;
    // command, query and update hold the expected results of the three exports under one write or
    // read outcome. readMade says whether a reply read should appear in the log.
    int32_t command;  // LIN_USB_SetVRes
    int32_t query;    // LIN_USB_GetBaud
    int32_t update;   // LIN_USB_TransmitFwUpdate, 100 ms
    bool readMade;    // the write moved at least one byte
};

void PrintTo(const Outcome& c, std::ostream* os) { *os << c.name; }

class ResultRules : public CadwenOpen, public ::testing::WithParamInterface<Outcome> {};

constexpr uint32_t kBusBaud = 0x01020304;

TEST_P(ResultRules, CommandQueryUpdate)
{
    const Outcome& o = GetParam();
    linsim_set_bus_baud(kBusBaud);
    // The outcome is set up after the baud is set, so the fault applies to all three exports in
    // turn.
    o.setup();

    EXPECT_EQ(LIN_USB_SetVRes(LIN_VRES_3K2), o.command) << "command";

    uint32_t baud = 0xA5A5A5A5;
    EXPECT_EQ(LIN_USB_GetBaud(&baud), o.query) << "query";
    // The query output changes only on success. On any failure the 0xA5A5A5A5 sentinel must
    // survive.
    EXPECT_EQ(baud, o.query > 0 ? kBusBaud : 0xA5A5A5A5u) << "query output";

    const tLinUpdateBlock blk = Block(LIN_UPD_START, 4096);
    uint8_t reply[2] = {0xEE, 0xEF};
    EXPECT_EQ(LIN_USB_TransmitFwUpdate(&blk, reply, 100), o.update) << "update";
    if (o.update == 3) {
        EXPECT_EQ(reply[0], LIN_UPD_START);
        EXPECT_EQ(reply[1], 1);
    } else {
        EXPECT_EQ(reply[0], 0xEE);
        EXPECT_EQ(reply[1], 0xEF);
    }

    // One write per exchange; a read only after a write that moved something.
    EXPECT_EQ(LogOf(0x01).size(), 3u);
    EXPECT_EQ(LogOf(0x81).size(), o.readMade ? 3u : 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Exports, ResultRules,
    ::testing::Values(
        Outcome{"WriteError", [] { linsim_fail_writes(LIBUSB_ERROR_IO); }, -EIO, -1, 0, false},
        Outcome{"WriteNoDevice", [] { linsim_fail_writes(LIBUSB_ERROR_NO_DEVICE); }, -ENXIO, -1, 0, false},
        Outcome{"WriteMovesNothing", [] { linsim_set_write_limit(0); }, -ETIMEDOUT, -1, 0, false},
        // A write that moved one byte before timing out counts as one byte:
        // the read follows, and the adapter does not answer a cut packet.
        Outcome{"WriteCutShort", [] { linsim_set_write_limit(1); }, -ETIMEDOUT, -1, 0, true},
        Outcome{"NoReply", [] { linsim_set_reply_mode(LINSIM_REPLY_NONE, 0); }, -ETIMEDOUT, -1, 0, true},
        // A one-byte acknowledgement still counts: acknowledgements are not examined.
        Outcome{"ShortReply", [] { linsim_set_reply_mode(LINSIM_REPLY_SHORT, 0); }, 1, 0, 0, true},
        Outcome{"LateReply", [] { linsim_set_reply_mode(LINSIM_REPLY_LATE, 300); }, -ETIMEDOUT, -1, 0, true},
        // Wrong leading bytes: acknowledgements and query heads are not
        // examined; an update reply with the other code is rejected.
        Outcome{"WrongCode", [] { linsim_set_reply_mode(LINSIM_REPLY_WRONG, 0); }, 2, 6, 0, true},
        Outcome{"Ok", [] {}, 2, 6, 3, true}),
    [](const ::testing::TestParamInfo<Outcome>& i) { return std::string(i.param.name); });

TEST_F(CadwenOpen, QueryOutputsOnFullReplyOnly)
{
    const uint8_t ver1[4] = {1, 2, 3, 4}, ver2[4] = {0xA, 0xB, 0xC, 0xD};
    linsim_set_versions(ver1, ver2);
    linsim_set_error_code(0x5C);

    uint8_t err = 0;
    EXPECT_EQ(LIN_USB_GetErrCode(&err), 3);
    EXPECT_EQ(err, 0x5C);
    uint8_t v1[4] = {}, v2[4] = {};
    EXPECT_EQ(LIN_USB_GetDevVersion(v1, v2), 10);
    EXPECT_EQ(std::memcmp(v1, ver1, 4), 0);
    EXPECT_EQ(std::memcmp(v2, ver2, 4), 0);

    // The two leading bytes of a reply are not examined.
    const uint8_t odd[3] = {0xAA, 0xBB, 0x07};
    // The pushed reply replaces the simulator's answer for the next exchange only.
    linsim_push_reply(odd, 3);
    EXPECT_EQ(LIN_USB_GetErrCode(&err), 3);
    EXPECT_EQ(err, 0x07);

    // Short replies leave every output untouched.
    const uint8_t shortErr[2] = {0x46, 0x00};
    linsim_push_reply(shortErr, 2);
    err = 0x99;
    // A reply shorter than the query's full length gives 0 rather than a failure code, and it
    // writes no output.
    EXPECT_EQ(LIN_USB_GetErrCode(&err), 0);
    EXPECT_EQ(err, 0x99);
    const uint8_t shortVer[9] = {0x48, 0x00, 1, 1, 1, 1, 2, 2, 2};
    linsim_push_reply(shortVer, 9);
    uint8_t w1[4] = {7, 7, 7, 7}, w2[4] = {7, 7, 7, 7};
    EXPECT_EQ(LIN_USB_GetDevVersion(w1, w2), 0);
    // Each array kept its 7s: 7 × 4 = 28.
    EXPECT_EQ(w1[0] + w1[3] + w2[0] + w2[3], 28);
}

TEST_F(CadwenOpen, AnyOneOrTwoByteAcknowledgementIsSuccess)
{
    const uint8_t one[1] = {0x00};
    linsim_push_reply(one, 1);
    // Acknowledgements return their length as long as it is nonzero; their content is not
    // examined.
    EXPECT_EQ(LIN_USB_StopBUS(), 1);
    const uint8_t two[2] = {0xDE, 0xAD};
    linsim_push_reply(two, 2);
    EXPECT_EQ(LIN_USB_ResetDevice(), 2);
}

TEST_F(CadwenOpen, GetErrCodeWithFailingWriteSaysAdapterLost)
{
    linsim_fail_writes(LIBUSB_ERROR_PIPE);
    uint8_t err = 0x42;
    // A failed write makes the query give -1 and leave its output as it was.
    EXPECT_EQ(LIN_USB_GetErrCode(&err), -1);
    EXPECT_EQ(err, 0x42);
}

struct UpdateReplyCase {
    const char* name;
    bool firmware;
    uint8_t step;
    // The reply is the raw bytes the simulator returns. Its first byte is the update code, the
    // second the echoed step and the third the status.
    Bytes reply;
    int32_t result;
};

void PrintTo(const UpdateReplyCase& c, std::ostream* os) { *os << c.name; }

class UpdateReplies : public CadwenOpen, public ::testing::WithParamInterface<UpdateReplyCase> {};

TEST_P(UpdateReplies, CodeAndEchoJudged)
{
    const UpdateReplyCase& c = GetParam();
    // Pushing the reply by hand lets a case set each of its bytes independently.
    linsim_push_reply(c.reply.data(), static_cast<int>(c.reply.size()));
    const tLinUpdateBlock blk = Block(c.step);
    uint8_t out[2] = {0x77, 0x78};
    const int32_t r = c.firmware ? LIN_USB_TransmitFwUpdate(&blk, out, 100)
                                 : LIN_USB_TransmitSoftUpdate(&blk, out, 100);
    EXPECT_EQ(r, c.result);
    if (r == 3) {
        // On success, the echo and status bytes are copied to the caller's two output bytes.
        EXPECT_EQ(out[0], c.reply[1]);
        EXPECT_EQ(out[1], c.reply[2]);
    } else {
        EXPECT_EQ(out[0], 0x77);
        EXPECT_EQ(out[1], 0x78);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Exports, UpdateReplies,
    ::testing::Values(
        UpdateReplyCase{"FwAccepted", true, 2, {0x89, 0x02, 0x01}, 3},
        UpdateReplyCase{"FwWrongEcho", true, 2, {0x89, 0x03, 0x01}, 0},
        UpdateReplyCase{"FwSoftCode", true, 2, {0x88, 0x02, 0x01}, 0},
        UpdateReplyCase{"FwStatusZeroStillThree", true, 4, {0x89, 0x04, 0x00}, 3},
        UpdateReplyCase{"SoftAccepted", false, 3, {0x88, 0x03, 0x01}, 3},
        UpdateReplyCase{"SoftFwCode", false, 3, {0x89, 0x03, 0x01}, 0},
        UpdateReplyCase{"SoftShort", false, 3, {0x88, 0x03}, 0},
        UpdateReplyCase{"SoftTooLongOverflows", false, 3, {0x88, 0x03, 0x01, 0x00}, 0}),
    [](const ::testing::TestParamInfo<UpdateReplyCase>& i) { return std::string(i.param.name); });

TEST_F(CadwenOpen, UpdateStatusZeroIsTheCallersToJudge)
{
    linsim_set_update_status(0);
    const tLinUpdateBlock blk = Block(LIN_UPD_FINISH);
    uint8_t out[2] = {};
    // The export does not judge the status. Its result is 3 with status 0 in out[1], and the
    // caller must judge that status.
    EXPECT_EQ(LIN_USB_TransmitSoftUpdate(&blk, out, 100), 3);
    EXPECT_EQ(out[0], LIN_UPD_FINISH);
    EXPECT_EQ(out[1], 0);
}

TEST_F(CadwenOpen, UpdateWaitsForTheCallersTimeout)
{
    // The reply is held back 120 ms, past the fixed 50 ms but inside the 3000 ms the caller
    // passes, so the update still succeeds.
    linsim_set_reply_mode(LINSIM_REPLY_LATE, 120);
    const tLinUpdateBlock blk = Block(LIN_UPD_VERIFY, 0);
    uint8_t out[2] = {};
    EXPECT_EQ(LIN_USB_TransmitFwUpdate(&blk, out, 3000), 3);
    EXPECT_EQ(out[0], LIN_UPD_VERIFY);
}

TEST_F(CadwenOpen, UpdateImageReachesTheAdapter)
{
    // A small image through the update steps; the adapter checks the sum.
    uint8_t image[150];
    uint32_t sum = 0;
    for (size_t i = 0; i < sizeof image; ++i) {
        image[i] = static_cast<uint8_t>(i * 13 + 5);
        sum += image[i];
    }
    uint8_t out[2];
    tLinUpdateBlock blk = Block(LIN_UPD_START, sizeof image);
    ASSERT_EQ(LIN_USB_TransmitSoftUpdate(&blk, out, 3000), 3);
    // 150 bytes in 56-byte blocks go out at offsets 0, 56 and 112. The last block carries 150 −
    // 112 = 38 bytes.
    for (uint32_t off = 0; off < sizeof image; off += 56) {
        blk = Block(LIN_UPD_DATA, off);
        blk.byCount = static_cast<uint8_t>(std::min<uint32_t>(56, sizeof image - off));
        std::memcpy(blk.byData, image + off, blk.byCount);
        ASSERT_EQ(LIN_USB_TransmitSoftUpdate(&blk, out, 1000), 3);
        ASSERT_EQ(out[1], 1);
    }
    // The verify step carries the plain byte sum of the image. The simulator compares it with the
    // data it received.
    blk = Block(LIN_UPD_VERIFY, sum);
    ASSERT_EQ(LIN_USB_TransmitSoftUpdate(&blk, out, 1000), 3);
    EXPECT_EQ(out[1], 1);
    EXPECT_EQ(linsim_update_verified(0), 1);
    EXPECT_EQ(linsim_update_bytes(0), sizeof image);
}

// ---- Reception ----

void PushSeq(uint32_t first, int count)
{
    std::vector<tLinMsg> recs;
    for (int i = 0; i < count; ++i)
        recs.push_back(SeqRecord(first + static_cast<uint32_t>(i)));
    linsim_push_records(recs.data(), count);
}

TEST_F(CadwenOpen, ReceiveTakesRecordsInArrivalOrder)
{
    PushSeq(100, 5);
    ASSERT_TRUE(SettleStream());
    tLinMsg buf[200];
    ASSERT_EQ(LIN_USB_Receive(buf, 200), 5);
    for (int i = 0; i < 5; ++i) {
        const tLinMsg want = SeqRecord(100 + i);
        EXPECT_EQ(std::memcmp(&buf[i], &want, sizeof want), 0) << i;
    }
    EXPECT_EQ(LIN_USB_Receive(buf, 200), 0);
}

TEST_F(CadwenOpen, ReceiveStopsAtTheMaximum)
{
    PushSeq(0, 5);
    ASSERT_TRUE(SettleStream());
    tLinMsg buf[200];
    // Filling the buffer with 0xEE shows whether any record is written beyond the requested
    // maximum.
    std::memset(buf, 0xEE, sizeof buf);
    EXPECT_EQ(LIN_USB_Receive(buf, 0), 0);
    // A maximum of zero or less returns 0 without taking anything.
    EXPECT_EQ(LIN_USB_Receive(buf, -3), 0);
    ASSERT_EQ(LIN_USB_Receive(buf, 2), 2);
    EXPECT_EQ(SeqOf(buf[0]), 0u);
    EXPECT_EQ(SeqOf(buf[1]), 1u);
    EXPECT_EQ(buf[2].byID, 0xEE); // nothing written past the maximum
    // The two records already taken are gone, so the next call continues with sequence 2.
    ASSERT_EQ(LIN_USB_Receive(buf, 200), 3);
    EXPECT_EQ(SeqOf(buf[0]), 2u);
    EXPECT_EQ(SeqOf(buf[2]), 4u);
}

struct StreamCase {
    const char* name;
    Bytes packet;
    int records;
};

void PrintTo(const StreamCase& c, std::ostream* os) { *os << c.name; }

class StreamThroughLibrary : public CadwenOpen, public ::testing::WithParamInterface<StreamCase> {};

TEST_P(StreamThroughLibrary, Records)
{
    const StreamCase& c = GetParam();
    // One stream packet is pushed as is, bypassing the simulator's own packet building.
    linsim_push_stream_packet(c.packet.data(), static_cast<int>(c.packet.size()));
    ASSERT_TRUE(SettleStream());
    tLinMsg buf[200];
    ASSERT_EQ(LIN_USB_Receive(buf, 200), c.records);
    for (int i = 0; i < c.records; ++i)
        EXPECT_EQ(std::memcmp(&buf[i], c.packet.data() + 1 + 11 * i, 11), 0) << i;
}

// Packet layout: a length byte giving the bytes that follow, the payload, then 0xFF XOR the sum of
// all earlier bytes. For ValidPacket(5, 7) that is 62 payload bytes, a length byte of 63 and 64
// bytes in all.
Bytes ValidPacket(int records, int extra)
{
    Bytes p{static_cast<uint8_t>(records * 11 + extra + 1)};
    for (int i = 0; i < records * 11 + extra; ++i)
        p.push_back(static_cast<uint8_t>(0x20 + i));
    uint8_t sum = 0;
    for (uint8_t b : p)
        sum = static_cast<uint8_t>(sum + b);
    p.push_back(static_cast<uint8_t>(0xFF ^ sum));
    return p;
}

const Bytes kExample = {0x0C, 0x01, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0xD7, 0x08, 0xAF};

Bytes Changed(Bytes b, size_t i, uint8_t v)
{
    // Changed takes its argument by value, so each case alters its own copy and kExample stays
    // intact.
    b[i] = v;
    return b;
}

INSTANTIATE_TEST_SUITE_P(
    Exports, StreamThroughLibrary,
    ::testing::Values(
        StreamCase{"Example", kExample, 1},
        StreamCase{"ExampleBadChecksum", Changed(kExample, 12, 0x00), 0},
        StreamCase{"ExampleBadLength", Changed(kExample, 0, 0x0B), 0},
        StreamCase{"OneByte", {0x00}, 0},
        StreamCase{"FifteenPayloadBytes", ValidPacket(1, 4), 1},
        StreamCase{"SixtyFourBytes", ValidPacket(5, 7), 5}),
    [](const ::testing::TestParamInfo<StreamCase>& i) { return std::string(i.param.name); });

TEST_F(CadwenOpen, CorruptPacketsAreDroppedWhole)
{
    linsim_corrupt_next_packets(1, 1); // wrong length byte
    PushSeq(0, 5);
    linsim_corrupt_next_packets(1, 0); // wrong checksum
    PushSeq(5, 5);
    PushSeq(10, 3);
    ASSERT_TRUE(SettleStream());
    tLinMsg buf[200];
    // Both corrupted batches are dropped in full, not just part of them. Only sequences 10 to 12
    // arrive.
    ASSERT_EQ(LIN_USB_Receive(buf, 200), 3);
    EXPECT_EQ(SeqOf(buf[0]), 10u);
    EXPECT_EQ(SeqOf(buf[2]), 12u);
}

TEST_F(CadwenOpen, FullQueueKeepsTheFirst9999)
{
    PushSeq(0, 10025);
    ASSERT_TRUE(SettleStream());
    std::vector<tLinMsg> all;
    tLinMsg buf[200];
    for (int n; (n = LIN_USB_Receive(buf, 200)) > 0;)
        all.insert(all.end(), buf, buf + n);
    // Records beyond the 9999 the queue keeps are discarded, never overwriting earlier ones. What
    // arrives is sequences 0 to 9998, in order.
    ASSERT_EQ(all.size(), 9999u);
    for (uint32_t i = 0; i < all.size(); ++i)
        ASSERT_EQ(SeqOf(all[i]), i);

    // Once the host has taken them, new records are queued again.
    PushSeq(50000, 2);
    ASSERT_TRUE(SettleStream());
    ASSERT_EQ(LIN_USB_Receive(buf, 200), 2);
    EXPECT_EQ(SeqOf(buf[0]), 50000u);
}

TEST_F(CadwenOpen, SelfReceiveEchoesTransmittedFrame)
{
    const tLinInitConfig cfg{LIN_MODE_LOOPBACK, 19200, LIN_VRES_NONE};
    // In loopback mode the adapter sends the transmitted frame back on the stream.
    ASSERT_GT(LIN_USB_SetInitConfig(&cfg), 0);
    const tLinMsg msg = MsgBeyondLength();
    ASSERT_GT(LIN_USB_Transmit(&msg), 0);
    tLinMsg got{};
    ASSERT_TRUE(WaitFor([&] { return LIN_USB_Receive(&got, 1) == 1; }));
    // The echo matches all record bytes of the frame sent, including data past its length of 2.
    EXPECT_EQ(std::memcmp(&got, &msg, sizeof msg), 0);
}

TEST_F(CadwenOpen, BaudReportPassesUnchanged)
{
    linsim_set_bus_baud(19200);
    const tLinParam p{LIN_MODE_DETECT_BAUD, 9600};
    ASSERT_GE(LIN_USB_SetParam(&p), 1);
    tLinMsg got{};
    ASSERT_TRUE(WaitFor([&] { return LIN_USB_Receive(&got, 1) == 1; }));
    // The report record has LIN_BAUD_REPORT_ID and length 4. Its first four data bytes hold the
    // bus baud most significant first: 19200 = 0x00004B00 becomes 00 00 4B 00.
    const tLinMsg want{LIN_BAUD_REPORT_ID, {0x00, 0x00, 0x4B, 0x00, 0xFF, 0xFF, 0xFF, 0xFF}, 0xFF, 4};
    EXPECT_EQ(std::memcmp(&got, &want, sizeof want), 0);
}

} // namespace

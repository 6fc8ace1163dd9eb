// The demonstration program's settings record, frames and rows.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>


#include "MorwickData.h"
#include "TestFiles.h"

namespace {

namespace fs = std::filesystem;

// Each test gets its own directory under /tmp. TearDown first gives the owner full rights on the
// directory, so remove_all can still clear it after a test has changed those rights.
class TempDir : public testing::Test {
protected:
    void SetUp() override
    {
        char tmpl[] = "/tmp/demo_data_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
    }
    void TearDown() override
    {
        std::error_code ec;
        fs::permissions(dir, fs::perms::owner_all, ec);
        fs::remove_all(dir, ec);
    }
    fs::path dir;
};

// ---- settings record ----

TEST(AppDataRecord, DefaultsStoredByteForByte)
{
    // The default fields give the 13-byte record: mode, baud, the field stored as nResSel,
    // identifier, length, then eight data bytes. The record is compared byte for byte, so field
    // order and packing are checked too.
    const t_AppDataInfo rec = MorwickRecordFromFields(MorwickFields{});
    const uint8_t expected[13] = {0x00, 0x03, 0x01, 0x01, 0x08, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88};
    EXPECT_EQ(std::memcmp(&rec, expected, 13), 0);
}

TEST(AppDataRecord, FieldsFromFields)
{
    MorwickFields f;
    f.nModeSel = 3;
    // Stored as its low eight bits, 0xFF, just as MorwickLow8(-1) gives 255.
    f.nBaudSel = -1; // typed text in the baud box
    f.nResSel = 5;
    f.strId = "3c";
    f.nDataLen = 2;
    f.strData = "AA BB";     // short: the rest stays 0
    const t_AppDataInfo rec = MorwickRecordFromFields(f);
    const uint8_t expected[13] = {0x03, 0xFF, 0x05, 0x3C, 0x02, 0xAA, 0xBB, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(std::memcmp(&rec, expected, 13), 0);

    // Only the first 23 characters count.
    f.strData = "01 02 03 04 05 06 07 08 09";
    const t_AppDataInfo rec2 = MorwickRecordFromFields(f);
    EXPECT_EQ(rec2.byData[7], 0x08);
}

TEST(AppDataRecord, LoadChecks)
{
    // Out-of-range bytes are reset on load. Mode 5 becomes 0, baud 9 becomes -1 (no selection),
    // nResSel 7 becomes 0 and length 12 becomes 8. The in-range record shows that mode 3 and baud
    // and nResSel 5 are kept.
    const t_AppDataInfo rec = {5, 9, 7, 0x3C, 12, {0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF, 0x00, 0x0F}};
    const MorwickFields f = MorwickFieldsFromRecord(rec);
    EXPECT_EQ(f.nModeSel, 0);
    EXPECT_EQ(f.nBaudSel, -1);
    EXPECT_EQ(f.nResSel, 0);
    EXPECT_EQ(f.strId, "3C");
    EXPECT_EQ(f.nDataLen, 8);
    EXPECT_EQ(f.strData, "AA BB CC DD EE FF 00 0F "); // the last blank included

    const t_AppDataInfo inRange = {3, 5, 5, 0x00, 8, {}};
    const MorwickFields g = MorwickFieldsFromRecord(inRange);
    EXPECT_EQ(g.nModeSel, 3);
    EXPECT_EQ(g.nBaudSel, 5);
    EXPECT_EQ(g.nResSel, 5);
    EXPECT_EQ(g.nDataLen, 8);
}

TEST_F(TempDir, FileRoundTripAndStoredText)
{
    // The folder does not exist yet: it is made.
    const fs::path file = dir / "AppInfo" / "AppData.ini";
    ASSERT_TRUE(MorwickSaveRecord(file.string(), MorwickRecordFromFields(MorwickFields{})));
    // The line ends are CRLF. The value holds 26 uppercase hex digits for the 13 bytes, then two
    // more digits.
    EXPECT_EQ(ReadAll(file), "[MainInfo]\r\nAppData=0003010108112233445566778871\r\n");

    t_AppDataInfo back;
    ASSERT_TRUE(MorwickLoadRecord(file.string(), back));
    const MorwickFields f = MorwickFieldsFromRecord(back);
    // The stored baud byte 0x03 comes back as selection 3. The identifier comes back uppercase and
    // the data text with its trailing blank.
    EXPECT_EQ(f.nBaudSel, 3);
    EXPECT_EQ(f.nResSel, 1);
    EXPECT_EQ(f.strId, "01");
    EXPECT_EQ(f.strData, "11 22 33 44 55 66 77 88 ");
}

TEST_F(TempDir, BadStoredValueIgnored)
{
    const fs::path file = dir / "AppData.ini";
    t_AppDataInfo rec;
    // Filled with a known pattern so that any write to rec by a failed load shows up in the final
    // memcmp.
    std::memset(&rec, 0x5A, sizeof rec);
    const t_AppDataInfo before = rec;
    EXPECT_FALSE(MorwickLoadRecord(file.string(), rec)); // no file
    // Refused values: 27 digits (an odd count), 28 digits with the last two changed from "71" to
    // "72", and only 26 digits.
    for (const char* value : {"000301010811223344556677887", "0003010108112233445566778872",
                              "00030101081122334455667788"}) {
        std::ofstream(file) << "[MainInfo]\nAppData=" << value << "\n";
        EXPECT_FALSE(MorwickLoadRecord(file.string(), rec)) << value;
    }
    EXPECT_EQ(std::memcmp(&rec, &before, sizeof rec), 0);
}

TEST_F(TempDir, FolderThatCannotBeMadeFails)
{
    // "AppInfo" is a file, so the folder cannot be made.
    std::ofstream(dir / "AppInfo") << "x";
    // The save reports false instead of writing elsewhere when the folder path is blocked by a
    // plain file.
    EXPECT_FALSE(MorwickSaveRecord((dir / "AppInfo" / "AppData.ini").string(),
                                   MorwickRecordFromFields(MorwickFields{})));
}

// ---- rates and selections ----

TEST(BaudRate, TableAndFallback)
{
    // Selections 0 to 5 index this table, and anything else falls back to 9600.
    const uint32_t rates[6] = {1200, 2400, 4800, 9600, 19200, 38400};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(MorwickBaudRate(i), rates[i]);
    // No selection (typed text) or a stored index out of range: 9600.
    for (int i : {-1, 6, 255, 1000})
        EXPECT_EQ(MorwickBaudRate(i), 9600u) << i;
    EXPECT_EQ(MorwickLow8(-1), 255);
    EXPECT_EQ(MorwickLow8(3), 3);
}

// ---- frames and rows ----

struct FrameCase {
    // One frame built from an identifier text, a length and a data text, with the tLinMsg expected
    // and the row texts MorwickBuildRow should give. A null crcText skips the checksum checks.
    const char* id;
    uint8_t len;
    const char* data;
    tLinMsg msg;
    const char* pid;
    const char* lenText;
    const char* dataText;
    const char* crcText;
};

// With length 2 only "AA BB" goes into the frame and the other six bytes are 0. With length 0 the
// length, data and checksum texts of the row are all empty.
const FrameCase kFrames[] = {
    {"01", 8, "11 22 33 44 55 66 77 88",
     {0x01, {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88}, 0xD7, 8},
     "0x01", "8", "11 22 33 44 55 66 77 88 ", "0xD7"},
    {"3C", 2, "AA BB CC DD EE FF 00 11", {0x3C, {0xAA, 0xBB, 0, 0, 0, 0, 0, 0}, 0x5D, 2},
     "0x3C", "2", "AA BB ", "0x5D"},
    {"01", 0, "11 22 33 44 55 66 77 88", {0x01, {0, 0, 0, 0, 0, 0, 0, 0}, 0x3E, 0}, "0x01", "", "", ""},
    // A length above 8 sends 8.
    {"01", 12, "11 22 33 44 55 66 77 88",
     {0x01, {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88}, 0xD7, 8},
     "0x01", "8", "11 22 33 44 55 66 77 88 ", "0xD7"},
    // Lower-case digits read as hexadecimal.
    {"3c", 1, "ab", {0x3C, {0xAB, 0, 0, 0, 0, 0, 0, 0}, 0, 1}, "0x3C", "1", "AB ", nullptr},
};

TEST(MorwickFrame, BuildAndRow)
{
    for (const FrameCase& c : kFrames) {
        SCOPED_TRACE(std::string(c.id) + " " + std::to_string(c.len));
        const tLinMsg msg = MorwickBuildFrame(c.id, c.len, c.data);
        EXPECT_EQ(msg.byID, c.msg.byID);
        EXPECT_EQ(std::memcmp(msg.byData, c.msg.byData, 8), 0);
        if (c.crcText) {
            EXPECT_EQ(msg.byCRC, c.msg.byCRC);
        }
        EXPECT_EQ(msg.byLen, c.msg.byLen);

        // The row is filled for sending: direction text, m_bSend 1, the PID as "0x" plus two
        // uppercase hex digits, and the data with a blank after each byte.
        CLINTraceItem row;
        MorwickBuildRow(msg, true, row);
        EXPECT_EQ(row.m_strDirection, "发送");
        EXPECT_EQ(row.m_bSend, 1);
        EXPECT_EQ(row.m_strPID, c.pid);
        EXPECT_EQ(row.m_strLength, c.lenText);
        EXPECT_EQ(row.m_strData, c.dataText);
        if (c.crcText) {
            EXPECT_EQ(row.m_strChecksum, c.crcText);
        }
        // MorwickBuildRow leaves the index and time texts empty.
        EXPECT_TRUE(row.m_strIndex.empty());
        EXPECT_TRUE(row.m_strTime.empty());
        EXPECT_EQ(std::memcmp(&row.m_msg, &msg, sizeof msg), 0);
    }
}

TEST(MorwickFrame, ReceivedRowLengthByte)
{
    // Length texts from the low four bits, at most 8 data bytes shown.
    tLinMsg msg = {0x10, {1, 2, 3, 4, 5, 6, 7, 8}, 0x42, 0x1A};
    CLINTraceItem row;
    MorwickBuildRow(msg, false, row);
    EXPECT_EQ(row.m_strDirection, "接收");
    EXPECT_EQ(row.m_bSend, 0);
    EXPECT_EQ(row.m_strLength, "8");
    EXPECT_EQ(row.m_strData, "01 02 03 04 05 06 07 08 ");
    EXPECT_EQ(row.m_strChecksum, "0x42");

    msg.byLen = 0x13;
    MorwickBuildRow(msg, false, row);
    EXPECT_EQ(row.m_strLength, "3");
    EXPECT_EQ(row.m_strData, "01 02 03 ");
}

TEST(MorwickFrame, HexReading)
{
    // Reading skips leading blanks and stops at the first non-hex character: "1G" gives 1 and "G1"
    // gives 0. An empty text gives 0.
    EXPECT_EQ(MorwickReadHex("3C"), 0x3Cu);
    EXPECT_EQ(MorwickReadHex(" 7f"), 0x7Fu);
    EXPECT_EQ(MorwickReadHex("G1"), 0u);
    EXPECT_EQ(MorwickReadHex("1G"), 1u);
    EXPECT_EQ(MorwickReadHex(""), 0u);
    // A pasted group that is no number sends 0.
    const tLinMsg msg = MorwickBuildFrame("zz", 2, "xy 12");
    EXPECT_EQ(msg.byID, 0);
    EXPECT_EQ(msg.byData[0], 0);
    EXPECT_EQ(msg.byData[1], 0x12);
}

// The result is the error text, empty on success. Numbers from 9 to 255 get the 0-to-8 message,
// while text that is not an integer in 0 to 255 ("256", "", "-1", "4a") gets the 0-to-255 one. n
// is written only on success, so it keeps 77 otherwise. Blanks around the number are accepted.
TEST(MorwickFrame, LengthCheck)
{
    struct {
        const char* text;
        bool ok;
        int value;
        const char* message;
    } cases[] = {
        {"0", true, 0, ""},   {"8", true, 8, ""},  {" 5 ", true, 5, ""},
        {"9", false, 0, "请输入一个 0 至 8 之间的整数。"},
        {"88", false, 0, "请输入一个 0 至 8 之间的整数。"},
        {"255", false, 0, "请输入一个 0 至 8 之间的整数。"},
        {"256", false, 0, "请输入一个 0 至 255 之间的整数。"},
        {"", false, 0, "请输入一个 0 至 255 之间的整数。"},
        {"-1", false, 0, "请输入一个 0 至 255 之间的整数。"},
        {"4a", false, 0, "请输入一个 0 至 255 之间的整数。"},
    };
    for (const auto& c : cases) {
        uint8_t n = 77;
        const std::string msg = MorwickCheckDataLen(c.text, n);
        EXPECT_EQ(msg, c.message) << c.text;
        EXPECT_EQ(n, c.ok ? c.value : 77) << c.text;
    }
}

} // namespace

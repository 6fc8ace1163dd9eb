// Send-list files, the list record and names in their file form.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <tinyxml2.h>

#include "SendListFile.h"
#include "TempFolder.h"
#include "TestFiles.h"

namespace fs = std::filesystem;

namespace {

// Counts occurrences of what in s, resuming one character after each match, so overlapping matches
// are counted too; for example "aaa" holds "aa" twice.
std::size_t Count(const std::string& s, const std::string& what)
{
    std::size_t n = 0;
    for (std::size_t p = s.find(what); p != std::string::npos; p = s.find(what, p + 1)) ++n;
    return n;
}

// Entry 3C, length 8, data 11..88, checksum 5D, one frame every 20 ms.
t_TxDataInfo Entry3C()
{
    // One fixed entry whose record form several tests spell out digit by digit, so any change here
    // changes those expected hex strings.
    t_TxDataInfo e;
    e.byID = 0x3C;
    e.byLen = 8;
    const uint8_t data[8] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88};
    std::memcpy(e.byData, data, 8);
    e.byCRC = 0x5D;
    e.nFrameCount = 1;
    e.nInterval = 20;
    return e;
}

// Builds a distinct entry from its id alone: data bytes id, id+1 and so on, CRC the bitwise
// complement of id, frame count id and interval ten times id; Item(0x10, ...) gives data 10..17,
// CRC EF, count 16 and interval 160.
t_SendListItem Item(uint8_t id, uint8_t len, const std::string& name, int idInc = 0, int dataInc = 0)
{
    t_SendListItem it;
    it.info.byID = id;
    it.info.byLen = len;
    // Every one of the 8 bytes is filled even when len is smaller, so a round trip must keep bytes
    // beyond the length.
    for (int i = 0; i < 8; ++i) it.info.byData[i] = static_cast<uint8_t>(id + i);
    it.info.byCRC = static_cast<uint8_t>(~id);
    it.info.nFrameCount = id;
    it.info.nInterval = 10u * id;
    it.info.bIDInc = idInc;
    it.info.bDataInc = dataInc;
    it.strName = name;
    return it;
}

// Compares only the stored fields; run-state fields such as nElapsed or byCurID are left out.
void ExpectSameEntry(const t_TxDataInfo& a, const t_TxDataInfo& b)
{
    EXPECT_EQ(a.byID, b.byID);
    EXPECT_EQ(a.byLen, b.byLen);
    EXPECT_EQ(std::memcmp(a.byData, b.byData, 8), 0);
    EXPECT_EQ(a.byCRC, b.byCRC);
    EXPECT_EQ(a.nFrameCount, b.nFrameCount);
    EXPECT_EQ(a.nInterval, b.nInterval);
    EXPECT_EQ(a.bIDInc, b.bIDInc);
    EXPECT_EQ(a.bDataInc, b.bDataInc);
}

// A self-closing unit element with whatever attribute text the caller gives, written raw so tests
// can set attribute order, names or bad values.
std::string UnitText(const std::string& attrs) { return "<SendListUnit " + attrs + " />"; }

// Wraps unit text in a minimal list file with no encoding declaration.
std::string ListFile(const std::string& units)
{
    return "<?xml version=\"1.0\" ?>\n<LINSendList>\n" + units + "\n</LINSendList>\n";
}

class TempDir : public TempFolderTest {
protected:
    // Every file of the folder (temporary files of a write must not stay).
    std::vector<std::string> Files() const
    {
        std::vector<std::string> names;
        // Lists names only, not subfolders' contents, so a leftover temporary file beside the
        // target shows up here.
        for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
        // Sorted so results can be compared with a fixed vector whatever order the directory
        // iterator yields.
        std::sort(names.begin(), names.end());
        return names;
    }
};

} // namespace

// ---------------------------------------------------------------------------
// Record and name forms

TEST(SendListRecord, DataValueOfTheExampleEntry)
{
    // The record is 28 bytes as 56 hex digits: ID 3C, length 08, eight data bytes, CRC 5D, a
    // reserved 00, then four 32-bit little-endian fields: frame count 01000000 (1), interval
    // 14000000 (20), and the two increment flags, both 0.
    std::string hex = ListRecordToHex(TxDataToListRecord(Entry3C()));
    EXPECT_EQ(hex, "3C0811223344556677885D"
                   "00"
                   "01000000140000000000000000000000");
    EXPECT_EQ(hex.size(), 56u);
}

TEST(SendListRecord, IncrementFlagsAndNegativeCountsAreStoredAsTheyStand)
{
    t_TxDataInfo e = Entry3C();
    e.nFrameCount = 0;
    e.nInterval = 0xFFFFFFFF;
    e.bIDInc = 1;
    e.bDataInc = -1;
    // Skipping 24 digits (12 bytes: ID through reserved) leaves the four 32-bit fields, each
    // little-endian: count 0, interval FFFFFFFF, ID flag 1, and data flag -1 as FFFFFFFF.
    EXPECT_EQ(ListRecordToHex(TxDataToListRecord(e)).substr(24), "00000000FFFFFFFF01000000FFFFFFFF");
}

TEST(SendListRecord, RecordToEntryResetsTheRunState)
{
    t_TxListRecord rec = TxDataToListRecord(Entry3C());
    // The reserved byte has no field in t_TxDataInfo, so its value must not reach the entry.
    rec.byReserved = 0xAB; // ignored
    t_TxDataInfo e = ListRecordToTxData(rec);
    ExpectSameEntry(e, Entry3C());
    // Elapsed time and sent count start at zero, and the current ID and data start from the stored
    // ones, so an imported entry begins sending from its first frame.
    EXPECT_EQ(e.nElapsed, 0u);
    EXPECT_EQ(e.nSentCount, 0);
    EXPECT_EQ(e.byCurID, 0x3C);
    EXPECT_EQ(std::memcmp(e.byCurData, e.byData, 8), 0);
}

TEST(SendListRecord, ReadingValuesOfEveryShape)
{
    // The exact record is Entry3C's record; the cases below cut, extend, lower-case or corrupt it.
    const std::string exact = "3C0811223344556677885D0001000000140000000000000000000000";
    struct Case {
        const char* what;
        std::string hex;
        bool regular;
        uint8_t byID, byLen, byCRC;
        int32_t nFrameCount;
        uint32_t nInterval;
        int32_t bIDInc;
    } cases[] = {
        {"exact", exact, true, 0x3C, 8, 0x5D, 1, 20, 0},
        {"lower case", "3c0811223344556677885d0001000000140000000000000000000000", true, 0x3C, 8, 0x5D, 1, 20, 0},
        {"short: rest is 0", "3C08", false, 0x3C, 8, 0, 0, 0, 0},
        {"empty", "", false, 0, 0, 0, 0, 0, 0},
        {"odd: last digit alone", exact.substr(0, 25), false, 0x3C, 8, 0x5D, 0, 0, 0},
        {"long: cut after 28 bytes", exact + "FFFFFFFFFFFFFFFF", false, 0x3C, 8, 0x5D, 1, 20, 0},
        {"pair without digit reads 0", "ZZ0811223344556677885D0001000000140000000000000000000000", false, 0, 8,
         0x5D, 1, 20, 0},
        {"pair with trailing junk reads its digit", "3G0811223344556677885D0001000000140000000000000000000000",
         false, 0x03, 8, 0x5D, 1, 20, 0},
        {"all FF", std::string(56, 'F'), true, 0xFF, 0xFF, 0xFF, -1, 0xFFFFFFFF, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The record sits between guard bytes: nothing may be written beyond it.
        struct {
            uint8_t before[16];
            t_TxListRecord rec;
            uint8_t after[16];
        } g;
        // Filling the whole struct with A5 also makes the record's starting contents garbage, so
        // the field checks below prove the reader sets every field it does not read, as the
        // "short" case expects zero.
        std::memset(&g, 0xA5, sizeof g);
        // The return value says whether the text was exactly 56 hex digits; irregular input is
        // still read as far as it goes.
        EXPECT_EQ(ListRecordFromHex(c.hex, g.rec), c.regular);
        for (int i = 0; i < 16; ++i) {
            EXPECT_EQ(g.before[i], 0xA5);
            EXPECT_EQ(g.after[i], 0xA5);
        }
        EXPECT_EQ(g.rec.byID, c.byID);
        EXPECT_EQ(g.rec.byLen, c.byLen);
        EXPECT_EQ(g.rec.byCRC, c.byCRC);
        EXPECT_EQ(g.rec.nFrameCount, c.nFrameCount);
        EXPECT_EQ(g.rec.nInterval, c.nInterval);
        EXPECT_EQ(g.rec.bIDInc, c.bIDInc);
    }
}

TEST(SendListRecord, LengthAboveEightIsCutToEight)
{
    t_TxListRecord rec;
    // All-F input gives length FF, which the conversion to an entry must clamp.
    ListRecordFromHex(std::string(56, 'F'), rec);
    EXPECT_EQ(ListRecordToTxData(rec).byLen, 8);
    rec.byLen = 9;
    EXPECT_EQ(ListRecordToTxData(rec).byLen, 8);
    rec.byLen = 0;
    EXPECT_EQ(ListRecordToTxData(rec).byLen, 0);
}

TEST(SendListRecord, SettingsFlagCheck)
{
    // Only 0 and 1 survive the check; 2, -1 and the largest int all become 0.
    struct {
        int32_t in, out;
    } cases[] = {{0, 0}, {1, 1}, {2, 0}, {-1, 0}, {0x7FFFFFFF, 0}};
    for (const auto& c : cases) {
        t_TxListRecord rec = TxDataToListRecord(Entry3C());
        rec.bIDInc = c.in;
        rec.bDataInc = c.in;
        ListRecordCheckFlags(rec);
        EXPECT_EQ(rec.bIDInc, c.out) << c.in;
        EXPECT_EQ(rec.bDataInc, c.out) << c.in;
    }
}

TEST(SendListName, HexFormOfNames)
{
    // Each name goes to hex and back; GBK encodes each of the two Chinese characters in two bytes,
    // so "发送" is four bytes, and the empty name gives empty hex.
    struct {
        const char* name;
        const char* hex;
    } cases[] = {{"Test", "54657374"}, {"发送", "B7A2CBCD"}, {"", ""}, {"a 1", "612031"}};
    for (const auto& c : cases) {
        std::string hex, back;
        EXPECT_TRUE(SendNameToHex(c.name, hex)) << c.name;
        EXPECT_EQ(hex, c.hex);
        EXPECT_TRUE(SendNameFromHex(c.hex, back));
        EXPECT_EQ(back, c.name);
    }
}

TEST(SendListName, NamesGbkCannotEncodeAreRefused)
{
    // A four-byte UTF-8 character, a three-byte one after plain text, and bytes that are not
    // UTF-8; GBK has no form for any of them.
    for (const char* name : {"\xF0\x9F\x98\x80", "ok\xE2\x9C\x93", "\xFF\xFE"}) {
        std::string hex = "x";
        EXPECT_FALSE(SendNameToHex(name, hex));
        // On refusal the output is cleared, not left holding its old "x" or a partial result.
        EXPECT_TRUE(hex.empty());
    }
}

TEST(SendListName, ReadingIrregularNames)
{
    std::string out;
    EXPECT_TRUE(SendNameFromHex("b7a2cbcd", out)); // lower case
    EXPECT_EQ(out, "发送");
    // "ZZ" has no hex digit, so that pair is dropped rather than read as a zero byte, unlike in
    // the record reader.
    EXPECT_TRUE(SendNameFromHex("54ZZ65", out)); // a pair without digit is left out
    EXPECT_EQ(out, "Te");
    EXPECT_TRUE(SendNameFromHex("5465007374", out)); // ends at a 0 byte
    EXPECT_EQ(out, "Te");
    // A lone final digit is read as a byte on its own, so "6" becomes 06.
    EXPECT_TRUE(SendNameFromHex("546", out)); // last digit alone
    EXPECT_EQ(out, std::string("T\x06"));
    // FF starts no GBK character; the reader returns false yet keeps going, putting "?" in its
    // place.
    EXPECT_FALSE(SendNameFromHex("54FF65", out)); // not GBK: marked, the rest kept
    EXPECT_EQ(out, "T?e");
    // Whatever the bytes, the name read can be written again.
    for (const char* hex : {"54FF65", "81", "B7A2CB", "FE40FE", "80", "A1A1FF"}) {
        SCOPED_TRACE(hex);
        SendNameFromHex(hex, out);
        std::string again;
        EXPECT_TRUE(SendNameToHex(out, again)) << out;
    }
}

// ---------------------------------------------------------------------------
// Saving

using SendListSave = TempDir;

TEST_F(SendListSave, EmptyListToANewFile)
{
    fs::path f = dir / "new.sl";
    // Saving an empty list to a path that does not exist yet creates the file.
    SendFileResult r = SaveSendList(f.string(), {});
    ASSERT_TRUE(r.Ok());
    EXPECT_EQ(ReadAll(f), "<?xml version=\"1.0\" ?>\n<LINSendList />\n");
    // Only the target remains, so any temporary file used while writing is gone once the save
    // returns.
    EXPECT_EQ(Files(), std::vector<std::string>{"new.sl"});
}

TEST_F(SendListSave, UnitsInListOrderDataBeforeName)
{
    fs::path f = dir / "list.sl";
    t_SendListItem first;
    first.info = Entry3C();
    first.strName = "Test";
    // Three units: the fixed entry named "Test", a Chinese name and an empty name with length 0.
    std::vector<t_SendListItem> list = {first, Item(0x10, 2, "发送"), Item(0x22, 0, "")};
    ASSERT_TRUE(SaveSendList(f.string(), list).Ok());
    const std::string text = ReadAll(f);
    EXPECT_NE(text.find("<SendListUnit Data=\"3C0811223344556677885D0001000000140000000000000000000000\" "
                        "Name=\"54657374\" />"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("Name=\"B7A2CBCD\""), std::string::npos);
    EXPECT_NE(text.find("Name=\"\""), std::string::npos);
    EXPECT_EQ(Count(text, "<SendListUnit Data=\""), 3u);
    // ASCII only, and no encoding declaration.
    for (char c : text) EXPECT_LT(static_cast<unsigned char>(c), 0x80);
    EXPECT_EQ(text.find("encoding"), std::string::npos);

    std::vector<t_SendListItem> back;
    ASSERT_TRUE(ImportSendList(f.string(), back).Ok());
    ASSERT_EQ(back.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        ExpectSameEntry(back[i].info, list[i].info);
        EXPECT_EQ(back[i].strName, list[i].strName);
    }
}

TEST_F(SendListSave, ExistingListFileKeepsEverythingButItsUnits)
{
    fs::path f = dir / "keep.sl";
    // A hand-made file with a declaration, a comment, a root attribute, a foreign child and two
    // units.
    WriteAll(f, "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n"
                "<!-- made by hand -->\n"
                "<LINSendList owner=\"bench 3\">\n"
                "  <Note>keep me</Note>\n"
                "  <SendListUnit Data=\"00\" Name=\"41\" />\n"
                "  <SendListUnit Data=\"01\" Name=\"42\" />\n"
                "</LINSendList>\n");
    ASSERT_TRUE(SaveSendList(f.string(), {Item(0x05, 2, "X")}).Ok());
    const std::string text = ReadAll(f);
    EXPECT_NE(text.find("encoding=\"UTF-8\""), std::string::npos);
    EXPECT_NE(text.find("<!-- made by hand -->"), std::string::npos);
    EXPECT_NE(text.find("owner=\"bench 3\""), std::string::npos);
    EXPECT_NE(text.find("<Note>keep me</Note>"), std::string::npos);
    // The two old units are gone and only the one new unit is written.
    EXPECT_EQ(Count(text, "<SendListUnit"), 1u);
    // "X" is one byte, 58 in hex.
    EXPECT_NE(text.find("Name=\"58\""), std::string::npos);

    // An empty list removes the units and adds none.
    ASSERT_TRUE(SaveSendList(f.string(), {}).Ok());
    EXPECT_EQ(Count(ReadAll(f), "<SendListUnit"), 0u);
    EXPECT_NE(ReadAll(f).find("<Note>keep me</Note>"), std::string::npos);
}

TEST_F(SendListSave, NeverTwoRootElements)
{
    // Files that are not send-list files are replaced by one (the user chose
    // to overwrite them).
    const char* contents[] = {"<Other a=\"1\"><x /></Other>", "not xml at all", "", "<LINSendList><a>"};
    for (const char* content : contents) {
        SCOPED_TRACE(content);
        fs::path f = dir / "other.sl";
        WriteAll(f, content);
        ASSERT_TRUE(SaveSendList(f.string(), {Item(1, 2, "a")}).Ok());
        tinyxml2::XMLDocument doc;
        ASSERT_EQ(doc.LoadFile(f.string().c_str()), tinyxml2::XML_SUCCESS);
        int roots = 0;
        // Counts top-level elements; a save that kept an old root and added another would count
        // two.
        for (tinyxml2::XMLElement* e = doc.FirstChildElement(); e; e = e->NextSiblingElement()) ++roots;
        EXPECT_EQ(roots, 1);
        ASSERT_NE(doc.FirstChildElement("LINSendList"), nullptr);
        EXPECT_NE(doc.FirstChildElement("LINSendList")->FirstChildElement("SendListUnit"), nullptr);
    }
}

TEST_F(SendListSave, NameGbkCannotEncodeWritesNothingAndIsTold)
{
    fs::path f = dir / "names.sl";
    WriteAll(f, ListFile(UnitText("Data=\"00\" Name=\"41\"")));
    const std::string before = ReadAll(f);
    // The name at position 1 holds a four-byte UTF-8 character GBK cannot encode.
    SendFileResult r = SaveSendList(f.string(), {Item(1, 2, "ok"), Item(2, 2, "smile \xF0\x9F\x98\x80")});
    EXPECT_EQ(r.status, SendFileStatus::NameNotGbk);
    // Positions are zero-based indexes into the list passed in, so the second item is reported as
    // 1.
    EXPECT_EQ(r.badNames, std::vector<int>{1});
    // A refused save leaves the old file byte for byte as it was.
    EXPECT_EQ(ReadAll(f), before);
    std::string msg = SendFileMessage(r);
    EXPECT_NE(msg.find("序号 1"), std::string::npos) << msg;
}

// However many names could not be written or read, a message names the
// first few and counts them all.
TEST(SendListMessages, LongRowListsNameTheFirstAndCountAll)
{
    SendFileResult save;
    save.op = SendFileOp::Save;
    save.status = SendFileStatus::NameNotGbk;
    // 20001 positions, more than the message lists, so the cut-off and total are both tested.
    for (int i = 0; i < 20001; ++i) save.badNames.push_back(i);
    SendFileResult load;
    load.op = SendFileOp::LoadSettings;
    load.unreadNames = save.badNames;
    for (const SendFileResult& r : {save, load}) {
        const std::string msg = SendFileMessage(r);
        EXPECT_NE(msg.find("序号 0、序号 1、"), std::string::npos) << msg;
        // The message names the first ten positions, 0 to 9, then gives the total; position 10
        // must not appear.
        EXPECT_NE(msg.find("序号 9等共 20001 项"), std::string::npos) << msg;
        EXPECT_EQ(msg.find("序号 10"), std::string::npos) << msg;
        // Keeping the message under 1000 bytes with 20001 positions proves it does not grow with
        // the count.
        EXPECT_LT(msg.size(), 1000u);
    }
    // Position -1 is shown as the input name, not as a numbered row; with only two positions no
    // total is added.
    save.badNames = {-1, 3};
    EXPECT_NE(SendFileMessage(save).find("输入名称、序号 3"), std::string::npos);
    EXPECT_EQ(SendFileMessage(save).find("等共"), std::string::npos);
}

// A long name with bytes that are not GBK reads with "?" for each of them
// and can be written again.
TEST(SendListName, LongIrregularNameReads)
{
    std::string hex, expected;
    // 200000 repeats of FF followed by one GBK character give 1.2 million hex digits; each FF
    // becomes "?" and the character is kept whole.
    for (int i = 0; i < 200000; ++i) {
        hex += "FFB7A2";
        expected += "?发";
    }
    std::string out, again;
    EXPECT_FALSE(SendNameFromHex(hex, out));
    EXPECT_EQ(out, expected);
    EXPECT_TRUE(SendNameToHex(out, again));
}

TEST_F(SendListSave, WriteFailureLeavesTheFolderClean)
{
    // The parent folder does not exist, so the write cannot even start.
    fs::path f = dir / "missing-folder" / "a.sl";
    SendFileResult r = SaveSendList(f.string(), {Item(1, 2, "a")});
    EXPECT_EQ(r.status, SendFileStatus::WriteFailed);
    // The message names the file and the reason.
    EXPECT_NE(SendFileMessage(r).find(f.string() + "\n" + std::strerror(ENOENT)), std::string::npos)
        << SendFileMessage(r);
    // A failed write leaves no file, temporary or final, in the test folder.
    EXPECT_TRUE(Files().empty());
}

// ---------------------------------------------------------------------------
// Importing

using SendListImport = TempDir;

TEST_F(SendListImport, ZeroUnitsEmptiesTheList)
{
    fs::path f = dir / "empty.sl";
    // A saved empty list has no units at all.
    ASSERT_TRUE(SaveSendList(f.string(), {}).Ok());
    std::vector<t_SendListItem> list = {Item(1, 2, "a"), Item(2, 2, "b")};
    // Importing replaces the list, so zero units leave it empty rather than keeping old items.
    ASSERT_TRUE(ImportSendList(f.string(), list).Ok());
    EXPECT_TRUE(list.empty());
}

TEST_F(SendListImport, AttributesAreTakenByPosition)
{
    const std::string rec = ListRecordToHex(TxDataToListRecord(Entry3C()));
    fs::path f = dir / "order.sl";
    // Five children: a unit with its attributes in reverse order, one with other attribute names,
    // one with none, one with only a record, and an element that is not a unit.
    WriteAll(f, ListFile(UnitText("Name=\"" + rec + "\" Data=\"54657374\"") + "\n" + // Name, Data
                         UnitText("A=\"" + rec + "\" B=\"41\"") + "\n" +              // other names
                         "<SendListUnit />\n" +                                       // no attribute: skipped
                         UnitText("Data=\"" + rec + "\"") + "\n" +                    // no name
                         "<Other Data=\"00\" />"));                                    // not a unit
    std::vector<t_SendListItem> list;
    SendFileResult r = ImportSendList(f.string(), list);
    ASSERT_TRUE(r.Ok());
    ASSERT_EQ(list.size(), 3u);
    // The first attribute is always read as the record and the second as the name, whatever they
    // are called, so "Name=" holding the record still gives the entry.
    ExpectSameEntry(list[0].info, Entry3C()); // the first attribute is the record
    EXPECT_EQ(list[0].strName, "Test");
    // Attribute B holds 41, read as the name "A"; the unit with no attributes is skipped and adds
    // no row.
    EXPECT_EQ(list[1].strName, "A");
    // A unit without a second attribute gets an empty name.
    EXPECT_EQ(list[2].strName, "");
    // All three records are exactly 56 digits, so none is counted as irregular.
    EXPECT_EQ(r.nIrregularRecords, 0);
}

TEST_F(SendListImport, FlagsAboveOneStayOnAfterImport)
{
    // Flags of 2 and -1 are written straight into the record, so the file keeps them as they are.
    t_TxListRecord rec = TxDataToListRecord(Entry3C());
    rec.bIDInc = 2;
    rec.bDataInc = -1;
    fs::path f = dir / "flags.sl";
    WriteAll(f, ListFile(UnitText("Data=\"" + ListRecordToHex(rec) + "\" Name=\"\"")));
    std::vector<t_SendListItem> list;
    ASSERT_TRUE(ImportSendList(f.string(), list).Ok());
    ASSERT_EQ(list.size(), 1u);
    // Import keeps flags as read; ListRecordCheckFlags would turn both to 0.
    EXPECT_EQ(list[0].info.bIDInc, 2);
    EXPECT_EQ(list[0].info.bDataInc, -1);
}

TEST_F(SendListImport, IrregularValuesAreReadWithinTheRecord)
{
    fs::path f = dir / "odd.sl";
    // One record too short, "3C0F", and one of 300 digits, with a 4000-digit name.
    WriteAll(f, ListFile(UnitText("Data=\"3C0F\" Name=\"41\"") + UnitText("Data=\"" + std::string(300, 'F') +
                                                                         "\" Name=\"" + std::string(4000, '4') +
                                                                         "\"")));
    std::vector<t_SendListItem> list;
    SendFileResult r = ImportSendList(f.string(), list);
    ASSERT_TRUE(r.Ok());
    ASSERT_EQ(list.size(), 2u);
    // Both records differ from 56 digits and are counted; they are still imported.
    EXPECT_EQ(r.nIrregularRecords, 2);
    EXPECT_EQ(list[0].info.byID, 0x3C);
    // Length 0F is clamped to 8 and the missing fields read as 0.
    EXPECT_EQ(list[0].info.byLen, 8); // 0F cut to 8
    EXPECT_EQ(list[0].info.nInterval, 0u);
    EXPECT_EQ(list[1].info.byLen, 8);
    // A record of all F reads frame count FFFFFFFF, which is -1 as a signed field.
    EXPECT_EQ(list[1].info.nFrameCount, -1);
    // 4000 digits of 4 make 2000 bytes of 44, the letter "D".
    EXPECT_EQ(list[1].strName, std::string(2000, 'D'));
}

TEST_F(SendListImport, BadFilesImportNothingAndAreNeverWritten)
{
    std::string deep;
    // 200000 nested elements with no root at all.
    for (int i = 0; i < 200000; ++i) deep += "<a>";
    std::string deepAfterQuote = "<LINSendList>< \" x>";
    // A stray quote inside a tag stops parsing before the nesting is reached, so this file is
    // reported as not XML rather than too deep.
    for (int i = 0; i < 200000; ++i) deepAfterQuote += "<a>";
    std::string deepInComment = "<LINSendList><!--";
    for (int i = 0; i < 1000; ++i) deepInComment += "<a>";
    // Tags inside a comment are text and do not nest, so the unit after the comment is still read.
    deepInComment += "-->" + UnitText("Data=\"00\"") + "</LINSendList>";
    // Deeper than the parser follows.
    std::string deepList = "<LINSendList>";
    // Root plus TINYXML2_MAX_ELEMENT_DEPTH levels is one deeper than the tinyxml2 parser accepts.
    for (int i = 0; i < TINYXML2_MAX_ELEMENT_DEPTH; ++i) deepList += "<a>";
    for (int i = 0; i < TINYXML2_MAX_ELEMENT_DEPTH; ++i) deepList += "</a>";
    deepList += "</LINSendList>";
    std::string deepQuoted = "<LINSendList x=\"";
    // Tags inside an attribute value are likewise plain text.
    for (int i = 0; i < 1000; ++i) deepQuoted += "<a>";
    deepQuoted += "\">" + UnitText("Data=\"00\"") + "</LINSendList>";

    struct Case {
        const char* what;
        bool create;
        std::string content;
        SendFileStatus status;
    } cases[] = {
        {"missing", false, "", SendFileStatus::NotFound},
        {"empty file", true, "", SendFileStatus::NotXml},
        {"truncated", true, ListFile(UnitText("Data=\"00\"")).substr(0, 60), SendFileStatus::NotXml},
        {"binary", true, std::string("\x00\x01\x02<<>>\xFF", 9), SendFileStatus::Binary},
        {"wrong root", true, "<?xml version=\"1.0\" ?><LINSend><SendList /></LINSend>", SendFileStatus::NoRoot},
        {"deeply nested", true, deep, SendFileStatus::TooDeep},
        {"too deep for the parser", true, deepList, SendFileStatus::TooDeep},
        {"deeply nested after a stray quote", true, deepAfterQuote, SendFileStatus::NotXml},
        {"deep text in a comment is fine", true, deepInComment, SendFileStatus::Ok},
        {"deep text in a value is fine", true, deepQuoted, SendFileStatus::Ok},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::path f = dir / "in.sl";
        // Clears the last case's file so the "missing" case really finds nothing.
        fs::remove(f);
        if (c.create) WriteAll(f, c.content);
        // A marker item: on failure it must survive; on success it must be replaced.
        std::vector<t_SendListItem> list = {Item(7, 2, "kept")};
        SendFileResult r = ImportSendList(f.string(), list);
        EXPECT_EQ(r.status, c.status);
        // A failure is told with the file; a success says nothing.
        if (c.status == SendFileStatus::Ok)
            EXPECT_EQ(SendFileMessage(r), "");
        else
            EXPECT_NE(SendFileMessage(r).find(f.string() + "\n"), std::string::npos);
        if (c.status == SendFileStatus::Ok) {
            EXPECT_EQ(list.size(), 1u);
            // Successful cases hold one unit with Data "00", so ID 0 shows the list was replaced.
            EXPECT_EQ(list[0].info.byID, 0);
        } else {
            ASSERT_EQ(list.size(), 1u);
            EXPECT_EQ(list[0].strName, "kept");
        }
        // Import never creates, deletes or rewrites the file.
        EXPECT_EQ(fs::exists(f), c.create);
        if (c.create) {
            EXPECT_EQ(ReadAll(f), c.content);
        }
    }
}

TEST_F(SendListImport, NestingUpToTheLimitIsRead)
{
    // The root and its units nest 2 deep; elements below them as deep as
    // list files were ever read (64 in all) are read.
    std::string text = "<LINSendList>" + UnitText("Data=\"01\"");
    // The root is level 1; 63 nested elements below it reach level 64, which must still be read.
    for (int i = 1; i < 64; ++i) text += "<a>";
    for (int i = 1; i < 64; ++i) text += "</a>";
    // The attribute value holds "/>", which must not end the tag.
    text += "<b/><c x='/>' /></LINSendList>";
    fs::path f = dir / "limit.sl";
    WriteAll(f, text);
    std::vector<t_SendListItem> list;
    ASSERT_EQ(ImportSendList(f.string(), list).status, SendFileStatus::Ok);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].info.byID, 1);
}

TEST_F(SendListImport, LongListsAreCutAtTheDialogsLimitAndTold)
{
    std::vector<t_SendListItem> list;
    // 25000 items with names n0 to n24999; the uint8_t cast makes IDs repeat, which the import
    // does not reject.
    for (int i = 0; i < 25000; ++i) list.push_back(Item(static_cast<uint8_t>(i), 8, "n" + std::to_string(i)));
    fs::path f = dir / "long.sl";
    ASSERT_TRUE(SaveSendList(f.string(), list).Ok());
    std::vector<t_SendListItem> back;
    const SendFileResult r = ImportSendList(f.string(), back);
    ASSERT_TRUE(r.Ok());
    // With the last name n20000, the import kept entries 0 to 20000, that is 20001 entries, and
    // 25000 - 20001 = 4999 were cut; the message must give both numbers.
    ASSERT_EQ(back.size(), LIN_SEND_LIST_MAX_ENTRIES);
    EXPECT_EQ(back.back().strName, "n20000");
    EXPECT_EQ(r.nCutEntries, 25000u - LIN_SEND_LIST_MAX_ENTRIES);
    EXPECT_NE(SendFileMessage(r).find("20001"), std::string::npos) << SendFileMessage(r);
    EXPECT_NE(SendFileMessage(r).find("4999"), std::string::npos) << SendFileMessage(r);
}

TEST_F(SendListImport, DamagedFilesNeverCrashAndAListIsAlwaysWritable)
{
    // A valid file damaged in many ways: each import either reads a list or
    // leaves the list alone, and saving onto the damaged file always gives a
    // file that imports.
    fs::path src = dir / "src.sl";
    ASSERT_TRUE(SaveSendList(src.string(), {Item(0x3C, 8, "发送"), Item(0x10, 2, "Test")}).Ok());
    const std::string good = ReadAll(src);
    const std::string pieces[] = {"<", ">", "/", "\"", "'", "<a>", "</a>",
                                  "<!--", "-->", "<![CDATA[", "=", std::string("\0", 1)};
    // A fixed seed makes the 300 damaged files the same on every run, so a failure can be
    // repeated.
    std::mt19937 rng(8);
    fs::path f = dir / "damaged.sl";
    for (int round = 0; round < 300; ++round) {
        std::string text = good;
        // One to four edits per round.
        int edits = 1 + static_cast<int>(rng() % 4);
        for (int k = 0; k < edits; ++k) {
            // pos may equal the size, so an insert can land at the very end.
            std::size_t pos = rng() % (text.size() + 1);
            switch (rng() % 4) {
            // The four edits: cut the text at pos, insert a piece of markup or a zero byte, erase
            // 1 to 8 characters, or overwrite one byte with any value.
            case 0: text = text.substr(0, pos); break;
            case 1: text.insert(pos, pieces[rng() % (sizeof pieces / sizeof pieces[0])]); break;
            case 2: if (pos < text.size()) text.erase(pos, 1 + rng() % 8); break;
            default: if (pos < text.size()) text[pos] = static_cast<char>(rng() % 256); break;
            }
        }
        SCOPED_TRACE(text);
        WriteAll(f, text);
        std::vector<t_SendListItem> list = {Item(7, 2, "kept")};
        SendFileResult r = ImportSendList(f.string(), list);
        // A failed import must leave the marker list as it was.
        if (!r.Ok()) {
            ASSERT_EQ(list.size(), 1u);
            EXPECT_EQ(list[0].strName, "kept");
        }
        // Import only reads; the damaged text must still be on disk.
        ASSERT_EQ(ReadAll(f), text);
        // Saving onto any damaged file must give a file that imports.
        ASSERT_TRUE(SaveSendList(f.string(), {Item(1, 2, "a")}).Ok());
        std::vector<t_SendListItem> back;
        ASSERT_TRUE(ImportSendList(f.string(), back).Ok());
    }
}

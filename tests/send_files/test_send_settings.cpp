// The send dialog's settings: the edit-field record in LINInfo.ini and the
// name and list in LINPlugin.xml.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "LinOpInfo.h"
#include "ProfileIni.h"
#include "SendListFile.h"
#include "SendTestItems.h"
#include "TestFiles.h"

namespace fs = std::filesystem;

namespace {

// Counts matches of what in s. Each search resumes one character past the last match, so
// overlapping matches count: "aaa" holds "aa" twice.
std::size_t Count(const std::string& s, const std::string& what)
{
    std::size_t n = 0;
    for (std::size_t p = s.find(what); p != std::string::npos; p = s.find(what, p + 1)) ++n;
    return n;
}

// The whole text of a plugin file made from the template. Tests compare the file to it byte for
// byte, so the order MasterPID, SendData, SendList and the line breaks both matter.
const char kTemplateText[] = "<?xml version=\"1.0\" ?>\n"
                             "<LINSend>\n"
                             "    <MasterPID />\n"
                             "    <SendData />\n"
                             "    <SendList />\n"
                             "</LINSend>\n";

class SendSettingsTest : public ::testing::Test {
protected:
    // Each test gets its own folder from mkdtemp, and both file paths are built from it. AppInfo
    // is made here because the tests find both files inside it, and one test removes it again.
    void SetUp() override
    {
        char tmpl[] = "/tmp/lin_sendset_XXXXXX";
        // mkdtemp fills in the X characters of tmpl in place and returns null on failure, so tmpl
        // must be a writable array.
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        ini = LinSettingsFile(dir.string() + "/");
        xml = LinPluginFile(dir.string());
        fs::create_directories(dir / "AppInfo");
    }
    void TearDown() override
    {
        std::error_code ec;
        // Write permission is given back first. The read-only folder test leaves AppInfo without
        // it, and remove_all could not delete its entries otherwise. The error_code forms keep
        // teardown from throwing.
        fs::permissions(dir / "AppInfo", fs::perms::owner_all, ec);
        fs::remove_all(dir, ec);
    }
    void StoreRecord(const t_LinTxInfo& rec)
    {
        // Stores the raw record under section TxInfo, key LINTxInfo, the place the stored-record
        // test reads it back from.
        ASSERT_TRUE(WritePrivateProfileStruct("TxInfo", "LINTxInfo", &rec, sizeof rec, ini));
    }
    std::vector<std::string> AppInfoFiles() const
    {
        std::vector<std::string> names;
        // directory_iterator gives no fixed order, so the names are sorted before tests compare
        // them with a sorted list.
        for (const auto& e : fs::directory_iterator(dir / "AppInfo")) names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    // dir is the temporary root that TearDown removes; ini and xml are the settings and plugin
    // file paths built from it.
    fs::path dir;
    std::string ini, xml;
};

t_LinTxInfo ZeroRecord()
{
    t_LinTxInfo r;
    // Zeroing the whole record also clears padding and reserved bytes, so byte comparisons and the
    // byReserved check see defined values.
    std::memset(&r, 0, sizeof r);
    return r;
}

} // namespace

// Traces each edit into the first 36 encoded bytes. 3C is the PID, 01 the length flag and 04 the
// low byte of 260 (0x104), followed by the eight data bytes, the CRC flag and 5D. The counts
// follow as four-byte little-endian values: 20 as 14000000 and 65535 as FFFF0000.
TEST(SendEdits, RecordOfTheEditsByteForByte)
{
    t_SendEditValues e;
    e.strPID = "3C";
    e.strData = "11 22 33 44 55 66 77 88";
    e.bCustomLen = 1;
    e.nCustomLen = 260; // low 8 bits kept
    e.bCustomCRC = 1;
    e.strCRC = "5D";
    e.nFrameCount = 1;
    e.nInterval = 20;
    e.nSendCount = 65535;
    e.bIDInc = 1;
    e.bDataInc = 0;
    t_LinTxInfo prev;
    // The EE fill makes any carried-over byte visible: the leading 00 and the 0000 after 5D come
    // from no edit.
    std::memset(&prev, 0xEE, sizeof prev); // reserved bytes must not carry over
    t_LinTxInfo r = LinTxInfoFromEdits(e, prev);
    EXPECT_EQ(ProfileEncodeStruct(&r, sizeof r).substr(0, 72),
              "003C0104112233445566778801" "5D0000" "01000000" "14000000" "FFFF0000" "01000000" "00000000");
}

// The record starts from prev, and a field whose text yields no byte keeps prev's value: "__" and
// an empty CRC leave 21 and 42.
TEST(SendEdits, BytesTheTextsDoNotGiveKeepTheirOldValues)
{
    t_LinTxInfo prev = ZeroRecord();
    prev.byPID = 0x21;
    prev.byCRC = 0x42;
    for (int i = 0; i < 8; ++i) prev.byData[i] = static_cast<uint8_t>(0xA0 + i);
    t_SendEditValues e;
    e.strPID = "__";
    e.strCRC = "";
    e.strData = "01 02 3"; // two whole bytes and a lone digit
    t_LinTxInfo r = LinTxInfoFromEdits(e, prev);
    EXPECT_EQ(r.byPID, 0x21);
    EXPECT_EQ(r.byCRC, 0x42);
    // The lone 3 still gives a byte, 03, and only the five data bytes beyond the text keep prev's
    // A3 to A7.
    const uint8_t want[8] = {0x01, 0x02, 0x03, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7};
    EXPECT_EQ(std::memcmp(r.byData, want, 8), 0);
}

// SendReadDataText reads at most chars characters and eight bytes, and returns how many bytes it
// read.
TEST(SendEdits, DataTextReading)
{
    struct {
        const char* text;
        std::size_t chars;
        int count;
        uint8_t first3[3];
    } cases[] = {
        {"11 22 33 44 55 66 77 88", 23, 8, {0x11, 0x22, 0x33}},
        {"11 22 33 44 55 66 77 88", 5, 2, {0x11, 0x22, 0xCC}}, // length 2: 2*3-1 characters
        {"11 22 33 44 55 66 77 88", 0, 0, {0xCC, 0xCC, 0xCC}},
        {"1_ xx 3f", 23, 2, {0x01, 0xCC, 0x3F}},
        {"11 22 33 44 55 66 77 88 99 AA", 100, 8, {0x11, 0x22, 0x33}}, // at most 8
    };
    for (const auto& c : cases) {
        uint8_t data[8];
        // The CC fill marks bytes the call leaves untouched. In "1_ xx 3f" the unreadable second
        // field leaves data[1] as CC while 3F still lands in data[2]. Bytes are placed by field
        // position, and the count of 2 covers only the fields that were read.
        std::memset(data, 0xCC, sizeof data);
        EXPECT_EQ(SendReadDataText(c.text, c.chars, data), c.count) << c.text;
        EXPECT_EQ(std::memcmp(data, c.first3, 3), 0) << c.text;
    }
}

// LinTxInfoToEdits reads flags of 5 and 2 as unchecked and -1 as checked. It caps frame count and
// interval at 65535.
TEST(SendEdits, RecordIntoTheEditsWithItsChecks)
{
    t_LinTxInfo r = ZeroRecord();
    r.byPID = 0x0A;
    r.bCustomLen = 5;   // -> unchecked
    r.byCustomLen = 3;
    r.bCustomCRC = 1;
    r.byCRC = 0xF0;
    for (int i = 0; i < 8; ++i) r.byData[i] = static_cast<uint8_t>(i * 0x11);
    r.nFrameCount = 70000; // -> 65535
    r.nInterval = 0xFFFFFFFF;
    r.nSendCount = 7;
    r.bIDInc = -1; // stays: checked
    r.bDataInc = 2; // -> unchecked
    t_SendEditValues e;
    e.strName = "old";
    // The record is corrected in place as well: unchecked flags become 0 in r, while -1 stays. The
    // record holds no name, so strName is reset to None.
    LinTxInfoToEdits(r, e);
    EXPECT_EQ(e.strPID, "0A");
    EXPECT_EQ(e.bCustomLen, 0);
    EXPECT_EQ(e.nCustomLen, 3u);
    EXPECT_EQ(e.bCustomCRC, 1);
    EXPECT_EQ(e.strCRC, "F0");
    // Each byte is written as two upper-case hex digits followed by a blank, the last byte
    // included.
    EXPECT_EQ(e.strData, "00 11 22 33 44 55 66 77 ");
    EXPECT_EQ(e.nFrameCount, 65535u);
    EXPECT_EQ(e.nInterval, 65535u);
    EXPECT_EQ(e.nSendCount, 7u);
    EXPECT_EQ(e.bIDInc, 1);
    EXPECT_EQ(e.bDataInc, 0);
    EXPECT_EQ(e.strName, "None");
    EXPECT_EQ(r.bCustomLen, 0); // checked in place
    EXPECT_EQ(r.bIDInc, -1);
    EXPECT_EQ(r.bDataInc, 0);
}

// ---------------------------------------------------------------------------

TEST_F(SendSettingsTest, RoundTripThroughBothFiles)
{
    // A section of the main settings is written first, so the test can check that saving the send
    // record keeps it.
    WriteAll(ini, "[MainOpInfo]\r\nLINOpInfo=ABC\r\n");
    CSendSettings s(ini, xml);
    t_SendEditValues e;
    e.strPID = "3C";
    e.bCustomCRC = 1;
    e.strCRC = "5D";
    e.nFrameCount = 0;
    e.nInterval = 25;
    e.nSendCount = 4;
    e.bDataInc = 1;
    e.strName = "发送";
    std::vector<t_SendListItem> list = {Item(1, "Test"), Item(2, ""), Item(3, "三", 1)};
    // One save writes both files: the record goes into the settings file, and the name and list go
    // into the plugin file.
    SendFileResult r = s.SaveSettings(e, list);
    ASSERT_TRUE(r.Ok());
    EXPECT_FALSE(r.bRecordNotWritten);
    EXPECT_EQ(SendFileMessage(r), "");

    // The main settings' section stays; the XML has the template's order.
    const std::string iniText = ReadAll(ini);
    EXPECT_NE(iniText.find("LINOpInfo=ABC"), std::string::npos);
    EXPECT_NE(iniText.find("[TxInfo]"), std::string::npos);
    const std::string text = ReadAll(xml);
    EXPECT_LT(text.find("<MasterPID"), text.find("<SendData"));
    EXPECT_LT(text.find("<SendData"), text.find("<SendList"));
    // Names are stored as hex of their GBK bytes. The two characters here take four bytes, just as
    // "ok" becomes 6F6B.
    EXPECT_NE(text.find("<SendData Name=\"B7A2CBCD\" />"), std::string::npos) << text;
    EXPECT_EQ(Count(text, "<SendListUnit Data=\""), 3u);
    EXPECT_EQ(AppInfoFiles(), (std::vector<std::string>{"LINInfo.ini", "LINPlugin.xml"}));

    // A second instance reads the files afresh, so the values below come from disk and not from
    // state kept in s.
    CSendSettings s2(ini, xml);
    t_SendEditValues back;
    std::vector<t_SendListItem> backList;
    SendSettingsLoad load = s2.LoadSettings(back, backList);
    EXPECT_TRUE(load.bRecordRead);
    EXPECT_TRUE(load.bNameRead);
    EXPECT_TRUE(load.bListRead);
    EXPECT_EQ(back.strPID, "3C");
    EXPECT_EQ(back.strData, "11 22 33 44 55 66 77 88 ");
    EXPECT_EQ(back.bCustomCRC, 1);
    EXPECT_EQ(back.strCRC, "5D");
    EXPECT_EQ(back.nFrameCount, 0u);
    EXPECT_EQ(back.nInterval, 25u);
    EXPECT_EQ(back.nSendCount, 4u);
    EXPECT_EQ(back.bIDInc, 0);
    EXPECT_EQ(back.bDataInc, 1);
    EXPECT_EQ(back.strName, "发送");
    ASSERT_EQ(backList.size(), 3u);
    EXPECT_EQ(backList[0].strName, "Test");
    EXPECT_EQ(backList[1].strName, "");
    EXPECT_EQ(backList[2].strName, "三");
    EXPECT_EQ(backList[2].info.bIDInc, 1);
    EXPECT_EQ(backList[2].info.nInterval, 25u);
}

// The same list unit is read two ways. The settings load turns flags of 2 and -1 into 0, while the
// import keeps them.
TEST_F(SendSettingsTest, FlagsAboveOneAreOffWhenReadFromTheSettings)
{
    // The same unit that an import takes as "on".
    t_TxListRecord rec = TxDataToListRecord(Item(1, "").info);
    rec.bIDInc = 2;
    rec.bDataInc = -1;
    const std::string unit = "<SendListUnit Data=\"" + ListRecordToHex(rec) + "\" Name=\"\" />";
    WriteAll(xml, "<LINSend><MasterPID /><SendData Name=\"41\" /><SendList>" + unit + "</SendList></LINSend>");
    WriteAll(dir / "same.sl", "<LINSendList>" + unit + "</LINSendList>");

    CSendSettings s(ini, xml);
    t_SendEditValues e;
    std::vector<t_SendListItem> fromSettings, fromImport;
    ASSERT_TRUE(s.LoadSettings(e, fromSettings).bListRead);
    ASSERT_TRUE(ImportSendList((dir / "same.sl").string(), fromImport).Ok());
    ASSERT_EQ(fromSettings.size(), 1u);
    ASSERT_EQ(fromImport.size(), 1u);
    EXPECT_EQ(fromSettings[0].info.bIDInc, 0);
    EXPECT_EQ(fromSettings[0].info.bDataInc, 0);
    EXPECT_EQ(fromImport[0].info.bIDInc, 2);
    EXPECT_EQ(fromImport[0].info.bDataInc, -1);
    EXPECT_EQ(e.strName, "A");
}

// A missing plugin file gives status NotFound with an empty message. The list is left as given and
// the template is written in its place. The record still loads, and loading it resets the name to
// None.
TEST_F(SendSettingsTest, MissingPluginFileIsCreatedFromTheTemplate)
{
    t_LinTxInfo r = ZeroRecord();
    r.byPID = 0x12;
    StoreRecord(r);
    CSendSettings s(ini, xml);
    t_SendEditValues e;
    e.strName = "typed";
    std::vector<t_SendListItem> list = {Item(9, "stay")};
    SendSettingsLoad load = s.LoadSettings(e, list);
    EXPECT_TRUE(load.bRecordRead);
    EXPECT_FALSE(load.bListRead);
    EXPECT_EQ(load.result.status, SendFileStatus::NotFound);
    EXPECT_EQ(SendFileMessage(load.result), "");
    EXPECT_EQ(e.strPID, "12");
    EXPECT_EQ(e.strName, "None"); // the record read, the XML did not
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(ReadAll(xml), kTemplateText);
}

// A one-byte value gives no record here, so strPID keeps 77. The template's SendData has no Name,
// which reads as None, and its empty SendList empties the list.
TEST_F(SendSettingsTest, NothingReadableLeavesEverythingAsItIs)
{
    // No record; a plugin file without a name: only the name changes.
    WriteAll(ini, "[TxInfo]\r\nLINTxInfo=00\r\n");
    WriteAll(xml, kTemplateText);
    CSendSettings s(ini, xml);
    t_SendEditValues e;
    e.strPID = "77";
    e.strName = "typed";
    std::vector<t_SendListItem> list = {Item(9, "stay")};
    SendSettingsLoad load = s.LoadSettings(e, list);
    EXPECT_FALSE(load.bRecordRead);
    EXPECT_TRUE(load.bNameRead);
    EXPECT_TRUE(load.bListRead);
    EXPECT_EQ(e.strPID, "77");
    EXPECT_EQ(e.strName, "None");
    EXPECT_TRUE(list.empty()); // an empty list in the file is an empty list
}

// Each SendData form is read without rewriting the file. The name comes from the first attribute,
// whatever it is called, and an empty or absent value reads as None. A missing SendData is made in
// memory only.
TEST_F(SendSettingsTest, NameForms)
{
    struct {
        const char* sendData;
        const char* name;
    } cases[] = {
        {"<SendData Name=\"\" />", "None"},
        {"<SendData />", "None"},
        {"<SendData Other=\"54657374\" Name=\"41\" />", "Test"}, // the first attribute, whatever its name
        {"", "None"},                                            // missing: created, not saved
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sendData);
        const std::string text = std::string("<LINSend>") + c.sendData + "<SendList /></LINSend>";
        WriteAll(xml, text);
        CSendSettings s(ini, xml);
        t_SendEditValues e;
        std::vector<t_SendListItem> list;
        SendSettingsLoad load = s.LoadSettings(e, list);
        EXPECT_EQ(e.strName, c.name);
        EXPECT_TRUE(load.bListRead);
        EXPECT_EQ(ReadAll(xml), text);
    }
}

// When the file lacks SendList or its root, the missing element is added to the file and the list
// is left as given. Without a root there is no name to read, so strName keeps typed.
TEST_F(SendSettingsTest, MissingPartsAreAddedAndTheListStays)
{
    struct {
        const char* text;
        bool nameRead;
        const char* added;
    } cases[] = {
        {"<LINSend><SendData Name=\"41\" /></LINSend>", true, "<SendList />"},
        {"<?xml version=\"1.0\" ?><!-- only a comment -->", false, "<LINSend />"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        WriteAll(xml, c.text);
        CSendSettings s(ini, xml);
        t_SendEditValues e;
        e.strName = "typed";
        std::vector<t_SendListItem> list = {Item(9, "stay")};
        SendSettingsLoad load = s.LoadSettings(e, list);
        EXPECT_EQ(load.bNameRead, c.nameRead);
        EXPECT_FALSE(load.bListRead);
        EXPECT_EQ(list.size(), 1u);
        EXPECT_EQ(e.strName, c.nameRead ? "A" : "typed");
        EXPECT_NE(ReadAll(xml).find(c.added), std::string::npos) << ReadAll(xml);
    }
}

// An unclosed tag, a wrong root, 100000 nested elements and an empty file are each moved aside
// before the template replaces them. Because xml.bad already exists, the kept copy takes the next
// name, xml.bad1, and the message names it.
TEST_F(SendSettingsTest, UnusableFileIsKeptAsideBeforeTheTemplateReplacesIt)
{
    std::string deep;
    for (int i = 0; i < 100000; ++i) deep += "<LINSend>";
    const std::string bad[] = {"<LINSend><SendList><SendListUnit Data=\"01\"", "<Other><SendList /></Other>", deep,
                               ""};
    for (const std::string& content : bad) {
        SCOPED_TRACE(content.substr(0, 40));
        // Removing the folder each round frees xml.bad1 again, so every case expects the same
        // name.
        fs::remove_all(dir / "AppInfo");
        WriteAll(xml, content);
        WriteAll(xml + ".bad", "an older one"); // never overwritten
        CSendSettings s(ini, xml);
        t_SendEditValues e;
        e.strName = "typed";
        std::vector<t_SendListItem> list = {Item(9, "stay")};
        SendSettingsLoad load = s.LoadSettings(e, list);
        EXPECT_FALSE(load.bListRead);
        EXPECT_EQ(list.size(), 1u);
        EXPECT_EQ(e.strName, "typed");
        EXPECT_EQ(load.result.strKeptAside, xml + ".bad1");
        EXPECT_EQ(ReadAll(xml + ".bad1"), content);
        EXPECT_EQ(ReadAll(xml + ".bad"), "an older one");
        EXPECT_EQ(ReadAll(xml), kTemplateText);
        std::string msg = SendFileMessage(load.result);
        EXPECT_NE(msg.find(xml + ".bad1"), std::string::npos) << msg;
    }
}

// Saving over a broken file also keeps it aside, here as xml.bad since none exists yet. The save
// still succeeds, gives a non-empty message and writes the one new unit.
TEST_F(SendSettingsTest, SaveKeepsAsideAnUnusableFileToo)
{
    WriteAll(xml, "<LINSend><broken");
    CSendSettings s(ini, xml);
    SendFileResult r = s.SaveSettings(t_SendEditValues(), {Item(1, "a")});
    ASSERT_TRUE(r.Ok());
    EXPECT_EQ(ReadAll(xml + ".bad"), "<LINSend><broken");
    EXPECT_NE(SendFileMessage(r), "");
    EXPECT_EQ(Count(ReadAll(xml), "<SendListUnit"), 1u);
}

// Saving edits the document already there. The root's attribute, MasterPID's text, SendData's
// extra attribute, the Marker and the trailing comment all remain. Only the units are replaced and
// Name is set, and no second root is added.
TEST_F(SendSettingsTest, SaveKeepsOtherContent)
{
    WriteAll(xml, "<?xml version=\"1.0\" ?>\n"
                  "<LINSend version=\"2\">\n"
                  "  <MasterPID>3C</MasterPID>\n"
                  "  <SendData Name=\"41\" Extra=\"x\" />\n"
                  "  <SendList>\n"
                  "    <Marker />\n"
                  "    <SendListUnit Data=\"00\" Name=\"\" />\n"
                  "  </SendList>\n"
                  "</LINSend>\n"
                  "<!-- tail -->\n");
    CSendSettings s(ini, xml);
    t_SendEditValues e;
    e.strName = "Test";
    ASSERT_TRUE(s.SaveSettings(e, {Item(1, "a"), Item(2, "b")}).Ok());
    const std::string text = ReadAll(xml);
    EXPECT_NE(text.find("<LINSend version=\"2\">"), std::string::npos) << text;
    EXPECT_NE(text.find("<MasterPID>3C</MasterPID>"), std::string::npos);
    EXPECT_NE(text.find("<SendData Name=\"54657374\" Extra=\"x\" />"), std::string::npos);
    EXPECT_NE(text.find("<Marker />"), std::string::npos);
    EXPECT_NE(text.find("<!-- tail -->"), std::string::npos);
    EXPECT_EQ(Count(text, "<SendListUnit"), 2u);
    EXPECT_EQ(Count(text, "<LINSend"), 1u);

    // An empty list removes the units and adds none.
    ASSERT_TRUE(s.SaveSettings(e, {}).Ok());
    EXPECT_EQ(Count(ReadAll(xml), "<SendListUnit"), 0u);
    // Other children of SendList are kept even when no units remain.
    EXPECT_NE(ReadAll(xml).find("<Marker />"), std::string::npos);
}

// Names GBK cannot encode are written empty and listed in badNames: -1 stands for the dialog's
// name, and 1 for the list entry at index 1. The save still counts as Ok.
TEST_F(SendSettingsTest, NamesGbkCannotEncodeAreSavedEmptyAndTold)
{
    CSendSettings s(ini, xml);
    t_SendEditValues e;
    e.strName = "\xF0\x9F\x98\x80";
    SendFileResult r = s.SaveSettings(e, {Item(1, "ok"), Item(2, "x\xE2\x9C\x93")});
    EXPECT_TRUE(r.Ok()); // the list itself is kept
    EXPECT_EQ(r.badNames, (std::vector<int>{-1, 1}));
    const std::string msg = SendFileMessage(r);
    EXPECT_NE(msg.find("输入名称"), std::string::npos) << msg;
    EXPECT_NE(msg.find("序号 1"), std::string::npos) << msg;
    const std::string text = ReadAll(xml);
    EXPECT_NE(text.find("<SendData Name=\"\" />"), std::string::npos) << text;
    EXPECT_EQ(Count(text, "Name=\"\""), 2u);
    EXPECT_NE(text.find("Name=\"6F6B\""), std::string::npos);
}

// The second save passes an empty PID and a non-hex CRC. Because the stored record serves as prev,
// 2A and 5D stay, and byReserved is still 0.
TEST_F(SendSettingsTest, CountsCarryOverOnlyWhereTheEditsGiveNothing)
{
    CSendSettings s(ini, xml);
    t_SendEditValues e;
    e.strPID = "2A";
    e.strCRC = "5D";
    ASSERT_TRUE(s.SaveSettings(e, {}).Ok());
    e.strPID = "";
    e.strCRC = "zz";
    ASSERT_TRUE(s.SaveSettings(e, {}).Ok());
    t_LinTxInfo stored;
    ASSERT_TRUE(GetPrivateProfileStruct("TxInfo", "LINTxInfo", &stored, sizeof stored, ini));
    EXPECT_EQ(stored.byPID, 0x2A);
    EXPECT_EQ(stored.byCRC, 0x5D);
    EXPECT_EQ(stored.byReserved, 0);
}

// Without AppInfo a load reads nothing and reports nothing. It leaves the edits and list alone and
// does not make the folder; only a save makes it.
TEST_F(SendSettingsTest, WithoutTheFolderNothingIsRead)
{
    fs::remove_all(dir / "AppInfo");
    CSendSettings s(ini, xml);
    t_SendEditValues e;
    e.strName = "typed";
    std::vector<t_SendListItem> list = {Item(9, "stay")};
    SendSettingsLoad load = s.LoadSettings(e, list);
    EXPECT_FALSE(load.bRecordRead);
    EXPECT_FALSE(load.bListRead);
    EXPECT_EQ(e.strName, "typed");
    EXPECT_FALSE(fs::exists(dir / "AppInfo"));
    EXPECT_EQ(SendFileMessage(load.result), "");

    // Saving makes the folder, as the main settings do.
    ASSERT_TRUE(s.SaveSettings(e, list).Ok());
    EXPECT_TRUE(fs::exists(xml));
}

TEST_F(SendSettingsTest, ReadOnlyFolderIsToldAndKeepsTheFiles)
{
    // root ignores the folder's permission bits, so the write failure this test needs would not
    // happen.
    if (geteuid() == 0)
        GTEST_SKIP() << "run as root, who writes in a read-only folder: a save into one (told with both files, the "
                        "old list kept) is not checked";
    CSendSettings s(ini, xml);
    t_SendEditValues e;
    ASSERT_TRUE(s.SaveSettings(e, {Item(1, "a")}).Ok());
    const std::string before = ReadAll(xml);
    // Removing write permission makes both writes fail; TearDown gives it back.
    fs::permissions(dir / "AppInfo", fs::perms::owner_read | fs::perms::owner_exec);
    SendFileResult r = s.SaveSettings(e, {});
    EXPECT_EQ(r.status, SendFileStatus::WriteFailed);
    EXPECT_TRUE(r.bRecordNotWritten);
    // Both failed saves are told with their files.
    const std::string msg = SendFileMessage(r);
    // The message names both files, and the plugin file keeps the list from the first save.
    EXPECT_NE(msg.find(ini), std::string::npos) << msg;
    EXPECT_NE(msg.find(xml), std::string::npos) << msg;
    EXPECT_EQ(ReadAll(xml), before);
}

TEST_F(SendSettingsTest, FilesThatCannotBeReadAreLeftAlone)
{
    // Folders where the files should be: nothing can be read or written,
    // and nothing is moved aside or replaced.
    fs::create_directories(ini);
    fs::create_directories(xml);
    CSendSettings s(ini, xml);
    t_SendEditValues e;
    e.strName = "typed";
    std::vector<t_SendListItem> list = {Item(9, "stay")};
    SendSettingsLoad load = s.LoadSettings(e, list);
    // The load reports ReadFailed and leaves the edits as given. The save's message gives each
    // path, then a line break and the reason.
    EXPECT_EQ(load.result.status, SendFileStatus::ReadFailed);
    EXPECT_FALSE(load.bRecordRead || load.bNameRead || load.bListRead);
    EXPECT_EQ(e.strName, "typed");
    SendFileResult r = s.SaveSettings(e, list);
    EXPECT_EQ(r.status, SendFileStatus::WriteFailed);
    EXPECT_TRUE(r.bRecordNotWritten);
    const std::string msg = SendFileMessage(r);
    EXPECT_NE(msg.find(ini + "\n不是普通文件"), std::string::npos) << msg;
    EXPECT_NE(msg.find(xml + "\n不是普通文件"), std::string::npos) << msg;
    // Only the two folders remain in AppInfo, so neither was renamed aside.
    EXPECT_EQ(AppInfoFiles(), (std::vector<std::string>{"LINInfo.ini", "LINPlugin.xml"}));
    EXPECT_TRUE(fs::is_directory(xml));
}

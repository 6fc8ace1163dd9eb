// The main settings record and the private-profile file it is kept in.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "DeviceInterfaces.h"
#include "FileReplace.h"
#include "LinOpInfo.h"
#include "ProfileIni.h"
#include "TestFiles.h"

namespace fs = std::filesystem;

namespace {

// The stored text of LinOpInfoDefault(), 74 characters long. Cutting it to 72 digits counts as
// "checksum missing" and changing index 73 breaks the sum, so the last two digits act as the
// checksum. The tests use it both as the exact text a save must write and as a known-good value to
// plant in a file.
const char kDefaultValue[] = "010000000000000001000000000000000300000080250000FF0000000000000000000000A9";

// Records the messages a settings save reports.
class MessageUI : public IDeviceUI {
public:
    // Holds every ShowMessage text in call order, so a test can check that a good save reports
    // nothing and a failed save reports exactly once. The other overrides ignore their input or
    // return fixed values (selection 0, empty baud text).
    std::vector<std::string> messages;
    void ShowMessage(const std::string& t) override { messages.push_back(t); }
    void SetStatusText(const std::string&) override {}
    int GetWorkModeSel() override { return 0; }
    void SetWorkModeSel(int) override {}
    std::string GetBaudText() override { return ""; }
    void SetBaudText(const std::string&) override {}
    int GetResistorSel() override { return 0; }
    void SetResistorSel(int) override {}
    void SetPauseCheck(int) override {}
    void StopSending() override {}
};

// Gives each test its own new folder under /tmp. file is the settings path that LinSettingsFile
// builds from that folder with a trailing slash; the tests expect it to lie inside dir/AppInfo.
class SettingsFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        char tmpl[] = "/tmp/lin_settings_XXXXXX";
        // mkdtemp rewrites the XXXXXX in tmpl in place, so tmpl holds the created name. A failed
        // ASSERT here stops the test before it uses an empty dir.
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        file = LinSettingsFile(dir.string() + "/");
    }
    void TearDown() override
    {
        std::error_code ec;
        // Tests make files and folders read-only or give them mode 0000. Owner rights come back
        // first so remove_all can delete everything. The error_code overloads keep cleanup from
        // throwing.
        fs::permissions(dir, fs::perms::owner_all, ec);
        if (fs::exists(dir / "AppInfo")) fs::permissions(dir / "AppInfo", fs::perms::owner_all, ec);
        fs::remove_all(dir, ec);
    }
    void StoreValue(const std::string& value)
    {
        // Writes the whole file in the CRLF form a save produces: one section holding one key.
        // This lets a test plant any value, for example "0011", which is far too short for the
        // record.
        WriteAll(file, "[MainOpInfo]\r\nLINOpInfo=" + value + "\r\n");
    }
    fs::path dir;
    std::string file;
};

// The record encodes to the known text. A default-constructed LinRibbonState converts to a
// byte-identical record; memcmp also compares the reserved bytes, so all of them must be set.
TEST(LinOpInfo, DefaultRecordIsStoredAsTheKnownText)
{
    t_LinOpInfo def = LinOpInfoDefault();
    EXPECT_EQ(ProfileEncodeStruct(&def, sizeof def), kDefaultValue);
    // The ribbon at its start state saves exactly that record.
    t_LinOpInfo fromRibbon = LinOpInfoFromRibbon(LinRibbonState());
    EXPECT_EQ(std::memcmp(&def, &fromRibbon, sizeof def), 0);
}

// Each out-of-range field takes the value the default record holds there (autoscroll 1, pause 0,
// show-send 1, filter 0, as the save-and-load test reads back). The accepted ranges match the
// boxes: work mode up to 3, resistor up to 5.
TEST(LinOpInfo, LoadChecksReplaceOutOfRangeFields)
{
    t_LinOpInfo r = LinOpInfoDefault();
    r.nAutoScroll = 5;   // -> 1
    r.nPauseTrace = 2;   // -> 0
    r.nShowSend = 7;     // -> 1
    r.nFilterOn = 3;     // -> 0
    r.byWorkMode = 7;    // -> 0
    r.dwBaudEntry = 9;   // -> 3
    r.byResistor = 6;    // -> 0
    r.nBaud = 123456789; // not checked
    // nBaud passes unchecked. Range limits on the rate come only from LinReadBaud, when the text
    // is read at connect time.
    LinOpInfoCheck(r);
    EXPECT_EQ(r.nAutoScroll, 1);
    EXPECT_EQ(r.nPauseTrace, 0);
    EXPECT_EQ(r.nShowSend, 1);
    EXPECT_EQ(r.nFilterOn, 0);
    EXPECT_EQ(r.byWorkMode, 0);
    EXPECT_EQ(r.dwBaudEntry, 3u);
    EXPECT_EQ(r.byResistor, 0);
    EXPECT_EQ(r.nBaud, 123456789);

    // In range, and the signed flags below 0, stay.
    t_LinOpInfo k = LinOpInfoDefault();
    k.nAutoScroll = 0;
    k.nPauseTrace = 1;
    k.nShowSend = -1;
    k.nFilterOn = 1;
    k.byWorkMode = 3;
    k.dwBaudEntry = 5;
    k.byResistor = 5;
    t_LinOpInfo before = k;
    LinOpInfoCheck(k);
    EXPECT_EQ(std::memcmp(&before, &k, sizeof k), 0);

    // The baud entry is unsigned: all ones (none selected) is out of range.
    t_LinOpInfo u = LinOpInfoDefault();
    // An unselected baud list gives -1 (see the next test). Stored in the unsigned field it
    // becomes 0xFFFFFFFF, which is above 5 and is therefore reset to entry 3.
    u.dwBaudEntry = 0xFFFFFFFFu;
    LinOpInfoCheck(u);
    EXPECT_EQ(u.dwBaudEntry, 3u);
}

// Converts ribbon to record, checks it, and converts back. The second argument to
// LinOpInfoToRibbon is the baud list's current selection. When the stored entry equals it, the
// shown text stays the stored rate; otherwise the text follows the entry's own rate.
TEST(LinOpInfo, RibbonStateToRecordAndBack)
{
    LinRibbonState s;
    s.nAutoScroll = 0;
    s.nPauseTrace = 1;
    s.nShowSend = 0;
    s.nFilterOn = 1;
    s.nWorkModeSel = 2;
    s.nBaudSel = -1;
    s.strBaud = "10400";
    s.nResistorSel = 4;
    s.strFilterMask = "0F";
    s.strFilterID = "03";
    t_LinOpInfo r = LinOpInfoFromRibbon(s);
    EXPECT_EQ(r.byWorkMode, 2);
    // nBaudSel -1 converts to all ones in the unsigned field. The Check call below then makes it
    // entry 3, which is why nBaudSel comes back as 3.
    EXPECT_EQ(r.dwBaudEntry, 0xFFFFFFFFu);
    EXPECT_EQ(r.nBaud, 10400);
    EXPECT_EQ(r.byResistor, 4);
    EXPECT_EQ(r.byFilterMask, 0x0F);
    EXPECT_EQ(r.byFilterID, 0x03);
    // The reserved bytes must come out zero, or saved records would vary with leftover memory.
    EXPECT_EQ(r.byReserved1[0] | r.byReserved2[0] | r.byReserved3[0], 0);

    LinOpInfoCheck(r);
    LinOpInfoApply a = LinOpInfoToRibbon(r, 3);
    EXPECT_EQ(a.nAutoScroll, 0);
    EXPECT_EQ(a.nPauseTrace, 1);
    EXPECT_EQ(a.nShowSend, 0);
    EXPECT_EQ(a.nFilterOn, 1);
    EXPECT_EQ(a.nWorkModeSel, 2);
    EXPECT_EQ(a.nBaudSel, 3);
    EXPECT_EQ(a.strBaudText, "10400");
    EXPECT_EQ(a.strBaudShown, "10400"); // entry 3 is already selected: the text stays
    EXPECT_EQ(a.nResistorSel, 4);
    EXPECT_EQ(a.strFilterMask, "0F");
    EXPECT_EQ(a.strFilterID, "03");
    EXPECT_EQ(a.byFilterMask, 0x0F);
    EXPECT_EQ(a.byFilterID, 0x03);
    // initConfig carries the mode, the rate taken from the stored text, and the resistor, so a
    // connect can use the record without the boxes.
    EXPECT_EQ(a.initConfig.nMode, 2);
    EXPECT_EQ(a.initConfig.dwBaud, 10400u);
    EXPECT_EQ(a.initConfig.nVRes, 4);

    // A stored entry 4 with rate 10400: selecting entry 4 shows "19200".
    r.dwBaudEntry = 4;
    EXPECT_EQ(LinOpInfoToRibbon(r, 3).strBaudShown, "19200");
}

// Each unreadable text gets its own fallback. The baud gives 9600, as in LinReadBaud; an empty
// mask gives 0xFF; an unreadable ID gives 0x00.
TEST(LinOpInfo, UnreadableBoxTextsSaveDefinedValues)
{
    LinRibbonState s;
    s.strBaud = "abc";
    s.strFilterMask = "";
    s.strFilterID = "zz";
    t_LinOpInfo r = LinOpInfoFromRibbon(s);
    EXPECT_EQ(r.nBaud, 9600);
    EXPECT_EQ(r.byFilterMask, 0xFF);
    EXPECT_EQ(r.byFilterID, 0x00);
    s.strBaud = "";
    EXPECT_EQ(LinOpInfoFromRibbon(s).nBaud, 9600);
    s.strBaud = "150000"; // stored as typed; the next connect clamps it
    // The 150000 is kept even though LinReadBaud would clamp it to 100000.
    EXPECT_EQ(LinOpInfoFromRibbon(s).nBaud, 150000);
}

// With no file, LoadSettings returns false and clears the optional message. The message started as
// "x", so the test also proves it was written to.
TEST_F(SettingsFile, NoFileLeavesBuiltInValues)
{
    CLinSettings settings(file);
    LinOpInfoApply a;
    std::string told = "x";
    EXPECT_FALSE(settings.LoadSettings(a, 3, &told));
    EXPECT_EQ(told, "") << "a first start has nothing to tell";
    EXPECT_FALSE(fs::exists(dir / "AppInfo")); // reading creates nothing
}

// The first save creates AppInfo and writes exactly the known text. A fresh object then loads it
// and maps the default record to box values, such as the shown baud "9600".
TEST_F(SettingsFile, SaveCreatesTheFolderAndWritesTheKnownForm)
{
    ASSERT_FALSE(fs::exists(dir / "AppInfo"));
    CLinSettings settings(file);
    MessageUI ui;
    EXPECT_TRUE(settings.SaveSettings(LinRibbonState(), ui));
    EXPECT_TRUE(ui.messages.empty());
    EXPECT_EQ(ReadAll(file), std::string("[MainOpInfo]\r\nLINOpInfo=") + kDefaultValue + "\r\n");

    LinOpInfoApply a;
    ASSERT_TRUE(CLinSettings(file).LoadSettings(a, 3));
    EXPECT_EQ(a.nAutoScroll, 1);
    EXPECT_EQ(a.nPauseTrace, 0);
    EXPECT_EQ(a.nShowSend, 1);
    EXPECT_EQ(a.nFilterOn, 0);
    EXPECT_EQ(a.nWorkModeSel, 0);
    EXPECT_EQ(a.strBaudShown, "9600");
    EXPECT_EQ(a.nResistorSel, 0);
    EXPECT_EQ(a.strFilterMask, "FF");
    EXPECT_EQ(a.strFilterID, "00");
}

// All fields are in range, so the check changes nothing. m_LinOpInfoLoad, the record as read, must
// match LinOpInfoFromRibbon of the same state byte for byte.
TEST_F(SettingsFile, RoundTripThroughTheFile)
{
    LinRibbonState s;
    s.nAutoScroll = 0;
    s.nPauseTrace = 1;
    s.nFilterOn = 1;
    s.nWorkModeSel = 1;
    s.nBaudSel = 4;
    s.strBaud = "19200";
    s.nResistorSel = 2;
    s.strFilterMask = "3F";
    s.strFilterID = "10";
    MessageUI ui;
    ASSERT_TRUE(CLinSettings(file).SaveSettings(s, ui));
    CLinSettings loader(file);
    LinOpInfoApply a;
    ASSERT_TRUE(loader.LoadSettings(a, 3));
    t_LinOpInfo expect = LinOpInfoFromRibbon(s);
    EXPECT_EQ(std::memcmp(&loader.m_LinOpInfoLoad, &expect, sizeof expect), 0);
    EXPECT_EQ(a.nWorkModeSel, 1);
    EXPECT_EQ(a.strBaudShown, "19200");
    EXPECT_EQ(a.nResistorSel, 2);
    EXPECT_EQ(a.byFilterMask, 0x3F);
    EXPECT_EQ(a.byFilterID, 0x10);
}

TEST_F(SettingsFile, InvalidStoredValuesCountAsNotStored)
{
    std::string good = kDefaultValue;
    std::string badSum = good;
    // Index 73 is the last checksum digit; index 10 and index 20 fall inside the record's digits.
    // Each of these values, and the empty one, must make LoadSettings return false.
    badSum[73] = '8'; // A8 instead of A9
    std::string badDigit = good;
    badDigit[10] = 'G';
    std::string withBlank = good;
    withBlank[20] = ' ';
    const std::string cases[] = {
        good.substr(0, 72),       // 72 digits: checksum missing
        good + "00",              // too long
        good.substr(0, 73),       // odd length
        badSum, badDigit, withBlank, "",
    };
    for (const std::string& v : cases) {
        SCOPED_TRACE("value '" + v + "'");
        StoreValue(v);
        CLinSettings settings(file);
        LinOpInfoApply a;
        EXPECT_FALSE(settings.LoadSettings(a, 3));
    }
    // Lower-case digits, blanks around the value and other case of names read.
    std::string lower = good;
    // Lower-case hex digits, LF line ends, other cases of section and key names, and blanks around
    // the "=" and the value must all still decode to the default record.
    for (char& c : lower) c = static_cast<char>(tolower(c));
    WriteAll(file, "[mainopinfo]\nlinopinfo =  " + lower + "  \n");
    t_LinOpInfo r;
    EXPECT_TRUE(GetPrivateProfileStruct("MainOpInfo", "LINOpInfo", &r, sizeof r, file));
    t_LinOpInfo def = LinOpInfoDefault();
    EXPECT_EQ(std::memcmp(&r, &def, sizeof r), 0);
}

TEST_F(SettingsFile, FailedReadLeavesTheRecordUntouched)
{
    // "0011" is four digits, but a 4-byte buffer needs ten (eight plus the checksum). The read
    // fails and buf keeps its marker bytes 1..4. A missing section or key also gives false.
    StoreValue("0011");
    unsigned char buf[4] = {1, 2, 3, 4};
    EXPECT_FALSE(GetPrivateProfileStruct("MainOpInfo", "LINOpInfo", buf, sizeof buf, file));
    EXPECT_EQ(buf[0], 1);
    EXPECT_EQ(buf[3], 4);
    EXPECT_FALSE(GetPrivateProfileStruct("Other", "LINOpInfo", buf, sizeof buf, file));
    EXPECT_FALSE(GetPrivateProfileStruct("MainOpInfo", "Other", buf, sizeof buf, file));
}

TEST_F(SettingsFile, OtherSectionsAndKeysAreKept)
{
    const std::string before =
        "; kept comment\n"
        "[TxInfo]\n"
        "LINTxInfo=00112233\n"
        "\n"
        "[MainOpInfo]\n"
        "Extra=1\n"
        "LINOpInfo=OLD\n"
        "Tail=2\n"
        "\n"
        "[Last]\n"
        "x=y";
    WriteAll(file, before);
    MessageUI ui;
    ASSERT_TRUE(CLinSettings(file).SaveSettings(LinRibbonState(), ui));
    std::string after = ReadAll(file);
    std::string expect = before;
    // 13 is the length of "LINOpInfo=OLD". Only that line changes; the comment, other sections,
    // surrounding keys, LF ends and the unterminated last line stay as they were.
    expect.replace(expect.find("LINOpInfo=OLD"), 13, std::string("LINOpInfo=") + kDefaultValue);
    EXPECT_EQ(after, expect);

    // A key new to an existing section goes after its last line, before the
    // blank separator; a new section goes to the end.
    unsigned char rec[2] = {0x12, 0x34};
    // The two bytes are written as "1234" followed by "46", which is 0x12 + 0x34. The new key
    // follows TxInfo's last line, ahead of the blank separator. The new section goes after "x=y",
    // which first gets a line end.
    ASSERT_TRUE(WritePrivateProfileStruct("TxInfo", "New", rec, 2, file));
    ASSERT_TRUE(WritePrivateProfileStruct("Added", "K", rec, 2, file));
    after = ReadAll(file);
    EXPECT_NE(after.find("LINTxInfo=00112233\nNew=123446\n\n[MainOpInfo]"), std::string::npos) << after;
    EXPECT_NE(after.find("[Last]\nx=y\n[Added]\nK=123446\n"), std::string::npos) << after;
    unsigned char back[2] = {0, 0};
    EXPECT_TRUE(GetPrivateProfileStruct("TxInfo", "New", back, 2, file));
    EXPECT_EQ(back[0], 0x12);
    EXPECT_EQ(back[1], 0x34);
    // The main record is still readable after the other writes.
    LinOpInfoApply a;
    // The earlier writes must leave the main record decodable.
    EXPECT_TRUE(CLinSettings(file).LoadSettings(a, 3));
}

TEST_F(SettingsFile, UnwritableFileIsReportedOnceAndLeftAsItWas)
{
    StoreValue("0011");
    const std::string before = ReadAll(file);
    // 0444 removes write permission from the owner. Both saves must fail, only one message may
    // appear, and it must start with the not-saved text (rfind at 0 checks the prefix).
    chmod(file.c_str(), 0444);
    CLinSettings settings(file);
    MessageUI ui;
    EXPECT_FALSE(settings.SaveSettings(LinRibbonState(), ui));
    EXPECT_FALSE(settings.SaveSettings(LinRibbonState(), ui));
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0].rfind("无法保存设置文件!", 0), 0u);
    EXPECT_EQ(ReadAll(file), before);
}

TEST_F(SettingsFile, FolderThatCannotBeCreatedIsReported)
{
    // The program folder is a plain file: no AppInfo folder can be made.
    fs::path notADir = dir / "prog";
    // prog is a regular file, so prog/AppInfo cannot be created. The same object saves twice and
    // must report only once.
    WriteAll(notADir, "x");
    CLinSettings settings(notADir.string() + "/AppInfo/LINInfo.ini");
    MessageUI ui;
    EXPECT_FALSE(settings.SaveSettings(LinRibbonState(), ui));
    EXPECT_FALSE(settings.SaveSettings(LinRibbonState(), ui));
    EXPECT_EQ(ui.messages.size(), 1u); // reported once
}

// Paths that are not small regular files: never read, never replaced.
TEST_F(SettingsFile, OnlySmallRegularFilesAreReadOrReplaced)
{
    // AppInfo exists from the start, so each case only replaces the file entry. At the end of each
    // case the folder must hold that one entry and nothing else.
    fs::create_directories(dir / "AppInfo");
    struct Case {
        const char* name;
        std::function<void(const std::string&)> make;
    };
    // The file starts with a valid record, but the semicolons push its size past
    // kProfileMaxFileSize. It must therefore be refused as a whole, not read up to the limit.
    const std::string big(kProfileMaxFileSize + 1, ';');
    const Case cases[] = {
        {"Fifo", [](const std::string& f) { ASSERT_EQ(mkfifo(f.c_str(), 0644), 0); }},
        {"Folder", [](const std::string& f) { fs::create_directory(f); }},
        {"LinkToDevZero", [](const std::string& f) { fs::create_symlink("/dev/zero", f); }},
        {"LinkToDevNull", [](const std::string& f) { fs::create_symlink("/dev/null", f); }},
        {"AboveTheLimit", [&](const std::string& f) {
             WriteAll(f, "[MainOpInfo]\r\nLINOpInfo=" + std::string(kDefaultValue) + "\r\n" + big);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::error_code ec;
        // remove_all rather than remove, because the previous case may have left a folder there.
        fs::remove_all(file, ec);
        c.make(file);
        // symlink_status looks at the link itself, so a link counts as unchanged only if it is
        // still a link. Size is taken only for regular files, since file_size on a fifo or folder
        // throws.
        const fs::file_status before = fs::symlink_status(file);
        const auto sizeBefore = fs::is_regular_file(before) ? fs::file_size(file) : 0;

        t_LinOpInfo r = LinOpInfoDefault();
        r.nBaud = 4242;
        // nBaud 4242 marks the record, so any partial read of a refused path would show up.
        EXPECT_FALSE(GetPrivateProfileStruct("MainOpInfo", "LINOpInfo", &r, sizeof r, file));
        EXPECT_EQ(r.nBaud, 4242);

        CLinSettings settings(file);
        // The start tells the user which file is not read, and why.
        LinOpInfoApply a;
        std::string told;
        EXPECT_FALSE(settings.LoadSettings(a, 3, &told));
        // The load message must be the not-read text, the path, each followed by a newline, and
        // then a non-empty reason.
        const std::string lead = std::string(LIN_TEXT_SETTINGS_NOT_READ) + "\n" + file + "\n";
        EXPECT_EQ(told.rfind(lead, 0), 0u) << told;
        EXPECT_GT(told.size(), lead.size()) << "the reason";

        MessageUI ui;
        EXPECT_FALSE(settings.SaveSettings(LinRibbonState(), ui));
        ASSERT_EQ(ui.messages.size(), 1u);
        // The message names the file and why.
        EXPECT_NE(ui.messages[0].find(file), std::string::npos);
        // Longer than the not-saved text plus the path and two separators, so a reason must
        // follow.
        EXPECT_GT(ui.messages[0].size(), std::string(LIN_TEXT_SETTINGS_NOT_SAVED).size() + file.size() + 2);

        const fs::file_status after = fs::symlink_status(file);
        EXPECT_EQ(after.type(), before.type());
        if (fs::is_regular_file(after)) {
            EXPECT_EQ(fs::file_size(file), sizeBefore);
        }
        // No temporary file left behind.
        int entries = 0;
        for (const auto& e : fs::directory_iterator(dir / "AppInfo")) {
            (void)e;
            ++entries;
        }
        EXPECT_EQ(entries, 1);
    }
    // A link to a small regular file is read like the file.
    std::error_code ec;
    fs::remove_all(file, ec);
    const fs::path real = dir / "real.ini";
    WriteAll(real, "[MainOpInfo]\r\nLINOpInfo=" + std::string(kDefaultValue) + "\r\n");
    // A link to a small regular file passes the type and size check and loads like the file
    // itself.
    fs::create_symlink(real, file);
    LinOpInfoApply a;
    EXPECT_TRUE(CLinSettings(file).LoadSettings(a, 3));
}

// A file at the limit is still a settings file; sections past a big body
// are found and written.
TEST_F(SettingsFile, FileAtTheLimitIsReadAndWritten)
{
    const std::string head = "[Other]\n";
    const std::string tail = "[MainOpInfo]\nLINOpInfo=" + std::string(kDefaultValue) + "\n";
    std::string body;
    // fill is sized so head, body and tail add up to exactly kProfileMaxFileSize. The "k=v" lines
    // stop when fewer than four bytes remain, and newlines pad the rest.
    const std::size_t fill = kProfileMaxFileSize - head.size() - tail.size();
    body.reserve(fill);
    while (body.size() + 4 <= fill) body += "k=v\n";
    body.append(fill - body.size(), '\n');
    WriteAll(file, head + body + tail);
    ASSERT_EQ(fs::file_size(file), kProfileMaxFileSize);
    LinOpInfoApply a;
    std::string told = "x";
    ASSERT_TRUE(CLinSettings(file).LoadSettings(a, 3, &told));
    EXPECT_EQ(told, "");
    MessageUI ui;
    LinRibbonState s;
    s.strBaud = "19200";
    // Baud 19200 encodes to the same number of digits, so the saved file stays exactly at the
    // limit and everything before the tail is unchanged.
    ASSERT_TRUE(CLinSettings(file).SaveSettings(s, ui)) << (ui.messages.empty() ? "" : ui.messages[0]);
    const std::string after = ReadAll(file);
    EXPECT_EQ(after.size(), kProfileMaxFileSize);
    EXPECT_EQ(after.compare(0, head.size() + body.size(), head + body), 0);
    ASSERT_TRUE(CLinSettings(file).LoadSettings(a, 3));
    EXPECT_EQ(a.strBaudText, "19200");
}

// Many empty lines: the key goes after the section's last non-blank line.
TEST_F(SettingsFile, ManySmallLinesKeepTheirPlaces)
{
    std::string before = "[MainOpInfo]\n";
    // 100000 blank lines follow the header. The key must go straight after "[MainOpInfo]", which
    // is 13 bytes, so substr(13) is the untouched rest.
    for (int i = 0; i < 100000; ++i) before += "\n";
    before += "[TxInfo]\nA=1\n";
    WriteAll(file, before);
    MessageUI ui;
    ASSERT_TRUE(CLinSettings(file).SaveSettings(LinRibbonState(), ui));
    const std::string after = ReadAll(file);
    EXPECT_EQ(after, "[MainOpInfo]\nLINOpInfo=" + std::string(kDefaultValue) + "\n" + before.substr(13));
}

// Files without write permission bits are left alone for every user, root
// included (for whom access() says yes).
TEST_F(SettingsFile, ReadOnlyFileIsNeverReplacedEvenByRoot)
{
    // Each mode lacks write permission for everyone; 0555 has execute bits but still no write.
    // Every save must fail with the read-only message, and the content must stay unchanged.
    for (mode_t mode : {0444, 0400, 0000, 0555}) {
        SCOPED_TRACE(mode);
        StoreValue("0011");
        chmod(file.c_str(), mode);
        CLinSettings settings(file);
        MessageUI ui;
        EXPECT_FALSE(settings.SaveSettings(LinRibbonState(), ui));
        ASSERT_EQ(ui.messages.size(), 1u);
        EXPECT_NE(ui.messages[0].find("文件是只读的"), std::string::npos) << ui.messages[0];
        chmod(file.c_str(), 0644);
        EXPECT_EQ(ReadAll(file), "[MainOpInfo]\r\nLINOpInfo=0011\r\n");
        EXPECT_EQ(fs::status(file).permissions() & fs::perms::all, fs::perms(0644));
    }
}

// New files get CRLF. Otherwise the file's own line end is used, and a leading BOM is kept. An
// existing key is rewritten in place, even with blanks or another case, and only in the first
// matching section.
TEST(ProfileIni, LineEndsAndByteOrderMarkKept)
{
    char tmpl[] = "/tmp/lin_profile_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const fs::path d = tmpl;
    const std::string f = (d / "x.ini").string();
    const unsigned char rec[1] = {0x5A};
    struct Case {
        const char* before;
        const char* after;
    };
    const Case cases[] = {
        {"", "[S]\r\nK=5A5A\r\n"},
        {"\xEF\xBB\xBF[S]\nK=00", "\xEF\xBB\xBF[S]\nK=5A5A"},
        {"\xEF\xBB\xBF[S]", "\xEF\xBB\xBF[S]\r\nK=5A5A\r\n"},
        {"[S]", "[S]\r\nK=5A5A\r\n"},
        {"[T]\nx=1", "[T]\nx=1\n[S]\nK=5A5A\n"},
        {"a\r\n[s]\r\nJ=1\r\n\r\n\r\n[T]\n", "a\r\n[s]\r\nJ=1\r\nK=5A5A\r\n\r\n\r\n[T]\n"},
        {"[S]\nJ=1", "[S]\nJ=1\nK=5A5A\n"},
        {"[S]\n k = 77 \n[S]\nK=1\n", "[S]\nK=5A5A\n[S]\nK=1\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.before);
        fs::remove(f);
        if (*c.before) WriteAll(f, c.before);
        ASSERT_TRUE(WritePrivateProfileStruct("S", "K", rec, 1, f));
        EXPECT_EQ(ReadAll(f), c.after);
        unsigned char back = 0;
        EXPECT_TRUE(GetPrivateProfileStruct("S", "K", &back, 1, f));
        EXPECT_EQ(back, 0x5A);
    }
    fs::remove_all(d);
}

// Where the settings folder is reached through another user's link or is
// open to others, nothing is read or written there: (how the folder stands)
// -> used, or the start tells which folder or link and why, the close
// writes nothing, and the file behind stays as it was (same file, same
// content). The program's folder is a folder of root's; the others' things
// belong to kOther (given with chown: the test runs as root).
TEST(SettingsFolderTrust, UsedOnlyWhereNoOtherUserCanRedirectIt)
{
    // lchown and giving files to kOther both need root, so other users skip the test.
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to give files to other users: the links and folders of "
                                          "other users in shared folders are not checked here";
    constexpr uid_t kOther = 4242;
    // lchown changes the link itself and not its target. Links skip chmod, because chmod would
    // follow the link and change its target.
    const auto own = [](const fs::path& p, uid_t uid, mode_t mode) {
        ASSERT_EQ(::lchown(p.c_str(), uid, uid), 0);
        if (!fs::is_symlink(p)) {
            ASSERT_EQ(::chmod(p.c_str(), mode), 0);
        }
    };
    // make(root) builds the case and returns the program's folder; the
    // settings file it finally names is root / "victim.ini".
    struct Case {
        const char* what;
        std::function<fs::path(const fs::path& root)> make;
        const char* refusal;  // nullptr: used
        const char* refusedAt; // the folder or link named, below root
    };
    // A program folder of root's whose AppInfo has this owner and mode.
    const auto appInfo = [&](uid_t owner, mode_t mode) {
        // The builder lets the test set AppInfo's owner and mode. Its LINInfo.ini is a link to
        // root's victim.ini, so using the folder means reading and writing victim.ini.
        return [&own, owner, mode](const fs::path& root) {
            fs::create_directories(root / "prog" / "AppInfo");
            own(root / "prog" / "AppInfo", owner, mode);
            fs::create_symlink(root / "victim.ini", root / "prog" / "AppInfo" / "LINInfo.ini");
            return root / "prog";
        };
    };
    // A sticky shared program folder of folderOwner's whose AppInfo is a
    // link of linkOwner's to a folder of root's.
    const auto linkedAppInfo = [&](uid_t folderOwner, uid_t linkOwner) {
        // prog is sticky and open to everyone (01777). AppInfo is a link, owned by linkOwner, to
        // root's real folder, whose LINInfo.ini links to victim.ini. The mode 0 is not applied,
        // because own skips chmod on links.
        return [&own, folderOwner, linkOwner](const fs::path& root) {
            fs::create_directories(root / "real");
            fs::create_symlink(root / "victim.ini", root / "real" / "LINInfo.ini");
            fs::create_directories(root / "prog");
            own(root / "prog", folderOwner, 01777);
            fs::create_symlink(root / "real", root / "prog" / "AppInfo");
            own(root / "prog" / "AppInfo", linkOwner, 0);
            return root / "prog";
        };
    };
    // Each case gives nullptr to mean the folder is used, or a reason constant plus the path,
    // relative to root, that the messages must name.
    const Case cases[] = {
        {"another user's link at AppInfo, in a sticky shared program folder",
         [&](const fs::path& root) {
             // The link names a folder of theirs, whose LINInfo.ini names
             // root's file.
             fs::create_directories(root / "prog");
             own(root / "prog", 0, 01777);
             fs::create_directories(root / "theirs");
             own(root / "theirs", kOther, 0755);
             fs::create_symlink(root / "victim.ini", root / "theirs" / "LINInfo.ini");
             own(root / "theirs" / "LINInfo.ini", kOther, 0);
             fs::create_symlink(root / "theirs", root / "prog" / "AppInfo");
             own(root / "prog" / "AppInfo", kOther, 0);
             return root / "prog";
         },
         kReasonForeignLink, "prog/AppInfo"},
        {"another user's link at a parent folder, in a sticky shared folder",
         [&](const fs::path& root) {
             fs::create_directories(root / "real" / "AppInfo");
             fs::create_symlink(root / "victim.ini", root / "real" / "AppInfo" / "LINInfo.ini");
             fs::create_directories(root / "shared");
             own(root / "shared", 0, 01777);
             fs::create_symlink(root / "real", root / "shared" / "prog");
             own(root / "shared" / "prog", kOther, 0);
             return root / "shared" / "prog";
         },
         kReasonForeignLink, "shared/prog"},
        {"AppInfo of another user", appInfo(kOther, 0755), kReasonFolderOwner, "prog/AppInfo"},
        {"AppInfo its group may write", appInfo(0, 0775), kReasonFolderShared, "prog/AppInfo"},
        {"AppInfo everybody may write, not sticky", appInfo(0, 0777), kReasonFolderShared, "prog/AppInfo"},
        {"a sticky shared AppInfo of root's", appInfo(0, 01777), nullptr, ""},
        {"root's own link at AppInfo, in a sticky shared program folder", linkedAppInfo(0, 0), nullptr, ""},
        // Its owner may swap what the folder holds after any check.
        {"the program folder's owner's link, in another user's sticky shared program folder",
         linkedAppInfo(kOther, kOther), kReasonFolderOwner, "prog"},
    };
    t_LinOpInfo stored = LinOpInfoDefault();
    // Entry 5 differs from the default, so a real load shows 5. The save then stores 4, so a real
    // write is visible in victim.ini.
    stored.dwBaudEntry = 5;
    const std::string before = "[MainOpInfo]\r\nLINOpInfo=" + ProfileEncodeStruct(&stored, sizeof stored) + "\r\n";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        char tmpl[] = "/tmp/lin_trust_XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        const fs::path root = tmpl;
        ::chmod(root.c_str(), 0755);
        WriteAll((root / "victim.ini").string(), before);
        ASSERT_EQ(::chmod((root / "victim.ini").c_str(), 0600), 0);
        struct stat victimBefore {};
        // The inode taken here lets the test see whether victim.ini was replaced by a new file,
        // not just whether its content changed.
        ASSERT_EQ(::stat((root / "victim.ini").c_str(), &victimBefore), 0);

        // LinSettingsFile of the program folder names prog/AppInfo/LINInfo.ini, which reaches
        // victim.ini only through the links each case built.
        CLinSettings settings(LinSettingsFile(c.make(root).string()));
        LinOpInfoApply apply;
        std::string told;
        const bool loaded = settings.LoadSettings(apply, 3, &told);
        MessageUI ui;
        LinRibbonState state;
        state.nBaudSel = 4;
        const bool saved = settings.SaveSettings(state, ui);
        struct stat victimAfter {};
        ASSERT_EQ(::stat((root / "victim.ini").c_str(), &victimAfter), 0);
        if (!c.refusal) {
            EXPECT_TRUE(loaded) << told;
            EXPECT_EQ(apply.nBaudSel, 5);
            EXPECT_TRUE(saved);
            EXPECT_TRUE(ui.messages.empty());
            t_LinOpInfo back;
            ASSERT_TRUE(GetPrivateProfileStruct(LIN_OPINFO_SECTION, LIN_OPINFO_KEY, &back, sizeof back,
                                                (root / "victim.ini").string()));
            EXPECT_EQ(back.dwBaudEntry, 4u);
        } else {
            // The start names the folder or link and why; the built-in
            // values stay.
            const std::string why = (root / c.refusedAt).string() + "：" + c.refusal;
            EXPECT_FALSE(loaded);
            EXPECT_EQ(told, ProfileFileMessage(LIN_TEXT_SETTINGS_NOT_READ, settings.GetFile(), why));
            EXPECT_FALSE(saved);
            EXPECT_EQ(ui.messages, std::vector<std::string>{ProfileFileMessage(LIN_TEXT_SETTINGS_NOT_SAVED,
                                                                                settings.GetFile(), why)});
            // Same inode and same content: the refused save neither rewrote nor replaced
            // victim.ini.
            EXPECT_EQ(victimAfter.st_ino, victimBefore.st_ino);
            EXPECT_EQ(ReadAll((root / "victim.ini").string()), before);
        }
        std::error_code ec;
        fs::remove_all(root, ec);
    }
}

} // namespace

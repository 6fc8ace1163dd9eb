// The main settings record and the private-profile file it is kept in.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "DeviceInterfaces.h"
#include "LinOpInfo.h"
#include "ProfileIni.h"

namespace fs = std::filesystem;

namespace {

const char kDefaultValue[] = "010000000000000001000000000000000300000080250000FF0000000000000000000000A9";

std::string ReadAll(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void WriteAll(const fs::path& p, const std::string& s)
{
    fs::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary);
    out << s;
}

// Records the messages a settings save reports.
class MessageUI : public IDeviceUI {
public:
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

class SettingsFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        char tmpl[] = "/tmp/lin_settings_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        file = LinSettingsFile(dir.string() + "/");
    }
    void TearDown() override
    {
        std::error_code ec;
        fs::permissions(dir, fs::perms::owner_all, ec);
        if (fs::exists(dir / "AppInfo")) fs::permissions(dir / "AppInfo", fs::perms::owner_all, ec);
        fs::remove_all(dir, ec);
    }
    void StoreValue(const std::string& value)
    {
        WriteAll(file, "[MainOpInfo]\r\nLINOpInfo=" + value + "\r\n");
    }
    fs::path dir;
    std::string file;
};

TEST(LinOpInfo, DefaultRecordIsStoredAsTheKnownText)
{
    t_LinOpInfo def = LinOpInfoDefault();
    EXPECT_EQ(ProfileEncodeStruct(&def, sizeof def), kDefaultValue);
    // The ribbon at its start state saves exactly that record.
    t_LinOpInfo fromRibbon = LinOpInfoFromRibbon(LinRibbonState());
    EXPECT_EQ(std::memcmp(&def, &fromRibbon, sizeof def), 0);
}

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
    u.dwBaudEntry = 0xFFFFFFFFu;
    LinOpInfoCheck(u);
    EXPECT_EQ(u.dwBaudEntry, 3u);
}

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
    EXPECT_EQ(r.dwBaudEntry, 0xFFFFFFFFu);
    EXPECT_EQ(r.nBaud, 10400);
    EXPECT_EQ(r.byResistor, 4);
    EXPECT_EQ(r.byFilterMask, 0x0F);
    EXPECT_EQ(r.byFilterID, 0x03);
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
    EXPECT_EQ(a.initConfig.nMode, 2);
    EXPECT_EQ(a.initConfig.dwBaud, 10400u);
    EXPECT_EQ(a.initConfig.nVRes, 4);

    // A stored entry 4 with rate 10400: selecting entry 4 shows "19200".
    r.dwBaudEntry = 4;
    EXPECT_EQ(LinOpInfoToRibbon(r, 3).strBaudShown, "19200");
}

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
    EXPECT_EQ(LinOpInfoFromRibbon(s).nBaud, 150000);
}

TEST_F(SettingsFile, NoFileLeavesBuiltInValues)
{
    CLinSettings settings(file);
    LinOpInfoApply a;
    EXPECT_FALSE(settings.LoadSettings(a, 3));
    EXPECT_FALSE(fs::exists(dir / "AppInfo")); // reading creates nothing
}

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
    for (char& c : lower) c = static_cast<char>(tolower(c));
    WriteAll(file, "[mainopinfo]\nlinopinfo =  " + lower + "  \n");
    t_LinOpInfo r;
    EXPECT_TRUE(GetPrivateProfileStruct("MainOpInfo", "LINOpInfo", &r, sizeof r, file));
    t_LinOpInfo def = LinOpInfoDefault();
    EXPECT_EQ(std::memcmp(&r, &def, sizeof r), 0);
}

TEST_F(SettingsFile, FailedReadLeavesTheRecordUntouched)
{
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
    expect.replace(expect.find("LINOpInfo=OLD"), 13, std::string("LINOpInfo=") + kDefaultValue);
    EXPECT_EQ(after, expect);

    // A key new to an existing section goes after its last line, before the
    // blank separator; a new section goes to the end.
    unsigned char rec[2] = {0x12, 0x34};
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
    EXPECT_TRUE(CLinSettings(file).LoadSettings(a, 3));
}

TEST_F(SettingsFile, UnwritableFileIsReportedOnceAndLeftAsItWas)
{
    if (geteuid() == 0) GTEST_SKIP() << "permissions do not stop root";
    StoreValue("0011");
    const std::string before = ReadAll(file);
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
    WriteAll(notADir, "x");
    CLinSettings settings(LinSettingsFile(notADir.string()));
    MessageUI ui;
    EXPECT_FALSE(settings.SaveSettings(LinRibbonState(), ui));
    EXPECT_FALSE(settings.SaveSettings(LinRibbonState(), ui));
    EXPECT_EQ(ui.messages.size(), 1u); // reported once
}

} // namespace

// The main program's window-free rules: version text, program folder,
// command table with shortcuts and enable rules, option states, looks,
// centring and the ribbon's layout table.
#include <gtest/gtest.h>

#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "MainFrmRules.h"
#include "Resource.h"
#include "TarvelShell.h"

namespace {

// ---- version text and folders ----

TEST(TarvelShell, VersionTextSplitsThousandsHundredthsAndUnits)
{
    // Each case pairs a version number with its text: the number divided by 1000 gives the first
    // part, the remainder divided by 10 gives the two-digit middle part, and the last digit the
    // third. So 12345 gives 12, 34 and 5, and 9 gives 0, 00 and 9.
    const struct {
        uint32_t nVersion;
        const char* pText;
    } cases[] = {
        {1012, "版本 1.01.2"}, {2305, "版本 2.30.5"}, {1000, "版本 1.00.0"},
        {9, "版本 0.00.9"},    {1999, "版本 1.99.9"}, {12345, "版本 12.34.5"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FormatVersionText(c.nVersion), c.pText) << c.nVersion;
    // The program's own version number is fixed here, so changing it also means changing this
    // expectation; by the rule above, 1012 shows as 1.01.2.
    EXPECT_EQ(TARVEL_VERSION, 1012u);
}

TEST(TarvelShell, ProgramFolderIsCutAtTheLastSlash)
{
    // Each path goes through three functions. The folder is cut before the last slash, the
    // application folder is that folder plus a slash, and the Styles folder lies under it. A path
    // whose only slash is at position 0, a path without a slash and an empty path all give an
    // empty folder and so the root "/".
    const struct {
        const char* pPath;
        const char* pFolder;
        const char* pApp;
        // Always the application folder followed by "Styles/".
        const char* pStyles;
    } cases[] = {
        {"/opt/tools/Tarvel", "/opt/tools", "/opt/tools/", "/opt/tools/Styles/"},
        {"/opt/my tools/x", "/opt/my tools", "/opt/my tools/", "/opt/my tools/Styles/"},
        // a slash at position 0 keeps nothing before it
        {"/Tarvel", "", "/", "/Styles/"},
        {"Tarvel", "", "/", "/Styles/"},
        {"", "", "/", "/Styles/"},
        {"/a/b/", "/a/b", "/a/b/", "/a/b/Styles/"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CutProgramFolder(c.pPath), c.pFolder) << c.pPath;
        EXPECT_EQ(AppFolderOf(c.pPath), c.pApp) << c.pPath;
        EXPECT_EQ(StylesFolderOf(c.pPath), c.pStyles) << c.pPath;
    }
}

// The path read at run time must be absolute and name this test executable, so this test passes
// only when the binary's name contains gui_tarvel_rules.
TEST(TarvelShell, ProgramPathIsThisTestProgram)
{
    const std::string path = ReadProgramPath();
    ASSERT_FALSE(path.empty());
    EXPECT_EQ(path.front(), '/');
    EXPECT_NE(path.find("gui_tarvel_rules"), std::string::npos) << path;
    EXPECT_EQ(AppFolderOf(path).back(), '/');
}

// ---- commands ----

struct ExpectedCmd {
    int nID;
    // Modifier bits from the KEYMOD_ constants, combined with |.
    int nMods;
    // Zero where the command has no shortcut of its own.
    int nKey;
    const char* pPrompt;
    const char* pTooltip;
    // Which adapter state, open or closed, the command needs to be enabled.
    CmdRule rule;
};

// The command table as the program is to behave.
const ExpectedCmd kExpected[] = {
    {32771, KEYMOD_NONE, KEY_F5, "连接通信设备", "连接设备(F5)", CmdRule::WhileClosed},
    {32772, KEYMOD_NONE, KEY_F6, "断开通信设备", "断开设备(F6)", CmdRule::WhileOpen},
    {32773, KEYMOD_NONE, KEY_F9, "打开发送数据", "发送数据(F9)", CmdRule::WhileOpen},
    {32774, KEYMOD_NONE, KEY_F1, "清除列表数据", "清除数据(F1)", CmdRule::Always},
    {32775, KEYMOD_NONE, KEY_F2, "", "", CmdRule::Always},
    {32776, KEYMOD_NONE, KEY_F3, "", "", CmdRule::Always},
    {32777, KEYMOD_NONE, KEY_F4, "", "", CmdRule::Always},
    {32778, KEYMOD_CTRL, 'S', "保存跟踪数据", "保存(Ctrl+S)", CmdRule::WhileOpen},
    {32779, KEYMOD_CTRL | KEYMOD_SHIFT, 'S', "实时保存跟踪数据", "实时保存(Ctrl+Shift+S)", CmdRule::WhileOpen},
    {32782, KEYMOD_CTRL, 'E', "快速设置参数", "快速设置参数(Ctrl+E)", CmdRule::WhileOpen},
    {32783, KEYMOD_CTRL, 'F', "", "", CmdRule::Always},
    {32784, KEYMOD_CTRL, 'B', "探测总线速率", "探测速率(Ctrl+B)", CmdRule::WhileOpen},
    {32785, KEYMOD_CTRL, 'R', "设置内部钳位电阻", "设置电阻值(Ctrl+R)", CmdRule::WhileOpen},
    {32787, KEYMOD_NONE, 0, "", "", CmdRule::WhileOpen},
    {32791, KEYMOD_NONE, 0, "", "", CmdRule::WhileOpen},
    {32795, KEYMOD_NONE, 0, "", "", CmdRule::Always},
    {131, KEYMOD_NONE, 0, "自动滚动显示", "自动滚动(F2)", CmdRule::Always},
    {132, KEYMOD_NONE, 0, "暂停数据跟踪", "暂停跟踪(F3)", CmdRule::Always},
    {133, KEYMOD_NONE, 0, "显示发送的数据", "显示发送(F4)", CmdRule::Always},
    {134, KEYMOD_NONE, 0, "过滤开关", "过滤开关(Ctrl+F)", CmdRule::Always},
    {215, KEYMOD_NONE, 0, "", "", CmdRule::Always},
    {216, KEYMOD_NONE, 0, "", "", CmdRule::Always},
    {217, KEYMOD_NONE, 0, "", "", CmdRule::Always},
    {218, KEYMOD_NONE, 0, "", "", CmdRule::Always},
    {57664, KEYMOD_NONE, 0, "显示程序信息、版本号和版权信息", "关于", CmdRule::Always},
};

// The table's size must equal the expected row count, so a command added to the table without a
// row here fails. 32780, which lies between two listed identifiers, must not be found.
TEST(CommandTable, EveryCommandHasItsKeyTextsAndRule)
{
    size_t n = 0;
    GetCommandTable(&n);
    EXPECT_EQ(n, sizeof kExpected / sizeof kExpected[0]);
    for (const ExpectedCmd& e : kExpected) {
        const CmdInfo* p = FindCommand(e.nID);
        ASSERT_NE(p, nullptr) << e.nID;
        EXPECT_EQ(p->key.nMods, e.nMods) << e.nID;
        EXPECT_EQ(p->key.nKey, e.nKey) << e.nID;
        EXPECT_STREQ(p->pPrompt, e.pPrompt) << e.nID;
        EXPECT_STREQ(p->pTooltip, e.pTooltip) << e.nID;
        EXPECT_EQ(p->rule, e.rule) << e.nID;
    }
    EXPECT_EQ(FindCommand(32780), nullptr);
}

// Only the rule and the open flag decide: Always holds in both states, WhileOpen only when open,
// and WhileClosed only when closed.
TEST(CommandTable, RulesFollowTheAdapterState)
{
    EXPECT_TRUE(IsRuleMet(CmdRule::Always, false));
    EXPECT_TRUE(IsRuleMet(CmdRule::Always, true));
    EXPECT_FALSE(IsRuleMet(CmdRule::WhileOpen, false));
    EXPECT_TRUE(IsRuleMet(CmdRule::WhileOpen, true));
    EXPECT_TRUE(IsRuleMet(CmdRule::WhileClosed, false));
    EXPECT_FALSE(IsRuleMet(CmdRule::WhileClosed, true));
}

TEST(CommandTable, DeviceCommandsAreDisabledWhileDisconnected)
{
    // F6, F9, Ctrl+S, Ctrl+Shift+S, Ctrl+E, Ctrl+B, Ctrl+R and the two
    // device updates do nothing while no adapter is open, in any build.
    for (int id : {32772, 32773, 32778, 32779, 32782, 32784, 32785, 32787, 32791}) {
        // The answer for the identifier and the table's rule are both checked, so the per-command
        // answer cannot disagree with the rule stored in the table.
        EXPECT_FALSE(IsCommandEnabled(id, false)) << id;
        EXPECT_FALSE(IsRuleMet(FindCommand(id)->rule, false)) << id;
    }
    // F5 does nothing while connected.
    EXPECT_FALSE(IsCommandEnabled(32771, true));
}

TEST(CommandTable, DisplayCommandsWorkInBothStates)
{
    for (int id : {32774, 32775, 32776, 32777, 32783, 131, 132, 133, 134, 215, 216, 217, 218, 57664})
        for (bool bOpen : {false, true})
            EXPECT_TRUE(IsCommandEnabled(id, bOpen)) << id << " open " << bOpen;
}

// A table entry whose bBuilt is false stays disabled whatever its rule says.
TEST(CommandTable, CommandsWithoutTheirWorkStayDisabled)
{
    // A command is enabled only when its handler exists.
    size_t n = 0;
    const CmdInfo* p = GetCommandTable(&n);
    for (size_t i = 0; i < n; ++i) {
        if (!p[i].bBuilt) {
            for (bool bOpen : {false, true})
                EXPECT_FALSE(IsCommandEnabled(p[i].nID, bOpen)) << p[i].nID;
        }
    }
    // An identifier missing from the table is also reported as disabled.
    EXPECT_FALSE(IsCommandEnabled(12345, false));
}

// The table holds exactly thirteen entries, each mapping one modifier set and key to one command.
TEST(AccelTable, HoldsTheThirteenShortcuts)
{
    const struct {
        int nMods;
        int nKey;
        int nCmd;
    } cases[] = {
        {KEYMOD_NONE, KEY_F1, 32774}, {KEYMOD_NONE, KEY_F2, 32775}, {KEYMOD_NONE, KEY_F3, 32776},
        {KEYMOD_NONE, KEY_F4, 32777}, {KEYMOD_NONE, KEY_F5, 32771}, {KEYMOD_NONE, KEY_F6, 32772},
        {KEYMOD_NONE, KEY_F9, 32773}, {KEYMOD_CTRL, 'F', 32783},    {KEYMOD_CTRL, 'S', 32778},
        {KEYMOD_CTRL | KEYMOD_SHIFT, 'S', 32779}, {KEYMOD_CTRL, 'E', 32782}, {KEYMOD_CTRL, 'B', 32784},
        {KEYMOD_CTRL, 'R', 32785},
    };
    size_t n = 0;
    GetAccelTable(&n);
    EXPECT_EQ(n, sizeof cases / sizeof cases[0]);
    for (const auto& c : cases)
        EXPECT_EQ(TranslateAccel(c.nMods, c.nKey), c.nCmd) << c.nCmd;
    // Keys the table does not translate.
    EXPECT_EQ(TranslateAccel(KEYMOD_NONE, 'S'), -1);
    // The right key with the wrong modifiers, such as Shift+S or Ctrl+F5, gives -1 just like an
    // unknown key.
    EXPECT_EQ(TranslateAccel(KEYMOD_SHIFT, 'S'), -1);
    EXPECT_EQ(TranslateAccel(KEYMOD_NONE, KEY_F7), -1);
    EXPECT_EQ(TranslateAccel(KEYMOD_CTRL, KEY_F5), -1);
}

// Every command with a nonzero key must translate back to itself, so the command table and the
// shortcut table cannot drift apart. Commands with key 0 are skipped; options 131 to 134 name F2
// to F4 and Ctrl+F in their tooltips, but those keys reach the toggle commands 32775 to 32777 and
// 32783 instead.
TEST(AccelTable, ShortcutOfEveryCommandMatchesTheTable)
{
    size_t n = 0;
    const CmdInfo* p = GetCommandTable(&n);
    for (size_t i = 0; i < n; ++i) {
        if (p[i].key.nKey != 0) {
            EXPECT_EQ(TranslateAccel(p[i].key.nMods, p[i].key.nKey), p[i].nID) << p[i].nID;
        }
    }
}

TEST(AccelTable, ShortcutTexts)
{
    // The text is built into the caller's buffer: Ctrl comes before Shift, the parts are joined by
    // '+', and an empty key gives an empty string.
    char buf[32];
    EXPECT_STREQ(ShortcutText({KEYMOD_NONE, KEY_F5}, buf, sizeof buf), "F5");
    EXPECT_STREQ(ShortcutText({KEYMOD_CTRL, 'S'}, buf, sizeof buf), "Ctrl+S");
    EXPECT_STREQ(ShortcutText({KEYMOD_CTRL | KEYMOD_SHIFT, 'S'}, buf, sizeof buf), "Ctrl+Shift+S");
    EXPECT_STREQ(ShortcutText({KEYMOD_NONE, 0}, buf, sizeof buf), "");
}

// ---- options ----

TEST(OptionChecks, StartAsAutoScrollAndShowSent)
{
    // A fresh set starts with auto scroll and show sent checked, and with pause and filter
    // unchecked.
    COptionChecks checks;
    EXPECT_EQ(checks[131], 1);
    EXPECT_EQ(checks[132], 0);
    EXPECT_EQ(checks[133], 1);
    EXPECT_EQ(checks[134], 0);
}

TEST(OptionChecks, FlipTwiceRestores)
{
    for (int id = 131; id <= 134; ++id) {
        // A new object for each identifier keeps the earlier flips from carrying over.
        COptionChecks checks;
        const int start = checks[id];
        EXPECT_EQ(checks.Flip(id), 1 - start) << id;
        EXPECT_EQ(checks[id], 1 - start) << id;
        EXPECT_EQ(checks.Flip(id), start) << id;
        // the others stay
        for (int other = 131; other <= 134; ++other) {
            if (other != id) {
                // Each other option is compared with a newly built default object rather than a
                // stored value.
                EXPECT_EQ(checks[other], COptionChecks()[other]);
            }
        }
    }
}

TEST(OptionChecks, AnUnusualStateFlipsToChecked)
{
    // A box is shown checked exactly at 1, so any other value flips to 1.
    COptionChecks checks;
    // 2 is not 1, so the box counts as unchecked and flips to 1; -1 below does the same.
    checks[132] = 2;
    EXPECT_EQ(checks.Flip(132), 1);
    checks[134] = -1;
    EXPECT_EQ(checks.Flip(134), 1);
}

// Only 131 to 134 are options; indexing or flipping any other identifier throws std::out_of_range.
TEST(OptionChecks, OtherIdsAreRejected)
{
    COptionChecks checks;
    EXPECT_THROW(checks[130], std::out_of_range);
    EXPECT_THROW(checks[135], std::out_of_range);
    EXPECT_THROW(checks.Flip(0), std::out_of_range);
    EXPECT_FALSE(COptionChecks::IsOption(130));
    EXPECT_TRUE(COptionChecks::IsOption(134));
}

TEST(OptionChecks, ShortcutCommandsToggleTheirOption)
{
    // The four toggle commands map onto options 131 to 134 in order; any other command, such as
    // the clear command 32774, gives 0.
    EXPECT_EQ(OptionOfToggleCommand(32775), 131);
    EXPECT_EQ(OptionOfToggleCommand(32776), 132);
    EXPECT_EQ(OptionOfToggleCommand(32777), 133);
    EXPECT_EQ(OptionOfToggleCommand(32783), 134);
    EXPECT_EQ(OptionOfToggleCommand(32774), 0);
}

// ---- looks and placement ----

TEST(AppLooks, FourNamedSchemes)
{
    // Identifiers 215 to 218 map in order onto the names at index id - 215. The set of primary
    // colours must end with four entries, so no two schemes share a primary colour. 214 and 219
    // lie outside the range, and the default is the first scheme.
    const char* names[] = {"OFFICE2007BLUE.INI", "OFFICE2007BLACK.INI", "OFFICE2007SILVER.INI", "OFFICE2007AQUA.INI"};
    std::set<std::vector<int>> primaries;
    for (int id = 215; id <= 218; ++id) {
        const AppLook* p = FindAppLook(id);
        ASSERT_NE(p, nullptr) << id;
        EXPECT_STREQ(p->pName, names[id - 215]);
        primaries.insert({p->primary[0], p->primary[1], p->primary[2]});
    }
    EXPECT_EQ(primaries.size(), 4u);
    EXPECT_EQ(FindAppLook(214), nullptr);
    EXPECT_EQ(FindAppLook(219), nullptr);
    EXPECT_EQ(APPLOOK_DEFAULT, 215);
}

TEST(CentreOn, CentresWithIntegerDivision)
{
    // The result is left = l + (w - dw) / 2 and top = t + (h - dh) / 2 in integer division, which
    // truncates toward zero. For the first case, 100 + 400 / 2 = 300 and 100 + 300 / 2 = 250. In
    // the last case, (101 - 400) / 2 = -149 and (0 - 1) / 2 = 0, not the -150 and -1 that flooring
    // would give.
    const struct {
        int l, t, w, h, dw, dh, x, y;
    } cases[] = {
        {100, 100, 800, 600, 400, 300, 300, 250},
        {0, 0, 801, 601, 400, 300, 200, 150},
        {50, 20, 400, 300, 400, 300, 50, 20},
        // a window larger than the frame sticks out on both sides
        {100, 100, 200, 100, 400, 300, 0, 0},
        {0, 0, 101, 0, 400, 1, -149, 0},
    };
    for (const auto& c : cases) {
        const CentredPos p = CentreOn(c.l, c.t, c.w, c.h, c.dw, c.dh);
        EXPECT_EQ(p.nLeft, c.x);
        EXPECT_EQ(p.nTop, c.y);
    }
}

// ---- ribbon layout ----

TEST(RibbonLayout, TabsGroupsControlsInOrder)
{
    // The rows are compared index by index, so reordering the layout table fails this test even
    // when every item is still there.
    const struct {
        const char* pTab;
        const char* pGroup;
        int nID;
        RibbonKind kind;
        const char* pCaption;
        int nWidth;
    } expected[] = {
        {"快捷操作", "显示操作", 32774, RibbonKind::LargeButton, "清除列表(F1)", 0},
        {"快捷操作", "显示操作", 131, RibbonKind::CheckBox, "自动滚动(F2)", 0},
        {"快捷操作", "显示操作", 132, RibbonKind::CheckBox, "暂停跟踪(F3)", 0},
        {"快捷操作", "显示操作", 133, RibbonKind::CheckBox, "显示发送(F4)", 0},
        {"快捷操作", "数据保存", 32778, RibbonKind::LargeButton, "保存列表", 0},
        {"快捷操作", "快速设置参数", 135, RibbonKind::ComboBox, "工作模式", 170},
        {"快捷操作", "快速设置参数", 137, RibbonKind::ComboBox, "波特率", 170},
        {"快捷操作", "快速设置参数", 32782, RibbonKind::SmallButton, "确定(Ctrl+E)", 150},
        {"快捷操作", "快速设置参数", 32784, RibbonKind::LargeButton, "探测速率(Ctrl+B)", 120},
        {"快捷操作", "内部匹配电阻", 32786, RibbonKind::Label, "选择匹配阻值", 110},
        {"快捷操作", "内部匹配电阻", 141, RibbonKind::ComboBox, "", 110},
        {"快捷操作", "内部匹配电阻", 32785, RibbonKind::SmallButton, "设置电阻(Ctrl+R)", 110},
        {"快捷操作", "设置过滤", 139, RibbonKind::HexEdit, "过滤屏蔽", 80},
        {"快捷操作", "设置过滤", 140, RibbonKind::HexEdit, "过滤ID", 80},
        {"快捷操作", "设置过滤", 134, RibbonKind::CheckBox, "过滤开启", 0},
        {"软件更新", "远程下载更新", 32795, RibbonKind::LargeButton, "检查更新", 0},
        {"软件更新", "设备更新", 32787, RibbonKind::LargeButton, "软件更新", 0},
        {"软件更新", "设备更新", 32791, RibbonKind::LargeButton, "固件更新", 0},
    };
    size_t n = 0;
    const RibbonItem* p = GetRibbonLayout(&n);
    ASSERT_EQ(n, sizeof expected / sizeof expected[0]);
    for (size_t i = 0; i < n; ++i) {
        EXPECT_STREQ(p[i].pTab, expected[i].pTab) << i;
        EXPECT_STREQ(p[i].pGroup, expected[i].pGroup) << i;
        EXPECT_EQ(p[i].nID, expected[i].nID) << i;
        EXPECT_EQ(p[i].kind, expected[i].kind) << i;
        EXPECT_STREQ(p[i].pCaption, expected[i].pCaption) << i;
        EXPECT_EQ(p[i].nWidth, expected[i].nWidth) << i;
    }
}

// Each combo box carries its own list identifier (one above the box's), its entries and the index
// selected at the start. For the baud box, index 3 is "9600".
TEST(RibbonLayout, ListsAndStartStates)
{
    const struct {
        int nID;
        int nListID;
        std::vector<std::string> list;
        int nInitial;
    } boxes[] = {
        {135, 136, {"监听模式", "主设备", "从设备", "自发自收"}, 0},
        {137, 138, {"1200", "2400", "4800", "9600", "19200", "38400"}, 3},
        {141, 142, {"无", "1K", "3.2K", "4.7K", "10K", "30K"}, 0},
    };
    for (const auto& b : boxes) {
        const RibbonItem* p = FindRibbonItem(b.nID);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->nListID, b.nListID);
        ASSERT_EQ(p->nListCount, static_cast<int>(b.list.size()));
        for (int i = 0; i < p->nListCount; ++i)
            EXPECT_EQ(p->pList[i], b.list[i]) << b.nID << " entry " << i;
        EXPECT_EQ(p->nInitial, b.nInitial);
    }
    // For check boxes nInitial is the start check state: 1 for checked, 0 for unchecked.
    EXPECT_EQ(FindRibbonItem(131)->nInitial, 1);
    EXPECT_EQ(FindRibbonItem(132)->nInitial, 0);
    EXPECT_EQ(FindRibbonItem(133)->nInitial, 1);
    EXPECT_EQ(FindRibbonItem(134)->nInitial, 0);
    // The two hex edit boxes carry their start text in pText instead.
    EXPECT_STREQ(FindRibbonItem(139)->pText, "FF");
    EXPECT_STREQ(FindRibbonItem(140)->pText, "00");
    EXPECT_EQ(FindRibbonItem(32771), nullptr); // on the quick access toolbar
}

// The ribbon's start check states must equal a default COptionChecks, so the two sets of defaults
// cannot diverge.
TEST(RibbonLayout, StartChecksMatchTheOptionStates)
{
    COptionChecks checks;
    for (int id = 131; id <= 134; ++id)
        EXPECT_EQ(FindRibbonItem(id)->nInitial, checks[id]) << id;
}

} // namespace

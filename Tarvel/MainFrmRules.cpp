/*
 * Holds the main frame's fixed tables (commands with rules and status texts, shortcut keys, colour
 * looks, ribbon layout) and the small decisions made on them that need no window. Each lookup
 * scans its table in order and returns the first row with a matching id, or nullptr, -1 or 0 when
 * none matches, so a duplicate id would hide its later row. A command is enabled only when its row
 * exists, its bBuilt flag is set and its rule holds for the current open state. The four option
 * check states live in COptionChecks, indexed by option id.
 */
#include "MainFrmRules.h"

#include <cstdio>
#include <stdexcept>

#include "LinRibbonRules.h"
#include "Resource.h"

const char* const RIBBON_MODE_LIST[4] = {"监听模式", "主设备", "从设备", "自发自收"};
const char* const RIBBON_RES_LIST[6] = {"无", "1K", "3.2K", "4.7K", "10K", "30K"};

namespace {

// bBuilt is false for the commands whose work is not part of the program
// yet: they keep their ids, keys and texts and stay disabled.
const CmdInfo kCommands[] = {
    {ID_OPTION_AUTOSCROLL, {KEYMOD_NONE, 0}, "自动滚动显示", "自动滚动(F2)", CmdRule::Always, true},
    {ID_OPTION_PAUSE, {KEYMOD_NONE, 0}, "暂停数据跟踪", "暂停跟踪(F3)", CmdRule::Always, true},
    {ID_OPTION_SHOWSEND, {KEYMOD_NONE, 0}, "显示发送的数据", "显示发送(F4)", CmdRule::Always, true},
    {ID_OPTION_FILTER, {KEYMOD_NONE, 0}, "过滤开关", "过滤开关(Ctrl+F)", CmdRule::Always, true},
    {ID_VIEW_APPLOOK_OFF_2007_BLUE, {KEYMOD_NONE, 0}, "", "", CmdRule::Always, true},
    {ID_VIEW_APPLOOK_OFF_2007_BLACK, {KEYMOD_NONE, 0}, "", "", CmdRule::Always, true},
    {ID_VIEW_APPLOOK_OFF_2007_SILVER, {KEYMOD_NONE, 0}, "", "", CmdRule::Always, true},
    {ID_VIEW_APPLOOK_OFF_2007_AQUA, {KEYMOD_NONE, 0}, "", "", CmdRule::Always, true},
    {ID_DEVICE_OPEN, {KEYMOD_NONE, KEY_F5}, "连接通信设备", "连接设备(F5)", CmdRule::WhileClosed, true},
    {ID_DEVICE_CLOSE, {KEYMOD_NONE, KEY_F6}, "断开通信设备", "断开设备(F6)", CmdRule::WhileOpen, true},
    {ID_SEND_DATA, {KEYMOD_NONE, KEY_F9}, "打开发送数据", "发送数据(F9)", CmdRule::WhileOpen, true},
    {ID_CLEAR_TRACE, {KEYMOD_NONE, KEY_F1}, "清除列表数据", "清除数据(F1)", CmdRule::Always, true},
    {ID_TOGGLE_AUTOSCROLL, {KEYMOD_NONE, KEY_F2}, "", "", CmdRule::Always, true},
    {ID_TOGGLE_PAUSE, {KEYMOD_NONE, KEY_F3}, "", "", CmdRule::Always, true},
    {ID_TOGGLE_SHOWSEND, {KEYMOD_NONE, KEY_F4}, "", "", CmdRule::Always, true},
    {ID_SAVE_TRACE, {KEYMOD_CTRL, 'S'}, "保存跟踪数据", "保存(Ctrl+S)", CmdRule::WhileOpen, true},
    {ID_SAVE_TRACE_RT, {KEYMOD_CTRL | KEYMOD_SHIFT, 'S'}, "实时保存跟踪数据", "实时保存(Ctrl+Shift+S)", CmdRule::WhileOpen, true},
    {ID_QUICK_SET, {KEYMOD_CTRL, 'E'}, "快速设置参数", "快速设置参数(Ctrl+E)", CmdRule::WhileOpen, true},
    {ID_TOGGLE_FILTER, {KEYMOD_CTRL, 'F'}, "", "", CmdRule::Always, true},
    {ID_DETECT_BAUD, {KEYMOD_CTRL, 'B'}, "探测总线速率", "探测速率(Ctrl+B)", CmdRule::WhileOpen, true},
    {ID_SET_RESISTOR, {KEYMOD_CTRL, 'R'}, "设置内部钳位电阻", "设置电阻值(Ctrl+R)", CmdRule::WhileOpen, true},
    {ID_SOFT_UPGRADE, {KEYMOD_NONE, 0}, "", "", CmdRule::WhileOpen, true},
    {ID_FW_UPGRADE, {KEYMOD_NONE, 0}, "", "", CmdRule::WhileOpen, true},
    {ID_NW_SOFT_UPGRADE, {KEYMOD_NONE, 0}, "", "", CmdRule::Always, true},
    {ID_APP_ABOUT, {KEYMOD_NONE, 0}, "显示程序信息、版本号和版权信息", "关于", CmdRule::Always, true},
};

// Keys reach commands only through this table, because TranslateAccel never reads the key field of
// kCommands; a shortcut added there also needs a row here. The option ids carry no key: F2 to F4
// and Ctrl+F issue the ID_TOGGLE_* commands, which OptionOfToggleCommand maps to their options.
const AccelEntry kAccel[] = {
    {{KEYMOD_NONE, KEY_F1}, ID_CLEAR_TRACE},
    {{KEYMOD_NONE, KEY_F2}, ID_TOGGLE_AUTOSCROLL},
    {{KEYMOD_NONE, KEY_F3}, ID_TOGGLE_PAUSE},
    {{KEYMOD_NONE, KEY_F4}, ID_TOGGLE_SHOWSEND},
    {{KEYMOD_NONE, KEY_F5}, ID_DEVICE_OPEN},
    {{KEYMOD_NONE, KEY_F6}, ID_DEVICE_CLOSE},
    {{KEYMOD_NONE, KEY_F9}, ID_SEND_DATA},
    {{KEYMOD_CTRL, 'F'}, ID_TOGGLE_FILTER},
    {{KEYMOD_CTRL, 'S'}, ID_SAVE_TRACE},
    {{KEYMOD_CTRL | KEYMOD_SHIFT, 'S'}, ID_SAVE_TRACE_RT},
    {{KEYMOD_CTRL, 'E'}, ID_QUICK_SET},
    {{KEYMOD_CTRL, 'B'}, ID_DETECT_BAUD},
    {{KEYMOD_CTRL, 'R'}, ID_SET_RESISTOR},
};

// FindAppLook returns nullptr for any id without a row here, so a look id between APPLOOK_FIRST
// and APPLOOK_LAST needs its row in this table to have colours.
const AppLook kLooks[] = {
    {ID_VIEW_APPLOOK_OFF_2007_BLUE, "OFFICE2007BLUE.INI", {194, 216, 241}, {255, 223, 114}, {21, 66, 139}},
    {ID_VIEW_APPLOOK_OFF_2007_BLACK, "OFFICE2007BLACK.INI", {178, 178, 178}, {255, 213, 77}, {0, 0, 0}},
    {ID_VIEW_APPLOOK_OFF_2007_SILVER, "OFFICE2007SILVER.INI", {208, 212, 221}, {255, 223, 114}, {76, 83, 92}},
    {ID_VIEW_APPLOOK_OFF_2007_AQUA, "OFFICE2007AQUA.INI", {166, 218, 226}, {255, 223, 114}, {0, 80, 96}},
};

const char* const kTabQuick = "快捷操作";
const char* const kTabUpdate = "软件更新";

// Rows are in build order. The check-box rows' nInitial values (auto scroll 1, pause 0, show send
// 1, filter 0) equal the start states of COptionChecks; changing one without the other makes a box
// and its option disagree at start. Each combo row gives its list pointer and that list's entry
// count together.
const RibbonItem kRibbon[] = {
    {kTabQuick, "显示操作", ID_CLEAR_TRACE, RibbonKind::LargeButton, "清除列表(F1)", 0, 0, nullptr, 0, 0, ""},
    {kTabQuick, "显示操作", ID_OPTION_AUTOSCROLL, RibbonKind::CheckBox, "自动滚动(F2)", 0, 0, nullptr, 0, 1, ""},
    {kTabQuick, "显示操作", ID_OPTION_PAUSE, RibbonKind::CheckBox, "暂停跟踪(F3)", 0, 0, nullptr, 0, 0, ""},
    {kTabQuick, "显示操作", ID_OPTION_SHOWSEND, RibbonKind::CheckBox, "显示发送(F4)", 0, 0, nullptr, 0, 1, ""},
    {kTabQuick, "数据保存", ID_SAVE_TRACE, RibbonKind::LargeButton, "保存列表", 0, 0, nullptr, 0, 0, ""},
    {kTabQuick, "快速设置参数", ID_COMBO_WORKMODE, RibbonKind::ComboBox, "工作模式", 170, ID_LIST_WORKMODE,
     RIBBON_MODE_LIST, 4, 0, ""},
    {kTabQuick, "快速设置参数", ID_COMBO_BAUD, RibbonKind::ComboBox, "波特率", 170, ID_LIST_BAUD, g_LinBaudListText,
     LIN_BAUD_LIST_COUNT, LIN_BAUD_DEFAULT_ENTRY, ""},
    {kTabQuick, "快速设置参数", ID_QUICK_SET, RibbonKind::SmallButton, "确定(Ctrl+E)", 150, 0, nullptr, 0, 0, ""},
    {kTabQuick, "快速设置参数", ID_DETECT_BAUD, RibbonKind::LargeButton, "探测速率(Ctrl+B)", 120, 0, nullptr, 0, 0, ""},
    {kTabQuick, "内部匹配电阻", ID_LABEL_RESISTOR, RibbonKind::Label, "选择匹配阻值", 110, 0, nullptr, 0, 0, ""},
    {kTabQuick, "内部匹配电阻", ID_COMBO_RES, RibbonKind::ComboBox, "", 110, ID_LIST_RES, RIBBON_RES_LIST, 6, 0, ""},
    {kTabQuick, "内部匹配电阻", ID_SET_RESISTOR, RibbonKind::SmallButton, "设置电阻(Ctrl+R)", 110, 0, nullptr, 0, 0, ""},
    {kTabQuick, "设置过滤", ID_EDIT_FILTERMASK, RibbonKind::HexEdit, "过滤屏蔽", 80, 0, nullptr, 0, 0, "FF"},
    {kTabQuick, "设置过滤", ID_EDIT_FILTERID, RibbonKind::HexEdit, "过滤ID", 80, 0, nullptr, 0, 0, "00"},
    {kTabQuick, "设置过滤", ID_OPTION_FILTER, RibbonKind::CheckBox, "过滤开启", 0, 0, nullptr, 0, 0, ""},
    {kTabUpdate, "远程下载更新", ID_NW_SOFT_UPGRADE, RibbonKind::LargeButton, "检查更新", 0, 0, nullptr, 0, 0, ""},
    {kTabUpdate, "设备更新", ID_SOFT_UPGRADE, RibbonKind::LargeButton, "软件更新", 0, 0, nullptr, 0, 0, ""},
    {kTabUpdate, "设备更新", ID_FW_UPGRADE, RibbonKind::LargeButton, "固件更新", 0, 0, nullptr, 0, 0, ""},
};

} // namespace

const RibbonItem* GetRibbonLayout(size_t* pCount)
{
    // A null pCount is allowed; the count is then simply not reported.
    if (pCount)
        *pCount = sizeof kRibbon / sizeof kRibbon[0];
    return kRibbon;
}

const RibbonItem* FindRibbonItem(int nID)
{
    for (const RibbonItem& r : kRibbon)
        if (r.nID == nID)
            return &r;
    return nullptr;
}

const CmdInfo* GetCommandTable(size_t* pCount)
{
    if (pCount)
        *pCount = sizeof kCommands / sizeof kCommands[0];
    return kCommands;
}

const CmdInfo* FindCommand(int nID)
{
    for (const CmdInfo& c : kCommands)
        if (c.nID == nID)
            return &c;
    return nullptr;
}

// A value outside the three named rules falls out of the switch and counts as not met.
bool IsRuleMet(CmdRule rule, bool bDeviceOpen)
{
    switch (rule) {
    case CmdRule::Always:
        return true;
    case CmdRule::WhileOpen:
        return bDeviceOpen;
    case CmdRule::WhileClosed:
        return !bDeviceOpen;
    }
    return false;
}

// An unknown id gives false before any rule is looked at. ID_DEVICE_OPEN with bDeviceOpen true
// fails its WhileClosed rule and is disabled.
bool IsCommandEnabled(int nID, bool bDeviceOpen)
{
    const CmdInfo* pInfo = FindCommand(nID);
    return pInfo && pInfo->bBuilt && IsRuleMet(pInfo->rule, bDeviceOpen);
}

const AccelEntry* GetAccelTable(size_t* pCount)
{
    if (pCount)
        *pCount = sizeof kAccel / sizeof kAccel[0];
    return kAccel;
}

// Modifiers must match exactly: Ctrl+Shift+S matches only its own row and not the Ctrl+S row. The
// result -1 means the key is not a shortcut.
int TranslateAccel(int nMods, int nKey)
{
    for (const AccelEntry& e : kAccel)
        if (e.key.nMods == nMods && e.key.nKey == nKey)
            return e.nCmd;
    return -1;
}

// Example: {KEYMOD_CTRL | KEYMOD_SHIFT, 'S'} gives "Ctrl+Shift+S"; {KEYMOD_NONE, KEY_F5} gives
// 0x1005 - 0x1001 + 1 = 5, so "F5". A null buffer or a size of 0 returns a static empty string
// instead of pBuf, a key of 0 returns pBuf emptied, and snprintf truncates the text when the
// buffer is short.
const char* ShortcutText(const CmdShortcut& key, char* pBuf, size_t nBuf)
{
    if (!pBuf || nBuf == 0)
        return "";
    pBuf[0] = '\0';
    if (key.nKey == 0)
        return pBuf;
    const char* pCtrl = (key.nMods & KEYMOD_CTRL) ? "Ctrl+" : "";
    const char* pShift = (key.nMods & KEYMOD_SHIFT) ? "Shift+" : "";
    if (key.nKey >= KEY_F1 && key.nKey <= KEY_F12)
        std::snprintf(pBuf, nBuf, "%s%sF%d", pCtrl, pShift, key.nKey - KEY_F1 + 1);
    else
        std::snprintf(pBuf, nBuf, "%s%s%c", pCtrl, pShift, static_cast<char>(key.nKey));
    return pBuf;
}

// The array is indexed by id minus ID_OPTION_AUTOSCROLL, so its order is auto scroll, pause, show
// send, filter.
COptionChecks::COptionChecks()
    : m_nState{1, 0, 1, 0}
{
}

// The range test works only while the four option ids stay consecutive, since the state array is
// indexed by their offset from the first.
bool COptionChecks::IsOption(int nID)
{
    return nID >= ID_OPTION_AUTOSCROLL && nID <= ID_OPTION_FILTER;
}

int& COptionChecks::operator[](int nID)
{
    if (!IsOption(nID))
        throw std::out_of_range("not an option id");
    return m_nState[nID - ID_OPTION_AUTOSCROLL];
}

int COptionChecks::operator[](int nID) const
{
    if (!IsOption(nID))
        throw std::out_of_range("not an option id");
    return m_nState[nID - ID_OPTION_AUTOSCROLL];
}

// Example: state 1 becomes 0, while 0 or a stray value such as 2 becomes 1. For an id that is not
// an option, operator[] throws before anything changes.
int COptionChecks::Flip(int nID)
{
    int& state = (*this)[nID];
    state = (state == 1) ? 0 : 1;
    return state;
}

int OptionOfToggleCommand(int nCmd)
{
    switch (nCmd) {
    case ID_TOGGLE_AUTOSCROLL:
        return ID_OPTION_AUTOSCROLL;
    case ID_TOGGLE_PAUSE:
        return ID_OPTION_PAUSE;
    case ID_TOGGLE_SHOWSEND:
        return ID_OPTION_SHOWSEND;
    case ID_TOGGLE_FILTER:
        return ID_OPTION_FILTER;
    default:
        return 0;
    }
}

const AppLook* FindAppLook(int nID)
{
    for (const AppLook& l : kLooks)
        if (l.nID == nID)
            return &l;
    return nullptr;
}

// Example: an outer rectangle at left 100 and 800 wide, with a window 300 wide, gives 100 + 250 =
// 350. Division truncates toward zero, so an odd difference loses a pixel. A window larger than
// the rectangle gets its corner before the rectangle's: an outer width of 200 and a window of 300
// give nLeft - 50.
CentredPos CentreOn(int nLeft, int nTop, int nOuterWidth, int nOuterHeight, int nWidth, int nHeight)
{
    return CentredPos{nLeft + (nOuterWidth - nWidth) / 2, nTop + (nOuterHeight - nHeight) / 2};
}

// The main frame's decisions that need no window: the command table with
// shortcuts, texts and enable rules, the option check states, the colour
// looks and the placement of the send dialog.
#ifndef TARVEL_MAINFRMRULES_H
#define TARVEL_MAINFRMRULES_H

#include <cstddef>
#include <cstdint>

// When a command may run.
enum class CmdRule {
    Always,      // in every state
    WhileOpen,   // while the adapter is open
    WhileClosed  // while the adapter is closed
};

// Modifier bits of a shortcut.
enum : int {
    KEYMOD_NONE = 0,
    KEYMOD_CTRL = 1,
    KEYMOD_SHIFT = 2
};

// Key of a shortcut: a letter 'A'..'Z' as itself, or a function key.
enum : int {
    KEY_F1 = 0x1001,
    KEY_F2, KEY_F3, KEY_F4, KEY_F5, KEY_F6, KEY_F7, KEY_F8, KEY_F9, KEY_F10, KEY_F11, KEY_F12
};

struct CmdShortcut {
    int nMods;    // KEYMOD_*
    int nKey;     // 0 for none
};

struct CmdInfo {
    int nID;
    CmdShortcut key;      // the key that issues the command itself
    const char* pPrompt;  // status prompt, "" for none
    const char* pTooltip; // tooltip title, "" for none
    CmdRule rule;
    bool bBuilt;          // the command's handler exists in this program
};

// Every command of the frame, in id order of the command table.
const CmdInfo* GetCommandTable(size_t* pCount);
// The entry of a command, nullptr for an unknown id.
const CmdInfo* FindCommand(int nID);

// A command is enabled when its handler exists and its rule holds.
bool IsRuleMet(CmdRule rule, bool bDeviceOpen);
bool IsCommandEnabled(int nID, bool bDeviceOpen);

// The frame's own shortcut table: key -> command.
struct AccelEntry {
    CmdShortcut key;
    int nCmd;
};
const AccelEntry* GetAccelTable(size_t* pCount);
// Command of a key in the table, -1 when the table does not translate it.
int TranslateAccel(int nMods, int nKey);
// Shortcut text as it is written in the captions: "F5", "Ctrl+Shift+S".
const char* ShortcutText(const CmdShortcut& key, char* pBuf, size_t nBuf);

// Check states of the four options, indexed by their ids 131 to 134.
class COptionChecks {
public:
    // The start values: auto scroll 1, pause 0, show sent 1, filter 0.
    COptionChecks();

    static bool IsOption(int nID);
    // State of an option id; std::out_of_range for another id.
    int& operator[](int nID);
    int operator[](int nID) const;
    // 1 becomes 0, anything else 1 (a box is shown checked exactly at 1);
    // returns the new state.
    int Flip(int nID);

private:
    int m_nState[4];
};

// The option toggled by a shortcut command (32775 -> 131 and so on), or 0.
int OptionOfToggleCommand(int nCmd);

// The ribbon: every control in the order it is built, with the tab and
// group that hold it.
enum class RibbonKind {
    LargeButton, // 32 x 32 image above the caption
    SmallButton, // small image and caption side by side
    CheckBox,
    ComboBox,    // with an edit field; the caption (if any) left of the box
    Label,       // a text only
    HexEdit      // box of two hexadecimal digits; the caption left of the box
};

struct RibbonItem {
    const char* pTab;
    const char* pGroup;
    int nID;
    RibbonKind kind;
    const char* pCaption;     // "" for none
    int nWidth;               // pixels (caption and box together), 0 for natural
    int nListID;              // id of a box's list, 0 for none
    const char* const* pList; // the list's entries
    int nListCount;
    int nInitial;             // check state, or the entry selected at start
    const char* pText;        // start text of a hex box, else ""
};

const RibbonItem* GetRibbonLayout(size_t* pCount);
// The entry of a control id, nullptr for an id the ribbon does not show.
const RibbonItem* FindRibbonItem(int nID);

// Entries of the ribbon's lists.
extern const char* const RIBBON_MODE_LIST[4]; // "监听模式", "主设备", "从设备", "自发自收"
extern const char* const RIBBON_RES_LIST[6];  // "无", "1K", "3.2K", "4.7K", "10K", "30K"

// Colour looks 215 to 218.
struct AppLook {
    int nID;
    const char* pName;          // name of the look's theme, e.g. "OFFICE2007BLUE.INI"
    uint8_t primary[3];         // background of the bar and its pages
    uint8_t secondary[3];       // highlight of hovered and pressed items
    uint8_t tertiary[3];        // text and lines
};
const AppLook* FindAppLook(int nID);
constexpr int APPLOOK_FIRST = 215;
constexpr int APPLOOK_LAST = 218;
constexpr int APPLOOK_DEFAULT = 215;

// Top-left corner that centres a window of (nWidth, nHeight) on the rectangle
// whose corner is (nLeft, nTop) and size (nOuterWidth, nOuterHeight), with
// integer division; the window keeps its size.
struct CentredPos {
    int nLeft;
    int nTop;
};
CentredPos CentreOn(int nLeft, int nTop, int nOuterWidth, int nOuterHeight, int nWidth, int nHeight);

#endif

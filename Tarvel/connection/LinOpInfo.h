// The main window's settings record: options and connection choices kept
// from one run to the next in AppInfo/LINInfo.ini, [MainOpInfo] LINOpInfo.
#ifndef TARVEL_LINOPINFO_H
#define TARVEL_LINOPINFO_H

#include <cstddef>
#include <cstdint>
#include <string>

#include "Cadwen.h"

class IDeviceUI;

// 36 bytes, little-endian, stored as hexadecimal text with a checksum byte.
struct t_LinOpInfo {
    int32_t nAutoScroll;    // check state of option 131
    int32_t nPauseTrace;    // option 132
    int32_t nShowSend;      // option 133
    uint8_t byWorkMode;     // entry of the mode box (LIN_MODE_*)
    uint8_t byReserved1[3];
    uint32_t dwBaudEntry;   // entry of the baud box, all ones when none was selected
    int32_t nBaud;          // the baud box's text as a decimal number
    uint8_t byFilterMask;
    uint8_t byFilterID;
    uint8_t byReserved2[2];
    int32_t nFilterOn;      // option 134
    uint8_t byResistor;     // entry of the resistor box (LIN_VRES_*)
    uint8_t byReserved3[3];
};

static_assert(sizeof(t_LinOpInfo) == 36, "t_LinOpInfo is 36 bytes");
static_assert(offsetof(t_LinOpInfo, nPauseTrace) == 4 && offsetof(t_LinOpInfo, nShowSend) == 8 &&
                  offsetof(t_LinOpInfo, byWorkMode) == 12 && offsetof(t_LinOpInfo, dwBaudEntry) == 16 &&
                  offsetof(t_LinOpInfo, nBaud) == 20 && offsetof(t_LinOpInfo, byFilterMask) == 24 &&
                  offsetof(t_LinOpInfo, byFilterID) == 25 && offsetof(t_LinOpInfo, nFilterOn) == 28 &&
                  offsetof(t_LinOpInfo, byResistor) == 32,
              "t_LinOpInfo layout");
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ != __ORDER_LITTLE_ENDIAN__
#error "the settings record is stored in little-endian byte order"
#endif

extern const char* const LIN_OPINFO_SECTION; // "MainOpInfo"
extern const char* const LIN_OPINFO_KEY;     // "LINOpInfo"

// The values of a first start (reserved bytes 0).
t_LinOpInfo LinOpInfoDefault();

// The load checks: flags above 1 (compared as signed numbers) become auto
// scroll 1, pause 0, show sent 1, filter 0; a mode above 3 becomes 0, a
// baud entry above 5 becomes 3, a resistor above 5 becomes 0.
void LinOpInfoCheck(t_LinOpInfo& info);

// The program's name, which names its folder under the user's configuration
// folder.
extern const char* const LIN_PROGRAM_NAME; // "Tarvel"

// "AppInfo/LINInfo.ini" next to the program when that place can be written,
// else under "$XDG_CONFIG_HOME/Tarvel/" (see AppInfoPath.h); the folder may
// end with a slash.
std::string LinSettingsFile(const std::string& strAppFolder);

// What the save reads from the ribbon.
struct LinRibbonState {
    int nAutoScroll = 1; // check states of options 131..134
    int nPauseTrace = 0;
    int nShowSend = 1;
    int nFilterOn = 0;
    int nWorkModeSel = 0; // selected entries, -1 for none
    int nBaudSel = 3;
    int nResistorSel = 0;
    std::string strBaud = "9600"; // the baud box's text
    std::string strFilterMask = "FF";
    std::string strFilterID = "00";
};

// The record of the ribbon's state. A baud text without a number stores
// 9600, a mask or identifier text without a hexadecimal number stores the
// box's start value (FF, 00).
t_LinOpInfo LinOpInfoFromRibbon(const LinRibbonState& state);

// What the load puts into the window, from a checked record.
struct LinOpInfoApply {
    int nAutoScroll, nPauseTrace, nShowSend, nFilterOn; // check states and option flags
    int nWorkModeSel;           // mode box entry
    std::string strBaudText;    // first written into the baud box ("%d" of the rate)
    int nBaudSel;               // then this entry selected
    std::string strBaudShown;   // what the box shows after both steps
    int nResistorSel;           // resistor box entry
    uint8_t byFilterMask, byFilterID;        // the filter values
    std::string strFilterMask, strFilterID;  // their boxes, "%02X"
    tLinInitConfig initConfig;  // the new g_LinInitConfig
};

// nCurrentBaudSel: the baud box's entry before the load; selecting another
// entry replaces the box's text by that entry's text.
LinOpInfoApply LinOpInfoToRibbon(const t_LinOpInfo& checked, int nCurrentBaudSel);

// Load and save of the record in one settings file.
class CLinSettings {
public:
    explicit CLinSettings(std::string strFile);

    const std::string& GetFile() const { return m_strFile; }

    // Reads m_LinOpInfoLoad and checks it; false (nothing to apply) when the
    // file holds no valid record. A file that is there but cannot be read
    // (too large, not a regular file, no permission) puts what the user is
    // to be told into *pUnreadable (LIN_TEXT_SETTINGS_NOT_READ, the file,
    // the reason); otherwise it is left empty.
    bool LoadSettings(LinOpInfoApply& apply, int nCurrentBaudSel, std::string* pUnreadable = nullptr);

    // Builds m_LinOpInfoSave from the ribbon and writes it (the folder is
    // created when missing). A write that fails is reported through the UI,
    // once for the life of this object. Returns whether it was written.
    bool SaveSettings(const LinRibbonState& state, IDeviceUI& ui);

    t_LinOpInfo m_LinOpInfoSave;
    t_LinOpInfo m_LinOpInfoLoad;

private:
    std::string m_strFile;
    bool m_bWriteFailReported = false;
};

extern const char* const LIN_TEXT_SETTINGS_NOT_SAVED; // "无法保存设置文件!"
extern const char* const LIN_TEXT_SETTINGS_NOT_READ;  // "无法读取设置文件!"

#endif

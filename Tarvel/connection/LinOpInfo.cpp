/*
 * Converts between the ribbon's connection and trace options, the fixed-size t_LinOpInfo record
 * stored as one binary struct in the settings file, and the values applied back to the ribbon and
 * the init configuration. Loading checks every range before the values are used. Saving keeps the
 * last record built and reports a write failure once per CLinSettings.
 */
#include "LinOpInfo.h"

#include <cstring>

#include "DeviceInterfaces.h"
#include "AppInfoPath.h"
#include "LinRibbonRules.h"
#include "ProfileIni.h"

const char* const LIN_PROGRAM_NAME = "Tarvel";
const char* const LIN_OPINFO_SECTION = "MainOpInfo";
const char* const LIN_OPINFO_KEY = "LINOpInfo";
const char* const LIN_TEXT_SETTINGS_NOT_SAVED = "无法保存设置文件!";
const char* const LIN_TEXT_SETTINGS_NOT_READ = "无法读取设置文件!";

t_LinOpInfo LinOpInfoDefault()
{
    t_LinOpInfo info;
    // Zeroed whole, so fields not set below and any padding reach the file as zero.
    std::memset(&info, 0, sizeof info);
    info.nAutoScroll = 1;
    info.nPauseTrace = 0;
    info.nShowSend = 1;
    info.byWorkMode = LIN_MODE_LISTEN;
    info.dwBaudEntry = LIN_BAUD_DEFAULT_ENTRY;
    info.nBaud = LIN_BAUD_DEFAULT;
    info.byFilterMask = 0xFF;
    info.byFilterID = 0x00;
    info.nFilterOn = 0;
    info.byResistor = LIN_VRES_NONE;
    return info;
}

void LinOpInfoCheck(t_LinOpInfo& info)
{
    // Each field above its range falls back on its own while the rest is kept. For example, work
    // mode 7 becomes 0, and baud entry 9 becomes the default entry.
    if (info.nAutoScroll > 1) info.nAutoScroll = 1;
    if (info.nPauseTrace > 1) info.nPauseTrace = 0;
    if (info.nShowSend > 1) info.nShowSend = 1;
    if (info.nFilterOn > 1) info.nFilterOn = 0;
    if (info.byWorkMode > 3) info.byWorkMode = 0;
    if (info.dwBaudEntry > 5) info.dwBaudEntry = LIN_BAUD_DEFAULT_ENTRY;
    if (info.byResistor > 5) info.byResistor = 0;
}

std::string LinSettingsFile(const std::string& strAppFolder)
{
    return AppInfoFile(strAppFolder, LIN_PROGRAM_NAME, "LINInfo.ini");
}

t_LinOpInfo LinOpInfoFromRibbon(const LinRibbonState& state)
{
    t_LinOpInfo info;
    std::memset(&info, 0, sizeof info);
    info.nAutoScroll = state.nAutoScroll;
    info.nPauseTrace = state.nPauseTrace;
    info.nShowSend = state.nShowSend;
    info.nFilterOn = state.nFilterOn;
    // A selection of -1 is stored as 255 for mode and resistor and as 0xFFFFFFFF for the baud
    // entry. LinOpInfoCheck resets these values on the next load.
    info.byWorkMode = static_cast<uint8_t>(state.nWorkModeSel);
    int32_t nBaud;
    info.nBaud = LinParseDecimal(state.strBaud, nBaud) ? nBaud : LIN_BAUD_DEFAULT;
    info.dwBaudEntry = static_cast<uint32_t>(state.nBaudSel);
    info.byResistor = static_cast<uint8_t>(state.nResistorSel);
    info.byFilterMask = LinReadHexByte(state.strFilterMask, 0xFF);
    info.byFilterID = LinReadHexByte(state.strFilterID, 0x00);
    return info;
}

LinOpInfoApply LinOpInfoToRibbon(const t_LinOpInfo& checked, int nCurrentBaudSel)
{
    LinOpInfoApply a;
    a.nAutoScroll = checked.nAutoScroll;
    a.nPauseTrace = checked.nPauseTrace;
    a.nShowSend = checked.nShowSend;
    a.nFilterOn = checked.nFilterOn;
    a.nWorkModeSel = checked.byWorkMode;
    a.strBaudText = LinDecimalText(checked.nBaud);
    a.nBaudSel = checked.dwBaudEntry < LIN_BAUD_LIST_COUNT ? static_cast<int>(checked.dwBaudEntry)
                                                           : LIN_BAUD_DEFAULT_ENTRY;
    // Example: stored entry 2 with the box on entry 0 shows list text 2; with the box already on
    // entry 2, the stored rate is shown in decimal.
    a.strBaudShown = a.nBaudSel != nCurrentBaudSel ? g_LinBaudListText[a.nBaudSel] : a.strBaudText;
    a.nResistorSel = checked.byResistor;
    a.byFilterMask = checked.byFilterMask;
    a.byFilterID = checked.byFilterID;
    a.strFilterMask = LinHexByteText(checked.byFilterMask);
    a.strFilterID = LinHexByteText(checked.byFilterID);
    a.initConfig.nMode = checked.byWorkMode;
    a.initConfig.dwBaud = static_cast<uint32_t>(checked.nBaud);
    a.initConfig.nVRes = checked.byResistor;
    return a;
}

CLinSettings::CLinSettings(std::string strFile)
    : m_LinOpInfoSave(LinOpInfoDefault()), m_LinOpInfoLoad(LinOpInfoDefault()), m_strFile(std::move(strFile))
{
}

bool CLinSettings::LoadSettings(LinOpInfoApply& apply, int nCurrentBaudSel, std::string* pUnreadable)
{
    t_LinOpInfo info;
    std::string reason;
    if (pUnreadable) pUnreadable->clear();
    // On failure, apply and m_LinOpInfoLoad stay untouched; *pUnreadable gets a message only when
    // the reader gave a reason.
    if (!GetPrivateProfileStruct(LIN_OPINFO_SECTION, LIN_OPINFO_KEY, &info, sizeof info, m_strFile, &reason)) {
        if (pUnreadable && !reason.empty())
            *pUnreadable = ProfileFileMessage(LIN_TEXT_SETTINGS_NOT_READ, m_strFile, reason);
        return false;
    }
    LinOpInfoCheck(info);
    m_LinOpInfoLoad = info;
    apply = LinOpInfoToRibbon(info, nCurrentBaudSel);
    return true;
}

bool CLinSettings::SaveSettings(const LinRibbonState& state, IDeviceUI& ui)
{
    m_LinOpInfoSave = LinOpInfoFromRibbon(state);
    std::string reason;
    if (WritePrivateProfileStruct(LIN_OPINFO_SECTION, LIN_OPINFO_KEY, &m_LinOpInfoSave, sizeof m_LinOpInfoSave,
                                  m_strFile, &reason))
        return true;
    // The flag is never cleared, so every failure after the first returns false silently.
    // m_LinOpInfoSave holds the new record either way.
    if (!m_bWriteFailReported) {
        m_bWriteFailReported = true;
        ui.ShowMessage(ProfileFileMessage(LIN_TEXT_SETTINGS_NOT_SAVED, m_strFile, reason));
    }
    return false;
}

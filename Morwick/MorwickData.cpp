/*
 * Converts between the dialog's field values, the 13-byte settings record kept through the profile
 * functions, and the frame the send button transmits with its trace row. Going from record to
 * fields, out-of-range bytes are replaced; going back, selections keep their low 8 bits.
 * MorwickReadHex and MorwickReadGroups read the hexadecimal texts both for the record and for
 * MorwickBuildFrame. MorwickCheckDataLen checks the length text separately.
 */
#include "MorwickData.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "LinFrame.h"
#include "ProfileIni.h"

const char* const MORWICK_MODE_TEXTS[4] = {"监听模式", "主设备", "从设备", "自发自收"};
const char* const MORWICK_BAUD_TEXTS[6] = {"1200", "2400", "4800", "9600", "19200", "38400"};
const char* const MORWICK_RES_TEXTS[6] = {"无", "1K", "3.2K", "4.7K", "10K", "30K"};
const uint16_t MORWICK_BAUD_TABLE[6] = {1200, 2400, 4800, 9600, 19200, 38400};
const char* const MORWICK_ID_DEFAULT = "01";
const char* const MORWICK_DATA_DEFAULT = "11 22 33 44 55 66 77 88";
const char* const MORWICK_SETTINGS_SECTION = "MainInfo";
const char* const MORWICK_SETTINGS_KEY = "AppData";
const char* const MORWICK_SETTINGS_FILE = "AppData.ini";

uint32_t MorwickBaudRate(int nBaudSel)
{
    // -1 (no selection) becomes index 3, which gives 9600.
    if (nBaudSel < 0 || nBaudSel >= 6)
        nBaudSel = MORWICK_BAUD_DEFAULT;
    return MORWICK_BAUD_TABLE[nBaudSel];
}

uint8_t MorwickLow8(int nSel)
{
    // -1 gives 255, 300 gives 44.
    return static_cast<uint8_t>(static_cast<unsigned>(nSel) & 0xFFu);
}

uint32_t MorwickReadHex(const std::string& text)
{
    size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])))
        ++i;
    uint32_t v = 0;
    for (; i < text.size() && std::isxdigit(static_cast<unsigned char>(text[i])); ++i) {
        const char c = static_cast<char>(std::toupper(static_cast<unsigned char>(text[i])));
        // Each digit shifts the value 4 bits: "1A3" gives 0x1A3. Only the low 32 bits survive
        // longer input.
        v = (v << 4) | static_cast<uint32_t>(c <= '9' ? c - '0' : c - 'A' + 10);
    }
    return v;
}

int MorwickReadGroups(const std::string& text, uint8_t* data, int nGroups)
{
    int n = 0;
    // Groups start at 0, 3, 6 and stop where the text ends. "11 22 3" reads 0x11, 0x22, 0x3 and
    // returns 3.
    for (size_t pos = 0; n < nGroups && pos < text.size(); pos += 3, ++n)
        data[n] = static_cast<uint8_t>(MorwickReadHex(text.substr(pos, 2)));
    return n;
}

static std::string Hex2(uint8_t b)
{
    char buf[3];
    // Two uppercase digits plus the terminator fill buf.
    std::snprintf(buf, sizeof buf, "%02X", b);
    return buf;
}

MorwickFields MorwickFieldsFromRecord(const t_AppDataInfo& rec)
{
    MorwickFields f;
    f.nModeSel = rec.byWorkMode >= 4 ? 0 : rec.byWorkMode;
    // An out-of-range baud becomes no selection, which MorwickBaudRate maps to the default rate.
    f.nBaudSel = rec.byBaudIndex >= 6 ? -1 : rec.byBaudIndex;
    f.nResSel = rec.byResistor >= 6 ? 0 : rec.byResistor;
    f.strId = Hex2(rec.byID);
    f.nDataLen = rec.byDataLen > 8 ? 8 : rec.byDataLen;
    f.strData.clear();
    for (uint8_t b : rec.byData)
        f.strData += Hex2(b) + " ";
    return f;
}

t_AppDataInfo MorwickRecordFromFields(const MorwickFields& f)
{
    t_AppDataInfo rec;
    // Zeroing keeps the data bytes of missing groups at 0: "11 22" leaves byData[2..7] at 0.
    std::memset(&rec, 0, sizeof rec);
    rec.byWorkMode = MorwickLow8(f.nModeSel);
    rec.byBaudIndex = MorwickLow8(f.nBaudSel);
    rec.byResistor = MorwickLow8(f.nResSel);
    rec.byID = static_cast<uint8_t>(MorwickReadHex(f.strId));
    // The length is stored unclamped; MorwickFieldsFromRecord limits it to 8 on the way back.
    rec.byDataLen = f.nDataLen;
    MorwickReadGroups(f.strData.substr(0, 23), rec.byData, 8);
    return rec;
}

bool MorwickLoadRecord(const std::string& strFile, t_AppDataInfo& rec, std::string* pUnreadable)
{
    return GetPrivateProfileStruct(MORWICK_SETTINGS_SECTION, MORWICK_SETTINGS_KEY, &rec, sizeof rec, strFile,
                                   pUnreadable);
}

bool MorwickSaveRecord(const std::string& strFile, const t_AppDataInfo& rec, std::string* pReason)
{
    return WritePrivateProfileStruct(MORWICK_SETTINGS_SECTION, MORWICK_SETTINGS_KEY, &rec, sizeof rec, strFile,
                                     pReason);
}

tLinMsg MorwickBuildFrame(const std::string& strId, uint8_t nDataLen, const std::string& strData)
{
    tLinMsg msg;
    std::memset(&msg, 0, sizeof msg);
    msg.byID = static_cast<uint8_t>(MorwickReadHex(strId));
    const uint8_t len = nDataLen > 8 ? 8 : nDataLen;
    if (len > 0)
        MorwickReadGroups(strData.substr(0, size_t(len) * 3 - 1), msg.byData, len);
    msg.byCRC = LinCalcChecksum(msg.byID, msg.byData, len);
    msg.byLen = len;
    return msg;
}

void MorwickBuildRow(const tLinMsg& msg, bool bSend, CLINTraceItem& row)
{
    row.m_msg = msg;
    row.m_bSend = bSend ? 1 : 0;
    row.m_strDirection = bSend ? TRACE_DIR_SEND : TRACE_DIR_RECV;
    row.m_strPID = "0x" + Hex2(msg.byID);
    row.m_strLength.clear();
    row.m_strData.clear();
    row.m_strChecksum.clear();
    if (msg.byLen == 0)
        return;
    // byLen 0x13 gives 3; 0x1C gives 12, which is capped to 8.
    unsigned n = msg.byLen & 0x0Fu;
    if (n > 8)
        n = 8;
    char buf[4];
    std::snprintf(buf, sizeof buf, "%X", n);
    row.m_strLength = buf;
    for (unsigned i = 0; i < n; ++i)
        row.m_strData += Hex2(msg.byData[i]) + " ";
    row.m_strChecksum = "0x" + Hex2(msg.byCRC);
}

std::string MorwickCheckDataLen(const std::string& text, uint8_t& nLen)
{
    // A whole number with optional blanks around it, as the framework reads
    // a byte field.
    size_t i = 0, n = text.size();
    while (i < n && std::isspace(static_cast<unsigned char>(text[i])))
        ++i;
    while (n > i && std::isspace(static_cast<unsigned char>(text[n - 1])))
        --n;
    // Empty or all-blank text is not a number.
    bool bNumber = i < n;
    long v = 0;
    for (size_t k = i; k < n && bNumber; ++k) {
        if (!std::isdigit(static_cast<unsigned char>(text[k])))
            bNumber = false;
        else if ((v = v * 10 + (text[k] - '0')) > 255)
            bNumber = false;
    }
    if (!bNumber)
        return "请输入一个 0 至 255 之间的整数。";
    if (v > 8)
        return "请输入一个 0 至 8 之间的整数。";
    // nLen is written only on success.
    nLen = static_cast<uint8_t>(v);
    return std::string();
}

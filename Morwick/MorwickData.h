// The demonstration program's plain rules: the settings record, the rate
// table, the frame built from the three frame fields, and its trace row.
#ifndef MORWICK_MORWICKDATA_H
#define MORWICK_MORWICKDATA_H

#include <cstddef>
#include <cstdint>
#include <string>

#include "BUSTraceItem.h"
#include "Cadwen.h"

// The trace row of the main program, under this program's name.
using CLINTraceItem = CBUSTraceItem;

// Entries of the three boxes, in list order (UTF-8).
extern const char* const MORWICK_MODE_TEXTS[4];
extern const char* const MORWICK_BAUD_TEXTS[6];
extern const char* const MORWICK_RES_TEXTS[6];
extern const uint16_t MORWICK_BAUD_TABLE[6];
constexpr int MORWICK_MODE_DEFAULT = 0;
constexpr int MORWICK_BAUD_DEFAULT = 3;
constexpr int MORWICK_RES_DEFAULT = 1;

// Frame-field defaults.
extern const char* const MORWICK_ID_DEFAULT;   // "01"
constexpr uint8_t MORWICK_LEN_DEFAULT = 8;
extern const char* const MORWICK_DATA_DEFAULT; // "11 22 33 44 55 66 77 88"

// Baud rate for a selection of the baud box; a box without a selection (-1,
// typed text) or any index outside the table gives the default entry's rate.
uint32_t MorwickBaudRate(int nBaudSel);
// Low 8 bits of a box's selection (-1, no selection, gives 255).
uint8_t MorwickLow8(int nSel);

// The settings record, 13 bytes, in "AppInfo/AppData.ini", [MainInfo] AppData.
#pragma pack(push, 1)
struct t_AppDataInfo {
    uint8_t byWorkMode;
    uint8_t byBaudIndex;
    uint8_t byResistor;
    uint8_t byID;
    uint8_t byDataLen;
    uint8_t byData[8];
};
#pragma pack(pop)
static_assert(sizeof(t_AppDataInfo) == 13, "t_AppDataInfo is 13 bytes");

extern const char* const MORWICK_SETTINGS_SECTION; // "MainInfo"
extern const char* const MORWICK_SETTINGS_KEY;     // "AppData"
extern const char* const MORWICK_SETTINGS_FILE;    // "AppData.ini"

// What the dialog shows and the record holds: box selections (-1 = none) and
// the three frame-field members.
struct MorwickFields {
    int nModeSel = MORWICK_MODE_DEFAULT;
    int nBaudSel = MORWICK_BAUD_DEFAULT;
    int nResSel = MORWICK_RES_DEFAULT;
    std::string strId = MORWICK_ID_DEFAULT;
    uint8_t nDataLen = MORWICK_LEN_DEFAULT;
    std::string strData = MORWICK_DATA_DEFAULT;
};

// Record -> fields: mode 4 or more -> 0, baud 6 or more -> no selection,
// resistor 6 or more -> 0, identifier "%02X", length above 8 -> 8, data
// eight "%02X " groups.
MorwickFields MorwickFieldsFromRecord(const t_AppDataInfo& rec);
// Fields -> record, zero-filled first: the low 8 bits of the selections, the
// identifier text as hexadecimal, the length, and the data groups of the
// first 23 characters.
t_AppDataInfo MorwickRecordFromFields(const MorwickFields& f);

// Reads the record; false (rec untouched) when the file holds none. A file
// that is there but cannot be read puts the reason into *pUnreadable.
bool MorwickLoadRecord(const std::string& strFile, t_AppDataInfo& rec, std::string* pUnreadable = nullptr);
// Writes the record (the folder is created when missing); false on failure,
// with the reason in *pReason when given.
bool MorwickSaveRecord(const std::string& strFile, const t_AppDataInfo& rec, std::string* pReason = nullptr);

// Text read as hexadecimal the way "%x" reads it: leading blanks skipped,
// then hexadecimal digits up to the first other character; no digit gives 0.
uint32_t MorwickReadHex(const std::string& text);
// Up to nGroups two-character groups at 0, 3, 6, ... of text, each read as
// hexadecimal, into data; returns the number of groups read.
int MorwickReadGroups(const std::string& text, uint8_t* data, int nGroups);

// The frame the send button transmits: identifier = low 8 bits of strId as
// hexadecimal; length = nDataLen (above 8 -> 8); the first length*3-1
// characters of strData as data groups (the rest 0); the enhanced checksum.
tLinMsg MorwickBuildFrame(const std::string& strId, uint8_t nDataLen, const std::string& strData);

// The row of a frame: direction "发送"/"接收", PID "0x%02X", and for a
// non-zero length byte the length "%X" of n (its low 4 bits, at most 8), n
// data bytes "%02X " and the checksum "0x%02X". Index and time are left to
// the list.
void MorwickBuildRow(const tLinMsg& msg, bool bSend, CLINTraceItem& row);

// The framework's message for a length field that is not a number from 0
// to 8; empty when the text is such a number (then stored in nLen).
std::string MorwickCheckDataLen(const std::string& text, uint8_t& nLen);

#endif

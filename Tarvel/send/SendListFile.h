// Send-list files ("*.sl") and the send dialog's settings: the entry record
// of the list files, the edit-field record in AppInfo/LINInfo.ini [TxInfo]
// LINTxInfo, and AppInfo/LINPlugin.xml with the last entry name and the
// whole current send list. No windows here: the dialog asks for a file name,
// calls these functions and shows the texts they give back.
//
// Names are UTF-8 in the program and GBK bytes (as hexadecimal text) in the
// files. Every file is written through a temporary file and a rename, so a
// failed write leaves the old file as it was.
#ifndef TARVEL_SEND_SENDLISTFILE_H
#define TARVEL_SEND_SENDLISTFILE_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "TxData.h"

#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ != __ORDER_LITTLE_ENDIAN__
#error "the send records are stored in little-endian byte order"
#endif

// ---------------------------------------------------------------------------
// Records

// One send-list entry as the list files keep it: 28 bytes, little-endian.
struct t_TxListRecord {
    uint8_t byID;          // frame identifier as entered
    uint8_t byLen;         // data length 0..8
    uint8_t byData[8];     // data bytes
    uint8_t byCRC;         // checksum sent with the entry's frames
    uint8_t byReserved;    // written as 0, ignored when read
    int32_t nFrameCount;   // frames per entry, 0 = unlimited
    uint32_t nInterval;    // ms between frames
    int32_t bIDInc;        // 0 = off, anything else = on
    int32_t bDataInc;      // 0 = off, anything else = on
};
static_assert(sizeof(t_TxListRecord) == 28, "t_TxListRecord is 28 bytes");
static_assert(offsetof(t_TxListRecord, byCRC) == 10 && offsetof(t_TxListRecord, nFrameCount) == 12 &&
                  offsetof(t_TxListRecord, nInterval) == 16 && offsetof(t_TxListRecord, bIDInc) == 20 &&
                  offsetof(t_TxListRecord, bDataInc) == 24,
              "t_TxListRecord layout");

// The send dialog's edit fields as kept in the settings file: 36 bytes,
// little-endian.
struct t_LinTxInfo {
    uint8_t byReserved;     // written as 0, ignored when read
    uint8_t byPID;          // identifier (edit 1002)
    uint8_t bCustomLen;     // check box 1001; above 1 read as 0
    uint8_t byCustomLen;    // custom length (edit 1003), low 8 bits
    uint8_t byData[8];      // data bytes (edit 1006)
    uint8_t bCustomCRC;     // check box 1004; above 1 read as 0
    uint8_t byCRC;          // custom checksum (edit 1005)
    uint8_t byReserved2[2]; // written as 0
    uint32_t nFrameCount;   // edit 1009
    uint32_t nInterval;     // edit 1011
    uint32_t nSendCount;    // edit 1012
    int32_t bIDInc;         // check box 1010; above 1 read as 0
    int32_t bDataInc;       // check box 1023; above 1 read as 0
};
static_assert(sizeof(t_LinTxInfo) == 36, "t_LinTxInfo is 36 bytes");
static_assert(offsetof(t_LinTxInfo, byPID) == 1 && offsetof(t_LinTxInfo, byData) == 4 &&
                  offsetof(t_LinTxInfo, bCustomCRC) == 12 && offsetof(t_LinTxInfo, byCRC) == 13 &&
                  offsetof(t_LinTxInfo, nFrameCount) == 16 && offsetof(t_LinTxInfo, nInterval) == 20 &&
                  offsetof(t_LinTxInfo, nSendCount) == 24 && offsetof(t_LinTxInfo, bIDInc) == 28 &&
                  offsetof(t_LinTxInfo, bDataInc) == 32,
              "t_LinTxInfo layout");

// Where the records and files live.
extern const char* const LIN_TXINFO_SECTION;  // "TxInfo"
extern const char* const LIN_TXINFO_KEY;      // "LINTxInfo"
extern const char* const LIN_SENDLIST_ROOT;   // "LINSendList"
extern const char* const LIN_SENDLIST_UNIT;   // "SendListUnit"
extern const char* const LIN_PLUGIN_ROOT;     // "LINSend"
extern const char* const LIN_SENDLIST_FILTER; // "发送列表文件(*.sl)|*.sl": both file dialogs (wx form)
extern const char* const LIN_SENDLIST_EXT;    // "sl" (default extension)
extern const char* const LIN_NAME_NONE;       // "None" (name edit when no name is stored)

// The two empty documents a new file starts from.
extern const char* const LIN_SENDLIST_TEMPLATE; // declaration + empty "LINSendList"
extern const char* const LIN_PLUGIN_TEMPLATE;   // declaration + "LINSend" with empty MasterPID, SendData, SendList

// "LINPlugin.xml" in the settings folder beside LinSettingsFile()'s (the
// program's folder, or the user's configuration folder when that cannot be
// written: AppInfoPath.h); the folder may end with a slash.
std::string LinPluginFile(const std::string& strAppFolder);

// What a settings or list file may be beyond what the XML parser checks
// itself (XmlListText.h). The program's own files nest 3 deep and have at
// most 2 attributes on an element; a list of LIN_SEND_LIST_MAX_ENTRIES
// entries with names of 100 GBK bytes takes about 6 MiB.
constexpr int LIN_XML_MAX_ATTRIBUTES = 64;
constexpr std::size_t LIN_XML_MAX_FILE_SIZE = 8 * 1024 * 1024;

// Most entries the send list holds (the dialog's own limit of adding by
// hand); units of a file past it are left out and counted.
constexpr std::size_t LIN_SEND_LIST_MAX_ENTRIES = 20001;

// ---------------------------------------------------------------------------
// Entries and their conversions

// One row of the send list: the entry and its name (UTF-8).
struct t_SendListItem {
    t_TxDataInfo info;
    std::string strName;
};

// The list record of an entry (reserved byte 0).
t_TxListRecord TxDataToListRecord(const t_TxDataInfo& info);

// The entry of a list record, reset (elapsed and sent counts 0, current
// identifier and data the entered ones). A length above 8 is cut to 8. The
// increment flags are taken as they stand (any value but 0 is on); the
// settings reader checks them first with ListRecordCheckFlags.
t_TxDataInfo ListRecordToTxData(const t_TxListRecord& rec);

// The settings reader's check: an increment flag above 1 or below 0 becomes 0.
void ListRecordCheckFlags(t_TxListRecord& rec);

// A record as its 56 upper-case hexadecimal digits, and back. The reader cuts
// the text into pairs from position 0; each pair read as a hexadecimal number
// gives the next byte (a pair that does not start with a hexadecimal digit
// gives 0, a single last character counts as a pair). A shorter value leaves
// the rest of the record 0, a longer one is cut after 28 bytes. Returns
// whether the value was exactly 56 hexadecimal digits.
std::string ListRecordToHex(const t_TxListRecord& rec);
bool ListRecordFromHex(const std::string& hex, t_TxListRecord& rec);

// A name as the hexadecimal digits of its GBK bytes ("Test" -> "54657374",
// "发送" -> "B7A2CBCD", "" -> ""). False (out empty) when the name holds a
// character GBK cannot encode or is not valid UTF-8.
bool SendNameToHex(const std::string& strName, std::string& out);

// The reverse: pairs read as above (a pair without a hexadecimal digit is
// left out), the bytes cut at the first 0 byte, then GBK -> UTF-8. Bytes that
// are not valid GBK become "?", so the name can always be written again; the
// result is false then.
bool SendNameFromHex(const std::string& hex, std::string& out);

// ---------------------------------------------------------------------------
// The dialog's edit fields

// What the dialog's edits and check boxes hold (their members after the data
// exchange). Check states are 0 or 1.
struct t_SendEditValues {
    std::string strPID = "00";                       // edit 1002, two hexadecimal digits
    std::string strData = "11 22 33 44 55 66 77 88"; // edit 1006, at most 24 characters
    int bCustomLen = 0;                              // check box 1001
    unsigned nCustomLen = 8;                         // edit 1003
    int bCustomCRC = 0;                              // check box 1004
    std::string strCRC = "00";                       // edit 1005
    unsigned nFrameCount = 1;                        // edit 1009, 0..65535
    unsigned nInterval = 20;                         // edit 1011, 0..65535
    unsigned nSendCount = 1;                         // edit 1012, 0..65535
    int bIDInc = 0;                                  // check box 1010
    int bDataInc = 0;                                // check box 1023
    std::string strName;                             // edit 1022
};

// Largest value of the frame count, interval and send count edits.
constexpr unsigned LIN_SEND_EDIT_MAX = 65535;

// The data text read as the dialog reads it: the two characters at positions
// 0, 3, 6, ... of the first nChars characters, each read as a hexadecimal
// number, into data[0], data[1], ... (at most 8). Bytes whose pair is missing
// or does not read keep their value. Returns how many bytes were read.
int SendReadDataText(const std::string& strData, std::size_t nChars, uint8_t data[8]);

// The record of the edits. Bytes the texts do not supply (an identifier or
// checksum that does not read as hexadecimal, data bytes missing from a short
// text) keep their value from `previous`; reserved bytes are 0.
t_LinTxInfo LinTxInfoFromEdits(const t_SendEditValues& edits, const t_LinTxInfo& previous);

// Puts a record read from the settings file into the edits: the flag checks
// (custom length and checksum above 1 -> 0, increments above 1 -> 0), the
// texts "%02X" (data: 8 x "%02X " = 24 characters), the counts and interval
// brought into 0..65535, and the name "None". `rec` is checked in place.
void LinTxInfoToEdits(t_LinTxInfo& rec, t_SendEditValues& edits);

// ---------------------------------------------------------------------------
// Results

enum class SendFileStatus {
    Ok,
    NotFound,          // the file does not exist
    ReadFailed,        // the file could not be read (not a regular file, too large, no permission)
    Binary,            // a 0 byte: not a text file
    BadUtf8,           // read as UTF-8 (its declaration or byte-order mark) but not valid UTF-8
    TooDeep,           // elements nested deeper than the parser follows
    TooManyAttributes, // a tag with more than LIN_XML_MAX_ATTRIBUTES values: refused unparsed
    NotXml,            // not a well-formed document (an empty file included)
    NotWhole,          // the parser stopped before the end: the rest would be lost
    NoRoot,            // no "LINSendList" root: not a send-list file
    NameNotGbk,        // a name holds characters GBK cannot encode
    WriteFailed,       // the file could not be written (the old one is unchanged)
};

// Which operation a result belongs to (what the message says).
enum class SendFileOp { Import, Save, LoadSettings, SaveSettings };

struct SendFileResult {
    SendFileOp op = SendFileOp::Import;
    SendFileStatus status = SendFileStatus::Ok;
    std::string strFile;            // the file concerned
    std::string strReason;          // ReadFailed, WriteFailed: the system's words
    int nLine = 0;                  // where in the file a fault lies (from 1), 0 when not known
    int nXmlError = 0;              // NotXml, TooDeep: the parser's error (tinyxml2::XMLError)
    std::string strNotReplaced;     // LoadSettings: a settings file that did not read was
                                    // left as it is, for this reason
    std::vector<int> badNames;      // NameNotGbk: entries whose names could not be written
                                    // (-1 for the dialog's name text)
    std::vector<int> unreadNames;   // entries read whose names were not valid GBK ("?" for the bytes)
    std::size_t nCutEntries = 0;    // units left out past LIN_SEND_LIST_MAX_ENTRIES
    std::string strKeptAside;       // a settings file that did not parse was renamed to this
    int nIrregularRecords = 0;      // units whose Data value was not 56 hexadecimal digits
    bool bRecordNotWritten = false; // SaveSettings: the edit-field record could not be written
    std::string strIniFile;         // ... to this file
    std::string strRecordReason;    // ... for this reason

    bool Ok() const { return status == SendFileStatus::Ok; }
};

// What the dialog tells the user after one of the operations: empty when
// nothing is told, else the text for a message box (OK button, the
// program's title as caption). Told are: every failed import and save with
// the file and the reason, entries left out past the list's limit, names
// that could not be read or written, a settings file that did not parse and
// was kept aside or left as it was, and a settings file that could not be
// written. A settings file that is missing or cannot be read when the
// dialog is shown is not told (its save says so).
std::string SendFileMessage(const SendFileResult& result);

// ---------------------------------------------------------------------------
// Send-list files

// Reads a send-list file: a regular file of at most LIN_XML_MAX_FILE_SIZE
// bytes (never blocking on a FIFO or a device) that reads as XML
// (XmlListText.h). On
// success `list` is replaced by the file's units, at most
// LIN_SEND_LIST_MAX_ENTRIES of them (the increment flags as they stand). On
// any failure `list` is untouched. The file is never written.
SendFileResult ImportSendList(const std::string& strPath, std::vector<t_SendListItem>& list);

// Writes the list into a send-list file through UpdateFile (FileReplace.h:
// never a read-only or unreadable file, links written through). A valid
// send-list file keeps all its content except its units; a file that is not
// one (missing, not XML or not wholly readable, another root) is replaced by
// a new list file (the user chose to overwrite it). What is written always
// reads back: a text that would not (larger than LIN_XML_MAX_FILE_SIZE, say)
// is not written (WriteFailed with the reason, the old file kept). When a name cannot be encoded nothing is written (status
// NameNotGbk, badNames lists the entries).
SendFileResult SaveSendList(const std::string& strPath, const std::vector<t_SendListItem>& list);

// ---------------------------------------------------------------------------
// The dialog's settings (AppInfo/LINInfo.ini [TxInfo] and AppInfo/LINPlugin.xml)

struct SendSettingsLoad {
    bool bRecordRead = false; // the edits and check boxes were set from the record (name "None")
    bool bNameRead = false;   // strName was set from the file ("None" when it holds none)
    bool bListRead = false;   // `list` was replaced by the file's list
    SendFileResult result;    // about AppInfo/LINPlugin.xml
};

class CSendSettings {
public:
    // strIniFile: the main settings file (LinSettingsFile); strXmlFile:
    // LinPluginFile.
    CSendSettings(std::string strIniFile, std::string strXmlFile);

    // Reads the record into m_txInfoRead and, when it reads, into `edits`;
    // then the name and the list from LINPlugin.xml (increment flags above 1
    // or below 0 read as 0; at most LIN_SEND_LIST_MAX_ENTRIES entries). A
    // LINPlugin.xml that does not parse (or whose root is not "LINSend"), or
    // a regular file above LIN_XML_MAX_FILE_SIZE, is renamed aside and
    // replaced by the template, unless it is read-only (or may not be
    // written): then it is left as it is and the user told
    // (strNotReplaced); a missing one is created from the template (when
    // the folder exists); one that cannot be read at all (no permission, a
    // folder, a FIFO, a device) is left alone. `list` changes only when
    // bListRead is set; pass a scratch list to read without replacing.
    SendSettingsLoad LoadSettings(t_SendEditValues& edits, std::vector<t_SendListItem>& list);

    // Fills m_txInfoWrite from the edits and writes it, then writes the name
    // and the list into LINPlugin.xml (other content kept). Names GBK cannot
    // encode are written empty and reported (NameNotGbk with badNames; the
    // rest is written all the same, so closing never loses the list). A
    // LINPlugin.xml that does not parse is renamed aside once its
    // replacement is made; one that cannot be read or is read-only, or whose
    // new text would not read back (larger than LIN_XML_MAX_FILE_SIZE, say),
    // is not written (WriteFailed, with the reason). Both files are written
    // through UpdateFile.
    SendFileResult SaveSettings(const t_SendEditValues& edits, const std::vector<t_SendListItem>& list);

    const std::string& GetIniFile() const { return m_strIniFile; }
    const std::string& GetXmlFile() const { return m_strXmlFile; }

    t_LinTxInfo m_txInfoWrite; // last record written (its bytes carry over where the edits give none)
    t_LinTxInfo m_txInfoRead;  // last record read

private:
    std::string m_strIniFile;
    std::string m_strXmlFile;
};

#endif

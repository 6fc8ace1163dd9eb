#include "SendListFile.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include <sys/stat.h>
#include <unistd.h>

#include "AppInfoPath.h"
#include "FileReplace.h"
#include "LinOpInfo.h"
#include "LinRibbonRules.h"
#include "ProfileIni.h"
#include "TextCodec.h"
#include "XmlListText.h"

const char* const LIN_TXINFO_SECTION = "TxInfo";
const char* const LIN_TXINFO_KEY = "LINTxInfo";
const char* const LIN_SENDLIST_ROOT = "LINSendList";
const char* const LIN_SENDLIST_UNIT = "SendListUnit";
const char* const LIN_PLUGIN_ROOT = "LINSend";
const char* const LIN_SENDLIST_FILTER = "发送列表文件(*.sl)|*.sl";
const char* const LIN_SENDLIST_EXT = "sl";
const char* const LIN_NAME_NONE = "None";

const char* const LIN_SENDLIST_TEMPLATE = "<?xml version=\"1.0\" ?><LINSendList />";
const char* const LIN_PLUGIN_TEMPLATE =
    "<?xml version=\"1.0\" ?><LINSend><MasterPID /><SendData /><SendList /></LINSend>";

namespace {

const char* const kSendData = "SendData";
const char* const kSendList = "SendList";
const char* const kName = "Name";
const char* const kData = "Data";

const char* const kTextNameNotGbkList = "以下条目的名称含有 GBK 编码无法表示的字符，列表未保存：";
const char* const kTextNameNotGbkSettings = "以下名称含有 GBK 编码无法表示的字符，已保存为空名称：";
const char* const kTextDialogName = "输入名称";
const char* const kTextRow = "序号 ";
// Rows a message names; the rest are counted.
constexpr std::size_t kRowsNamed = 10;
const char* const kTextKeptAside = "发送设置文件无法读取，原文件已更名保存为：";
const char* const kTextImportFailed = "无法导入发送列表文件：";
const char* const kTextSaveFailed = "无法保存发送列表文件：";
const char* const kTextSettingsNotSaved = "无法保存发送设置文件：";
const char* const kTextSettingsNotRead = "无法读取发送设置文件：";
const char* const kTextLeftAsIs = "文件保持原样，未更名也未替换：";
const char* const kTextSettingsNotCompleted = "读取发送设置文件时无法写入缺少的部分：";
const char* const kTextNotRenamed = "文件无法更名";
const char* const kTextWouldNotReadBack = "写出的内容无法读回";
const char* const kTextWouldBeTooLarge = "写出的内容将大于 %zu 字节，无法再读入；原文件保持不变";
const char* const kTextMoreRows = "等共 %zu 项";
const char* const kTextCut = "发送列表最多 %zu 项，文件中其后的 %zu 项未读入。";
const char* const kTextUnreadNames = "以下条目的名称不是有效的 GBK 文本，无法读取的字节显示为“?”：";
const char* const kTextNotFound = "文件不存在";
const char* const kTextBinary = "文件含有 0 字节，不是文本文件（第 %d 行）";
const char* const kTextBadUtf8 = "文件按 UTF-8 编码读取，但第 %d 行含有无效的 UTF-8 字节";
const char* const kTextTooManyAttributes = "一个标记中的属性值超过 %d 个";
const char* const kTextNotXml = "不是有效的 XML 文件：%s";
const char* const kTextNotXmlAt = "不是有效的 XML 文件：%s（第 %d 行）";
const char* const kTextNotWhole = "第 %d 行有元素之外的结束标记，从这里起的内容无法读取";
const char* const kTextNoRoot = "文件中没有发送列表（根元素 LINSendList）";

template <typename... A>
std::string Format(const char* fmt, A... args)
{
    char buf[512];
    std::snprintf(buf, sizeof buf, fmt, args...);
    return buf;
}

std::string ByteHex(uint8_t b)
{
    static const char digits[] = "0123456789ABCDEF";
    return std::string{digits[b >> 4], digits[b & 0x0F]};
}

std::string BytesToHex(const uint8_t* p, std::size_t n)
{
    std::string out;
    out.reserve(n * 2);
    for (std::size_t i = 0; i < n; ++i) out += ByteHex(p[i]);
    return out;
}

// The pairs of a hexadecimal value, each read as "%x" reads it (false when
// the pair holds no number).
template <typename F>
void ForEachPair(const std::string& hex, F f)
{
    for (std::size_t pos = 0; pos < hex.size(); pos += 2) {
        uint32_t v;
        bool read = LinParseHex(hex.substr(pos, 2), v);
        if (!f(read, static_cast<uint8_t>(v & 0xFF))) return;
    }
}

bool IsPlainHex(const std::string& s)
{
    return std::all_of(s.begin(), s.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
    });
}

// GBK -> UTF-8 that can always be written again: every byte that does not
// start a GBK character becomes "?" (one conversion for the whole name).
// Each GBK character converts back to its own bytes (the system's GBK table
// has no two codes for one character). False when any byte became "?".
bool GbkToUtf8Lenient(const std::string& gbk, std::string& out)
{
    if (std::all_of(gbk.begin(), gbk.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
        out = gbk; // ASCII reads alike in both
        return true;
    }
    const bool whole = GbkToUtf8Replacing(gbk, out);
    std::string back;
    if (!out.empty() && Utf8ToGbk(out, back)) return whole;
    // Not to be had: the ASCII bytes, "?" for the others.
    out = gbk;
    for (char& c : out)
        if (static_cast<unsigned char>(c) >= 0x80) c = '?';
    return false;
}

// ---------------------------------------------------------------------------
// Reading and writing documents

// Parses a file's text (XmlListText.h). status: Ok, Binary, BadUtf8,
// TooDeep, TooManyAttributes, NotXml or NotWhole (with the line and the
// parser's error in result).
SendFileStatus ParseDocument(const std::string& text, CXmlListDoc& doc, SendFileResult& result)
{
    const XmlTextResult r = ParseXmlText(text, doc, LIN_XML_MAX_ATTRIBUTES);
    result.nLine = r.nLine;
    result.nXmlError = r.nError;
    switch (r.status) {
    case XmlTextStatus::Ok: return SendFileStatus::Ok;
    case XmlTextStatus::HasNul: return SendFileStatus::Binary;
    case XmlTextStatus::BadUtf8: return SendFileStatus::BadUtf8;
    case XmlTextStatus::TooManyAttributes: return SendFileStatus::TooManyAttributes;
    case XmlTextStatus::NotWhole: return SendFileStatus::NotWhole;
    case XmlTextStatus::NotXml: break;
    }
    return r.nError == tinyxml2::XML_ELEMENT_DEPTH_EXCEEDED ? SendFileStatus::TooDeep : SendFileStatus::NotXml;
}

// Reads and parses an XML file: a regular file within the size limit, never
// blocking on it. status: NotFound, ReadFailed (reason in result) or what
// ParseDocument gives.
SendFileStatus LoadDocument(const std::string& path, CXmlListDoc& doc, SendFileResult& result)
{
    std::string text;
    switch (ReadRegularFile(path, LIN_XML_MAX_FILE_SIZE, text, &result.strReason)) {
    case FileReadResult::Missing: return SendFileStatus::NotFound;
    case FileReadResult::Failed: return SendFileStatus::ReadFailed;
    case FileReadResult::Read: break;
    }
    return ParseDocument(text, doc, result);
}

void ParseTemplate(CXmlListDoc& doc, const char* text)
{
    doc.Clear();
    doc.Parse(text);
}

// The document as the program writes it. False when it would not read back
// as a whole document.
bool DocumentText(const CXmlListDoc& doc, std::string& content, std::string& reason)
{
    if (!XmlDocumentText(doc, content, LIN_XML_MAX_ATTRIBUTES)) {
        reason = kTextWouldNotReadBack;
        return false;
    }
    if (content.size() > LIN_XML_MAX_FILE_SIZE) {
        reason = Format(kTextWouldBeTooLarge, LIN_XML_MAX_FILE_SIZE);
        return false;
    }
    return true;
}

// The first child element of that name, appended when missing.
tinyxml2::XMLElement* ChildElement(tinyxml2::XMLNode* parent, const char* name, bool* created = nullptr)
{
    tinyxml2::XMLElement* e = parent->FirstChildElement(name);
    if (created) *created = e == nullptr;
    if (!e) e = parent->InsertEndChild(parent->GetDocument()->NewElement(name))->ToElement();
    return e;
}

// Writes the list's units into parent, replacing its old units and keeping
// everything else. A name GBK cannot encode is written empty and its index
// added to badNames.
void WriteUnits(tinyxml2::XMLElement* parent, const std::vector<t_SendListItem>& list, std::vector<int>& badNames)
{
    for (tinyxml2::XMLElement* e = parent->FirstChildElement(LIN_SENDLIST_UNIT); e;) {
        tinyxml2::XMLElement* next = e->NextSiblingElement(LIN_SENDLIST_UNIT);
        parent->DeleteChild(e);
        e = next;
    }
    for (std::size_t i = 0; i < list.size(); ++i) {
        std::string name;
        if (!SendNameToHex(list[i].strName, name)) badNames.push_back(static_cast<int>(i));
        tinyxml2::XMLElement* unit = parent->InsertNewChildElement(LIN_SENDLIST_UNIT);
        unit->SetAttribute(kData, ListRecordToHex(TxDataToListRecord(list[i].info)).c_str());
        unit->SetAttribute(kName, name.c_str());
    }
}

// Reads the units of parent: the first attribute of each is the record, the
// second the name, whatever their names; a unit without attributes is
// skipped. Units past the list's limit are counted, not read.
std::vector<t_SendListItem> ReadUnits(const tinyxml2::XMLElement* parent, bool checkFlags, SendFileResult& result)
{
    std::vector<t_SendListItem> list;
    for (const tinyxml2::XMLElement* e = parent->FirstChildElement(LIN_SENDLIST_UNIT); e;
         e = e->NextSiblingElement(LIN_SENDLIST_UNIT)) {
        const tinyxml2::XMLAttribute* a = e->FirstAttribute();
        if (!a) continue;
        if (list.size() >= LIN_SEND_LIST_MAX_ENTRIES) {
            ++result.nCutEntries;
            continue;
        }
        t_TxListRecord rec;
        if (!ListRecordFromHex(XmlValue(a->Value()), rec)) ++result.nIrregularRecords;
        if (checkFlags) ListRecordCheckFlags(rec);
        t_SendListItem item;
        item.info = ListRecordToTxData(rec);
        if (const tinyxml2::XMLAttribute* b = a->Next()) {
            if (!SendNameFromHex(XmlValue(b->Value()), item.strName))
                result.unreadNames.push_back(static_cast<int>(list.size()));
        }
        list.push_back(std::move(item));
    }
    return list;
}

// The text of a settings document for an update of path. With setAside, a
// file standing there (it did not read as a settings document) is renamed
// aside once the text is made.
bool SettingsText(const CXmlListDoc& doc, bool setAside, FileReadResult state, const std::string& path,
                  std::string& content, std::string& why, SendFileResult& result)
{
    if (!DocumentText(doc, content, why)) return false;
    if (setAside && state == FileReadResult::Read) {
        result.strKeptAside = KeepFileAside(ResolveLinks(path));
        if (result.strKeptAside.empty()) {
            why = kTextNotRenamed;
            return false;
        }
    }
    return true;
}

// Writes a settings document under the folder's lock. With setAside, a file
// standing there is renamed aside (it did not read as a settings document).
bool WriteSettingsDocument(const std::string& path, const CXmlListDoc& doc, bool setAside, SendFileResult& result)
{
    std::string reason;
    const bool ok = UpdateFile(path, LIN_XML_MAX_FILE_SIZE, [&](FileReadResult state, std::string& content,
                                                               std::string& why) {
        return SettingsText(doc, setAside, state, path, content, why, result);
    }, &reason);
    if (!ok) {
        // A file that did not read stays as it is, and says why; a write
        // that would only have completed a readable file fails.
        if (setAside) {
            result.strNotReplaced = reason;
        } else {
            result.status = SendFileStatus::WriteFailed;
            result.strReason = reason;
        }
    }
    return ok;
}

// The parser's errors in the user's words.
const char* XmlErrorText(int error)
{
    using namespace tinyxml2;
    switch (error) {
    case XML_ERROR_PARSING_ELEMENT: return "元素无法解析";
    case XML_ERROR_PARSING_ATTRIBUTE: return "属性无法解析（属性值须加引号，名称不得重复）";
    case XML_ERROR_PARSING_TEXT: return "元素之外有文本";
    case XML_ERROR_PARSING_CDATA: return "CDATA 段没有结束";
    case XML_ERROR_PARSING_COMMENT: return "注释没有结束";
    case XML_ERROR_PARSING_DECLARATION: return "声明或处理指令无法解析";
    case XML_ERROR_PARSING_UNKNOWN: return "以“<!”开头的标记没有结束";
    case XML_ERROR_EMPTY_DOCUMENT: return "文件中没有 XML 内容";
    case XML_ERROR_MISMATCHED_ELEMENT: return "结束标记与开始标记不符";
    case XML_ERROR_PARSING: return "元素没有结束或标记无法解析";
    case XML_ELEMENT_DEPTH_EXCEEDED: return "元素嵌套层数过多";
    default: return "无法解析";
    }
}

// The first rows by name, then how many there are in all.
std::string RowList(const std::vector<int>& rows)
{
    std::string out;
    const std::size_t shown = std::min(rows.size(), kRowsNamed);
    for (std::size_t i = 0; i < shown; ++i) {
        if (i) out += "、";
        out += rows[i] < 0 ? std::string(kTextDialogName) : kTextRow + std::to_string(rows[i]);
    }
    if (shown < rows.size()) out += Format(kTextMoreRows, rows.size());
    return out;
}

// Why a file could not be read, in the user's words.
std::string ReadFaultText(const SendFileResult& r)
{
    switch (r.status) {
    case SendFileStatus::NotFound: return kTextNotFound;
    case SendFileStatus::ReadFailed: return r.strReason;
    case SendFileStatus::Binary: return Format(kTextBinary, r.nLine);
    case SendFileStatus::BadUtf8: return Format(kTextBadUtf8, r.nLine);
    case SendFileStatus::TooManyAttributes: return Format(kTextTooManyAttributes, LIN_XML_MAX_ATTRIBUTES);
    case SendFileStatus::TooDeep:
    case SendFileStatus::NotXml:
        return r.nLine > 0 ? Format(kTextNotXmlAt, XmlErrorText(r.nXmlError), r.nLine)
                           : Format(kTextNotXml, XmlErrorText(r.nXmlError));
    case SendFileStatus::NotWhole: return Format(kTextNotWhole, r.nLine);
    case SendFileStatus::NoRoot: return kTextNoRoot;
    default: return r.strReason;
    }
}

void AddParagraph(std::string& text, const std::string& more)
{
    if (more.empty()) return;
    if (!text.empty()) text += "\n\n";
    text += more;
}

} // namespace

std::string LinPluginFile(const std::string& strAppFolder)
{
    return AppInfoFile(strAppFolder, LIN_PROGRAM_NAME, "LINPlugin.xml");
}

// ---------------------------------------------------------------------------

t_TxListRecord TxDataToListRecord(const t_TxDataInfo& info)
{
    t_TxListRecord rec;
    std::memset(&rec, 0, sizeof rec);
    rec.byID = info.byID;
    rec.byLen = info.byLen;
    std::memcpy(rec.byData, info.byData, sizeof rec.byData);
    rec.byCRC = info.byCRC;
    rec.nFrameCount = info.nFrameCount;
    rec.nInterval = info.nInterval;
    rec.bIDInc = info.bIDInc;
    rec.bDataInc = info.bDataInc;
    return rec;
}

t_TxDataInfo ListRecordToTxData(const t_TxListRecord& rec)
{
    t_TxDataInfo info;
    info.byID = rec.byID;
    info.byLen = std::min<uint8_t>(rec.byLen, 8);
    std::memcpy(info.byData, rec.byData, sizeof info.byData);
    info.byCRC = rec.byCRC;
    info.nFrameCount = rec.nFrameCount;
    info.nInterval = rec.nInterval;
    info.nElapsed = 0;
    info.nSentCount = 0;
    info.byCurID = info.byID;
    std::memcpy(info.byCurData, info.byData, sizeof info.byCurData);
    info.bIDInc = rec.bIDInc;
    info.bDataInc = rec.bDataInc;
    return info;
}

void ListRecordCheckFlags(t_TxListRecord& rec)
{
    if (rec.bIDInc > 1 || rec.bIDInc < 0) rec.bIDInc = 0;
    if (rec.bDataInc > 1 || rec.bDataInc < 0) rec.bDataInc = 0;
}

std::string ListRecordToHex(const t_TxListRecord& rec)
{
    return BytesToHex(reinterpret_cast<const uint8_t*>(&rec), sizeof rec);
}

bool ListRecordFromHex(const std::string& hex, t_TxListRecord& rec)
{
    uint8_t bytes[sizeof(t_TxListRecord)] = {};
    std::size_t n = 0;
    ForEachPair(hex, [&](bool read, uint8_t b) {
        bytes[n++] = read ? b : 0;
        return n < sizeof bytes;
    });
    std::memcpy(&rec, bytes, sizeof rec);
    return hex.size() == 2 * sizeof(t_TxListRecord) && IsPlainHex(hex);
}

bool SendNameToHex(const std::string& strName, std::string& out)
{
    out.clear();
    std::string gbk;
    if (!Utf8ToGbk(strName, gbk)) return false;
    out = BytesToHex(reinterpret_cast<const uint8_t*>(gbk.data()), gbk.size());
    return true;
}

bool SendNameFromHex(const std::string& hex, std::string& out)
{
    std::string gbk;
    ForEachPair(hex, [&](bool read, uint8_t b) {
        if (!read) return true;
        if (b == 0) return false; // the name ends at a 0 byte
        gbk += static_cast<char>(b);
        return true;
    });
    return GbkToUtf8Lenient(gbk, out);
}

// ---------------------------------------------------------------------------

int SendReadDataText(const std::string& strData, std::size_t nChars, uint8_t data[8])
{
    const std::string text = strData.substr(0, std::min(nChars, strData.size()));
    int count = 0;
    for (std::size_t pos = 0, i = 0; pos < text.size() && i < 8; pos += 3, ++i) {
        uint32_t v;
        if (LinParseHex(text.substr(pos, 2), v)) {
            data[i] = static_cast<uint8_t>(v & 0xFF);
            ++count;
        }
    }
    return count;
}

t_LinTxInfo LinTxInfoFromEdits(const t_SendEditValues& edits, const t_LinTxInfo& previous)
{
    t_LinTxInfo rec = previous;
    rec.byReserved = 0;
    rec.byReserved2[0] = rec.byReserved2[1] = 0;
    rec.byPID = LinReadHexByte(edits.strPID, previous.byPID);
    rec.bCustomLen = static_cast<uint8_t>(edits.bCustomLen);
    rec.byCustomLen = static_cast<uint8_t>(edits.nCustomLen & 0xFF);
    SendReadDataText(edits.strData, 23, rec.byData);
    rec.bCustomCRC = static_cast<uint8_t>(edits.bCustomCRC);
    rec.byCRC = LinReadHexByte(edits.strCRC, previous.byCRC);
    rec.nFrameCount = edits.nFrameCount;
    rec.nInterval = edits.nInterval;
    rec.nSendCount = edits.nSendCount;
    rec.bIDInc = edits.bIDInc;
    rec.bDataInc = edits.bDataInc;
    return rec;
}

void LinTxInfoToEdits(t_LinTxInfo& rec, t_SendEditValues& edits)
{
    if (rec.bCustomLen > 1) rec.bCustomLen = 0;
    if (rec.bCustomCRC > 1) rec.bCustomCRC = 0;
    if (rec.bIDInc > 1) rec.bIDInc = 0;
    if (rec.bDataInc > 1) rec.bDataInc = 0;
    edits.strPID = LinHexByteText(rec.byPID);
    edits.bCustomLen = rec.bCustomLen;
    edits.nCustomLen = rec.byCustomLen;
    edits.bCustomCRC = rec.bCustomCRC;
    edits.strCRC = LinHexByteText(rec.byCRC);
    edits.strData.clear();
    for (uint8_t b : rec.byData) edits.strData += LinHexByteText(b) + " ";
    edits.nFrameCount = std::min<uint32_t>(rec.nFrameCount, LIN_SEND_EDIT_MAX);
    edits.nSendCount = std::min<uint32_t>(rec.nSendCount, LIN_SEND_EDIT_MAX);
    edits.nInterval = std::min<uint32_t>(rec.nInterval, LIN_SEND_EDIT_MAX);
    edits.bIDInc = rec.bIDInc != 0;
    edits.bDataInc = rec.bDataInc != 0;
    edits.strName = LIN_NAME_NONE;
}

// ---------------------------------------------------------------------------

std::string SendFileMessage(const SendFileResult& result)
{
    std::string text;
    const bool ok = result.Ok();
    switch (result.op) {
    case SendFileOp::Import:
        if (!ok) text = std::string(kTextImportFailed) + "\n" + result.strFile + "\n" + ReadFaultText(result);
        break;
    case SendFileOp::Save:
        if (result.status == SendFileStatus::NameNotGbk)
            text = std::string(kTextNameNotGbkList) + "\n" + RowList(result.badNames);
        else if (!ok)
            text = std::string(kTextSaveFailed) + "\n" + result.strFile + "\n" + result.strReason;
        break;
    case SendFileOp::LoadSettings:
        if (!result.strNotReplaced.empty())
            text = std::string(kTextSettingsNotRead) + "\n" + result.strFile + "\n" + ReadFaultText(result) + "\n" +
                   kTextLeftAsIs + result.strNotReplaced;
        else if (result.status == SendFileStatus::WriteFailed)
            text = std::string(kTextSettingsNotCompleted) + "\n" + result.strFile + "\n" + result.strReason;
        break;
    case SendFileOp::SaveSettings:
        if (result.bRecordNotWritten)
            text = std::string(kTextSettingsNotSaved) + "\n" + result.strIniFile + "\n" + result.strRecordReason;
        if (result.status == SendFileStatus::WriteFailed)
            AddParagraph(text, std::string(kTextSettingsNotSaved) + "\n" + result.strFile + "\n" + result.strReason);
        else if (!result.badNames.empty())
            AddParagraph(text, std::string(kTextNameNotGbkSettings) + "\n" + RowList(result.badNames));
        break;
    }
    if (result.nCutEntries > 0)
        AddParagraph(text, Format(kTextCut, LIN_SEND_LIST_MAX_ENTRIES, result.nCutEntries));
    if (!result.unreadNames.empty())
        AddParagraph(text, std::string(kTextUnreadNames) + "\n" + RowList(result.unreadNames));
    if (!result.strKeptAside.empty()) {
        // Shown: why the file did not read.
        const bool why = result.op == SendFileOp::LoadSettings && !result.Ok() &&
                         result.status != SendFileStatus::WriteFailed;
        AddParagraph(text, std::string(kTextKeptAside) + "\n" + result.strKeptAside +
                               (why ? "\n" + ReadFaultText(result) : std::string()));
    }
    return text;
}

SendFileResult ImportSendList(const std::string& strPath, std::vector<t_SendListItem>& list)
{
    SendFileResult result;
    result.op = SendFileOp::Import;
    result.strFile = strPath;
    CXmlListDoc doc;
    result.status = LoadDocument(strPath, doc, result);
    if (!result.Ok()) return result;
    const tinyxml2::XMLElement* root = doc.FirstChildElement(LIN_SENDLIST_ROOT);
    if (!root) {
        result.status = SendFileStatus::NoRoot;
        return result;
    }
    list = ReadUnits(root, false, result);
    return result;
}

SendFileResult SaveSendList(const std::string& strPath, const std::vector<t_SendListItem>& list)
{
    SendFileResult result;
    result.op = SendFileOp::Save;
    result.strFile = strPath;
    for (std::size_t i = 0; i < list.size(); ++i) {
        std::string hex;
        if (!SendNameToHex(list[i].strName, hex)) result.badNames.push_back(static_cast<int>(i));
    }
    if (!result.badNames.empty()) {
        result.status = SendFileStatus::NameNotGbk;
        return result;
    }

    const bool written = UpdateFile(strPath, LIN_XML_MAX_FILE_SIZE, [&](FileReadResult state, std::string& content,
                                                                         std::string& why) {
        CXmlListDoc doc;
        SendFileResult scratch;
        const SendFileStatus loaded =
            state == FileReadResult::Read ? ParseDocument(content, doc, scratch) : SendFileStatus::NotFound;
        // A file that is not a wholly readable send-list file (not XML, or a
        // document of another kind, which would otherwise end with two
        // roots) is replaced whole: the user chose to overwrite it.
        if (loaded != SendFileStatus::Ok ||
            (!doc.FirstChildElement(LIN_SENDLIST_ROOT) && doc.RootElement() != nullptr))
            ParseTemplate(doc, LIN_SENDLIST_TEMPLATE);
        std::vector<int> unused;
        WriteUnits(ChildElement(&doc, LIN_SENDLIST_ROOT), list, unused);
        return DocumentText(doc, content, why);
    }, &result.strReason);
    if (!written) result.status = SendFileStatus::WriteFailed;
    return result;
}

// ---------------------------------------------------------------------------

CSendSettings::CSendSettings(std::string strIniFile, std::string strXmlFile)
    : m_strIniFile(std::move(strIniFile)), m_strXmlFile(std::move(strXmlFile))
{
    std::memset(&m_txInfoWrite, 0, sizeof m_txInfoWrite);
    std::memset(&m_txInfoRead, 0, sizeof m_txInfoRead);
}

SendSettingsLoad CSendSettings::LoadSettings(t_SendEditValues& edits, std::vector<t_SendListItem>& list)
{
    SendSettingsLoad load;
    SendFileResult& result = load.result;
    result.op = SendFileOp::LoadSettings;
    result.strFile = m_strXmlFile;

    t_LinTxInfo rec;
    if (GetPrivateProfileStruct(LIN_TXINFO_SECTION, LIN_TXINFO_KEY, &rec, sizeof rec, m_strIniFile)) {
        LinTxInfoToEdits(rec, edits);
        m_txInfoRead = rec;
        load.bRecordRead = true;
    }

    // Nothing is read from a settings folder that cannot be trusted (the
    // record above told nothing either: the main window named the folder).
    if (!IsTrustedFolder(FolderOf(m_strXmlFile), &result.strReason)) {
        result.status = SendFileStatus::ReadFailed;
        return load;
    }
    CXmlListDoc doc;
    result.status = LoadDocument(m_strXmlFile, doc, result);
    if (result.status == SendFileStatus::ReadFailed) {
        // A regular file too large to be a settings document (an old
        // program kept any list) is kept aside and started again, unless
        // the user made it read-only; anything else that cannot be read is
        // not ours to move.
        struct stat st;
        if (::stat(m_strXmlFile.c_str(), &st) != 0 || !S_ISREG(st.st_mode) ||
            static_cast<unsigned long long>(st.st_size) <= LIN_XML_MAX_FILE_SIZE)
            return load;
        if (!MayReplaceFile(m_strXmlFile, result.strNotReplaced)) return load;
        result.strKeptAside = KeepFileAside(ResolveLinks(m_strXmlFile));
        if (result.strKeptAside.empty()) {
            result.strNotReplaced = kTextNotRenamed;
            return load;
        }
        ParseTemplate(doc, LIN_PLUGIN_TEMPLATE);
        WriteSettingsDocument(m_strXmlFile, doc, false, result);
        return load;
    }
    std::error_code ec;
    if (result.status == SendFileStatus::NotFound &&
        !std::filesystem::is_directory(std::filesystem::path(m_strXmlFile).parent_path(), ec))
        return load; // no settings folder: nothing to read, nothing made here
    tinyxml2::XMLElement* root = result.Ok() ? doc.FirstChildElement(LIN_PLUGIN_ROOT) : nullptr;
    const bool otherRoot = result.Ok() && !root && doc.RootElement() != nullptr;
    if (!result.Ok() || otherRoot) {
        // Start again from the template; what was there is kept aside.
        const bool setAside = result.status != SendFileStatus::NotFound;
        ParseTemplate(doc, LIN_PLUGIN_TEMPLATE);
        WriteSettingsDocument(m_strXmlFile, doc, setAside, result);
        return load;
    }
    if (!root) {
        // A document with no element at all: give it its root.
        ChildElement(&doc, LIN_PLUGIN_ROOT);
        WriteSettingsDocument(m_strXmlFile, doc, false, result);
        return load;
    }

    bool created = false;
    tinyxml2::XMLElement* sendData = ChildElement(root, kSendData, &created);
    edits.strName.clear();
    if (!created) {
        if (const tinyxml2::XMLAttribute* a = sendData->FirstAttribute()) {
            if (!SendNameFromHex(XmlValue(a->Value()), edits.strName)) result.unreadNames.push_back(-1);
        }
    }
    if (edits.strName.empty()) edits.strName = LIN_NAME_NONE;
    load.bNameRead = true;

    tinyxml2::XMLElement* sendList = ChildElement(root, kSendList, &created);
    if (created) {
        WriteSettingsDocument(m_strXmlFile, doc, false, result);
        return load;
    }
    list = ReadUnits(sendList, true, result);
    load.bListRead = true;
    return load;
}

SendFileResult CSendSettings::SaveSettings(const t_SendEditValues& edits, const std::vector<t_SendListItem>& list)
{
    SendFileResult result;
    result.op = SendFileOp::SaveSettings;
    result.strFile = m_strXmlFile;
    result.strIniFile = m_strIniFile;

    m_txInfoWrite = LinTxInfoFromEdits(edits, m_txInfoWrite);
    result.bRecordNotWritten = !WritePrivateProfileStruct(LIN_TXINFO_SECTION, LIN_TXINFO_KEY, &m_txInfoWrite,
                                                          sizeof m_txInfoWrite, m_strIniFile, &result.strRecordReason);

    // The folder is there when the record could be written; make sure of it
    // for the document too, and that it may be written.
    if (!MakeSettingsFolder(FolderOf(m_strXmlFile), result.strReason)) {
        result.status = SendFileStatus::WriteFailed;
        return result;
    }

    std::vector<int> badNames;
    const bool written = UpdateFile(m_strXmlFile, LIN_XML_MAX_FILE_SIZE, [&](FileReadResult state,
                                                                            std::string& content, std::string& why) {
        badNames.clear();
        CXmlListDoc doc;
        SendFileResult scratch;
        const SendFileStatus loaded =
            state == FileReadResult::Read ? ParseDocument(content, doc, scratch) : SendFileStatus::NotFound;
        tinyxml2::XMLElement* root = loaded == SendFileStatus::Ok ? doc.FirstChildElement(LIN_PLUGIN_ROOT) : nullptr;
        const bool setAside = loaded != SendFileStatus::Ok || (!root && doc.RootElement() != nullptr);
        if (setAside) ParseTemplate(doc, LIN_PLUGIN_TEMPLATE);
        root = ChildElement(&doc, LIN_PLUGIN_ROOT);
        std::string nameHex;
        if (!SendNameToHex(edits.strName, nameHex)) badNames.push_back(-1);
        ChildElement(root, kSendData)->SetAttribute(kName, nameHex.c_str());
        WriteUnits(ChildElement(root, kSendList), list, badNames);
        return SettingsText(doc, setAside, state, m_strXmlFile, content, why, result);
    }, &result.strReason);
    result.badNames = badNames;
    if (!written) result.status = SendFileStatus::WriteFailed;
    return result;
}

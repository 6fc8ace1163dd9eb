#include "SendListFile.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <tinyxml.h>

#include "FileReplace.h"
#include "LinRibbonRules.h"
#include "ProfileIni.h"
#include "TextCodec.h"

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
const char* const kTextKeptAside = "发送设置文件无法读取，原文件已更名保存为：";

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

// GBK -> UTF-8, every byte that does not start a GBK character turned into
// U+FFFD. False when any was.
bool GbkToUtf8Lenient(const std::string& gbk, std::string& out)
{
    if (GbkToUtf8(gbk, out)) return true;
    out.clear();
    std::string piece;
    for (std::size_t i = 0; i < gbk.size();) {
        unsigned char c = static_cast<unsigned char>(gbk[i]);
        if (c < 0x80) {
            out += static_cast<char>(c);
            ++i;
        } else if (i + 1 < gbk.size() && GbkToUtf8(gbk.substr(i, 2), piece)) {
            out += piece;
            i += 2;
        } else {
            out += "\xEF\xBF\xBD";
            ++i;
        }
    }
    return false;
}

// ---------------------------------------------------------------------------
// Reading and writing documents

// A character after "<" that makes the parser read an element: a letter,
// "_" or any byte from 127 on.
bool StartsName(char c)
{
    unsigned char u = static_cast<unsigned char>(c);
    return u >= 127 || u == '_' || (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z');
}

// Whether the elements of an XML text nest deeper than limit. Counts the way
// the parser will descend, erring on the deep side: every "<" followed by a
// name opens a level until its end tag or "/>"; comments and CDATA sections
// are skipped whole, other "<" up to the next ">".
bool NestsDeeperThan(const std::string& s, int limit)
{
    const std::size_t n = s.size();
    int depth = 0;
    std::size_t i = 0;
    auto skipPast = [&](std::size_t from, const char* end) {
        std::size_t p = s.find(end, from);
        return p == std::string::npos ? n : p + std::strlen(end);
    };
    while (i < n) {
        if (s[i] != '<') {
            ++i;
            continue;
        }
        if (s.compare(i, 4, "<!--") == 0) {
            i = skipPast(i + 4, "-->");
        } else if (s.compare(i, 9, "<![CDATA[") == 0) {
            i = skipPast(i + 9, "]]>");
        } else if (i + 1 < n && s[i + 1] == '/') {
            if (depth > 0) --depth;
            i = skipPast(i + 2, ">");
        } else if (i + 1 < n && !StartsName(s[i + 1])) {
            // "<?", "<!..." and any other "<" that does not start a name:
            // read up to the next ">", quotes or not.
            i = skipPast(i + 1, ">");
        } else if (i + 1 >= n) {
            break;
        } else {
            if (++depth > limit) return true;
            std::size_t j = i + 1;
            char quote = 0;
            for (; j < n; ++j) {
                char c = s[j];
                if (quote) {
                    if (c == quote) quote = 0;
                } else if (c == '"' || c == '\'') {
                    quote = c;
                } else if (c == '>') {
                    break;
                }
            }
            if (j < n && s[j - 1] == '/') --depth;
            i = j + 1;
        }
    }
    return false;
}

// Reads and parses an XML file. status: Ok, NotFound, ReadFailed, TooDeep or
// NotXml.
SendFileStatus LoadDocument(const std::string& path, TiXmlDocument& doc)
{
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) return ec ? SendFileStatus::ReadFailed : SendFileStatus::NotFound;
    if (std::filesystem::is_directory(path, ec)) return SendFileStatus::ReadFailed;
    std::ifstream in(path, std::ios::binary);
    if (!in) return SendFileStatus::ReadFailed;
    std::ostringstream ss;
    ss << in.rdbuf();
    if (in.bad()) return SendFileStatus::ReadFailed;
    const std::string text = ss.str();
    if (NestsDeeperThan(text, LIN_XML_MAX_DEPTH)) return SendFileStatus::TooDeep;
    doc.Parse(text.c_str(), nullptr, TIXML_DEFAULT_ENCODING);
    return doc.Error() ? SendFileStatus::NotXml : SendFileStatus::Ok;
}

void ParseTemplate(TiXmlDocument& doc, const char* text)
{
    doc.Clear();
    doc.ClearError();
    doc.Parse(text, nullptr, TIXML_DEFAULT_ENCODING);
}

// The document as TinyXML saves it, written through a temporary file.
bool SaveDocument(const TiXmlDocument& doc, const std::string& path)
{
    char* buf = nullptr;
    std::size_t len = 0;
    FILE* fp = ::open_memstream(&buf, &len);
    if (!fp) return false;
    bool ok = doc.SaveFile(fp);
    ok = (std::fclose(fp) == 0) && ok;
    std::string content;
    if (buf) content.assign(buf, len);
    std::free(buf);
    return ok && ReplaceFileContent(path, content);
}

// The first child element of that name, appended when missing.
TiXmlElement* ChildElement(TiXmlNode* parent, const char* name, bool* created = nullptr)
{
    TiXmlElement* e = parent->FirstChildElement(name);
    if (created) *created = e == nullptr;
    if (!e) e = parent->LinkEndChild(new TiXmlElement(name))->ToElement();
    return e;
}

// Writes the list's units into parent, replacing its old units and keeping
// everything else. A name GBK cannot encode is written empty and its index
// added to badNames.
void WriteUnits(TiXmlElement* parent, const std::vector<t_SendListItem>& list, std::vector<int>& badNames)
{
    for (TiXmlElement* e = parent->FirstChildElement(LIN_SENDLIST_UNIT); e;) {
        TiXmlElement* next = e->NextSiblingElement(LIN_SENDLIST_UNIT);
        parent->RemoveChild(e);
        e = next;
    }
    for (std::size_t i = 0; i < list.size(); ++i) {
        std::string name;
        if (!SendNameToHex(list[i].strName, name)) badNames.push_back(static_cast<int>(i));
        TiXmlElement* unit = parent->LinkEndChild(new TiXmlElement(LIN_SENDLIST_UNIT))->ToElement();
        unit->SetAttribute(kData, ListRecordToHex(TxDataToListRecord(list[i].info)));
        unit->SetAttribute(kName, name);
    }
}

// Reads the units of parent: the first attribute of each is the record, the
// second the name, whatever their names; a unit without attributes is
// skipped.
std::vector<t_SendListItem> ReadUnits(const TiXmlElement* parent, bool checkFlags, SendFileResult& result)
{
    std::vector<t_SendListItem> list;
    for (const TiXmlElement* e = parent->FirstChildElement(LIN_SENDLIST_UNIT); e;
         e = e->NextSiblingElement(LIN_SENDLIST_UNIT)) {
        const TiXmlAttribute* a = e->FirstAttribute();
        if (!a) continue;
        t_TxListRecord rec;
        if (!ListRecordFromHex(a->ValueStr(), rec)) ++result.nIrregularRecords;
        if (checkFlags) ListRecordCheckFlags(rec);
        t_SendListItem item;
        item.info = ListRecordToTxData(rec);
        if (const TiXmlAttribute* b = a->Next()) {
            if (!SendNameFromHex(b->ValueStr(), item.strName)) ++result.nUndecodedNames;
        }
        list.push_back(std::move(item));
    }
    return list;
}

std::string RowList(const std::vector<int>& rows)
{
    std::string out;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (i) out += "、";
        out += rows[i] < 0 ? std::string(kTextDialogName) : kTextRow + std::to_string(rows[i]);
    }
    return out;
}

// A settings document that does not parse is moved out of the way (never
// overwritten). False when it exists and could not be moved.
bool SetAside(const std::string& path, SendFileStatus status, SendFileResult& result)
{
    if (status == SendFileStatus::NotFound) return true;
    result.strKeptAside = KeepFileAside(path);
    return !result.strKeptAside.empty();
}

} // namespace

std::string LinPluginFile(const std::string& strAppFolder)
{
    std::string path = strAppFolder;
    if (!path.empty() && path.back() != '/') path += '/';
    return path + "AppInfo/LINPlugin.xml";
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
    if (!result.badNames.empty()) {
        if (result.status == SendFileStatus::NameNotGbk)
            text = std::string(kTextNameNotGbkList) + "\n" + RowList(result.badNames);
        else if (result.status == SendFileStatus::Ok)
            text = std::string(kTextNameNotGbkSettings) + "\n" + RowList(result.badNames);
    }
    if (!result.strKeptAside.empty()) {
        if (!text.empty()) text += "\n\n";
        text += std::string(kTextKeptAside) + "\n" + result.strKeptAside;
    }
    return text;
}

SendFileResult ImportSendList(const std::string& strPath, std::vector<t_SendListItem>& list)
{
    SendFileResult result;
    result.strFile = strPath;
    TiXmlDocument doc;
    result.status = LoadDocument(strPath, doc);
    if (!result.Ok()) return result;
    const TiXmlElement* root = doc.FirstChildElement(LIN_SENDLIST_ROOT);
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
    result.strFile = strPath;
    for (std::size_t i = 0; i < list.size(); ++i) {
        std::string hex;
        if (!SendNameToHex(list[i].strName, hex)) result.badNames.push_back(static_cast<int>(i));
    }
    if (!result.badNames.empty()) {
        result.status = SendFileStatus::NameNotGbk;
        return result;
    }

    TiXmlDocument doc;
    SendFileStatus loaded = LoadDocument(strPath, doc);
    if (loaded == SendFileStatus::ReadFailed) {
        // Never replace what could not be looked at.
        result.status = SendFileStatus::ReadFailed;
        return result;
    }
    // A file that is not a send-list file (not XML, or a document of another
    // kind, which would otherwise end with two roots) is replaced whole: the
    // user chose to overwrite it.
    if (loaded != SendFileStatus::Ok ||
        (!doc.FirstChildElement(LIN_SENDLIST_ROOT) && doc.RootElement() != nullptr))
        ParseTemplate(doc, LIN_SENDLIST_TEMPLATE);
    TiXmlElement* root = ChildElement(&doc, LIN_SENDLIST_ROOT);
    std::vector<int> unused;
    WriteUnits(root, list, unused);
    if (!SaveDocument(doc, strPath)) result.status = SendFileStatus::WriteFailed;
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
    result.strFile = m_strXmlFile;

    t_LinTxInfo rec;
    if (GetPrivateProfileStruct(LIN_TXINFO_SECTION, LIN_TXINFO_KEY, &rec, sizeof rec, m_strIniFile)) {
        LinTxInfoToEdits(rec, edits);
        m_txInfoRead = rec;
        load.bRecordRead = true;
    }

    TiXmlDocument doc;
    result.status = LoadDocument(m_strXmlFile, doc);
    TiXmlElement* root = result.Ok() ? doc.FirstChildElement(LIN_PLUGIN_ROOT) : nullptr;
    bool otherRoot = result.Ok() && !root && doc.RootElement() != nullptr;
    if (result.status == SendFileStatus::ReadFailed) return load; // not ours to replace
    if (!result.Ok() || otherRoot) {
        // Start again from the template; what was there is kept aside.
        if (otherRoot) result.status = SendFileStatus::NoRoot;
        if (SetAside(m_strXmlFile, result.status, result)) {
            ParseTemplate(doc, LIN_PLUGIN_TEMPLATE);
            SaveDocument(doc, m_strXmlFile);
        }
        return load;
    }
    if (!root) {
        // A document with no element at all: give it its root.
        ChildElement(&doc, LIN_PLUGIN_ROOT);
        if (!SaveDocument(doc, m_strXmlFile)) result.status = SendFileStatus::WriteFailed;
        return load;
    }

    bool created = false;
    TiXmlElement* sendData = ChildElement(root, kSendData, &created);
    edits.strName.clear();
    if (!created) {
        if (const TiXmlAttribute* a = sendData->FirstAttribute()) {
            if (!SendNameFromHex(a->ValueStr(), edits.strName)) ++result.nUndecodedNames;
        }
    }
    if (edits.strName.empty()) edits.strName = LIN_NAME_NONE;
    load.bNameRead = true;

    TiXmlElement* sendList = ChildElement(root, kSendList, &created);
    if (created) {
        if (!SaveDocument(doc, m_strXmlFile)) result.status = SendFileStatus::WriteFailed;
        return load;
    }
    list = ReadUnits(sendList, true, result);
    load.bListRead = true;
    return load;
}

SendFileResult CSendSettings::SaveSettings(const t_SendEditValues& edits, const std::vector<t_SendListItem>& list)
{
    SendFileResult result;
    result.strFile = m_strXmlFile;

    m_txInfoWrite = LinTxInfoFromEdits(edits, m_txInfoWrite);
    bool recordWritten = WritePrivateProfileStruct(LIN_TXINFO_SECTION, LIN_TXINFO_KEY, &m_txInfoWrite,
                                                   sizeof m_txInfoWrite, m_strIniFile);

    result.bRecordNotWritten = !recordWritten;

    TiXmlDocument doc;
    SendFileStatus loaded = LoadDocument(m_strXmlFile, doc);
    if (loaded == SendFileStatus::ReadFailed) {
        result.status = SendFileStatus::WriteFailed; // not ours to replace
        return result;
    }
    TiXmlElement* root = loaded == SendFileStatus::Ok ? doc.FirstChildElement(LIN_PLUGIN_ROOT) : nullptr;
    if (loaded != SendFileStatus::Ok || (!root && doc.RootElement() != nullptr)) {
        if (!SetAside(m_strXmlFile, loaded == SendFileStatus::Ok ? SendFileStatus::NoRoot : loaded, result)) {
            result.status = SendFileStatus::WriteFailed;
            return result;
        }
        ParseTemplate(doc, LIN_PLUGIN_TEMPLATE);
    }
    root = ChildElement(&doc, LIN_PLUGIN_ROOT);

    std::string nameHex;
    if (!SendNameToHex(edits.strName, nameHex)) result.badNames.push_back(-1);
    ChildElement(root, kSendData)->SetAttribute(kName, nameHex);
    WriteUnits(ChildElement(root, kSendList), list, result.badNames);

    // The folder is there when the record could be written; make sure of it
    // for the document too.
    std::error_code ec;
    std::filesystem::path dir = std::filesystem::path(m_strXmlFile).parent_path();
    if (!dir.empty()) std::filesystem::create_directories(dir, ec);
    if (!SaveDocument(doc, m_strXmlFile)) result.status = SendFileStatus::WriteFailed;
    return result;
}

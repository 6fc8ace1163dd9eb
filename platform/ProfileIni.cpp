#include "ProfileIni.h"

#include "ErrorText.h"
#include "FileReplace.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string_view>
#include <vector>

#include <sys/stat.h>

namespace {

const char kHexDigits[] = "0123456789ABCDEF";

int HexValue(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string_view Trim(std::string_view s)
{
    std::size_t b = 0, e = s.size();
    while (b < e && IsBlank(s[b])) ++b;
    while (e > b && IsBlank(s[e - 1])) --e;
    return s.substr(b, e - b);
}

bool SameName(std::string_view a, std::string_view b)
{
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        unsigned char x = static_cast<unsigned char>(a[i]);
        unsigned char y = static_cast<unsigned char>(b[i]);
        if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

// One line of the file as offsets into its content: [begin, textEnd) is the
// text, [textEnd, end) its line end ("\r\n", "\n", or nothing for a last line
// without one). The text of the first line leaves out a UTF-8 byte-order mark.
struct Line {
    std::size_t begin = 0, textEnd = 0, end = 0;
    bool HasEol() const { return end > textEnd; }
};

// Walks the lines of a content one by one, without copying it.
class LineReader {
public:
    explicit LineReader(const std::string& content) : m_content(content) {}

    bool Next(Line& line)
    {
        if (m_pos >= m_content.size()) return false;
        line.begin = m_pos;
        if (m_pos == 0 && m_content.compare(0, 3, "\xEF\xBB\xBF") == 0) line.begin = 3;
        const std::size_t nl = m_content.find('\n', m_pos);
        if (nl == std::string::npos) {
            line.textEnd = line.end = m_content.size();
        } else {
            line.textEnd = nl;
            if (line.textEnd > line.begin && m_content[line.textEnd - 1] == '\r') --line.textEnd;
            line.end = nl + 1;
        }
        if (line.textEnd < line.begin) line.textEnd = line.begin; // a lone byte-order mark
        m_pos = line.end;
        return true;
    }

    std::string_view Text(const Line& line) const
    {
        return std::string_view(m_content).substr(line.begin, line.textEnd - line.begin);
    }

private:
    const std::string& m_content;
    std::size_t m_pos = 0;
};

bool SectionName(std::string_view text, std::string_view& name)
{
    std::string_view t = Trim(text);
    if (t.empty() || t[0] != '[') return false;
    std::size_t close = t.find(']');
    name = Trim(t.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1));
    return true;
}

bool KeyValue(std::string_view text, std::string_view& key, std::string_view& value)
{
    std::size_t eq = text.find('=');
    if (eq == std::string_view::npos) return false;
    key = Trim(text.substr(0, eq));
    value = Trim(text.substr(eq + 1));
    return true;
}

// Where [section] key stands in a content, found in one pass.
struct KeyPlace {
    bool sectionFound = false;
    bool keyFound = false;
    Line keyLine;          // the key's line, when found
    std::size_t insertAt = 0; // end of the section's last non-blank line (or of its header)
    bool insertNeedsEol = false; // that line has no line end of its own
    std::string eol;       // the file's first line end, "" when it has none
};

KeyPlace FindKey(const std::string& content, std::string_view section, std::string_view key)
{
    KeyPlace place;
    LineReader reader(content);
    Line line;
    bool inSection = false;
    std::string_view name, k, v;
    while (reader.Next(line)) {
        if (place.eol.empty() && line.HasEol())
            place.eol = content.substr(line.textEnd, line.end - line.textEnd);
        const std::string_view text = reader.Text(line);
        if (SectionName(text, name)) {
            if (inSection) break; // the section ends here
            if (SameName(name, section)) {
                inSection = place.sectionFound = true;
                place.insertAt = line.end;
                place.insertNeedsEol = !line.HasEol();
            }
            continue;
        }
        if (!inSection) continue;
        if (KeyValue(text, k, v) && SameName(k, key)) {
            place.keyFound = true;
            place.keyLine = line;
            break;
        }
        if (!Trim(text).empty()) {
            place.insertAt = line.end;
            place.insertNeedsEol = !line.HasEol();
        }
    }
    // The line end for new lines is the file's own; keep looking past the
    // point where the search stopped only when none was seen yet.
    while (place.eol.empty() && reader.Next(line))
        if (line.HasEol()) place.eol = content.substr(line.textEnd, line.end - line.textEnd);
    return place;
}

} // namespace

std::string FolderOf(const std::string& file)
{
    const std::filesystem::path dir = std::filesystem::path(file).parent_path();
    return dir.empty() ? std::string(".") : dir.string();
}

bool MakeSettingsFolder(const std::string& folder, std::string& reason)
{
    if (!IsTrustedFolder(folder, &reason)) return false;
    // Folder by folder, each made 0755 (less the umask), so that none is
    // writable by others: a folder the program made itself always passes.
    std::filesystem::path made;
    for (const auto& part : std::filesystem::path(folder)) {
        made /= part;
        if (part.empty() || part == "." || part == "..") continue;
        if (::mkdir(made.c_str(), 0755) != 0 && errno != EEXIST) {
            reason = SystemErrorText(errno);
            return false;
        }
    }
    // What stands there now is checked again: a name another user took
    // meanwhile is not written into.
    return IsTrustedFolder(folder, &reason);
}

std::string ProfileEncodeStruct(const void* data, std::size_t size)
{
    const unsigned char* p = static_cast<const unsigned char*>(data);
    std::string out;
    out.reserve(size * 2 + 2);
    unsigned sum = 0;
    for (std::size_t i = 0; i < size; ++i) {
        out += kHexDigits[p[i] >> 4];
        out += kHexDigits[p[i] & 0x0F];
        sum += p[i];
    }
    out += kHexDigits[(sum >> 4) & 0x0F];
    out += kHexDigits[sum & 0x0F];
    return out;
}

bool ProfileDecodeStruct(const std::string& text, void* data, std::size_t size)
{
    if (text.size() != size * 2 + 2) return false;
    std::vector<unsigned char> bytes(size + 1);
    for (std::size_t i = 0; i < size + 1; ++i) {
        int hi = HexValue(text[2 * i]);
        int lo = HexValue(text[2 * i + 1]);
        if (hi < 0 || lo < 0) return false;
        bytes[i] = static_cast<unsigned char>(hi << 4 | lo);
    }
    unsigned sum = 0;
    for (std::size_t i = 0; i < size; ++i) sum += bytes[i];
    if ((sum & 0xFF) != bytes[size]) return false;
    if (size > 0) std::memcpy(data, bytes.data(), size);
    return true;
}

bool GetPrivateProfileStruct(const std::string& section, const std::string& key,
                             void* data, std::size_t size, const std::string& file,
                             std::string* pUnreadable)
{
    std::string content, reason;
    if (pUnreadable) pUnreadable->clear();
    if (!IsTrustedFolder(FolderOf(file), &reason)) {
        if (pUnreadable) *pUnreadable = reason;
        return false;
    }
    switch (ReadRegularFile(file, kProfileMaxFileSize, content, &reason)) {
    case FileReadResult::Read:
        break;
    case FileReadResult::Failed:
        if (pUnreadable) *pUnreadable = reason;
        return false;
    default:
        return false;
    }
    const KeyPlace place = FindKey(content, section, key);
    if (!place.keyFound) return false;
    std::string_view k, v;
    KeyValue(std::string_view(content).substr(place.keyLine.begin, place.keyLine.textEnd - place.keyLine.begin), k, v);
    return ProfileDecodeStruct(std::string(v), data, size);
}

bool WritePrivateProfileStruct(const std::string& section, const std::string& key,
                               const void* data, std::size_t size, const std::string& file,
                               std::string* pReason)
{
    std::string reasonStore;
    std::string& reason = pReason ? *pReason : reasonStore;
    reason.clear();
    if (!MakeSettingsFolder(FolderOf(file), reason)) return false;
    const std::string keyLine = key + "=" + ProfileEncodeStruct(data, size);
    return UpdateFile(file, kProfileMaxFileSize, [&](FileReadResult, std::string& content, std::string&) {
        const KeyPlace place = FindKey(content, section, key);
        // New lines take the file's own line ends; a new file gets CR LF like
        // the files the Windows program writes.
        const std::string eol = place.eol.empty() ? "\r\n" : place.eol;
        std::string out;
        out.reserve(content.size() + keyLine.size() + section.size() + 8);
        if (place.keyFound) {
            out.append(content, 0, place.keyLine.begin);
            out += keyLine;
            out.append(content, place.keyLine.textEnd, std::string::npos);
        } else if (place.sectionFound) {
            out.append(content, 0, place.insertAt);
            if (place.insertNeedsEol) out += eol;
            out += keyLine;
            out += eol;
            out.append(content, place.insertAt, std::string::npos);
        } else {
            out = content;
            if (!out.empty() && out.back() != '\n') out += eol;
            out += "[" + section + "]" + eol + keyLine + eol;
        }
        content.swap(out);
        return true;
    }, &reason);
}

std::string ProfileFileMessage(const std::string& lead, const std::string& file, const std::string& reason)
{
    std::string text = lead + "\n" + file;
    if (!reason.empty()) text += "\n" + reason;
    return text;
}

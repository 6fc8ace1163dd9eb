#include "ProfileIni.h"

#include "FileReplace.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Read-modify-write of a settings file is one operation per process.
std::mutex g_profileLock;

const char kHexDigits[] = "0123456789ABCDEF";

int HexValue(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string Trim(const std::string& s)
{
    std::size_t b = 0, e = s.size();
    while (b < e && IsBlank(s[b])) ++b;
    while (e > b && IsBlank(s[e - 1])) --e;
    return s.substr(b, e - b);
}

bool SameName(const std::string& a, const std::string& b)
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

// One line of the file with its own line end ("" for a last line without one).
struct Line {
    std::string text;
    std::string eol;
};

std::vector<Line> SplitLines(const std::string& content)
{
    std::vector<Line> lines;
    std::size_t pos = 0;
    while (pos < content.size()) {
        std::size_t nl = content.find('\n', pos);
        Line line;
        if (nl == std::string::npos) {
            line.text = content.substr(pos);
            pos = content.size();
        } else {
            std::size_t end = nl;
            if (end > pos && content[end - 1] == '\r') {
                --end;
                line.eol = "\r\n";
            } else {
                line.eol = "\n";
            }
            line.text = content.substr(pos, end - pos);
            pos = nl + 1;
        }
        lines.push_back(std::move(line));
    }
    return lines;
}

// The text of a line as the parser sees it (a leading UTF-8 byte-order mark
// of the first line left out).
std::string Visible(const std::vector<Line>& lines, std::size_t i)
{
    const std::string& t = lines[i].text;
    if (i == 0 && t.compare(0, 3, "\xEF\xBB\xBF") == 0) return t.substr(3);
    return t;
}

bool SectionName(const std::string& text, std::string& name)
{
    std::string t = Trim(text);
    if (t.empty() || t[0] != '[') return false;
    std::size_t close = t.find(']');
    name = Trim(t.substr(1, close == std::string::npos ? std::string::npos : close - 1));
    return true;
}

bool KeyValue(const std::string& text, std::string& key, std::string& value)
{
    std::size_t eq = text.find('=');
    if (eq == std::string::npos) return false;
    key = Trim(text.substr(0, eq));
    value = Trim(text.substr(eq + 1));
    return true;
}

// Finds [section]: first is the header line, end the line after its last line.
bool FindSection(const std::vector<Line>& lines, const std::string& section,
                 std::size_t& first, std::size_t& end)
{
    std::string name;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (!SectionName(Visible(lines, i), name) || !SameName(name, section)) continue;
        first = i;
        end = i + 1;
        std::string other;
        while (end < lines.size() && !SectionName(Visible(lines, end), other)) ++end;
        return true;
    }
    return false;
}

enum class ReadResult { Missing, Read, Failed };

ReadResult ReadFile(const std::string& file, std::string& content)
{
    std::error_code ec;
    if (!std::filesystem::exists(file, ec)) return ec ? ReadResult::Failed : ReadResult::Missing;
    std::ifstream in(file, std::ios::binary);
    if (!in) return ReadResult::Failed;
    std::ostringstream ss;
    ss << in.rdbuf();
    if (in.bad()) return ReadResult::Failed;
    content = ss.str();
    return ReadResult::Read;
}

} // namespace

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
                             void* data, std::size_t size, const std::string& file)
{
    std::lock_guard<std::mutex> lock(g_profileLock);
    std::string content;
    if (ReadFile(file, content) != ReadResult::Read) return false;
    std::vector<Line> lines = SplitLines(content);
    std::size_t first, end;
    if (!FindSection(lines, section, first, end)) return false;
    std::string k, v;
    for (std::size_t i = first + 1; i < end; ++i) {
        if (KeyValue(Visible(lines, i), k, v) && SameName(k, key))
            return ProfileDecodeStruct(v, data, size);
    }
    return false;
}

bool WritePrivateProfileStruct(const std::string& section, const std::string& key,
                               const void* data, std::size_t size, const std::string& file)
{
    std::lock_guard<std::mutex> lock(g_profileLock);
    std::string content;
    ReadResult rr = ReadFile(file, content);
    if (rr == ReadResult::Failed) return false; // never overwrite what could not be read

    std::vector<Line> lines = SplitLines(content);
    // New lines take the file's own line ends; a new file gets CR LF like
    // the files the Windows program writes.
    std::string eol = "\r\n";
    for (const Line& l : lines) {
        if (!l.eol.empty()) {
            eol = l.eol;
            break;
        }
    }
    const std::string keyLine = key + "=" + ProfileEncodeStruct(data, size);

    std::size_t first, end;
    if (FindSection(lines, section, first, end)) {
        std::string k, v;
        bool replaced = false;
        for (std::size_t i = first + 1; i < end && !replaced; ++i) {
            if (KeyValue(Visible(lines, i), k, v) && SameName(k, key)) {
                lines[i].text = keyLine;
                replaced = true;
            }
        }
        if (!replaced) {
            std::size_t last = end; // after the last non-blank line of the section
            while (last > first + 1 && Trim(Visible(lines, last - 1)).empty()) --last;
            if (lines[last - 1].eol.empty()) lines[last - 1].eol = eol;
            lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(last), Line{keyLine, eol});
        }
    } else {
        if (!lines.empty() && lines.back().eol.empty()) lines.back().eol = eol;
        lines.push_back(Line{"[" + section + "]", eol});
        lines.push_back(Line{keyLine, eol});
    }

    std::string out;
    for (const Line& l : lines) {
        out += l.text;
        out += l.eol;
    }

    // A file the user made read-only stays as it is.
    if (rr == ReadResult::Read && ::access(file.c_str(), W_OK) != 0) return false;

    std::filesystem::path dir = std::filesystem::path(file).parent_path();
    if (!dir.empty()) {
        std::error_code ec;
        std::filesystem::create_directories(dir, ec);
        if (ec) return false;
    }
    return ReplaceFileContent(file, out);
}

// What the saving tests share: a temporary folder, file contents, known
// trace rows, and a workbook as two independent readers see it (FreeXL
// through CXlsWorkbook::Read, and python3-xlrd with formatting_info).
#ifndef TESTS_SAVE_SAVETESTUTIL_H
#define TESTS_SAVE_SAVETESTUTIL_H

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include <unistd.h>

#include "BUSTraceItem.h"
#include "TestFiles.h"
#include "TextCodec.h"

namespace savetest {

// A folder of its own under the system's temporary folder, removed at the end.
class TempDir {
public:
    TempDir()
    {
        std::string tmpl = (std::filesystem::temp_directory_path() / "linsave-XXXXXX").string();
        m_path = ::mkdtemp(&tmpl[0]) ? tmpl : std::string();
    }
    ~TempDir()
    {
        std::error_code ec;
        std::filesystem::remove_all(m_path, ec);
    }
    std::string operator/(const std::string& name) const { return m_path + "/" + name; }
    const std::string& Path() const { return m_path; }

private:
    std::string m_path;
};

inline bool Exists(const std::string& path)
{
    return std::filesystem::exists(path);
}

inline std::string Gbk(const std::string& utf8)
{
    std::string out;
    Utf8ToGbk(utf8, out);
    return out;
}

// Row with all seven texts as given.
inline CBUSTraceItem Row(const std::string& index, const std::string& time, const std::string& dir,
                         const std::string& pid, const std::string& len, const std::string& data,
                         const std::string& crc)
{
    CBUSTraceItem r;
    r.m_strIndex = index;
    r.m_strTime = time;
    r.m_strDirection = dir;
    r.m_strPID = pid;
    r.m_strLength = len;
    r.m_strData = data;
    r.m_strChecksum = crc;
    return r;
}

// A received frame of n data bytes made from the seed, as the trace shows it.
inline CBUSTraceItem FrameRow(int seed, int nBytes, bool bSend = false)
{
    tLinMsg msg{};
    msg.byID = static_cast<uint8_t>(seed & 0x3F);
    msg.byLen = static_cast<uint8_t>(nBytes);
    for (int i = 0; i < nBytes; ++i)
        msg.byData[i] = static_cast<uint8_t>(seed * 7 + i);
    msg.byCRC = static_cast<uint8_t>(seed ^ 0x5A);
    CBUSTraceItem r;
    r.SetFrame(msg, bSend);
    return r;
}

inline std::string Unhex(const std::string& hex)
{
    std::string out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return out;
}

// A workbook as xlrd reads it.
struct XlrdBook {
    bool bOk = false;
    struct Sheet {
        std::string name;
        int nRows = 0;
        int nCols = 0;
        std::map<int, std::string> colFormat;                 // column -> format text
        std::map<std::pair<int, int>, std::string> text;      // (row, col) -> value text
        std::map<std::pair<int, int>, int> type;              // (row, col) -> xlrd type
        std::map<std::pair<int, int>, std::string> format;    // (row, col) -> format text
        std::map<std::pair<int, int>, std::string> colour;    // (row, col) -> rrggbb
        std::vector<std::tuple<int, int, int, int>> merged;
    };
    std::vector<Sheet> sheets;
};

inline XlrdBook ReadWithXlrd(const std::string& path)
{
    XlrdBook book;
    const std::string cmd = std::string("/usr/bin/python3 '") + XLS_DUMP_SCRIPT + "' '" + path + "' 2>&1";
    FILE* p = ::popen(cmd.c_str(), "r");
    if (!p)
        return book;
    std::string all;
    char buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0)
        all.append(buf, n);
    const int rc = ::pclose(p);
    if (rc != 0) {
        std::fprintf(stderr, "xlrd: %s\n", all.substr(0, 2000).c_str());
        return book;
    }
    std::istringstream in(all);
    std::string line;
    while (std::getline(in, line)) {
        std::vector<std::string> f;
        std::string field;
        std::istringstream ls(line);
        while (std::getline(ls, field, '\t'))
            f.push_back(field);
        if (f.empty())
            continue;
        if (f[0] == "S") {
            XlrdBook::Sheet s;
            s.name = Unhex(f[2]);
            s.nRows = std::stoi(f[3]);
            s.nCols = std::stoi(f[4]);
            book.sheets.push_back(s);
            continue;
        }
        XlrdBook::Sheet& s = book.sheets[static_cast<size_t>(std::stoi(f[1]))];
        if (f[0] == "K") {
            s.colFormat[std::stoi(f[2])] = Unhex(f.size() > 3 ? f[3] : "");
        } else if (f[0] == "M") {
            s.merged.emplace_back(std::stoi(f[2]), std::stoi(f[3]), std::stoi(f[4]), std::stoi(f[5]));
        } else if (f[0] == "C") {
            const auto key = std::make_pair(std::stoi(f[2]), std::stoi(f[3]));
            s.type[key] = std::stoi(f[4]);
            s.text[key] = Unhex(f.size() > 5 ? f[5] : "");
            s.format[key] = Unhex(f.size() > 6 ? f[6] : "");
        } else if (f[0] == "F") {
            s.colour[std::make_pair(std::stoi(f[2]), std::stoi(f[3]))] = f[4];
        }
    }
    book.bOk = true;
    return book;
}

} // namespace savetest

#endif

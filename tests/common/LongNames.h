// File names at the file system's limit (255 bytes), for tables of save
// cases: every length from 248 to 255 bytes, in ASCII and in Chinese
// characters (three bytes each in UTF-8, padded with ASCII to the length).
#ifndef TESTS_COMMON_LONGNAMES_H
#define TESTS_COMMON_LONGNAMES_H

#include <cstddef>
#include <string>
#include <vector>

// A name of exactly `bytes` bytes ending in ext.
inline std::string LongName(std::size_t bytes, const std::string& ext, bool bChinese)
{
    std::string name;
    const std::string ch = bChinese ? "文" : "a";
    while (name.size() + ch.size() + ext.size() <= bytes) name += ch;
    while (name.size() + ext.size() < bytes) name += 'b';
    return name + ext;
}

// Every length from 248 to 255 bytes, ASCII and Chinese.
inline std::vector<std::string> LongNames(const std::string& ext)
{
    std::vector<std::string> names;
    for (std::size_t n = 248; n <= 255; ++n)
        for (bool bChinese : {false, true}) names.push_back(LongName(n, ext, bChinese));
    return names;
}

#endif

/*
 * Derives the program's version text and folders. Both folder helpers go through CutProgramFolder,
 * so a path with no slash past position 0 yields "/" and "/Styles/".
 */
#include "TarvelShell.h"

#include <unistd.h>

#include <cstdio>
#include <vector>

const char* const TARVEL_TITLE = "Ostrel";

std::string FormatVersionText(uint32_t nVersion)
{
    char buf[64];
    // 2305 reads 2.30.5: the middle field holds the tens and hundreds digits.
    std::snprintf(buf, sizeof buf, "版本 %u.%02u.%u", nVersion / 1000, (nVersion % 1000) / 10, nVersion % 10);
    return buf;
}

std::string CutProgramFolder(const std::string& strPath)
{
    const std::string::size_type pos = strPath.rfind('/');
    if (pos == std::string::npos || pos < 1)
        return std::string();
    return strPath.substr(0, pos);
}

std::string AppFolderOf(const std::string& strPath)
{
    return CutProgramFolder(strPath) + "/";
}

std::string StylesFolderOf(const std::string& strPath)
{
    return CutProgramFolder(strPath) + "/Styles/";
}

std::string ReadProgramPath()
{
    // The link's length is not known beforehand: grow until it fits.
    std::vector<char> buf(512);
    for (;;) {
        const ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size());
        if (n < 0)
            return std::string();
        // readlink adds no terminating zero and fills the whole buffer when it cuts the path, so
        // only a shorter length proves the path complete.
        if (static_cast<size_t>(n) < buf.size())
            return std::string(buf.data(), static_cast<size_t>(n));
        if (buf.size() >= (1u << 20))
            return std::string();
        buf.resize(buf.size() * 2);
    }
}

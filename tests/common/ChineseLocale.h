// A Chinese locale (zh_CN.UTF-8, with C.utf8 beside it) built for a test in
// a folder of its own: a child that sets LOCPATH to that folder and LANG to
// zh_CN.UTF-8 runs in Chinese, whatever locales the machine has installed.
#ifndef TESTS_COMMON_CHINESELOCALE_H
#define TESTS_COMMON_CHINESELOCALE_H

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

// Builds the locale into folder (made when missing); false when it cannot be
// built here (no localedef, no locale sources).
inline bool BuildChineseLocale(const std::filesystem::path& folder)
{
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    std::filesystem::copy("/usr/lib/locale/C.utf8", folder / "C.utf8", std::filesystem::copy_options::recursive, ec);
    const std::string build = "localedef -i zh_CN -f UTF-8 '" + (folder / "zh_CN.UTF-8").string() + "' >/dev/null 2>&1";
    return !ec && std::system(build.c_str()) == 0;
}

// In a child: the user's language is Chinese, through the locales of folder.
inline void UseChineseLocaleFrom(const std::filesystem::path& folder)
{
    ::setenv("LOCPATH", folder.c_str(), 1);
    ::setenv("LANG", "zh_CN.UTF-8", 1);
    ::unsetenv("LC_ALL");
    ::unsetenv("LC_MESSAGES");
    ::unsetenv("LANGUAGE");
}

#endif

#include "AppInfoPath.h"

#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string WithSlash(std::string path)
{
    if (path.empty() || path.back() != '/')
        path += '/';
    return path;
}

bool IsDir(const std::string& path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool CanWriteDir(const std::string& path)
{
    return IsDir(path) && ::access(path.c_str(), W_OK | X_OK) == 0;
}

std::string UserConfigFolder()
{
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    if (xdg && *xdg == '/')
        return WithSlash(xdg);
    const char* home = std::getenv("HOME");
    return WithSlash(home && *home ? home : "/tmp") + ".config/";
}

} // namespace

std::string AppDataRoot(const std::string& programFolder, const std::string& programName)
{
    std::string folder = WithSlash(programFolder);
    std::string appInfo = folder + "AppInfo";
    if (IsDir(appInfo) ? CanWriteDir(appInfo) : CanWriteDir(folder))
        return folder;
    return UserConfigFolder() + programName + "/";
}

std::string AppInfoFile(const std::string& programFolder, const std::string& programName,
                        const std::string& fileName)
{
    return AppDataRoot(programFolder, programName) + "AppInfo/" + fileName;
}

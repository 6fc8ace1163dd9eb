/*
 * Chooses the folder a program writes its own files under, preferring its own folder and falling
 * back to the user's configuration folder. AppInfoFile appends to AppDataRoot, whose fallback goes
 * through UserConfigFolder and then UserHomeFolder.
 */
#include "AppInfoPath.h"

#include <cstdlib>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

std::string WithSlash(std::string path)
{
    // An empty path becomes "/", so an unknown home folder gives "/.config/".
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
    // Creating entries in a folder needs search (X) as well as write permission.
    return IsDir(path) && ::access(path.c_str(), W_OK | X_OK) == 0;
}

std::string UserConfigFolder()
{
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    // A relative or empty value is ignored, as if unset.
    if (xdg && *xdg == '/')
        return WithSlash(xdg);
    return WithSlash(UserHomeFolder()) + ".config/";
}

} // namespace

std::string UserHomeFolder()
{
    const char* home = std::getenv("HOME");
    if (home && *home == '/') return home;
    // Without $HOME: the running user's entry in the password database,
    // never a folder every user shares.
    std::vector<char> buf(16384);
    struct passwd pw;
    struct passwd* found = nullptr;
    // A zero return with found null means there is no entry for the user.
    if (::getpwuid_r(::geteuid(), &pw, buf.data(), buf.size(), &found) == 0 && found && found->pw_dir &&
        found->pw_dir[0] == '/')
        return found->pw_dir;
    return std::string();
}

std::string AppDataRoot(const std::string& programFolder, const std::string& programName)
{
    std::string folder = WithSlash(programFolder);
    std::string appInfo = folder + "AppInfo";
    // An existing AppInfo must itself be writable; a missing one needs a writable parent so it can
    // be created.
    if (IsDir(appInfo) ? CanWriteDir(appInfo) : CanWriteDir(folder))
        return folder;
    return UserConfigFolder() + programName + "/";
}

std::string AppInfoFile(const std::string& programFolder, const std::string& programName,
                        const std::string& fileName)
{
    return AppDataRoot(programFolder, programName) + "AppInfo/" + fileName;
}

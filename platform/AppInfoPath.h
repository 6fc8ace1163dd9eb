// Where a program keeps its settings files (and other files it writes for
// itself, such as downloads): "AppInfo/" next to the program when that place
// can be written (a build, a portable copy), else under the user's
// configuration folder, "$XDG_CONFIG_HOME/<program>/AppInfo/" (by default
// "~/.config/<program>/AppInfo/"), since an installed program's folder
// belongs to root. "~" is $HOME, or without it the running user's home in
// the password database: never a folder all users share such as /tmp.
//
// Wherever it lies, the settings folder is used only when it passes the
// folder-trust rule (IsTrustedFolder, FileReplace.h): the settings records
// (ProfileIni.h) and the program's other settings files are neither read nor
// written in a folder reached through another user's link, nor in one of
// another user or that others may write.
#ifndef PLATFORM_APPINFOPATH_H
#define PLATFORM_APPINFOPATH_H

#include <string>

// The running user's home folder: $HOME when it is an absolute path, else
// the password database's entry for the effective user; "" when neither
// knows one.
std::string UserHomeFolder();

// The folder above "AppInfo/" for a program: programFolder itself when
// "AppInfo/" there exists and can be written, or does not exist and
// programFolder can be written; else "<config>/<programName>/". Always ends
// with '/'. programFolder may end with '/' or not.
std::string AppDataRoot(const std::string& programFolder, const std::string& programName);

// AppDataRoot(...) + "AppInfo/" + fileName.
std::string AppInfoFile(const std::string& programFolder, const std::string& programName,
                        const std::string& fileName);

#endif

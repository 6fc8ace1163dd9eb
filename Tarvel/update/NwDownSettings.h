// Settings of the download-and-update feature: the FTP server, its login,
// the remote names and the public key that downloaded files are checked
// against. Kept in "AppInfo/NwSoftDown.ini" (UTF-8 text):
//   [Server]  Address, Port, User, Password, NameEncoding, RequireTLS
//   [Files]   AppRemoteFile, DevRemoteFile
//   [Signature] PublicKey (64 hexadecimal digits of an Ed25519 key; empty: none)
#ifndef TARVEL_NWDOWNSETTINGS_H
#define TARVEL_NWDOWNSETTINGS_H

#include <string>

#include "FileReplace.h"

struct t_NwServerInfo {
    std::string strServer;            // host name or address
    int nPort = 21;
    std::string strUser;
    std::string strPassword;          // never logged or shown
    std::string strNameEncoding = "GBK"; // how the server spells file names
    bool bRequireTLS = false;         // login and data only over TLS (explicit FTPS, certificate checked)
};

struct t_NwDownSettings {
    t_NwServerInfo server;
    std::string strAppRemoteFile = "/Ostrel安装.exe";
    std::string strDevRemoteFile = "/Fennick.qxa";
    std::string strPublicKey;         // hexadecimal text as stored
};

// File name of the settings inside "AppInfo/".
extern const char* const kNwDownSettingsFile;

// Reads the settings; keys that are missing keep the values of `out`. Only a
// regular file of at most 1 MiB is read, and never blocking; the reason a
// file could not be read goes to *pReason.
FileReadResult LoadNwDownSettings(const std::string& strFile, t_NwDownSettings& out,
                                  std::string* pReason = nullptr);

// What the download dialog says at a click when the settings of strFile
// (the full path where the program looks for them) were not read, given how
// LoadNwDownSettings ended: "找不到下载设置文件 <file>" for a missing file,
// "无法读取下载设置文件 <file>: <reason>" for one that could not be read;
// "" when they were read. No download starts while it is not "".
std::string NwDownSettingsError(const std::string& strFile, FileReadResult read, const std::string& strReason);

// Writes the settings (the file is readable by its owner only, as it holds
// the password). False when the file cannot be written.
bool SaveNwDownSettings(const std::string& strFile, const t_NwDownSettings& in);

#endif

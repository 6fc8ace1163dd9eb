#include "NwDownSettings.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>

#include "ProfileIni.h"

const char* const kNwDownSettingsFile = "NwSoftDown.ini";

namespace {

std::string Trim(const std::string& s)
{
    const size_t b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos)
        return "";
    const size_t e = s.find_last_not_of(" \t\r\n");
    return s.substr(b, e - b + 1);
}

std::string Lower(std::string s)
{
    for (char& c : s)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return s;
}

} // namespace

FileReadResult LoadNwDownSettings(const std::string& strFile, t_NwDownSettings& out, std::string* pReason)
{
    // As every settings file: in a folder no other user may change or
    // redirect, a regular file of limited size, opened without ever blocking
    // (a FIFO or a device is refused, not waited on).
    std::string text;
    if (!IsTrustedFolder(FolderOf(strFile), pReason))
        return FileReadResult::Failed;
    const FileReadResult read = ReadRegularFile(strFile, kProfileMaxFileSize, text, pReason);
    if (read != FileReadResult::Read)
        return read;
    std::istringstream in(text);
    std::map<std::string, std::string> values; // "section/key" in lower case
    std::string line, section;
    while (std::getline(in, line)) {
        line = Trim(line);
        if (line.empty() || line[0] == ';' || line[0] == '#')
            continue;
        if (line.front() == '[' && line.back() == ']') {
            section = Lower(Trim(line.substr(1, line.size() - 2)));
            continue;
        }
        const size_t eq = line.find('=');
        if (eq == std::string::npos)
            continue;
        values[section + "/" + Lower(Trim(line.substr(0, eq)))] = Trim(line.substr(eq + 1));
    }
    auto take = [&](const char* key, std::string& field) {
        auto it = values.find(key);
        if (it != values.end())
            field = it->second;
    };
    take("server/address", out.server.strServer);
    take("server/user", out.server.strUser);
    take("server/password", out.server.strPassword);
    take("server/nameencoding", out.server.strNameEncoding);
    take("files/appremotefile", out.strAppRemoteFile);
    take("files/devremotefile", out.strDevRemoteFile);
    take("signature/publickey", out.strPublicKey);
    auto tls = values.find("server/requiretls");
    if (tls != values.end())
        out.server.bRequireTLS = tls->second == "1";
    auto port = values.find("server/port");
    if (port != values.end()) {
        char* end = nullptr;
        const long n = std::strtol(port->second.c_str(), &end, 10);
        if (end && *end == '\0' && n > 0 && n < 65536)
            out.server.nPort = int(n);
    }
    return FileReadResult::Read;
}

std::string NwDownSettingsError(const std::string& strFile, FileReadResult read, const std::string& strReason)
{
    switch (read) {
    case FileReadResult::Missing:
        return "找不到下载设置文件 " + strFile;
    case FileReadResult::Failed:
        return "无法读取下载设置文件 " + strFile + ": " + strReason;
    default:
        return std::string();
    }
}

bool SaveNwDownSettings(const std::string& strFile, const t_NwDownSettings& in)
{
    std::ostringstream os;
    os << "[Server]\nAddress=" << in.server.strServer << "\nPort=" << in.server.nPort
       << "\nUser=" << in.server.strUser << "\nPassword=" << in.server.strPassword
       << "\nNameEncoding=" << in.server.strNameEncoding << "\nRequireTLS=" << (in.server.bRequireTLS ? 1 : 0)
       << "\n\n[Files]\nAppRemoteFile="
       << in.strAppRemoteFile << "\nDevRemoteFile=" << in.strDevRemoteFile
       << "\n\n[Signature]\nPublicKey=" << in.strPublicKey << "\n";
    const std::string text = os.str();
    std::error_code ec;
    const std::filesystem::path path(strFile);
    if (path.has_parent_path())
        std::filesystem::create_directories(path.parent_path(), ec);
    // A new file is made empty and owner-only first, so that the password
    // is never readable by others; the content then replaces it as a whole
    // by the rule of every settings file (an existing file keeps its
    // permissions, a read-only one is left alone, a link is written through).
    const int fd = ::open(strFile.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    const bool created = fd >= 0;
    if (created)
        ::close(fd);
    if (!UpdateFile(strFile, kProfileMaxFileSize, [&text](FileReadResult, std::string& content, std::string&) {
            content = text;
            return true;
        })) {
        if (created)
            ::unlink(strFile.c_str());
        return false;
    }
    return true;
}

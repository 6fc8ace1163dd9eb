// What can sit at a path a program reads or writes, for tables of file
// cases: each kind is made at a path. An action that could block on one (a
// FIFO) runs on a watchdog (Watchdog.h).
#ifndef TESTS_COMMON_PATHKINDS_H
#define TESTS_COMMON_PATHKINDS_H

#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "TestFiles.h"

enum class PathKind {
    Regular,      // a regular file with the given content
    Missing,      // nothing
    Fifo,         // a FIFO
    Folder,       // a folder
    LinkToDevice, // a symbolic link to /dev/zero
    ReadOnly,     // a regular file with the content, mode 0444
    TooLarge,     // a regular file of the given size (content repeated)
    Link,         // a symbolic link to a regular file with the content beside it ("<name>.target")
};

inline const char* PathKindName(PathKind k)
{
    switch (k) {
    case PathKind::Regular: return "regular";
    case PathKind::Missing: return "missing";
    case PathKind::Fifo: return "FIFO";
    case PathKind::Folder: return "folder";
    case PathKind::LinkToDevice: return "link to /dev/zero";
    case PathKind::ReadOnly: return "read-only";
    case PathKind::TooLarge: return "too large";
    case PathKind::Link: return "link";
    }
    return "?";
}

// The file a Link kind points to.
inline std::filesystem::path LinkTarget(const std::filesystem::path& path)
{
    return path.string() + ".target";
}

// Makes the kind at path (whatever stood there is removed first).
inline void MakePathKind(const std::filesystem::path& path, PathKind kind, const std::string& content,
                         std::size_t largeSize = 0)
{
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
    std::filesystem::remove_all(LinkTarget(path), ec);
    switch (kind) {
    case PathKind::Regular: WriteAll(path, content); break;
    case PathKind::Missing: break;
    case PathKind::Fifo: ::mkfifo(path.c_str(), 0644); break;
    case PathKind::Folder: std::filesystem::create_directories(path); break;
    case PathKind::LinkToDevice: std::filesystem::create_symlink("/dev/zero", path); break;
    case PathKind::ReadOnly:
        WriteAll(path, content);
        ::chmod(path.c_str(), 0444);
        break;
    case PathKind::TooLarge: {
        std::string big = content;
        while (big.size() < largeSize) big += content.empty() ? std::string(4096, ' ') : content;
        WriteAll(path, big);
        break;
    }
    case PathKind::Link:
        WriteAll(LinkTarget(path), content);
        std::filesystem::create_symlink(LinkTarget(path).filename(), path);
        break;
    }
}

#endif

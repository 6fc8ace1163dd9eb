#include "FileReplace.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool WriteAll(int fd, const std::string& s)
{
    const char* p = s.data();
    std::size_t left = s.size();
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    return true;
}

std::string TooLarge(std::size_t maxSize)
{
    return "file larger than " + std::to_string(maxSize) + " bytes";
}

} // namespace

int OpenRegularFile(const std::string& file, std::size_t maxSize, std::string* pReason, bool* pMissing)
{
    if (pMissing) *pMissing = false;
    int fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        const int err = errno;
        if (pMissing) *pMissing = err == ENOENT;
        if (pReason) *pReason = std::strerror(err);
        return -1;
    }
    struct stat st;
    std::string reason;
    if (::fstat(fd, &st) != 0)
        reason = std::strerror(errno);
    else if (!S_ISREG(st.st_mode))
        reason = "not a regular file";
    else if (static_cast<unsigned long long>(st.st_size) > maxSize)
        reason = TooLarge(maxSize);
    else {
        const int flags = ::fcntl(fd, F_GETFL);
        if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) reason = std::strerror(errno);
    }
    if (!reason.empty()) {
        if (pReason) *pReason = reason;
        ::close(fd);
        return -1;
    }
    return fd;
}

FileReadResult ReadRegularFile(const std::string& file, std::size_t maxSize, std::string& content,
                               std::string* pReason)
{
    bool missing = false;
    const int fd = OpenRegularFile(file, maxSize, pReason, &missing);
    if (fd < 0) return missing ? FileReadResult::Missing : FileReadResult::Failed;
    struct stat st;
    std::string buf;
    if (::fstat(fd, &st) == 0) buf.assign(static_cast<std::size_t>(st.st_size), '\0');
    std::size_t got = 0;
    for (;;) {
        if (got == buf.size()) {
            // The file may have grown since the stat: read on, within the limit.
            if (buf.size() > maxSize) break;
            buf.resize(std::min(buf.size() + 4096, maxSize + 1));
        }
        ssize_t n = ::read(fd, &buf[got], buf.size() - got);
        if (n < 0) {
            if (errno == EINTR) continue;
            if (pReason) *pReason = std::strerror(errno);
            ::close(fd);
            return FileReadResult::Failed;
        }
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    ::close(fd);
    if (got > maxSize) {
        if (pReason) *pReason = TooLarge(maxSize);
        return FileReadResult::Failed;
    }
    buf.resize(got);
    content.swap(buf);
    return FileReadResult::Read;
}

bool ReplaceFileContent(const std::string& file, const std::string& content, std::string* pReason)
{
    std::filesystem::path path(file);
    std::filesystem::path dir = path.parent_path();
    std::string tmpl = (dir.empty() ? std::filesystem::path(".") : dir).string() + "/." +
                       path.filename().string() + ".XXXXXX";
    std::vector<char> name(tmpl.begin(), tmpl.end());
    name.push_back('\0');
    int fd = ::mkstemp(name.data());
    if (fd < 0) {
        if (pReason) *pReason = std::strerror(errno);
        return false;
    }

    mode_t mode;
    struct stat st;
    if (::stat(file.c_str(), &st) == 0) {
        mode = st.st_mode & 07777;
    } else {
        mode_t mask = ::umask(0);
        ::umask(mask);
        mode = 0666 & ~mask;
    }
    bool ok = ::fchmod(fd, mode) == 0 && WriteAll(fd, content) && ::fsync(fd) == 0;
    int err = ok ? 0 : errno;
    if (::close(fd) != 0 && ok) {
        ok = false;
        err = errno;
    }
    if (ok && ::rename(name.data(), file.c_str()) != 0) {
        ok = false;
        err = errno;
    }
    if (!ok) {
        if (pReason) *pReason = std::strerror(err);
        ::unlink(name.data());
    }
    return ok;
}

std::string KeepFileAside(const std::string& file)
{
    for (int i = 0; i < 1000; ++i) {
        std::string aside = file + ".bad" + (i == 0 ? std::string() : std::to_string(i));
        // link() never replaces an existing name; the old name goes after.
        if (::link(file.c_str(), aside.c_str()) == 0) {
            if (::unlink(file.c_str()) != 0) {
                ::unlink(aside.c_str());
                return std::string();
            }
            return aside;
        }
        if (errno == EEXIST) continue;
        // File systems without hard links: rename when the name is free.
        if (errno == EPERM || errno == EOPNOTSUPP || errno == EXDEV) {
            struct stat st;
            if (::lstat(aside.c_str(), &st) == 0) continue;
            if (::rename(file.c_str(), aside.c_str()) == 0) return aside;
        }
        return std::string();
    }
    return std::string();
}

namespace {

// The process's umask, read without changing it (other threads may be
// creating files meanwhile).
mode_t CurrentUmask()
{
    std::string status;
    if (ReadRegularFile("/proc/self/status", 1 << 16, status) == FileReadResult::Read) {
        const std::size_t p = status.find("\nUmask:");
        if (p != std::string::npos) return static_cast<mode_t>(std::strtoul(status.c_str() + p + 7, nullptr, 8)) & 0777;
    }
    return 022;
}

// "DIR/.NAME." plus six random characters.
std::string RandomNameBeside(const std::string& file)
{
    static const char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    static std::atomic<unsigned> s_counter{0};
    const std::filesystem::path path(file);
    const std::filesystem::path dir = path.parent_path();
    std::string name = (dir.empty() ? std::string(".") : dir.string()) + "/." + path.filename().string() + ".";
    std::mt19937 gen(std::random_device{}() ^ (s_counter++ * 2654435761u));
    for (int i = 0; i < 6; ++i) name += kChars[gen() % (sizeof kChars - 1)];
    return name;
}

} // namespace

int OpenTempBeside(const std::string& file, std::string& tempName)
{
    tempName.clear();
    const std::filesystem::path dir = std::filesystem::path(file).parent_path();
    const std::string folder = dir.empty() ? std::string(".") : dir.string();
#ifdef O_TMPFILE
    if (::access("/proc/self/fd", X_OK) == 0) {
        const int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
        if (fd >= 0) return fd;
        // Only file systems without unnamed files go on to a named one.
        if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return -1;
    }
#endif
    for (int i = 0; i < 100; ++i) {
        const std::string name = RandomNameBeside(file);
        const int fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0) {
            tempName = name;
            return fd;
        }
        if (errno != EEXIST) return -1;
    }
    errno = EEXIST;
    return -1;
}

int CloseTempBeside(int fd, std::string& tempName, const std::string& file, bool bKeep)
{
    int err = 0;
    if (bKeep) {
        struct stat st;
        const mode_t mode = ::stat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode) ? (st.st_mode & 07777)
                                                                                 : (0666 & ~CurrentUmask());
        if (::fchmod(fd, mode) != 0 || ::fsync(fd) != 0) err = errno;
    }
    if (!err && bKeep && tempName.empty()) {
        // An unnamed file gets a fresh name of its own first (a name that
        // exists is never taken over), then replaces the target.
        const std::string procName = "/proc/self/fd/" + std::to_string(fd);
        err = EEXIST;
        for (int i = 0; i < 100 && err == EEXIST; ++i) {
            const std::string name = RandomNameBeside(file);
            if (::linkat(AT_FDCWD, procName.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
                tempName = name;
                err = 0;
            } else {
                err = errno;
            }
        }
    }
    if (::close(fd) != 0 && !err && bKeep) err = errno;
    if (!err && bKeep && ::rename(tempName.c_str(), file.c_str()) != 0) err = errno;
    if ((err || !bKeep) && !tempName.empty()) ::unlink(tempName.c_str());
    tempName.clear();
    return err;
}

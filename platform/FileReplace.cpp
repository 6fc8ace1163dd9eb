#include "FileReplace.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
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
    std::string temp;
    const int fd = OpenTempBeside(file, temp);
    if (fd < 0) {
        if (pReason) *pReason = std::strerror(errno);
        return false;
    }
    const bool written = WriteAll(fd, content);
    const int writeErr = written ? 0 : errno;
    const int err = CloseTempBeside(fd, temp, file, written);
    if (!written || err) {
        if (pReason) *pReason = std::strerror(written ? err : writeErr);
        return false;
    }
    return true;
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

std::string ResolveLinks(const std::string& file, std::string* pReason)
{
    std::filesystem::path path(file);
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st;
        if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
            return path.string(); // a file, a folder or nothing: the end of the chain
        std::vector<char> buf(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 255) + 1);
        const ssize_t n = ::readlink(path.c_str(), buf.data(), buf.size());
        if (n < 0 || static_cast<std::size_t>(n) >= buf.size()) {
            if (pReason) *pReason = n < 0 ? std::strerror(errno) : "the link changed while it was read";
            return std::string();
        }
        const std::filesystem::path target(std::string(buf.data(), static_cast<std::size_t>(n)));
        path = target.is_absolute() ? target : path.parent_path() / target;
    }
    if (pReason) *pReason = std::strerror(ELOOP);
    return std::string();
}

namespace {

// An exclusive flock on a folder, released when the object goes. Waits up
// to a few seconds for another holder; a file system without locks is used
// without one.
class FolderLock {
public:
    explicit FolderLock(const std::string& folder)
    {
        m_fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (m_fd < 0) {
            // A folder that may be written but not listed is used without
            // a lock; a missing one fails here as the write would.
            if (errno == EACCES) {
                m_held = true;
                return;
            }
            m_reason = std::strerror(errno);
            return;
        }
        m_held = true;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        for (;;) {
            if (::flock(m_fd, LOCK_EX | LOCK_NB) == 0) return;
            const int err = errno;
            if (err == EINTR) continue;
            if (err != EWOULDBLOCK) return; // no locks here (ENOLCK, EINVAL): go on without
            if (std::chrono::steady_clock::now() >= deadline) {
                m_reason = "another program keeps the folder locked";
                m_held = false;
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    ~FolderLock()
    {
        if (m_fd >= 0) ::close(m_fd); // closing releases the lock
    }
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

    bool Held() const { return m_held; }
    const std::string& Reason() const { return m_reason; }

private:
    int m_fd = -1;
    bool m_held = false;
    std::string m_reason;
};

} // namespace

bool UpdateFile(const std::string& file, std::size_t maxSize, const FileEdit& edit, std::string* pReason)
{
    std::string reasonStore;
    std::string& reason = pReason ? *pReason : reasonStore;
    reason.clear();
    const std::string target = ResolveLinks(file, &reason);
    if (target.empty()) return false;

    FolderLock lock(std::filesystem::path(target).parent_path().string());
    if (!lock.Held()) {
        reason = lock.Reason();
        return false;
    }
    std::string content;
    const FileReadResult rr = ReadRegularFile(target, maxSize, content, &reason);
    if (rr == FileReadResult::Failed) return false; // never replace what could not be read
    if (rr == FileReadResult::Read) {
        // A file the user made read-only stays as it is, whoever runs the
        // program: the write bits are asked, not only access(), which root
        // always passes.
        struct stat st;
        if (::stat(target.c_str(), &st) != 0) {
            reason = std::strerror(errno);
            return false;
        }
        if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) {
            reason = "the file is read-only";
            return false;
        }
        if (::access(target.c_str(), W_OK) != 0) {
            reason = std::strerror(errno);
            return false;
        }
    } else {
        content.clear();
    }
    if (!edit(rr, content, reason)) return false;
    return ReplaceFileContent(target, content, &reason);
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

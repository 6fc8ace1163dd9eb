#include "FileReplace.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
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

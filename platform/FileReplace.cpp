#include "FileReplace.h"

#include "ErrorText.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <thread>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/fsuid.h>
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

} // namespace

const char* const kReasonNotRegular = "不是普通文件";
const char* const kReasonReadOnly = "文件是只读的";
const char* const kReasonForeignLink = "链接属于其他用户，不跟随";
const char* const kReasonForeignFile = "文件属于其他用户，不写入";
const char* const kReasonNotFolder = "不是文件夹";
const char* const kReasonFolderOwner = "文件夹属于其他用户";
const char* const kReasonFolderShared = "文件夹可被其他用户写入";

void (*g_pfnTempNamedHook)(const std::string& tempName) = nullptr;
bool g_bTempNamedOnly = false;

std::string FileTooLargeReason(std::size_t maxSize)
{
    return "文件大于" + std::to_string(maxSize) + "字节";
}

int OpenRegularFile(const std::string& file, std::size_t maxSize, std::string* pReason, bool* pMissing)
{
    if (pMissing) *pMissing = false;
    std::string reason;
    const std::string target = ResolveLinks(file, &reason);
    if (target.empty()) {
        if (pReason) *pReason = reason;
        return -1;
    }
    // The kind is looked at before anything is opened: opening a device
    // may already do something (a serial port raises its lines).
    struct stat seen;
    if (::lstat(target.c_str(), &seen) != 0) {
        const int err = errno;
        if (pMissing) *pMissing = err == ENOENT;
        if (pReason) *pReason = SystemErrorText(err);
        return -1;
    }
    if (!S_ISREG(seen.st_mode)) {
        if (pReason) *pReason = kReasonNotRegular;
        return -1;
    }
    if (static_cast<unsigned long long>(seen.st_size) > maxSize) {
        if (pReason) *pReason = FileTooLargeReason(maxSize);
        return -1;
    }
    // Whatever took the name since (a link, a FIFO) is not followed, not
    // waited on, and told apart from the file looked at.
    const int fd = ::open(target.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        const int err = errno;
        if (pMissing) *pMissing = err == ENOENT;
        if (pReason) *pReason = err == ELOOP ? kReasonNotRegular : SystemErrorText(err);
        return -1;
    }
    struct stat st;
    if (::fstat(fd, &st) != 0)
        reason = SystemErrorText(errno);
    else if (!S_ISREG(st.st_mode) || st.st_dev != seen.st_dev || st.st_ino != seen.st_ino)
        reason = kReasonNotRegular;
    else if (static_cast<unsigned long long>(st.st_size) > maxSize)
        reason = FileTooLargeReason(maxSize);
    else {
        const int flags = ::fcntl(fd, F_GETFL);
        if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) reason = SystemErrorText(errno);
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
    // One byte past the limit tells a file that grew beyond it (no limit:
    // as far as memory goes).
    const std::size_t cap = maxSize < SIZE_MAX ? maxSize + 1 : maxSize;
    std::size_t got = 0;
    for (;;) {
        if (got == buf.size()) {
            // The file may have grown since the stat: read on, within the limit.
            if (got > maxSize || got >= cap) break;
            buf.resize(got + std::min<std::size_t>(4096, cap - got));
        }
        ssize_t n = ::read(fd, &buf[got], buf.size() - got);
        if (n < 0) {
            if (errno == EINTR) continue;
            if (pReason) *pReason = SystemErrorText(errno);
            ::close(fd);
            return FileReadResult::Failed;
        }
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    ::close(fd);
    if (got > maxSize) {
        if (pReason) *pReason = FileTooLargeReason(maxSize);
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
        if (pReason) *pReason = SystemErrorText(errno);
        return false;
    }
    const bool written = WriteAll(fd, content);
    const int writeErr = written ? 0 : errno;
    const int err = CloseTempBeside(fd, temp, file, written);
    if (!written || err) {
        if (pReason) *pReason = SystemErrorText(written ? err : writeErr);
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

namespace {

// The file-system user of this thread (the one the kernel checks).
uid_t FileSystemUid()
{
    return static_cast<uid_t>(::setfsuid(static_cast<uid_t>(-1)));
}

// The kernel's rule for protected links: a link in a sticky folder that
// everybody may write is followed only when it belongs to the follower or
// to the folder's owner. Anything that cannot be looked at is refused.
bool MayFollowLink(const std::filesystem::path& link, const struct stat& linkStat)
{
    if (linkStat.st_uid == FileSystemUid()) return true;
    const std::filesystem::path parent = link.parent_path();
    struct stat folder;
    if (::stat(parent.empty() ? "." : parent.c_str(), &folder) != 0) return false;
    if ((folder.st_mode & (S_ISVTX | S_IWOTH)) != (S_ISVTX | S_IWOTH)) return true;
    return folder.st_uid == linkStat.st_uid;
}

} // namespace

std::string ResolveLinks(const std::string& file, std::string* pReason)
{
    std::filesystem::path path(file);
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st;
        if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
            return path.string(); // a file, a folder or nothing: the end of the chain
        if (!MayFollowLink(path, st)) {
            if (pReason) *pReason = kReasonForeignLink;
            return std::string();
        }
        std::vector<char> buf(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 255) + 1);
        const ssize_t n = ::readlink(path.c_str(), buf.data(), buf.size());
        if (n < 0 || static_cast<std::size_t>(n) >= buf.size()) {
            if (pReason) *pReason = n < 0 ? SystemErrorText(errno) : std::string("链接在读取时被改动");
            return std::string();
        }
        const std::filesystem::path target(std::string(buf.data(), static_cast<std::size_t>(n)));
        path = target.is_absolute() ? target : path.parent_path() / target;
    }
    if (pReason) *pReason = SystemErrorText(ELOOP);
    return std::string();
}

namespace {

// Why another user than the running one (or root) may change what a folder
// holds: it is theirs, or its group or everybody may write it and it is not
// sticky. nullptr when nobody else may.
const char* FolderOpenToOthers(const struct stat& st)
{
    if (st.st_uid != FileSystemUid() && st.st_uid != 0) return kReasonFolderOwner;
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0 && (st.st_mode & S_ISVTX) == 0) return kReasonFolderShared;
    return nullptr;
}

} // namespace

bool IsTrustedFolder(const std::string& folder, std::string* pReason)
{
    const auto refuse = [pReason](const std::filesystem::path& where, const std::string& why) {
        if (pReason) *pReason = where.string() + "：" + why;
        return false;
    };
    std::error_code ec;
    std::filesystem::path start(folder);
    if (start.is_relative()) start = std::filesystem::current_path(ec) / start;
    if (ec) return refuse(folder, SystemErrorText(ec.value()));
    // The components still to walk, the next on top; `cur` is the folder
    // reached so far, free of links.
    std::vector<std::string> todo;
    for (const auto& part : start.relative_path()) todo.insert(todo.begin(), part.string());
    std::filesystem::path cur = start.root_path();
    int hops = 0;
    while (!todo.empty()) {
        const std::string part = todo.back();
        todo.pop_back();
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            cur = cur.parent_path();
            continue;
        }
        const std::filesystem::path next = cur / part;
        struct stat st;
        if (::lstat(next.c_str(), &st) != 0) {
            if (errno == ENOENT) return true; // not there yet: the program makes it
            return refuse(next, SystemErrorText(errno));
        }
        if (S_ISDIR(st.st_mode)) {
            // A folder on the way that another user may change could have
            // what follows it swapped after this check.
            if (const char* why = FolderOpenToOthers(st)) return refuse(next, why);
            cur = next;
            continue;
        }
        if (!S_ISLNK(st.st_mode)) return refuse(next, kReasonNotFolder);
        if (!MayFollowLink(next, st)) return refuse(next, kReasonForeignLink);
        if (++hops > 40) return refuse(next, SystemErrorText(ELOOP));
        const std::filesystem::path target = std::filesystem::read_symlink(next, ec);
        if (ec) return refuse(next, SystemErrorText(ec.value()));
        if (target.is_absolute()) cur = target.root_path();
        std::vector<std::string> parts;
        for (const auto& p : target.relative_path()) parts.push_back(p.string());
        todo.insert(todo.end(), parts.rbegin(), parts.rend());
    }
    struct stat st;
    if (::stat(cur.c_str(), &st) != 0) return refuse(cur, SystemErrorText(errno));
    if (!S_ISDIR(st.st_mode)) return refuse(cur, kReasonNotFolder);
    if (const char* why = FolderOpenToOthers(st)) return refuse(cur, why);
    return true;
}

bool MayWriteExistingFile(const struct stat& folder, const struct stat& file)
{
    if ((folder.st_mode & S_ISVTX) == 0 || (folder.st_mode & (S_IWGRP | S_IWOTH)) == 0) return true;
    if (!S_ISREG(file.st_mode) && !S_ISFIFO(file.st_mode)) return true;
    return file.st_uid == FileSystemUid() || file.st_uid == folder.st_uid;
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
            m_reason = SystemErrorText(errno);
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
                m_reason = "文件夹被其他程序锁定";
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

namespace {

// A file the user made read-only stays as it is, whoever runs the program:
// the write bits are asked, not only access(), which root always passes.
bool TargetWritable(const std::string& target, std::string& reason)
{
    struct stat st;
    if (::stat(target.c_str(), &st) != 0) {
        reason = SystemErrorText(errno);
        return false;
    }
    if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) {
        reason = kReasonReadOnly;
        return false;
    }
    if (::access(target.c_str(), W_OK) != 0) {
        reason = SystemErrorText(errno);
        return false;
    }
    return true;
}

} // namespace

bool MayReplaceFile(const std::string& file, std::string& reason)
{
    reason.clear();
    const std::string target = ResolveLinks(file, &reason);
    return !target.empty() && TargetWritable(target, reason);
}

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
        if (!TargetWritable(target, reason)) return false;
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

// Names of the temporaries beside file: "DIR/.lin-HHHHHHHH-", the digits
// a hash (FNV-1a) of the target's name, so each target finds its own.
std::string TempPrefixBeside(const std::string& file)
{
    const std::filesystem::path path(file);
    const std::filesystem::path dir = path.parent_path();
    std::uint32_t h = 2166136261u;
    for (const char c : path.filename().string()) {
        h ^= static_cast<unsigned char>(c);
        h *= 16777619u;
    }
    char hex[9];
    std::snprintf(hex, sizeof hex, "%08x", static_cast<unsigned>(h));
    return (dir.empty() ? std::string(".") : dir.string()) + "/.lin-" + hex + "-";
}

const char kNameChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr std::size_t kRandomChars = 6;

// The prefix plus six random characters.
std::string RandomNameBeside(const std::string& file)
{
    static std::atomic<unsigned> s_counter{0};
    std::string name = TempPrefixBeside(file);
    std::mt19937 gen(std::random_device{}() ^ (s_counter++ * 2654435761u));
    for (std::size_t i = 0; i < kRandomChars; ++i) name += kNameChars[gen() % (sizeof kNameChars - 1)];
    return name;
}

// Locks a temporary for as long as it is open, so that no other program
// takes it for a leftover. False only when another holds it (a file system
// without locks is used without one).
bool LockTemp(int fd)
{
    for (;;) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
        if (errno == EINTR) continue;
        return errno != EWOULDBLOCK;
    }
}

// Removes the temporaries that killed programs left of replacements of file:
// names of its prefix and six letters or digits, regular files of the
// running user (looked at before they are opened, opened without following
// or blocking, the same file), and none that a program holds locked.
void RemoveLeftoversBeside(const std::string& file)
{
    const std::string prefixPath = TempPrefixBeside(file);
    const std::size_t slash = prefixPath.rfind('/');
    const std::string folder = prefixPath.substr(0, slash);
    const std::string prefix = prefixPath.substr(slash + 1);
    const int dirFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0) return;
    DIR* dir = ::fdopendir(dirFd);
    if (!dir) {
        ::close(dirFd);
        return;
    }
    auto ours = [&](const char* name) {
        const std::size_t len = std::strlen(name);
        if (len != prefix.size() + kRandomChars || prefix.compare(0, prefix.size(), name, prefix.size()) != 0)
            return false;
        for (std::size_t i = prefix.size(); i < len; ++i)
            if (!std::strchr(kNameChars, name[i])) return false;
        return true;
    };
    std::vector<std::string> names;
    while (const dirent* e = ::readdir(dir))
        if (ours(e->d_name)) names.emplace_back(e->d_name);
    const uid_t me = FileSystemUid();
    for (const std::string& name : names) {
        struct stat seen, st, now;
        if (::fstatat(dirFd, name.c_str(), &seen, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(seen.st_mode) ||
            seen.st_uid != me)
            continue;
        const int fd = ::openat(dirFd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
        if (fd < 0) continue;
        if (::fstat(fd, &st) == 0 && st.st_dev == seen.st_dev && st.st_ino == seen.st_ino &&
            ::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstatat(dirFd, name.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 &&
            now.st_dev == st.st_dev && now.st_ino == st.st_ino)
            ::unlinkat(dirFd, name.c_str(), 0);
        ::close(fd);
    }
    ::closedir(dir);
}

// Flushes the folder of file, so that a rename in it is on disk. 0 or the
// errno; a folder that cannot be opened for it (no right to list it), or a
// file system that does not flush folders, is left as it is.
int SyncFolderOf(const std::string& file)
{
    const std::filesystem::path dir = std::filesystem::path(file).parent_path();
    const int fd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return 0;
    int err = 0;
    if (::fsync(fd) != 0 && errno != EINVAL && errno != EROFS && errno != ENOTSUP) err = errno;
    ::close(fd);
    return err;
}

// Gives the temporary the old file's owner and group: root always, another
// user as far as the system lets it (a group the user belongs to).
int KeepOwner(int fd, const struct stat& old)
{
    struct stat now;
    if (::fstat(fd, &now) != 0) return errno;
    if (now.st_uid == old.st_uid && now.st_gid == old.st_gid) return 0;
    if (::fchown(fd, old.st_uid, old.st_gid) == 0) return 0;
    const int err = errno;
    if (::geteuid() == 0) return err;
    if (now.st_gid != old.st_gid) (void)::fchown(fd, static_cast<uid_t>(-1), old.st_gid);
    return 0;
}

} // namespace

int OpenTempBeside(const std::string& file, std::string& tempName)
{
    tempName.clear();
    RemoveLeftoversBeside(file);
    const std::filesystem::path dir = std::filesystem::path(file).parent_path();
    const std::string folder = dir.empty() ? std::string(".") : dir.string();
#ifdef O_TMPFILE
    if (!g_bTempNamedOnly && ::access("/proc/self/fd", X_OK) == 0) {
        const int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
        if (fd >= 0) {
            LockTemp(fd); // a new file: nobody else can hold it
            return fd;
        }
        // Only file systems without unnamed files go on to a named one.
        if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return -1;
    }
#endif
    for (int i = 0; i < 100; ++i) {
        const std::string name = RandomNameBeside(file);
        const int fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno != EEXIST) return -1;
            continue;
        }
        // Another program's removal of leftovers may have taken the new file
        // for one before it was locked: then it is given up for another.
        struct stat st, now;
        if (LockTemp(fd) && ::fstat(fd, &st) == 0 && ::lstat(name.c_str(), &now) == 0 && now.st_dev == st.st_dev &&
            now.st_ino == st.st_ino) {
            tempName = name;
            return fd;
        }
        ::close(fd);
    }
    errno = EEXIST;
    return -1;
}

int CloseTempBeside(int fd, std::string& tempName, const std::string& file, bool bKeep)
{
    int err = 0;
    if (bKeep) {
        // Only a regular file at the name itself hands on its owner and
        // mode (what a link names stays that file's own).
        struct stat st;
        const bool existing = ::lstat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode);
        if (existing) err = KeepOwner(fd, st);
        // The mode after the owner: a change of owner clears some bits.
        const mode_t mode = existing ? (st.st_mode & 07777) : (0666 & ~CurrentUmask());
        if (!err && (::fchmod(fd, mode) != 0 || ::fsync(fd) != 0)) err = errno;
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
    if (!err && bKeep && g_pfnTempNamedHook) g_pfnTempNamedHook(tempName);
    // The rename comes before the close, while the file is still locked
    // against removal as a leftover.
    if (!err && bKeep && ::rename(tempName.c_str(), file.c_str()) != 0) err = errno;
    const bool renamed = !err && bKeep;
    ::close(fd); // the data was flushed before: nothing of it waits for the close
    if (!renamed && !tempName.empty()) ::unlink(tempName.c_str());
    tempName.clear();
    if (renamed) return SyncFolderOf(file);
    return err;
}

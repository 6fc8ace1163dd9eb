// Settings files at odd paths, and two programs writing one file: what is
// read, what is written, what is told, and that nothing blocks.
#include <gtest/gtest.h>

#include <sys/fsuid.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "ChildOutput.h"
#include "ChineseLocale.h"
#include "ErrorText.h"
#include "FileReplace.h"
#include "KilledSave.h"
#include "LongNames.h"
#include "NotChecked.h"
#include "PathKinds.h"
#include "ProfileIni.h"
#include "TempFolder.h"
#include "TestFiles.h"
#include "Watchdog.h"

namespace fs = std::filesystem;

namespace {

class FileUpdate : public TempFolderTest {
protected:
    // Names in the folder besides the given ones (temporary files left over).
    int Leftovers(std::initializer_list<std::string> known) const
    {
        int n = 0;
        for (const auto& e : fs::directory_iterator(dir)) {
            const std::string name = e.path().filename().string();
            if (std::find(known.begin(), known.end(), name) == known.end()) ++n;
        }
        return n;
    }
};

const char kBefore[] = "[Other]\r\nKeep=1\r\n[S]\r\nK=0000\r\n";

} // namespace

// (what sits at the path, a record written and read) -> (what is on disk,
// the reason told, done within a bounded time).
TEST_F(FileUpdate, SettingsRecordAtEveryKindOfPath)
{
    struct Case {
        PathKind kind;
        bool written;        // the write succeeds
        const char* reason;  // part of the reason told when it does not
        bool read;           // a record is read afterwards
    } cases[] = {
        {PathKind::Regular, true, "", true},
        {PathKind::Missing, true, "", true},
        {PathKind::Fifo, false, "不是普通文件", false},
        {PathKind::Folder, false, "不是普通文件", false},
        {PathKind::LinkToDevice, false, "不是普通文件", false},
        {PathKind::ReadOnly, false, "文件是只读的", true}, // the old record
        {PathKind::TooLarge, false, "文件大于", false},
        {PathKind::Link, true, "", true},
    };
    const unsigned char rec[1] = {0x5A};
    for (const Case& c : cases) {
        SCOPED_TRACE(PathKindName(c.kind));
        const fs::path file = dir / "x.ini";
        MakePathKind(file, c.kind, kBefore, kProfileMaxFileSize + 1);
        const fs::file_status before = fs::symlink_status(file);
        struct stat stBefore {};
        const bool existed = ::stat(file.c_str(), &stBefore) == 0;

        bool ok = false, read = false;
        std::string reason;
        unsigned char back = 0;
        RunOnWatchdog(PathKindName(c.kind), [&] {
            ok = WritePrivateProfileStruct("S", "K", rec, 1, file.string(), &reason);
            read = GetPrivateProfileStruct("S", "K", &back, 1, file.string());
        });

        EXPECT_EQ(ok, c.written) << reason;
        EXPECT_NE(reason.find(c.reason), std::string::npos) << reason;
        EXPECT_EQ(read, c.read);
        if (c.read) {
            EXPECT_EQ(back, c.written ? 0x5A : 0x00);
        }
        // The kind of thing at the path never changes: a link stays a link.
        if (c.kind != PathKind::Missing) {
            EXPECT_EQ(fs::symlink_status(file).type(), before.type());
        }
        if (c.kind == PathKind::Link) {
            const std::string target = ReadAll(LinkTarget(file));
            EXPECT_NE(target.find("K=5A5A"), std::string::npos) << target;
            EXPECT_NE(target.find("Keep=1"), std::string::npos) << target;
        }
        if (!c.written && existed && fs::is_regular_file(file)) {
            // Not replaced: the same file, as it was.
            struct stat stAfter {};
            ASSERT_EQ(::stat(file.c_str(), &stAfter), 0);
            EXPECT_EQ(stAfter.st_ino, stBefore.st_ino);
            EXPECT_EQ(stAfter.st_size, stBefore.st_size);
            EXPECT_EQ(stAfter.st_mode, stBefore.st_mode);
        }
        EXPECT_EQ(Leftovers({"x.ini", "x.ini.target"}), 0);
        ::chmod(file.c_str(), 0644);
    }
}

// Two programs each writing their own key of one file, many times at once:
// each save keeps what the other wrote.
TEST_F(FileUpdate, TwoWritersKeepEachOthersKeys)
{
    const std::string file = (dir / "shared.ini").string();
    WriteAll(file, "[Start]\r\nX=1\r\n");
    constexpr int kRounds = 300;
    pid_t children[2];
    for (int w = 0; w < 2; ++w) {
        children[w] = ::fork();
        ASSERT_GE(children[w], 0);
        if (children[w] == 0) {
            const std::string section = w == 0 ? "A" : "B";
            bool ok = true;
            for (int i = 0; i < kRounds; ++i) {
                const unsigned char v[2] = {static_cast<unsigned char>(w), static_cast<unsigned char>(i)};
                ok = WritePrivateProfileStruct(section, "K", v, 2, file) && ok;
            }
            ::_exit(ok ? 0 : 1);
        }
    }
    for (pid_t child : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    for (int w = 0; w < 2; ++w) {
        unsigned char v[2] = {0xFF, 0xFF};
        EXPECT_TRUE(GetPrivateProfileStruct(w == 0 ? "A" : "B", "K", v, 2, file)) << ReadAll(file);
        EXPECT_EQ(v[0], w);
        EXPECT_EQ(v[1], static_cast<unsigned char>(kRounds - 1));
    }
    unsigned char x = 0;
    EXPECT_TRUE(GetPrivateProfileStruct("Start", "X", &x, 0, file) || ReadAll(file).find("X=1") != std::string::npos);
    EXPECT_EQ(Leftovers({"shared.ini"}), 0);
}

// A chain of links is followed to the file it ends at; a loop is refused.
TEST_F(FileUpdate, LinksAreFollowedToTheirFile)
{
    WriteAll(dir / "real.ini", "");
    fs::create_symlink("real.ini", dir / "one");
    fs::create_symlink(dir / "one", dir / "two");
    EXPECT_EQ(ResolveLinks((dir / "two").string()), (dir / "real.ini").string());
    EXPECT_EQ(ResolveLinks((dir / "real.ini").string()), (dir / "real.ini").string());
    fs::create_symlink("loop2", dir / "loop1");
    fs::create_symlink("loop1", dir / "loop2");
    std::string reason;
    EXPECT_EQ(ResolveLinks((dir / "loop1").string(), &reason), "");
    EXPECT_FALSE(reason.empty());
    const unsigned char rec[1] = {1};
    EXPECT_FALSE(WritePrivateProfileStruct("S", "K", rec, 1, (dir / "loop1").string()));
    EXPECT_TRUE(fs::is_symlink(dir / "loop1"));
}

// A link in a folder others may write is followed only as the kernel follows
// protected links: (who owns the link, the folder's mode) -> the third
// user's file the link names is written through (keeping its owner, group
// and mode) or left alone with the reason told. Run as root, the user the
// rule protects most.
TEST_F(FileUpdate, LinksInSharedFoldersAreFollowedOnlyAsTheKernelDoes)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "not root, so no files of other users can be made: links planted by other users in shared "
                        "folders (followed only as the kernel follows them, the linked file keeping its owner, "
                        "group and mode) are not checked";
    constexpr uid_t kFolderOwner = 23456, kThirdUser = 12345, kPlanter = 34567;
    constexpr gid_t kThirdGroup = 12346;
    struct Case {
        const char* what;
        uid_t linkOwner;
        mode_t folderMode;
        bool followed;
    } cases[] = {
        {"own link, sticky shared folder", 0, 01777, true},
        {"folder owner's link, sticky shared folder", kFolderOwner, 01777, true},
        {"planted link, sticky shared folder", kPlanter, 01777, false},
        {"planted link, sticky folder others may not write", kPlanter, 01755, true},
        {"planted link, plain folder", kPlanter, 0755, true},
        {"planted link, shared folder without sticky bit", kPlanter, 0777, true},
        {"own link, plain folder", 0, 0755, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path shared = dir / "shared";
        const fs::path victim = dir / "victim.ini";
        fs::remove_all(shared);
        fs::create_directory(shared);
        ASSERT_EQ(::chown(shared.c_str(), kFolderOwner, kFolderOwner), 0);
        ASSERT_EQ(::chmod(shared.c_str(), c.folderMode), 0);
        WriteAll(victim, kBefore);
        ASSERT_EQ(::chown(victim.c_str(), kThirdUser, kThirdGroup), 0);
        ASSERT_EQ(::chmod(victim.c_str(), 0640), 0);
        const fs::path link = shared / "LINInfo.ini";
        fs::create_symlink(victim, link);
        ASSERT_EQ(::lchown(link.c_str(), c.linkOwner, c.linkOwner), 0);
        struct stat before {};
        ASSERT_EQ(::stat(victim.c_str(), &before), 0);

        // The files' own layer: the settings records ask more of their
        // folder (SettingsFolderTrust below).
        std::string reason;
        const auto addKey = [](FileReadResult, std::string& content, std::string&) {
            content += "K=5A5A\r\n";
            return true;
        };
        EXPECT_EQ(UpdateFile(link.string(), kProfileMaxFileSize, addKey, &reason), c.followed) << reason;
        std::string back;
        EXPECT_EQ(ReadRegularFile(link.string(), kProfileMaxFileSize, back) == FileReadResult::Read, c.followed);
        EXPECT_TRUE(fs::is_symlink(link));
        struct stat after {};
        ASSERT_EQ(::stat(victim.c_str(), &after), 0);
        EXPECT_EQ(after.st_uid, kThirdUser);
        EXPECT_EQ(after.st_gid, kThirdGroup);
        EXPECT_EQ(after.st_mode & 07777, 0640u);
        if (c.followed) {
            EXPECT_EQ(back, ReadAll(victim));
            EXPECT_NE(ReadAll(victim).find("K=5A5A"), std::string::npos);
            EXPECT_NE(ReadAll(victim).find("Keep=1"), std::string::npos);
        } else {
            EXPECT_EQ(reason, kReasonForeignLink);
            EXPECT_EQ(after.st_ino, before.st_ino);
            EXPECT_EQ(ReadAll(victim), kBefore);
            std::string readReason;
            std::string content;
            EXPECT_EQ(ReadRegularFile(link.string(), kProfileMaxFileSize, content, &readReason),
                      FileReadResult::Failed);
            EXPECT_EQ(readReason, kReasonForeignLink);
        }
        EXPECT_EQ(Leftovers({"shared", "victim.ini"}), 0);
    }
}

// The folder-trust rule as another running user than root sees it: (who
// owns the folder, its mode, reached how) -> trusted, or refused naming the
// folder or link and why. The rule is asked in a child whose file-system
// user is kUser (setfsuid), so root's own files play "root's".
TEST_F(FileUpdate, TrustedFoldersAreTheRunningUsersOrRootsAndNotOpenToOthers)
{
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to give folders to other users; the running user's own "
                                          "and others' folders are not checked here";
    constexpr uid_t kUser = 4242, kOther = 4343;
    struct Case {
        const char* what;
        uid_t owner;
        mode_t mode;
        bool throughLink;  // reached through a link in a sticky shared folder
        uid_t linkOwner;
        const char* refusal; // nullptr: trusted
        bool atLink;         // the refusal names the link, else the folder
    } cases[] = {
        {"the user's own folder", kUser, 0700, false, 0, nullptr, false},
        {"root's folder", 0, 0755, false, 0, nullptr, false},
        {"another user's folder", kOther, 0755, false, 0, kReasonFolderOwner, false},
        {"the user's folder, group may write", kUser, 0770, false, 0, kReasonFolderShared, false},
        {"the user's folder, everybody may write", kUser, 0777, false, 0, kReasonFolderShared, false},
        {"a sticky shared folder of root", 0, 01777, false, 0, nullptr, false},
        {"the user's own link", kUser, 0700, true, kUser, nullptr, false},
        {"another user's link", kUser, 0700, true, kOther, kReasonForeignLink, true},
        {"a link of the shared folder's owner", kUser, 0700, true, 0, nullptr, false},
    };
    const fs::path shared = dir / "shared";
    fs::create_directory(shared);
    ASSERT_EQ(::chmod(dir.c_str(), 0755), 0);
    ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path folder = dir / "folder";
        const fs::path link = shared / "AppInfo";
        fs::remove_all(folder);
        fs::remove(link);
        fs::create_directory(folder);
        ASSERT_EQ(::chown(folder.c_str(), c.owner, c.owner), 0);
        ASSERT_EQ(::chmod(folder.c_str(), c.mode), 0);
        fs::path asked = folder;
        if (c.throughLink) {
            fs::create_symlink(folder, link);
            ASSERT_EQ(::lchown(link.c_str(), c.linkOwner, c.linkOwner), 0);
            asked = link;
        }
        const std::string got = OutputOfChild([&] {
            ::setfsuid(kUser);
            std::string reason;
            return IsTrustedFolder(asked.string() + "/", &reason) ? std::string("trusted") : reason;
        });
        if (!c.refusal)
            EXPECT_EQ(got, "trusted");
        else
            EXPECT_EQ(got, (c.atLink ? link : folder).string() + "：" + c.refusal);
    }
    // Every folder on the way too: one another user may change could have
    // the settings folder swapped after the check.
    const struct {
        const char* what;
        uid_t owner;
        mode_t mode;
        const char* refusal; // of the parent; null: trusted
    } parents[] = {
        {"in another user's folder", kOther, 0755, kReasonFolderOwner},
        {"in a folder its group may write", 0, 0775, kReasonFolderShared},
        {"in a folder everybody may write, not sticky", 0, 0777, kReasonFolderShared},
        {"in a sticky shared folder", 0, 01777, nullptr},
        {"in the user's own folder", kUser, 0700, nullptr},
    };
    for (const auto& c : parents) {
        SCOPED_TRACE(c.what);
        const fs::path parent = dir / "parent", folder = parent / "AppInfo";
        fs::remove_all(parent);
        fs::create_directories(folder);
        ASSERT_EQ(::chown(folder.c_str(), kUser, kUser), 0);
        ASSERT_EQ(::chmod(folder.c_str(), 0700), 0);
        ASSERT_EQ(::chown(parent.c_str(), c.owner, c.owner), 0);
        ASSERT_EQ(::chmod(parent.c_str(), c.mode), 0);
        const std::string got = OutputOfChild([&] {
            ::setfsuid(kUser);
            std::string reason;
            return IsTrustedFolder(folder.string(), &reason) ? std::string("trusted") : reason;
        });
        EXPECT_EQ(got, c.refusal ? parent.string() + "：" + c.refusal : std::string("trusted"));
    }
    // A tail that is not there yet passes (the program makes it), past a
    // trusted folder; a file on the way is no folder.
    EXPECT_TRUE(IsTrustedFolder((dir / "missing" / "AppInfo").string()));
    WriteAll(dir / "file", "x");
    std::string reason;
    EXPECT_FALSE(IsTrustedFolder((dir / "file" / "AppInfo").string(), &reason));
    EXPECT_EQ(reason, (dir / "file").string() + "：" + kReasonNotFolder);
}

// The folders a settings save makes are never writable by others, whatever
// the umask, so the program's own folders always pass the rule; a save into
// a folder others may write is refused and leaves nothing there.
TEST_F(FileUpdate, SettingsFoldersTheProgramMakesPassTheRule)
{
    const mode_t oldMask = ::umask(0);
    const unsigned char rec[1] = {0x5A};
    const fs::path file = dir / "Tarvel" / "AppInfo" / "LINInfo.ini";
    std::string reason;
    EXPECT_TRUE(WritePrivateProfileStruct("S", "K", rec, 1, file.string(), &reason)) << reason;
    ::umask(oldMask);
    for (const fs::path& made : {dir / "Tarvel", dir / "Tarvel" / "AppInfo"}) {
        struct stat st {};
        ASSERT_EQ(::stat(made.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0755u) << made;
    }
    unsigned char back = 0;
    EXPECT_TRUE(GetPrivateProfileStruct("S", "K", &back, 1, file.string()));
    EXPECT_EQ(back, 0x5A);

    const fs::path open = dir / "open";
    fs::create_directory(open);
    ASSERT_EQ(::chmod(open.c_str(), 0777), 0);
    EXPECT_FALSE(WritePrivateProfileStruct("S", "K", rec, 1, (open / "LINInfo.ini").string(), &reason));
    EXPECT_EQ(reason, open.string() + "：" + kReasonFolderShared);
    EXPECT_TRUE(fs::is_empty(open));
}

// A file of another user that root replaces keeps its owner, group and mode;
// the running user's own new file gets 0666 less the umask.
TEST_F(FileUpdate, ReplacedFilesKeepTheirOwner)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "not root, so no files of other users can be made: that a replaced file of another user "
                        "keeps its owner, group and mode is not checked";
    const fs::path file = dir / "x.ini";
    WriteAll(file, kBefore);
    ASSERT_EQ(::chown(file.c_str(), 12345, 12346), 0);
    ASSERT_EQ(::chmod(file.c_str(), 0664), 0);
    std::string reason;
    ASSERT_TRUE(ReplaceFileContent(file.string(), "new", &reason)) << reason;
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 12345u);
    EXPECT_EQ(st.st_gid, 12346u);
    EXPECT_EQ(st.st_mode & 07777, 0664u);
    EXPECT_EQ(ReadAll(file), "new");
    EXPECT_EQ(Leftovers({"x.ini"}), 0);
}

// Names at the file system's limit save and read back like any other.
TEST_F(FileUpdate, LongestNamesSave)
{
    const unsigned char rec[1] = {0x5A};
    for (const std::string& name : LongNames(".ini")) {
        SCOPED_TRACE(name.size());
        const fs::path file = dir / name;
        std::string reason;
        EXPECT_TRUE(WritePrivateProfileStruct("S", "K", rec, 1, file.string(), &reason)) << reason;
        unsigned char back = 0;
        EXPECT_TRUE(GetPrivateProfileStruct("S", "K", &back, 1, file.string()));
        EXPECT_EQ(back, 0x5A);
        EXPECT_TRUE(ReplaceFileContent(file.string(), "again", &reason)) << reason;
        EXPECT_EQ(ReadAll(file), "again");
        EXPECT_EQ(Leftovers({name}), 0);
        fs::remove(file);
    }
}

// A program killed between naming its temporary and the rename leaves it;
// the next save of that file removes it, and only what is its own.
TEST_F(FileUpdate, TheNextSaveRemovesWhatAKilledSaveLeft)
{
    const std::string file = (dir / "LINInfo.ini").string();
    const std::string other = (dir / "AppData.ini").string();
    const unsigned char rec[1] = {0x5A};
    const auto save = [&](const std::string& f) {
        return [f, &rec] { WritePrivateProfileStruct("S", "K", rec, 1, f); };
    };
    const std::string left = LeaveKilledSave(dir, save(file));
    ASSERT_FALSE(left.empty()) << "the killed save left its temporary";
    EXPECT_LE(left.size(), 20u) << "short, whatever the target's name: " << left;
    const std::string otherLeft = LeaveKilledSave(dir, save(other));
    ASSERT_FALSE(otherLeft.empty());
    std::set<std::string> kept = {"LINInfo.ini", otherLeft};
    if (::geteuid() == 0) {
        // Named as ours, but another user's.
        const std::string foreign = left.substr(0, left.size() - 6) + "zzzzzz";
        WriteAll(dir / foreign, "another user's");
        ASSERT_EQ(::chown((dir / foreign).c_str(), 12345, 12345), 0);
        kept.insert(foreign);
    } else {
        TellNotChecked("not root", "that a file named as a leftover but of another user is kept");
    }
    std::string reason;
    ASSERT_TRUE(WritePrivateProfileStruct("S", "K", rec, 1, file, &reason)) << reason;
    EXPECT_EQ(NamesIn(dir), kept);
    unsigned char back = 0;
    EXPECT_TRUE(GetPrivateProfileStruct("S", "K", &back, 1, file));
    EXPECT_EQ(back, 0x5A);
}

// What is not a regular file is never opened, not even through a link:
// (what sits at the end, reached how, read or written) -> refused with the
// reason, and no open of it seen (inotify). A FIFO without a writer would
// block a plain open; a device may act when opened.
TEST_F(FileUpdate, NothingButARegularFileIsOpened)
{
    struct Target {
        const char* what;
        fs::path path;
    };
    std::vector<Target> targets;
    targets.push_back({"FIFO", dir / "fifo"});
    ASSERT_EQ(::mkfifo(targets.back().path.c_str(), 0666), 0);
    if (::mknod((dir / "null").c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0)
        targets.push_back({"device", dir / "null"});
    fs::create_directory(dir / "links");
    const unsigned char rec[1] = {0x5A};
    for (const Target& t : targets)
        for (bool viaLink : {false, true})
            for (int action = 0; action < 3; ++action) {
                SCOPED_TRACE(std::string(t.what) + (viaLink ? " through a link" : "") + " action " +
                             std::to_string(action));
                const fs::path path = viaLink ? dir / "links" / "x.ini" : t.path;
                if (viaLink) {
                    fs::remove(path);
                    fs::create_symlink(t.path, path);
                }
                const int in = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
                ASSERT_GE(in, 0);
                ASSERT_GE(::inotify_add_watch(in, t.path.c_str(), IN_OPEN), 0);
                std::string reason, content;
                unsigned char back = 0;
                RunOnWatchdog(t.what, [&] {
                    switch (action) {
                    case 0:
                        EXPECT_EQ(ReadRegularFile(path.string(), SIZE_MAX, content, &reason), FileReadResult::Failed);
                        break;
                    case 1: EXPECT_FALSE(WritePrivateProfileStruct("S", "K", rec, 1, path.string(), &reason)); break;
                    default: EXPECT_FALSE(GetPrivateProfileStruct("S", "K", &back, 1, path.string())); break;
                    }
                });
                if (action != 2) {
                    EXPECT_EQ(reason, kReasonNotRegular);
                }
                char events[4096];
                const ssize_t n = ::read(in, events, sizeof events);
                EXPECT_TRUE(n < 0 && errno == EAGAIN) << "the file was opened";
                ::close(in);
            }
}

// The program's own reasons read in Chinese; the size limit may be as large
// as a size can be.
TEST_F(FileUpdate, ReasonsAndLimits)
{
    const fs::path file = dir / "x.ini";
    WriteAll(file, kBefore);
    std::string content, reason;
    EXPECT_EQ(ReadRegularFile(file.string(), SIZE_MAX, content, &reason), FileReadResult::Read) << reason;
    EXPECT_EQ(content, kBefore);
    EXPECT_EQ(ReadRegularFile(file.string(), 4, content, &reason), FileReadResult::Failed);
    EXPECT_EQ(reason, "文件大于4字节");
    // A file the system gives as 0 bytes long is read to its end, without a
    // limit too.
    EXPECT_EQ(ReadRegularFile("/proc/self/status", SIZE_MAX, content, &reason), FileReadResult::Read) << reason;
    EXPECT_NE(content.find("\nPid:"), std::string::npos) << content;
    EXPECT_EQ(FileTooLargeReason(1048576), "文件大于1048576字节");
    EXPECT_STREQ(kReasonNotRegular, "不是普通文件");
    EXPECT_STREQ(kReasonReadOnly, "文件是只读的");
    // The system's reasons are the C library's words (here in the C locale).
    EXPECT_EQ(SystemErrorText(ENAMETOOLONG), std::strerror(ENAMETOOLONG));
}

// With the user's messages locale taken, the system's reasons read in the
// user's language and in UTF-8, even though the process keeps the "C"
// character type; without it they stay the C library's English. Run in a
// child with a Chinese locale built for the test.
TEST_F(FileUpdate, SystemReasonsInTheUsersLanguage)
{
    const fs::path locales = dir / "locales";
    if (!BuildChineseLocale(locales) || !fs::exists("/usr/share/locale/zh_CN/LC_MESSAGES/libc.mo"))
        GTEST_SKIP() << "no Chinese locale can be built here: the system's reasons in the user's language are not "
                        "checked";
    const std::string got = OutputOfChild([&] {
        UseChineseLocaleFrom(locales);
        std::string text = SystemErrorText(ENAMETOOLONG) + "\n";
        UseUserMessageLocale();
        text += SystemErrorText(ENAMETOOLONG) + "\n";
        std::string content, reason;
        ReadRegularFile((dir / "missing.ini").string(), 100, content, &reason);
        return text + reason + "\n" + std::strerror(ENAMETOOLONG) + "\n";
    });
    EXPECT_EQ(got, "File name too long\n文件名过长\n没有那个文件或目录\nFile name too long\n")
        << "before, after, a reason of a file, the process's own strerror";
}

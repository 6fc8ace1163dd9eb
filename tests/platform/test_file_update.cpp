// Settings files at odd paths, and two programs writing one file: what is
// read, what is written, what is told, and that nothing blocks.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "FileReplace.h"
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
        {PathKind::Fifo, false, "not a regular file", false},
        {PathKind::Folder, false, "not a regular file", false},
        {PathKind::LinkToDevice, false, "not a regular file", false},
        {PathKind::ReadOnly, false, "read-only", true}, // the old record
        {PathKind::TooLarge, false, "larger than", false},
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

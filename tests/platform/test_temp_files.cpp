// Several programs replacing files of one folder at once, each its own file
// and files they share: every save succeeds, every file ends whole as one of
// its savers last wrote it, and no temporary file is left behind. A save's
// removal of what killed saves left thus keeps meeting the live temporaries
// of the others: a temporary that is not locked, unlocked before its rename,
// or taken for a leftover between its creation and its lock makes saves fail.
#include <gtest/gtest.h>

#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "FileReplace.h"
#include "NotChecked.h"
#include "TempFolder.h"
#include "TestFiles.h"

namespace fs = std::filesystem;

namespace {

constexpr int kSavers = 6;
constexpr int kRounds = 400;
constexpr int kShared = 2;

std::string OwnName(int saver) { return "own" + std::to_string(saver) + ".ini"; }
std::string SharedName(int k) { return "shared" + std::to_string(k) + ".ini"; }

// What saver writes in round: two of three rounds go to a shared file.
std::string TargetOf(int saver, int round)
{
    return round % 3 == 0 ? OwnName(saver) : SharedName((round + saver) % kShared);
}

// A content that tells who wrote it and when, of a size that differs from
// round to round (a mix of two saves, or a cut one, differs from both).
std::string ContentOf(int saver, int round)
{
    std::string s = "saver " + std::to_string(saver) + " round " + std::to_string(round) + "\n";
    const std::size_t size = 1000 + static_cast<std::size_t>((round * 131 + saver * 977) % 7000);
    while (s.size() < size) s += static_cast<char>('a' + (s.size() * 7 + static_cast<std::size_t>(round)) % 26);
    return s + "\nend\n";
}

// One saver: all its rounds, then on out how many failed, a space and the
// first reason.
[[noreturn]] void RunSaver(const fs::path& dir, int saver, bool named, int startFd, int outFd)
{
    g_bTempNamedOnly = named;
    char go;
    while (::read(startFd, &go, 1) < 0 && errno == EINTR) {
    }
    int failed = 0;
    std::string first;
    for (int round = 0; round < kRounds; ++round) {
        std::string reason;
        if (!ReplaceFileContent((dir / TargetOf(saver, round)).string(), ContentOf(saver, round), &reason) &&
            failed++ == 0)
            first = "round " + std::to_string(round) + ": " + reason;
    }
    const std::string line = std::to_string(failed) + " " + first;
    const bool told = ::write(outFd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
    ::_exit(told ? 0 : 1);
}

} // namespace

class TempFiles : public TempFolderTest {
protected:
    // In memory where the system keeps a folder for that: flushing thousands
    // of files to a disk takes long and adds nothing here.
    fs::path Base() const override
    {
        if (fs::is_directory("/dev/shm") && ::access("/dev/shm", W_OK | X_OK) == 0) return "/dev/shm";
        return TempFolderTest::Base();
    }
};

// (unnamed temporaries, named ones) x six programs, 400 replacements each.
TEST_F(TempFiles, ProgramsReplacingFilesOfOneFolderAtOnce)
{
    for (const bool named : {false, true}) {
        SCOPED_TRACE(named ? "named temporaries" : "unnamed temporaries");
        const fs::path folder = dir / (named ? "named" : "unnamed");
        fs::create_directory(folder);
        if (!named) {
            // Only where the file system has unnamed files does this case
            // differ from the named one.
            std::string temp;
            const int fd = OpenTempBeside((folder / "probe").string(), temp);
            ASSERT_GE(fd, 0);
            const bool unnamed = temp.empty();
            CloseTempBeside(fd, temp, (folder / "probe").string(), false);
            if (!unnamed) {
                TellNotChecked("no unnamed temporary files in " + folder.string(), "replacing through them");
                continue;
            }
        }

        int start[2];
        ASSERT_EQ(::pipe(start), 0);
        struct Saver {
            pid_t pid;
            int out;
        };
        std::vector<Saver> savers;
        for (int s = 0; s < kSavers; ++s) {
            int out[2];
            ASSERT_EQ(::pipe(out), 0);
            const pid_t pid = ::fork();
            ASSERT_GE(pid, 0);
            if (pid == 0) {
                ::close(start[1]);
                ::close(out[0]);
                RunSaver(folder, s, named, start[0], out[1]);
            }
            ::close(out[1]);
            savers.push_back({pid, out[0]});
        }
        // All start together: the end of the pipe lets them go.
        ::close(start[0]);
        ::close(start[1]);

        for (int s = 0; s < kSavers; ++s) {
            std::string told;
            char buf[256];
            for (ssize_t n; (n = ::read(savers[s].out, buf, sizeof buf)) > 0;) told.append(buf, static_cast<std::size_t>(n));
            ::close(savers[s].out);
            int status = 0;
            ASSERT_EQ(::waitpid(savers[s].pid, &status, 0), savers[s].pid);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "saver " << s;
            const std::size_t space = told.find(' ');
            EXPECT_EQ(told.substr(0, space), "0")
                << "saves of saver " << s << " that failed; the first " << told.substr(space + 1);
        }

        // Each file holds what one of its savers wrote last to it.
        std::map<std::string, std::set<std::string>> finals;
        for (int s = 0; s < kSavers; ++s) {
            std::map<std::string, int> last;
            for (int round = 0; round < kRounds; ++round) last[TargetOf(s, round)] = round;
            for (const auto& [name, round] : last) finals[name].insert(ContentOf(s, round));
        }
        std::set<std::string> expected;
        for (const auto& [name, contents] : finals) {
            expected.insert(name);
            const std::string got = ReadAll(folder / name);
            EXPECT_TRUE(contents.count(got)) << name << " holds " << got.size() << " bytes: "
                                              << got.substr(0, got.find('\n'));
        }
        // Nothing else: no temporary left.
        EXPECT_EQ(NamesIn(folder), expected);
    }
}

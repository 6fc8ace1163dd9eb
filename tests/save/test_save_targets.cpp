// What sits at a save target, and what the savers leave there: a table of
// targets (regular, missing, FIFO, folder, link to a device or to a file,
// read-only, planted links at the old temporary names) saved to by the
// whole-trace export and by real-time saving in every form, each case on a
// watchdog; then a full and a read-only file system (a small tmpfs), and a
// workbook save killed half-way.
#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <filesystem>
#include <functional>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "ExcelOption.h"
#include "FileReplace.h"
#include "LongNames.h"
#include "SaveTestUtil.h"
#include "SaverFakes.h"
#include "TraceSaver.h"
#include "Watchdog.h"
#include "XlsWorkbook.h"

using namespace savetest;
namespace fs = std::filesystem;

namespace {

const std::vector<std::string> kHeaders = {"序号", "时间", "传输方向", "PID", "帧长度", "数据", "校验"};
const int kWatchdogSeconds = 30;

enum class Kind { Missing, Regular, Fifo, Folder, Link, Other };

Kind KindAt(const std::string& path)
{
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0)
        return Kind::Missing;
    if (S_ISREG(st.st_mode))
        return Kind::Regular;
    if (S_ISFIFO(st.st_mode))
        return Kind::Fifo;
    if (S_ISDIR(st.st_mode))
        return Kind::Folder;
    if (S_ISLNK(st.st_mode))
        return Kind::Link;
    return Kind::Other;
}

mode_t ModeOf(const std::string& path)
{
    struct stat st{};
    ::lstat(path.c_str(), &st);
    return st.st_mode & 07777;
}

// Names in a folder.
std::vector<std::string> Names(const std::string& dir)
{
    std::vector<std::string> v;
    for (const auto& e : fs::directory_iterator(dir))
        v.push_back(e.path().filename().string());
    std::sort(v.begin(), v.end());
    return v;
}

// Whether the file is a whole workbook with the header row.
bool IsWholeWorkbook(const std::string& path)
{
    CXlsWorkbook book;
    return KindAt(path) == Kind::Regular && CXlsWorkbook::Read(path, book).bOk && book.GetSheetCount() >= 1 &&
           book.GetSheet(0)->GetValue(0, 6).strText == "校验";
}

enum class Saver { Export, RealTime };

// Runs one save of the target to its end, on a watchdog, and returns what
// the user was told.
std::vector<std::string> SaveOnce(Saver saver, const std::string& path, const std::string& ext)
{
    FakeUI ui;
    CBUSTraceStore store;
    UseTestClock(store);
    for (int i = 0; i < 20; ++i) {
        CBUSTraceItem row = FrameRow(i, i % 9);
        store.AddItem(row);
    }
    StoreSource source(store);
    std::atomic<int> bSaveRunning{0}, bRTSave{0}, bRTThreadRunning{0}, bRTDirty{0};
    std::atomic<uint32_t> nRTRows{0};
    CMsgQueue queue;
    CTraceExport exporter(bSaveRunning, source, ui);
    CRealTimeSaver rt(t_RTSaveShared{bRTSave, bRTThreadRunning, nRTRows, bRTDirty, queue}, ui);

    RunOnWatchdog("a save of " + path, [&] {
        if (saver == Saver::Export) {
            if (!exporter.Start(path, ext, kHeaders))
                return;
            while (bSaveRunning.load())
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            exporter.Join();
        } else {
            if (!rt.Start(path, ext, kHeaders))
                return;
            // Rows arrive while the save runs, then the user ends it.
            CBUSTraceItem row;
            for (int i = 0; store.GetItem(i, row) >= 0; ++i)
                queue.Push(row);
            while (bRTSave.load() && nRTRows.load() < 20)
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            rt.Stop();
            rt.Join();
        }
    }, kWatchdogSeconds * 1000);
    return ui.Messages();
}

std::vector<std::string> None()
{
    return {};
}
std::vector<std::string> One(const std::string& s)
{
    return {s};
}

struct Target {
    const char* what;
    // Puts it at the path (in the folder), before the save.
    std::function<void(const std::string& path, const std::string& dir)> make;
    // What the user is told, by form.
    std::function<std::vector<std::string>(TraceSaveForm)> told;
    // What is on disk afterwards.
    std::function<void(const std::string& path, const std::string& dir, TraceSaveForm)> check;
};

const std::string kPrivate = "private data of another user\n";

void ExpectSaved(const std::string& path, TraceSaveForm form)
{
    ASSERT_EQ(KindAt(path), Kind::Regular);
    if (form == TraceSaveForm::Xls)
        EXPECT_TRUE(IsWholeWorkbook(path));
    else
        EXPECT_EQ(ReadAll(path).substr(0, 4), Gbk("序号"));
}

std::vector<Target> Targets()
{
    return {
        {"a regular file",
         [](const std::string& p, const std::string&) {
             WriteAll(p, "old content");
             ::chmod(p.c_str(), 0640);
         },
         [](TraceSaveForm) { return None(); },
         [](const std::string& p, const std::string&, TraceSaveForm f) {
             ExpectSaved(p, f);
             EXPECT_EQ(ModeOf(p), 0640u) << "the file keeps its mode";
         }},
        {"nothing", [](const std::string&, const std::string&) {}, [](TraceSaveForm) { return None(); },
         [](const std::string& p, const std::string&, TraceSaveForm f) {
             ExpectSaved(p, f);
             EXPECT_EQ(ModeOf(p), 0666u & ~027u) << "a new file takes the umask";
         }},
        {"a FIFO", [](const std::string& p, const std::string&) { ASSERT_EQ(::mkfifo(p.c_str(), 0644), 0); },
         [](TraceSaveForm) { return One(SAVE_MSG_NOT_REGULAR); },
         [](const std::string& p, const std::string&, TraceSaveForm) { EXPECT_EQ(KindAt(p), Kind::Fifo); }},
        {"a folder", [](const std::string& p, const std::string&) { fs::create_directories(p + "/inside"); },
         [](TraceSaveForm) { return One(SAVE_MSG_NOT_REGULAR); },
         [](const std::string& p, const std::string&, TraceSaveForm) {
             EXPECT_EQ(KindAt(p), Kind::Folder);
             EXPECT_TRUE(fs::is_directory(p + "/inside"));
         }},
        {"a link to a device",
         [](const std::string& p, const std::string&) { ASSERT_EQ(::symlink("/dev/null", p.c_str()), 0); },
         [](TraceSaveForm) { return One(SAVE_MSG_NOT_REGULAR); },
         [](const std::string& p, const std::string&, TraceSaveForm) {
             EXPECT_EQ(KindAt(p), Kind::Link);
             EXPECT_EQ(fs::read_symlink(p).string(), "/dev/null");
         }},
        {"a link to another user's file",
         [](const std::string& p, const std::string& d) {
             WriteAll(d + "/private", kPrivate);
             ::chmod((d + "/private").c_str(), 0600);
             ASSERT_EQ(::symlink((d + "/private").c_str(), p.c_str()), 0);
         },
         [](TraceSaveForm) { return One(SAVE_MSG_NOT_REGULAR); },
         [](const std::string& p, const std::string& d, TraceSaveForm) {
             EXPECT_EQ(KindAt(p), Kind::Link);
             EXPECT_EQ(ReadAll(d + "/private"), kPrivate);
             EXPECT_EQ(ModeOf(d + "/private"), 0600u);
         }},
        {"a read-only file",
         [](const std::string& p, const std::string&) {
             WriteAll(p, "kept");
             ::chmod(p.c_str(), 0444);
         },
         [](TraceSaveForm f) {
             return One(f == TraceSaveForm::Xls ? SAVE_MSG_CANNOT_DELETE : SAVE_MSG_CANNOT_CREATE);
         },
         [](const std::string& p, const std::string&, TraceSaveForm) {
             EXPECT_EQ(ReadAll(p), "kept");
             EXPECT_EQ(ModeOf(p), 0444u);
         }},
        {"links planted at the old temporary names",
         [](const std::string& p, const std::string& d) {
             WriteAll(d + "/private", kPrivate);
             ::chmod((d + "/private").c_str(), 0600);
             for (const std::string& name :
                  {p + ".saving", d + "/.gsf-save-AAAAAA", p + ".tmp", d + "/." + fs::path(p).filename().string()})
                 ASSERT_EQ(::symlink((d + "/private").c_str(), name.c_str()), 0);
         },
         [](TraceSaveForm) { return None(); },
         [](const std::string& p, const std::string& d, TraceSaveForm f) {
             ExpectSaved(p, f);
             EXPECT_EQ(ReadAll(d + "/private"), kPrivate);
             EXPECT_EQ(ModeOf(d + "/private"), 0600u);
             EXPECT_EQ(KindAt(p + ".saving"), Kind::Link);
             EXPECT_EQ(fs::read_symlink(p + ".saving").string(), d + "/private");
         }},
    };
}

const char* Name(Saver s)
{
    return s == Saver::Export ? "export" : "real-time";
}

} // namespace

TEST(SaveTargets, EachTargetIsSavedToOrRefusedAndTheSaveEnds)
{
    const mode_t oldMask = ::umask(027);
    for (const Target& t : Targets())
        for (Saver saver : {Saver::Export, Saver::RealTime})
            for (const char* ext : {"txt", "csv", "xls"}) {
                SCOPED_TRACE(std::string(t.what) + ", " + Name(saver) + ", " + ext);
                TempDir dir;
                const std::string path = dir / (std::string("trace.") + ext);
                t.make(path, dir.Path());
                const auto before = Names(dir.Path());
                const TraceSaveForm form = TraceSaveFormOf(ext);
                EXPECT_EQ(SaveOnce(saver, path, ext), t.told(form));
                t.check(path, dir.Path(), form);
                // Nothing else is left in the folder.
                auto after = Names(dir.Path());
                auto expected = before;
                if (std::find(expected.begin(), expected.end(), "trace." + std::string(ext)) == expected.end())
                    expected.push_back("trace." + std::string(ext));
                std::sort(expected.begin(), expected.end());
                if (KindAt(path) == Kind::Missing)
                    expected.erase(std::find(expected.begin(), expected.end(), "trace." + std::string(ext)));
                EXPECT_EQ(after, expected);
            }
    ::umask(oldMask);
}

// Another user's file in a sticky folder that others may write is not
// written, as the kernel's rule for protected regular files has it (not even
// by root): (the folder's mode and owner, the file's owner) x (export,
// real-time) x (text, CSV, workbook) -> saved, or refused with the message
// that names the file and the file left as it was (the same file, content,
// owner and mode), nothing beside it.
TEST(SaveTargets, AnotherUsersFileInAStickySharedFolderIsNotWritten)
{
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to give files to other users: another user's file in a "
                                          "shared sticky folder is not checked here";
    constexpr uid_t kOther = 4242, kFolderOwner = 4343;
    struct Case {
        const char* what;
        mode_t folderMode;
        uid_t folderOwner;
        uid_t fileOwner;
        bool saved;
    } cases[] = {
        {"another user's file, sticky folder everybody may write", 01777, 0, kOther, false},
        {"another user's file, sticky folder its group may write", 01770, 0, kOther, false},
        {"another user's file, sticky folder of a third user", 01777, kFolderOwner, kOther, false},
        {"the folder owner's file, sticky shared folder", 01777, kFolderOwner, kFolderOwner, true},
        {"the running user's own file, sticky shared folder", 01777, kFolderOwner, 0, true},
        {"another user's file, shared folder without sticky bit", 0777, 0, kOther, true},
        {"another user's file, sticky folder others may not write", 01755, 0, kOther, true},
    };
    for (const Case& c : cases)
        for (Saver saver : {Saver::Export, Saver::RealTime})
            for (const char* ext : {"txt", "csv", "xls"}) {
                SCOPED_TRACE(std::string(c.what) + ", " + Name(saver) + ", " + ext);
                TempDir outer;
                const std::string dir = outer / "shared";
                fs::create_directory(dir);
                ASSERT_EQ(::chown(dir.c_str(), c.folderOwner, c.folderOwner), 0);
                ASSERT_EQ(::chmod(dir.c_str(), c.folderMode), 0);
                const std::string path = dir + "/trace." + ext;
                WriteAll(path, kPrivate);
                ASSERT_EQ(::chown(path.c_str(), c.fileOwner, c.fileOwner), 0);
                ASSERT_EQ(::chmod(path.c_str(), 0666), 0);
                struct stat before {};
                ASSERT_EQ(::stat(path.c_str(), &before), 0);
                const TraceSaveForm form = TraceSaveFormOf(ext);
                const auto told = SaveOnce(saver, path, ext);
                struct stat after {};
                ASSERT_EQ(::stat(path.c_str(), &after), 0);
                if (c.saved) {
                    EXPECT_EQ(told, None());
                    ExpectSaved(path, form);
                } else {
                    EXPECT_EQ(told, One(std::string(SAVE_MSG_FOREIGN_FILE) + "\n" + path));
                    EXPECT_EQ(after.st_ino, before.st_ino);
                    EXPECT_EQ(ReadAll(path), kPrivate);
                }
                EXPECT_EQ(after.st_uid, c.fileOwner);
                EXPECT_EQ(after.st_mode & 07777, 0666u);
                EXPECT_EQ(Names(dir), std::vector<std::string>{"trace." + std::string(ext)});
            }
}

// Names at the file system's limit (the longest a folder holds) save in
// every form, a workbook saved twice included (the second replaces the
// first), and leave nothing beside them.
TEST(SaveTargets, TheLongestNamesSave)
{
    for (const char* ext : {"txt", "csv", "xls"})
        for (const std::string& name : LongNames(std::string(".") + ext))
            for (Saver saver : {Saver::Export, Saver::RealTime}) {
                SCOPED_TRACE(std::string(ext) + ", " + std::to_string(name.size()) + " bytes, " + Name(saver));
                TempDir dir;
                const std::string path = dir / name;
                const TraceSaveForm form = TraceSaveFormOf(ext);
                for (int round = 0; round < (form == TraceSaveForm::Xls ? 2 : 1); ++round) {
                    EXPECT_EQ(SaveOnce(saver, path, ext), None());
                    ExpectSaved(path, form);
                }
                EXPECT_EQ(Names(dir.Path()), std::vector<std::string>{name});
            }
}

// ---------------------------------------------------------------------------
// A full disk and a read-only file system: a small tmpfs (needs root; the
// cases are skipped where it cannot be mounted).

namespace {

class SmallDisk {
public:
    explicit SmallDisk(const std::string& dir, const char* options)
        : m_dir(dir)
    {
        fs::create_directories(dir);
        m_bMounted = ::mount("tmpfs", dir.c_str(), "tmpfs", 0, options) == 0;
    }
    ~SmallDisk()
    {
        if (m_bMounted)
            ::umount2(m_dir.c_str(), MNT_DETACH);
    }
    bool Mounted() const { return m_bMounted; }
    // Makes the mounted file system read-only.
    bool MakeReadOnly(const char* options)
    {
        return ::mount("tmpfs", m_dir.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, options) == 0;
    }

private:
    std::string m_dir;
    bool m_bMounted = false;
};

} // namespace

TEST(SaveTargets, AFullDiskIsToldAndLeavesNoPartialWorkbook)
{
    TempDir outer;
    const std::string dir = outer / "disk";
    SmallDisk disk(dir, "size=192k,mode=0777");
    if (!disk.Mounted())
        GTEST_SKIP() << "no tmpfs can be mounted here (that needs root): a full disk during a save (told, no "
                        "partial workbook, the old one kept) is not checked";
    // An old workbook that must survive a failed save.
    {
        CExcelOption x;
        ASSERT_TRUE(x.CreateNew());
        x.SetCellText(1, 7, "校验");
        x.SaveAs(dir + "/old.xls");
    }
    const std::string oldBook = ReadAll(dir + "/old.xls");
    FakeUI ui;
    CBUSTraceStore store;
    UseTestClock(store);
    for (int i = 0; i < 3000; ++i) { // about 250 KB of text, 450 KB of workbook
        CBUSTraceItem row = FrameRow(i, 8);
        store.AddItem(row);
    }
    StoreSource source(store);
    std::atomic<int> bRunning{0};
    CTraceExport exporter(bRunning, source, ui);
    const std::string full = FileErrorMessage(FILE_CAUSE_DISK_FULL);
    for (const char* name : {"old.xls", "new.xls", "big.txt"}) {
        SCOPED_TRACE(name);
        ui.Clear();
        const std::string path = dir + "/" + name;
        const std::string ext = TraceFileExtension(path);
        ASSERT_TRUE(exporter.Start(path, ext, kHeaders));
        ASSERT_TRUE(WaitUntil([&] { return bRunning.load() == 0; }, kWatchdogSeconds));
        exporter.Join();
        EXPECT_EQ(ui.Messages(), One(full));
        if (ext == "xls")
            EXPECT_EQ(ReadAll(dir + "/old.xls"), oldBook) << "the old workbook stays whole";
        else
            EXPECT_GT(ReadAll(path).size(), 51u) << "what was written stays";
        ::unlink((dir + "/big.txt").c_str());
    }
    EXPECT_EQ(Names(dir), std::vector<std::string>{"old.xls"});
}

TEST(SaveTargets, AReadOnlyFileSystemIsToldForWhatItIs)
{
    TempDir outer;
    const std::string dir = outer / "ro";
    SmallDisk disk(dir, "size=64k");
    if (!disk.Mounted() || !disk.MakeReadOnly("size=64k"))
        GTEST_SKIP() << "no read-only tmpfs can be mounted here (that needs root): saving to a read-only file "
                        "system (told for what it is) is not checked";
    const struct {
        const char* name;
        std::string told;
    } cases[] = {
        {"a.xls", FileErrorMessage(FILE_CAUSE_ACCESS_DENIED)}, // not "cannot delete": there was no file
        {"a.txt", SAVE_MSG_CANNOT_CREATE},
    };
    for (const auto& c : cases)
        for (Saver saver : {Saver::Export, Saver::RealTime}) {
            SCOPED_TRACE(std::string(c.name) + ", " + Name(saver));
            const std::string path = dir + "/" + c.name;
            EXPECT_EQ(SaveOnce(saver, path, TraceFileExtension(path)), One(c.told));
            EXPECT_EQ(KindAt(path), Kind::Missing);
        }
}

// A workbook save killed half-way leaves the old workbook and nothing else.
TEST(SaveTargets, AWorkbookSaveKilledHalfWayLeavesNothingBehind)
{
    TempDir dir;
    const std::string path = dir / "trace.xls";
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Stores a workbook of some megabytes over and over.
        CExcelOption x;
        x.CreateNew();
        x.SetCellText(1, 7, "校验");
        for (int r = 2; r < 60000; ++r)
            for (int c = 1; c <= 7; ++c)
                x.SetCellText(r, c, "0x3C 11 22 33 44 55 66 77 88 ");
        x.SaveAs(path);
        const char one = 1;
        if (::write(ready[1], &one, 1) != 1)
            ::_exit(1);
        for (;;)
            x.Save();
    }
    ::close(ready[1]);
    char c = 0;
    ASSERT_EQ(::read(ready[0], &c, 1), 1);
    ::close(ready[0]);
    // The child now spends nearly all its time inside a save.
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_EQ(Names(dir.Path()), std::vector<std::string>{"trace.xls"});
    EXPECT_TRUE(IsWholeWorkbook(path));
}

// The private file of a save is made exclusively: a name that exists, a
// planted link included, is never opened.
TEST(SaveTargets, TheFileBesideATargetIsNewAndPrivate)
{
    TempDir dir;
    const std::string target = dir / "t.xls";
    for (int i = 0; i < 50; ++i) {
        std::string name;
        const int fd = OpenTempBeside(target, name);
        ASSERT_GE(fd, 0);
        struct stat st;
        ASSERT_EQ(::fstat(fd, &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode));
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        EXPECT_EQ(st.st_nlink, name.empty() ? 0u : 1u);
        ASSERT_EQ(::write(fd, "x", 1), 1);
        EXPECT_EQ(CloseTempBeside(fd, name, target, i % 2 == 0), 0);
    }
    EXPECT_EQ(Names(dir.Path()), std::vector<std::string>{"t.xls"});
    EXPECT_EQ(ReadAll(target), "x");
}

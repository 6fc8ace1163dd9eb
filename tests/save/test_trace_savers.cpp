// The whole-trace export and real-time saving against a store filled with
// known rows: every form read back complete, a clear and a restart of the
// trace during an export, the row limit, rows dropped by a full queue, and
// the failures the user is told of.
#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <filesystem>

#include <pthread.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include "SaveTestUtil.h"
#include "SaverFakes.h"
#include "TraceSaver.h"
#include "XlsWorkbook.h"

using namespace savetest;

namespace {

// Rows of every kind: header-only, 1 to 8 data bytes, sent and received.
void Fill(CBUSTraceStore& store, int n, int seed = 0)
{
    for (int i = 0; i < n; ++i) {
        CBUSTraceItem row = FrameRow(seed + i, (seed + i) % 9, (i % 5) == 0);
        store.AddItem(row);
    }
}

std::vector<CBUSTraceItem> RowsOf(CBUSTraceStore& store)
{
    std::vector<CBUSTraceItem> v;
    CBUSTraceItem r;
    for (int i = 0; store.GetItem(i, r) >= 0; ++i)
        v.push_back(r);
    return v;
}

std::string Expected(TraceSaveForm form, const std::vector<CBUSTraceItem>& rows)
{
    std::string s;
    if (form == TraceSaveForm::Text)
        AppendTextHeader(s);
    else
        AppendCsvHeader(s);
    for (const auto& r : rows)
        (form == TraceSaveForm::Text ? AppendTextLine : AppendCsvLine)(r, s);
    return s;
}

const std::vector<std::string> kHeaders = {"序号", "时间", "传输方向", "PID", "帧长度", "数据", "校验"};

// The workbook holds the header row and then the rows, as FreeXL reads it.
void ExpectWorkbookRows(const std::string& path, const std::vector<CBUSTraceItem>& rows)
{
    CXlsWorkbook book;
    ASSERT_TRUE(CXlsWorkbook::Read(path, book).bOk);
    ASSERT_GE(book.GetSheetCount(), 1);
    auto sheet = book.GetSheet(0);
    for (int c = 0; c < 7; ++c)
        EXPECT_EQ(sheet->GetValue(0, c).strText, kHeaders[static_cast<size_t>(c)]);
    ASSERT_EQ(sheet->GetRowCount(), static_cast<int>(rows.size()) + 1);
    for (size_t r = 0; r < rows.size(); ++r)
        for (int c = 0; c < 7; ++c)
            ASSERT_EQ(sheet->GetValue(static_cast<int>(r) + 1, c).strText, rows[r].GetText(c)) << r << "," << c;
}

struct ExportFixture : testing::Test {
    std::atomic<int> bSaveRunning{0};
    CBUSTraceStore store;
    StoreSource source{store};
    FakeUI ui;
    CTraceExport exporter{bSaveRunning, source, ui};
    TempDir dir;

    void SetUp() override { UseTestClock(store); }
    void Run(const std::string& path, const std::string& ext)
    {
        const int before = ui.Finished();
        ASSERT_TRUE(exporter.Start(path, ext, kHeaders));
        ASSERT_TRUE(WaitUntil([&] { return bSaveRunning.load() == 0; }));
        exporter.Join();
        EXPECT_EQ(ui.Finished(), before + 1);
    }
};

} // namespace

TEST_F(ExportFixture, EveryFormHoldsEveryRow)
{
    Fill(store, 300);
    const auto rows = RowsOf(store);
    for (const char* ext : {"txt", "csv"}) {
        SCOPED_TRACE(ext);
        const std::string path = dir / (std::string("trace.") + ext);
        ui.Clear();
        Run(path, ext);
        EXPECT_EQ(ReadAll(path), Expected(TraceSaveFormOf(ext), rows));
        EXPECT_TRUE(ui.Messages().empty());
    }
    ui.Clear();
    Run(dir / "trace.xls", "xls");
    EXPECT_TRUE(ui.Messages().empty());
    ExpectWorkbookRows(dir / "trace.xls", rows);
    const XlrdBook xb = ReadWithXlrd(dir / "trace.xls");
    ASSERT_TRUE(xb.bOk);
    ASSERT_EQ(xb.sheets.size(), 3u);
    EXPECT_EQ(xb.sheets[0].nRows, 301);
    EXPECT_EQ(xb.sheets[0].text.at({1, 2}), "发送");
    for (const auto& cf : xb.sheets[0].colFormat)
        EXPECT_EQ(cf.second, "@");
}

TEST_F(ExportFixture, EmptyTraceGivesTheHeaderOnly)
{
    Run(dir / "e.txt", "txt");
    EXPECT_EQ(ReadAll(dir / "e.txt").size(), 51u);
    Run(dir / "e.csv", "csv");
    EXPECT_EQ(ReadAll(dir / "e.csv"), Expected(TraceSaveForm::Csv, {}));
    Run(dir / "e.xls", "xls");
    ExpectWorkbookRows(dir / "e.xls", {});
}

TEST_F(ExportFixture, ClearAndRestartDuringTheExportSkipTheRowsThatAreGone)
{
    struct Case {
        const char* ext;
        bool bRestart;
    };
    for (const Case c : {Case{"txt", false}, Case{"csv", false}, Case{"xls", false}, Case{"txt", true},
                         Case{"csv", true}, Case{"xls", true}}) {
        SCOPED_TRACE(std::string(c.ext) + (c.bRestart ? " restart" : " clear"));
        CBUSTraceStore small(c.bRestart ? 60 : TRACE_MAX_ROWS);
        UseTestClock(small);
        Fill(small, 60);
        const auto before = RowsOf(small);
        StoreSource src(small);
        bool bDone = false;
        src.onGet = [&](int i) {
            if (i == 30 && !bDone) {
                bDone = true;
                if (c.bRestart) {
                    Fill(small, 1, 1000); // the full trace starts over: one row
                } else {
                    small.ClearList();
                    Fill(small, 10, 2000);
                }
            }
        };
        std::atomic<int> running{0};
        FakeUI fui;
        CTraceExport exp(running, src, fui);
        const std::string path = dir / (std::string("cr.") + c.ext);
        ASSERT_TRUE(exp.Start(path, c.ext, kHeaders));
        ASSERT_TRUE(WaitUntil([&] { return running.load() == 0; }));
        exp.Join();
        const std::vector<CBUSTraceItem> first30(before.begin(), before.begin() + 30);
        if (std::string(c.ext) == "xls")
            ExpectWorkbookRows(path, first30);
        else
            EXPECT_EQ(ReadAll(path), Expected(TraceSaveFormOf(c.ext), first30));
    }
}

TEST_F(ExportFixture, RowsArrivingDuringACsvExportAreWrittenButNotDuringAText)
{
    Fill(store, 20);
    bool bAdded = false;
    source.onGet = [&](int i) {
        if (i == 5 && !bAdded) {
            bAdded = true;
            Fill(store, 4, 500);
        }
    };
    Run(dir / "grow.csv", "csv");
    EXPECT_EQ(ReadAll(dir / "grow.csv"), Expected(TraceSaveForm::Csv, RowsOf(store)));
    bAdded = false;
    const auto rows = RowsOf(store);
    Run(dir / "grow.txt", "txt");
    EXPECT_EQ(ReadAll(dir / "grow.txt"), Expected(TraceSaveForm::Text, rows));
}

TEST_F(ExportFixture, FailuresAreTold)
{
    Fill(store, 10);
    const struct {
        std::string path;
        const char* ext;
        std::string message;
    } cases[] = {
        {dir / "missing/a.txt", "txt", SAVE_MSG_CANNOT_CREATE},
        {dir / "missing/a.csv", "csv", SAVE_MSG_CANNOT_CREATE},
        {dir / "missing/a.xls", "xls", FileErrorMessage(FILE_CAUSE_NOT_FOUND)},
        {"/dev/full", "txt", SAVE_MSG_NOT_REGULAR}, // a device is never written
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        ui.Clear();
        Run(c.path, c.ext);
        EXPECT_EQ(ui.Messages(), std::vector<std::string>{c.message});
    }
}

TEST_F(ExportFixture, UnlistedExtensionWritesNothingAndEnds)
{
    Fill(store, 3);
    Run(dir / "a.TXT", "TXT");
    Run(dir / "a.dbf", "dbf");
    EXPECT_FALSE(Exists(dir / "a.TXT"));
    EXPECT_FALSE(Exists(dir / "a.dbf"));
    EXPECT_TRUE(ui.Messages().empty());
    EXPECT_EQ(ui.Finished(), 2);
}

// ---------------------------------------------------------------------------
// Real-time saving

namespace {

struct RealTimeFixture : testing::Test {
    std::atomic<int> bRTSave{0}, bRTThreadRunning{0}, bRTDirty{0};
    std::atomic<uint32_t> nRTRows{0};
    CMsgQueue queue;
    FakeUI ui;
    CRealTimeSaver saver{t_RTSaveShared{bRTSave, bRTThreadRunning, nRTRows, bRTDirty, queue}, ui};
    CBUSTraceStore store;
    TempDir dir;
    // The clock that times the workbook stores: the ticks the test has
    // given, plus the time a disk writing one byte per nsPerByte
    // nanoseconds takes for what the stores wrote. At 0 every store takes
    // no time, so every tick with new rows stores.
    std::atomic<int64_t> nTickNs{0};
    std::atomic<int64_t> nsPerByte{0};

    void SetUp() override
    {
        UseTestClock(store);
        saver.SetStoreClock([this] {
            return CStorePacer::Clock::time_point(std::chrono::nanoseconds(
                nTickNs.load() + static_cast<int64_t>(saver.GetWorkbookBytes()) * nsPerByte.load()));
        });
    }
    // The next tick of the 2-second timer.
    bool Tick()
    {
        nTickNs += int64_t(CRealTimeSaver::FLUSH_MS) * 1000000;
        return saver.OnTimer();
    }

    // What the adding threads do: add to the trace, then hand the row over
    // (retrying a full queue, so every row arrives).
    std::vector<CBUSTraceItem> Add(int n, int seed = 0)
    {
        std::vector<CBUSTraceItem> rows;
        for (int i = 0; i < n; ++i) {
            CBUSTraceItem row = FrameRow(seed + i, (seed + i) % 9, i % 3 == 0);
            store.AddItem(row);
            while (!queue.Push(row))
                std::this_thread::yield();
            rows.push_back(row);
        }
        return rows;
    }
    void Finish()
    {
        saver.Stop();
        ASSERT_TRUE(WaitUntil([&] { return bRTThreadRunning.load() == 0; }));
        saver.Join();
    }
};

} // namespace

TEST_F(RealTimeFixture, TextAndCsvHoldTheHeaderAtOnceAndEveryRowAtTheEnd)
{
    for (const char* ext : {"txt", "csv"}) {
        SCOPED_TRACE(ext);
        ui.Clear();
        const std::string path = dir / (std::string("rt.") + ext);
        ASSERT_TRUE(saver.Start(path, ext, kHeaders));
        const std::string empty = Expected(TraceSaveFormOf(ext), {});
        ASSERT_TRUE(WaitUntil([&] { return ReadAll(path) == empty; }));
        auto rows = Add(500);
        // A tick of the timer writes what the thread has taken so far.
        ASSERT_TRUE(WaitUntil([&] { return nRTRows.load() == 500; }));
        EXPECT_TRUE(saver.OnTimer());
        EXPECT_EQ(ReadAll(path), Expected(TraceSaveFormOf(ext), rows));
        const auto more = Add(37, 900);
        rows.insert(rows.end(), more.begin(), more.end());
        ASSERT_TRUE(WaitUntil([&] { return nRTRows.load() == 537; }));
        Finish(); // the rest is written when saving ends
        EXPECT_EQ(ReadAll(path), Expected(TraceSaveFormOf(ext), rows));
        EXPECT_EQ(ui.Timers(), (std::vector<bool>{true, false}));
        EXPECT_TRUE(ui.Messages().empty());
        EXPECT_FALSE(saver.OnTimer()); // the timer stops itself once saving is off
    }
}

TEST_F(RealTimeFixture, TraceStartingOverKeepsTheFileGoing)
{
    CBUSTraceStore small(5);
    UseTestClock(small);
    ASSERT_TRUE(saver.Start(dir / "wrap.csv", "csv", kHeaders));
    std::vector<CBUSTraceItem> rows;
    for (int i = 0; i < 8; ++i) {
        CBUSTraceItem row = FrameRow(i, 2);
        small.AddItem(row);
        ASSERT_TRUE(queue.Push(row));
        rows.push_back(row);
    }
    ASSERT_TRUE(WaitUntil([&] { return nRTRows.load() == 8; }));
    Finish();
    const std::string file = ReadAll(dir / "wrap.csv");
    EXPECT_EQ(file, Expected(TraceSaveForm::Csv, rows));
    EXPECT_NE(file.find("\r\n4,"), std::string::npos);
    EXPECT_EQ(rows[5].m_strIndex, "0");
}

TEST_F(RealTimeFixture, TheMillionthRowEndsTextSavingWithAWord)
{
    ASSERT_TRUE(saver.Start(dir / "limit.txt", "txt", kHeaders));
    ASSERT_TRUE(WaitUntil([&] { return ReadAll(dir / "limit.txt").size() == 51; }));
    nRTRows = TRACE_RT_MAX_ROWS - 2; // as if 999,998 rows were in the file
    // The third row ends saving; no row is pushed after it (the ended saver
    // takes its queue away, and a push would wait for it forever).
    const auto rows = Add(3);
    ASSERT_TRUE(WaitUntil([&] { return bRTThreadRunning.load() == 0; }));
    saver.Join();
    EXPECT_EQ(bRTSave.load(), 0);
    EXPECT_EQ(nRTRows.load(), static_cast<uint32_t>(TRACE_RT_MAX_ROWS));
    EXPECT_EQ(ReadAll(dir / "limit.txt"), Expected(TraceSaveForm::Text, {rows[0], rows[1]}));
    EXPECT_EQ(ui.Messages(), std::vector<std::string>{SAVE_MSG_ROW_LIMIT});
}

TEST_F(RealTimeFixture, RowsDroppedByAFullQueueAreCountedAndTold)
{
    // The saver is held right after its header until the queue has
    // overflowed (the fake's timer call runs on the saver's thread).
    std::mutex m;
    std::condition_variable cv;
    bool bRelease = false;
    ui.onTimer = [&](bool bRun) {
        if (!bRun)
            return;
        std::unique_lock<std::mutex> lock(m);
        cv.wait(lock, [&] { return bRelease; });
    };
    ASSERT_TRUE(saver.Start(dir / "drop.csv", "csv", kHeaders));
    int accepted = 0;
    for (int i = 0; i < CRealTimeSaver::QUEUE_SLOTS + 5; ++i) {
        CBUSTraceItem row = FrameRow(i, 1);
        store.AddItem(row);
        accepted += queue.Push(row) ? 1 : 0;
    }
    EXPECT_EQ(accepted, CRealTimeSaver::QUEUE_SLOTS);
    EXPECT_EQ(saver.GetDroppedRows(), 5u);
    EXPECT_TRUE(saver.OnTimer()); // shown while saving runs
    EXPECT_EQ(ui.States(), std::vector<std::string>{"丢失5行"});
    {
        std::lock_guard<std::mutex> lock(m);
        bRelease = true;
    }
    cv.notify_all();
    ASSERT_TRUE(WaitUntil([&] { return nRTRows.load() == CRealTimeSaver::QUEUE_SLOTS; }));
    Finish();
    EXPECT_EQ(ui.Messages(), std::vector<std::string>{"实时保存队列已满，丢失5行数据!"});
    std::string file = ReadAll(dir / "drop.csv");
    EXPECT_EQ(std::count(file.begin(), file.end(), '\n'), CRealTimeSaver::QUEUE_SLOTS + 1);
}

TEST_F(RealTimeFixture, FailuresEndSavingWithAWord)
{
    const struct {
        std::string path;
        const char* ext;
        std::string message;
    } cases[] = {
        {dir / "missing/a.txt", "txt", SAVE_MSG_CANNOT_CREATE},
        {dir / "missing/a.xls", "xls", FileErrorMessage(FILE_CAUSE_NOT_FOUND)},
        {"/dev/full", "csv", SAVE_MSG_NOT_REGULAR},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        ui.Clear();
        ASSERT_TRUE(saver.Start(c.path, c.ext, kHeaders));
        ASSERT_TRUE(WaitUntil([&] { return bRTThreadRunning.load() == 0; }));
        saver.Join();
        EXPECT_EQ(bRTSave.load(), 0);
        EXPECT_EQ(ui.Messages(), std::vector<std::string>{c.message});
        CBUSTraceItem late = FrameRow(1, 1);
        EXPECT_FALSE(queue.Push(late)) << "the queue is reset";
    }
}

TEST_F(RealTimeFixture, UnlistedExtensionEndsAtOnceWithoutAFile)
{
    ASSERT_TRUE(saver.Start(dir / "a.Csv", "Csv", kHeaders));
    ASSERT_TRUE(WaitUntil([&] { return bRTThreadRunning.load() == 0; }));
    saver.Join();
    EXPECT_EQ(bRTSave.load(), 0);
    EXPECT_FALSE(Exists(dir / "a.Csv"));
    EXPECT_TRUE(ui.Messages().empty());
}

TEST_F(RealTimeFixture, WorkbookIsStoredFromTheStartAndOnEveryTick)
{
    const std::string path = dir / "rt.xls";
    ASSERT_TRUE(saver.Start(path, "xls", kHeaders));
    ASSERT_TRUE(WaitUntil([&] { return Exists(path); }));
    ExpectWorkbookRows(path, {});
    auto rows = Add(120);
    ASSERT_TRUE(WaitUntil([&] { return nRTRows.load() == 120; }));
    EXPECT_TRUE(saver.OnTimer()); // asks the save thread to store it
    ASSERT_TRUE(WaitUntil([&] { return saver.GetWorkbookSaves() >= 1; }));
    ExpectWorkbookRows(path, rows);
    const auto saves = saver.GetWorkbookSaves();
    EXPECT_TRUE(saver.OnTimer()); // nothing new: no save asked for
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(saver.GetWorkbookSaves(), saves);
    const auto more = Add(3, 77);
    rows.insert(rows.end(), more.begin(), more.end());
    ASSERT_TRUE(WaitUntil([&] { return nRTRows.load() == 123; }));
    Finish();
    ExpectWorkbookRows(path, rows);
    EXPECT_EQ(ui.Timers(), (std::vector<bool>{true, false}));
    EXPECT_TRUE(ui.Messages().empty());
}

// Rows arrive at 750 a second with a tick every 2 seconds, onto a disk
// that writes 10 MB/s (on the fake clock). While a store takes less than a
// tenth of a tick, every tick stores; later a store follows only ten times
// the last one's time after it. So storing takes about a tenth of the time
// at most, the file is never far behind, and at the end it holds every row.
TEST_F(RealTimeFixture, WorkbookStoresTakeATenthOfTheTimeAndLoseNoRow)
{
    const int64_t kNsPerByte = 100;
    nsPerByte = kNsPerByte;
    const std::string path = dir / "grow.xls";
    ASSERT_TRUE(saver.Start(path, "xls", kHeaders));
    ASSERT_TRUE(WaitUntil([&] { return Exists(path); }));
    const int kBatch = 1500, kTicks = 100;
    std::vector<uint64_t> savesAfterTick;
    for (int t = 0; t < kTicks; ++t) {
        for (int i = 0; i < kBatch; ++i) {
            CBUSTraceItem row = FrameRow(t * kBatch + i, 8);
            while (!queue.Push(row))
                std::this_thread::yield();
        }
        ASSERT_TRUE(WaitUntil([&] { return queue.IsEmpty() && bRTDirty.load(); }));
        // The rows are taken once the queue is empty and the count has caught up.
        const uint32_t nOnSheet = static_cast<uint32_t>(((t + 1) * kBatch - 1) % TRACE_SHEET_ROWS + 1);
        ASSERT_TRUE(WaitUntil([&] { return nRTRows.load() == nOnSheet; }));
        const uint64_t done = saver.GetSaveRequestsDone();
        EXPECT_TRUE(Tick());
        ASSERT_TRUE(WaitUntil([&] { return saver.GetSaveRequestsDone() > done; }));
        savesAfterTick.push_back(saver.GetWorkbookSaves());
    }
    Finish();
    const uint64_t nFinal = std::filesystem::file_size(path);
    const uint64_t nWritten = saver.GetWorkbookBytes();
    const CStorePacer::Figures& f = saver.GetStoreFigures();
    const double longest = std::chrono::duration<double>(f.longest).count();
    const double gap = std::chrono::duration<double>(f.longestGap).count();
    const double elapsed = kTicks * 2.0 + static_cast<double>(nWritten) * kNsPerByte * 1e-9;
    std::printf("rows %d, final file %llu bytes, all stores %llu bytes (%.2f times), %llu stores, "
                "longest store %.2f s, longest gap %.2f s\n",
                kBatch * kTicks, static_cast<unsigned long long>(nFinal), static_cast<unsigned long long>(nWritten),
                static_cast<double>(nWritten) / static_cast<double>(nFinal),
                static_cast<unsigned long long>(saver.GetWorkbookSaves()), longest, gap);
    // The first ticks, whose stores take well under a tenth of a tick, each store.
    for (int t = 0; t < 4; ++t)
        EXPECT_EQ(savesAfterTick[static_cast<size_t>(t)], static_cast<uint64_t>(t + 1)) << t;
    EXPECT_LT(saver.GetWorkbookSaves(), static_cast<uint64_t>(kTicks)) << "later ticks do not all store";
    // Each store but the last waited ten times its own time after it, so
    // together they took a tenth of the time at most; the last comes on top.
    EXPECT_LE(static_cast<double>(nWritten - nFinal) * kNsPerByte * 1e-9, elapsed / CStorePacer::STORE_SPACING);
    // The file on disk was never further behind than a tick and ten
    // stores' time, and the store after them.
    EXPECT_LE(gap, std::max(2.0, CStorePacer::STORE_SPACING * longest) + 2.0 + longest);
    CXlsWorkbook book;
    ASSERT_TRUE(CXlsWorkbook::Read(path, book).bOk);
    int nRows = 0;
    for (int i = 0; i < book.GetSheetCount(); ++i)
        nRows += std::max(0, book.GetSheet(i)->GetRowCount() - 1);
    EXPECT_EQ(nRows, kBatch * kTicks) << "every row is in the file at the end";
    EXPECT_TRUE(ui.Messages().empty());
}

// A tick whose store is not yet due leaves the file as it was; the end of
// the save stores every row all the same.
TEST_F(RealTimeFixture, TheEndStoresTheWorkbookEvenWhenNoTickWasDue)
{
    nsPerByte = 1000000; // the first store, a few KB, takes seconds
    const std::string path = dir / "late.xls";
    ASSERT_TRUE(saver.Start(path, "xls", kHeaders));
    ASSERT_TRUE(WaitUntil([&] { return ui.Timers().size() == 1; }));
    const auto rows = Add(40);
    ASSERT_TRUE(WaitUntil([&] { return nRTRows.load() == 40; }));
    for (int t = 0; t < 3; ++t) {
        const uint64_t done = saver.GetSaveRequestsDone();
        EXPECT_TRUE(Tick());
        ASSERT_TRUE(WaitUntil([&] { return saver.GetSaveRequestsDone() > done; }));
        EXPECT_EQ(saver.GetWorkbookSaves(), 0u) << t;
        EXPECT_EQ(bRTDirty.load(), 1) << "the next tick asks again";
    }
    ExpectWorkbookRows(path, {});
    Finish();
    EXPECT_EQ(saver.GetWorkbookSaves(), 1u);
    ExpectWorkbookRows(path, rows);
    EXPECT_TRUE(ui.Messages().empty());
}

namespace {

// The save thread as the test sees it from outside: its CPU clock, its
// state and how often it gave up the processor. Captured on the thread
// itself (the timer post comes from it); read only while it runs.
class WatchedThread {
public:
    void Capture()
    {
        clockid_t clock;
        if (pthread_getcpuclockid(pthread_self(), &clock) != 0)
            return;
        m_clock = clock;
        m_tid = static_cast<pid_t>(::syscall(SYS_gettid));
        m_bKnown = true;
    }
    bool IsKnown() const { return m_bKnown.load(); }
    double CpuSeconds() const
    {
        timespec ts{};
        ::clock_gettime(m_clock, &ts);
        return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
    }
    // 'S' while it waits, 'R' while it runs or is ready to run.
    char State() const
    {
        const std::string stat = ReadAll(Task() + "/stat");
        const size_t p = stat.rfind(')');
        return p != std::string::npos && p + 2 < stat.size() ? stat[p + 2] : '?';
    }
    long VoluntarySwitches() const
    {
        const std::string status = ReadAll(Task() + "/status");
        const size_t p = status.find("voluntary_ctxt_switches:");
        return p == std::string::npos ? -1 : std::stol(status.substr(p + 24));
    }

private:
    std::string Task() const { return "/proc/self/task/" + std::to_string(m_tid); }

    std::atomic<bool> m_bKnown{false};
    clockid_t m_clock{};
    pid_t m_tid = 0;
};

} // namespace

// An idle saver sleeps until a row, a tick or the stop wakes it. Over a
// second it is found waiting whenever it is looked at, it uses next to no
// CPU (a saver that spins is always running or ready to run, and uses all
// of a second it gets), and it does not keep waking to poll.
TEST_F(RealTimeFixture, AnIdleSaverSleepsUntilWoken)
{
    for (const char* ext : {"csv", "xls"}) {
        SCOPED_TRACE(ext);
        WatchedThread thread;
        ui.onTimer = [&](bool bRun) {
            if (bRun)
                thread.Capture();
        };
        ASSERT_TRUE(saver.Start(dir / (std::string("idle.") + ext), ext, kHeaders));
        ASSERT_TRUE(WaitUntil([&] { return ui.Timers().size() == 1; }));
        ASSERT_TRUE(thread.IsKnown());
        Add(10);
        ASSERT_TRUE(WaitUntil([&] { return nRTRows.load() == 10; }));
        WaitUntil([&] { return thread.State() == 'S'; }, 5); // settled after the rows (a spinning saver never does)
        const long nSwitches = thread.VoluntarySwitches();
        ASSERT_GE(nSwitches, 0);
        const double cpu = thread.CpuSeconds();
        int nLooks = 0, nWaiting = 0;
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(1);
        while (std::chrono::steady_clock::now() < end) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            ++nLooks;
            nWaiting += thread.State() == 'S';
        }
        EXPECT_LE(thread.CpuSeconds() - cpu, 0.25) << "the idle saver uses the processor";
        EXPECT_GE(nWaiting * 10, nLooks * 9) << "found waiting " << nWaiting << " times of " << nLooks;
        EXPECT_LE(thread.VoluntarySwitches() - nSwitches, 2) << "woke without a cause";
        Add(5, 50); // a row wakes it
        ASSERT_TRUE(WaitUntil([&] { return nRTRows.load() == 15; }));
        Finish(); // and so does the stop
        ui.onTimer = nullptr;
        ui.Clear();
    }
}

TEST_F(RealTimeFixture, ANewSaveWaitsUntilTheLastOneHasEnded)
{
    ASSERT_TRUE(saver.Start(dir / "one.txt", "txt", kHeaders));
    EXPECT_FALSE(saver.Start(dir / "two.txt", "txt", kHeaders));
    Finish();
    ASSERT_TRUE(saver.Start(dir / "two.txt", "txt", kHeaders));
    Finish();
    EXPECT_TRUE(Exists(dir / "two.txt"));
}

// ---------------------------------------------------------------------------
// A disk that fills up while saving runs (a file-size limit of the process
// stands in for it: writes past it fail as on a full disk).

namespace {

class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t nBytes)
    {
        ::getrlimit(RLIMIT_FSIZE, &m_old);
        m_oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit lim = m_old;
        lim.rlim_cur = nBytes;
        ::setrlimit(RLIMIT_FSIZE, &lim);
    }
    ~FileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &m_old);
        std::signal(SIGXFSZ, m_oldHandler);
    }

private:
    rlimit m_old{};
    void (*m_oldHandler)(int);
};

} // namespace

TEST_F(RealTimeFixture, AFlushThatFailsEndsSavingAndKeepsWhatWasWritten)
{
    const std::string path = dir / "full.txt";
    ASSERT_TRUE(saver.Start(path, "txt", kHeaders));
    ASSERT_TRUE(WaitUntil([&] { return ReadAll(path).size() == 51; }));
    {
        FileSizeLimit limit(4096);
        Add(200); // 16 KB of lines
        ASSERT_TRUE(WaitUntil([&] { return nRTRows.load() == 200; }));
        EXPECT_FALSE(saver.OnTimer()); // the flush fails: the timer stops
        ASSERT_TRUE(WaitUntil([&] { return bRTThreadRunning.load() == 0; }));
        saver.Join();
    }
    EXPECT_EQ(bRTSave.load(), 0);
    EXPECT_EQ(ui.Messages(), std::vector<std::string>{FileErrorMessage(FILE_CAUSE_DISK_FULL)});
    const std::string file = ReadAll(path);
    EXPECT_EQ(file.size(), 4096u);
    EXPECT_EQ(file.substr(0, 51), Expected(TraceSaveForm::Text, {}));
}

TEST_F(RealTimeFixture, AWorkbookSaveThatFailsLeavesTheLastWholeWorkbook)
{
    const std::string path = dir / "full.xls";
    ASSERT_TRUE(saver.Start(path, "xls", kHeaders));
    ASSERT_TRUE(WaitUntil([&] { return Exists(path); }));
    const auto before = ReadAll(path);
    {
        FileSizeLimit limit(before.size() + 1000);
        Add(2000);
        ASSERT_TRUE(WaitUntil([&] { return nRTRows.load() == 2000; }));
        EXPECT_TRUE(saver.OnTimer());
        ASSERT_TRUE(WaitUntil([&] { return bRTThreadRunning.load() == 0; }));
        saver.Join();
    }
    EXPECT_EQ(bRTSave.load(), 0);
    ASSERT_EQ(ui.Messages().size(), 1u);
    EXPECT_EQ(ui.Messages()[0], FileErrorMessage(FILE_CAUSE_DISK_FULL));
    EXPECT_EQ(ReadAll(path), before); // never half a workbook
    ExpectWorkbookRows(path, {});
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 1) << "nothing beside it";
}

TEST_F(ExportFixture, ATextExportOnAFullDiskKeepsWhatWasWritten)
{
    Fill(store, 200);
    FileSizeLimit limit(1000);
    Run(dir / "full.txt", "txt");
    EXPECT_EQ(ui.Messages(), std::vector<std::string>{FileErrorMessage(FILE_CAUSE_DISK_FULL)});
    EXPECT_EQ(ReadAll(dir / "full.txt").size(), 1000u);
}

// The whole-trace export and real-time saving against a store filled with
// known rows: every form read back complete, a clear and a restart of the
// trace during an export, the row limit, rows dropped by a full queue, and
// the failures the user is told of.
#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <filesystem>

#include <sys/resource.h>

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

    void SetUp() override { UseTestClock(store); }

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
    const auto rows = Add(5);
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

// Rows arrive at 750 a second with a tick every 2 seconds: while the
// workbook is small every tick stores it, later only the ticks by which it
// has grown by a quarter; all the stores together write a small multiple of
// the final file, where storing on every tick would write it over and over.
TEST_F(RealTimeFixture, WorkbookStoresWriteABoundedMultipleOfTheFinalFile)
{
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
        EXPECT_TRUE(saver.OnTimer());
        ASSERT_TRUE(WaitUntil([&] { return saver.GetSaveRequestsDone() > done; }));
        savesAfterTick.push_back(saver.GetWorkbookSaves());
    }
    Finish();
    const uint64_t nFinal = std::filesystem::file_size(path);
    const uint64_t nWritten = saver.GetWorkbookBytes();
    std::printf("rows %d, final file %llu bytes, all stores %llu bytes (%.2f times), %llu stores\n",
                kBatch * kTicks, static_cast<unsigned long long>(nFinal), static_cast<unsigned long long>(nWritten),
                static_cast<double>(nWritten) / static_cast<double>(nFinal),
                static_cast<unsigned long long>(saver.GetWorkbookSaves()));
    // The first ticks, below XLS_EVERY_TICK_ROWS rows, each store.
    const int nSmallTicks = (CRealTimeSaver::XLS_EVERY_TICK_ROWS + kBatch - 1) / kBatch;
    for (int t = 0; t < nSmallTicks; ++t)
        EXPECT_EQ(savesAfterTick[static_cast<size_t>(t)], static_cast<uint64_t>(t + 1)) << t;
    // The bound the README states: (share + 1) times the final file, plus
    // the stores of the small workbook.
    const uint64_t nSmall = nFinal * (static_cast<uint64_t>(nSmallTicks) * kBatch) / (kBatch * kTicks);
    EXPECT_LE(nWritten, (CRealTimeSaver::XLS_GROWTH_SHARE + 1) * nFinal + nSmallTicks * nSmall);
    EXPECT_LT(saver.GetWorkbookSaves(), 40u);
    CXlsWorkbook book;
    ASSERT_TRUE(CXlsWorkbook::Read(path, book).bOk);
    int nRows = 0;
    for (int i = 0; i < book.GetSheetCount(); ++i)
        nRows += std::max(0, book.GetSheet(i)->GetRowCount() - 1);
    EXPECT_EQ(nRows, kBatch * kTicks) << "every row is in the file at the end";
    EXPECT_TRUE(ui.Messages().empty());
}

namespace {

// Times the thread of this process with the given name was switched out
// because it waited.
long WaitsOfThread(const char* pName)
{
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        if (ReadAll(task.path() / "comm") != std::string(pName) + "\n")
            continue;
        const std::string status = ReadAll(task.path() / "status");
        const size_t p = status.find("voluntary_ctxt_switches:");
        if (p != std::string::npos)
            return std::stol(status.substr(p + 24));
    }
    return -1;
}

} // namespace

// An idle saver sleeps until a row, a tick or the stop wakes it.
TEST_F(RealTimeFixture, AnIdleSaverSleepsUntilWoken)
{
    for (const char* ext : {"csv", "xls"}) {
        SCOPED_TRACE(ext);
        ASSERT_TRUE(saver.Start(dir / (std::string("idle.") + ext), ext, kHeaders));
        ASSERT_TRUE(WaitUntil([&] { return ui.Timers().size() == 1; }));
        Add(10);
        ASSERT_TRUE(WaitUntil([&] { return nRTRows.load() == 10; }));
        const long before = WaitsOfThread("trace-rt-save");
        ASSERT_GE(before, 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        EXPECT_LE(WaitsOfThread("trace-rt-save") - before, 2) << "woke without a cause";
        Add(5, 50); // a row wakes it
        ASSERT_TRUE(WaitUntil([&] { return nRTRows.load() == 15; }));
        Finish(); // and so does the stop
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

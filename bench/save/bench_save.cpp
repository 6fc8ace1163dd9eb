// Figures of trace saving, printed as text:
//  1. whole-trace export of 40000 rows to text, CSV and .xls (rows/s);
//  2. real-time saving at 800 and 10,000 rows/s to each form: rows lost and
//     the save thread's CPU;
//  3. the time of one periodic workbook save as the workbook grows to
//     1,000,000 rows, and the memory the workbook holds per row;
//  4. the bytes all the stores of a real-time workbook write, against its
//     final size;
//  5. the stores of a real-time workbook at 10,000 rows/s for 100 s and for
//     a burst followed by a slow bus: stores, bytes written against the
//     final file, the saver's CPU, the longest time between two stores, and
//     the rows the file on disk lacks when the program would be killed.
// Usage: bench_save [--seconds N] [--rows N] [--stores-only] (real-time run
// length, default 60 s; rows of the growth run, default 1000000; only 5).
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <malloc.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <unistd.h>

#include "BUSTraceStore.h"
#include "ExcelOption.h"
#include "TraceSaver.h"
#include "XlsWorkbook.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point a, Clock::time_point b)
{
    return std::chrono::duration<double>(b - a).count();
}

class NullUI : public ISaveUI {
public:
    void PostSaveMessage(const std::string& s) override { std::fprintf(stderr, "  message: %s\n", s.c_str()); }
    void PostSaveFinished() override {}
    void PostSaveTimer(bool) override {}
    void PostSaveState(const std::string&) override {}
};

class StoreSource : public ITraceSource {
public:
    explicit StoreSource(CBUSTraceStore& s)
        : m_s(s)
    {
    }
    int GetTraceCount() override { return m_s.GetTraceCount(); }
    int GetItem(int i, CBUSTraceItem& r) override { return m_s.GetItem(i, r); }

private:
    CBUSTraceStore& m_s;
};

CBUSTraceItem MakeRow(uint32_t seq)
{
    tLinMsg m{};
    m.byID = static_cast<uint8_t>(seq & 0x3F);
    m.byLen = 8;
    for (int i = 0; i < 8; ++i)
        m.byData[i] = static_cast<uint8_t>(seq >> (8 * (i % 4)));
    m.byCRC = static_cast<uint8_t>(seq * 3);
    CBUSTraceItem r;
    r.SetFrame(m, false);
    // Numbered and stamped as the trace list does it.
    r.m_strIndex = std::to_string(seq % 40000);
    char time[16];
    std::snprintf(time, sizeof time, "%02u:%02u:%02u:%03u", seq / 3600000 % 24, seq / 60000 % 60, seq / 1000 % 60,
                  seq % 1000);
    r.m_strTime = time;
    return r;
}

// CPU seconds of the thread of this process with the given name.
double ThreadCpu(const char* pName)
{
    const long ticks = sysconf(_SC_CLK_TCK);
    DIR* d = opendir("/proc/self/task");
    if (!d)
        return 0;
    double total = 0;
    while (dirent* e = readdir(d)) {
        if (e->d_name[0] == '.')
            continue;
        const std::string base = std::string("/proc/self/task/") + e->d_name;
        std::ifstream comm(base + "/comm");
        std::string name;
        std::getline(comm, name);
        if (name != pName)
            continue;
        std::ifstream stat(base + "/stat");
        std::string all;
        std::getline(stat, all);
        const size_t p = all.rfind(')');
        if (p == std::string::npos)
            continue;
        char state;
        unsigned long utime = 0, stime = 0;
        // Fields after the name: state ppid pgrp session tty tpgid flags minflt cminflt majflt cmajflt utime stime
        std::sscanf(all.c_str() + p + 2, "%c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lu %lu", &state, &utime,
                    &stime);
        total += static_cast<double>(utime + stime) / static_cast<double>(ticks);
    }
    closedir(d);
    return total;
}

void ExportFigures(const std::string& dir)
{
    std::printf("Whole-trace export of 40000 rows\n");
    CBUSTraceStore store;
    for (uint32_t i = 0; i < 40000; ++i) {
        CBUSTraceItem r = MakeRow(i);
        store.AddItem(r);
    }
    StoreSource src(store);
    NullUI ui;
    const std::vector<std::string> headers = {"序号", "时间", "传输方向", "PID", "帧长度", "数据", "校验"};
    for (const char* ext : {"txt", "csv", "xls"}) {
        std::atomic<int> running{0};
        CTraceExport exp(running, src, ui);
        const std::string path = dir + "/export." + ext;
        const auto t0 = Clock::now();
        exp.Start(path, ext, headers);
        exp.Join();
        const double s = Seconds(t0, Clock::now());
        std::printf("  %-4s %8.3f s  %12.0f rows/s  %10.1f KB\n", ext, s, 40000 / s,
                    std::filesystem::file_size(path) / 1024.0);
    }
}

// Rows of the workbook on disk (header rows not counted).
uint64_t RowsOnDisk(const std::string& path)
{
    CXlsWorkbook book;
    if (!CXlsWorkbook::Read(path, book).bOk)
        return 0;
    uint64_t n = 0;
    for (int i = 0; i < book.GetSheetCount(); ++i)
        n += static_cast<uint64_t>(std::max(0, book.GetSheet(i)->GetRowCount() - 1));
    return n;
}

// One real-time save fed by phases of rows (each added to a trace store
// first, as the receive path does), ticked every 2 s from this thread.
class RealTimeRun {
public:
    RealTimeRun(const std::string& path, const char* pExt)
        : m_saver(t_RTSaveShared{m_bRTSave, m_bRun, m_nRows, m_bDirty, m_queue}, m_ui)
        , m_path(path)
    {
        const std::vector<std::string> headers = {"序号", "时间", "传输方向", "PID", "帧长度", "数据", "校验"};
        m_saver.Start(path, pExt, headers);
        while (!std::filesystem::exists(path)) // the header is in the file from the start
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        m_cpu0 = ThreadCpu("trace-rt-save");
        m_t0 = Clock::now();
        m_nextTick = m_t0 + std::chrono::seconds(2);
    }
    // nRows at once, as fast as the saver takes them (none refused).
    void Burst(uint64_t nRows)
    {
        for (uint64_t i = 0; i < nRows; ++i) {
            // The only producer: a queue that is not full takes the row.
            while (m_queue.IsFull()) {
                std::this_thread::sleep_for(std::chrono::microseconds(200));
                TickIfDue();
            }
            AddRow();
        }
    }
    // nRate rows a second for dSeconds, in 1-ms slots as the receive thread
    // hands them on; a full queue refuses rows.
    void Steady(double nRate, double dSeconds)
    {
        const auto end =
            Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(dSeconds));
        const double perMs = nRate / 1000.0;
        double due = 0;
        auto slot = Clock::now();
        while (Clock::now() < end) {
            slot += std::chrono::milliseconds(1);
            std::this_thread::sleep_until(slot);
            due += perMs;
            while (due >= 1) {
                due -= 1;
                AddRow();
            }
            TickIfDue();
        }
    }
    // Rows taken but not yet in the workbook on disk.
    uint64_t MissingOnDisk()
    {
        const uint64_t nOnDisk = RowsOnDisk(m_path);
        return m_nPushed > nOnDisk ? m_nPushed - nOnDisk : 0;
    }
    // Lets the saver take what is queued, then stops it; the saver's CPU
    // share of the time the rows came.
    void Finish()
    {
        m_cpuShare = (ThreadCpu("trace-rt-save") - m_cpu0) / Seconds(m_t0, Clock::now());
        m_wall = Seconds(m_t0, Clock::now());
        while (!m_queue.IsEmpty())
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        m_saver.Stop();
        m_saver.Join();
    }

    uint64_t Rows() const { return m_nPushed + m_nRefused; }
    uint64_t Refused() const { return m_nRefused; }
    double CpuShare() const { return m_cpuShare; }
    double Wall() const { return m_wall; }
    const CRealTimeSaver& Saver() const { return m_saver; }
    double FinalMB() const { return static_cast<double>(std::filesystem::file_size(m_path)) / 1048576.0; }
    double WrittenMB() const { return static_cast<double>(m_saver.GetWorkbookBytes()) / 1048576.0; }

private:
    void AddRow()
    {
        CBUSTraceItem r = MakeRow(static_cast<uint32_t>(Rows()));
        m_store.AddItem(r);
        if (m_queue.Push(r))
            ++m_nPushed;
        else
            ++m_nRefused;
    }
    void TickIfDue()
    {
        if (Clock::now() >= m_nextTick) {
            m_saver.OnTimer();
            m_nextTick += std::chrono::seconds(2);
        }
    }

    std::atomic<int> m_bRTSave{0}, m_bRun{0}, m_bDirty{0};
    std::atomic<uint32_t> m_nRows{0};
    CMsgQueue m_queue;
    NullUI m_ui;
    CRealTimeSaver m_saver;
    CBUSTraceStore m_store;
    std::string m_path;
    double m_cpu0 = 0, m_cpuShare = 0, m_wall = 0;
    Clock::time_point m_t0, m_nextTick;
    uint64_t m_nPushed = 0, m_nRefused = 0;
};

void RealTimeFigures(const std::string& dir, int nSeconds)
{
    std::printf("Real-time saving for %d s (a tick every 2 s from the test thread)\n", nSeconds);
    for (int rate : {800, 10000}) {
        for (const char* ext : {"txt", "csv", "xls"}) {
            RealTimeRun run(dir + "/rt." + ext, ext);
            run.Steady(rate, nSeconds);
            run.Finish();
            std::printf("  %5d rows/s %-4s rows %8llu  lost %6llu  saver CPU %5.1f %%  workbook saves %llu", rate, ext,
                        static_cast<unsigned long long>(run.Rows()), static_cast<unsigned long long>(run.Refused()),
                        100.0 * run.CpuShare(), static_cast<unsigned long long>(run.Saver().GetWorkbookSaves()));
            if (run.Saver().GetWorkbookBytes())
                std::printf("  written %.1f MB = %.2f x the final %.1f MB", run.WrittenMB(),
                            run.WrittenMB() / run.FinalMB(), run.FinalMB());
            std::printf("\n");
        }
    }
}

void PrintStores(const char* pName, const RealTimeRun& run)
{
    const CStorePacer::Figures& f = run.Saver().GetStoreFigures();
    const double storing = std::chrono::duration<double>(f.storing).count();
    std::printf("  %s: rows %llu (refused %llu), stores %llu, written %.1f MB = %.2f x the final %.1f MB, "
                "storing %.2f s = %.1f %% of %.0f s, longest store %.3f s, longest time between stores %.2f s, "
                "saver CPU %.1f %%\n",
                pName, static_cast<unsigned long long>(run.Rows()), static_cast<unsigned long long>(run.Refused()),
                static_cast<unsigned long long>(f.nStores), run.WrittenMB(), run.WrittenMB() / run.FinalMB(),
                run.FinalMB(), storing, 100.0 * storing / run.Wall(), run.Wall(),
                std::chrono::duration<double>(f.longest).count(), std::chrono::duration<double>(f.longestGap).count(),
                100.0 * run.CpuShare());
}

void WorkbookStoreFigures(const std::string& dir)
{
    std::printf("Real-time workbook stores (a store when rows were added and ten times the last store's time "
                "has passed since it ended)\n");
    {
        RealTimeRun run(dir + "/steady.xls", "xls");
        run.Steady(10000, 100);
        run.Finish();
        PrintStores("10000 rows/s for 100 s", run);
    }
    {
        RealTimeRun run(dir + "/burst.xls", "xls");
        run.Burst(30000);
        run.Steady(20, 40);
        std::printf("  burst of 30000 rows, then 20 rows/s: after 40 s the file on disk lacks %llu rows\n",
                    static_cast<unsigned long long>(run.MissingOnDisk()));
        run.Finish();
        PrintStores("burst of 30000 rows, then 20 rows/s for 40 s", run);
    }
}

void GrowthFigures(const std::string& dir, int nRows)
{
    std::printf("One workbook save as the workbook grows (65535 rows a sheet)\n");
    const size_t heapBefore = mallinfo2().uordblks + mallinfo2().hblkhd;
    CExcelOption x;
    x.CreateNew();
    x.SetTextFormat();
    const char* header[] = {"序号", "时间", "传输方向", "PID", "帧长度", "数据", "校验"};
    for (int c = 0; c < 7; ++c)
        x.SetCellText(1, c + 1, header[c]);
    const std::string path = dir + "/grow.xls";
    x.SaveAs(path);
    int onSheet = 0;
    int next = 100000;
    double encode = 0;
    for (int i = 0; i < nRows; ++i) {
        const CBUSTraceItem r = MakeRow(static_cast<uint32_t>(i));
        const auto t0 = Clock::now();
        if (onSheet > 65534) {
            x.NextSheet();
            x.SetTextFormat();
            for (int c = 0; c < 7; ++c)
                x.SetCellText(1, c + 1, header[c]);
            onSheet = 0;
        }
        for (int c = 0; c < 7; ++c)
            x.SetCellText(onSheet + 2, c + 1, r.GetText(c));
        ++onSheet;
        encode += Seconds(t0, Clock::now());
        if (i + 1 == next || i + 1 == nRows) {
            const auto t1 = Clock::now();
            x.Save();
            const double s = Seconds(t1, Clock::now());
            const size_t heap = mallinfo2().uordblks + mallinfo2().hblkhd - heapBefore;
            std::printf("  %8d rows  save %7.3f s  file %8.1f MB  (rows encoded at %.0f rows/s)  memory %.1f bytes/row "
                        "(encoded %.1f)\n",
                        i + 1, s, std::filesystem::file_size(path) / 1048576.0, (i + 1) / encode,
                        static_cast<double>(heap) / (i + 1),
                        static_cast<double>(x.GetWorkbook()->GetStreamSize()) / (i + 1));
            next += 100000;
        }
    }
}

} // namespace

int main(int argc, char** argv)
{
    std::setvbuf(stdout, nullptr, _IOLBF, 0); // figures appear as they are measured
    int nSeconds = 60;
    int nRows = 1000000;
    bool bStoresOnly = false;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--stores-only"))
            bStoresOnly = true;
        else if (i + 1 >= argc)
            break;
        else if (!std::strcmp(argv[i], "--seconds"))
            nSeconds = std::atoi(argv[++i]);
        else if (!std::strcmp(argv[i], "--rows"))
            nRows = std::atoi(argv[++i]);
    }
    std::string tmpl = (std::filesystem::temp_directory_path() / "linsave-bench-XXXXXX").string();
    if (!mkdtemp(&tmpl[0]))
        return 1;
    if (!bStoresOnly) {
        ExportFigures(tmpl);
        GrowthFigures(tmpl, nRows);
        RealTimeFigures(tmpl, nSeconds);
    }
    WorkbookStoreFigures(tmpl);
    std::filesystem::remove_all(tmpl);
    return 0;
}

// Figures of the device update workers (prints figures; not a test).
//
// A firmware update (24576 bytes) and a device-software update of a 1 MB
// image, each through the real interface library and the simulated adapter
// answering every block at once. For the data phase (first DATA block out to
// the last DATA reply in): blocks per second, and the host's own time per
// block: the wall time less the time spent inside the USB transfers (the
// simulator's log), i.e. the worker and the library. The fixed waits of the
// state machine (pauses before the start and after the finish block) are
// counted apart and do not enter the data phase.
//
// Then a device-software update of a large image (200 MB by default): the
// messages the worker posted to its owner (progress only when it changes,
// so a few hundred at most, not one per block) and the process's peak memory
// (VmHWM) before loading and at the end.
//
// Usage: bench_update [runs, default 3] [large image MB, default 200; 0 skips]
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "Cadwen.h"
#include "DevUpgrade.h"
#include "linsim.h"

namespace {

class Owner : public IUpgradeOwner {
public:
    void PostUpgradeMessage(int nMsg, int, const std::string& strStatus) override
    {
        std::lock_guard<std::mutex> lock(m_mu);
        ++m_nPosted;
        m_nPostedBytes += strStatus.size();
        if (nMsg == WM_SOFTUPG_ABORTED || nMsg == WM_SOFTUPG_FINISHED || nMsg == WM_SOFTUPG_RESET_FAILED ||
            nMsg == WM_FWUPG_ABORTED || nMsg == WM_FWUPG_FINISHED) {
            m_nEnd = nMsg;
            m_cv.notify_all();
        }
    }
    void ShowUpgradeMessage(const std::string& s) override { std::fprintf(stderr, "%s\n", s.c_str()); }
    int WaitEnd()
    {
        std::unique_lock<std::mutex> lock(m_mu);
        m_cv.wait_for(lock, std::chrono::minutes(5), [this] { return m_nEnd != 0; });
        return m_nEnd;
    }

    uint64_t Posted()
    {
        std::lock_guard<std::mutex> lock(m_mu);
        return m_nPosted;
    }
    uint64_t PostedBytes()
    {
        std::lock_guard<std::mutex> lock(m_mu);
        return m_nPostedBytes;
    }

private:
    std::mutex m_mu;
    std::condition_variable m_cv;
    int m_nEnd = 0;
    uint64_t m_nPosted = 0;
    uint64_t m_nPostedBytes = 0;
};

// Peak resident memory of the process so far, in MB (VmHWM).
double PeakMemoryMb()
{
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.compare(0, 6, "VmHWM:") == 0)
            return std::atof(line.c_str() + 6) / 1024.0;
    return 0;
}

void ReportLargeImage(const std::string& dir, unsigned nMb)
{
    const std::string path = dir + "/large.qxa";
    {
        std::ofstream out(path, std::ios::binary);
        std::vector<char> chunk(1u << 20);
        for (size_t i = 0; i < chunk.size(); ++i)
            chunk[i] = static_cast<char>(i * 5 + 1);
        for (unsigned i = 0; i < nMb; ++i)
            out.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
    }
    linsim_reset();
    if (LIN_USB_OpenDevice() != 1)
        return;
    const double before = PeakMemoryMb();
    Owner owner;
    {
        CDevSoftUpgrade worker;
        worker.SetOwner(&owner);
        if (!worker.LoadFile(path) || !worker.Start()) {
            std::fprintf(stderr, "cannot update with %s\n", path.c_str());
            return;
        }
        const auto t0 = std::chrono::steady_clock::now();
        const int nEnd = owner.WaitEnd();
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
        worker.Stop();
        std::printf("device software update, %u MB\n", nMb);
        std::printf("  finished               %s in %.1f s (%llu data blocks)\n",
                    nEnd == WM_SOFTUPG_FINISHED ? "yes" : "NO", ms / 1000.0,
                    static_cast<unsigned long long>(UpdateBlockCount(uint64_t(nMb) << 20)));
        std::printf("  messages to the owner  %llu (%llu bytes of status text)\n",
                    static_cast<unsigned long long>(owner.Posted()),
                    static_cast<unsigned long long>(owner.PostedBytes()));
        std::printf("  peak memory            %.0f MB before loading, %.0f MB at the end\n",
                    before, PeakMemoryMb());
    }
    LIN_USB_CloseDevice();
    std::remove(path.c_str());
}

struct Figures {
    bool ok = false;
    uint64_t blocks = 0;
    double dataWallMs = 0;
    double usbMs = 0;
    double fixedWaitMs = 0;
    double totalMs = 0;
};

Figures RunOnce(bool bSoft, const std::string& path)
{
    Figures f;
    linsim_reset();
    if (LIN_USB_OpenDevice() != 1) {
        std::fprintf(stderr, "cannot open the simulated adapter\n");
        return f;
    }
    Owner owner;
    std::unique_ptr<CDevUpgradeBase> worker;
    if (bSoft)
        worker.reset(new CDevSoftUpgrade);
    else
        worker.reset(new CDevFwUpgrade);
    worker->SetOwner(&owner);
    std::atomic<long> fixedMs{0};
    worker->SetSleepHook([&fixedMs](int ms) {
        fixedMs += ms;
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    });
    if (!worker->LoadFile(path)) {
        std::fprintf(stderr, "cannot load %s\n", path.c_str());
        return f;
    }
    linsim_clear_log();
    const auto t0 = std::chrono::steady_clock::now();
    if (!worker->Start())
        return f;
    const int nEnd = owner.WaitEnd();
    f.totalMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    worker->Stop();
    f.ok = nEnd == (bSoft ? WM_SOFTUPG_FINISHED : WM_FWUPG_FINISHED);
    f.fixedWaitMs = double(fixedMs.load());

    // The data phase from the log.
    const uint8_t code = bSoft ? 0x80 : 0x81;
    std::vector<linsim_transfer> log;
    const int n = linsim_transfer_count();
    log.reserve(size_t(n));
    for (int i = 0; i < n; ++i) {
        linsim_transfer t;
        if (linsim_get_transfer(i, &t) == 0)
            log.push_back(t);
    }
    uint64_t first = 0, last = 0;
    for (size_t i = 0; i < log.size(); ++i) {
        const linsim_transfer& t = log[i];
        if (t.endpoint != 0x01 || t.data[0] != code || t.data[1] != LIN_UPD_DATA)
            continue;
        ++f.blocks;
        if (!first)
            first = t.start_ns;
        // Its reply is the next read of 0x81.
        for (size_t j = i + 1; j < log.size(); ++j)
            if (log[j].endpoint == 0x81) {
                last = log[j].end_ns;
                break;
            }
    }
    uint64_t usb = 0;
    for (const linsim_transfer& t : log)
        if ((t.endpoint == 0x01 || t.endpoint == 0x81) && t.start_ns >= first && t.end_ns <= last)
            usb += t.end_ns - t.start_ns;
    f.dataWallMs = double(last - first) / 1e6;
    f.usbMs = double(usb) / 1e6;
    LIN_USB_CloseDevice();
    return f;
}

void Report(const char* name, bool bSoft, const std::string& path, int runs)
{
    std::vector<double> perBlockUs, blocksPerS;
    Figures last;
    for (int r = 0; r < runs; ++r) {
        const Figures f = RunOnce(bSoft, path);
        if (!f.ok || f.blocks == 0) {
            std::printf("%s: run %d did not finish\n", name, r + 1);
            continue;
        }
        perBlockUs.push_back((f.dataWallMs - f.usbMs) * 1000.0 / double(f.blocks));
        blocksPerS.push_back(double(f.blocks) / (f.dataWallMs / 1000.0));
        last = f;
    }
    if (perBlockUs.empty())
        return;
    std::sort(perBlockUs.begin(), perBlockUs.end());
    std::sort(blocksPerS.begin(), blocksPerS.end());
    const size_t mid = perBlockUs.size() / 2;
    std::printf("%s\n", name);
    std::printf("  data blocks            %llu\n", static_cast<unsigned long long>(last.blocks));
    std::printf("  blocks per second      %.0f (median of %zu runs)\n", blocksPerS[mid], blocksPerS.size());
    std::printf("  data phase             %.1f ms, of which in USB transfers %.1f ms\n", last.dataWallMs,
                last.usbMs);
    std::printf("  host time per block    %.2f us (median; best %.2f, worst %.2f)  aim < 50 us\n",
                perBlockUs[mid], perBlockUs.front(), perBlockUs.back());
    std::printf("  fixed waits            %.0f ms (state machine pauses, outside the data phase)\n",
                last.fixedWaitMs);
    std::printf("  whole update           %.1f ms\n", last.totalMs);
}

} // namespace

int main(int argc, char** argv)
{
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    const int nLargeMb = argc > 2 ? std::max(0, std::atoi(argv[2])) : 200;
    char tmpl[] = "/tmp/bench_update_XXXXXX";
    const char* dir = mkdtemp(tmpl);
    if (!dir) {
        std::perror("mkdtemp");
        return 1;
    }
    const std::string fw = std::string(dir) + "/fw.qxf";
    const std::string soft = std::string(dir) + "/soft.qxa";
    {
        std::vector<char> bytes(1u << 20);
        for (size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = static_cast<char>(i * 7 + 3);
        std::ofstream(fw, std::ios::binary).write(bytes.data(), 24576);
        std::ofstream(soft, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    Report("firmware update, 24576 bytes", false, fw, runs);
    Report("device software update, 1 MB", true, soft, runs);
    if (nLargeMb > 0)
        ReportLargeImage(dir, unsigned(nLargeMb));
    std::remove(fw.c_str());
    std::remove(soft.c_str());
    rmdir(dir);
    return 0;
}

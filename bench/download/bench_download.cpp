// Download of a 100 MB file from a local FTP server: the program's
// downloader against the curl tool fetching the same file in the same run,
// and the downloader again with the file's signature fetched and checked.
// Prints MB/s, the CPU time each used, and the memory the downloader held.
//   bench_download [size-in-MB] [rounds]
#include <fcntl.h>
#include <sodium.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <thread>

#include "FtpTestServer.h"
#include "NwSignature.h"
#include "NwSoftDown.h"

namespace {

using Clock = std::chrono::steady_clock;

// Returns the VmRSS value, in kB as /proc reports it, or 0 if the line is absent.
long RssKb()
{
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::atol(line.c_str() + 6);
    return 0;
}

// Busy and total jiffies of the whole host (all cores), from /proc/stat.
struct HostCpu {
    unsigned long long busy = 0, total = 0;
};

// Reads only the aggregate first line of /proc/stat. Counters missing from it stay zero.
HostCpu ReadHostCpu()
{
    std::ifstream in("/proc/stat");
    std::string cpu;
    unsigned long long v[10] = {};
    in >> cpu;
    HostCpu h;
    for (int i = 0; i < 10 && in >> v[i]; ++i)
        h.total += v[i];
    // Busy time leaves out the fourth and fifth counters, idle and iowait.
    h.busy = h.total - v[3] - v[4]; // without idle and iowait
    return h;
}

double HostBusyPercent(const HostCpu& a, const HostCpu& b)
{
    const double total = double(b.total - a.total);
    // Returns 0 when no jiffies passed, instead of dividing by zero.
    return total > 0 ? 100.0 * double(b.busy - a.busy) / total : 0.0;
}

double CpuSeconds(const rusage& r)
{
    return r.ru_utime.tv_sec + r.ru_stime.tv_sec + (r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1e6;
}

struct Result {
    double seconds = 0;
    double cpu = 0;
    double hostBusy = 0; // per cent of all cores, server included
    long peakKb = 0;
    bool ok = false;
};

// Counts the messages and waits for the end.
class CountingOwner : public INwDownOwner {
public:
    // Every message is counted. finished is stored before done, so the waiting thread that sees
    // done also sees the outcome.
    void PostNwDownMessage(CNwSoftDown*, int nMsg, int, const std::string&) override
    {
        ++messages;
        if (nMsg == WM_NWDOWN_FINISHED || nMsg == WM_NWDOWN_FAILED) {
            finished = nMsg == WM_NWDOWN_FINISHED;
            done = true;
        }
    }
    std::atomic<long> messages{0};
    std::atomic<bool> done{false};
    std::atomic<bool> finished{false};
};

// main passes the public key in hex for the checked run and an empty key otherwise.
Result RunDownloader(int port, const std::string& target, long* pMessages, const std::string& key = "")
{
    t_NwServerInfo s{"127.0.0.1", port, CFtpTestServer::kUser, CFtpTestServer::kPassword, "GBK"};
    CountingOwner owner;
    CNwSoftDown down;
    down.Init(&owner, "QXAppDown", s);
    // The result is the peak minus this baseline, sampled every 5 ms, so growth that lasts less
    // than one interval can go unseen.
    const long baseKb = RssKb();
    std::atomic<long> peakKb{baseKb};
    std::atomic<bool> sampling{true};
    std::thread sampler([&] {
        while (sampling) {
            // This is a plain load then store, which is enough because only the sampler writes
            // peakKb once the run starts.
            peakKb = std::max(peakKb.load(), RssKb());
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    rusage r0{}, r1{};
    // RUSAGE_SELF counts all threads, so the sampler's polling is part of cpu.
    getrusage(RUSAGE_SELF, &r0);
    const HostCpu h0 = ReadHostCpu();
    const auto t0 = Clock::now();
    down.StartDownload("/big.bin", target, key);
    while (!owner.done)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const auto t1 = Clock::now();
    const HostCpu h1 = ReadHostCpu();
    getrusage(RUSAGE_SELF, &r1);
    sampling = false;
    sampler.join();
    Result res;
    res.seconds = std::chrono::duration<double>(t1 - t0).count();
    res.cpu = CpuSeconds(r1) - CpuSeconds(r0);
    res.peakKb = peakKb - baseKb;
    res.hostBusy = HostBusyPercent(h0, h1);
    res.ok = owner.finished;
    *pMessages = owner.messages;
    return res;
}

Result RunCurl(int port, const std::string& target)
{
    const std::string url = "ftp://127.0.0.1:" + std::to_string(port) + "/big.bin";
    const std::string login = std::string(CFtpTestServer::kUser) + ":" + CFtpTestServer::kPassword;
    // Runs curl silently, with EPSV disabled, writing to target.
    std::vector<std::string> args = {"curl", "-s", "--disable-epsv", "-u", login, "-o", target, url};
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    Result res;
    const HostCpu h0 = ReadHostCpu();
    const auto t0 = Clock::now();
    pid_t pid = 0;
    // If the spawn fails, the default Result with ok false is returned, and main reports a failed
    // download.
    if (posix_spawnp(&pid, "curl", nullptr, nullptr, argv.data(), environ) != 0)
        return res;
    int status = 0;
    rusage r{};
    // wait4 fills in the child's own rusage. Its ru_maxrss is the tool's whole peak, not growth
    // above a start as for the downloader.
    wait4(pid, &status, 0, &r);
    res.seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    res.hostBusy = HostBusyPercent(h0, ReadHostCpu());
    res.cpu = CpuSeconds(r);
    res.peakKb = r.ru_maxrss;
    res.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return res;
}

// Takes a copy and returns the upper middle: with 3 rounds, sorted index 1.
double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    const long sizeMb = argc > 1 ? std::atol(argv[1]) : 100;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 3;
    const double mb = double(sizeMb);
    CTempFolder remote, local;
    {
        // The file is made here and removed with the folder.
        std::ofstream out(remote / "big.bin", std::ios::binary);
        // One 1 MiB chunk is written sizeMb times, so the MB/s figures below are in units of 1
        // MiB.
        const std::string chunk = RandomBytes(1 << 20, 11);
        for (long i = 0; i < sizeMb; ++i)
            out << chunk;
    }
    CFtpTestServer server;
    if (!server.Start(remote.path)) {
        std::fprintf(stderr, "local FTP server did not start\n");
        return 1;
    }
    // The file's signature, for the checked downloads.
    unsigned char pk[kNwPublicKeyBytes], sk[kNwSecretKeyBytes], sig[kNwSignatureBytes];
    if (sodium_init() < 0)
        return 1;
    // A fresh key pair is made each run. The hex signature goes to big.bin.sig beside the file,
    // and the hex public key goes to the checked downloads.
    crypto_sign_keypair(pk, sk);
    const int fd = ::open((remote / "big.bin").c_str(), O_RDONLY | O_CLOEXEC);
    const bool signedOk = NwSignFile(fd, "big.bin", sk, sig);
    ::close(fd);
    if (!signedOk)
        return 1;
    WriteAll(remote / "big.bin.sig", NwToHex(sig, sizeof sig) + "\n");
    const std::string key = NwToHex(pk, sizeof pk);
    std::vector<double> ownRate, curlRate, ownCpu, curlCpu, ownHost, curlHost, checkedRate;
    long peakKb = 0, messages = 0, curlRssKb = 0, checkedPeakKb = 0;
    // Each round runs the downloader, curl, then the checked downloader, deleting each output
    // before the next run. Any failure ends the program with status 1.
    for (int i = 0; i < rounds; ++i) {
        const Result own = RunDownloader(server.Port(), local / "own.bin", &messages);
        std::remove((local / "own.bin").c_str());
        const Result cu = RunCurl(server.Port(), local / "curl.bin");
        std::remove((local / "curl.bin").c_str());
        long checkedMessages = 0;
        const Result checked = RunDownloader(server.Port(), local / "own.bin", &checkedMessages, key);
        std::remove((local / "own.bin").c_str());
        if (!own.ok || !cu.ok || !checked.ok) {
            std::fprintf(stderr, "a download failed (downloader %d, curl %d, checked %d)\n", own.ok, cu.ok,
                         checked.ok);
            return 1;
        }
        checkedRate.push_back(mb / checked.seconds);
        checkedPeakKb = std::max(checkedPeakKb, checked.peakKb);
        ownRate.push_back(mb / own.seconds);
        curlRate.push_back(mb / cu.seconds);
        ownCpu.push_back(own.cpu);
        curlCpu.push_back(cu.cpu);
        ownHost.push_back(own.hostBusy);
        curlHost.push_back(cu.hostBusy);
        peakKb = std::max(peakKb, own.peakKb);
        curlRssKb = std::max(curlRssKb, cu.peakKb);
        std::printf("round %d: CNwSoftDown %.1f MB/s (CPU %.2f s), curl %.1f MB/s (CPU %.2f s)\n", i + 1,
                    mb / own.seconds, own.cpu, mb / cu.seconds, cu.cpu);
    }
    // The relative figure is the ratio of the two median rates, not the median of per-round
    // ratios.
    const double own = Median(ownRate), cu = Median(curlRate);
    std::printf("download of %ld MB from 127.0.0.1, median of %d rounds:\n", sizeMb, rounds);
    std::printf("  CNwSoftDown  %8.1f MB/s  CPU %.2f s  host busy %.0f%%  (%.0f%% of curl's rate)\n", own,
                Median(ownCpu), Median(ownHost), 100.0 * own / cu);
    std::printf("  curl         %8.1f MB/s  CPU %.2f s  host busy %.0f%%  (peak RSS of the tool %ld KB)\n", cu,
                Median(curlCpu), Median(curlHost), curlRssKb);
    std::printf("  (CPU: the downloader's or the tool's own time; host busy: all %u cores, server included)\n",
                std::thread::hardware_concurrency());
    std::printf("  CNwSoftDown with the signature fetched and checked  %8.1f MB/s  memory held %ld KB\n",
                Median(checkedRate), checkedPeakKb);
    std::printf("  memory the downloader held during the download: %ld KB above its start\n", peakKb);
    // messages holds the last round's unchecked download, because each round overwrites it.
    std::printf("  messages posted per download: %ld (one per 1024-byte block)\n", messages);
    return 0;
}

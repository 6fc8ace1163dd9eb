// End to end receive path: simulated adapter -> interface library -> the
// connection's receive thread and batch processor -> the trace store.
// For each frame rate: frames lost, latency from the stream packet (the end
// of the USB read that delivered it) to the stored row, CPU use.
//
//   bench_connection [--seconds N] [--long] [--rates 1000,10000]
//
// --long runs 30 s per rate; the default is 5 s.
#include <pthread.h>
#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "BUSTraceStore.h"
#include "DeviceConnection.h"
#include "linsim.h"

namespace {

// Both stamps that RunRate subtracts for a latency come from here (stored rows) and from the
// simulator's end_ns (packets), so they can only be compared if they share one time base.
uint64_t NowNs()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    // Whole seconds are scaled to nanoseconds in 64 bits, so 100 s of uptime gives 100,000,000,000
    // plus tv_nsec with no overflow.
    return uint64_t(ts.tv_sec) * 1000000000u + uint64_t(ts.tv_nsec);
}

double ProcessCpuSeconds()
{
    rusage ru;
    getrusage(RUSAGE_SELF, &ru);
    // User plus system time of every thread in the process. The microsecond parts are added before
    // dividing, so 0.7 s plus 0.6 s carries correctly into 1.3 s.
    return double(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) + double(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

// Returns 0 when the thread is not joinable or its CPU clock cannot be read. A before/after
// difference then reads as zero instead of failing.
double ThreadCpuSeconds(std::thread& t)
{
    clockid_t cid;
    timespec ts;
    if (!t.joinable() || pthread_getcpuclockid(t.native_handle(), &cid) != 0 || clock_gettime(cid, &ts) != 0)
        return 0.0;
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

// Gives fixed answers to the connection: work mode 0, baud "19200", resistor 0. It keeps the last
// message so that a failed connect can print the reason.
class QuietUI : public IDeviceUI {
public:
    void ShowMessage(const std::string& t) override { last = t; }
    void SetStatusText(const std::string& t) override { std::fprintf(stderr, "status: %s\n", t.c_str()); }
    int GetWorkModeSel() override { return 0; }
    void SetWorkModeSel(int) override {}
    std::string GetBaudText() override { return "19200"; }
    void SetBaudText(const std::string&) override {}
    int GetResistorSel() override { return 0; }
    void SetResistorSel(int) override {}
    void SetPauseCheck(int) override {}
    void StopSending() override {}
    std::string last;
};

// Only the adapter-lost report is kept. It goes in an atomic flag because it is set off the
// benchmark thread and read after the run.
class Events : public IDeviceEvents {
public:
    void PostBaudDetected(uint32_t) override {}
    void PostDeviceLost(uint32_t) override { lost = true; }
    std::atomic<bool> lost{false};
};

// The trace store, plus the moment each generated frame (by its sequence
// number in data bytes 0..3) was stored.
class TimedStoreSink : public ILinTraceSink {
public:
    // Zero in a slot means "not stored yet", so the vector starts all zero with one slot per
    // possible sequence number.
    explicit TimedStoreSink(size_t nMaxSeq) : storedNs(nMaxSeq, 0) {}
    void AddItem(CBUSTraceItem& row) override
    {
        store.AddItem(row);
        const tLinMsg& m = row.m_msg;
        // The probe in RunRate is value-initialised, so its length is 0. It reaches the store but
        // is neither timed nor counted in rows.
        if (m.byLen != 8) return; // the probe frame
        // The bytes are read little-endian: data 0x39 0x30 0x00 0x00 gives sequence 12345.
        uint32_t seq = uint32_t(m.byData[0]) | uint32_t(m.byData[1]) << 8 | uint32_t(m.byData[2]) << 16 |
                       uint32_t(m.byData[3]) << 24;
        // A repeated or out-of-range sequence counts as unexpected and does not overwrite the
        // first stamp.
        if (seq < storedNs.size() && storedNs[seq] == 0) {
            storedNs[seq] = NowNs();
            rows.fetch_add(1, std::memory_order_relaxed);
        } else {
            ++unexpected;
        }
    }
    void PushRealTimeItem(CBUSTraceItem&) override {} // real-time saving off
    CBUSTraceStore store;
    std::vector<uint64_t> storedNs; // written by the receive thread only
    // Polled by the benchmark thread to see when arrivals stop. Relaxed order is enough because it
    // is only a count.
    std::atomic<uint64_t> rows{0};
    uint64_t unexpected = 0;
};

// Reads the simulator's log of stream reads as it grows: the end of the read
// that delivered each generated frame.
class PacketTimes {
public:
    // Sized like TimedStoreSink::storedNs, so one sequence number indexes both vectors when the
    // latencies are paired.
    explicit PacketTimes(size_t nMaxSeq) : packetNs(nMaxSeq, 0) {}
    // Resumes at next, so each logged read is examined once. It stops at the first unfinished read
    // so that no read is skipped.
    void Harvest()
    {
        const int n = linsim_transfer_count();
        linsim_transfer t;
        for (; next < n; ++next) {
            if (linsim_get_transfer(next, &t) != 0) break;
            if (t.end_ns == 0) break; // still in progress: take it next time
            // Skips reads on other endpoints, failed reads and reads shorter than 13 bytes.
            if (t.endpoint != 0x82 || t.result != 0 || t.transferred < 13) continue;
            // data[0] gives the bytes used. Records of 11 bytes follow from offset 1, and the loop
            // never goes past byte 64 whatever data[0] says. With len 34 the records start at
            // offsets 1, 12 and 23, which makes three records.
            const int len = t.data[0];
            for (int off = 1; off + 11 <= len && off + 11 <= 64; off += 11) {
                const uint8_t* r = t.data + off;
                // Byte 10 is checked for 8, which picks out the generated frames. Bytes 1..4 then
                // hold the sequence in the same order TimedStoreSink decodes it.
                if (r[10] != 8) continue;
                uint32_t seq = uint32_t(r[1]) | uint32_t(r[2]) << 8 | uint32_t(r[3]) << 16 | uint32_t(r[4]) << 24;
                if (seq < packetNs.size()) packetNs[seq] = t.end_ns;
            }
        }
        // Log indices restart at zero after the clear, so next must restart with them.
        if (next > 150000) { // keep the log well below its capacity
            linsim_clear_log();
            next = 0;
        }
    }
    std::vector<uint64_t> packetNs;

private:
    int next = 0;
};

// Latencies are in milliseconds. CPU figures are per cent of one core.
struct Result {
    int rate;
    double seconds;
    uint64_t generated, stored, lost, samples;
    double p50, p99, max;
    double cpuProcess, cpuRecv;
};

Result RunRate(int rate, double seconds)
{
    linsim_reset();
    linsim_log_stream(1);
    // Leaves headroom past the nominal frame count: 1000 frames/s for 5 s gives 1000 × 10 + 1000 =
    // 11000 slots.
    const size_t maxSeq = size_t(double(rate) * (seconds + 5.0)) + 1000;

    t_LinDeviceState state;
    state.initConfig = tLinInitConfig{0, 19200, 0};
    QuietUI ui;
    Events events;
    TimedStoreSink sink(maxSeq);
    PacketTimes packets(maxSeq);
    CDeviceConnection conn(state.Shared(), ui, events, sink);

    // If the device does not open, the run exits with status 1 and prints the UI's last message.
    conn.OnDeviceOpen();
    if (!conn.IsDeviceOpen()) {
        std::fprintf(stderr, "connect failed: %s\n", ui.last.c_str());
        std::exit(1);
    }
    // Wait until the library reads the stream (it drops a packet waiting at its start).
    tLinMsg probe{};
    probe.byID = 0x3F;
    // Sends at most 100 probes 50 ms apart, about 5 s in all. The run goes on even if none is
    // stored.
    for (int i = 0; i < 100 && sink.store.GetTraceCount() == 0; ++i) {
        linsim_push_records(&probe, 1);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }

    const uint8_t ids[] = {0x01, 0x10, 0x3C, 0x22};
    // The baselines are read just before traffic starts, so generated frames and CPU cover only
    // the timed interval.
    const uint64_t gen0 = linsim_records_generated();
    const double cpu0 = ProcessCpuSeconds();
    const double recv0 = ThreadCpuSeconds(conn.m_RecvThread.hThread);
    const auto t0 = std::chrono::steady_clock::now();
    linsim_set_traffic(rate, ids, 4, 8);
    const auto end = t0 + std::chrono::duration<double>(seconds);
    // Harvests every 100 ms so the simulator's log is drained while traffic runs.
    while (std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        packets.Harvest();
    }
    // A rate of 0 stops traffic. Wall time, CPU and the generated count are read right after, so
    // the settling below is excluded.
    linsim_set_traffic(0, ids, 4, 8);
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    const double cpu1 = ProcessCpuSeconds();
    const double recv1 = ThreadCpuSeconds(conn.m_RecvThread.hThread);
    const uint64_t generated = linsim_records_generated() - gen0;

    // Let what is in flight arrive.
    uint64_t last = ~uint64_t(0);
    // Waits until the row count is unchanged across one 50 ms sleep, for at most 50 rounds (about
    // 2.5 s). Because last starts at all ones, the first check never matches.
    for (int i = 0; i < 50 && sink.rows.load() != last; ++i) {
        last = sink.rows.load();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // Picks up reads that finished during the settling.
    packets.Harvest();
    conn.StopRecvThread();
    conn.StopMonitorThread();
    conn.CloseOnExit();

    Result r{};
    r.rate = rate;
    r.seconds = wall;
    r.generated = generated;
    r.stored = sink.rows.load();
    // Clamped at zero, since stored can exceed generated.
    r.lost = generated > r.stored ? generated - r.stored : 0;
    std::vector<double> lat;
    lat.reserve(size_t(r.stored));
    for (size_t s = 0; s < maxSeq; ++s) {
        // A pair is used only if both stamps are set and the store is not earlier than the packet,
        // so no latency is negative.
        if (sink.storedNs[s] && packets.packetNs[s] && sink.storedNs[s] >= packets.packetNs[s])
            lat.push_back(double(sink.storedNs[s] - packets.packetNs[s]) / 1e6);
    }
    r.samples = lat.size();
    if (!lat.empty()) {
        std::sort(lat.begin(), lat.end());
        // With 1000 samples, p50 is element 500 and p99 is element min(999, 990) = 990. A single
        // sample gives element 0 for both.
        r.p50 = lat[lat.size() / 2];
        r.p99 = lat[std::min(lat.size() - 1, lat.size() * 99 / 100)];
        r.max = lat.back();
    }
    // Per cent of one core: 2.5 s of CPU over 5 s of wall time gives 50. The process figure can
    // exceed 100 when several threads are busy.
    r.cpuProcess = 100.0 * (cpu1 - cpu0) / wall;
    r.cpuRecv = 100.0 * (recv1 - recv0) / wall;
    if (sink.unexpected) std::fprintf(stderr, "rows without a fresh sequence number: %llu\n",
                                      (unsigned long long)sink.unexpected);
    if (events.lost) std::fprintf(stderr, "the monitor reported the adapter lost\n");
    return r;
}

} // namespace

int main(int argc, char** argv)
{
    double seconds = 5.0;
    std::vector<int> rates = {1000, 10000};
    // Arguments are read in order, so a later --long overrides an earlier --seconds. An unknown
    // flag, or one missing its value, prints usage and returns 2.
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--long")) {
            seconds = 30.0;
        } else if (!std::strcmp(argv[i], "--seconds") && i + 1 < argc) {
            seconds = std::atof(argv[++i]);
        } else if (!std::strcmp(argv[i], "--rates") && i + 1 < argc) {
            rates.clear();
            // strtok splits the argument in place at each comma. A part that is not a number
            // becomes rate 0.
            for (char* p = std::strtok(argv[++i], ","); p; p = std::strtok(nullptr, ",")) rates.push_back(std::atoi(p));
        } else {
            std::fprintf(stderr, "usage: %s [--seconds N] [--long] [--rates 1000,10000]\n", argv[0]);
            return 2;
        }
    }
    std::printf("receive path, simulated adapter -> library -> receive thread -> trace store\n");
    std::printf("%8s %7s %10s %10s %6s %9s %9s %9s %9s %10s %10s\n", "frames/s", "secs", "generated", "stored",
                "lost", "samples", "p50 ms", "p99 ms", "max ms", "cpu proc%", "cpu recv%");
    for (int rate : rates) {
        Result r = RunRate(rate, seconds);
        std::printf("%8d %7.1f %10llu %10llu %6llu %9llu %9.3f %9.3f %9.3f %10.2f %10.2f\n", r.rate, r.seconds,
                    (unsigned long long)r.generated, (unsigned long long)r.stored, (unsigned long long)r.lost,
                    (unsigned long long)r.samples, r.p50, r.p99, r.max, r.cpuProcess, r.cpuRecv);
        // Flushed so each rate's row appears before the next run starts.
        std::fflush(stdout);
    }
    std::printf("cpu proc%%: whole process (simulated adapter, library and receive path) in %% of one core;\n"
                "cpu recv%%: the connection's receive thread alone.\n");
    return 0;
}

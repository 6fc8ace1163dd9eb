// Figures of the interface library, through the real shared library and the
// simulated adapter (prints figures; not a test).
//
//  1. Reception with the host pattern (LIN_USB_Receive with room for 200,
//     then 2 ms sleep) at steady offered rates: records/s delivered, loss
//     (sequence gaps and generated-minus-delivered), delivery latency from
//     the simulator's stream read to the return of LIN_USB_Receive.
//  2. Reception capacity: the stream floods and the poller takes records
//     without sleeping.
//  3. The same host pattern through the driver itself, for its counters of
//     dropped packets and lost records.
//  4. LIN_USB_Transmit exchanges per second with an adapter that answers at
//     once, and the library's own time per exchange (wall time minus the
//     time spent inside the two libusb transfers).
//
// Usage: bench_cadwen [seconds per reception run, default 2]
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <thread>
#include <unordered_map>
#include <vector>

#include "Cadwen.h"
#include "USBDriver.h"
#include "linsim.h"

namespace {

uint64_t NowNs()
{
    // Monotonic clock in nanoseconds, so changes to the wall clock do not distort intervals.
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return uint64_t(ts.tv_sec) * 1000000000u + uint64_t(ts.tv_nsec);
}

uint32_t SeqOf(const uint8_t* rec)
{
    // The sequence number sits in the four bytes after a record's first byte; memcpy reads it in
    // host byte order without an aligned access.
    uint32_t s;
    std::memcpy(&s, rec + 1, 4);
    return s;
}

double Percentile(std::vector<double> v, double p)
{
    // nth_element reorders the vector, hence the copy taken by value.
    if (v.empty())
        return 0;
    // Nearest rank after rounding: with 200 values and p = 0.99, 0.99*199 + 0.5 = 197.51,
    // truncated to 197. The min keeps k in range for p above 1.
    const size_t k = std::min(v.size() - 1, size_t(p * double(v.size() - 1) + 0.5));
    std::nth_element(v.begin(), v.begin() + long(k), v.end());
    return v[k];
}

// Stream read end time of every record by sequence number, from the log.
std::unordered_map<uint32_t, uint64_t> StreamReadTimes()
{
    std::unordered_map<uint32_t, uint64_t> at;
    const int n = linsim_transfer_count();
    for (int i = 0; i < n; ++i) {
        linsim_transfer t;
        // Only successful transfers on the IN endpoint 0x82 with at least 13 bytes count; all
        // others are skipped.
        if (linsim_get_transfer(i, &t) != 0 || t.endpoint != 0x82 || t.result != 0 || t.transferred < 13)
            continue;
        // The first byte counts itself plus 11 bytes per record: a leading 23 gives 2 records, at
        // data+1 and data+12. A sequence number seen twice keeps the later transfer's time.
        const int records = (t.data[0] - 1) / 11;
        for (int r = 0; r < records; ++r)
            at[SeqOf(t.data + 1 + 11 * r)] = t.end_ns;
    }
    return at;
}

struct Delivery {
    uint32_t seq;
    uint64_t at_ns;
};

// Polls like the hosts until the generator has stopped and the queue is
// empty; fills what was delivered and when.
template <class Take>
void HostPattern(Take take, std::atomic<bool>& trafficOn, std::vector<Delivery>& out, double* cycleUs)
{
    tLinMsg buf[200];
    uint64_t cycles = 0;
    const uint64_t t0 = NowNs();
    int idleAfterStop = 0;
    for (;;) {
        const int n = take(buf, 200);
        const uint64_t now = NowNs();
        for (int i = 0; i < n; ++i)
            out.push_back({SeqOf(reinterpret_cast<const uint8_t*>(&buf[i])), now});
        ++cycles;
        // The idle count starts only after the generator stopped, and any record resets it, so a
        // draining queue is emptied first.
        if (!trafficOn.load())
            idleAfterStop = n == 0 ? idleAfterStop + 1 : 0;
        if (idleAfterStop > 300) // 0.6 s without records after the traffic stopped
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    *cycleUs = double(NowNs() - t0) / 1000.0 / double(cycles);
}

struct RunResult {
    double offered;
    double delivered_per_s;
    uint64_t generated;
    uint64_t delivered;
    uint64_t gaps;
    double p50_ms, p99_ms, max_ms;
    double cycle_us;
};

RunResult ReceiveRun(int rate, double seconds)
{
    linsim_reset();
    // Stream logging gives StreamReadTimes the read time of each record.
    linsim_log_stream(1);
    if (LIN_USB_OpenDevice() != 1) {
        std::fprintf(stderr, "open failed\n");
        std::exit(1);
    }
    const uint8_t ids[] = {0x01, 0x10, 0x22, 0x3C};
    std::atomic<bool> trafficOn{true};
    std::vector<Delivery> got;
    got.reserve(size_t(rate * seconds * 1.2) + 1000);
    double cycleUs = 0;
    std::thread host([&] {
        HostPattern([](tLinMsg* b, int n) { return LIN_USB_Receive(b, n); }, trafficOn, got, &cycleUs);
    });
    // The log is cleared after the host thread started and just before traffic, so it holds only
    // this run's stream reads.
    linsim_clear_log();
    const uint64_t t0 = NowNs();
    linsim_set_traffic(rate, ids, 4, 8);
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    // Offering rate 0 ends generation, and t1 then bounds the offered period.
    linsim_set_traffic(0, ids, 4, 8);
    const uint64_t t1 = NowNs();
    trafficOn = false;
    host.join();
    const auto readAt = StreamReadTimes();
    linsim_unplug(0);
    LIN_USB_CloseDevice();

    RunResult r{};
    r.offered = rate;
    r.generated = linsim_records_generated();
    r.delivered = got.size();
    // Starting at t1 measures the rate over at least the offered period; later deliveries, while
    // the queue drains, stretch that period.
    uint64_t lastDeliveredAt = t1;
    std::vector<double> lat;
    lat.reserve(got.size());
    for (size_t i = 0; i < got.size(); ++i) {
        // Records missing between consecutive deliveries: seq 5 followed by 8 adds 2.
        if (i > 0 && got[i].seq != got[i - 1].seq + 1)
            r.gaps += got[i].seq - got[i - 1].seq - 1;
        auto it = readAt.find(got[i].seq);
        // A record with no logged read time gets no latency sample.
        if (it != readAt.end())
            lat.push_back(double(got[i].at_ns - it->second) / 1e6);
        lastDeliveredAt = std::max(lastDeliveredAt, got[i].at_ns);
    }
    // The generator's numbering is taken to start at 0, so records before the first delivered one
    // count as lost.
    if (!got.empty() && got.front().seq != 0)
        r.gaps += got.front().seq;
    r.delivered_per_s = double(r.delivered) / (double(lastDeliveredAt - t0) / 1e9);
    r.p50_ms = Percentile(lat, 0.50);
    r.p99_ms = Percentile(lat, 0.99);
    r.max_ms = lat.empty() ? 0 : *std::max_element(lat.begin(), lat.end());
    r.cycle_us = cycleUs;
    return r;
}

void CapacityRun(double seconds)
{
    linsim_reset();
    if (LIN_USB_OpenDevice() != 1)
        std::exit(1);
    // With flooding on, the loop polls without sleeping until the run time has passed.
    linsim_set_flood(1);
    tLinMsg buf[200];
    uint64_t delivered = 0, gaps = 0;
    uint32_t last = 0;
    bool first = true;
    const uint64_t t0 = NowNs();
    const uint64_t end = t0 + uint64_t(seconds * 1e9);
    while (NowNs() < end) {
        const int n = LIN_USB_Receive(buf, 200);
        for (int i = 0; i < n; ++i) {
            const uint32_t s = SeqOf(reinterpret_cast<const uint8_t*>(&buf[i]));
            // The same gap count as in ReceiveRun, kept across calls through last and first.
            if (!first && s != last + 1)
                gaps += s - last - 1;
            first = false;
            last = s;
        }
        delivered += uint64_t(n);
    }
    const double el = double(NowNs() - t0) / 1e9;
    linsim_set_flood(0);
    // The generated count is read after flooding stops and divided by the same elapsed time as the
    // delivered count.
    const uint64_t generated = linsim_records_generated();
    linsim_unplug(0);
    LIN_USB_CloseDevice();
    std::printf("capacity (flood, poll without sleep): %.0f records/s delivered, %.0f records/s read from the "
                "stream, %llu lost to a full queue\n",
                double(delivered) / el, double(generated) / el, (unsigned long long)gaps);
}

void DriverCountersRun(int rate, double seconds)
{
    linsim_reset();
    // The driver object is used directly rather than through LIN_USB_*, so its counters can be
    // read afterwards.
    CUSBDriver drv;
    if (drv.OpenDevice() != 1)
        std::exit(1);
    const uint8_t ids[] = {0x01, 0x10};
    std::atomic<bool> trafficOn{true};
    std::vector<Delivery> got;
    double cycleUs = 0;
    std::thread host([&] {
        HostPattern(
            [&drv](tLinMsg* b, int n) {
                // Adapts ReadMsg, which takes one record per call, to the take signature: it reads
                // until n records or a result other than 1.
                int k = 0;
                while (k < n && drv.ReadMsg(b[k]) == 1)
                    ++k;
                return k;
            },
            trafficOn, got, &cycleUs);
    });
    linsim_set_traffic(rate, ids, 2, 8);
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    linsim_set_traffic(0, ids, 2, 8);
    trafficOn = false;
    host.join();
    // Lost records and dropped packets come from the driver's own counters, not from sequence
    // numbers.
    std::printf("driver counters at %d records/s offered: generated %u, delivered %zu, lost records %llu, "
                "dropped packets %llu\n",
                rate, linsim_records_generated(), got.size(), (unsigned long long)drv.GetLostRecords(),
                (unsigned long long)drv.GetDroppedPackets());
    linsim_unplug(0);
    drv.CloseDevice();
}

void TransmitRun(int exchanges)
{
    linsim_reset();
    if (LIN_USB_OpenDevice() != 1)
        std::exit(1);
    // Master mode at 19200 baud, set before any exchange.
    const tLinInitConfig cfg{LIN_MODE_MASTER, 19200, LIN_VRES_NONE};
    LIN_USB_SetInitConfig(&cfg);
    tLinMsg msg{0x10, {1, 2, 3, 4, 5, 6, 7, 8}, 0x55, 8};
    // Warm-up exchanges are left out of the timing, and the log is cleared after them, so
    // transport time covers only the measured exchanges.
    for (int i = 0; i < 1000; ++i) // warm up
        LIN_USB_Transmit(&msg);
    linsim_clear_log();
    int failed = 0;
    const uint64_t t0 = NowNs();
    for (int i = 0; i < exchanges; ++i) {
        msg.byData[0] = uint8_t(i);
        // A result of 2 counts as a completed exchange; any other value counts as failed.
        if (LIN_USB_Transmit(&msg) != 2)
            ++failed;
    }
    const double wallNs = double(NowNs() - t0);
    // Time inside the libusb calls (the simulated transport).
    double transportNs = 0;
    int transfers = 0;
    const int n = linsim_transfer_count();
    for (int i = 0; i < n; ++i) {
        linsim_transfer t;
        // Transfers on endpoints 0x01 and 0x81 (OUT and IN of endpoint 1) make up the exchanges,
        // and their time inside the call is summed.
        if (linsim_get_transfer(i, &t) == 0 && (t.endpoint == 0x01 || t.endpoint == 0x81)) {
            transportNs += double(t.end_ns - t.start_ns);
            ++transfers;
        }
    }
    linsim_unplug(0);
    LIN_USB_CloseDevice();
    // For example, 20 us of wall time and 15 us of transport per exchange give 50000 exchanges/s
    // and 5 us of library time.
    const double perEx = wallNs / exchanges;
    const double transportPerEx = transportNs / exchanges;
    std::printf("LIN_USB_Transmit: %d exchanges (%d failed, %d transfers logged): %.0f exchanges/s, "
                "%.2f us per exchange, of which %.2f us inside the simulated transport, "
                "%.2f us library time\n",
                exchanges, failed, transfers, 1e9 / perEx, perEx / 1000, transportPerEx / 1000,
                (perEx - transportPerEx) / 1000);
}

} // namespace

int main(int argc, char** argv)
{
    // A first argument that is not a number gives 0 seconds through atof.
    const double seconds = argc > 1 ? std::atof(argv[1]) : 2.0;
    std::printf("== reception, host pattern (200 per call, 2 ms sleep), %.1f s per run\n", seconds);
    std::printf("%10s %12s %10s %10s %8s %8s %8s %8s %10s\n", "offered/s", "delivered/s", "generated", "delivered",
                "lost", "p50 ms", "p99 ms", "max ms", "cycle us");
    // Each rate gets a fresh reset and open inside ReceiveRun.
    for (int rate : {10000, 50000, 90000, 100000}) {
        const RunResult r = ReceiveRun(rate, seconds);
        // The lost column is generated minus delivered.
        std::printf("%10.0f %12.0f %10llu %10llu %8llu %8.3f %8.3f %8.3f %10.1f\n", r.offered, r.delivered_per_s,
                    (unsigned long long)r.generated, (unsigned long long)r.delivered,
                    (unsigned long long)(r.generated - r.delivered), r.p50_ms, r.p99_ms, r.max_ms, r.cycle_us);
        // Sequence gaps are printed only when they give a different count from that.
        if (r.gaps != r.generated - r.delivered)
            std::printf("           (sequence gaps: %llu)\n", (unsigned long long)r.gaps);
    }
    std::printf("== reception capacity\n");
    CapacityRun(seconds);
    std::printf("== driver counters\n");
    DriverCountersRun(100000, seconds);
    std::printf("== exchanges\n");
    TransmitRun(50000);
    return 0;
}

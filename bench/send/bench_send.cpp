// Periodic sending: the send engine's send-now mode with an unlimited frame
// count, its 10 ms timer thread, the real interface library and the
// simulated adapter. For each interval, once idle and once with every core
// busy: the achieved period (p50, p99, max), lateness against the ideal grid
// (p99, max), drift at the end of the run, and ticks missed.
//
//   bench_send [--seconds N] [--intervals 10,20] [--loads idle,busy]
//
// The default run is 60 s per case.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "Cadwen.h"
#include "SendEngine.h"
#include "linsim.h"

namespace {

using Clock = std::chrono::steady_clock;

struct NullSink : ILinTraceSink {
    std::atomic<long> rows{0};
    void AddItem(CBUSTraceItem&) override { ++rows; }
    void PushRealTimeItem(CBUSTraceItem&) override {}
};
struct NullUI : ISendUI {
    void ModeChanged() override {}
    void ShowMessage(const std::string& t) override { std::fprintf(stderr, "message: %s\n", t.c_str()); }
};

double Percentile(std::vector<double> v, double p)
{
    if (v.empty())
        return 0.0;
    std::sort(v.begin(), v.end());
    const size_t i = std::min(v.size() - 1, static_cast<size_t>(std::ceil(p / 100.0 * v.size())) - (p > 0 ? 1 : 0));
    return v[i];
}

std::vector<int> ParseList(const char* s)
{
    std::vector<int> out;
    while (*s) {
        out.push_back(std::atoi(s));
        const char* c = std::strchr(s, ',');
        if (!c)
            break;
        s = c + 1;
    }
    return out;
}

void RunCase(uint32_t nInterval, bool bBusy, double seconds)
{
    std::atomic<bool> stopBusy{false};
    std::vector<std::thread> burners;
    if (bBusy) {
        const unsigned n = std::max(1u, std::thread::hardware_concurrency());
        for (unsigned i = 0; i < n; ++i)
            burners.emplace_back([&stopBusy] {
                volatile uint64_t x = 0;
                while (!stopBusy.load(std::memory_order_relaxed))
                    x = x + 1;
            });
    }

    std::atomic<int> workMode{LIN_MODE_MASTER}, pause{0}, showSend{1};
    NullSink sink;
    NullUI ui;
    CSendEngine engine(t_SendShared{workMode, pause, showSend}, sink, ui);
    std::vector<Clock::time_point> stamps;
    std::vector<uint64_t> ticks; // deadline number of the tick that sent each frame
    stamps.reserve(static_cast<size_t>(seconds * 1000 / 10) + 100);
    ticks.reserve(stamps.capacity());
    std::atomic<long> failures{0};
    double transmitMaxMs = 0.0; // longest library call (written by the tick only)
    engine.SetTransmit([&](const tLinMsg* p) {
        stamps.push_back(Clock::now());
        ticks.push_back(engine.Timer().GetTickIndex());
        const int32_t r = LIN_USB_Transmit(p);
        transmitMaxMs = std::max(
            transmitMaxMs, std::chrono::duration<double, std::milli>(Clock::now() - stamps.back()).count());
        if (r <= 0)
            ++failures;
        return r;
    });

    t_SendNowInput in;
    in.strPID = "10";
    in.nFrameCount = 0;
    in.nInterval = nInterval;
    engine.OnSendNow(BuildTxEntry(in));
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    engine.StopSending();
    const uint64_t missed = engine.Timer().GetMissedTicks(); // read before the next start resets it
    stopBusy = true;
    for (auto& t : burners)
        t.join();

    // Tick frames: all but the first (sent at once by the start).
    const double spacing = 10.0 * std::ceil(std::max<uint32_t>(nInterval, 1) / 10.0);
    std::vector<double> periods, lateness;
    for (size_t i = 2; i < stamps.size(); ++i)
        periods.push_back(std::chrono::duration<double, std::milli>(stamps[i] - stamps[i - 1]).count());
    // Lateness of each tick frame against its own deadline on the ideal
    // grid (start + n x 10 ms, skipped deadlines counted); the drift is the
    // lateness of the last frame.
    const Clock::time_point t0 = engine.Timer().GetStartTime();
    double drift = 0.0;
    for (size_t i = 1; i < stamps.size(); ++i) {
        const double due = static_cast<double>(ticks[i]) * SEND_TICK_MS;
        lateness.push_back(std::chrono::duration<double, std::milli>(stamps[i] - t0).count() - due);
    }
    if (!lateness.empty())
        drift = lateness.back();
    // Frames that a skipped deadline would have carried.
    const long expectedFrames =
        stamps.size() > 1 ? static_cast<long>((ticks.back() - ticks[1]) * SEND_TICK_MS / spacing) + 1 : 0;
    const long lost = expectedFrames - static_cast<long>(stamps.size() - 1);
    std::printf("interval %3u ms (spacing %2.0f ms) %-4s %6.1f s: frames %zu, period p50 %.3f p99 %.3f max %.3f ms; "
                "lateness p99 %.3f max %.3f ms; drift at end %.3f ms; timer skipped %llu, frames short %ld, "
                "transmit failures %ld, longest transmit %.3f ms; timer thread %s\n",
                nInterval, spacing, bBusy ? "busy" : "idle", seconds, stamps.size(), Percentile(periods, 50),
                Percentile(periods, 99), periods.empty() ? 0.0 : *std::max_element(periods.begin(), periods.end()),
                Percentile(lateness, 99), lateness.empty() ? 0.0 : *std::max_element(lateness.begin(), lateness.end()),
                drift, static_cast<unsigned long long>(missed), lost, failures.load(), transmitMaxMs,
                engine.Timer().IsRealTime() ? "real-time" : "normal priority");
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    double seconds = 60;
    std::vector<int> intervals = {10, 20};
    bool bIdle = true, bBusy = true;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--seconds") && i + 1 < argc)
            seconds = std::atof(argv[++i]);
        else if (!std::strcmp(argv[i], "--intervals") && i + 1 < argc)
            intervals = ParseList(argv[++i]);
        else if (!std::strcmp(argv[i], "--loads") && i + 1 < argc) {
            const std::string l = argv[++i];
            bIdle = l.find("idle") != std::string::npos;
            bBusy = l.find("busy") != std::string::npos;
        } else {
            std::fprintf(stderr, "usage: %s [--seconds N] [--intervals 10,20] [--loads idle,busy]\n", argv[0]);
            return 2;
        }
    }
    linsim_reset();
    if (LIN_USB_OpenDevice() != 1) {
        std::fprintf(stderr, "cannot open the (simulated) adapter\n");
        return 1;
    }
    for (int load = 0; load < 2; ++load) {
        if ((load == 0 && !bIdle) || (load == 1 && !bBusy))
            continue;
        for (int iv : intervals)
            RunCase(static_cast<uint32_t>(iv), load == 1, seconds);
    }
    LIN_USB_CloseDevice();
    return 0;
}

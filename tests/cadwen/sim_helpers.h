// Small helpers over the simulated adapter's control interface.
#ifndef TESTS_CADWEN_SIM_HELPERS_H
#define TESTS_CADWEN_SIM_HELPERS_H

#include <chrono>
#include <cstdint>
#include <cstring>
#include <set>
#include <thread>
#include <vector>

#include "Cadwen.h"
#include "linsim.h"

namespace simtest {

using Bytes = std::vector<uint8_t>;

inline std::vector<linsim_transfer> Log()
{
    std::vector<linsim_transfer> all;
    const int n = linsim_transfer_count();
    for (int i = 0; i < n; ++i) {
        linsim_transfer t;
        if (linsim_get_transfer(i, &t) == 0)
            all.push_back(t);
    }
    return all;
}

inline std::vector<linsim_transfer> LogOf(uint8_t ep)
{
    std::vector<linsim_transfer> out;
    for (const linsim_transfer& t : Log())
        if (t.endpoint == ep)
            out.push_back(t);
    return out;
}

// Bytes written (0x01) or read (0x81, 0x82) by one logged transfer.
inline Bytes Data(const linsim_transfer& t)
{
    const int n = t.endpoint == 0x01 ? t.length : t.transferred;
    return Bytes(t.data, t.data + (n < 0 ? 0 : n > 64 ? 64 : n));
}

// Waits for a condition with a generous deadline; true when it came true.
template <class F>
bool WaitFor(F cond, std::chrono::milliseconds deadline = std::chrono::milliseconds(10000))
{
    const auto end = std::chrono::steady_clock::now() + deadline;
    while (!cond()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

inline int CountMarkerReads()
{
    int n = 0;
    for (const linsim_transfer& t : LogOf(0x82))
        if (t.result == 0 && t.transferred == 2 && t.data[0] == 0x01 && t.data[1] == 0xFE)
            ++n;
    return n;
}

// Pushes the empty packet 01 FE behind whatever waits in the stream and waits
// until the receive thread has read it: every packet pushed before it has
// been checked and queued by then. Turns stream logging on. A read that was
// already under way when logging came on (or when the log was cleared) is
// not logged, so the marker is pushed again until a logged read takes one.
inline bool SettleStream()
{
    linsim_log_stream(1);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    const uint8_t marker[2] = {0x01, 0xFE};
    while (std::chrono::steady_clock::now() < end) {
        const int before = CountMarkerReads();
        linsim_push_stream_packet(marker, 2);
        if (WaitFor([&] { return CountMarkerReads() > before; }, std::chrono::milliseconds(200)))
            return true;
    }
    return false;
}

// Distinct threads that read the stream endpoint (stream logging must be on).
inline std::set<uint64_t> StreamThreads()
{
    std::set<uint64_t> ids;
    for (const linsim_transfer& t : LogOf(0x82))
        ids.insert(t.thread);
    return ids;
}

// A record carrying a sequence number in data bytes 0..3.
inline tLinMsg SeqRecord(uint32_t seq, uint8_t id = 0x10)
{
    tLinMsg m{};
    m.byID = id;
    std::memcpy(m.byData, &seq, 4);
    m.byData[7] = 0x5A;
    m.byCRC = static_cast<uint8_t>(seq * 7);
    m.byLen = 8;
    return m;
}

inline uint32_t SeqOf(const tLinMsg& m)
{
    uint32_t s;
    std::memcpy(&s, m.byData, 4);
    return s;
}

} // namespace simtest

#endif

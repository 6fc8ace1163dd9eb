// Figures of the trace store: rows per second through AddItem from three
// threads at once (row texts formatted, stamped and stored), and the memory
// one stored row takes.
#include <malloc.h>

#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include "BUSTraceItem.h"
#include "BUSTraceStore.h"

namespace {

tLinMsg Frame(unsigned i)
{
    tLinMsg m{};
    m.byID = uint8_t(i & 0x3F);
    m.byLen = 8;
    for (int k = 0; k < 8; ++k)
        m.byData[k] = uint8_t(i + k);
    m.byCRC = uint8_t(i * 7);
    return m;
}

size_t HeapInUse()
{
    // Arena blocks in use plus blocks the allocator mapped on their own (the
    // store's slot array is one of those).
    const struct mallinfo2 mi = mallinfo2();
    return mi.uordblks + mi.hblkhd;
}

} // namespace

int main()
{
    // Memory per row: the store filled with eight-byte frames.
    const size_t before = HeapInUse();
    double bytesPerRow = 0;
    {
        CBUSTraceStore* store = new CBUSTraceStore();
        for (unsigned i = 0; i < TRACE_MAX_ROWS; ++i) {
            CBUSTraceItem row;
            row.SetFrame(Frame(i), i % 2 == 0);
            store->AddItem(row);
        }
        bytesPerRow = double(HeapInUse() - before) / TRACE_MAX_ROWS;
        delete store;
    }

    // Throughput: three adders at once, like the receive thread, the GUI
    // thread and the send timer.
    const int kThreads = 3;
    const unsigned kRowsPerThread = 2000000;
    CBUSTraceStore store;
    std::vector<std::thread> threads;
    const auto t0 = std::chrono::steady_clock::now();
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&store, t]() {
            CBUSTraceItem row;
            for (unsigned i = 0; i < kRowsPerThread; ++i) {
                row.SetFrame(Frame(i), t == 1);
                store.AddItem(row);
            }
        });
    for (auto& th : threads)
        th.join();
    const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    const double rowsPerSec = kThreads * double(kRowsPerThread) / secs;

    std::printf("trace store: %.0f rows/s through AddItem from %d threads (aim >= 500000)\n", rowsPerSec, kThreads);
    std::printf("trace store: %.0f bytes per stored row (sizeof row %zu; aim < 1024)\n", bytesPerRow,
                sizeof(CBUSTraceItem));
    return 0;
}

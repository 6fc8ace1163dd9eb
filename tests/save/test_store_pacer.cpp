// When a real-time workbook is stored, on a fake clock: rows arrive as a
// bus delivers them, the timer ticks every 2 seconds, and each store takes
// as long as writing a workbook of its rows does. Every case runs the
// saver's side of it (a tick asks, a due store runs, the end stores once
// more) and checks how far the file on disk falls behind and how much of
// the time goes into storing.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "StorePacer.h"

namespace {

using Clock = CStorePacer::Clock;
using Seconds = std::chrono::duration<double>;

const double kTick = 2.0; // s

Clock::duration Span(double s)
{
    return std::chrono::duration_cast<Clock::duration>(Seconds(s));
}

double SecondsOf(Clock::duration d)
{
    return std::chrono::duration_cast<Seconds>(d).count();
}

// Rows arrive at a steady rate for a while; phases follow each other.
struct Phase {
    double seconds;
    double rowsPerSecond;
};

// A store: a fixed part (creating and flushing the file) and a part per
// row held (a trace row encodes to about 150 bytes).
struct StoreCost {
    double fixed;  // s
    double perRow; // s
    double Of(uint64_t nRows) const { return fixed + perRow * static_cast<double>(nRows); }
};

// Disk-backed figures of the saver's time as a bus and a disk would make it.
const StoreCost kDisk{0.010, 2e-6};

struct Store {
    double begin, end;
    uint64_t nRows;
};

struct SaveRun {
    std::vector<Store> stores; // the first at the start, the last at the end
    double seconds = 0;
    std::vector<double> arrivals; // rows arrived by each whole second
    CStorePacer::Figures figures;

    // Rows the file on disk lacks at time t (a crash then costs them).
    uint64_t MissingAt(double t) const
    {
        uint64_t nOnDisk = 0;
        for (const auto& s : stores)
            if (s.end <= t)
                nOnDisk = s.nRows;
        return RowsBy(t) - nOnDisk;
    }
    uint64_t RowsBy(double t) const
    {
        const size_t i = std::min(arrivals.size() - 1, static_cast<size_t>(t));
        return static_cast<uint64_t>(arrivals[i]);
    }
};

// The saver on a fake clock: the rows arrive by the phases; every 2 s a
// tick asks for a store (a tick that falls into a store is dealt with
// when it ends); the end of the phases ends the save with a last store.
SaveRun Simulate(const std::vector<Phase>& phases, StoreCost cost)
{
    SaveRun run;
    Clock::time_point t0{};
    double now = 0;
    CStorePacer pacer([&] { return t0 + Span(now); });
    auto rowsBy = [&](double t) {
        double rows = 0, start = 0;
        for (const auto& p : phases) {
            rows += p.rowsPerSecond * std::clamp(t - start, 0.0, p.seconds);
            start += p.seconds;
        }
        return static_cast<uint64_t>(rows);
    };
    for (const auto& p : phases)
        run.seconds += p.seconds;
    for (int s = 0; s <= static_cast<int>(run.seconds) + 1; ++s)
        run.arrivals.push_back(static_cast<double>(rowsBy(s)));
    auto store = [&] {
        const uint64_t nRows = rowsBy(now);
        const double begin = now;
        pacer.Store(nRows, [&] { now += cost.Of(nRows); });
        run.stores.push_back({begin, now, nRows});
    };
    store(); // the header row, at the start
    for (double tick = kTick; tick < run.seconds; tick += kTick) {
        now = std::max(now, tick);
        if (now >= run.seconds)
            break;
        if (pacer.IsDue(rowsBy(now)))
            store();
    }
    now = std::max(now, run.seconds);
    store(); // the end stores in any case
    run.figures = pacer.GetFigures();
    return run;
}

double LongestGap(const SaveRun& run)
{
    double gap = 0;
    for (size_t i = 1; i < run.stores.size(); ++i)
        gap = std::max(gap, run.stores[i].end - run.stores[i - 1].end);
    return gap;
}

} // namespace

// The file on disk falls behind by no more than about the larger of a tick
// and ten stores' time, and the stores take about a tenth of the time.
TEST(StorePacer, BoundsTheLagOfTheFileAndTheTimeSpentStoring)
{
    struct Case {
        const char* name;
        std::vector<Phase> phases;
        double crashAt;          // s: a crash then ...
        uint64_t nMaxMissing;    // ... costs at most these rows
        double maxGap;           // s between the ends of two stores
    };
    const Case cases[] = {
        // 30,000 rows at once, then a slow bus: the next ticks store again.
        {"burst then slow bus", {{1, 30000}, {120, 20}}, 41, 100, 4.0},
        // 100,000 rows, then one a second: stored within seconds, not hours.
        {"large workbook then one row a second", {{10, 10000}, {600, 1}}, 400, 10, 12.0},
        // 10,000 rows a second for 20 minutes (12 million rows).
        {"fast steady bus", {{1200, 10000}}, 1000, 10000 * 300, 300.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const SaveRun run = Simulate(c.phases, kDisk);
        const double longest = SecondsOf(run.figures.longest);
        const double gap = LongestGap(run);
        // The time spent storing while saving ran (the store at the end
        // comes on top): a tenth, or a little more while the stores grow.
        const Store& last = run.stores.back();
        const double share = (SecondsOf(run.figures.storing) - (last.end - last.begin)) / last.begin;
        // The rule's own bound: a tick, ten stores' time, then the store.
        EXPECT_LE(gap, std::max(kTick, CStorePacer::STORE_SPACING * longest) + kTick + longest);
        EXPECT_LE(gap, c.maxGap);
        EXPECT_NEAR(SecondsOf(run.figures.longestGap), gap, 1e-6);
        EXPECT_LE(share, 0.11) << "about a tenth";
        EXPECT_LE(run.MissingAt(c.crashAt), c.nMaxMissing);
        EXPECT_EQ(run.figures.nStores, run.stores.size());
        EXPECT_EQ(run.stores.back().nRows, run.RowsBy(run.seconds)) << "the last store holds every row";
    }
}

// The same rows at 10,000 a second: each store follows at least ten times
// the previous one's time after it, so the stores, however long, share the
// saver's time about one to ten.
TEST(StorePacer, SpacesEachStoreByTenTimesTheLastOnesDuration)
{
    const SaveRun run = Simulate({{600, 10000}}, StoreCost{0.5, 5e-6});
    ASSERT_GT(run.stores.size(), 3u);
    for (size_t i = 2; i + 1 < run.stores.size(); ++i) {
        const Store& last = run.stores[i - 1];
        const double spacing = run.stores[i].begin - last.end;
        EXPECT_GE(spacing + 1e-9, CStorePacer::STORE_SPACING * (last.end - last.begin)) << i;
        EXPECT_LE(spacing, CStorePacer::STORE_SPACING * (last.end - last.begin) + kTick) << i;
    }
}

// Without new rows no tick stores: only the start and the end do.
TEST(StorePacer, NoRowsNoStore)
{
    const SaveRun idle = Simulate({{3600, 0}}, kDisk);
    ASSERT_EQ(idle.stores.size(), 2u);
    EXPECT_EQ(idle.stores[0].begin, 0.0);
    EXPECT_EQ(idle.stores[1].begin, 3600.0);

    // Rows for a minute, then none for an hour: nothing after the rows.
    const SaveRun quiet = Simulate({{60, 100}, {3600, 0}}, kDisk);
    for (const auto& s : quiet.stores)
        EXPECT_TRUE(s.begin <= 62.0 || s.begin == 3660.0) << s.begin;
    EXPECT_EQ(quiet.stores.back().nRows, 6000u);
}

TEST(StorePacer, TheFirstTickWithRowsStoresAndATickWithoutNone)
{
    double now = 0;
    CStorePacer pacer([&] { return Clock::time_point{} + Span(now); });
    EXPECT_FALSE(pacer.IsDue(0));
    EXPECT_TRUE(pacer.IsDue(1)) << "before any store";
    pacer.Store(0, [&] { now += 1.0; }); // a store of one second
    EXPECT_FALSE(pacer.IsDue(0));
    now = 10.9;
    EXPECT_FALSE(pacer.IsDue(5)) << "not yet ten times its time after it ended";
    now = 11.0;
    EXPECT_TRUE(pacer.IsDue(5));
    pacer.Store(5, [&] { now += 0.1; });
    EXPECT_EQ(pacer.GetRowsStored(), 5u);
    now = 12.1;
    EXPECT_FALSE(pacer.IsDue(5));
    EXPECT_TRUE(pacer.IsDue(6));
    // A store that fails notes nothing.
    EXPECT_THROW(pacer.Store(6, [] { throw 1; }), int);
    EXPECT_EQ(pacer.GetRowsStored(), 5u);
    EXPECT_EQ(pacer.GetFigures().nStores, 2u);
    pacer.Reset();
    EXPECT_EQ(pacer.GetFigures().nStores, 0u);
    EXPECT_TRUE(pacer.IsDue(1));
}

// Trace row and the trace's row store: numbering, time stamps, restart when
// full, bounds, typed search and the refresh hand-shake with the GUI thread.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "BUSTraceItem.h"
#include "BUSTraceStore.h"

namespace {

tLinMsg Msg(uint8_t id, std::vector<uint8_t> data, uint8_t crc, uint8_t len)
{
    tLinMsg m;
    // The record is filled with 0xEE before the fields are set, so bytes the caller leaves alone,
    // such as data past the given bytes, are not zero when the tests compare whole records with
    // memcmp. At most eight data bytes are copied, and len is set on its own, so a length larger
    // than the data can be built.
    std::memset(&m, 0xEE, sizeof m);
    m.byID = id;
    for (size_t i = 0; i < data.size() && i < 8; ++i)
        m.byData[i] = data[i];
    m.byCRC = crc;
    m.byLen = len;
    return m;
}

// Builds a row for frame id with data 01 02, checksum 0x77 and length 2; it counts as received
// unless sent is true.
CBUSTraceItem Row(uint8_t id, bool sent = false)
{
    CBUSTraceItem row;
    row.SetFrame(Msg(id, {1, 2}, 0x77, 2), sent);
    return row;
}

TEST(TraceItem, DefaultRowIsEmptyAndZeroed)
{
    CBUSTraceItem row;
    for (int c = 0; c < TRACE_COLUMNS; ++c)
        EXPECT_TRUE(row.GetText(c).empty()) << c;
    const uint8_t zero[sizeof(tLinMsg)] = {};
    EXPECT_EQ(std::memcmp(&row.m_msg, zero, sizeof zero), 0);
    EXPECT_EQ(row.m_bSend, 0);
}

TEST(TraceItem, CopiesAreDeep)
{
    CBUSTraceItem src;
    src.SetFrame(Msg(0x3C, {1, 2, 3, 4, 5, 6, 7, 8}, 0x5D, 8), true);
    src.m_strIndex = "17";
    src.m_strTime = "09:05:03:007";

    CBUSTraceItem assigned;
    // Both copy assignment and copy construction are checked. The source is then changed to show
    // that each copy keeps its own strings.
    assigned = src;
    CBUSTraceItem constructed(src);
    for (const CBUSTraceItem* copy : {&assigned, &constructed}) {
        for (int c = 0; c < TRACE_COLUMNS; ++c)
            EXPECT_EQ(copy->GetText(c), src.GetText(c)) << c;
        EXPECT_EQ(std::memcmp(&copy->m_msg, &src.m_msg, sizeof(tLinMsg)), 0);
        EXPECT_EQ(copy->m_bSend, 1);
    }

    src.m_strData[0] = 'X';
    src.m_strIndex += "9";
    EXPECT_EQ(assigned.m_strData, "01 02 03 04 05 06 07 08 ");
    EXPECT_EQ(constructed.m_strIndex, "17");

    // Assigning the row to itself through a reference must leave its texts and frame intact.
    CBUSTraceItem& self = assigned;
    assigned = self;
    EXPECT_EQ(assigned.m_strData, "01 02 03 04 05 06 07 08 ");
    EXPECT_EQ(assigned.m_msg.byLen, 8);
}

TEST(TraceItem, ColumnAccessByNumber)
{
    CBUSTraceItem row;
    *row.Text(TRACE_COL_PID) = "0x10";
    EXPECT_EQ(row.m_strPID, "0x10");
    EXPECT_EQ(row.Text(-1), nullptr);
    EXPECT_EQ(row.Text(TRACE_COLUMNS), nullptr);
    EXPECT_TRUE(row.GetText(7).empty());
    EXPECT_STREQ(GetTraceColumnHeader(0), "序号");
    EXPECT_STREQ(GetTraceColumnHeader(5), "数据");
    EXPECT_STREQ(GetTraceColumnHeader(7), "");
}

struct FrameCase {
    const char* name;
    tLinMsg msg;
    bool sent;
    const char* dir;
    const char* pid;
    const char* len;
    const char* data;
    const char* crc;
};

TEST(TraceItem, TextsFromFrame)
{
    // The expected texts are the PID as 0x with two upper-case hexadecimal digits, the length as
    // 0x with unpadded hexadecimal, the data as two-digit bytes each followed by a blank, and the
    // checksum as 0x with two digits. A zero length leaves length, data and checksum empty. A
    // length above eight is shown in the length column (12 shows "0xC"), but only eight data bytes
    // are shown.
    const FrameCase cases[] = {
        {"three bytes", Msg(0x3C, {0x01, 0xA2, 0xFF}, 0x12, 3), false, "接收", "0x3C", "0x3", "01 A2 FF ", "0x12"},
        {"eight bytes sent", Msg(0x10, {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88}, 0x49, 8), true, "发送",
         "0x10", "0x8", "11 22 33 44 55 66 77 88 ", "0x49"},
        {"header only", Msg(0x05, {}, 0xFA, 0), false, "接收", "0x05", "", "", ""},
        // A broken length byte shows at most the record's eight data bytes.
        {"length 12", Msg(0x01, {1, 2, 3, 4, 5, 6, 7, 8}, 0x00, 12), false, "接收", "0x01", "0xC",
         "01 02 03 04 05 06 07 08 ", "0x00"},
        {"length 255", Msg(0xFF, {9, 9, 9, 9, 9, 9, 9, 9}, 0xAB, 255), false, "接收", "0xFF", "0xFF",
         "09 09 09 09 09 09 09 09 ", "0xAB"},
    };
    for (const FrameCase& c : cases) {
        SCOPED_TRACE(c.name);
        CBUSTraceItem row;
        row.m_strIndex = "5";
        row.SetFrame(c.msg, c.sent);
        // SetFrame must leave the number column alone, since the store fills it in.
        EXPECT_EQ(row.m_strIndex, "5") << "number column is not the producer's";
        EXPECT_EQ(row.m_strDirection, c.dir);
        EXPECT_EQ(row.m_strPID, c.pid);
        EXPECT_EQ(row.m_strLength, c.len);
        EXPECT_EQ(row.m_strData, c.data);
        EXPECT_EQ(row.m_strChecksum, c.crc);
        EXPECT_EQ(row.m_bSend, c.sent ? 1 : 0);
        // The frame record is kept byte for byte, including the 0xEE filler.
        EXPECT_EQ(std::memcmp(&row.m_msg, &c.msg, sizeof(tLinMsg)), 0);
    }
}

TEST(TraceTimeText, AlwaysTwelveCharacters)
{
    std::string s;
    // Each field is zero-padded to two digits, or three for milliseconds, so the text is always 12
    // characters long with colons between the fields.
    FormatTraceTime(TraceTime{9, 5, 3, 7}, s);
    EXPECT_EQ(s, "09:05:03:007");
    FormatTraceTime(TraceTime{23, 59, 59, 999}, s);
    EXPECT_EQ(s, "23:59:59:999");
    FormatTraceTime(TraceTime{0, 0, 0, 0}, s);
    EXPECT_EQ(s, "00:00:00:000");
    const TraceTime now = LocalTraceTime();
    // Only the form of the live clock's time is checked, since its value cannot be known ahead.
    FormatTraceTime(now, s);
    EXPECT_EQ(s.size(), 12u);
    EXPECT_TRUE(now.nMillisecond >= 0 && now.nMillisecond < 1000);
}

class TraceStoreTest : public testing::Test {
protected:
    void SetUp() override
    {
        // The store reads its time from clockValue and each wake-up request adds one to wakeups,
        // so the tests can set the times and count the requests.
        store.SetClock([this]() { return clockValue; });
        store.SetWakeup([this]() { ++wakeups; });
    }
    void AddRows(int n)
    {
        for (int i = 0; i < n; ++i) {
            CBUSTraceItem row = Row(uint8_t(i));
            store.AddItem(row);
        }
    }

    CBUSTraceStore store;
    TraceTime clockValue{9, 5, 3, 7};
    int wakeups = 0;
};

TEST_F(TraceStoreTest, StampsNumberAndTimeIntoCallersRowAndCopy)
{
    CBUSTraceItem row = Row(0x3C);
    // AddItem returns the row's number and writes that number and the time into the caller's row
    // as well as into the stored copy.
    EXPECT_EQ(store.AddItem(row), 0);
    EXPECT_EQ(row.m_strIndex, "0");
    EXPECT_EQ(row.m_strTime, "09:05:03:007");

    clockValue = TraceTime{13, 45, 0, 120};
    CBUSTraceItem second = Row(0x10, true);
    EXPECT_EQ(store.AddItem(second), 1);
    EXPECT_EQ(second.m_strIndex, "1");
    EXPECT_EQ(second.m_strTime, "13:45:00:120");
    EXPECT_EQ(store.GetTraceCount(), 2);

    CBUSTraceItem out;
    EXPECT_EQ(store.GetItem(0, out), 0);
    EXPECT_EQ(out.m_strIndex, "0");
    EXPECT_EQ(out.m_strTime, "09:05:03:007");
    EXPECT_EQ(out.m_strPID, "0x3C");
    EXPECT_EQ(store.GetSendFlag(0), 0);
    EXPECT_EQ(store.GetSendFlag(1), 1);

    // The stored copy does not follow later changes of the caller's row.
    row.m_strPID = "changed";
    EXPECT_EQ(store.GetItem(0, out), 0);
    EXPECT_EQ(out.m_strPID, "0x3C");
}

TEST_F(TraceStoreTest, BoundsLeaveCallersRowUnchanged)
{
    CBUSTraceItem out;
    out.m_strPID = "keep";
    EXPECT_EQ(store.GetItem(0, out), -1);
    AddRows(3);
    // Every out-of-range read returns -1 or false and leaves the caller's row and string
    // untouched. Column numbers outside the columns fail in the same way.
    for (int bad : {-1, 3, 4, 40000}) {
        EXPECT_EQ(store.GetItem(bad, out), -1) << bad;
        EXPECT_EQ(out.m_strPID, "keep");
        std::string text = "keep";
        EXPECT_FALSE(store.GetText(bad, 0, text));
        EXPECT_EQ(text, "keep");
        EXPECT_EQ(store.GetSendFlag(bad), -1);
    }
    std::string text;
    EXPECT_FALSE(store.GetText(0, -1, text));
    EXPECT_FALSE(store.GetText(0, 7, text));
    EXPECT_TRUE(store.GetText(2, TRACE_COL_INDEX, text));
    EXPECT_EQ(text, "2");
}

TEST_F(TraceStoreTest, RestartsEmptyAtThe40001stRow)
{
    // TRACE_MAX_ROWS - 1 rows plus one fill the store, the last one numbered "39999". The next add
    // does not drop one old row: it empties the store and starts numbering again at 0.
    AddRows(TRACE_MAX_ROWS - 1);
    CBUSTraceItem last = Row(0x22);
    EXPECT_EQ(store.AddItem(last), TRACE_MAX_ROWS - 1);
    EXPECT_EQ(last.m_strIndex, "39999");
    EXPECT_EQ(store.GetTraceCount(), TRACE_MAX_ROWS);

    CBUSTraceItem next = Row(0x33, true);
    EXPECT_EQ(store.AddItem(next), 0);
    EXPECT_EQ(next.m_strIndex, "0");
    EXPECT_EQ(store.GetTraceCount(), 1);
    CBUSTraceItem out;
    EXPECT_EQ(store.GetItem(0, out), 0);
    EXPECT_EQ(out.m_strPID, "0x33");
    EXPECT_EQ(out.m_bSend, 1);
    EXPECT_EQ(store.GetItem(1, out), -1) << "older rows are gone";
}

TEST_F(TraceStoreTest, ClearStartsNumberingAgain)
{
    AddRows(5);
    // ClearList empties the store and resets numbering, so the next row gets number 0 again.
    store.ClearList();
    EXPECT_EQ(store.GetTraceCount(), 0);
    CBUSTraceItem out;
    EXPECT_EQ(store.GetItem(0, out), -1);
    CBUSTraceItem row = Row(0x01);
    EXPECT_EQ(store.AddItem(row), 0);
    EXPECT_EQ(row.m_strIndex, "0");
}

TEST_F(TraceStoreTest, BlankAllItemsEmptiesStoredRows)
{
    AddRows(2);
    // BlankAllItems keeps the row count but empties the texts of the stored rows.
    store.BlankAllItems();
    EXPECT_EQ(store.GetTraceCount(), 2);
    CBUSTraceItem out;
    ASSERT_EQ(store.GetItem(1, out), 1);
    EXPECT_TRUE(out.m_strIndex.empty());
    EXPECT_TRUE(out.m_strPID.empty());
}

TEST_F(TraceStoreTest, FindByNumberPrefix)
{
    // The search compares the text with the start of each row's number column, beginning at the
    // given row and wrapping round. From 13, "12" passes row 12 and finds 120. From 40, no row up
    // to 129 starts with 3, so the search wraps and finds 3. A start outside the rows begins at 0,
    // and empty text matches the start row itself.
    EXPECT_EQ(store.FindByPrefix("1", 0), -1) << "empty trace";
    AddRows(130);
    EXPECT_EQ(store.FindByPrefix("12", 0), 12);
    EXPECT_EQ(store.FindByPrefix("12", 12), 12);
    EXPECT_EQ(store.FindByPrefix("12", 13), 120);
    EXPECT_EQ(store.FindByPrefix("12", 100), 120);
    EXPECT_EQ(store.FindByPrefix("3", 40), 3) << "wraps to row 0";
    EXPECT_EQ(store.FindByPrefix("129", 0), 129);
    EXPECT_EQ(store.FindByPrefix("x", 0), -1);
    EXPECT_EQ(store.FindByPrefix("1234", 0), -1);
    EXPECT_EQ(store.FindByPrefix("", 77), 77) << "empty text matches the start row";
    EXPECT_EQ(store.FindByPrefix("5", 500), 5) << "start beyond the rows begins at 0";
    EXPECT_EQ(store.FindByPrefix("5", -3), 5);
}

TEST_F(TraceStoreTest, RefreshRunsWhileRowsArriveAndStopsOnAQuietTick)
{
    // With no rows yet, a tick reports no change and no running refresh.
    auto tick = store.RefreshTick();
    EXPECT_FALSE(tick.bChanged);
    EXPECT_FALSE(tick.bRunning);

    // The first add of a quiet period asks the GUI thread once through the wake-up callback. Later
    // adds while the refresh runs do not ask again.
    AddRows(3);
    EXPECT_EQ(wakeups, 1) << "one request per quiet period";
    tick = store.RefreshTick();
    EXPECT_TRUE(tick.bChanged);
    EXPECT_FALSE(tick.bReset);
    EXPECT_TRUE(tick.bRunning);
    EXPECT_EQ(tick.nCount, 3);

    AddRows(2);
    EXPECT_EQ(wakeups, 1);
    tick = store.RefreshTick();
    EXPECT_EQ(tick.nCount, 5);

    // A tick that finds nothing new stops the refresh, and the next add asks for a wake-up again.
    tick = store.RefreshTick();
    EXPECT_FALSE(tick.bChanged);
    EXPECT_FALSE(tick.bRunning);
    EXPECT_FALSE(store.IsRefreshing());

    AddRows(1);
    EXPECT_EQ(wakeups, 2) << "a row after the stop asks again";
    EXPECT_EQ(store.RefreshTick().nCount, 6);
}

TEST_F(TraceStoreTest, ClearOrRestartNeverLeavesAStaleShownCount)
{
    AddRows(4);
    EXPECT_EQ(store.RefreshTick().nCount, 4);
    EXPECT_FALSE(store.RefreshTick().bRunning);

    // Cleared, then exactly as many rows as were shown before.
    store.ClearList();
    AddRows(4);
    auto tick = store.RefreshTick();
    EXPECT_TRUE(tick.bChanged);
    EXPECT_TRUE(tick.bReset);
    EXPECT_EQ(tick.nCount, 4);

    // Cleared with nothing after it: the window is still told.
    store.RefreshTick();
    store.ClearList();
    tick = store.RefreshTick();
    EXPECT_TRUE(tick.bChanged);
    EXPECT_TRUE(tick.bReset);
    EXPECT_EQ(tick.nCount, 0);

    // Restart: 40000 shown, then 40000 more rows make the count 40000 again.
    AddRows(TRACE_MAX_ROWS);
    EXPECT_EQ(store.RefreshTick().nCount, TRACE_MAX_ROWS);
    AddRows(TRACE_MAX_ROWS);
    tick = store.RefreshTick();
    EXPECT_TRUE(tick.bChanged);
    EXPECT_TRUE(tick.bReset);
    EXPECT_EQ(tick.nCount, TRACE_MAX_ROWS);
}

// Three adding threads, each row tagged with its thread and sequence number.
TEST(TraceStoreThreads, ConcurrentAddersGetDistinctNumbersInOrder)
{
    CBUSTraceStore store;
    const int kThreads = 3, kRows = 4000;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&store, t]() {
            for (int i = 0; i < kRows; ++i) {
                CBUSTraceItem row;
                tLinMsg m{};
                m.byID = uint8_t(t);
                m.byData[0] = uint8_t(i >> 8);
                m.byData[1] = uint8_t(i);
                m.byLen = 2;
                row.SetFrame(m, t == 0);
                const int index = store.AddItem(row);
                // Each adder finds in its own row the number that AddItem returned, so numbering
                // and stamping belong to one add.
                ASSERT_EQ(row.m_strIndex, std::to_string(index));
            }
        });
    // A reader copies rows while they are being added.
    std::atomic<bool> done{false};
    std::thread reader([&]() {
        CBUSTraceItem out;
        while (!done.load()) {
            const int n = store.GetTraceCount();
            // The reader takes the newest row by count. Whenever GetItem returns that index, the
            // row's number must match it, even while the adders run.
            if (n > 0 && store.GetItem(n - 1, out) == n - 1) {
                ASSERT_EQ(out.m_strIndex, std::to_string(n - 1));
            }
        }
    });
    for (auto& th : threads)
        th.join();
    done = true;
    reader.join();

    ASSERT_EQ(store.GetTraceCount(), kThreads * kRows);
    std::vector<int> last(kThreads, -1);
    for (int i = 0; i < kThreads * kRows; ++i) {
        CBUSTraceItem out;
        ASSERT_EQ(store.GetItem(i, out), i);
        ASSERT_EQ(out.m_strIndex, std::to_string(i));
        const int t = out.m_msg.byID;
        // The sequence number was split into i >> 8 and the low byte of i and is put back together
        // here; 4000 fits in the two bytes.
        const int seq = out.m_msg.byData[0] << 8 | out.m_msg.byData[1];
        ASSERT_LT(t, kThreads);
        // Rows of one thread must appear in the order they were added, and each number from 0 up
        // appears once, since row i must carry number i.
        ASSERT_EQ(seq, last[t] + 1) << "rows of one thread keep their order";
        last[t] = seq;
        ASSERT_EQ(out.m_bSend, t == 0 ? 1 : 0);
    }
}

// The GUI side is modelled as a loop that starts its timer on a wake-up
// request and ticks while running. Whatever the interleaving, once the adders
// are done and the loop is quiet, the shown count is the stored count.
TEST(TraceStoreThreads, NoRowIsMissedWhenTheRefreshStops)
{
    for (int round = 0; round < 20; ++round) {
        // A store of 500 rows takes 900 adds and a clear in the middle of thread 0's run, so
        // restarts and clears happen while the refresh loop is ticking.
        CBUSTraceStore store(500); // the adders also restart it
        std::atomic<int> requests{0};
        store.SetWakeup([&requests]() { requests.fetch_add(1); });
        std::atomic<int> addersLeft{3};
        std::vector<std::thread> adders;
        for (int t = 0; t < 3; ++t)
            adders.emplace_back([&, t]() {
                for (int i = 0; i < 300; ++i) {
                    CBUSTraceItem row;
                    store.AddItem(row);
                    if ((i + t) % 37 == 0)
                        std::this_thread::yield();
                    if (t == 0 && i == 150)
                        store.ClearList();
                }
                addersLeft.fetch_sub(1);
            });

        bool running = false;
        int shown = 0;
        for (;;) {
            const bool addersDone = addersLeft.load() == 0;
            // A wake-up request starts the modelled timer, and exchange(0) takes every request
            // made since the last look.
            if (requests.exchange(0) > 0)
                running = true;
            if (running) {
                const auto tick = store.RefreshTick();
                if (tick.bChanged)
                    shown = tick.nCount;
                // The timer stops once a tick reports the refresh as no longer running. A row
                // added after that must make a new request, which a later pass picks up.
                running = tick.bRunning;
            } else if (addersDone && requests.load() == 0) {
                break;
            } else {
                std::this_thread::yield();
            }
        }
        for (auto& th : adders)
            th.join();
        // shown is taken only from ticks that reported a change. It must equal both the stored
        // count and the store's own shown count.
        ASSERT_EQ(shown, store.GetTraceCount()) << "round " << round;
        ASSERT_EQ(store.GetShownCount(), store.GetTraceCount());
    }
}

} // namespace

// The send engine on a virtual clock: the test runs the tick itself (one
// call = 10 ms) and records every frame handed to the library with the
// virtual time it went out.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <vector>

#include "BUSTraceItem.h"
#include "LinFrame.h"
#include "SendEngine.h"

namespace {

// One successful transmit: the virtual time in ms at the moment of the call and a copy of the
// message the engine passed in.
struct SentFrame {
    int ms;
    tLinMsg msg;
};

// Numbers each added row by its position, so the first row is "0", and logs "add" and
// "push:<index>" in call order so a test can check that the trace sees a row before the save queue
// does.
class RecordingSink : public ILinTraceSink {
public:
    std::vector<std::string> events; // "add" / "push"
    std::vector<CBUSTraceItem> rows;
    void AddItem(CBUSTraceItem& row) override
    {
        events.push_back("add");
        // The index is written into the caller's row, so when the engine pushes that same row
        // afterwards the push reports the number the trace gave it.
        row.m_strIndex = std::to_string(rows.size());
        rows.push_back(row);
    }
    void PushRealTimeItem(CBUSTraceItem& row) override
    {
        events.push_back("push:" + row.m_strIndex);
    }
};

class RecordingUI : public ISendUI {
public:
    int modeChanges = 0;
    std::vector<std::string> messages;
    void ModeChanged() override { ++modeChanges; }
    void ShowMessage(const std::string& t) override { messages.push_back(t); }
};

// The engine holds the three atomics by reference, and they are declared before it so they exist
// when it is built; tests change workMode, pause and showSend between calls to see what the engine
// reads.
class EngineFixture : public ::testing::Test {
protected:
    std::atomic<int> workMode{LIN_MODE_MASTER};
    std::atomic<int> pause{0};
    std::atomic<int> showSend{1};
    RecordingSink sink;
    RecordingUI ui;
    CSendEngine engine{t_SendShared{workMode, pause, showSend}, sink, ui};
    int now = 0;                 // virtual ms
    int calls = 0;               // transmit calls
    int failUntilCall = 0;       // calls 1..failUntilCall fail
    std::vector<SentFrame> sent; // successful transmits

    void SetUp() override
    {
        // With a manual tick the engine only moves when Ticks calls Tick, so the test decides
        // exactly when each 10 ms step happens.
        engine.SetManualTick(true);
        engine.SetTransmit([this](const tLinMsg* p) {
            // The count goes up before the check, so failUntilCall = 3 fails calls 1, 2 and 3; a
            // failing call returns 0 and records nothing, and any other call returns 2 and is
            // recorded.
            ++calls;
            if (calls <= failUntilCall)
                return 0;
            sent.push_back({now, *p});
            return 2;
        });
    }
    // now goes up before each Tick, so a frame sent in the k-th tick is stamped 10k ms, while a
    // frame sent straight from a start call made before any tick is stamped 0.
    void Ticks(int n)
    {
        for (int i = 0; i < n; ++i) {
            now += 10;
            engine.Tick();
        }
    }
    std::vector<int> Times() const
    {
        std::vector<int> t;
        for (const auto& s : sent)
            t.push_back(s.ms);
        return t;
    }
    std::vector<int> Ids() const
    {
        std::vector<int> v;
        for (const auto& s : sent)
            v.push_back(s.msg.byID);
        return v;
    }
};

// Builds an entry the way the edit boxes would: the PID text is two uppercase hex digits (0x3C
// gives "3C"), and the data text is always the same eight bytes.
t_TxDataInfo Entry(uint8_t id, int frames, uint32_t interval)
{
    t_SendNowInput in;
    char buf[8];
    std::snprintf(buf, sizeof buf, "%02X", id);
    in.strPID = buf;
    in.strData = "11 22 33 44 55 66 77 88";
    in.nFrameCount = static_cast<uint32_t>(frames);
    in.nInterval = interval;
    return BuildTxEntry(in);
}

} // namespace

TEST(SendEntry, BuildFromEditTexts)
{
    // pid and data go through the edit texts; the table expects the length to come from the
    // identifier unless a custom one is set (0x3C gives 8, 0x10 gives 2, 0x25 gives 4), unused
    // data bytes to be zero, a custom length of 260 to end up as 8, and a custom checksum to be
    // taken from its own text ("A5" gives 0xA5).
    struct Case {
        const char* pid;
        bool customLen;
        uint32_t customLen_;
        bool customCRC;
        const char* crc;
        uint8_t id, len, checksum;
        std::vector<uint8_t> data;
    } cases[] = {
        {"3C", false, 0, false, "00", 0x3C, 8, 0x5D, {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88}},
        {"10", false, 0, false, "00", 0x10, 2, 0x7C, {0x11, 0x22, 0, 0, 0, 0, 0, 0}},
        {"25", false, 0, false, "00", 0x25, 4, 0, {0x11, 0x22, 0x33, 0x44, 0, 0, 0, 0}},
        {"10", true, 0, false, "00", 0x10, 0, static_cast<uint8_t>(~LinProtectedId(0x10)), {0, 0, 0, 0, 0, 0, 0, 0}},
        {"10", true, 260, false, "00", 0x10, 8, 0x49, {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88}},
        {"3C", false, 0, true, "A5", 0x3C, 8, 0xA5, {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pid);
        t_SendNowInput in;
        in.strPID = c.pid;
        in.strData = "11 22 33 44 55 66 77 88";
        in.bCustomLen = c.customLen;
        in.nCustomLen = c.customLen_;
        in.bCustomCRC = c.customCRC;
        in.strCRC = c.crc;
        const t_TxDataInfo e = BuildTxEntry(in);
        EXPECT_EQ(e.byID, c.id);
        EXPECT_EQ(e.byCurID, c.id);
        EXPECT_EQ(e.byLen, c.len);
        uint8_t expectCrc = c.checksum;
        // The checksum for 0x25 is computed here over the four data bytes, not taken from the
        // table, whose 0 is a placeholder.
        if (std::string(c.pid) == "25")
            expectCrc = LinCalcChecksum(0x25, e.byData, 4);
        EXPECT_EQ(e.byCRC, expectCrc);
        EXPECT_EQ(std::vector<uint8_t>(e.byData, e.byData + 8), c.data);
        // Both the current data and the current identifier start out equal to the built ones.
        EXPECT_EQ(0, std::memcmp(e.byData, e.byCurData, 8));
    }
}

TEST(SendEntry, Increments)
{
    t_TxDataInfo e;
    std::vector<int> ids;
    e.byCurID = 0x3E;
    // The increment happens in the step clause, so the first value pushed is the starting 0x3E,
    // and 0x3F then wraps to 0x00.
    for (int i = 0; i < 4; ++i, IncrementTxID(e))
        ids.push_back(e.byCurID);
    EXPECT_EQ(ids, (std::vector<int>{0x3E, 0x3F, 0x00, 0x01}));
    e.byCurID = 0x80;
    IncrementTxID(e);
    EXPECT_EQ(e.byCurID, 0x00);

    // Data counts up with the carry running from byte 0 toward byte 7: 0xFF, 0x22 becomes 0x00,
    // 0x23, and eight 0xFF bytes wrap to all zero.
    struct Case {
        std::vector<uint8_t> before, after;
    } cases[] = {
        {{0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88}, {0x12, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88}},
        {{0xFF, 0x22, 0, 0, 0, 0, 0, 0}, {0x00, 0x23, 0, 0, 0, 0, 0, 0}},
        {{0xFF, 0xFF, 0xFF, 0x01, 0, 0, 0, 0}, {0, 0, 0, 0x02, 0, 0, 0, 0}},
        {{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, {0, 0, 0, 0, 0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        std::memcpy(e.byCurData, c.before.data(), 8);
        IncrementTxData(e);
        EXPECT_EQ(std::vector<uint8_t>(e.byCurData, e.byCurData + 8), c.after);
    }
}

// The running mode's caption becomes "停止", and the table lists the controls each mode disables, by
// their numbers.
TEST(SendButtons, CaptionsAndEnables)
{
    const t_SendButtons idle = SendButtonsFor(false, false, false);
    EXPECT_EQ(idle.strSendNow, "立即发送");
    EXPECT_EQ(idle.strSendList, "发送列表");
    EXPECT_EQ(idle.strSendSel, "发送选中的项");
    for (const auto& e : idle.enabled)
        EXPECT_TRUE(e.second) << e.first;

    struct Case {
        bool now, list, sel;
        std::vector<int> disabled;
    } cases[] = {
        {true, false, false, {1014, 1021}},
        {false, true, false, {1007, 1008, 1015, 1016, 1017, 1018, 1019, 1020, 1021}},
        {false, false, true, {1007, 1008, 1014, 1015, 1016, 1017, 1018, 1019, 1020}},
    };
    for (const auto& c : cases) {
        const t_SendButtons b = SendButtonsFor(c.now, c.list, c.sel);
        EXPECT_EQ(b.strSendNow, c.now ? "停止" : "立即发送");
        EXPECT_EQ(b.strSendList, c.list ? "停止" : "发送列表");
        EXPECT_EQ(b.strSendSel, c.sel ? "停止" : "发送选中的项");
        std::vector<int> off;
        for (const auto& e : b.enabled)
            if (!e.second)
                off.push_back(e.first);
        // The comparison relies on the order in which enabled lists its controls, not just on
        // which ones are off.
        EXPECT_EQ(off, c.disabled);
    }
}

// Intervals 0/5/20/25 give 10/10/20/30 ms spacing; frame count N gives N
// frames and the mode ends one spacing after the last one.
TEST_F(EngineFixture, SendNowSpacingAndCount)
{
    // With one frame the start call sends it and the mode ends at once, so the loop never ticks
    // and endMs stays 0.
    struct Case {
        uint32_t interval;
        int frames;
        std::vector<int> times;
        int endMs;
    } cases[] = {
        {0, 3, {0, 10, 20}, 30},
        {5, 3, {0, 10, 20}, 30},
        {20, 3, {0, 20, 40}, 60},
        {25, 4, {0, 30, 60, 90}, 120},
        {20, 1, {0}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.interval);
        // The engine is not reset between cases, so each case relies on the one before having
        // ended its mode.
        sent.clear();
        now = 0;
        engine.OnSendNow(Entry(0x10, c.frames, c.interval));
        int endMs = 0;
        // The 1000 ms cap makes a mode that never ends fail the case instead of hanging; endMs
        // keeps the time of the tick on which the mode went off.
        while (engine.IsSendNow() && now < 1000) {
            Ticks(1);
            endMs = now;
        }
        EXPECT_FALSE(engine.IsSendNow());
        EXPECT_EQ(Times(), c.times);
        EXPECT_EQ(endMs, c.endMs);
        EXPECT_EQ(engine.GetButtons().strSendNow, "立即发送");
    }
}

TEST_F(EngineFixture, SendNowUnlimitedUntilPressedAgain)
{
    // A frame count of 0 keeps sending until the button is pressed again.
    t_TxDataInfo e = Entry(0x10, 0, 10);
    e.bIDInc = 1;
    engine.OnSendNow(e);
    EXPECT_TRUE(engine.IsSendNow());
    EXPECT_EQ(engine.GetButtons().strSendNow, "停止");
    EXPECT_FALSE(engine.GetButtons().IsEnabled(IDC_SEND_LIST));
    Ticks(100);
    // 101 frames: one from the start call at 0 ms plus one for each of the 100 ticks, since the
    // interval is one tick.
    EXPECT_EQ(sent.size(), 101u);
    // The list buttons do nothing while send-now mode runs.
    engine.OnSendList();
    engine.OnSendSelected();
    EXPECT_FALSE(engine.IsSendList());
    engine.OnSendNow(e); // the "停止" press
    EXPECT_FALSE(engine.IsSendNow());
    Ticks(5);
    EXPECT_EQ(sent.size(), 101u);
    // Identifier increment wraps above 63; the checksum is the entry's own.
    EXPECT_EQ(sent[0].msg.byID, 0x10);
    // Frame 0x30 carries 0x10 + 0x30 = 0x40, which wraps to 0x00.
    EXPECT_EQ(sent[0x30].msg.byID, 0x00);
    for (const auto& s : sent)
        EXPECT_EQ(s.msg.byCRC, e.byCRC);
}

TEST_F(EngineFixture, DataIncrementKeepsChecksum)
{
    // The checksum is set by hand to 0x49, and it must stay 0x49 while data byte 0 counts 0x11,
    // 0x12, 0x13; five ticks are more than needed because the count of 3 ends the mode.
    t_TxDataInfo e = Entry(0x10, 3, 10);
    e.byLen = 8;
    e.byCRC = 0x49;
    e.bDataInc = 1;
    engine.OnSendNow(e);
    Ticks(5);
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[0].msg.byData[0], 0x11);
    EXPECT_EQ(sent[1].msg.byData[0], 0x12);
    EXPECT_EQ(sent[2].msg.byData[0], 0x13);
    for (const auto& s : sent)
        EXPECT_EQ(s.msg.byCRC, 0x49);
}

// Listen sends nothing; slave sends nothing of length 0; both still count.
TEST_F(EngineFixture, WorkModeRules)
{
    struct Case {
        int mode;
        bool customLen0;
        size_t frames;
    } cases[] = {
        {LIN_MODE_LISTEN, false, 0},
        {LIN_MODE_SLAVE, true, 0},
        {LIN_MODE_SLAVE, false, 3},
        {LIN_MODE_MASTER, true, 3},
        {LIN_MODE_LOOPBACK, false, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        sent.clear();
        sink.rows.clear();
        // The mode is switched through the shared atomic, and the engine picks it up when the next
        // start is made.
        workMode = c.mode;
        t_TxDataInfo e = Entry(0x10, 3, 20);
        if (c.customLen0)
            e.byLen = 0;
        engine.OnSendNow(e);
        // Frames are 20 ms apart: the three are due at 0, 20 and 40 and the mode ends at 60, so
        // after five ticks (50 ms) it still runs and the sixth tick ends it.
        Ticks(5);
        EXPECT_TRUE(engine.IsSendNow());
        Ticks(1); // 60 ms: ends as it would have with frames
        EXPECT_FALSE(engine.IsSendNow());
        EXPECT_EQ(sent.size(), c.frames);
        // Only transmitted frames leave a row, so listen mode and slave mode with length 0 leave
        // none.
        EXPECT_EQ(sink.rows.size(), c.frames);
    }
}

TEST_F(EngineFixture, ThreeFailedTriesNoRow)
{
    failUntilCall = 3;
    t_TxDataInfo e = Entry(0x3C, 1, 20);
    // Three refused tries give -1, and the frame gets no row.
    EXPECT_EQ(engine.SendFrame(&e), -1);
    EXPECT_EQ(calls, 3);
    EXPECT_TRUE(sink.rows.empty());
    // A success on the third try is a sent frame with a row.
    calls = 0;
    failUntilCall = 2;
    EXPECT_EQ(engine.SendFrame(&e), 1);
    EXPECT_EQ(calls, 3);
    ASSERT_EQ(sink.rows.size(), 1u);
}

// The length is written in hex, each data byte is followed by a space, and a length of 0 leaves
// length, data and checksum empty.
TEST_F(EngineFixture, SentRowColumnsAndOrder)
{
    struct Case {
        uint8_t len;
        const char *length, *data, *crc;
    } cases[] = {
        {8, "0x8", "11 22 33 44 55 66 77 88 ", "0x5D"},
        {3, "0x3", "11 22 33 ", "0x5D"},
        {0, "", "", ""},
    };
    for (const auto& c : cases) {
        sink.rows.clear();
        sink.events.clear();
        t_TxDataInfo e = Entry(0x3C, 1, 20);
        // The length is changed after the entry is built, so the checksum stays the one made for
        // length 8, which is why the 3-byte row still shows 0x5D.
        e.byLen = c.len;
        ASSERT_EQ(engine.SendFrame(&e), 1);
        ASSERT_EQ(sink.rows.size(), 1u);
        const CBUSTraceItem& r = sink.rows[0];
        EXPECT_EQ(r.m_strDirection, "发送");
        EXPECT_EQ(r.m_strPID, "0x3C");
        EXPECT_EQ(r.m_strLength, c.length);
        EXPECT_EQ(r.m_strData, c.data);
        EXPECT_EQ(r.m_strChecksum, c.crc);
        EXPECT_EQ(r.m_bSend, 1);
        EXPECT_TRUE(r.m_strTime.empty());
        // Trace first (it numbers the row), then the save queue gets that row.
        EXPECT_EQ(sink.events, (std::vector<std::string>{"add", "push:0"}));
    }
    // Paused or hidden: sent, not shown.
    for (int k = 0; k < 2; ++k) {
        sink.rows.clear();
        // k = 0 pauses the trace with send display on; k = 1 hides sent frames without pausing;
        // either one keeps the row out of the trace.
        pause = k == 0;
        showSend = k == 0;
        t_TxDataInfo e = Entry(0x3C, 1, 20);
        const size_t before = sent.size();
        EXPECT_EQ(engine.SendFrame(&e), 1);
        EXPECT_EQ(sent.size(), before + 1);
        EXPECT_TRUE(sink.rows.empty());
    }
}

// Frame counts 2, 1, 3 and send count 2: e0 e0 e1 e2 e2 e2 twice, then the
// mode ends by itself.
TEST_F(EngineFixture, ListPasses)
{
    std::vector<t_TxDataInfo> list = {Entry(0x00, 2, 20), Entry(0x01, 1, 20), Entry(0x02, 3, 10)};
    ASSERT_TRUE(engine.SetEntries(list));
    engine.SetSendCount(2);
    engine.OnSendList();
    EXPECT_TRUE(engine.IsSendList());
    EXPECT_EQ(engine.GetButtons().strSendList, "停止");
    EXPECT_FALSE(engine.GetButtons().IsEnabled(IDC_ADD_LIST));
    // The list cannot change under the running mode.
    EXPECT_FALSE(engine.SetEntries({}));
    Ticks(200);
    EXPECT_FALSE(engine.IsSendList());
    EXPECT_EQ(engine.GetButtons().strSendList, "发送列表");
    EXPECT_EQ(Ids(), (std::vector<int>{0, 0, 1, 2, 2, 2, 0, 0, 1, 2, 2, 2}));
    // The next entry follows one spacing of the finished entry: e0 at 0 and
    // 20, ends at 40 where e1 goes, e1 ends at 60 where e2 goes (10 ms apart).
    EXPECT_EQ(Times(), (std::vector<int>{0, 20, 40, 60, 70, 80, 90, 110, 130, 150, 160, 170}));
    EXPECT_EQ(engine.GetListPass(), 2u);
    EXPECT_TRUE(engine.SetEntries({}));
}

TEST_F(EngineFixture, ListNegativeFrameCountStays)
{
    t_TxDataInfo neg = Entry(0x05, 1, 10);
    // With the count at -1, the entry sends once at the start and the list then neither sends
    // again nor moves on to entry 0x06 for 50 ticks; only StopSending ends it.
    neg.nFrameCount = -1;
    ASSERT_TRUE(engine.SetEntries({neg, Entry(0x06, 1, 10)}));
    engine.SetSendCount(0);
    engine.OnSendList();
    Ticks(50);
    EXPECT_TRUE(engine.IsSendList());
    EXPECT_EQ(Ids(), std::vector<int>{5});
    engine.StopSending();
    EXPECT_FALSE(engine.IsSendList());
}

TEST_F(EngineFixture, SelectionAlternatesAndHaltsOnDeselect)
{
    // Only rows 1 and 3 are selected, so entry 1 (two frames) and entry 3 (one frame) take turns;
    // nine frames come from the start call plus eight ticks at one frame per tick.
    std::vector<t_TxDataInfo> list = {Entry(0x00, 1, 10), Entry(0x01, 2, 10), Entry(0x02, 1, 10),
                                      Entry(0x03, 1, 10)};
    ASSERT_TRUE(engine.SetEntries(list));
    engine.SetRowSelected({false, true, false, true});
    engine.SetSendCount(0);
    engine.OnSendSelected();
    EXPECT_TRUE(engine.IsSendSel());
    EXPECT_FALSE(engine.GetButtons().IsEnabled(IDC_SEND_LIST));
    Ticks(8);
    EXPECT_EQ(Ids(), (std::vector<int>{1, 1, 3, 1, 1, 3, 1, 1, 3}));
    // Deselect the current row: nothing is sent, the mode stays on.
    const int cur = engine.GetCurIndex();
    // This call deselects one row by its index, where the earlier call set the whole selection at
    // once.
    engine.SetRowSelected(cur, false);
    const size_t n = sent.size();
    Ticks(10);
    EXPECT_EQ(sent.size(), n);
    EXPECT_TRUE(engine.IsSendSel());
    engine.SetRowSelected(cur, true);
    Ticks(2);
    EXPECT_GT(sent.size(), n);
    engine.OnSendSelected(); // "停止"
    EXPECT_FALSE(engine.IsSendSel());
}

TEST_F(EngineFixture, SelectionSendCountAndNoSelection)
{
    ASSERT_TRUE(engine.SetEntries({Entry(0x00, 1, 10), Entry(0x01, 1, 10)}));
    // A send count of 1 ends the mode after one pass over the selected rows.
    engine.SetSendCount(1);
    engine.OnSendSelected(); // nothing selected: nothing starts
    EXPECT_FALSE(engine.IsSendSel());
    EXPECT_TRUE(sent.empty());
    engine.SetRowSelected({true, true});
    engine.OnSendSelected();
    Ticks(5);
    EXPECT_FALSE(engine.IsSendSel());
    EXPECT_EQ(Ids(), (std::vector<int>{0, 1}));
    EXPECT_EQ(engine.GetSelPass(), 1u);
}

// A timer that cannot be set up leaves no mode marked running.
TEST_F(EngineFixture, TimerFailureLeavesNothingRunning)
{
    // The second argument makes setting up the timer fail, so none of the three modes starts, and
    // each of the three start calls shows one message.
    engine.SetManualTick(true, [] { return 0; });
    ASSERT_TRUE(engine.SetEntries({Entry(0x00, 1, 10)}));
    engine.SetRowSelected({true});
    engine.OnSendNow(Entry(0x10, 3, 20));
    engine.OnSendList();
    engine.OnSendSelected();
    EXPECT_FALSE(engine.IsAnyRunning());
    EXPECT_EQ(ui.messages, (std::vector<std::string>(3, "无法设置定时器")));
    EXPECT_EQ(engine.GetButtons().strSendNow, "立即发送");
    EXPECT_EQ(engine.GetButtons().strSendList, "发送列表");
    // Each start sent its first frame at once.
    EXPECT_EQ(sent.size(), 3u);
}

TEST_F(EngineFixture, HoldKeepsThePlaceAndDropsFrames)
{
    // Frames 3 to 5 fall due at 20, 30 and 40 ms while sending is held; they are dropped but still
    // counted, so frame 6 goes at 50 ms and the mode ends at 60, giving three sent frames out of
    // six.
    engine.OnSendNow(Entry(0x10, 6, 10));
    Ticks(1);
    engine.HoldSending();
    Ticks(3);
    EXPECT_EQ(sent.size(), 2u);
    EXPECT_TRUE(engine.IsSendNow());
    engine.ReleaseSending();
    Ticks(5);
    EXPECT_FALSE(engine.IsSendNow());
    EXPECT_EQ(Times(), (std::vector<int>{0, 10, 50}));
}

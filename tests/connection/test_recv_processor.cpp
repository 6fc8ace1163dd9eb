// One batch of received frames: pause, baud-rate report, filter, rows.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "DeviceRecvProcessor.h"
#include "MsgQueue.h"

namespace {

tLinMsg Msg(uint8_t id, std::vector<uint8_t> data, uint8_t crc, int len = -1)
{
    tLinMsg m{};
    m.byID = id;
    for (size_t i = 0; i < data.size() && i < 8; ++i) m.byData[i] = data[i];
    m.byCRC = crc;
    m.byLen = static_cast<uint8_t>(len < 0 ? data.size() : len);
    return m;
}

tLinMsg BaudReport(uint32_t baud)
{
    // The report form is identifier 0xFF, the rate in bytes 0-3 with the high byte first, bytes
    // 4-7 at 0xFF, CRC 0xFF and length 4. For example, 19200 = 0x00004B00 gives 00 00 4B 00.
    return Msg(0xFF,
               {uint8_t(baud >> 24), uint8_t(baud >> 16), uint8_t(baud >> 8), uint8_t(baud), 0xFF, 0xFF, 0xFF, 0xFF},
               0xFF, 4);
}

// Keeps what the trace and the real-time queue were given, in call order.
class RecordingSink : public ILinTraceSink, public IDeviceEvents {
public:
    std::vector<CBUSTraceItem> rows;
    std::vector<CBUSTraceItem> pushed;
    std::vector<std::string> calls;
    std::vector<uint32_t> bauds;
    // Lets a test change the shared flags in the middle of a batch, after one row is added and
    // before the next record is looked at.
    std::function<void(int)> onAdd; // called after the n-th AddItem (0-based)

    void AddItem(CBUSTraceItem& row) override
    {
        // The number comes from the row count, so the copy pushed right after carries it; the
        // second row gets "1".
        row.m_strIndex = std::to_string(rows.size()); // as the trace stamps it
        rows.push_back(row);
        calls.push_back("add");
        if (onAdd) onAdd(static_cast<int>(rows.size()) - 1);
    }
    void PushRealTimeItem(CBUSTraceItem& row) override
    {
        pushed.push_back(row);
        calls.push_back("push");
    }
    void PostBaudDetected(uint32_t baud) override { bauds.push_back(baud); }
    void PostDeviceLost(uint32_t) override {}
};

class RecvBatch : public ::testing::Test {
protected:
    // `flags` and `sink` are declared before `proc`, so both exist when it is built. `sink` is
    // passed once for each of its two interfaces.
    RecvBatch() : proc(flags.Shared(), sink, sink) {}
    int Run(const std::vector<tLinMsg>& batch) { return proc.ProcessBatch(batch.data(), int(batch.size())); }
    std::vector<int> Ids() const
    {
        std::vector<int> ids;
        for (const CBUSTraceItem& r : sink.rows) ids.push_back(r.m_msg.byID);
        return ids;
    }
    t_LinDeviceState flags;
    RecordingSink sink;
    CDeviceRecvProcessor proc;
};

TEST_F(RecvBatch, EveryFrameBecomesARowAddedThenPushed)
{
    // The return value is the number of rows made. With no filter and no pause, both records
    // count.
    EXPECT_EQ(Run({Msg(0x3C, {0x01, 0xA2, 0xFF}, 0x5D), Msg(0x10, {}, 0x00, 0)}), 2);
    ASSERT_EQ(sink.rows.size(), 2u);
    const CBUSTraceItem& r = sink.rows[0];
    EXPECT_EQ(r.m_strDirection, "接收");
    EXPECT_EQ(r.m_strPID, "0x3C");
    EXPECT_EQ(r.m_strLength, "0x3");
    EXPECT_EQ(r.m_strData, "01 A2 FF ");
    EXPECT_EQ(r.m_strChecksum, "0x5D");
    EXPECT_EQ(r.m_bSend, 0);
    EXPECT_EQ(r.m_msg.byLen, 3);
    EXPECT_EQ(r.m_msg.byCRC, 0x5D);
    // Header only: PID shown, the rest empty.
    EXPECT_EQ(sink.rows[1].m_strPID, "0x10");
    EXPECT_EQ(sink.rows[1].m_strLength, "");
    EXPECT_EQ(sink.rows[1].m_strData, "");
    EXPECT_EQ(sink.rows[1].m_strChecksum, "");
    // The push follows the add and carries what the add stamped.
    EXPECT_EQ(sink.calls, (std::vector<std::string>{"add", "push", "add", "push"}));
    EXPECT_EQ(sink.pushed[1].m_strIndex, "1");
}

TEST_F(RecvBatch, LengthAboveEightShowsEightBytes)
{
    tLinMsg m = Msg(0x22, {1, 2, 3, 4, 5, 6, 7, 8}, 0xAB, 12);
    Run({m});
    ASSERT_EQ(sink.rows.size(), 1u);
    EXPECT_EQ(sink.rows[0].m_strLength, "0xC");
    EXPECT_EQ(sink.rows[0].m_strData, "01 02 03 04 05 06 07 08 ");
    EXPECT_EQ(sink.rows[0].m_msg.byLen, 12); // the record itself is kept as received
    // Length 255 with no data still shows eight "00 " groups, 24 characters, while the length text
    // gives the full value.
    tLinMsg big = Msg(0x22, {}, 0x00, 255);
    Run({big});
    EXPECT_EQ(sink.rows[1].m_strLength, "0xFF");
    EXPECT_EQ(sink.rows[1].m_strData.size(), 8u * 3u);
}

TEST_F(RecvBatch, PausedBatchIsDroppedWholeAndADetectionStaysPending)
{
    flags.bPauseTrace = 1;
    flags.bDetectBaud = 1;
    // The pause is seen before any record is looked at. Even the report is not read while
    // detection is pending, so nothing is added, 0 is returned and `bDetectBaud` stays 1.
    EXPECT_EQ(Run({Msg(0x01, {1}, 0), BaudReport(19200), Msg(0x02, {2}, 0)}), 0);
    EXPECT_TRUE(sink.rows.empty());
    EXPECT_TRUE(sink.pushed.empty());
    EXPECT_TRUE(sink.bauds.empty());
    EXPECT_EQ(flags.bDetectBaud.load(), 1);
}

TEST_F(RecvBatch, PauseDuringABatchDropsTheRestButAnswersAReport)
{
    flags.bDetectBaud = 1;
    // The pause starts after the first add. Record 0x02 and record 0x03 are then dropped, but the
    // report in between is still answered and ends the detection, so the pause is checked for each
    // record and does not hold back a report.
    sink.onAdd = [this](int) { flags.bPauseTrace = 1; };
    Run({Msg(0x01, {1}, 0), Msg(0x02, {2}, 0), BaudReport(9600), Msg(0x03, {3}, 0)});
    EXPECT_EQ(Ids(), (std::vector<int>{0x01}));
    EXPECT_EQ(sink.bauds, (std::vector<uint32_t>{9600}));
    EXPECT_EQ(flags.bDetectBaud.load(), 0);
}

TEST_F(RecvBatch, BaudReportWhilePendingIsReadAndNotTraced)
{
    flags.bDetectBaud = 1;
    // 0x00 00 4B 00 read high byte first is 19200.
    tLinMsg r19200 = Msg(0xFF, {0x00, 0x00, 0x4B, 0x00, 0xFF, 0xFF, 0xFF, 0xFF}, 0xFF, 4);
    Run({Msg(0x01, {1}, 0), r19200, r19200});
    EXPECT_EQ(sink.bauds, (std::vector<uint32_t>{19200}));
    EXPECT_EQ(flags.bDetectBaud.load(), 0);
    // The second copy came after the detection ended: an ordinary row.
    ASSERT_EQ(sink.rows.size(), 2u);
    EXPECT_EQ(sink.rows[1].m_strPID, "0xFF");

    flags.bDetectBaud = 1;
    // 0x2580 is 9600.
    Run({Msg(0xFF, {0x00, 0x00, 0x25, 0x80, 0xFF, 0xFF, 0xFF, 0xFF}, 0xFF, 4)});
    EXPECT_EQ(sink.bauds.back(), 9600u);
    flags.bDetectBaud = 1;
    Run({BaudReport(0x12345678)}); // most significant byte first
    EXPECT_EQ(sink.bauds.back(), 0x12345678u);
    // Both later reports were answered while detection was pending, so no row was added after the
    // first two.
    EXPECT_EQ(sink.rows.size(), 2u);
}

TEST_F(RecvBatch, BaudReportWithoutDetectionIsAnOrdinaryRow)
{
    Run({Msg(0xFF, {0x00, 0x00, 0x4B, 0x00, 0xFF, 0xFF, 0xFF, 0xFF}, 0xFF, 4)});
    EXPECT_TRUE(sink.bauds.empty());
    ASSERT_EQ(sink.rows.size(), 1u);
    EXPECT_EQ(sink.rows[0].m_strPID, "0xFF");
    EXPECT_EQ(sink.rows[0].m_strLength, "0x4");
    EXPECT_EQ(sink.rows[0].m_strData, "00 00 4B 00 ");
    EXPECT_EQ(sink.rows[0].m_strChecksum, "0xFF");
}

TEST_F(RecvBatch, OnlyTheExactReportFormAnswersADetection)
{
    // Each near miss differs from a valid report in exactly one field: the identifier, the length,
    // the CRC or one of the 0xFF bytes 4-7. None answers the pending detection, so the flag stays
    // 1 and each becomes a row.
    std::vector<tLinMsg> nearMisses;
    tLinMsg m = BaudReport(19200);
    m.byID = 0xFE;
    nearMisses.push_back(m);
    m = BaudReport(19200);
    m.byLen = 5;
    nearMisses.push_back(m);
    m = BaudReport(19200);
    m.byCRC = 0xFE;
    nearMisses.push_back(m);
    for (int i = 4; i < 8; ++i) {
        m = BaudReport(19200);
        m.byData[i] = 0x00;
        nearMisses.push_back(m);
    }
    flags.bDetectBaud = 1;
    Run(nearMisses);
    EXPECT_TRUE(sink.bauds.empty());
    EXPECT_EQ(flags.bDetectBaud.load(), 1);
    EXPECT_EQ(sink.rows.size(), nearMisses.size());
}

TEST_F(RecvBatch, IdentifierFilter)
{
    struct Case {
        uint8_t mask, ref;
        std::vector<int> passed; // of identifiers 0x00..0x3F and 0xFF
    };
    auto all = [](std::function<bool(int)> pred) {
        std::vector<int> v;
        for (int id = 0; id < 0x40; ++id)
            if (pred(id)) v.push_back(id);
        if (pred(0xFF)) v.push_back(0xFF);
        return v;
    };
    // A reference of 0xFF passes any identifier with a masked bit set; any other reference passes
    // identifiers whose masked bits equal it. For example, mask 0x30 with reference 0xFF passes
    // 0x10 (0x10 & 0x30 = 0x10) and rejects 0x0F. With mask 0, nothing passes for reference 0xFF
    // and everything passes for reference 0.
    const Case cases[] = {
        {0xFF, 0x10, {0x10}},
        {0x0F, 0x03, all([](int id) { return (id & 0x0F) == 3; })},
        {0x30, 0xFF, all([](int id) { return (id & 0x30) != 0; })},
        {0x00, 0xFF, {}},
        {0x00, 0x00, all([](int) { return true; })},
        {0xFF, 0xFF, all([](int id) { return id != 0; })}, // 0xFF: any masked bit set
    };
    std::vector<tLinMsg> batch;
    // Every six-bit identifier 0x00-0x3F plus 0xFF, each with one data byte.
    for (int id = 0; id < 0x40; ++id) batch.push_back(Msg(uint8_t(id), {1}, 0));
    batch.push_back(Msg(0xFF, {1}, 0));
    for (const Case& c : cases) {
        SCOPED_TRACE("mask " + std::to_string(c.mask) + " ref " + std::to_string(c.ref));
        sink.rows.clear();
        flags.bFilterOn = 1;
        flags.byFilterMask = c.mask;
        flags.byFilterID = c.ref;
        Run(batch);
        EXPECT_EQ(Ids(), c.passed);
    }
    // Filter off: everything, whatever the mask.
    sink.rows.clear();
    flags.bFilterOn = 0;
    Run(batch);
    EXPECT_EQ(sink.rows.size(), batch.size());
}

TEST_F(RecvBatch, RejectedFirstRecordDoesNotStopTheBatchAndChangesApplyFromTheNextRecord)
{
    flags.bFilterOn = 1;
    flags.byFilterMask = 0xFF;
    flags.byFilterID = 0x10;
    // The first passing row switches the filter to 0x20.
    sink.onAdd = [this](int n) {
        if (n == 0) flags.byFilterID = 0x20;
    };
    Run({Msg(0x01, {1}, 0), Msg(0x10, {1}, 0), Msg(0x10, {1}, 0), Msg(0x20, {1}, 0)});
    EXPECT_EQ(Ids(), (std::vector<int>{0x10, 0x20}));
}

TEST(RealTimeHandOver, OnlyWhileSavingAndAFullQueueDropsSilently)
{
    std::atomic<int> bRTSave{0};
    CMsgQueue queue;
    // With room for two rows, the first push is skipped because `bRTSave` is 0. The next two fill
    // the queue and the fourth is lost without an error.
    queue.Init(2);
    CBUSTraceItem row;
    row.SetFrame(Msg(0x11, {1}, 0), false);
    row.m_strIndex = "7";
    LinPushRealTimeItem(bRTSave, queue, row);
    EXPECT_TRUE(queue.IsEmpty());
    bRTSave = 1;
    LinPushRealTimeItem(bRTSave, queue, row);
    LinPushRealTimeItem(bRTSave, queue, row);
    LinPushRealTimeItem(bRTSave, queue, row); // full: dropped
    CBUSTraceItem out;
    ASSERT_TRUE(queue.Pop(out));
    // The row arrives with the number that was set on it, "7".
    EXPECT_EQ(out.m_strIndex, "7");
    EXPECT_TRUE(queue.Pop(out));
    EXPECT_FALSE(queue.Pop(out));
}

} // namespace

// The send engine over the real interface library and the simulated adapter
// in self-send, self-receive mode: every transmitted frame comes back on the
// stream, in order.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "BUSTraceItem.h"
#include "Cadwen.h"
#include "SendEngine.h"
#include "linsim.h"

namespace {

using namespace std::chrono_literals;

// Keeps only the trace rows; what goes to the save queue does not matter here.
struct RowSink : ILinTraceSink {
    std::vector<CBUSTraceItem> rows;
    void AddItem(CBUSTraceItem& r) override { rows.push_back(r); }
    void PushRealTimeItem(CBUSTraceItem&) override {}
};
struct NoUI : ISendUI {
    void ModeChanged() override {}
    void ShowMessage(const std::string&) override {}
};

} // namespace

TEST(SendEngineSim, ListInLoopbackComesBackInOrder)
{
    // The simulated adapter is reset before it is opened, so nothing from an earlier test shows up
    // on the receive stream.
    linsim_reset();
    ASSERT_EQ(LIN_USB_OpenDevice(), 1);
    tLinInitConfig cfg{LIN_MODE_LOOPBACK, 19200, 0};
    ASSERT_GT(LIN_USB_SetInitConfig(&cfg), 0);

    std::atomic<int> workMode{LIN_MODE_LOOPBACK}, pause{0}, showSend{1};
    RowSink sink;
    NoUI ui;
    CSendEngine engine(t_SendShared{workMode, pause, showSend}, sink, ui);
    std::vector<t_TxDataInfo> list;
    for (const char* pid : {"01", "22", "3C"}) {
        t_SendNowInput in;
        in.strPID = pid;
        in.strData = "11 22 33 44 55 66 77 88";
        in.nFrameCount = 1;
        in.nInterval = 10;
        list.push_back(BuildTxEntry(in));
    }
    ASSERT_TRUE(engine.SetEntries(list));
    engine.SetSendCount(2);
    engine.OnSendList();
    // The engine runs on a real timer here, so the wait has a 10 s limit and the test fails rather
    // than hangs.
    const auto end = std::chrono::steady_clock::now() + 10s;
    while (engine.IsSendList() && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(5ms);
    ASSERT_FALSE(engine.IsSendList());
    // Three entries sent twice over give six rows.
    ASSERT_EQ(sink.rows.size(), 6u);

    std::vector<tLinMsg> echoed;
    const auto end2 = std::chrono::steady_clock::now() + 10s;
    // Reads in batches of up to 16 frames until six echoes have come back or the limit passes, and
    // sleeps only when a read returns nothing.
    while (echoed.size() < 6 && std::chrono::steady_clock::now() < end2) {
        tLinMsg buf[16];
        const int n = LIN_USB_Receive(buf, 16);
        echoed.insert(echoed.end(), buf, buf + n);
        if (n == 0)
            std::this_thread::sleep_for(5ms);
    }
    ASSERT_EQ(echoed.size(), 6u);
    const uint8_t ids[] = {0x01, 0x22, 0x3C, 0x01, 0x22, 0x3C};
    for (size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(echoed[i].byID, ids[i]) << i;
        // Each echo is matched to entry i % 3, because the second pass repeats the list in the
        // same order.
        EXPECT_EQ(echoed[i].byCRC, list[i % 3].byCRC);
        EXPECT_EQ(echoed[i].byLen, list[i % 3].byLen);
        EXPECT_EQ(sink.rows[i].m_msg.byID, ids[i]);
    }
    EXPECT_EQ(LIN_USB_CloseDevice(), 1);
}

// With no adapter every frame is tried three times and dropped silently.
TEST(SendEngineSim, NoAdapterDropsFrames)
{
    // The device is never opened, so each transmit try fails, SendFrame gives -1 after its tries,
    // and no row is added.
    linsim_reset();
    std::atomic<int> workMode{LIN_MODE_MASTER}, pause{0}, showSend{1};
    RowSink sink;
    NoUI ui;
    CSendEngine engine(t_SendShared{workMode, pause, showSend}, sink, ui);
    t_SendNowInput in;
    in.strPID = "10";
    t_TxDataInfo e = BuildTxEntry(in);
    EXPECT_EQ(engine.SendFrame(&e), -1);
    EXPECT_TRUE(sink.rows.empty());
}

// The device connection over the real interface library and the simulated
// adapter: connect, configure, disconnect, the silent closes, the parameter
// commands, the receive path into the trace store and the lost adapter.
#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "BUSTraceStore.h"
#include "DeviceConnection.h"
#include "MsgQueue.h"
#include "linsim.h"

namespace {

using Clock = std::chrono::steady_clock;

// The window side, on the test thread (the GUI thread of these tests).
class TestUI : public IDeviceUI {
public:
    CDeviceConnection* conn = nullptr;
    std::vector<std::string> messages;
    std::vector<bool> openAtMessage;  // the open state when each box was shown
    std::vector<std::string> statusTexts;
    int modeSel = 0, resSel = 0, pauseCheck = 0;
    std::string baudText = "9600";
    std::vector<std::string> baudTextsSet;
    int stopSendingCalls = 0;
    int logAtStopSending = -1;        // transfer log length when sending was stopped
    bool threadsRunningAtStopSending = false;

    void ShowMessage(const std::string& t) override
    {
        messages.push_back(t);
        openAtMessage.push_back(conn && conn->IsDeviceOpen());
    }
    void SetStatusText(const std::string& t) override { statusTexts.push_back(t); }
    int GetWorkModeSel() override { return modeSel; }
    void SetWorkModeSel(int n) override { modeSel = n; }
    std::string GetBaudText() override { return baudText; }
    void SetBaudText(const std::string& t) override
    {
        baudText = t;
        baudTextsSet.push_back(t);
    }
    int GetResistorSel() override { return resSel; }
    void SetResistorSel(int n) override { resSel = n; }
    void SetPauseCheck(int n) override { pauseCheck = n; }
    void StopSending() override
    {
        ++stopSendingCalls;
        logAtStopSending = linsim_transfer_count();
        threadsRunningAtStopSending = conn->m_RecvThread.bRunning || conn->m_MonitorThread.bRunning;
    }
};

// Posts from the worker threads, queued for the test thread to deliver.
class PostQueue : public IDeviceEvents {
public:
    void PostBaudDetected(uint32_t baud) override
    {
        std::lock_guard<std::mutex> l(m);
        q.push_back([baud](CDeviceConnection& c) { c.OnBaudDetected(baud); });
        ++bauds;
    }
    void PostDeviceLost(uint32_t n) override
    {
        std::lock_guard<std::mutex> l(m);
        q.push_back([n](CDeviceConnection& c) { c.OnDeviceLost(n); });
        ++losts;
    }
    // Delivers what was posted so far; returns how many.
    int Pump(CDeviceConnection& c)
    {
        std::deque<std::function<void(CDeviceConnection&)>> now;
        {
            std::lock_guard<std::mutex> l(m);
            now.swap(q);
        }
        for (auto& f : now) f(c);
        return int(now.size());
    }
    int Losts()
    {
        std::lock_guard<std::mutex> l(m);
        return losts;
    }
    int Bauds()
    {
        std::lock_guard<std::mutex> l(m);
        return bauds;
    }

private:
    std::mutex m;
    std::deque<std::function<void(CDeviceConnection&)>> q;
    int losts = 0, bauds = 0;
};

// The trace store and the real-time queue, as the window hands rows on.
class StoreSink : public ILinTraceSink {
public:
    explicit StoreSink(std::atomic<int>& rt) : bRTSave(rt) {}
    void AddItem(CBUSTraceItem& row) override { store.AddItem(row); }
    void PushRealTimeItem(CBUSTraceItem& row) override { LinPushRealTimeItem(bRTSave, queue, row); }
    std::vector<int> Ids() const
    {
        std::vector<int> ids;
        CBUSTraceItem r;
        for (int i = 0; store.GetItem(i, r) >= 0; ++i)
            if (r.m_msg.byID != 0x3F) ids.push_back(r.m_msg.byID); // not the probe
        return ids;
    }
    std::atomic<int>& bRTSave;
    CBUSTraceStore store;
    CMsgQueue queue;
};

// A connection whose thread creation fails from the n-th creation on.
class TestConnection : public CDeviceConnection {
public:
    using CDeviceConnection::CDeviceConnection;
    int failFrom = -1; // creation number (0-based) that fails; -1 none
    int created = 0;

protected:
    bool LaunchThread(std::thread& t, std::function<void()> body) override
    {
        int n = created++;
        if (failFrom >= 0 && n >= failFrom) return false;
        return CDeviceConnection::LaunchThread(t, std::move(body));
    }
};

std::vector<linsim_transfer> Log()
{
    std::vector<linsim_transfer> v(static_cast<size_t>(linsim_transfer_count()));
    for (size_t i = 0; i < v.size(); ++i) linsim_get_transfer(int(i), &v[i]);
    return v;
}

// Index of the first command write with this code at or after `from`, or -1.
int FindCommand(const std::vector<linsim_transfer>& log, uint8_t code, int from = 0)
{
    for (size_t i = size_t(from); i < log.size(); ++i)
        if (log[i].endpoint == 0x01 && log[i].transferred > 0 && log[i].data[0] == code) return int(i);
    return -1;
}

tLinMsg Rec(uint8_t id, uint8_t b0)
{
    tLinMsg m{};
    m.byID = id;
    m.byData[0] = b0;
    m.byCRC = 0x55;
    m.byLen = 1;
    return m;
}

class Connection : public ::testing::Test {
protected:
    Connection() : sink(flags.bRTSave), conn(flags.Shared(), ui, posts, sink) { ui.conn = &conn; }
    void SetUp() override
    {
        linsim_reset();
        sink.queue.Init(100);
    }
    void TearDown() override
    {
        conn.StopRecvThread();
        conn.StopMonitorThread();
        conn.CloseOnExit();
    }
    bool WaitFor(const std::function<bool()>& pred)
    {
        auto deadline = Clock::now() + std::chrono::seconds(10);
        while (!pred()) {
            posts.Pump(conn);
            if (Clock::now() > deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }
    void Connect()
    {
        conn.OnDeviceOpen();
        ASSERT_TRUE(conn.IsDeviceOpen());
        ASSERT_EQ(ui.messages.back(), "成功启动设备!");
    }
    // A probe frame, sent until one shows in the trace, tells that the whole
    // receive path runs (a packet that waits when the library opens the
    // adapter is thrown away). The trace is then cleared.
    void WaitStreamRead()
    {
        tLinMsg probe = Rec(kProbeID, 0xEE);
        auto deadline = Clock::now() + std::chrono::seconds(10);
        while (sink.store.GetTraceCount() == 0 && Clock::now() < deadline) {
            linsim_push_records(&probe, 1);
            auto next = Clock::now() + std::chrono::milliseconds(300);
            while (sink.store.GetTraceCount() == 0 && Clock::now() < next)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ASSERT_GT(sink.store.GetTraceCount(), 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        sink.store.ClearList();
        CBUSTraceItem r;
        while (sink.queue.Pop(r)) {
        }
    }
    static constexpr uint8_t kProbeID = 0x3F;

    t_LinDeviceState flags;
    tLinInitConfig& config = flags.initConfig;
    TestUI ui;
    PostQueue posts;
    StoreSink sink;
    TestConnection conn;
};

TEST_F(Connection, ConnectConfiguresFromTheRibbonAndStartsBothThreads)
{
    ui.modeSel = 1;
    ui.baudText = "";
    ui.resSel = -1;
    flags.bPauseTrace = 1;
    ui.pauseCheck = 1;
    Connect();
    EXPECT_EQ(ui.messages, (std::vector<std::string>{"成功启动设备!"}));
    EXPECT_EQ(linsim_work_mode(), 1);
    EXPECT_EQ(linsim_baud(), 9600u);
    EXPECT_EQ(linsim_vres(), 0);
    EXPECT_EQ(linsim_bus_running(), 1);
    EXPECT_EQ(ui.baudText, "9600"); // the empty box shows what was used
    EXPECT_EQ(ui.resSel, 0);        // an invalid selection is reset
    EXPECT_EQ(config.nMode, 1);
    EXPECT_EQ(config.dwBaud, 9600u);
    EXPECT_EQ(conn.m_RecvThread.bRunning.load(), 1);
    EXPECT_EQ(conn.m_MonitorThread.bRunning.load(), 1);
    // The start of the receive thread clears the pause, flag and check box.
    EXPECT_EQ(flags.bPauseTrace.load(), 0);
    EXPECT_EQ(ui.pauseCheck, 0);
}

TEST_F(Connection, BaudTextIsClampedOnConnect)
{
    ui.baudText = "150000";
    ui.modeSel = 7;
    Connect();
    EXPECT_EQ(linsim_baud(), 100000u);
    EXPECT_EQ(linsim_work_mode(), 0);
    EXPECT_EQ(ui.modeSel, 0);
    EXPECT_EQ(ui.baudText, "150000"); // a number stays as typed
}

TEST_F(Connection, NoAdapterGivesTheFailureMessageAndNothingElse)
{
    linsim_set_adapter_count(0);
    conn.OnDeviceOpen();
    EXPECT_FALSE(conn.IsDeviceOpen());
    EXPECT_EQ(ui.messages, (std::vector<std::string>{"无法启动设备!"}));
    EXPECT_FALSE(conn.m_RecvThread.HasThread());
    EXPECT_FALSE(conn.m_MonitorThread.HasThread());
    // A reopen with no adapter reports it too.
    conn.ReopenDevice();
    EXPECT_EQ(ui.messages.size(), 2u);
}

TEST_F(Connection, InitFailureClosesWithoutStoppingTheBus)
{
    linsim_set_reply_mode(LINSIM_REPLY_NONE, 0);
    conn.OnDeviceOpen();
    EXPECT_FALSE(conn.IsDeviceOpen());
    EXPECT_EQ(ui.messages, (std::vector<std::string>{"无法启动设备!"}));
    auto log = Log();
    EXPECT_GE(FindCommand(log, 0x41), 0);
    EXPECT_EQ(FindCommand(log, 0x45), -1); // no stop-bus command
    EXPECT_EQ(linsim_open_handles(), 0);
    EXPECT_FALSE(conn.m_RecvThread.HasThread());
    EXPECT_FALSE(conn.m_MonitorThread.HasThread());

    // The same on reopen: closed again, no message.
    conn.ReopenDevice();
    EXPECT_FALSE(conn.IsDeviceOpen());
    EXPECT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(linsim_open_handles(), 0);
}

TEST_F(Connection, AThreadThatCannotStartFailsTheConnect)
{
    for (int failFrom : {0, 1}) { // the receive thread, then the monitor thread
        SCOPED_TRACE("creation " + std::to_string(failFrom) + " fails");
        linsim_reset();
        ui.messages.clear();
        conn.created = 0;
        conn.failFrom = failFrom;
        conn.OnDeviceOpen();
        EXPECT_FALSE(conn.IsDeviceOpen());
        EXPECT_EQ(ui.messages, (std::vector<std::string>{"无法创建接收数据线程！", "无法启动设备!"}));
        EXPECT_FALSE(conn.m_RecvThread.HasThread());
        EXPECT_FALSE(conn.m_MonitorThread.HasThread());
        EXPECT_EQ(conn.m_RecvThread.bRunning.load(), 0);
        auto log = Log();
        int init = FindCommand(log, 0x41);
        ASSERT_GE(init, 0);
        EXPECT_GT(FindCommand(log, 0x45, init), init); // the started bus is stopped
        EXPECT_EQ(linsim_bus_running(), 0);
        EXPECT_EQ(linsim_open_handles(), 0);
    }
    conn.failFrom = -1;
    Connect(); // and the next connect works
}

TEST_F(Connection, DisconnectStopsThreadsThenSendingThenBusThenCloses)
{
    Connect();
    linsim_clear_log();
    conn.OnDeviceClose();
    EXPECT_FALSE(conn.IsDeviceOpen());
    EXPECT_EQ(ui.stopSendingCalls, 1);
    EXPECT_FALSE(ui.threadsRunningAtStopSending); // both threads ended before
    auto log = Log();
    int stop = FindCommand(log, 0x45);
    ASSERT_GE(stop, 0);
    EXPECT_GE(stop, ui.logAtStopSending);                        // bus stopped after sending
    EXPECT_EQ(FindCommand(log, 0x46, ui.logAtStopSending), -1);  // no monitor query afterwards
    EXPECT_EQ(linsim_open_handles(), 0);
    EXPECT_EQ(linsim_bus_running(), 0);
    ASSERT_EQ(ui.messages.back(), "成功关闭设备!");
    EXPECT_FALSE(ui.openAtMessage.back()); // closed before the box is shown
    EXPECT_EQ(flags.bPauseTrace.load(), 0);

    // Disconnect while closed: nothing.
    size_t n = ui.messages.size();
    conn.OnDeviceClose();
    EXPECT_EQ(ui.messages.size(), n);
}

TEST_F(Connection, ConnectWhileOpenClosesFirst)
{
    Connect();
    uint32_t first = conn.GetConnection();
    linsim_clear_log();
    conn.OnDeviceOpen();
    EXPECT_TRUE(conn.IsDeviceOpen());
    EXPECT_EQ(ui.stopSendingCalls, 1);
    auto log = Log();
    int stop = FindCommand(log, 0x45);
    EXPECT_GE(stop, 0);
    EXPECT_GT(FindCommand(log, 0x41, stop), stop);
    EXPECT_NE(conn.GetConnection(), first);
    EXPECT_EQ(linsim_open_handles(), 1);
}

TEST_F(Connection, LostAdapterIsHandledOncePerConnection)
{
    Connect();
    uint32_t first = conn.GetConnection();
    size_t messages = ui.messages.size();
    linsim_unplug(0);
    ASSERT_TRUE(WaitFor([&] { return !conn.IsDeviceOpen(); }));
    EXPECT_EQ(ui.statusTexts.at(0), "设备断开");
    EXPECT_FALSE(conn.m_RecvThread.HasThread());
    EXPECT_FALSE(conn.m_MonitorThread.HasThread());
    EXPECT_EQ(linsim_open_handles(), 0);
    EXPECT_EQ(ui.stopSendingCalls, 1);
    EXPECT_EQ(ui.messages.size(), messages); // no message box

    // Copies posted before the monitor ended only write the text again.
    posts.Pump(conn);
    conn.OnDeviceLost(first);
    EXPECT_EQ(ui.stopSendingCalls, 1);
    for (const std::string& t : ui.statusTexts) EXPECT_EQ(t, "设备断开");

    // Back again: a report of the earlier connection changes nothing.
    linsim_plug(0);
    Connect();
    size_t texts = ui.statusTexts.size();
    conn.OnDeviceLost(first);
    EXPECT_TRUE(conn.IsDeviceOpen());
    EXPECT_EQ(ui.statusTexts.size(), texts);
}

TEST_F(Connection, SilentClosesAndReopen)
{
    Connect();
    size_t messages = ui.messages.size();
    conn.ReopenDevice(); // open: nothing
    EXPECT_EQ(ui.messages.size(), messages);

    // An update dialog: stop the threads, close, reopen.
    EXPECT_TRUE(conn.StopRecvThread());
    EXPECT_TRUE(conn.StopMonitorThread());
    EXPECT_FALSE(conn.StopRecvThread());
    EXPECT_TRUE(conn.IsDeviceOpen());
    conn.CloseDeviceForUpdate();
    EXPECT_FALSE(conn.IsDeviceOpen());
    EXPECT_TRUE(ui.statusTexts.empty());
    EXPECT_EQ(linsim_open_handles(), 0);
    conn.ReopenDevice();
    EXPECT_TRUE(conn.IsDeviceOpen());
    EXPECT_EQ(conn.m_RecvThread.bRunning.load(), 1);
    EXPECT_EQ(conn.m_MonitorThread.bRunning.load(), 1);
    EXPECT_EQ(ui.messages.size(), messages); // silent

    conn.CloseDeviceReconnect();
    EXPECT_FALSE(conn.IsDeviceOpen());
    EXPECT_EQ(ui.statusTexts, (std::vector<std::string>{"设备断开，重新连接"}));
    conn.CloseDeviceReconnect(); // closed: only the text
    EXPECT_EQ(ui.statusTexts.size(), 2u);
    EXPECT_EQ(ui.messages.size(), messages);
    EXPECT_EQ(ui.stopSendingCalls, 2);
}

TEST_F(Connection, ReceivedFramesReachTheTraceWithPauseAndFilter)
{
    flags.bRTSave = 1;
    Connect();
    WaitStreamRead();
    std::vector<tLinMsg> recs = {Rec(0x10, 1), Rec(0x11, 2), Rec(0x10, 3)};
    linsim_push_records(recs.data(), int(recs.size()));
    ASSERT_TRUE(WaitFor([&] { return sink.Ids().size() == 3; }));
    EXPECT_EQ(sink.Ids(), (std::vector<int>{0x10, 0x11, 0x10}));
    CBUSTraceItem row;
    int i = 0;
    while (sink.store.GetItem(i, row) >= 0 && row.m_msg.byID != 0x11) ++i;
    EXPECT_EQ(row.m_strDirection, "接收");
    EXPECT_EQ(row.m_strPID, "0x11");
    EXPECT_EQ(row.m_strData, "02 ");
    EXPECT_EQ(row.m_strIndex, std::to_string(i));
    CBUSTraceItem saved; // the real-time copy carries the stamped number
    while (sink.queue.Pop(saved) && saved.m_msg.byID != 0x11) {
    }
    EXPECT_EQ(saved.m_msg.byID, 0x11);
    EXPECT_EQ(saved.m_strIndex, std::to_string(i));

    // Filter: only 0x10.
    flags.byFilterMask = 0xFF;
    flags.byFilterID = 0x10;
    flags.bFilterOn = 1;
    linsim_push_records(recs.data(), int(recs.size()));
    ASSERT_TRUE(WaitFor([&] { return sink.Ids().size() == 5; }));
    flags.bFilterOn = 0;

    // Paused: the frames are taken from the library and dropped.
    flags.bPauseTrace = 1;
    linsim_push_records(recs.data(), int(recs.size()));
    tLinMsg marker = Rec(0x3C, 9);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    flags.bPauseTrace = 0;
    linsim_push_records(&marker, 1);
    ASSERT_TRUE(WaitFor([&] { return sink.Ids().size() == 6; }));
    EXPECT_EQ(sink.Ids(), (std::vector<int>{0x10, 0x11, 0x10, 0x10, 0x10, 0x3C}));
}

TEST_F(Connection, DetectBaudWritesTheRateIntoTheBaudBox)
{
    ui.modeSel = 2;
    Connect();
    WaitStreamRead();
    linsim_set_bus_baud(19200);
    conn.OnDetectBaud();
    EXPECT_EQ(ui.messages.back(), "设置成功!");
    EXPECT_EQ(linsim_work_mode(), 4);
    ASSERT_TRUE(WaitFor([&] { return ui.baudText == "19200"; }));
    EXPECT_EQ(ui.modeSel, 0);
    EXPECT_EQ(flags.bDetectBaud.load(), 0);
    // The report never became a row (the flag was set before the request).
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_TRUE(sink.Ids().empty());
    // The adapter keeps its mode until the rate is applied.
    EXPECT_EQ(config.dwBaud, 9600u);
}

TEST_F(Connection, RejectedDetectionLeavesNothingPending)
{
    Connect();
    linsim_set_reply_mode(LINSIM_REPLY_NONE, 0);
    conn.OnDetectBaud();
    EXPECT_EQ(ui.messages.back(), "设置失败!");
    EXPECT_EQ(flags.bDetectBaud.load(), 0);
    linsim_set_reply_mode(LINSIM_REPLY_NORMAL, 0);
}

TEST_F(Connection, QuickSetAndResistor)
{
    Connect();
    ui.modeSel = 2;
    ui.baudText = "19200a";
    conn.OnQuickSet();
    EXPECT_EQ(ui.messages.back(), "设置成功!");
    EXPECT_EQ(linsim_work_mode(), 2);
    EXPECT_EQ(linsim_baud(), 19200u);
    ui.resSel = 3;
    conn.OnSetResistor();
    EXPECT_EQ(ui.messages.back(), "设置成功!");
    EXPECT_EQ(linsim_vres(), 3);
    ui.resSel = -1;
    conn.OnSetResistor();
    EXPECT_EQ(linsim_vres(), 0);
    EXPECT_EQ(ui.resSel, 0);
    // Neither changes the configuration record.
    EXPECT_EQ(config.nMode, 0);
    EXPECT_EQ(config.dwBaud, 9600u);

    linsim_set_reply_mode(LINSIM_REPLY_NONE, 0);
    conn.OnQuickSet();
    EXPECT_EQ(ui.messages.back(), "设置失败!");
    conn.OnSetResistor();
    EXPECT_EQ(ui.messages.back(), "设置失败!");
    linsim_set_reply_mode(LINSIM_REPLY_NORMAL, 0);
}

TEST_F(Connection, ParameterCommandsDoNothingWhileClosed)
{
    conn.OnQuickSet();
    conn.OnDetectBaud();
    conn.OnSetResistor();
    conn.OnDeviceClose();
    EXPECT_TRUE(ui.messages.empty());
    EXPECT_EQ(flags.bDetectBaud.load(), 0);
    EXPECT_EQ(linsim_transfer_count(), 0);
}

} // namespace

// The hex view's table and the update dialogs' logic, with a recording frame
// and view; the worker is real and talks to the simulated adapter.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "Cadwen.h"
#include "HexDumpTable.h"
#include "UpgradeDlgLogic.h"
#include "linsim.h"

namespace {

using namespace std::chrono_literals;

TEST(HexDumpTable, RowsAndTexts)
{
    std::vector<uint8_t> img(17);
    for (size_t i = 0; i < img.size(); ++i)
        img[i] = static_cast<uint8_t>(0xA0 + i);
    CHexDumpTable t;
    EXPECT_EQ(t.GetRowCount(), 0u);
    t.SetImage(img.data(), img.size());
    ASSERT_EQ(t.GetRowCount(), 2u);
    EXPECT_EQ(t.GetAddressText(0), "00000000");
    EXPECT_EQ(t.GetDataText(0), "A0 A1 A2 A3 A4 A5 A6 A7 A8 A9 AA AB AC AD AE AF");
    EXPECT_EQ(t.GetDataText(0).size(), 47u);
    EXPECT_EQ(t.GetAddressText(1), "00000010");
    EXPECT_EQ(t.GetDataText(1), "B0 ") << "a partial row ends with a space";
    EXPECT_EQ(t.GetDataText(2), "");

    // A multiple of 16: no partial row.
    img.resize(32);
    t.SetImage(img.data(), img.size());
    EXPECT_EQ(t.GetRowCount(), 2u);
    // A firmware image: 1536 rows, the last at 00005FF0.
    std::vector<uint8_t> fw(24576, 0);
    t.SetImage(fw.data(), fw.size());
    ASSERT_EQ(t.GetRowCount(), 1536u);
    EXPECT_EQ(t.GetAddressText(1535), "00005FF0");
    EXPECT_EQ(t.GetDataText(1535), "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00");
    // Addresses past 32 bits are computed in 64.
    EXPECT_EQ(t.GetAddressText(0x10000000ull), "100000000");

    // The table keeps its own copy.
    std::vector<uint8_t> gone{1, 2, 3};
    t.SetImage(gone.data(), gone.size());
    gone.assign(3, 0xEE);
    EXPECT_EQ(t.GetDataText(0), "01 02 03 ");
}

class FakeFrame : public IUpgradeFrame {
public:
    bool bOpen = true;
    bool bOpenSucceeds = true;
    std::vector<std::string> calls;
    int updatePacketsAtStop = -1;

    bool IsDeviceOpen() override { return bOpen; }
    void OnDeviceOpen() override
    {
        calls.push_back("OnDeviceOpen");
        bOpen = bOpenSucceeds;
    }
    void StopRecvThread() override { calls.push_back("StopRecv"); }
    void StopMonitorThread() override
    {
        calls.push_back("StopMonitor");
        updatePacketsAtStop = linsim_transfer_count();
    }
    void StartRecvThread() override { calls.push_back("StartRecv"); }
    void StartMonitorThread() override { calls.push_back("StartMonitor"); }
    void HoldSending() override { calls.push_back("Hold"); }
    void ReleaseSending() override { calls.push_back("Release"); }
    void CloseDeviceForUpdate() override
    {
        calls.push_back("CloseForUpdate");
        bOpen = false;
    }
    void ReopenDevice() override
    {
        calls.push_back("Reopen");
        bOpen = bOpenSucceeds;
    }
    void CloseDeviceReconnect() override
    {
        calls.push_back("CloseReconnect");
        bOpen = false;
    }
    void NotifyUpgrade(bool bOpened) override { calls.push_back(bOpened ? "NotifyOpened" : "NotifyClosed"); }
    void ShowMessage(const std::string& s) override { calls.push_back("Message " + s); }
};

class FakeView : public IUpgradeView {
public:
    std::vector<std::string> statuses;
    std::vector<int> progress;
    int imagesShown = 0;
    uint32_t lastImageSize = 0;
    bool connectEnabled = false;
    bool answer = false;
    int questions = 0;

    void ShowStatus(const std::string& s) override { statuses.push_back(s); }
    void SetProgress(int n) override { progress.push_back(n); }
    void ShowImage(const uint8_t*, uint32_t n) override
    {
        ++imagesShown;
        lastImageSize = n;
    }
    void EnableConnect(bool b) override { connectEnabled = b; }
    bool Confirm(const std::string& s) override
    {
        EXPECT_EQ(s, UPG_TEXT_CONFIRM_CLOSE);
        ++questions;
        return answer;
    }
    void SleepMs(int) override {}
};

// The owner side of the worker: messages queue up and the test thread (the
// dialog's GUI thread here) hands them to the logic.
class Queue : public IUpgradeOwner {
public:
    struct M {
        int n, w;
        std::string s;
    };
    void PostUpgradeMessage(int n, int w, const std::string& s) override
    {
        std::lock_guard<std::mutex> l(mu);
        q.push_back({n, w, s});
    }
    std::vector<std::string> boxes;
    void ShowUpgradeMessage(const std::string& s) override { boxes.push_back(s); }
    // Delivers messages until an end message was delivered; false on time-out.
    bool RunUntilEnd(CUpgradeDlgLogic& logic, int nBase)
    {
        const auto end = std::chrono::steady_clock::now() + 20s;
        while (std::chrono::steady_clock::now() < end) {
            std::vector<M> batch;
            {
                std::lock_guard<std::mutex> l(mu);
                batch.swap(q);
            }
            for (const M& m : batch) {
                logic.OnWorkerMessage(m.n, m.w, m.s);
                if (m.n >= nBase + 3)
                    return true;
            }
            std::this_thread::sleep_for(1ms);
        }
        return false;
    }
    std::mutex mu;
    std::vector<M> q;
};

class DialogLogic : public testing::Test {
protected:
    void SetUp() override
    {
        linsim_reset();
        char tmpl[] = "/tmp/upd_dlg_XXXXXX";
        m_dir = mkdtemp(tmpl);
        ASSERT_EQ(LIN_USB_OpenDevice(), 1);
        worker.SetOwner(&owner);
    }
    void TearDown() override
    {
        worker.Stop();
        LIN_USB_CloseDevice();
        linsim_reset();
        std::system(("rm -rf '" + m_dir + "'").c_str());
    }
    std::string File(size_t n)
    {
        const std::string path = m_dir + "/f" + std::to_string(n) + ".qxf";
        std::ofstream(path, std::ios::binary) << std::string(n, 'x');
        return path;
    }

    std::string m_dir;
    FakeFrame frame;
    FakeView view;
    Queue owner;
    CDevFwUpgrade worker;
    CUpgradeDlgLogic logic{worker, false, frame, view};
};

TEST_F(DialogLogic, TransferTakesTheAdapterAndGivesItBack)
{
    logic.OnInitDialog();
    EXPECT_FALSE(view.connectEnabled);
    EXPECT_EQ(logic.OnOpenFile(File(100)), 1);
    EXPECT_EQ(view.lastImageSize, 24576u);
    linsim_clear_log();
    logic.OnStartUpdate();
    ASSERT_TRUE(logic.OwnsAdapter());
    // Everything stopped before the first block went out.
    EXPECT_EQ(frame.calls, (std::vector<std::string>{"Hold", "StopRecv", "StopMonitor"}));
    EXPECT_EQ(frame.updatePacketsAtStop, 0);
    EXPECT_EQ(view.statuses.back(), UPG_TEXT_PREPARE);

    // A load during the transfer changes nothing.
    EXPECT_EQ(logic.OnOpenFile(File(200)), 0);
    EXPECT_EQ(view.imagesShown, 1);
    frame.calls.clear();
    logic.OnStartUpdate();
    EXPECT_TRUE(frame.calls.empty()) << "no second start";

    ASSERT_TRUE(owner.RunUntilEnd(logic, WM_FWUPG_STARTED));
    EXPECT_EQ(frame.calls, (std::vector<std::string>{"CloseForUpdate", "Reopen", "Release"}));
    EXPECT_FALSE(worker.HasThread()) << "stopped at the end message";
    EXPECT_FALSE(logic.OwnsAdapter());
    EXPECT_EQ(view.progress.front(), 1);
    EXPECT_EQ(view.progress.back(), 100);
    EXPECT_EQ(view.statuses.back(), UPG_TEXT_FINISHED);
    EXPECT_FALSE(view.connectEnabled);
}

TEST_F(DialogLogic, StartDoesNothingWithoutAdapterOrImage)
{
    logic.OnInitDialog();
    logic.OnStartUpdate();
    EXPECT_TRUE(frame.calls.empty()) << "no image";
    ASSERT_EQ(logic.OnOpenFile(File(100)), 1);
    frame.bOpen = false;
    logic.OnStartUpdate();
    EXPECT_TRUE(frame.calls.empty()) << "adapter closed";

    // Connect, then the same press starts.
    frame.bOpenSucceeds = false;
    logic.OnConnectDevice();
    EXPECT_TRUE(view.connectEnabled) << "failed connect keeps the button";
    frame.bOpenSucceeds = true;
    logic.OnConnectDevice();
    EXPECT_FALSE(view.connectEnabled);
    logic.OnStartUpdate();
    EXPECT_TRUE(logic.OwnsAdapter());
    ASSERT_TRUE(owner.RunUntilEnd(logic, WM_FWUPG_STARTED));
}

TEST_F(DialogLogic, RefusedStartGivesTheAdapterBack)
{
    ASSERT_EQ(logic.OnOpenFile(File(100)), 1);
    worker.SetThreadLauncher([](std::thread&, std::function<void()>) { return false; });
    logic.OnStartUpdate();
    EXPECT_FALSE(logic.OwnsAdapter());
    EXPECT_EQ(frame.calls, (std::vector<std::string>{"Hold", "StopRecv", "StopMonitor", "StartRecv",
                                                     "StartMonitor", "Release"}));
    EXPECT_EQ(owner.boxes, std::vector<std::string>{UPG_TEXT_NO_THREAD}) << "the user is told";
}

TEST_F(DialogLogic, ClosingDuringATransferAsksFirst)
{
    linsim_update_late(LIN_UPD_DATA, 0, 20); // a slow transfer
    ASSERT_EQ(logic.OnOpenFile(File(100)), 1);
    logic.OnStartUpdate();
    ASSERT_TRUE(worker.IsBusy());
    frame.calls.clear();
    view.answer = false;
    EXPECT_FALSE(logic.OnCloseRequest());
    EXPECT_EQ(view.questions, 1);
    EXPECT_TRUE(worker.IsBusy()) << "goes on";
    EXPECT_TRUE(frame.calls.empty());
    view.answer = true;
    EXPECT_TRUE(logic.OnCloseRequest());
    EXPECT_FALSE(worker.HasThread());
    EXPECT_EQ(frame.calls, (std::vector<std::string>{"CloseForUpdate", "Reopen", "Release"}));
    const int n = linsim_transfer_count();
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(linsim_transfer_count(), n) << "the worker sends nothing more";
}

TEST_F(DialogLogic, ClosingAfterTheEndBeforeItsMessageReconnectsWithoutAsking)
{
    linsim_update_refuse(LIN_UPD_START, 0);
    ASSERT_EQ(logic.OnOpenFile(File(100)), 1);
    logic.OnStartUpdate();
    const auto end = std::chrono::steady_clock::now() + 10s;
    while (worker.IsBusy() && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(1ms);
    ASSERT_FALSE(worker.IsBusy());
    frame.calls.clear();
    EXPECT_TRUE(logic.OnCloseRequest());
    EXPECT_EQ(view.questions, 0);
    EXPECT_EQ(frame.calls, (std::vector<std::string>{"CloseForUpdate", "Reopen", "Release"}));
    // The late end message finds nothing more to do.
    frame.calls.clear();
    ASSERT_TRUE(owner.RunUntilEnd(logic, WM_FWUPG_STARTED));
    EXPECT_TRUE(frame.calls.empty());
}

TEST_F(DialogLogic, SoftwareDialogNotifiesAndHandlesTheResetFailure)
{
    CDevSoftUpgrade soft;
    Queue q;
    soft.SetOwner(&q);
    CUpgradeDlgLogic softLogic(soft, true, frame, view);
    softLogic.OnInitDialog();
    EXPECT_EQ(frame.calls, std::vector<std::string>{"NotifyOpened"});
    linsim_update_restart(0, -1, 1); // the adapter stays away after the finish block
    const std::string path = m_dir + "/s.qxa";
    std::ofstream(path, std::ios::binary) << std::string(40, 's');
    ASSERT_EQ(softLogic.OnOpenFile(path), 1);
    EXPECT_EQ(view.lastImageSize, 40u);
    softLogic.OnStartUpdate();
    ASSERT_TRUE(softLogic.OwnsAdapter());
    frame.calls.clear();
    ASSERT_TRUE(q.RunUntilEnd(softLogic, WM_SOFTUPG_STARTED));
    EXPECT_EQ(view.statuses.back(), UPG_TEXT_RESET_FAILED);
    EXPECT_EQ(frame.calls, (std::vector<std::string>{"CloseReconnect", "Release"}));
    EXPECT_TRUE(view.connectEnabled) << "connect again by hand";
    frame.calls.clear();
    softLogic.OnDestroy();
    EXPECT_EQ(frame.calls, std::vector<std::string>{"NotifyClosed"});
}

} // namespace

// The hex view's table and the update dialogs' logic, with a recording frame
// and view; the worker is real and talks to the simulated adapter.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "Cadwen.h"
#include "HexDumpTable.h"
#include "UpgradeDlgLogic.h"
#include "Watchdog.h"
#include "linsim.h"

namespace {

using namespace std::chrono_literals;

// Seventeen bytes make one full row of 16 and a second row holding only the 17th byte, so the
// count is 2 and row 1 starts at address 0x10.
TEST(HexDumpTable, RowsAndTexts)
{
    std::vector<uint8_t> img(17);
    for (size_t i = 0; i < img.size(); ++i)
        img[i] = static_cast<uint8_t>(0xA0 + i);
    CHexDumpTable t;
    // A table with no image set reports no rows.
    EXPECT_EQ(t.GetRowCount(), 0u);
    t.SetImage(img.data(), img.size());
    ASSERT_EQ(t.GetRowCount(), 2u);
    EXPECT_EQ(t.GetAddressText(0), "00000000");
    EXPECT_EQ(t.GetDataText(0), "A0 A1 A2 A3 A4 A5 A6 A7 A8 A9 AA AB AC AD AE AF");
    // Each byte takes two hex digits and a separating space, with none after the last byte of a
    // full row: 16 × 3 − 1 = 47 characters.
    EXPECT_EQ(t.GetDataText(0).size(), 47u);
    EXPECT_EQ(t.GetAddressText(1), "00000010");
    EXPECT_EQ(t.GetDataText(1), "B0 ") << "a partial row ends with a space";
    // Asking for a row past the end gives empty data text rather than failing.
    EXPECT_EQ(t.GetDataText(2), "");

    // A multiple of 16: no partial row.
    img.resize(32);
    // 32 bytes divide into exactly two rows, so no third, empty row appears.
    t.SetImage(img.data(), img.size());
    EXPECT_EQ(t.GetRowCount(), 2u);
    // A firmware image: 1536 rows, the last at 00005FF0.
    std::vector<uint8_t> fw(24576, 0);
    t.SetImage(fw.data(), fw.size());
    // 24576 / 16 = 1536 rows; the last, index 1535, starts at 1535 × 16 = 24560 = 0x5FF0.
    ASSERT_EQ(t.GetRowCount(), 1536u);
    EXPECT_EQ(t.GetAddressText(1535), "00005FF0");
    EXPECT_EQ(t.GetDataText(1535), "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00");
    // Addresses past 32 bits are computed in 64.
    EXPECT_EQ(t.GetAddressText(0x10000000ull), "100000000");

    // The table keeps its own copy.
    std::vector<uint8_t> gone{1, 2, 3};
    // Setting a new image replaces the 1536-row one; overwriting the caller's vector afterwards
    // must not change row 0, so SetImage cannot keep the caller's pointer.
    t.SetImage(gone.data(), gone.size());
    gone.assign(3, 0xEE);
    EXPECT_EQ(t.GetDataText(0), "01 02 03 ");
}

// Records each call to the frame interface by name in calls, so tests can compare the exact order
// in which the logic takes and gives back the adapter; every stop and start reports success.
class FakeFrame : public IUpgradeFrame {
public:
    // Whether the adapter counts as open; the close calls clear it, and the open and reopen calls
    // set it to bOpenSucceeds.
    bool bOpen = true;
    // Lets a test make OnDeviceOpen and ReopenDevice leave the adapter closed, as a failed connect
    // would.
    bool bOpenSucceeds = true;
    std::vector<std::string> calls;
    // Snapshot of the simulator's transfer count taken when monitoring is stopped; −1 means
    // StopMonitorThread was never called, 0 means nothing had been sent before it.
    int updatePacketsAtStop = -1;

    bool IsDeviceOpen() override { return bOpen; }
    void OnDeviceOpen() override
    {
        calls.push_back("OnDeviceOpen");
        bOpen = bOpenSucceeds;
    }
    bool StopRecvThread() override
    {
        calls.push_back("StopRecv");
        return true;
    }
    bool StopMonitorThread() override
    {
        calls.push_back("StopMonitor");
        updatePacketsAtStop = linsim_transfer_count();
        return true;
    }
    bool StartRecvThread() override
    {
        calls.push_back("StartRecv");
        return true;
    }
    bool StartMonitorThread() override
    {
        calls.push_back("StartMonitor");
        return true;
    }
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

// Records what the logic shows: each status and progress value in order, how many images were
// shown and the size of the last one, and the state of the connect button.
class FakeView : public IUpgradeView {
public:
    std::vector<std::string> statuses;
    std::vector<int> progress;
    int imagesShown = 0;
    uint32_t lastImageSize = 0;
    bool connectEnabled = false;
    // What Confirm returns unless the question is withdrawn while it is open.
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
    // What happens while the question is open (its own message loop).
    std::function<void()> whileAsked;
    bool withdrawn = false;
    // Checks that the only question asked is the close confirmation, then runs whileAsked as the
    // question's message loop; a WithdrawConfirm from inside that loop makes the answer false
    // whatever answer holds.
    bool Confirm(const std::string& s) override
    {
        EXPECT_EQ(s, UPG_TEXT_CONFIRM_CLOSE);
        ++questions;
        // Cleared on every question so a withdrawal from an earlier one does not carry over.
        withdrawn = false;
        if (whileAsked)
            whileAsked();
        return withdrawn ? false : answer;
    }
    void WithdrawConfirm() override { withdrawn = true; }
    // Does not wait, so any pauses the logic asks for cost no test time.
    void SleepMs(int) override {}
};

// The owner side of the worker: messages queue up and the test thread (the
// dialog's GUI thread here) hands them to the logic.
class Queue : public IUpgradeOwner {
public:
    // One posted worker message: its number, a second integer and a text, handed to
    // OnWorkerMessage unchanged.
    struct M {
        int n, w;
        std::string s;
    };
    void PostUpgradeMessage(int n, int w, const std::string& s) override
    {
        // The worker thread posts here while the test thread takes messages out, so both sides
        // lock mu.
        std::lock_guard<std::mutex> l(mu);
        q.push_back({n, w, s});
    }
    std::vector<std::string> boxes;
    void ShowUpgradeMessage(const std::string& s) override { boxes.push_back(s); }
    // Delivers messages until an end message was delivered; false on time-out.
    bool RunUntilEnd(CUpgradeDlgLogic& logic, int nBase)
    {
        // Gives the transfer about 20 s of wall time before reporting a time-out.
        const auto end = std::chrono::steady_clock::now() + 20s;
        while (std::chrono::steady_clock::now() < end) {
            std::vector<M> batch;
            {
                std::lock_guard<std::mutex> l(mu);
                // Swapping under the lock takes the whole queue at once, so OnWorkerMessage runs
                // without mu held and the worker can keep posting meanwhile.
                batch.swap(q);
            }
            for (const M& m : batch) {
                logic.OnWorkerMessage(m.n, m.w, m.s);
                // Message numbers from nBase + 3 upward count as the end; the loop returns only
                // after the logic has handled that message.
                if (m.n >= nBase + 3)
                    return true;
            }
            std::this_thread::sleep_for(1ms);
        }
        return false;
    }
    // Delivers what is queued now.
    void Drain(CUpgradeDlgLogic& logic)
    {
        std::vector<M> batch;
        {
            std::lock_guard<std::mutex> l(mu);
            batch.swap(q);
        }
        // Unlike RunUntilEnd, this delivers everything taken, end message or not, and returns
        // without waiting for more.
        for (const M& m : batch)
            logic.OnWorkerMessage(m.n, m.w, m.s);
    }
    std::mutex mu;
    std::vector<M> q;
};

// Polls cond for up to 20 s.
bool WaitFor(const std::function<bool()>& cond)
{
    // 20000 polls 1 ms apart make about 20 s; the call after the loop gives cond one last chance.
    for (int i = 0; i < 20000; ++i) {
        if (cond())
            return true;
        std::this_thread::sleep_for(1ms);
    }
    return cond();
}

class DialogLogic : public testing::Test {
protected:
    // Each test starts from a reset simulator, a fresh temporary folder and an open adapter, with
    // the worker posting into owner.
    void SetUp() override
    {
        linsim_reset();
        // mkdtemp fills in the XXXXXX in place, so the template must be a writable array, not a
        // string literal.
        char tmpl[] = "/tmp/upd_dlg_XXXXXX";
        m_dir = mkdtemp(tmpl);
        ASSERT_EQ(LIN_USB_OpenDevice(), 1);
        worker.SetOwner(&owner);
    }
    void TearDown() override
    {
        // The worker is stopped before the adapter is closed so its thread cannot use a closed
        // device.
        worker.Stop();
        LIN_USB_CloseDevice();
        linsim_reset();
        std::system(("rm -rf '" + m_dir + "'").c_str());
    }
    // Writes a file of n bytes of 'x' named after n, so files of different sizes get different
    // paths in the same folder.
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
    // Declared after worker, frame and view, so those are built before the logic that takes
    // references to them; false pairs with the firmware worker, as true pairs with CDevSoftUpgrade
    // below.
    CUpgradeDlgLogic logic{worker, false, frame, view};
};

// Runs one firmware transfer from start to end and checks that the adapter is taken before
// anything is sent and handed back once afterwards.
TEST_F(DialogLogic, TransferTakesTheAdapterAndGivesItBack)
{
    logic.OnInitDialog();
    EXPECT_FALSE(view.connectEnabled);
    // A 100-byte file is accepted and shown as a 24576-byte image, the fixed firmware size the
    // loader pads to.
    EXPECT_EQ(logic.OnOpenFile(File(100)), 1);
    EXPECT_EQ(view.lastImageSize, 24576u);
    // Clears the simulator's log so the transfer count taken at StopMonitor starts from zero.
    linsim_clear_log();
    logic.OnStartUpdate();
    ASSERT_TRUE(logic.OwnsAdapter());
    // Everything stopped before the first block went out.
    EXPECT_EQ(frame.calls, (std::vector<std::string>{"Hold", "StopRecv", "StopMonitor"}));
    // The snapshot of 0 shows no update packet had gone out when monitoring stopped.
    EXPECT_EQ(frame.updatePacketsAtStop, 0);
    EXPECT_EQ(view.statuses.back(), UPG_TEXT_PREPARE);

    // A load during the transfer changes nothing.
    EXPECT_EQ(logic.OnOpenFile(File(200)), 0);
    EXPECT_EQ(view.imagesShown, 1);
    frame.calls.clear();
    logic.OnStartUpdate();
    EXPECT_TRUE(frame.calls.empty()) << "no second start";

    // Hands the worker's messages to the logic on this thread until the firmware end message, as
    // the dialog's window thread would.
    ASSERT_TRUE(owner.RunUntilEnd(logic, WM_FWUPG_STARTED));
    EXPECT_EQ(frame.calls, (std::vector<std::string>{"CloseForUpdate", "Reopen", "Release"}));
    EXPECT_FALSE(worker.HasThread()) << "stopped at the end message";
    EXPECT_FALSE(logic.OwnsAdapter());
    // Progress starts at 1 rather than 0 and ends at 100, matching UpdateProgress.
    EXPECT_EQ(view.progress.front(), 1);
    EXPECT_EQ(view.progress.back(), 100);
    EXPECT_EQ(view.statuses.back(), UPG_TEXT_FINISHED);
    EXPECT_FALSE(view.connectEnabled);
}

// Start needs both a loaded image and an open adapter; without either it makes no frame call at
// all.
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
    // With bOpenSucceeds false the open leaves the adapter closed, so the connect button must stay
    // enabled.
    logic.OnConnectDevice();
    EXPECT_TRUE(view.connectEnabled) << "failed connect keeps the button";
    frame.bOpenSucceeds = true;
    // A successful connect disables the button, and the next start takes the adapter as usual.
    logic.OnConnectDevice();
    EXPECT_FALSE(view.connectEnabled);
    logic.OnStartUpdate();
    EXPECT_TRUE(logic.OwnsAdapter());
    ASSERT_TRUE(owner.RunUntilEnd(logic, WM_FWUPG_STARTED));
}

// If the worker's thread cannot be started, everything the start stopped is started again, sending
// is released, and the user gets a box.
TEST_F(DialogLogic, RefusedStartGivesTheAdapterBack)
{
    ASSERT_EQ(logic.OnOpenFile(File(100)), 1);
    // A launcher that returns false is how the worker learns its thread did not start.
    worker.SetThreadLauncher([](std::thread&, std::function<void()>) { return false; });
    logic.OnStartUpdate();
    EXPECT_FALSE(logic.OwnsAdapter());
    // Receive is restarted before monitoring, and Release comes last, after the adapter is running
    // again.
    EXPECT_EQ(frame.calls, (std::vector<std::string>{"Hold", "StopRecv", "StopMonitor", "StartRecv",
                                                     "StartMonitor", "Release"}));
    EXPECT_EQ(owner.boxes, std::vector<std::string>{UPG_TEXT_NO_THREAD}) << "the user is told";
}

// Whatever the order of the transfer's end and the user's close (and the
// question that goes before it), the adapter is given back exactly once, in
// the way the end calls for: closed and reopened, or left closed when it did
// not come back after its restart. A question whose transfer ends while it
// is open is withdrawn: it does not ask to abort what has ended.
TEST_F(DialogLogic, AdapterIsGivenBackOnceWhateverTheOrderOfEndAndClose)
{
    // Where the close lands relative to the transfer's end; each value drives one branch of the
    // switch below.
    enum class Order {
        EndHandledThenClose,   // the end message first, the close later
        EndedThenClose,        // ended, its message still queued when the user closes
        EndWhileAsked,         // the question is open when the end arrives
        YesWhileRunning,       // "是": the running transfer is stopped
        NoThenEnd              // "否": it goes on, and ends by itself
    };
    struct Case {
        const char* name;
        // Picks the software worker and its image instead of the firmware ones.
        bool soft;
        // Handed to linsim_apply_scenario to shape the simulated adapter's behaviour for this
        // case.
        const char* scenario;
        Order order;
        bool leftClosed; // the end leaves the adapter closed (reset failure)
    };
    const Case cases[] = {
        {"firmware, end, then close", false, "", Order::EndHandledThenClose, false},
        {"firmware, ended, close before its message", false, "", Order::EndedThenClose, false},
        {"firmware, end while asked", false, "upd_late=data:3", Order::EndWhileAsked, false},
        {"firmware, yes while running", false, "upd_late=data:3", Order::YesWhileRunning, false},
        {"firmware, no, then the end", false, "upd_late=data:3", Order::NoThenEnd, false},
        {"software, end, then close", true, "upd_restart=50", Order::EndHandledThenClose, false},
        {"software, end while asked", true, "upd_restart=50", Order::EndWhileAsked, false},
        {"software, reset failed, then close", true, "upd_stay_away=1", Order::EndHandledThenClose, true},
        {"software, reset failed, close before its message", true, "upd_stay_away=1", Order::EndedThenClose, true},
        {"software, reset failed while asked", true, "upd_stay_away=1", Order::EndWhileAsked, true},
        {"software, yes while running", true, "upd_late=data:3", Order::YesWhileRunning, false},
    };
    // Each case rebuilds the adapter, worker, frame, view and queue so no state from an earlier
    // case reaches the next.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The fixture's own worker is stopped before the adapter it opened is closed and the
        // simulator reset.
        worker.Stop();
        LIN_USB_CloseDevice();
        linsim_reset();
        ASSERT_EQ(linsim_apply_scenario(c.scenario), 0);
        ASSERT_EQ(LIN_USB_OpenDevice(), 1);
        FakeFrame caseFrame;
        FakeView caseView;
        Queue q;
        std::unique_ptr<CDevUpgradeBase> w;
        if (c.soft)
            w.reset(new CDevSoftUpgrade);
        else
            w.reset(new CDevFwUpgrade);
        w->SetOwner(&q);
        CUpgradeDlgLogic l(*w, c.soft, caseFrame, caseView);
        const int nBase = c.soft ? WM_SOFTUPG_STARTED : WM_FWUPG_STARTED;
        const std::string path = m_dir + (c.soft ? "/o.qxa" : "/o.qxf");
        // A software image of 56 × 30 = 1680 bytes is 30 blocks of 56; the 100-byte firmware file
        // is padded to the full firmware size on loading.
        std::ofstream(path, std::ios::binary) << std::string(c.soft ? 56 * 30 : 100, 'o');
        ASSERT_EQ(l.OnOpenFile(path), 1);
        l.OnStartUpdate();
        ASSERT_TRUE(l.OwnsAdapter());
        // Only calls made after the start are compared, so the log holds just the give-back.
        caseFrame.calls.clear();
        // Polls for up to about 20 s for the worker to stop being busy, without delivering any of
        // its messages.
        auto waitEnded = [&] {
            for (int i = 0; i < 20000 && w->IsBusy(); ++i)
                std::this_thread::sleep_for(1ms);
            return !w->IsBusy();
        };
        switch (c.order) {
        case Order::EndHandledThenClose:
            ASSERT_TRUE(q.RunUntilEnd(l, nBase));
            EXPECT_TRUE(l.OnCloseRequest());
            break;
        case Order::EndedThenClose:
            // The worker has ended but its end message is still queued when the close comes, so
            // the close must handle the end itself.
            ASSERT_TRUE(waitEnded());
            EXPECT_TRUE(l.OnCloseRequest());
            // Delivering the late end message afterwards must not give the adapter back a second
            // time.
            ASSERT_TRUE(q.RunUntilEnd(l, nBase)); // the late message
            break;
        case Order::EndWhileAsked:
            caseView.answer = true;
            // The end is delivered from inside the open question, as the question's own message
            // loop would do.
            caseView.whileAsked = [&] { ASSERT_TRUE(q.RunUntilEnd(l, nBase)); };
            EXPECT_FALSE(l.OnCloseRequest()) << "the dialog stays to show how it ended";
            EXPECT_TRUE(caseView.withdrawn);
            caseView.whileAsked = nullptr;
            EXPECT_TRUE(l.OnCloseRequest()) << "then closes without asking";
            break;
        case Order::YesWhileRunning:
            // Waits until the simulator has counted at least two update blocks, so the close lands
            // mid-transfer.
            ASSERT_TRUE(WaitFor([&] { return linsim_update_blocks(c.soft ? 0 : 1) >= 2; }));
            caseView.answer = true;
            EXPECT_TRUE(l.OnCloseRequest());
            // Answering yes stops the worker's thread before OnCloseRequest returns.
            EXPECT_FALSE(w->HasThread());
            q.Drain(l); // whatever the stopped worker still posted
            break;
        case Order::NoThenEnd:
            caseView.answer = false;
            // Answering no keeps the dialog and the transfer, and gives nothing back yet.
            EXPECT_FALSE(l.OnCloseRequest());
            EXPECT_TRUE(w->IsBusy()) << "goes on";
            EXPECT_TRUE(caseFrame.calls.empty());
            ASSERT_TRUE(q.RunUntilEnd(l, nBase));
            EXPECT_TRUE(l.OnCloseRequest());
            break;
        }
        // A question is asked only when the close meets a running transfer; after the end, or once
        // the worker is no longer busy, the close goes ahead without one.
        const int nQuestions = c.order == Order::EndHandledThenClose || c.order == Order::EndedThenClose ? 0 : 1;
        EXPECT_EQ(caseView.questions, nQuestions);
        EXPECT_FALSE(l.OwnsAdapter());
        // The give-back must appear exactly once: close for update, reopen and release normally,
        // or close for reconnect and release when the adapter stayed away.
        const std::vector<std::string> once = c.leftClosed
                                                  ? std::vector<std::string>{"CloseReconnect", "Release"}
                                                  : std::vector<std::string>{"CloseForUpdate", "Reopen", "Release"};
        EXPECT_EQ(caseFrame.calls, once);
        // The connect button is enabled only when the adapter was left closed, for the user to
        // reconnect by hand.
        EXPECT_EQ(caseView.connectEnabled, c.leftClosed);
        w->Stop();
    }
}

// A file that is not an image is refused with a message naming it and why,
// at once (a FIFO never blocks the window thread), and the image shown
// before is gone: "更新软件" then sends nothing, never the earlier image.
TEST_F(DialogLogic, RefusedFileIsToldAndLeavesNothingToSend)
{
    // Each case builds something unloadable at a fresh path, together with the text expected in
    // the refusal message.
    struct Case {
        const char* name;
        std::function<void(const std::string&)> make;
        const char* reason;
    };
    const Case cases[] = {
        {"FIFO", [](const std::string& f) { mkfifo(f.c_str(), 0644); }, "不是普通文件"},
        {"folder", [](const std::string& f) { mkdir(f.c_str(), 0755); }, "不是普通文件"},
        {"empty", [](const std::string& f) { std::ofstream(f, std::ios::binary); }, "文件只有0字节"},
        {"15 bytes", [](const std::string& f) { std::ofstream(f, std::ios::binary) << std::string(15, 'x'); },
         "文件只有15字节"},
        {"missing", [](const std::string&) {}, "No such file"},
    };
    logic.OnInitDialog();
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A good image is loaded first so each refusal has an earlier image to clear.
        ASSERT_EQ(logic.OnOpenFile(File(100)), 1);
        EXPECT_EQ(view.lastImageSize, 24576u);
        const std::string path = m_dir + "/bad" + std::to_string(n++) + ".qxf";
        c.make(path);
        frame.calls.clear();
        {
            // The load runs while a CWatchdog armed with 10000 and the FIFO opener for this path
            // is alive; a true Disarm is what the test takes as returning at once.
            CWatchdog dog(10000, CWatchdog::OpenFifo(path));
            EXPECT_EQ(logic.OnOpenFile(path), 0);
            EXPECT_TRUE(dog.Disarm()) << "refused at once";
        }
        // The refusal shows an empty image rather than leaving the earlier one on screen.
        EXPECT_EQ(view.lastImageSize, 0u) << "nothing shown";
        ASSERT_EQ(frame.calls.size(), 1u);
        // Exactly one frame call, a message whose text must begin with the prefix FakeFrame adds.
        EXPECT_EQ(frame.calls[0].rfind("Message ", 0), 0u);
        EXPECT_NE(frame.calls[0].find(path), std::string::npos) << frame.calls[0];
        EXPECT_NE(frame.calls[0].find(c.reason), std::string::npos) << frame.calls[0];
        frame.calls.clear();
        linsim_clear_log();
        // Start after a refusal must take no adapter and send nothing, since the earlier image was
        // dropped.
        logic.OnStartUpdate();
        EXPECT_TRUE(frame.calls.empty());
        EXPECT_FALSE(logic.OwnsAdapter());
        EXPECT_EQ(linsim_transfer_count(), 0) << "nothing sent";
    }
}

// The software dialog announces itself on init and on destroy, and ends a transfer whose adapter
// did not come back by closing it for reconnect.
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
    // Software images keep their file size: 40 bytes stay 40, with no padding.
    EXPECT_EQ(view.lastImageSize, 40u);
    softLogic.OnStartUpdate();
    ASSERT_TRUE(softLogic.OwnsAdapter());
    frame.calls.clear();
    ASSERT_TRUE(q.RunUntilEnd(softLogic, WM_SOFTUPG_STARTED));
    EXPECT_EQ(view.statuses.back(), UPG_TEXT_RESET_FAILED);
    // No reopen is tried: the adapter is closed for reconnect and sending is released.
    EXPECT_EQ(frame.calls, (std::vector<std::string>{"CloseReconnect", "Release"}));
    EXPECT_TRUE(view.connectEnabled) << "connect again by hand";
    frame.calls.clear();
    // Destroying the dialog reports the close, and nothing else.
    softLogic.OnDestroy();
    EXPECT_EQ(frame.calls, std::vector<std::string>{"NotifyClosed"});
}

} // namespace

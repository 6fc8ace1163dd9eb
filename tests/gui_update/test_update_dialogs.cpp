// Both update dialogs opened from the ribbon of the real main window, loading
// an image, showing it and updating the simulated adapter, with the frame's
// reconnection afterwards.
#include <gtest/gtest.h>

#include <wx/ribbon/buttonbar.h>
#include <wx/wx.h>

#include <fstream>
#include <functional>
#include <sys/stat.h>
#include <string>
#include <vector>

#include "DevUpgrade.h"
#include "FrameHarness.h"
#include "MainFrm.h"
#include "Resource.h"
#include "UpdateQuestion.h"
#include "UpgradeDlg.h"
#include "Watchdog.h"
#include "XInput.h"
#include "XNested.h"
#include "linsim.h"

namespace {

// Writes an image of n bytes into the application folder and returns its path. Byte k holds k+1
// cut to 8 bits, so byte 16 is 0x11, byte 96 is 0x61, and byte 255 wraps to 00. The dialogs' hex
// dumps are checked against this pattern.
std::string WriteImage(const std::string& name, size_t n)
{
    const std::string path = AppFolder() + name;
    std::vector<char> bytes(n);
    // Example: a 1000-byte file ends with bytes 992..999 = 993..1000 - 768 = 0xE1..0xE8. This is
    // row 62 of the software view.
    for (size_t i = 0; i < n; ++i)
        bytes[i] = static_cast<char>(i + 1);
    // The temporary stream is closed at the end of this statement, so the bytes are on disk before
    // the path is handed to a dialog. Write errors are not checked.
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(n));
    return path;
}

// Sends the tool command through the dialog's own toolbar, as a click would. The handler runs
// before this returns, so the next line already sees the loaded image or the started worker.
void PressTool(CUpgradeDlgBase* pDlg, int nID)
{
    wxCommandEvent event(wxEVT_TOOL, nID);
    event.SetEventObject(pDlg->GetToolBar());
    pDlg->GetToolBar()->ProcessWindowEvent(event);
}

// Commands that stop and configure the bus, written to the adapter since
// the log was cleared: one of each is one reconnection.
struct Reconnections {
    // Counts of one-byte 0x45 commands and eight-byte 0x41 commands on endpoint 0x01.
    int stopBus = 0, config = 0;
};
// Scans the whole simulator transfer log from index 0 up to the current count. A test clears the
// log first so the counts cover only the traffic since then.
Reconnections CountReconnections()
{
    Reconnections r;
    for (int i = 0; i < linsim_transfer_count(); ++i) {
        linsim_transfer t;
        // Skips entries the simulator cannot return and any transfer that is not to endpoint 0x01.
        if (linsim_get_transfer(i, &t) != 0 || t.endpoint != 0x01)
            continue;
        if (t.length == 1 && t.data[0] == 0x45)
            ++r.stopBus;
        if (t.length == 8 && t.data[0] == 0x41)
            ++r.config;
    }
    return r;
}

// The button of a question dialog with this id.
wxWindow* ButtonOf(wxDialog* pDlg, int nId)
{
    // The check is non-fatal, so a missing button still returns null and the test goes on, with
    // the failure and the id reported.
    wxWindow* p = pDlg->FindWindow(nId);
    EXPECT_NE(p, nullptr) << nId;
    return p;
}

// Every test drives the one main frame from Frame(). SetUp resets the simulator and the recorded
// messages so each test counts from zero.
class UpdateDialogsTest : public testing::Test {
protected:
    void SetUp() override
    {
        frame = Frame();
        ASSERT_NE(frame, nullptr);
        linsim_reset();
        Messages().clear();
    }
    void TearDown() override
    {
        // Both show hooks are cleared, because their lambdas capture locals of the finished test
        // and a later dialog would otherwise call them.
        CUpgradeDlgBase::s_fnShown = nullptr;
        CUpdateQuestion::s_fnShown = nullptr;
        // Leaves the adapter closed for the next test, which relies on starting from a closed
        // frame.
        if (frame->m_bDeviceOpen)
            frame->CloseDeviceForUpdate();
        Pump();
    }

    // Clicks a ribbon button of the frame; the modal dialog it opens runs
    // body once it is on screen and is then closed. False when no dialog
    // came up.
    bool ClickAndRun(int nID, const std::function<void(CUpgradeDlgBase*)>& body)
    {
        // The ribbon click opens a modal dialog, and ProcessWindowEvent does not return until that
        // dialog is closed. The test body therefore has to run from the show hook, inside the
        // modal loop.
        bool bShown = false;
        CUpgradeDlgBase::s_fnShown = [&](CUpgradeDlgBase* pDlg) {
            bShown = true;
            body(pDlg);
            // Installed after the body so that any confirm the body set is overridden. A close
            // while the worker is still busy would otherwise wait on a question and keep the modal
            // loop running.
            pDlg->m_fnConfirm = [](const wxString&) { return true; };
            pDlg->RequestClose();
        };
        // A null bar fails the test through the non-fatal check and returns false without
        // clicking.
        wxRibbonButtonBar* pBar = frame->GetButtonBarOf(nID);
        EXPECT_NE(pBar, nullptr);
        if (!pBar)
            return false;
        // Builds the click as the ribbon would send it for this button id.
        wxRibbonButtonBarEvent event(wxEVT_RIBBONBUTTONBAR_CLICKED, nID, pBar);
        event.SetEventObject(pBar);
        pBar->ProcessWindowEvent(event);
        // Cleared once the modal loop has ended, so a later dialog never runs this body with its
        // dangling captures.
        CUpgradeDlgBase::s_fnShown = nullptr;
        return bShown;
    }

    // After a transfer: the frame has the adapter open again with its threads.
    void ExpectFrameReconnected()
    {
        // The frame flags are ints, so the check compares against 1, not true.
        EXPECT_EQ(frame->m_bDeviceOpen, 1);
        EXPECT_EQ(frame->m_RecvThread.bRunning, 1);
        EXPECT_EQ(frame->m_MonitorThread.bRunning, 1);
    }

    CMainFrame* frame = nullptr;
};

TEST_F(UpdateDialogsTest, EnabledOnlyWhileTheAdapterIsOpen)
{
    // TearDown of the previous test closed the adapter, so the frame starts closed here.
    ASSERT_EQ(frame->m_bDeviceOpen, 0);
    for (int id : {ID_SOFT_UPGRADE, ID_FW_UPGRADE}) {
        EXPECT_FALSE(IsEnabledByUpdate(frame, id)) << id;
        // False means the click was refused and no dialog came up.
        EXPECT_FALSE(ClickAndRun(id, [](CUpgradeDlgBase*) {})) << "refused while closed";
    }
    frame->OnDeviceOpen();
    ASSERT_EQ(frame->m_bDeviceOpen, 1);
    for (int id : {ID_SOFT_UPGRADE, ID_FW_UPGRADE})
        EXPECT_TRUE(IsEnabledByUpdate(frame, id)) << id;
}

TEST_F(UpdateDialogsTest, FirmwareDialogShowsTheImageAndUpdatesTheAdapter)
{
    // 100 bytes, far less than the firmware view's fixed size, so most of the image shown is
    // padding.
    const std::string path = WriteImage("fw.qxf", 100);
    frame->OnDeviceOpen();
    ASSERT_EQ(frame->m_bDeviceOpen, 1);
    bool bDone = false;
    // An ASSERT inside this lambda only leaves the lambda, and the hook still closes the dialog.
    // bDone tells whether the body ran to its end.
    ASSERT_TRUE(ClickAndRun(ID_FW_UPGRADE, [&](CUpgradeDlgBase* pDlg) {
        EXPECT_EQ(pDlg->GetTitle(), U8("固件更新"));
        EXPECT_EQ(pDlg->GetToolBar()->GetToolShortHelp(ID_FWUPG_OPEN_FILE), U8("打开文件"));
        EXPECT_EQ(pDlg->GetToolBar()->FindById(ID_FWUPG_START)->GetLabel(), U8("更新软件"));
        EXPECT_EQ(pDlg->GetToolBar()->FindById(ID_FWUPG_CONNECT)->GetLabel(), U8("连接USB"));
        // Connect stays disabled while the frame already holds the adapter.
        EXPECT_FALSE(pDlg->IsConnectEnabled()) << "the adapter is open";
        CHexDumpView* pView = pDlg->GetHexView();
        EXPECT_EQ(pView->GetColumnLabel(0), U8("地址"));
        EXPECT_EQ(pView->GetColumnLabel(1), U8("数据"));
        EXPECT_EQ(pView->GetColumnWidth(0), 90);
        EXPECT_EQ(pView->GetColumnWidth(1), 410);
        EXPECT_GE(pView->GetHeaderHeight(), 30);
        EXPECT_EQ(pView->GetCellBackground(), wxColour(255, 255, 224));
        EXPECT_EQ(pView->GetRowCount(), 0u);

        // Open: a cancelled choice changes nothing; then the image.
        pDlg->m_fnChooseFile = [] { return wxString(); };
        // An empty path stands for a cancelled file choice.
        PressTool(pDlg, ID_FWUPG_OPEN_FILE);
        EXPECT_EQ(pView->GetRowCount(), 0u);
        pDlg->m_fnChooseFile = [&] { return wxString::FromUTF8(path.c_str()); };
        PressTool(pDlg, ID_FWUPG_OPEN_FILE);
        // The firmware image is always padded to 1536 rows of 16 bytes. That is 24576 bytes
        // (0x6000), so the last row starts at 1535 * 16 = 0x5FF0, and the same 24576 bytes are
        // sent later.
        ASSERT_EQ(pView->GetRowCount(), 1536u);
        EXPECT_EQ(pView->GetCellText(0, 0), "00000000");
        EXPECT_EQ(pView->GetCellText(1535, 0), "00005FF0");
        // Bytes 96..99 of the file (0x61..0x64), then padding.
        EXPECT_EQ(pView->GetCellText(6, 1), "61 62 63 64 00 00 00 00 00 00 00 00 00 00 00 00");
        // Row 1 is file bytes 16..31, holding 17..32, that is 0x11..0x20.
        EXPECT_EQ(pView->GetCellText(1, 1), "11 12 13 14 15 16 17 18 19 1A 1B 1C 1D 1E 1F 20");

        // Starting stops the frame's receive and monitor threads at once, before the worker runs.
        // The status checked at 176 shows the work has not yet ended.
        PressTool(pDlg, ID_FWUPG_START);
        EXPECT_EQ(frame->m_RecvThread.bRunning, 0) << "the worker has the adapter to itself";
        EXPECT_EQ(frame->m_MonitorThread.bRunning, 0);
        EXPECT_EQ(pDlg->GetStatusCtrl()->GetLabel(), U8("准备更新软件"));
        // The transfer runs on the worker. Only its end label shows that it finished.
        ASSERT_TRUE(WaitFor([&] { return pDlg->GetStatusCtrl()->GetLabel() == U8("软件更新结束"); }));
        EXPECT_EQ(pDlg->GetProgress()->GetValue(), 100);
        // Index 1 is queried for the firmware dialog and index 0 for the software dialog in the
        // next test.
        EXPECT_EQ(linsim_update_verified(1), 1);
        EXPECT_EQ(linsim_update_bytes(1), 24576u);
        ExpectFrameReconnected();
        // Disabled again because the frame has reopened the adapter itself.
        EXPECT_FALSE(pDlg->IsConnectEnabled());
        bDone = true;
    }));
    EXPECT_TRUE(bDone);
}

TEST_F(UpdateDialogsTest, SoftwareDialogUpdatesAndReconnectsAfterTheRestart)
{
    // A non-zero result means the simulator did not accept the scenario string.
    ASSERT_EQ(linsim_apply_scenario("upd_restart=300"), 0);
    const std::string path = WriteImage("dev.qxa", 1000);
    frame->OnDeviceOpen();
    ASSERT_EQ(frame->m_bDeviceOpen, 1);
    bool bDone = false;
    ASSERT_TRUE(ClickAndRun(ID_SOFT_UPGRADE, [&](CUpgradeDlgBase* pDlg) {
        EXPECT_EQ(pDlg->GetTitle(), U8("软件更新"));
        EXPECT_EQ(pDlg->GetHexView()->GetId(), IDC_SOFTUPG_GRID);
        pDlg->m_fnChooseFile = [&] { return wxString::FromUTF8(path.c_str()); };
        PressTool(pDlg, ID_SOFTUPG_OPEN_FILE);
        // The software view has no padding: 1000 bytes make 62 full rows plus 8 bytes, so 63 rows.
        // The last row starts at 62 * 16 = 992 = 0x3E0.
        ASSERT_EQ(pDlg->GetHexView()->GetRowCount(), 63u);
        EXPECT_EQ(pDlg->GetHexView()->GetCellText(62, 0), "000003E0");
        EXPECT_EQ(pDlg->GetHexView()->GetCellText(62, 1), "E1 E2 E3 E4 E5 E6 E7 E8 ");
        PressTool(pDlg, ID_SOFTUPG_START);
        ASSERT_TRUE(WaitFor([&] { return pDlg->GetStatusCtrl()->GetLabel() == U8("软件更新结束"); }));
        EXPECT_EQ(pDlg->GetProgress()->GetValue(), 100);
        EXPECT_EQ(linsim_update_verified(0), 1);
        ExpectFrameReconnected();
        // Exactly one handle: the reconnection did not leave a second open handle behind.
        EXPECT_EQ(linsim_open_handles(), 1);
        bDone = true;
    }));
    EXPECT_TRUE(bDone);
}

TEST_F(UpdateDialogsTest, ResetFailureLeavesTheAdapterClosedAndConnectEnabled)
{
    ASSERT_EQ(linsim_apply_scenario("upd_stay_away=1"), 0);
    const std::string path = WriteImage("dev2.qxa", 40);
    frame->OnDeviceOpen();
    ASSERT_EQ(frame->m_bDeviceOpen, 1);
    ASSERT_TRUE(ClickAndRun(ID_SOFT_UPGRADE, [&](CUpgradeDlgBase* pDlg) {
        pDlg->m_fnChooseFile = [&] { return wxString::FromUTF8(path.c_str()); };
        PressTool(pDlg, ID_SOFTUPG_OPEN_FILE);
        PressTool(pDlg, ID_SOFTUPG_START);
        ASSERT_TRUE(WaitFor(
            [&] { return pDlg->GetStatusCtrl()->GetLabel() == U8("软件更新结束，USB重启失败！"); }));
        // The adapter did not come back, so the frame stays closed. Connect is enabled so it can
        // be opened from the dialog.
        EXPECT_EQ(frame->m_bDeviceOpen, 0);
        EXPECT_TRUE(pDlg->IsConnectEnabled());
    }));
}

TEST_F(UpdateDialogsTest, ClosingDuringATransferAsksThenReconnects)
{
    // Slows the data blocks so the transfer is still running when Close is called below.
    linsim_update_late(LIN_UPD_DATA, 0, 20); // a slow transfer
    const std::string path = WriteImage("slow.qxf", 100);
    frame->OnDeviceOpen();
    ASSERT_EQ(frame->m_bDeviceOpen, 1);
    ASSERT_TRUE(ClickAndRun(ID_FW_UPGRADE, [&](CUpgradeDlgBase* pDlg) {
        pDlg->m_fnChooseFile = [&] { return wxString::FromUTF8(path.c_str()); };
        PressTool(pDlg, ID_FWUPG_OPEN_FILE);
        PressTool(pDlg, ID_FWUPG_START);
        // Waits until at least two blocks have gone out, so the close lands in the middle of the
        // transfer.
        ASSERT_TRUE(WaitFor([] { return linsim_update_blocks(1) >= 2; }));
        int nAsked = 0;
        pDlg->m_fnConfirm = [&](const wxString&) {
            ++nAsked;
            return false;
        };
        // With the confirm refusing, Close asks once and changes nothing: the dialog stays shown
        // and the worker stays busy.
        pDlg->Close();
        EXPECT_EQ(nAsked, 1);
        EXPECT_TRUE(pDlg->IsShown()) << "kept open";
        EXPECT_TRUE(pDlg->GetWorker().IsBusy());
        pDlg->m_fnConfirm = [&](const wxString&) {
            ++nAsked;
            return true;
        };
        // Agreeing stops the worker and its thread is gone before Close returns. The frame has the
        // adapter and its threads again.
        pDlg->Close();
        EXPECT_EQ(nAsked, 2);
        EXPECT_FALSE(pDlg->GetWorker().HasThread());
        ExpectFrameReconnected();
    }));
    // The hook's own RequestClose after the body did not close the adapter again.
    EXPECT_EQ(frame->m_bDeviceOpen, 1);
}

// Esc or Enter, pressed on the keyboard, closes either dialog.
TEST_F(UpdateDialogsTest, EscapeAndEnterCloseTheDialogs)
{
    frame->OnDeviceOpen();
    ASSERT_EQ(frame->m_bDeviceOpen, 1);
    struct Case {
        int nCommand;
        const char* key;
    };
    // Return and Escape for both dialogs; KP_Enter is tried only on the software dialog.
    const Case cases[] = {{ID_FW_UPGRADE, "Escape"}, {ID_FW_UPGRADE, "Return"}, {ID_SOFT_UPGRADE, "Escape"},
                          {ID_SOFT_UPGRADE, "Return"}, {ID_SOFT_UPGRADE, "KP_Enter"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        bool bClosedByKey = false;
        ASSERT_TRUE(ClickAndRun(c.nCommand, [&](CUpgradeDlgBase* pDlg) {
            // Real X key events need the dialog to be the active window.
            ASSERT_TRUE(XiActivate(pDlg));
            // Focus is put on the hex view rows, so the key reaches the dialog through a child,
            // not through a button.
            XiFocus(pDlg->GetHexView()->GetRowsWindow());
            ASSERT_TRUE(XiKey(c.key));
            // Read before the hook's RequestClose runs, so only the key can have ended the modal
            // state.
            bClosedByKey = !pDlg->IsModal();
        }));
        EXPECT_TRUE(bClosedByKey);
    }
}

// Closing during a transfer with the real keys and buttons, in each order of
// the transfer's end and the user's answer: the adapter gets exactly one
// reconnection (one stop-bus and one configuration on the wire), or none
// when it did not come back after its restart (it stays closed, and no
// "无法启动设备!").
TEST_F(UpdateDialogsTest, ClosingDuringATransferReconnectsOnceWhateverTheOrder)
{
    // ClickYes clicks the question's 是 button. ReturnIsNo presses Return, answering 否.
    // EndsWhileAsked leaves the question unanswered until the transfer's end takes it away.
    enum class Answer { ClickYes, ReturnIsNo, EndsWhileAsked };
    struct Case {
        const char* name;
        int nCommand;
        const char* scenario;
        const char* image;
        size_t nImage;
        Answer answer;
        // Also the value m_bDeviceOpen must hold at the end: 1 when reopened, 0 when the adapter
        // stayed away.
        int nConfig; // configurations after the transfer
    };
    const Case cases[] = {
        {"firmware, 是 clicked", ID_FW_UPGRADE, "upd_late=data:5", "slow.qxf", 100, Answer::ClickYes, 1},
        {"firmware, Return (否), then the end", ID_FW_UPGRADE, "upd_late=data:2", "slow.qxf", 100,
         Answer::ReturnIsNo, 1},
        {"firmware, ends while asked", ID_FW_UPGRADE, "upd_late=data:2", "slow.qxf", 100, Answer::EndsWhileAsked,
         1},
        {"software, ends while asked", ID_SOFT_UPGRADE, "upd_restart=50", "dev.qxa", 56 * 20,
         Answer::EndsWhileAsked, 1},
        {"software, reset fails while asked", ID_SOFT_UPGRADE, "upd_stay_away=1", "dev.qxa", 56 * 20,
         Answer::EndsWhileAsked, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from a closed frame and a reset simulator, so the flags and log of the
        // previous case do not carry over.
        if (frame->m_bDeviceOpen)
            frame->CloseDeviceForUpdate();
        linsim_reset();
        ASSERT_EQ(linsim_apply_scenario(c.scenario), 0);
        const std::string path = WriteImage(c.image, c.nImage);
        frame->OnDeviceOpen();
        ASSERT_EQ(frame->m_bDeviceOpen, 1);
        // Cleared after the open, so its success message is not among those checked at the end.
        Messages().clear();
        int nQuestions = 0;
        bool bKeptOpen = false;
        ASSERT_TRUE(ClickAndRun(c.nCommand, [&](CUpgradeDlgBase* pDlg) {
            pDlg->m_fnChooseFile = [&] { return wxString::FromUTF8(path.c_str()); };
            // The ids from GetInfo let the same steps drive both dialogs.
            PressTool(pDlg, pDlg->GetInfo().nOpenFile);
            // Cleared after loading and before starting, so the counts at the end cover only the
            // transfer and what follows it.
            linsim_clear_log();
            PressTool(pDlg, pDlg->GetInfo().nStart);
            // A busy worker ensures Escape takes the ask-first path.
            ASSERT_TRUE(pDlg->GetWorker().IsBusy());
            // Runs once the question is shown, from inside its own modal loop.
            CUpdateQuestion::s_fnShown = [&](wxDialog* pQuestion) {
                ++nQuestions;
                EXPECT_EQ(pQuestion->GetChildren().size() > 0, true);
                ASSERT_TRUE(XiActivate(pQuestion));
                switch (c.answer) {
                case Answer::ClickYes:
                    XiClickAt(ButtonOf(pQuestion, wxID_YES));
                    break;
                case Answer::ReturnIsNo:
                    XiKey("Return");
                    break;
                case Answer::EndsWhileAsked:
                    // The end message arrives while the question is open
                    // and takes it away.
                    EXPECT_TRUE(WaitFor([&] { return !pQuestion->IsModal(); }));
                    break;
                }
            };
            ASSERT_TRUE(XiActivate(pDlg));
            // XiKey returns only after the question's modal loop, opened by this Escape, has
            // ended.
            XiKey("Escape");
            CUpdateQuestion::s_fnShown = nullptr;
            EXPECT_EQ(nQuestions, 1);
            // A yes closes the dialog and ends the worker at once. The early return still leaves
            // the hook to run RequestClose on the closed dialog.
            if (c.answer == Answer::ClickYes) {
                EXPECT_FALSE(pDlg->IsModal()) << "closed";
                EXPECT_FALSE(pDlg->GetWorker().HasThread());
                return;
            }
            bKeptOpen = pDlg->IsModal();
            if (c.answer == Answer::ReturnIsNo) {
                // After a no, the transfer is left to end. The dialog must give the adapter back
                // before the next close can skip the question.
                ASSERT_TRUE(WaitFor([&] { return !pDlg->GetLogic().OwnsAdapter(); }));
            }
            // Ended and given back: the next key closes without a question.
            ASSERT_TRUE(XiActivate(pDlg));
            // Return now closes directly; the question count staying at 1 shows no second
            // question.
            XiKey("Return");
            EXPECT_FALSE(pDlg->IsModal());
            EXPECT_EQ(nQuestions, 1);
        }));
        if (c.answer != Answer::ClickYes) {
            EXPECT_TRUE(bKeptOpen) << "the answer kept the dialog";
        }
        // Gives a late end message from the stopped worker time to arrive, so any second
        // reconnection it caused would show in the counts.
        Pump(300); // a late end message of a stopped worker finds nothing to do
        const Reconnections r = CountReconnections();
        EXPECT_EQ(r.config, c.nConfig);
        // With a matching stop-bus count, each configuration came from a single close-and-reopen:
        // 1 and 1, or 0 and 0 when the adapter stayed away.
        EXPECT_EQ(r.stopBus, c.nConfig) << "one close for one reconnection";
        EXPECT_EQ(frame->m_bDeviceOpen, c.nConfig);
        // Even when the adapter never came back, no failure-to-start box was raised.
        for (const wxString& m : Messages())
            EXPECT_NE(m, U8("无法启动设备!"));
        if (c.nConfig) {
            ExpectFrameReconnected();
        }
    }
}

// A file that is no image is refused with a message, at once, and the hex
// view empties: "更新软件" then sends nothing.
TEST_F(UpdateDialogsTest, RefusedFileIsToldAndNothingIsSent)
{
    frame->OnDeviceOpen();
    ASSERT_EQ(frame->m_bDeviceOpen, 1);
    // 100 bytes make 7 rows (6 full rows and 4 bytes), used to see that a refusal clears what was
    // shown.
    const std::string good = WriteImage("good.qxa", 100);
    struct Case {
        const char* name;
        std::function<void(const std::string&)> make;
    };
    // A FIFO, a folder, an empty file and a 15-byte file, each given to the open in turn.
    const Case cases[] = {
        {"FIFO", [](const std::string& f) { mkfifo(f.c_str(), 0644); }},
        {"folder", [](const std::string& f) { mkdir(f.c_str(), 0755); }},
        {"empty", [](const std::string& f) { std::ofstream(f, std::ios::binary); }},
        {"15 bytes", [](const std::string& f) { std::ofstream(f, std::ios::binary) << std::string(15, 'x'); }},
    };
    int n = 0;
    ASSERT_TRUE(ClickAndRun(ID_SOFT_UPGRADE, [&](CUpgradeDlgBase* pDlg) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            // The good image is loaded before each case, so each refusal has a shown image to
            // clear.
            pDlg->m_fnChooseFile = [&] { return wxString::FromUTF8(good.c_str()); };
            PressTool(pDlg, ID_SOFTUPG_OPEN_FILE);
            ASSERT_EQ(pDlg->GetHexView()->GetRowCount(), 7u);
            // A new name per case keeps mkfifo and mkdir from meeting a leftover of an earlier
            // case.
            const std::string bad = AppFolder() + "bad" + std::to_string(n++) + ".qxa";
            c.make(bad);
            pDlg->m_fnChooseFile = [&] { return wxString::FromUTF8(bad.c_str()); };
            Messages().clear();
            {
                // The watchdog is built for this path with OpenFifo and lives only around the
                // open. The test takes a true Disarm to mean the open returned without holding the
                // window thread.
                CWatchdog dog(10000, CWatchdog::OpenFifo(bad));
                PressTool(pDlg, ID_SOFTUPG_OPEN_FILE);
                EXPECT_TRUE(dog.Disarm()) << "the window thread was not held";
            }
            ASSERT_EQ(Messages().size(), 1u);
            // The single message must contain the refused path.
            EXPECT_NE(Messages()[0].find(wxString::FromUTF8(bad.c_str())), wxString::npos) << Messages()[0];
            EXPECT_EQ(pDlg->GetHexView()->GetRowCount(), 0u) << "the earlier image is not shown";
            // Only traffic caused by the Start press below is inspected.
            linsim_clear_log();
            PressTool(pDlg, ID_SOFTUPG_START);
            // With no image loaded, Start starts no worker and leaves the frame's receive thread
            // running.
            EXPECT_FALSE(pDlg->GetWorker().IsBusy());
            EXPECT_EQ(frame->m_RecvThread.bRunning, 1) << "the trace goes on";
            Pump(50);
            for (int i = 0; i < linsim_transfer_count(); ++i) {
                linsim_transfer t;
                ASSERT_EQ(linsim_get_transfer(i, &t), 0);
                // A 63-byte write to endpoint 0x01 is what the test treats as an update block.
                EXPECT_FALSE(t.endpoint == 0x01 && t.length == 63) << "no update block";
            }
        }
    }));
}

// A message box raised by an update dialog belongs to that dialog: it is
// the box's transient parent, so once the box is answered (a real Return)
// the keyboard is the dialog's again, as a window manager gives it back to
// the box's parent, and the next key (Escape) closes the dialog instead of
// reaching the main window. Boxes of the dialog itself (a refused file) and
// of the frame's reconnection after a transfer ("无法启动设备!") alike.
TEST_F(UpdateDialogsTest, MessageBoxesBelongToTheDialogThatRaisedThem)
{
    const std::string shortFile = AppFolder() + "short.qxa";
    // 15 bytes: a file the software dialog refuses, as in the test above.
    std::ofstream(shortFile, std::ios::binary) << std::string(15, 'x');
    const std::string image = WriteImage("box.qxf", 100);
    struct Case {
        const char* name;
        int nCommand;
        std::function<void(CUpgradeDlgBase*)> raise; // makes the dialog show a box
        const char* text;                            // the box's text, when fixed
    };
    const Case cases[] = {
        {"refused file", ID_SOFT_UPGRADE,
         [&](CUpgradeDlgBase* pDlg) {
             pDlg->m_fnChooseFile = [&] { return wxString::FromUTF8(shortFile.c_str()); };
             PressTool(pDlg, pDlg->GetInfo().nOpenFile);
         },
         nullptr},
        {"adapter not back after the transfer", ID_FW_UPGRADE,
         [&](CUpgradeDlgBase* pDlg) {
             pDlg->m_fnChooseFile = [&] { return wxString::FromUTF8(image.c_str()); };
             PressTool(pDlg, pDlg->GetInfo().nOpenFile);
             // Makes the frame's reopen fail, so the box is the frame's "无法启动设备!" raised during
             // the dialog's transfer.
             linsim_fail_open(1); // the reopening after the transfer fails
             PressTool(pDlg, pDlg->GetInfo().nStart);
         },
         "无法启动设备!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        linsim_reset();
        frame->OnDeviceOpen();
        ASSERT_EQ(frame->m_bDeviceOpen, 1);
        bool bAnswered = false, bClosedByKey = false;
        GtkWindow* pBoxParent = nullptr;
        std::string strTitle, strText;
        ASSERT_TRUE(ClickAndRun(c.nCommand, [&](CUpgradeDlgBase* pDlg) {
            ASSERT_TRUE(XiActivate(pDlg));
            GtkWindow* pBox = nullptr;
            // Waits for a shown GTK message dialog that has the keyboard. It then records the
            // box's transient parent, title and text, and presses Return. The last lambda, given
            // with the 10000 limit, answers any shown box with OK.
            XiWhenReady user(
                [&] {
                    pBox = XiShownGtkWindow(GTK_TYPE_MESSAGE_DIALOG);
                    return pBox && XiHasKeyboard(pBox);
                },
                [&] {
                    pBoxParent = gtk_window_get_transient_for(pBox);
                    // gtk_window_get_title can return null, hence the guard.
                    strTitle = gtk_window_get_title(pBox) ? gtk_window_get_title(pBox) : "";
                    gchar* text = nullptr;
                    // The "text" property comes back as a new string, which is freed with g_free
                    // after copying.
                    g_object_get(pBox, "text", &text, nullptr);
                    strText = text ? text : "";
                    g_free(text);
                    bAnswered = XiKeyNow("Return");
                },
                10000,
                [&] {
                    if (GtkWindow* w = XiShownGtkWindow(GTK_TYPE_MESSAGE_DIALOG))
                        gtk_dialog_response(GTK_DIALOG(w), GTK_RESPONSE_OK);
                });
            // With the recorder removed the frame shows a real box. The recorder is put back once
            // the box is answered.
            auto recorder = frame->m_fnMessageBox;
            frame->m_fnMessageBox = nullptr; // the real box
            c.raise(pDlg);
            // The wait's result is not checked here; the assert on bAnswered below reports a box
            // that never came.
            WaitFor([&] { return bAnswered; });
            frame->m_fnMessageBox = recorder;
            // Cleared so later opens in this test and the next case succeed.
            linsim_fail_open(0);
            ASSERT_TRUE(bAnswered) << "no box came up";
            EXPECT_EQ(XiShownGtkWindow(GTK_TYPE_MESSAGE_DIALOG), nullptr) << "Return answered the box";
            EXPECT_EQ(strTitle, "Ostrel");
            if (c.text) {
                EXPECT_EQ(strText, c.text);
            }
            // The box's transient parent must be the dialog's GTK window, not the main frame's.
            EXPECT_EQ(pBoxParent, GTK_WINDOW(pDlg->GetHandle())) << "the box belongs to the dialog";
            ASSERT_TRUE(pDlg->IsModal());
            // The keyboard goes back to the box's parent, as a window
            // manager gives it; the next key is the dialog's.
            if (pBoxParent) {
                GdkWindow* gw = gtk_widget_get_window(GTK_WIDGET(pBoxParent));
                // Sets X input focus to the box's parent by hand, as a window manager would after
                // the box closes.
                XSetInputFocus(XiDisplay(), GDK_WINDOW_XID(gw), RevertToParent, CurrentTime);
                XiSettle();
            }
            XiKey("Escape");
            bClosedByKey = !pDlg->IsModal();
        }));
        EXPECT_TRUE(bClosedByKey) << "Escape after the box closes the dialog";
    }
}

// The hex view scrolls by rows: End, Page Down and Home from the keyboard
// reach every row of a large image (a million rows here; the view counts
// rows, not pixels, so an image of up to 4 GB scrolls the same way).
TEST_F(UpdateDialogsTest, HexViewScrollsToTheEndOfALargeImage)
{
    // 16 << 20 = 16,777,216 bytes make 1,048,576 rows of 16. The last row starts at 1048575 * 16 =
    // 0xFFFFF0.
    const std::string path = WriteImage("large.qxa", 16u << 20);
    frame->OnDeviceOpen();
    ASSERT_EQ(frame->m_bDeviceOpen, 1);
    ASSERT_TRUE(ClickAndRun(ID_SOFT_UPGRADE, [&](CUpgradeDlgBase* pDlg) {
        pDlg->m_fnChooseFile = [&] { return wxString::FromUTF8(path.c_str()); };
        PressTool(pDlg, ID_SOFTUPG_OPEN_FILE);
        CHexDumpView* pView = pDlg->GetHexView();
        ASSERT_EQ(pView->GetRowCount(), 1048576u);
        EXPECT_EQ(pView->GetCellText(1048575, 0), "00FFFFF0");
        ASSERT_TRUE(XiActivate(pDlg));
        // The click gives the rows window the keyboard, so the scroll keys reach the view.
        XiClickAt(pView->GetRowsWindow());
        EXPECT_EQ(pView->GetFirstVisibleRow(), 0u);
        XiKey("End");
        const uint64_t nEnd = pView->GetFirstVisibleRow();
        // End must bring the first visible row within the last 100 rows.
        EXPECT_GT(nEnd, 1048576u - 100) << "the last rows are in view";
        // Prior and Next are the X key names of Page Up and Page Down.
        XiKey("Prior");
        EXPECT_LT(pView->GetFirstVisibleRow(), nEnd);
        XiKey("Home");
        EXPECT_EQ(pView->GetFirstVisibleRow(), 0u);
        XiKey("Next");
        EXPECT_GT(pView->GetFirstVisibleRow(), 0u);
        XiKey("Down");
        XiKey("Up");
        // None of End, Home, Page Up/Down or the arrows closed the dialog.
        EXPECT_TRUE(pDlg->IsModal()) << "scroll keys do not close";
    }));
}

} // namespace

int main(int argc, char** argv)
{
    return RunFrameTests(argc, argv);
}

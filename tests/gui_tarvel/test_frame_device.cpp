// The main window with its device connection, end to end: the real
// application and interface library against the simulated adapter. Connect
// and disconnect by their keys, received traffic in the trace, pause and
// filter, the adapter pulled out, the parameter commands, and the settings
// kept from one window to the next (needs an X server).
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <wx/wx.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "BUSTraceListCtrl.h"
#include "FrameHarness.h"
#include "LinOpInfo.h"
#include "LinProtocol.h"
#include "MainFrm.h"
#include "MainRibbonBar.h"
#include "ProfileIni.h"
#include "FileReplace.h"
#include "Resource.h"
#include "TarvelApp.h"
#include "XInput.h"
#include "XTPControlMaskEdit.h"
#include "linsim.h"
#include "TestFiles.h"

namespace {

const uint8_t kIds[] = {0x01, 0x10, 0x3C};

void SetTraffic(int nPerSecond)
{
    linsim_set_traffic(nPerSecond, kIds, 3, 8);
}

// Sequence number the simulator writes into data bytes 0..3.
uint32_t SequenceOf(const CBUSTraceItem& row)
{
    return uint32_t(row.m_msg.byData[0]) | uint32_t(row.m_msg.byData[1]) << 8 |
           uint32_t(row.m_msg.byData[2]) << 16 | uint32_t(row.m_msg.byData[3]) << 24;
}

// Packets of one code written to the adapter since the log was cleared.
int CommandsWritten(uint8_t byCode)
{
    int n = 0;
    linsim_transfer t;
    for (int i = 0; linsim_get_transfer(i, &t) == 0; ++i)
        if (t.endpoint == LIN_EP_CMD_OUT && t.length > 0 && t.data[0] == byCode)
            ++n;
    return n;
}

// Waits until the simulator has generated n more frames.
bool WaitForFrames(uint32_t n)
{
    const uint32_t target = linsim_records_generated() + n;
    return WaitFor([target] { return linsim_records_generated() >= target; });
}

class DeviceFrameTest : public testing::Test {
protected:
    void SetUp() override
    {
        frame = Frame();
        ASSERT_NE(frame, nullptr);
        ASSERT_EQ(frame->m_bDeviceOpen, 0);
        linsim_reset();
        Messages().clear();
        frame->m_pSaveStatePane->SetText(wxString());
        frame->m_pTraceView->ClearList();
    }

    void TearDown() override
    {
        SetTraffic(0);
        if (frame->m_bDeviceOpen)
            frame->CloseDeviceForUpdate();
        ResetFrameControls(frame);
        frame->m_pSaveStatePane->SetText(wxString());
        Pump();
    }

    // Connect by F5 as the frame's shortcut table delivers it.
    void Connect()
    {
        ASSERT_EQ(PressShortcut(frame, KeyDown(WXK_F5)), ID_DEVICE_OPEN);
        ASSERT_EQ(frame->m_bDeviceOpen, 1);
        ASSERT_FALSE(Messages().empty());
        ASSERT_EQ(Messages().back(), U8("成功启动设备!"));
    }

    // The device commands' enable state: connect, then the four that need
    // an open adapter.
    void ExpectCommands(bool bOpen)
    {
        EXPECT_EQ(IsEnabledByUpdate(frame, ID_DEVICE_OPEN), !bOpen);
        for (int id : {ID_DEVICE_CLOSE, ID_QUICK_SET, ID_DETECT_BAUD, ID_SET_RESISTOR})
            EXPECT_EQ(IsEnabledByUpdate(frame, id), bOpen) << id;
        frame->UpdateWindowUI(wxUPDATE_UI_RECURSE);
        EXPECT_EQ(frame->GetTabRowButton(ID_DEVICE_OPEN)->IsEnabled(), !bOpen);
        EXPECT_EQ(frame->GetTabRowButton(ID_DEVICE_CLOSE)->IsEnabled(), bOpen);
    }

    CMainFrame* frame = nullptr;
};

// ---- connect, trace, disconnect ----

TEST_F(DeviceFrameTest, F5ConnectsTrafficFillsTheTraceF6Disconnects)
{
    SetTraffic(500);
    frame->m_pComboBaud->SetValue("");

    // A real F5 key press on the window.
    ASSERT_TRUE(XiActivate(frame));
    XiFocus(frame->m_pTraceView->GetListCtrl());
    ASSERT_TRUE(XiKey("F5"));
    ASSERT_TRUE(WaitFor([this] { return frame->m_bDeviceOpen == 1; }));
    ASSERT_EQ(Messages().size(), 1u);
    EXPECT_EQ(Messages()[0], U8("成功启动设备!"));
    // The adapter runs with the ribbon's values; the empty baud box reads 9600.
    EXPECT_EQ(linsim_bus_running(), 1);
    EXPECT_EQ(linsim_work_mode(), LIN_MODE_LISTEN);
    EXPECT_EQ(linsim_baud(), 9600u);
    EXPECT_EQ(linsim_vres(), LIN_VRES_NONE);
    EXPECT_EQ(frame->m_pComboBaud->GetValue(), "9600");
    EXPECT_EQ(frame->m_RecvThread.bRunning, 1);
    EXPECT_EQ(frame->m_MonitorThread.bRunning, 1);
    ExpectCommands(true);

    // Received frames become rows, in order and without gaps, and the list
    // window shows them.
    ASSERT_TRUE(WaitFor([this] { return frame->m_pTraceView->GetTraceCount() >= 40; }));
    const std::vector<CBUSTraceItem> rows = TraceRows(frame);
    for (size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(i);
        const CBUSTraceItem& r = rows[i];
        EXPECT_EQ(r.m_strIndex, std::to_string(i));
        EXPECT_FALSE(r.m_strTime.empty());
        EXPECT_EQ(r.m_strDirection, "接收");
        EXPECT_TRUE(r.m_strPID == "0x01" || r.m_strPID == "0x10" || r.m_strPID == "0x3C") << r.m_strPID;
        EXPECT_EQ(r.m_strLength, "0x8");
        EXPECT_EQ(r.m_strData.size(), 24u);
        EXPECT_EQ(r.m_strChecksum.size(), 4u);
        EXPECT_EQ(r.m_bSend, 0);
        if (i > 0) {
            EXPECT_EQ(SequenceOf(r), SequenceOf(rows[i - 1]) + 1);
        }
    }
    CBUSTraceListCtrl* pList = frame->m_pTraceView->GetListCtrl();
    EXPECT_TRUE(WaitFor([pList] { return pList->GetItemCount() >= 40; }));
    EXPECT_EQ(pList->GetItemText(0, TRACE_COL_DIRECTION), U8("接收"));

    // F5 again while connected does nothing.
    EXPECT_EQ(PressShortcut(frame, KeyDown(WXK_F5)), ID_DEVICE_OPEN);
    EXPECT_EQ(Messages().size(), 1u);
    EXPECT_EQ(linsim_open_handles(), 1);

    // F6: threads, bus and adapter stop; the trace stays as it is.
    EXPECT_EQ(PressShortcut(frame, KeyDown(WXK_F6)), ID_DEVICE_CLOSE);
    EXPECT_EQ(frame->m_bDeviceOpen, 0);
    ASSERT_EQ(Messages().size(), 2u);
    EXPECT_EQ(Messages()[1], U8("成功关闭设备!"));
    EXPECT_EQ(frame->m_RecvThread.bRunning, 0);
    EXPECT_EQ(frame->m_MonitorThread.bRunning, 0);
    EXPECT_EQ(linsim_bus_running(), 0);
    EXPECT_EQ(linsim_open_handles(), 0);
    ExpectCommands(false);
    const int nRows = frame->m_pTraceView->GetTraceCount();
    Pump(30);
    EXPECT_EQ(frame->m_pTraceView->GetTraceCount(), nRows);
}

TEST_F(DeviceFrameTest, NoAdapterGivesTheFailureMessageAndStaysClosed)
{
    linsim_set_adapter_count(0);
    EXPECT_EQ(PressShortcut(frame, KeyDown(WXK_F5)), ID_DEVICE_OPEN);
    ASSERT_EQ(Messages().size(), 1u);
    EXPECT_EQ(Messages()[0], U8("无法启动设备!"));
    EXPECT_EQ(frame->m_bDeviceOpen, 0);
    EXPECT_EQ(frame->m_RecvThread.bRunning, 0);
    EXPECT_EQ(frame->m_MonitorThread.bRunning, 0);
    ExpectCommands(false);
}

// ---- pause and filter ----

TEST_F(DeviceFrameTest, PauseDropsFramesAndTheFilterPassesOnlyMatchingIdentifiers)
{
    // Paused before the connect: the connect's thread start clears the flag
    // and the check box with it.
    PressShortcut(frame, KeyDown(WXK_F3));
    ASSERT_TRUE(frame->m_pCheckPause->GetValue());
    SetTraffic(1000);
    Connect();
    EXPECT_EQ(frame->m_bPauseTrace, 0);
    EXPECT_EQ(frame->m_nOptionCheck[ID_OPTION_PAUSE], 0);
    EXPECT_FALSE(frame->m_pCheckPause->GetValue());
    ASSERT_TRUE(WaitFor([this] { return frame->m_pTraceView->GetTraceCount() >= 10; }));

    // F3: nothing more is traced while paused; the box shows it.
    EXPECT_EQ(PressShortcut(frame, KeyDown(WXK_F3)), ID_TOGGLE_PAUSE);
    EXPECT_EQ(frame->m_bPauseTrace, 1);
    EXPECT_TRUE(frame->m_pCheckPause->GetValue());
    ASSERT_TRUE(WaitForFrames(10)); // a batch under way when the key came has ended
    const int nPaused = frame->m_pTraceView->GetTraceCount();
    ASSERT_TRUE(WaitForFrames(100));
    EXPECT_EQ(frame->m_pTraceView->GetTraceCount(), nPaused);

    // F3 again: tracing goes on.
    PressShortcut(frame, KeyDown(WXK_F3));
    EXPECT_EQ(frame->m_bPauseTrace, 0);
    EXPECT_FALSE(frame->m_pCheckPause->GetValue());
    EXPECT_TRUE(WaitFor([&] { return frame->m_pTraceView->GetTraceCount() >= nPaused + 20; }));

    // Ctrl+F with the boxes' mask and identifier.
    const struct {
        const char* pMask;
        const char* pID;
        std::set<std::string> pids;
    } cases[] = {
        {"FF", "10", {"0x10"}},        // exactly 0x10
        {"30", "FF", {"0x10", "0x3C"}}, // identifier FF: bit 4 or 5 set
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.pMask) + "/" + c.pID);
        frame->m_pEditFilterMask->SetEditText(c.pMask);
        frame->m_pEditFilterID->SetEditText(c.pID);
        EXPECT_EQ(PressShortcut(frame, KeyDown('F', true)), ID_TOGGLE_FILTER);
        EXPECT_EQ(frame->m_bFilterOn, 1);
        EXPECT_TRUE(frame->m_pCheckFilter->GetValue());
        ASSERT_TRUE(WaitForFrames(10));
        frame->m_pTraceView->ClearList();
        ASSERT_TRUE(WaitFor([this] { return frame->m_pTraceView->GetTraceCount() >= 30; }));
        std::set<std::string> seen;
        for (const CBUSTraceItem& r : TraceRows(frame))
            seen.insert(r.m_strPID);
        EXPECT_EQ(seen, c.pids);
        PressShortcut(frame, KeyDown('F', true));
        EXPECT_EQ(frame->m_bFilterOn, 0);
    }
}

// ---- the adapter pulled out ----

TEST_F(DeviceFrameTest, RemovedAdapterIsReportedInTheStatusBarOnceAndCloses)
{
    SetTraffic(200);
    Connect();
    ASSERT_TRUE(WaitFor([this] { return frame->m_pTraceView->GetTraceCount() >= 5; }));
    const size_t nMessages = Messages().size();

    linsim_clear_log();
    linsim_unplug(0);
    ASSERT_TRUE(WaitFor([this] { return frame->m_bDeviceOpen == 0; }));
    EXPECT_EQ(frame->m_pSaveStatePane->GetText(), U8("设备断开"));
    EXPECT_EQ(Messages().size(), nMessages); // no message box
    EXPECT_EQ(frame->m_RecvThread.bRunning, 0);
    EXPECT_EQ(frame->m_MonitorThread.bRunning, 0);
    EXPECT_EQ(linsim_open_handles(), 0);
    ExpectCommands(false);

    // Reports still queued find nothing to close: the adapter was closed
    // once, and a report of an earlier connection changes nothing at all.
    for (int i = 0; i < 3; ++i)
        PostDeviceLost(frame, static_cast<int>(frame->m_Device.GetConnection()));
    Pump(30);
    EXPECT_EQ(CommandsWritten(LIN_CMD_STOP_BUS), 1);
    EXPECT_EQ(frame->m_bDeviceOpen, 0);
    EXPECT_EQ(Messages().size(), nMessages);
    frame->m_pSaveStatePane->SetText(wxString());
    PostDeviceLost(frame, static_cast<int>(frame->m_Device.GetConnection()) - 1);
    Pump(30);
    EXPECT_TRUE(frame->m_pSaveStatePane->GetText().empty());

    // Plugged in again, F5 connects and frames flow again.
    linsim_plug(0);
    Connect();
    frame->m_pTraceView->ClearList();
    EXPECT_TRUE(WaitFor([this] { return frame->m_pTraceView->GetTraceCount() >= 5; }));
}

// ---- parameter commands ----

TEST_F(DeviceFrameTest, BaudDetectionWritesTheDetectedRateIntoTheBaudBox)
{
    Connect();
    linsim_set_bus_baud(10400);
    frame->m_pComboWorkMode->SetSelection(1);
    EXPECT_EQ(PressShortcut(frame, KeyDown('B', true)), ID_DETECT_BAUD);
    ASSERT_EQ(Messages().back(), U8("设置成功!"));
    ASSERT_TRUE(WaitFor([this] { return frame->m_pComboBaud->GetValue() == "10400"; }))
        << frame->m_pComboBaud->GetValue();
    EXPECT_EQ(frame->m_pComboWorkMode->GetSelection(), 0);
    EXPECT_EQ(frame->m_bDetectBaud, 0);
    // The detected rate is a text in the box: the selected entry stays.
    EXPECT_EQ(frame->m_pComboBaud->GetSelection(), 3);
    // The report is not a row of the trace, and the rate is not sent.
    Pump(30);
    EXPECT_EQ(frame->m_pTraceView->GetTraceCount(), 0);
    EXPECT_EQ(linsim_baud(), 9600u);

    // Ctrl+E applies what the boxes now show.
    EXPECT_EQ(PressShortcut(frame, KeyDown('E', true)), ID_QUICK_SET);
    EXPECT_EQ(Messages().back(), U8("设置成功!"));
    EXPECT_EQ(linsim_work_mode(), LIN_MODE_LISTEN);
    EXPECT_EQ(linsim_baud(), 10400u);
}

TEST_F(DeviceFrameTest, QuickSetAndResistorReachTheAdapter)
{
    Connect();
    frame->m_pComboWorkMode->SetSelection(2);
    frame->m_pComboBaud->SetValue("150000");
    EXPECT_EQ(PressShortcut(frame, KeyDown('E', true)), ID_QUICK_SET);
    EXPECT_EQ(Messages().back(), U8("设置成功!"));
    EXPECT_EQ(linsim_work_mode(), LIN_MODE_SLAVE);
    EXPECT_EQ(linsim_baud(), 100000u);

    frame->m_pComboRes->SetSelection(3);
    EXPECT_EQ(PressShortcut(frame, KeyDown('R', true)), ID_SET_RESISTOR);
    EXPECT_EQ(Messages().back(), U8("设置成功!"));
    EXPECT_EQ(linsim_vres(), LIN_VRES_4K7);
}

// ---- settings and the end of a window ----

// A second main window, as the program would build it on its next start.
CMainFrame* NewFrame()
{
    auto* pFrame = new CMainFrame();
    RecordMessages(pFrame);
    if (!pFrame->Create()) {
        pFrame->Destroy();
        return nullptr;
    }
    pFrame->InitialUpdateFrame();
    return pFrame;
}

TEST_F(DeviceFrameTest, SettingsSavedOnCloseAreLoadedByTheNextWindow)
{
    const std::string file = AppFolder() + "AppInfo/LINInfo.ini";
    std::filesystem::create_directories(AppFolder() + "AppInfo");
    {
        std::ofstream out(file);
        out << "[TxInfo]\nTxData=0011\n";
    }

    CMainFrame* pFirst = NewFrame();
    ASSERT_NE(pFirst, nullptr);
    pFirst->OnOptionCheck(ID_OPTION_AUTOSCROLL); // off
    pFirst->OnOptionCheck(ID_OPTION_SHOWSEND);   // off
    pFirst->m_pEditFilterMask->SetEditText("0F");
    pFirst->m_pEditFilterID->SetEditText("03");
    pFirst->OnOptionCheck(ID_OPTION_FILTER);     // on with 0F / 03
    pFirst->m_pComboWorkMode->SetSelection(2);
    pFirst->m_pComboBaud->SetValue("10400");
    pFirst->m_pComboRes->SetSelection(4);
    pFirst->Close(true);
    t_LinOpInfo saved = pFirst->m_LinOpInfoSave;
    LinOpInfoCheck(saved); // what a load makes of it
    Pump(20);

    // The record went into its own section; the other section stayed.
    const std::string text = ReadAll(file);
    EXPECT_NE(text.find("[TxInfo]\nTxData=0011\n"), std::string::npos) << text;
    EXPECT_NE(text.find("[MainOpInfo]"), std::string::npos) << text;

    CMainFrame* pNext = NewFrame();
    ASSERT_NE(pNext, nullptr);
    EXPECT_EQ(pNext->m_nOptionCheck[ID_OPTION_AUTOSCROLL], 0);
    EXPECT_EQ(pNext->m_nOptionCheck[ID_OPTION_PAUSE], 0);
    EXPECT_EQ(pNext->m_nOptionCheck[ID_OPTION_SHOWSEND], 0);
    EXPECT_EQ(pNext->m_nOptionCheck[ID_OPTION_FILTER], 1);
    EXPECT_EQ(pNext->m_bAutoScroll, 0);
    EXPECT_EQ(pNext->m_bShowSend, 0);
    EXPECT_EQ(pNext->m_bFilterOn, 1);
    EXPECT_FALSE(pNext->m_pCheckAutoScroll->GetValue());
    EXPECT_FALSE(pNext->m_pCheckShowSend->GetValue());
    EXPECT_TRUE(pNext->m_pCheckFilter->GetValue());
    EXPECT_FALSE(pNext->m_pTraceView->GetListCtrl()->GetAutoScroll());
    EXPECT_EQ(pNext->m_pEditFilterMask->GetEditText(), "0F");
    EXPECT_EQ(pNext->m_pEditFilterID->GetEditText(), "03");
    EXPECT_EQ(pNext->m_byFilterMask, 0x0F);
    EXPECT_EQ(pNext->m_byFilterID, 0x03);
    EXPECT_EQ(pNext->m_pComboWorkMode->GetSelection(), 2);
    EXPECT_EQ(pNext->m_pComboBaud->GetValue(), "10400");
    EXPECT_EQ(pNext->m_pComboRes->GetSelection(), 4);
    EXPECT_EQ(g_LinInitConfig.nMode, 2);
    EXPECT_EQ(g_LinInitConfig.dwBaud, 10400u);
    EXPECT_EQ(g_LinInitConfig.nVRes, 4);
    EXPECT_EQ(std::memcmp(&pNext->m_LinOpInfoLoad, &saved, sizeof saved), 0);
    EXPECT_TRUE(Messages().empty());
    pNext->Destroy();
    Pump(20);

    // The main window's own file is not left behind for the next test.
    std::filesystem::remove(file);
}

// The baud box keeps its selected entry apart from its text: what a start
// shows for a stored (entry, rate), and what its close writes back.
TEST_F(DeviceFrameTest, StoredBaudEntryAndRateThroughLoadAndClose)
{
    struct Case {
        uint32_t dwEntry;
        int32_t nRate;
        const char* shown;   // the box's text after the load
        uint32_t dwWritten;  // the entry written on close
        int32_t nWritten;    // the rate written on close
    };
    const Case cases[] = {
        {3, 10400, "10400", 3, 10400},
        {4, 10400, "19200", 4, 19200},
        {9, 9600, "9600", 3, 9600},
        {0, 1200, "1200", 0, 1200},
        {5, 38400, "38400", 5, 38400},
        {0xFFFFFFFFu, 10400, "10400", 3, 10400},
        {2, 2400, "4800", 2, 4800},
    };
    const std::string file = AppFolder() + "AppInfo/LINInfo.ini";
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "entry " << c.dwEntry << ", rate " << c.nRate);
        std::filesystem::create_directories(AppFolder() + "AppInfo");
        t_LinOpInfo stored = LinOpInfoDefault();
        stored.dwBaudEntry = c.dwEntry;
        stored.nBaud = c.nRate;
        ASSERT_TRUE(WritePrivateProfileStruct(LIN_OPINFO_SECTION, LIN_OPINFO_KEY, &stored, sizeof stored, file));

        CMainFrame* pFrame = NewFrame();
        ASSERT_NE(pFrame, nullptr);
        Pump(5);
        EXPECT_EQ(pFrame->m_pComboBaud->GetValue(), c.shown);
        EXPECT_EQ(g_LinInitConfig.dwBaud, static_cast<uint32_t>(c.nRate));
        pFrame->Close(true);
        EXPECT_EQ(pFrame->m_LinOpInfoSave.dwBaudEntry, c.dwWritten);
        EXPECT_EQ(pFrame->m_LinOpInfoSave.nBaud, c.nWritten);
        Pump(20);

        t_LinOpInfo written;
        ASSERT_TRUE(GetPrivateProfileStruct(LIN_OPINFO_SECTION, LIN_OPINFO_KEY, &written, sizeof written, file));
        EXPECT_EQ(written.dwBaudEntry, c.dwWritten);
        EXPECT_EQ(written.nBaud, c.nWritten);
        // The next start shows the same again.
        CMainFrame* pNext = NewFrame();
        ASSERT_NE(pNext, nullptr);
        EXPECT_EQ(pNext->m_pComboBaud->GetValue(), c.shown);
        EXPECT_EQ(pNext->m_pComboBaud->GetSelection(), static_cast<int>(c.dwWritten));
        pNext->Destroy();
        Pump(20);
        std::filesystem::remove(file);
    }
    EXPECT_TRUE(Messages().empty());
}

// A rate written into the box after the start (as a baud detection does)
// leaves the entry: the close writes the entry and the new rate.
TEST_F(DeviceFrameTest, WrittenRateKeepsTheSelectedEntryForTheClose)
{
    const std::string file = AppFolder() + "AppInfo/LINInfo.ini";
    std::filesystem::remove(file);
    CMainFrame* pFrame = NewFrame();
    ASSERT_NE(pFrame, nullptr);
    pFrame->m_pComboBaud->SetSelection(4);
    pFrame->SetBaudText("10400");
    Pump(5);
    EXPECT_EQ(pFrame->m_pComboBaud->GetSelection(), 4);
    pFrame->Close(true);
    EXPECT_EQ(pFrame->m_LinOpInfoSave.dwBaudEntry, 4u);
    EXPECT_EQ(pFrame->m_LinOpInfoSave.nBaud, 10400);
    Pump(20);
    std::filesystem::remove(file);
}

TEST_F(DeviceFrameTest, ClosingWhileConnectedStopsTheBusAndClosesTheAdapter)
{
    CMainFrame* pOther = NewFrame();
    ASSERT_NE(pOther, nullptr);
    SetTraffic(500);
    ASSERT_TRUE(pOther->RunCommand(ID_DEVICE_OPEN));
    ASSERT_EQ(pOther->m_bDeviceOpen, 1);
    ASSERT_TRUE(WaitFor([pOther] { return pOther->m_pTraceView->GetTraceCount() >= 5; }));
    pOther->Close(true);
    EXPECT_EQ(pOther->m_RecvThread.bRunning, 0);
    EXPECT_EQ(pOther->m_MonitorThread.bRunning, 0);
    EXPECT_EQ(pOther->m_bDeviceOpen, 0);
    EXPECT_EQ(linsim_bus_running(), 0);
    EXPECT_EQ(linsim_open_handles(), 0);
    EXPECT_EQ(Messages().size(), 1u); // the connect's; closing shows none
    Pump(20);
    std::filesystem::remove(AppFolder() + "AppInfo/LINInfo.ini");
}

// An installed program (its folder cannot be written; here it does not
// even exist) keeps its settings in the user's configuration folder, and
// its close saves them there without a message.
TEST_F(DeviceFrameTest, InstalledProgramKeepsItsSettingsInTheConfigFolder)
{
    CTarvelApp* pApp = GetTarvelApp();
    ASSERT_NE(pApp, nullptr);
    const wxString savedFolder = pApp->m_strAppFolder;
    const std::string config = AppFolder() + "config";
    const char* oldXdg = std::getenv("XDG_CONFIG_HOME");
    const std::string savedXdg = oldXdg ? oldXdg : "";
    setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    pApp->m_strAppFolder = wxString::FromUTF8(AppFolder() + "no-such-folder/");

    const std::string expect = config + "/Tarvel/AppInfo/LINInfo.ini";
    CMainFrame* pFrame = NewFrame();
    ASSERT_NE(pFrame, nullptr);
    EXPECT_EQ(pFrame->GetSettingsFile(), expect);
    pFrame->m_pComboBaud->SetSelection(5);
    pFrame->Close(true);
    Pump(20);
    EXPECT_TRUE(Messages().empty());
    t_LinOpInfo written;
    ASSERT_TRUE(GetPrivateProfileStruct(LIN_OPINFO_SECTION, LIN_OPINFO_KEY, &written, sizeof written, expect));
    EXPECT_EQ(written.dwBaudEntry, 5u);
    EXPECT_FALSE(std::filesystem::exists(AppFolder() + "no-such-folder"));

    // The next start reads them from there.
    CMainFrame* pNext = NewFrame();
    ASSERT_NE(pNext, nullptr);
    EXPECT_EQ(pNext->m_pComboBaud->GetValue(), "38400");
    pNext->Destroy();
    Pump(20);

    pApp->m_strAppFolder = savedFolder;
    if (oldXdg)
        setenv("XDG_CONFIG_HOME", savedXdg.c_str(), 1);
    else
        unsetenv("XDG_CONFIG_HOME");
    std::filesystem::remove_all(config);
}

// The program in a sticky shared folder, where another user planted
// "AppInfo" as a link to a folder of theirs whose LINInfo.ini names root's
// file: the start names the link and why and keeps the built-in values, the
// close writes nothing, and root's file stays as it was.
TEST_F(DeviceFrameTest, ASettingsFolderPlantedByAnotherUserIsNotUsed)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to give files to other users: a planted settings folder is not checked here";
    constexpr uid_t kOther = 4242;
    CTarvelApp* pApp = GetTarvelApp();
    ASSERT_NE(pApp, nullptr);
    const wxString savedFolder = pApp->m_strAppFolder;
    const std::string shared = AppFolder() + "shared/";
    const std::string theirs = AppFolder() + "theirs";
    const std::string victim = AppFolder() + "victim.ini";
    std::filesystem::create_directories(shared);
    ASSERT_EQ(chmod(shared.c_str(), 01777), 0);
    std::filesystem::create_directories(theirs);
    ASSERT_EQ(chown(theirs.c_str(), kOther, kOther), 0);
    t_LinOpInfo stored = LinOpInfoDefault();
    stored.dwBaudEntry = 5;
    const std::string before = "[MainOpInfo]\r\nLINOpInfo=" + ProfileEncodeStruct(&stored, sizeof stored) + "\r\n";
    WriteAll(victim, before);
    ASSERT_EQ(chmod(victim.c_str(), 0600), 0);
    struct stat victimBefore {};
    ASSERT_EQ(stat(victim.c_str(), &victimBefore), 0);
    std::filesystem::create_symlink(victim, theirs + "/LINInfo.ini");
    ASSERT_EQ(lchown((theirs + "/LINInfo.ini").c_str(), kOther, kOther), 0);
    std::filesystem::create_symlink(theirs, shared + "AppInfo");
    ASSERT_EQ(lchown((shared + "AppInfo").c_str(), kOther, kOther), 0);
    pApp->m_strAppFolder = wxString::FromUTF8(shared);

    const std::string file = shared + "AppInfo/LINInfo.ini";
    const std::string why = shared + "AppInfo：" + kReasonForeignLink;
    CMainFrame* pFrame = NewFrame();
    ASSERT_NE(pFrame, nullptr);
    EXPECT_EQ(pFrame->GetSettingsFile(), file);
    ASSERT_TRUE(WaitFor([] { return !Messages().empty(); }));
    EXPECT_EQ(Messages()[0], wxString::FromUTF8(ProfileFileMessage(LIN_TEXT_SETTINGS_NOT_READ, file, why)));
    EXPECT_EQ(pFrame->m_pComboBaud->GetValue(), "9600");
    pFrame->m_pComboBaud->SetSelection(4);
    pFrame->Close(true);
    Pump(20);
    ASSERT_EQ(Messages().size(), 2u);
    EXPECT_EQ(Messages()[1], wxString::FromUTF8(ProfileFileMessage(LIN_TEXT_SETTINGS_NOT_SAVED, file, why)));
    struct stat victimAfter {};
    ASSERT_EQ(stat(victim.c_str(), &victimAfter), 0);
    EXPECT_EQ(victimAfter.st_ino, victimBefore.st_ino);
    EXPECT_EQ(ReadAll(victim), before);
    EXPECT_EQ(std::filesystem::directory_iterator(theirs)->path().filename(), "LINInfo.ini");

    pApp->m_strAppFolder = savedFolder;
    std::filesystem::remove_all(shared);
    std::filesystem::remove_all(theirs);
    std::filesystem::remove(victim);
}

TEST_F(DeviceFrameTest, SettingsFileThatCannotBeWrittenIsReported)
{
    // "AppInfo" is a file: the settings cannot be written.
    std::filesystem::remove_all(AppFolder() + "AppInfo");
    std::ofstream(AppFolder() + "AppInfo") << "x";
    CMainFrame* pFrame = NewFrame();
    ASSERT_NE(pFrame, nullptr);
    pFrame->Close(true);
    ASSERT_EQ(Messages().size(), 1u);
    EXPECT_TRUE(Messages()[0].StartsWith(U8("无法保存设置文件!"))) << Messages()[0];
    Pump(20);
    std::filesystem::remove(AppFolder() + "AppInfo");
}

} // namespace

int main(int argc, char** argv)
{
    return RunFrameTests(argc, argv);
}

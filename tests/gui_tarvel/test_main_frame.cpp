// The main window as the program builds it: the application object starts it
// the way the program's entry does, then the tests look at the ribbon, the
// status bar, the commands, shortcuts, options and looks (needs an X server).
#include <gtest/gtest.h>

#include <wx/aui/auibook.h>
#include <wx/ribbon/art.h>
#include <wx/ribbon/page.h>
#include <wx/ribbon/panel.h>
#include <wx/wx.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include "BUSTraceListCtrl.h"
#include "DeviceConnection.h"
#include "FrameHarness.h"
#include "MainFrm.h"
#include "MainRibbonBar.h"
#include "Resource.h"
#include "TarvelApp.h"
#include "TarvelView.h"
#include "XTPControlMaskEdit.h"

namespace {

// Appends n rows to the trace view, each built from a zeroed LIN frame with length 1 and an ID
// equal to the row index. The cast to uint8_t wraps indexes above 255, so the 1000 rows added
// later reuse IDs (row 256 gets ID 0). Tests rely only on the row count, not on the IDs being
// distinct.
void AddRows(CBUSTraceListView* pView, int n)
{
    for (int i = 0; i < n; ++i) {
        CBUSTraceItem row;
        // Zero-initialising the message leaves every field except ID and length at 0, so the rows
        // differ only by ID.
        tLinMsg msg = {};
        msg.byID = static_cast<uint8_t>(i);
        msg.byLen = 1;
        row.SetFrame(msg, false);
        pView->AddItem(row);
    }
}

// Everything a refused command could have changed.
struct FrameState {
    int bDeviceOpen, bAutoScroll, bPause, bShowSend, bFilterOn;
    // Option slots 131 to 134 of m_nOptionCheck in order, stored at index id - 131 (slot 133 goes
    // to checks[2]).
    int checks[4];
    int nTraceRows;
    // Counting top-level windows makes a dialog or message window opened by a refused command show
    // up as a difference.
    size_t nTopWindows;
    int nAppLook;
    // Text of the save-state pane in the status bar.
    wxString strPane;

    // Reads each field straight from the frame, so m_pTraceView and m_pSaveStatePane must already
    // exist; the fixture only calls it after checking that the frame is created.
    static FrameState Of(CMainFrame* f)
    {
        FrameState s{};
        s.bDeviceOpen = f->m_bDeviceOpen;
        s.bAutoScroll = f->m_bAutoScroll;
        s.bPause = f->m_bPauseTrace;
        s.bShowSend = f->m_bShowSend;
        s.bFilterOn = f->m_bFilterOn;
        for (int id = 131; id <= 134; ++id)
            s.checks[id - 131] = f->m_nOptionCheck[id];
        s.nTraceRows = f->m_pTraceView->GetTraceCount();
        s.nTopWindows = wxTopLevelWindows.GetCount();
        s.nAppLook = f->m_nAppLook;
        s.strPane = f->m_pSaveStatePane->GetText();
        return s;
    }
    // Two snapshots are equal only when every field matches, so one flipped flag, one extra trace
    // row or one changed pane text makes a test fail.
    bool operator==(const FrameState& o) const
    {
        return bDeviceOpen == o.bDeviceOpen && bAutoScroll == o.bAutoScroll && bPause == o.bPause &&
               bShowSend == o.bShowSend && bFilterOn == o.bFilterOn && std::equal(checks, checks + 4, o.checks) &&
               nTraceRows == o.nTraceRows && nTopWindows == o.nTopWindows && nAppLook == o.nAppLook &&
               strPane == o.strPane;
    }
};

// Each test gets the frame from Frame() and a start snapshot. TearDown puts the four option slots,
// the connection flag and the enable state back afterwards.
class MainFrameTest : public testing::Test {
protected:
    void SetUp() override
    {
        frame = Frame();
        // ASSERT stops the test here, so no test body runs against a missing or half-created
        // frame.
        ASSERT_NE(frame, nullptr);
        ASSERT_TRUE(frame->IsCreated());
        // Taken before the test body, so TearDown can compare the option slots against their
        // values from before the test.
        start = FrameState::Of(frame);
    }
    void TearDown() override
    {
        // Put the options back the way each test found them.
        for (int id = 131; id <= 134; ++id)
            if (frame->m_nOptionCheck[id] != start.checks[id - 131])
                frame->OnOptionCheck(id);
        // The connection flag is cleared directly, because tests set it without real hardware. The
        // recursive update pass that follows brings the controls' enabled state back in line with
        // it.
        frame->m_bDeviceOpen = 0;
        frame->UpdateWindowUI(wxUPDATE_UI_RECURSE);
        // Lets events queued by the test or by the update pass run before the next test starts.
        Pump();
    }

    // Answers whether the update handler for nID would enable that command in the current frame
    // state.
    bool Enabled(int nID) { return IsEnabledByUpdate(frame, nID); }

    CMainFrame* frame = nullptr;
    FrameState start;
};

// ---- start-up ----

TEST_F(MainFrameTest, StartsWithTitleViewAndTrace)
{
    EXPECT_EQ(frame->GetTitle(), "Ostrel");
    EXPECT_TRUE(frame->IsShown());
    CTarvelView* pView = frame->GetView();
    ASSERT_NE(pView, nullptr);
    wxAuiNotebook* pTabs = pView->m_wndTabControl;
    ASSERT_NE(pTabs, nullptr);
    // The tab control sits at the bottom of the view and holds a single page, which is the frame's
    // own trace view.
    EXPECT_EQ(pTabs->GetId(), 100);
    EXPECT_TRUE(pTabs->HasFlag(wxAUI_NB_BOTTOM));
    ASSERT_EQ(pTabs->GetPageCount(), 1u);
    EXPECT_EQ(pTabs->GetPageText(0), U8("数据跟踪"));
    EXPECT_EQ(pTabs->GetPage(0), static_cast<wxWindow*>(frame->m_pTraceView));
    EXPECT_EQ(frame->m_pTabCtrl, pTabs);
    ASSERT_NE(frame->m_pTraceView, nullptr);
    // The list's auto-scroll setting follows the frame's flag from the start, not only after a
    // toggle.
    EXPECT_EQ(frame->m_pTraceView->GetListCtrl()->GetAutoScroll(), frame->m_bAutoScroll != 0);
    // The view fills the client area below the ribbon.
    const wxSize client = frame->GetClientSize();
    // Equal width plus a bottom edge on the client height means the view stretches from its top,
    // below the ribbon, to the bottom of the client area.
    EXPECT_EQ(pView->GetSize().GetWidth(), client.GetWidth());
    EXPECT_EQ(pView->GetPosition().y + pView->GetSize().GetHeight(), client.GetHeight());

    // It keeps filling it when the window is resized.
    const wxSize saved = frame->GetSize();
    // After SetSize the new layout may not be applied yet. WaitFor polls until view and tabs match
    // the new client area, and the checks after it repeat each condition so a failure names the
    // one that did not hold.
    frame->SetSize(wxSize(900, 600));
    EXPECT_TRUE(WaitFor([&] {
        const wxSize c = frame->GetClientSize();
        return pView->GetSize().GetWidth() == c.GetWidth() &&
               pView->GetPosition().y + pView->GetSize().GetHeight() == c.GetHeight() &&
               pTabs->GetSize() == pView->GetClientSize();
    }));
    EXPECT_EQ(pView->GetSize().GetWidth(), frame->GetClientSize().GetWidth());
    EXPECT_EQ(pView->GetPosition().y + pView->GetSize().GetHeight(), frame->GetClientSize().GetHeight());
    EXPECT_EQ(pTabs->GetSize(), pView->GetClientSize());
    // Restores the size the other tests expect; Pump(20) lets the restored layout settle.
    frame->SetSize(saved);
    Pump(20);
}

TEST_F(MainFrameTest, MembersHoldTheirStartValues)
{
    EXPECT_EQ(frame->m_bDeviceOpen, 0);
    // Slots 131 and 134 start at 1 and 0, the same as m_bAutoScroll and m_bFilterOn, whose check
    // boxes are ribbon controls 131 and 134.
    EXPECT_EQ(frame->m_nOptionCheck[131], 1);
    EXPECT_EQ(frame->m_nOptionCheck[132], 0);
    EXPECT_EQ(frame->m_nOptionCheck[133], 1);
    EXPECT_EQ(frame->m_nOptionCheck[134], 0);
    EXPECT_EQ(frame->m_bAutoScroll, 1);
    EXPECT_EQ(frame->m_bPauseTrace, 0);
    EXPECT_EQ(frame->m_bShowSend, 1);
    EXPECT_EQ(frame->m_bFilterOn, 0);
    // Filter mask 0xFF and ID 0x00 are the start values that FilterTakesTheBoxesOnlyWhenSwitched
    // writes back into the edit boxes at its end.
    EXPECT_EQ(frame->m_byFilterMask, 0xFF);
    EXPECT_EQ(frame->m_byFilterID, 0x00);
    EXPECT_EQ(frame->m_bDetectBaud, 0);
    EXPECT_EQ(frame->m_bRTSave, 0);
    EXPECT_EQ(frame->m_nRTRows, 0u);
    EXPECT_EQ(frame->m_bRTDirty, 0);
    EXPECT_EQ(frame->m_bSaveRunning, 0);
    EXPECT_EQ(frame->m_bRTThreadRunning, 0);
    EXPECT_TRUE(frame->m_strRTPath.empty());
    // 215 is the first of the four looks 215 to 218 that LooksSwitchTheRibbonColours cycles
    // through, ending on 215 again.
    EXPECT_EQ(frame->m_nAppLook, 215);
    EXPECT_EQ(frame->m_RecvThread.bRunning, 0);
    EXPECT_FALSE(frame->m_RecvThread.HasThread());
    EXPECT_EQ(frame->m_MonitorThread.bRunning, 0);
    EXPECT_EQ(g_LinInitConfig.nMode, 0);
    EXPECT_EQ(g_LinInitConfig.dwBaud, 9600u);
    EXPECT_EQ(g_LinInitConfig.nVRes, 0);
    // The application's folders end with a slash.
    CTarvelApp* pApp = GetTarvelApp();
    // The About box test expects this version to appear as the label text 1.01.2.
    EXPECT_EQ(pApp->m_nVersion, 1012u);
    EXPECT_TRUE(pApp->m_strAppFolder.EndsWith("/"));
    EXPECT_TRUE(pApp->m_strStylesFolder.EndsWith("/Styles/"));
    // The settings file lies in the program's folder.
    EXPECT_EQ(frame->GetSettingsFile(), AppFolder() + "AppInfo/LINInfo.ini");
}

// The ribbon panel that holds a window.
wxRibbonPanel* PanelOf(wxWindow* pWnd)
{
    // Starts at the window itself and walks up through its parents. It returns the first
    // wxRibbonPanel found, or null when no ancestor is a panel.
    for (wxWindow* p = pWnd; p; p = p->GetParent())
        if (auto* pPanel = dynamic_cast<wxRibbonPanel*>(p))
            return pPanel;
    return nullptr;
}

// Walks the ribbon layout table and checks each entry by kind. It then checks that the control's
// panel and page carry the group and tab named in the table.
TEST_F(MainFrameTest, RibbonShowsEveryTabGroupControlTextAndList)
{
    CMainRibbonBar* pBar = frame->GetRibbonBar();
    ASSERT_NE(pBar, nullptr);
    EXPECT_EQ(pBar->GetName(), "MainRibbon");
    ASSERT_EQ(pBar->GetPageCount(), 2u);
    EXPECT_EQ(pBar->GetPage(0)->GetLabel(), U8("快捷操作"));
    EXPECT_EQ(pBar->GetPage(1)->GetLabel(), U8("软件更新"));

    size_t n = 0;
    // GetRibbonLayout returns the table and writes its entry count into n.
    const RibbonItem* pItems = GetRibbonLayout(&n);
    for (size_t i = 0; i < n; ++i) {
        const RibbonItem& item = pItems[i];
        // Tags every failure inside the loop with the item's command ID.
        SCOPED_TRACE(item.nID);
        wxWindow* pWnd = nullptr;
        switch (item.kind) {
        case RibbonKind::LargeButton:
        case RibbonKind::SmallButton: {
            // Buttons are not windows of their own, so the test checks that the bar owning the ID
            // holds the item and uses the bar for the panel lookup.
            wxRibbonButtonBar* pButtons = frame->GetButtonBarOf(item.nID);
            ASSERT_NE(pButtons, nullptr);
            EXPECT_NE(pButtons->GetItemById(item.nID), nullptr);
            pWnd = pButtons;
            break;
        }
        case RibbonKind::CheckBox: {
            auto* pCheck = dynamic_cast<wxCheckBox*>(frame->GetRibbonControl(item.nID));
            ASSERT_NE(pCheck, nullptr);
            EXPECT_EQ(pCheck->GetLabel(), U8(item.pCaption));
            // nInitial 1 means the box starts checked; any other value means unchecked.
            EXPECT_EQ(pCheck->GetValue(), item.nInitial == 1);
            pWnd = pCheck;
            break;
        }
        case RibbonKind::ComboBox: {
            auto* pBox = dynamic_cast<wxComboBox*>(frame->GetRibbonControl(item.nID));
            ASSERT_NE(pBox, nullptr);
            // ASSERT rather than EXPECT, so the loop below never asks the box for an index beyond
            // its entries.
            ASSERT_EQ(pBox->GetCount(), static_cast<unsigned>(item.nListCount));
            for (int k = 0; k < item.nListCount; ++k)
                EXPECT_EQ(pBox->GetString(k), U8(item.pList[k]));
            // nInitial is an index into pList. The selection and the shown text must both match
            // that entry.
            EXPECT_EQ(pBox->GetSelection(), item.nInitial);
            EXPECT_EQ(pBox->GetValue(), U8(item.pList[item.nInitial]));
            EXPECT_FALSE(pBox->HasFlag(wxCB_READONLY)); // an edit field
            pWnd = pBox;
            break;
        }
        case RibbonKind::Label: {
            auto* pLabel = dynamic_cast<wxStaticText*>(frame->GetRibbonControl(item.nID));
            ASSERT_NE(pLabel, nullptr);
            EXPECT_EQ(pLabel->GetLabel(), U8(item.pCaption));
            pWnd = pLabel;
            break;
        }
        case RibbonKind::HexEdit: {
            auto* pEdit = dynamic_cast<CXTPControlMaskEdit*>(frame->GetRibbonControl(item.nID));
            ASSERT_NE(pEdit, nullptr);
            EXPECT_EQ(pEdit->GetEditText(), U8(item.pText));
            // Each hex edit box holds two digits, enough for one byte such as 3F.
            EXPECT_EQ(pEdit->GetDigits(), 2);
            pWnd = pEdit;
            break;
        }
        }
        // If the kind matched no case, pWnd stays null. PanelOf then returns null and the ASSERT
        // fails for that entry.
        wxRibbonPanel* pPanel = PanelOf(pWnd);
        ASSERT_NE(pPanel, nullptr);
        EXPECT_EQ(pPanel->GetLabel(), U8(item.pGroup));
        // The panel's direct parent must be the page; a panel nested any deeper fails here.
        auto* pPage = dynamic_cast<wxRibbonPage*>(pPanel->GetParent());
        ASSERT_NE(pPage, nullptr);
        EXPECT_EQ(pPage->GetLabel(), U8(item.pTab));
    }
    // The frame's pointers are the ribbon's boxes.
    EXPECT_EQ(frame->m_pComboWorkMode, frame->GetRibbonControl(135));
    EXPECT_EQ(frame->m_pComboBaud, frame->GetRibbonControl(137));
    EXPECT_EQ(frame->m_pComboRes, frame->GetRibbonControl(141));
    EXPECT_EQ(frame->m_pEditFilterMask, frame->GetRibbonControl(139));
    EXPECT_EQ(frame->m_pEditFilterID, frame->GetRibbonControl(140));
    EXPECT_EQ(frame->m_pCheckAutoScroll, frame->GetRibbonControl(131));
    EXPECT_EQ(frame->m_pCheckFilter, frame->GetRibbonControl(134));
}

TEST_F(MainFrameTest, ControlsAreNotClipped)
{
    // Every control of the active page lies inside its panel, and the panels
    // inside the ribbon.
    CMainRibbonBar* pBar = frame->GetRibbonBar();
    // The check boxes, combo boxes and hex edits from the layout table, plus control 32786.
    for (int id : {131, 132, 133, 134, 135, 137, 139, 140, 141, 32786}) {
        wxWindow* pWnd = frame->GetRibbonControl(id);
        ASSERT_NE(pWnd, nullptr) << id;
        wxRibbonPanel* pPanel = PanelOf(pWnd);
        // GetPosition is relative to the parent, so the control's rectangle is compared with the
        // panel's client area placed at origin 0,0.
        const wxRect inPanel(pWnd->GetPosition(), pWnd->GetSize());
        EXPECT_TRUE(wxRect(pPanel->GetClientSize()).Contains(inPanel)) << id;
        if (auto* pEdit = dynamic_cast<CXTPControlMaskEdit*>(pWnd)) {
            // A small box: its two digits and the frame around them fit.
            const wxSize text = pEdit->GetTextExtent("WW");
            // Two W characters stand for the widest two digits, with 12 pixels of width and 8 of
            // height left for the frame. If "WW" measures 24x16, the box must be at least 36x24.
            EXPECT_GE(pEdit->GetSize().GetWidth(), text.GetWidth() + 12) << id;
            EXPECT_GE(pEdit->GetSize().GetHeight(), text.GetHeight() + 8) << id;
        } else {
            // Other controls must get at least their best size, or their text would be cut.
            EXPECT_GE(pWnd->GetSize().GetWidth(), pWnd->GetBestSize().GetWidth()) << id;
            EXPECT_GE(pWnd->GetSize().GetHeight(), pWnd->GetBestSize().GetHeight()) << id;
        }
        // Converts the panel's screen position into ribbon coordinates, so the panel's bottom edge
        // can be compared with the ribbon's height.
        const wxPoint panelInBar = pBar->ScreenToClient(pPanel->GetScreenPosition());
        EXPECT_LE(panelInBar.y + pPanel->GetSize().GetHeight(), pBar->GetSize().GetHeight()) << id;
    }
}

TEST_F(MainFrameTest, TabRowHoldsApplicationQuickAccessAndSendButtons)
{
    CMainRibbonBar* pBar = frame->GetRibbonBar();
    // The tab row height must be positive, because every button placed in the row must be exactly
    // that tall.
    const int tabRow = pBar->GetTabRowHeight();
    ASSERT_GT(tabRow, 0);

    CRibbonBarButton* pApp = frame->GetTabRowButton(ID_APP_BUTTON);
    ASSERT_NE(pApp, nullptr);
    EXPECT_EQ(pApp->GetLabel(), "Ostrel");
    ASSERT_NE(pApp->GetMenu(), nullptr);
    // The application menu holds one item. Its own menu ID is mapped to ID_APP_ABOUT by
    // GetMenuCommand rather than being that command directly.
    ASSERT_EQ(pApp->GetMenu()->GetMenuItemCount(), 1u);
    wxMenuItem* pAbout = pApp->GetMenu()->FindItemByPosition(0);
    EXPECT_EQ(pAbout->GetItemLabel(), U8("关于Ostrel(&A)..."));
    EXPECT_EQ(pApp->GetMenuCommand(pAbout->GetId()), ID_APP_ABOUT);

    for (int id : {ID_DEVICE_OPEN, ID_DEVICE_CLOSE}) {
        CRibbonBarButton* p = frame->GetTabRowButton(id);
        ASSERT_NE(p, nullptr) << id;
        // Connect and disconnect show no label, so their tooltips carry the text checked below.
        EXPECT_TRUE(p->GetLabel().empty()); // icons only
        ASSERT_NE(p->GetToolTip(), nullptr);
    }
    EXPECT_EQ(frame->GetTabRowButton(ID_DEVICE_OPEN)->GetToolTipText(), U8("连接设备(F5)\n连接通信设备"));
    EXPECT_EQ(frame->GetTabRowButton(ID_DEVICE_CLOSE)->GetToolTipText(), U8("断开设备(F6)\n断开通信设备"));

    CRibbonBarButton* pSend = frame->GetTabRowButton(ID_SEND_DATA);
    ASSERT_NE(pSend, nullptr);
    EXPECT_EQ(pSend->GetLabel(), U8("发送数据(F9)"));

    // Left of the tabs: application button, then connect and disconnect;
    // right of them: send. All in the tab row.
    const auto& left = pBar->GetLeftButtons();
    ASSERT_EQ(left.size(), 3u);
    EXPECT_EQ(left[0], pApp);
    EXPECT_EQ(left[1]->GetCommandId(), ID_DEVICE_OPEN);
    EXPECT_EQ(left[2]->GetCommandId(), ID_DEVICE_CLOSE);
    // x holds the right edge of the previous button, so each button must start at or after it, in
    // left-to-right order, along the top of the bar.
    int x = 0;
    for (CRibbonBarButton* p : left) {
        const wxRect r = p->GetRect();
        EXPECT_GE(r.x, x);
        EXPECT_EQ(r.y, 0);
        EXPECT_EQ(r.height, tabRow);
        x = r.GetRight();
    }
    const wxRect send = pSend->GetRect();
    EXPECT_EQ(send.y, 0);
    EXPECT_EQ(send.height, tabRow);
    // Send must start right of the last left-side button and end within 10 pixels of the bar's
    // right edge. With a client width of 1000, its right edge lies between 990 and 1000.
    EXPECT_GT(send.x, x);
    EXPECT_LE(send.GetRight(), pBar->GetClientSize().GetWidth());
    EXPECT_GE(send.GetRight(), pBar->GetClientSize().GetWidth() - 10);
}

TEST_F(MainFrameTest, StatusBarHasTheSaveStatePaneAndTheDivider)
{
    wxStatusBar* pStatus = frame->GetStatusBarWnd();
    ASSERT_NE(pStatus, nullptr);
    EXPECT_EQ(frame->GetStatusBar(), pStatus);
    ASSERT_EQ(pStatus->GetFieldsCount(), 2);
    // Field 0 is 126 pixels wide (110 + 8 + 8).
    EXPECT_EQ(pStatus->GetStatusWidth(0), 110 + 8 + 8);
    ASSERT_NE(frame->m_pSaveStatePane, nullptr);
    EXPECT_EQ(frame->m_pSaveStatePane->GetID(), 296);
    EXPECT_EQ(frame->m_pSaveStatePane->GetField(), 0);
    EXPECT_EQ(frame->m_pSaveStatePane->GetCaption(), U8("LIN保存状态"));
    EXPECT_EQ(frame->m_pSaveStatePane->GetTooltip(), U8("LIN保存状态"));
    EXPECT_TRUE(frame->m_pSaveStatePane->GetText().empty());
    EXPECT_TRUE(pStatus->GetStatusText(1).empty());
    // Text set on the pane appears in status field 0, the field the pane reports.
    frame->m_pSaveStatePane->SetText(U8("设备断开"));
    EXPECT_EQ(pStatus->GetStatusText(0), U8("设备断开"));
    // Empties the pane again so that later snapshots start from empty text.
    frame->m_pSaveStatePane->SetText(wxString());
}

// ---- commands and their enable rules ----

TEST_F(MainFrameTest, UpdateHandlersEnableByTheAdapterState)
{
    // Disconnected: connect and the download dialog are on; the other
    // device commands, send, save and the device updates are off.
    for (int id : {32772, 32773, 32778, 32779, 32782, 32784, 32785, 32787, 32791})
        EXPECT_FALSE(Enabled(id)) << id;
    // With m_bDeviceOpen 0, these commands, the four option slots and the look and ribbon-box IDs
    // are still enabled.
    for (int id : {32771, 32795, 32774, 32775, 32776, 32777, 32783, 131, 132, 133, 134, 215, 135, 136, 137, 138, 139, 140, 141, 142})
        EXPECT_TRUE(Enabled(id)) << id;

    // What the controls show after an update pass.
    frame->UpdateWindowUI(wxUPDATE_UI_RECURSE);
    // Only after the recursive update pass do the buttons themselves show the state that the
    // handlers compute.
    EXPECT_TRUE(frame->GetTabRowButton(ID_DEVICE_OPEN)->IsEnabled());
    EXPECT_FALSE(frame->GetTabRowButton(ID_DEVICE_CLOSE)->IsEnabled());
    EXPECT_FALSE(frame->GetTabRowButton(ID_SEND_DATA)->IsEnabled());
    EXPECT_TRUE(frame->GetTabRowButton(ID_APP_BUTTON)->IsEnabled());
    for (int id : {131, 132, 133, 134, 135, 137, 139, 140, 141})
        EXPECT_TRUE(frame->GetRibbonControl(id)->IsEnabled()) << id;

    // Connected: the display commands stay on, connect goes off, the
    // device commands come on.
    frame->m_bDeviceOpen = 1;
    // Setting the flag is enough: the update handlers read m_bDeviceOpen, so connect turns off
    // without any device being opened.
    EXPECT_FALSE(Enabled(32771));
    for (int id : {32772, 32782, 32784, 32785, 32787, 32791, 32774, 32775, 32776, 32777, 32783, 131, 134})
        EXPECT_TRUE(Enabled(id)) << id;
    frame->UpdateWindowUI(wxUPDATE_UI_RECURSE);
    EXPECT_FALSE(frame->GetTabRowButton(ID_DEVICE_OPEN)->IsEnabled());
    EXPECT_TRUE(frame->GetTabRowButton(ID_DEVICE_CLOSE)->IsEnabled());
}

TEST_F(MainFrameTest, ShortcutOfADisabledCommandDoesNothing)
{
    // F6 and Ctrl+S while disconnected: the table translates them, the
    // handler refuses, nothing changes (no message box either).
    AddRows(frame->m_pTraceView, 3);
    // The snapshot is taken after three rows are added, so a refused save or a stray clear would
    // change the row count.
    const FrameState before = FrameState::Of(frame);
    Messages().clear();
    // PressShortcut returns the command the accelerator table translated the key into, which shows
    // the key was mapped even though the handler then refused it.
    EXPECT_EQ(PressShortcut(frame, KeyDown(WXK_F6)), ID_DEVICE_CLOSE);
    EXPECT_EQ(PressShortcut(frame, KeyDown('S', true)), ID_SAVE_TRACE);
    EXPECT_EQ(PressShortcut(frame, KeyDown('S', true, true)), ID_SAVE_TRACE_RT);
    EXPECT_EQ(PressShortcut(frame, KeyDown(WXK_F9)), ID_SEND_DATA);
    for (int key : {'E', 'B', 'R'})
        PressShortcut(frame, KeyDown(key, true));
    // Lets anything the handlers might have queued run before the state is compared.
    Pump(20);
    // The frame must be unchanged in every recorded field, including the number of top-level
    // windows.
    EXPECT_TRUE(FrameState::Of(frame) == before);
    EXPECT_TRUE(Messages().empty());
    // RunCommand reports false when the handler refuses the command.
    for (int id : {ID_DEVICE_CLOSE, ID_SAVE_TRACE, ID_SAVE_TRACE_RT, ID_QUICK_SET, ID_DETECT_BAUD, ID_SET_RESISTOR,
                   ID_SEND_DATA})
        EXPECT_FALSE(frame->RunCommand(id)) << id;
    // Removes the three rows so that later tests start with an empty trace.
    frame->m_pTraceView->ClearList();
}

TEST_F(MainFrameTest, ShortcutsOfEnabledCommandsRun)
{
    // Five rows give F1 something to clear, so the count falling to 0 shows that the handler ran.
    AddRows(frame->m_pTraceView, 5);
    ASSERT_EQ(frame->m_pTraceView->GetTraceCount(), 5);
    // An enabled command runs through the same path: F1 empties the trace at once.
    EXPECT_EQ(PressShortcut(frame, KeyDown(WXK_F1)), ID_CLEAR_TRACE);
    EXPECT_EQ(frame->m_pTraceView->GetTraceCount(), 0);

    EXPECT_EQ(PressShortcut(frame, KeyDown(WXK_F3)), ID_TOGGLE_PAUSE);
    EXPECT_EQ(frame->m_bPauseTrace, 1);
    EXPECT_TRUE(frame->m_pCheckPause->GetValue());
    // A second F3 flips pause back, leaving the frame as it started.
    EXPECT_EQ(PressShortcut(frame, KeyDown(WXK_F3)), ID_TOGGLE_PAUSE);
    EXPECT_EQ(frame->m_bPauseTrace, 0);
    EXPECT_FALSE(frame->m_pCheckPause->GetValue());

    // Keys the table does not hold reach nothing.
    EXPECT_EQ(PressShortcut(frame, KeyDown(WXK_F7)), -1);
    // Plain S without a modifier is not in the table; only the modified form maps to a save
    // command.
    EXPECT_EQ(PressShortcut(frame, KeyDown('S')), -1);
}

// ---- options ----

struct OptionCase {
    // The command that toggles the option; AutoScrollReachesTheTrace shows it and the option ID
    // both flip the same setting.
    int nToggleCmd;
    int nOption;
    // Reads the frame flag that belongs to the option.
    std::function<int(CMainFrame*)> flag;
    // Returns the ribbon check box that shows the option.
    std::function<wxCheckBox*(CMainFrame*)> box;
};

// Pause, show-send and filter flags are read with load(), so they are atomics; m_bAutoScroll is
// read as a plain value.
const OptionCase kOptions[] = {
    {ID_TOGGLE_AUTOSCROLL, ID_OPTION_AUTOSCROLL, [](CMainFrame* f) { return f->m_bAutoScroll; },
     [](CMainFrame* f) { return f->m_pCheckAutoScroll; }},
    {ID_TOGGLE_PAUSE, ID_OPTION_PAUSE, [](CMainFrame* f) { return f->m_bPauseTrace.load(); },
     [](CMainFrame* f) { return f->m_pCheckPause; }},
    {ID_TOGGLE_SHOWSEND, ID_OPTION_SHOWSEND, [](CMainFrame* f) { return f->m_bShowSend.load(); },
     [](CMainFrame* f) { return f->m_pCheckShowSend; }},
    {ID_TOGGLE_FILTER, ID_OPTION_FILTER, [](CMainFrame* f) { return f->m_bFilterOn.load(); },
     [](CMainFrame* f) { return f->m_pCheckFilter; }},
};

TEST_F(MainFrameTest, ShortcutTogglesFlipStateFlagAndCheckMark)
{
    for (const OptionCase& c : kOptions) {
        SCOPED_TRACE(c.nOption);
        // Slot values are 0 or 1, so 1 - before is the flipped value. If before is 1, the slot,
        // the flag and the box all become 0 or unchecked.
        const int before = frame->m_nOptionCheck[c.nOption];
        ASSERT_TRUE(frame->RunCommand(c.nToggleCmd));
        EXPECT_EQ(frame->m_nOptionCheck[c.nOption], 1 - before);
        EXPECT_EQ(c.flag(frame), 1 - before);
        EXPECT_EQ(c.box(frame)->GetValue(), before == 0);
        // The second toggle restores each option to its start value, so the loop leaves nothing
        // for TearDown to undo.
        ASSERT_TRUE(frame->RunCommand(c.nToggleCmd));
        EXPECT_EQ(frame->m_nOptionCheck[c.nOption], before);
        EXPECT_EQ(c.flag(frame), before);
        EXPECT_EQ(c.box(frame)->GetValue(), before == 1);
    }
}

TEST_F(MainFrameTest, ClickingACheckBoxTogglesItsOption)
{
    for (const OptionCase& c : kOptions) {
        SCOPED_TRACE(c.nOption);
        wxCheckBox* pBox = c.box(frame);
        // This test leaves each option flipped; TearDown's loop over the slots flips them back.
        const int before = frame->m_nOptionCheck[c.nOption];
        // A click: the box changes its mark and tells its parents.
        pBox->SetValue(!pBox->GetValue());
        // The box's mark is set first, as a real click does, and the event carries the option ID
        // and the new value.
        wxCommandEvent click(wxEVT_CHECKBOX, c.nOption);
        click.SetEventObject(pBox);
        click.SetInt(pBox->GetValue());
        // Command events propagate from a window to its parents, so raising the event on the box
        // reaches the frame's handler.
        pBox->HandleWindowEvent(click);
        EXPECT_EQ(frame->m_nOptionCheck[c.nOption], 1 - before);
        EXPECT_EQ(c.flag(frame), 1 - before);
        EXPECT_EQ(pBox->GetValue(), before == 0);
        // The update handler shows the state.
        wxUpdateUIEvent update(c.nOption);
        // An update event with the option's ID asks the frame's update handler for the check
        // state, which must now match the new value.
        frame->HandleWindowEvent(update);
        EXPECT_EQ(update.GetChecked(), before == 0);
    }
}

TEST_F(MainFrameTest, AutoScrollReachesTheTrace)
{
    CBUSTraceListCtrl* pList = frame->m_pTraceView->GetListCtrl();
    ASSERT_TRUE(pList->GetAutoScroll());
    // The toggle command turns auto-scroll off, and the option ID turns it back on, so both reach
    // the list.
    frame->RunCommand(ID_TOGGLE_AUTOSCROLL);
    EXPECT_FALSE(pList->GetAutoScroll());
    frame->RunCommand(ID_OPTION_AUTOSCROLL);
    EXPECT_TRUE(pList->GetAutoScroll());
}

// Collects what the toolkit writes to standard error while it lives (GTK's
// warnings and criticals go there), and passes it on at the end.
class StderrCapture {
public:
    // Redirects file descriptor 2, not only the stderr stream, so writes that any library makes to
    // that descriptor land in the temporary file.
    StderrCapture()
    {
        // Flushes first so that output already buffered goes to the real stderr, not into the
        // capture.
        std::fflush(stderr);
        // Keeps a duplicate of the original descriptor so that Stop can put it back.
        m_saved = dup(2);
        m_file = std::tmpfile();
        // If tmpfile fails, nothing is redirected and Stop later returns an empty string.
        if (m_file)
            dup2(fileno(m_file), 2);
    }
    std::string Stop()
    {
        // Flushes buffered stderr output into the file before the descriptor is restored, so none
        // of it is lost.
        std::fflush(stderr);
        std::string text;
        if (m_file) {
            dup2(m_saved, 2);
            std::rewind(m_file);
            char buf[4096];
            size_t n;
            while ((n = std::fread(buf, 1, sizeof buf, m_file)) > 0)
                text.append(buf, n);
            std::fclose(m_file);
            m_file = nullptr;
            // Writes the captured text to the real stderr, so the output still shows in the test
            // log.
            std::fputs(text.c_str(), stderr);
        }
        // Closes the saved duplicate even when nothing was captured.
        close(m_saved);
        return text;
    }
    ~StderrCapture()
    {
        // Restores stderr if Stop was not called; after Stop, m_file is null, so the restore
        // happens only once.
        if (m_file)
            Stop();
    }

private:
    int m_saved = -1;
    FILE* m_file = nullptr;
};

// Paused with auto-scroll on, the window shrunk as far as it goes and back:
// the last row stays in view, and the toolkit has nothing to complain of.
TEST_F(MainFrameTest, ShrinkingAndGrowingKeepsTheLastRowInView)
{
    CBUSTraceListCtrl* pList = frame->m_pTraceView->GetListCtrl();
    // Starts from an empty list, so the rows are exactly the 1000 added next, numbered 0 to 999.
    frame->m_pTraceView->ClearList();
    AddRows(frame->m_pTraceView, 1000);
    // With auto-scroll on, the last row (index 999) becomes visible once all rows have arrived.
    ASSERT_TRUE(WaitFor([&] { return pList->GetItemCount() == 1000 && pList->IsVisible(999); }));
    // Waits for the list's refresh timer to stop, so the scroll position checked later is not
    // moved by a pending refresh.
    ASSERT_TRUE(WaitFor([&] { return !pList->IsRefreshTimerRunning(); }));
    // OnOptionCheck flips pause from 0 to 1 while auto-scroll stays on, which is the case this
    // test covers.
    frame->OnOptionCheck(ID_OPTION_PAUSE);
    ASSERT_EQ(frame->m_bPauseTrace, 1);
    ASSERT_EQ(frame->m_bAutoScroll, 1);

    const wxSize minSize = frame->GetMinSize();
    EXPECT_GE(minSize.x, 200);
    EXPECT_GE(minSize.y, 150);
    const wxSize saved = frame->GetSize();
    StderrCapture capture;
    // The first size is the minimum the test expects; the second lies below it, so the frame has
    // to hold its minimum size.
    for (const wxSize& small : {wxSize(200, 150), wxSize(60, 40)}) {
        SCOPED_TRACE(testing::Message() << small.x << "x" << small.y);
        frame->SetSize(small);
        Pump(100);
        // Whatever size was asked for, the frame must not fall below its minimum.
        EXPECT_GE(frame->GetSize().x, minSize.x);
        EXPECT_GE(frame->GetSize().y, minSize.y);
        EXPECT_TRUE(WaitFor([&] { return pList->IsVisible(999); })) << "top " << pList->GetTopItem();
        frame->SetSize(saved);
        Pump(100);
        EXPECT_TRUE(WaitFor([&] { return pList->IsVisible(999); })) << "top " << pList->GetTopItem();
        // After growing back, row 0 must be out of view, so the list still shows the end and has
        // not reset to the top.
        EXPECT_FALSE(pList->IsVisible(0));
    }
    // Stops the capture before the checks, so the text is also passed on to stderr.
    const std::string err = capture.Stop();
    // Any GTK critical or warning during the resizes fails the test and prints the captured text.
    EXPECT_EQ(err.find("CRITICAL"), std::string::npos) << err;
    EXPECT_EQ(err.find("WARNING"), std::string::npos) << err;
    frame->m_pTraceView->ClearList();
}

TEST_F(MainFrameTest, FilterTakesTheBoxesOnlyWhenSwitched)
{
    // The boxes hold hex text, so "3F" and "10" become 0x3F and 0x10 when the filter is switched
    // on.
    frame->m_pEditFilterMask->SetEditText("3F");
    frame->m_pEditFilterID->SetEditText("10");
    ASSERT_TRUE(frame->RunCommand(ID_TOGGLE_FILTER));
    EXPECT_EQ(frame->m_bFilterOn, 1);
    EXPECT_EQ(frame->m_byFilterMask, 0x3F);
    EXPECT_EQ(frame->m_byFilterID, 0x10);

    frame->m_pEditFilterID->SetEditText("20");
    // Editing a box while the filter is on leaves the stored ID unchanged; the value is taken only
    // when the filter is switched.
    EXPECT_EQ(frame->m_byFilterID, 0x10);

    frame->RunCommand(ID_TOGGLE_FILTER);
    EXPECT_EQ(frame->m_bFilterOn, 0);
    // Switching on again through the option ID reads the edited box, so the ID becomes 0x20.
    frame->RunCommand(ID_OPTION_FILTER);
    EXPECT_EQ(frame->m_bFilterOn, 1);
    EXPECT_EQ(frame->m_byFilterID, 0x20);
    // Switches the filter off again, leaving m_bFilterOn at its start value of 0.
    frame->RunCommand(ID_OPTION_FILTER);

    // Puts back the box texts that match the start mask 0xFF and ID 0x00.
    frame->m_pEditFilterMask->SetEditText("FF");
    frame->m_pEditFilterID->SetEditText("00");
}

// ---- About box ----

TEST_F(MainFrameTest, AboutBoxShowsTheVersion)
{
    CAboutDlg dlg(frame);
    EXPECT_EQ(dlg.GetTitle(), U8("关于Ostrel"));
    EXPECT_EQ(dlg.m_staticVersion->GetId(), 1000);
    // Before InitDialog the version label holds its placeholder text.
    EXPECT_EQ(dlg.m_staticVersion->GetLabel(), "V1.0.0");
    // InitDialog replaces the placeholder with the text built from the application's version.
    dlg.InitDialog();
    EXPECT_EQ(dlg.m_staticVersion->GetLabel(), U8("版本 1.01.2"));
    auto* pOK = dynamic_cast<wxButton*>(dlg.FindWindow(wxID_OK));
    ASSERT_NE(pOK, nullptr);
    EXPECT_EQ(pOK->GetLabel(), U8("确定"));
}

TEST_F(MainFrameTest, ApplicationMenuOpensTheAboutBox)
{
    // The menu item's command travels from the application button to the
    // application; the box runs modally until it is closed.
    wxString shown;
    bool bFound = false;
    // Queued before the menu item is chosen, so it runs inside the modal loop of the About box. It
    // finds the box among the top-level windows, records the label and ends the box; without it,
    // the modal loop would not return.
    wxTheApp->CallAfter([&] {
        for (wxWindow* pWnd : wxTopLevelWindows) {
            if (auto* pDlg = dynamic_cast<CAboutDlg*>(pWnd)) {
                bFound = true;
                shown = pDlg->m_staticVersion->GetLabel();
                pDlg->EndModal(wxID_OK);
            }
        }
    });
    CRibbonBarButton* pApp = frame->GetTabRowButton(ID_APP_BUTTON);
    // Chooses the menu's only item by its menu ID, which is the path a click on the application
    // menu takes.
    pApp->SelectMenuItem(pApp->GetMenu()->FindItemByPosition(0)->GetId());
    EXPECT_TRUE(bFound);
    EXPECT_EQ(shown, U8("版本 1.01.2"));
}

// ---- notification, looks, placement ----

TEST_F(MainFrameTest, NotifyOneEmptiesTheSaveStatePane)
{
    frame->m_pSaveStatePane->SetText(U8("正在保存"));
    // The upgrade notifications and the unknown values 0 and 7 must leave the pane text alone.
    for (int wParam : {int(MAINFRM_UPGRADE_OPENED), int(MAINFRM_UPGRADE_CLOSED), 0, 7}) {
        PostMainFrmNotify(frame, wParam);
        Pump();
        EXPECT_EQ(frame->m_pSaveStatePane->GetText(), U8("正在保存")) << wParam;
    }
    // From a worker thread, as the export thread posts it.
    std::thread worker([this] { PostMainFrmNotify(frame, MAINFRM_SAVE_FINISHED); });
    // Joining the worker only means the notification was posted; WaitFor then waits until the
    // frame has handled it and emptied the pane.
    worker.join();
    EXPECT_TRUE(WaitFor([&] { return frame->m_pSaveStatePane->GetText().empty(); }));
}

TEST_F(MainFrameTest, LooksSwitchTheRibbonColours)
{
    wxRibbonArtProvider* pArt = frame->GetRibbonBar()->GetArtProvider();
    // The loop ends on 215, the start look, so the frame is left as it began.
    for (int id : {216, 217, 218, 215}) {
        SCOPED_TRACE(id);
        ASSERT_TRUE(frame->RunCommand(id));
        EXPECT_EQ(frame->m_nAppLook, id);
        wxColour primary, secondary, tertiary;
        pArt->GetColourScheme(&primary, &secondary, &tertiary);
        // Each look's primary colour comes from FindAppLook; only the primary colour of the
        // ribbon's scheme is compared.
        const AppLook* pLook = FindAppLook(id);
        EXPECT_EQ(primary, wxColour(pLook->primary[0], pLook->primary[1], pLook->primary[2]));
        // Only the active look's update handler reports checked; the other three report unchecked.
        for (int other = 215; other <= 218; ++other) {
            wxUpdateUIEvent update(other);
            frame->HandleWindowEvent(update);
            EXPECT_EQ(update.GetChecked(), other == id) << other;
        }
    }
}

TEST_F(MainFrameTest, SendDialogIsCentredOnTheFrame)
{
    const wxRect saved = frame->GetRect();
    // Moves the frame to 100,100 at 800x600 and centres a 400x300 dialog on it. With that
    // rectangle, the expected position is 100 + 400/2 = 300 and 100 + 300/2 = 250.
    frame->SetSize(100, 100, 800, 600);
    wxDialog dlg(frame, wxID_ANY, "send", wxDefaultPosition, wxSize(400, 300));
    const wxSize size = dlg.GetSize();
    frame->ShowCentred(&dlg);
    EXPECT_TRUE(dlg.IsShown());
    const wxRect r = frame->GetRect();
    // The frame's rectangle is read again after moving, so the expected position follows where the
    // frame actually ended up. Integer division rounds down when the difference is odd.
    EXPECT_EQ(dlg.GetPosition(), wxPoint(r.x + (r.width - size.x) / 2, r.y + (r.height - size.y) / 2));
    // Centring must move the dialog without changing its size.
    EXPECT_EQ(dlg.GetSize(), size);
    dlg.Hide();
    frame->SetSize(saved);
}

// ---- creation and destruction ----

class CCountingFrame : public CMainFrame {
public:
    // bFailRibbon makes CreateRibbonBar fail, which stops Create part way through.
    explicit CCountingFrame(bool bFailRibbon)
        : m_bFailRibbon(bFailRibbon)
    {
    }
    // Fails on demand, or builds the real ribbon.
    bool CreateRibbonBar() override { return m_bFailRibbon ? false : CMainFrame::CreateRibbonBar(); }
    // Counts each call instead of writing the settings file.
    void SaveSettings() override { ++m_nSaves; }

    bool m_bFailRibbon;
    // Number of SaveSettings calls seen so far.
    int m_nSaves = 0;
};

TEST(MainFrameLife, PartialCreationDoesNotSaveSettings)
{
    auto* pFrame = new CCountingFrame(true);
    EXPECT_FALSE(pFrame->Create());
    EXPECT_FALSE(pFrame->IsCreated());
    // Top-level windows are deleted at idle time, so the frame still exists when m_nSaves is read;
    // Pump(20) then lets the deletion happen.
    pFrame->Destroy();
    // A frame whose Create failed must not save its settings.
    EXPECT_EQ(pFrame->m_nSaves, 0);
    Pump(20);
}

TEST(MainFrameLife, CompleteCreationSavesOnceOnClose)
{
    auto* pFrame = new CCountingFrame(false);
    ASSERT_TRUE(pFrame->Create());
    EXPECT_TRUE(pFrame->IsCreated());
    // Closing a fully created frame saves its settings exactly once.
    pFrame->Close(true);
    EXPECT_EQ(pFrame->m_nSaves, 1);
    pFrame->Destroy(); // a second destroy does not save again
    EXPECT_EQ(pFrame->m_nSaves, 1);
    Pump(20);
}

TEST(MainFrameLife, FrameDeletedWithoutCreationIsHarmless)
{
    // A frame that was never created can be deleted directly without a crash.
    delete new CMainFrame();
}

// A settings file that is there but cannot be read (here: above 1 MiB) is
// named at the start, once, over the shown window; the start values stay.
TEST(MainFrameLife, UnreadableSettingsFileIsToldAtTheStart)
{
    const std::string file = AppFolder() + "AppInfo/LINInfo.ini";
    std::filesystem::create_directories(AppFolder() + "AppInfo");
    // Writes 2 << 20 = 2,097,152 semicolons, which is above the 1 MiB named above.
    std::ofstream(file, std::ios::binary) << std::string(2 << 20, ';');
    auto* pFrame = new CMainFrame();
    std::vector<wxString> told;
    // Replaces the message box so each message is collected instead of shown.
    pFrame->m_fnMessageBox = [&](const wxString& s) { told.push_back(s); };
    ASSERT_TRUE(pFrame->Create());
    // Create alone must not tell the user anything; the message waits until the window is shown.
    EXPECT_TRUE(told.empty()) << "not before the window is on screen";
    pFrame->Show();
    ASSERT_TRUE(WaitFor([&] { return !told.empty(); }));
    ASSERT_EQ(told.size(), 1u);
    const std::string text = told[0].ToStdString(wxConvUTF8);
    // The message must begin with the fixed text, the file's path and a newline, and must carry
    // more text after them.
    const std::string lead = "无法读取设置文件!\n" + file + "\n";
    // rfind with position 0 finds the lead only at the start, so a result of 0 means the text
    // begins with it.
    EXPECT_EQ(text.rfind(lead, 0), 0u) << text;
    EXPECT_GT(text.size(), lead.size()) << "the reason";
    // The work-mode box stays on its first entry, so the unreadable file changed no setting.
    EXPECT_EQ(pFrame->GetWorkModeSel(), 0) << "the start values stay";
    pFrame->Close(true); // the save that fails says so in its own words
    Pump(20);
    // Messages after the first may come from the failing save, but none of them may repeat the
    // read-failure text.
    for (size_t i = 1; i < told.size(); ++i)
        EXPECT_NE(told[i].ToStdString(wxConvUTF8).rfind("无法读取设置文件!", 0), 0u) << "told once";
    // Removes the oversized file so that later runs start without it.
    std::filesystem::remove(file);
}

} // namespace

int main(int argc, char** argv)
{
    // Hands the arguments to RunFrameTests and returns its result as the exit status.
    return RunFrameTests(argc, argv);
}

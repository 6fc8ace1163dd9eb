// The send dialog in the real main window with the real interface library
// against the simulated adapter: F9 shows it, the list is built through its
// buttons, list mode sends through the library, the trace shows sent rows in
// blue and received rows in black, and the dialog's settings outlive the
// window (needs an X server).
#include <gtest/gtest.h>

#include <wx/wx.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "BUSTraceListCtrl.h"
#include "ListColumnCheck.h"
#include "FrameHarness.h"
#include "HexGroupEdit.h"
#include "LinProtocol.h"
#include "MainFrm.h"
#include "Resource.h"
#include "SendDataDlg.h"
#include "SendListFile.h"
#include "SentFrames.h"
#include "TestFiles.h"
#include "Watchdog.h"
#include "XInput.h"
#include "linsim.h"

namespace {

// The trace's row colours as its list asks for them.
struct TraceAttrs : CBUSTraceListCtrl {
    using CBUSTraceListCtrl::OnGetItemAttr;
};
wxColour RowColour(CMainFrame* f, long row)
{
    wxItemAttr* (CBUSTraceListCtrl::*get)(long) const = &TraceAttrs::OnGetItemAttr;
    wxItemAttr* attr = (f->m_pTraceView->GetListCtrl()->*get)(row);
    return attr ? attr->GetTextColour() : wxColour();
}

void Click(CSendDataDlg* dlg, int id)
{
    wxCommandEvent ev(wxEVT_BUTTON, id);
    ev.SetEventObject(dlg->FindWindow(id));
    dlg->ProcessWindowEvent(ev);
}

void SelectRows(wxListCtrl* list, const std::vector<int>& rows)
{
    for (int i = 0; i < list->GetItemCount(); ++i)
        list->SetItemState(i, 0, wxLIST_STATE_SELECTED);
    for (int r : rows)
        list->SetItemState(r, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
    Pump();
}

class SendDialogTest : public testing::Test {
protected:
    CMainFrame* frame = nullptr;
    CSendDataDlg* dlg = nullptr;

    void SetUp() override
    {
        frame = Frame();
        ASSERT_NE(frame, nullptr);
        dlg = frame->m_pDlgSendData;
        ASSERT_NE(dlg, nullptr);
        linsim_reset();
        Messages().clear();
        frame->m_pTraceView->ClearList();
    }

    void TearDown() override
    {
        dlg->StopSending();
        if (frame->m_bDeviceOpen)
            frame->CloseDeviceForUpdate();
        dlg->Hide();
        frame->SetWorkModeSel(0);
        frame->m_pTraceView->ClearList();
        Pump();
    }

    void ConnectInMode(int nMode)
    {
        frame->SetWorkModeSel(nMode);
        ASSERT_EQ(PressShortcut(frame, KeyDown(WXK_F5)), ID_DEVICE_OPEN);
        ASSERT_EQ(frame->m_bDeviceOpen, 1);
        ASSERT_EQ(PressShortcut(frame, KeyDown(WXK_F9)), ID_SEND_DATA);
        ASSERT_TRUE(WaitFor([this] { return dlg->IsShownOnScreen(); }));
        Messages().clear();
    }

    void AddEntry(const char* pid, const char* name, unsigned frames, unsigned interval)
    {
        dlg->m_editPID->SetEditText(pid);
        dlg->m_editName->SetValue(wxString::FromUTF8(name));
        dlg->m_editFrameCount->SetValue(wxString::Format("%u", frames));
        dlg->m_editInterval->SetValue(wxString::Format("%u", interval));
        Click(dlg, IDC_ADD_LIST);
    }

    void ClearList()
    {
        Click(dlg, IDC_CLEAR);
        ASSERT_EQ(dlg->m_listSend->GetItemCount(), 0);
    }
};

} // namespace

TEST_F(SendDialogTest, CreatedHiddenShownByF9WithItsControls)
{
    EXPECT_FALSE(dlg->IsShown());
    EXPECT_EQ(dlg->GetTitle(), U8("发送数据"));
    EXPECT_EQ(dlg->GetParent(), frame);
    // F9 is refused while no adapter is open.
    EXPECT_FALSE(frame->RunCommand(ID_SEND_DATA));
    EXPECT_FALSE(dlg->IsShown());
    ConnectInMode(LIN_MODE_LOOPBACK);
    EXPECT_TRUE(dlg->IsShown());
    // Centred on the frame.
    const wxRect f = frame->GetRect(), d = dlg->GetRect();
    EXPECT_NEAR(f.x + f.width / 2, d.x + d.width / 2, 40);
    EXPECT_EQ(dlg->m_editData->GetValue(), "11 22 33 44 55 66 77 88");
    EXPECT_EQ(dlg->m_editPID->GetValue().length(), 2u);
    EXPECT_EQ(dlg->m_btnSendNow->GetLabel(), U8("立即发送"));
    EXPECT_EQ(dlg->m_btnSendList->GetLabel(), U8("发送列表"));
    EXPECT_EQ(dlg->m_btnSendSel->GetLabel(), U8("发送选中的项"));
    ASSERT_EQ(dlg->m_listSend->GetColumnCount(), 10);
    const char* heads[] = {"序号", "名称", "PID", "数据长度", "数据", "CRC", "帧数", "时间间隔", "ID递增", "数据递增"};
    const int widths[] = {60, 120, 50, 75, 156, 60, 60, 75, 60, 75};
    for (int c = 0; c < 10; ++c) {
        wxListItem col;
        col.SetMask(wxLIST_MASK_TEXT | wxLIST_MASK_WIDTH);
        ASSERT_TRUE(dlg->m_listSend->GetColumn(c, col));
        EXPECT_EQ(col.GetText(), U8(heads[c]));
        // No narrower than designed, and wide enough for the header and,
        // in the data column, eight bytes in the list's font.
        EXPECT_GE(col.GetWidth(), widths[c]) << heads[c];
        EXPECT_GE(col.GetWidth(), ListHeaderNeeds(dlg->m_listSend, c)) << heads[c];
    }
    for (const char* data : {"11 22 33 44 55 66 77 88", "DD DD DD DD DD DD DD DD ", "0A 0B 0C 0D 0E 0F 1A 1B "})
        EXPECT_GE(dlg->m_listSend->GetColumnWidth(4), ListCellNeeds(dlg->m_listSend, data)) << data;
    for (int c : {2, 5})
        EXPECT_GE(dlg->m_listSend->GetColumnWidth(c), ListCellNeeds(dlg->m_listSend, "0xDD")) << heads[c];
    // A text the program sets is fitted to the mask of two digits.
    dlg->m_editPID->SetEditText("3c7");
    EXPECT_EQ(dlg->m_editPID->GetValue(), "3C");
    dlg->m_editData->SetEditText("11 22 33 44 55 66 77 88");
}

TEST_F(SendDialogTest, AddedRowsShowTheEditsAndRenumberAfterDelete)
{
    ConnectInMode(LIN_MODE_LOOPBACK);
    ClearList();
    dlg->m_chkCustomLen->SetValue(false);
    dlg->m_chkCustomCRC->SetValue(false);
    dlg->m_editData->SetEditText("11 22 33 44 55 66 77 88");
    AddEntry("3C", "a", 1, 20);
    AddEntry("10", "b", 1, 20);
    ASSERT_EQ(dlg->m_listSend->GetItemCount(), 2);
    auto text = [this](int r, int c) { return dlg->m_listSend->GetItemText(r, c); };
    EXPECT_EQ(text(0, 0), "0");
    EXPECT_EQ(text(0, 2), "0x3C");
    EXPECT_EQ(text(0, 3), "8");
    EXPECT_EQ(text(0, 4), "11 22 33 44 55 66 77 88");
    EXPECT_EQ(text(0, 5), "0x5D");
    EXPECT_EQ(text(0, 8), U8("否"));
    EXPECT_EQ(text(0, 9), U8("否"));
    EXPECT_EQ(text(1, 4), "11 22");
    EXPECT_EQ(text(1, 5), "0x7C");
    // Custom length 0: no data, no checksum.
    dlg->m_chkCustomLen->SetValue(true);
    dlg->m_editCustomLen->SetValue("0");
    AddEntry("05", "c", 1, 20);
    dlg->m_chkCustomLen->SetValue(false);
    EXPECT_EQ(text(2, 4), "");
    EXPECT_EQ(text(2, 5), "");
    // Interval 0 is corrected with the message.
    AddEntry("06", "d", 1, 0);
    ASSERT_EQ(Messages().size(), 1u);
    EXPECT_EQ(Messages()[0], U8("时间间隔不能小于1毫秒！"));
    EXPECT_EQ(text(3, 7), "1");
    AddEntry("07", "e", 1, 20);
    // Delete rows 0 and 2 of five: renumbered 0, 1, 2 and the entries follow.
    SelectRows(dlg->m_listSend, {0, 2});
    Click(dlg, IDC_DELETE);
    ASSERT_EQ(dlg->m_listSend->GetItemCount(), 3);
    for (int r = 0; r < 3; ++r)
        EXPECT_EQ(text(r, 0), wxString::Format("%d", r));
    EXPECT_EQ(text(0, 1), "b");
    EXPECT_EQ(text(1, 1), "d");
    EXPECT_EQ(text(2, 1), "e");
    ASSERT_EQ(dlg->m_arrTxData.size(), 3u);
    EXPECT_EQ(dlg->m_arrTxData[1].byID, 0x06);
    EXPECT_EQ(dlg->m_arrNames[2], "e");
    // Move the last row up: texts and entry move, numbers stay.
    dlg->m_listSend->SetItemState(2, wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED,
                                  wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED);
    Click(dlg, IDC_MOVE_UP);
    EXPECT_EQ(text(1, 1), "e");
    EXPECT_EQ(text(1, 0), "1");
    EXPECT_EQ(dlg->m_arrTxData[1].byID, 0x07);
    EXPECT_EQ(dlg->m_arrNames[1], "e");
    EXPECT_EQ(dlg->Engine().GetEntries()[1].byID, 0x07);
    Click(dlg, IDC_MOVE_UP);
    Click(dlg, IDC_MOVE_UP); // row 0 up: nothing
    EXPECT_EQ(text(0, 1), "e");
    ClearList();
}

// A list of three entries sent twice arrives in the trace in order: the
// sent rows in blue, the adapter's echoes (received) in black.
TEST_F(SendDialogTest, ListSentTwiceInLoopbackReachesTheTraceInOrder)
{
    ConnectInMode(LIN_MODE_LOOPBACK);
    ClearList();
    dlg->m_editData->SetEditText("11 22 33 44 55 66 77 88");
    AddEntry("01", "one", 1, 10);
    AddEntry("22", "two", 1, 10);
    AddEntry("3C", "three", 1, 10);
    dlg->m_editSendCount->SetValue("2");
    linsim_log_stream(0);
    Click(dlg, IDC_SEND_LIST);
    EXPECT_EQ(dlg->m_btnSendList->GetLabel(), U8("停止"));
    EXPECT_FALSE(dlg->m_btnAdd->IsEnabled());
    EXPECT_FALSE(dlg->m_btnSendNow->IsEnabled());
    ASSERT_TRUE(WaitFor([this] { return !dlg->Engine().IsSendList(); }));
    ASSERT_TRUE(WaitFor([this] { return frame->m_pTraceView->GetTraceCount() >= 12; }));
    Pump(100);
    // The end of the mode reached the buttons through the GUI thread.
    ASSERT_TRUE(WaitFor([this] { return dlg->m_btnSendList->GetLabel() == U8("发送列表"); }));
    EXPECT_TRUE(dlg->m_btnAdd->IsEnabled());

    const std::vector<CBUSTraceItem> rows = TraceRows(frame);
    ASSERT_EQ(rows.size(), 12u);
    std::vector<int> sentIds, recvIds;
    for (size_t i = 0; i < rows.size(); ++i) {
        const bool bSent = rows[i].m_bSend != 0;
        (bSent ? sentIds : recvIds).push_back(rows[i].m_msg.byID);
        EXPECT_EQ(rows[i].m_strDirection, bSent ? U8("发送").ToStdString(wxConvUTF8) : "接收");
        EXPECT_EQ(RowColour(frame, static_cast<long>(i)), bSent ? wxColour(0, 0, 225) : wxColour(0, 0, 0)) << i;
    }
    const std::vector<int> order = {0x01, 0x22, 0x3C, 0x01, 0x22, 0x3C};
    EXPECT_EQ(sentIds, order);
    EXPECT_EQ(recvIds, order);
    // What went to the adapter, in order.
    const std::vector<tLinMsg> tx = Transmitted();
    ASSERT_EQ(tx.size(), 6u);
    for (size_t i = 0; i < 6; ++i)
        EXPECT_EQ(tx[i].byID, order[i]);
    ClearList();
}

// Listen mode: nothing reaches the library, the run still ends on time.
TEST_F(SendDialogTest, ListenModeSendsNothing)
{
    ConnectInMode(LIN_MODE_LISTEN);
    frame->m_pTraceView->ClearList();
    linsim_log_stream(0);
    const std::vector<tLinMsg> before = Transmitted();
    dlg->m_editFrameCount->SetValue("3");
    dlg->m_editInterval->SetValue("20");
    Click(dlg, IDC_SEND_NOW);
    EXPECT_EQ(dlg->m_btnSendNow->GetLabel(), U8("停止"));
    ASSERT_TRUE(WaitFor([this] { return dlg->m_btnSendNow->GetLabel() == U8("立即发送"); }));
    EXPECT_EQ(Transmitted().size(), before.size());
    EXPECT_EQ(frame->m_pTraceView->GetTraceCount(), 0);
    dlg->m_editFrameCount->SetValue("1");
}

// Closing the adapter stops a running mode first: nothing is transmitted
// after the close.
TEST_F(SendDialogTest, DisconnectStopsSending)
{
    ConnectInMode(LIN_MODE_MASTER);
    dlg->m_editFrameCount->SetValue("0");
    dlg->m_editInterval->SetValue("10");
    Click(dlg, IDC_SEND_NOW);
    ASSERT_TRUE(dlg->Engine().IsSendNow());
    ASSERT_TRUE(WaitFor([] { return Transmitted().size() >= 3; }));
    ASSERT_EQ(PressShortcut(frame, KeyDown(WXK_F6)), ID_DEVICE_CLOSE);
    EXPECT_FALSE(dlg->Engine().IsSendNow());
    EXPECT_EQ(dlg->m_btnSendNow->GetLabel(), U8("立即发送"));
    const size_t n = Transmitted().size();
    Pump(100);
    EXPECT_EQ(Transmitted().size(), n);
    dlg->m_editFrameCount->SetValue("1");
}

// A second main window, as the program builds it on its next start.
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

// The dialog's edits, its name and its list are saved when it is closed and
// when the main window closes, and the next window's dialog shows them.
TEST_F(SendDialogTest, SettingsAndListSurviveTheNextStart)
{
    ConnectInMode(LIN_MODE_LOOPBACK);
    ClearList();
    AddEntry("3C", "发送", 2, 30);
    AddEntry("01", "Test", 1, 20);
    dlg->m_editPID->SetEditText("2A");
    dlg->m_editFrameCount->SetValue("7");
    dlg->m_editInterval->SetValue("40");
    dlg->m_editSendCount->SetValue("3");
    dlg->m_chkIDInc->SetValue(true);
    // Escape works as the caption's close box: stop, save, hide.
    wxKeyEvent esc(wxEVT_CHAR_HOOK);
    esc.m_keyCode = WXK_ESCAPE;
    esc.SetEventObject(dlg);
    dlg->ProcessWindowEvent(esc);
    Pump();
    EXPECT_FALSE(dlg->IsShown());
    EXPECT_TRUE(Messages().empty());

    CMainFrame* pNext = NewFrame();
    ASSERT_NE(pNext, nullptr);
    CSendDataDlg* next = pNext->m_pDlgSendData;
    next->ShowDialog();
    ASSERT_EQ(next->m_listSend->GetItemCount(), 2);
    EXPECT_EQ(next->m_listSend->GetItemText(0, 1), U8("发送"));
    EXPECT_EQ(next->m_listSend->GetItemText(0, 2), "0x3C");
    EXPECT_EQ(next->m_listSend->GetItemText(0, 4), "11 22 33 44 55 66 77 88 ");
    EXPECT_EQ(next->m_listSend->GetItemText(0, 6), "2");
    EXPECT_EQ(next->m_listSend->GetItemText(0, 7), "30");
    EXPECT_EQ(next->m_listSend->GetItemText(1, 1), "Test");
    ASSERT_EQ(next->m_arrTxData.size(), 2u);
    EXPECT_EQ(next->m_arrTxData[0].byCRC, 0x5D);
    EXPECT_EQ(next->m_editPID->GetValue(), "2A");
    EXPECT_EQ(next->m_editFrameCount->GetValue(), "7");
    EXPECT_EQ(next->m_editInterval->GetValue(), "40");
    EXPECT_EQ(next->m_editSendCount->GetValue(), "3");
    EXPECT_TRUE(next->m_chkIDInc->GetValue());

    // Closing the main window saves too (the dialog is still open there).
    next->m_editName->SetValue("x");
    next->OnAddToList();
    pNext->Close(true);
    Pump(20);
    CMainFrame* pThird = NewFrame();
    ASSERT_NE(pThird, nullptr);
    pThird->m_pDlgSendData->ShowDialog();
    EXPECT_EQ(pThird->m_pDlgSendData->m_listSend->GetItemCount(), 3);
    pThird->m_pDlgSendData->Hide();
    pThird->Destroy();
    Pump(20);
    // Back to an empty list for the other tests.
    dlg->ShowDialog();
    ClearList();
    dlg->Close();
    Pump();
}

// Showing the dialog while list mode runs keeps the entries being sent.
TEST_F(SendDialogTest, ShowingWhileAModeRunsDoesNotReload)
{
    ConnectInMode(LIN_MODE_MASTER);
    ClearList();
    dlg->Close(); // saves the empty list
    Pump();
    dlg->ShowDialog();
    AddEntry("01", "a", 0, 10); // unlimited: the mode runs until stopped
    AddEntry("02", "b", 1, 10);
    Click(dlg, IDC_SEND_LIST);
    ASSERT_TRUE(dlg->Engine().IsSendList());
    dlg->ShowDialog();
    EXPECT_EQ(dlg->m_listSend->GetItemCount(), 2);
    EXPECT_EQ(dlg->Engine().GetEntries().size(), 2u);
    // The list buttons are off and their commands refused.
    Click(dlg, IDC_CLEAR);
    EXPECT_EQ(dlg->m_listSend->GetItemCount(), 2);
    Click(dlg, IDC_SEND_LIST); // "停止"
    EXPECT_FALSE(dlg->Engine().IsSendList());
    ClearList();
}

// Double-click on a row starts selection mode with the selected rows, a
// second double-click stops it.
TEST_F(SendDialogTest, DoubleClickSendsTheSelectedRows)
{
    ConnectInMode(LIN_MODE_MASTER);
    ClearList();
    for (const char* pid : {"00", "01", "02", "03"})
        AddEntry(pid, "", 1, 10);
    SelectRows(dlg->m_listSend, {1, 3});
    dlg->m_editSendCount->SetValue("0"); // until stopped
    linsim_log_stream(0);
    auto doubleClick = [this](long row) {
        wxListEvent ev(wxEVT_LIST_ITEM_ACTIVATED, IDC_LIST_SEND);
        ev.m_itemIndex = row;
        ev.SetEventObject(dlg->m_listSend);
        dlg->m_listSend->ProcessWindowEvent(ev);
    };
    doubleClick(1);
    ASSERT_TRUE(dlg->Engine().IsSendSel());
    EXPECT_EQ(dlg->m_btnSendSel->GetLabel(), U8("停止"));
    ASSERT_TRUE(WaitFor([] { return Transmitted().size() >= 6; }))
        << Transmitted().size() << " entries " << dlg->Engine().GetEntries().size() << " cur "
        << dlg->Engine().GetCurIndex() << " mode " << frame->m_nWorkModeSel.load() << " msgs " << Messages().size();
    doubleClick(3);
    EXPECT_FALSE(dlg->Engine().IsSendSel());
    const std::vector<tLinMsg> tx = Transmitted();
    for (size_t i = 0; i < tx.size(); ++i)
        EXPECT_EQ(tx[i].byID, i % 2 == 0 ? 0x01 : 0x03) << i;
    dlg->m_editSendCount->SetValue("1");
    ClearList();
}

// The custom length edit is checked on its low 8 bits: 12 is refused with
// the range prompt, 260 passes and counts as 8.
TEST_F(SendDialogTest, CustomLengthCheck)
{
    ConnectInMode(LIN_MODE_MASTER);
    ClearList();
    dlg->m_chkCustomLen->SetValue(true);
    dlg->m_editCustomLen->SetValue("12");
    EXPECT_FALSE(dlg->ReadEdits());
    ASSERT_EQ(Messages().size(), 1u);
    EXPECT_EQ(Messages()[0], U8("请输入一个 0 至 8 之间的整数。"));
    dlg->m_editCustomLen->SetValue("260");
    EXPECT_TRUE(dlg->ReadEdits());
    AddEntry("10", "", 1, 20);
    ASSERT_EQ(dlg->m_arrTxData.size(), 1u);
    EXPECT_EQ(dlg->m_arrTxData[0].byLen, 8);
    EXPECT_EQ(dlg->m_arrTxData[0].byCRC, 0x49);
    dlg->m_chkCustomLen->SetValue(false);
    dlg->m_editCustomLen->SetValue("0");
    ClearList();
}

// A name GBK cannot encode is told, not silently changed.
TEST_F(SendDialogTest, NameOutsideGbkIsTold)
{
    ConnectInMode(LIN_MODE_MASTER);
    ClearList();
    AddEntry("10", "\xF0\x9F\x98\x80", 1, 20); // an emoji
    Messages().clear();
    const std::string path = AppFolder() + "emoji.sl";
    dlg->m_fnSaveFileName = [path] { return wxString::FromUTF8(path); };
    Click(dlg, IDC_SAVE_LIST);
    dlg->m_fnSaveFileName = nullptr;
    EXPECT_EQ(Messages().size(), 1u);
    EXPECT_FALSE(std::filesystem::exists(path));
    ClearList();
}

// Save the list to a file and import it back.
TEST_F(SendDialogTest, SaveAndImportList)
{
    ConnectInMode(LIN_MODE_MASTER);
    ClearList();
    AddEntry("3C", "发送", 2, 30);
    AddEntry("01", "Test", 1, 20);
    const std::string path = AppFolder() + "list.sl";
    dlg->m_fnSaveFileName = [path] { return wxString::FromUTF8(path); };
    dlg->m_fnImportFileName = [path] { return wxString::FromUTF8(path); };
    Click(dlg, IDC_SAVE_LIST);
    ASSERT_TRUE(std::filesystem::exists(path));
    ClearList();
    Click(dlg, IDC_IMPORT_LIST);
    dlg->m_fnSaveFileName = nullptr;
    dlg->m_fnImportFileName = nullptr;
    ASSERT_EQ(dlg->m_listSend->GetItemCount(), 2);
    EXPECT_EQ(dlg->m_listSend->GetItemText(0, 1), U8("发送"));
    EXPECT_EQ(dlg->m_listSend->GetItemText(1, 2), "0x01");
    EXPECT_EQ(dlg->Engine().GetEntries().size(), 2u);
    EXPECT_TRUE(Messages().empty());
    ClearList();
}

// F9 pressed while the dialog is shown brings it forward and keeps what the
// user changed; only a show of the hidden dialog reloads the files. Keys and
// clicks go through the X server.
TEST_F(SendDialogTest, F9OnTheShownDialogKeepsTheUsersChanges)
{
    ConnectInMode(LIN_MODE_MASTER);
    ClearList();
    AddEntry("01", "saved", 1, 10);
    dlg->m_editName->SetValue("stored");
    // Escape closes and saves: one entry, name "stored".
    ASSERT_TRUE(XiActivate(dlg));
    ASSERT_TRUE(XiKey("Escape"));
    ASSERT_TRUE(WaitFor([this] { return !dlg->IsShown(); }));
    // What the hidden dialog holds is not what F9 shows: F9 reads the saved
    // settings.
    dlg->m_editName->SetValue("not saved");

    ASSERT_TRUE(XiActivate(frame));
    ASSERT_TRUE(XiKey("F9"));
    ASSERT_TRUE(WaitFor([this] { return dlg->IsShown(); }));
    ASSERT_EQ(dlg->m_listSend->GetItemCount(), 1);
    ASSERT_EQ(dlg->m_editName->GetValue(), "stored");
    ASSERT_TRUE(XiActivate(dlg));
    XiClickAt(dlg->m_btnClear);
    EXPECT_EQ(dlg->m_listSend->GetItemCount(), 0);
    XiFocus(dlg->m_editName);
    XiKey("ctrl+a");
    XiType("typed");
    EXPECT_EQ(dlg->m_editName->GetValue(), "typed");

    ASSERT_TRUE(XiActivate(frame));
    ASSERT_TRUE(XiKey("F9"));
    EXPECT_TRUE(WaitFor([this] { return dlg->IsShown(); }));
    EXPECT_EQ(dlg->m_listSend->GetItemCount(), 0);
    EXPECT_EQ(dlg->m_editName->GetValue(), "typed");

    // Escape closes and saves; the next F9 shows what was saved.
    ASSERT_TRUE(XiActivate(dlg));
    ASSERT_TRUE(XiKey("Escape"));
    ASSERT_TRUE(WaitFor([this] { return !dlg->IsShown(); }));
    ASSERT_TRUE(XiActivate(frame));
    ASSERT_TRUE(XiKey("F9"));
    ASSERT_TRUE(WaitFor([this] { return dlg->IsShown(); }));
    EXPECT_EQ(dlg->m_listSend->GetItemCount(), 0);
    EXPECT_EQ(dlg->m_editName->GetValue(), "typed");
    EXPECT_TRUE(Messages().empty());
}

// "导入列表" clicked with a file that cannot be imported: the list stays, the
// user is told the file and why, and a FIFO never blocks the window (a
// watchdog opens its other end after a while, and the test then fails).
TEST_F(SendDialogTest, FailedImportIsTold)
{
    ConnectInMode(LIN_MODE_MASTER);
    ClearList();
    AddEntry("01", "kept", 1, 10);
    const std::string fifo = AppFolder() + "pipe.sl";
    const std::string crafted = AppFolder() + "crafted.sl";
    const std::string folder = AppFolder() + "folder.sl";
    ::mkfifo(fifo.c_str(), 0644);
    WriteAll(crafted, "<?xml version=\"1.0\" ?><LINSendList b=\"\xE0\"y\">" + std::string(30000, 'x'));
    std::filesystem::create_directories(folder);
    struct Case {
        std::string path;
        const char* why;
    } cases[] = {{fifo, "不是普通文件"}, {crafted, "UTF-8"}, {folder, "不是普通文件"}};
    ASSERT_TRUE(XiActivate(dlg));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        Messages().clear();
        CWatchdog watchdog(10000, CWatchdog::OpenFifo(fifo));
        dlg->m_fnImportFileName = [&c] { return wxString::FromUTF8(c.path); };
        XiClickAt(dlg->m_btnImportList);
        WaitFor([] { return !Messages().empty(); });
        EXPECT_TRUE(watchdog.Disarm()) << "the import blocked the window";
        dlg->m_fnImportFileName = nullptr;
        ASSERT_EQ(Messages().size(), 1u);
        const std::string told = Messages()[0].ToStdString(wxConvUTF8);
        EXPECT_NE(told.find(c.path), std::string::npos) << told;
        EXPECT_NE(told.find(c.why), std::string::npos) << told;
        ASSERT_EQ(dlg->m_listSend->GetItemCount(), 1);
        EXPECT_EQ(dlg->m_listSend->GetItemText(0, 1), "kept");
    }
    std::filesystem::remove(fifo);
    ClearList();
}

// A LINPlugin.xml crafted to break the parser (a closing tag with a blank,
// then 200,000 nested elements): F9 shows the dialog and tells, the list
// stays, and Escape (the close, which saves over the file) writes the list.
// A read-only one is left as it is by both, and each says so.
TEST_F(SendDialogTest, CraftedSettingsFileAtF9AndClose)
{
    ConnectInMode(LIN_MODE_MASTER);
    ClearList();
    AddEntry("01", "kept", 1, 10);
    const std::string xml = LinPluginFile(AppFolder());
    std::string crafted = "<?xml version=\"1.0\" ?><LINSend><a></a >";
    for (int i = 0; i < 200000; ++i) crafted += "<a>";
    for (bool readOnly : {false, true}) {
        SCOPED_TRACE(readOnly ? "read-only" : "writable");
        // Hidden by Escape (which saves), then the file crafted.
        ASSERT_TRUE(XiActivate(dlg));
        ASSERT_TRUE(XiKey("Escape"));
        ASSERT_TRUE(WaitFor([this] { return !dlg->IsShown() && !dlg->IsShownOnScreen(); }));
        Pump(50);
        WriteAll(xml, crafted);
        if (readOnly) ::chmod(xml.c_str(), 0444);
        Messages().clear();
        ASSERT_TRUE(XiActivate(frame));
        ASSERT_FALSE(dlg->IsShown());
        ASSERT_TRUE(XiKey("F9"));
        ASSERT_TRUE(WaitFor([this] { return dlg->IsShown(); }));
        ASSERT_TRUE(WaitFor([] { return !Messages().empty(); }));
        std::string told = Messages()[0].ToStdString(wxConvUTF8);
        EXPECT_NE(told.find("元素嵌套层数过多"), std::string::npos) << told;
        EXPECT_NE(told.find(readOnly ? "文件保持原样" : ".bad"), std::string::npos) << told;
        ASSERT_EQ(dlg->m_listSend->GetItemCount(), 1);
        EXPECT_EQ(dlg->m_listSend->GetItemText(0, 1), "kept");

        // Closed: the save over the file writes the list, or says why not.
        Messages().clear();
        ASSERT_TRUE(XiActivate(dlg));
        ASSERT_TRUE(XiKey("Escape"));
        ASSERT_TRUE(WaitFor([this] { return !dlg->IsShown(); }));
        if (readOnly) {
            ASSERT_TRUE(WaitFor([] { return !Messages().empty(); }));
            told = Messages()[0].ToStdString(wxConvUTF8);
            EXPECT_NE(told.find("无法保存发送设置文件"), std::string::npos) << told;
            EXPECT_EQ(ReadAll(xml), crafted);
            ::chmod(xml.c_str(), 0644);
        } else {
            Pump(20);
            EXPECT_TRUE(Messages().empty());
            EXPECT_NE(ReadAll(xml).find("<SendList>"), std::string::npos);
        }
        dlg->ShowDialog();
        Pump();
    }
    for (const auto& e : std::filesystem::directory_iterator(std::filesystem::path(xml).parent_path()))
        if (e.path().filename().string().find("LINPlugin.xml.bad") == 0) std::filesystem::remove(e.path());
}

// A name longer than the name box holds (it keeps 65534 bytes), read from
// LINPlugin.xml, stays whole through F9 and the close.
TEST_F(SendDialogTest, NameLongerThanTheBoxStaysWhole)
{
    ConnectInMode(LIN_MODE_MASTER);
    ASSERT_TRUE(XiActivate(dlg));
    ASSERT_TRUE(XiKey("Escape"));
    ASSERT_TRUE(WaitFor([this] { return !dlg->IsShown() && !dlg->IsShownOnScreen(); }));
    Pump(50);
    std::string name;
    for (int i = 0; i < 30000; ++i) name += "发"; // 90000 bytes of UTF-8
    std::string hex;
    ASSERT_TRUE(SendNameToHex(name, hex));
    const std::string xml = LinPluginFile(AppFolder());
    WriteAll(xml, "<?xml version=\"1.0\" ?>\n<LINSend>\n    <MasterPID />\n    <SendData Name=\"" + hex +
                      "\" />\n    <SendList />\n</LINSend>\n");
    ASSERT_TRUE(XiActivate(frame));
    ASSERT_TRUE(XiKey("F9"));
    ASSERT_TRUE(WaitFor([this] { return dlg->IsShownOnScreen(); }));
    EXPECT_LT(dlg->m_editName->GetValue().ToStdString(wxConvUTF8).size(), name.size()) << "the box holds it all";
    ASSERT_TRUE(XiActivate(dlg));
    ASSERT_TRUE(XiKey("Escape"));
    ASSERT_TRUE(WaitFor([this] { return !dlg->IsShown(); }));
    Pump(20);
    EXPECT_NE(ReadAll(xml).find("<SendData Name=\"" + hex + "\" />"), std::string::npos);
    EXPECT_TRUE(Messages().empty());
}

int main(int argc, char** argv)
{
    return RunFrameTests(argc, argv);
}

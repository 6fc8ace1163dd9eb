// The send dialog under a user's own hands: key presses and clicks go
// through the X server (XTest) into the real main window and its send
// dialog, the real interface library sends to the simulated adapter, and
// each case is checked where the user's action ends up: the text of the box
// and the frame the adapter received, byte for byte (needs an X server).
#include <gtest/gtest.h>

#include <wx/clipbrd.h>
#include <wx/wx.h>

#include <cstring>
#include <string>
#include <vector>

#include "FrameHarness.h"
#include "HexGroupEdit.h"
#include "LinProtocol.h"
#include "MainFrm.h"
#include "Resource.h"
#include "SendDataDlg.h"
#include "SentFrames.h"
#include "XInput.h"
#include "linsim.h"

namespace {

// A frame as the adapter received it: identifier, 8 data bytes, checksum,
// length, each as two hexadecimal digits.
std::string FrameText(const tLinMsg& m)
{
    const uint8_t* p = reinterpret_cast<const uint8_t*>(&m);
    std::string s;
    for (size_t i = 0; i < sizeof m; ++i) {
        char b[4];
        std::snprintf(b, sizeof b, i ? " %02X" : "%02X", p[i]);
        s += b;
    }
    return s;
}

void SetClipboardText(const wxString& text)
{
    ASSERT_TRUE(wxTheClipboard->Open());
    wxTheClipboard->SetData(new wxTextDataObject(text));
    wxTheClipboard->Close();
    XiSettle();
}

// Steps of a case: a key combination as XiKey takes it ("Home", "Right",
// "shift+Right", "ctrl+a", "BackSpace", "Delete", "Insert", "ctrl+v"),
// "type:TEXT" types TEXT key by key, "clip:TEXT" puts TEXT on the clipboard.
void RunSteps(const std::vector<std::string>& steps)
{
    for (const std::string& s : steps) {
        if (s.rfind("type:", 0) == 0)
            ASSERT_TRUE(XiType(s.substr(5))) << s;
        else if (s.rfind("clip:", 0) == 0)
            SetClipboardText(wxString::FromUTF8(s.substr(5)));
        else if (s.rfind("dead_", 0) == 0)
            ASSERT_TRUE(XiMapKey(s) && XiKey(s)) << s;
        else
            ASSERT_TRUE(XiKey(s)) << s;
    }
}

// The keys that put the caret at text position n of a box.
std::vector<std::string> Caret(int n)
{
    std::vector<std::string> keys{"Home"};
    keys.insert(keys.end(), static_cast<size_t>(n), "Right");
    return keys;
}

std::vector<std::string> operator+(std::vector<std::string> a, const std::vector<std::string>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

class SendInputTest : public testing::Test {
protected:
    CMainFrame* frame = nullptr;
    CSendDataDlg* dlg = nullptr;

    void SetUp() override
    {
        frame = Frame();
        ASSERT_NE(frame, nullptr);
        dlg = frame->m_pDlgSendData;
        ASSERT_NE(dlg, nullptr);
        Messages().clear();
        if (!frame->m_bDeviceOpen) {
            linsim_reset();
            frame->SetWorkModeSel(LIN_MODE_MASTER);
            ASSERT_TRUE(XiActivate(frame));
            ASSERT_TRUE(XiKey("F5"));
            ASSERT_TRUE(WaitFor([this] { return frame->m_bDeviceOpen != 0; }));
        }
        if (!dlg->IsShown()) {
            ASSERT_TRUE(XiActivate(frame));
            ASSERT_TRUE(XiKey("F9"));
            ASSERT_TRUE(WaitFor([this] { return dlg->IsShownOnScreen(); }));
        }
        ASSERT_TRUE(XiActivate(dlg));
        linsim_clear_log();
    }

    void TearDown() override
    {
        dlg->StopSending();
        Pump();
    }

    // Clicks a control of the dialog in its middle.
    void ClickOn(wxWindow* w)
    {
        XiClickAt(w);
    }

    // Clicks "立即发送" and returns the one frame that reached the adapter
    // ("" when none or more than one did).
    std::string SendNow()
    {
        linsim_clear_log();
        ClickOn(dlg->m_btnSendNow);
        WaitFor([] { return !Transmitted().empty(); });
        Pump(30);
        const std::vector<tLinMsg> tx = Transmitted();
        return tx.size() == 1 ? FrameText(tx[0]) : std::string();
    }

    // The dialog's fields as every hex-box case starts: identifier 3C,
    // the default data, checksum 00, one frame, no custom length.
    void StartFields(bool bCustomCRC)
    {
        dlg->m_editPID->SetEditText("3C");
        dlg->m_editData->SetEditText("11 22 33 44 55 66 77 88");
        dlg->m_editCRC->SetEditText("00");
        dlg->m_editFrameCount->ChangeValue("1");
        dlg->m_editInterval->ChangeValue("20");
        dlg->m_chkCustomLen->SetValue(false);
        dlg->m_chkCustomCRC->SetValue(bCustomCRC);
        dlg->m_chkIDInc->SetValue(false);
        dlg->m_chkDataInc->SetValue(false);
        Pump();
    }
};

enum Box { PID, DATA, CRC };

struct HexCase {
    const char* what;
    Box box;
    const char* start;              // the box's text before the keys
    std::vector<std::string> steps; // after a click into the box
    const char* shown;              // the box's text afterwards
    const char* frame;              // what the adapter received
    long selFrom = -1, selTo = -1;  // the selection afterwards, when checked
};

} // namespace

// Each hex box typed into with the real keyboard, then "立即发送" clicked:
// the box shows what was typed and exactly that frame reaches the adapter.
TEST_F(SendInputTest, HexBoxesTypedIntoSendExactlyWhatTheyShow)
{
    const std::vector<HexCase> cases = {
        // The identifier box, mask "HH" (data 11 22 33 44 55 66 77 88).
        {"PID digit at caret 0", PID, "3C", Caret(0) + std::vector<std::string>{"type:1"}, "1C",
         "1C 11 22 00 00 00 00 00 00 30 02"},
        {"PID digit at caret 1", PID, "3C", Caret(1) + std::vector<std::string>{"type:a"}, "3A",
         "3A 11 22 33 44 55 66 77 88 DE 08"},
        {"PID digit at the end is refused", PID, "3C", Caret(2) + std::vector<std::string>{"type:5"}, "3C",
         "3C 11 22 33 44 55 66 77 88 5D 08"},
        {"PID two digits from caret 0", PID, "3C", Caret(0) + std::vector<std::string>{"type:2f"}, "2F",
         "2F 11 22 33 44 00 00 00 00 E5 04"},
        {"PID select all and type", PID, "3C", {"ctrl+a", "type:25"}, "25", "25 11 22 33 44 00 00 00 00 30 04"},
        {"PID backspace at the end", PID, "3C", Caret(2) + std::vector<std::string>{"BackSpace"}, "30",
         "30 11 22 33 44 55 66 77 88 A8 08"},
        {"PID delete at caret 0", PID, "3C", Caret(0) + std::vector<std::string>{"Delete"}, "0C",
         "0C 11 22 00 00 00 00 00 00 80 02"},
        {"PID non-hex keys are refused", PID, "3C", Caret(0) + std::vector<std::string>{"type:g- x", "type:Z"},
         "3C", "3C 11 22 33 44 55 66 77 88 5D 08"},
        {"PID paste over all", PID, "3C", {"clip:2F", "ctrl+a", "ctrl+v"}, "2F", "2F 11 22 33 44 00 00 00 00 E5 04"},
        {"PID paste as the trace shows it", PID, "3C", {"clip:0x2F", "ctrl+a", "ctrl+v"}, "2F",
         "2F 11 22 33 44 00 00 00 00 E5 04"},
        {"PID paste too long is refused", PID, "3C", {"clip:2F5", "ctrl+a", "ctrl+v"}, "3C",
         "3C 11 22 33 44 55 66 77 88 5D 08", 0, 2},
        {"PID shifted symbols over all", PID, "3C", {"ctrl+a", "numbersign", "percent"}, "3C",
         "3C 11 22 33 44 55 66 77 88 5D 08", 0, 2},
        {"PID dead key over all", PID, "3C", {"ctrl+a", "dead_acute", "a"}, "3C", "3C 11 22 33 44 55 66 77 88 5D 08",
         0, 2},
        {"PID Escape during a composition", PID, "3C",
         Caret(1) + std::vector<std::string>{"ctrl+shift+u", "3", "0", "Escape"}, "3C",
         "3C 11 22 33 44 55 66 77 88 5D 08", 1, 1},
        {"PID Insert then typing", PID, "3C", Caret(0) + std::vector<std::string>{"Insert", "type:1", "Insert"},
         "1C", "1C 11 22 00 00 00 00 00 00 30 02"},
        // The data box, mask "HH HH HH HH HH HH HH HH" (identifier 3C: 8 bytes).
        {"data select all and type", DATA, "11 22 33 44 55 66 77 88", {"ctrl+a", "type:DEADBEEF11223344"},
         "DE AD BE EF 11 22 33 44", "3C DE AD BE EF 11 22 33 44 DD 08"},
        {"data digit at caret 0", DATA, "11 22 33 44 55 66 77 88", Caret(0) + std::vector<std::string>{"type:a"},
         "A1 22 33 44 55 66 77 88", "3C A1 22 33 44 55 66 77 88 CC 08"},
        {"data digits move on past the blank", DATA, "11 22 33 44 55 66 77 88",
         Caret(1) + std::vector<std::string>{"type:BC"}, "1B C2 33 44 55 66 77 88",
         "3C 1B C2 33 44 55 66 77 88 B2 08"},
        {"data digit before a blank goes after it", DATA, "11 22 33 44 55 66 77 88",
         Caret(2) + std::vector<std::string>{"type:F"}, "11 F2 33 44 55 66 77 88",
         "3C 11 F2 33 44 55 66 77 88 8C 08"},
        {"data digit at the end is refused", DATA, "11 22 33 44 55 66 77 88",
         Caret(23) + std::vector<std::string>{"type:9"}, "11 22 33 44 55 66 77 88",
         "3C 11 22 33 44 55 66 77 88 5D 08"},
        {"data backspace after a blank", DATA, "11 22 33 44 55 66 77 88",
         Caret(3) + std::vector<std::string>{"BackSpace"}, "10 22 33 44 55 66 77 88",
         "3C 10 22 33 44 55 66 77 88 5E 08"},
        {"data backspace twice", DATA, "11 22 33 44 55 66 77 88",
         Caret(8) + std::vector<std::string>{"BackSpace", "BackSpace", "type:9"}, "11 22 90 44 55 66 77 88",
         "3C 11 22 90 44 55 66 77 88 00 08"},
        {"data delete on a blank", DATA, "11 22 33 44 55 66 77 88", Caret(5) + std::vector<std::string>{"Delete"},
         "11 22 03 44 55 66 77 88", "3C 11 22 03 44 55 66 77 88 8D 08"},
        {"data selection typed over", DATA, "11 22 33 44 55 66 77 88",
         Caret(3) + std::vector<std::string>{"shift+Right", "shift+Right", "type:7"}, "11 70 33 44 55 66 77 88",
         "3C 11 70 33 44 55 66 77 88 0F 08"},
        {"data selection deleted", DATA, "11 22 33 44 55 66 77 88",
         Caret(3) + std::vector<std::string>{"shift+Right", "shift+Right", "shift+Right", "shift+Right",
                                             "shift+Right", "Delete"},
         "11 00 00 44 55 66 77 88", "3C 11 00 00 44 55 66 77 88 B2 08"},
        {"data group cut", DATA, "11 22 33 44 55 66 77 88",
         Caret(3) + std::vector<std::string>{"shift+Right", "shift+Right", "ctrl+x"}, "11 00 33 44 55 66 77 88",
         "3C 11 00 33 44 55 66 77 88 7F 08"},
        {"data paste at the caret", DATA, "11 22 33 44 55 66 77 88",
         Caret(3) + std::vector<std::string>{"clip:AA BB", "ctrl+v"}, "11 AA BB 44 55 66 77 88",
         "3C 11 AA BB 44 55 66 77 88 4C 08"},
        {"data paste over all", DATA, "11 22 33 44 55 66 77 88", {"clip:cafe", "ctrl+a", "ctrl+v"},
         "CA FE 00 00 00 00 00 00", "3C CA FE 00 00 00 00 00 00 F9 08"},
        {"data paste of non-hex text is refused", DATA, "11 22 33 44 55 66 77 88",
         Caret(0) + std::vector<std::string>{"clip:xyz", "ctrl+v"}, "11 22 33 44 55 66 77 88",
         "3C 11 22 33 44 55 66 77 88 5D 08"},
        {"data non-hex keys are refused", DATA, "11 22 33 44 55 66 77 88",
         Caret(3) + std::vector<std::string>{"type:x_ G"}, "11 22 33 44 55 66 77 88",
         "3C 11 22 33 44 55 66 77 88 5D 08"},
        {"data paste of prefixed bytes", DATA, "11 22 33 44 55 66 77 88", {"clip:0xCA 0xFE", "ctrl+a", "ctrl+v"},
         "CA FE 00 00 00 00 00 00", "3C CA FE 00 00 00 00 00 00 F9 08"},
        {"data paste of a comma list is refused", DATA, "11 22 33 44 55 66 77 88",
         {"clip:0xAA,0xBB", "ctrl+a", "ctrl+v"}, "11 22 33 44 55 66 77 88", "3C 11 22 33 44 55 66 77 88 5D 08", 0, 23},
        {"data paste longer than the rest is refused", DATA, "11 22 33 44 55 66 77 88",
         Caret(21) + std::vector<std::string>{"clip:AABB", "ctrl+v"}, "11 22 33 44 55 66 77 88",
         "3C 11 22 33 44 55 66 77 88 5D 08", 21, 21},
        {"data shifted symbols over a group", DATA, "11 22 33 44 55 66 77 88",
         Caret(3) + std::vector<std::string>{"shift+Right", "shift+Right", "numbersign", "asterisk"},
         "11 22 33 44 55 66 77 88", "3C 11 22 33 44 55 66 77 88 5D 08", 3, 5},
        {"data Unicode entry over a group", DATA, "11 22 33 44 55 66 77 88",
         Caret(3) + std::vector<std::string>{"shift+Right", "shift+Right", "ctrl+shift+u", "4", "e", "2", "d",
                                             "Return"},
         "11 22 33 44 55 66 77 88", "3C 11 22 33 44 55 66 77 88 5D 08", 3, 5},
        {"data Insert then typing", DATA, "11 22 33 44 55 66 77 88",
         Caret(0) + std::vector<std::string>{"Insert", "type:99", "Insert"}, "99 22 33 44 55 66 77 88",
         "3C 99 22 33 44 55 66 77 88 D4 08"},
        // The checksum box, mask "HH" (custom checksum on).
        {"CRC digit at caret 0", CRC, "00", Caret(0) + std::vector<std::string>{"type:7"}, "70",
         "3C 11 22 33 44 55 66 77 88 70 08"},
        {"CRC select all and type", CRC, "00", {"ctrl+a", "type:e5"}, "E5", "3C 11 22 33 44 55 66 77 88 E5 08"},
        {"CRC backspace at the end", CRC, "A5", Caret(2) + std::vector<std::string>{"BackSpace"}, "A0",
         "3C 11 22 33 44 55 66 77 88 A0 08"},
        {"CRC paste at caret 1", CRC, "A5", Caret(1) + std::vector<std::string>{"clip:1", "ctrl+v"}, "A1",
         "3C 11 22 33 44 55 66 77 88 A1 08"},
        {"CRC Insert then typing", CRC, "A5", Caret(1) + std::vector<std::string>{"Insert", "type:b", "Insert"},
         "AB", "3C 11 22 33 44 55 66 77 88 AB 08"},
    };
    for (const HexCase& c : cases) {
        SCOPED_TRACE(c.what);
        StartFields(c.box == CRC);
        CHexGroupEdit* box = c.box == PID ? dlg->m_editPID : c.box == DATA ? dlg->m_editData : dlg->m_editCRC;
        box->SetEditText(c.start);
        ClickOn(box);
        RunSteps(c.steps);
        ASSERT_TRUE(dlg->IsShown());
        EXPECT_FALSE(IsComposing(box));
        EXPECT_EQ(box->GetValue().ToStdString(), c.shown);
        if (c.selFrom >= 0) {
            long from = -1, to = -1;
            box->GetSelection(&from, &to);
            EXPECT_EQ(from, c.selFrom);
            EXPECT_EQ(to, c.selTo);
        }
        EXPECT_EQ(SendNow(), c.frame);
    }
}

namespace {

// Clicks the middle of a row of the send list (ctrl+click with bCtrl).
void ClickRow(wxListCtrl* list, long row, int count = 1, bool bCtrl = false)
{
    wxRect r;
    ASSERT_TRUE(list->GetItemRect(row, r));
    Display* d = XiDisplay();
    const KeyCode ctrl = XKeysymToKeycode(d, XK_Control_L);
    if (bCtrl)
        XTestFakeKeyEvent(d, ctrl, True, CurrentTime);
    XiMoveTo(list, wxPoint(r.x + 30, r.y + r.height / 2));
    XiClick(1, count);
    if (bCtrl) {
        XTestFakeKeyEvent(d, ctrl, False, CurrentTime);
        XiSettle();
    }
}

std::vector<int> Ids(const std::vector<tLinMsg>& frames)
{
    std::vector<int> ids;
    for (const tLinMsg& m : frames)
        ids.push_back(m.byID);
    return ids;
}

} // namespace

// The number edits take digits only, typed or pasted; a refused character
// leaves the text as it was, also over a selection or in overwrite mode.
TEST_F(SendInputTest, NumberEditsTakeDigitsOnly)
{
    const struct {
        const char* what;
        int id;
        std::vector<std::string> steps;
        const char* shown;
    } cases[] = {
        {"frame count typed", IDC_EDIT_FRAME_COUNT, {"ctrl+a", "type:12x3"}, "123"},
        {"interval: letter over a selection", IDC_EDIT_INTERVAL, {"ctrl+a", "type:q"}, "20"},
        {"interval: letter in overwrite mode", IDC_EDIT_INTERVAL, {"Home", "Insert", "type:-", "Insert"}, "20"},
        {"send count: digit in overwrite mode", IDC_EDIT_SEND_COUNT, {"Home", "Insert", "type:5", "Insert"}, "5"},
        {"custom length typed", IDC_EDIT_CUSTOM_LEN, {"ctrl+a", "type:4"}, "4"},
        {"custom length pasted with a letter", IDC_EDIT_CUSTOM_LEN, {"clip:4a", "ctrl+a", "ctrl+v"}, "0"},
        {"custom length pasted with a line end", IDC_EDIT_CUSTOM_LEN, {"clip:7\n", "ctrl+a", "ctrl+v"}, "7"},
        {"custom length pasted as a hexadecimal number", IDC_EDIT_CUSTOM_LEN, {"clip:0x5", "ctrl+a", "ctrl+v"}, "0"},
        {"interval: shifted symbol over a selection", IDC_EDIT_INTERVAL, {"ctrl+a", "percent", "type:5"}, "5"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        StartFields(false);
        dlg->m_editSendCount->ChangeValue("1");
        dlg->m_editCustomLen->ChangeValue("0");
        auto* edit = wxDynamicCast(dlg->FindWindow(c.id), wxTextCtrl);
        ASSERT_NE(edit, nullptr);
        ClickOn(edit);
        RunSteps(c.steps);
        EXPECT_EQ(edit->GetValue().ToStdString(), c.shown);
    }
    StartFields(false);
    dlg->m_editSendCount->ChangeValue("1");
}

// Frame count, interval, custom length and the check boxes, set with the
// mouse and the keyboard, decide what reaches the adapter.
TEST_F(SendInputTest, CountsAndCheckBoxesReachTheAdapter)
{
    StartFields(false);
    // Custom length 4 (check box clicked), three frames.
    ClickOn(dlg->m_chkCustomLen);
    EXPECT_TRUE(dlg->m_chkCustomLen->GetValue());
    ClickOn(dlg->m_editCustomLen);
    RunSteps({"ctrl+a", "type:4"});
    ClickOn(dlg->m_editFrameCount);
    RunSteps({"ctrl+a", "type:3"});
    ClickOn(dlg->m_editInterval);
    RunSteps({"ctrl+a", "type:10"});
    // The identifier increment switched on with the space bar.
    dlg->m_chkIDInc->SetFocus();
    XiSettle();
    RunSteps({"space"});
    EXPECT_TRUE(dlg->m_chkIDInc->GetValue());
    linsim_clear_log();
    ClickOn(dlg->m_btnSendNow);
    ASSERT_TRUE(WaitFor([this] { return dlg->m_btnSendNow->GetLabel() == U8("立即发送") && Transmitted().size() >= 3; }));
    std::vector<tLinMsg> tx = Transmitted();
    ASSERT_EQ(tx.size(), 3u);
    EXPECT_EQ(FrameText(tx[0]), "3C 11 22 33 44 00 00 00 00 19 04");
    EXPECT_EQ(Ids(tx), (std::vector<int>{0x3C, 0x3D, 0x3E}));
    // Custom checksum A5 (check box clicked), the custom length clicked off.
    ClickOn(dlg->m_chkIDInc);
    EXPECT_FALSE(dlg->m_chkIDInc->GetValue());
    ClickOn(dlg->m_chkCustomLen);
    ClickOn(dlg->m_chkCustomCRC);
    ClickOn(dlg->m_editCRC);
    RunSteps({"ctrl+a", "type:a5"});
    ClickOn(dlg->m_editFrameCount);
    RunSteps({"ctrl+a", "type:1"});
    EXPECT_EQ(SendNow(), "3C 11 22 33 44 55 66 77 88 A5 08");
    ClickOn(dlg->m_chkCustomCRC);
    EXPECT_EQ(SendNow(), "3C 11 22 33 44 55 66 77 88 5D 08");
    // The data increment clicked on: the next frame's data is one more, its
    // checksum the entry's own.
    ClickOn(dlg->m_chkDataInc);
    EXPECT_TRUE(dlg->m_chkDataInc->GetValue());
    ClickOn(dlg->m_editFrameCount);
    RunSteps({"ctrl+a", "type:2"});
    linsim_clear_log();
    ClickOn(dlg->m_btnSendNow);
    ASSERT_TRUE(WaitFor([this] { return dlg->m_btnSendNow->GetLabel() == U8("立即发送") && Transmitted().size() >= 2; }));
    tx = Transmitted();
    ASSERT_EQ(tx.size(), 2u);
    EXPECT_EQ(FrameText(tx[0]), "3C 11 22 33 44 55 66 77 88 5D 08");
    EXPECT_EQ(FrameText(tx[1]), "3C 12 22 33 44 55 66 77 88 5D 08");
}

// The send list under the mouse: add with a typed name, select, move,
// send the selection, double-click, delete and clear.
TEST_F(SendInputTest, SendListByMouse)
{
    StartFields(false);
    ClickOn(dlg->m_btnClear);
    ASSERT_EQ(dlg->m_listSend->GetItemCount(), 0);
    for (const char* pid : {"01", "02", "03", "04"}) {
        ClickOn(dlg->m_editPID);
        RunSteps({"ctrl+a", std::string("type:") + pid});
        ClickOn(dlg->m_editName);
        RunSteps({"ctrl+a", std::string("type:n") + pid});
        ClickOn(dlg->m_btnAdd);
    }
    ASSERT_EQ(dlg->m_listSend->GetItemCount(), 4);
    EXPECT_EQ(dlg->m_listSend->GetItemText(2, 1), "n03");
    EXPECT_EQ(dlg->m_listSend->GetItemText(2, 2), "0x03");

    // Row 3 moved up: numbers stay, texts and entries move.
    ClickRow(dlg->m_listSend, 3);
    ClickOn(dlg->m_btnMoveUp);
    EXPECT_EQ(dlg->m_listSend->GetItemText(2, 1), "n04");
    EXPECT_EQ(dlg->m_listSend->GetItemText(2, 0), "2");
    EXPECT_EQ(dlg->m_arrTxData[2].byID, 0x04);
    ClickOn(dlg->m_btnMoveDown);
    EXPECT_EQ(dlg->m_listSend->GetItemText(3, 1), "n04");

    // Rows 1 and 3 selected with ctrl+click, sent twice each.
    ClickRow(dlg->m_listSend, 1);
    ClickRow(dlg->m_listSend, 3, 1, true);
    ClickOn(dlg->m_editSendCount);
    RunSteps({"ctrl+a", "type:2"});
    linsim_clear_log();
    ClickOn(dlg->m_btnSendSel);
    ASSERT_TRUE(WaitFor([this] { return dlg->m_btnSendSel->GetLabel() == U8("发送选中的项"); }));
    EXPECT_EQ(Ids(Transmitted()), (std::vector<int>{0x02, 0x04, 0x02, 0x04}));

    // A double-click on a row sends the selected rows: row 0 alone.
    linsim_clear_log();
    ClickRow(dlg->m_listSend, 0, 2);
    ASSERT_TRUE(WaitFor([this] { return dlg->m_btnSendSel->GetLabel() == U8("发送选中的项") && Transmitted().size() >= 2; }));
    EXPECT_EQ(Ids(Transmitted()), (std::vector<int>{0x01, 0x01}));

    // The whole list once.
    ClickOn(dlg->m_editSendCount);
    RunSteps({"ctrl+a", "type:1"});
    linsim_clear_log();
    ClickOn(dlg->m_btnSendList);
    ASSERT_TRUE(WaitFor([this] { return dlg->m_btnSendList->GetLabel() == U8("发送列表"); }));
    EXPECT_EQ(Ids(Transmitted()), (std::vector<int>{0x01, 0x02, 0x03, 0x04}));

    // Delete rows 0 and 2: renumbered, entries follow.
    ClickRow(dlg->m_listSend, 0);
    ClickRow(dlg->m_listSend, 2, 1, true);
    ClickOn(dlg->m_btnDelete);
    ASSERT_EQ(dlg->m_listSend->GetItemCount(), 2);
    EXPECT_EQ(dlg->m_listSend->GetItemText(0, 1), "n02");
    EXPECT_EQ(dlg->m_listSend->GetItemText(1, 0), "1");
    EXPECT_EQ(dlg->m_arrTxData[1].byID, 0x04);
    ClickOn(dlg->m_btnClear);
    EXPECT_EQ(dlg->m_listSend->GetItemCount(), 0);
}

// Tab walks the controls in the dialog's order and comes back round.
TEST_F(SendInputTest, TabOrder)
{
    const int order[] = {IDC_EDIT_PID,       IDC_EDIT_DATA,   IDC_CUSTOM_LEN, IDC_EDIT_CUSTOM_LEN, IDC_EDIT_FRAME_COUNT,
                         IDC_EDIT_INTERVAL,  IDC_CUSTOM_CRC,  IDC_EDIT_CRC,   IDC_ID_INC,          IDC_DATA_INC,
                         IDC_SEND_NOW,       IDC_ADD_LIST,    IDC_EDIT_NAME,  IDC_MOVE_UP,         IDC_MOVE_DOWN,
                         IDC_DELETE,         IDC_CLEAR,       IDC_SAVE_LIST,  IDC_IMPORT_LIST,     IDC_LIST_SEND,
                         IDC_SEND_SEL,       IDC_SEND_LIST,   IDC_EDIT_SEND_COUNT, IDC_EDIT_PID};
    ClickOn(dlg->m_editPID);
    std::vector<int> seen;
    for (size_t i = 1; i < sizeof order / sizeof order[0]; ++i) {
        RunSteps({"Tab"});
        wxWindow* f = wxWindow::FindFocus();
        while (f && f->GetParent() != dlg)
            f = f->GetParent();
        seen.push_back(f ? f->GetId() : -1);
    }
    EXPECT_EQ(seen, std::vector<int>(order + 1, order + sizeof order / sizeof order[0]));
}

// Escape closes the dialog as its close box does (sending stops, the
// fields are saved); F9 shows it again, and does nothing while the adapter
// is closed.
TEST_F(SendInputTest, EscapeAndF9)
{
    StartFields(false);
    ClickOn(dlg->m_editFrameCount);
    RunSteps({"ctrl+a", "type:0"});
    ClickOn(dlg->m_editInterval);
    RunSteps({"ctrl+a", "type:10"});
    ClickOn(dlg->m_btnSendNow);
    ASSERT_TRUE(dlg->Engine().IsSendNow());
    // Escape and Return during a composition in the name box belong to the
    // input method: the dialog stays.
    dlg->m_editName->ChangeValue("");
    ClickOn(dlg->m_editName);
    RunSteps({"ctrl+shift+u", "4", "e", "2", "d", "Escape"});
    ASSERT_TRUE(dlg->IsShown());
    EXPECT_EQ(dlg->m_editName->GetValue(), "");
    RunSteps({"ctrl+shift+u", "4", "e", "2", "d", "Return"});
    ASSERT_TRUE(dlg->IsShown());
    EXPECT_EQ(dlg->m_editName->GetValue(), wxString::FromUTF8("中"));
    EXPECT_FALSE(IsComposing(dlg->m_editName));
    EXPECT_TRUE(dlg->Engine().IsSendNow());
    ClickOn(dlg->m_editPID);
    RunSteps({"ctrl+a", "type:2a", "Escape"});
    EXPECT_FALSE(dlg->IsShown());
    EXPECT_FALSE(dlg->Engine().IsSendNow());
    const size_t n = Transmitted().size();
    Pump(60);
    EXPECT_EQ(Transmitted().size(), n);
    // F9 on the main window shows it again with what was saved.
    ASSERT_TRUE(XiActivate(frame));
    RunSteps({"F9"});
    ASSERT_TRUE(WaitFor([this] { return dlg->IsShownOnScreen(); }));
    EXPECT_EQ(dlg->m_editPID->GetValue(), "2A");
    EXPECT_EQ(dlg->m_editFrameCount->GetValue(), "0");
    // F6 closes the adapter; F9 then does nothing.
    dlg->m_editFrameCount->ChangeValue("1");
    dlg->Close();
    Pump();
    ASSERT_TRUE(XiActivate(frame));
    RunSteps({"F6"});
    ASSERT_TRUE(WaitFor([this] { return frame->m_bDeviceOpen == 0; }));
    RunSteps({"F9"});
    Pump(100);
    EXPECT_FALSE(dlg->IsShown());
}

int main(int argc, char** argv)
{
    return RunFrameTests(argc, argv);
}

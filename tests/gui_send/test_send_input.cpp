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
#include "XInput.h"
#include "linsim.h"

namespace {

// Frames written to the adapter since the log was cleared.
std::vector<tLinMsg> Transmitted()
{
    std::vector<tLinMsg> out;
    linsim_transfer t;
    for (int i = 0; linsim_get_transfer(i, &t) == 0; ++i) {
        if (t.endpoint == LIN_EP_CMD_OUT && t.length > 0 && t.data[0] == LIN_CMD_TRANSMIT) {
            tLinMsg m;
            std::memcpy(&m, t.data + 2, sizeof m);
            out.push_back(m);
        }
    }
    return out;
}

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
        WaitFor([] { return !Transmitted().empty(); }, 3000);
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
        EXPECT_EQ(box->GetValue().ToStdString(), c.shown);
        EXPECT_EQ(SendNow(), c.frame);
    }
}

int main(int argc, char** argv)
{
    return RunFrameTests(argc, argv);
}

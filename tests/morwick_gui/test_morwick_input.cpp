// The demonstration dialog driven as a user drives it: key presses and clicks
// go through the X server into the running dialog, and each result is read
// where it ends up: the edit's text, the frame the simulated adapter
// received, the packet of "打开设备", "设置参数" and "设置电阻", the clipboard,
// the dialog still open or closed.
#include <gtest/gtest.h>

#include <wx/clipbrd.h>
#include <wx/odcombo.h>
#include <wx/timer.h>
#include <wx/vlbox.h>
#include <wx/wx.h>

#include <array>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "MorwickHarness.h"
#include "XInput.h"
#include "XNested.h"

namespace {

// A pop-up menu of a window as it was seen while open.
struct MenuSeen {
    bool bOpened = false;
    bool bClosed = false;
    std::vector<wxString> labels;
    std::vector<bool> enabled;
};

// Opens a window's pop-up menu (open: a right-click, a key); when it is up,
// records it and presses the keys in it. Returns what was seen (nothing
// when no menu came up within waitMs). A menu the keys leave open gets
// Escape, so that a failing test does not stay in the menu's loop.
MenuSeen PopupMenuBy(wxWindow* w, const std::function<void()>& open, const std::vector<std::string>& keys,
                     int waitMs = kWaitMs)
{
    MenuSeen seen;
    auto onOpen = [&seen](wxMenuEvent& e) {
        e.Skip();
        if (seen.bOpened || !e.GetMenu())
            return;
        seen.bOpened = true;
        for (wxMenuItem* item : e.GetMenu()->GetMenuItems()) {
            if (item->IsSeparator())
                continue;
            seen.labels.push_back(item->GetItemLabel());
            seen.enabled.push_back(item->IsEnabled());
        }
    };
    auto onClose = [&seen](wxMenuEvent& e) {
        e.Skip();
        seen.bClosed = seen.bOpened;
    };
    // The menu's events go to the window or, from a control, to its dialog.
    std::vector<wxWindow*> targets = {w};
    if (wxGetTopLevelParent(w) != w)
        targets.push_back(wxGetTopLevelParent(w));
    for (wxWindow* x : targets) {
        x->Bind(wxEVT_MENU_OPEN, onOpen);
        x->Bind(wxEVT_MENU_CLOSE, onClose);
    }
    int ticks = 0;
    bool bPressed = false, bDone = false;
    // Each tick one step: wait for the menu, press the keys, see it closed.
    auto step = [&] {
        ++ticks;
        if (!seen.bOpened) {
            bDone = ticks * 50 > waitMs;
        } else if (!bPressed) {
            // The menu is up and has the keyboard; what its coming up
            // brought (the pointer entering it) is handled before the keys.
            XiSettle();
            bPressed = true;
            ticks = 0;
            for (const std::string& k : keys)
                XiKeyNow(k);
        } else if (seen.bClosed) {
            bDone = true;
        } else if (ticks % 60 == 0) {
            XiKeyNow("Escape");
        }
        return bDone;
    };
    XiWhenReady ticker(step, [] {}, waitMs + 10000);
    open();
    WaitFor([&] { return bDone; }, waitMs + 10000);
    XiSettle();
    for (wxWindow* x : targets) {
        x->Unbind(wxEVT_MENU_OPEN, onOpen);
        x->Unbind(wxEVT_MENU_CLOSE, onClose);
    }
    return seen;
}

MenuSeen RightClickMenu(wxWindow* w, wxPoint at, const std::vector<std::string>& keys, int waitMs = kWaitMs)
{
    return PopupMenuBy(w, [w, at] { XiClickAt(w, at, 3); }, keys, waitMs);
}

wxString ClipboardText()
{
    wxString text;
    if (wxTheClipboard->Open()) {
        wxTextDataObject data;
        if (wxTheClipboard->GetData(data))
            text = data.GetText();
        wxTheClipboard->Close();
    }
    return text;
}

void SetClipboardText(const wxString& text)
{
    if (wxTheClipboard->Open()) {
        wxTheClipboard->SetData(new wxTextDataObject(text));
        wxTheClipboard->Close();
    }
}

class MorwickInputTest : public MorwickDialogFixture {
protected:
    void SetUp() override
    {
        m_oldAssertHandler = wxSetAssertHandler(&MorwickInputTest::OnWxAssert);
        MorwickDialogFixture::SetUp();
        // An About box that a test opened by mistake is ended after a while,
        // so that the test fails instead of waiting in its loop.
        m_aboutWatch = std::make_unique<XiWhenReady>(
            [this] {
                wxDialog* about = nullptr;
                for (wxWindow* w : wxTopLevelWindows)
                    if (w->GetId() == IDD_ABOUTBOX && w->IsShown())
                        about = static_cast<wxDialog*>(w);
                m_nAboutTicks = about ? m_nAboutTicks + 1 : 0;
                return about && about->IsModal() && m_nAboutTicks > kWaitMs / 50;
            },
            [this] {
                ADD_FAILURE() << "the About box stayed open";
                for (wxWindow* w : wxTopLevelWindows)
                    if (w->GetId() == IDD_ABOUTBOX && static_cast<wxDialog*>(w)->IsModal())
                        static_cast<wxDialog*>(w)->EndModal(wxID_CANCEL);
            },
            600000);
        ASSERT_TRUE(XiActivate(dlg));
    }
    void TearDown() override
    {
        m_aboutWatch.reset();
        MorwickDialogFixture::TearDown();
        wxSetAssertHandler(m_oldAssertHandler);
    }
    // A failed check inside wxWidgets fails the test instead of asking on
    // the screen.
    static void OnWxAssert(const wxString& file, int line, const wxString& func, const wxString& cond,
                           const wxString& msg)
    {
        ADD_FAILURE() << "wxWidgets check failed: " << file << ":" << line << " " << func << ": " << cond << " "
                      << msg;
    }

    // Puts the caret of an edit at pos with the keyboard (after a click into it).
    void CaretTo(wxTextCtrl* edit, int pos)
    {
        XiClickAt(edit);
        XiKey("Home");
        for (int i = 0; i < pos; ++i)
            XiKey("Right");
    }
    void Keys(std::initializer_list<const char*> keys)
    {
        for (const char* k : keys)
            ASSERT_TRUE(XiKey(k)) << k;
    }
    void Keys(const std::vector<std::string>& keys)
    {
        for (const std::string& k : keys)
            ASSERT_TRUE(XiKey(k)) << k;
    }
    void OpenDevice()
    {
        XiClickAt(dlg->m_btnOpen);
        ASSERT_FALSE(messages.empty());
        ASSERT_EQ(messages.back(), U8("成功启动设备!"));
        ASSERT_TRUE(dlg->IsDeviceOpen());
    }

private:
    std::unique_ptr<XiWhenReady> m_aboutWatch;
    int m_nAboutTicks = 0;
    wxAssertHandler_t m_oldAssertHandler = nullptr;
};

// ---- The three edits: what a user types, then "发送" ----

enum Which { ID, DLC, DATA };

struct EditCase {
    const char* name;
    Which edit;
    const char* start; // the edit's text before
    int caret;         // -1: everything selected (ctrl+a)
    std::vector<std::string> keys;
    const char* text;  // the edit's text after
    // The frame "发送" puts on the wire: identifier, length, data; length -1
    // when the send is refused.
    int id, len;
    std::vector<uint8_t> data;
    // GTK's own overwrite state switched on before the keys (as another
    // key binding or program could leave it).
    bool overwriteOn = false;
    // The clipboard's text before the keys (paste keys).
    const char* clipboard = nullptr;
    // The message "发送" shows about the length (the frame still goes, with
    // the last accepted length).
    const char* message = nullptr;
};

const char* const D = "11 22 33 44 55 66 77 88";
const std::vector<uint8_t> kDefaultData = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88};

const EditCase kEditCases[] = {
    // identifier
    {"IdOverwriteNonHexSwallowed", ID, "01", 0, {"Insert", "g"}, "01", 0x01, 8, kDefaultData},
    {"IdOverwriteDigitAtStart", ID, "01", 0, {"Insert", "a"}, "a0", 0xA0, 8, kDefaultData},
    {"IdOverwriteDigitAtOne", ID, "01", 1, {"Insert", "c"}, "0c", 0x0C, 8, kDefaultData},
    {"IdOverwriteAtEndSwallowed", ID, "01", 2, {"Insert", "5"}, "01", 0x01, 8, kDefaultData},
    {"IdInsertTwiceDigitAtStart", ID, "01", 0, {"Insert", "Insert", "b"}, "b0", 0xB0, 8, kDefaultData},
    {"IdDigitAtStart", ID, "3C", 0, {"7"}, "73", 0x73, 8, kDefaultData},
    {"IdBackspaceAtEndPads", ID, "01", 2, {"BackSpace"}, "00", 0x00, 8, kDefaultData},
    {"IdSelectAllTyped", ID, "01", -1, {"7"}, "70", 0x70, 8, kDefaultData},
    {"IdOverwriteSelectAllTyped", ID, "01", -1, {"Insert", "F"}, "F0", 0xF0, 8, kDefaultData},
    {"IdDeleteAtStart", ID, "01", 0, {"Delete"}, "10", 0x10, 8, kDefaultData},
    // length
    {"DlcOverwriteDigitAtStart", DLC, "8", 0, {"Insert", "5"}, "58", 0x01, 8, kDefaultData, false, nullptr,
     "请输入一个 0 至 8 之间的整数。"},
    {"DlcOverwriteZeroAtStart", DLC, "8", 0, {"Insert", "0"}, "08", 0x01, 8, kDefaultData},
    {"DlcOverwriteBackspaceThenDigit", DLC, "8", 1, {"Insert", "BackSpace", "5"}, "5", 0x01, 5,
     {0x11, 0x22, 0x33, 0x44, 0x55, 0, 0, 0}},
    {"DlcOthersSwallowed", DLC, "8", 1, {"Insert", "9", "a", "minus", "space"}, "8", 0x01, 8, kDefaultData},
    {"DlcSelectAllTyped", DLC, "8", -1, {"Insert", "2"}, "2", 0x01, 2, {0x11, 0x22, 0, 0, 0, 0, 0, 0}},
    {"DlcSelectAllZero", DLC, "8", -1, {"0"}, "0", 0x01, 0, {0, 0, 0, 0, 0, 0, 0, 0}},
    // data
    {"DataOverwriteBeforeBlank", DATA, D, 2, {"Insert", "F"}, "11 F2 23 34 45 56 67 78", 0x01, 8,
     {0x11, 0xF2, 0x23, 0x34, 0x45, 0x56, 0x67, 0x78}},
    {"DataOverwriteAtStart", DATA, D, 0, {"Insert", "A"}, "A1 12 23 34 45 56 67 78", 0x01, 8,
     {0xA1, 0x12, 0x23, 0x34, 0x45, 0x56, 0x67, 0x78}},
    {"DataOverwriteMidGroup", DATA, D, 4, {"Insert", "e"}, "11 2e 23 34 45 56 67 78", 0x01, 8,
     {0x11, 0x2E, 0x23, 0x34, 0x45, 0x56, 0x67, 0x78}},
    {"DataOverwriteBackspaceAfterBlank", DATA, D, 3, {"Insert", "BackSpace"}, "12 23 34 45 56 67 78 80", 0x01, 8,
     {0x12, 0x23, 0x34, 0x45, 0x56, 0x67, 0x78, 0x80}},
    {"DataOverwriteAtEndSwallowed", DATA, D, 23, {"Insert", "9"}, D, 0x01, 8, kDefaultData},
    {"DataBackspaceAtEnd", DATA, D, 23, {"BackSpace"}, "11 22 33 44 55 66 77 80", 0x01, 8,
     {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x80}},
    {"DataDeleteBlankComesBack", DATA, D, 2, {"Delete"}, D, 0x01, 8, kDefaultData},
    {"DataNonHexSwallowed", DATA, D, 0, {"Insert", "x", "space", "minus"}, D, 0x01, 8, kDefaultData},
    {"DataSelectAllTyped", DATA, D, -1, {"Insert", "C"}, "C0 00 00 00 00 00 00 00", 0x01, 8,
     {0xC0, 0, 0, 0, 0, 0, 0, 0}},
    {"DataOverwriteStateBeforeBlank", DATA, D, 2, {"F"}, "11 F2 23 34 45 56 67 78", 0x01, 8,
     {0x11, 0xF2, 0x23, 0x34, 0x45, 0x56, 0x67, 0x78}, true},
    {"IdOverwriteStateNonHex", ID, "01", 0, {"g"}, "01", 0x01, 8, kDefaultData, true},
    {"DlcOverwriteStateDigit", DLC, "8", 0, {"0"}, "08", 0x01, 8, kDefaultData, true},
    {"IdShiftInsertPastes", ID, "01", 0, {"Insert", "shift+Insert"}, "c0", 0xC0, 8, kDefaultData, false, "c"},
    {"DataShiftInsertPastes", DATA, D, 0, {"shift+Insert"}, "AB 11 22 33 44 55 66 77", 0x01, 8,
     {0xAB, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77}, false, "AB"},
    {"DataTypedRun", DATA, D, 0, {"Insert", "D", "E", "A", "D"}, "DE AD 11 22 33 44 55 66", 0x01, 8,
     {0xDE, 0xAD, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66}},
    // A paste is typed character by character and taken whole; a hexadecimal
    // number's "0x" goes.
    {"IdSelectAllPaste0x3C", ID, "01", -1, {"ctrl+v"}, "3C", 0x3C, 8, kDefaultData, false, "0x3C"},
    {"IdSelectAllPaste0X3c", ID, "01", -1, {"shift+Insert"}, "3c", 0x3C, 8, kDefaultData, false, "0X3c\n"},
    {"IdAtStartPasteDigit", ID, "01", 0, {"ctrl+v"}, "50", 0x50, 8, kDefaultData, false, "5"},
    {"DataSelectAllPasteHexList", DATA, D, -1, {"ctrl+v"}, "AA BB 00 00 00 00 00 00", 0x01, 8,
     {0xAA, 0xBB, 0, 0, 0, 0, 0, 0}, false, "0xAA 0xBB"},
    {"DataPasteOverSelectedGroup", DATA, D, 3, {"shift+Right", "shift+Right", "ctrl+v"}, "11 7C 33 44 55 66 77 88",
     0x01, 8, {0x11, 0x7C, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88}, false, "7C"},
    {"DlcSelectAllPasteDigit", DLC, "8", -1, {"ctrl+v"}, "4", 0x01, 4, {0x11, 0x22, 0x33, 0x44, 0, 0, 0, 0}, false,
     " 4 "},
};

void PrintTo(const EditCase& c, std::ostream* os)
{
    *os << c.name;
}

class MorwickEditInputTest : public MorwickInputTest, public testing::WithParamInterface<EditCase> {};

TEST_P(MorwickEditInputTest, TypedThenSent)
{
    const EditCase& c = GetParam();
    OpenDevice();
    wxTextCtrl* edits[] = {dlg->m_editId, dlg->m_editDlc, dlg->m_editData};
    wxTextCtrl* edit = edits[c.edit];
    edit->ChangeValue(c.start);
    if (c.caret < 0) {
        XiClickAt(edit);
        Keys({"ctrl+a"});
    } else {
        CaretTo(edit, c.caret);
    }
    if (c.clipboard)
        SetClipboardText(c.clipboard);
    if (c.overwriteOn)
        gtk_entry_set_overwrite_mode(GTK_ENTRY(edit->GetHandle()), TRUE);
    Keys(c.keys);
    EXPECT_EQ(edit->GetValue(), c.text);

    linsim_clear_log();
    const size_t nMessages = messages.size();
    XiClickAt(dlg->m_btnSend);
    std::vector<uint8_t> wire = {0x44, 0x00, uint8_t(c.id)};
    wire.insert(wire.end(), c.data.begin(), c.data.end());
    wire.push_back(CMorwickDlg::CalcChecksum(uint8_t(c.id), c.data.data(), uint8_t(c.len)));
    wire.push_back(uint8_t(c.len));
    EXPECT_EQ(LastWritten(0x44), wire);
    if (c.message) {
        ASSERT_EQ(messages.size(), nMessages + 1);
        EXPECT_EQ(messages.back(), U8(c.message));
    } else {
        EXPECT_EQ(messages.size(), nMessages);
    }
}

// ---- Refused keys and pastes ----

// A key the field does not take, or a paste with nothing the field takes,
// changes nothing: the text, the selection and the caret stay, whatever was
// selected; "发送" then sends the fields as they were.
struct RefusedCase {
    const char* name;
    Which edit;
    int from, to; // the selection made with the keyboard; -1: ctrl+a
    std::vector<std::string> keys;
    const char* clipboard = nullptr;
};

const RefusedCase kRefusedCases[] = {
    // identifier "01"
    {"IdAllSelectedG", ID, -1, -1, {"g"}},
    {"IdAllSelectedSpace", ID, -1, -1, {"space"}},
    {"IdAllSelectedOthers", ID, -1, -1, {"z", "minus", "period", "G"}},
    {"IdFirstDigitSelectedG", ID, 0, 1, {"g"}},
    {"IdSecondDigitSelectedSpace", ID, 1, 2, {"space"}},
    {"IdCaretAtEndDigit", ID, 2, 2, {"7"}},
    {"IdAllSelectedPasteZz", ID, -1, -1, {"ctrl+v"}, "zz"},
    {"IdAllSelectedShiftInsertBlanks", ID, -1, -1, {"shift+Insert"}, " - "},
    {"IdFirstDigitSelectedPasteLetters", ID, 0, 1, {"ctrl+v"}, "xyz"},
    {"IdCaretAtEndPasteDigits", ID, 2, 2, {"ctrl+v"}, "AB"},
    // data "11 22 33 44 55 66 77 88"
    {"DataAllSelectedG", DATA, -1, -1, {"g"}},
    {"DataAllSelectedSpace", DATA, -1, -1, {"space"}},
    {"Data22SelectedZ", DATA, 3, 5, {"z"}},
    {"Data22SelectedSpace", DATA, 3, 5, {"space"}},
    {"DataBlankSelectedMinus", DATA, 2, 3, {"minus"}},
    {"DataGroupAndBlankSelectedG", DATA, 6, 9, {"g", "space"}},
    {"DataAllSelectedPasteXyz", DATA, -1, -1, {"ctrl+v"}, "xyz"},
    {"Data22SelectedPasteXyz", DATA, 3, 5, {"ctrl+v"}, "xyz"},
    {"Data22SelectedShiftInsertBlanks", DATA, 3, 5, {"shift+Insert"}, "   "},
    {"DataCaretAtEndPasteDigits", DATA, 23, 23, {"ctrl+v"}, "AB"},
    // length "8"
    {"DlcAllSelectedA", DLC, -1, -1, {"a"}},
    {"DlcAllSelected9", DLC, -1, -1, {"9"}},
    {"DlcAllSelectedMinus", DLC, -1, -1, {"minus"}},
    {"DlcAllSelectedSpace", DLC, -1, -1, {"space"}},
    {"DlcAllSelectedPaste9", DLC, -1, -1, {"ctrl+v"}, "9"},
    {"DlcAllSelectedPasteLetters", DLC, -1, -1, {"shift+Insert"}, "x-"},
    {"DlcCaretAtStartPaste9", DLC, 0, 0, {"ctrl+v"}, "9"},
    // a paste the field cannot take as written is refused whole
    {"IdAllSelectedPasteLetterAndDigit", ID, -1, -1, {"ctrl+v"}, "z5"},
    {"IdAllSelectedPasteTooLong", ID, -1, -1, {"ctrl+v"}, "0x3C5"},
    {"DataAllSelectedPasteCommaList", DATA, -1, -1, {"ctrl+v"}, "0xAA,0xBB"},
    {"Data22SelectedPasteX7y", DATA, 3, 5, {"ctrl+v"}, "x7y"},
    {"DataAllSelectedPasteTooLong", DATA, -1, -1, {"ctrl+v"}, "11 22 33 44 55 66 77 88 99"},
    {"DlcAllSelectedPasteDigitAndLetter", DLC, -1, -1, {"ctrl+v"}, "4a"},
    {"DlcAllSelectedPasteHex", DLC, -1, -1, {"ctrl+v"}, "0x5"},
    // shifted symbols: the character the key types is judged ('#' on Shift+3)
    {"IdAllSelectedShiftedSymbols", ID, -1, -1, {"numbersign", "percent", "asterisk"}},
    {"IdFirstDigitSelectedShifted", ID, 0, 1, {"numbersign", "exclam"}},
    {"DataGroupSelectedShifted", DATA, 3, 5, {"numbersign", "asterisk", "dollar"}},
    {"DlcAllSelectedShifted", DLC, -1, -1, {"percent", "asterisk"}},
    // characters an input method commits: a dead key, GTK's Unicode entry
    {"IdAllSelectedDeadAcuteA", ID, -1, -1, {"dead_acute", "a"}},
    {"DataGroupSelectedDeadAcuteE", DATA, 3, 5, {"dead_acute", "e"}},
    {"DlcAllSelectedDeadAcuteA", DLC, -1, -1, {"dead_acute", "a"}},
    {"IdAllSelectedUnicodeEntry", ID, -1, -1, {"ctrl+shift+u", "4", "e", "2", "d", "Return"}},
    {"DataGroupSelectedUnicodeEntry", DATA, 3, 5, {"ctrl+shift+u", "4", "e", "2", "d", "space"}},
    // Escape during a composition cancels it, and the dialog stays
    {"IdAllSelectedEscapeComposition", ID, -1, -1, {"ctrl+shift+u", "3", "0", "Escape"}},
    {"DataCaretEscapeComposition", DATA, 6, 6, {"ctrl+shift+u", "4", "e", "Escape"}},
};

void PrintTo(const RefusedCase& c, std::ostream* os)
{
    *os << c.name;
}

class MorwickRefusedInputTest : public MorwickInputTest, public testing::WithParamInterface<RefusedCase> {};

TEST_P(MorwickRefusedInputTest, FieldUnchangedThenSent)
{
    const RefusedCase& c = GetParam();
    OpenDevice();
    wxTextCtrl* edits[] = {dlg->m_editId, dlg->m_editDlc, dlg->m_editData};
    const char* starts[] = {"01", "8", D};
    wxTextCtrl* edit = edits[c.edit];
    edit->ChangeValue(starts[c.edit]);
    long from = c.from, to = c.to;
    if (c.from < 0) {
        XiClickAt(edit);
        Keys({"ctrl+a"});
        from = 0;
        to = long(edit->GetLastPosition());
    } else {
        CaretTo(edit, c.from);
        for (int i = c.from; i < c.to; ++i)
            Keys({"shift+Right"});
    }
    long selFrom = -1, selTo = -1;
    edit->GetSelection(&selFrom, &selTo);
    ASSERT_EQ(selFrom, from);
    ASSERT_EQ(selTo, to);
    if (c.clipboard)
        SetClipboardText(c.clipboard);
    for (const std::string& k : c.keys) {
        if (k.rfind("dead_", 0) == 0) {
            ASSERT_TRUE(XiMapKey(k)) << k;
        }
    }
    // The dialog would close on Escape: told instead.
    bool bClosed = false;
    auto onClose = [&bClosed](wxCloseEvent& e) {
        bClosed = true;
        e.Veto();
    };
    dlg->Bind(wxEVT_CLOSE_WINDOW, onClose);
    Keys(c.keys);
    EXPECT_FALSE(bClosed);
    EXPECT_FALSE(IsComposing(edit));
    EXPECT_EQ(edit->GetValue().ToStdString(), starts[c.edit]);
    edit->GetSelection(&selFrom, &selTo);
    EXPECT_EQ(selFrom, from);
    EXPECT_EQ(selTo, to);
    dlg->Unbind(wxEVT_CLOSE_WINDOW, onClose);

    linsim_clear_log();
    XiClickAt(dlg->m_btnSend);
    EXPECT_EQ(LastWritten(0x44), (std::vector<uint8_t>{0x44, 0x00, 0x01, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88,
                                                       0xD7, 0x08}));
    EXPECT_EQ(messages.size(), 1u); // "成功启动设备!" only
}

INSTANTIATE_TEST_SUITE_P(Refused, MorwickRefusedInputTest, testing::ValuesIn(kRefusedCases),
                         [](const testing::TestParamInfo<RefusedCase>& i) { return std::string(i.param.name); });

// A length that does not pass is told, and the frame still goes with the
// last accepted length and identifier; the data keeps its last accepted
// text as well (the fields are read in the order identifier, length, data).
TEST_F(MorwickInputTest, LengthMessageThenTheFrameGoesWithTheLastAcceptedLength)
{
    OpenDevice();
    auto typeInto = [this](wxTextCtrl* edit, std::initializer_list<const char*> keys) {
        XiClickAt(edit);
        Keys({"ctrl+a"});
        Keys(keys);
    };
    // The transmit command always carries the eight data bytes.
    auto frame = [](uint8_t id, const std::array<uint8_t, 8>& d, uint8_t len) {
        return std::vector<uint8_t>{0x44, 0x00, id,   d[0], d[1], d[2], d[3], d[4], d[5], d[6], d[7],
                                    CMorwickDlg::CalcChecksum(id, d.data(), len), len};
    };
    typeInto(dlg->m_editId, {"3", "C"});
    typeInto(dlg->m_editDlc, {"2"});
    typeInto(dlg->m_editData, {"A", "A", "B", "B"});
    ASSERT_EQ(dlg->m_editData->GetValue(), "AA BB 00 00 00 00 00 00");
    linsim_clear_log();
    XiClickAt(dlg->m_btnSend);
    const std::vector<uint8_t> first = frame(0x3C, {0xAA, 0xBB, 0, 0, 0, 0, 0, 0}, 2);
    EXPECT_EQ(first, (std::vector<uint8_t>{0x44, 0x00, 0x3C, 0xAA, 0xBB, 0, 0, 0, 0, 0, 0, 0x5D, 0x02}));
    EXPECT_EQ(LastWritten(0x44), first);
    ASSERT_EQ(messages.size(), 1u);

    // Length 88: told, then sent with identifier 7F and length 2.
    typeInto(dlg->m_editId, {"7", "F"});
    typeInto(dlg->m_editDlc, {"8", "8"});
    typeInto(dlg->m_editData, {"C", "C"});
    linsim_clear_log();
    XiClickAt(dlg->m_btnSend);
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages.back(), U8("请输入一个 0 至 8 之间的整数。"));
    EXPECT_EQ(Written(0x44), 1);
    EXPECT_EQ(LastWritten(0x44), frame(0x7F, {0xAA, 0xBB, 0, 0, 0, 0, 0, 0}, 2));

    // An empty length: the other message, the same frame again.
    typeInto(dlg->m_editDlc, {"BackSpace"});
    ASSERT_EQ(dlg->m_editDlc->GetValue(), "");
    linsim_clear_log();
    XiClickAt(dlg->m_btnSend);
    ASSERT_EQ(messages.size(), 3u);
    EXPECT_EQ(messages.back(), U8("请输入一个 0 至 255 之间的整数。"));
    EXPECT_EQ(Written(0x44), 1);
    EXPECT_EQ(LastWritten(0x44), frame(0x7F, {0xAA, 0xBB, 0, 0, 0, 0, 0, 0}, 2));

    // A good length again: the data shown now goes.
    typeInto(dlg->m_editDlc, {"1"});
    linsim_clear_log();
    XiClickAt(dlg->m_btnSend);
    EXPECT_EQ(messages.size(), 3u);
    EXPECT_EQ(LastWritten(0x44), frame(0x7F, {0xCC, 0, 0, 0, 0, 0, 0, 0}, 1));
}

INSTANTIATE_TEST_SUITE_P(Keys, MorwickEditInputTest, testing::ValuesIn(kEditCases),
                         [](const testing::TestParamInfo<EditCase>& i) { return std::string(i.param.name); });


// ---- Right-click menus ----

const std::vector<wxString> kEditMenu = {U8("剪切(&T)"), U8("复制(&C)"), U8("粘贴(&P)"), U8("删除(&D)"),
                                         U8("全选(&A)")};

TEST_F(MorwickInputTest, EditMenuCutCopyPasteThroughTheRules)
{
    OpenDevice();
    // Copy the first data group, selected with the keyboard.
    CaretTo(dlg->m_editData, 0);
    Keys({"shift+Right", "shift+Right"});
    SetClipboardText("none");
    MenuSeen m = RightClickMenu(dlg->m_editData, wxDefaultPosition, {"c"});
    EXPECT_EQ(m.labels, kEditMenu);
    EXPECT_EQ(m.enabled, (std::vector<bool>{true, true, true, true, true}));
    EXPECT_EQ(ClipboardText(), "11");
    EXPECT_EQ(dlg->m_editData->GetValue(), D);

    // Without a selection only paste and select all are offered.
    CaretTo(dlg->m_editId, 1);
    m = RightClickMenu(dlg->m_editId, wxDefaultPosition, {"Escape"});
    EXPECT_TRUE(dlg->IsShown()); // Escape closed the menu only
    EXPECT_EQ(m.labels, kEditMenu);
    EXPECT_EQ(m.enabled, (std::vector<bool>{false, false, true, false, true}));
    EXPECT_EQ(dlg->m_editId->GetValue(), "01");

    // Cut the whole identifier: the field never stays short.
    dlg->m_editId->ChangeValue("3C");
    XiClickAt(dlg->m_editId);
    Keys({"ctrl+a"});
    m = RightClickMenu(dlg->m_editId, wxDefaultPosition, {"t"});
    EXPECT_EQ(ClipboardText(), "3C");
    EXPECT_EQ(dlg->m_editId->GetValue(), "00");

    // The menu key of the keyboard gives the same menu.
    XiClickAt(dlg->m_editId);
    m = PopupMenuBy(dlg->m_editId, [] { XiKey("shift+F10"); }, {"a"});
    EXPECT_EQ(m.labels, kEditMenu);
    Keys({"5"});
    EXPECT_EQ(dlg->m_editId->GetValue(), "50");

    // Paste over the whole identifier, as the trace shows identifiers.
    SetClipboardText("0x9e");
    m = RightClickMenu(dlg->m_editId, wxDefaultPosition, {"a"});
    EXPECT_EQ(m.labels, kEditMenu);
    m = RightClickMenu(dlg->m_editId, wxDefaultPosition, {"p"});
    EXPECT_EQ(dlg->m_editId->GetValue(), "9e");

    // A paste without a digit changes nothing; the selection stays.
    SetClipboardText("zz");
    RightClickMenu(dlg->m_editId, wxDefaultPosition, {"a"});
    RightClickMenu(dlg->m_editId, wxDefaultPosition, {"p"});
    EXPECT_EQ(dlg->m_editId->GetValue(), "9e");
    long from = -1, to = -1;
    dlg->m_editId->GetSelection(&from, &to);
    EXPECT_EQ(from, 0);
    EXPECT_EQ(to, 2);

    // Paste at the start of the data: the groups shift, the tail falls off.
    SetClipboardText("AABBCCDD");
    CaretTo(dlg->m_editData, 0);
    RightClickMenu(dlg->m_editData, wxDefaultPosition, {"p"});
    EXPECT_EQ(dlg->m_editData->GetValue(), "AA BB CC DD 11 22 33 44");

    // Delete the first group and its blank: padded at the end.
    CaretTo(dlg->m_editData, 0);
    Keys({"shift+Right", "shift+Right", "shift+Right"});
    RightClickMenu(dlg->m_editData, wxDefaultPosition, {"d"});
    EXPECT_EQ(dlg->m_editData->GetValue(), "BB CC DD 11 22 33 44 00");

    // The length edit pastes as it is; "发送" checks it.
    SetClipboardText("3");
    XiClickAt(dlg->m_editDlc);
    Keys({"ctrl+a"});
    RightClickMenu(dlg->m_editDlc, wxDefaultPosition, {"p"});
    EXPECT_EQ(dlg->m_editDlc->GetValue(), "3");

    linsim_clear_log();
    XiClickAt(dlg->m_btnSend);
    const uint8_t data[8] = {0xBB, 0xCC, 0xDD, 0, 0, 0, 0, 0};
    const std::vector<uint8_t> wire = {0x44, 0x00, 0x9E, 0xBB, 0xCC, 0xDD, 0, 0, 0, 0, 0,
                                       CMorwickDlg::CalcChecksum(0x9E, data, 3), 0x03};
    EXPECT_EQ(LastWritten(0x44), wire);
}

// The buttons and the trace list have no menu of their own and do not show
// the dialog's.
TEST_F(MorwickInputTest, RightClickOnOtherControlsShowsNoMenu)
{
    for (wxWindow* w : {(wxWindow*)dlg->m_btnOpen, (wxWindow*)dlg->m_btnClear, (wxWindow*)dlg->m_wndList}) {
        const MenuSeen m = RightClickMenu(w, wxDefaultPosition, {"Escape"}, 800);
        EXPECT_FALSE(m.bOpened) << w->GetId();
        EXPECT_TRUE(dlg->IsShown());
    }
    EXPECT_TRUE(messages.empty());
    EXPECT_FALSE(dlg->IsDeviceOpen());
}

// The About box is on the right-click of the dialog's own surface; Enter,
// Escape and its button close it.
TEST_F(MorwickInputTest, AboutBoxFromTheDialogsRightClick)
{
    const wxPoint blank = dlg->ConvertDialogToPixels(wxPoint(40, 62));
    for (const char* closeKey : {"Return", "Escape", ""}) {
        SCOPED_TRACE(closeKey);
        CAboutDlg* about = nullptr;
        std::vector<wxString> texts;
        auto findAbout = [&about] {
            for (wxWindow* w : wxTopLevelWindows)
                if (w->GetId() == IDD_ABOUTBOX && w->IsShown())
                    about = static_cast<CAboutDlg*>(w);
            return about && about->IsShownOnScreen() && XiHasKeyboard(GTK_WINDOW(about->GetHandle())) &&
                   about->IsActive();
        };
        auto closeAbout = [&] {
            texts.push_back(about->GetTitle());
            for (wxWindow* c : about->GetChildren())
                if (!c->GetLabel().empty())
                    texts.push_back(c->GetLabel());
            if (*closeKey) {
                XiKeyNow(closeKey);
                return;
            }
            wxWindow* ok = about->FindWindow(wxID_OK);
            XiClickNow(ok->ClientToScreen(wxPoint(ok->GetSize().x / 2, ok->GetSize().y / 2)));
        };
        XiWhenReady close(findAbout, closeAbout, kWaitMs, [&about] {
            if (about && about->IsModal())
                about->EndModal(wxID_CANCEL);
        });
        const MenuSeen m = RightClickMenu(dlg, blank, {"a"});
        EXPECT_EQ(m.labels, std::vector<wxString>{U8("关于 Morwick(&A)...")});
        ASSERT_TRUE(WaitFor([&] { return close.bRan; }));
        EXPECT_EQ(texts, (std::vector<wxString>{U8("关于 Morwick"), U8("Morwick，1.0 版"), U8("确定")}));
        EXPECT_TRUE(WaitFor([&] {
            for (wxWindow* w : wxTopLevelWindows)
                if (w->GetId() == IDD_ABOUTBOX && w->IsShown())
                    return false;
            return true;
        }));
        EXPECT_TRUE(dlg->IsShown());
        ASSERT_TRUE(XiActivate(dlg));
    }
}


// ---- The three lists ----

// Opens a box's list with its button. The box does not take a click soon
// after its list closed (it would be the click that closed it): the button
// is clicked again until the list is down.
void DropDownByMouse(wxOwnerDrawnComboBox* box)
{
    const wxSize s = box->GetSize();
    WaitFor([box, s] {
        if (!box->IsPopupShown())
            XiClickAt(box, wxPoint(s.x - box->GetButtonSize().x / 2, s.y / 2));
        return box->IsPopupShown();
    });
    XiSettle();
}

// Chooses an entry with the mouse: the box's button, then the entry.
void ChooseByMouse(wxOwnerDrawnComboBox* box, int index)
{
    DropDownByMouse(box);
    ASSERT_TRUE(box->IsPopupShown());
    auto* list = static_cast<wxVListBox*>(box->GetPopupControl()->GetControl());
    list->ScrollToRow(index);
    XiSettle();
    const wxRect r = list->GetItemRect(index);
    XiClickAt(list, wxPoint(r.x + r.width / 2, r.y + r.height / 2));
    WaitFor([box] { return !box->IsPopupShown(); });
    XiSettle();
}

// Chooses an entry with the keyboard: into the box, Alt+Down opens the
// list, Home and Down walk to the entry, Return takes it.
void ChooseByKeyboard(wxOwnerDrawnComboBox* box, int index)
{
    XiClickAt(box, wxPoint(box->GetSize().y / 2, box->GetSize().y / 2));
    ASSERT_TRUE(XiKey("alt+Down"));
    ASSERT_TRUE(WaitFor([box] { return box->IsPopupShown(); }));
    XiSettle();
    ASSERT_TRUE(XiKey("Home"));
    for (int i = 0; i < index; ++i)
        ASSERT_TRUE(XiKey("Down"));
    ASSERT_TRUE(XiKey("Return"));
    WaitFor([box] { return !box->IsPopupShown(); });
    XiSettle();
}

// Chooses an entry with the arrow keys of the closed box.
void ChooseByArrows(wxOwnerDrawnComboBox* box, int index)
{
    XiClickAt(box, wxPoint(box->GetSize().y / 2, box->GetSize().y / 2));
    const int from = box->GetSelection();
    const int n = index - (from < 0 ? 0 : from);
    if (from < 0) {
        ASSERT_TRUE(XiKey("Down"));
    }
    for (int i = 0; i < std::abs(n); ++i)
        ASSERT_TRUE(XiKey(n > 0 ? "Down" : "Up"));
}

enum Box { MODE, BAUD, RES };
enum How { MOUSE, KEYBOARD, ARROWS };

struct ChoiceCase {
    const char* name;
    Box box;
    int index; // chosen before "打开设备"
    How how;
    int next;  // chosen while open, then "设置参数" or "设置电阻"
    How nextHow;
};

const ChoiceCase kChoiceCases[] = {
    {"ModeListenByMouse", MODE, 0, MOUSE, 3, KEYBOARD},
    {"ModeMasterByKeyboard", MODE, 1, KEYBOARD, 0, MOUSE},
    {"ModeSlaveByMouse", MODE, 2, MOUSE, 1, ARROWS},
    {"ModeLoopbackByArrows", MODE, 3, ARROWS, 2, MOUSE},
    {"Baud1200ByKeyboard", BAUD, 0, KEYBOARD, 5, MOUSE},
    {"Baud2400ByMouse", BAUD, 1, MOUSE, 4, KEYBOARD},
    {"Baud4800ByArrows", BAUD, 2, ARROWS, 3, MOUSE},
    {"Baud9600ByMouse", BAUD, 3, MOUSE, 2, ARROWS},
    {"Baud19200ByKeyboard", BAUD, 4, KEYBOARD, 1, MOUSE},
    {"Baud38400ByMouse", BAUD, 5, MOUSE, 0, KEYBOARD},
    {"ResNoneByMouse", RES, 0, MOUSE, 5, KEYBOARD},
    {"Res1KByKeyboard", RES, 1, KEYBOARD, 4, MOUSE},
    {"Res3K2ByArrows", RES, 2, ARROWS, 3, MOUSE},
    {"Res4K7ByMouse", RES, 3, MOUSE, 2, ARROWS},
    {"Res10KByKeyboard", RES, 4, KEYBOARD, 1, MOUSE},
    {"Res30KByMouse", RES, 5, MOUSE, 0, KEYBOARD},
};

void PrintTo(const ChoiceCase& c, std::ostream* os)
{
    *os << c.name;
}

const uint32_t kRates[6] = {1200, 2400, 4800, 9600, 19200, 38400};

class MorwickChoiceInputTest : public MorwickInputTest, public testing::WithParamInterface<ChoiceCase> {
protected:
    void Choose(wxOwnerDrawnComboBox* box, int index, How how)
    {
        switch (how) {
        case MOUSE:
            ChooseByMouse(box, index);
            break;
        case KEYBOARD:
            ChooseByKeyboard(box, index);
            break;
        case ARROWS:
            ChooseByArrows(box, index);
            break;
        }
        EXPECT_EQ(box->GetValue(), box->GetString(index));
        EXPECT_FALSE(box->IsPopupShown());
    }
};

TEST_P(MorwickChoiceInputTest, ChosenThenOnTheAdapter)
{
    const ChoiceCase& c = GetParam();
    wxOwnerDrawnComboBox* boxes[] = {dlg->m_comboMode, dlg->m_comboBaud, dlg->m_comboRes};
    wxOwnerDrawnComboBox* box = boxes[c.box];
    // Start from another entry, so that every choice is a change.
    box->SetSelection(c.index == 0 ? 1 : 0);
    Choose(box, c.index, c.how);

    XiClickAt(dlg->m_btnOpen);
    ASSERT_EQ(messages, std::vector<wxString>{U8("成功启动设备!")});
    EXPECT_EQ(linsim_work_mode(), c.box == MODE ? c.index : LIN_MODE_LISTEN);
    EXPECT_EQ(linsim_baud(), c.box == BAUD ? kRates[c.index] : 9600u);
    EXPECT_EQ(linsim_vres(), c.box == RES ? c.index : LIN_VRES_1K);

    Choose(box, c.next, c.nextHow);
    linsim_clear_log();
    XiClickAt(c.box == RES ? dlg->m_btnSetRes : dlg->m_btnSetParam);
    EXPECT_EQ(messages.back(), U8("设置成功!"));
    if (c.box == RES) {
        EXPECT_EQ(Written(0x42), 0);
        EXPECT_EQ(linsim_vres(), c.next);
    } else {
        EXPECT_EQ(Written(0x43), 0);
        EXPECT_EQ(linsim_work_mode(), c.box == MODE ? c.next : LIN_MODE_LISTEN);
        EXPECT_EQ(linsim_baud(), c.box == BAUD ? kRates[c.next] : 9600u);
    }

    // The choice is what the settings keep.
    Finish();
    t_AppDataInfo rec;
    ASSERT_TRUE(MorwickLoadRecord(MorwickSettingsFile(folder), rec));
    const uint8_t kept[] = {rec.byWorkMode, rec.byBaudIndex, rec.byResistor};
    EXPECT_EQ(kept[c.box], c.next);
}

INSTANTIATE_TEST_SUITE_P(Lists, MorwickChoiceInputTest, testing::ValuesIn(kChoiceCases),
                         [](const testing::TestParamInfo<ChoiceCase>& i) { return std::string(i.param.name); });

// Escape on a dropped-down list closes the list and keeps its entry, during
// a composition it is the input method's; otherwise it ends the dialog,
// which keeps the settings.
TEST_F(MorwickInputTest, EscapeClosesADroppedListOnly)
{
    bool destroyed = false;
    dlg->Bind(wxEVT_DESTROY, [&destroyed, this](wxWindowDestroyEvent& e) {
        if (e.GetEventObject() == dlg) {
            destroyed = true;
            dlg = nullptr;
        }
        e.Skip();
    });
    for (wxOwnerDrawnComboBox* box : {dlg->m_comboMode, dlg->m_comboBaud, dlg->m_comboRes}) {
        for (bool bByKeyboard : {false, true}) {
            SCOPED_TRACE(std::string(box->GetValue().utf8_str()) + (bByKeyboard ? " keyboard" : " mouse"));
            const wxString before = box->GetValue();
            if (bByKeyboard) {
                XiClickAt(box, wxPoint(box->GetSize().y / 2, box->GetSize().y / 2));
                ASSERT_TRUE(XiKey("alt+Down"));
            } else {
                DropDownByMouse(box);
            }
            ASSERT_TRUE(WaitFor([box] { return box->IsPopupShown(); }));
            XiSettle();
            ASSERT_TRUE(XiKey("Down")); // moves in the list, not yet chosen
            ASSERT_TRUE(XiKey("Escape"));
            XiSettle();
            ASSERT_FALSE(destroyed);
            EXPECT_TRUE(WaitFor([box] { return !box->IsPopupShown(); }));
            EXPECT_TRUE(dlg->IsShown());
            EXPECT_EQ(box->GetValue(), before);
        }
    }
    ASSERT_TRUE(XiActivate(dlg));
    // During a composition in a list's text field Escape is the input
    // method's: it cancels the composition, the dialog stays.
    const wxString baud = dlg->m_comboBaud->GetValue();
    XiClickAt(dlg->m_comboBaud, wxPoint(dlg->m_comboBaud->GetSize().y / 2, dlg->m_comboBaud->GetSize().y / 2));
    ASSERT_TRUE(dlg->m_comboBaud->GetTextCtrl());
    Keys({"ctrl+shift+u", "4", "e", "Escape"});
    XiSettle();
    ASSERT_FALSE(destroyed);
    EXPECT_FALSE(IsComposing(dlg->m_comboBaud->GetTextCtrl()));
    EXPECT_EQ(dlg->m_comboBaud->GetValue(), baud);
    XiClickAt(dlg->m_comboRes, wxPoint(dlg->m_comboRes->GetSize().y / 2, dlg->m_comboRes->GetSize().y / 2));
    ASSERT_TRUE(XiKey("Up")); // "1K" -> "无"
    XiClickAt(dlg->m_editId);
    ASSERT_TRUE(XiKey("Escape"));
    EXPECT_TRUE(WaitFor([&destroyed] { return destroyed; }));
    t_AppDataInfo rec;
    ASSERT_TRUE(MorwickLoadRecord(MorwickSettingsFile(folder), rec));
    EXPECT_EQ(rec.byResistor, LIN_VRES_NONE);
}


// ---- Keyboard through the dialog ----

class MorwickKeyboardTest : public MorwickInputTest {
protected:
    // The dialog's control that has the keyboard (a list's text field counts
    // as its list).
    wxWindow* Focused()
    {
        wxWindow* w = wxWindow::FindFocus();
        while (w && w->GetParent() != dlg)
            w = w->GetParent();
        return w;
    }
    // The controls Tab walks through from the focused one, once round.
    std::vector<wxWindow*> TabRound(int n)
    {
        std::vector<wxWindow*> seen;
        for (int i = 0; i < n; ++i) {
            seen.push_back(Focused());
            XiKey("Tab");
        }
        seen.push_back(Focused());
        return seen;
    }
};

TEST_F(MorwickKeyboardTest, TabOrderEnterAndSpace)
{
    // Closed: the disabled buttons are passed over; the round closes.
    XiFocus(dlg->m_btnOpen);
    const std::vector<wxWindow*> closed = {dlg->m_btnOpen,  dlg->m_btnClear, dlg->m_comboMode, dlg->m_comboBaud,
                                           dlg->m_comboRes, dlg->m_editId,   dlg->m_editDlc,   dlg->m_editData,
                                           dlg->m_wndList,  dlg->m_btnOpen};
    EXPECT_EQ(TabRound(9), closed);
    XiKey("shift+Tab");
    EXPECT_EQ(Focused(), dlg->m_wndList);
    XiKey("shift+Tab");
    EXPECT_EQ(Focused(), dlg->m_editData);

    // Return in an edit neither sends nor ends the dialog.
    XiKey("Return");
    EXPECT_TRUE(dlg->IsShown());
    EXPECT_TRUE(messages.empty());

    // Return on "打开设备" opens; the keyboard moves on to "关闭设备".
    XiFocus(dlg->m_btnOpen);
    XiKey("Return");
    ASSERT_EQ(messages, std::vector<wxString>{U8("成功启动设备!")});
    EXPECT_EQ(Focused(), dlg->m_btnClose);
    const std::vector<wxWindow*> open = {dlg->m_btnClose,  dlg->m_btnClear,    dlg->m_comboMode, dlg->m_comboBaud,
                                         dlg->m_btnSetParam, dlg->m_comboRes,  dlg->m_btnSetRes, dlg->m_editId,
                                         dlg->m_editDlc,   dlg->m_editData,    dlg->m_btnSend,   dlg->m_wndList,
                                         dlg->m_btnClose};
    EXPECT_EQ(TabRound(12), open);

    // Space on "发送", "设置参数", "设置电阻", "清除列表".
    linsim_clear_log();
    XiFocus(dlg->m_btnSend);
    XiKey("space");
    EXPECT_EQ(LastWritten(0x44), (std::vector<uint8_t>{0x44, 0x00, 0x01, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77,
                                                       0x88, 0xD7, 0x08}));
    ASSERT_TRUE(WaitFor([this] { return dlg->m_wndList->GetItemCount() == 1; }));
    XiFocus(dlg->m_btnSetParam);
    XiKey("space");
    EXPECT_EQ(messages.back(), U8("设置成功!"));
    EXPECT_EQ(Written(0x42), 1);
    XiFocus(dlg->m_btnSetRes);
    XiKey("Return");
    EXPECT_EQ(messages.back(), U8("设置成功!"));
    EXPECT_EQ(Written(0x43), 1);
    XiFocus(dlg->m_btnClear);
    XiKey("space");
    EXPECT_EQ(dlg->m_wndList->GetTraceCount(), 0);
    EXPECT_TRUE(WaitFor([this] { return dlg->m_wndList->GetItemCount() == 0; }));

    // Return on "关闭设备" closes; the keyboard goes back to "打开设备".
    XiFocus(dlg->m_btnClose);
    XiKey("Return");
    EXPECT_EQ(messages.back(), U8("成功关闭设备!"));
    EXPECT_FALSE(dlg->IsDeviceOpen());
    EXPECT_EQ(Focused(), dlg->m_btnOpen);
}

// The buttons by mouse: each does its own job only.
TEST_F(MorwickInputTest, ButtonsByMouse)
{
    XiClickAt(dlg->m_btnOpen);
    ASSERT_EQ(messages, std::vector<wxString>{U8("成功启动设备!")});
    EXPECT_FALSE(dlg->m_btnOpen->IsEnabled());
    XiClickAt(dlg->m_btnOpen); // disabled: nothing
    EXPECT_EQ(messages.size(), 1u);

    linsim_clear_log();
    XiClickAt(dlg->m_btnSetParam);
    XiClickAt(dlg->m_btnSetRes);
    EXPECT_EQ(messages, (std::vector<wxString>{U8("成功启动设备!"), U8("设置成功!"), U8("设置成功!")}));
    EXPECT_EQ(LastWritten(0x42), (std::vector<uint8_t>{0x42, 0x00, 0x00, 0x80, 0x25, 0x00, 0x00}));
    EXPECT_EQ(LastWritten(0x43), (std::vector<uint8_t>{0x43, 0x00, 0x01}));
    XiClickAt(dlg->m_btnSend);
    XiClickAt(dlg->m_btnSend);
    EXPECT_EQ(Written(0x44), 2);
    ASSERT_TRUE(WaitFor([this] { return dlg->m_wndList->GetItemCount() == 2; }));
    XiClickAt(dlg->m_btnClear);
    EXPECT_EQ(dlg->m_wndList->GetTraceCount(), 0);

    XiClickAt(dlg->m_btnClose);
    EXPECT_EQ(messages.back(), U8("成功关闭设备!"));
    EXPECT_EQ(linsim_open_handles(), 0);
    const size_t n = messages.size();
    for (wxButton* b : {dlg->m_btnClose, dlg->m_btnSetParam, dlg->m_btnSetRes, dlg->m_btnSend})
        XiClickAt(b); // disabled: nothing
    EXPECT_EQ(messages.size(), n);
}

// ---- The program's own message boxes ----

// A message box of the program as the user sees it: caption and text, then
// answered with a key. The box is GTK's own (not a wx window).
struct MessageSeen {
    std::string title, text;
};

// Clicks a button whose handler shows a message box, and answers the box
// with the key once it has the keyboard.
MessageSeen ClickAndAnswer(wxWindow* button, const char* key)
{
    MessageSeen seen;
    GtkWindow* box = nullptr;
    XiWhenReady answer(
        [&box] {
            box = XiShownGtkWindow(GTK_TYPE_MESSAGE_DIALOG);
            return box && XiHasKeyboard(box);
        },
        [&] {
            seen.title = gtk_window_get_title(box) ? gtk_window_get_title(box) : "";
            gchar* text = nullptr;
            g_object_get(box, "text", &text, nullptr);
            seen.text = text ? text : "";
            g_free(text);
            XiKeyNow(key);
        },
        kWaitMs,
        [&box] {
            if (box)
                gtk_dialog_response(GTK_DIALOG(box), GTK_RESPONSE_CANCEL);
        });
    XiClickAt(button);
    WaitFor([&answer] { return answer.bRan || !answer.IsRunning(); });
    XiSettle();
    return seen;
}

TEST_F(MorwickInputTest, MessageBoxesAnsweredByKeys)
{
    dlg->m_fnMessageBox = nullptr;
    const struct {
        wxButton* button;
        const char* key;
        const char* text;
    } steps[] = {
        {dlg->m_btnOpen, "Return", "成功启动设备!"},
        {dlg->m_btnSetParam, "Escape", "设置成功!"},
        {dlg->m_btnSetRes, "space", "设置成功!"},
        {dlg->m_btnClose, "Return", "成功关闭设备!"},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.text);
        const MessageSeen seen = ClickAndAnswer(step.button, step.key);
        EXPECT_EQ(seen.title, "Morwick");
        EXPECT_EQ(seen.text, step.text);
        EXPECT_EQ(XiShownGtkWindow(GTK_TYPE_MESSAGE_DIALOG), nullptr);
        EXPECT_TRUE(dlg->IsShown());
        ASSERT_TRUE(XiActivate(dlg));
    }
    EXPECT_FALSE(dlg->IsDeviceOpen());
    EXPECT_EQ(linsim_open_handles(), 0);
}

} // namespace

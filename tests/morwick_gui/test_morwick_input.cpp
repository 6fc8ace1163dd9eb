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

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "MorwickHarness.h"
#include "XInput.h"

namespace {

class MorwickInputTest : public MorwickDialogFixture {
protected:
    void SetUp() override
    {
        MorwickDialogFixture::SetUp();
        ASSERT_TRUE(XiActivate(dlg));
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
    {"DlcOverwriteDigitAtStart", DLC, "8", 0, {"Insert", "5"}, "58", -1, -1, {}},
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
    {"DataTypedRun", DATA, D, 0, {"Insert", "D", "E", "A", "D"}, "DE AD 11 22 33 44 55 66", 0x01, 8,
     {0xDE, 0xAD, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66}},
};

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
    if (c.overwriteOn)
        gtk_entry_set_overwrite_mode(GTK_ENTRY(edit->GetHandle()), TRUE);
    Keys(c.keys);
    EXPECT_EQ(edit->GetValue(), c.text);

    linsim_clear_log();
    const size_t nMessages = messages.size();
    XiClickAt(dlg->m_btnSend);
    if (c.len < 0) {
        EXPECT_EQ(Written(0x44), 0);
        ASSERT_EQ(messages.size(), nMessages + 1);
        EXPECT_EQ(messages.back(), U8("请输入一个 0 至 8 之间的整数。"));
        return;
    }
    std::vector<uint8_t> wire = {0x44, 0x00, uint8_t(c.id)};
    wire.insert(wire.end(), c.data.begin(), c.data.end());
    wire.push_back(CMorwickDlg::CalcChecksum(uint8_t(c.id), c.data.data(), uint8_t(c.len)));
    wire.push_back(uint8_t(c.len));
    EXPECT_EQ(LastWritten(0x44), wire);
    EXPECT_EQ(messages.size(), nMessages);
}

INSTANTIATE_TEST_SUITE_P(Keys, MorwickEditInputTest, testing::ValuesIn(kEditCases),
                         [](const testing::TestParamInfo<EditCase>& i) { return std::string(i.param.name); });

} // namespace

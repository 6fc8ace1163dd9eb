// The demonstration dialog with the real interface library and the
// simulated adapter: the start values, open, the default frame on the wire
// and back in the list by loopback, close, the settings kept from one dialog
// to the next, the edits' shaping of text set from outside, and closing while
// frames arrive (needs an X server). What a user types and clicks is in
// test_morwick_input.cpp.
#include <gtest/gtest.h>

#include <wx/evtloop.h>
#include <wx/wx.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "ListColumnCheck.h"
#include "MorwickHarness.h"
#include "WxTestMain.h"

namespace {

namespace fs = std::filesystem;

class MorwickDialogTest : public MorwickDialogFixture {
protected:
    void Click(wxButton* b)
    {
        wxCommandEvent e(wxEVT_BUTTON, b->GetId());
        e.SetEventObject(b);
        b->GetEventHandler()->ProcessEvent(e);
    }
    void ExpectOpenButtons(bool bOpen)
    {
        EXPECT_EQ(dlg->m_btnOpen->IsEnabled(), !bOpen);
        for (wxButton* b : {dlg->m_btnClose, dlg->m_btnSetParam, dlg->m_btnSetRes, dlg->m_btnSend})
            EXPECT_EQ(b->IsEnabled(), bOpen) << b->GetLabel();
        for (wxWindow* w : {(wxWindow*)dlg->m_btnClear, (wxWindow*)dlg->m_editId, (wxWindow*)dlg->m_editData,
                            (wxWindow*)dlg->m_comboMode})
            EXPECT_TRUE(w->IsEnabled());
    }
    CLINTraceItem Row(int i)
    {
        CLINTraceItem row;
        EXPECT_EQ(dlg->m_wndList->GetItem(i, row), i);
        return row;
    }
};

TEST_F(MorwickDialogTest, FirstStartShowsTheDefaults)
{
    EXPECT_EQ(dlg->GetTitle(), "Morwick");
    EXPECT_EQ(dlg->m_comboMode->GetValue(), U8("监听模式"));
    EXPECT_EQ(dlg->m_comboMode->GetCount(), 4u);
    EXPECT_EQ(dlg->m_comboBaud->GetValue(), "9600");
    EXPECT_EQ(dlg->m_comboBaud->GetCount(), 6u);
    EXPECT_EQ(dlg->m_comboRes->GetValue(), "1K");
    EXPECT_EQ(dlg->m_comboRes->GetString(5), "30K");
    EXPECT_EQ(dlg->m_editId->GetValue(), "01");
    EXPECT_EQ(dlg->m_editDlc->GetValue(), "8");
    EXPECT_EQ(dlg->m_editData->GetValue(), "11 22 33 44 55 66 77 88");
    ExpectOpenButtons(false);
    // The list lies where the hidden frame marks it.
    EXPECT_EQ(dlg->m_wndList->GetId(), IDC_LIST_TRACE);
    EXPECT_EQ(dlg->m_wndList->GetRect(), dlg->m_staticList->GetRect());
    EXPECT_FALSE(dlg->m_staticList->IsShown());
    EXPECT_TRUE(messages.empty());
}

// Every column of the list shows its header and its widest texts whole in
// the list's font, and all seven lie within the list's width: the checksum
// column is seen without scrolling.
TEST_F(MorwickDialogTest, TraceColumnsShowTheirTextsWhole)
{
    CLINTraceListCtrl* list = dlg->m_wndList;
    ASSERT_EQ(list->GetColumnCount(), 7);
    const std::vector<wxString> texts[] = {{"40000"}, {"23:59:59:999"}, {U8("发送"), U8("接收")}, {"0x3C"},
                                           {"8"},     {"11 22 33 44 55 66 77 88 ", "DD DD DD DD DD DD DD DD "},
                                           {"0xD7", "0xFF"}};
    int total = 0;
    for (int c = 0; c < 7; ++c) {
        SCOPED_TRACE(c);
        const int width = list->GetColumnWidth(c);
        EXPECT_GE(width, ListHeaderNeeds(list, c));
        for (const wxString& t : texts[c])
            EXPECT_GE(width, ListCellNeeds(list, t) + (c == 0 ? 2 : 0)) << t;
        total += width;
    }
    EXPECT_LE(total, list->GetClientSize().x) << "the checksum column lies within the list";
}

TEST_F(MorwickDialogTest, OpenSendLoopbackIntoTheListClose)
{
    Click(dlg->m_btnOpen);
    ASSERT_EQ(messages, std::vector<wxString>{U8("成功启动设备!")});
    ExpectOpenButtons(true);
    EXPECT_EQ(linsim_work_mode(), LIN_MODE_LISTEN);
    EXPECT_EQ(linsim_baud(), 9600u);
    EXPECT_EQ(linsim_vres(), LIN_VRES_1K);

    // Self-send, self-receive, by the parameter button.
    dlg->m_comboMode->SetSelection(3);
    Click(dlg->m_btnSetParam);
    EXPECT_EQ(messages.back(), U8("设置成功!"));
    EXPECT_EQ(linsim_work_mode(), LIN_MODE_LOOPBACK);
    dlg->m_comboRes->SetSelection(4);
    Click(dlg->m_btnSetRes);
    EXPECT_EQ(messages.back(), U8("设置成功!"));
    EXPECT_EQ(linsim_vres(), LIN_VRES_10K);

    linsim_clear_log();
    Click(dlg->m_btnSend);
    const std::vector<uint8_t> wire = {0x44, 0x00, 0x01, 0x11, 0x22, 0x33, 0x44,
                                       0x55, 0x66, 0x77, 0x88, 0xD7, 0x08};
    EXPECT_EQ(LastWritten(0x44), wire);

    // Sent row, then the echo; both shown by the list's refresh.
    ASSERT_TRUE(WaitFor([this] { return dlg->m_wndList->GetItemCount() == 2; }));
    const CLINTraceItem sent = Row(0), back = Row(1);
    EXPECT_EQ(sent.m_strDirection, "发送");
    EXPECT_EQ(sent.m_bSend, 1);
    EXPECT_EQ(sent.m_strIndex, "0"); // stamped by the list
    EXPECT_FALSE(sent.m_strTime.empty());
    for (const CLINTraceItem* r : {&sent, &back}) {
        EXPECT_EQ(r->m_strPID, "0x01");
        EXPECT_EQ(r->m_strLength, "8");
        EXPECT_EQ(r->m_strData, "11 22 33 44 55 66 77 88 ");
        EXPECT_EQ(r->m_strChecksum, "0xD7");
    }
    EXPECT_EQ(back.m_strDirection, "接收");
    EXPECT_EQ(back.m_bSend, 0);
    EXPECT_EQ(dlg->m_wndList->GetItemText(1, 2), U8("接收"));

    // Identifier 3C, length 2.
    dlg->m_editId->ChangeValue("3C");
    dlg->m_editDlc->ChangeValue("2");
    dlg->m_editData->ChangeValue("AA BB CC DD EE FF 00 11");
    Click(dlg->m_btnSend);
    const std::vector<uint8_t> wire2 = {0x44, 0x00, 0x3C, 0xAA, 0xBB, 0, 0, 0, 0, 0, 0, 0x5D, 0x02};
    EXPECT_EQ(LastWritten(0x44), wire2);
    ASSERT_TRUE(WaitFor([this] { return dlg->m_wndList->GetItemCount() == 4; }));
    EXPECT_EQ(Row(2).m_strData, "AA BB ");

    Click(dlg->m_btnClear);
    EXPECT_EQ(dlg->m_wndList->GetTraceCount(), 0);
    EXPECT_EQ(dlg->m_wndList->GetItemCount(), 0);

    Click(dlg->m_btnClose);
    EXPECT_EQ(messages.back(), U8("成功关闭设备!"));
    ExpectOpenButtons(false);
    EXPECT_EQ(linsim_open_handles(), 0);
    EXPECT_EQ(linsim_bus_running(), 0);
}

TEST_F(MorwickDialogTest, FailuresAsTheUserSeesThem)
{
    // No adapter.
    linsim_set_adapter_count(0);
    Click(dlg->m_btnOpen);
    EXPECT_EQ(messages, std::vector<wxString>{U8("无法启动设备!")});
    ExpectOpenButtons(false);
    linsim_set_adapter_count(1);

    // Typed text in the baud box: the open falls back to 9600.
    dlg->m_comboBaud->SetValue("10400");
    Click(dlg->m_btnOpen);
    EXPECT_EQ(messages.back(), U8("成功启动设备!"));
    EXPECT_EQ(linsim_baud(), 9600u);

    // A length that does not pass is told; the frame goes with the last
    // accepted length.
    const std::vector<uint8_t> defaults = {0x44, 0x00, 0x01, 0x11, 0x22, 0x33, 0x44,
                                           0x55, 0x66, 0x77, 0x88, 0xD7, 0x08};
    linsim_clear_log();
    dlg->m_editDlc->ChangeValue("9");
    Click(dlg->m_btnSend);
    EXPECT_EQ(messages.back(), U8("请输入一个 0 至 8 之间的整数。"));
    EXPECT_EQ(LastWritten(0x44), defaults);
    dlg->m_editDlc->ChangeValue("");
    Click(dlg->m_btnSend);
    EXPECT_EQ(messages.back(), U8("请输入一个 0 至 255 之间的整数。"));
    EXPECT_EQ(Written(0x44), 2);
    EXPECT_EQ(LastWritten(0x44), defaults);

    // Refused parameters.
    linsim_fail_writes(-1);
    Click(dlg->m_btnSetRes);
    EXPECT_EQ(messages.back(), U8("设置失败!"));
    const size_t n = messages.size();
    dlg->m_editDlc->ChangeValue("8");
    Click(dlg->m_btnSend); // not sent after three tries: nothing shown
    EXPECT_EQ(messages.size(), n);
    linsim_fail_writes(0);
    EXPECT_TRUE(WaitFor([this] { return dlg->m_wndList->GetTraceCount() == 2; }))
        << dlg->m_wndList->GetTraceCount(); // the two frames sent after the length messages
}

TEST_F(MorwickDialogTest, SettingsKeptToTheNextStart)
{
    dlg->m_comboMode->SetSelection(2);
    dlg->m_comboBaud->SetSelection(5);
    dlg->m_comboRes->SetSelection(3);
    dlg->m_editId->ChangeValue("3C");
    dlg->m_editDlc->ChangeValue("2");
    dlg->m_editData->ChangeValue("AA BB CC DD EE FF 00 11");
    Finish();
    // The folder was made.
    std::ifstream in(folder + "AppInfo/AppData.ini");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("AppData=0205033C02AABBCCDDEEFF0011"), std::string::npos) << text;

    dlg = Start();
    EXPECT_EQ(dlg->m_comboMode->GetValue(), U8("从设备"));
    EXPECT_EQ(dlg->m_comboBaud->GetValue(), "38400");
    EXPECT_EQ(dlg->m_comboRes->GetValue(), "4.7K");
    EXPECT_EQ(dlg->m_editId->GetValue(), "3C");
    EXPECT_EQ(dlg->m_editDlc->GetValue(), "2");
    EXPECT_EQ(dlg->m_editData->GetValue(), "AA BB CC DD EE FF 00 11");
    Finish();

    // Out-of-range values of a hand-made record.
    {
        const t_AppDataInfo rec = {5, 9, 7, 0x3C, 12, {1, 2, 3, 4, 5, 6, 7, 8}};
        ASSERT_TRUE(MorwickSaveRecord(MorwickSettingsFile(folder), rec));
    }
    dlg = Start();
    EXPECT_EQ(dlg->m_comboMode->GetValue(), U8("监听模式"));
    EXPECT_EQ(dlg->m_comboBaud->GetSelection(), wxNOT_FOUND);
    EXPECT_EQ(dlg->m_comboRes->GetValue(), U8("无"));
    EXPECT_EQ(dlg->m_editId->GetValue(), "3C");
    EXPECT_EQ(dlg->m_editDlc->GetValue(), "8");
    EXPECT_EQ(dlg->m_editData->GetValue(), "01 02 03 04 05 06 07 08");
}

TEST_F(MorwickDialogTest, UnwritableSettingsToldOnce)
{
    // "AppInfo" is a file: the settings cannot be written.
    std::ofstream(folder + "AppInfo") << "x";
    EXPECT_FALSE(dlg->SaveSettings());
    EXPECT_FALSE(dlg->SaveSettings());
    Finish();
    // Told once, naming the file and the reason.
    ASSERT_EQ(messages.size(), 1u);
    const std::string told = messages[0].ToStdString(wxConvUTF8);
    const std::string file = MorwickSettingsFile(folder);
    EXPECT_EQ(told.rfind("无法保存设置文件!\n" + file + "\n", 0), 0u) << told;
    EXPECT_GT(told.size(), std::string("无法保存设置文件!\n").size() + file.size() + 2) << told;
    fs::remove(folder + "AppInfo");
}

// A settings file that is there but cannot be read (here: above 1 MiB) is
// named at the start, once, over the shown dialog; the defaults stay.
TEST_F(MorwickDialogTest, UnreadableSettingsToldAtTheStart)
{
    Finish();
    messages.clear();
    const std::string file = MorwickSettingsFile(folder);
    fs::create_directories(folder + "AppInfo");
    std::ofstream(file, std::ios::binary) << std::string(2 << 20, ';');
    dlg = Start();
    ASSERT_TRUE(WaitFor([this] { return !messages.empty(); }));
    ASSERT_EQ(messages.size(), 1u);
    const std::string told = messages[0].ToStdString(wxConvUTF8);
    const std::string lead = "无法读取设置文件!\n" + file + "\n";
    EXPECT_EQ(told.rfind(lead, 0), 0u) << told;
    EXPECT_GT(told.size(), lead.size()) << "the reason";
    EXPECT_EQ(dlg->m_editData->GetValue(), "11 22 33 44 55 66 77 88");
    Finish();
    for (size_t i = 1; i < messages.size(); ++i)
        EXPECT_NE(messages[i].ToStdString(wxConvUTF8).rfind("无法读取设置文件!", 0), 0u) << "told once";
    fs::remove(file);
}

TEST_F(MorwickDialogTest, EditsPutTextIntoShape)
{
    // A text put in from outside (paste, program) is put into shape.
    dlg->m_editData->SetValue("1122 33 44 55 66 77 88");
    EXPECT_EQ(dlg->m_editData->GetValue(), "11 22 33 44 55 66 77 88");
    dlg->m_editId->SetValue("ABC");
    EXPECT_EQ(dlg->m_editId->GetValue(), "AB");
    dlg->m_editData->SetValue(U8("１２ 测试 AB"));
    EXPECT_EQ(dlg->m_editData->GetValue(), "AB 00 00 00 00 00 00 00");
    dlg->m_editData->SetValue("11 22 33 44 55 66 77 88");
}

TEST_F(MorwickDialogTest, ClosingWhileFramesArrive)
{
    const uint8_t ids[] = {0x10, 0x3C};
    linsim_set_traffic(5000, ids, 2, 8);
    linsim_set_flood(1);
    Click(dlg->m_btnOpen);
    ASSERT_TRUE(dlg->IsDeviceOpen());
    ASSERT_TRUE(WaitFor([this] { return dlg->m_wndList->GetItemCount() > 500; }));
    Finish(); // must come back: the receive thread never waits for this thread
    linsim_set_flood(0);
    EXPECT_EQ(linsim_open_handles(), 0);
}

} // namespace

int main(int argc, char** argv)
{
    return RunWxTests(argc, argv);
}

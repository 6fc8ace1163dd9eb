// The trace list and the hex box as windows (needs an X server).
#include <gtest/gtest.h>

#include <wx/clipbrd.h>
#include <wx/evtloop.h>
#include <wx/wx.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#ifdef __WXGTK__
#include <gtk/gtk.h>
#endif

#include "BUSTraceListCtrl.h"
#include "ListColumnCheck.h"
#include "XTPControlMaskEdit.h"
#include "WxWait.h"
#include "XInput.h"
#include "WxTestMain.h"

namespace {

// Counts clearly blue pixels (blue well above red and green) in a screen
// rectangle of the window, as the X server shows it (read with ImageMagick's
// import, which asks the server itself).
int BluePixels(wxWindow* win, const wxRect& clientRect)
{
    const wxPoint origin = win->ClientToScreen(clientRect.GetTopLeft());
    const std::string cmd = "import -window root -crop " + std::to_string(clientRect.GetWidth()) + "x" +
                            std::to_string(clientRect.GetHeight()) + "+" + std::to_string(origin.x) + "+" +
                            std::to_string(origin.y) + " -depth 8 ppm:- 2>/dev/null";
    FILE* pipe = popen(cmd.c_str(), "r");
    if (!pipe)
        return -1;
    int w = 0, h = 0, maxval = 0;
    int blue = -1;
    if (std::fscanf(pipe, "P6 %d %d %d", &w, &h, &maxval) == 3 && maxval == 255) {
        std::fgetc(pipe); // the single blank after the header
        std::vector<unsigned char> px(size_t(w) * size_t(h) * 3);
        if (std::fread(px.data(), 1, px.size(), pipe) == px.size()) {
            blue = 0;
            for (size_t i = 0; i < px.size(); i += 3) {
                const int r = px[i], g = px[i + 1], b = px[i + 2];
                if (b > 120 && b - r > 80 && b - g > 80)
                    ++blue;
            }
        }
    }
    pclose(pipe);
    return blue;
}

// The pixels (RGB) of a screen rectangle of the window, as the X server shows
// it; empty when it cannot be read.
std::vector<unsigned char> ScreenPixels(wxWindow* win, const wxRect& clientRect)
{
    const wxPoint origin = win->ClientToScreen(clientRect.GetTopLeft());
    const std::string cmd = "import -window root -crop " + std::to_string(clientRect.GetWidth()) + "x" +
                            std::to_string(clientRect.GetHeight()) + "+" + std::to_string(origin.x) + "+" +
                            std::to_string(origin.y) + " -depth 8 ppm:- 2>/dev/null";
    std::vector<unsigned char> px;
    FILE* pipe = popen(cmd.c_str(), "r");
    if (!pipe)
        return px;
    int w = 0, h = 0, maxval = 0;
    if (std::fscanf(pipe, "P6 %d %d %d", &w, &h, &maxval) == 3 && maxval == 255) {
        std::fgetc(pipe);
        px.resize(size_t(w) * size_t(h) * 3);
        if (std::fread(px.data(), 1, px.size(), pipe) != px.size())
            px.clear();
    }
    pclose(pipe);
    return px;
}

class TraceWindowTest : public testing::Test {
protected:
    void SetUp() override
    {
        // Bottom right of the display, away from where other test programs
        // sharing the display put their windows; the colour check reads
        // pixels from the screen.
        const wxSize display = wxGetDisplaySize();
        const wxSize size(900, 400);
        const wxPoint pos(std::max(0, display.x - size.x), std::max(0, display.y - size.y));
        frame = new wxFrame(nullptr, wxID_ANY, "trace", pos, size);
        view = new CBUSTraceListView(frame);
        frame->Show();
        ASSERT_TRUE(WaitFor([this]() { return frame->IsShownOnScreen(); }));
        Pump(50);
    }
    void TearDown() override
    {
        frame->Destroy();
        Pump(20);
    }

    wxFrame* frame = nullptr;
    CBUSTraceListView* view = nullptr;
};

TEST_F(TraceWindowTest, ColumnsAndHeaders)
{
    CBUSTraceListCtrl* list = view->GetListCtrl();
    ASSERT_EQ(list->GetColumnCount(), 7);
    const char* headers[] = {"序号", "时间", "传输方向", "PID", "帧长度", "数据", "校验"};
    const int widths[] = {80, 120, 80, 40, 80, 280, 80};
    // Widest texts of each column: they and the header show whole in the
    // list's font, in columns no narrower than their design widths.
    const std::vector<wxString> texts[] = {{"40000"}, {"23:59:59:999"}, {wxString::FromUTF8("发送"), wxString::FromUTF8("接收")}, {"0xFF"},
                                           {"8"},     {"11 22 33 44 55 66 77 88 ", "DD DD DD DD DD DD DD DD "},
                                           {"0xD7", "0xFF"}};
    for (int c = 0; c < 7; ++c) {
        SCOPED_TRACE(headers[c]);
        EXPECT_EQ(list->GetHeaderText(c), headers[c]);
        const int width = list->GetColumnWidth(c);
        EXPECT_GE(width, widths[c]);
        EXPECT_GE(width, ListHeaderNeeds(list, c));
        for (const wxString& t : texts[c])
            EXPECT_GE(width, ListCellNeeds(list, t) + (c == 0 ? 2 : 0)) << t;
    }
    EXPECT_EQ(list->GetHeaderText(7), "");
    EXPECT_EQ(list->GetId(), CBUSTraceListView::ID_TRACE_LIST);
    EXPECT_EQ(list->GetBackgroundColour(), TRACE_EMPTY_COLOUR);
}

TEST_F(TraceWindowTest, RowsFromAWorkerAppearAndTheLastIsInView)
{
    CBUSTraceListCtrl* list = view->GetListCtrl();
    const int kRows = 500;
    std::thread worker([this]() {
        for (int i = 0; i < kRows; ++i) {
            tLinMsg m{};
            m.byID = uint8_t(i & 0x3F);
            m.byLen = 2;
            m.byData[0] = uint8_t(i);
            CBUSTraceItem row;
            row.SetFrame(m, i % 2 == 1);
            view->AddItem(row);
        }
    });
    worker.join();

    ASSERT_TRUE(WaitFor([&]() { return list->GetItemCount() == kRows; })) << list->GetItemCount();
    ASSERT_TRUE(WaitFor([&]() { return list->IsVisible(kRows - 1); })) << "auto-scroll";
    EXPECT_EQ(list->GetItemText(kRows - 1, 0), "499");
    EXPECT_EQ(list->GetItemText(kRows - 1, 2), wxString::FromUTF8("发送"));
    EXPECT_FALSE(list->IsVisible(0));
    // The refresh stops once nothing new arrives.
    EXPECT_TRUE(WaitFor([&]() { return !list->IsRefreshTimerRunning(); }));

    // Sent rows are drawn blue, received rows are not.
    wxRect sent, recv;
    ASSERT_TRUE(list->GetItemRect(kRows - 1, sent));
    ASSERT_TRUE(list->GetItemRect(kRows - 2, recv));
    frame->Raise();
    EXPECT_TRUE(WaitFor([&]() {
        Pump(20);
        return BluePixels(list, sent) > 10 && BluePixels(list, recv) == 0;
    }))
        << "sent " << BluePixels(list, sent) << ", received " << BluePixels(list, recv);

    // TRACE_HOLD_MS keeps the filled list on screen that long, for a screenshot.
    if (const char* hold = std::getenv("TRACE_HOLD_MS")) {
        WaitFor([]() { return false; }, std::atoi(hold));
    }

    view->ClearList();
    EXPECT_EQ(list->GetItemCount(), 0);
    EXPECT_EQ(view->GetTraceCount(), 0);
}

// Texts drawn from the glyphs of their characters look exactly as texts laid
// out in full: digits, hexadecimal letters, pairs a font may kern or join,
// Chinese, right-to-left and combining characters, a text cut with an
// ellipsis, sent and received rows.
TEST_F(TraceWindowTest, GlyphDrawingLooksAsFullLayout)
{
    CBUSTraceListCtrl* list = view->GetListCtrl();
    const char* texts[] = {"01 02 03 04 05 06 07 08", "0A 0B 0C 0D 0E 0F ab cd ef", "AV To Wa Ty LT ff fi fl",
                           "Err 错误 (x) [y] {z} r.t,y;", "\u0645\u0631\u062d\u0628\u0627 abc",
                           "e\u0301 o\u0308 \uFB01", "a very long data text that does not fit into its column at all"};
    int n = 0;
    for (const char* t : texts) {
        CBUSTraceItem row;
        row.m_strDirection = n % 2 ? "发送" : "接收";
        row.m_strPID = n % 2 ? "0x3C" : "0xAF";
        row.m_strLength = "8";
        row.m_strData = t;
        row.m_strChecksum = "VA";
        row.m_bSend = uint8_t(n % 2);
        view->AddItem(row);
        ++n;
    }
    ASSERT_TRUE(WaitFor([&]() { return list->GetItemCount() == n && !list->IsRefreshTimerRunning(); }));
    wxRect first, last;
    ASSERT_TRUE(list->GetItemRect(0, first));
    ASSERT_TRUE(list->GetItemRect(n - 1, last));
    // The columns, left of where a scroll bar could show.
    const wxRect rows(0, first.y, 760, last.GetBottom() - first.y + 1);
    frame->Raise();

    auto shot = [&](bool glyphs) {
        list->SetGlyphDrawing(glyphs);
        list->Refresh();
        list->Update();
        Pump(100);
        return ScreenPixels(list, rows);
    };
    // The same focus (and so the same focus mark) in both pictures.
    list->SetFocus();
    shot(true);
    const std::vector<unsigned char> full = shot(false);
    const std::vector<unsigned char> fast = shot(true);
    ASSERT_FALSE(full.empty());
    ASSERT_EQ(full.size(), fast.size());
    size_t differing = 0;
    for (size_t i = 0; i < full.size(); i += 3)
        if (full[i] != fast[i] || full[i + 1] != fast[i + 1] || full[i + 2] != fast[i + 2])
            ++differing;
    EXPECT_EQ(differing, 0u);
    // The rows were drawn: text pixels in the picture.
    size_t dark = 0;
    for (size_t i = 0; i < full.size(); i += 3)
        if (full[i] < 100 && full[i + 1] < 100)
            ++dark;
    EXPECT_GT(dark, 500u);
}

TEST_F(TraceWindowTest, KeptHeaderStripLooksAsTheThemeDrawsIt)
{
    CBUSTraceListCtrl* list = view->GetListCtrl();
    CBUSTraceItem row;
    row.m_strData = "01 02";
    view->AddItem(row);
    ASSERT_TRUE(WaitFor([&]() { return list->GetItemCount() == 1 && !list->IsRefreshTimerRunning(); }));
    wxRect first;
    ASSERT_TRUE(list->GetItemRect(0, first));
    frame->Raise();
    auto shot = [&](bool kept) {
        int xEnd = 0;
        for (int c = 0; c < list->GetColumnCount(); ++c)
            xEnd += list->GetColumnWidth(c);
        const wxSize client = list->GetClientSize();
        list->SetHeaderStripKept(kept);
        // Only the strip repainted, as under the scroll bar: the header's
        // own drawing would cover it otherwise.
        wxWindow* header = nullptr;
        for (wxWindow* child : list->GetChildren())
            if (child->GetPosition().y == 0 && child->GetSize().y <= first.y)
                header = child;
        if (!header)
            return std::vector<unsigned char>();
        header->RefreshRect(wxRect(xEnd, 0, client.x - xEnd, first.y));
        header->Update();
        Pump(100);
        // The strip, from a little before the last column's end (the column
        // edge included) to short of where a scroll bar could show.
        return ScreenPixels(list, wxRect(xEnd - 4, 0, client.x - 24 - (xEnd - 4), first.y));
    };
    // Drawn into a kept picture, then at the next size again.
    for (int width : {900, 1000}) {
        frame->SetSize(wxSize(width, 400));
        Pump(100);
        const std::vector<unsigned char> theme = shot(false);
        shot(true);
        const std::vector<unsigned char> kept = shot(true);
        ASSERT_FALSE(theme.empty()) << width;
        EXPECT_TRUE(theme == kept) << width;
    }
}

TEST_F(TraceWindowTest, WithoutAutoScrollTheViewStays)
{
    CBUSTraceListCtrl* list = view->GetListCtrl();
    view->SetAutoScroll(false);
    for (int i = 0; i < 300; ++i) {
        CBUSTraceItem row;
        view->AddItem(row);
    }
    ASSERT_TRUE(WaitFor([&]() { return list->GetItemCount() == 300; }));
    Pump(100);
    EXPECT_TRUE(list->IsVisible(0));
    EXPECT_FALSE(list->IsVisible(299));

    view->SetAutoScroll(true);
    CBUSTraceItem row;
    view->AddItem(row);
    EXPECT_TRUE(WaitFor([&]() { return list->GetItemCount() == 301 && list->IsVisible(300); }));
}

// With auto-scroll on and no rows arriving (a paused trace), shrinking the
// window to almost nothing and back keeps the last row in view.
TEST_F(TraceWindowTest, ShrinkAndGrowKeepsTheLastRowInView)
{
    CBUSTraceListCtrl* list = view->GetListCtrl();
    const int kRows = 1000;
    for (int i = 0; i < kRows; ++i) {
        CBUSTraceItem row;
        view->AddItem(row);
    }
    ASSERT_TRUE(WaitFor([&]() { return list->GetItemCount() == kRows && list->IsVisible(kRows - 1); }));
    ASSERT_TRUE(WaitFor([&]() { return !list->IsRefreshTimerRunning(); }));
    const wxSize full = frame->GetSize();
    for (const wxSize& small : {wxSize(200, 150), wxSize(120, 60), wxSize(400, 90)}) {
        SCOPED_TRACE(testing::Message() << small.x << "x" << small.y);
        frame->SetSize(small);
        Pump(100);
        frame->SetSize(full);
        Pump(100);
        EXPECT_TRUE(WaitFor([&]() { return list->IsVisible(kRows - 1); })) << "top row " << list->GetTopItem();
        EXPECT_FALSE(list->IsVisible(0));
    }
}

#ifdef __WXGTK__
// The vertical scroll bar of the list as GTK shows it: its range (upper),
// page and value, and whether the bar is shown at all.
struct BarState {
    int upper = -1;
    int page = -1;
    int value = -1;
    bool shown = false;
};

BarState VerticalBar(CBUSTraceListCtrl* list)
{
    BarState st;
    GtkRange* range = list->m_scrollBar[wxWindow::ScrollDir_Vert];
    if (!range)
        return st;
    GtkAdjustment* adj = gtk_range_get_adjustment(range);
    st.upper = int(gtk_adjustment_get_upper(adj) + 0.5);
    st.page = int(gtk_adjustment_get_page_size(adj) + 0.5);
    st.value = int(gtk_adjustment_get_value(adj) + 0.5);
    st.shown = gtk_widget_get_child_visible(GTK_WIDGET(range)) && gtk_widget_get_mapped(GTK_WIDGET(range));
    return st;
}

// The scroll bar follows the row count tick after tick: its range is the
// number of rows, its page the rows that fit, and with auto-scroll its value
// the last page; a trace that fits, an empty one (after a clear) and a
// smaller window show it right as well.
TEST_F(TraceWindowTest, ScrollBarFollowsTheRowCount)
{
    CBUSTraceListCtrl* list = view->GetListCtrl();
    int added = 0;
    auto add = [&](int n) {
        for (int i = 0; i < n; ++i) {
            CBUSTraceItem row;
            view->AddItem(row);
        }
        added += n;
    };
    auto settled = [&]() {
        return list->GetItemCount() == added && !list->IsRefreshTimerRunning();
    };
    // Rows that fit in the window: range and page as the list lays them out.
    auto rowsPerPage = [&]() {
        wxRect first;
        if (added == 0 || !list->GetItemRect(0, first) || first.height <= 0)
            return -1;
        wxWindow* rows = nullptr; // the rows window, below the (shorter) header
        for (wxWindow* child : list->GetChildren())
            if (!rows || child->GetSize().y > rows->GetSize().y)
                rows = child;
        return rows ? rows->GetClientSize().y / first.height : -1;
    };
    // What the bar must show for `added` rows, once GTK laid the window out.
    auto barRight = [&](std::string* why) {
        const BarState bar = VerticalBar(list);
        const int page = rowsPerPage();
        std::ostringstream os;
        os << added << " rows, page " << page << ": upper " << bar.upper << " page " << bar.page << " value "
           << bar.value << (bar.shown ? " shown" : " hidden");
        *why = os.str();
        if (added == 0 || (page > 0 && added <= page))
            return !bar.shown && bar.upper <= bar.page;
        return page > 0 && bar.shown && bar.upper == added && bar.page == page && bar.value == added - page;
    };
    std::string why;
    struct Step {
        const char* what;
        std::function<void()> act;
    };
    const Step steps[] = {
        {"a few rows", [&]() { add(3); }},
        {"rows beyond a page", [&]() { add(400); }},
        {"a new row each tick", [&]() {
             for (int k = 0; k < 5; ++k) {
                 add(1);
                 ASSERT_TRUE(WaitFor(settled));
             }
         }},
        {"a burst", [&]() { add(1500); }},
        {"cleared", [&]() {
             view->ClearList();
             added = 0;
         }},
        {"rows again after the clear", [&]() { add(250); }},
        {"a smaller window", [&]() { frame->SetSize(frame->GetSize() - wxSize(0, 150)); }},
        {"more rows in the smaller window", [&]() { add(120); }},
        {"the window as before", [&]() { frame->SetSize(frame->GetSize() + wxSize(0, 150)); }},
        {"cleared again", [&]() {
             view->ClearList();
             added = 0;
         }},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.act();
        ASSERT_TRUE(WaitFor(settled)) << list->GetItemCount();
        EXPECT_TRUE(WaitFor([&]() { return barRight(&why); })) << why;
    }
}
#endif

TEST_F(TraceWindowTest, TypedNumberSelectsTheRow)
{
    CBUSTraceListCtrl* list = view->GetListCtrl();
    for (int i = 0; i < 50; ++i) {
        CBUSTraceItem row;
        view->AddItem(row);
    }
    ASSERT_TRUE(WaitFor([&]() { return list->GetItemCount() == 50; }));
    EXPECT_EQ(list->FindItemByPrefix(0, "4"), 4);
    EXPECT_EQ(list->FindItemByPrefix(5, "4"), 40);
    EXPECT_EQ(list->FindItemByPrefix(0, "x"), -1);

    // Typing into the list window selects the first row whose number begins
    // with the typed text.
    wxWindow* rows = nullptr;
    for (wxWindow* child : list->GetChildren())
        if (!rows || child->GetSize().y > rows->GetSize().y)
            rows = child; // the rows window, not the (shorter) header
    ASSERT_NE(rows, nullptr);
    auto type = [rows](int ch) {
        wxKeyEvent key(wxEVT_CHAR);
        key.m_keyCode = ch;
        key.m_uniChar = ch;
        key.SetEventObject(rows);
        rows->GetEventHandler()->ProcessEvent(key);
    };
    type('3');
    type('7');
    EXPECT_EQ(list->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED), 37);
    EXPECT_EQ(list->GetSelectedItemCount(), 1);
}

TEST(MaskEditWindow, TypingAndRepair)
{
    wxFrame* frame = new wxFrame(nullptr, wxID_ANY, "hex");
    CXTPControlMaskEdit* edit = new CXTPControlMaskEdit(frame, wxID_ANY, "FF");
    frame->Show();
    Pump(20);
    EXPECT_EQ(edit->GetEditText(), "FF");

    edit->SetEditText("ABC");
    EXPECT_EQ(edit->GetEditText(), "AB");
    edit->SetEditText("");
    EXPECT_EQ(edit->GetEditText(), "00");

    // A change the box did not make itself (for example Delete) is repaired.
    edit->SetValue("B");
    EXPECT_EQ(edit->GetEditText(), "B0");

    edit->ChangeValue("FF");
    edit->SetSelection(0, 0);
    auto type = [edit](int ch) {
        wxKeyEvent key(wxEVT_CHAR);
        key.m_keyCode = ch;
        key.m_uniChar = ch;
        key.SetEventObject(edit);
        edit->GetEventHandler()->ProcessEvent(key);
    };
    type('1');
    EXPECT_EQ(edit->GetEditText(), "1F");
    type('a');
    EXPECT_EQ(edit->GetEditText(), "1A");
    type('2');
    EXPECT_EQ(edit->GetEditText(), "1A") << "typing at the end does nothing";
    edit->SetSelection(0, 2);
    type('g');
    EXPECT_EQ(edit->GetEditText(), "1A");
    type('3');
    EXPECT_EQ(edit->GetEditText(), "30");

    // Real key presses through the X server.
    ASSERT_TRUE(XiActivate(frame));
    XiFocus(edit);
    edit->SetSelection(0, 0);
    XiKey("c");
    XiKey("x");
    EXPECT_EQ(edit->GetEditText(), "C3");
    XiKey("Delete");
    EXPECT_EQ(edit->GetEditText(), "C0");

    // A paste is taken as written, a hexadecimal number's "0x" dropped.
    if (wxTheClipboard->Open()) {
        wxTheClipboard->SetData(new wxTextDataObject("0x9e"));
        wxTheClipboard->Close();
        edit->SetSelection(0, 2);
        XiKey("ctrl+v");
        EXPECT_EQ(edit->GetEditText(), "9E");
    }
    frame->Destroy();
    Pump(20);
}

} // namespace

int main(int argc, char** argv)
{
    return RunWxTests(argc, argv);
}

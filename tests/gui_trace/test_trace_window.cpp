// The trace list and the hex box as windows (needs an X server).
#include <gtest/gtest.h>

#include <wx/dcscreen.h>
#include <wx/evtloop.h>
#include <wx/wx.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <thread>

#include "BUSTraceListCtrl.h"
#include "XTPControlMaskEdit.h"

namespace {

wxGUIEventLoop* g_loop = nullptr;

void Pump(int ms = 10)
{
    wxTheApp->ProcessPendingEvents();
    g_loop->DispatchTimeout(ms);
    wxTheApp->ProcessIdle();
}

// Runs the GUI thread's events until cond holds or the deadline passes.
bool WaitFor(const std::function<bool()>& cond, int timeoutMs = 10000)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < deadline) {
        if (cond())
            return true;
        Pump();
    }
    return cond();
}

// Counts clearly blue pixels (blue well above red and green) in a screen
// rectangle of the window.
int BluePixels(wxWindow* win, const wxRect& clientRect)
{
    const wxPoint origin = win->ClientToScreen(clientRect.GetTopLeft());
    wxBitmap bmp(clientRect.GetWidth(), clientRect.GetHeight(), 24);
    {
        wxScreenDC screen;
        wxMemoryDC mem(bmp);
        mem.Blit(0, 0, clientRect.GetWidth(), clientRect.GetHeight(), &screen, origin.x, origin.y);
    }
    const wxImage img = bmp.ConvertToImage();
    int blue = 0;
    for (int y = 0; y < img.GetHeight(); ++y)
        for (int x = 0; x < img.GetWidth(); ++x) {
            const int r = img.GetRed(x, y), g = img.GetGreen(x, y), b = img.GetBlue(x, y);
            if (b > 120 && b - r > 80 && b - g > 80)
                ++blue;
        }
    return blue;
}

class TraceWindowTest : public testing::Test {
protected:
    void SetUp() override
    {
        frame = new wxFrame(nullptr, wxID_ANY, "trace", wxDefaultPosition, wxSize(900, 400));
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
    for (int c = 0; c < 7; ++c) {
        EXPECT_EQ(list->GetHeaderText(c), headers[c]);
        EXPECT_EQ(list->GetColumnWidth(c), widths[c]);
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
    Pump(100);
    wxRect sent, recv;
    ASSERT_TRUE(list->GetItemRect(kRows - 1, sent));
    ASSERT_TRUE(list->GetItemRect(kRows - 2, recv));
    EXPECT_GT(BluePixels(list, sent), 10);
    EXPECT_EQ(BluePixels(list, recv), 0);

    if (const char* hold = std::getenv("TRACE_HOLD_MS")) {
        WaitFor([]() { return false; }, std::atoi(hold));
    }

    view->ClearList();
    EXPECT_EQ(list->GetItemCount(), 0);
    EXPECT_EQ(view->GetTraceCount(), 0);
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
    frame->Destroy();
    Pump(20);
}

} // namespace

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    wxApp::SetInstance(new wxApp);
    if (!wxEntryStart(argc, argv)) {
        std::fprintf(stderr, "cannot start wxWidgets (no display?)\n");
        return 1;
    }
    wxTheApp->CallOnInit();
    int rc;
    {
        wxGUIEventLoop loop;
        wxEventLoopActivator activate(&loop);
        g_loop = &loop;
        rc = RUN_ALL_TESTS();
        g_loop = nullptr;
    }
    wxEntryCleanup();
    return rc;
}

// Cost of one refresh tick of the trace list with 40000 rows: handing the new
// count to the window and scrolling to the last row, and the same with the
// repaint it causes. Needs an X server (xvfb-run -a).
#include <wx/evtloop.h>
#include <wx/wx.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "BUSTraceListCtrl.h"

namespace {

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    wxApp::SetInstance(new wxApp);
    if (!wxEntryStart(argc, argv)) {
        std::printf("trace refresh: no display, skipped (run under xvfb-run -a)\n");
        return 0;
    }
    wxTheApp->CallOnInit();
    {
        wxGUIEventLoop loop;
        wxEventLoopActivator activate(&loop);
        wxFrame* frame = new wxFrame(nullptr, wxID_ANY, "bench", wxDefaultPosition, wxSize(900, 700));
        CBUSTraceListView* view = new CBUSTraceListView(frame);
        CBUSTraceListCtrl* list = view->GetListCtrl();
        frame->Show();
        for (int i = 0; i < 20; ++i)
            loop.DispatchTimeout(10);

        CBUSTraceItem row;
        tLinMsg m{};
        m.byLen = 8;
        row.SetFrame(m, false);
        // Fill to 39000 rows, show them, then time ticks that each bring
        // 100 new rows, up to the full 40000.
        for (int i = 0; i < TRACE_MAX_ROWS - 1000; ++i)
            view->AddItem(row);
        list->RefreshTick();
        list->Update();

        std::vector<double> tick, tickPaint;
        for (int k = 0; k < 10; ++k) {
            for (int i = 0; i < 100; ++i)
                view->AddItem(row);
            const auto t0 = std::chrono::steady_clock::now();
            list->RefreshTick();
            const auto t1 = std::chrono::steady_clock::now();
            list->Update();
            wxTheApp->ProcessIdle();
            list->Update();
            const auto t2 = std::chrono::steady_clock::now();
            tick.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
            tickPaint.push_back(std::chrono::duration<double, std::milli>(t2 - t0).count());
        }
        std::printf("trace refresh: %d rows shown, tick %.3f ms, tick with repaint %.3f ms (median of %zu; aim < 2 ms)\n",
                    list->GetItemCount(), Median(tick), Median(tickPaint), tick.size());
        frame->Destroy();
        for (int i = 0; i < 5; ++i)
            loop.DispatchTimeout(5);
    }
    wxEntryCleanup();
    return 0;
}

/*
 * Runs the program's own application object inside a test process and gives tests helpers to reach
 * its main window. RunFrameTests makes a fresh settings folder, starts wxWidgets with an event
 * loop it owns, runs every registered test, then closes the window and removes the folder. The
 * helpers capture message-box texts into a shared list, send key shortcuts and update-UI queries
 * straight to the frame's handlers, read the trace rows back, and put the frame's controls back to
 * their starting state between tests.
 */
#include "FrameHarness.h"

#include <gtest/gtest.h>

#include <wx/evtloop.h>
#include <wx/wx.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "BUSTraceListCtrl.h"
#include "MainFrm.h"
#include "Resource.h"
#include "XTPControlMaskEdit.h"
#include "TarvelApp.h"

namespace {

// Created and made active by RunFrameTests, and deleted once the tests have finished.
wxGUIEventLoop* g_loop = nullptr;
std::string g_strAppFolder;
// Filled by the hook that RecordMessages installs; nothing here clears it, so each test empties it
// itself.
std::vector<wxString> g_messages;

} // namespace

wxString U8(const char* p)
{
    return wxString::FromUTF8(p);
}

CMainFrame* Frame()
{
    return GetTarvelApp() ? GetTarvelApp()->GetMainFrame() : nullptr;
}

std::string AppFolder()
{
    return g_strAppFolder;
}

std::vector<wxString>& Messages()
{
    return g_messages;
}

void RecordMessages(CMainFrame* pFrame)
{
    pFrame->m_fnMessageBox = [](const wxString& strText) { g_messages.push_back(strText); };
}

wxKeyEvent KeyDown(int nKey, bool bCtrl, bool bShift)
{
    wxKeyEvent event(wxEVT_KEY_DOWN);
    event.m_keyCode = nKey;
    event.m_controlDown = bCtrl;
    event.m_shiftDown = bShift;
    return event;
}

int PressShortcut(CMainFrame* pFrame, const wxKeyEvent& key)
{
    const wxAcceleratorTable* pTable = pFrame->GetAcceleratorTable();
    // A key with no accelerator binding, or a frame with no table, gives -1 and sends nothing.
    const int nCmd = pTable ? pTable->GetCommand(key) : -1;
    if (nCmd != -1) {
        wxCommandEvent menu(wxEVT_MENU, nCmd);
        menu.SetEventObject(pFrame);
        pFrame->HandleWindowEvent(menu);
    }
    return nCmd;
}

std::vector<CBUSTraceItem> TraceRows(CMainFrame* pFrame)
{
    std::vector<CBUSTraceItem> rows;
    CBUSTraceItem row;
    // A negative result from GetItem ends the rows; the one row object is reused and copied on
    // each push.
    for (int i = 0; pFrame->m_pTraceView->GetItem(i, row) >= 0; ++i)
        rows.push_back(row);
    return rows;
}

void ResetFrameControls(CMainFrame* pFrame)
{
    // Start states for the options from ID_OPTION_AUTOSCROLL to ID_OPTION_FILTER, indexed by id
    // offset; OnOptionCheck is called only for options that differ.
    const int starts[] = {1, 0, 1, 0};
    for (int id = ID_OPTION_AUTOSCROLL; id <= ID_OPTION_FILTER; ++id)
        if (pFrame->m_nOptionCheck[id] != starts[id - ID_OPTION_AUTOSCROLL])
            pFrame->OnOptionCheck(id);
    pFrame->m_pComboWorkMode->SetSelection(0);
    pFrame->m_pComboBaud->SetSelection(3);
    pFrame->m_pComboRes->SetSelection(0);
    pFrame->m_pEditFilterMask->SetEditText("FF");
    pFrame->m_pEditFilterID->SetEditText("00");
    pFrame->m_pTraceView->ClearList();
}

bool IsEnabledByUpdate(CMainFrame* pFrame, int nID)
{
    wxUpdateUIEvent event(nID);
    event.SetEventObject(pFrame);
    pFrame->HandleWindowEvent(event);
    // Counts as enabled only when a handler both set the enabled state and set it to true; an
    // event no handler touched gives false.
    return event.GetSetEnabled() && event.GetEnabled();
}

int RunFrameTests(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);

    // The program's folder holds its settings: a fresh one for every run.
    char dirTemplate[] = "/tmp/gui_tarvel_XXXXXX";
    // mkdtemp fills in the X's in place, so dirTemplate then names the folder that is used and
    // later removed.
    if (!mkdtemp(dirTemplate)) {
        std::perror("mkdtemp");
        return 1;
    }
    g_strAppFolder = std::string(dirTemplate) + "/";

    // The application object the program's entry builds.
    auto* pApp = new CTarvelApp;
    pApp->m_strAppFolder = wxString::FromUTF8(g_strAppFolder);
    wxApp::SetInstance(pApp);
    int rc = 1;
    if (!wxEntryStart(argc, argv)) {
        std::fprintf(stderr, "cannot start wxWidgets (no X server?)\n");
    } else {
        g_loop = new wxGUIEventLoop;
        wxEventLoopBase::SetActive(g_loop);
        if (wxTheApp->CallOnInit()) {
            RecordMessages(Frame());
            WaitFor([] { return Frame() && Frame()->IsShownOnScreen(); });
            Pump(50);
            rc = RUN_ALL_TESTS();
            if (CMainFrame* pFrame = Frame())
                pFrame->Close(true);
            Pump(50);
        } else {
            std::fprintf(stderr, "the application did not start\n");
        }
        wxTheApp->OnExit();
        wxEventLoopBase::SetActive(nullptr);
        delete g_loop;
        wxEntryCleanup();
    }
    std::error_code ec;
    // The error_code overload reports a failed removal in ec instead of throwing, and that result
    // is ignored.
    std::filesystem::remove_all(dirTemplate, ec);
    return rc;
}

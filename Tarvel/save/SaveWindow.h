// The window side of trace saving: the save dialog, the spreadsheet check,
// the save-state pane, the 2-second flush timer and the savers' messages,
// all on the window thread. The savers' threads reach it only by posting.
#ifndef TARVEL_SAVE_SAVEWINDOW_H
#define TARVEL_SAVE_SAVEWINDOW_H

#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include <wx/event.h>
#include <wx/string.h>
#include <wx/timer.h>

#include "TraceSaver.h"

class CBUSTraceListView;
class wxWindow;

class CTraceSaveWindow : public wxEvtHandler, public ISaveUI, public ITraceSource {
public:
    enum { SAVE_TIMER_ID = 1 };

    struct Hooks {
        wxWindow* pOwner;                                 // the main window
        wxString strCaption;                              // caption of its questions: the program's title
        std::function<void(const wxString&)> fnMessage;   // message box of the program
        std::function<void(const wxString&)> fnPaneText;  // the save-state pane
        std::function<CBUSTraceListView*()> fnTraceView;  // the trace, or nullptr
    };

    CTraceSaveWindow(const Hooks& hooks, std::atomic<int>& bSaveRunning, const t_RTSaveShared& rtShared);
    ~CTraceSaveWindow() override;

    // The two commands.
    void OnSaveTrace();
    void OnSaveTraceRT();
    // Starts a save of the path (the extension as the name carries it).
    void StartSaveTrace(const std::string& strPath, const std::string& strExt);
    void StartSaveTraceRT(const std::string& strPath, const std::string& strExt);
    // One tick of the flush timer.
    void SaveTimerProc();
    bool IsSaveTimerRunning() const { return m_timer.IsRunning(); }

    // The save dialog: false when cancelled. Tests set m_fnSaveDialog to
    // answer in its place.
    bool AskSavePath(std::string& strPath);
    std::function<bool(std::string&)> m_fnSaveDialog;

    CTraceExport& GetExport() { return m_export; }
    CRealTimeSaver& GetRealTime() { return m_realTime; }

    // ISaveUI (any thread).
    void PostSaveMessage(const std::string& strText) override;
    void PostSaveFinished() override;
    void PostSaveTimer(bool bRun) override;
    void PostSaveState(const std::string& strText) override;

    // ITraceSource (any thread; the trace chosen when the export started).
    int GetTraceCount() override;
    int GetItem(int nIndex, CBUSTraceItem& row) override;

private:
    // Dialog, extension and spreadsheet checks; false when nothing is to start.
    bool ChooseTarget(std::string& strPath, std::string& strExt);
    // Asks whether an existing file of the path is to be replaced (No is
    // the default); true when there is none or the user says Yes.
    bool AskReplace(const std::string& strPath);
    std::vector<std::string> ColumnHeaders();
    void OnTimer(wxTimerEvent& event);

    Hooks m_hooks;
    std::atomic<CBUSTraceListView*> m_pExportView{nullptr};
    wxTimer m_timer;
    CTraceExport m_export;
    CRealTimeSaver m_realTime;
};

#endif

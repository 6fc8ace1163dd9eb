/*
 * Runs the window side of saving the trace list. A target path is chosen with a file dialog and
 * its extension is checked. The path then goes to a one-shot export (m_export) or to a real-time
 * saver (m_realTime), which run on their own threads. Those threads report back through the Post
 * methods, which hand work to the window thread with CallAfter or a notify. They also read rows
 * through GetTraceCount and GetItem, which use the view captured in the atomic m_pExportView. A
 * timer drives the real-time saver's periodic flush. The destructor stops the timer before
 * stopping and joining both savers.
 */
#include "SaveWindow.h"

#include <sys/stat.h>

#include <wx/filedlg.h>
#include <wx/msgdlg.h>
#include <wx/window.h>

#include "BUSTraceListCtrl.h"
#include "FrameMessages.h"

namespace {

// Filter pairs for csv, txt and xls. Index 0, the csv entry, is selected first.
const char* const kSaveFilter = "Excel文件(*.csv)|*.csv|文本文件(*.txt)|*.txt|Excel文件(*.xls)|*.xls";
const char* const kDefaultExt = "csv";
const char* const kReplaceQuestion = " 已存在。\n要替换它吗?";

wxString U8(const std::string& s)
{
    return wxString::FromUTF8(s.c_str());
}

} // namespace

CTraceSaveWindow::CTraceSaveWindow(const Hooks& hooks, std::atomic<int>& bSaveRunning,
                                   const t_RTSaveShared& rtShared)
    : m_hooks(hooks)
    , m_timer(this, SAVE_TIMER_ID)
    , m_export(bSaveRunning, *this, *this)
    , m_realTime(rtShared, *this)
{
    // OnTimer handles only SAVE_TIMER_ID events.
    Bind(wxEVT_TIMER, &CTraceSaveWindow::OnTimer, this, SAVE_TIMER_ID);
}

CTraceSaveWindow::~CTraceSaveWindow()
{
    // The timer is stopped first, so no flush starts while the real-time saver is being stopped
    // and joined.
    m_timer.Stop();
    m_realTime.Stop();
    m_realTime.Join();
    m_export.Join();
}

bool CTraceSaveWindow::AskSavePath(std::string& strPath)
{
    // When set, this callback replaces the file dialog and decides the path.
    if (m_fnSaveDialog)
        return m_fnSaveDialog(strPath);
    wxFileDialog dlg(m_hooks.pOwner, wxString(), wxString(), wxString(), wxString::FromUTF8(kSaveFilter),
                     wxFD_SAVE | wxFD_OVERWRITE_PROMPT);
    dlg.SetFilterIndex(0);
    if (dlg.ShowModal() != wxID_OK)
        return false;
    // The path is converted to UTF-8 for the savers.
    strPath = dlg.GetPath().ToStdString(wxConvUTF8);
    return true;
}

bool CTraceSaveWindow::ChooseTarget(std::string& strPath, std::string& strExt)
{
    if (!AskSavePath(strPath) || strPath.empty())
        return false;
    // A name typed without an extension gets the csv one: "trace" becomes "trace.csv".
    strExt = TraceFileExtension(strPath);
    if (strExt.empty()) {
        strPath += ".";
        strPath += kDefaultExt;
        strExt = kDefaultExt;
        // The dialog asked about the name as typed; the file that will be
        // written is another one, so replacing it is asked about here.
        if (!AskReplace(strPath))
            return false;
    }
    if (TraceSaveFormOf(strExt) == TraceSaveForm::None) {
        m_hooks.fnMessage(wxString::FromUTF8(SAVE_MSG_BAD_EXTENSION));
        return false;
    }
    // Only xls and csv targets are checked for a file still open in a spreadsheet program.
    if ((strExt == "xls" || strExt == "csv") && IsExcelFileOpen(strPath)) {
        m_hooks.fnMessage(wxString::FromUTF8(SAVE_MSG_CLOSE_EXCEL));
        return false;
    }
    return true;
}

bool CTraceSaveWindow::AskReplace(const std::string& strPath)
{
    struct stat st;
    // If lstat fails, the path is taken to name no file, and no question is asked.
    if (::lstat(strPath.c_str(), &st) != 0)
        return true;
    // When the path contains no '/', npos + 1 wraps to 0 and the whole path is shown.
    const std::string strName = strPath.substr(strPath.find_last_of('/') + 1);
    wxMessageDialog dlg(m_hooks.pOwner, U8(strName) + wxString::FromUTF8(kReplaceQuestion),
                        m_hooks.strCaption, wxYES_NO | wxNO_DEFAULT | wxICON_WARNING);
    return dlg.ShowModal() == wxID_YES;
}

std::vector<std::string> CTraceSaveWindow::ColumnHeaders()
{
    std::vector<std::string> headers;
    CBUSTraceListView* pView = m_hooks.fnTraceView ? m_hooks.fnTraceView() : nullptr;
    if (!pView || !pView->GetListCtrl())
        return headers;
    CBUSTraceListCtrl* pList = pView->GetListCtrl();
    for (int c = 0; c < pList->GetColumnCount(); ++c) {
        std::string text = pList->GetHeaderText(c);
        // Each header text is cut to 99 bytes.
        if (text.size() > 99)
            text.resize(99);
        headers.push_back(text);
    }
    return headers;
}

void CTraceSaveWindow::OnSaveTrace()
{
    if (m_export.IsRunning()) {
        // One export at a time: the running one keeps its target.
        m_hooks.fnMessage(wxString::FromUTF8(SAVE_MSG_SAVING));
        return;
    }
    std::string strPath, strExt;
    if (!ChooseTarget(strPath, strExt))
        return;
    StartSaveTrace(strPath, strExt);
}

void CTraceSaveWindow::StartSaveTrace(const std::string& strPath, const std::string& strExt)
{
    // Captured here for the export thread, which reads rows through GetTraceCount and GetItem.
    m_pExportView = m_hooks.fnTraceView ? m_hooks.fnTraceView() : nullptr;
    // The status pane changes only when the export has actually started.
    if (m_export.Start(strPath, strExt, ColumnHeaders()))
        m_hooks.fnPaneText(wxString::FromUTF8(SAVE_MSG_SAVING));
}

void CTraceSaveWindow::OnSaveTraceRT()
{
    // The same command toggles: a second call while saving stops the save.
    if (m_realTime.IsSaving()) {
        m_realTime.Stop();
        return;
    }
    if (m_realTime.IsThreadRunning())
        return; // the last save is still writing the rest of its file
    std::string strPath, strExt;
    if (!ChooseTarget(strPath, strExt))
        return;
    StartSaveTraceRT(strPath, strExt);
}

void CTraceSaveWindow::StartSaveTraceRT(const std::string& strPath, const std::string& strExt)
{
    m_realTime.Start(strPath, strExt, ColumnHeaders());
}

void CTraceSaveWindow::SaveTimerProc()
{
    // The timer runs only while OnTimer returns true.
    if (!m_realTime.OnTimer())
        m_timer.Stop();
}

void CTraceSaveWindow::OnTimer(wxTimerEvent& event)
{
    if (event.GetId() != SAVE_TIMER_ID)
        return;
    SaveTimerProc();
}

void CTraceSaveWindow::PostSaveMessage(const std::string& strText)
{
    const wxString text = U8(strText);
    // The text is copied into the closure, and the message box runs on the window thread.
    CallAfter([this, text] { m_hooks.fnMessage(text); });
}

void CTraceSaveWindow::PostSaveFinished()
{
    PostMainFrmNotify(m_hooks.pOwner, MAINFRM_SAVE_FINISHED);
}

void CTraceSaveWindow::PostSaveTimer(bool bRun)
{
    // The timer starts only if the save is still running when the closure runs, so a stop that
    // came first is not undone.
    CallAfter([this, bRun] {
        if (bRun && m_realTime.IsSaving())
            m_timer.Start(CRealTimeSaver::FLUSH_MS);
        else if (!bRun)
            m_timer.Stop();
    });
}

void CTraceSaveWindow::PostSaveState(const std::string& strText)
{
    const wxString text = U8(strText);
    CallAfter([this, text] { m_hooks.fnPaneText(text); });
}

int CTraceSaveWindow::GetTraceCount()
{
    CBUSTraceListView* pView = m_pExportView.load();
    // With no view captured, the export sees no rows, and GetItem returns -1.
    return pView ? pView->GetTraceCount() : 0;
}

int CTraceSaveWindow::GetItem(int nIndex, CBUSTraceItem& row)
{
    CBUSTraceListView* pView = m_pExportView.load();
    return pView ? pView->GetItem(nIndex, row) : -1;
}

/*
 * Builds the two update dialogs from one base, set up by a static info record, and turns their
 * tool-bar commands, keys, close requests and worker messages into calls on CUpgradeDlgLogic. The
 * base owns the worker and hands it to the logic, with itself as the view. The worker posts from
 * its thread through PostUpgradeMessage, and the event comes back on the GUI thread to
 * OnWorkerEvent. File choice and confirmation go through the test hooks when they are set.
 */
#include "UpgradeDlg.h"

#include <chrono>
#include <thread>

#include <wx/app.h>
#include <wx/artprov.h>
#include <wx/filedlg.h>
#include <wx/msgdlg.h>
#include <wx/sizer.h>

#include "TarvelShell.h"

namespace {

// Messages of the worker, carried from its thread to the dialog.
wxDEFINE_EVENT(EVT_UPGRADE_MESSAGE, wxThreadEvent);

// m_info keeps a reference to one of these records, so they stay at namespace scope for the whole
// run.
const t_UpgradeDlgInfo kFwInfo = {"固件更新",         IDC_FWUPG_GRID,   IDC_FWUPG_PROGRESS,       IDC_FWUPG_STATUS,
                                  ID_FWUPG_OPEN_FILE, ID_FWUPG_START,   ID_FWUPG_CONNECT,         "qxf",
                                  "Data Files(*.qxf)|*.qxf", false};
const t_UpgradeDlgInfo kSoftInfo = {"软件更新",          IDC_SOFTUPG_GRID, IDC_SOFTUPG_PROGRESS,     IDC_SOFTUPG_STATUS,
                                    ID_SOFTUPG_OPEN_FILE, ID_SOFTUPG_START, ID_SOFTUPG_CONNECT,       "qxa",
                                    "Data Files(*.qxa)|*.qxa", true};

wxString U8(const std::string& s)
{
    return wxString::FromUTF8(s.c_str());
}

} // namespace

std::function<void(CUpgradeDlgBase*)> CUpgradeDlgBase::s_fnShown;

// m_logic is built from *m_pWorker and *this, which relies on m_pWorker being declared before
// m_logic; none of the controls exist yet when the logic is built.
CUpgradeDlgBase::CUpgradeDlgBase(IUpgradeFrame& frame, const t_UpgradeDlgInfo& info,
                                 std::unique_ptr<CDevUpgradeBase> worker)
    : wxDialog(nullptr, info.bSoft ? IDD_SOFTUPGRADE_DLG : IDD_FWUPGRADE_DLG, wxString::FromUTF8(info.pszCaption),
               wxDefaultPosition, wxDefaultSize, wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX),
      m_info(info), m_frame(frame), m_pWorker(std::move(worker)),
      m_logic(*m_pWorker, info.bSoft, frame, *this)
{
    // The worker's owner from the window's creation on.
    m_pWorker->SetOwner(this);

    auto* pSizer = new wxBoxSizer(wxVERTICAL);

    m_pToolBar = new wxToolBar(this, info.bSoft ? IDR_SOFTUPGRADE_BAR : IDR_FWUPGRADE_BAR, wxDefaultPosition,
                               wxDefaultSize, wxTB_HORIZONTAL | wxTB_TEXT | wxTB_HORZ_LAYOUT | wxTB_FLAT);
    const wxSize icon(16, 16);
    m_pToolBar->AddTool(info.nOpenFile, wxString::FromUTF8("打开文件"),
                        wxArtProvider::GetBitmap(wxART_FILE_OPEN, wxART_TOOLBAR, icon), wxString::FromUTF8("打开文件"));
    m_pToolBar->AddTool(info.nStart, wxString::FromUTF8("更新软件"),
                        wxArtProvider::GetBitmap(wxART_GO_DOWN, wxART_TOOLBAR, icon), wxString::FromUTF8("更新软件"));
    m_pToolBar->AddTool(info.nConnect, wxString::FromUTF8("连接USB"),
                        wxArtProvider::GetBitmap(wxART_HARDDISK, wxART_TOOLBAR, icon), wxString::FromUTF8("连接USB"));
    m_pToolBar->Realize();
    pSizer->Add(m_pToolBar, 0, wxEXPAND);

    m_pView = new CHexDumpView(this, info.nGrid, m_hexTable);
    pSizer->Add(m_pView, 1, wxEXPAND);

    m_pStatus = new wxStaticText(this, info.nStatus, wxString(), wxDefaultPosition, wxDefaultSize,
                                 wxALIGN_LEFT | wxST_NO_AUTORESIZE);
    pSizer->Add(m_pStatus, 0, wxEXPAND | wxTOP, 5);
    m_pProgress = new wxGauge(this, info.nProgress, 100);
    pSizer->Add(m_pProgress, 0, wxEXPAND | wxTOP, 5);
    SetSizer(pSizer);
    // Dialog units, so the size follows the dialog font.
    SetClientSize(ConvertDialogToPixels(wxSize(399, 242)));

    Bind(wxEVT_TOOL, [this](wxCommandEvent&) { OnOpenFile(); }, info.nOpenFile);
    Bind(wxEVT_TOOL, [this](wxCommandEvent&) { OnStartUpdate(); }, info.nStart);
    Bind(wxEVT_TOOL, [this](wxCommandEvent&) { OnConnectDevice(); }, info.nConnect);
    Bind(EVT_UPGRADE_MESSAGE, &CUpgradeDlgBase::OnWorkerEvent, this);
    Bind(wxEVT_CLOSE_WINDOW, &CUpgradeDlgBase::OnClose, this);
    Bind(wxEVT_CHAR_HOOK, &CUpgradeDlgBase::OnCharHook, this);
    // Skip keeps wxDialog's own init handling running as well as OnInitDialog.
    Bind(wxEVT_INIT_DIALOG, [this](wxInitDialogEvent& event) {
        event.Skip();
        OnInitDialog();
    });
    CentreOnScreen();
}

CUpgradeDlgBase::~CUpgradeDlgBase()
{
    // The worker's thread ends before the window it posts to.
    m_pWorker->Stop();
    // After Stop the worker is left with no window to post to; OnDestroy then tells the frame the
    // dialog closed, for the device-software dialog only.
    m_pWorker->SetOwner(nullptr);
    m_logic.OnDestroy();
}

void CUpgradeDlgBase::OnInitDialog()
{
    m_logic.OnInitDialog();
    // Through CallAfter, so the hook runs from the event loop once the dialog is up, not inside
    // initialisation.
    if (s_fnShown)
        CallAfter([this] {
            if (s_fnShown)
                s_fnShown(this);
        });
}

bool CUpgradeDlgBase::IsConnectEnabled() const
{
    return m_pToolBar->GetToolEnabled(m_info.nConnect);
}

void CUpgradeDlgBase::OnOpenFile()
{
    wxString path;
    if (m_fnChooseFile) {
        path = m_fnChooseFile();
    } else {
        wxFileDialog dlg(this, wxFileSelectorPromptStr, wxString(), wxString(), m_info.pszFilter,
                         wxFD_OPEN | wxFD_FILE_MUST_EXIST);
        if (dlg.ShowModal() != wxID_OK)
            return;
        path = dlg.GetPath();
    }
    if (path.empty())
        return;
    m_logic.OnOpenFile(path.ToStdString(wxConvUTF8));
}

void CUpgradeDlgBase::OnStartUpdate()
{
    m_logic.OnStartUpdate();
}

void CUpgradeDlgBase::OnConnectDevice()
{
    // The rule holds for every way in.
    if (!IsConnectEnabled())
        return;
    m_logic.OnConnectDevice();
}

void CUpgradeDlgBase::RequestClose()
{
    // m_bClosing turns any later request into a no-op. It is set only once the logic agreed, so a
    // question answered No leaves the dialog open and able to ask again.
    if (m_bClosing)
        return;
    if (!m_logic.OnCloseRequest())
        return;
    m_bClosing = true;
    // EndModal applies only to a dialog run by ShowModal; one shown modelessly is hidden instead.
    if (IsModal())
        EndModal(wxID_CANCEL);
    else
        Hide();
}

void CUpgradeDlgBase::OnClose(wxCloseEvent& event)
{
    const bool bWasClosing = m_bClosing;
    RequestClose();
    // Veto only when this request kept the dialog open. For example, No to the question leaves
    // m_bClosing false and the close is refused, while a dialog that was already closing lets the
    // event pass.
    if (!m_bClosing && !bWasClosing && event.CanVeto())
        event.Veto();
}

void CUpgradeDlgBase::OnCharHook(wxKeyEvent& event)
{
    // Esc or Enter closes the dialog, wherever the focus is (the hex view is
    // read-only: Enter has nothing else to do here).
    switch (event.GetKeyCode()) {
    case WXK_ESCAPE:
    case WXK_RETURN:
    case WXK_NUMPAD_ENTER:
        // Esc or Enter with a modifier goes on to other handlers through Skip.
        if (!event.HasAnyModifiers()) {
            RequestClose();
            return;
        }
        break;
    default:
        break;
    }
    event.Skip();
}

void CUpgradeDlgBase::PostUpgradeMessage(int nMsg, int wParam, const std::string& strStatus)
{
    // Runs on the worker's thread: wxQueueEvent takes over the heap event and delivers it on the
    // GUI thread, and wxThreadEvent carries its string across threads.
    auto* pEvent = new wxThreadEvent(EVT_UPGRADE_MESSAGE);
    pEvent->SetInt(nMsg);
    // wParam rides in the extra long and is narrowed back to int in OnWorkerEvent.
    pEvent->SetExtraLong(wParam);
    pEvent->SetString(wxString::FromUTF8(strStatus.c_str()));
    wxQueueEvent(this, pEvent);
}

void CUpgradeDlgBase::ShowUpgradeMessage(const std::string& strText)
{
    m_frame.ShowMessage(strText);
}

void CUpgradeDlgBase::OnWorkerEvent(wxThreadEvent& event)
{
    m_logic.OnWorkerMessage(event.GetInt(), static_cast<int>(event.GetExtraLong()),
                            event.GetString().ToStdString(wxConvUTF8));
}

void CUpgradeDlgBase::ShowStatus(const std::string& strText)
{
    m_pStatus->SetLabel(U8(strText));
}

void CUpgradeDlgBase::SetProgress(int nPos)
{
    // Clamped to the gauge's range of 100: for example, -5 shows 0 and 120 shows 100.
    m_pProgress->SetValue(nPos < 0 ? 0 : nPos > 100 ? 100 : nPos);
}

void CUpgradeDlgBase::ShowImage(const uint8_t* p, uint32_t n)
{
    m_hexTable.SetImage(p, n);
    m_pView->Reload();
}

void CUpgradeDlgBase::EnableConnect(bool bEnable)
{
    m_pToolBar->EnableTool(m_info.nConnect, bEnable);
}

bool CUpgradeDlgBase::Confirm(const std::string& strText)
{
    if (m_fnConfirm)
        return m_fnConfirm(U8(strText));
    // The caption is the program title. m_question refuses a second question while one is open,
    // and that refusal counts as No.
    return m_question.Ask(this, U8(strText), U8(TARVEL_TITLE));
}

void CUpgradeDlgBase::WithdrawConfirm()
{
    m_question.Withdraw();
}

void CUpgradeDlgBase::SleepMs(int nMs)
{
    // Blocks the calling thread; the logic hands this to its handover for its waits.
    std::this_thread::sleep_for(std::chrono::milliseconds(nMs));
}

// GetWorker is called once the base is built; the base owns the worker, so the reference stays
// valid as long as the dialog.
CFwUpgradeDlg::CFwUpgradeDlg(IUpgradeFrame& frame)
    : CUpgradeDlgBase(frame, kFwInfo, std::unique_ptr<CDevUpgradeBase>(new CDevFwUpgrade)),
      m_devFwUpgrade(GetWorker())
{
}

CSoftUpgradeDlg::CSoftUpgradeDlg(IUpgradeFrame& frame)
    : CUpgradeDlgBase(frame, kSoftInfo, std::unique_ptr<CDevUpgradeBase>(new CDevSoftUpgrade)),
      m_devSoftUpgrade(GetWorker())
{
}

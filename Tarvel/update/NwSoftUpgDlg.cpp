/*
 * Implements the update dialog: it builds the controls, finds and loads the download settings, and
 * passes every user action and worker report to CNwSoftUpgLogic. Downloaders and the device worker
 * report from their own threads by queueing wxThreadEvents to the dialog, and the GUI thread
 * unpacks those events into calls on the logic. CNwUpgFrameLink forwards to the main frame and
 * does nothing, or returns false, when there is no frame. The main frame is told once that the
 * dialog opened and once that it closed.
 */
#include "NwSoftUpgDlg.h"

#include <wx/msgdlg.h>
#include <wx/statbox.h>

#include <filesystem>

#include "AppInfoPath.h"
#include "FrameMessages.h"
#include "MainFrm.h"
#include "TarvelApp.h"

namespace {

// The two event kinds for worker reports: download events carry t_NwDownEventData as payload, and
// upgrade events carry the message in Int and wParam in ExtraLong, with the status text in the
// event's string for both.
wxDEFINE_EVENT(NW_EVT_DOWNLOAD, wxThreadEvent);
wxDEFINE_EVENT(NW_EVT_UPGRADE, wxThreadEvent);

struct t_NwDownEventData {
    CNwSoftDown* pSender;
    int nMsg;
    int lParam;
};

// Null when there is no application object, so every frame link call then does nothing.
CMainFrame* AppMainFrame()
{
    return GetTarvelApp() ? GetTarvelApp()->GetMainFrame() : nullptr;
}

// Falls back to the relative "./" when no application object exists.
std::string AppFolder()
{
    return GetTarvelApp() ? GetTarvelApp()->m_strAppFolder.ToStdString(wxConvUTF8) : std::string("./");
}

} // namespace

// Uses the per-user file if it exists, otherwise the copy shipped under the program folder's
// "AppInfo/". If neither exists it returns the per-user path, so the load reports that path. A
// filesystem error from exists counts as absent because the error_code overload returns false.
std::string NwDownSettingsPath(const std::string& strAppFolder)
{
    const std::string file = AppInfoFile(strAppFolder, "Tarvel", kNwDownSettingsFile);
    std::error_code ec;
    if (std::filesystem::exists(file, ec))
        return file;
    // An installed program keeps the shipped file beside itself.
    std::string shipped = strAppFolder;
    // Adds a separator only when one is missing: "/opt/t" and "/opt/t/" both give
    // "/opt/t/AppInfo/" followed by the file name. An empty folder gives a relative "AppInfo/..."
    // path.
    if (!shipped.empty() && shipped.back() != '/')
        shipped += '/';
    shipped += std::string("AppInfo/") + kNwDownSettingsFile;
    return std::filesystem::exists(shipped, ec) ? shipped : file;
}

std::string NwDownloadFolder(const std::string& strAppFolder)
{
    return AppDataRoot(strAppFolder, "Tarvel") + "Download";
}

// ---- main frame link ----

bool CNwUpgFrameLink::IsDeviceOpen()
{
    return m_pFrame && m_pFrame->m_bDeviceOpen.load() != 0;
}

void CNwUpgFrameLink::OnDeviceOpen()
{
    if (m_pFrame)
        m_pFrame->OnDeviceOpen();
}

bool CNwUpgFrameLink::StopRecvThread()
{
    return m_pFrame && m_pFrame->StopRecvThread();
}

bool CNwUpgFrameLink::StopMonitorThread()
{
    return m_pFrame && m_pFrame->StopMonitorThread();
}

bool CNwUpgFrameLink::StartRecvThread()
{
    return m_pFrame && m_pFrame->StartRecvThread();
}

bool CNwUpgFrameLink::StartMonitorThread()
{
    return m_pFrame && m_pFrame->StartMonitorThread();
}

void CNwUpgFrameLink::CloseDeviceForUpdate()
{
    if (m_pFrame)
        m_pFrame->CloseDeviceForUpdate();
}

void CNwUpgFrameLink::ReopenDevice()
{
    if (m_pFrame)
        m_pFrame->ReopenDevice();
}

void CNwUpgFrameLink::CloseDeviceReconnect()
{
    if (m_pFrame)
        m_pFrame->CloseDeviceReconnect();
}

void CNwUpgFrameLink::CloseMainWindow()
{
    // Set by the dialog's constructor, so the dialog decides whether to end modally first.
    if (m_fnCloseMainWindow) {
        m_fnCloseMainWindow();
        return;
    }
    // The ordinary close of the main window, once the dialog has returned.
    if (CMainFrame* pFrame = m_pFrame)
        pFrame->CallAfter([pFrame] { pFrame->Close(); });
}

void CNwUpgFrameLink::HoldSending()
{
    if (m_pFrame)
        m_pFrame->HoldSending();
}

void CNwUpgFrameLink::ReleaseSending()
{
    if (m_pFrame)
        m_pFrame->ReleaseSending();
}

// ---- dialog ----

CNwSoftUpgDlg::CNwSoftUpgDlg(wxWindow* pParent, CMainFrame* pFrame)
    : m_pFrame(pFrame ? pFrame : AppMainFrame()), m_frameLink(m_pFrame)
{
    // Creation: the worker's owner and the downloaders' names.
    m_pLogic = std::make_unique<CNwSoftUpgLogic>(*this, m_frameLink, m_updaterLink);
    // Run modally from the main window's command, the dialog ends before
    // the main window closes (the command's caller does that).
    m_frameLink.m_fnCloseMainWindow = [this] {
        // Read by whoever ran the dialog modally, after ShowModal returns.
        m_bCloseMainWindow = true;
        // A modal dialog ends its loop and leaves the close to its caller. Otherwise the frame's
        // close is queued.
        if (IsModal())
            EndModal(wxID_OK);
        else if (CMainFrame* pFrame = m_pFrame)
            pFrame->CallAfter([pFrame] { pFrame->Close(); });
    };
    // The device worker posts its reports to this dialog through IUpgradeOwner.
    m_devSoftUpgrade.SetOwner(this);
    const std::string folder = AppFolder();
    t_NwDownSettings settings;
    const std::string settingsPath = NwDownSettingsPath(folder);
    std::string reason;
    // The load result and the reason are turned into the logic's settings error text before Init
    // runs with whatever settings then holds.
    const FileReadResult read = LoadNwDownSettings(settingsPath, settings, &reason);
    m_pLogic->SetSettingsError(NwDownSettingsError(settingsPath, read, reason));
    m_pLogic->Init(this, settings, NwDownloadFolder(folder));

    // The logic is initialised before the window and its controls exist, so OnInitDialog is the
    // logic's first call that can touch the controls.
    Create(pParent, IDD_NWSOFTUPG, wxString::FromUTF8("软件更新"), wxDefaultPosition, wxDefaultSize,
           wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX);
    CreateControls();
    Bind(NW_EVT_DOWNLOAD, &CNwSoftUpgDlg::OnDownloadEvent, this);
    Bind(NW_EVT_UPGRADE, &CNwSoftUpgDlg::OnUpgradeEvent, this);
    Bind(wxEVT_BUTTON, &CNwSoftUpgDlg::OnCheckAppUpdate, this, IDC_BTN_CHECK_APP);
    Bind(wxEVT_BUTTON, &CNwSoftUpgDlg::OnCheckDevUpdate, this, IDC_BTN_CHECK_DEV);
    Bind(wxEVT_BUTTON, &CNwSoftUpgDlg::OnOpenDevice, this, IDC_BTN_OPEN_DEVICE);
    Bind(wxEVT_DESTROY, &CNwSoftUpgDlg::OnWindowDestroy, this);
    Bind(wxEVT_CLOSE_WINDOW, &CNwSoftUpgDlg::OnClose, this);
    // Esc closes the dialog like its caption's close button (it has no
    // Cancel button for wx to press).
    Bind(wxEVT_CHAR_HOOK, [this](wxKeyEvent& event) {
        // Only Esc with no modifier closes the dialog; every other key goes on to the normal
        // handling.
        if (event.GetKeyCode() == WXK_ESCAPE && !event.HasAnyModifiers()) {
            Close();
            return;
        }
        event.Skip();
    });

    // Initialisation: empty texts, the open button, and the frame told.
    m_pLogic->OnInitDialog();
    // Paired with MAINFRM_UPGRADE_CLOSED, which is sent from the destroy event or, failing that,
    // from the destructor.
    PostMainFrmNotify(m_pFrame, MAINFRM_UPGRADE_OPENED);
    CentreOnScreen();
}

CNwSoftUpgDlg::~CNwSoftUpgDlg()
{
    // The device worker's thread ends first (sending stays held until it
    // has), then the downloaders abandon their transfers; nothing is posted
    // to the dialog after this.
    m_devSoftUpgrade.Stop();
    // With the owner cleared, the worker's later posts no longer reach this dialog.
    m_devSoftUpgrade.SetOwner(nullptr);
    m_pLogic.reset();
    // Covers destruction without a destroy event for this window; m_bClosedPosted keeps the
    // notification to one.
    if (!m_bClosedPosted)
        PostMainFrmNotify(m_pFrame, MAINFRM_UPGRADE_CLOSED);
}

void CNwSoftUpgDlg::OnWindowDestroy(wxWindowDestroyEvent& event)
{
    // Reacts only to the dialog's own destruction, and Skip lets other handlers still see the
    // event.
    if (event.GetEventObject() == this && !m_bClosedPosted) {
        m_bClosedPosted = true;
        PostMainFrmNotify(m_pFrame, MAINFRM_UPGRADE_CLOSED);
    }
    event.Skip();
}

void CNwSoftUpgDlg::CreateControls()
{
    // Positions are given in dialog units and converted to pixels, so the layout scales with the
    // dialog font.
    auto du = [this](int x, int y) { return ConvertDialogToPixels(wxPoint(x, y)); };
    auto ds = [this](int w, int h) { return ConvertDialogToPixels(wxSize(w, h)); };
    SetClientSize(ds(399, 160));
    new wxStaticBox(this, wxID_ANY, wxString::FromUTF8("上位机软件更新"), du(7, 7), ds(385, 69));
    new wxButton(this, IDC_BTN_CHECK_APP, wxString::FromUTF8("检查更新"), du(14, 20), ds(50, 14));
    m_staticApp = new wxStaticText(this, IDC_STATIC_APP, "", du(14, 41), ds(217, 8), wxST_NO_AUTORESIZE);
    m_progressApp = new wxGauge(this, IDC_PROGRESS_APP, 100, du(14, 54), ds(369, 14));
    new wxStaticBox(this, wxID_ANY, wxString::FromUTF8("设备软件更新"), du(7, 86), ds(385, 64));
    m_btnOpenDevice = new wxButton(this, IDC_BTN_OPEN_DEVICE, wxString::FromUTF8("打开设备"), du(14, 98), ds(50, 14));
    new wxButton(this, IDC_BTN_CHECK_DEV, wxString::FromUTF8("检查更新"), du(78, 98), ds(50, 14));
    m_staticDev = new wxStaticText(this, IDC_STATIC_DEV, "", du(14, 118), ds(241, 8), wxST_NO_AUTORESIZE);
    m_progressDev = new wxGauge(this, IDC_PROGRESS_DEV, 100, du(14, 131), ds(369, 14));
}

void CNwSoftUpgDlg::SetAppStatus(const std::string& strText)
{
    m_strAppStatus = wxString::FromUTF8(strText);
    m_staticApp->SetLabel(m_strAppStatus);
}

void CNwSoftUpgDlg::SetDevStatus(const std::string& strText)
{
    m_strDevStatus = wxString::FromUTF8(strText);
    m_staticDev->SetLabel(m_strDevStatus);
}

void CNwSoftUpgDlg::SetAppProgress(int nPos)
{
    // Clamps to the gauge's 0..100 range: 120 shows as 100 and -5 as 0.
    m_progressApp->SetValue(std::max(0, std::min(100, nPos)));
}

void CNwSoftUpgDlg::SetDevProgress(int nPos)
{
    m_progressDev->SetValue(std::max(0, std::min(100, nPos)));
}

void CNwSoftUpgDlg::EnableOpenDevice(bool bEnable)
{
    m_btnOpenDevice->Enable(bEnable);
}

bool CNwSoftUpgDlg::AskYesNo(const std::string& strText, bool bDefaultNo)
{
    // A test hook, when set, replaces the message box.
    if (m_fnAsk)
        return m_fnAsk(strText, bDefaultNo);
    // bDefaultNo makes No the default button, so Enter declines.
    long style = wxYES_NO | wxICON_QUESTION | (bDefaultNo ? wxNO_DEFAULT : wxYES_DEFAULT);
    wxMessageDialog box(this, wxString::FromUTF8(strText), wxString::FromUTF8("提示"), style);
    return box.ShowModal() == wxID_YES;
}

void CNwSoftUpgDlg::ShowMessage(const std::string& strText)
{
    if (m_fnMessage)
        m_fnMessage(strText);
    else
        TarvelMessageBox(wxString::FromUTF8(strText), this);
}

bool CNwSoftUpgDlg::ConfirmClose(const std::string& strText)
{
    if (m_fnConfirmClose)
        return m_fnConfirmClose(strText);
    // Goes through m_closeQuestion so that WithdrawCloseQuestion can take the question away while
    // it is still showing.
    return m_closeQuestion.Ask(this, wxString::FromUTF8(strText), wxString::FromUTF8(TARVEL_TITLE));
}

void CNwSoftUpgDlg::WithdrawCloseQuestion()
{
    m_closeQuestion.Withdraw();
}

void CNwSoftUpgDlg::OnClose(wxCloseEvent& event)
{
    // The caption's close button and Esc: during the device transfer the
    // user is asked first, and the adapter is given back before the dialog
    // goes.
    if (!m_pLogic->OnCloseRequest() && event.CanVeto()) {
        event.Veto();
        return;
    }
    // The default close handling ends the dialog: a modal one leaves its loop.
    event.Skip(); // the default handling ends the dialog
}

void CNwSoftUpgDlg::ShowUpgradeMessage(const std::string& strText)
{
    ShowMessage(strText);
}

void CNwSoftUpgDlg::PostNwDownMessage(CNwSoftDown* pSender, int nMsg, int lParam, const std::string& strStatus)
{
    // Runs on the worker thread: the event is allocated on the heap and handed to wxQueueEvent,
    // which takes ownership and delivers it to OnDownloadEvent on the GUI thread.
    auto* pEvent = new wxThreadEvent(NW_EVT_DOWNLOAD);
    pEvent->SetPayload(t_NwDownEventData{pSender, nMsg, lParam});
    pEvent->SetString(wxString::FromUTF8(strStatus)); // the text travels with the message
    wxQueueEvent(this, pEvent);
}

void CNwSoftUpgDlg::PostUpgradeMessage(int nMsg, int wParam, const std::string& strStatus)
{
    auto* pEvent = new wxThreadEvent(NW_EVT_UPGRADE);
    // The message code rides in Int and wParam in ExtraLong, and OnUpgradeEvent reads them back
    // from there.
    pEvent->SetInt(nMsg);
    pEvent->SetExtraLong(wParam);
    pEvent->SetString(wxString::FromUTF8(strStatus));
    wxQueueEvent(this, pEvent);
}

void CNwSoftUpgDlg::OnDownloadEvent(wxThreadEvent& event)
{
    const auto data = event.GetPayload<t_NwDownEventData>();
    // The status text passed on is the one captured when the message was posted, not the
    // downloader's current text.
    m_pLogic->OnDownloadMessage(data.pSender, data.nMsg, data.lParam, event.GetString().ToStdString(wxConvUTF8));
}

void CNwSoftUpgDlg::OnUpgradeEvent(wxThreadEvent& event)
{
    // STARTED and STEP both refresh the status, while ABORTED and FINISHED both end the update.
    // Unknown codes are ignored, and the event's status string is not used here.
    switch (event.GetInt()) {
    case WM_SOFTUPG_STARTED:
    case WM_SOFTUPG_STEP:
        m_pLogic->OnDevUpdateStatus();
        break;
    case WM_SOFTUPG_PROGRESS:
        m_pLogic->OnDevUpdateProgress(int(event.GetExtraLong()));
        break;
    case WM_SOFTUPG_ABORTED:
    case WM_SOFTUPG_FINISHED:
        m_pLogic->OnDevUpdateFinished();
        break;
    case WM_SOFTUPG_RESET_FAILED:
        m_pLogic->OnDevUpdateResetFailed();
        break;
    default:
        break;
    }
}

void CNwSoftUpgDlg::OnCheckAppUpdate(wxCommandEvent&)
{
    m_pLogic->OnCheckAppUpdate();
}

void CNwSoftUpgDlg::OnCheckDevUpdate(wxCommandEvent&)
{
    m_pLogic->OnCheckDevUpdate();
}

void CNwSoftUpgDlg::OnOpenDevice(wxCommandEvent&)
{
    m_pLogic->OnOpenDevice();
}

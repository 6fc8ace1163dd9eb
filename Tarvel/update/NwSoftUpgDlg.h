// The modal dialog "软件更新" (command 32795): downloads the program's
// installer and the adapter's device software and, when the user agrees,
// starts the installer or updates the adapter. The work is CNwSoftUpgLogic's;
// this class holds the controls and turns the workers' posts into calls on
// the GUI thread.
#ifndef TARVEL_NWSOFTUPGDLG_H
#define TARVEL_NWSOFTUPGDLG_H

#include <functional>
#include <memory>
#include <string>

#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/gauge.h>
#include <wx/stattext.h>

#include "DevUpgrade.h"
#include "NwSoftUpgLogic.h"
#include "UpdateQuestion.h"

class CMainFrame;

// Control ids of the dialog.
enum {
    IDD_NWSOFTUPG = 338,
    IDC_PROGRESS_APP = 1107,
    IDC_STATIC_APP = 1108,
    IDC_PROGRESS_DEV = 1109,
    IDC_STATIC_DEV = 1110,
    IDC_BTN_CHECK_APP = 1111,
    IDC_BTN_CHECK_DEV = 1112,
    IDC_BTN_OPEN_DEVICE = 1113
};

// The main frame as the dialog uses it.
class CNwUpgFrameLink : public INwUpgFrame {
public:
    explicit CNwUpgFrameLink(CMainFrame* pFrame) : m_pFrame(pFrame) {}
    // Replaces the close of the main window (the dialog ends first).
    std::function<void()> m_fnCloseMainWindow;
    bool IsDeviceOpen() override;
    void OnDeviceOpen() override;
    bool StopRecvThread() override;
    bool StopMonitorThread() override;
    bool StartRecvThread() override;
    bool StartMonitorThread() override;
    void CloseDeviceForUpdate() override;
    void ReopenDevice() override;
    void CloseDeviceReconnect() override;
    void CloseMainWindow() override;
    void HoldSending() override;
    void ReleaseSending() override;

private:
    CMainFrame* m_pFrame;
};

// The device-software worker as the dialog's logic uses it.
class CNwDevUpdaterLink : public INwDevUpdater {
public:
    explicit CNwDevUpdaterLink(CDevSoftUpgrade& worker) : m_worker(worker) {}
    bool LoadFile(int fd, const std::string& strPath) override { return m_worker.LoadFileFrom(fd, strPath) != 0; }
    int Start() override { return m_worker.Start(); }
    void Stop() override { m_worker.Stop(); }
    bool IsBusy() const override { return m_worker.IsBusy(); }
    bool EndedWithoutAdapter() const override { return m_worker.EndedWithoutAdapter(); }
    std::string GetStatus() override { return m_worker.GetStatusText(); }
    std::string GetLoadRefusal() override { return m_worker.GetLoadRefusalText(); }

private:
    CDevSoftUpgrade& m_worker;
};

class CNwSoftUpgDlg : public wxDialog, public INwUpgView, public INwDownOwner, public IUpgradeOwner {
public:
    // pFrame: the main window (the application's main frame when null).
    explicit CNwSoftUpgDlg(wxWindow* pParent = nullptr, CMainFrame* pFrame = nullptr);
    ~CNwSoftUpgDlg() override;

    // INwUpgView.
    void SetAppStatus(const std::string& strText) override;
    void SetDevStatus(const std::string& strText) override;
    void SetAppProgress(int nPos) override;
    void SetDevProgress(int nPos) override;
    void EnableOpenDevice(bool bEnable) override;
    bool AskYesNo(const std::string& strText, bool bDefaultNo) override;
    void ShowMessage(const std::string& strText) override;
    bool ConfirmClose(const std::string& strText) override;
    void WithdrawCloseQuestion() override;

    // INwDownOwner and IUpgradeOwner: any thread, only queue.
    void PostNwDownMessage(CNwSoftDown* pSender, int nMsg, int lParam, const std::string& strStatus) override;
    void PostUpgradeMessage(int nMsg, int wParam, const std::string& strStatus) override;
    void ShowUpgradeMessage(const std::string& strText) override;

    // Button handlers.
    void OnCheckAppUpdate(wxCommandEvent&);
    void OnCheckDevUpdate(wxCommandEvent&);
    void OnOpenDevice(wxCommandEvent&);

    // Tests answer the questions and take the message boxes here (the
    // close question is the real one unless m_fnConfirmClose is set).
    std::function<bool(const std::string& strText, bool bDefaultNo)> m_fnAsk;
    std::function<bool(const std::string& strText)> m_fnConfirmClose;
    std::function<void(const std::string& strText)> m_fnMessage;

    // The device worker and the controls; the downloaders live in
    // the logic and go before the device worker.
    CDevSoftUpgrade m_devSoftUpgrade;
    wxGauge* m_progressApp = nullptr;
    wxGauge* m_progressDev = nullptr;
    wxStaticText* m_staticApp = nullptr;
    wxString m_strAppStatus;
    wxStaticText* m_staticDev = nullptr;
    wxString m_strDevStatus;
    wxButton* m_btnOpenDevice = nullptr;

    CNwSoftUpgLogic& Logic() { return *m_pLogic; }

    // Set when the installer started: whoever ran the dialog modally closes
    // the main window once the dialog is gone.
    bool m_bCloseMainWindow = false;

private:
    void CreateControls();
    void OnDownloadEvent(wxThreadEvent& event);
    void OnUpgradeEvent(wxThreadEvent& event);
    void OnWindowDestroy(wxWindowDestroyEvent& event);
    void OnClose(wxCloseEvent& event);

    CMainFrame* m_pFrame;
    CNwUpgFrameLink m_frameLink;
    CNwDevUpdaterLink m_updaterLink{m_devSoftUpgrade};
    std::unique_ptr<CNwSoftUpgLogic> m_pLogic;
    CUpdateQuestion m_closeQuestion;
    bool m_bClosedPosted = false;
};

// Where the dialog finds its settings and puts its downloads, for a program
// folder.
std::string NwDownSettingsPath(const std::string& strAppFolder);
std::string NwDownloadFolder(const std::string& strAppFolder);

#endif

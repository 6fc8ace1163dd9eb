// The hex-view update dialogs: "固件更新" (CFwUpgradeDlg, firmware) and
// "软件更新" (CSoftUpgradeDlg, device software). A tool bar ("打开文件",
// "更新软件", "连接USB"), the image as a read-only hex dump, the status text
// and the progress. The work is CUpgradeDlgLogic's and the worker's; the
// dialog only shows.
#ifndef TARVEL_UPGRADEDLG_H
#define TARVEL_UPGRADEDLG_H

#include <functional>
#include <memory>
#include <string>

#include <wx/dialog.h>
#include <wx/gauge.h>
#include <wx/stattext.h>
#include <wx/toolbar.h>

#include "DevUpgrade.h"
#include "HexDumpTable.h"
#include "HexDumpView.h"
#include "UpdateQuestion.h"
#include "UpgradeDlgLogic.h"

// Control ids of the two dialogs.
#define IDD_SOFTUPGRADE_DLG   329
#define IDR_SOFTUPGRADE_BAR   330
#define IDD_FWUPGRADE_DLG     331
#define IDR_FWUPGRADE_BAR     332
#define IDC_SOFTUPG_GRID      1101
#define IDC_SOFTUPG_PROGRESS  1102
#define IDC_SOFTUPG_STATUS    1103
#define IDC_FWUPG_GRID        1104
#define IDC_FWUPG_PROGRESS    1105
#define IDC_FWUPG_STATUS      1106
#define ID_SOFTUPG_OPEN_FILE  32788
#define ID_SOFTUPG_START      32789
#define ID_SOFTUPG_CONNECT    32790
#define ID_FWUPG_OPEN_FILE    32792
#define ID_FWUPG_START        32793
#define ID_FWUPG_CONNECT      32794

// What tells the two dialogs apart.
struct t_UpgradeDlgInfo {
    const char* pszCaption;   // "固件更新" / "软件更新"
    int nGrid, nProgress, nStatus;
    int nOpenFile, nStart, nConnect;
    const char* pszExt;       // "qxf" / "qxa"
    const char* pszFilter;    // "Data Files(*.qxf)|*.qxf"
    bool bSoft;
};

class CUpgradeDlgBase : public wxDialog, public IUpgradeOwner, public IUpgradeView {
public:
    ~CUpgradeDlgBase() override;

    // Tool-bar commands (also reachable from tests).
    void OnOpenFile();
    void OnStartUpdate();
    void OnConnectDevice();
    // Closes unless the user keeps a running transfer going.
    void RequestClose();

    // Test hooks: in place of the open-file dialog (an empty text is
    // "cancelled"), and of the yes/no question (the real one when unset).
    std::function<wxString()> m_fnChooseFile;
    std::function<bool(const wxString&)> m_fnConfirm;
    // Called once the dialog is on screen (tests drive it from there).
    static std::function<void(CUpgradeDlgBase*)> s_fnShown;

    CHexDumpView* GetHexView() const { return m_pView; }
    wxGauge* GetProgress() const { return m_pProgress; }
    wxStaticText* GetStatusCtrl() const { return m_pStatus; }
    wxToolBar* GetToolBar() const { return m_pToolBar; }
    const t_UpgradeDlgInfo& GetInfo() const { return m_info; }
    CDevUpgradeBase& GetWorker() { return *m_pWorker; }
    CUpgradeDlgLogic& GetLogic() { return m_logic; }
    const CHexDumpTable& GetHexTable() const { return m_hexTable; }
    bool IsConnectEnabled() const;

    // IUpgradeOwner (the worker's thread: only queues).
    void PostUpgradeMessage(int nMsg, int wParam, const std::string& strStatus) override;
    void ShowUpgradeMessage(const std::string& strText) override;

    // IUpgradeView.
    void ShowStatus(const std::string& strText) override;
    void SetProgress(int nPos) override;
    void ShowImage(const uint8_t* p, uint32_t n) override;
    void EnableConnect(bool bEnable) override;
    bool Confirm(const std::string& strText) override;
    void WithdrawConfirm() override;
    void SleepMs(int nMs) override;

protected:
    CUpgradeDlgBase(IUpgradeFrame& frame, const t_UpgradeDlgInfo& info, std::unique_ptr<CDevUpgradeBase> worker);

private:
    void OnInitDialog();
    void OnWorkerEvent(wxThreadEvent& event);
    void OnClose(wxCloseEvent& event);
    void OnCharHook(wxKeyEvent& event);

    const t_UpgradeDlgInfo& m_info;
    IUpgradeFrame& m_frame;
    std::unique_ptr<CDevUpgradeBase> m_pWorker;
    CHexDumpTable m_hexTable;
    CUpgradeDlgLogic m_logic;
    wxToolBar* m_pToolBar = nullptr;
    CHexDumpView* m_pView = nullptr;
    wxGauge* m_pProgress = nullptr;
    wxStaticText* m_pStatus = nullptr;
    CUpdateQuestion m_question;
    bool m_bClosing = false;
};

class CFwUpgradeDlg : public CUpgradeDlgBase {
public:
    explicit CFwUpgradeDlg(IUpgradeFrame& frame);
    CDevUpgradeBase& m_devFwUpgrade;
};

class CSoftUpgradeDlg : public CUpgradeDlgBase {
public:
    explicit CSoftUpgradeDlg(IUpgradeFrame& frame);
    CDevUpgradeBase& m_devSoftUpgrade;
};

#endif

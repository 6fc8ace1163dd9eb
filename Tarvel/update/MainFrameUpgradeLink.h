// The main frame as the update dialogs see it, and the two command
// handlers' common body. Included by the main frame only.
#ifndef TARVEL_MAINFRAMEUPGRADELINK_H
#define TARVEL_MAINFRAMEUPGRADELINK_H

#include "FrameMessages.h"
#include "MainFrm.h"
#include "TarvelApp.h"
#include "UpdateImage.h"
#include "UpgradeDlg.h"

class CMainFrameUpgradeLink : public IUpgradeFrame {
public:
    explicit CMainFrameUpgradeLink(CMainFrame* pFrame) : m_pFrame(pFrame) {}

    bool IsDeviceOpen() override { return m_pFrame->m_bDeviceOpen.load() != 0; }
    void OnDeviceOpen() override { m_pFrame->OnDeviceOpen(); }
    void StopRecvThread() override { m_pFrame->StopRecvThread(); }
    void StopMonitorThread() override { m_pFrame->StopMonitorThread(); }
    void StartRecvThread() override { m_pFrame->StartRecvThread(); }
    void StartMonitorThread() override { m_pFrame->StartMonitorThread(); }
    void HoldSending() override { m_pFrame->HoldSending(); }
    void ReleaseSending() override { m_pFrame->ReleaseSending(); }
    void CloseDeviceForUpdate() override { m_pFrame->CloseDeviceForUpdate(); }
    void ReopenDevice() override { m_pFrame->ReopenDevice(); }
    void CloseDeviceReconnect() override { m_pFrame->CloseDeviceReconnect(); }
    void NotifyUpgrade(bool bOpened) override
    {
        PostMainFrmNotify(m_pFrame, bOpened ? MAINFRM_UPGRADE_OPENED : MAINFRM_UPGRADE_CLOSED);
    }
    void ShowMessage(const std::string& strText) override { m_pFrame->ShowMessage(strText); }

private:
    CMainFrame* m_pFrame;
};

// Runs one update dialog modally; the key material comes from the update
// settings file in the program's folder.
template <class TDialog>
void RunUpgradeDialog(CMainFrame* pFrame)
{
    const CTarvelApp* pApp = GetTarvelApp();
    const std::string folder = pApp ? pApp->m_strAppFolder.ToStdString(wxConvUTF8) : std::string("./");
    CMainFrameUpgradeLink link(pFrame);
    TDialog dlg(link, ReadImageKeyMaterial(UpdateSettingsFile(folder)));
    dlg.ShowModal();
}

#endif

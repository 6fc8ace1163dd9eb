// The main frame as the update dialogs see it, and the two command
// handlers' common body. Included by the main frame only.
#ifndef TARVEL_MAINFRAMEUPGRADELINK_H
#define TARVEL_MAINFRAMEUPGRADELINK_H

#include "FrameMessages.h"
#include "MainFrm.h"
#include "UpgradeDlg.h"

// Forwards each IUpgradeFrame call to the frame it was built with. It holds a raw pointer, so it
// must not outlive that frame.
class CMainFrameUpgradeLink : public IUpgradeFrame {
public:
    explicit CMainFrameUpgradeLink(CMainFrame* pFrame) : m_pFrame(pFrame) {}

    // Reads the frame's open flag atomically; any nonzero value counts as open.
    bool IsDeviceOpen() override { return m_pFrame->m_bDeviceOpen.load() != 0; }
    void OnDeviceOpen() override { m_pFrame->OnDeviceOpen(); }
    bool StopRecvThread() override { return m_pFrame->StopRecvThread(); }
    bool StopMonitorThread() override { return m_pFrame->StopMonitorThread(); }
    bool StartRecvThread() override { return m_pFrame->StartRecvThread(); }
    bool StartMonitorThread() override { return m_pFrame->StartMonitorThread(); }
    void HoldSending() override { m_pFrame->HoldSending(); }
    void ReleaseSending() override { m_pFrame->ReleaseSending(); }
    void CloseDeviceForUpdate() override { m_pFrame->CloseDeviceForUpdate(); }
    void ReopenDevice() override { m_pFrame->ReopenDevice(); }
    void CloseDeviceReconnect() override { m_pFrame->CloseDeviceReconnect(); }
    void NotifyUpgrade(bool bOpened) override
    {
        // Both outcomes go through PostMainFrmNotify, carrying the opened or the closed code.
        PostMainFrmNotify(m_pFrame, bOpened ? MAINFRM_UPGRADE_OPENED : MAINFRM_UPGRADE_CLOSED);
    }
    void ShowMessage(const std::string& strText) override { m_pFrame->ShowMessage(strText); }

private:
    CMainFrame* m_pFrame;
};

// Runs one update dialog modally.
template <class TDialog>
void RunUpgradeDialog(CMainFrame* pFrame)
{
    // Declaration order fixes the destruction order after ShowModal returns: the message owner
    // goes first, then the dialog, then the link the dialog was built on.
    CMainFrameUpgradeLink link(pFrame);
    TDialog dlg(link);
    CFrameMessageOwner owner(pFrame, &dlg);
    dlg.ShowModal();
}

#endif

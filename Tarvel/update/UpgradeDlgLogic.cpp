#include "UpgradeDlgLogic.h"

const char* const UPG_TEXT_CONFIRM_CLOSE = "正在更新，确定要中止更新并关闭吗？";

CUpgradeDlgLogic::CUpgradeDlgLogic(CDevUpgradeBase& worker, bool bSoft, IUpgradeFrame& frame, IUpgradeView& view)
    : m_worker(worker), m_bSoft(bSoft), m_nMsgBase(bSoft ? WM_SOFTUPG_STARTED : WM_FWUPG_STARTED),
      m_frame(frame), m_view(view)
{
}

void CUpgradeDlgLogic::OnInitDialog()
{
    m_bConnected = m_frame.IsDeviceOpen() ? 1 : 0;
    m_view.EnableConnect(m_bConnected == 0);
    if (m_bSoft)
        m_frame.NotifyUpgrade(true);
}

void CUpgradeDlgLogic::OnDestroy()
{
    if (m_bSoft)
        m_frame.NotifyUpgrade(false);
}

int CUpgradeDlgLogic::OnOpenFile(const std::string& strPath)
{
    // During a transfer the worker refuses, and the view keeps its image.
    if (!m_worker.LoadFile(strPath))
        return 0;
    m_view.ShowImage(m_worker.m_pImage.get(), m_worker.m_nImageSize);
    return 1;
}

void CUpgradeDlgLogic::OnStartUpdate()
{
    if (!m_frame.IsDeviceOpen() || m_worker.IsBusy() || m_bOwnsAdapter || !m_worker.m_pImage ||
        m_worker.m_nImageSize == 0)
        return;
    // The worker must be the only user of the adapter from its first block
    // on: sending held, the frame's threads stopped before Start.
    m_frame.HoldSending();
    m_frame.StopRecvThread();
    m_frame.StopMonitorThread();
    if (!m_worker.Start()) {
        // The worker told the user why; the frame gets its adapter back.
        m_frame.StartRecvThread();
        m_frame.StartMonitorThread();
        m_frame.ReleaseSending();
        return;
    }
    m_bOwnsAdapter = true;
    m_view.ShowStatus(m_worker.GetStatusText());
}

void CUpgradeDlgLogic::OnConnectDevice()
{
    if (m_frame.IsDeviceOpen())
        return;
    m_frame.OnDeviceOpen();
    m_bConnected = m_frame.IsDeviceOpen() ? 1 : 0;
    m_view.EnableConnect(m_bConnected == 0);
}

void CUpgradeDlgLogic::GiveAdapterBack(bool bReconnect)
{
    m_worker.Stop();
    if (bReconnect) {
        m_frame.CloseDeviceForUpdate();
        m_view.SleepMs(50);
        m_frame.ReopenDevice();
    } else {
        m_frame.CloseDeviceReconnect();
    }
    m_frame.ReleaseSending();
    m_bOwnsAdapter = false;
    m_bConnected = m_frame.IsDeviceOpen() ? 1 : 0;
    m_view.EnableConnect(m_bConnected == 0);
}

void CUpgradeDlgLogic::OnWorkerMessage(int nMsg, int wParam, const std::string& strStatus)
{
    switch (nMsg - m_nMsgBase) {
    case 0: // started
    case 1: // step
        m_view.ShowStatus(strStatus);
        break;
    case 2: // progress
        m_view.ShowStatus(strStatus);
        m_view.SetProgress(wParam);
        break;
    case 3: // aborted
    case 4: // finished
        m_view.ShowStatus(strStatus);
        if (m_bOwnsAdapter)
            GiveAdapterBack(true);
        break;
    case 5: // reset failed (device software)
        if (!m_bSoft)
            break;
        m_view.ShowStatus(strStatus);
        if (m_bOwnsAdapter)
            GiveAdapterBack(false);
        break;
    default:
        break;
    }
}

bool CUpgradeDlgLogic::OnCloseRequest()
{
    if (!m_bOwnsAdapter)
        return true;
    if (m_worker.IsBusy()) {
        if (!m_view.Confirm(UPG_TEXT_CONFIRM_CLOSE))
            return false;
    }
    // Ended but its message not handled yet, or stopped by the user: the
    // frame gets the adapter back either way.
    GiveAdapterBack(true);
    return true;
}

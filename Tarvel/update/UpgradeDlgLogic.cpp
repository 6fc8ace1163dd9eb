#include "UpgradeDlgLogic.h"

CUpgradeDlgLogic::CUpgradeDlgLogic(CDevUpgradeBase& worker, bool bSoft, IUpgradeFrame& frame, IUpgradeView& view)
    : m_worker(worker), m_bSoft(bSoft), m_nMsgBase(bSoft ? WM_SOFTUPG_STARTED : WM_FWUPG_STARTED),
      m_frame(frame), m_view(view), m_handover(frame, worker, [&view](int nMs) { view.SleepMs(nMs); })
{
}

CUpgradeDlgLogic::~CUpgradeDlgLogic()
{
    m_handover.Abandon();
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
    if (m_worker.IsBusy())
        return 0;
    if (!m_worker.LoadFile(strPath)) {
        // The worker holds no image now: the view shows none, so nothing
        // stale seems ready to send, and the user learns why.
        m_view.ShowImage(nullptr, 0);
        m_frame.ShowMessage(m_worker.GetLoadRefusalText());
        return 0;
    }
    m_view.ShowImage(m_worker.m_pImage.get(), m_worker.m_nImageSize);
    return 1;
}

void CUpgradeDlgLogic::OnStartUpdate()
{
    if (!m_worker.m_pImage || m_worker.m_nImageSize == 0)
        return;
    if (m_handover.Begin())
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

void CUpgradeDlgLogic::AfterGiveBack()
{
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
    case 5: // reset failed (device software)
        if (!m_bSoft)
            break;
        // fall through
    case 3: // aborted
    case 4: // finished
        m_view.ShowStatus(strStatus);
        if (!m_handover.Active())
            break; // given back already, when the dialog was closed
        // A close question still open asks about a transfer that has ended.
        if (m_handover.Asking())
            m_view.WithdrawConfirm();
        m_handover.GiveBack();
        AfterGiveBack();
        break;
    default:
        break;
    }
}

bool CUpgradeDlgLogic::OnCloseRequest()
{
    const bool bActive = m_handover.Active();
    const bool bClose = m_handover.CloseRequest([this] { return m_view.Confirm(UPG_TEXT_CONFIRM_CLOSE); });
    if (bActive && !m_handover.Active())
        AfterGiveBack();
    return bClose;
}

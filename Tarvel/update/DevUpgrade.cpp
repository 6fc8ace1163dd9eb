/*
 * Sends an update image to the device over USB, block by block, from a worker thread that runs a
 * state machine. LoadFile or LoadFileFrom keep the image, and Start sends the prepare block, sets
 * the busy flag and starts or resumes the thread. ThreadProc calls one state function per turn
 * according to m_nState. Each state fills m_Block, exchanges it through the transmit function,
 * then moves to the next state or ends the transfer. Every end goes through EndReport, which
 * suspends nothing itself but sets idle, clears busy and posts the owner's end message. Firmware
 * and device software differ only in how the USB device is closed and reopened around the
 * transfer.
 */
#include "DevUpgrade.h"

#include <cstring>

// Status texts that SetStatus stores and that each posted message carries to the owner.
const char* const UPG_TEXT_PREPARE = "准备更新软件";
const char* const UPG_TEXT_STARTED = "软件更新开始";
const char* const UPG_TEXT_DATA = "下载数据";
const char* const UPG_TEXT_VERIFY = "下载校验";
const char* const UPG_TEXT_WAIT_RESET = "下载结束，等待复位。";
const char* const UPG_TEXT_ABORTED = "软件更新终止";
const char* const UPG_TEXT_FINISHED = "软件更新结束";
const char* const UPG_TEXT_RESET_FAILED = "软件更新结束，USB重启失败！";
const char* const UPG_TEXT_NO_THREAD = "无法创建读取状态线程！";

namespace {

// Reply time-outs of the blocks (ms).
constexpr int kTimeoutPrepare = 100;
constexpr int kTimeoutStart = 3000;
constexpr int kTimeoutData = 1000;
constexpr int kTimeoutVerify = 1000;
constexpr int kTimeoutFinish = 100;
// Pauses (ms).
constexpr int kSuspendSleep = 50;
constexpr int kSoftBeforePoll = 200;
// Up to 30 status polls, 50 ms apart, so PollAdapter waits about 1.5 s before giving up.
constexpr int kPollCount = 30;
constexpr int kPollSleep = 50;
constexpr int kSoftReopenPause = 200;   // state 1, between close and open
constexpr int kReconnectPause = 100;    // state 6
constexpr int kFinishPauses = 4;        // state 5: up to four of ...
constexpr int kFinishPause = 50;        // ... these
constexpr int kFwStartPause = 500;      // firmware state 1
constexpr int kFwFinishPause = 200;     // firmware after the finish block

// Message offsets from the kind's first message.
enum { kMsgStarted = 0, kMsgStep = 1, kMsgProgress = 2, kMsgAborted = 3, kMsgFinished = 4, kMsgResetFailed = 5 };

} // namespace

// nMsgBase is the owner's first message id, and Post adds the offsets above to it; threads start
// through DeviceLaunchThread until SetThreadLauncher replaces it.
CDevUpgradeBase::CDevUpgradeBase(UpdateImageKind kind, int nMsgBase, TransmitFn pfnTransmit)
    : m_Kind(kind), m_nMsgBase(nMsgBase), m_pfnTransmit(pfnTransmit), m_fnLaunch(DeviceLaunchThread)
{
}

CDevUpgradeBase::~CDevUpgradeBase()
{
    // The thread must be gone before anything it uses.
    Stop();
}

void CDevUpgradeBase::SetOwner(IUpgradeOwner* pOwner)
{
    // Atomic because the worker thread reads the owner in Post while a transfer runs.
    m_pOwner.store(pOwner);
}

void CDevUpgradeBase::SetSleepHook(std::function<void(int)> fn)
{
    m_fnSleep = std::move(fn);
}

void CDevUpgradeBase::SetThreadLauncher(DeviceThreadLauncher fn)
{
    // An empty launcher brings back the default one rather than leaving nothing to start threads
    // with.
    m_fnLaunch = fn ? std::move(fn) : DeviceThreadLauncher(DeviceLaunchThread);
}

bool CDevUpgradeBase::EndedWithoutAdapter() const
{
    // Start stores -1, so this is true only after the latest transfer ended through
    // UpdateResetFailed.
    return m_nEndReport.load() == kMsgResetFailed;
}

std::string CDevUpgradeBase::GetStatusText() const
{
    std::lock_guard<std::mutex> lock(m_csStatus);
    return m_strStatus;
}

void CDevUpgradeBase::SetStatus(const char* pszText)
{
    std::lock_guard<std::mutex> lock(m_csStatus);
    m_strStatus = pszText;
}

void CDevUpgradeBase::SetState(uint8_t nState)
{
    // The step goes into the block, so the next Exchange sends the current state, and into the
    // atomic for ThreadProc.
    m_Block.byStep = nState;
    m_nState.store(nState);
}

void CDevUpgradeBase::Sleep(int nMs)
{
    if (m_fnSleep)
        m_fnSleep(nMs);
    else
        DeviceSleepMs(nMs);
}

int CDevUpgradeBase::LoadFile(const std::string& strPath)
{
    return LoadImage(strPath, [&](std::vector<uint8_t>& image, std::string& reason) {
        return LoadUpdateImage(strPath, m_Kind, GetImageKeyMaterial(), image, &reason);
    });
}

int CDevUpgradeBase::LoadFileFrom(int fd, const std::string& strName)
{
    return LoadImage(strName, [&](std::vector<uint8_t>& image, std::string& reason) {
        return LoadUpdateImageFrom(fd, m_Kind, GetImageKeyMaterial(), image, &reason);
    });
}

int CDevUpgradeBase::LoadImage(const std::string& strName,
                               const std::function<ImageLoadResult(std::vector<uint8_t>&, std::string&)>& load)
{
    // Refused while a transfer runs, since the thread reads m_pImage and m_nImageSize.
    if (m_bBusy.load())
        return 0;
    std::vector<uint8_t> image;
    std::string reason;
    m_nLastLoad = load(image, reason);
    // A failed load drops any earlier image, so Start returns 0 until a load succeeds.
    if (m_nLastLoad != ImageLoadResult::Loaded) {
        m_nImageSize = 0;
        m_pImage.reset();
        m_strLoadRefusal = ImageRefusedText(m_nLastLoad, strName, reason);
        return 0;
    }
    m_strLoadRefusal.clear();
    std::unique_ptr<uint8_t[]> p(new uint8_t[image.size()]);
    std::memcpy(p.get(), image.data(), image.size());
    m_pImage = std::move(p);
    m_nImageSize = static_cast<uint32_t>(image.size());
    return 1;
}

int32_t CDevUpgradeBase::Exchange(int nTimeoutMs, bool* pAccepted)
{
    uint8_t reply[2] = {0, 0};
    const int32_t r = m_pfnTransmit(&m_Block, reply, nTimeoutMs);
    if (pAccepted)
        *pAccepted = r > 2 && reply[1] != 0;
    return r;
}

int CDevUpgradeBase::Start()
{
    if (m_nImageSize == 0 || !m_pImage || m_bBusy.load())
        return 0;
    // Everything one transfer accumulates is reset here, including the progress de-duplication.
    m_nOffset = 0;
    m_nCheckSum = 0;
    m_nEndReport.store(-1);
    m_nLastProgress = -1;
    m_strLastProgressStatus.clear();
    SetState(LIN_UPD_PREPARE);
    const int32_t r = Exchange(kTimeoutPrepare, nullptr);
    // For device software, a prepare result of 1 to 3 skips the adapter poll and goes straight to
    // closing and reopening the device.
    if (m_Kind == UpdateImageKind::DeviceSoftware && r >= 1 && r <= 3) {
        SetState(UPG_STATE_RECONNECT);
    } else {
        SetStatus(UPG_TEXT_PREPARE);
        SetState(LIN_UPD_PREPARE);
    }
    // Busy before the thread can run: a transfer that ends at once must
    // find the flag set, so its end report clears it.
    m_bBusy.store(1);
    if (!StartThread()) {
        m_bBusy.store(0);
        SetState(UPG_STATE_IDLE);
        if (IUpgradeOwner* pOwner = m_pOwner.load())
            pOwner->ShowUpgradeMessage(UPG_TEXT_NO_THREAD);
        return 0;
    }
    return 1;
}

bool CDevUpgradeBase::StartThread()
{
    // The earlier thread never ended its loop; clearing suspend lets it run the state just set.
    if (m_ThreadInfo.HasThread()) {
        // The thread of an earlier transfer was not stopped: it takes up the
        // new state.
        m_ThreadInfo.bSuspend.store(0);
        return true;
    }
    const DeviceStartResult r = DeviceStartThread(m_ThreadInfo, [this] { ThreadProc(); }, m_fnLaunch);
    return r == DeviceStartResult::Started;
}

void CDevUpgradeBase::Stop()
{
    DeviceStopThread(m_ThreadInfo);
}

void CDevUpgradeBase::ThreadProc()
{
    // After every end report the thread stays suspended, so it waits here until Start clears the
    // flag or Stop ends the loop.
    while (!m_ThreadInfo.bStop.load()) {
        if (m_ThreadInfo.bSuspend.load()) {
            DeviceSleepMs(kSuspendSleep);
            continue;
        }
        switch (m_nState.load()) {
        case LIN_UPD_PREPARE:
            StateWaitRestart();
            break;
        case UPG_STATE_RECONNECT:
            StateReconnect();
            break;
        case LIN_UPD_START:
            StateStart();
            break;
        case LIN_UPD_DATA:
            StateData();
            break;
        case LIN_UPD_VERIFY:
            StateVerify();
            break;
        case LIN_UPD_FINISH:
            StateFinish();
            break;
        default:
            // Idle without suspend cannot last: wait like a suspended thread.
            DeviceSleepMs(kSuspendSleep);
            break;
        }
    }
}

bool CDevUpgradeBase::PollAdapter()
{
    // True as soon as the status is 1 or a stop is asked for; false after 30 failed polls.
    for (int nFailed = 0; nFailed < kPollCount;) {
        if (m_ThreadInfo.bStop.load())
            return true;
        if (LIN_USB_GetStatus() == 1)
            return true;
        ++nFailed;
        Sleep(kPollSleep);
    }
    return false;
}

void CDevUpgradeBase::StateWaitRestart()
{
    // Firmware only waits. Software closes and, after 200 ms, reopens the device when the adapter
    // answers the poll, and otherwise only opens it.
    if (m_Kind == UpdateImageKind::Firmware) {
        Sleep(kFwStartPause);
    } else {
        Sleep(kSoftBeforePoll);
        if (PollAdapter()) {
            if (!LIN_USB_CloseDevice()) {
                Abort();
                return;
            }
            Sleep(kSoftReopenPause);
        }
        if (!LIN_USB_OpenDevice()) {
            Abort();
            return;
        }
    }
    SetStatus(UPG_TEXT_STARTED);
    PostStarted();
    SetState(LIN_UPD_START);
}

void CDevUpgradeBase::StateReconnect()
{
    if (!LIN_USB_CloseDevice()) {
        Abort();
        return;
    }
    Sleep(kReconnectPause);
    if (!LIN_USB_OpenDevice()) {
        Abort();
        return;
    }
    SetStatus(UPG_TEXT_STARTED);
    PostStarted();
    SetState(LIN_UPD_START);
}

void CDevUpgradeBase::StateStart()
{
    // The start block carries the image size.
    m_Block.dwValue = m_nImageSize;
    bool bAccepted = false;
    Exchange(kTimeoutStart, &bAccepted);
    if (!bAccepted) {
        Abort();
        return;
    }
    PostProgress(1);
    SetStatus(UPG_TEXT_DATA);
    PostStep();
    SetState(LIN_UPD_DATA);
}

void CDevUpgradeBase::StateData()
{
    // Signed 64-bit, so an offset at or past the size gives 0 or less instead of wrapping.
    const int64_t nRemaining = static_cast<int64_t>(m_nImageSize) - static_cast<int64_t>(m_nOffset);
    if (nRemaining <= 0) {
        SetStatus(UPG_TEXT_VERIFY);
        SetState(LIN_UPD_VERIFY);
        PostStep();
        return;
    }
    // A final block holds only the rest: with 5 bytes left and a larger block maximum, byCount is
    // 5.
    const uint32_t nCount =
        nRemaining > UPDATE_BLOCK_DATA_MAX ? UPDATE_BLOCK_DATA_MAX : static_cast<uint32_t>(nRemaining);
    m_Block.dwValue = m_nOffset;
    m_Block.byCount = static_cast<uint8_t>(nCount);
    const uint8_t* p = m_pImage.get() + m_nOffset;
    std::memcpy(m_Block.byData, p, nCount);
    // Each sent byte is added before the reply is judged; a refused block aborts the transfer, and
    // Start resets the sum, so it is never counted twice.
    for (uint32_t i = 0; i < nCount; ++i)
        m_nCheckSum += p[i];
    bool bAccepted = false;
    Exchange(kTimeoutData, &bAccepted);
    if (!bAccepted) {
        Abort();
        return;
    }
    // The offset advances only after the block is accepted.
    m_nOffset += nCount;
    PostProgress(UpdateProgress(m_nOffset, m_nImageSize));
}

void CDevUpgradeBase::StateVerify()
{
    // The verify block carries the sum of every byte sent in the data blocks.
    m_Block.dwValue = m_nCheckSum;
    bool bAccepted = false;
    Exchange(kTimeoutVerify, &bAccepted);
    if (!bAccepted) {
        Abort();
        return;
    }
    SetStatus(UPG_TEXT_WAIT_RESET);
    PostProgress(100);
    SetState(LIN_UPD_FINISH);
}

void CDevUpgradeBase::StateFinish()
{
    Exchange(kTimeoutFinish, nullptr); // the reply is not judged
    if (m_Kind == UpdateImageKind::Firmware) {
        Sleep(kFwFinishPause);
        // Suspended before the end report, so the thread idles once busy is cleared.
        m_ThreadInfo.bSuspend.store(1);
        UpdateFinished();
        return;
    }
    Sleep(kSoftBeforePoll);
    // The same close and reopen as at the start; the pauses end early when a stop is asked for.
    if (PollAdapter()) {
        if (!LIN_USB_CloseDevice()) {
            m_ThreadInfo.bSuspend.store(1);
            UpdateResetFailed();
            return;
        }
        for (int i = 0; i < kFinishPauses && !m_ThreadInfo.bStop.load(); ++i)
            Sleep(kFinishPause);
    }
    const int32_t bOpened = LIN_USB_OpenDevice();
    m_ThreadInfo.bSuspend.store(1);
    // A failed reopen ends as a reset failure, which EndedWithoutAdapter then reports.
    if (bOpened)
        UpdateFinished();
    else
        UpdateResetFailed();
}

void CDevUpgradeBase::Post(int nOffsetFromBase, int wParam)
{
    IUpgradeOwner* pOwner = m_pOwner.load();
    if (!pOwner)
        return;
    // The id is the base plus the offset, for example base + 2 for progress, and the current
    // status text travels with it.
    pOwner->PostUpgradeMessage(m_nMsgBase + nOffsetFromBase, wParam, GetStatusText());
}

void CDevUpgradeBase::PostStarted()
{
    Post(kMsgStarted, 0);
}

void CDevUpgradeBase::PostStep()
{
    Post(kMsgStep, 0);
}

void CDevUpgradeBase::PostProgress(int nProgress)
{
    // Only what the owner would show differently goes out: a fast adapter
    // accepts blocks far quicker than a window takes messages, and one
    // message per block of a large image would pile up without bound.
    const std::string strStatus = GetStatusText();
    // Two blocks that both give 37% under the same status post only one message.
    if (nProgress == m_nLastProgress && strStatus == m_strLastProgressStatus)
        return;
    m_nLastProgress = nProgress;
    m_strLastProgressStatus = strStatus;
    Post(kMsgProgress, nProgress);
}

void CDevUpgradeBase::Abort()
{
    // Suspend first, so the thread does not run another state while the end is reported.
    m_ThreadInfo.bSuspend.store(1);
    UpdateAborted();
}

void CDevUpgradeBase::EndReport(const char* pszText, int nOffsetFromBase)
{
    // State and status are set before busy is cleared, so a caller that sees busy at 0 already
    // finds the end state and text.
    SetState(UPG_STATE_IDLE);
    SetStatus(pszText);
    m_nEndReport.store(nOffsetFromBase);
    m_bBusy.store(0);
    Post(nOffsetFromBase, 0);
}

void CDevUpgradeBase::UpdateAborted()
{
    EndReport(UPG_TEXT_ABORTED, kMsgAborted);
}

void CDevUpgradeBase::UpdateFinished()
{
    EndReport(UPG_TEXT_FINISHED, kMsgFinished);
}

void CDevUpgradeBase::UpdateResetFailed()
{
    EndReport(UPG_TEXT_RESET_FAILED, kMsgResetFailed);
}

CDevSoftUpgrade::CDevSoftUpgrade()
    : CDevUpgradeBase(UpdateImageKind::DeviceSoftware, WM_SOFTUPG_STARTED, LIN_USB_TransmitSoftUpdate)
{
}

// Stops the thread while the derived part still stands, ahead of the base destructor's own Stop.
CDevSoftUpgrade::~CDevSoftUpgrade()
{
    Stop();
}

CDevFwUpgrade::CDevFwUpgrade()
    : CDevUpgradeBase(UpdateImageKind::Firmware, WM_FWUPG_STARTED, LIN_USB_TransmitFwUpdate)
{
}

CDevFwUpgrade::~CDevFwUpgrade()
{
    Stop();
}

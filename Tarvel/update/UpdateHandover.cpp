#include "UpdateHandover.h"

const char* const UPG_TEXT_CONFIRM_CLOSE = "正在更新，确定要中止更新并关闭吗？";

namespace {

constexpr int kReopenPauseMs = 50; // between closing and reopening the adapter

} // namespace

CUpdateHandover::CUpdateHandover(IUpdateFrame& frame, IUpdateWorker& worker, std::function<void(int)> fnSleep)
    : m_frame(frame), m_worker(worker), m_fnSleep(std::move(fnSleep))
{
}

bool CUpdateHandover::Begin()
{
    // A hold is released only by the transfer that took it: a second start
    // while one runs touches nothing.
    if (m_bActive || m_worker.IsBusy() || !m_frame.IsDeviceOpen())
        return false;
    m_frame.HoldSending();
    m_frame.StopRecvThread();
    m_frame.StopMonitorThread();
    if (!m_worker.Start()) {
        // The worker told the user why; the frame gets its adapter back.
        m_frame.StartRecvThread();
        m_frame.StartMonitorThread();
        m_frame.ReleaseSending();
        return false;
    }
    m_bActive = true;
    return true;
}

void CUpdateHandover::GiveBack()
{
    if (!m_bActive)
        return;
    m_bActive = false;
    // The worker's thread is gone before anyone else uses the adapter; how
    // the transfer ended is known only then.
    m_worker.Stop();
    if (m_worker.EndedWithoutAdapter()) {
        m_frame.CloseDeviceReconnect();
    } else {
        m_frame.CloseDeviceForUpdate();
        if (m_fnSleep)
            m_fnSleep(kReopenPauseMs);
        m_frame.ReopenDevice();
    }
    m_frame.ReleaseSending();
}

bool CUpdateHandover::CloseRequest(const std::function<bool()>& fnAsk)
{
    if (!m_bActive)
        return true;
    if (m_worker.IsBusy()) {
        m_bAsking = true;
        const bool bYes = fnAsk ? fnAsk() : true;
        m_bAsking = false;
        // The question runs its own message loop: the transfer may have
        // ended meanwhile, and its end message given the adapter back.
        if (!m_bActive)
            return false;
        if (!bYes)
            return false;
    }
    // Running and stopped by the user, or ended with its message still on
    // the way: given back here, once.
    GiveBack();
    return true;
}

void CUpdateHandover::Abandon()
{
    if (!m_bActive)
        return;
    m_bActive = false;
    m_worker.Stop();
    m_frame.ReleaseSending();
}

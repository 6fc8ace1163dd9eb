/*
 * Drives the LIN adapter for the main window. Opening runs the adapter open, then the init
 * configuration read from the ribbon boxes, then the start of a receive thread and a monitor
 * thread; every close undoes these steps in reverse order. The receive thread hands frame batches
 * to CDeviceRecvProcessor. The monitor thread polls the error code and posts lost reports tagged
 * with the connection number it started with. bDeviceOpen is cleared before a close tears anything
 * down, and m_nConnection counts successful configures, so a stale report closes nothing.
 */
#include "DeviceConnection.h"

#include "LinRibbonRules.h"

tLinInitConfig g_LinInitConfig = {LIN_MODE_LISTEN, 9600, LIN_VRES_NONE};

const char* const LIN_TEXT_OPEN_OK = "成功启动设备!";
const char* const LIN_TEXT_OPEN_FAILED = "无法启动设备!";
const char* const LIN_TEXT_CLOSE_OK = "成功关闭设备!";
const char* const LIN_TEXT_CLOSE_FAILED = "无法关闭设备!";
const char* const LIN_TEXT_SET_OK = "设置成功!";
const char* const LIN_TEXT_SET_FAILED = "设置失败!";
const char* const LIN_TEXT_THREAD_FAILED = "无法创建接收数据线程！";
const char* const LIN_TEXT_LOST = "设备断开";
const char* const LIN_TEXT_LOST_RECONNECT = "设备断开，重新连接";

CDeviceConnection::CDeviceConnection(const t_LinDeviceShared& shared, IDeviceUI& ui, IDeviceEvents& events,
                                     ILinTraceSink& sink)
    : m_RecvThread(shared.recvThread), m_MonitorThread(shared.monitorThread), m_shared(shared), m_ui(ui),
      m_events(events), m_RecvBuf(), m_processor(shared, sink, events)
{
}

CDeviceConnection::~CDeviceConnection()
{
    // The window may be gone already: stop the threads without telling it.
    DeviceStopThread(m_RecvThread);
    DeviceStopThread(m_MonitorThread);
}

// Virtual so a derived class can replace thread creation; StartThread reaches thread creation only
// through here.
bool CDeviceConnection::LaunchThread(std::thread& thread, std::function<void()> body)
{
    return DeviceLaunchThread(thread, std::move(body));
}

// ---- ribbon ----

void CDeviceConnection::FillInitConfig()
{
    // The record written is m_shared.initConfig, which is g_LinInitConfig in the program; a box
    // flagged with bResetBox is set back to entry 0.
    LinBoxRead mode = LinReadWorkMode(m_ui.GetWorkModeSel());
    if (mode.bResetBox) m_ui.SetWorkModeSel(0);
    m_shared.initConfig.nMode = mode.nValue;
    m_shared.initConfig.dwBaud = ReadBaud();
    LinBoxRead res = LinReadResistor(m_ui.GetResistorSel());
    if (res.bResetBox) m_ui.SetResistorSel(0);
    m_shared.initConfig.nVRes = res.nValue;
}

uint32_t CDeviceConnection::ReadBaud()
{
    LinBaudRead baud = LinReadBaud(m_ui.GetBaudText());
    if (baud.bSetText) m_ui.SetBaudText(baud.strText);
    return baud.dwBaud;
}

// ---- threads ----

void CDeviceConnection::ClearPause()
{
    // The flag and the check box are cleared together; since every successful receive start calls
    // this, a pause set earlier never carries into a new connection.
    m_shared.bPauseTrace = 0;
    m_ui.SetPauseCheck(0);
}

DeviceStartResult CDeviceConnection::StartThread(t_ThreadInfo& info, std::function<void()> body)
{
    // Only CreateFailed shows a message; a record that still holds a thread returns HasThread
    // silently.
    DeviceStartResult r = DeviceStartThread(
        info, std::move(body),
        [this](std::thread& t, std::function<void()> b) { return LaunchThread(t, std::move(b)); });
    if (r == DeviceStartResult::CreateFailed) m_ui.ShowMessage(LIN_TEXT_THREAD_FAILED);
    return r;
}

bool CDeviceConnection::StartRecvThread()
{
    if (StartThread(m_RecvThread, [this] { RecvThreadProc(); }) != DeviceStartResult::Started) return false;
    ClearPause();
    return true;
}

bool CDeviceConnection::StartMonitorThread()
{
    // Read once and captured by value, so each lost report from this thread names the connection
    // it was started for, even after later reconnects.
    const uint32_t nConnection = m_nConnection.load();
    return StartThread(m_MonitorThread, [this, nConnection] { MonitorThreadProc(nConnection); }) ==
           DeviceStartResult::Started;
}

bool CDeviceConnection::StopRecvThread()
{
    if (!DeviceStopThread(m_RecvThread)) return false;
    ClearPause();
    return true;
}

bool CDeviceConnection::StopMonitorThread() { return DeviceStopThread(m_MonitorThread); }

void CDeviceConnection::RecvThreadProc()
{
    while (!m_RecvThread.bStop.load()) {
        if (m_RecvThread.bSuspend.load()) {
            DeviceSleepMs(LIN_SUSPEND_SLEEP_MS);
            continue;
        }
        // Up to LIN_RECV_BATCH records; a zero or negative count is passed on as well, and
        // ProcessBatch treats it as an empty batch.
        int n = LIN_USB_Receive(m_RecvBuf, LIN_RECV_BATCH);
        m_processor.ProcessBatch(m_RecvBuf, n); // drops the batch while paused
        DeviceSleepMs(LIN_RECV_SLEEP_MS);
    }
}

void CDeviceConnection::MonitorThreadProc(uint32_t nConnection)
{
    while (!m_MonitorThread.bStop.load()) {
        if (m_MonitorThread.bSuspend.load()) {
            DeviceSleepMs(LIN_SUSPEND_SLEEP_MS);
            continue;
        }
        uint8_t byErr = 0;
        // While the query keeps failing, a report is posted every LIN_MONITOR_PERIOD_MS until the
        // GUI thread's close stops this loop.
        if (LIN_USB_GetErrCode(&byErr) < 0) m_events.PostDeviceLost(nConnection);
        DeviceSleepMs(LIN_MONITOR_PERIOD_MS);
    }
}

// ---- open and close ----

// Open, configure from the ribbon, start both threads. On connect the
// failures are reported; on reopen only a failed open is.
bool CDeviceConnection::OpenAndConfigure(bool bConnect)
{
    if (!LIN_USB_OpenDevice()) {
        m_ui.ShowMessage(LIN_TEXT_OPEN_FAILED);
        return false;
    }
    FillInitConfig();
    if (LIN_USB_SetInitConfig(&m_shared.initConfig) <= 0) {
        LIN_USB_CloseDevice(); // the bus never started
        m_shared.bDeviceOpen = 0;
        if (bConnect) m_ui.ShowMessage(LIN_TEXT_OPEN_FAILED);
        return false;
    }
    // Incremented before the threads start, so the monitor captures the new number. Example:
    // connection 3 ends, a reopen makes it 4, and a report still queued with 3 is ignored by
    // OnDeviceLost.
    m_nConnection.fetch_add(1);
    // A connection without its receive or monitor thread would trace
    // nothing or never notice a lost adapter: it counts as failed.
    bool bThreads = StartRecvThread() && StartMonitorThread();
    if (!bThreads) {
        StopRecvThread();
        StopMonitorThread();
        LIN_USB_StopBUS();
        LIN_USB_CloseDevice();
        m_shared.bDeviceOpen = 0;
        if (bConnect) m_ui.ShowMessage(LIN_TEXT_OPEN_FAILED);
        return false;
    }
    // Set only after both threads run, so IsDeviceOpen does not report a half-started connection
    // as open.
    m_shared.bDeviceOpen = 1;
    if (bConnect) m_ui.ShowMessage(LIN_TEXT_OPEN_OK);
    return true;
}

void CDeviceConnection::OnDeviceOpen()
{
    // A connect while open does a full close without a close message, then opens again with
    // messages.
    if (IsDeviceOpen()) {
        m_shared.bDeviceOpen = 0;
        StopRecvThread();
        StopMonitorThread();
        m_ui.StopSending();
        LIN_USB_StopBUS();
        LIN_USB_CloseDevice();
    }
    OpenAndConfigure(true);
}

void CDeviceConnection::ReopenDevice()
{
    if (IsDeviceOpen()) return;
    OpenAndConfigure(false);
}

void CDeviceConnection::OnDeviceClose()
{
    if (!IsDeviceOpen()) return;
    StopRecvThread();
    StopMonitorThread();
    m_ui.StopSending();
    LIN_USB_StopBUS();
    int32_t r = LIN_USB_CloseDevice();
    // Closed before the message box: its message loop may deliver a
    // lost-adapter report, which must then find nothing to close.
    m_shared.bDeviceOpen = 0;
    m_ui.ShowMessage(r ? LIN_TEXT_CLOSE_OK : LIN_TEXT_CLOSE_FAILED);
}

void CDeviceConnection::CloseSilently(const char* pszStatus)
{
    // The status text is written even when the adapter is already closed; a repeated report for
    // one connection therefore only rewrites it.
    if (pszStatus) m_ui.SetStatusText(pszStatus);
    if (!IsDeviceOpen()) return;
    m_shared.bDeviceOpen = 0; // first: a report that arrives meanwhile closes nothing
    StopRecvThread();
    StopMonitorThread();
    m_ui.StopSending();
    LIN_USB_StopBUS();
    LIN_USB_CloseDevice();
}

void CDeviceConnection::OnDeviceLost(uint32_t nConnection)
{
    if (nConnection != m_nConnection.load()) return; // from an earlier connection
    CloseSilently(LIN_TEXT_LOST);
}

void CDeviceConnection::CloseDeviceForUpdate() { CloseSilently(nullptr); }

void CDeviceConnection::CloseDeviceReconnect() { CloseSilently(LIN_TEXT_LOST_RECONNECT); }

void CDeviceConnection::CloseOnExit()
{
    // Stops no threads and does not stop sending; both threads must already be stopped by the
    // caller.
    if (!IsDeviceOpen()) return;
    m_shared.bDeviceOpen = 0;
    LIN_USB_StopBUS();
    LIN_USB_CloseDevice();
}

// ---- parameter commands ----

void CDeviceConnection::OnQuickSet()
{
    if (!IsDeviceOpen()) return;
    tLinParam param;
    LinBoxRead mode = LinReadWorkMode(m_ui.GetWorkModeSel());
    if (mode.bResetBox) m_ui.SetWorkModeSel(0);
    param.nMode = mode.nValue;
    param.dwBaud = ReadBaud();
    m_ui.ShowMessage(LIN_USB_SetParam(&param) > 0 ? LIN_TEXT_SET_OK : LIN_TEXT_SET_FAILED);
}

void CDeviceConnection::OnDetectBaud()
{
    if (!IsDeviceOpen()) return;
    tLinParam param;
    param.nMode = LIN_MODE_DETECT_BAUD;
    param.dwBaud = ReadBaud();
    // Pending before the request goes out: the adapter may answer before the
    // call returns, and the receive thread must read that answer as a report.
    m_shared.bDetectBaud = 1;
    // On success the flag stays set until the receive thread recognises the report and clears it.
    // On failure it is cleared so that ordinary frames are no longer tested as reports.
    if (LIN_USB_SetParam(&param) >= 1) {
        m_ui.ShowMessage(LIN_TEXT_SET_OK);
    } else {
        m_shared.bDetectBaud = 0;
        m_ui.ShowMessage(LIN_TEXT_SET_FAILED);
    }
}

void CDeviceConnection::OnSetResistor()
{
    if (!IsDeviceOpen()) return;
    LinBoxRead res = LinReadResistor(m_ui.GetResistorSel());
    if (res.bResetBox) m_ui.SetResistorSel(0);
    m_ui.ShowMessage(LIN_USB_SetVRes(static_cast<uint8_t>(res.nValue)) > 0 ? LIN_TEXT_SET_OK : LIN_TEXT_SET_FAILED);
}

void CDeviceConnection::OnBaudDetected(uint32_t dwBaud)
{
    m_ui.SetBaudText(LinDecimalText(dwBaud));
    m_ui.SetWorkModeSel(LIN_MODE_LISTEN);
}

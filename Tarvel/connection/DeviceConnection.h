// The device connection of the main window: connect, disconnect, reopen and
// the silent closes, the parameter commands, and the receive and monitor
// threads that run while the adapter is open. Window-free: the window is
// reached through IDeviceUI (GUI thread), IDeviceEvents (posted from the
// threads) and ILinTraceSink (rows from the receive thread).
#ifndef TARVEL_DEVICECONNECTION_H
#define TARVEL_DEVICECONNECTION_H

#include <atomic>
#include <cstdint>

#include "Cadwen.h"
#include "DeviceInterfaces.h"
#include "DeviceRecvProcessor.h"
#include "DeviceThread.h"

// The program's one configuration record: set by the ribbon's building
// (mode 0, 9600, resistor 0) and the settings load, filled from the ribbon
// by every connect and reopen just before it is sent.
extern tLinInitConfig g_LinInitConfig;

// Message texts.
extern const char* const LIN_TEXT_OPEN_OK;        // "成功启动设备!"
extern const char* const LIN_TEXT_OPEN_FAILED;    // "无法启动设备!"
extern const char* const LIN_TEXT_CLOSE_OK;       // "成功关闭设备!"
extern const char* const LIN_TEXT_CLOSE_FAILED;   // "无法关闭设备!"
extern const char* const LIN_TEXT_SET_OK;         // "设置成功!"
extern const char* const LIN_TEXT_SET_FAILED;     // "设置失败!"
extern const char* const LIN_TEXT_THREAD_FAILED;  // "无法创建接收数据线程！"
extern const char* const LIN_TEXT_LOST;           // "设备断开"
extern const char* const LIN_TEXT_LOST_RECONNECT; // "设备断开，重新连接"

// Fixed timing of the threads (milliseconds).
constexpr int LIN_RECV_SLEEP_MS = 2;
constexpr int LIN_MONITOR_PERIOD_MS = 20;
constexpr int LIN_SUSPEND_SLEEP_MS = 5;

class CDeviceConnection {
public:
    CDeviceConnection(const t_LinDeviceShared& shared, IDeviceUI& ui, IDeviceEvents& events, ILinTraceSink& sink);
    // Stops both threads; the adapter is left as it is (see CloseOnExit).
    virtual ~CDeviceConnection();
    CDeviceConnection(const CDeviceConnection&) = delete;
    CDeviceConnection& operator=(const CDeviceConnection&) = delete;

    // ---- GUI thread ----

    // Connect (F5). Called also directly by the update dialogs; closes an
    // adapter that is still open first.
    void OnDeviceOpen();
    // Disconnect (F6); nothing while closed.
    void OnDeviceClose();
    // Ctrl+E, Ctrl+B, Ctrl+R; nothing while closed.
    void OnQuickSet();
    void OnDetectBaud();
    void OnSetResistor();

    // The update dialogs' close, reopen and close-with-reconnect-text.
    void CloseDeviceForUpdate();
    void ReopenDevice();
    void CloseDeviceReconnect();

    // A lost-adapter report posted by the monitor thread of connection
    // nConnection. Reports of an earlier connection are ignored; the first
    // report of the current one closes the adapter, later copies only write
    // the status text again.
    void OnDeviceLost(uint32_t nConnection);
    // A detected baud rate posted by the receive thread: the baud box gets
    // the rate in decimal, the mode box entry 0 (listen).
    void OnBaudDetected(uint32_t dwBaud);

    // Thread start and stop; they clear the pause flag (and check box) for
    // the receive thread. Start: false when the record still holds a thread
    // (no message) or the thread cannot be created (message). Stop: false
    // when the thread was not running. The adapter and the open state stay.
    bool StartRecvThread();
    bool StartMonitorThread();
    bool StopRecvThread();
    bool StopMonitorThread();

    // End of the program, after both threads were stopped: stop the bus and
    // close the adapter if it is open.
    void CloseOnExit();

    bool IsDeviceOpen() const { return m_shared.bDeviceOpen.load() != 0; }
    // Number of the current connection (changes with every successful
    // connect or reopen).
    uint32_t GetConnection() const { return m_nConnection.load(); }

    t_ThreadInfo& m_RecvThread;
    t_ThreadInfo& m_MonitorThread;

protected:
    // Creates a worker thread; false when it cannot be created.
    virtual bool LaunchThread(std::thread& thread, std::function<void()> body);

private:
    bool OpenAndConfigure(bool bConnect);
    void CloseSilently(const char* pszStatus);
    void FillInitConfig();
    uint32_t ReadBaud();
    void ClearPause();
    DeviceStartResult StartThread(t_ThreadInfo& info, std::function<void()> body);
    void RecvThreadProc();
    void MonitorThreadProc(uint32_t nConnection);

    t_LinDeviceShared m_shared;
    IDeviceUI& m_ui;
    IDeviceEvents& m_events;
    std::atomic<uint32_t> m_nConnection{0};

    // Receive thread only.
    tLinMsg m_RecvBuf[LIN_RECV_BATCH];
    CDeviceRecvProcessor m_processor;
};

#endif

// What the device connection needs of the main window, split by the thread
// that calls it, and the flags it shares with the window's options.
#ifndef TARVEL_DEVICEINTERFACES_H
#define TARVEL_DEVICEINTERFACES_H

#include <atomic>
#include <cstdint>
#include <string>

#include "Cadwen.h"
#include "DeviceThread.h"

class CBUSTraceItem;

// The main window's members that the connection reads and writes, by
// reference: the window keeps them where the rest of the program finds them.
// The flags are written whole and read afresh at every use (the receive
// thread, the send engine and the savers read them while the GUI thread
// writes them).
struct t_LinDeviceShared {
    std::atomic<int>& bDeviceOpen;      // the adapter is open
    std::atomic<int>& bPauseTrace;      // option 132: received frames are dropped
    std::atomic<int>& bFilterOn;        // option 134: identifier filter on
    std::atomic<uint8_t>& byFilterMask;
    std::atomic<uint8_t>& byFilterID;
    std::atomic<int>& bDetectBaud;      // a baud-rate detection is pending
    std::atomic<int>& bRTSave;          // real-time saving is on
    t_ThreadInfo& recvThread;
    t_ThreadInfo& monitorThread;
    tLinInitConfig& initConfig;         // g_LinInitConfig in the program
};

// Storage for those members where no window holds them (tests, benchmarks),
// with the window's start values.
struct t_LinDeviceState {
    std::atomic<int> bDeviceOpen{0};
    std::atomic<int> bPauseTrace{0};
    std::atomic<int> bFilterOn{0};
    std::atomic<uint8_t> byFilterMask{0xFF};
    std::atomic<uint8_t> byFilterID{0x00};
    std::atomic<int> bDetectBaud{0};
    std::atomic<int> bRTSave{0};
    t_ThreadInfo recvThread;
    t_ThreadInfo monitorThread;
    tLinInitConfig initConfig{0, 9600, 0};

    t_LinDeviceShared Shared()
    {
        return t_LinDeviceShared{bDeviceOpen, bPauseTrace, bFilterOn, byFilterMask, byFilterID,
                                 bDetectBaud, bRTSave,     recvThread, monitorThread, initConfig};
    }
};

// The window side of the connection, called on the GUI thread only.
class IDeviceUI {
public:
    virtual ~IDeviceUI() = default;

    // Modal message box with an OK button and the program's title.
    virtual void ShowMessage(const std::string& strText) = 0;
    // Text of the status bar's save-state pane.
    virtual void SetStatusText(const std::string& strText) = 0;

    // The ribbon's connection boxes: selected entry (-1 for none) or text.
    virtual int GetWorkModeSel() = 0;
    virtual void SetWorkModeSel(int nEntry) = 0;
    virtual std::string GetBaudText() = 0;
    virtual void SetBaudText(const std::string& strText) = 0;
    virtual int GetResistorSel() = 0;
    virtual void SetResistorSel(int nEntry) = 0;

    // Check state of the pause option; called whenever the connection clears
    // the pause flag so that the check box keeps showing the flag.
    virtual void SetPauseCheck(int nState) = 0;

    // Stops any sending of the send dialog; called before every close.
    virtual void StopSending() = 0;
};

// Reports of the worker threads. Called on the receive and monitor threads:
// each must only post to the GUI thread and return at once, never wait for it.
class IDeviceEvents {
public:
    virtual ~IDeviceEvents() = default;

    // A pending baud-rate detection was answered; on the GUI thread hand it
    // to CDeviceConnection::OnBaudDetected.
    virtual void PostBaudDetected(uint32_t dwBaud) = 0;
    // The error query failed; on the GUI thread hand the number to
    // CDeviceConnection::OnDeviceLost.
    virtual void PostDeviceLost(uint32_t nConnection) = 0;
};

// Where the receive thread hands each finished row, in this order.
class ILinTraceSink {
public:
    virtual ~ILinTraceSink() = default;

    // The trace: stamps number and time into the row and keeps a copy.
    virtual void AddItem(CBUSTraceItem& row) = 0;
    // The real-time save hand-over (LinPushRealTimeItem).
    virtual void PushRealTimeItem(CBUSTraceItem& row) = 0;
};

#endif

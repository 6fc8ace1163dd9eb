// What the two hex-view update dialogs do, without their windows: load and
// show an image, start a transfer with the adapter to itself, follow the
// worker's messages, reconnect the adapter afterwards, and close safely.
#ifndef TARVEL_UPGRADEDLGLOGIC_H
#define TARVEL_UPGRADEDLGLOGIC_H

#include <cstdint>
#include <string>

#include "DevUpgrade.h"

// The main frame as the dialogs use it (GUI thread).
class IUpgradeFrame {
public:
    virtual ~IUpgradeFrame() = default;
    virtual bool IsDeviceOpen() = 0;
    virtual void OnDeviceOpen() = 0;
    virtual void StopRecvThread() = 0;
    virtual void StopMonitorThread() = 0;
    virtual void StartRecvThread() = 0;
    virtual void StartMonitorThread() = 0;
    virtual void HoldSending() = 0;
    virtual void ReleaseSending() = 0;
    virtual void CloseDeviceForUpdate() = 0;
    virtual void ReopenDevice() = 0;
    virtual void CloseDeviceReconnect() = 0;
    // The dialog opened (true) or closed (false).
    virtual void NotifyUpgrade(bool bOpened) = 0;
    // The program's message box (its title, an OK button).
    virtual void ShowMessage(const std::string& strText) = 0;
};

// The dialog's window (GUI thread).
class IUpgradeView {
public:
    virtual ~IUpgradeView() = default;
    virtual void ShowStatus(const std::string& strText) = 0;
    virtual void SetProgress(int nPos) = 0;
    virtual void ShowImage(const uint8_t* p, uint32_t n) = 0;
    virtual void EnableConnect(bool bEnable) = 0;
    // Yes/no question; true for yes.
    virtual bool Confirm(const std::string& strText) = 0;
    virtual void SleepMs(int nMs) = 0;
};

extern const char* const UPG_TEXT_CONFIRM_CLOSE; // asked before closing during a transfer

class CUpgradeDlgLogic {
public:
    // bSoft: the device-software dialog (messages 4500.., reset failure,
    // notifications to the frame).
    CUpgradeDlgLogic(CDevUpgradeBase& worker, bool bSoft, IUpgradeFrame& frame, IUpgradeView& view);

    void OnInitDialog();
    void OnDestroy();
    // 1 when the image was loaded and is shown.
    int OnOpenFile(const std::string& strPath);
    void OnStartUpdate();
    void OnConnectDevice();
    bool IsConnectEnabled() const { return m_bConnected == 0; }
    // A message of the worker, with the status text it carried.
    void OnWorkerMessage(int nMsg, int wParam, const std::string& strStatus);
    // Whether the dialog may close now; during a transfer asks first, then
    // stops the worker and gives the adapter back to the frame.
    bool OnCloseRequest();
    // The adapter is the worker's (from the start until the end message).
    bool OwnsAdapter() const { return m_bOwnsAdapter; }

private:
    void GiveAdapterBack(bool bReconnect);

    CDevUpgradeBase& m_worker;
    const bool m_bSoft;
    const int m_nMsgBase;
    IUpgradeFrame& m_frame;
    IUpgradeView& m_view;
    int m_bConnected = 0;
    bool m_bOwnsAdapter = false;
};

#endif

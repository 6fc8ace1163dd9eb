// What the two hex-view update dialogs do, without their windows: load and
// show an image, start a transfer with the adapter to itself, follow the
// worker's messages, reconnect the adapter afterwards, and close safely.
#ifndef TARVEL_UPGRADEDLGLOGIC_H
#define TARVEL_UPGRADEDLGLOGIC_H

#include <cstdint>
#include <string>

#include "DevUpgrade.h"
#include "UpdateHandover.h"

// The main frame as the dialogs use it (GUI thread).
class IUpgradeFrame : public IUpdateFrame {
public:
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
    // The image that "更新软件" sends (nullptr, 0: none).
    virtual void ShowImage(const uint8_t* p, uint32_t n) = 0;
    virtual void EnableConnect(bool bEnable) = 0;
    // Yes/no question before closing during a transfer; true for yes.
    virtual bool Confirm(const std::string& strText) = 0;
    // Ends an open Confirm with No (the transfer it asked about has ended).
    virtual void WithdrawConfirm() = 0;
    virtual void SleepMs(int nMs) = 0;
};

class CUpgradeDlgLogic {
public:
    // bSoft: the device-software dialog (messages 4500.., reset failure,
    // notifications to the frame).
    CUpgradeDlgLogic(CDevUpgradeBase& worker, bool bSoft, IUpgradeFrame& frame, IUpgradeView& view);
    // A dialog that goes without closing (its owner ends it) leaves the
    // adapter as it is, but no longer holds sending.
    ~CUpgradeDlgLogic();

    void OnInitDialog();
    void OnDestroy();
    // 1 when the image was loaded and is shown. A refused file is named to
    // the user with the reason, and no image is left to send.
    int OnOpenFile(const std::string& strPath);
    void OnStartUpdate();
    void OnConnectDevice();
    bool IsConnectEnabled() const { return m_bConnected == 0; }
    // A message of the worker, with the status text it carried.
    void OnWorkerMessage(int nMsg, int wParam, const std::string& strStatus);
    // Whether the dialog may close now; during a transfer asks first, then
    // stops the worker and gives the adapter back to the frame (once per
    // transfer, whichever comes first: this or the end message).
    bool OnCloseRequest();
    // The adapter is the worker's (from the start until it is given back).
    bool OwnsAdapter() const { return m_handover.Active(); }

private:
    void AfterGiveBack();

    CDevUpgradeBase& m_worker;
    const bool m_bSoft;
    const int m_nMsgBase;
    IUpgradeFrame& m_frame;
    IUpgradeView& m_view;
    CUpdateHandover m_handover;
    int m_bConnected = 0;
};

#endif

// The adapter lent to a device update worker for one transfer and given back
// to the main frame exactly once, whatever comes first: the worker's end
// message, or the user closing the dialog (with the question that goes
// before it). Shared by the hex-view update dialogs and the download
// dialog's device update; GUI thread only.
#ifndef TARVEL_UPDATEHANDOVER_H
#define TARVEL_UPDATEHANDOVER_H

#include <functional>

// Asked before a dialog closes during a transfer.
extern const char* const UPG_TEXT_CONFIRM_CLOSE; // "正在更新，确定要中止更新并关闭吗？"

// The main frame as an update dialog uses it for the adapter.
class IUpdateFrame {
public:
    virtual ~IUpdateFrame() = default;
    virtual bool IsDeviceOpen() = 0;
    virtual void OnDeviceOpen() = 0;
    virtual bool StopRecvThread() = 0;
    virtual bool StopMonitorThread() = 0;
    virtual bool StartRecvThread() = 0;
    virtual bool StartMonitorThread() = 0;
    // While held, the send dialog's frames do not reach the adapter.
    virtual void HoldSending() = 0;
    virtual void ReleaseSending() = 0;
    virtual void CloseDeviceForUpdate() = 0;
    virtual void ReopenDevice() = 0;
    virtual void CloseDeviceReconnect() = 0;
};

// A device update worker as the handover drives it.
class IUpdateWorker {
public:
    virtual ~IUpdateWorker() = default;
    // Non-zero when the transfer began.
    virtual int Start() = 0;
    // Ends the worker's thread and waits for it.
    virtual void Stop() = 0;
    virtual bool IsBusy() const = 0;
    // The last transfer ended with the adapter not back after its restart.
    virtual bool EndedWithoutAdapter() const = 0;
};

class CUpdateHandover {
public:
    // fnSleep: the pause between closing and reopening the adapter.
    CUpdateHandover(IUpdateFrame& frame, IUpdateWorker& worker, std::function<void(int nMs)> fnSleep);

    // Takes the adapter for a transfer: sending held and the frame's receive
    // and monitor threads stopped before the worker's first block. When the
    // worker does not start, the frame gets everything back and the result
    // is false. Refused (false, nothing touched) while a transfer has the
    // adapter or the adapter is closed.
    bool Begin();
    // A transfer has the adapter (from Begin until it is given back).
    bool Active() const { return m_bActive; }

    // Gives the adapter back, once per transfer (later calls do nothing):
    // the worker stopped, then the adapter closed, 50 ms, and opened again -
    // or, when the transfer ended without the adapter coming back, closed
    // and left closed - and sending released.
    void GiveBack();

    // The user closes the dialog. True: it may close (a running transfer was
    // stopped and the adapter given back). During a transfer fnAsk asks
    // first; No keeps everything going. A transfer that ends while the
    // question is open gives the adapter back by its own end message: the
    // question no longer applies, and the dialog stays to show the outcome.
    bool CloseRequest(const std::function<bool()>& fnAsk);
    // The close question is open (an end message withdraws it).
    bool Asking() const { return m_bAsking; }

    // The dialog goes without the close path (its owner ends it): the worker
    // is stopped and sending released; the adapter is left as it is.
    void Abandon();

private:
    IUpdateFrame& m_frame;
    IUpdateWorker& m_worker;
    std::function<void(int)> m_fnSleep;
    bool m_bActive = false;
    bool m_bAsking = false;
};

#endif

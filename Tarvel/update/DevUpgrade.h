// Device update workers: carry a loaded image to the adapter in 56-byte
// blocks through the library's update exports, on a thread of their own.
// They use no window: they report to an owner through IUpgradeOwner, which
// only queues (the owner shows things on its GUI thread).
//
//   CDevSoftUpgrade  device software, LIN_USB_TransmitSoftUpdate; the adapter
//                    restarts during the update, so this worker closes and
//                    reopens the library's connection itself.
//   CDevFwUpgrade    firmware, LIN_USB_TransmitFwUpdate; never opens or
//                    closes the adapter.
//
// While a transfer runs the worker must be the only user of the adapter: the
// owner holds sending and stops the frame's receive and monitor threads
// before Start, and closes and reopens the adapter after the end message.
#ifndef TARVEL_DEVUPGRADE_H
#define TARVEL_DEVUPGRADE_H

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Cadwen.h"
#include "DeviceThread.h"
#include "UpdateHandover.h"
#include "UpdateImage.h"

// Messages to the owner (wParam: the progress in the progress messages, 0
// otherwise).
enum {
    WM_SOFTUPG_STARTED = 4500,
    WM_SOFTUPG_STEP = 4501,
    WM_SOFTUPG_PROGRESS = 4502,
    WM_SOFTUPG_ABORTED = 4503,
    WM_SOFTUPG_FINISHED = 4504,
    WM_SOFTUPG_RESET_FAILED = 4505,
    WM_FWUPG_STARTED = 4506,
    WM_FWUPG_STEP = 4507,
    WM_FWUPG_PROGRESS = 4508,
    WM_FWUPG_ABORTED = 4509,
    WM_FWUPG_FINISHED = 4510
};

// Worker states (the step byte of the worker's block); 1..5 are LIN_UPD_*.
enum {
    UPG_STATE_IDLE = 0,
    UPG_STATE_RECONNECT = 6
};

// Status texts.
extern const char* const UPG_TEXT_PREPARE;      // "准备更新软件"
extern const char* const UPG_TEXT_STARTED;      // "软件更新开始"
extern const char* const UPG_TEXT_DATA;         // "下载数据"
extern const char* const UPG_TEXT_VERIFY;       // "下载校验"
extern const char* const UPG_TEXT_WAIT_RESET;   // "下载结束，等待复位。"
extern const char* const UPG_TEXT_ABORTED;      // "软件更新终止"
extern const char* const UPG_TEXT_FINISHED;     // "软件更新结束"
extern const char* const UPG_TEXT_RESET_FAILED; // "软件更新结束，USB重启失败！"
extern const char* const UPG_TEXT_NO_THREAD;    // "无法创建读取状态线程！"

// The owner of a worker.
class IUpgradeOwner {
public:
    virtual ~IUpgradeOwner() = default;
    // Any thread (mostly the worker's): queues message nMsg with wParam and
    // the status text that goes with it, and returns at once; never waits
    // for the owner's thread.
    virtual void PostUpgradeMessage(int nMsg, int wParam, const std::string& strStatus) = 0;
    // The owner's thread (from Start): a message box.
    virtual void ShowUpgradeMessage(const std::string& strText) = 0;
};

// Both workers: one state machine, the kind decides the export, the message
// numbers and the restart handling.
class CDevUpgradeBase : public IUpdateWorker {
public:
    ~CDevUpgradeBase() override;

    CDevUpgradeBase(const CDevUpgradeBase&) = delete;
    CDevUpgradeBase& operator=(const CDevUpgradeBase&) = delete;

    // Owner thread, before Start; nullptr: nothing is posted.
    void SetOwner(IUpgradeOwner* pOwner);
    // Loads an image (path in UTF-8) and deciphers its header with the
    // program's key material (GetImageKeyMaterial); 1 loaded, 0 not (busy:
    // the current image stays; otherwise no image remains, and
    // GetLoadRefusalText says why).
    int LoadFile(const std::string& strPath);
    // The same for an image file open as fd (read from its start; fd stays
    // open); strName names it in the refusal text.
    int LoadFileFrom(int fd, const std::string& strName);
    // Sends the prepare block and starts (or wakes) the thread: 1 the
    // transfer has begun, 0 refused (no image, busy, or no thread).
    int Start() override;
    // Ends the thread and waits for it; leaves image, state and busy alone.
    void Stop() override;

    // The status text (a copy, taken under the worker's lock).
    std::string GetStatusText() const;
    bool IsBusy() const override { return m_bBusy.load() != 0; }
    // The last transfer's end report was the reset failure (the adapter did
    // not come back); false while a transfer runs or after any other end.
    bool EndedWithoutAdapter() const override;
    bool HasThread() const { return m_ThreadInfo.HasThread(); }
    uint8_t GetState() const { return m_nState.load(); }
    ImageLoadResult GetLastLoadResult() const { return m_nLastLoad; }
    // What the user is told about the last refused load ("" after a load).
    std::string GetLoadRefusalText() const { return m_strLoadRefusal; }
    uint32_t GetImageSize() const { return m_nImageSize; }
    const uint8_t* GetImage() const { return m_pImage.get(); }
    // Replaces the fixed waits of the state machine (benchmarks count them;
    // default: a plain sleep).
    void SetSleepHook(std::function<void(int nMs)> fn);
    // Replaces thread creation (tests make it fail).
    void SetThreadLauncher(DeviceThreadLauncher fn);

    // ---- read by the owners (hex view) after a successful LoadFile ----
    std::unique_ptr<uint8_t[]> m_pImage; // header deciphered; null when none
    uint32_t m_nImageSize = 0;           // 0 when none

protected:
    using TransmitFn = int32_t (*)(const tLinUpdateBlock*, uint8_t*, int32_t);
    CDevUpgradeBase(UpdateImageKind kind, int nMsgBase, TransmitFn pfnTransmit);

private:
    // A load as both LoadFile forms make it; load reads the image.
    int LoadImage(const std::string& strName,
                  const std::function<ImageLoadResult(std::vector<uint8_t>&, std::string&)>& load);
    bool StartThread();
    void ThreadProc();
    // One exchange of m_Block: the export's result; *pAccepted when the
    // adapter accepted the block.
    int32_t Exchange(int nTimeoutMs, bool* pAccepted);
    void Sleep(int nMs);
    // Soft restart handling: polls up to 30 times; true when the adapter was
    // seen (or the stop flag ended the polling).
    bool PollAdapter();
    void StateWaitRestart();
    void StateReconnect();
    void StateStart();
    void StateData();
    void StateVerify();
    void StateFinish();
    void SetState(uint8_t nState);
    void SetStatus(const char* pszText);
    void Post(int nOffsetFromBase, int wParam);
    void PostStarted();
    void PostStep();
    void PostProgress(int nProgress);
    void Abort();
    void UpdateAborted();
    void UpdateFinished();
    void UpdateResetFailed();
    void EndReport(const char* pszText, int nOffsetFromBase);

    const UpdateImageKind m_Kind;
    const int m_nMsgBase;
    const TransmitFn m_pfnTransmit;

    uint32_t m_nOffset = 0;
    uint32_t m_nCheckSum = 0;
    tLinUpdateBlock m_Block{};
    std::atomic<uint8_t> m_nState{UPG_STATE_IDLE}; // mirrors m_Block.byStep
    std::atomic<int> m_bBusy{0};
    mutable std::mutex m_csStatus;
    std::string m_strStatus;
    t_ThreadInfo m_ThreadInfo;
    std::atomic<IUpgradeOwner*> m_pOwner{nullptr};
    std::atomic<int> m_nEndReport{-1}; // message offset of the last end report; -1 none since Start
    int m_nLastProgress = -1;          // progress and status posted last (worker thread)
    std::string m_strLastProgressStatus;
    ImageLoadResult m_nLastLoad = ImageLoadResult::CannotOpen;
    std::string m_strLoadRefusal;
    std::function<void(int)> m_fnSleep;
    DeviceThreadLauncher m_fnLaunch;
};

class CDevSoftUpgrade : public CDevUpgradeBase {
public:
    CDevSoftUpgrade();
    ~CDevSoftUpgrade() override;
};

class CDevFwUpgrade : public CDevUpgradeBase {
public:
    CDevFwUpgrade();
    ~CDevFwUpgrade() override;
};

#endif

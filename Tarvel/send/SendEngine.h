// The sending half of the send dialog, without windows: turns send entries
// into frames, transmits them through the library, hands sent rows to the
// trace, and repeats frames from a 10 ms tick on the timer's own thread.
//
// Threads: the start/stop handlers run on the GUI thread; the tick runs on
// the timer's thread. One lock guards the engine's state (mode flags, entries,
// row selection copy, counters) and is held for a whole tick, so a stop from
// the GUI thread that has joined the timer knows that no frame goes out after
// it. The tick never touches a window: it tells the dialog through
// ISendUI::ModeChanged, which posts to the GUI thread when called off it.
#ifndef TARVEL_SEND_SENDENGINE_H
#define TARVEL_SEND_SENDENGINE_H

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "Cadwen.h"
#include "DeviceInterfaces.h"
#include "MSTimer.h"
#include "TxData.h"

// Button ids of the send dialog that the engine switches.
enum {
    IDC_SEND_NOW = 1007,
    IDC_ADD_LIST = 1008,
    IDC_SEND_LIST = 1014,
    IDC_DELETE = 1015,
    IDC_CLEAR = 1016,
    IDC_SAVE_LIST = 1017,
    IDC_IMPORT_LIST = 1018,
    IDC_MOVE_UP = 1019,
    IDC_MOVE_DOWN = 1020,
    IDC_SEND_SEL = 1021
};

// Tick period of every mode, ms.
constexpr uint32_t SEND_TICK_MS = 10;
// Texts of the engine.
extern const char* const SEND_MSG_INTERVAL;  // "时间间隔不能小于1毫秒！"
extern const char* const SEND_MSG_NO_TIMER;  // "无法设置定时器"

// Captions and enabled states of the dialog's buttons for a set of running
// modes: data the dialog applies on the GUI thread.
struct t_SendButtons {
    std::string strSendNow;  // 1007
    std::string strSendList; // 1014
    std::string strSendSel;  // 1021
    // The ten buttons 1007, 1008, 1014..1021 and whether each is enabled.
    std::vector<std::pair<int, bool>> enabled;
    bool IsEnabled(int nID) const;
};
t_SendButtons SendButtonsFor(bool bSendNow, bool bSendList, bool bSendSel);

// The frame's state that the engine reads: single values written whole on
// the GUI thread and read afresh by the tick.
struct t_SendShared {
    std::atomic<int>& nWorkMode;   // selection of the work-mode box (LIN_MODE_*)
    std::atomic<int>& bPauseTrace; // trace paused: sent rows are not shown
    std::atomic<int>& bShowSend;   // sent rows shown
};

// What the engine tells the dialog. May be called on the timer's thread:
// an implementation then only posts to the GUI thread and returns.
class ISendUI {
public:
    virtual ~ISendUI() = default;
    // A mode started or ended: captions and enables are to be applied from
    // CSendEngine::GetButtons.
    virtual void ModeChanged() = 0;
    // Message box (GUI thread only: only the start handlers show one).
    virtual void ShowMessage(const std::string& strText) = 0;
};

// Send-now entry from the dialog's edit texts: identifier text "%x",
// data text "HH HH ..", checksum text, custom length (already limited to 8).
struct t_SendNowInput {
    std::string strPID;
    std::string strData;
    std::string strCRC;
    bool bCustomLen = false;
    uint32_t nCustomLen = 0;
    bool bCustomCRC = false;
    uint32_t nFrameCount = 1;
    uint32_t nInterval = 20;
    bool bIDInc = false;
    bool bDataInc = false;
};
// Builds the entry (identifier, length, data, checksum, counts, flags) and
// resets its run state. Data bytes beyond the length are 0.
t_TxDataInfo BuildTxEntry(const t_SendNowInput& in);
// Hex text helper: value of the leading hexadecimal digits of a text, 0 when
// there are none (the "%x" reading).
uint32_t ParseHexText(const std::string& strText);

// Entry operations.
void ResetTxEntry(t_TxDataInfo& e);
void IncrementTxID(t_TxDataInfo& e);   // +1 in 8 bits, above 63 -> 0
void IncrementTxData(t_TxDataInfo& e); // 64-bit little-endian +1
// The frame of an entry's next send.
tLinMsg TxEntryFrame(const t_TxDataInfo& e);

class CSendEngine {
public:
    typedef std::function<int32_t(const tLinMsg*)> TransmitFn;

    CSendEngine(t_SendShared shared, ILinTraceSink& sink, ISendUI& ui);
    ~CSendEngine();

    // ---- GUI thread ----
    // Send now: starts the mode with the entry, or stops it when it runs.
    // Does nothing while list or selection mode runs.
    void OnSendNow(const t_TxDataInfo& entry);
    // List and selection mode: start with the current entries, or stop.
    void OnSendList();
    void OnSendSelected();
    // Stops whichever mode runs; returns only when no tick is in progress
    // and none will follow.
    void StopSending();

    // While held no frame reaches the library. The tick keeps its place:
    // a running mode goes on counting and ends as it would, its frames are
    // dropped. HoldSending returns after a frame in progress has gone out.
    void HoldSending();
    void ReleaseSending();
    bool IsHeld() const { return m_bHold.load() != 0; }

    // The send list's entries. Changes are refused (false) while list or
    // selection mode runs.
    bool SetEntries(const std::vector<t_TxDataInfo>& entries);
    std::vector<t_TxDataInfo> GetEntries() const;
    // Selection of the list rows as the dialog shows it (copied on change).
    void SetRowSelected(const std::vector<bool>& selected);
    void SetRowSelected(int nRow, bool bSelected);
    // Send count of list and selection mode, read at each pass end.
    void SetSendCount(uint32_t nCount) { m_nSendCount = nCount; }

    bool IsSendNow() const { return m_bSendNow.load(); }
    bool IsSendList() const { return m_bSendList.load(); }
    bool IsSendSel() const { return m_bSendSel.load(); }
    bool IsAnyRunning() const { return IsSendNow() || IsSendList() || IsSendSel(); }
    t_SendButtons GetButtons() const { return SendButtonsFor(IsSendNow(), IsSendList(), IsSendSel()); }

    // ---- either thread ----
    // One frame of an entry: 1 sent, 0 the work mode forbids it (or held),
    // -1 refused by the library three times.
    int32_t SendFrame(t_TxDataInfo* pEntry);

    // ---- timer thread (tests call it directly on a virtual clock) ----
    void Tick();
    static void TimerProc(uint32_t uTimerID, uint32_t uMsg, uintptr_t dwUser, uintptr_t dw1, uintptr_t dw2);

    // ---- for tests and benchmarks ----
    // The library call (LIN_USB_Transmit by default).
    void SetTransmit(TransmitFn fn) { m_fnTransmit = std::move(fn); }
    // Manual ticking: no timer thread is started; the caller runs Tick().
    // fnStart, when given, stands for the timer's Start result.
    void SetManualTick(bool bManual, std::function<int32_t()> fnStart = nullptr);
    uint32_t GetListPass() const { return m_nListPass; }
    uint32_t GetSelPass() const { return m_nSelPass; }
    int32_t GetCurIndex() const { return m_nCurIndex; }
    t_TxDataInfo GetSendNowEntry() const;
    CMSTimer& Timer() { return m_timer; }

private:
    void TickLocked();
    // One step of an entry; true when the entry has ended.
    bool StepEntry(t_TxDataInfo& e);
    int32_t StartTimer();
    void StopTimer();
    void EndSendNowLocked();
    void EndListLocked();
    void EndSelLocked();
    bool RowSelected(int nRow) const;
    int FindSelected(int nFrom) const;

    t_SendShared m_shared;
    ILinTraceSink& m_sink;
    ISendUI& m_ui;
    TransmitFn m_fnTransmit;

    mutable std::mutex m_cs;
    std::vector<t_TxDataInfo> m_arrTxData;
    std::vector<bool> m_selected;
    t_TxDataInfo m_txNow;
    std::atomic<bool> m_bSendNow{false};
    std::atomic<bool> m_bSendList{false};
    std::atomic<bool> m_bSendSel{false};
    uint32_t m_nListPass = 0;
    uint32_t m_nSelPass = 0;
    int32_t m_nCurIndex = 0;
    std::atomic<uint32_t> m_nSendCount{1};
    std::atomic<int> m_bHold{0};

    CMSTimer m_timer;
    bool m_bManualTick = false;
    std::function<int32_t()> m_fnManualStart;
};

#endif

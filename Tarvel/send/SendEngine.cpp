/*
 * Turns send-dialog entries into LIN frames and repeats them from a 10 ms tick in three modes that
 * exclude one another: send-now with one entry, list with every entry in order over passes, and
 * selection with the selected rows only. Each start handler sends the first frame at once while
 * holding m_cs, then starts the timer. Each Tick takes the same lock and lets StepEntry count the
 * current entry's interval, apply its increments, send, and report when its frame count is done. A
 * mode ends by stopping the timer, clearing its flag and calling ISendUI::ModeChanged. SendFrame
 * is the one path to the library and the trace.
 */
#include "SendEngine.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "BUSTraceItem.h"
#include "LinFrame.h"

const char* const SEND_MSG_INTERVAL = "时间间隔不能小于1毫秒！";
const char* const SEND_MSG_NO_TIMER = "无法设置定时器";

namespace {
const char* const kCapSendNow = "立即发送";
const char* const kCapSendList = "发送列表";
const char* const kCapSendSel = "发送选中的项";
const char* const kCapStop = "停止";
// The ten ids whose enabled state SendButtonsFor works out.
const int kSwitchedButtons[] = {IDC_SEND_NOW, IDC_ADD_LIST, IDC_SEND_LIST, IDC_DELETE,    IDC_CLEAR,
                                IDC_SAVE_LIST, IDC_IMPORT_LIST, IDC_MOVE_UP, IDC_MOVE_DOWN, IDC_SEND_SEL};
// SendFrame stops retrying at the first positive return, so a frame is offered to the library at
// most three times.
constexpr int kTransmitTries = 3;
} // namespace

// Any id not in the list counts as enabled.
bool t_SendButtons::IsEnabled(int nID) const
{
    for (const auto& e : enabled)
        if (e.first == nID)
            return e.second;
    return true;
}

// Example with only send-now running: IDC_SEND_LIST and IDC_SEND_SEL are off and the other eight
// stay on, send-now among them, so it can be pressed to stop. List or selection mode leaves only
// its own button on.
t_SendButtons SendButtonsFor(bool bSendNow, bool bSendList, bool bSendSel)
{
    t_SendButtons b;
    b.strSendNow = bSendNow ? kCapStop : kCapSendNow;
    b.strSendList = bSendList ? kCapStop : kCapSendList;
    b.strSendSel = bSendSel ? kCapStop : kCapSendSel;
    for (int id : kSwitchedButtons) {
        bool bOn = true;
        if (bSendNow && (id == IDC_SEND_LIST || id == IDC_SEND_SEL))
            bOn = false;
        if (bSendList && id != IDC_SEND_LIST)
            bOn = false;
        if (bSendSel && id != IDC_SEND_SEL)
            bOn = false;
        b.enabled.emplace_back(id, bOn);
    }
    return b;
}

// Leading blanks are skipped, and digits stop at the first non-hex character. " 0x3C" gives 60,
// while "0xg" gives 0 because only the '0' is read. Past eight digits, the unsigned arithmetic
// keeps just the low 32 bits.
uint32_t ParseHexText(const std::string& strText)
{
    size_t i = 0;
    while (i < strText.size() && std::isspace(static_cast<unsigned char>(strText[i])))
        ++i;
    if (i + 1 < strText.size() && strText[i] == '0' && (strText[i + 1] == 'x' || strText[i + 1] == 'X') &&
        i + 2 < strText.size() && std::isxdigit(static_cast<unsigned char>(strText[i + 2])))
        i += 2;
    uint32_t v = 0;
    for (; i < strText.size() && std::isxdigit(static_cast<unsigned char>(strText[i])); ++i) {
        const char c = static_cast<char>(std::tolower(static_cast<unsigned char>(strText[i])));
        v = v * 16 + static_cast<uint32_t>(c <= '9' ? c - '0' : c - 'a' + 10);
    }
    return v;
}

// The current identifier and data go back to the stored values, so increments begin again from the
// entry as built.
void ResetTxEntry(t_TxDataInfo& e)
{
    e.nElapsed = 0;
    e.nSentCount = 0;
    e.byCurID = e.byID;
    std::memcpy(e.byCurData, e.byData, sizeof(e.byCurData));
}

// Any result above 63 becomes 0: 63 gives 0, and 100 gives 0.
void IncrementTxID(t_TxDataInfo& e)
{
    e.byCurID = static_cast<uint8_t>(e.byCurID + 1);
    if (e.byCurID > 63)
        e.byCurID = 0;
}

// Byte 0 comes first and the carry runs over all of byCurData whatever byLen is, so {FF,FF,00,..}
// becomes {00,00,01,..}. All FF bytes become all zero.
void IncrementTxData(t_TxDataInfo& e)
{
    for (uint8_t& b : e.byCurData) {
        b = static_cast<uint8_t>(b + 1);
        if (b != 0)
            break; // no carry into the next byte
    }
}

// The identifier and data are the current ones, so increments show in the frame. The checksum is
// byCRC as built, not worked out again.
tLinMsg TxEntryFrame(const t_TxDataInfo& e)
{
    tLinMsg msg{};
    msg.byID = e.byCurID;
    std::memcpy(msg.byData, e.byCurData, sizeof(msg.byData));
    msg.byCRC = e.byCRC;
    msg.byLen = e.byLen;
    return msg;
}

// Data text takes byLen*3-1 characters, read as two-digit groups at a stride of 3. With byLen 2,
// "11 22 33" is cut to "11 22", giving 0x11 and 0x22.
t_TxDataInfo BuildTxEntry(const t_SendNowInput& in)
{
    t_TxDataInfo e;
    e.byID = static_cast<uint8_t>(ParseHexText(in.strPID) & 0xFF);
    e.byLen = in.bCustomLen ? static_cast<uint8_t>(std::min<uint32_t>(in.nCustomLen, 8)) : LinLengthFromId(e.byID);
    // The byLen > 0 test keeps byLen*3u-1 from wrapping around when the length is 0.
    if (e.byLen > 0) {
        const std::string strTaken = in.strData.substr(0, std::min<size_t>(in.strData.size(), e.byLen * 3u - 1));
        for (size_t pos = 0, n = 0; pos < strTaken.size() && n < 8; pos += 3, ++n)
            e.byData[n] = static_cast<uint8_t>(ParseHexText(strTaken.substr(pos, 2)) & 0xFF);
    }
    e.byCRC = in.bCustomCRC ? static_cast<uint8_t>(ParseHexText(in.strCRC) & 0xFF)
                            : LinCalcChecksum(e.byID, e.byData, e.byLen);
    e.nFrameCount = static_cast<int32_t>(in.nFrameCount);
    e.nInterval = in.nInterval;
    e.bIDInc = in.bIDInc ? 1 : 0;
    e.bDataInc = in.bDataInc ? 1 : 0;
    ResetTxEntry(e);
    return e;
}

// ---------------------------------------------------------------------------

CSendEngine::CSendEngine(t_SendShared shared, ILinTraceSink& sink, ISendUI& ui)
    : m_shared(shared), m_sink(sink), m_ui(ui), m_fnTransmit(LIN_USB_Transmit)
{
}

// The timer stops before the members a tick uses are destroyed.
CSendEngine::~CSendEngine()
{
    m_timer.Stop();
}

void CSendEngine::SetManualTick(bool bManual, std::function<int32_t()> fnStart)
{
    m_bManualTick = bManual;
    m_fnManualStart = std::move(fnStart);
}

// Callers treat a result of 0 or less as failure. In manual mode, SEND_TICK_MS stands for success
// when no fnStart is given. The engine pointer goes to TimerProc as its user value.
int32_t CSendEngine::StartTimer()
{
    if (m_bManualTick)
        return m_fnManualStart ? m_fnManualStart() : static_cast<int32_t>(SEND_TICK_MS);
    return m_timer.Start(SEND_TICK_MS, &CSendEngine::TimerProc, reinterpret_cast<uintptr_t>(this));
}

void CSendEngine::StopTimer()
{
    m_timer.Stop();
}

// Handlers and the tick call this with m_cs held.
int32_t CSendEngine::SendFrame(t_TxDataInfo* pEntry)
{
    const int nMode = m_shared.nWorkMode.load();
    if (nMode == LIN_MODE_LISTEN)
        return 0;
    if (nMode == LIN_MODE_SLAVE && pEntry->byLen == 0)
        return 0;
    if (m_bHold.load())
        return 0; // an update transfer owns the adapter
    const tLinMsg msg = TxEntryFrame(*pEntry);
    bool bSent = false;
    for (int i = 0; i < kTransmitTries && !bSent; ++i)
        bSent = m_fnTransmit(&msg) > 0;
    if (!bSent)
        return -1;
    // The frame counts as sent (1) even when no trace row is made.
    if (m_shared.bPauseTrace.load() || !m_shared.bShowSend.load())
        return 1;
    CBUSTraceItem item;
    item.SetFrame(msg, true);
    // The trace stamps number and time into the row, which the real-time
    // file needs: trace first, then the save queue.
    m_sink.AddItem(item);
    m_sink.PushRealTimeItem(item);
    return 1;
}

// Trace with nInterval 20 and nFrameCount 3: the start handler sends frame 1. The tick's 10 ms
// adds up to 20 on the second tick, where sentCount 1 < 3 sends frame 2, and later frame 3. At 3
// the entry ends one interval after its last frame. nFrameCount 0 repeats forever.
bool CSendEngine::StepEntry(t_TxDataInfo& e)
{
    if (e.nFrameCount != 0 && e.nSentCount >= e.nFrameCount)
        return false;
    e.nElapsed += SEND_TICK_MS;
    if (e.nElapsed < e.nInterval)
        return false;
    e.nElapsed = 0;
    if (e.nFrameCount > 0)
        ++e.nSentCount;
    if (e.nFrameCount == 0 || e.nSentCount < e.nFrameCount) {
        if (e.bIDInc)
            IncrementTxID(e);
        if (e.bDataInc)
            IncrementTxData(e);
        SendFrame(&e);
        return false;
    }
    return true;
}

// Rows beyond the selection copy count as not selected.
bool CSendEngine::RowSelected(int nRow) const
{
    return nRow >= 0 && static_cast<size_t>(nRow) < m_selected.size() && m_selected[nRow];
}

// A negative start is read as 0, and -1 means no selected row from there on.
int CSendEngine::FindSelected(int nFrom) const
{
    for (int i = std::max(nFrom, 0); i < static_cast<int>(m_arrTxData.size()); ++i)
        if (RowSelected(i))
            return i;
    return -1;
}

void CSendEngine::TimerProc(uint32_t, uint32_t, uintptr_t dwUser, uintptr_t, uintptr_t)
{
    reinterpret_cast<CSendEngine*>(dwUser)->Tick();
}

// The lock is held for the whole tick, which HoldSending and StopSending depend on.
void CSendEngine::Tick()
{
    std::lock_guard<std::mutex> lk(m_cs);
    TickLocked();
}

// The three End helpers are called from TickLocked with m_cs held.
void CSendEngine::EndSendNowLocked()
{
    StopTimer();
    m_bSendNow = false;
    m_ui.ModeChanged();
}

void CSendEngine::EndListLocked()
{
    StopTimer();
    m_bSendList = false;
    m_ui.ModeChanged();
}

void CSendEngine::EndSelLocked()
{
    StopTimer();
    m_bSendSel = false;
    m_ui.ModeChanged();
}

// List trace with three entries and send count 2: when entry 0 ends, entry 1's first frame goes
// out at once. After entry 2 ends, every entry is reset and the pass becomes 1, so the list starts
// again at 0. At pass 2 the mode ends. A send count of 0 never ends it.
void CSendEngine::TickLocked()
{
    if (m_bSendNow) {
        if (StepEntry(m_txNow))
            EndSendNowLocked();
        return;
    }
    const int nCount = static_cast<int>(m_arrTxData.size());
    if (m_bSendList) {
        // No frame and no state change while the index is outside the list.
        if (m_nCurIndex < 0 || m_nCurIndex >= nCount)
            return;
        if (!StepEntry(m_arrTxData[m_nCurIndex]))
            return;
        ++m_nCurIndex;
        if (m_nCurIndex < nCount) {
            SendFrame(&m_arrTxData[m_nCurIndex]);
            return;
        }
        for (auto& e : m_arrTxData)
            ResetTxEntry(e);
        ++m_nListPass;
        const uint32_t nSendCount = m_nSendCount.load();
        if (nSendCount != 0 && m_nListPass >= nSendCount) {
            EndListLocked();
            return;
        }
        m_nCurIndex = 0;
        // nCount is above 0 here, since the index check passed.
        SendFrame(&m_arrTxData[0]);
        return;
    }
    // The next row searched for is the first selected one after the current row. When none is
    // left, the pass ends.
    if (m_bSendSel) {
        if (m_nCurIndex < 0 || m_nCurIndex >= nCount || !RowSelected(m_nCurIndex))
            return; // halted until the row is selected again
        if (!StepEntry(m_arrTxData[m_nCurIndex]))
            return;
        ++m_nCurIndex;
        if (m_nCurIndex < nCount) {
            const int nNext = FindSelected(m_nCurIndex);
            if (nNext >= 0) {
                m_nCurIndex = nNext;
                SendFrame(&m_arrTxData[m_nCurIndex]);
                return;
            }
        }
        ++m_nSelPass;
        for (auto& e : m_arrTxData)
            ResetTxEntry(e);
        const uint32_t nSendCount = m_nSendCount.load();
        if (nSendCount != 0 && m_nSelPass >= nSendCount) {
            EndSelLocked();
            return;
        }
        // With nothing selected at a pass start, m_nCurIndex stays as it is. Later ticks return at
        // the guard above and the mode is not ended.
        const int nFirst = FindSelected(0);
        if (nFirst >= 0) {
            m_nCurIndex = nFirst;
            SendFrame(&m_arrTxData[m_nCurIndex]);
        }
    }
}

void CSendEngine::StopSending()
{
    // Join the timer first, without the lock: a tick in progress finishes
    // and none follows, so nothing reaches the library after this returns.
    StopTimer();
    std::lock_guard<std::mutex> lk(m_cs);
    const bool bWasRunning = m_bSendNow || m_bSendList || m_bSendSel;
    m_bSendNow = false;
    m_bSendList = false;
    m_bSendSel = false;
    // ModeChanged runs only when a mode was on, so stopping twice gives one notice.
    if (bWasRunning)
        m_ui.ModeChanged();
}

// The first frame goes out before any timer. With a frame count of 1 no timer starts and the
// dialog is not told.
void CSendEngine::OnSendNow(const t_TxDataInfo& entry)
{
    if (m_bSendList || m_bSendSel)
        return;
    if (m_bSendNow) {
        StopSending();
        return;
    }
    bool bTimerFailed = false;
    {
        std::lock_guard<std::mutex> lk(m_cs);
        m_txNow = entry;
        ResetTxEntry(m_txNow);
        SendFrame(&m_txNow);
        if (m_txNow.nFrameCount == 1)
            return;
        m_txNow.nSentCount = 0;
        m_txNow.nElapsed = 0;
        m_bSendNow = true;
        if (StartTimer() <= 0) {
            // Nothing stays marked running when there is no timer to end it.
            m_bSendNow = false;
            bTimerFailed = true;
        }
        m_ui.ModeChanged();
    }
    // The message is shown after the lock is released, so the modal box is not open while m_cs is
    // held.
    if (bTimerFailed)
        m_ui.ShowMessage(SEND_MSG_NO_TIMER);
}

// An empty list does nothing. ModeChanged also runs when the timer fails, so the dialog shows the
// cleared flag.
void CSendEngine::OnSendList()
{
    if (m_bSendNow || m_bSendSel)
        return;
    if (m_bSendList) {
        StopSending();
        return;
    }
    bool bTimerFailed = false;
    {
        std::lock_guard<std::mutex> lk(m_cs);
        if (m_arrTxData.empty())
            return;
        m_bSendList = true;
        ResetTxEntry(m_arrTxData[0]);
        SendFrame(&m_arrTxData[0]);
        for (size_t i = 1; i < m_arrTxData.size(); ++i)
            ResetTxEntry(m_arrTxData[i]);
        m_nListPass = 0;
        m_nCurIndex = 0;
        if (StartTimer() <= 0) {
            m_bSendList = false;
            bTimerFailed = true;
        }
        m_ui.ModeChanged();
    }
    if (bTimerFailed)
        m_ui.ShowMessage(SEND_MSG_NO_TIMER);
}

// Unlike the other starts, the index, pass and flag are set only once the timer has started. With
// no selected row nothing is sent.
void CSendEngine::OnSendSelected()
{
    if (m_bSendNow || m_bSendList)
        return;
    if (m_bSendSel) {
        StopSending();
        return;
    }
    bool bTimerFailed = false;
    {
        std::lock_guard<std::mutex> lk(m_cs);
        if (m_arrTxData.empty())
            return;
        const int nFirst = FindSelected(0);
        if (nFirst < 0)
            return;
        ResetTxEntry(m_arrTxData[nFirst]);
        SendFrame(&m_arrTxData[nFirst]);
        for (size_t i = 0; i < m_arrTxData.size(); ++i)
            if (static_cast<int>(i) != nFirst)
                ResetTxEntry(m_arrTxData[i]);
        if (StartTimer() <= 0) {
            bTimerFailed = true;
        } else {
            m_nCurIndex = nFirst;
            m_nSelPass = 0;
            m_bSendSel = true;
            m_ui.ModeChanged();
        }
    }
    if (bTimerFailed)
        m_ui.ShowMessage(SEND_MSG_NO_TIMER);
}

// The hold is set before the lock is taken. Taking the lock and releasing it at once only waits
// for a tick in progress to end.
void CSendEngine::HoldSending()
{
    m_bHold = 1;
    // A tick holds the lock for its whole run: once we get it, a frame that
    // was on its way has gone and the next one sees the hold.
    std::lock_guard<std::mutex> lk(m_cs);
}

// No lock is needed: the next SendFrame reads the flag afresh.
void CSendEngine::ReleaseSending()
{
    m_bHold = 0;
}

// Send-now is not refused, because it uses m_txNow and not the list. Existing selection flags keep
// their positions: added rows start unselected, and rows past the new size are dropped.
bool CSendEngine::SetEntries(const std::vector<t_TxDataInfo>& entries)
{
    std::lock_guard<std::mutex> lk(m_cs);
    if (m_bSendList || m_bSendSel)
        return false;
    m_arrTxData = entries;
    m_selected.resize(m_arrTxData.size(), false);
    return true;
}

std::vector<t_TxDataInfo> CSendEngine::GetEntries() const
{
    std::lock_guard<std::mutex> lk(m_cs);
    return m_arrTxData;
}

// The copy may differ in size from the entries, which RowSelected allows for.
void CSendEngine::SetRowSelected(const std::vector<bool>& selected)
{
    std::lock_guard<std::mutex> lk(m_cs);
    m_selected = selected;
}

// Negative rows are ignored, and the copy grows to reach nRow.
void CSendEngine::SetRowSelected(int nRow, bool bSelected)
{
    std::lock_guard<std::mutex> lk(m_cs);
    if (nRow < 0)
        return;
    if (static_cast<size_t>(nRow) >= m_selected.size())
        m_selected.resize(static_cast<size_t>(nRow) + 1, false);
    m_selected[nRow] = bSelected;
}

t_TxDataInfo CSendEngine::GetSendNowEntry() const
{
    std::lock_guard<std::mutex> lk(m_cs);
    return m_txNow;
}

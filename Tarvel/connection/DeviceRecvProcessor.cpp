/*
 * Turns the records from one library receive call into trace rows on the receive thread. The
 * shared pause, detection and filter flags are read afresh for every record, and each row goes to
 * the sink and then to the real-time path.
 */
#include "DeviceRecvProcessor.h"

#include "MsgQueue.h"

CDeviceRecvProcessor::CDeviceRecvProcessor(const t_LinDeviceShared& shared, ILinTraceSink& sink,
                                           IDeviceEvents& events)
    : m_shared(shared), m_sink(sink), m_events(events)
{
}

bool CDeviceRecvProcessor::IsBaudReport(const tLinMsg& msg, uint32_t* pBaud)
{
    if (msg.byID != LIN_BAUD_REPORT_ID || msg.byLen != 4 || msg.byCRC != 0xFF) return false;
    // Example: data bytes 00 00 25 80 followed by four 0xFF give 0x00002580, that is 9600.
    for (int i = 4; i < 8; ++i) {
        if (msg.byData[i] != 0xFF) return false;
    }
    if (pBaud) {
        *pBaud = uint32_t(msg.byData[0]) << 24 | uint32_t(msg.byData[1]) << 16 |
                 uint32_t(msg.byData[2]) << 8 | uint32_t(msg.byData[3]);
    }
    return true;
}

bool CDeviceRecvProcessor::FilterPasses(uint8_t byID, uint8_t byMask, uint8_t byRef)
{
    // Example: with mask 0xF0 and ref 0x10, id 0x1A passes and 0x2A fails; with ref 0xFF, id 0x0A
    // fails because 0x0A & 0xF0 is 0.
    if (byRef == 0xFF) return (byID & byMask) != 0;
    return (byID & byMask) == (byRef & byMask);
}

int CDeviceRecvProcessor::ProcessBatch(const tLinMsg* pMsgs, int nCount)
{
    if (nCount <= 0 || m_shared.bPauseTrace.load()) return 0;
    int nRows = 0;
    for (const tLinMsg* pCursor = pMsgs; pCursor != pMsgs + nCount; ++pCursor) {
        const tLinMsg& msg = *pCursor;
        uint32_t dwBaud;
        if (m_shared.bDetectBaud.load() && IsBaudReport(msg, &dwBaud)) {
            m_shared.bDetectBaud = 0;
            m_events.PostBaudDetected(dwBaud);
            continue;
        }
        if (m_shared.bPauseTrace.load()) continue;
        if (m_shared.bFilterOn.load() &&
            !FilterPasses(msg.byID, m_shared.byFilterMask.load(), m_shared.byFilterID.load()))
            continue;
        m_row.SetFrame(msg, false);
        // AddItem stamps number and time into m_row before PushRealTimeItem sees it, so the
        // real-time copy carries them.
        m_sink.AddItem(m_row);
        m_sink.PushRealTimeItem(m_row);
        ++nRows;
    }
    return nRows;
}

void LinPushRealTimeItem(const std::atomic<int>& bRTSave, CMsgQueue& queue, CBUSTraceItem& row)
{
    if (bRTSave.load()) queue.Push(row);
}

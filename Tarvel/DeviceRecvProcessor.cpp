/*
 * Turns batches of received frames into trace rows. The pause, baud-detect and filter flags are
 * read from shared atomics that the GUI thread changes. A baud report consumes the detect request
 * and is posted as an event instead of being listed. Each frame that passes is stored through the
 * sink and offered to real-time saving.
 */
#include "DeviceRecvProcessor.h"

#include "MsgQueue.h"

CDeviceRecvProcessor::CDeviceRecvProcessor(t_LinTraceFlags& flags, ILinTraceSink& sink, IDeviceEvents& events)
    : m_flags(flags), m_sink(sink), m_events(events)
{
}

bool CDeviceRecvProcessor::IsBaudReport(const tLinMsg& msg, uint32_t* pBaud)
{
    // A report has the report ID, length 4, a checksum byte of 0xFF and data bytes 4 to 7 all
    // 0xFF; the baud is big-endian in bytes 0 to 3. For example, 00 00 25 80 gives 0x2580 = 9600.
    if (msg.byID != LIN_BAUD_REPORT_ID || msg.byLen != 4 || msg.byCRC != 0xFF) return false;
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
    // A reference of 0xFF passes any ID that shares a bit with the mask (mask 0x30, ID 0x10
    // passes). Otherwise the masked bits must match: mask 0x0F, reference 0x03 and ID 0x23 pass.
    if (byRef == 0xFF) return (byID & byMask) != 0;
    return (byID & byMask) == (byRef & byMask);
}

int CDeviceRecvProcessor::ProcessBatch(const tLinMsg* pMsgs, int nCount)
{
    // A pause at entry drops the whole batch, baud reports included.
    if (nCount <= 0 || m_flags.bPauseTrace.load()) return 0;
    int nRows = 0;
    for (const tLinMsg* pCursor = pMsgs; pCursor != pMsgs + nCount; ++pCursor) {
        const tLinMsg& msg = *pCursor;
        uint32_t dwBaud;
        if (m_flags.bDetectBaud.load() && IsBaudReport(msg, &dwBaud)) {
            // Only the first report after a detect request is posted; clearing the flag lets any
            // later ones go through as ordinary frames.
            m_flags.bDetectBaud = 0;
            m_events.PostBaudDetected(dwBaud);
            continue;
        }
        if (m_flags.bPauseTrace.load()) continue;
        if (m_flags.bFilterOn.load() &&
            !FilterPasses(msg.byID, m_flags.byFilterMask.load(), m_flags.byFilterID.load()))
            continue;
        // One row object is reused for every frame; the sink receives it by reference for each
        // frame in turn.
        m_row.SetFrame(msg, false);
        m_sink.AddItem(m_row);
        m_sink.PushRealTimeItem(m_row);
        ++nRows;
    }
    return nRows;
}

void LinPushRealTimeItem(const t_LinTraceFlags& flags, CMsgQueue& queue, CBUSTraceItem& row)
{
    // Frames are queued for the real-time file only while real-time saving is on.
    if (flags.bRTSave.load()) queue.Push(row);
}

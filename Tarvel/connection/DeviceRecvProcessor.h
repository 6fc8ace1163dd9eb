// The receive path of one batch of frames taken from the library's queue:
// pause, baud-rate report, identifier filter, then one trace row per frame.
#ifndef TARVEL_DEVICERECVPROCESSOR_H
#define TARVEL_DEVICERECVPROCESSOR_H

#include <cstdint>

#include "BUSTraceItem.h"
#include "Cadwen.h"
#include "DeviceInterfaces.h"

class CMsgQueue;

// Frames taken from the library per call.
constexpr int LIN_RECV_BATCH = 200;

class CDeviceRecvProcessor {
public:
    CDeviceRecvProcessor(const t_LinDeviceShared& shared, ILinTraceSink& sink, IDeviceEvents& events);
    CDeviceRecvProcessor(const CDeviceRecvProcessor&) = delete;
    CDeviceRecvProcessor& operator=(const CDeviceRecvProcessor&) = delete;

    // Handles nCount records, oldest first, on the receive thread. While the
    // trace is paused the whole batch is dropped. Otherwise, record by
    // record (the flags read afresh for each): a baud-rate report answers a
    // pending detection (flag cleared, rate posted, no row); a pause that
    // began during the batch drops the rest; the identifier filter; then the
    // row goes to the sink's AddItem and then to its PushRealTimeItem.
    // Returns the number of rows handed to the sink.
    int ProcessBatch(const tLinMsg* pMsgs, int nCount);

    // A record with identifier 0xFF, length 4, checksum 0xFF and data bytes
    // 4..7 all 0xFF; *pBaud gets data bytes 0..3, most significant first.
    static bool IsBaudReport(const tLinMsg& msg, uint32_t* pBaud);

    // The identifier filter: with ref 0xFF a frame passes when (id & mask) is
    // not 0, otherwise when (id & mask) == (ref & mask).
    static bool FilterPasses(uint8_t byID, uint8_t byMask, uint8_t byRef);

private:
    t_LinDeviceShared m_shared;
    ILinTraceSink& m_sink;
    IDeviceEvents& m_events;
    CBUSTraceItem m_row; // one row reused for every frame
};

// The real-time hand-over of a finished row (the frame's PushRealTimeItem):
// while real-time saving is on, a copy goes into the queue; a full queue
// drops it. Any thread.
void LinPushRealTimeItem(const std::atomic<int>& bRTSave, CMsgQueue& queue, CBUSTraceItem& row);

#endif

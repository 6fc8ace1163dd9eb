// One row of the bus trace: the seven column texts (UTF-8), the frame record
// and whether the program sent the frame.
#ifndef TARVEL_INTERFACECLASS_BUSTRACEITEM_H
#define TARVEL_INTERFACECLASS_BUSTRACEITEM_H

#include <cstdint>
#include <string>

#include "Cadwen.h"

// Column numbers of the trace (the order of the seven texts is fixed).
enum {
    TRACE_COL_INDEX = 0,     // "序号", written by the trace list
    TRACE_COL_TIME = 1,      // "时间", written by the trace list
    TRACE_COL_DIRECTION = 2, // "传输方向"
    TRACE_COL_PID = 3,       // "PID"
    TRACE_COL_LENGTH = 4,    // "帧长度"
    TRACE_COL_DATA = 5,      // "数据"
    TRACE_COL_CHECKSUM = 6,  // "校验"
    TRACE_COLUMNS = 7
};

// Header text of a trace column (UTF-8), "" outside 0..6.
const char* GetTraceColumnHeader(int nCol);

// Direction texts.
extern const char* const TRACE_DIR_RECV; // "接收"
extern const char* const TRACE_DIR_SEND; // "发送"

class CBUSTraceItem {
public:
    CBUSTraceItem();
    CBUSTraceItem(const CBUSTraceItem& other);
    CBUSTraceItem& operator=(const CBUSTraceItem& other);
    virtual ~CBUSTraceItem();

    // Text of column nCol (0..6); an empty text outside that range.
    const std::string& GetText(int nCol) const;
    // Writable text of column nCol (0..6); nullptr outside that range.
    std::string* Text(int nCol);

    // Fills the record, the sent flag and columns 2-6 from a frame the way
    // the trace shows it: direction "接收"/"发送", PID "0x%02X", length
    // "0x%X", data bytes "%02X " and checksum "0x%02X"; length, data and
    // checksum are empty for a header-only frame. At most 8 data bytes are
    // shown, whatever the length byte says. Columns 0 and 1 are not touched.
    void SetFrame(const tLinMsg& msg, bool bSend);

    std::string m_strIndex;     // column 0
    std::string m_strTime;      // column 1
    std::string m_strDirection; // column 2
    std::string m_strPID;       // column 3
    std::string m_strLength;    // column 4
    std::string m_strData;      // column 5
    std::string m_strChecksum;  // column 6
    tLinMsg m_msg;              // the frame as received or transmitted
    uint8_t m_bSend;            // 1 sent by the program, 0 received
};

#endif

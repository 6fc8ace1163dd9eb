/*
 * Builds the text columns of one trace row from a LIN frame and keeps the frame beside them.
 * Columns 0 and 1 are left to the trace list, which reads any column through GetText and writes
 * one through Text.
 */
#include "BUSTraceItem.h"

#include <cstring>

namespace {
const char* const kHeaders[TRACE_COLUMNS] = {
    "序号", "时间", "传输方向", "PID", "帧长度", "数据", "校验",
};
const char kHex[] = "0123456789ABCDEF";

// Always two uppercase digits, high nibble first: 0x0A gives "0A".
void AppendHexByte(std::string& s, uint8_t b)
{
    s.push_back(kHex[b >> 4]);
    s.push_back(kHex[b & 0xF]);
}
} // namespace

const char* const TRACE_DIR_RECV = "接收";
const char* const TRACE_DIR_SEND = "发送";

const char* GetTraceColumnHeader(int nCol)
{
    if (nCol < 0 || nCol >= TRACE_COLUMNS)
        return "";
    return kHeaders[nCol];
}

CBUSTraceItem::CBUSTraceItem() : m_bSend(0)
{
    std::memset(&m_msg, 0, sizeof m_msg);
}

CBUSTraceItem::CBUSTraceItem(const CBUSTraceItem& other) = default;

CBUSTraceItem& CBUSTraceItem::operator=(const CBUSTraceItem& other)
{
    if (this != &other) {
        // std::string assignment reuses this row's buffers when they are
        // large enough, so refilling a stored slot does not allocate.
        m_strIndex = other.m_strIndex;
        m_strTime = other.m_strTime;
        m_strDirection = other.m_strDirection;
        m_strPID = other.m_strPID;
        m_strLength = other.m_strLength;
        m_strData = other.m_strData;
        m_strChecksum = other.m_strChecksum;
        m_msg = other.m_msg;
        m_bSend = other.m_bSend;
    }
    return *this;
}

CBUSTraceItem::~CBUSTraceItem() = default;

const std::string& CBUSTraceItem::GetText(int nCol) const
{
    // Columns outside the range get this shared empty string rather than a temporary, so the
    // returned reference stays valid.
    static const std::string empty;
    switch (nCol) {
    case TRACE_COL_INDEX: return m_strIndex;
    case TRACE_COL_TIME: return m_strTime;
    case TRACE_COL_DIRECTION: return m_strDirection;
    case TRACE_COL_PID: return m_strPID;
    case TRACE_COL_LENGTH: return m_strLength;
    case TRACE_COL_DATA: return m_strData;
    case TRACE_COL_CHECKSUM: return m_strChecksum;
    default: return empty;
    }
}

std::string* CBUSTraceItem::Text(int nCol)
{
    if (nCol < 0 || nCol >= TRACE_COLUMNS)
        return nullptr;
    // Because of the range check above, GetText returns one of this row's own members and never
    // the shared empty string, so writing through the pointer changes the row.
    return const_cast<std::string*>(&static_cast<const CBUSTraceItem*>(this)->GetText(nCol));
}

void CBUSTraceItem::SetFrame(const tLinMsg& msg, bool bSend)
{
    m_msg = msg;
    m_bSend = bSend ? 1 : 0;
    m_strDirection = bSend ? TRACE_DIR_SEND : TRACE_DIR_RECV;

    m_strPID.assign("0x");
    AppendHexByte(m_strPID, msg.byID);

    // Cleared before the early return so that a reused row keeps no length, data or checksum from
    // its previous frame.
    m_strLength.clear();
    m_strData.clear();
    m_strChecksum.clear();
    if (msg.byLen == 0)
        return;

    m_strLength.assign("0x");
    // No leading zero is written: length 8 gives "0x8" and length 0x12 gives "0x12".
    if (msg.byLen >= 0x10)
        m_strLength.push_back(kHex[msg.byLen >> 4]);
    m_strLength.push_back(kHex[msg.byLen & 0xF]);

    // Each shown byte is followed by a space, so bytes 01 02 03 give "01 02 03 ".
    const unsigned n = msg.byLen < 8 ? msg.byLen : 8;
    for (unsigned i = 0; i < n; ++i) {
        AppendHexByte(m_strData, msg.byData[i]);
        m_strData.push_back(' ');
    }

    m_strChecksum.assign("0x");
    AppendHexByte(m_strChecksum, msg.byCRC);
}

/*
 * Formats a private copy of an image on demand into the hex view's row texts; nothing is cached
 * between calls.
 */
#include "HexDumpTable.h"

#include <cstdio>

const char* const CHexDumpTable::HEADER_ADDRESS = "地址";
const char* const CHexDumpTable::HEADER_DATA = "数据";

void CHexDumpTable::SetImage(const uint8_t* p, uint64_t n)
{
    // A null pointer with any size copies nothing, leaving an empty table.
    if (!p)
        n = 0;
    m_image.assign(p, p + n);
}

uint64_t CHexDumpTable::GetRowCount() const
{
    const uint64_t n = m_image.size();
    // Rounds up, so 33 bytes give 2 full rows plus 1 partial row, 3 in all.
    return n / BYTES_PER_ROW + (n % BYTES_PER_ROW ? 1 : 0);
}

std::string CHexDumpTable::GetAddressText(uint64_t nRow) const
{
    char buf[24];
    std::snprintf(buf, sizeof buf, "%.8llX", static_cast<unsigned long long>(nRow * BYTES_PER_ROW));
    return buf;
}

std::string CHexDumpTable::GetDataText(uint64_t nRow) const
{
    static const char kHex[] = "0123456789ABCDEF";
    std::string line;
    const uint64_t first = nRow * BYTES_PER_ROW;
    if (nRow >= GetRowCount())
        return line;
    line.reserve(3 * BYTES_PER_ROW);
    for (uint64_t i = first; i < first + BYTES_PER_ROW && i < m_image.size(); ++i) {
        line += kHex[m_image[i] >> 4];
        line += kHex[m_image[i] & 15];
        // A partial last row keeps the space after its last byte, so a 5-byte last row ends with a
        // space.
        if ((i + 1) % BYTES_PER_ROW != 0)
            line += ' ';
    }
    return line;
}

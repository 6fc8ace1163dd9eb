// The hex view of an update image as a table: one row per 16 bytes, the
// address as eight upper-case hexadecimal digits and the bytes as two digits
// each, separated by single spaces. The window's view reads it row by row.
#ifndef TARVEL_HEXDUMPTABLE_H
#define TARVEL_HEXDUMPTABLE_H

#include <cstdint>
#include <string>
#include <vector>

class CHexDumpTable {
public:
    static constexpr int BYTES_PER_ROW = 16;
    // Look of the view.
    static constexpr int ADDRESS_WIDTH = 90;  // pixels
    static constexpr int DATA_WIDTH = 410;    // pixels
    static constexpr int HEADER_HEIGHT = 30;  // pixels
    static constexpr unsigned char BACK_RED = 255, BACK_GREEN = 255, BACK_BLUE = 224;
    static const char* const HEADER_ADDRESS;  // "地址"
    static const char* const HEADER_DATA;     // "数据"

    // Takes a copy of the image: the view keeps showing it whatever becomes
    // of the worker's buffer.
    void SetImage(const uint8_t* p, uint64_t n);
    void Clear() { m_image.clear(); }

    uint64_t GetByteCount() const { return m_image.size(); }
    // Data rows (the header is not counted): n / 16, plus one for a last
    // partial row.
    uint64_t GetRowCount() const;
    // "%.8X" of the row's first address.
    std::string GetAddressText(uint64_t nRow) const;
    // The row's bytes, "%.2X" each, every byte but the 16th of a row
    // followed by one space; empty beyond the image.
    std::string GetDataText(uint64_t nRow) const;

private:
    std::vector<uint8_t> m_image;
};

#endif

/*
 * Turns the ribbon's box contents into connection parameters with parsers that follow the "%d" and
 * "%X" conversions: leading blanks, an optional sign, then digits, stopping at the first character
 * that is not a digit. The list readers fall back to entry 0, and the baud reader clamps the rate
 * or falls back to the default rate.
 */
#include "LinRibbonRules.h"

#include <cstdio>
#include <limits>

// The two lists run in parallel: entry i's text is the decimal form of g_LinBaudList[i].
const char* const g_LinBaudListText[LIN_BAUD_LIST_COUNT] = {"1200", "2400", "4800", "9600", "19200", "38400"};
const uint16_t g_LinBaudList[LIN_BAUD_LIST_COUNT] = {1200, 2400, 4800, 9600, 19200, 38400};

namespace {

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

int DigitValue(char c, int base)
{
    int v = -1;
    if (c >= '0' && c <= '9') v = c - '0';
    else if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') v = c - 'A' + 10;
    // A digit outside the base, such as 'a' in base 10, is rejected like any other non-digit.
    return v < base ? v : -1;
}

LinBoxRead ReadEntry(int nSelected, int nCount)
{
    // With four entries, selection -1 or 4 gives {0, true} and selection 2 gives {2, false}.
    if (nSelected >= 0 && nSelected < nCount) return {nSelected, false};
    return {0, true};
}

} // namespace

LinBoxRead LinReadWorkMode(int nSelected) { return ReadEntry(nSelected, LIN_MODE_ENTRY_COUNT); }

LinBoxRead LinReadResistor(int nSelected) { return ReadEntry(nSelected, LIN_VRES_ENTRY_COUNT); }

bool LinParseDecimal(const std::string& strText, int32_t& nValue)
{
    std::size_t i = 0;
    while (i < strText.size() && IsSpace(strText[i])) ++i;
    bool negative = false;
    if (i < strText.size() && (strText[i] == '+' || strText[i] == '-')) negative = strText[i++] == '-';
    if (i >= strText.size() || DigitValue(strText[i], 10) < 0) return false;
    // The negative limit is one larger (2147483648), so "-2147483648" and anything below it come
    // out as the int32 minimum after negation and the cast.
    const int64_t limit = negative ? -int64_t(std::numeric_limits<int32_t>::min())
                                   : int64_t(std::numeric_limits<int32_t>::max());
    int64_t v = 0;
    for (; i < strText.size() && DigitValue(strText[i], 10) >= 0; ++i) {
        v = v * 10 + DigitValue(strText[i], 10);
        if (v > limit) v = limit; // saturate, keep reading the digits
    }
    nValue = static_cast<int32_t>(negative ? -v : v);
    return true;
}

bool LinParseHex(const std::string& strText, uint32_t& dwValue)
{
    std::size_t i = 0;
    while (i < strText.size() && IsSpace(strText[i])) ++i;
    bool negative = false;
    if (i < strText.size() && (strText[i] == '+' || strText[i] == '-')) negative = strText[i++] == '-';
    // The prefix is skipped only when a hex digit follows it, so "0x" or "0xG" reads just the
    // leading 0 and gives 0.
    if (i + 2 < strText.size() && strText[i] == '0' && (strText[i + 1] == 'x' || strText[i + 1] == 'X') &&
        DigitValue(strText[i + 2], 16) >= 0)
        i += 2;
    if (i >= strText.size() || DigitValue(strText[i], 16) < 0) return false;
    uint32_t v = 0;
    for (; i < strText.size() && DigitValue(strText[i], 16) >= 0; ++i)
        v = (v << 4) | static_cast<uint32_t>(DigitValue(strText[i], 16));
    dwValue = negative ? 0u - v : v;
    return true;
}

uint8_t LinReadHexByte(const std::string& strText, uint8_t byFallback)
{
    uint32_t v;
    return LinParseHex(strText, v) ? static_cast<uint8_t>(v & 0xFF) : byFallback;
}

LinBaudRead LinReadBaud(const std::string& strText)
{
    int32_t n;
    if (!LinParseDecimal(strText, n)) {
        return {static_cast<uint32_t>(LIN_BAUD_DEFAULT), true, LinDecimalText(LIN_BAUD_DEFAULT)};
    }
    // For example, "500" becomes 1200 and "19200bps" becomes 19200; no text is written back.
    if (n < LIN_BAUD_MIN) n = LIN_BAUD_MIN;
    if (n > LIN_BAUD_MAX) n = LIN_BAUD_MAX;
    return {static_cast<uint32_t>(n), false, std::string()};
}

std::string LinDecimalText(int64_t nValue) { return std::to_string(nValue); }

std::string LinHexByteText(uint8_t byValue)
{
    char buf[4];
    std::snprintf(buf, sizeof buf, "%02X", static_cast<unsigned>(byValue));
    return buf;
}

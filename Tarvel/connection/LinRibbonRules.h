// How the connection parameters are read from the ribbon's boxes: the work
// mode and resistor boxes by their selected entry, the baud box by its text.
// Each rule gives the value and what has to be written back into its box.
#ifndef TARVEL_LINRIBBONRULES_H
#define TARVEL_LINRIBBONRULES_H

#include <cstdint>
#include <string>

#include "Cadwen.h"

// Accepted range of a typed baud rate and the rate of an empty box.
constexpr int32_t LIN_BAUD_MIN = 1200;
constexpr int32_t LIN_BAUD_MAX = 100000;
constexpr int32_t LIN_BAUD_DEFAULT = 9600;

// Entries of the baud box's list, and the entry of LIN_BAUD_DEFAULT.
constexpr int LIN_BAUD_LIST_COUNT = 6;
extern const char* const g_LinBaudListText[LIN_BAUD_LIST_COUNT]; // "1200" .. "38400"
extern const uint16_t g_LinBaudList[LIN_BAUD_LIST_COUNT];        // 1200 .. 38400
constexpr int LIN_BAUD_DEFAULT_ENTRY = 3;

// Entries of the mode box (LIN_MODE_LISTEN .. LIN_MODE_LOOPBACK) and of the
// resistor box (LIN_VRES_NONE .. LIN_VRES_30K).
constexpr int LIN_MODE_ENTRY_COUNT = 4;
constexpr int LIN_VRES_ENTRY_COUNT = 6;

// Result of reading a list box: the value, and whether the box must be set
// to select entry 0 (it held no valid entry).
struct LinBoxRead {
    int32_t nValue;
    bool bResetBox;
};

// Result of reading the baud box: the rate, and the text to put into the box
// when bSetText is true (the box was empty, or held no number at all).
struct LinBaudRead {
    uint32_t dwBaud;
    bool bSetText;
    std::string strText;
};

// Selection -1 (none) or any index outside the list gives entry 0.
LinBoxRead LinReadWorkMode(int nSelected);
LinBoxRead LinReadResistor(int nSelected);

// A text that starts with a decimal number (as "%d" reads it: leading blanks,
// an optional sign, digits; what follows is ignored) gives that number
// clamped to LIN_BAUD_MIN..LIN_BAUD_MAX. An empty text, or one that does not
// start with a number, gives LIN_BAUD_DEFAULT and the box gets "9600".
LinBaudRead LinReadBaud(const std::string& strText);

// "%d": true and the number (saturated to the 32-bit range) when the text
// starts with a decimal number, else false.
bool LinParseDecimal(const std::string& strText, int32_t& nValue);

// "%X"/"%x": true and the number's low 32 bits when the text starts with a
// hexadecimal number (leading blanks, optional sign, optional 0x), else false.
bool LinParseHex(const std::string& strText, uint32_t& dwValue);

// The low 8 bits of a hexadecimal box's text, or byFallback when it holds no
// hexadecimal number.
uint8_t LinReadHexByte(const std::string& strText, uint8_t byFallback);

// The texts the ribbon shows: "%d" and "%02X".
std::string LinDecimalText(int64_t nValue);
std::string LinHexByteText(uint8_t byValue);

#endif

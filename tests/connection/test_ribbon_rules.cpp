// Reading the connection parameters from the ribbon's boxes.
#include <gtest/gtest.h>

#include "LinRibbonRules.h"

namespace {

struct BaudCase {
    const char* text;
    uint32_t baud;
    bool setText;
};

TEST(RibbonRules, BaudTextIsClampedAndEmptyGivesDefault)
{
    const BaudCase cases[] = {
        {"", 9600, true},           // empty: 9600, box set to "9600"
        {"150000", 100000, false},  // above the range
        {"300", 1200, false},       // below the range
        {"19200a", 19200, false},   // leading number, rest ignored
        {"1200", 1200, false},
        {"100000", 100000, false},
        {"100001", 100000, false},
        {"1199", 1200, false},
        {"  10400", 10400, false},  // "%d" skips leading blanks
        {"+2400", 2400, false},
        {"-9600", 1200, false},     // negative: clamped up
        {"0", 1200, false},
        {"99999999999999", 100000, false}, // too big for 32 bits: clamped, not wrapped
        {"-99999999999999", 1200, false},
        {"abc", 9600, true},        // no number at all: the default, shown in the box
        {"   ", 9600, true},
        {"-", 9600, true},
        {"x19200", 9600, true},
    };
    for (const BaudCase& c : cases) {
        SCOPED_TRACE(std::string("text '") + c.text + "'");
        LinBaudRead r = LinReadBaud(c.text);
        EXPECT_EQ(r.dwBaud, c.baud);
        EXPECT_EQ(r.bSetText, c.setText);
        if (c.setText) {
            EXPECT_EQ(r.strText, "9600");
        }
        EXPECT_GE(r.dwBaud, 1200u);
        EXPECT_LE(r.dwBaud, 100000u);
    }
}

TEST(RibbonRules, ListSelectionsOutsideTheListGiveEntryZero)
{
    struct Case {
        int sel;
        int mode, modeReset;
        int res, resReset;
    };
    const Case cases[] = {
        {-1, 0, 1, 0, 1}, // nothing selected
        {0, 0, 0, 0, 0},
        {1, 1, 0, 1, 0},
        {3, 3, 0, 3, 0},
        {4, 0, 1, 4, 0}, // mode box has 4 entries, resistor box 6
        {5, 0, 1, 5, 0},
        {6, 0, 1, 0, 1},
        {-7, 0, 1, 0, 1},
        {1000, 0, 1, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("selection " + std::to_string(c.sel));
        LinBoxRead m = LinReadWorkMode(c.sel);
        EXPECT_EQ(m.nValue, c.mode);
        EXPECT_EQ(m.bResetBox, c.modeReset != 0);
        LinBoxRead r = LinReadResistor(c.sel);
        EXPECT_EQ(r.nValue, c.res);
        EXPECT_EQ(r.bResetBox, c.resReset != 0);
    }
}

TEST(RibbonRules, HexBoxTexts)
{
    struct Case {
        const char* text;
        int value; // -1: no number, the fallback is used
    };
    const Case cases[] = {
        {"FF", 0xFF}, {"0f", 0x0F}, {"3C", 0x3C}, {"00", 0x00}, {"1FF", 0xFF}, {"0x10", 0x10},
        {" 7", 0x07},  {"G1", -1},   {"", -1},     {"-1", 0xFF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("text '") + c.text + "'");
        uint8_t v = LinReadHexByte(c.text, 0xA5);
        EXPECT_EQ(v, c.value < 0 ? 0xA5 : c.value);
    }
    EXPECT_EQ(LinHexByteText(0x0F), "0F");
    EXPECT_EQ(LinHexByteText(0xFF), "FF");
    EXPECT_EQ(LinDecimalText(19200), "19200");
}

} // namespace

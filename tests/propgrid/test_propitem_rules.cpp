// Colour text, rectangle children, up-down steps, upper case and the places
// of the in-place windows of the custom property-grid items.
#include <gtest/gtest.h>

#include <climits>

#include "PropItemRules.h"

namespace {

TEST(PropColor, ToText)
{
    struct {
        PropRGB c;
        const char* text;
    } cases[] = {
        {{10, 11, 12}, "0A0B0C"}, {{255, 0, 128}, "FF0080"}, {{0, 0, 0}, "000000"}, {{1, 255, 16}, "01FF10"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PropColorToText(c.c), c.text);
}

TEST(PropColor, FromText)
{
    struct {
        const char* text;
        PropRGB c;
    } cases[] = {
        {"FF0080", {255, 0, 128}},
        {"ff0080", {255, 0, 128}},
        {"ABC", {0, 0x0A, 0xBC}},      // short text counts from the right
        {"  0x0A0B0C", {10, 11, 12}},  // blanks and prefix
        {"1FF0080", {255, 0, 128}},    // higher bits ignored
        {"12G4", {0, 0, 0x12}},        // reading stops at G
        {"", {0, 0, 0}},
        {"zz", {0, 0, 0}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PropTextToColor(c.text), c.c) << c.text;
    // Text of a colour reads back as the colour.
    const PropRGB c{0x12, 0xAB, 0x07};
    EXPECT_EQ(PropTextToColor(PropColorToText(c)), c);
}

TEST(PropRectItem, TextAndChildren)
{
    PropRect rc{1, 2, 3, 4};
    int nAll = 0;
    EXPECT_EQ(PropRectText(rc), "1; 2; 3; 4");
    for (int side = PROP_CHILD_LEFT; side <= PROP_CHILD_BOTTOM; ++side)
        EXPECT_EQ(PropRectSide(rc, side), side);

    PropRectChildChanged(rc, nAll, PROP_CHILD_ALL, 5);
    EXPECT_EQ(PropRectText(rc), "5; 5; 5; 5");
    EXPECT_EQ(nAll, 5);

    PropRectChildChanged(rc, nAll, PROP_CHILD_TOP, 9);
    EXPECT_EQ(PropRectText(rc), "5; 9; 5; 5");
    EXPECT_EQ(nAll, 0);

    PropRectChildChanged(rc, nAll, PROP_CHILD_ALL, -3);
    PropRectChildChanged(rc, nAll, PROP_CHILD_BOTTOM, 7);
    EXPECT_EQ(PropRectText(rc), "-3; -3; -3; 7");
    EXPECT_EQ(nAll, 0);
    EXPECT_STREQ(PROP_RECT_CHILD_NAMES[PROP_CHILD_ALL], "All");
    EXPECT_STREQ(PROP_RECT_CHILD_NAMES[PROP_CHILD_BOTTOM], "Bottom");
}

TEST(PropSpin, StepWithinRange)
{
    EXPECT_EQ(PropSpinStep(50, 1, 0, 100), 51);
    EXPECT_EQ(PropSpinStep(100, 1, 0, 100), 100);
    EXPECT_EQ(PropSpinStep(0, -1, 0, 100), 0);
    EXPECT_EQ(PropSpinStep(150, 1, 0, 100), 100); // typed beyond the range
    EXPECT_EQ(PropSpinStep(-20, -1, 0, 100), 0);
    EXPECT_EQ(PropSpinStep(2147483647, 1, 0, 100), 100); // no overflow
}

TEST(PropNumber, TypedTextIsANumber)
{
    // Any text is taken, as the standard conversion reads it; no range.
    struct {
        const char* text;
        int n;
    } cases[] = {
        {"42", 42},         {"250", 250},       {"-7", -7},   {"  +15", 15}, {"12ab", 12},
        {"abc", 0},         {"", 0},            {"-", 0},     {"0x10", 0},   {"2147483647", 2147483647},
        {"99999999999", INT_MAX}, {"-99999999999", INT_MIN},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PropTextToNumber(c.text), c.n) << c.text;
    // The controls' range only bounds their steps.
    EXPECT_EQ(PropSpinStep(PropTextToNumber("250"), 1, PROP_NUMBER_CONTROL_MIN, PROP_NUMBER_CONTROL_MAX), 100);
}

TEST(PropSliderTrack, ThumbAndPointAgree)
{
    const PropBox slider{132, 20, 212, 18}; // track 138..338, 2 px per step
    struct {
        int pos, x;
    } cases[] = {{0, 138}, {1, 140}, {50, 238}, {100, 338}};
    for (const auto& c : cases) {
        EXPECT_EQ(PropSliderThumbX(slider, c.pos), c.x) << c.pos;
        EXPECT_EQ(PropSliderPosAt(slider, c.x), c.pos) << c.x;
    }
    // Beyond the ends: the ends.
    EXPECT_EQ(PropSliderThumbX(slider, -5), 138);
    EXPECT_EQ(PropSliderThumbX(slider, 250), 338);
    EXPECT_EQ(PropSliderPosAt(slider, 0), 0);
    EXPECT_EQ(PropSliderPosAt(slider, 1000), 100);
    // Every position is reached by a click on its thumb when the track has
    // a pixel for each.
    for (int w : {112, 150, 313}) {
        const PropBox box{5, 0, w, 18};
        for (int pos = 0; pos <= 100; ++pos)
            EXPECT_EQ(PropSliderPosAt(box, PropSliderThumbX(box, pos)), pos) << w << " " << pos;
    }
    // No track at all: nothing breaks.
    EXPECT_EQ(PropSliderPosAt(PropBox{0, 0, 10, 18}, 5), 0);
}

TEST(PropPalette, CellsAndPoints)
{
    EXPECT_EQ(PROP_COLOR_PALETTE[0], (PropRGB{0, 0, 0}));
    EXPECT_EQ(PROP_COLOR_PALETTE[PROP_PALETTE_COUNT - 1], (PropRGB{255, 255, 255}));
    EXPECT_EQ(PROP_COLOR_PALETTE[16], (PropRGB{255, 0, 0}));
    for (int i = 0; i < PROP_PALETTE_COUNT; ++i) {
        const PropBox cell = PropPaletteCell(i);
        EXPECT_EQ(PropPaletteCellAt(cell.x, cell.y), i);
        EXPECT_EQ(PropPaletteCellAt(cell.x + cell.w - 1, cell.y + cell.h - 1), i);
        for (int j = 0; j < i; ++j)
            EXPECT_NE(PROP_COLOR_PALETTE[i], PROP_COLOR_PALETTE[j]) << i << " " << j;
    }
    const PropBox last = PropPaletteCell(PROP_PALETTE_COUNT - 1);
    struct {
        int x, y;
    } outside[] = {{0, 0}, {PROP_PALETTE_MARGIN - 1, 10}, {last.x + last.w, 10}, {10, last.y + last.h}};
    for (const auto& o : outside)
        EXPECT_EQ(PropPaletteCellAt(o.x, o.y), -1) << o.x << "," << o.y;
}

TEST(PropUpper, Characters)
{
    EXPECT_EQ(PropUpperChar(L'a'), L'A');
    EXPECT_EQ(PropUpperChar(L'A'), L'A');
    EXPECT_EQ(PropUpperChar(L'5'), L'5');
    EXPECT_EQ(PropUpperChar(L'-'), L'-');
}

TEST(PropGeometry, Places)
{
    const PropBox value{100, 20, 200, 18};
    EXPECT_EQ(PropCheckValueRect(value), (PropBox{117, 20, 183, 18}));
    EXPECT_EQ(PropCheckBoxRect(PropCheckValueRect(value)), (PropBox{102, 20, 15, 18}));
    EXPECT_EQ(PropSpinValueRect(value), (PropBox{100, 20, 183, 18}));
    EXPECT_EQ(PropSpinButtonRect(PropBox{0, 20, 300, 18}), (PropBox{285, 20, 15, 18}));

    const PropBox row{0, 20, 300, 18};
    EXPECT_EQ(PropButtonRect(false, row, value, 2), value);
    // A full-row button at indent level 2 starts 28 px in, 1 px shorter.
    EXPECT_EQ(PropButtonRect(true, row, value, 2), (PropBox{28, 20, 272, 17}));
    EXPECT_EQ(PropButtonRect(true, row, value, 0), (PropBox{0, 20, 300, 17}));

    PropBox slider;
    ASSERT_TRUE(PropSliderRect(value, 30, slider));
    EXPECT_EQ(slider, (PropBox{132, 20, 168, 18}));
    EXPECT_FALSE(PropSliderRect(PropBox{100, 20, 32, 18}, 30, slider)); // no room left
}

} // namespace

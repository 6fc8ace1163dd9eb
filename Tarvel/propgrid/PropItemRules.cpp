/*
 * Plain helpers behind the item types: text to and from colours and numbers, the rectangle's child
 * edits, a clamped step, and the pixel boxes for the check box, up-down button, toggle button,
 * slider and palette cells. They keep no state beyond the two constant tables, the child names and
 * the palette.
 */
#include "PropItemRules.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cwctype>

const char* const PROP_RECT_CHILD_NAMES[5] = {"All", "Left", "Top", "Right", "Bottom"};

std::string PropColorToText(const PropRGB& c)
{
    // "%2X" pads a one-digit channel with a space, and the loop turns that space into '0': r=5,
    // g=0xAB, b=0 gives " 5AB 0", then "05AB00".
    char buf[16];
    std::snprintf(buf, sizeof buf, "%2X%2X%2X", unsigned(c.r), unsigned(c.g), unsigned(c.b));
    std::string s(buf);
    for (char& ch : s)
        if (ch == ' ')
            ch = '0';
    return s;
}

PropRGB PropTextToColor(const std::string& text)
{
    // strtoul stops at the first character that is not hex, so text with no leading hex digit
    // reads as 0. The masks keep only the low 24 bits: "FF8000" gives r=0xFF, g=0x80, b=0.
    const unsigned long n = std::strtoul(text.c_str(), nullptr, 16);
    PropRGB c;
    c.r = static_cast<uint8_t>((n >> 16) & 0xFF);
    c.g = static_cast<uint8_t>((n >> 8) & 0xFF);
    c.b = static_cast<uint8_t>(n & 0xFF);
    return c;
}

std::string PropRectText(const PropRect& rc)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, "%i; %i; %i; %i", rc.left, rc.top, rc.right, rc.bottom);
    return buf;
}

int PropRectSide(const PropRect& rc, int nChild)
{
    switch (nChild) {
    case PROP_CHILD_LEFT:
        return rc.left;
    case PROP_CHILD_TOP:
        return rc.top;
    case PROP_CHILD_RIGHT:
        return rc.right;
    case PROP_CHILD_BOTTOM:
        return rc.bottom;
    default:
        return 0;
    }
}

// "All" sets every side and keeps nAll. A single side resets nAll to 0 because the sides may now
// differ. An unknown index changes nothing.
void PropRectChildChanged(PropRect& rc, int& nAll, int nChild, int nValue)
{
    switch (nChild) {
    case PROP_CHILD_ALL:
        nAll = nValue;
        rc.left = rc.top = rc.right = rc.bottom = nValue;
        return;
    case PROP_CHILD_LEFT:
        rc.left = nValue;
        break;
    case PROP_CHILD_TOP:
        rc.top = nValue;
        break;
    case PROP_CHILD_RIGHT:
        rc.right = nValue;
        break;
    case PROP_CHILD_BOTTOM:
        rc.bottom = nValue;
        break;
    default:
        return;
    }
    nAll = 0;
}

int PropSpinStep(int nValue, int nDelta, int nLo, int nHi)
{
    // The sum is formed in long long, so INT_MAX plus 1 cannot overflow before clamping. For
    // example, (98, 5, 0, 100) gives 100. The high bound is applied first, so if nLo exceeds nHi
    // the result is nLo.
    long long v = static_cast<long long>(nValue) + nDelta;
    if (v > nHi)
        v = nHi;
    if (v < nLo)
        v = nLo;
    return static_cast<int>(v);
}

int PropTextToNumber(const std::string& text)
{
    // strtoll reads up to the first non-digit, so "12abc" gives 12 and text without a leading
    // number gives 0. Results beyond int are clamped to INT_MAX or INT_MIN.
    const long long n = std::strtoll(text.c_str(), nullptr, 10);
    if (n > INT_MAX)
        return INT_MAX;
    if (n < INT_MIN)
        return INT_MIN;
    return static_cast<int>(n);
}

wchar_t PropUpperChar(wchar_t ch)
{
    return static_cast<wchar_t>(std::towupper(static_cast<wint_t>(ch)));
}

PropBox PropCheckValueRect(const PropBox& v)
{
    return PropBox{v.x + 17, v.y, v.w - 17, v.h};
}

PropBox PropCheckBoxRect(const PropBox& v)
{
    // A 15 px box whose right edge is v.x, placed left of the value.
    return PropBox{v.x - 15, v.y, 15, v.h};
}

PropBox PropSpinValueRect(const PropBox& v)
{
    return PropBox{v.x, v.y, v.w - 17, v.h};
}

PropBox PropSpinButtonRect(const PropBox& row)
{
    // The up-down button takes the row's last 15 px, while PropSpinValueRect trims 17 px from the
    // value area.
    return PropBox{row.x + row.w - 15, row.y, 15, row.h};
}

PropBox PropButtonRect(bool bFullRow, const PropBox& row, const PropBox& value, int nIndent)
{
    if (!bFullRow)
        return value;
    // A full-row button starts 14 px per indent level to the right and is 1 px shorter than the
    // row.
    const int dx = 14 * nIndent;
    return PropBox{row.x + dx, row.y, row.w - dx, row.h - 1};
}

bool PropSliderRect(const PropBox& v, int nTextWidth, PropBox& out)
{
    const int dx = nTextWidth + 2;
    // There is no slider when the number text plus its 2 px gap fills the value width.
    if (dx >= v.w)
        return false;
    out = PropBox{v.x + dx, v.y, v.w - dx, v.h};
    return true;
}

int PropSliderThumbX(const PropBox& s, int nPos)
{
    const int x0 = s.x + PROP_SLIDER_PAD, x1 = s.x + s.w - PROP_SLIDER_PAD;
    // A delta of 0 only clamps nPos into range. Adding span/2 rounds to the nearest pixel: with
    // x0=10, x1=110 and a 0..100 range, position 50 gives 60.
    nPos = PropSpinStep(nPos, 0, PROP_NUMBER_CONTROL_MIN, PROP_NUMBER_CONTROL_MAX);
    if (x1 <= x0)
        return x0;
    const int span = PROP_NUMBER_CONTROL_MAX - PROP_NUMBER_CONTROL_MIN;
    return x0 + ((x1 - x0) * (nPos - PROP_NUMBER_CONTROL_MIN) + span / 2) / span;
}

int PropSliderPosAt(const PropBox& s, int x)
{
    const int x0 = s.x + PROP_SLIDER_PAD, x1 = s.x + s.w - PROP_SLIDER_PAD;
    if (x <= x0 || x1 <= x0)
        return PROP_NUMBER_CONTROL_MIN;
    if (x >= x1)
        return PROP_NUMBER_CONTROL_MAX;
    const int span = PROP_NUMBER_CONTROL_MAX - PROP_NUMBER_CONTROL_MIN;
    // This inverts PropSliderThumbX with the same rounding; x=60 on that track gives 50.
    return PROP_NUMBER_CONTROL_MIN + ((x - x0) * span + (x1 - x0) / 2) / (x1 - x0);
}

// The 40 colours of the usual office colour drop-down, row by row.
const PropRGB PROP_COLOR_PALETTE[PROP_PALETTE_COUNT] = {
    {0x00, 0x00, 0x00}, {0x99, 0x33, 0x00}, {0x33, 0x33, 0x00}, {0x00, 0x33, 0x00},
    {0x00, 0x33, 0x66}, {0x00, 0x00, 0x80}, {0x33, 0x33, 0x99}, {0x33, 0x33, 0x33},
    {0x80, 0x00, 0x00}, {0xFF, 0x66, 0x00}, {0x80, 0x80, 0x00}, {0x00, 0x80, 0x00},
    {0x00, 0x80, 0x80}, {0x00, 0x00, 0xFF}, {0x66, 0x66, 0x99}, {0x80, 0x80, 0x80},
    {0xFF, 0x00, 0x00}, {0xFF, 0x99, 0x00}, {0x99, 0xCC, 0x00}, {0x33, 0x99, 0x66},
    {0x33, 0xCC, 0xCC}, {0x33, 0x66, 0xFF}, {0x80, 0x00, 0x80}, {0x96, 0x96, 0x96},
    {0xFF, 0x00, 0xFF}, {0xFF, 0xCC, 0x00}, {0xFF, 0xFF, 0x00}, {0x00, 0xFF, 0x00},
    {0x00, 0xFF, 0xFF}, {0x00, 0xCC, 0xFF}, {0x99, 0x33, 0x66}, {0xC0, 0xC0, 0xC0},
    {0xFF, 0x99, 0xCC}, {0xFF, 0xCC, 0x99}, {0xFF, 0xFF, 0x99}, {0xCC, 0xFF, 0xCC},
    {0xCC, 0xFF, 0xFF}, {0x99, 0xCC, 0xFF}, {0xCC, 0x99, 0xFF}, {0xFF, 0xFF, 0xFF},
};

PropBox PropPaletteCell(int nIndex)
{
    return PropBox{PROP_PALETTE_MARGIN + (nIndex % PROP_PALETTE_COLS) * PROP_PALETTE_CELL,
                   PROP_PALETTE_MARGIN + (nIndex / PROP_PALETTE_COLS) * PROP_PALETTE_CELL, PROP_PALETTE_CELL,
                   PROP_PALETTE_CELL};
}

int PropPaletteCellAt(int x, int y)
{
    // Points left of or above the margin are rejected before dividing, since a small negative
    // offset would otherwise truncate to column or row 0.
    if (x < PROP_PALETTE_MARGIN || y < PROP_PALETTE_MARGIN)
        return -1;
    const int col = (x - PROP_PALETTE_MARGIN) / PROP_PALETTE_CELL;
    const int row = (y - PROP_PALETTE_MARGIN) / PROP_PALETTE_CELL;
    if (col >= PROP_PALETTE_COLS || row >= PROP_PALETTE_COUNT / PROP_PALETTE_COLS)
        return -1;
    return row * PROP_PALETTE_COLS + col;
}

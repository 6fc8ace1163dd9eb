// Plain rules of the custom property-grid items: the colour text, the
// rectangle and its child items, the up-down step, the upper-case edit and
// where the in-place windows go. No windows here.
#ifndef TARVEL_PROPGRID_PROPITEMRULES_H
#define TARVEL_PROPGRID_PROPITEMRULES_H

#include <cstdint>
#include <string>

// A colour as its three bytes.
struct PropRGB {
    uint8_t r = 0, g = 0, b = 0;
    bool operator==(const PropRGB& o) const { return r == o.r && g == o.g && b == o.b; }
    bool operator!=(const PropRGB& o) const { return !(*this == o); }
};

// Colour -> text: red, green, blue each "%2X", blanks made '0' (RRGGBB).
std::string PropColorToText(const PropRGB& c);
// Text -> colour: the text read as an unsigned number in base 16 the way the
// standard conversion reads it (leading blanks, a sign and "0x" accepted,
// reading stops at the first other character); red = bits 16-23, green =
// 8-15, blue = 0-7, higher bits ignored. "ABC" gives 00 0A BC.
PropRGB PropTextToColor(const std::string& text);

// The rectangle of the rectangle item and its children.
struct PropRect {
    int left = 0, top = 0, right = 0, bottom = 0;
};
// "%i; %i; %i; %i" of left, top, right, bottom.
std::string PropRectText(const PropRect& rc);

// Children of the rectangle item, in the order they are added.
enum PropRectChild { PROP_CHILD_ALL = 0, PROP_CHILD_LEFT, PROP_CHILD_TOP, PROP_CHILD_RIGHT, PROP_CHILD_BOTTOM };
extern const char* const PROP_RECT_CHILD_NAMES[5]; // "All", "Left", "Top", "Right", "Bottom"

// A child edited to nValue: "All" sets the four sides; a side sets itself
// and makes "All" 0 (nAll is the "All" child's number, changed here).
void PropRectChildChanged(PropRect& rc, int& nAll, int nChild, int nValue);
// The number a side child shows.
int PropRectSide(const PropRect& rc, int nChild);

// One up-down step: value + delta limited to [lo, hi] (upper bound first).
int PropSpinStep(int nValue, int nDelta, int nLo, int nHi);
// The range of the up-down control and of the slider; the number items
// themselves take any number.
constexpr int PROP_NUMBER_CONTROL_MIN = 0;
constexpr int PROP_NUMBER_CONTROL_MAX = 100;

// Text typed into a number item -> number, as the standard conversion reads
// it: leading blanks and a sign accepted, reading stops at the first other
// character ("12ab" gives 12, "abc" gives 0); limited to the int range.
int PropTextToNumber(const std::string& text);

// The character the upper-case edit inserts for a typed one (its upper-case
// form; characters without one come back unchanged).
wchar_t PropUpperChar(wchar_t ch);

// Geometry of the in-place windows (pixels).
struct PropBox {
    int x = 0, y = 0, w = 0, h = 0;
    bool operator==(const PropBox& o) const { return x == o.x && y == o.y && w == o.w && h == o.h; }
};
// Value area of the check-box item: 17 px in from the left.
PropBox PropCheckValueRect(const PropBox& value);
// The check box itself: the 15 px left of the value area.
PropBox PropCheckBoxRect(const PropBox& value);
// Value area of the up-down item: its right edge 17 px in.
PropBox PropSpinValueRect(const PropBox& value);
// The up-down control: the rightmost 15 px of the row.
PropBox PropSpinButtonRect(const PropBox& row);
// The toggle button: the whole row moved right by 14 px per indent level and
// its bottom 1 px up (full row), or the value area.
PropBox PropButtonRect(bool bFullRow, const PropBox& row, const PropBox& value, int nIndent);
// The slider: 2 px after the width of "XXX" from the left of the value area;
// false when no room is left.
bool PropSliderRect(const PropBox& value, int nTextWidth, PropBox& out);
// The slider's track runs from PROP_SLIDER_PAD in from the left of the
// slider box to PROP_SLIDER_PAD in from its right; the thumb's middle for a
// position (limited to 0..100), and the position for a point on the track.
constexpr int PROP_SLIDER_PAD = 6;
int PropSliderThumbX(const PropBox& slider, int nPos);
int PropSliderPosAt(const PropBox& slider, int x);

// The colour drop-down's cells: PROP_PALETTE_COLS columns of
// PROP_PALETTE_CELL px squares, PROP_PALETTE_MARGIN px in from the
// drop-down's left and top edges, in the order of PROP_COLOR_PALETTE.
constexpr int PROP_PALETTE_COUNT = 40;
constexpr int PROP_PALETTE_COLS = 8;
constexpr int PROP_PALETTE_CELL = 18;
constexpr int PROP_PALETTE_MARGIN = 4;
extern const PropRGB PROP_COLOR_PALETTE[PROP_PALETTE_COUNT];
PropBox PropPaletteCell(int nIndex);
// The cell under a point, or -1.
int PropPaletteCellAt(int x, int y);

#endif

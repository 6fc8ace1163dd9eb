#include "PropItemRules.h"

#include <cstdio>
#include <cstdlib>
#include <cwctype>

const char* const PROP_RECT_CHILD_NAMES[5] = {"All", "Left", "Top", "Right", "Bottom"};

std::string PropColorToText(const PropRGB& c)
{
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
    long long v = static_cast<long long>(nValue) + nDelta;
    if (v > nHi)
        v = nHi;
    if (v < nLo)
        v = nLo;
    return static_cast<int>(v);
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
    return PropBox{v.x - 15, v.y, 15, v.h};
}

PropBox PropSpinValueRect(const PropBox& v)
{
    return PropBox{v.x, v.y, v.w - 17, v.h};
}

PropBox PropSpinButtonRect(const PropBox& row)
{
    return PropBox{row.x + row.w - 15, row.y, 15, row.h};
}

PropBox PropButtonRect(bool bFullRow, const PropBox& row, const PropBox& value, int nIndent)
{
    if (!bFullRow)
        return value;
    const int dx = 14 * nIndent;
    return PropBox{row.x + dx, row.y, row.w - dx, row.h - 1};
}

bool PropSliderRect(const PropBox& v, int nTextWidth, PropBox& out)
{
    const int dx = nTextWidth + 2;
    if (dx >= v.w)
        return false;
    out = PropBox{v.x + dx, v.y, v.w - dx, v.h};
    return true;
}

/*
 * Implements the fixed-length hexadecimal box. MaskEditRepair forces any text into exactly nDigits
 * upper-case digits. MaskEditChar repairs the text first, then inserts one digit at the selection
 * start. CMaskEditRule maps these to EditOutcome; Delete goes through the base Removed, which
 * calls the overriding Normalize, so the repair refills the emptied place with "0".
 */
#include "MaskEdit.h"

#include <algorithm>

namespace {

bool IsHexDigit(wchar_t c)
{
    return (c >= L'0' && c <= L'9') || (c >= L'A' && c <= L'F') || (c >= L'a' && c <= L'f');
}

wchar_t Upper(wchar_t c)
{
    // Only a-f are raised, and every other character passes unchanged.
    return (c >= L'a' && c <= L'f') ? static_cast<wchar_t>(c - L'a' + L'A') : c;
}

int Clamp(int v, int lo, int hi)
{
    return std::max(lo, std::min(v, hi));
}

} // namespace

std::wstring MaskEditCleanHex(const std::wstring& text)
{
    std::wstring out;
    out.reserve(text.size());
    for (wchar_t c : text)
        if (IsHexDigit(c))
            out.push_back(Upper(c));
    return out;
}

MaskEditResult MaskEditRepair(const std::wstring& text, int nSelStart, int nDigits)
{
    // An nDigits below 1 is treated as 1.
    if (nDigits < 1)
        nDigits = 1;
    const size_t n = static_cast<size_t>(nDigits);

    bool wellFormed = text.size() == n;
    for (size_t i = 0; wellFormed && i < text.size(); ++i)
        wellFormed = IsHexDigit(text[i]) && Upper(text[i]) == text[i];
    if (wellFormed)
        return MaskEditResult{false, text, Clamp(nSelStart, 0, nDigits)};

    // The caret counts the kept digits before nSelStart; e.g. "1g2" with nSelStart 2 and nDigits 4
    // becomes "1200" with the caret at 1.
    const int start = Clamp(nSelStart, 0, static_cast<int>(text.size()));
    std::wstring out;
    out.reserve(text.size());
    int caret = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (!IsHexDigit(text[i]))
            continue;
        out.push_back(Upper(text[i]));
        if (static_cast<int>(i) < start)
            ++caret;
    }
    // A short result is padded with "0", and a long one keeps its first nDigits digits.
    if (out.size() < n)
        out.append(n - out.size(), L'0');
    else
        out.resize(n);
    return MaskEditResult{true, out, Clamp(caret, 0, nDigits)};
}

MaskEditResult MaskEditChar(const std::wstring& text, int nSelStart, int nSelEnd, int key, int nDigits)
{
    const MaskEditResult none{false, text, nSelStart};
    // Backspace, keys outside ASCII and keys that are not hex digits are refused, and so are left
    // to the caller.
    if (key == 8 || key < 0 || key > 0x7F || !IsHexDigit(static_cast<wchar_t>(key)))
        return none;
    if (nDigits < 1)
        nDigits = 1;
    // A caret at or past the last digit cannot take one; e.g. nDigits 2 with nSelStart 2 is
    // refused.
    if (nSelStart < 0 || nSelStart >= nDigits || nSelEnd < nSelStart)
        return none;

    // Typing works on a text of exactly nDigits digits.
    std::wstring cur = MaskEditRepair(text, nSelStart, nDigits).text;
    const size_t n = static_cast<size_t>(nDigits);
    const size_t start = static_cast<size_t>(nSelStart);
    const size_t end = std::min(static_cast<size_t>(nSelEnd), n);
    const wchar_t c = Upper(static_cast<wchar_t>(key));

    std::wstring out = cur.substr(0, start);
    out.push_back(c);
    if (end == start) {
        // For example, "AB" with the caret at 0 and 'c' typed becomes "CAB", which is cut to "CA"
        // with the caret at 1.
        out.append(cur, start, std::wstring::npos); // the rest moves one place right
    } else {
        // For example, "1234" with selection 1..3 and '5' typed becomes "154", which is padded to
        // "1540".
        out.append(cur, end, std::wstring::npos); // selected digits go
    }
    if (out.size() < n)
        out.append(n - out.size(), L'0');
    out.resize(n);
    return MaskEditResult{true, out, nSelStart + 1};
}

namespace {

EditOutcome Outcome(const MaskEditResult& r)
{
    return EditOutcome{r.bChanged, r.text, r.nCaret};
}

} // namespace

EditOutcome CMaskEditRule::Type(const EditState& s, int key) const
{
    if (key == EDIT_KEY_DELETE)
        return Removed(s, key);
    return Outcome(MaskEditChar(s.text, s.nFrom, s.nTo, key, m_nDigits));
}

EditOutcome CMaskEditRule::Normalize(const std::wstring& text, int nCaret) const
{
    MaskEditResult r = MaskEditRepair(text, nCaret, m_nDigits);
    // Forced true, because MaskEditRepair's false only means that no repair was needed, not that
    // the text was refused.
    r.bChanged = true;
    return Outcome(r);
}

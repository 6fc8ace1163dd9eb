/*
 * Implements the hexadecimal mask and the two edit rules built on it. Each CHexMask action first
 * passes the text through Fit and orders and clamps the selection with Range. It then writes
 * digits or placeholders into positions, using Cleared for the given-back positions, so characters
 * never shift. CHexMaskRule sends Backspace and Delete keys and every other key to the matching
 * mask action, and converts each HexMaskEdit into an EditOutcome. CNumberRule works on plain text
 * instead, splicing digits over the selection.
 */
#include "HexMask.h"

#include <algorithm>
#include <utility>

namespace {

bool IsHex(wchar_t c)
{
    return (c >= L'0' && c <= L'9') || (c >= L'A' && c <= L'F') || (c >= L'a' && c <= L'f');
}

wchar_t UpperHex(wchar_t c)
{
    return (c >= L'a' && c <= L'f') ? static_cast<wchar_t>(c - L'a' + L'A') : c;
}

} // namespace

CHexMask::CHexMask(std::wstring strMask) : m_strMask(std::move(strMask))
{
}

CHexMask CHexMask::Groups(int nGroups)
{
    std::wstring mask;
    // Zero or a negative count gives the single group "HH"; 3 gives "HH HH HH", eight characters
    // long.
    for (int i = 0; i < std::max(nGroups, 1); ++i)
        mask += i == 0 ? L"HH" : L" HH";
    return CHexMask(mask);
}

bool CHexMask::IsPosition(int nPos) const
{
    return nPos >= 0 && nPos < GetLength() && m_strMask[static_cast<size_t>(nPos)] == L'H';
}

int CHexMask::NextPosition(int nFrom) const
{
    for (int p = std::max(nFrom, 0); p < GetLength(); ++p)
        if (IsPosition(p))
            return p;
    return -1;
}

int CHexMask::CaretAfter(int nPos) const
{
    const int next = NextPosition(nPos + 1);
    // After the last position the caret goes to the end: in "HH HH", CaretAfter(4) is 5.
    return next < 0 ? GetLength() : next;
}

std::wstring CHexMask::Fit(const std::wstring& text) const
{
    std::wstring out = m_strMask;
    size_t src = 0;
    for (int p = 0; p < GetLength(); ++p) {
        if (!IsPosition(p))
            continue;
        // Characters that are neither hex digits nor placeholders are skipped, and a placeholder
        // holds its position. Digits beyond the last position are dropped. On "HH HH", "3c-0_"
        // fits as "3C 0_".
        while (src < text.size() && !IsHex(text[src]) && text[src] != PLACEHOLDER)
            ++src;
        out[static_cast<size_t>(p)] = src < text.size() ? UpperHex(text[src++]) : PLACEHOLDER;
    }
    return out;
}

std::wstring CHexMask::Cleared(const std::wstring& text, int nFrom, int nTo) const
{
    std::wstring out = text;
    // The range is clamped to the mask, and only positions change, so blanks stay where they are.
    for (int p = std::max(nFrom, 0); p < std::min(nTo, GetLength()); ++p)
        if (IsPosition(p))
            out[static_cast<size_t>(p)] = PLACEHOLDER;
    return out;
}

namespace {

// The selection ordered and within the text.
std::pair<int, int> Range(int nFrom, int nTo, int nLength)
{
    if (nTo < nFrom)
        std::swap(nFrom, nTo);
    // Swapped and clamped ends: Range(5, 2, 3) gives {2, 3}.
    return {std::max(0, std::min(nFrom, nLength)), std::max(0, std::min(nTo, nLength))};
}

} // namespace

HexMaskEdit CHexMask::Type(const std::wstring& text, int nFrom, int nTo, int key) const
{
    const std::wstring cur = Fit(text);
    const auto sel = Range(nFrom, nTo, GetLength());
    // Keys above 0x7F are refused before the cast to wchar_t, so a large key value cannot narrow
    // into a digit.
    if (key < 0 || key > 0x7F || !IsHex(static_cast<wchar_t>(key)))
        return HexMaskEdit{false, cur, sel.first};
    const int p = NextPosition(sel.first);
    if (p < 0)
        return HexMaskEdit{false, cur, sel.first};
    // The selection is cleared before the digit lands. Typing '1' over all of "AB CD" gives "1_
    // __" with the caret at 1.
    std::wstring out = Cleared(cur, sel.first, sel.second);
    out[static_cast<size_t>(p)] = UpperHex(static_cast<wchar_t>(key));
    return HexMaskEdit{true, out, CaretAfter(p)};
}

HexMaskEdit CHexMask::Backspace(const std::wstring& text, int nFrom, int nTo) const
{
    const std::wstring cur = Fit(text);
    const auto sel = Range(nFrom, nTo, GetLength());
    if (sel.first < sel.second)
        return HexMaskEdit{true, Cleared(cur, sel.first, sel.second), sel.first};
    // The scan steps back over blanks. A caret at 3 in "AB CD" clears position 1, giving "A_ CD"
    // with the caret at 1.
    for (int p = sel.first - 1; p >= 0; --p) {
        if (IsPosition(p))
            return HexMaskEdit{true, Cleared(cur, p, p + 1), p};
    }
    return HexMaskEdit{false, cur, sel.first};
}

HexMaskEdit CHexMask::Delete(const std::wstring& text, int nFrom, int nTo) const
{
    const std::wstring cur = Fit(text);
    const auto sel = Range(nFrom, nTo, GetLength());
    if (sel.first < sel.second)
        return HexMaskEdit{true, Cleared(cur, sel.first, sel.second), sel.first};
    // A caret on a blank clears the next position. At 2 in "AB CD" the result is "AB _D" with the
    // caret at 4.
    const int p = NextPosition(sel.first);
    if (p < 0)
        return HexMaskEdit{false, cur, sel.first};
    return HexMaskEdit{true, Cleared(cur, p, p + 1), CaretAfter(p)};
}

HexMaskEdit CHexMask::Paste(const std::wstring& text, int nFrom, int nTo, const std::wstring& pasted) const
{
    const std::wstring cur = Fit(text);
    const auto sel = Range(nFrom, nTo, GetLength());
    const bool bBlanks = HasBlanks();
    std::wstring digits;
    // All digits are gathered before anything is written, so a refused paste leaves the text and
    // caret untouched. Blanks pass only when the mask has several groups.
    for (wchar_t c : EditPasteText(pasted, true)) {
        if (IsHex(c))
            digits += UpperHex(c);
        else if (!(bBlanks && IsEditBlank(c)))
            return HexMaskEdit{false, cur, sel.first};
    }
    int p = NextPosition(sel.first);
    if (digits.empty() || p < 0)
        return HexMaskEdit{false, cur, sel.first};
    std::wstring out = Cleared(cur, sel.first, sel.second);
    int caret = p;
    for (wchar_t digit : digits) {
        // Overflow is found while writing, and the partly filled text is dropped in favour of the
        // fitted original.
        if (p < 0) // more digits than positions left
            return HexMaskEdit{false, cur, sel.first};
        out[static_cast<size_t>(p)] = digit;
        // The caret ends after the last digit written, not at the next free position.
        caret = CaretAfter(p);
        p = NextPosition(p + 1);
    }
    return HexMaskEdit{true, out, caret};
}

HexMaskEdit CHexMask::Change(const std::wstring& before, const std::wstring& after, int nCaretAfter) const
{
    const std::wstring cur = Fit(before);
    // If the entry's text already equals the fitted text, nothing changed, and the caret is only
    // clamped.
    if (after == cur)
        return HexMaskEdit{false, cur, std::max(0, std::min(nCaretAfter, GetLength()))};
    const EditStretch st = EditChangedStretch(cur, after, nCaretAfter);
    const int from = st.nFrom;
    // A pure removal gives its positions back to the placeholder. Any insertion is handled as a
    // paste over the removed stretch.
    HexMaskEdit r = st.inserted.empty() ? HexMaskEdit{true, Cleared(cur, from, st.nTo), from}
                                        : Paste(cur, from, st.nTo, st.inserted);
    // This is reported as changed so the caller writes the earlier text back over whatever the
    // entry did.
    if (!r.bChanged)
        r = HexMaskEdit{true, cur, from}; // back to the text as it was
    return r;
}

namespace {

EditOutcome Outcome(const HexMaskEdit& r)
{
    return EditOutcome{r.bChanged, r.text, r.nCaret};
}

bool AllDigits(const std::wstring& text)
{
    return std::all_of(text.begin(), text.end(), [](wchar_t c) { return c >= L'0' && c <= L'9'; });
}

} // namespace

EditOutcome CHexMaskRule::Type(const EditState& s, int key) const
{
    if (key == EDIT_KEY_BACKSPACE)
        return Outcome(m_mask.Backspace(s.text, s.nFrom, s.nTo));
    if (key == EDIT_KEY_DELETE)
        return Outcome(m_mask.Delete(s.text, s.nFrom, s.nTo));
    return Outcome(m_mask.Type(s.text, s.nFrom, s.nTo, key));
}

EditOutcome CHexMaskRule::Paste(const EditState& s, const std::wstring& pasted) const
{
    return Outcome(m_mask.Paste(s.text, s.nFrom, s.nTo, pasted));
}

EditOutcome CHexMaskRule::Normalize(const std::wstring& text, int nCaret) const
{
    // The result always counts as changed and carries the fitted text, with the caret clamped to
    // the mask.
    return EditOutcome{true, m_mask.Fit(text), std::max(0, std::min(nCaret, m_mask.GetLength()))};
}

bool CHexMaskRule::TakesBlanks() const
{
    return m_mask.HasBlanks();
}

EditOutcome CHexMaskRule::Change(const std::wstring& before, const std::wstring& after, int nCaretAfter) const
{
    return Outcome(m_mask.Change(before, after, nCaretAfter));
}

EditOutcome CNumberRule::Type(const EditState& s, int key) const
{
    if (key == EDIT_KEY_BACKSPACE || key == EDIT_KEY_DELETE)
        return Removed(s, key);
    // The caret goes to the start of the selection, whichever way it was made.
    if (key < '0' || key > '9')
        return EditOutcome{false, s.text, std::min(s.nFrom, s.nTo)};
    // A typed digit takes the paste path, so replacing a selection works the same for both.
    return Paste(s, std::wstring(1, static_cast<wchar_t>(key)));
}

EditOutcome CNumberRule::Paste(const EditState& s, const std::wstring& pasted) const
{
    const int len = static_cast<int>(s.text.size());
    const int from = std::max(0, std::min(std::min(s.nFrom, s.nTo), len));
    // The ends are ordered and clamped, so to is never below from.
    const int to = std::max(from, std::min(std::max(s.nFrom, s.nTo), len));
    const std::wstring digits = EditPasteText(pasted, false);
    // Passing false means blanks inside the pasted text are not taken, so "1 2" fails the
    // all-digits check.
    if (digits.empty() || !AllDigits(digits))
        return EditOutcome{false, s.text, from};
    const std::wstring out = s.text.substr(0, static_cast<size_t>(from)) + digits + s.text.substr(static_cast<size_t>(to));
    // The caret lands after the inserted digits. Pasting "34" over [1,2) of "12" gives "134" with
    // the caret at 3.
    return EditOutcome{true, out, from + static_cast<int>(digits.size())};
}

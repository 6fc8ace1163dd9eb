/*
 * Holds the typing rules of the three field edits as pure string functions and adapts them to
 * CEditRule. A key first passes a per-kind filter, which swallows it or names the selection it
 * replaces. LinEditInsert then applies it, and the per-kind normalisation puts the result back
 * into the finished form; LinEditTypeChar chains the three steps. CLinEditRule narrows the
 * control's wide text to ASCII, runs the chain and widens the result, refusing whatever the filter
 * swallows.
 */
#include "LINEditRules.h"

#include <algorithm>

bool IsLinHexDigit(int ch)
{
    return (ch >= '0' && ch <= '9') || (ch >= 'A' && ch <= 'F') || (ch >= 'a' && ch <= 'f');
}

namespace {

// A default LinCharAction has bPass false.
LinCharAction Swallow()
{
    return LinCharAction{};
}

LinCharAction Pass(int s, int e)
{
    return LinCharAction{true, s, e};
}

// Clamp(30, 0, 23) gives 23; Clamp(-1, 0, 23) gives 0.
int Clamp(int v, int lo, int hi)
{
    return std::max(lo, std::min(v, hi));
}

} // namespace

LinCharAction LinIdEditChar(const std::string&, int selStart, int selEnd, int ch)
{
    if (ch == LIN_KEY_BACKSPACE)
        return Pass(selStart, selEnd);
    // There is no length check, because normalisation cuts back to two. Typing 'A' at 0 in "01"
    // gives "A01", which becomes "A0" with the caret at 1.
    if (IsLinHexDigit(ch) && selStart < LIN_ID_TEXT_LEN)
        return Pass(selStart, selEnd);
    return Swallow();
}

LinCharAction LinDlcEditChar(const std::string&, int selStart, int selEnd, int ch)
{
    // There is no position or length limit and no normalisation for this kind, so typing '8' after
    // "8" gives "88".
    if (ch == LIN_KEY_BACKSPACE || (ch >= '0' && ch <= '8'))
        return Pass(selStart, selEnd);
    return Swallow();
}

LinCharAction LinDataEditChar(const std::string&, int s, int e, int ch)
{
    const bool bBack = ch == LIN_KEY_BACKSPACE;
    if (!bBack && !IsLinHexDigit(ch))
        return Swallow();
    // Position 23 is the end of the finished text: only backspace passes there.
    if (s >= LIN_DATA_TEXT_LEN)
        return bBack ? Pass(s, e) : Swallow();
    if (bBack) {
        // Just after a separator: delete the digit before it.
        if (s > 0 && s % 3 == 0 && s == e)
            return Pass(s - 1, s - 1);
        return Pass(s, e);
    }
    // Just before a separator: the digit goes after it.
    if (s > 0 && (s + 1) % 3 == 0)
        return Pass(s + 1, std::max(e, s + 1));
    return Pass(s, e);
}

LinEditText LinEditInsert(const std::string& text, int selStart, int selEnd, int ch)
{
    const int len = static_cast<int>(text.size());
    // Reversed or out-of-range bounds are put in order and limited: (5, 2) on a 4-character text
    // gives s=2, e=4.
    int s = Clamp(std::min(selStart, selEnd), 0, len);
    int e = Clamp(std::max(selStart, selEnd), 0, len);
    LinEditText r;
    if (ch == LIN_KEY_BACKSPACE) {
        if (s == e) {
            // Backspace at 0 with no selection changes nothing.
            if (s == 0)
                return LinEditText{text, 0};
            --s;
        }
        r.text = text.substr(0, s) + text.substr(e);
        r.caret = s;
        return r;
    }
    r.text = text.substr(0, s) + static_cast<char>(ch) + text.substr(e);
    r.caret = s + 1;
    return r;
}

LinEditText LinIdNormalize(const std::string& text, int caret)
{
    // Fast path: a well-formed identifier keeps the caret exactly as given, without clamping.
    if (text.size() == LIN_ID_TEXT_LEN && IsLinHexDigit(text[0]) && IsLinHexDigit(text[1]))
        return LinEditText{text, caret};
    std::string digits;
    for (char c : text)
        if (IsLinHexDigit(static_cast<unsigned char>(c)))
            digits.push_back(c);
    // Pads with '0' or cuts: "5" gives "50", "A01" gives "A0".
    digits.resize(LIN_ID_TEXT_LEN, '0');
    return LinEditText{digits, Clamp(caret, 0, LIN_ID_TEXT_LEN)};
}

bool IsLinDataCanonical(const std::string& text)
{
    if (text.size() != LIN_DATA_TEXT_LEN)
        return false;
    for (int i = 0; i < LIN_DATA_TEXT_LEN; ++i) {
        const int c = static_cast<unsigned char>(text[i]);
        // Positions 2, 5, ... 20 must be blanks, and all others hexadecimal digits.
        if (i % 3 == 2 ? c != ' ' : !IsLinHexDigit(c))
            return false;
    }
    return true;
}

LinEditText LinDataNormalize(const std::string& text, int caret)
{
    if (IsLinDataCanonical(text))
        return LinEditText{text, caret};
    std::string digits;
    for (char c : text)
        if (IsLinHexDigit(static_cast<unsigned char>(c)))
            digits.push_back(c);
    digits.resize(16, '0');
    std::string out;
    for (int i = 0; i < 8; ++i) {
        if (i > 0)
            out.push_back(' ');
        // Eight two-digit groups and seven blanks make the 23 characters.
        out.append(digits, i * 2, 2);
    }
    return LinEditText{out, Clamp(caret, 0, LIN_DATA_TEXT_LEN)};
}

LinEditText LinEditNormalize(LinEditKind kind, const std::string& text, int caret)
{
    switch (kind) {
    case LinEditKind::Id:
        return LinIdNormalize(text, caret);
    case LinEditKind::Data:
        return LinDataNormalize(text, caret);
    default:
        return LinEditText{text, caret};
    }
}

bool LinEditTypeChar(LinEditKind kind, const std::string& text, int selStart, int selEnd, int ch,
                     LinEditText& out)
{
    LinCharAction a;
    switch (kind) {
    case LinEditKind::Id:
        a = LinIdEditChar(text, selStart, selEnd, ch);
        break;
    case LinEditKind::Dlc:
        a = LinDlcEditChar(text, selStart, selEnd, ch);
        break;
    case LinEditKind::Data:
        a = LinDataEditChar(text, selStart, selEnd, ch);
        break;
    }
    if (!a.bPass)
        return false;
    // Uses the selection the filter may have moved, not the caller's.
    const LinEditText typed = LinEditInsert(text, a.selStart, a.selEnd, ch);
    out = LinEditNormalize(kind, typed.text, typed.caret);
    return true;
}

namespace {

// The edits' texts are ASCII; anything else becomes a character that no
// rule takes.
std::string Narrow(const std::wstring& text)
{
    std::string out;
    out.reserve(text.size());
    for (wchar_t c : text)
        out.push_back(c >= 0 && c < 0x80 ? static_cast<char>(c) : '?');
    return out;
}

std::wstring Widen(const std::string& text)
{
    return std::wstring(text.begin(), text.end());
}

EditOutcome Taken(const LinEditText& t)
{
    return EditOutcome{true, Widen(t.text), t.caret};
}

} // namespace

EditOutcome CLinEditRule::Type(const EditState& s, int key) const
{
    // A refusal keeps the text and puts the caret at the selection start.
    const EditOutcome refused{false, s.text, std::min(s.nFrom, s.nTo)};
    if (key == EDIT_KEY_DELETE)
        return Removed(s, key);
    // Keys outside 1 to 0x7F are refused before the text is narrowed.
    if (key <= 0 || key >= 0x80)
        return refused;
    const std::string text = Narrow(s.text);
    // The length kind has no normalisation, so this gives the same result as LinEditTypeChar
    // would.
    if (m_kind == LinEditKind::Dlc) {
        const LinCharAction a = LinDlcEditChar(text, s.nFrom, s.nTo, key);
        return a.bPass ? Taken(LinEditInsert(text, a.selStart, a.selEnd, key)) : refused;
    }
    LinEditText out;
    if (!LinEditTypeChar(m_kind, text, s.nFrom, s.nTo, key, out))
        return refused;
    return Taken(out);
}

EditOutcome CLinEditRule::Normalize(const std::wstring& text, int nCaret) const
{
    EditOutcome r = Taken(LinEditNormalize(m_kind, Narrow(text), nCaret));
    // The normalisation fast paths keep the given caret, so it is limited here: caret 30 on
    // finished data becomes 23.
    r.nCaret = Clamp(r.nCaret, 0, static_cast<int>(r.text.size()));
    return r;
}

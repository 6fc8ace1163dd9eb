/*
 * Implements the window-independent edit rules and the keeper that sits between them and the
 * entry. A paste is trimmed, stripped of "0x" in hex fields, then typed one character at a time
 * through the rule's Type. A change the entry made by itself is reduced by EditChangedStretch to
 * one replaced range: a pure removal is normalized, and inserted characters are pasted over the
 * range. CEditKeeper keeps the last decided state in m_shown; Type, Paste and Changed each decide
 * against it and store their result through Keep, so a refusal returns the earlier state.
 */
#include "EditRule.h"

#include <algorithm>
#include <utility>

namespace {

int Clamp(int v, int lo, int hi)
{
    return std::max(lo, std::min(v, hi));
}

// The selection ordered and within the text.
std::pair<int, int> Range(const EditState& s)
{
    const int len = static_cast<int>(s.text.size());
    // A selection made right to left is put in order and clamped; e.g. nFrom 5, nTo 2 on a
    // 3-character text gives {2, 3}.
    const int a = Clamp(std::min(s.nFrom, s.nTo), 0, len);
    const int b = Clamp(std::max(s.nFrom, s.nTo), 0, len);
    return {a, b};
}

bool IsAsciiHex(wchar_t c)
{
    return (c >= L'0' && c <= L'9') || (c >= L'A' && c <= L'F') || (c >= L'a' && c <= L'f');
}

} // namespace

bool IsEditBlank(wchar_t c)
{
    return c == L' ' || c == L'\t' || c == L'\r' || c == L'\n';
}

std::wstring EditPasteText(const std::wstring& pasted, bool bHex)
{
    size_t a = 0, b = pasted.size();
    while (a < b && IsEditBlank(pasted[a]))
        ++a;
    while (b > a && IsEditBlank(pasted[b - 1]))
        --b;
    const std::wstring text = pasted.substr(a, b - a);
    if (!bHex)
        return text;
    std::wstring out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        // "0x" at the start of a word, before a hexadecimal digit.
        const bool bWordStart = i == 0 || IsEditBlank(text[i - 1]);
        // The prefix is dropped only when a hex digit follows it, so a trailing "0x" or "0xZ" is
        // kept as written.
        if (bWordStart && text[i] == L'0' && i + 2 < text.size() && (text[i + 1] == L'x' || text[i + 1] == L'X') &&
            IsAsciiHex(text[i + 2])) {
            // This step passes the '0' and the loop's own step passes the 'x', so "0x3C" yields
            // "3C".
            ++i;
            continue;
        }
        out.push_back(text[i]);
    }
    return out;
}

EditOutcome CEditRule::Paste(const EditState& s, const std::wstring& pasted) const
{
    // On refusal the text stays as it was, with the caret at the selection's start.
    const EditOutcome refused{false, s.text, Range(s).first};
    EditState cur = s;
    bool bTyped = false;
    for (wchar_t c : EditPasteText(pasted, IsHex())) {
        // Blanks are skipped only in fields that take blanks; anywhere else they go to Type, which
        // may refuse the whole paste.
        if (IsEditBlank(c) && TakesBlanks())
            continue;
        const EditOutcome r = Type(cur, static_cast<int>(c));
        if (!r.bTaken)
            return refused;
        bTyped = true;
        // Each next character is typed at the caret the last one left, with no selection, so only
        // the first replaces the selection.
        cur = EditState{r.text, r.nCaret, r.nCaret};
    }
    // A paste that is empty after trimming, or holds only skipped blanks, is refused rather than
    // taken.
    if (!bTyped)
        return refused;
    return EditOutcome{true, cur.text, cur.nFrom};
}

EditOutcome CEditRule::Normalize(const std::wstring& text, int nCaret) const
{
    return EditOutcome{true, text, Clamp(nCaret, 0, static_cast<int>(text.size()))};
}

EditOutcome CEditRule::Removed(const EditState& s, int key) const
{
    auto [from, to] = Range(s);
    if (from == to) {
        if (key == EDIT_KEY_BACKSPACE && from > 0)
            --from;
        else if (key == EDIT_KEY_DELETE && to < static_cast<int>(s.text.size()))
            ++to;
        else
            return EditOutcome{false, s.text, from};
    }
    // For example, "abc" with the caret at 1 and Backspace gives from 0 and to 1, so the text
    // becomes "bc" with the caret at 0.
    const std::wstring out = s.text.substr(0, static_cast<size_t>(from)) + s.text.substr(static_cast<size_t>(to));
    return Normalize(out, from);
}

EditStretch EditChangedStretch(const std::wstring& before, const std::wstring& after, int nCaretAfter)
{
    // Between the common start (not past the caret) and the common end.
    const size_t limit = static_cast<size_t>(std::max(nCaretAfter, 0));
    size_t head = 0;
    // Capping head at the caret picks which equal character went: "aa" becoming "a" with the caret
    // at 0 gives head 0 and tail 1, so [0, 1) was removed.
    while (head < limit && head < before.size() && head < after.size() && before[head] == after[head])
        ++head;
    size_t tail = 0;
    // Both bounds subtract head, so the common start and the common end never overlap.
    while (tail < before.size() - head && tail < after.size() - head &&
           before[before.size() - 1 - tail] == after[after.size() - 1 - tail])
        ++tail;
    return EditStretch{static_cast<int>(head), static_cast<int>(before.size() - tail),
                       after.substr(head, after.size() - tail - head)};
}

EditOutcome CEditRule::Change(const std::wstring& before, const std::wstring& after, int nCaretAfter) const
{
    // Identical text is refused, and the caret is clamped to it.
    if (after == before)
        return EditOutcome{false, before, Clamp(nCaretAfter, 0, static_cast<int>(before.size()))};
    const EditStretch st = EditChangedStretch(before, after, nCaretAfter);
    if (st.inserted.empty()) {
        const std::wstring out = before.substr(0, static_cast<size_t>(st.nFrom)) + before.substr(static_cast<size_t>(st.nTo));
        return Normalize(out, st.nFrom);
    }
    // The inserted characters pass the same checks as a paste over the removed range.
    return Paste(EditState{before, st.nFrom, st.nTo}, st.inserted);
}

CEditKeeper::CEditKeeper(std::unique_ptr<CEditRule> rule) : m_rule(std::move(rule))
{
}

EditState CEditKeeper::Keep(const EditState& s)
{
    m_shown = s;
    return s;
}

EditState CEditKeeper::Type(const EditState& now, int key)
{
    // The entry took something out for the character: decide on what was
    // shown when the key went down.
    const EditState base = now.text == m_shown.text ? now : m_shown;
    EditOutcome r = m_rule->Type(base, key);
    // On refusal, base is kept and returned, which puts back any selection the entry already took
    // out.
    if (!r.bTaken)
        return Keep(base);
    // For a plain text, the character is also tried on the entry's current text, and that result
    // is used when taken; otherwise the result on base stands.
    if (m_rule->IsPlainText() && now.text != base.text) {
        // Where the entry puts it (an overwriting entry replaces).
        const EditOutcome atEntry = m_rule->Type(now, key);
        if (atEntry.bTaken)
            r = atEntry;
    }
    return Keep(EditState{r.text, r.nCaret, r.nCaret});
}

EditState CEditKeeper::Paste(const EditState& now, const std::wstring& pasted)
{
    const EditOutcome r = m_rule->Paste(now, pasted);
    if (!r.bTaken)
        return Keep(now);
    return Keep(EditState{r.text, r.nCaret, r.nCaret});
}

EditState CEditKeeper::Changed(const EditState& now)
{
    // When the text is unchanged there is nothing to decide, and only the selection is recorded.
    if (now.text == m_shown.text)
        return Keep(now);
    // now.nFrom serves as the caret the entry left.
    const EditOutcome r = m_rule->Change(m_shown.text, now.text, now.nFrom);
    if (!r.bTaken) {
        // Back to the text as it was, the caret where the change began.
        const int caret = Clamp(r.nCaret, 0, static_cast<int>(m_shown.text.size()));
        return Keep(EditState{m_shown.text, caret, caret});
    }
    return Keep(EditState{r.text, r.nCaret, r.nCaret});
}

// Rules of a hexadecimal mask edit, without a window. Each "H" of the mask
// ("HH", "HH HH HH HH HH HH HH HH") is a position for one hexadecimal digit;
// every other character of the mask stands where it is. A position not yet
// typed shows the placeholder "_". The text always has the mask's form:
// nothing ever moves from one position to another.
//
// Positions and carets are character indices of the text (0 = before the
// first character); a selection is [nFrom, nTo), a caret nFrom == nTo.
#ifndef TARVEL_SEND_HEXMASK_H
#define TARVEL_SEND_HEXMASK_H

#include <string>
#include <utility>

#include "EditRule.h"

// What an action makes of the text: bChanged false means the action is
// refused and nothing changes, not even the caret.
struct HexMaskEdit {
    bool bChanged;
    std::wstring text;
    int nCaret; // the caret afterwards, without selection
};

class CHexMask {
public:
    static constexpr wchar_t PLACEHOLDER = L'_';

    explicit CHexMask(std::wstring strMask);
    // The mask of nGroups groups of two digits separated by blanks.
    static CHexMask Groups(int nGroups);

    const std::wstring& GetMask() const { return m_strMask; }
    int GetLength() const { return static_cast<int>(m_strMask.size()); }
    bool IsPosition(int nPos) const;
    // The mask separates groups with blanks.
    bool HasBlanks() const { return m_strMask.find(L' ') != std::wstring::npos; }

    // A text of any form in the mask's form: its hexadecimal digits (upper
    // case) and placeholders fill the positions in order, the rest of the
    // text is ignored, positions left over show the placeholder.
    std::wstring Fit(const std::wstring& text) const;

    // A typed character: a hexadecimal digit takes the first position at or
    // after the caret (the selected positions are given back to the
    // placeholder first) and the caret moves on to the next position, past
    // the blanks, or to the end. Any other character, or a caret after the
    // last position, is refused.
    HexMaskEdit Type(const std::wstring& text, int nFrom, int nTo, int key) const;
    // Backspace gives the position before the caret back to the placeholder
    // and the caret moves onto it; Delete gives back the position at or
    // after the caret and the caret moves on past it. With a selection both
    // give back the selected positions and the caret goes to its start.
    HexMaskEdit Backspace(const std::wstring& text, int nFrom, int nTo) const;
    HexMaskEdit Delete(const std::wstring& text, int nFrom, int nTo) const;
    // Pasted text, read by EditPasteText ("0x3C" as "3C"): its digits take
    // the positions from the first one at or after the caret, one by one,
    // as if typed; blanks between them are skipped in a mask of several
    // groups, selected positions not reached go back to the placeholder. A
    // text holding any other character, more digits than positions from
    // the caret on, or no digit at all, is refused.
    HexMaskEdit Paste(const std::wstring& text, int nFrom, int nTo, const std::wstring& pasted) const;
    // A change the edit did not make itself (dropped text, a middle-click
    // paste, a cut, a selection the entry removed before a typed character
    // arrived): the characters that were removed count as a selection, the
    // characters inserted in their place as pasted over it. The change
    // starts at or before nCaretAfter, where the entry left its caret (this
    // tells which of two equal characters went). Whatever cannot be read
    // that way leaves the text as it was.
    HexMaskEdit Change(const std::wstring& before, const std::wstring& after, int nCaretAfter) const;

private:
    int NextPosition(int nFrom) const; // first position >= nFrom, or -1
    int CaretAfter(int nPos) const;    // next position after nPos, or the end
    std::wstring Cleared(const std::wstring& text, int nFrom, int nTo) const;

    std::wstring m_strMask;
};

// The mask as the rule of an edit (EditRule.h): Backspace and Delete give
// positions back to the placeholder, typed and pasted text as above, and a
// change the entry made by itself is read by Change.
class CHexMaskRule : public CEditRule {
public:
    explicit CHexMaskRule(CHexMask mask) : m_mask(std::move(mask)) {}
    const CHexMask& GetMask() const { return m_mask; }

    EditOutcome Type(const EditState& s, int key) const override;
    EditOutcome Paste(const EditState& s, const std::wstring& pasted) const override;
    EditOutcome Normalize(const std::wstring& text, int nCaret) const override;
    EditOutcome Change(const std::wstring& before, const std::wstring& after, int nCaretAfter) const override;
    bool IsHex() const override { return true; }
    bool TakesBlanks() const override;

private:
    CHexMask m_mask;
};

// The rule of the send dialog's number boxes: decimal digits only. A typed
// character other than a digit is refused, and so is a paste or a drop
// that would bring anything but digits (read by EditPasteText: the blanks
// at its ends go, "0x10" is refused).
class CNumberRule : public CEditRule {
public:
    bool IsPlainText() const override { return true; }
    EditOutcome Type(const EditState& s, int key) const override;
    EditOutcome Paste(const EditState& s, const std::wstring& pasted) const override;
};

#endif

// Rules of the fixed-length hexadecimal box, without a window: the text
// always holds exactly nDigits upper-case hexadecimal digits, a typed digit
// goes in at the caret and pushes the rest right (the last digit drops out).
#ifndef TARVEL_INTERFACECLASS_MASKEDIT_H
#define TARVEL_INTERFACECLASS_MASKEDIT_H

#include <string>

#include "EditRule.h"

struct MaskEditResult {
    bool bChanged;     // set the text and the caret; false: nothing changes
    std::wstring text; // the new text
    int nCaret;        // the new caret position (no selection)
};

// The ASCII hexadecimal digits of `text`, upper case, in order.
std::wstring MaskEditCleanHex(const std::wstring& text);

// Repair after any change of the text: characters other than ASCII
// hexadecimal digits are removed, letters become upper case, then the text
// is padded with "0" or cut to nDigits. The caret goes to nSelStart, counted
// in the kept characters before it. bChanged is false when the text already
// has the right form.
MaskEditResult MaskEditRepair(const std::wstring& text, int nSelStart, int nDigits);

// A typed character `key` with the selection nSelStart..nSelEnd: only "0"-"9",
// "A"-"F" and "a"-"f" change the text; backspace and everything else are
// dropped (bChanged false).
MaskEditResult MaskEditChar(const std::wstring& text, int nSelStart, int nSelEnd, int key, int nDigits);

// The box's rule for its edit (EditRule.h): typing as above, a paste typed
// digit by digit (taken whole or refused whole), Delete removes as the
// entry does and the repair fills up with "0".
class CMaskEditRule : public CEditRule {
public:
    explicit CMaskEditRule(int nDigits) : m_nDigits(nDigits) {}
    void SetDigits(int nDigits) { m_nDigits = nDigits; }
    int GetDigits() const { return m_nDigits; }

    EditOutcome Type(const EditState& s, int key) const override;
    bool IsHex() const override { return true; }
    EditOutcome Normalize(const std::wstring& text, int nCaret) const override;

private:
    int m_nDigits;
};

#endif

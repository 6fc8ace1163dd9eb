/*
 * Builds the box on a mask rule of DEFAULT_DIGITS digits with the caret at the front, and refits
 * the text whenever the digit count changes.
 */
#include "XTPControlMaskEdit.h"

#include "MaskEdit.h"

CXTPControlMaskEdit::CXTPControlMaskEdit(wxWindow* parent, wxWindowID id, const wxString& text, const wxPoint& pos,
                                         const wxSize& size, long style)
    : CRuleEdit(parent, id, std::make_unique<CMaskEditRule>(DEFAULT_DIGITS), text, pos, size, style)
{
    SetInsertionPoint(0);
}

CMaskEditRule& CXTPControlMaskEdit::MaskRule()
{
    return static_cast<CMaskEditRule&>(Rule());
}

int CXTPControlMaskEdit::GetDigits() const
{
    return static_cast<const CMaskEditRule&>(Rule()).GetDigits();
}

void CXTPControlMaskEdit::SetEditText(const wxString& text)
{
    ChangeValue(text);
    SetInsertionPoint(0);
}

void CXTPControlMaskEdit::SetDigits(int nDigits)
{
    // A count of zero or less is ignored, so rule and text stay as they were.
    if (nDigits > 0) {
        MaskRule().SetDigits(nDigits);
        Refit();
    }
}

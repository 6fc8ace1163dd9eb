/*
 * Builds the edit on CRuleEdit with a CHexMaskRule of nGroups groups, raised to at least one, and
 * sets its text only through the mask's Fit.
 */
#include "HexGroupEdit.h"

#include <algorithm>

CHexGroupEdit::CHexGroupEdit(wxWindow* parent, wxWindowID id, int nGroups, const wxString& text,
                             const wxPoint& pos, const wxSize& size)
    : CRuleEdit(parent, id, std::make_unique<CHexMaskRule>(CHexMask::Groups(std::max(nGroups, 1))), text, pos,
                size),
      m_nGroups(std::max(nGroups, 1))
{
}

void CHexGroupEdit::SetEditText(const wxString& text)
{
    const wxString fitted(Rule().Fit(text.ToStdWstring()));
    // Only a fitted text that differs is set, so an unchanged text raises no change for the owner.
    if (GetValue() != fitted)
        SetValue(fitted);
    SetInsertionPoint(0);
}

/*
 * Gives CRuleEdit a CNumberRule and empty starting text.
 */
#include "NumberEdit.h"

#include "HexMask.h"

CNumberEdit::CNumberEdit(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size)
    : CRuleEdit(parent, id, std::make_unique<CNumberRule>(), wxString(), pos, size)
{
}

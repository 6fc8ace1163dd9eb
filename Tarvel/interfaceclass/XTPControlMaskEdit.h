// Small box of a fixed number of hexadecimal digits (two for the ribbon's
// filter boxes): typed digits go in at the caret, the text never grows or
// shrinks, letters become upper case, and any other change is repaired at
// once; a paste is typed digit by digit ("0x3C" as "3C"), and a key or a
// paste the box does not take changes nothing (the rules themselves are in
// MaskEdit.h).
#ifndef TARVEL_INTERFACECLASS_XTPCONTROLMASKEDIT_H
#define TARVEL_INTERFACECLASS_XTPCONTROLMASKEDIT_H

#include <wx/wx.h>

#include "RuleEdit.h"

class CMaskEditRule;

class CXTPControlMaskEdit : public CRuleEdit {
public:
    enum { DEFAULT_DIGITS = 2 };

    CXTPControlMaskEdit(wxWindow* parent, wxWindowID id, const wxString& text,
                        const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxDefaultSize,
                        long style = 0);

    wxString GetEditText() const { return GetValue(); }
    // The text is repaired to the digit count at once.
    void SetEditText(const wxString& text);

    // Number of digits (greater than 0); the text is repaired to it.
    void SetDigits(int nDigits);
    int GetDigits() const;

private:
    CMaskEditRule& MaskRule();
};

#endif

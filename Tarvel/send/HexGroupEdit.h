// Mask edit of groups of two hexadecimal digits separated by blanks ("HH" or
// "HH HH HH HH HH HH HH HH"): a typed digit takes the position at the caret,
// Backspace and Delete give a position back to the placeholder "_", and the
// text never leaves the mask's form (the rules are CHexMask's). Typed,
// pasted and deleted text is placed by the edit itself, never by the entry,
// so the entry's overwrite mode changes nothing; a refused key or paste
// leaves text and selection as they were.
#ifndef TARVEL_SEND_HEXGROUPEDIT_H
#define TARVEL_SEND_HEXGROUPEDIT_H

#include "HexMask.h"
#include "RuleEdit.h"

class CHexGroupEdit : public CRuleEdit {
public:
    CHexGroupEdit(wxWindow* parent, wxWindowID id, int nGroups, const wxString& text,
                  const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxDefaultSize);

    // Sets the text, fitted to the mask; the owner hears of a change as of
    // a typed one.
    void SetEditText(const wxString& text);
    int GetGroups() const { return m_nGroups; }

private:
    int m_nGroups;
};

#endif

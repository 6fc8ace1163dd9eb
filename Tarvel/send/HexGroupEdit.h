// Mask edit of groups of two hexadecimal digits separated by blanks ("HH" or
// "HH HH HH HH HH HH HH HH"): a typed digit takes the position at the caret,
// Backspace and Delete give a position back to the placeholder "_", and the
// text never leaves the mask's form (the rules are CHexMask's). Typed,
// pasted and deleted text is placed by the edit itself, never by the entry,
// so the entry's overwrite mode changes nothing.
#ifndef TARVEL_SEND_HEXGROUPEDIT_H
#define TARVEL_SEND_HEXGROUPEDIT_H

#include <wx/textctrl.h>

#include "HexMask.h"

class CHexGroupEdit : public wxTextCtrl {
public:
    CHexGroupEdit(wxWindow* parent, wxWindowID id, int nGroups, const wxString& text,
                  const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxDefaultSize);

    // Sets the text, fitted to the mask; the owner hears of a change as of
    // a typed one.
    void SetEditText(const wxString& text);
    int GetGroups() const { return m_nGroups; }

protected:
    // Every text the program sets is fitted to the mask; the selection stays.
    void DoSetValue(const wxString& value, int flags) override;

private:
    void OnKeyDown(wxKeyEvent& event);
    void OnChar(wxKeyEvent& event);
    void OnText(wxCommandEvent& event);
    void OnPaste(wxClipboardTextEvent& event);
    // Shows the result of an action and tells the owner.
    void Apply(const HexMaskEdit& r);

    int m_nGroups;
    CHexMask m_mask;
    std::wstring m_strShown; // the text as the edit last left it
};

#endif

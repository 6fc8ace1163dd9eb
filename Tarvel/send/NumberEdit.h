// Edit of the send dialog's numbers: it takes decimal digits only. A typed
// character other than a digit is refused, and so is a paste or a drop that
// would leave anything but digits; the text then stays as it was, with its
// selection, even where the entry had already taken the selection out (or,
// in overwrite mode, the character at the caret) for the character.
#ifndef TARVEL_SEND_NUMBEREDIT_H
#define TARVEL_SEND_NUMBEREDIT_H

#include <wx/textctrl.h>

class CNumberEdit : public wxTextCtrl {
public:
    CNumberEdit(wxWindow* parent, wxWindowID id, const wxPoint& pos = wxDefaultPosition,
                const wxSize& size = wxDefaultSize);

protected:
    // A text the program sets counts as the last good one.
    void DoSetValue(const wxString& value, int flags) override;

private:
    void OnKeyDown(wxKeyEvent& event);
    void OnChar(wxKeyEvent& event);
    void OnText(wxCommandEvent& event);
    void OnPaste(wxClipboardTextEvent& event);
    void Restore(const wxString& text);

    wxString m_strShown; // the last text of digits only
    wxString m_strAtKey; // the text and selection when the last key went down
    long m_nSelFrom = 0;
    long m_nSelTo = 0;
};

#endif

// Edit of groups of two hexadecimal digits separated by spaces ("HH" or
// "HH HH HH HH HH HH HH HH"): the digits follow the hex-box rules of the
// ribbon's boxes (typed digits go in at the caret, the count never changes,
// letters become upper case), the spaces stay where they are.
#ifndef TARVEL_SEND_HEXGROUPEDIT_H
#define TARVEL_SEND_HEXGROUPEDIT_H

#include <string>

#include <wx/textctrl.h>

// The text of nGroups groups for the digits of `text` (repaired to 2 x nGroups
// digits), and the text position of digit index nDigit.
std::wstring HexGroupFormat(const std::wstring& text, int nGroups);
int HexGroupDigitToPos(int nDigit);
int HexGroupPosToDigit(int nPos);

class CHexGroupEdit : public wxTextCtrl {
public:
    CHexGroupEdit(wxWindow* parent, wxWindowID id, int nGroups, const wxString& text,
                  const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxDefaultSize);

    // Sets the text, repaired to the group count.
    void SetEditText(const wxString& text);
    int GetGroups() const { return m_nGroups; }

private:
    void OnChar(wxKeyEvent& event);
    void OnText(wxCommandEvent& event);
    void OnPaste(wxClipboardTextEvent& event);
    void Put(const std::wstring& digits, int nDigitCaret);

    int m_nGroups;
    bool m_bPutting = false;
};

#endif

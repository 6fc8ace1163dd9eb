// The yes/no question an update dialog asks before it closes during a
// transfer. Unlike a native message box it can be withdrawn while it is
// open: the transfer it asks about may end meanwhile.
#ifndef TARVEL_UPDATEQUESTION_H
#define TARVEL_UPDATEQUESTION_H

#include <functional>

#include <wx/string.h>

class wxDialog;
class wxWindow;

class CUpdateQuestion {
public:
    // Asks modally over pParent ("是" and "否", No by default); true for Yes.
    bool Ask(wxWindow* pParent, const wxString& strText, const wxString& strCaption);
    // Ends an open question with No; nothing when none is open.
    void Withdraw();
    bool IsOpen() const { return m_pDialog != nullptr; }

    // Called once a question is on screen (tests answer it from there).
    static std::function<void(wxDialog*)> s_fnShown;

private:
    wxDialog* m_pDialog = nullptr;
};

#endif

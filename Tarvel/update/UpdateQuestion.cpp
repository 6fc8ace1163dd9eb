/*
 * Asks a modal yes/no question through wx's generic message dialog, and keeps a pointer to that
 * dialog only while ShowModal runs, so Withdraw can end it with No from an event handled
 * meanwhile. s_fnShown is called once the modal loop processes events.
 */
#include "UpdateQuestion.h"

#include <wx/dialog.h>
#include <wx/msgdlg.h>
#include <wx/generic/msgdlgg.h>

std::function<void(wxDialog*)> CUpdateQuestion::s_fnShown;

bool CUpdateQuestion::Ask(wxWindow* pParent, const wxString& strText, const wxString& strCaption)
{
    if (m_pDialog)
        return false; // one question at a time
    wxGenericMessageDialog dlg(pParent, strText, strCaption, wxYES_NO | wxNO_DEFAULT | wxICON_QUESTION);
    dlg.SetYesNoLabels(wxString::FromUTF8("是"), wxString::FromUTF8("否"));
    // Escape answers No, as the default button does.
    dlg.SetEscapeId(wxID_NO);
    m_pDialog = &dlg;
    if (s_fnShown)
        dlg.CallAfter([this] {
            if (m_pDialog && s_fnShown)
                s_fnShown(m_pDialog);
        });
    const int nAnswer = dlg.ShowModal();
    m_pDialog = nullptr;
    return nAnswer == wxID_YES;
}

void CUpdateQuestion::Withdraw()
{
    if (m_pDialog && m_pDialog->IsModal())
        m_pDialog->EndModal(wxID_NO);
}

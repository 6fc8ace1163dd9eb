// A text field under a rule of EditRule.h: typed characters, Backspace and
// Delete, pastes and the entry's own changes (a cut, a drop, a middle-click
// paste) all go through the rule, so the text never leaves the rule's shape,
// and whatever the rule refuses leaves the text, the selection and the caret
// as they were. Texts the program sets are put into shape as well.
#ifndef TARVEL_INTERFACECLASS_RULEEDIT_H
#define TARVEL_INTERFACECLASS_RULEEDIT_H

#include <wx/textctrl.h>

#include <memory>

#include "EditRule.h"

// The clipboard's text, or "" when it holds none.
wxString ClipboardText();

class CRuleEdit : public wxTextCtrl {
public:
    CRuleEdit(wxWindow* parent, wxWindowID id, std::unique_ptr<CEditRule> rule, const wxString& text = wxString(),
              const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxDefaultSize, long style = 0);

protected:
    // Every text the program sets is put into shape; the selection stays.
    void DoSetValue(const wxString& value, int flags) override;

    CEditRule& Rule() { return m_keeper.Rule(); }
    const CEditRule& Rule() const { return m_keeper.Rule(); }
    // Puts the text into the rule's shape again (after the rule changed).
    void Refit();

private:
    void OnKeyDown(wxKeyEvent& event);
    void OnChar(wxKeyEvent& event);
    void OnText(wxCommandEvent& event);
    void OnPaste(wxClipboardTextEvent& event);
    EditState Now() const;
    // Shows s; a changed text notifies the owner when bNotify is set.
    void Show(const EditState& s, bool bNotify);

    CEditKeeper m_keeper;
};

#endif

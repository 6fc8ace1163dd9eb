// A text field under a rule of EditRule.h: typed characters (the one the
// key types, Shift included, or the one an input method commits),
// Backspace and Delete, pastes and the entry's own changes (a cut, a drop, a
// middle-click paste) all go through the rule, so the text never leaves the
// rule's shape, and whatever the rule refuses leaves the text, the selection
// and the caret as they were. Texts the program sets are put into shape as
// well.
#ifndef TARVEL_INTERFACECLASS_RULEEDIT_H
#define TARVEL_INTERFACECLASS_RULEEDIT_H

#include <wx/textctrl.h>

#include <memory>

#include "EditRule.h"

// The clipboard's text, or "" when it holds none.
wxString ClipboardText();

// While an input method composes in a text field (the composition shown in
// it, such as a Chinese input method's syllables or GTK's Ctrl+Shift+U
// code), Escape and Return belong to the input method: they cancel or
// commit the composition and never reach the dialog, which would close or
// press its default button. Every text field of the programs' dialogs is
// given this once, after it is created.
void KeepCompositionKeys(wxTextCtrl* edit);
// An input method is composing in the field.
bool IsComposing(const wxTextCtrl* edit);

class CRuleEdit : public wxTextCtrl {
public:
    CRuleEdit(wxWindow* parent, wxWindowID id, std::unique_ptr<CEditRule> rule, const wxString& text = wxString(),
              const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxDefaultSize, long style = 0);
    ~CRuleEdit() override;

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
    // Selects [nFrom, nTo) with the caret at the end it had when the key
    // went down.
    void Select(int nFrom, int nTo);
    // A character an input method committed: the entry moves the caret
    // after the edit has shown its text, so the selection shown is put back
    // once the entry is done with the key.
    void ReselectAfterEntry();
    static int Reselect(void* self);
    // The character the key types: with Shift and the keyboard's level
    // ('#' for Shift+3), or 0.
    static int TypedBy(const wxKeyEvent& event);

    CEditKeeper m_keeper;
    int m_nCaretAtKey = -1;     // the entry's caret when the key went down
    unsigned m_nReselect = 0;   // the pending reselection (a GLib source)
};

#endif

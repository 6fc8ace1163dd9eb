#include "RuleEdit.h"

#include <wx/clipbrd.h>

#include <algorithm>

wxString ClipboardText()
{
    wxString pasted;
    if (wxTheClipboard->Open()) {
        if (wxTheClipboard->IsSupported(wxDF_UNICODETEXT) || wxTheClipboard->IsSupported(wxDF_TEXT)) {
            wxTextDataObject data;
            if (wxTheClipboard->GetData(data))
                pasted = data.GetText();
        }
        wxTheClipboard->Close();
    }
    return pasted;
}

CRuleEdit::CRuleEdit(wxWindow* parent, wxWindowID id, std::unique_ptr<CEditRule> rule, const wxString& text,
                     const wxPoint& pos, const wxSize& size, long style)
    : wxTextCtrl(parent, id, wxString(), pos, size, style), m_keeper(std::move(rule))
{
    Bind(wxEVT_KEY_DOWN, &CRuleEdit::OnKeyDown, this);
    Bind(wxEVT_CHAR, &CRuleEdit::OnChar, this);
    Bind(wxEVT_TEXT, &CRuleEdit::OnText, this);
    Bind(wxEVT_TEXT_PASTE, &CRuleEdit::OnPaste, this);
    ChangeValue(text);
}

EditState CRuleEdit::Now() const
{
    long from = 0, to = 0;
    GetSelection(&from, &to);
    return EditState{GetValue().ToStdWstring(), static_cast<int>(from), static_cast<int>(to)};
}

void CRuleEdit::DoSetValue(const wxString& value, int flags)
{
    long from = 0, to = 0;
    GetSelection(&from, &to);
    const std::wstring fitted = Rule().Fit(value.ToStdWstring());
    const long len = static_cast<long>(fitted.size());
    from = std::min(from, len);
    to = std::min(to, len);
    // Known before the change notification runs.
    m_keeper.Show(EditState{fitted, static_cast<int>(from), static_cast<int>(to)});
    wxTextCtrl::DoSetValue(wxString(fitted), flags);
    SetSelection(from, to);
}

void CRuleEdit::Refit()
{
    const EditState now = Now();
    const EditOutcome r = Rule().Normalize(now.text, now.nFrom);
    Show(r.text == now.text ? now : EditState{r.text, r.nCaret, r.nCaret}, false);
}

void CRuleEdit::Show(const EditState& s, bool bNotify)
{
    m_keeper.Show(s);
    if (GetValue().ToStdWstring() != s.text)
        wxTextCtrl::DoSetValue(wxString(s.text), bNotify ? SetValue_SendEvent : SetValue_NoEvent);
    SetSelection(s.nFrom, s.nTo);
}

void CRuleEdit::OnKeyDown(wxKeyEvent& event)
{
    // What the edit shows as the key goes down: the entry may change it
    // before the character arrives.
    m_keeper.Show(Now());
    // A character the rule refuses never reaches the entry, which would
    // take the selection out for it first.
    const int key = static_cast<int>(event.GetUnicodeKey());
    if (key != WXK_NONE && key >= 32 && key != EDIT_KEY_DELETE && !event.ControlDown() && !event.AltDown() &&
        !event.MetaDown() && !Rule().Type(m_keeper.Shown(), key).bTaken)
        return;
    event.Skip();
}

void CRuleEdit::OnChar(wxKeyEvent& event)
{
    int key = static_cast<int>(event.GetUnicodeKey());
    const int code = event.GetKeyCode();
    if (code == WXK_DELETE || code == WXK_NUMPAD_DELETE)
        key = EDIT_KEY_DELETE;
    else if (code == WXK_BACK)
        key = EDIT_KEY_BACKSPACE;
    const bool bRemoval = key == EDIT_KEY_BACKSPACE || key == EDIT_KEY_DELETE;
    // Caret keys, Tab, Enter, Escape and shortcuts keep their usual work
    // (a cut or a word deleted comes back as a change of the text).
    if (key == WXK_NONE || (key < 32 && !bRemoval) || event.ControlDown() || event.AltDown() ||
        event.MetaDown() || (bRemoval && event.GetModifiers() != wxMOD_NONE)) {
        event.Skip();
        return;
    }
    // The character is never inserted by the entry itself. The owner hears
    // of a change only when the text differs from what the user saw.
    const EditState now = Now();
    const std::wstring before = now.text == m_keeper.Shown().text ? now.text : m_keeper.Shown().text;
    const EditState s = m_keeper.Type(now, key);
    Show(s, s.text != before);
}

void CRuleEdit::OnText(wxCommandEvent& event)
{
    event.Skip();
    const EditState now = Now();
    if (now.text == m_keeper.Shown().text)
        return;
    // Changed by the entry itself: read as the rule takes it.
    Show(m_keeper.Changed(now), false);
}

void CRuleEdit::OnPaste(wxClipboardTextEvent&)
{
    // The entry never pastes by itself: a paste the rule refuses changes
    // nothing.
    const EditState now = Now();
    const EditState s = m_keeper.Paste(now, ClipboardText().ToStdWstring());
    if (s != now)
        Show(s, true);
}

#include "HexGroupEdit.h"

#include <algorithm>

#include "XTPControlMaskEdit.h"

CHexGroupEdit::CHexGroupEdit(wxWindow* parent, wxWindowID id, int nGroups, const wxString& text,
                             const wxPoint& pos, const wxSize& size)
    : wxTextCtrl(parent, id, wxString(), pos, size), m_nGroups(std::max(nGroups, 1)),
      m_mask(CHexMask::Groups(m_nGroups))
{
    Bind(wxEVT_KEY_DOWN, &CHexGroupEdit::OnKeyDown, this);
    Bind(wxEVT_CHAR, &CHexGroupEdit::OnChar, this);
    Bind(wxEVT_TEXT, &CHexGroupEdit::OnText, this);
    Bind(wxEVT_TEXT_PASTE, &CHexGroupEdit::OnPaste, this);
    ChangeValue(text);
}

void CHexGroupEdit::SetEditText(const wxString& text)
{
    const wxString fitted(m_mask.Fit(text.ToStdWstring()));
    if (GetValue() != fitted)
        SetValue(fitted);
    SetInsertionPoint(0);
}

void CHexGroupEdit::DoSetValue(const wxString& value, int flags)
{
    long from = 0, to = 0;
    GetSelection(&from, &to);
    const std::wstring fitted = m_mask.Fit(value.ToStdWstring());
    // Known before the change notification runs, which may set the text
    // again (the dialog turns placeholders into "0").
    m_strShown = fitted;
    wxTextCtrl::DoSetValue(wxString(fitted), flags);
    const long len = static_cast<long>(fitted.size());
    SetSelection(std::min(from, len), std::min(to, len));
}

void CHexGroupEdit::Apply(const HexMaskEdit& r)
{
    if (!r.bChanged)
        return;
    if (GetValue().ToStdWstring() != r.text)
        SetValue(wxString(r.text)); // notifies the owner once
    SetSelection(r.nCaret, r.nCaret);
}

void CHexGroupEdit::OnKeyDown(wxKeyEvent& event)
{
    // Backspace and Delete never reach the entry: it would take characters
    // out of the mask.
    const int code = event.GetKeyCode();
    if ((code == WXK_BACK || code == WXK_DELETE || code == WXK_NUMPAD_DELETE) &&
        event.GetModifiers() == wxMOD_NONE) {
        long from = 0, to = 0;
        GetSelection(&from, &to);
        const std::wstring text = GetValue().ToStdWstring();
        Apply(code == WXK_BACK ? m_mask.Backspace(text, static_cast<int>(from), static_cast<int>(to))
                               : m_mask.Delete(text, static_cast<int>(from), static_cast<int>(to)));
        return;
    }
    event.Skip();
}

void CHexGroupEdit::OnChar(wxKeyEvent& event)
{
    const int key = static_cast<int>(event.GetUnicodeKey());
    if (key == WXK_NONE || key < 32 || key == 127 || event.ControlDown() || event.AltDown() ||
        event.MetaDown()) {
        // Caret keys, Tab, Enter and shortcuts keep their usual work.
        event.Skip();
        return;
    }
    // A typed character reaches the edit when the entry is about to insert
    // it: by then the entry has taken out the selection, or in overwrite
    // mode the character at the caret. That counts as a change of its own
    // first; the character is never inserted by the entry.
    long from = 0, to = 0;
    GetSelection(&from, &to);
    std::wstring text = m_strShown;
    const std::wstring now = GetValue().ToStdWstring();
    if (now != m_strShown) {
        const HexMaskEdit r = m_mask.Change(m_strShown, now, static_cast<int>(from));
        text = r.text;
        from = to = r.nCaret;
    }
    HexMaskEdit r = m_mask.Type(text, static_cast<int>(from), static_cast<int>(to), key);
    if (!r.bChanged)
        r = HexMaskEdit{true, m_strShown, static_cast<int>(from)}; // refused: the text stays as it was
    Apply(r);
}

void CHexGroupEdit::OnText(wxCommandEvent& event)
{
    event.Skip();
    const std::wstring now = GetValue().ToStdWstring();
    if (now == m_strShown)
        return;
    // Changed by the entry itself (a cut, a middle-click paste, dropped
    // text): read it as the mask would have taken it.
    const HexMaskEdit r = m_mask.Change(m_strShown, now, static_cast<int>(GetInsertionPoint()));
    ChangeValue(wxString(r.text));
    SetSelection(r.nCaret, r.nCaret);
}

void CHexGroupEdit::OnPaste(wxClipboardTextEvent&)
{
    long from = 0, to = 0;
    GetSelection(&from, &to);
    Apply(m_mask.Paste(GetValue().ToStdWstring(), static_cast<int>(from), static_cast<int>(to),
                       ClipboardText().ToStdWstring()));
}

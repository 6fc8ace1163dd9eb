#include "NumberEdit.h"

#include <algorithm>

#include "XTPControlMaskEdit.h"

namespace {

bool AllDigits(const wxString& text)
{
    return std::all_of(text.begin(), text.end(), [](wxUniChar c) { return c >= '0' && c <= '9'; });
}

} // namespace

CNumberEdit::CNumberEdit(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size)
    : wxTextCtrl(parent, id, wxString(), pos, size)
{
    Bind(wxEVT_KEY_DOWN, &CNumberEdit::OnKeyDown, this);
    Bind(wxEVT_CHAR, &CNumberEdit::OnChar, this);
    Bind(wxEVT_TEXT, &CNumberEdit::OnText, this);
    Bind(wxEVT_TEXT_PASTE, &CNumberEdit::OnPaste, this);
}

void CNumberEdit::DoSetValue(const wxString& value, int flags)
{
    m_strShown = value;
    wxTextCtrl::DoSetValue(value, flags);
}

void CNumberEdit::OnKeyDown(wxKeyEvent& event)
{
    m_strAtKey = GetValue();
    GetSelection(&m_nSelFrom, &m_nSelTo);
    event.Skip();
}

void CNumberEdit::Restore(const wxString& text)
{
    const long len = static_cast<long>(text.length());
    ChangeValue(text);
    SetSelection(std::min(m_nSelFrom, len), std::min(m_nSelTo, len));
}

void CNumberEdit::OnChar(wxKeyEvent& event)
{
    const int key = static_cast<int>(event.GetUnicodeKey());
    if (key == WXK_NONE || key < 32 || key == 127 || event.ControlDown() || event.AltDown() ||
        event.MetaDown() || (key >= '0' && key <= '9')) {
        event.Skip(); // digits, caret keys and shortcuts as usual
        return;
    }
    if (GetValue() != m_strAtKey)
        Restore(m_strAtKey);
}

void CNumberEdit::OnText(wxCommandEvent& event)
{
    const wxString now = GetValue();
    if (AllDigits(now)) {
        m_strShown = now;
        event.Skip();
        return;
    }
    // A drop or a middle-click paste brought other characters: refused as
    // a whole.
    GetSelection(&m_nSelFrom, &m_nSelTo);
    m_nSelTo = m_nSelFrom;
    Restore(m_strShown);
}

void CNumberEdit::OnPaste(wxClipboardTextEvent& event)
{
    if (AllDigits(ClipboardText()))
        event.Skip(); // the entry pastes
}

#include "LINEdit.h"

CLINEditBase::CLINEditBase(LinEditKind kind, wxWindow* parent, wxWindowID id, const wxPoint& pos,
                           const wxSize& size)
    : wxTextCtrl(parent, id, wxEmptyString, pos, size, wxBORDER_SUNKEN), m_kind(kind)
{
    Bind(wxEVT_CHAR, &CLINEditBase::OnChar, this);
    if (m_kind != LinEditKind::Dlc)
        Bind(wxEVT_TEXT, &CLINEditBase::OnTextChanged, this);
}

void CLINEditBase::Apply(const LinEditText& t)
{
    if (GetValue().ToStdString() != t.text)
        ChangeValue(wxString::FromUTF8(t.text));
    SetSelection(t.caret, t.caret);
}

bool CLINEditBase::TypeChar(int ch)
{
    long from = 0, to = 0;
    GetSelection(&from, &to);
    LinEditText out;
    if (!LinEditTypeChar(m_kind, GetValue().ToStdString(), int(from), int(to), ch, out))
        return false;
    Apply(out);
    return true;
}

void CLINEditBase::OnChar(wxKeyEvent& event)
{
    const int ch = event.GetUnicodeKey();
    // Keys without a character (arrows, Delete, ...), shortcuts (copy,
    // paste, ...) and dialog keys keep their usual meaning; the change
    // handler puts a pasted or deleted text into shape.
    if (ch == WXK_NONE || event.ControlDown() || event.AltDown() || ch == WXK_TAB || ch == WXK_RETURN ||
        ch == WXK_ESCAPE || ch == WXK_DELETE) {
        event.Skip();
        return;
    }
    TypeChar(ch);
}

void CLINEditBase::OnTextChanged(wxCommandEvent& event)
{
    event.Skip();
    const std::string text = GetValue().ToStdString();
    long from = 0, to = 0;
    GetSelection(&from, &to);
    const LinEditText t = LinEditNormalize(m_kind, text, int(from));
    if (t.text != text)
        Apply(t);
}

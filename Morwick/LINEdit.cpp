#include "LINEdit.h"

namespace {

std::string Utf8(const wxString& s)
{
    return std::string(s.utf8_str());
}

} // namespace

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
    if (Utf8(GetValue()) != t.text)
        ChangeValue(wxString::FromUTF8(t.text));
    SetSelection(t.caret, t.caret);
}

bool CLINEditBase::TypeChar(int ch)
{
    long from = 0, to = 0;
    GetSelection(&from, &to);
    if (m_kind == LinEditKind::Dlc) {
        // Only a filter: the edit's own handling inserts what passes (its
        // text may hold anything pasted, so positions are left to it).
        return LinDlcEditChar(std::string(), int(from), int(to), ch).bPass;
    }
    LinEditText out;
    if (!LinEditTypeChar(m_kind, Utf8(GetValue()), int(from), int(to), ch, out))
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
    if (TypeChar(ch) && m_kind == LinEditKind::Dlc)
        event.Skip();
}

void CLINEditBase::OnTextChanged(wxCommandEvent& event)
{
    event.Skip();
    const std::string text = Utf8(GetValue());
    long from = 0, to = 0;
    GetSelection(&from, &to);
    const LinEditText t = LinEditNormalize(m_kind, text, int(from));
    if (t.text != text)
        Apply(t);
}

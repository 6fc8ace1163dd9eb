#include "XTPControlMaskEdit.h"

#include <wx/clipbrd.h>

#include "MaskEdit.h"

CXTPControlMaskEdit::CXTPControlMaskEdit(wxWindow* parent, wxWindowID id, const wxString& text, const wxPoint& pos,
                                         const wxSize& size, long style)
    : wxTextCtrl(parent, id, wxEmptyString, pos, size, style), m_nDigits(DEFAULT_DIGITS)
{
    Bind(wxEVT_CHAR, &CXTPControlMaskEdit::OnChar, this);
    Bind(wxEVT_TEXT, &CXTPControlMaskEdit::OnText, this);
    Bind(wxEVT_TEXT_PASTE, &CXTPControlMaskEdit::OnPaste, this);
    SetEditText(text);
}

void CXTPControlMaskEdit::SetEditText(const wxString& text)
{
    const MaskEditResult r = MaskEditRepair(text.ToStdWstring(), 0, m_nDigits);
    ChangeValue(wxString(r.text));
    SetInsertionPoint(0);
}

void CXTPControlMaskEdit::SetDigits(int nDigits)
{
    if (nDigits > 0) {
        m_nDigits = nDigits;
        Repair();
    }
}

void CXTPControlMaskEdit::Put(const std::wstring& text, int nCaret, bool bNotify)
{
    // Typed and pasted text notify listeners as usual; the repair itself
    // does not notify again.
    if (bNotify)
        SetValue(wxString(text));
    else
        ChangeValue(wxString(text));
    SetSelection(nCaret, nCaret);
}

void CXTPControlMaskEdit::Repair()
{
    long from = 0, to = 0;
    GetSelection(&from, &to);
    const MaskEditResult r = MaskEditRepair(GetValue().ToStdWstring(), static_cast<int>(from), m_nDigits);
    if (r.bChanged)
        Put(r.text, r.nCaret, false);
}

void CXTPControlMaskEdit::OnText(wxCommandEvent& event)
{
    // Deleted, cut, dropped or otherwise changed text: back to the digit
    // count at once.
    Repair();
    event.Skip();
}

void CXTPControlMaskEdit::OnChar(wxKeyEvent& event)
{
    const int uc = static_cast<int>(event.GetUnicodeKey());
    const bool typed = !event.HasAnyModifiers() && (uc == WXK_BACK || (uc != WXK_NONE && uc >= 32 && uc != 127));
    if (!typed) {
        // Delete, caret keys, Tab, Enter and shortcuts keep their usual work;
        // the change repair tidies up after them.
        event.Skip();
        return;
    }
    long from = 0, to = 0;
    GetSelection(&from, &to);
    const MaskEditResult r = MaskEditChar(GetValue().ToStdWstring(), static_cast<int>(from), static_cast<int>(to),
                                          uc, m_nDigits);
    if (r.bChanged)
        Put(r.text, r.nCaret, true);
}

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

void CXTPControlMaskEdit::OnPaste(wxClipboardTextEvent&)
{
    const wxString pasted = ClipboardText();
    long from = 0, to = 0;
    GetSelection(&from, &to);
    const MaskEditResult r = MaskEditPaste(GetValue().ToStdWstring(), static_cast<int>(from), static_cast<int>(to),
                                           pasted.ToStdWstring(), m_nDigits);
    Put(r.text, r.nCaret, true);
}

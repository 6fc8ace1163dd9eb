#include "HexGroupEdit.h"

#include <algorithm>


#include "MaskEdit.h"
#include "XTPControlMaskEdit.h"

std::wstring HexGroupFormat(const std::wstring& text, int nGroups)
{
    const MaskEditResult r = MaskEditRepair(MaskEditCleanHex(text), 0, nGroups * 2);
    const std::wstring digits = r.bChanged ? r.text : MaskEditCleanHex(text);
    std::wstring out;
    for (int i = 0; i < nGroups * 2; ++i) {
        if (i > 0 && i % 2 == 0)
            out += L' ';
        out += i < static_cast<int>(digits.size()) ? digits[i] : L'0';
    }
    return out;
}

int HexGroupDigitToPos(int nDigit)
{
    return nDigit + nDigit / 2;
}

int HexGroupPosToDigit(int nPos)
{
    // Position p lies after (p + 1) / 3 * 2 + ... digits: every third
    // character is a space.
    return nPos - nPos / 3;
}

CHexGroupEdit::CHexGroupEdit(wxWindow* parent, wxWindowID id, int nGroups, const wxString& text,
                             const wxPoint& pos, const wxSize& size)
    : wxTextCtrl(parent, id, wxString(), pos, size), m_nGroups(std::max(nGroups, 1))
{
    SetMaxLength(static_cast<unsigned long>(m_nGroups * 3 - 1));
    Bind(wxEVT_CHAR, &CHexGroupEdit::OnChar, this);
    Bind(wxEVT_TEXT, &CHexGroupEdit::OnText, this);
    Bind(wxEVT_TEXT_PASTE, &CHexGroupEdit::OnPaste, this);
    SetEditText(text);
}

void CHexGroupEdit::SetEditText(const wxString& text)
{
    Put(MaskEditCleanHex(text.ToStdWstring()), 0);
}

void CHexGroupEdit::Put(const std::wstring& digits, int nDigitCaret)
{
    const wxString formatted = HexGroupFormat(digits, m_nGroups);
    if (GetValue() != formatted) {
        m_bPutting = true;
        ChangeValue(formatted);
        m_bPutting = false;
        // Tell the owner, as a typed change would.
        wxCommandEvent ev(wxEVT_TEXT, GetId());
        ev.SetEventObject(this);
        ev.SetString(formatted);
        m_bPutting = true;
        ProcessWindowEvent(ev);
        m_bPutting = false;
    }
    SetInsertionPoint(HexGroupDigitToPos(std::min(nDigitCaret, m_nGroups * 2)));
}

void CHexGroupEdit::OnChar(wxKeyEvent& event)
{
    const int key = event.GetUnicodeKey();
    if (key == WXK_NONE || key < 32 || event.ControlDown() || event.AltDown()) {
        // Navigation keys move the caret; backspace and delete change nothing.
        const int code = event.GetKeyCode();
        if (code == WXK_BACK || code == WXK_DELETE || code == WXK_NUMPAD_DELETE)
            return;
        event.Skip();
        return;
    }
    long from = 0, to = 0;
    GetSelection(&from, &to);
    const std::wstring digits = MaskEditCleanHex(GetValue().ToStdWstring());
    const MaskEditResult r = MaskEditChar(digits, HexGroupPosToDigit(static_cast<int>(from)),
                                          HexGroupPosToDigit(static_cast<int>(to)), key, m_nGroups * 2);
    if (r.bChanged)
        Put(r.text, r.nCaret);
}

void CHexGroupEdit::OnText(wxCommandEvent& event)
{
    event.Skip();
    if (m_bPutting)
        return;
    const wxString now = GetValue();
    if (now != HexGroupFormat(now.ToStdWstring(), m_nGroups)) {
        event.Skip(false);
        Put(MaskEditCleanHex(now.ToStdWstring()), HexGroupPosToDigit(static_cast<int>(GetInsertionPoint())));
    }
}

void CHexGroupEdit::OnPaste(wxClipboardTextEvent&)
{
    const wxString pasted = ClipboardText();
    long from = 0, to = 0;
    GetSelection(&from, &to);
    const std::wstring digits = MaskEditCleanHex(GetValue().ToStdWstring());
    const MaskEditResult r = MaskEditPaste(digits, HexGroupPosToDigit(static_cast<int>(from)),
                                           HexGroupPosToDigit(static_cast<int>(to)), pasted.ToStdWstring(),
                                           m_nGroups * 2);
    if (r.bChanged)
        Put(r.text, r.nCaret);
}

#include "ListColumnFit.h"

#include <algorithm>

#include <wx/dcclient.h>
#include <wx/settings.h>

namespace {

const int kCellRoom = 8 + 2;   // clipped 8 before the end; the first column 2 in
const int kHeaderRoom = 6 + 6; // the label 6 in, and as much on its right

int TextWidth(wxListCtrl* pList, const wxFont& font, const wxString& text)
{
    int w = 0, h = 0;
    pList->GetTextExtent(text, &w, &h, nullptr, nullptr, &font);
    return w;
}

} // namespace

int ListColumnWidthFor(wxListCtrl* pList, int nCol, const std::vector<wxString>& cells)
{
    const wxFont font = pList->GetFont();
    // The header is drawn in the list's font, or the system's when the list
    // has none of its own: the wider of the two counts.
    const wxFont system = wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT);
    int width = 0;
    wxListItem column;
    column.SetMask(wxLIST_MASK_TEXT);
    if (pList->GetColumn(nCol, column)) {
        const wxString header = column.GetText();
        width = std::max(TextWidth(pList, font, header), TextWidth(pList, system, header)) + kHeaderRoom;
    }
    for (const wxString& text : cells)
        width = std::max(width, TextWidth(pList, font, text) + kCellRoom);
    return width;
}

void ListColumnWiden(wxListCtrl* pList, int nCol, const std::vector<wxString>& cells)
{
    const int width = ListColumnWidthFor(pList, nCol, cells);
    if (pList->GetColumnWidth(nCol) < width)
        pList->SetColumnWidth(nCol, width);
}

wxString ListWidestHexBytes(wxListCtrl* pList, int nBytes)
{
    const wxFont font = pList->GetFont();
    wxChar widest = wxS('0');
    int most = -1;
    for (const wxChar c : wxString(wxS("0123456789ABCDEF"))) {
        const int w = TextWidth(pList, font, wxString(c));
        if (w > most) {
            most = w;
            widest = c;
        }
    }
    wxString text;
    for (int i = 0; i < nBytes; ++i)
        text << widest << widest << wxS(' ');
    return text;
}

// Whether a report column of a list shows its texts whole, measured with the
// list's font: the GTK list clips a cell's text 8 pixels before the column's
// end and starts a header's label 6 pixels in.
#ifndef TESTS_COMMON_LISTCOLUMNCHECK_H
#define TESTS_COMMON_LISTCOLUMNCHECK_H

#include <wx/listctrl.h>

inline int ListTextWidth(wxListCtrl* pList, const wxString& text)
{
    const wxFont font = pList->GetFont();
    int w = 0, h = 0;
    pList->GetTextExtent(text, &w, &h, nullptr, nullptr, &font);
    return w;
}

// The narrowest column that shows this cell text whole.
inline int ListCellNeeds(wxListCtrl* pList, const wxString& text)
{
    return ListTextWidth(pList, text) + 8;
}

// The narrowest column that shows header nCol whole.
inline int ListHeaderNeeds(wxListCtrl* pList, int nCol)
{
    wxListItem item;
    item.SetMask(wxLIST_MASK_TEXT);
    pList->GetColumn(nCol, item);
    return ListTextWidth(pList, item.GetText()) + 6;
}

#endif

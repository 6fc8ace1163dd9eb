// Widths of report-list columns for the texts they show, measured with the
// list's own font and the room the list keeps around them: a cell's text is
// clipped 8 pixels before the column's end (the first column starts 2 pixels
// in), a header's label starts 6 pixels in and keeps as much on its right.
#ifndef TARVEL_INTERFACECLASS_LISTCOLUMNFIT_H
#define TARVEL_INTERFACECLASS_LISTCOLUMNFIT_H

#include <vector>

#include <wx/listctrl.h>
#include <wx/string.h>

// The width column nCol of pList needs to show its header and each of
// cells whole.
int ListColumnWidthFor(wxListCtrl* pList, int nCol, const std::vector<wxString>& cells);

// Widens column nCol to that width when it is narrower; never narrows it.
void ListColumnWiden(wxListCtrl* pList, int nCol, const std::vector<wxString>& cells);

// The widest text of nBytes data bytes as the lists show them: each byte as
// two hexadecimal digits followed by a space, the digit drawn widest in the
// list's font throughout.
wxString ListWidestHexBytes(wxListCtrl* pList, int nBytes);

#endif

// The hex view of an update image: a read-only two-column list ("地址",
// "数据") drawn straight from a CHexDumpTable, one row per 16 bytes. It
// scrolls by rows, not by pixels, so an image of any size the workers take
// (up to 4 GB, 268 million rows) scrolls to its end: a pixel-based grid
// overflows once rows times row height passes the range of int.
#ifndef TARVEL_HEXDUMPVIEW_H
#define TARVEL_HEXDUMPVIEW_H

#include <cstdint>

#include <wx/headerctrl.h>
#include <wx/panel.h>
#include <wx/vscroll.h>

#include "HexDumpTable.h"

class CHexDumpView : public wxPanel {
public:
    CHexDumpView(wxWindow* pParent, int nId, const CHexDumpTable& table);

    // The table changed: shows its rows from the top.
    void Reload();

    // What is shown, for the dialog and its tests.
    uint64_t GetRowCount() const;
    wxString GetCellText(uint64_t nRow, int nCol) const;
    wxString GetColumnLabel(int nCol) const;
    int GetColumnWidth(int nCol) const;
    int GetHeaderHeight() const;
    wxColour GetCellBackground() const;
    // The first row shown, and a scroll that brings a row to the top.
    uint64_t GetFirstVisibleRow() const;
    void ScrollToRow(uint64_t nRow);

    // The scrolled list of rows (takes the keyboard focus).
    wxWindow* GetRowsWindow() const;

private:
    class CRows;
    wxHeaderCtrlSimple* m_pHeader = nullptr;
    CRows* m_pRows = nullptr;
};

#endif

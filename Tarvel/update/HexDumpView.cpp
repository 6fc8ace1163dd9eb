/*
 * Draws a CHexDumpTable as a header control stacked over a row-scrolled window that paints only
 * the visible rows, formatting each from the table as it paints. CRows holds the table by
 * reference, so the table must outlive the view. After changing the table, the owner calls Reload,
 * which resets the row count and scrolls to the top. The remaining accessors read back the header
 * columns, the visible position and the cell texts.
 */
#include "HexDumpView.h"

#include <algorithm>

#include <wx/dcbuffer.h>
#include <wx/settings.h>
#include <wx/sizer.h>

namespace {

constexpr int kTextMargin = 4; // pixels left of a cell's text

wxColour CellBackground()
{
    return wxColour(CHexDumpTable::BACK_RED, CHexDumpTable::BACK_GREEN, CHexDumpTable::BACK_BLUE);
}

// The column header, its columns readable.
class CHeader : public wxHeaderCtrlSimple {
public:
    explicit CHeader(wxWindow* pParent) : wxHeaderCtrlSimple(pParent) {}
    using wxHeaderCtrlSimple::GetColumn;
};

} // namespace

// The rows: one scroll unit per row.
class CHexDumpView::CRows : public wxVScrolledWindow {
public:
    CRows(wxWindow* pParent, const CHexDumpTable& table)
        : wxVScrolledWindow(pParent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxWANTS_CHARS), m_table(table)
    {
        // wxAutoBufferedPaintDC in OnPaint needs the paint background style; OnPaint clears the
        // whole client area itself.
        SetBackgroundStyle(wxBG_STYLE_PAINT);
        SetFont(wxFont(wxFontInfo().Family(wxFONTFAMILY_TELETYPE)));
        // Fixed-pitch digits keep the data column aligned; the extra 6 pixels leave 3 above and 3
        // below the text once OnPaint centres it.
        m_nRowHeight = GetCharHeight() + 6;
        Bind(wxEVT_PAINT, &CRows::OnPaint, this);
        Bind(wxEVT_KEY_DOWN, &CRows::OnKeyDown, this);
        // A click takes the keyboard focus so that OnKeyDown gets the arrow keys; Skip keeps the
        // default click handling.
        Bind(wxEVT_LEFT_DOWN, [this](wxMouseEvent& event) {
            SetFocus();
            event.Skip();
        });
    }

    // wxVScrolledWindow counts rows in size_t and scrolls by rows.
    static size_t Clamp(uint64_t n) { return static_cast<size_t>(std::min<uint64_t>(n, SIZE_MAX)); }

    const CHexDumpTable& GetTable() const { return m_table; }

    void Reload()
    {
        SetRowCount(Clamp(m_table.GetRowCount()));
        ScrollToRow(0);
        Refresh();
    }

private:
    // Every row has the same height, so wxVScrolledWindow maps a scroll position straight to a
    // row.
    wxCoord OnGetRowHeight(size_t) const override { return m_nRowHeight; }

    void OnPaint(wxPaintEvent&)
    {
        wxAutoBufferedPaintDC dc(this);
        const wxSize size = GetClientSize();
        dc.SetBackground(wxBrush(CellBackground()));
        dc.Clear();
        dc.SetFont(GetFont());
        dc.SetTextForeground(wxSystemSettings::GetColour(wxSYS_COLOUR_WINDOWTEXT));
        const wxPen grid(wxSystemSettings::GetColour(wxSYS_COLOUR_3DLIGHT));
        const size_t nFirst = GetVisibleRowsBegin();
        const size_t nEnd = GetVisibleRowsEnd();
        int y = 0;
        // Stops at the client's bottom edge; y ends at the bottom of the last row drawn.
        for (size_t row = nFirst; row < nEnd && y < size.y; ++row, y += m_nRowHeight) {
            const int yText = y + (m_nRowHeight - dc.GetCharHeight()) / 2;
            dc.DrawText(wxString(m_table.GetAddressText(row)), kTextMargin, yText);
            // The data text starts past the address column, whose width matches the header's first
            // column.
            dc.DrawText(wxString(m_table.GetDataText(row)), CHexDumpTable::ADDRESS_WIDTH + kTextMargin, yText);
            dc.SetPen(grid);
            dc.DrawLine(0, y + m_nRowHeight - 1, size.x, y + m_nRowHeight - 1);
        }
        dc.SetPen(grid);
        // The column separators run only as deep as the drawn rows; with no rows y stays 0 and
        // they have no length.
        dc.DrawLine(CHexDumpTable::ADDRESS_WIDTH - 1, 0, CHexDumpTable::ADDRESS_WIDTH - 1, y);
        dc.DrawLine(CHexDumpTable::ADDRESS_WIDTH + CHexDumpTable::DATA_WIDTH - 1, 0,
                    CHexDumpTable::ADDRESS_WIDTH + CHexDumpTable::DATA_WIDTH - 1, y);
    }

    void OnKeyDown(wxKeyEvent& event)
    {
        const size_t nCount = GetRowCount();
        // An empty list passes every key on, and End never computes a last row from a count of 0.
        if (nCount == 0) {
            event.Skip();
            return;
        }
        const size_t nFirst = GetVisibleRowsBegin();
        switch (event.GetKeyCode()) {
        case WXK_UP:
            ScrollRows(-1);
            break;
        case WXK_DOWN:
            ScrollRows(1);
            break;
        case WXK_PAGEUP:
            ScrollPages(-1);
            break;
        case WXK_PAGEDOWN:
            ScrollPages(1);
            break;
        case WXK_HOME:
            ScrollToRow(0);
            break;
        case WXK_END:
            ScrollToRow(nCount - 1);
            break;
        default:
            event.Skip(); // Esc and Enter go on to the dialog
            return;
        }
        // Only a scroll that moved the first visible row repaints.
        if (GetVisibleRowsBegin() != nFirst)
            Refresh();
    }

    const CHexDumpTable& m_table;
    int m_nRowHeight = 20;
};

CHexDumpView::CHexDumpView(wxWindow* pParent, int nId, const CHexDumpTable& table)
    : wxPanel(pParent, nId)
{
    m_pHeader = new CHeader(this);
    m_pHeader->AppendColumn(
        wxHeaderColumnSimple(wxString::FromUTF8(CHexDumpTable::HEADER_ADDRESS), CHexDumpTable::ADDRESS_WIDTH,
                             wxALIGN_CENTRE, 0));
    m_pHeader->AppendColumn(wxHeaderColumnSimple(wxString::FromUTF8(CHexDumpTable::HEADER_DATA),
                                                 CHexDumpTable::DATA_WIDTH, wxALIGN_CENTRE, 0));
    m_pHeader->SetMinSize(wxSize(-1, CHexDumpTable::HEADER_HEIGHT));
    m_pRows = new CRows(this, table);
    auto* pSizer = new wxBoxSizer(wxVERTICAL);
    // The header keeps its own height and the rows take all the remaining space.
    pSizer->Add(m_pHeader, 0, wxEXPAND);
    pSizer->Add(m_pRows, 1, wxEXPAND);
    SetSizer(pSizer);
    m_pRows->Reload();
}

void CHexDumpView::Reload()
{
    m_pRows->Reload();
}

uint64_t CHexDumpView::GetRowCount() const
{
    return m_pRows->GetRowCount();
}

wxString CHexDumpView::GetCellText(uint64_t nRow, int nCol) const
{
    return wxString(nCol == 0 ? m_pRows->GetTable().GetAddressText(nRow) : m_pRows->GetTable().GetDataText(nRow));
}

wxString CHexDumpView::GetColumnLabel(int nCol) const
{
    // m_pHeader is always the CHeader made in the constructor, whose using-declaration makes
    // GetColumn reachable here.
    return static_cast<const CHeader*>(m_pHeader)->GetColumn(static_cast<unsigned>(nCol)).GetTitle();
}

int CHexDumpView::GetColumnWidth(int nCol) const
{
    return static_cast<const CHeader*>(m_pHeader)->GetColumn(static_cast<unsigned>(nCol)).GetWidth();
}

int CHexDumpView::GetHeaderHeight() const
{
    return m_pHeader->GetSize().y;
}

wxColour CHexDumpView::GetCellBackground() const
{
    return CellBackground();
}

uint64_t CHexDumpView::GetFirstVisibleRow() const
{
    return m_pRows->GetVisibleRowsBegin();
}

void CHexDumpView::ScrollToRow(uint64_t nRow)
{
    // Rows past SIZE_MAX are clamped, which only matters where size_t is narrower than 64 bits.
    m_pRows->ScrollToRow(CRows::Clamp(nRow));
    m_pRows->Refresh();
}

wxWindow* CHexDumpView::GetRowsWindow() const
{
    return m_pRows;
}

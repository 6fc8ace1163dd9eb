// The bus trace on screen: a virtual report list over the window-free row
// store, and the panel that hosts it.
#ifndef TARVEL_INTERFACECLASS_BUSTRACELISTCTRL_H
#define TARVEL_INTERFACECLASS_BUSTRACELISTCTRL_H

#include <wx/wx.h>
#include <wx/listctrl.h>
#include <wx/timer.h>

#include <atomic>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "BUSTraceItem.h"
#include "BUSTraceStore.h"

// Colours of the trace.
extern const wxColour TRACE_SEND_COLOUR;  // RGB(0, 0, 225), rows the program sent
extern const wxColour TRACE_RECV_COLOUR;  // RGB(0, 0, 0), received rows
extern const wxColour TRACE_EMPTY_COLOUR; // RGB(228, 236, 243), empty part of the list

// The widest texts that column nCol of the trace shows (its header aside):
// the column is at least as wide as they need.
std::vector<wxString> TraceColumnSamples(wxListCtrl* pList, int nCol);

class CBUSTraceListCtrl : public wxListCtrl {
public:
    enum { REFRESH_PERIOD_MS = 50 };

    CBUSTraceListCtrl(wxWindow* parent, wxWindowID id = wxID_ANY, const wxPoint& pos = wxDefaultPosition,
                      const wxSize& size = wxDefaultSize);
    ~CBUSTraceListCtrl() override;

    // Any thread: stamps the row number and time into the caller's row,
    // stores a copy and returns the row number. Never waits for the GUI
    // thread; the list window learns of the row at the next refresh tick.
    int AddItem(CBUSTraceItem& item);
    // Empties the trace (GUI thread: the window is emptied at once).
    virtual void ClearList();
    // Any thread.
    virtual int GetTraceCount();
    // Any thread: copies row nIndex into `item` and returns nIndex, or -1
    // with `item` unchanged when there is no such row.
    int GetItem(int nIndex, CBUSTraceItem& item);
    using wxListCtrl::GetItem;
    // Overwrites the stored rows with empty rows.
    void BlankAllItems();

    // GUI thread.
    void SetAutoScroll(bool bAutoScroll);
    bool GetAutoScroll() const { return m_bAutoScroll.load(); }
    void EnsureLastVisible();

    // Header text of column nCol as the window shows it (UTF-8); "" when
    // there is no such column.
    std::string GetHeaderText(int nCol) const;

    // First row from nStart on (wrapping) whose number begins with `prefix`,
    // or -1 (typed search of the list).
    long FindItemByPrefix(long nStart, const wxString& prefix) const;

    // The row store (for a replacement clock before rows arrive, and tests).
    CBUSTraceStore& GetStore() { return m_store; }

    // Cell texts are drawn from the glyphs of their characters, shaped once
    // (on by default where the platform allows it); off, every text is laid
    // out in full when drawn. Both give the same picture.
    void SetGlyphDrawing(bool bOn) { m_bGlyphDrawing = bOn; }
    // The header's strip after the last column from a picture kept per size
    // (on, the default) or drawn by the theme at each repaint.
    void SetHeaderStripKept(bool bOn)
    {
        m_bHeaderStripKept = bOn;
        m_headerStrip = wxBitmap();
    }

    // One refresh tick (what the 50 ms timer does), GUI thread.
    void RefreshTick();
    bool IsRefreshTimerRunning() const { return m_timer.IsRunning(); }

    // Hands the scroll range to the scroll bars. A new row count while the
    // vertical bar shows before and after only moves the bar's range; the
    // window's layout is left alone (see the definition).
    void AdjustScrollbars() override;

protected:
    wxString OnGetItemText(long item, long column) const override;
    wxItemAttr* OnGetItemAttr(long item) const override;

private:
    void StartRefresh();
    bool AdjustRowRangeOnly();
    void Apply(const CBUSTraceStore::Refresh& r);
    void OnTimer(wxTimerEvent& event);
    void OnChar(wxKeyEvent& event);
    void OnSize(wxSizeEvent& event);
    void OnPaintRows(wxPaintEvent& event);
    void OnPaintHeader(wxPaintEvent& event);
    void DrawCell(wxDC& dc, const wxString& text, const wxRect& cell, const wxColour& colour);
    // Gives the paint's drawing context the font and the text colour.
    void UsePaintText(wxDC& dc, const wxColour& colour);

    CBUSTraceStore m_store;
    std::atomic<bool> m_bAutoScroll{true};
    wxTimer m_timer;
    wxFont m_font;
    mutable wxItemAttr m_attrSend;
    mutable wxItemAttr m_attrRecv;
    // The window that shows the rows (the list's own, below the header),
    // and the width and height of each character drawn there so far.
    wxWindow* m_pRows = nullptr;
    // The column header above the rows.
    wxWindow* m_pHeader = nullptr;
    std::unordered_map<wxChar, wxSize> m_charSizes;
    wxFont m_charFont;
    // What the drawing context of the paint in progress was given so far.
    bool m_bPaintFontSet = false;
    wxColour m_paintTextColour;
    // The header's strip after the last column, as last drawn by the theme.
    wxBitmap m_headerStrip;
    bool m_bHeaderStripKept = true;
    // Glyphs of the characters drawn so far (wxGTK), and the drawing
    // context of the paint in progress.
    struct CGlyphCache;
    std::unique_ptr<CGlyphCache> m_pGlyphs;
    void* m_pPaintCairo = nullptr;
    bool m_bGlyphDrawing = true;
    // The last row was in view at the last resize that left room for rows.
    bool m_bLastRowWasShown = true;
    // Sizes the last full scroll-bar adjustment worked with: the width of
    // everything that scrolls, the rows window's width and the room the
    // list had.
    wxSize m_fullAdjustRoom;
    int m_nFullAdjustWidth = -1;
    int m_nFullAdjustRowsWidth = -1;
    // Typed search.
    wxString m_strFind;
    wxLongLong m_tLastFindKey = 0;
    // Shared with the pending wake-up requests, so a request that arrives
    // after the window is gone does nothing.
    std::shared_ptr<std::atomic<CBUSTraceListCtrl*>> m_pSelf;
};

class CBUSTraceListView : public wxPanel {
public:
    enum { ID_TRACE_LIST = 1400 };

    explicit CBUSTraceListView(wxWindow* parent, wxWindowID id = wxID_ANY);

    int AddItem(CBUSTraceItem& item) { return m_wndList->AddItem(item); }
    void ClearList() { m_wndList->ClearList(); }
    int GetItem(int nIndex, CBUSTraceItem& item) { return m_wndList->GetItem(nIndex, item); }
    int GetTraceCount() { return m_wndList->GetTraceCount(); }
    CBUSTraceListCtrl* GetListCtrl() { return m_wndList; }
    void SetAutoScroll(bool bAutoScroll) { m_wndList->SetAutoScroll(bAutoScroll); }
    void EnsureLastVisible() { m_wndList->EnsureLastVisible(); }
    // Nothing to do beyond creation; kept for the frame's start-up order.
    void OnInitialUpdate() {}

private:
    CBUSTraceListCtrl* m_wndList;
};

#endif

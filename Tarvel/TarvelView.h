// The main view: fills the main frame's client area with a tab control whose
// one tab, "数据跟踪", holds the trace view.
#ifndef TARVEL_TARVELVIEW_H
#define TARVEL_TARVELVIEW_H

#include <functional>
#include <memory>

#include <wx/aui/auibook.h>
#include <wx/panel.h>

class CBUSTraceListView;
class CMainFrame;
class CTarvelDoc;

class CTarvelView : public wxPanel {
public:
    CTarvelView(wxWindow* pParent, CTarvelDoc* pDoc);
    ~CTarvelView() override;

    // Creates the tab control and the trace tab; false when the trace view
    // cannot be created.
    bool OnCreate();

    // Creates a page window with pCreate(tab control, id) as a new tab at the
    // end, with the title and image index; nullptr when nothing was created.
    wxWindow* AddView(const std::function<wxWindow*(wxWindow*, wxWindowID)>& pCreate, const wxString& strTitle,
                      int nIcon);

    // Hands the tab control and the trace view to the frame and gives the
    // trace view the frame's auto-scroll option.
    void OnInitialUpdate(CMainFrame* pFrame);

    CTarvelDoc* GetDocument() const { return m_pDoc; }

    wxAuiNotebook* m_wndTabControl = nullptr; // id 100, fills the view
    CBUSTraceListView* m_pTraceView = nullptr; // page of the tab "数据跟踪"

private:
    void OnSelectedChanged(wxAuiNotebookEvent& event);

    CTarvelDoc* m_pDoc;
    // Pushed onto the tab control: skips its repaints beneath the page.
    std::unique_ptr<wxEvtHandler> m_pTabPaintFilter;
};

// Title of the trace tab.
extern const char* const TRACE_TAB_TITLE; // "数据跟踪"

#endif

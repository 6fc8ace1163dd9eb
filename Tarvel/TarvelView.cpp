#include "TarvelView.h"

#include <new>

#include <wx/aui/tabart.h>
#include <wx/log.h>
#include <wx/sizer.h>

#include "BUSTraceListCtrl.h"
#include "MainFrm.h"
#include "Resource.h"
#include "TarvelIcons.h"

namespace {

// A repaint of the tab control that lies wholly inside its selected page
// shows nothing of the tab control itself (the page covers it), yet the tab
// control would lay out and draw all its parts again. Trace rows repaint
// many times a second, and each of their repaints reaches the tab control.
class CTabPaintFilter : public wxEvtHandler {
public:
    explicit CTabPaintFilter(wxAuiNotebook* pTabs)
        : m_pTabs(pTabs)
    {
        Bind(wxEVT_PAINT, &CTabPaintFilter::OnPaint, this);
    }

private:
    void OnPaint(wxPaintEvent& event)
    {
        const int nPage = m_pTabs->GetSelection();
        wxWindow* pPage = nPage >= 0 ? m_pTabs->GetPage(static_cast<size_t>(nPage)) : nullptr;
        if (pPage && pPage->IsShown()) {
            const wxRect box = m_pTabs->GetUpdateRegion().GetBox();
            if (!box.IsEmpty() && pPage->GetRect().Contains(box))
                return;
        }
        event.Skip();
    }

    wxAuiNotebook* m_pTabs;
};

} // namespace

const char* const TRACE_TAB_TITLE = "数据跟踪";

CTarvelView::CTarvelView(wxWindow* pParent, CTarvelDoc* pDoc)
    : wxPanel(pParent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxBORDER_NONE | wxCLIP_CHILDREN)
    , m_pDoc(pDoc)
{
    // The tab control covers the whole view: a background painted here would
    // never be seen, yet would cost a drawing context (and the theme's font
    // and colours) each time a trace row beneath is repainted. Nothing to
    // paint, so no paint handler either.
    SetBackgroundStyle(wxBG_STYLE_PAINT);
}

CTarvelView::~CTarvelView()
{
    if (m_wndTabControl && m_pTabPaintFilter)
        m_wndTabControl->RemoveEventHandler(m_pTabPaintFilter.get());
}

bool CTarvelView::OnCreate()
{
    // Tabs at the bottom, flat, with their icons; the one page cannot be
    // closed or moved.
    m_wndTabControl = new wxAuiNotebook(this, IDC_TAB_CONTROL, wxDefaultPosition, wxDefaultSize,
                                        wxAUI_NB_BOTTOM | wxCLIP_CHILDREN);
    auto* pSizer = new wxBoxSizer(wxVERTICAL);
    pSizer->Add(m_wndTabControl, 1, wxEXPAND);
    SetSizer(pSizer);

    m_wndTabControl->Bind(wxEVT_AUINOTEBOOK_PAGE_CHANGED, &CTarvelView::OnSelectedChanged, this);
    // Its parts (tab row, page, borders) are all drawn by its own paint.
    m_wndTabControl->SetBackgroundStyle(wxBG_STYLE_PAINT);
    m_pTabPaintFilter = std::make_unique<CTabPaintFilter>(m_wndTabControl);
    m_wndTabControl->PushEventHandler(m_pTabPaintFilter.get());

    wxWindow* pPage = AddView(
        [](wxWindow* pTabs, wxWindowID id) -> wxWindow* { return new CBUSTraceListView(pTabs, id); },
        wxString::FromUTF8(TRACE_TAB_TITLE), 0);
    m_pTraceView = dynamic_cast<CBUSTraceListView*>(pPage);

    Layout();
    Refresh();
    Update();
    // The rest of the program relies on a live trace view.
    return m_pTraceView != nullptr;
}

wxWindow* CTarvelView::AddView(const std::function<wxWindow*(wxWindow*, wxWindowID)>& pCreate,
                               const wxString& strTitle, int nIcon)
{
    wxWindow* pWnd = nullptr;
    try {
        pWnd = pCreate(m_wndTabControl, wxID_ANY);
    } catch (const std::bad_alloc&) {
        pWnd = nullptr;
    }
    if (!pWnd) {
        wxLogDebug("Out of memory creating a view.");
        return nullptr;
    }
    wxBitmap icon;
    if (nIcon == 0)
        icon = GetTraceTabImage(16);
    if (!m_wndTabControl->AddPage(pWnd, strTitle, false, icon)) {
        wxLogDebug("Warning: couldn't create client tab for view.");
        pWnd->Destroy();
        return nullptr;
    }
    return pWnd;
}

void CTarvelView::OnInitialUpdate(CMainFrame* pFrame)
{
    if (m_pTraceView)
        m_pTraceView->OnInitialUpdate();
    if (!pFrame)
        return;
    pFrame->m_pTabCtrl = m_wndTabControl;
    pFrame->m_pTraceView = m_pTraceView;
    if (m_pTraceView)
        m_pTraceView->SetAutoScroll(pFrame->m_bAutoScroll != 0);
}

void CTarvelView::OnSelectedChanged(wxAuiNotebookEvent& event)
{
    // The selected page takes the keyboard, as the active view would.
    const int nPage = event.GetSelection();
    if (nPage >= 0 && static_cast<size_t>(nPage) < m_wndTabControl->GetPageCount())
        m_wndTabControl->GetPage(nPage)->SetFocus();
    event.Skip();
}

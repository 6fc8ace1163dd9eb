#include "BUSTraceListCtrl.h"

#include <wx/fontenum.h>
#include <wx/settings.h>

#include <algorithm>
#include <climits>

#include <memory>

const wxColour TRACE_SEND_COLOUR(0, 0, 225);
const wxColour TRACE_RECV_COLOUR(0, 0, 0);
const wxColour TRACE_EMPTY_COLOUR(228, 236, 243);

namespace {

const int kColumnWidths[TRACE_COLUMNS] = {80, 120, 80, 40, 80, 280, 80};

// Pause after which a typed character starts a new search text.
const long kFindKeyPauseMs = 1000;

wxFont MakeTraceFont()
{
    // A CJK face for the Chinese texts; the default GUI font when it is
    // missing.
    const wxString face = wxS("WenQuanYi Micro Hei");
    if (wxFontEnumerator::IsValidFacename(face)) {
        wxFont font(wxFontInfo(wxSize(0, 14)).FaceName(face).Family(wxFONTFAMILY_SWISS).Light());
        if (font.IsOk())
            return font;
    }
    return wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT);
}

} // namespace

CBUSTraceListCtrl::CBUSTraceListCtrl(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size)
    : wxListCtrl(parent, id, pos, size, wxLC_REPORT | wxLC_VIRTUAL),
      m_timer(this),
      m_pSelf(std::make_shared<std::atomic<CBUSTraceListCtrl*>>(this))
{
    m_font = MakeTraceFont();
    SetFont(m_font);

    for (int i = 0; i < TRACE_COLUMNS; ++i)
        InsertColumn(i, wxString::FromUTF8(GetTraceColumnHeader(i)), wxLIST_FORMAT_LEFT, kColumnWidths[i]);

    // Rows are drawn on the list colour; the part below the last row and
    // right of the last column shows the empty-area colour.
    const wxColour rowBack = wxSystemSettings::GetColour(wxSYS_COLOUR_LISTBOX);
    SetBackgroundColour(TRACE_EMPTY_COLOUR);
    m_attrSend.SetTextColour(TRACE_SEND_COLOUR);
    m_attrSend.SetBackgroundColour(rowBack);
    m_attrRecv.SetTextColour(TRACE_RECV_COLOUR);
    m_attrRecv.SetBackgroundColour(rowBack);

    SetItemCount(0);

    // Adding threads only post a request; the timer belongs to this thread.
    std::shared_ptr<std::atomic<CBUSTraceListCtrl*>> self = m_pSelf;
    m_store.SetWakeup([self]() {
        if (wxTheApp)
            wxTheApp->CallAfter([self]() {
                if (CBUSTraceListCtrl* list = self->load())
                    list->StartRefresh();
            });
    });

    Bind(wxEVT_TIMER, &CBUSTraceListCtrl::OnTimer, this, m_timer.GetId());
    Bind(wxEVT_CHAR, &CBUSTraceListCtrl::OnChar, this);
}

CBUSTraceListCtrl::~CBUSTraceListCtrl()
{
    m_pSelf->store(nullptr);
    m_timer.Stop();
}

int CBUSTraceListCtrl::AddItem(CBUSTraceItem& item)
{
    return m_store.AddItem(item);
}

void CBUSTraceListCtrl::ClearList()
{
    m_store.ClearList();
    if (wxThread::IsMain())
        Apply(m_store.RefreshTick());
}

int CBUSTraceListCtrl::GetTraceCount()
{
    return m_store.GetTraceCount();
}

int CBUSTraceListCtrl::GetItem(int nIndex, CBUSTraceItem& item)
{
    return m_store.GetItem(nIndex, item);
}

void CBUSTraceListCtrl::BlankAllItems()
{
    m_store.BlankAllItems();
    if (wxThread::IsMain())
        Refresh();
}

void CBUSTraceListCtrl::SetAutoScroll(bool bAutoScroll)
{
    m_bAutoScroll.store(bAutoScroll);
    if (bAutoScroll)
        return; // the next tick with new rows scrolls to the bottom
    const int count = m_store.GetTraceCount();
    if (count > 0) {
        SetItemCount(count);
        EnsureVisible(count - 1);
    }
}

void CBUSTraceListCtrl::EnsureLastVisible()
{
    // The window may not know the newest rows yet; its own last row then.
    const long last = std::min<long>(m_store.GetTraceCount(), GetItemCount()) - 1;
    if (last >= 0)
        EnsureVisible(last);
}

std::string CBUSTraceListCtrl::GetHeaderText(int nCol) const
{
    if (nCol < 0 || nCol >= GetColumnCount())
        return std::string();
    wxListItem col;
    col.SetMask(wxLIST_MASK_TEXT);
    if (!GetColumn(nCol, col))
        return std::string();
    return std::string(col.GetText().utf8_str());
}

long CBUSTraceListCtrl::FindItemByPrefix(long nStart, const wxString& prefix) const
{
    const long start = (nStart >= 0 && nStart <= INT_MAX) ? nStart : 0;
    return m_store.FindByPrefix(std::string(prefix.utf8_str()), static_cast<int>(start));
}

void CBUSTraceListCtrl::RefreshTick()
{
    Apply(m_store.RefreshTick());
}

void CBUSTraceListCtrl::StartRefresh()
{
    if (!m_timer.IsRunning())
        m_timer.Start(REFRESH_PERIOD_MS);
}

void CBUSTraceListCtrl::Apply(const CBUSTraceStore::Refresh& r)
{
    if (r.bChanged) {
        SetItemCount(r.nCount);
        // The generic list only notes a new count and lays itself out (the
        // scroll range, then a repaint of all rows) at the next idle time,
        // after GTK has already painted the scroll below with nothing to
        // show yet. Laying it out here puts the new range, the scroll and
        // the repaint into the same frame: one paint of the window per tick
        // instead of two.
        OnInternalIdle();
        if (r.bReset)
            Refresh();
        if (r.nCount > 0 && m_bAutoScroll.load())
            EnsureVisible(r.nCount - 1);
    }
    if (r.bRunning) {
        StartRefresh();
    } else {
        m_timer.Stop();
        Refresh();
    }
}

void CBUSTraceListCtrl::OnTimer(wxTimerEvent&)
{
    RefreshTick();
}

wxString CBUSTraceListCtrl::OnGetItemText(long item, long column) const
{
    if (item < 0 || item > INT_MAX)
        return wxString();
    std::string text;
    if (!m_store.GetText(static_cast<int>(item), static_cast<int>(column), text))
        return wxString();
    return wxString::FromUTF8(text.data(), text.size());
}

wxItemAttr* CBUSTraceListCtrl::OnGetItemAttr(long item) const
{
    const int flag = (item >= 0 && item <= INT_MAX) ? m_store.GetSendFlag(static_cast<int>(item)) : -1;
    return flag == 1 ? &m_attrSend : &m_attrRecv;
}

void CBUSTraceListCtrl::OnChar(wxKeyEvent& event)
{
    const wxChar ch = event.GetUnicodeKey();
    if (ch == WXK_NONE || ch < 32 || ch == 127 || event.HasAnyModifiers()) {
        event.Skip();
        return;
    }
    const wxLongLong now = wxGetLocalTimeMillis();
    const bool fresh = m_strFind.empty() || (now - m_tLastFindKey) > kFindKeyPauseMs;
    m_tLastFindKey = now;
    if (fresh)
        m_strFind.clear();
    m_strFind += ch;

    const long current = GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_FOCUSED);
    long start = 0;
    if (current >= 0)
        start = fresh ? current + 1 : current;
    const long found = FindItemByPrefix(start, m_strFind);
    if (found < 0 || found >= GetItemCount())
        return;
    SetItemState(-1, 0, wxLIST_STATE_SELECTED);
    SetItemState(found, wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED,
                 wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED);
    EnsureVisible(found);
}

CBUSTraceListView::CBUSTraceListView(wxWindow* parent, wxWindowID id)
    : wxPanel(parent, id, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxBORDER_NONE)
{
    m_wndList = new CBUSTraceListCtrl(this, ID_TRACE_LIST);
    wxBoxSizer* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(m_wndList, 1, wxEXPAND);
    SetSizer(sizer);
}

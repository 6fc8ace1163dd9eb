#include "BUSTraceListCtrl.h"

#include <wx/dcclient.h>
#include <wx/dcmemory.h>
#include <wx/fontenum.h>
#include <wx/fontutil.h>
#include <wx/graphics.h>
#include <wx/renderer.h>
#include <wx/settings.h>

#include "ListColumnFit.h"

#include <algorithm>
#include <climits>

#include <memory>

#if defined(__WXGTK3__) && defined(TRACE_USE_GTK)
#include <gdk/gdk.h>
#include <gtk/gtk.h>
#include <pango/pangocairo.h>
#define TRACE_GTK_DRAWING 1
#endif

const wxColour TRACE_SEND_COLOUR(0, 0, 225);
const wxColour TRACE_RECV_COLOUR(0, 0, 0);
const wxColour TRACE_EMPTY_COLOUR(228, 236, 243);

std::vector<wxString> TraceColumnSamples(wxListCtrl* pList, int nCol)
{
    switch (nCol) {
    case 0: return {wxS("99999")};
    case 1: return {wxS("23:59:59:999")};
    case 2: return {wxString::FromUTF8(TRACE_DIR_SEND), wxString::FromUTF8(TRACE_DIR_RECV)};
    case 3: return {wxS("0xFF")};
    case 4: return {wxS("8")};
    case 5: return {ListWidestHexBytes(pList, 8)};
    case 6: return {wxS("0xFF")};
    default: return {};
    }
}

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

#ifdef TRACE_GTK_DRAWING
// Keeps a window's picture through a piece of work that changes its parents
// but not the window itself: GTK repaints a whole widget, children included,
// when the widget is asked for a new size, as the list is at every new row
// count. What was already due to be repainted before the work stays due.
class CKeepPicture {
public:
    explicit CKeepPicture(wxWindow* win) : m_pWin(win)
    {
        m_gdk = win ? win->GTKGetDrawingWindow() : nullptr;
        if (!m_gdk)
            return;
        m_size = win->GetSize();
        m_pos = win->GetPosition();
        m_before = gdk_window_get_update_area(m_gdk);
    }
    ~CKeepPicture()
    {
        if (!m_gdk)
            return;
        // A window that moved or changed size during the work keeps what
        // the work asked of it.
        if (m_pWin->GetSize() == m_size && m_pWin->GetPosition() == m_pos && m_bUnchanged) {
            if (cairo_region_t* added = gdk_window_get_update_area(m_gdk))
                cairo_region_destroy(added);
        }
        if (m_before) {
            gdk_window_invalidate_region(m_gdk, m_before, TRUE);
            cairo_region_destroy(m_before);
        }
    }
    // The window's picture changed after all: let GTK repaint it.
    void Changed() { m_bUnchanged = false; }
    CKeepPicture(const CKeepPicture&) = delete;
    CKeepPicture& operator=(const CKeepPicture&) = delete;

private:
    wxWindow* m_pWin;
    GdkWindow* m_gdk = nullptr;
    cairo_region_t* m_before = nullptr;
    wxSize m_size;
    wxPoint m_pos;
    bool m_bUnchanged = true;
};
#endif

} // namespace

#ifdef TRACE_GTK_DRAWING
// The glyphs of every character drawn so far, as Pango shapes it alone in the
// list's font. A cell text whose characters all come from one font is drawn
// from these glyphs straight away, at the places Pango's own layout of the
// whole text would give them; laying the text out anew (finding its fonts,
// shaping, breaking) costs most of the drawing.
struct CBUSTraceListCtrl::CGlyphCache {
    struct Char {
        PangoFont* font = nullptr; // null: drawn by the full layout
        PangoGlyphInfo glyph{};
        int baseline = 0;
    };
    std::unordered_map<wxChar, Char> chars;
    std::unordered_map<unsigned long long, bool> pairs;
    wxFont font;
    unsigned long options = 0;
    cairo_matrix_t matrix{};
    PangoGlyphString* glyphs = pango_glyph_string_new();

    ~CGlyphCache()
    {
        Clear();
        pango_glyph_string_free(glyphs);
    }
    void Clear()
    {
        for (auto& c : chars)
            if (c.second.font)
                g_object_unref(c.second.font);
        chars.clear();
        pairs.clear();
    }
    // Starts a paint into cr with the font.
    void Begin(cairo_t* cr, const wxFont& f)
    {
        cairo_font_options_t* fo = cairo_font_options_create();
        cairo_surface_get_font_options(cairo_get_target(cr), fo);
        const unsigned long hash = cairo_font_options_hash(fo);
        cairo_font_options_destroy(fo);
        // Shaping depends on the scale of the drawing as well.
        cairo_matrix_t m;
        cairo_get_matrix(cr, &m);
        if (hash != options || !font.IsSameAs(f) || m.xx != matrix.xx || m.yx != matrix.yx || m.xy != matrix.xy ||
            m.yy != matrix.yy) {
            Clear();
            options = hash;
            font = f;
            matrix = m;
        }
    }
    // Lays out text alone and returns its one left-to-right run of glyphs,
    // or null (the caller unrefs the layout).
    PangoLayout* Shape(cairo_t* cr, const wxString& text, const PangoGlyphItem** run)
    {
        *run = nullptr;
        PangoLayout* layout = pango_cairo_create_layout(cr);
        pango_layout_set_font_description(layout, font.GetNativeFontInfo()->description);
        const wxCharBuffer utf8 = text.utf8_str();
        pango_layout_set_text(layout, utf8.data(), int(utf8.length()));
        font.GTKSetPangoAttrs(layout);
        PangoLayoutLine* line = pango_layout_get_line_readonly(layout, 0);
        if (pango_layout_get_line_count(layout) == 1 && line && line->runs && !line->runs->next) {
            const PangoGlyphItem* r = static_cast<const PangoGlyphItem*>(line->runs->data);
            if (r->item->analysis.font && r->item->analysis.level == 0 &&
                r->glyphs->num_glyphs == int(text.length()))
                *run = r;
        }
        return layout;
    }
    static bool SameGlyph(const PangoGlyphInfo& a, const PangoGlyphInfo& b)
    {
        return a.glyph == b.glyph && a.geometry.width == b.geometry.width &&
               a.geometry.x_offset == b.geometry.x_offset && a.geometry.y_offset == b.geometry.y_offset;
    }
    const Char& Get(cairo_t* cr, wxChar ch)
    {
        auto found = chars.find(ch);
        if (found != chars.end())
            return found->second;
        Char c;
        const PangoGlyphItem* run = nullptr;
        PangoLayout* layout = Shape(cr, wxString(ch), &run);
        if (run) {
            c.font = PANGO_FONT(g_object_ref(run->item->analysis.font));
            c.glyph = run->glyphs->glyphs[0];
            c.baseline = pango_layout_get_baseline(layout);
        }
        g_object_unref(layout);
        return chars.emplace(ch, c).first->second;
    }
    // Whether two characters side by side are shaped as each alone (no
    // kerning, ligature or other joining between them).
    bool PairKeepsShape(cairo_t* cr, wxChar a, const Char& ca, wxChar b, const Char& cb)
    {
        const unsigned long long key = (static_cast<unsigned long long>(static_cast<wxUint32>(a)) << 32) |
                                       static_cast<wxUint32>(b);
        auto found = pairs.find(key);
        if (found != pairs.end())
            return found->second;
        wxString text(a);
        text += b;
        const PangoGlyphItem* run = nullptr;
        PangoLayout* layout = Shape(cr, text, &run);
        const bool same = run && run->item->analysis.font == ca.font && ca.font == cb.font &&
                          SameGlyph(run->glyphs->glyphs[0], ca.glyph) &&
                          SameGlyph(run->glyphs->glyphs[1], cb.glyph) &&
                          pango_layout_get_baseline(layout) == ca.baseline;
        g_object_unref(layout);
        pairs.emplace(key, same);
        return same;
    }
    // Draws text with its top left at (x, y) in the colour; false when the
    // text needs the full layout.
    bool Draw(cairo_t* cr, const wxString& text, double x, double y, const wxColour& colour)
    {
        PangoFont* runFont = nullptr;
        int baseline = 0;
        const int n = int(text.length());
        pango_glyph_string_set_size(glyphs, n);
        int i = 0;
        wxChar prev = 0;
        const Char* prevChar = nullptr;
        for (wxString::const_iterator it = text.begin(); it != text.end(); ++it, ++i) {
            const wxChar ch = *it;
            const Char& c = Get(cr, ch);
            if (!c.font || (runFont && (c.font != runFont || c.baseline != baseline)))
                return false;
            if (prevChar && !PairKeepsShape(cr, prev, *prevChar, ch, c))
                return false;
            prev = ch;
            prevChar = &c;
            runFont = c.font;
            baseline = c.baseline;
            glyphs->glyphs[i] = c.glyph;
            glyphs->log_clusters[i] = i;
        }
        if (!runFont)
            return true;
        cairo_set_source_rgba(cr, colour.Red() / 255.0, colour.Green() / 255.0, colour.Blue() / 255.0,
                              colour.Alpha() / 255.0);
        cairo_move_to(cr, x, y + double(baseline) / PANGO_SCALE);
        pango_cairo_show_glyph_string(cr, runFont, glyphs);
        return true;
    }
};
#endif

CBUSTraceListCtrl::CBUSTraceListCtrl(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size)
    : wxListCtrl(parent, id, pos, size, wxLC_REPORT | wxLC_VIRTUAL),
      m_timer(this),
      m_pSelf(std::make_shared<std::atomic<CBUSTraceListCtrl*>>(this))
{
    m_font = MakeTraceFont();
    SetFont(m_font);

    for (int i = 0; i < TRACE_COLUMNS; ++i)
        InsertColumn(i, wxString::FromUTF8(GetTraceColumnHeader(i)), wxLIST_FORMAT_LEFT, kColumnWidths[i]);
    // Each column holds its header and its widest text whole in this font.
    for (int i = 0; i < TRACE_COLUMNS; ++i)
        ListColumnWiden(this, i, TraceColumnSamples(this, i));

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
    Bind(wxEVT_SIZE, &CBUSTraceListCtrl::OnSize, this);

    // The rows are drawn here rather than by the generic list.
    for (wxWindow* child : GetChildren()) {
        if (static_cast<void*>(child) == static_cast<void*>(m_mainWin))
            m_pRows = child;
        else if (static_cast<void*>(child) == static_cast<void*>(m_headerWin))
            m_pHeader = child;
    }
    // The header and the rows cover the list: its own background is never
    // seen.
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    // A new theme draws the header anew.
    Bind(wxEVT_SYS_COLOUR_CHANGED, [this](wxSysColourChangedEvent& event) {
        m_headerStrip = wxBitmap();
        event.Skip();
    });
#ifdef TRACE_GTK_DRAWING
    // GTK lays a scroll bar out anew whenever its range or position changes,
    // as at every refresh tick with new rows, and by default the whole main
    // window with it. The list's scrolled window takes those layouts on
    // itself: its own size is always set by the program, never by what it
    // holds.
    if (m_widget && GTK_IS_SCROLLED_WINDOW(m_widget)) {
        G_GNUC_BEGIN_IGNORE_DEPRECATIONS
        gtk_container_set_resize_mode(GTK_CONTAINER(m_widget), GTK_RESIZE_QUEUE);
        G_GNUC_END_IGNORE_DEPRECATIONS
    }
#endif
    if (m_pRows)
        m_pRows->Bind(wxEVT_PAINT, &CBUSTraceListCtrl::OnPaintRows, this);
    if (m_pHeader)
        m_pHeader->Bind(wxEVT_PAINT, &CBUSTraceListCtrl::OnPaintHeader, this);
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
#ifdef TRACE_GTK_DRAWING
        // The header shows the same whatever the row count; it is drawn
        // again only when it scrolled sideways.
        int viewX = 0, viewY = 0;
        GetViewStart(&viewX, &viewY);
        CKeepPicture keepHeader(m_pHeader);
#endif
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
#ifdef TRACE_GTK_DRAWING
        int viewX2 = 0, viewY2 = 0;
        GetViewStart(&viewX2, &viewY2);
        if (viewX2 != viewX)
            keepHeader.Changed();
#endif
    }
    if (r.bRunning) {
        StartRefresh();
    } else {
        m_timer.Stop();
        Refresh();
    }
}

// The generic list hands every new row count to its scroll bars the full way:
// the size of all rows is given to GTK as the size the list's inner window
// wants, and GTK lays the whole main window out again to learn whether the
// scroll bars show. While the vertical bar shows before and after, and the
// width of what scrolls and the room of the list stay as they were, the
// outcome is known: only the bar's range and page change, and those are set
// on the bar itself. The size GTK was given last stays; it is still larger
// than the room, so a layout for another reason keeps the bar. Everything
// else (the first rows, a clear, a resize, a new column width) goes the full
// way.
void CBUSTraceListCtrl::AdjustScrollbars()
{
    if (AdjustRowRangeOnly())
        return;
    wxListCtrl::AdjustScrollbars();
    if (wxWindow* target = GetTargetWindow()) {
        m_nFullAdjustWidth = target->GetVirtualSize().x;
        m_nFullAdjustRowsWidth = target->GetClientSize().x;
        m_fullAdjustRoom = GetSizeAvailableForScrollTarget(GetSize() - GetWindowBorderSize());
    }
}

bool CBUSTraceListCtrl::AdjustRowRangeOnly()
{
#ifdef TRACE_GTK_DRAWING
    wxWindow* target = GetTargetWindow();
    GtkRange* range = m_scrollBar[ScrollDir_Vert];
    if (!target || !range || !m_wxwindow || m_yScrollPixelsPerLine <= 0)
        return false;
    int virtWidth = 0, virtHeight = 0, rowsWidth = 0, rowsHeight = 0;
    target->GetVirtualSize(&virtWidth, &virtHeight);
    target->GetClientSize(&rowsWidth, &rowsHeight);
    const wxSize room = GetSizeAvailableForScrollTarget(GetSize() - GetWindowBorderSize());
    if (virtWidth != m_nFullAdjustWidth || rowsWidth != m_nFullAdjustRowsWidth || room != m_fullAdjustRoom)
        return false;
    int askedWidth = -1, askedHeight = -1;
    gtk_widget_get_size_request(m_wxwindow, &askedWidth, &askedHeight);
    if (askedWidth != virtWidth || askedHeight <= room.y || virtHeight <= room.y || rowsHeight <= 0 ||
        rowsHeight >= virtHeight)
        return false;
    GtkAdjustment* adj = gtk_range_get_adjustment(range);
    if (!(gtk_adjustment_get_upper(adj) > gtk_adjustment_get_page_size(adj)))
        return false; // the bar is hidden now
    const int perLine = m_yScrollPixelsPerLine;
    const int upper = (virtHeight + perLine - 1) / perLine;
    const int page = std::max(1, rowsHeight / perLine);
    if (upper <= page)
        return false; // the bar would go
    m_yScrollLines = upper;
    m_yScrollLinesPerPage = page;
    if (gtk_adjustment_get_upper(adj) != upper || gtk_adjustment_get_page_size(adj) != page) {
        g_object_freeze_notify(G_OBJECT(adj));
        gtk_range_set_increments(range, 1, page);
        gtk_adjustment_set_page_size(adj, page);
        gtk_range_set_range(range, 0, upper);
        g_object_thaw_notify(G_OBJECT(adj));
    }
    if (m_yScrollPosition > m_yScrollLines)
        m_yScrollPosition = m_yScrollLines;
    return true;
#else
    return false;
#endif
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

// Draws the rows as the generic list does (same places, colours, selection
// and focus marks, ellipsis for a text wider than its column), without its
// per-cell work that does not change the picture: the generic list measures
// every text and clips every cell, and each measurement costs as much as the
// drawing. Here a text is measured by its characters, whose sizes are
// learnt once, and only a text that may not fit goes the measured way.
void CBUSTraceListCtrl::OnPaintRows(wxPaintEvent&)
{
    wxPaintDC dc(m_pRows);
    const long count = GetItemCount();
    if (count <= 0)
        return;
    const long top = GetTopItem();
    wxRect line;
    if (top < 0 || top >= count || !GetItemRect(top, line))
        return;
    // Item rectangles are given in the list's coordinates (below the
    // header); in the rows window, row i starts i row heights down, less
    // the scrolled distance.
    int viewX = 0, viewY = 0, unitX = 0, unitY = 0;
    GetViewStart(&viewX, &viewY);
    GetScrollPixelsPerUnit(&unitX, &unitY);
    const wxPoint rowsOrigin(0, line.y - (int(top) * line.height - viewY * unitY));
    line.Offset(-rowsOrigin.x, -rowsOrigin.y);
    const int clientHeight = m_pRows->GetClientSize().y;
    const int columns = std::min(GetColumnCount(), int(TRACE_COLUMNS));
    int widths[TRACE_COLUMNS];
    for (int c = 0; c < columns; ++c)
        widths[c] = GetColumnWidth(c);
    const bool hasFocus = HasFocus();
    const long current = GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_FOCUSED);

    const wxFont font = GetFont();
    if (!m_charFont.IsSameAs(font)) {
        m_charSizes.clear();
        m_charFont = font;
    }
    // The drawing context gets the font and a text colour only when a text
    // is measured or laid out through it: each costs it a new font object,
    // and texts drawn from glyphs need neither.
    m_bPaintFontSet = false;
    m_paintTextColour = wxColour();
    dc.SetBackgroundMode(wxBRUSHSTYLE_TRANSPARENT);
#ifdef TRACE_GTK_DRAWING
    cairo_t* cr = nullptr;
    if (wxGraphicsContext* gc = dc.GetGraphicsContext())
        cr = static_cast<cairo_t*>(gc->GetNativeContext());
    if (cr) {
        if (!m_pGlyphs)
            m_pGlyphs.reset(new CGlyphCache);
        m_pGlyphs->Begin(cr, font);
    }
    m_pPaintCairo = cr;
#endif
    // Every row has the same background: pen and brush are set once.
    wxColour rowBrush;
    for (long i = top; i < count && line.y < clientHeight; ++i, line.y += line.height) {
        if (!m_pRows->IsExposed(line))
            continue;
        const bool selected = GetItemState(i, wxLIST_STATE_SELECTED) != 0;
        const wxItemAttr* attr = OnGetItemAttr(i);
        wxColour textColour;
        if (selected) {
            int flags = wxCONTROL_SELECTED;
            if (hasFocus)
                flags |= wxCONTROL_FOCUSED;
            if (i == current)
                flags |= wxCONTROL_CURRENT;
            const wxSystemColour text = hasFocus ? wxSYS_COLOUR_HIGHLIGHTTEXT : wxSYS_COLOUR_LISTBOXHIGHLIGHTTEXT;
            textColour = wxSystemSettings::GetColour(text);
            wxRendererNative::Get().DrawItemSelectionRect(m_pRows, dc, line, flags);
            rowBrush = wxColour(); // the theme may have changed them
        } else {
            textColour = attr->GetTextColour();
            if (!rowBrush.IsOk() || rowBrush != attr->GetBackgroundColour()) {
                rowBrush = attr->GetBackgroundColour();
                dc.SetBrush(rowBrush);
                dc.SetPen(*wxTRANSPARENT_PEN);
            }
            dc.DrawRectangle(line);
        }
        int x = line.x + 2;
        for (int c = 0; c < columns; ++c) {
            const int xCell = x;
            x += widths[c];
            const wxString text = OnGetItemText(i, c);
            if (!text.empty())
                DrawCell(dc, text, wxRect(xCell, line.y, widths[c] - 8, line.height), textColour);
        }
    }
    wxRect focus;
    if (current >= 0 && current < count && GetItemRect(current, focus)) {
        focus.Offset(-rowsOrigin.x, -rowsOrigin.y);
        if (m_pRows->IsExposed(focus)) {
            const int flags = GetItemState(current, wxLIST_STATE_SELECTED) != 0 ? int(wxCONTROL_SELECTED) : 0;
            wxRendererNative::Get().DrawFocusRect(m_pRows, dc, focus, flags);
        }
    }
    m_pPaintCairo = nullptr;
}

// The header is painted whole by the list, one themed button per column, even
// when only a strip of it needs it (as under the scroll bar whenever the scroll
// range changes). A paint that touches nothing but the empty part right of the
// last column draws that part alone, as the list would.
void CBUSTraceListCtrl::OnPaintHeader(wxPaintEvent& event)
{
    int xUnit = 0, yUnit = 0, xView = 0, yView = 0;
    GetScrollPixelsPerUnit(&xUnit, &yUnit);
    GetViewStart(&xView, &yView);
    const int xScroll = xView * xUnit;
    int xEnd = 0; // end of the last column, before scrolling
    for (int c = 0; c < GetColumnCount(); ++c)
        xEnd += GetColumnWidth(c);
    const wxRect damaged = m_pHeader->GetUpdateRegion().GetBox();
    int w = 0, h = 0;
    m_pHeader->GetClientSize(&w, &h);
    if (damaged.IsEmpty() || damaged.x < xEnd - xScroll || xEnd - xScroll >= w ||
        m_pHeader->GetLayoutDirection() == wxLayout_RightToLeft) {
        event.Skip();
        return;
    }
    wxPaintDC dc(m_pHeader);
    // The strip lies under the overlay scroll bar, which the rows' scrolling
    // redraws each tick: the theme draws it once per size, then it is copied.
    const wxSize strip(w + xScroll - xEnd, h);
    if (!m_bHeaderStripKept || m_pHeader->GetContentScaleFactor() != 1.0) {
        dc.SetDeviceOrigin(-xScroll, 0);
        wxRendererNative::Get().DrawHeaderButton(m_pHeader, dc, wxRect(wxPoint(xEnd, 0), strip), wxCONTROL_DIRTY);
        return;
    }
    if (!m_headerStrip.IsOk() || m_headerStrip.GetSize() != strip) {
        m_headerStrip = wxBitmap(strip, 24);
        wxMemoryDC mdc(m_headerStrip);
        wxRendererNative::Get().DrawHeaderButton(m_pHeader, mdc, wxRect(strip), wxCONTROL_DIRTY);
    }
    dc.DrawBitmap(m_headerStrip, xEnd - xScroll, 0);
}

void CBUSTraceListCtrl::UsePaintText(wxDC& dc, const wxColour& colour)
{
    if (!m_bPaintFontSet) {
        dc.SetFont(m_charFont);
        m_bPaintFontSet = true;
    }
    if (!m_paintTextColour.IsOk() || m_paintTextColour != colour) {
        dc.SetTextForeground(colour);
        m_paintTextColour = colour;
    }
}

void CBUSTraceListCtrl::DrawCell(wxDC& dc, const wxString& text, const wxRect& cell, const wxColour& colour)
{
    const int x = cell.x, width = cell.width, yMid = cell.y + cell.height / 2;
    // Upper bound of the text's width from its characters' widths.
    int w = 0, h = 0;
    bool simple = true;
    for (wxString::const_iterator it = text.begin(); it != text.end(); ++it) {
        const wxChar ch = *it;
        if (ch == wxS('\n')) {
            simple = false;
            break;
        }
        auto found = m_charSizes.find(ch);
        if (found == m_charSizes.end()) {
            UsePaintText(dc, colour);
            found = m_charSizes.emplace(ch, dc.GetTextExtent(wxString(ch))).first;
        }
        w += found->second.x;
        h = std::max(h, found->second.y);
    }
    if (simple && w + 1 <= width) {
#ifdef TRACE_GTK_DRAWING
        if (m_bGlyphDrawing && m_pPaintCairo && m_pGlyphs &&
            m_pGlyphs->Draw(static_cast<cairo_t*>(m_pPaintCairo), text, x, yMid - (h + 1) / 2, colour))
            return;
#endif
        UsePaintText(dc, colour);
        // Straight to the graphics context: the device context would
        // measure the text once more for its bounding box.
        if (wxGraphicsContext* gc = dc.GetGraphicsContext())
            gc->DrawText(text, x, yMid - (h + 1) / 2);
        else
            dc.DrawText(text, x, yMid - (h + 1) / 2);
        return;
    }

    // May not fit: measured, clipped and cut with an ellipsis.
    UsePaintText(dc, colour);
    wxString s(text);
    s.Replace(wxS("\n"), wxS(" "));
    dc.GetTextExtent(s, &w, &h);
    const int y = yMid - (h + 1) / 2;
    wxDCClipper columnClip(dc, cell);
    wxDCClipper clipper(dc, x, y, width, h);
    if (w <= width) {
        dc.DrawText(s, x, y);
        return;
    }
    wxString ellipsis(wxS("..."));
    wxCoord baseW = 0, hc = 0;
    dc.GetTextExtent(ellipsis, &baseW, &hc);
    size_t len = s.length();
    while (len > 1) {
        wxCoord wc = 0;
        dc.GetTextExtent(s.Last(), &wc, &hc);
        s.RemoveLast();
        --len;
        w -= wc;
        if (w + baseW <= width)
            break;
    }
    while (!ellipsis.empty() && w + baseW > width) {
        ellipsis.RemoveLast();
        dc.GetTextExtent(ellipsis, &baseW, &hc);
    }
    dc.DrawText(s, x, y);
    dc.DrawText(ellipsis, x + w, y);
}

// A resize lays the rows out anew from the top row the window had; with
// auto-scroll on, a last row that was in view before stays in view, even
// when no new row arrives to scroll it there (a paused trace). This runs
// before the list's own size handling, so the rows window still has its
// old size here.
void CBUSTraceListCtrl::OnSize(wxSizeEvent& event)
{
    event.Skip();
    const long count = GetItemCount();
    const int perPage = GetCountPerPage();
    if (count > 0 && perPage > 0)
        m_bLastRowWasShown = GetTopItem() + perPage + 1 >= count; // shown in part counts
    if (count <= 0 || !m_bLastRowWasShown || !m_bAutoScroll.load())
        return;
    CallAfter([this]() {
        const long n = GetItemCount();
        if (n <= 0 || !m_bAutoScroll.load())
            return;
        OnInternalIdle(); // the new size's layout, before scrolling in it
        EnsureVisible(n - 1);
    });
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

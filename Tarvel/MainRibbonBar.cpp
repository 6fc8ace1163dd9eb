/*
 * Supplies the ribbon's custom pieces: a combo box that remembers its last list choice, an
 * owner-drawn button for the row of tabs that either fires its command or pops a menu of commands,
 * a button bar sized to its buttons, and a ribbon bar that places those tab-row buttons on every
 * resize. A button reports its work as a wxEVT_BUTTON or wxEVT_MENU event that carries the command
 * id, and it asks for its enable state through a wxUpdateUIEvent with that same id, so handlers up
 * the window chain decide both. Buttons must be registered with AddLeftButton or AddRightButton
 * before LayoutTabRowButtons can position them.
 */
#include "MainRibbonBar.h"

#include <wx/dcbuffer.h>
#include <wx/ribbon/art.h>

namespace {

const int kPadX = 6;    // space left and right inside a button
const int kGap = 4;     // space between image, text and arrow
const int kArrow = 7;   // width of the drop-down arrow
const int kMargin = 4;  // space between buttons and around the tabs

} // namespace

CRibbonComboBox::CRibbonComboBox(wxWindow* pParent, int nID, const wxSize& size, const wxArrayString& entries)
    : wxComboBox(pParent, nID, wxString(), wxDefaultPosition, size, entries, wxCB_DROPDOWN)
{
    Bind(wxEVT_COMBOBOX, &CRibbonComboBox::OnListChoice, this);
}

// Falls back to the remembered entry when the box itself reports no selection, as it does once
// text has been written into the edit field. For example, after entry 2 is picked and a text is
// then written, this still returns 2.
int CRibbonComboBox::GetSelection() const
{
    const int nList = wxComboBox::GetSelection();
    return nList != wxNOT_FOUND ? nList : m_nCurSel;
}

void CRibbonComboBox::OnListChoice(wxCommandEvent& event)
{
    // Keep the chosen entry for the time after a text is written. A text
    // typed into the box also reports here, with no list selection: the
    // entry then stays.
    const int nList = wxComboBox::GetSelection();
    if (nList != wxNOT_FOUND)
        m_nCurSel = nList;
    // Skip lets the other handlers, such as the frame's, see the choice as well.
    event.Skip();
}

void CRibbonComboBox::SetSelection(int n)
{
    wxComboBox::SetSelection(n);
    // An index outside the list stores wxNOT_FOUND (for example 6 in a list of six entries), so
    // GetSelection never falls back to an entry that does not exist.
    m_nCurSel = n >= 0 && static_cast<unsigned>(n) < GetCount() ? n : wxNOT_FOUND;
}

CRibbonBarButton::CRibbonBarButton(CMainRibbonBar* pBar, int nCmdID, const wxString& strLabel,
                                   const wxBitmap& bitmap, bool bAppButton)
    : wxControl(pBar, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxBORDER_NONE)
    , m_pBar(pBar)
    , m_nCmdID(nCmdID)
    , m_bitmap(bitmap)
    , m_bAppButton(bAppButton)
{
    SetLabel(strLabel);
    // The greyed image is made once here for painting while disabled; a button without a valid
    // bitmap keeps both bitmaps empty.
    if (m_bitmap.IsOk())
        m_bitmapDisabled = m_bitmap.ConvertToDisabled();
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    Bind(wxEVT_PAINT, &CRibbonBarButton::OnPaint, this);
    Bind(wxEVT_ENTER_WINDOW, &CRibbonBarButton::OnMouse, this);
    Bind(wxEVT_LEAVE_WINDOW, &CRibbonBarButton::OnMouse, this);
    Bind(wxEVT_LEFT_DOWN, &CRibbonBarButton::OnMouse, this);
    Bind(wxEVT_LEFT_UP, &CRibbonBarButton::OnMouse, this);
    // When the capture is taken away in the middle of a press, the pressed look is dropped, so a
    // later left-up does not count as a click.
    Bind(wxEVT_MOUSE_CAPTURE_LOST, [this](wxMouseCaptureLostEvent&) {
        m_bPressed = false;
        Refresh();
    });
}

namespace {
// Menu entries get window-range ids of their own; their commands may lie
// above that range.
const int kFirstMenuItemID = wxID_HIGHEST + 1;
} // namespace

wxMenuItem* CRibbonBarButton::AddMenuCommand(int nCmdID, const wxString& strLabel, const wxString& strHelp,
                                             const wxBitmap& bitmap)
{
    if (!m_pMenu)
        m_pMenu = std::make_unique<wxMenu>();
    // Item ids count up from kFirstMenuItemID in the order entries are added: the third entry gets
    // wxID_HIGHEST + 3 and index 2 in m_menuCommands, which holds its command id.
    const int nItemID = kFirstMenuItemID + static_cast<int>(m_menuCommands.size());
    auto* pItem = new wxMenuItem(m_pMenu.get(), nItemID, strLabel, strHelp);
    if (bitmap.IsOk())
        pItem->SetBitmap(bitmap);
    m_pMenu->Append(pItem);
    m_menuCommands.push_back(nCmdID);
    return pItem;
}

int CRibbonBarButton::GetMenuCommand(int nItemID) const
{
    const int n = nItemID - kFirstMenuItemID;
    // Any id outside the range added so far gives 0, which means no command.
    return (n >= 0 && n < static_cast<int>(m_menuCommands.size())) ? m_menuCommands[n] : 0;
}

void CRibbonBarButton::SelectMenuItem(int nItemID)
{
    const int nCmd = GetMenuCommand(nItemID);
    if (nCmd == 0)
        return;
    wxCommandEvent event(wxEVT_MENU, nCmd);
    event.SetEventObject(this);
    // The menu event goes out from this button with the command's own id, so it travels to the
    // parents like any other menu command.
    ProcessWindowEvent(event);
}

void CRibbonBarButton::Click()
{
    if (!IsEnabled())
        return;
    if (m_pMenu) {
        // A button with a menu only pops the menu, anchored at its bottom-left corner, and sends
        // no button event of its own; a dismissed menu selects nothing.
        const int nItemID = GetPopupMenuSelectionFromUser(*m_pMenu, 0, GetClientSize().GetHeight());
        if (nItemID != wxID_NONE)
            SelectMenuItem(nItemID);
        return;
    }
    wxCommandEvent event(wxEVT_BUTTON, m_nCmdID);
    event.SetEventObject(this);
    ProcessWindowEvent(event);
}

bool CRibbonBarButton::Enable(bool bEnable)
{
    // wxControl::Enable returns false when the state does not change, so the repaint happens only
    // on a real change and the result is passed on.
    if (!wxControl::Enable(bEnable))
        return false;
    Refresh();
    return true;
}

void CRibbonBarButton::UpdateWindowUI(long)
{
    // The event carries the command id rather than this control's id, so the frame's update
    // handler for that command decides the enable state. The result is applied only when some
    // handler processed the event.
    wxUpdateUIEvent event(m_nCmdID);
    event.SetEventObject(this);
    if (ProcessWindowEvent(event))
        DoUpdateWindowUI(event);
}

wxSize CRibbonBarButton::DoGetBestSize() const
{
    wxRibbonArtProvider* pArt = m_pBar->GetArtProvider();
    wxFont font = pArt ? pArt->GetFont(wxRIBBON_ART_TAB_LABEL_FONT) : GetFont();
    // The width adds padding, bitmap, gap, text, the arrow part of the application button and
    // padding again: a 16-wide image with 40-wide text gives 6 + 16 + 4 + 40 + 6 = 72, or 83 with
    // the arrow. Text is measured in the same tab label font that OnPaint draws with.
    int w = kPadX;
    int h = 0;
    if (m_bitmap.IsOk()) {
        w += m_bitmap.GetWidth();
        h = m_bitmap.GetHeight();
    }
    if (!GetLabel().empty()) {
        wxCoord tw = 0, th = 0;
        GetTextExtent(GetLabel(), &tw, &th, nullptr, nullptr, &font);
        w += (m_bitmap.IsOk() ? kGap : 0) + tw;
        h = std::max(h, static_cast<int>(th));
    }
    if (m_bAppButton)
        w += kGap + kArrow;
    w += kPadX;
    return wxSize(w, h + 4);
}

void CRibbonBarButton::OnPaint(wxPaintEvent&)
{
    wxAutoBufferedPaintDC dc(this);
    const wxSize size = GetClientSize();
    const wxRect rect(size);
    wxRibbonArtProvider* pArt = m_pBar->GetArtProvider();

    // The tab row's own background first, so the button sits on the bar.
    if (pArt)
        pArt->DrawTabCtrlBackground(dc, m_pBar, rect);
    else
        dc.Clear();

    wxColour text = pArt ? pArt->GetColour(wxRIBBON_ART_TAB_LABEL_COLOUR) : *wxBLACK;
    if (m_bAppButton) {
        // A filled button in a darker shade of the bar's colour.
        wxColour base = pArt ? pArt->GetColour(wxRIBBON_ART_TAB_BORDER_COLOUR) : wxColour(40, 80, 150);
        // The shade's lightness is 55 when pressed, 80 when hovered and 70 otherwise; the border
        // is that shade passed through ChangeLightness(80) again.
        base = base.ChangeLightness(m_bPressed ? 55 : (m_bHover ? 80 : 70));
        dc.SetPen(wxPen(base.ChangeLightness(80)));
        dc.SetBrush(wxBrush(base));
        dc.DrawRoundedRectangle(rect.x + 1, rect.y + 1, rect.width - 2, rect.height - 3, 3);
        text = *wxWHITE;
    } else if ((m_bHover || m_bPressed) && IsEnabled() && pArt) {
        const bool bActive = m_bPressed;
        dc.SetPen(wxPen(pArt->GetColour(bActive ? wxRIBBON_ART_BUTTON_BAR_ACTIVE_BORDER_COLOUR
                                                : wxRIBBON_ART_BUTTON_BAR_HOVER_BORDER_COLOUR)));
        dc.SetBrush(wxBrush(pArt->GetColour(bActive ? wxRIBBON_ART_BUTTON_BAR_ACTIVE_BACKGROUND_COLOUR
                                                    : wxRIBBON_ART_BUTTON_BAR_HOVER_BACKGROUND_COLOUR)));
        dc.DrawRoundedRectangle(rect.x + 1, rect.y + 2, rect.width - 2, rect.height - 4, 2);
    }
    // The disabled colour also overrides the white text of the application button.
    if (!IsEnabled())
        text = pArt ? pArt->GetColour(wxRIBBON_ART_BUTTON_BAR_LABEL_DISABLED_COLOUR) : *wxLIGHT_GREY;

    int x = kPadX;
    if (m_bitmap.IsOk()) {
        const wxBitmap& bmp = IsEnabled() ? m_bitmap : m_bitmapDisabled;
        dc.DrawBitmap(bmp, x, (size.GetHeight() - bmp.GetHeight()) / 2, true);
        x += bmp.GetWidth() + kGap;
    }
    if (!GetLabel().empty()) {
        if (pArt)
            dc.SetFont(pArt->GetFont(wxRIBBON_ART_TAB_LABEL_FONT));
        dc.SetTextForeground(text);
        const wxSize ts = dc.GetTextExtent(GetLabel());
        dc.DrawText(GetLabel(), x, (size.GetHeight() - ts.GetHeight()) / 2);
        x += ts.GetWidth() + kGap;
    }
    if (m_bAppButton) {
        const int cy = size.GetHeight() / 2;
        // A downward triangle 7 pixels wide and 4 high, centred vertically just after the label.
        const wxPoint arrow[] = {{x, cy - 2}, {x + kArrow, cy - 2}, {x + kArrow / 2, cy + 2}};
        dc.SetPen(*wxTRANSPARENT_PEN);
        dc.SetBrush(wxBrush(text));
        dc.DrawPolygon(3, arrow);
    }
}

void CRibbonBarButton::OnMouse(wxMouseEvent& event)
{
    const wxEventType type = event.GetEventType();
    if (type == wxEVT_ENTER_WINDOW) {
        m_bHover = true;
    } else if (type == wxEVT_LEAVE_WINDOW) {
        m_bHover = false;
    } else if (type == wxEVT_LEFT_DOWN) {
        // Only an enabled button takes the press and the mouse capture, so the matching left-up
        // reaches this handler even when the mouse is released outside the button.
        if (IsEnabled()) {
            m_bPressed = true;
            if (!HasCapture())
                CaptureMouse();
        }
    } else if (type == wxEVT_LEFT_UP) {
        const bool bWasPressed = m_bPressed;
        m_bPressed = false;
        if (HasCapture())
            ReleaseMouse();
        Refresh();
        // A click needs a press that started here and a release inside the client area; releasing
        // outside cancels it.
        if (bWasPressed && wxRect(GetClientSize()).Contains(event.GetPosition()))
            Click();
        // Returns early because the repaint was already requested above.
        return;
    }
    Refresh();
}

CSmallButtonBar::CSmallButtonBar(wxWindow* pParent)
    : wxRibbonButtonBar(pParent)
{
}

// The extent is the union of the button rectangles measured from the origin: rectangles ending at
// right 119 and bottom 21 give 120 x 22.
wxSize CSmallButtonBar::ButtonExtent() const
{
    wxSize extent;
    for (size_t i = 0; i < GetButtonCount(); ++i) {
        const wxRect r = GetItemRect(GetItemId(GetItem(i)));
        extent.x = std::max(extent.x, r.GetRight() + 1);
        extent.y = std::max(extent.y, r.GetBottom() + 1);
    }
    return extent;
}

wxSize CSmallButtonBar::GetMinSize() const
{
    const wxSize extent = ButtonExtent();
    // With no buttons the extent height stays 0, and the base class size is used instead.
    return extent.y > 0 ? extent : wxRibbonButtonBar::GetMinSize();
}

wxSize CSmallButtonBar::DoGetBestSize() const
{
    const wxSize extent = ButtonExtent();
    return extent.y > 0 ? extent : wxRibbonButtonBar::DoGetBestSize();
}

CMainRibbonBar::CMainRibbonBar(wxWindow* pParent, wxWindowID id, long style)
    : wxRibbonBar(pParent, id, wxDefaultPosition, wxDefaultSize, style)
{
    Bind(wxEVT_SIZE, &CMainRibbonBar::OnBarSize, this);
}

CMainRibbonBar::~CMainRibbonBar() = default;

void CMainRibbonBar::AddLeftButton(CRibbonBarButton* pButton)
{
    m_left.push_back(pButton);
}

void CMainRibbonBar::AddRightButton(CRibbonBarButton* pButton)
{
    m_right.push_back(pButton);
}

void CMainRibbonBar::LayoutTabRowButtons()
{
    // Left buttons run from kMargin rightwards, each as tall as the tab row.
    const int h = m_tab_height;
    int x = kMargin;
    for (CRibbonBarButton* p : m_left) {
        const int w = p->GetBestSize().GetWidth();
        p->SetSize(x, 0, w, h);
        x += w + kMargin;
    }
    const int left = x;
    int right = GetClientSize().GetWidth() - kMargin;
    int used = kMargin;
    // Right buttons are placed from the right edge leftwards, walking the list backwards so that
    // the first one added ends up leftmost. With a client width of 800 and widths 50 then 30, the
    // 30-wide button lands at 766 and the 50-wide one at 712, and used grows 4, 38, 92.
    for (auto it = m_right.rbegin(); it != m_right.rend(); ++it) {
        const int w = (*it)->GetBestSize().GetWidth();
        right -= w;
        (*it)->SetSize(right, 0, w, h);
        right -= kMargin;
        used += w + kMargin;
    }
    // The margins are set only when they change, so the tabs are not laid out again on every
    // resize; the tabs then fit between the left and right buttons.
    if (left != m_tab_margin_left || used != m_tab_margin_right)
        SetTabCtrlMargins(left, used);
}

void CMainRibbonBar::OnBarSize(wxSizeEvent& event)
{
    // The bar recomputes its tabs after this handler; the margins are kept.
    LayoutTabRowButtons();
    // Skip lets wxRibbonBar's own size handling run after the buttons are placed.
    event.Skip();
}

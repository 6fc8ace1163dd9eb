/*
 * Supplies the property grid's custom editors and items: each editor class is registered with the
 * grid once, on its first request, and the items paint their own values (a slider, a toggle
 * button, an icon, a colour). File and colour choices go through replaceable chooser objects and
 * fall back to the standard dialogs when none is set. A toggle-button item lays a real button over
 * its row, which a placer bound once to the grid's idle events creates, moves or removes. A colour
 * item opens a palette drop-down that reports back through OnColorChosen. Items and the windows
 * they create clear their pointers to each other (m_pItem set to null) before either goes away.
 */
#include "CustomItems.h"

#include <wx/app.h>
#include <wx/button.h>
#include <wx/dc.h>
#include <wx/dcbuffer.h>
#include <wx/filedlg.h>
#include <wx/filename.h>
#include <wx/image.h>
#include <wx/menu.h>
#include <wx/renderer.h>
#include <wx/settings.h>
#include <wx/sizer.h>
#include <wx/spinbutt.h>

namespace {

// PropBox and wxRect hold x, y, width and height in the same order; these two convert between the
// layout helpers' boxes and the toolkit's rectangles.
wxRect ToRect(const PropBox& b)
{
    return wxRect(b.x, b.y, b.w, b.h);
}

PropBox ToBox(const wxRect& r)
{
    return PropBox{r.x, r.y, r.width, r.height};
}

// HasFlag returns the flag bits, so the comparison with zero turns them into a bool.
bool IsReadOnly(const wxPGProperty* p)
{
    return p->HasFlag(wxPG_PROP_READONLY) != 0;
}

// s_editor is a separate static for each T, so each editor class is registered under its name on
// the first call only, and every later call returns that same pointer.
template <class T> const wxPGEditor* Registered(const char* name)
{
    static wxPGEditor* s_editor = nullptr;
    if (!s_editor)
        s_editor = wxPropertyGrid::RegisterEditorClass(new T(), name);
    return s_editor;
}

// A function-local static: it exists from first use, and SetPropFileChooser swaps into this same
// object; an empty one means the standard dialog is used.
PropFileChooser& FileChooser()
{
    static PropFileChooser s_chooser;
    return s_chooser;
}

PropColourChooser& ColourChooser()
{
    static PropColourChooser s_chooser;
    return s_chooser;
}

// The installed chooser, when set, decides alone; otherwise an open dialog starts from the query's
// directory, file, wildcard and style. On cancel, false is returned and path is left untouched.
bool ChooseFile(wxWindow* parent, const PropFileQuery& query, wxString& path)
{
    if (FileChooser())
        return FileChooser()(parent, query, path);
    wxFileDialog dlg(parent, wxFileSelectorPromptStr, query.defaultDir, query.defaultFile, query.wildcard,
                     query.style);
    if (dlg.ShowModal() != wxID_OK)
        return false;
    path = dlg.GetPath();
    return true;
}

// Same pattern for colours: the dialog opens with its custom-colour part shown and seeded with
// current, and chosen is written only on OK.
bool ChooseColour(wxWindow* parent, const wxColour& current, wxColour& chosen)
{
    if (ColourChooser())
        return ColourChooser()(parent, current, chosen);
    wxColourData data;
    data.SetColour(current);
    data.SetChooseFull(true);
    wxColourDialog dlg(parent, &data);
    if (dlg.ShowModal() != wxID_OK)
        return false;
    chosen = dlg.GetColourData().GetColour();
    return true;
}

PropRGB ToRGB(const wxColour& c)
{
    return PropRGB{c.Red(), c.Green(), c.Blue()};
}

// The row of an item in the grid's client area (as scrolled): the whole
// width, and the value column from the splitter on.
void ItemRects(wxPropertyGrid* grid, wxPGProperty* p, PropBox& row, PropBox& value)
{
    int y = 0;
    // p->GetY() is in unscrolled grid coordinates; CalcScrolledPosition turns it into the client
    // area's y, so a row scrolled above the view gets a negative y.
    grid->CalcScrolledPosition(0, p->GetY(), nullptr, &y);
    const int h = int(grid->GetRowHeight());
    const int width = grid->GetClientSize().x;
    // Example: client width 300, splitter at 120, give row {0, y, 300, h} and value {120, y, 180,
    // h}.
    const int split = grid->GetSplitterPosition();
    row = PropBox{0, y, width, h};
    value = PropBox{split, y, width - split, h};
}

} // namespace

// The new chooser goes in by swap and the previous one comes back, so a caller can put it back
// later; installing an empty one brings back the dialog.
PropFileChooser SetPropFileChooser(PropFileChooser chooser)
{
    std::swap(FileChooser(), chooser);
    return chooser;
}

PropColourChooser SetPropColourChooser(PropColourChooser chooser)
{
    std::swap(ColourChooser(), chooser);
    return chooser;
}

// Each getter below returns the single registered instance of its editor class.
const wxPGEditor* GetInplaceCheckBoxEditor()
{
    return Registered<CInplaceCheckBox>("CInplaceCheckBox");
}
const wxPGEditor* GetInplaceButtonEditor()
{
    return Registered<CCustomItemButtonEditor>("CCustomItemButtonEditor");
}
const wxPGEditor* GetInplaceSliderEditor()
{
    return Registered<CCustomItemSliderEditor>("CCustomItemSliderEditor");
}
const wxPGEditor* GetSpinInplaceButtonEditor()
{
    return Registered<CCustomItemSpinInplaceButton>("CCustomItemSpinInplaceButton");
}
const wxPGEditor* GetInplaceUpperCaseEditor()
{
    return Registered<CInplaceUpperCase>("CInplaceUpperCase");
}
const wxPGEditor* GetColorDropDownEditor()
{
    return Registered<CCustomItemColorEditor>("CCustomItemColorEditor");
}

// ---- CInplaceCheckBox ----

wxPGWindowList CInplaceCheckBox::CreateControls(wxPropertyGrid* propgrid, wxPGProperty* property,
                                                const wxPoint& pos, const wxSize& size) const
{
    // A read-only item gets no control, so the grid only paints its value through DrawValue.
    if (IsReadOnly(property))
        return wxPGWindowList(nullptr);
    return wxPGCheckBoxEditor::CreateControls(propgrid, property, pos, size);
}

void CInplaceCheckBox::DrawValue(wxDC& dc, const wxRect& rect, wxPGProperty* property, const wxString& text) const
{
    wxPGCheckBoxEditor::DrawValue(dc, rect, property, text);
    // An empty text means no label beside the box.
    if (text.empty())
        return;
    // The grid's own box sits a few pixels into the cell: the text keeps the
    // same distance from it.
    const int margin = 4;
    // The area handed to PropCheckValueRect starts 4 pixels in: a cell at x 10 and 100 wide is
    // passed as x 14 and 96 wide.
    const PropBox v = PropCheckValueRect(PropBox{rect.x + margin, rect.y, rect.width - margin, rect.height});
    dc.DrawLabel(text, ToRect(v), wxALIGN_LEFT | wxALIGN_CENTER_VERTICAL);
}

// ---- CInplaceButton ----

CInplaceButton::CInplaceButton(wxWindow* parent, CCustomItemButton* pItem, const wxRect& rect)
    : wxToggleButton(parent, 100, pItem->GetButtonText(), rect.GetPosition(), rect.GetSize()), m_pItem(pItem)
{
    SetFont(pItem->GetButtonFont());
    SetCursor(wxCursor(wxCURSOR_HAND));
    // The toggle starts in the item's state; a click only tells the item, which flips its value
    // and sets the button to the result.
    SetValue(pItem->GetBool());
    Bind(wxEVT_TOGGLEBUTTON, &CInplaceButton::OnClicked, this);
}

void CInplaceButton::OnClicked(wxCommandEvent&)
{
    // The item clears m_pItem when it lets the button go (in its destructor or when the row is
    // hidden), so a late click after that reaches nothing.
    if (m_pItem)
        m_pItem->OnButtonClicked();
}

// ---- CCustomItemButtonEditor ----

namespace {

// Places the buttons of the toggle-button items of a grid once the grid has
// nothing else to do (after it painted, scrolled, collapsed a row, ...).
class CButtonPlacer : public wxEvtHandler {
public:
    explicit CButtonPlacer(CCustomItemButton* pItem) : m_pItem(pItem) {}
    void OnIdle(wxIdleEvent& event)
    {
        // Skipped so the grid's other idle handlers still run; every idle pass lets the item move,
        // resize or remove its button after the row moved.
        event.Skip();
        m_pItem->PlaceButton();
    }

private:
    // The item that created this placer and deletes it in its destructor.
    CCustomItemButton* m_pItem;
};

} // namespace

// Called when the row is selected: instead of an editor control the item's own button is placed or
// refreshed, and the empty window list tells the grid there is no control.
wxPGWindowList CCustomItemButtonEditor::CreateControls(wxPropertyGrid*, wxPGProperty* property, const wxPoint&,
                                                       const wxSize&) const
{
    // The button is there already; a row selected from the keyboard gets it too.
    if (auto* item = dynamic_cast<CCustomItemButton*>(property))
        item->PlaceButton();
    return wxPGWindowList(nullptr);
}

void CCustomItemButtonEditor::DrawValue(wxDC& dc, const wxRect& rect, wxPGProperty* property, const wxString&) const
{
    // A property of another class still gets the push-button look with its label.
    auto* item = dynamic_cast<CCustomItemButton*>(property);
    if (item && item->GetButton())
        return; // the button covers the value
    if (item)
        item->WatchGrid(); // the button comes once the grid is idle
    // Until the button is placed, its look.
    const bool bOn = !property->GetValue().IsNull() && property->GetValue().GetBool();
    // The native push-button renderer needs a window; without a grid only the label is drawn.
    wxWindow* win = property->GetGrid() ? static_cast<wxWindow*>(property->GetGrid()->GetPanel()) : nullptr;
    if (win)
        wxRendererNative::Get().DrawPushButton(win, dc, rect, bOn ? int(wxCONTROL_PRESSED) : 0);
    // The DC's font is put back so later cells are not drawn in the button's font.
    const wxFont old = dc.GetFont();
    if (item)
        dc.SetFont(item->GetButtonFont());
    dc.DrawLabel(item ? item->GetButtonText() : property->GetLabel(), rect, wxALIGN_CENTER);
    dc.SetFont(old);
}

// ---- CInplaceSlider ----

void DrawSliderValue(wxDC& dc, const wxRect& rect, int nValue, const wxColour& text, const wxFont& font)
{
    // Draws the number at the cell's left, then the track and thumb in the box PropSliderRect
    // leaves after reserving the width of "XXX" in this font; the width is measured before the old
    // font returns.
    const wxFont oldFont = dc.GetFont();
    dc.SetFont(font);
    dc.SetTextForeground(text);
    dc.DrawLabel(wxString::Format("%i", nValue), wxRect(rect.x + 2, rect.y, rect.width - 2, rect.height),
                 wxALIGN_LEFT | wxALIGN_CENTER_VERTICAL);
    PropBox box;
    const bool bRoom = PropSliderRect(ToBox(rect), dc.GetTextExtent("XXX").x, box);
    dc.SetFont(oldFont);
    // No slider when PropSliderRect finds no room or the box is too narrow for a track inside the
    // padding on both sides.
    if (!bRoom || box.w <= 2 * PROP_SLIDER_PAD)
        return;
    const wxPen oldPen = dc.GetPen();
    const wxBrush oldBrush = dc.GetBrush();
    // Track.
    const int mid = box.y + box.h / 2;
    dc.SetPen(wxPen(wxColour(150, 150, 150)));
    dc.SetBrush(wxBrush(wxColour(200, 200, 200)));
    // The track is 4 pixels high, centred on mid, and inset by PROP_SLIDER_PAD at each end.
    dc.DrawRectangle(box.x + PROP_SLIDER_PAD, mid - 2, box.w - 2 * PROP_SLIDER_PAD, 4);
    // Thumb.
    const int tx = PropSliderThumbX(box, nValue);
    // The thumb is the box height less 6 but at least 6: a 20-pixel box gives a 14-pixel thumb
    // from mid - 7 to mid + 7.
    const int th = std::max(6, box.h - 6);
    dc.SetPen(wxPen(wxColour(90, 90, 90)));
    dc.SetBrush(wxBrush(wxColour(235, 235, 235)));
    // Nine pixels wide from tx - 4, so the thumb is centred on the x PropSliderThumbX gives for
    // the value.
    dc.DrawRoundedRectangle(tx - 4, mid - th / 2, 9, th, 2);
    dc.SetPen(oldPen);
    dc.SetBrush(oldBrush);
}

CInplaceSlider::CInplaceSlider(wxPropertyGrid* grid, wxPGProperty* pItem, const wxRect& rect)
    : wxControl(grid->GetPanel(), wxID_ANY, rect.GetPosition(), rect.GetSize(), wxBORDER_NONE | wxWANTS_CHARS),
      m_grid(grid),
      m_pItem(pItem)
{
    // wxBG_STYLE_PAINT leaves erasing to the paint handler, which clears the buffered DC itself.
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    SetFont(grid->GetFont());
    // Every position goes through PropSpinStep with a zero step and the control's bounds, here, in
    // SetValue and in MoveTo, so m_nPos is held the same way wherever it comes from.
    m_nPos = PropSpinStep(int(pItem->GetValue().GetLong()), 0, PROP_NUMBER_CONTROL_MIN, PROP_NUMBER_CONTROL_MAX);
    Bind(wxEVT_PAINT, &CInplaceSlider::OnPaint, this);
    Bind(wxEVT_LEFT_DOWN, &CInplaceSlider::OnMouse, this);
    Bind(wxEVT_LEFT_DCLICK, &CInplaceSlider::OnMouse, this);
    Bind(wxEVT_LEFT_UP, &CInplaceSlider::OnMouse, this);
    Bind(wxEVT_MOTION, &CInplaceSlider::OnMouse, this);
    Bind(wxEVT_MOUSE_CAPTURE_LOST, &CInplaceSlider::OnCaptureLost, this);
    // The control was created with wxWANTS_CHARS, so arrow and page keys reach OnKeyDown instead
    // of moving the focus.
    Bind(wxEVT_KEY_DOWN, &CInplaceSlider::OnKeyDown, this);
}

// The slider part of the client area after the number's three-character width; false when there is
// no room for it.
bool CInplaceSlider::GetSliderBox(PropBox& box) const
{
    const wxSize s = GetClientSize();
    return PropSliderRect(PropBox{0, 0, s.x, s.y}, GetTextExtent("XXX").x, box);
}

// For values coming from the item: it repaints but sends no event, unlike MoveTo, so updating the
// control from the grid cannot loop back as a change.
void CInplaceSlider::SetValue(int nPos)
{
    nPos = PropSpinStep(nPos, 0, PROP_NUMBER_CONTROL_MIN, PROP_NUMBER_CONTROL_MAX);
    if (nPos != m_nPos) {
        m_nPos = nPos;
        Refresh();
    }
}

// Painted in the grid's cell colours so the control blends into the row; the focus rectangle goes
// round the slider part only.
void CInplaceSlider::OnPaint(wxPaintEvent&)
{
    wxAutoBufferedPaintDC dc(this);
    dc.SetBackground(wxBrush(m_grid->GetCellBackgroundColour()));
    dc.Clear();
    DrawSliderValue(dc, wxRect(GetClientSize()), m_nPos, m_grid->GetCellTextColour(), GetFont());
    if (HasFocus()) {
        PropBox box;
        if (GetSliderBox(box))
            wxRendererNative::Get().DrawFocusRect(this, dc, ToRect(box));
    }
}

// A move by the user: a repaint at once (Update) so a drag shows the thumb without waiting, then a
// wxEVT_SLIDER to the grid, which takes the value through OnEvent and GetValueFromControl. The
// same position sends nothing.
void CInplaceSlider::MoveTo(int nPos)
{
    nPos = PropSpinStep(nPos, 0, PROP_NUMBER_CONTROL_MIN, PROP_NUMBER_CONTROL_MAX);
    if (nPos == m_nPos)
        return;
    m_nPos = nPos;
    Refresh();
    Update();
    wxCommandEvent moved(wxEVT_SLIDER, GetId());
    moved.SetEventObject(this);
    moved.SetInt(nPos);
    m_grid->HandleCustomEditorEvent(moved);
}

// Takes the focus so keys work after a click; a press on the number, left of the slider box, does
// nothing more. The mouse is captured only for a drag, so motion outside the control still
// arrives.
void CInplaceSlider::PressAt(int x, bool bDrag)
{
    SetFocus();
    PropBox box;
    if (!GetSliderBox(box) || x < box.x)
        return;
    if (bDrag && !HasCapture())
        CaptureMouse();
    MoveTo(PropSliderPosAt(box, x));
}

void CInplaceSlider::OnMouse(wxMouseEvent& event)
{
    PropBox box;
    const bool bSlider = GetSliderBox(box);
    // A double-click is handled as a press too, so the second of two fast clicks still moves the
    // thumb.
    if (event.LeftDown() || event.LeftDClick()) {
        PressAt(event.GetX(), true);
        return;
    }
    // Without capture the motion is not a drag of this slider and goes on to other handlers.
    if (!HasCapture()) {
        event.Skip();
        return;
    }
    // !LeftIsDown also ends a drag whose button-up never arrived, so the capture is not kept.
    if (event.LeftUp() || !event.LeftIsDown()) {
        ReleaseMouse();
        return;
    }
    if (event.Dragging() && bSlider)
        MoveTo(PropSliderPosAt(box, event.GetX()));
}

// Nothing to undo when the capture is lost, but wxWidgets expects a handler for this event on a
// window that captures the mouse.
void CInplaceSlider::OnCaptureLost(wxMouseCaptureLostEvent&) {}

void CInplaceSlider::OnKeyDown(wxKeyEvent& event)
{
    // As a track bar: Left and Up move down a line, Right and Down up one;
    // the page keys move a fifth of the range.
    const int page = (PROP_NUMBER_CONTROL_MAX - PROP_NUMBER_CONTROL_MIN) / 5;
    // page is a fifth of the range, truncated: a range of 0 to 100 gives 20. Every key goes
    // through MoveTo, so each real move reaches the grid as a wxEVT_SLIDER.
    switch (event.GetKeyCode()) {
    case WXK_LEFT:
    case WXK_UP:
    case WXK_NUMPAD_LEFT:
    case WXK_NUMPAD_UP:
        MoveTo(m_nPos - 1);
        return;
    case WXK_RIGHT:
    case WXK_DOWN:
    case WXK_NUMPAD_RIGHT:
    case WXK_NUMPAD_DOWN:
        MoveTo(m_nPos + 1);
        return;
    case WXK_PAGEUP:
    case WXK_NUMPAD_PAGEUP:
        MoveTo(m_nPos - page);
        return;
    case WXK_PAGEDOWN:
    case WXK_NUMPAD_PAGEDOWN:
        MoveTo(m_nPos + page);
        return;
    case WXK_HOME:
    case WXK_NUMPAD_HOME:
        MoveTo(PROP_NUMBER_CONTROL_MIN);
        return;
    case WXK_END:
    case WXK_NUMPAD_END:
        MoveTo(PROP_NUMBER_CONTROL_MAX);
        return;
    // Any other key is skipped on to other handlers.
    default:
        event.Skip();
    }
}

// ---- CCustomItemSliderEditor ----

wxPGWindowList CCustomItemSliderEditor::CreateControls(wxPropertyGrid* propgrid, wxPGProperty* property,
                                                       const wxPoint& pos, const wxSize& size) const
{
    if (IsReadOnly(property))
        return wxPGWindowList(nullptr);
    // Read-only items got no control above; here the slider takes the grid's place and size for
    // the value cell.
    auto* slider = new CInplaceSlider(propgrid, property, wxRect(pos, size));
    // Selected by a click on the slider itself: the thumb follows that click
    // (once the grid has taken the slider as its editor), and a drag goes on
    // from there.
    if (propgrid->HasInternalFlag(wxPG_FL_ACTIVATION_BY_CLICK)) {
        // The mouse is read now, in screen coordinates, to tell whether the click that selected
        // the row landed on the slider.
        const wxPoint at = slider->ScreenToClient(wxGetMouseState().GetPosition());
        // CallAfter waits until the grid has taken the slider as its editor; the button is read
        // again then, so a button already released makes a plain press without capture.
        if (wxRect(slider->GetClientSize()).Contains(at))
            slider->CallAfter([slider, at] { slider->PressAt(at.x, wxGetMouseState().LeftIsDown()); });
    }
    return wxPGWindowList(slider);
}

void CCustomItemSliderEditor::DrawValue(wxDC& dc, const wxRect& rect, wxPGProperty* property,
                                        const wxString&) const
{
    // An empty value draws as 0.
    const long v = property->GetValue().IsNull() ? 0 : property->GetValue().GetLong();
    // The cell's own rectangle: the grid hands the place of the value's
    // text, moved down to centre a line of text in the row.
    wxRect cell(rect);
    if (wxPropertyGrid* grid = property->GetGrid()) {
        cell.height = grid->GetRowHeight();
        // Example: a row 24 high and text 14 high; rect.y sits (24 - 14) / 2 = 5 below the row's
        // top, and cell.y is moved back up those 5.
        cell.y = rect.y - (cell.height - dc.GetCharHeight()) / 2;
    }
    DrawSliderValue(dc, cell, int(v), dc.GetTextForeground(), dc.GetFont());
}

void CCustomItemSliderEditor::UpdateControl(wxPGProperty* property, wxWindow* ctrl) const
{
    // The grid pushes the item's value into the open slider; SetValue sends no event back.
    if (auto* slider = dynamic_cast<CInplaceSlider*>(ctrl))
        slider->SetValue(int(property->GetValue().GetLong()));
}

bool CCustomItemSliderEditor::OnEvent(wxPropertyGrid*, wxPGProperty*, wxWindow*, wxEvent& event) const
{
    // Only the slider's own events count as a change; true makes the grid read the value through
    // GetValueFromControl.
    return event.GetEventType() == wxEVT_SLIDER;
}

bool CCustomItemSliderEditor::GetValueFromControl(wxVariant& variant, wxPGProperty* property, wxWindow* ctrl) const
{
    auto* slider = dynamic_cast<CInplaceSlider*>(ctrl);
    if (!slider)
        return false;
    const long nNew = slider->GetValue();
    // An unchanged position reports no change, so the grid records no new value.
    if (nNew == property->GetValue().GetLong())
        return false;
    variant = nNew;
    return true;
}

// ---- CCustomItemSpinInplaceButton ----

wxPGWindowList CCustomItemSpinInplaceButton::CreateControls(wxPropertyGrid* propgrid, wxPGProperty* property,
                                                            const wxPoint& pos, const wxSize& size) const
{
    if (IsReadOnly(property))
        return wxPGWindowList(nullptr);
    // A read-only item got no control above; otherwise the base spin editor builds the edit and
    // its buttons.
    return wxPGSpinCtrlEditor::CreateControls(propgrid, property, pos, size);
}

bool CCustomItemSpinInplaceButton::OnEvent(wxPropertyGrid* propgrid, wxPGProperty* property, wxWindow* wnd,
                                           wxEvent& event) const
{
    // A step is +1 for spin-up or Up, -1 for spin-down or Down; anything else has a delta of 0.
    const wxEventType type = event.GetEventType();
    int nDelta = 0;
    if (type == wxEVT_SPIN_UP)
        nDelta = 1;
    else if (type == wxEVT_SPIN_DOWN)
        nDelta = -1;
    else if (type == wxEVT_KEY_DOWN && event.GetEventObject() == wnd) {
        // Up and Down in the edit; the up-down control takes its own keys.
        const int key = static_cast<wxKeyEvent&>(event).GetKeyCode();
        if (key == WXK_UP || key == WXK_NUMPAD_UP)
            nDelta = 1;
        else if (key == WXK_DOWN || key == WXK_NUMPAD_DOWN)
            nDelta = -1;
    }
    // Anything that is not a step goes to the base spin editor unchanged.
    if (nDelta == 0) {
        if (type == wxEVT_TEXT_ENTER) {
            // Once taken, the edit shows the number as the item does.
            propgrid->CallAfter([propgrid] { propgrid->RefreshEditor(); });
        }
        return wxPGSpinCtrlEditor::OnEvent(propgrid, property, wnd, event);
    }
    // Text still in the edit counts first.
    long nValue = property->GetValue().GetLong();
    // When the editor control is a text field its current text is parsed, so a typed but
    // uncommitted 12 steps to 13, not from the stored value.
    auto* text = dynamic_cast<wxTextCtrl*>(propgrid->GetEditorControl());
    if (text)
        nValue = PropTextToNumber(text->GetValue().ToStdString());
    // The step goes through PropSpinStep with the control's bounds before it is shown.
    const int nNew = PropSpinStep(int(nValue), nDelta, PROP_NUMBER_CONTROL_MIN, PROP_NUMBER_CONTROL_MAX);
    if (text) {
        // ChangeValue sends no text event; the caret goes to the end so further typing appends.
        text->ChangeValue(wxString::Format("%i", nNew));
        text->SetInsertionPointEnd();
    }
    // The step is the item's new value at once.
    return true;
}

bool CCustomItemSpinInplaceButton::GetValueFromControl(wxVariant& variant, wxPGProperty* property,
                                                       wxWindow* ctrl) const
{
    auto* text = dynamic_cast<wxTextCtrl*>(ctrl);
    if (!text)
        return false;
    // Parsed by the item's own StringToValue, so a number item reads it with PropTextToNumber and
    // reports no change for an equal number.
    return property->StringToValue(variant, text->GetValue(), wxPG_EDITABLE_VALUE);
}

// ---- CInplaceUpperCase ----

wxPGWindowList CInplaceUpperCase::CreateControls(wxPropertyGrid* propgrid, wxPGProperty* property,
                                                 const wxPoint& pos, const wxSize& size) const
{
    wxPGWindowList list = wxPGTextCtrlEditor::CreateControls(propgrid, property, pos, size);
    if (auto* text = dynamic_cast<wxTextCtrl*>(list.m_primary)) {
        // A printable character typed without Ctrl or Alt is mapped through PropUpperChar; a
        // changed one is written instead and the key is swallowed, an unchanged one goes on as
        // typed. Shortcuts such as Ctrl+A are left alone.
        text->Bind(wxEVT_CHAR, [text](wxKeyEvent& e) {
            const wxChar ch = e.GetUnicodeKey();
            // ch >= 32 leaves control characters such as Backspace (8) and Tab (9) to the text
            // field.
            if (ch != WXK_NONE && ch >= 32 && !e.ControlDown() && !e.AltDown()) {
                const wchar_t up = PropUpperChar(wchar_t(ch));
                if (up != wchar_t(ch)) {
                    text->WriteText(wxString(wxUniChar(up)));
                    return;
                }
            }
            e.Skip();
        });
    }
    return list;
}

// ---- CCustomItemColorEditor ----

wxPGWindowList CCustomItemColorEditor::CreateControls(wxPropertyGrid* propgrid, wxPGProperty* property,
                                                      const wxPoint& pos, const wxSize& size) const
{
    // The base editor gives a text field and a button; only the button's label changes here, and
    // the button still opens the item's DisplayEditorDialog.
    wxPGWindowList list = wxPGTextCtrlAndButtonEditor::CreateControls(propgrid, property, pos, size);
    if (auto* button = dynamic_cast<wxButton*>(list.m_secondary))
        button->SetLabel(wxString::FromUTF8("\xE2\x96\xBE")); // a drop-down arrow
    return list;
}

// ---- items ----

CCustomItemCheckBox::CCustomItemCheckBox(const wxString& caption) : wxBoolProperty(caption, wxPG_LABEL, false)
{
    // Drawn as a check box instead of a True/False choice.
    SetAttribute(wxPG_BOOL_USE_CHECKBOX, true);
}

wxString CCustomItemCheckBox::ValueToString(wxVariant&, int) const
{
    // The empty text means CInplaceCheckBox::DrawValue draws no label beside the box.
    return wxString();
}

// A full-row button gets an empty label so the row shows only the button; the caption stays its
// name and the button's text. The font is 12 pixels high.
CCustomItemButton::CCustomItemButton(const wxString& caption, bool bFullRow, bool bState)
    : wxBoolProperty(bFullRow ? wxString() : caption, caption, bState),
      m_bFullRow(bFullRow),
      m_strButtonText(caption),
      m_font(wxSize(0, 12), wxFONTFAMILY_DEFAULT, wxFONTSTYLE_NORMAL, wxFONTWEIGHT_NORMAL, false,
             wxString::FromUTF8("宋体"))
{
}

CCustomItemButton::~CCustomItemButton()
{
    // The placer goes first; then the button loses its link to the item and is destroyed, unless
    // its parent is already being deleted and takes its children with it.
    delete m_placer;
    if (CInplaceButton* button = m_wndButton.get()) {
        button->m_pItem = nullptr;
        if (!button->GetParent() || !button->GetParent()->IsBeingDeleted())
            button->Destroy();
    }
}

void CCustomItemButton::SetBool(bool bValue)
{
    SetValue(wxVariant(bValue));
}

void CCustomItemButton::OnSetValue()
{
    // Any value change, from the grid or from code, reaches an existing button; the check avoids
    // setting a button that already shows the value.
    wxBoolProperty::OnSetValue();
    if (CInplaceButton* button = m_wndButton.get())
        if (!m_value.IsNull() && button->GetValue() != m_value.GetBool())
            button->SetValue(m_value.GetBool());
}

void CCustomItemButton::WatchGrid()
{
    wxPropertyGrid* grid = GetGrid();
    // m_placer set means the grid's idle event is already bound; without a grid there is nothing
    // to bind to.
    if (m_placer || !grid)
        return;
    m_placer = new CButtonPlacer(this);
    grid->Bind(wxEVT_IDLE, &CButtonPlacer::OnIdle, static_cast<CButtonPlacer*>(m_placer));
}

void CCustomItemButton::PlaceButton()
{
    wxPropertyGrid* grid = GetGrid();
    if (!grid)
        return;
    WatchGrid();
    if (grid->IsFrozen())
        return; // placed once the grid shows its rows again
    if (!IsVisible()) {
        // Under a collapsed row or hidden: no button.
        if (CInplaceButton* button = m_wndButton.get()) {
            button->m_pItem = nullptr;
            button->Hide();
            // Hidden now and destroyed on a later pass rather than at once.
            wxTheApp->ScheduleForDestruction(button);
            m_wndButton = nullptr;
        }
        return;
    }
    PropBox row, value;
    ItemRects(grid, this, row, value);
    // wxPGProperty depth is 1 for a top-level item, so PropButtonRect gets 0 there and 1 for a
    // child.
    const wxRect r = ToRect(PropButtonRect(m_bFullRow, row, value, int(GetDepth()) - 1));
    // The first placement only creates the button, already at r and in the item's state.
    if (!m_wndButton) {
        m_wndButton = new CInplaceButton(grid->GetPanel(), this, r);
        return;
    }
    // Later idle passes touch the button only when its state or rectangle changed, so a still grid
    // costs nothing.
    if (m_wndButton->GetValue() != GetBool())
        m_wndButton->SetValue(GetBool());
    if (m_wndButton->GetRect() != r) {
        m_wndButton->SetSize(r);
        m_wndButton->Refresh();
    }
}

void CCustomItemButton::OnButtonClicked()
{
    // Through the grid the change passes its change events; afterwards the button shows whatever
    // value the item ended with, in case the change was refused.
    const bool bNew = !GetBool();
    if (wxPropertyGrid* grid = GetGrid())
        grid->ChangePropertyValue(this, bNew);
    else
        SetBool(bNew);
    if (CInplaceButton* button = m_wndButton.get()) {
        button->SetValue(GetBool());
        button->Refresh();
    }
}

CCustomItemIcon::CCustomItemIcon(const wxString& caption, const wxIcon& icon)
    : wxEditorDialogProperty(caption, wxPG_LABEL), m_icon(icon)
{
    // Browse button only.
    SetFlag(wxPG_PROP_NOEDITOR);
    // The value is an empty string; the item's picture lives in m_icon, not in the value.
    SetValue(wxString());
}

bool CCustomItemIcon::LoadIconFile(const wxString& path)
{
    // The ICO handler is added only if missing, so repeated loads do not add it twice.
    if (!wxImage::FindHandler(wxBITMAP_TYPE_ICO))
        wxImage::AddHandler(new wxICOHandler);
    // The old icon is dropped first, so a failed load leaves the item with none.
    m_icon = wxIcon();
    wxIcon icon;
    {
        wxLogNull quiet; // a file that is no icon leaves the item without one
        if (!icon.LoadFile(path, wxBITMAP_TYPE_ICO) || !icon.IsOk())
            return false;
    }
    m_icon = icon;
    return true;
}

wxString CCustomItemIcon::ValueToString(wxVariant&, int) const
{
    // Shows this fixed text whatever the value.
    return "(Icon)";
}

wxSize CCustomItemIcon::OnMeasureImage(int) const
{
    // Asks for 20 pixels of image width; -1 keeps the grid's own height.
    return wxSize(20, -1);
}

void CCustomItemIcon::OnCustomPaint(wxDC& dc, const wxRect& rect, wxPGPaintData&)
{
    if (!m_icon.IsOk())
        return;
    // A 20-pixel-wide box from 2 pixels left of the cell and 1 down, 2 pixels shorter: an
    // 18-pixel-high box for a 20-pixel cell.
    wxRect box(rect.x - 2, rect.y + 1, 20, rect.height - 2);
    wxBitmap bmp;
    bmp.CopyFromIcon(m_icon);
    // Only a larger icon is scaled, to the box's width and height without keeping its proportions;
    // a smaller one is drawn as it is.
    if (bmp.GetWidth() > box.width || bmp.GetHeight() > box.height) {
        wxImage img = bmp.ConvertToImage().Rescale(box.width, box.height, wxIMAGE_QUALITY_HIGH);
        bmp = wxBitmap(img);
    }
    dc.DrawBitmap(bmp, box.x, box.y, true);
    dc.SetPen(wxPen(dc.GetTextForeground()));
    dc.SetBrush(*wxTRANSPARENT_BRUSH);
    dc.DrawRectangle(box);
}

bool CCustomItemIcon::DisplayEditorDialog(wxPropertyGrid* pg, wxVariant& value)
{
    PropFileQuery query;
    query.defaultFile = "*.ico";
    query.wildcard = "Icon files (*.ico)|*.ico|All Files (*.*)|*.*";
    query.style = wxFD_OPEN | wxFD_FILE_MUST_EXIST;
    wxString path;
    if (!ChooseFile(pg, query, path))
        return false;
    // A file that turns out to be no icon still reports a change; the value stays the empty string
    // and only m_icon changes, which the refresh shows.
    LoadIconFile(path);
    value = wxString();
    pg->Refresh();
    return true;
}

CCustomItemFileBox::CCustomItemFileBox(const wxString& caption) : wxEditorDialogProperty(caption, wxPG_LABEL)
{
    SetValue(wxString());
}

wxString CCustomItemFileBox::ValueToString(wxVariant& value, int) const
{
    return value.GetString();
}

bool CCustomItemFileBox::StringToValue(wxVariant& variant, const wxString& text, int) const
{
    // Returning false when the text equals the current string tells the grid nothing changed.
    if (variant.GetType() == "string" && variant.GetString() == text)
        return false;
    variant = text;
    return true;
}

bool CCustomItemFileBox::DisplayEditorDialog(wxPropertyGrid* pg, wxVariant& value)
{
    // The dialog starts at the path typed so far (taken even if not yet
    // committed).
    const wxString current = value.IsNull() ? GetValue().GetString() : value.GetString();
    // wxFileName splits a path such as /data/a.txt into the directory /data and the name a.txt for
    // the dialog's start.
    const wxFileName name(current);
    PropFileQuery query;
    query.defaultDir = name.GetPath();
    query.defaultFile = name.GetFullName();
    query.style = wxFD_OPEN;
    wxString path;
    if (!ChooseFile(pg, query, path))
        return false;
    // The chosen path becomes the pending value; returning true lets the grid apply it.
    value = path;
    pg->Refresh();
    return true;
}

// ---- CCustomItemColorPopup ----

CCustomItemColorPopup::CCustomItemColorPopup(wxWindow* parent, CCustomItemColor* pItem, const PropRGB& current)
    : wxPopupTransientWindow(parent, wxBORDER_SIMPLE), m_pItem(pItem), m_clrCurrent(current)
{
    // rows is truncated, and the cells window holds that many rows plus a margin on every side: 40
    // colours in 8 columns of 18 pixels with a margin of 4 give 152 by 98 pixels.
    const int rows = PROP_PALETTE_COUNT / PROP_PALETTE_COLS;
    const wxSize cellsSize(2 * PROP_PALETTE_MARGIN + PROP_PALETTE_COLS * PROP_PALETTE_CELL,
                           2 * PROP_PALETTE_MARGIN + rows * PROP_PALETTE_CELL);
    // A plain window whose painting and clicks go to the popup's own handlers.
    auto* cells = new wxWindow(this, wxID_ANY, wxDefaultPosition, cellsSize);
    cells->SetMinSize(cellsSize);
    cells->SetBackgroundStyle(wxBG_STYLE_PAINT);
    cells->Bind(wxEVT_PAINT, &CCustomItemColorPopup::OnPaint, this);
    cells->Bind(wxEVT_LEFT_UP, &CCustomItemColorPopup::OnLeftUp, this);
    m_cells = cells;
    auto* more = new wxButton(this, wxID_ANY, "More Colors...");
    more->Bind(wxEVT_BUTTON, &CCustomItemColorPopup::OnMore, this);
    m_btnMore = more;
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(cells, 0, wxALIGN_CENTER_HORIZONTAL);
    sizer->Add(more, 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, PROP_PALETTE_MARGIN);
    SetSizerAndFit(sizer);
    // The keys stay with the grid's window: Escape there closes the drop-down.
    if (wxWindow* top = wxGetTopLevelParent(parent))
        top->Bind(wxEVT_CHAR_HOOK, &CCustomItemColorPopup::OnCharHook, this);
}

void CCustomItemColorPopup::OnCharHook(wxKeyEvent& event)
{
    // Escape closes the drop-down only while it is shown; every other key goes on to the window's
    // handlers.
    if (event.GetKeyCode() == WXK_ESCAPE && IsShown())
        Close();
    else
        event.Skip();
}

wxRect CCustomItemColorPopup::GetCellRect(int nIndex) const
{
    wxRect r = ToRect(PropPaletteCell(nIndex));
    // PropPaletteCell gives rectangles in the cells window; offset by its position they are in the
    // popup's coordinates.
    r.Offset(m_cells->GetPosition());
    return r;
}

void CCustomItemColorPopup::OnPaint(wxPaintEvent&)
{
    // Painted in the cells window's own coordinates, so PropPaletteCell's rectangles are used
    // without offset here.
    wxAutoBufferedPaintDC dc(m_cells);
    dc.SetBackground(wxBrush(wxSystemSettings::GetColour(wxSYS_COLOUR_MENU)));
    dc.Clear();
    for (int i = 0; i < PROP_PALETTE_COUNT; ++i) {
        const PropRGB& c = PROP_COLOR_PALETTE[i];
        const wxRect cell = ToRect(PropPaletteCell(i));
        // Only a palette entry equal to the current colour gets the 2-pixel highlight frame, drawn
        // before the swatch, which sits 3 pixels inside the cell.
        if (c == m_clrCurrent) {
            // The current colour is framed.
            dc.SetPen(wxPen(wxSystemSettings::GetColour(wxSYS_COLOUR_HIGHLIGHT), 2));
            dc.SetBrush(*wxTRANSPARENT_BRUSH);
            dc.DrawRectangle(cell);
        }
        dc.SetPen(wxPen(wxColour(128, 128, 128)));
        dc.SetBrush(wxBrush(wxColour(c.r, c.g, c.b)));
        dc.DrawRectangle(wxRect(cell).Deflate(3));
    }
}

void CCustomItemColorPopup::OnLeftUp(wxMouseEvent& event)
{
    // The click is in the cells window's coordinates, which PropPaletteCellAt takes; a negative
    // index, between or outside the cells, is ignored.
    const int i = PropPaletteCellAt(event.GetX(), event.GetY());
    if (i >= 0)
        Choose(PROP_COLOR_PALETTE[i]);
}

void CCustomItemColorPopup::OnMore(wxCommandEvent&)
{
    const PropRGB current = m_clrCurrent;
    wxWindow* parent = GetParent();
    // The drop-down closes first: the dialog is modal.
    CCustomItemColor* pItem = m_pItem;
    // Close clears m_pItem and schedules this popup's destruction, so the item and parent were
    // copied out first; the dialog runs after it.
    Close();
    wxColour chosen;
    // The item is told even when the dialog returns the current colour.
    if (pItem && ChooseColour(parent, wxColour(current.r, current.g, current.b), chosen))
        pItem->OnColorChosen(ToRGB(chosen));
}

void CCustomItemColorPopup::Choose(const PropRGB& colour)
{
    // Copied before Close clears m_pItem; choosing the current colour closes with no change.
    CCustomItemColor* pItem = m_pItem;
    Close();
    if (pItem && colour != m_clrCurrent)
        pItem->OnColorChosen(colour);
}

void CCustomItemColorPopup::OnDismiss()
{
    // A dismissal from outside, such as a click elsewhere, also goes through Close, so the popup
    // is scheduled for destruction then too.
    wxPopupTransientWindow::OnDismiss();
    Close();
}

void CCustomItemColorPopup::Close()
{
    // Clearing m_pItem first means nothing reaches the item after closing.
    m_pItem = nullptr;
    if (IsShown())
        Dismiss();
    // Not at once: this may run inside one of its own windows' handlers.
    if (!wxTheApp->IsScheduledForDestruction(this))
        wxTheApp->ScheduleForDestruction(this);
}

// ---- CCustomItemColor ----

CCustomItemColor::CCustomItemColor(const wxString& caption, const PropRGB& colour)
    : wxEditorDialogProperty(caption, wxPG_LABEL)
{
    // SetColor stores the colour and sets its text, and that value becomes the item's default
    // value.
    SetColor(colour);
    wxVariant value = GetValue();
    SetDefaultValue(value);
}

CCustomItemColor::~CCustomItemColor()
{
    // The popup can outlive the item; its link is cleared so a later choice does not reach a
    // deleted item.
    if (CCustomItemColorPopup* popup = m_wndPopup.get())
        popup->m_pItem = nullptr;
}

void CCustomItemColor::SetColor(const PropRGB& colour)
{
    m_clr = colour;
    // The value is the colour's text; OnSetValue reads it back into m_clr.
    SetValue(wxString::FromUTF8(PropColorToText(colour)));
}

wxString CCustomItemColor::ValueToString(wxVariant& value, int) const
{
    return value.GetString();
}

bool CCustomItemColor::StringToValue(wxVariant& variant, const wxString& text, int) const
{
    // The text is read as a colour and written back in RRGGBB form, so two spellings of the same
    // colour count as no change.
    const wxString norm = wxString::FromUTF8(PropColorToText(PropTextToColor(text.ToStdString())));
    if (variant.GetType() == "string" && variant.GetString() == norm)
        return false;
    variant = norm;
    return true;
}

void CCustomItemColor::OnSetValue()
{
    // Any text set as the value reads as a colour and shows as RRGGBB.
    m_clr = PropTextToColor(m_value.GetString().ToStdString());
    m_value = wxString::FromUTF8(PropColorToText(m_clr));
}

void CCustomItemColor::OnColorChosen(const PropRGB& colour)
{
    const wxString text = wxString::FromUTF8(PropColorToText(colour));
    // Through the grid the change passes its change events and can be refused; only an accepted
    // change on the selected row refreshes the edit. Without a grid the colour is set directly.
    if (wxPropertyGrid* grid = GetGrid()) {
        if (grid->ChangePropertyValue(this, text) && grid->GetSelection() == this)
            grid->RefreshEditor(); // the edit shows the new text too
    } else {
        SetColor(colour);
    }
}

bool CCustomItemColor::DisplayEditorDialog(wxPropertyGrid* pg, wxVariant& value)
{
    // A click on the button while the drop-down is open does nothing. Both returns are false: the
    // value changes later, through OnColorChosen, not through this call.
    if (m_wndPopup && m_wndPopup->IsShown())
        return false;
    // The colour typed so far counts.
    const PropRGB current = value.IsNull() ? m_clr : PropTextToColor(value.GetString().ToStdString());
    // A typed colour that differs from the stored one is committed first, so the palette frames
    // the colour the user sees.
    if (current != m_clr)
        pg->ChangePropertyValue(this, wxString::FromUTF8(PropColorToText(current)));
    auto* popup = new CCustomItemColorPopup(pg, this, m_clr);
    m_wndPopup = popup;
    // Below the item's row, at its value column.
    PropBox row, cell;
    ItemRects(pg, this, row, cell);
    // A zero-width area cell.h high at the value column's top: Position puts the popup below it,
    // or above when there is no room below.
    popup->Position(pg->ClientToScreen(wxPoint(cell.x, cell.y)), wxSize(0, cell.h));
    popup->Popup();
    return false;
}

// ---- number items ----

wxString CCustomItemNumber::ValueToString(wxVariant& value, int) const
{
    // An empty value shows as 0, and the long is narrowed to int for display.
    return wxString::Format("%i", int(value.IsNull() ? 0 : value.GetLong()));
}

bool CCustomItemNumber::StringToValue(wxVariant& variant, const wxString& text, int) const
{
    // Any text is parsed through PropTextToNumber; false for an equal number keeps the grid from
    // recording a change.
    const long n = PropTextToNumber(text.ToStdString());
    if (!variant.IsNull() && variant.GetType() == "long" && variant.GetLong() == n)
        return false;
    variant = n;
    return true;
}

// ---- CCustomItemChilds ----

CCustomItemChilds::CCustomItemChilds(const wxString& caption, const PropRect& rc)
    : wxPGProperty(caption, wxPG_LABEL), m_rc(rc)
{
    // No editor of its own: the rectangle is edited through its five children.
    SetFlag(wxPG_PROP_NOEDITOR);
    // The children's indices must equal the PROP_CHILD_ constants, because ChildChanged and
    // RefreshChildren look them up by those values.
    AddPrivateChild(new CCustomItemChildsAll(PROP_RECT_CHILD_NAMES[PROP_CHILD_ALL]));
    for (int side = PROP_CHILD_LEFT; side <= PROP_CHILD_BOTTOM; ++side)
        AddPrivateChild(new CCustomItemChildsPad(PROP_RECT_CHILD_NAMES[side], side));
    SetValue(wxString::FromUTF8(PropRectText(m_rc)));
}

wxString CCustomItemChilds::ValueToString(wxVariant&, int) const
{
    return wxString::FromUTF8(PropRectText(m_rc));
}

bool CCustomItemChilds::StringToValue(wxVariant&, const wxString&, int) const
{
    // The rectangle is edited through its children only.
    return false;
}

wxVariant CCustomItemChilds::ChildChanged(wxVariant&, int childIndex, wxVariant& childValue) const
{
    // Only a change of the all-sides child is handed to that child, with m_rc and m_nAll to
    // update; the returned value is the rectangle's text rebuilt from m_rc.
    if (auto* child = dynamic_cast<const CCustomItemChildsAll*>(Item(childIndex)))
        child->OnChildValueChanged(m_rc, m_nAll, int(childValue.GetLong()));
    return wxVariant(wxString::FromUTF8(PropRectText(m_rc)));
}

void CCustomItemChilds::RefreshChildren()
{
    // Until all five children exist nothing is set.
    if (GetChildCount() < 5)
        return;
    Item(PROP_CHILD_ALL)->SetValue(long(m_nAll));
    for (int side = PROP_CHILD_LEFT; side <= PROP_CHILD_BOTTOM; ++side)
        Item(side)->SetValue(long(PropRectSide(m_rc, side)));
}

wxString ChooseFromMenu(wxWindow* parent, const wxPoint& pos)
{
    // Shows a three-entry pop-up menu at pos with ids 1 to 3 and returns the chosen entry's label,
    // or an empty string when the menu is dismissed without a choice.
    wxMenu menu;
    for (int i = 1; i <= 3; ++i)
        menu.Append(i, wxString::Format("Choose %d", i));
    const int id = parent->GetPopupMenuSelectionFromUser(menu, pos);
    return id >= 1 && id <= 3 ? wxString::Format("Choose %d", id) : wxString();
}

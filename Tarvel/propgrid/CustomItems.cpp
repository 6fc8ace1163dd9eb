#include "CustomItems.h"

#include <wx/dc.h>
#include <wx/filedlg.h>
#include <wx/menu.h>
#include <wx/renderer.h>
#include <wx/slider.h>
#include <wx/spinbutt.h>
#include <wx/tglbtn.h>

namespace {

wxRect ToRect(const PropBox& b)
{
    return wxRect(b.x, b.y, b.w, b.h);
}

bool IsReadOnly(const wxPGProperty* p)
{
    return p->HasFlag(wxPG_PROP_READONLY) != 0;
}

template <class T> const wxPGEditor* Registered(const char* name)
{
    static wxPGEditor* s_editor = nullptr;
    if (!s_editor)
        s_editor = wxPropertyGrid::RegisterEditorClass(new T(), name);
    return s_editor;
}

} // namespace

const wxPGEditor* GetInplaceCheckBoxEditor()
{
    return Registered<CInplaceCheckBox>("CInplaceCheckBox");
}
const wxPGEditor* GetInplaceButtonEditor()
{
    return Registered<CInplaceButton>("CInplaceButton");
}
const wxPGEditor* GetInplaceSliderEditor()
{
    return Registered<CInplaceSlider>("CInplaceSlider");
}
const wxPGEditor* GetSpinInplaceButtonEditor()
{
    return Registered<CCustomItemSpinInplaceButton>("CCustomItemSpinInplaceButton");
}
const wxPGEditor* GetInplaceUpperCaseEditor()
{
    return Registered<CInplaceUpperCase>("CInplaceUpperCase");
}

// ---- CInplaceCheckBox ----

wxPGWindowList CInplaceCheckBox::CreateControls(wxPropertyGrid* propgrid, wxPGProperty* property,
                                                const wxPoint& pos, const wxSize& size) const
{
    if (IsReadOnly(property))
        return wxPGWindowList(nullptr);
    return wxPGCheckBoxEditor::CreateControls(propgrid, property, pos, size);
}

void CInplaceCheckBox::DrawValue(wxDC& dc, const wxRect& rect, wxPGProperty* property, const wxString& text) const
{
    wxPGCheckBoxEditor::DrawValue(dc, rect, property, text);
    // The grid's own box sits a few pixels into the cell: the text keeps the
    // same distance from it.
    const int margin = 4;
    const PropBox v = PropCheckValueRect(PropBox{rect.x + margin, rect.y, rect.width - margin, rect.height});
    dc.DrawLabel(property->GetValueAsString(), ToRect(v), wxALIGN_LEFT | wxALIGN_CENTER_VERTICAL);
}

// ---- CInplaceButton ----

wxPGWindowList CInplaceButton::CreateControls(wxPropertyGrid* propgrid, wxPGProperty* property,
                                              const wxPoint& pos, const wxSize& size) const
{
    auto* item = dynamic_cast<CCustomItemButton*>(property);
    const wxString label = item ? item->GetButtonText() : property->GetLabel();
    const bool bFullRow = item && item->IsFullRow();
    const PropBox row{0, pos.y, pos.x + size.x, size.y};
    const PropBox value{pos.x, pos.y, size.x, size.y};
    const wxRect r = ToRect(PropButtonRect(bFullRow, row, value, int(property->GetDepth()) - 1));

    auto* button = new wxToggleButton(propgrid->GetPanel(), 100, label, r.GetPosition(), r.GetSize());
    if (item)
        button->SetFont(item->GetButtonFont());
    button->SetCursor(wxCursor(wxCURSOR_HAND));
    button->SetValue(property->GetValue().GetBool());
    button->Bind(wxEVT_TOGGLEBUTTON, [propgrid](wxCommandEvent& e) { propgrid->HandleCustomEditorEvent(e); });
    return wxPGWindowList(button);
}

void CInplaceButton::UpdateControl(wxPGProperty* property, wxWindow* ctrl) const
{
    if (auto* button = wxDynamicCast(ctrl, wxToggleButton))
        button->SetValue(property->GetValue().GetBool());
}

bool CInplaceButton::OnEvent(wxPropertyGrid*, wxPGProperty*, wxWindow*, wxEvent& event) const
{
    return event.GetEventType() == wxEVT_TOGGLEBUTTON;
}

bool CInplaceButton::GetValueFromControl(wxVariant& variant, wxPGProperty* property, wxWindow* ctrl) const
{
    auto* button = wxDynamicCast(ctrl, wxToggleButton);
    if (!button)
        return false;
    const bool bNew = button->GetValue();
    if (bNew == property->GetValue().GetBool())
        return false;
    variant = bNew;
    return true;
}

void CInplaceButton::DrawValue(wxDC& dc, const wxRect& rect, wxPGProperty* property, const wxString&) const
{
    auto* item = dynamic_cast<CCustomItemButton*>(property);
    const bool bOn = !property->GetValue().IsNull() && property->GetValue().GetBool();
    wxWindow* win = property->GetGrid() ? static_cast<wxWindow*>(property->GetGrid()->GetPanel()) : nullptr;
    if (win)
        wxRendererNative::Get().DrawPushButton(win, dc, rect, bOn ? int(wxCONTROL_PRESSED) : 0);
    const wxFont old = dc.GetFont();
    if (item)
        dc.SetFont(item->GetButtonFont());
    dc.DrawLabel(item ? item->GetButtonText() : property->GetLabel(), rect, wxALIGN_CENTER);
    dc.SetFont(old);
}

// ---- CInplaceSlider ----

wxPGWindowList CInplaceSlider::CreateControls(wxPropertyGrid* propgrid, wxPGProperty* property, const wxPoint& pos,
                                              const wxSize& size) const
{
    if (IsReadOnly(property))
        return wxPGWindowList(nullptr);
    const int nTextWidth = propgrid->GetTextExtent("XXX").x;
    PropBox box;
    if (!PropSliderRect(PropBox{pos.x, pos.y, size.x, size.y}, nTextWidth, box))
        return wxPGWindowList(nullptr);
    auto* slider = new wxSlider(propgrid->GetPanel(), wxID_ANY, int(property->GetValue().GetLong()), 0, 100,
                                wxPoint(box.x, box.y), wxSize(box.w, box.h));
    slider->Bind(wxEVT_SLIDER, [propgrid](wxCommandEvent& e) { propgrid->HandleCustomEditorEvent(e); });
    return wxPGWindowList(slider);
}

void CInplaceSlider::DrawValue(wxDC& dc, const wxRect& rect, wxPGProperty* property, const wxString& text) const
{
    wxPGEditor::DrawValue(dc, rect, property, text);
    PropBox box;
    if (!PropSliderRect(PropBox{rect.x, rect.y, rect.width, rect.height}, dc.GetTextExtent("XXX").x, box))
        return;
    // Track and thumb.
    const int pad = 6, mid = box.y + box.h / 2;
    const int x0 = box.x + pad, x1 = box.x + box.w - pad;
    if (x1 <= x0)
        return;
    const wxPen oldPen = dc.GetPen();
    const wxBrush oldBrush = dc.GetBrush();
    dc.SetPen(wxPen(wxColour(160, 160, 160)));
    dc.DrawLine(x0, mid, x1, mid);
    long v = property->GetValue().IsNull() ? 0 : property->GetValue().GetLong();
    v = v < 0 ? 0 : (v > 100 ? 100 : v);
    const int tx = x0 + int((x1 - x0) * v / 100);
    dc.SetPen(wxPen(wxColour(90, 90, 90)));
    dc.SetBrush(wxBrush(wxColour(220, 220, 220)));
    dc.DrawRectangle(tx - 3, box.y + 3, 7, box.h - 6);
    dc.SetPen(oldPen);
    dc.SetBrush(oldBrush);
}

void CInplaceSlider::UpdateControl(wxPGProperty* property, wxWindow* ctrl) const
{
    if (auto* slider = wxDynamicCast(ctrl, wxSlider))
        slider->SetValue(int(property->GetValue().GetLong()));
}

bool CInplaceSlider::OnEvent(wxPropertyGrid*, wxPGProperty*, wxWindow*, wxEvent& event) const
{
    return event.GetEventType() == wxEVT_SLIDER;
}

bool CInplaceSlider::GetValueFromControl(wxVariant& variant, wxPGProperty* property, wxWindow* ctrl) const
{
    auto* slider = wxDynamicCast(ctrl, wxSlider);
    if (!slider)
        return false;
    const long nNew = slider->GetValue();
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
    return wxPGSpinCtrlEditor::CreateControls(propgrid, property, pos, size);
}

bool CCustomItemSpinInplaceButton::OnEvent(wxPropertyGrid* propgrid, wxPGProperty* property, wxWindow* wnd,
                                           wxEvent& event) const
{
    const wxEventType type = event.GetEventType();
    if (type != wxEVT_SPIN_UP && type != wxEVT_SPIN_DOWN)
        return wxPGSpinCtrlEditor::OnEvent(propgrid, property, wnd, event);
    // Text still in the edit counts first.
    long nValue = property->GetValue().GetLong();
    if (auto* text = wxDynamicCast(propgrid->GetEditorControl(), wxTextCtrl)) {
        long nTyped;
        if (text->GetValue().ToLong(&nTyped))
            nValue = nTyped;
    }
    const long nLo = property->GetAttributeAsLong(wxPG_ATTR_MIN, 0);
    const long nHi = property->GetAttributeAsLong(wxPG_ATTR_MAX, 100);
    const int nNew = PropSpinStep(int(nValue), type == wxEVT_SPIN_UP ? 1 : -1, int(nLo), int(nHi));
    if (auto* text = wxDynamicCast(propgrid->GetEditorControl(), wxTextCtrl)) {
        text->ChangeValue(wxString::Format("%i", nNew));
        text->SetInsertionPointEnd();
    }
    return true;
}

// ---- CInplaceUpperCase ----

wxPGWindowList CInplaceUpperCase::CreateControls(wxPropertyGrid* propgrid, wxPGProperty* property,
                                                 const wxPoint& pos, const wxSize& size) const
{
    wxPGWindowList list = wxPGTextCtrlEditor::CreateControls(propgrid, property, pos, size);
    if (auto* text = wxDynamicCast(list.m_primary, wxTextCtrl)) {
        text->Bind(wxEVT_CHAR, [text](wxKeyEvent& e) {
            const wxChar ch = e.GetUnicodeKey();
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

// ---- items ----

CCustomItemCheckBox::CCustomItemCheckBox(const wxString& caption) : wxBoolProperty(caption, wxPG_LABEL, false)
{
    SetAttribute(wxPG_BOOL_USE_CHECKBOX, true);
}

CCustomItemButton::CCustomItemButton(const wxString& caption, bool bFullRow, bool bState)
    : wxBoolProperty(bFullRow ? wxString() : caption, caption, bState),
      m_bFullRow(bFullRow),
      m_strButtonText(caption),
      m_font(wxSize(0, 12), wxFONTFAMILY_DEFAULT, wxFONTSTYLE_NORMAL, wxFONTWEIGHT_NORMAL, false,
             wxString::FromUTF8("宋体"))
{
}

CCustomItemIcon::CCustomItemIcon(const wxString& caption, const wxIcon& icon)
    : wxEditorDialogProperty(caption, wxPG_LABEL), m_icon(icon)
{
    SetFlag(wxPG_PROP_NOEDITOR);
    SetValue(wxString());
}

bool CCustomItemIcon::LoadIconFile(const wxString& path)
{
    wxIcon icon;
    if (!icon.LoadFile(path, wxBITMAP_TYPE_ICO) || !icon.IsOk())
        return false;
    m_icon = icon;
    return true;
}

wxString CCustomItemIcon::ValueToString(wxVariant&, int) const
{
    return "(Icon)";
}

wxSize CCustomItemIcon::OnMeasureImage(int) const
{
    return wxSize(20, -1);
}

void CCustomItemIcon::OnCustomPaint(wxDC& dc, const wxRect& rect, wxPGPaintData&)
{
    if (!m_icon.IsOk())
        return;
    wxRect box(rect.x - 2, rect.y + 1, 20, rect.height - 2);
    wxBitmap bmp;
    bmp.CopyFromIcon(m_icon);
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
    wxFileDialog dlg(pg, wxFileSelectorPromptStr, wxString(), "*.ico",
                     "Icon files (*.ico)|*.ico|All Files (*.*)|*.*", wxFD_OPEN | wxFD_FILE_MUST_EXIST);
    if (dlg.ShowModal() != wxID_OK)
        return false;
    LoadIconFile(dlg.GetPath());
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
    if (variant.GetType() == "string" && variant.GetString() == text)
        return false;
    variant = text;
    return true;
}

bool CCustomItemFileBox::DisplayEditorDialog(wxPropertyGrid* pg, wxVariant& value)
{
    wxFileDialog dlg(pg, wxFileSelectorPromptStr, wxString(), GetValue().GetString(), wxFileSelectorDefaultWildcardStr,
                     wxFD_OPEN);
    if (dlg.ShowModal() != wxID_OK)
        return false;
    value = dlg.GetPath();
    pg->Refresh();
    return true;
}

CCustomItemColorPopup::CCustomItemColorPopup(wxWindow* parent, const wxColour& current)
{
    wxColourData data;
    data.SetColour(current);
    data.SetChooseFull(true);
    Create(parent, &data);
}

CCustomItemColor::CCustomItemColor(const wxString& caption, const PropRGB& colour)
    : wxEditorDialogProperty(caption, wxPG_LABEL)
{
    SetColor(colour);
    wxVariant value = GetValue();
    SetDefaultValue(value);
}

void CCustomItemColor::SetColor(const PropRGB& colour)
{
    m_clr = colour;
    SetValue(wxString::FromUTF8(PropColorToText(colour)));
}

wxString CCustomItemColor::ValueToString(wxVariant& value, int) const
{
    return value.GetString();
}

bool CCustomItemColor::StringToValue(wxVariant& variant, const wxString& text, int) const
{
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

bool CCustomItemColor::DisplayEditorDialog(wxPropertyGrid* pg, wxVariant& value)
{
    CCustomItemColorPopup popup(pg, wxColour(m_clr.r, m_clr.g, m_clr.b));
    if (popup.ShowModal() != wxID_OK)
        return false;
    const wxColour c = popup.GetColourData().GetColour();
    const PropRGB chosen{c.Red(), c.Green(), c.Blue()};
    if (chosen == m_clr)
        return false;
    value = wxString::FromUTF8(PropColorToText(chosen));
    return true;
}

CCustomItemSpin::CCustomItemSpin(const wxString& caption) : wxIntProperty(caption, wxPG_LABEL, 0)
{
    SetAttribute(wxPG_ATTR_MIN, 0L);
    SetAttribute(wxPG_ATTR_MAX, 100L);
}

CCustomItemSlider::CCustomItemSlider(const wxString& caption) : wxIntProperty(caption, wxPG_LABEL, 0)
{
    SetAttribute(wxPG_ATTR_MIN, 0L);
    SetAttribute(wxPG_ATTR_MAX, 100L);
}

CCustomItemChilds::CCustomItemChilds(const wxString& caption, const PropRect& rc)
    : wxPGProperty(caption, wxPG_LABEL), m_rc(rc)
{
    SetFlag(wxPG_PROP_NOEDITOR);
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
    if (auto* child = dynamic_cast<const CCustomItemChildsAll*>(Item(childIndex)))
        child->OnChildValueChanged(m_rc, m_nAll, int(childValue.GetLong()));
    return wxVariant(wxString::FromUTF8(PropRectText(m_rc)));
}

void CCustomItemChilds::RefreshChildren()
{
    if (GetChildCount() < 5)
        return;
    Item(PROP_CHILD_ALL)->SetValue(long(m_nAll));
    for (int side = PROP_CHILD_LEFT; side <= PROP_CHILD_BOTTOM; ++side)
        Item(side)->SetValue(long(PropRectSide(m_rc, side)));
}

wxString ChooseFromMenu(wxWindow* parent, const wxPoint& pos)
{
    wxMenu menu;
    for (int i = 1; i <= 3; ++i)
        menu.Append(i, wxString::Format("Choose %d", i));
    const int id = parent->GetPopupMenuSelectionFromUser(menu, pos);
    return id >= 1 && id <= 3 ? wxString::Format("Choose %d", id) : wxString();
}

/*
 * Builds a frame whose only content is a property grid showing each custom item, grouped under
 * four categories: check box and buttons, files and colours, numbers, and text. Each item is
 * created and handed to the grid, which takes ownership of it. The constructor keeps a typed
 * pointer to each one in the frame's public members, so the items can be reached after
 * construction. Read-only variants are made by the grid's SetPropertyReadOnly rather than by the
 * items themselves.
 */
#include "PropItemsFrame.h"

#include <wx/artprov.h>
#include <wx/sizer.h>

namespace {

// A row that only holds other rows.
class CGroupItem : public wxPGProperty {
public:
    // A caption-only row. It has no editor and an empty value, so it serves only as a parent for
    // the rows added under it with AppendIn.
    explicit CGroupItem(const wxString& caption) : wxPGProperty(caption, wxPG_LABEL)
    {
        SetFlag(wxPG_PROP_NOEDITOR);
        SetValue(wxString());
    }
    wxString ValueToString(wxVariant&, int) const override { return wxString(); }
};

} // namespace

CPropItemsFrame::CPropItemsFrame(wxWindow* parent)
    : wxFrame(parent, wxID_ANY, "Property-grid items", wxDefaultPosition, wxSize(520, 560))
{
    // Created first, because every Append and AppendIn below goes through this grid.
    m_grid = new wxPropertyGrid(this, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                                wxPG_SPLITTER_AUTO_CENTER | wxPG_DEFAULT_STYLE);

    m_grid->Append(new wxPropertyCategory("Check box and buttons"));
    // Append returns the property it was given, so casting back to the type just constructed is
    // sound.
    m_pCheck = static_cast<CCustomItemCheckBox*>(m_grid->Append(new CCustomItemCheckBox("Check box")));
    m_pCheckReadOnly =
        static_cast<CCustomItemCheckBox*>(m_grid->Append(new CCustomItemCheckBox("Read-only check box")));
    // The value is set before the row becomes read-only, so this row shows a ticked box that the
    // user cannot change.
    m_pCheckReadOnly->SetBool(true);
    m_grid->SetPropertyReadOnly(m_pCheckReadOnly);
    m_pButton = static_cast<CCustomItemButton*>(m_grid->Append(new CCustomItemButton("Toggle button", false, true)));
    wxPGProperty* group = m_grid->Append(new CGroupItem("Group"));
    // group is reassigned to the nested group, so the full-row button below sits two groups deep
    // rather than directly under "Group".
    group = m_grid->AppendIn(group, new CGroupItem("Nested group"));
    m_pButtonFullRow = static_cast<CCustomItemButton*>(
        m_grid->AppendIn(group, new CCustomItemButton("Full-row button", true, false)));

    m_grid->Append(new wxPropertyCategory("Files and colours"));
    wxIcon icon;
    // The icon is built from a 16 x 16 bitmap supplied by the art provider.
    icon.CopyFromBitmap(wxArtProvider::GetBitmap(wxART_INFORMATION, wxART_OTHER, wxSize(16, 16)));
    m_pIcon = static_cast<CCustomItemIcon*>(m_grid->Append(new CCustomItemIcon("Icon", icon)));
    m_pFile = static_cast<CCustomItemFileBox*>(m_grid->Append(new CCustomItemFileBox("File")));
    // Red 10, green 11 and blue 12 show as the text "0A0B0C" under PropColorToText.
    m_pColor = static_cast<CCustomItemColor*>(m_grid->Append(new CCustomItemColor("Colour", PropRGB{10, 11, 12})));

    m_grid->Append(new wxPropertyCategory("Numbers"));
    m_pSpin = static_cast<CCustomItemSpin*>(m_grid->Append(new CCustomItemSpin("Up-down")));
    m_pSpinReadOnly = static_cast<CCustomItemSpin*>(m_grid->Append(new CCustomItemSpin("Read-only up-down")));
    m_grid->SetPropertyReadOnly(m_pSpinReadOnly);
    m_pSlider = static_cast<CCustomItemSlider*>(m_grid->Append(new CCustomItemSlider("Slider")));
    // The value is passed as a long. 40 lies inside the 0 to 100 range of the slider control.
    m_pSlider->SetValue(40L);
    m_pSliderReadOnly = static_cast<CCustomItemSlider*>(m_grid->Append(new CCustomItemSlider("Read-only slider")));
    m_grid->SetPropertyReadOnly(m_pSliderReadOnly);
    // The children show left 1, top 2, right 3 and bottom 4, and the parent shows "1; 2; 3; 4".
    m_pRect = static_cast<CCustomItemChilds*>(m_grid->Append(new CCustomItemChilds("Rectangle", PropRect{1, 2, 3, 4})));

    m_grid->Append(new wxPropertyCategory("Text"));
    m_pUpper = m_grid->Append(new wxStringProperty("Upper case", wxPG_LABEL, "ABC"));
    // Replaces the default text editor of this string row with the upper-case in-place editor.
    // Only this row uses it.
    m_grid->SetPropertyEditor(m_pUpper, GetInplaceUpperCaseEditor());

    // The grid is stretched to fill the whole frame.
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(m_grid, 1, wxEXPAND);
    SetSizer(sizer);
}

// A family of ready-made item types for wxPropertyGrid: check box, toggle
// button, icon, file path, colour, number with an up-down control or a
// slider, a rectangle split into child items, and the in-place editors they
// use, plus an in-place edit that types upper case. The rules they follow
// are in PropItemRules.h.
#ifndef TARVEL_PROPGRID_CUSTOMITEMS_H
#define TARVEL_PROPGRID_CUSTOMITEMS_H

#include <wx/propgrid/advprops.h>
#include <wx/propgrid/editors.h>
#include <wx/propgrid/propgrid.h>
#include <wx/propgrid/props.h>
#include <wx/colordlg.h>
#include <wx/icon.h>

#include "PropItemRules.h"

// ---- in-place editors ----

// Check box of the check-box item; none for a read-only item.
class CInplaceCheckBox : public wxPGCheckBoxEditor {
public:
    wxString GetName() const override { return "CInplaceCheckBox"; }
    wxPGWindowList CreateControls(wxPropertyGrid* propgrid, wxPGProperty* property, const wxPoint& pos,
                                  const wxSize& size) const override;
    // The box, then the value text 17 px in.
    void DrawValue(wxDC& dc, const wxRect& rect, wxPGProperty* property, const wxString& text) const override;
};

// Toggle button of the toggle-button item, with the hand cursor; drawn as a
// button when not selected as well.
class CInplaceButton : public wxPGEditor {
public:
    wxString GetName() const override { return "CInplaceButton"; }
    wxPGWindowList CreateControls(wxPropertyGrid* propgrid, wxPGProperty* property, const wxPoint& pos,
                                  const wxSize& size) const override;
    void UpdateControl(wxPGProperty* property, wxWindow* ctrl) const override;
    bool OnEvent(wxPropertyGrid* propgrid, wxPGProperty* property, wxWindow* wnd,
                 wxEvent& event) const override;
    bool GetValueFromControl(wxVariant& variant, wxPGProperty* property, wxWindow* ctrl) const override;
    void DrawValue(wxDC& dc, const wxRect& rect, wxPGProperty* property, const wxString& text) const override;
};

// Slider of the slider item, 0..100, after the width of "XXX".
class CInplaceSlider : public wxPGEditor {
public:
    wxString GetName() const override { return "CInplaceSlider"; }
    wxPGWindowList CreateControls(wxPropertyGrid* propgrid, wxPGProperty* property, const wxPoint& pos,
                                  const wxSize& size) const override;
    // The number, then the slider's look.
    void DrawValue(wxDC& dc, const wxRect& rect, wxPGProperty* property, const wxString& text) const override;
    void UpdateControl(wxPGProperty* property, wxWindow* ctrl) const override;
    bool OnEvent(wxPropertyGrid* propgrid, wxPGProperty* property, wxWindow* wnd,
                 wxEvent& event) const override;
    bool GetValueFromControl(wxVariant& variant, wxPGProperty* property, wxWindow* ctrl) const override;
};

// Text with an up-down control of the up-down item; a step goes through
// PropSpinStep within the item's range.
class CCustomItemSpinInplaceButton : public wxPGSpinCtrlEditor {
public:
    wxString GetName() const override { return "CCustomItemSpinInplaceButton"; }
    wxPGWindowList CreateControls(wxPropertyGrid* propgrid, wxPGProperty* property, const wxPoint& pos,
                                  const wxSize& size) const override;
    bool OnEvent(wxPropertyGrid* propgrid, wxPGProperty* property, wxWindow* wnd,
                 wxEvent& event) const override;
};

// Text edit that types every character in its upper-case form.
class CInplaceUpperCase : public wxPGTextCtrlEditor {
public:
    wxString GetName() const override { return "CInplaceUpperCase"; }
    wxPGWindowList CreateControls(wxPropertyGrid* propgrid, wxPGProperty* property, const wxPoint& pos,
                                  const wxSize& size) const override;
};

// The editors, registered with the grid on first use.
const wxPGEditor* GetInplaceCheckBoxEditor();
const wxPGEditor* GetInplaceButtonEditor();
const wxPGEditor* GetInplaceSliderEditor();
const wxPGEditor* GetSpinInplaceButtonEditor();
const wxPGEditor* GetInplaceUpperCaseEditor();

// ---- items ----

class CCustomItemCheckBox : public wxBoolProperty {
public:
    explicit CCustomItemCheckBox(const wxString& caption);
    bool GetBool() const { return GetValue().GetBool(); }
    void SetBool(bool bValue) { SetValue(wxVariant(bValue)); }
    // True while the state is off.
    virtual bool IsStateOff() const { return !GetBool(); }
    const wxPGEditor* DoGetEditorClass() const override { return GetInplaceCheckBoxEditor(); }
};

class CCustomItemButton : public wxBoolProperty {
public:
    CCustomItemButton(const wxString& caption, bool bFullRow, bool bState);
    bool GetBool() const { return GetValue().GetBool(); }
    void SetBool(bool bValue) { SetValue(wxVariant(bValue)); }
    virtual bool IsStateOff() const { return !GetBool(); }
    bool IsFullRow() const { return m_bFullRow; }
    const wxString& GetButtonText() const { return m_strButtonText; }
    const wxFont& GetButtonFont() const { return m_font; }
    const wxPGEditor* DoGetEditorClass() const override { return GetInplaceButtonEditor(); }

private:
    bool m_bFullRow;
    wxString m_strButtonText;
    wxFont m_font;
};

class CCustomItemIcon : public wxEditorDialogProperty {
public:
    CCustomItemIcon(const wxString& caption, const wxIcon& icon = wxNullIcon);
    const wxIcon& GetIcon() const { return m_icon; }
    void SetIcon(const wxIcon& icon) { m_icon = icon; }
    // Loads an icon file; false when it is not one.
    bool LoadIconFile(const wxString& path);

    wxString ValueToString(wxVariant& value, int argFlags = 0) const override;
    wxSize OnMeasureImage(int item = -1) const override;
    void OnCustomPaint(wxDC& dc, const wxRect& rect, wxPGPaintData& paintdata) override;

protected:
    bool DisplayEditorDialog(wxPropertyGrid* pg, wxVariant& value) override;

private:
    wxIcon m_icon;
};

class CCustomItemFileBox : public wxEditorDialogProperty {
public:
    explicit CCustomItemFileBox(const wxString& caption);
    wxString ValueToString(wxVariant& value, int argFlags = 0) const override;
    bool StringToValue(wxVariant& variant, const wxString& text, int argFlags = 0) const override;

protected:
    bool DisplayEditorDialog(wxPropertyGrid* pg, wxVariant& value) override;
};

// The colour chooser the colour item opens from its button.
class CCustomItemColorPopup : public wxColourDialog {
public:
    CCustomItemColorPopup(wxWindow* parent, const wxColour& current);
};

class CCustomItemColor : public wxEditorDialogProperty {
public:
    CCustomItemColor(const wxString& caption, const PropRGB& colour);
    PropRGB GetColor() const { return m_clr; }
    void SetColor(const PropRGB& colour);

    wxString ValueToString(wxVariant& value, int argFlags = 0) const override;
    bool StringToValue(wxVariant& variant, const wxString& text, int argFlags = 0) const override;
    void OnSetValue() override;

protected:
    bool DisplayEditorDialog(wxPropertyGrid* pg, wxVariant& value) override;

private:
    PropRGB m_clr;
};

class CCustomItemSpin : public wxIntProperty {
public:
    explicit CCustomItemSpin(const wxString& caption);
    const wxPGEditor* DoGetEditorClass() const override { return GetSpinInplaceButtonEditor(); }
};

class CCustomItemSlider : public wxIntProperty {
public:
    explicit CCustomItemSlider(const wxString& caption);
    const wxPGEditor* DoGetEditorClass() const override { return GetInplaceSliderEditor(); }
    // The slider takes no text validator.
    wxValidator* DoGetValidator() const override { return nullptr; }
};

class CCustomItemChilds : public wxPGProperty {
public:
    // "All": one number for the four sides.
    class CCustomItemChildsAll : public wxIntProperty {
    public:
        explicit CCustomItemChildsAll(const wxString& caption) : wxIntProperty(caption, wxPG_LABEL, 0) {}
        // The child's own reaction to a new number: all four sides.
        virtual void OnChildValueChanged(PropRect& rc, int& nAll, int nValue) const
        {
            PropRectChildChanged(rc, nAll, PROP_CHILD_ALL, nValue);
        }
    };
    // One side.
    class CCustomItemChildsPad : public CCustomItemChildsAll {
    public:
        CCustomItemChildsPad(const wxString& caption, int nSide) : CCustomItemChildsAll(caption), m_nSide(nSide) {}
        void OnChildValueChanged(PropRect& rc, int& nAll, int nValue) const override
        {
            PropRectChildChanged(rc, nAll, m_nSide, nValue);
        }
        int GetSide() const { return m_nSide; }

    private:
        int m_nSide;
    };

    CCustomItemChilds(const wxString& caption, const PropRect& rc);
    const PropRect& GetRect() const { return m_rc; }
    int GetAll() const { return m_nAll; }

    wxString ValueToString(wxVariant& value, int argFlags = 0) const override;
    bool StringToValue(wxVariant& variant, const wxString& text, int argFlags = 0) const override;
    wxVariant ChildChanged(wxVariant& thisValue, int childIndex, wxVariant& childValue) const override;
    void RefreshChildren() override;

private:
    // Changed by a child's edit through ChildChanged, which the grid calls
    // on a const item.
    mutable PropRect m_rc;
    mutable int m_nAll = 0;
};

// A popup menu "Choose 1", "Choose 2", "Choose 3" at pos of parent; the
// chosen entry's text, or "" when none was chosen.
wxString ChooseFromMenu(wxWindow* parent, const wxPoint& pos);

#endif

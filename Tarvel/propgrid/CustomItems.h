// A family of ready-made item types for wxPropertyGrid: check box, toggle
// button, icon, file path, colour, number with an up-down control or a
// slider, a rectangle split into child items, and the in-place editors they
// use, plus an in-place edit that types upper case. The rules they follow
// are in PropItemRules.h.
#ifndef TARVEL_PROPGRID_CUSTOMITEMS_H
#define TARVEL_PROPGRID_CUSTOMITEMS_H

#include <wx/colordlg.h>
#include <wx/control.h>
#include <wx/icon.h>
#include <wx/popupwin.h>
#include <wx/propgrid/advprops.h>
#include <wx/propgrid/editors.h>
#include <wx/propgrid/propgrid.h>
#include <wx/propgrid/props.h>
#include <wx/tglbtn.h>
#include <wx/weakref.h>

#include <functional>

#include "PropItemRules.h"

// ---- the choosers the browse buttons open ----

// What an item asks for when it lets the user choose a file.
struct PropFileQuery {
    wxString defaultDir;
    wxString defaultFile;
    wxString wildcard;
    long style = 0;
};
// Shows the question to the user; true with the chosen path on OK.
using PropFileChooser = std::function<bool(wxWindow* parent, const PropFileQuery& query, wxString& path)>;
// Shows a colour chooser starting at current; true with the chosen colour on OK.
using PropColourChooser = std::function<bool(wxWindow* parent, const wxColour& current, wxColour& chosen)>;

// Replace the standard file and colour dialogs (an empty function puts the
// standard one back); the previous chooser is returned.
PropFileChooser SetPropFileChooser(PropFileChooser chooser);
PropColourChooser SetPropColourChooser(PropColourChooser chooser);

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

class CCustomItemButton;

// The toggle button of the toggle-button item: a real button over the value
// area (or the whole row), there whenever the row is shown, so one click
// toggles whether the row is selected or not. Shows the hand cursor.
class CInplaceButton : public wxToggleButton {
public:
    CInplaceButton(wxWindow* parent, CCustomItemButton* pItem, const wxRect& rect);
    CCustomItemButton* m_pItem;

private:
    void OnClicked(wxCommandEvent& event);
};

// The toggle-button item's part in the grid: no editor window of its own
// (the button is always there); drawing the value places the button.
class CCustomItemButtonEditor : public wxPGEditor {
public:
    wxString GetName() const override { return "CCustomItemButtonEditor"; }
    wxPGWindowList CreateControls(wxPropertyGrid* propgrid, wxPGProperty* property, const wxPoint& pos,
                                  const wxSize& size) const override;
    void UpdateControl(wxPGProperty*, wxWindow*) const override {}
    bool OnEvent(wxPropertyGrid*, wxPGProperty*, wxWindow*, wxEvent&) const override { return false; }
    bool GetValueFromControl(wxVariant&, wxPGProperty*, wxWindow*) const override { return false; }
    void DrawValue(wxDC& dc, const wxRect& rect, wxPGProperty* property, const wxString& text) const override;
};

// The slider of the slider item over the item's value area: the number,
// then a 0..100 slider 2 px after the width of "XXX". Drawn by the program
// so it has the row's height on every theme; takes the mouse (a click or a
// drag puts the thumb under the pointer) and the keys Left/Right/Up/Down,
// Page Up/Down, Home and End.
class CInplaceSlider : public wxControl {
public:
    CInplaceSlider(wxPropertyGrid* grid, wxPGProperty* pItem, const wxRect& rect);
    int GetValue() const { return m_nPos; }
    void SetValue(int nPos);
    // Where the slider part lies in this window's client area; false when
    // no room is left for it.
    bool GetSliderBox(PropBox& box) const;
    // The left button pressed at x: the thumb goes there (on the slider
    // part), and with bDrag follows the pointer until the button is released.
    void PressAt(int x, bool bDrag);

private:
    void OnPaint(wxPaintEvent& event);
    void OnMouse(wxMouseEvent& event);
    void OnCaptureLost(wxMouseCaptureLostEvent& event);
    void OnKeyDown(wxKeyEvent& event);
    // Moves to nPos and tells the grid when the position changed.
    void MoveTo(int nPos);
    wxSize DoGetBestSize() const override { return GetSize(); }

    wxPropertyGrid* m_grid;
    wxPGProperty* m_pItem;
    int m_nPos = 0;
};

// Draws the slider item's look: the number, then the track and the thumb.
void DrawSliderValue(wxDC& dc, const wxRect& rect, int nValue, const wxColour& text, const wxFont& font);

class CCustomItemSliderEditor : public wxPGEditor {
public:
    wxString GetName() const override { return "CCustomItemSliderEditor"; }
    wxPGWindowList CreateControls(wxPropertyGrid* propgrid, wxPGProperty* property, const wxPoint& pos,
                                  const wxSize& size) const override;
    void DrawValue(wxDC& dc, const wxRect& rect, wxPGProperty* property, const wxString& text) const override;
    void UpdateControl(wxPGProperty* property, wxWindow* ctrl) const override;
    bool OnEvent(wxPropertyGrid* propgrid, wxPGProperty* property, wxWindow* wnd,
                 wxEvent& event) const override;
    bool GetValueFromControl(wxVariant& variant, wxPGProperty* property, wxWindow* ctrl) const override;
};

// Text with an up-down control of the up-down item; a step (arrow click,
// Up or Down key) goes through PropSpinStep within 0..100.
class CCustomItemSpinInplaceButton : public wxPGSpinCtrlEditor {
public:
    wxString GetName() const override { return "CCustomItemSpinInplaceButton"; }
    wxPGWindowList CreateControls(wxPropertyGrid* propgrid, wxPGProperty* property, const wxPoint& pos,
                                  const wxSize& size) const override;
    bool OnEvent(wxPropertyGrid* propgrid, wxPGProperty* property, wxWindow* wnd,
                 wxEvent& event) const override;
    // The edit's text read as a number; an empty edit is 0.
    bool GetValueFromControl(wxVariant& variant, wxPGProperty* property, wxWindow* ctrl) const override;
};

// Text edit that types every character in its upper-case form.
class CInplaceUpperCase : public wxPGTextCtrlEditor {
public:
    wxString GetName() const override { return "CInplaceUpperCase"; }
    wxPGWindowList CreateControls(wxPropertyGrid* propgrid, wxPGProperty* property, const wxPoint& pos,
                                  const wxSize& size) const override;
};

// Text edit (or, for a browse-only item, none) with the colour item's
// drop-down button.
class CCustomItemColorEditor : public wxPGTextCtrlAndButtonEditor {
public:
    wxString GetName() const override { return "CCustomItemColorEditor"; }
    wxPGWindowList CreateControls(wxPropertyGrid* propgrid, wxPGProperty* property, const wxPoint& pos,
                                  const wxSize& size) const override;
};

// The editors, registered with the grid on first use.
const wxPGEditor* GetInplaceCheckBoxEditor();
const wxPGEditor* GetInplaceButtonEditor();
const wxPGEditor* GetInplaceSliderEditor();
const wxPGEditor* GetSpinInplaceButtonEditor();
const wxPGEditor* GetInplaceUpperCaseEditor();
const wxPGEditor* GetColorDropDownEditor();

// ---- items ----

class CCustomItemCheckBox : public wxBoolProperty {
public:
    explicit CCustomItemCheckBox(const wxString& caption);
    bool GetBool() const { return GetValue().GetBool(); }
    void SetBool(bool bValue) { SetValue(wxVariant(bValue)); }
    // True while the state is off.
    virtual bool IsStateOff() const { return !GetBool(); }
    const wxPGEditor* DoGetEditorClass() const override { return GetInplaceCheckBoxEditor(); }
    // The state is the check mark; the item shows no "True"/"False".
    wxString ValueToString(wxVariant& value, int argFlags = 0) const override;
};

class CCustomItemButton : public wxBoolProperty {
public:
    CCustomItemButton(const wxString& caption, bool bFullRow, bool bState);
    ~CCustomItemButton() override;
    bool GetBool() const { return GetValue().GetBool(); }
    // Also shows the button checked or not.
    void SetBool(bool bValue);
    virtual bool IsStateOff() const { return !GetBool(); }
    bool IsFullRow() const { return m_bFullRow; }
    const wxString& GetButtonText() const { return m_strButtonText; }
    const wxFont& GetButtonFont() const { return m_font; }
    const wxPGEditor* DoGetEditorClass() const override { return GetInplaceButtonEditor(); }
    void OnSetValue() override;

    // The button window while the row is shown, else null.
    CInplaceButton* GetButton() const { return m_wndButton.get(); }
    // Puts the button over the row (creating it) or, when the row is not
    // shown, removes it.
    void PlaceButton();
    // From now on the grid's idle time keeps the button in place.
    void WatchGrid();
    // A click on the button: the state inverted, then the grid told.
    void OnButtonClicked();

private:
    bool m_bFullRow;
    wxString m_strButtonText;
    wxFont m_font;
    wxWeakRef<CInplaceButton> m_wndButton;
    // Bound to the grid's idle time once the button was first placed.
    wxEvtHandler* m_placer = nullptr;
};

class CCustomItemIcon : public wxEditorDialogProperty {
public:
    CCustomItemIcon(const wxString& caption, const wxIcon& icon = wxNullIcon);
    const wxIcon& GetIcon() const { return m_icon; }
    void SetIcon(const wxIcon& icon) { m_icon = icon; }
    // Loads an icon file; false (and no icon) when it is not one.
    bool LoadIconFile(const wxString& path);

    // Browse button only: the path is never typed.
    const wxPGEditor* DoGetEditorClass() const override { return wxPGEditor_TextCtrlAndButton; }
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
    // Text edit and browse button.
    const wxPGEditor* DoGetEditorClass() const override { return wxPGEditor_TextCtrlAndButton; }
    wxString ValueToString(wxVariant& value, int argFlags = 0) const override;
    bool StringToValue(wxVariant& variant, const wxString& text, int argFlags = 0) const override;

protected:
    bool DisplayEditorDialog(wxPropertyGrid* pg, wxVariant& value) override;
};

class CCustomItemColor;

// The colour item's drop-down: the 40 colours of PROP_COLOR_PALETTE and a
// "More Colors..." button for any other; a colour other than the current
// one goes to the item. It deletes itself when it closes.
class CCustomItemColorPopup : public wxPopupTransientWindow {
public:
    CCustomItemColorPopup(wxWindow* parent, CCustomItemColor* pItem, const PropRGB& current);
    // Where the "More Colors..." button and the cells lie.
    wxWindow* GetMoreButton() const { return m_btnMore; }
    wxRect GetCellRect(int nIndex) const;

    CCustomItemColor* m_pItem;

private:
    void OnPaint(wxPaintEvent& event);
    void OnLeftUp(wxMouseEvent& event);
    void OnMore(wxCommandEvent& event);
    void OnCharHook(wxKeyEvent& event);
    void OnDismiss() override;
    // Hides it and deletes it once idle.
    void Close();
    void Choose(const PropRGB& colour);

    PropRGB m_clrCurrent;
    wxWindow* m_btnMore = nullptr;
    wxWindow* m_cells = nullptr;
};

class CCustomItemColor : public wxEditorDialogProperty {
public:
    CCustomItemColor(const wxString& caption, const PropRGB& colour);
    ~CCustomItemColor() override;
    PropRGB GetColor() const { return m_clr; }
    void SetColor(const PropRGB& colour);

    // Text edit and drop-down button.
    const wxPGEditor* DoGetEditorClass() const override { return GetColorDropDownEditor(); }
    wxString ValueToString(wxVariant& value, int argFlags = 0) const override;
    bool StringToValue(wxVariant& variant, const wxString& text, int argFlags = 0) const override;
    void OnSetValue() override;

    // The drop-down while it is open, else null.
    CCustomItemColorPopup* GetPopup() const { return m_wndPopup.get(); }
    // A colour chosen in the drop-down.
    void OnColorChosen(const PropRGB& colour);

protected:
    // Opens the drop-down; the value changes when a colour is chosen there.
    bool DisplayEditorDialog(wxPropertyGrid* pg, wxVariant& value) override;

private:
    PropRGB m_clr;
    wxWeakRef<CCustomItemColorPopup> m_wndPopup;
};

// A number item: any whole number typed is taken, read the way the
// standard text-to-number conversion reads it (PropTextToNumber), and shown
// with "%i".
class CCustomItemNumber : public wxIntProperty {
public:
    explicit CCustomItemNumber(const wxString& caption) : wxIntProperty(caption, wxPG_LABEL, 0) {}
    wxString ValueToString(wxVariant& value, int argFlags = 0) const override;
    bool StringToValue(wxVariant& variant, const wxString& text, int argFlags = 0) const override;
    // No text is refused: it is read as a number.
    wxValidator* DoGetValidator() const override { return nullptr; }
};

class CCustomItemSpin : public CCustomItemNumber {
public:
    explicit CCustomItemSpin(const wxString& caption) : CCustomItemNumber(caption) {}
    const wxPGEditor* DoGetEditorClass() const override { return GetSpinInplaceButtonEditor(); }
};

class CCustomItemSlider : public CCustomItemNumber {
public:
    explicit CCustomItemSlider(const wxString& caption) : CCustomItemNumber(caption) {}
    const wxPGEditor* DoGetEditorClass() const override { return GetInplaceSliderEditor(); }
};

class CCustomItemChilds : public wxPGProperty {
public:
    // "All": one number for the four sides.
    class CCustomItemChildsAll : public CCustomItemNumber {
    public:
        explicit CCustomItemChildsAll(const wxString& caption) : CCustomItemNumber(caption) {}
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

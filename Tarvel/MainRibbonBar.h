// The ribbon bar of the main window and the buttons that sit in its tab row:
// the application button and the quick access buttons left of the tabs, the
// send button right of them.
#ifndef TARVEL_MAINRIBBONBAR_H
#define TARVEL_MAINRIBBONBAR_H

#include <memory>
#include <vector>

#include <wx/bitmap.h>
#include <wx/combobox.h>
#include <wx/control.h>
#include <wx/menu.h>
#include <wx/ribbon/bar.h>
#include <wx/ribbon/buttonbar.h>

class CMainRibbonBar;

// A ribbon combo box whose selected entry is a value of its own, as in the
// ribbon's lists: choosing an entry from the list (mouse or keyboard) or
// SetSelection makes it the selected entry; writing a text into the box (the
// program, or the user typing) leaves the selected entry as it was. GTK's own
// selection follows every choice from the list but is lost whenever the text
// is written; the entry chosen last is kept for that case.
class CRibbonComboBox : public wxComboBox {
public:
    CRibbonComboBox(wxWindow* pParent, int nID, const wxSize& size, const wxArrayString& entries);

    using wxComboBox::GetSelection;
    using wxComboBox::SetSelection;
    // The list's current selection when it has one, else the entry chosen
    // last. wxGTK builds its selection event from this, so it must already
    // answer with the new entry when the list reports a choice.
    int GetSelection() const override;
    void SetSelection(int n) override;

private:
    void OnListChoice(wxCommandEvent& event);

    int m_nCurSel = wxNOT_FOUND;
};

// A flat button drawn in the colours of the ribbon's tab row. A click sends
// wxEVT_BUTTON with the button's command id; a button with a menu drops the
// menu down instead, and the menu's commands go to the frame. Update events
// ask for the command id too (command ids may lie above the window id range).
class CRibbonBarButton : public wxControl {
public:
    CRibbonBarButton(CMainRibbonBar* pBar, int nCmdID, const wxString& strLabel, const wxBitmap& bitmap,
                     bool bAppButton = false);

    int GetCommandId() const { return m_nCmdID; }

    // Adds an entry to the menu that a click drops down; choosing it sends
    // the command as wxEVT_MENU. Returns the entry.
    wxMenuItem* AddMenuCommand(int nCmdID, const wxString& strLabel, const wxString& strHelp,
                               const wxBitmap& bitmap);
    wxMenu* GetMenu() const { return m_pMenu.get(); }
    // Command of a menu entry, 0 for none.
    int GetMenuCommand(int nItemID) const;
    // What choosing a menu entry does.
    void SelectMenuItem(int nItemID);

    // What a click does: the command event or the menu.
    void Click();

    bool Enable(bool bEnable = true) override;
    bool IsAppButton() const { return m_bAppButton; }
    void UpdateWindowUI(long flags = wxUPDATE_UI_NONE) override;

protected:
    wxSize DoGetBestSize() const override;

private:
    void OnPaint(wxPaintEvent& event);
    void OnMouse(wxMouseEvent& event);

    CMainRibbonBar* m_pBar;
    int m_nCmdID;
    wxBitmap m_bitmap;
    wxBitmap m_bitmapDisabled;
    bool m_bAppButton;
    bool m_bHover = false;
    bool m_bPressed = false;
    std::unique_ptr<wxMenu> m_pMenu;
    std::vector<int> m_menuCommands; // command of each menu entry, by position
};

// A button bar that holds one small button (image and caption side by
// side): it is only as high as that button, not as a large button.
class CSmallButtonBar : public wxRibbonButtonBar {
public:
    explicit CSmallButtonBar(wxWindow* pParent);

    wxSize GetMinSize() const override;

protected:
    wxSize DoGetBestSize() const override;

private:
    wxSize ButtonExtent() const;
};

class CMainRibbonBar : public wxRibbonBar {
public:
    CMainRibbonBar(wxWindow* pParent, wxWindowID id, long style);
    ~CMainRibbonBar() override;

    // Height of the tab row (valid after Realize).
    int GetTabRowHeight() const { return m_tab_height; }

    // Buttons placed left of the tabs, in order, and right of them.
    void AddLeftButton(CRibbonBarButton* pButton);
    void AddRightButton(CRibbonBarButton* pButton);
    // Places the buttons and sets the tabs' margins around them.
    void LayoutTabRowButtons();

    const std::vector<CRibbonBarButton*>& GetLeftButtons() const { return m_left; }
    const std::vector<CRibbonBarButton*>& GetRightButtons() const { return m_right; }

private:
    void OnBarSize(wxSizeEvent& event);

    std::vector<CRibbonBarButton*> m_left;
    std::vector<CRibbonBarButton*> m_right;
};

#endif

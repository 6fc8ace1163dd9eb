// The ribbon bar of the main window and the buttons that sit in its tab row:
// the application button and the quick access buttons left of the tabs, the
// send button right of them.
#ifndef TARVEL_MAINRIBBONBAR_H
#define TARVEL_MAINRIBBONBAR_H

#include <vector>

#include <wx/bitmap.h>
#include <wx/control.h>
#include <wx/menu.h>
#include <wx/ribbon/bar.h>

class CMainRibbonBar;

// A flat button drawn in the colours of the ribbon's tab row. A click sends
// wxEVT_BUTTON with the button's id; a button with a menu drops the menu
// down instead, and the menu's commands go to the frame.
class CRibbonBarButton : public wxControl {
public:
    CRibbonBarButton(CMainRibbonBar* pBar, wxWindowID id, const wxString& strLabel, const wxBitmap& bitmap,
                     bool bAppButton = false);

    // Menu dropped down by a click (the button keeps it).
    void SetMenu(wxMenu* pMenu);
    wxMenu* GetMenu() const { return m_pMenu; }

    // What a click does: the command event or the menu.
    void Click();

    bool Enable(bool bEnable = true) override;
    bool IsAppButton() const { return m_bAppButton; }

protected:
    wxSize DoGetBestSize() const override;

private:
    void OnPaint(wxPaintEvent& event);
    void OnMouse(wxMouseEvent& event);

    CMainRibbonBar* m_pBar;
    wxBitmap m_bitmap;
    wxBitmap m_bitmapDisabled;
    bool m_bAppButton;
    bool m_bHover = false;
    bool m_bPressed = false;
    wxMenu* m_pMenu = nullptr;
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

// A window that shows every item of the custom property-grid family.
#ifndef TARVEL_PROPGRID_PROPITEMSFRAME_H
#define TARVEL_PROPGRID_PROPITEMSFRAME_H

#include <wx/frame.h>
#include <wx/propgrid/propgrid.h>

#include "CustomItems.h"

// Frame holding the grid and a typed pointer to each item it shows.
class CPropItemsFrame : public wxFrame {
public:
    explicit CPropItemsFrame(wxWindow* parent = nullptr);

    // Child window of the frame, so it is destroyed with the frame.
    wxPropertyGrid* m_grid = nullptr;
    // These item pointers are owned by the grid and stay valid only while the grid exists. The
    // constructor sets all of them.
    CCustomItemCheckBox* m_pCheck = nullptr;
    CCustomItemCheckBox* m_pCheckReadOnly = nullptr;
    CCustomItemButton* m_pButton = nullptr;
    CCustomItemButton* m_pButtonFullRow = nullptr;
    CCustomItemIcon* m_pIcon = nullptr;
    CCustomItemFileBox* m_pFile = nullptr;
    CCustomItemColor* m_pColor = nullptr;
    CCustomItemSpin* m_pSpin = nullptr;
    CCustomItemSpin* m_pSpinReadOnly = nullptr;
    CCustomItemSlider* m_pSlider = nullptr;
    CCustomItemSlider* m_pSliderReadOnly = nullptr;
    CCustomItemChilds* m_pRect = nullptr;
    wxPGProperty* m_pUpper = nullptr;
};

#endif

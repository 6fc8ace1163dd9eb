// A small program that shows the custom property-grid items.
#include <wx/app.h>

#include "PropItemsFrame.h"

class CPropItemsApp : public wxApp {
public:
    bool OnInit() override
    {
        if (!wxApp::OnInit())
            return false;
        (new CPropItemsFrame)->Show();
        return true;
    }
};

wxIMPLEMENT_APP(CPropItemsApp);

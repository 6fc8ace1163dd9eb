// The application object of the main program and its About box.
#ifndef TARVEL_TARVELAPP_H
#define TARVEL_TARVELAPP_H

#include <cstdint>
#include <memory>

#include <wx/app.h>
#include <wx/dialog.h>
#include <wx/stattext.h>

#include "TarvelDoc.h"
#include "TarvelShell.h" // TARVEL_TITLE

class CMainFrame;

class CTarvelApp : public wxApp {
public:
    CTarvelApp();

    bool OnInit() override;
    int OnExit() override;

    // The About box (command 57664).
    void OnAppAbout(wxCommandEvent& event);

    // The main window, or nullptr before it exists and after it is gone.
    CMainFrame* GetMainFrame() const;
    // The document (empty; it exists while the application runs).
    CTarvelDoc* GetDocument() const { return m_pDoc.get(); }

    wxString m_strAppFolder;    // folder of the program file, with a trailing '/'
    wxString m_strStylesFolder; // the same folder followed by "/Styles/"
    uint32_t m_nVersion;        // 1012

private:
    std::unique_ptr<CTarvelDoc> m_pDoc;

    wxDECLARE_EVENT_TABLE();
};

// The running application object, nullptr when another wxApp runs.
CTarvelApp* GetTarvelApp();

class CAboutDlg : public wxDialog {
public:
    explicit CAboutDlg(wxWindow* pParent = nullptr);

    wxStaticText* m_staticVersion; // control 1000

private:
    void OnInitDialog(wxInitDialogEvent& event);
};

// A message box with the program's title as caption and an OK button.
int TarvelMessageBox(const wxString& strText, wxWindow* pParent = nullptr);

#endif

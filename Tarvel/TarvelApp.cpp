#include "TarvelApp.h"

#include <wx/button.h>
#include <wx/msgdlg.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>

#include "MainFrm.h"
#include "Resource.h"
#include "TarvelIcons.h"
#include "ErrorText.h"
#include "TarvelShell.h"
#include "ToolkitLanguage.h"
#include "UpdateImage.h"

int TarvelMessageBox(const wxString& strText, wxWindow* pParent)
{
    return wxMessageBox(strText, wxString::FromUTF8(TARVEL_TITLE), wxOK, pParent);
}

CTarvelApp* GetTarvelApp()
{
    return dynamic_cast<CTarvelApp*>(wxTheApp);
}

wxBEGIN_EVENT_TABLE(CTarvelApp, wxApp)
    EVT_MENU(ID_APP_ABOUT, CTarvelApp::OnAppAbout)
wxEND_EVENT_TABLE()

CTarvelApp::CTarvelApp()
    : m_nVersion(TARVEL_VERSION)
{
    const std::string strPath = ReadProgramPath();
    m_strAppFolder = wxString::FromUTF8(AppFolderOf(strPath));
    m_strStylesFolder = wxString::FromUTF8(StylesFolderOf(strPath));
}

bool CTarvelApp::OnInit()
{
    // The system's reasons in messages read in the user's language.
    UseUserMessageLocale();
    // The toolkit's own buttons and titles too.
    UseUserLanguageForToolkitTexts();
    // The standard command line (--help and the like); there are no
    // documents to open.
    if (!wxApp::OnInit())
        return false;
    // Boxes the toolkit shows by itself carry the program's title too.
    SetAppDisplayName(wxString::FromUTF8(TARVEL_TITLE));

    // Every update image is deciphered with the key material of the update
    // settings file.
    SetImageKeySettingsFile(UpdateSettingsFile(m_strAppFolder.ToStdString(wxConvUTF8)));

    m_pDoc = std::make_unique<CTarvelDoc>();
    m_pDoc->OnNewDocument();

    auto* pFrame = new CMainFrame();
    if (!pFrame->Create()) {
        // A frame that was not completely created leaves the settings alone.
        if (pFrame->GetHandle())
            pFrame->Destroy();
        else
            delete pFrame;
        return false;
    }
    SetTopWindow(pFrame);
    pFrame->InitialUpdateFrame();

    pFrame->SetTitle(wxString::FromUTF8(TARVEL_TITLE));
    pFrame->Show(true);
    pFrame->SettleRibbon();
    pFrame->Update();
    return true;
}

int CTarvelApp::OnExit()
{
    m_pDoc.reset();
    return wxApp::OnExit();
}

CMainFrame* CTarvelApp::GetMainFrame() const
{
    return dynamic_cast<CMainFrame*>(GetTopWindow());
}

void CTarvelApp::OnAppAbout(wxCommandEvent&)
{
    CAboutDlg dlg(GetMainFrame());
    dlg.ShowModal();
}

CAboutDlg::CAboutDlg(wxWindow* pParent)
    : wxDialog(pParent, IDD_ABOUTBOX, wxString::FromUTF8("关于Ostrel"))
{
    // The box is 178 x 90 dialog units: icon, name and version in one row,
    // the OK button at the bottom right.
    auto* pRow = new wxBoxSizer(wxHORIZONTAL);
    pRow->Add(new wxStaticBitmap(this, wxID_ANY, GetProgramImage(32)), 0, wxALIGN_TOP | wxRIGHT,
              ConvertDialogToPixels(wxSize(7, 0)).GetWidth());
    pRow->Add(new wxStaticText(this, wxID_ANY, wxString::FromUTF8(TARVEL_TITLE)), 0, wxALIGN_TOP | wxRIGHT,
              ConvertDialogToPixels(wxSize(6, 0)).GetWidth());
    m_staticVersion = new wxStaticText(this, IDC_STATIC_VERSION, "V1.0.0");
    pRow->Add(m_staticVersion, 0, wxALIGN_TOP);

    auto* pButton = new wxButton(this, wxID_OK, wxString::FromUTF8("确定"));
    pButton->SetDefault();

    auto* pTop = new wxBoxSizer(wxVERTICAL);
    const wxSize margin = ConvertDialogToPixels(wxSize(14, 14));
    pTop->Add(pRow, 0, wxLEFT | wxRIGHT | wxTOP, margin.GetWidth());
    pTop->AddStretchSpacer(1);
    pTop->Add(pButton, 0, wxALIGN_RIGHT | wxALL, ConvertDialogToPixels(wxSize(7, 7)).GetWidth());
    SetSizer(pTop);
    SetMinClientSize(ConvertDialogToPixels(wxSize(178, 90)));
    Fit();

    Bind(wxEVT_INIT_DIALOG, &CAboutDlg::OnInitDialog, this);
}

void CAboutDlg::OnInitDialog(wxInitDialogEvent& event)
{
    event.Skip(); // the base initialisation
    const CTarvelApp* pApp = GetTarvelApp();
    const uint32_t nVersion = pApp ? pApp->m_nVersion : TARVEL_VERSION;
    m_staticVersion->SetLabel(wxString::FromUTF8(FormatVersionText(nVersion)));
    Layout();
}

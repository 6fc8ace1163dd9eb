#include "MorwickApp.h"

#include <wx/wx.h>

#include "AppInfoPath.h"
#include "MorwickDlg.h"
#include "ErrorText.h"
#include "TarvelShell.h"
#include "ToolkitLanguage.h"

std::string MorwickSettingsFile(const std::string& strProgramDir)
{
    return AppInfoFile(strProgramDir, "Morwick", MORWICK_SETTINGS_FILE);
}

CMorwickApp::CMorwickApp() : m_strProgramDir(AppFolderOf(ReadProgramPath())) {}

bool CMorwickApp::OnInit()
{
    // The system's reasons in messages read in the user's language.
    UseUserMessageLocale();
    // The toolkit's own buttons and titles too.
    UseUserLanguageForToolkitTexts();
    if (!wxApp::OnInit())
        return false;
    SetAppName("Morwick");
    return true;
}

int CMorwickApp::OnRun()
{
    auto* dlg = new CMorwickDlg(nullptr, MorwickSettingsFile(m_strProgramDir));
    SetTopWindow(dlg);
    dlg->ShowModal();
    delete dlg;
    return 0;
}

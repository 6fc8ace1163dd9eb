#include "MorwickApp.h"

#include <wx/wx.h>

#include "AppInfoPath.h"
#include "MorwickDlg.h"
#include "TarvelShell.h"

std::string MorwickSettingsFile(const std::string& strProgramDir)
{
    return AppInfoFile(strProgramDir, "Morwick", MORWICK_SETTINGS_FILE);
}

CMorwickApp::CMorwickApp() : m_strProgramDir(AppFolderOf(ReadProgramPath())) {}

bool CMorwickApp::OnInit()
{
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

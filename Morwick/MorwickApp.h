// The demonstration program's application object.
#ifndef MORWICK_MORWICKAPP_H
#define MORWICK_MORWICKAPP_H

#include <wx/app.h>

#include <string>

class CMorwickApp : public wxApp {
public:
    CMorwickApp();
    bool OnInit() override;
    // Runs the dialog modally; the program ends with it.
    int OnRun() override;

    // The program's folder with a trailing '/'.
    std::string m_strProgramDir;
};

// The settings file below a program folder: "AppInfo/AppData.ini".
std::string MorwickSettingsFile(const std::string& strProgramDir);

#endif

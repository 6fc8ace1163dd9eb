// The main function of a window test program that builds its windows itself:
// wxWidgets started with a plain application, an active event loop that the
// tests pump (WxWait.h), then every test.
#ifndef TESTS_COMMON_WXTESTMAIN_H
#define TESTS_COMMON_WXTESTMAIN_H

#include <gtest/gtest.h>

#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/init.h>

#include <cstdio>

inline int RunWxTests(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    wxApp::SetInstance(new wxApp);
    if (!wxEntryStart(argc, argv)) {
        std::fprintf(stderr, "cannot start wxWidgets (no display?)\n");
        return 1;
    }
    wxTheApp->CallOnInit();
    int rc;
    {
        wxGUIEventLoop loop;
        wxEventLoopActivator activate(&loop);
        rc = RUN_ALL_TESTS();
    }
    wxEntryCleanup();
    return rc;
}

#endif

// What the window tests of the main program share: the application object
// started the way the program's entry starts it (in a temporary program
// folder, with message boxes recorded instead of shown), event pumping,
// waiting on conditions, and key presses as the frame receives them.
#ifndef TESTS_GUI_TARVEL_FRAMEHARNESS_H
#define TESTS_GUI_TARVEL_FRAMEHARNESS_H

#include <wx/event.h>
#include <wx/string.h>

#include "WxWait.h"

#include <functional>
#include <string>
#include <vector>

class CBUSTraceItem;
class CMainFrame;


// The application's main window.
CMainFrame* Frame();
// The program folder of the running application (a temporary folder with a
// trailing slash; removed when the tests end).
std::string AppFolder();

// Message boxes of the application's frame, in order, since the last clear.
std::vector<wxString>& Messages();
// Makes a frame record its message boxes into Messages().
void RecordMessages(CMainFrame* pFrame);

// A key press as the frame's shortcut table sees it.
wxKeyEvent KeyDown(int nKey, bool bCtrl = false, bool bShift = false);
// What wxGTK does with a key press that the frame's table translates: the
// command goes to the frame as a menu command, enabled or not. Returns the
// command, or -1 when the table does not translate the key.
int PressShortcut(CMainFrame* pFrame, const wxKeyEvent& key);
// Whether the frame's update handler enables a command.
bool IsEnabledByUpdate(CMainFrame* pFrame, int nID);

wxString U8(const char* p);

// The rows the frame's trace holds, in order.
std::vector<CBUSTraceItem> TraceRows(CMainFrame* pFrame);
// Options, list boxes and filter boxes back to their start values, and the
// trace emptied.
void ResetFrameControls(CMainFrame* pFrame);

// main() of a window test program: starts the application, runs the tests,
// closes the main window and cleans up.
int RunFrameTests(int argc, char** argv);

#endif

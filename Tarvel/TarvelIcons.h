// Images of the main program: the program icon, the command images of the
// ribbon and the tab icon of the trace, drawn at the size asked for.
#ifndef TARVEL_TARVELICONS_H
#define TARVEL_TARVELICONS_H

#include <wx/bitmap.h>
#include <wx/icon.h>

// Image of a command id (see Resource.h) at nSize x nSize pixels; a plain
// square for an id without an image of its own.
wxBitmap GetCommandImage(int nCmdID, int nSize);

// The program's icon.
wxBitmap GetProgramImage(int nSize);
wxIcon GetProgramIcon();

// Icon of the trace tab.
wxBitmap GetTraceTabImage(int nSize);

#endif

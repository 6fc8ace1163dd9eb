/*
 * Makes CTarvelApp the program's wxWidgets application object and entry point.
 */
#include "TarvelApp.h"

wxIMPLEMENT_APP(CTarvelApp);

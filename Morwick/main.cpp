/*
 * Starts the wxWidgets application, with CMorwickApp as its application class.
 */
#include "MorwickApp.h"

wxIMPLEMENT_APP(CMorwickApp);

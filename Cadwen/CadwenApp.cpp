/*
 * Defines the library's single application object, whose driver every export uses.
 */
#include "CadwenApp.h"

CCadwenApp theApp;

/*
 * CCadwenApp: the library object. Its one instance exists while the library
 * is loaded and holds the process's only driver; every export works on it.
 */
#ifndef CADWEN_CADWENAPP_H
#define CADWEN_CADWENAPP_H

#include "USBDriver.h"

class CCadwenApp {
public:
    CCadwenApp() = default;
    // Destroying the driver stops its receive thread and closes the adapter.
    ~CCadwenApp() = default;

    CUSBDriver m_USBDriver;
};

extern CCadwenApp theApp;

#endif

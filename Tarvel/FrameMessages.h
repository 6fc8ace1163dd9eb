// Private messages to the main frame. Any thread may post them; the frame
// handles them on the GUI thread.
#ifndef TARVEL_FRAMEMESSAGES_H
#define TARVEL_FRAMEMESSAGES_H

#include <wx/event.h>

// Notification to the frame; the event's integer is the wParam below.
inline const wxEventTypeTag<wxThreadEvent> WM_MAINFRM_NOTIFY(wxNewEventType());

enum {
    MAINFRM_SAVE_FINISHED = 1,  // the whole-list export ended
    MAINFRM_UPGRADE_OPENED = 2, // an update dialog opened
    MAINFRM_UPGRADE_CLOSED = 3  // an update dialog closed
};

// Posted by the monitor thread while the adapter does not answer.
inline const wxEventTypeTag<wxThreadEvent> WM_DEVICE_LOST(wxNewEventType());

// Queues WM_MAINFRM_NOTIFY with wParam to the frame; never waits.
inline void PostMainFrmNotify(wxEvtHandler* pFrame, int wParam)
{
    if (!pFrame)
        return;
    auto* pEvent = new wxThreadEvent(WM_MAINFRM_NOTIFY);
    pEvent->SetInt(wParam);
    wxQueueEvent(pFrame, pEvent);
}

// Queues WM_DEVICE_LOST to the frame; never waits. The event's integer is
// the number of the connection whose monitor thread posted it.
inline void PostDeviceLost(wxEvtHandler* pFrame, int nConnection = 0)
{
    if (!pFrame)
        return;
    auto* pEvent = new wxThreadEvent(WM_DEVICE_LOST);
    pEvent->SetInt(nConnection);
    wxQueueEvent(pFrame, pEvent);
}

#endif

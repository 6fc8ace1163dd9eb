// Real input from inside a nested event loop. A pop-up menu, a modal dialog
// and a message box each run their own loop, and the test's code is blocked
// in it until the loop ends; a timer still runs there. These helpers act
// from such a timer: XiWhenReady waits for the window to come up, and
// XiKeyNow (XInput.h) and XiClickNow send their input without pumping
// events (XiKey and XiClickAt pump, which must not happen inside a timer of
// another loop).
#ifndef TESTS_COMMON_XNESTED_H
#define TESTS_COMMON_XNESTED_H

#include <wx/timer.h>

#include <functional>
#include <string>
#include <vector>

#include "XInput.h"

// A left click at a screen point, at once.
inline void XiClickNow(const wxPoint& screen)
{
    Display* d = XiDisplay();
    XTestFakeMotionEvent(d, -1, screen.x, screen.y, CurrentTime);
    XTestFakeButtonEvent(d, 1, True, CurrentTime);
    XTestFakeButtonEvent(d, 1, False, CurrentTime);
    XFlush(d);
}

// Runs an action once a condition holds, checked every 50 ms from whatever
// event loop is running. After giveUpMs without the condition it stops and
// runs giveUp, which should end the loop the test waits in, so that a
// failing test fails instead of hanging there.
class XiWhenReady : public wxTimer {
public:
    XiWhenReady(std::function<bool()> cond, std::function<void()> action, int giveUpMs = kWaitMs,
                std::function<void()> giveUp = {})
        : m_cond(std::move(cond)), m_action(std::move(action)), m_giveUp(std::move(giveUp)),
          m_nMaxTicks(giveUpMs / 50)
    {
        Start(50);
    }
    void Notify() override
    {
        if (m_cond()) {
            Stop();
            bRan = true;
            m_action();
        } else if (++m_nTicks > m_nMaxTicks) {
            Stop();
            if (m_giveUp)
                m_giveUp();
        }
    }
    bool bRan = false;

private:
    std::function<bool()> m_cond;
    std::function<void()> m_action, m_giveUp;
    int m_nMaxTicks;
    int m_nTicks = 0;
};

// The visible GTK top-level of a type (GTK_TYPE_MESSAGE_DIALOG, ...), or
// nullptr.
inline GtkWindow* XiShownGtkWindow(GType type)
{
    GtkWindow* found = nullptr;
    GList* all = gtk_window_list_toplevels();
    for (GList* l = all; l; l = l->next)
        if (G_TYPE_CHECK_INSTANCE_TYPE(l->data, type) && gtk_widget_get_visible(GTK_WIDGET(l->data)))
            found = GTK_WINDOW(l->data);
    g_list_free(all);
    return found;
}

// Whether a newly shown window has the keyboard; if not, gives it the
// keyboard as a window manager would (none runs under Xvfb) and returns
// false, so that the caller asks again on its next tick.
inline bool XiHasKeyboard(GtkWindow* w)
{
    if (gtk_window_is_active(w))
        return true;
    GdkWindow* gw = gtk_widget_get_window(GTK_WIDGET(w));
    if (gw && gdk_window_is_viewable(gw)) {
        // The window may go away meanwhile: an X error then is no fault.
        GdkDisplay* display = gdk_display_get_default();
        gdk_x11_display_error_trap_push(display);
        XSetInputFocus(XiDisplay(), GDK_WINDOW_XID(gw), RevertToParent, CurrentTime);
        gdk_x11_display_error_trap_pop_ignored(display);
    }
    return false;
}

#endif

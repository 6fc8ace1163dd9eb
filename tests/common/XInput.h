// Real input for window tests: key presses, clicks and pointer moves go
// through the X server (XTest) into the program's own windows, so they pass
// through GTK's input handling exactly as a user's do (entry length limits,
// overwrite mode, combo pop-ups, accelerators). Events synthesized inside wx
// skip that part and prove nothing about input.
//
// The test program is the GUI thread: each call sends its events, then
// pumps the program's events until the program has handled them (XiSettle).
#ifndef TESTS_COMMON_XINPUT_H
#define TESTS_COMMON_XINPUT_H

#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <wx/toplevel.h>
#include <wx/window.h>

#include <cctype>
#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <string>
#include <vector>

#include "WxWait.h"

inline Display* XiDisplay()
{
    return GDK_DISPLAY_XDISPLAY(gdk_display_get_default());
}

namespace xinput_detail {

// The barrier's marker: a property of a window of the test's own that is
// never shown. Each change of it reaches the program as one property event.
struct Marker {
    GtkWidget* window = nullptr;
    Atom atom = None;
    unsigned long sent = 0;
    unsigned long seen = 0;
};

inline Marker& TheMarker()
{
    static Marker m;
    return m;
}

inline gboolean OnMarker(GtkWidget*, GdkEventProperty* ev, gpointer)
{
    Marker& m = TheMarker();
    if (gdk_x11_atom_to_xatom(ev->atom) == m.atom && ev->state == GDK_PROPERTY_NEW_VALUE)
        ++m.seen;
    return TRUE;
}

// One frame of a top-level window's frame clock, waited for.
struct Frame {
    GdkFrameClock* clock = nullptr;
    gulong handler = 0;
    bool done = false;
};

inline void OnAfterPaint(GdkFrameClock*, gpointer data)
{
    static_cast<Frame*>(data)->done = true;
}

// Waits until each shown top-level window has run one frame: GTK places
// and sizes windows (a control the input created, a resized list) in its
// next frame, and the next input must find them where they are drawn.
inline bool WaitForFrames()
{
    std::vector<Frame> frames;
    GList* tops = gtk_window_list_toplevels();
    for (GList* l = tops; l; l = l->next) {
        GtkWidget* top = GTK_WIDGET(l->data);
        GdkFrameClock* clock = gtk_widget_get_mapped(top) ? gtk_widget_get_frame_clock(top) : nullptr;
        bool known = !clock;
        for (const Frame& f : frames)
            known = known || f.clock == clock;
        if (!known)
            frames.push_back(Frame{GDK_FRAME_CLOCK(g_object_ref(clock))});
    }
    g_list_free(tops);
    for (Frame& f : frames) {
        f.handler = g_signal_connect(f.clock, "after-paint", G_CALLBACK(OnAfterPaint), &f);
        gdk_frame_clock_request_phase(f.clock, GDK_FRAME_CLOCK_PHASE_AFTER_PAINT);
    }
    const bool done = WaitFor([&frames] {
        for (const Frame& f : frames)
            if (!f.done)
                return false;
        return true;
    });
    for (Frame& f : frames) {
        g_signal_handler_disconnect(f.clock, f.handler);
        g_object_unref(f.clock);
    }
    return done;
}

} // namespace xinput_detail

// Waits until the program has handled everything sent to the X server
// before the call: the key presses, clicks and pointer moves of this thread,
// and what they caused there (focus changes, a mapped pop-up). Returns false
// when that did not happen within kWaitMs.
//
// How: it changes a property of a window of its own after the input and
// pumps the program's events until GTK dispatches the property event. The X
// server handles one connection's requests in order and sends their events
// in order; the input is faked on the program's own connection, so every
// event the input caused reaches the program before the marker. GTK
// dispatches its events in the order they came (a held-back pointer motion
// is let out before any later event), and wx handles key presses, clicks
// and text changes while GTK dispatches them. Events wx posts from those
// handlers are handled by one more pump. Then each shown top-level window
// runs one frame, in which GTK puts windows the input created, moved or
// resized in place (a control that appears under the pointer takes the
// next click only then). Anything the program leaves to a timer, a thread
// or the simulated adapter is not covered: wait for its visible effect with
// WaitFor.
//
// A step that must show that some input changed nothing can rely on the
// barrier only when the input is handled within the event handlers; where
// the effect would come later (a packet sent by a thread), send an input
// that does have an effect afterwards and wait for that.
inline bool XiSettle()
{
    using namespace xinput_detail;
    Display* d = XiDisplay();
    Marker& m = TheMarker();
    if (!m.window) {
        m.window = gtk_window_new(GTK_WINDOW_POPUP);
        gtk_widget_add_events(m.window, GDK_PROPERTY_CHANGE_MASK);
        g_signal_connect(m.window, "property-notify-event", G_CALLBACK(OnMarker), nullptr);
        gtk_widget_realize(m.window);
        m.atom = XInternAtom(d, "_TEST_INPUT_HANDLED", False);
    }
    const long value = static_cast<long>(++m.sent);
    XChangeProperty(d, GDK_WINDOW_XID(gtk_widget_get_window(m.window)), m.atom, XA_INTEGER, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&value), 1);
    XSync(d, False);
    const unsigned long want = m.sent;
    bool done = WaitFor([&] { return m.seen >= want; });
    Pump(0);
    done = WaitForFrames() && done;
    XSync(d, False);
    if (!done)
        std::fprintf(stderr, "XiSettle: the program did not handle the input within %d ms\n", kWaitMs);
    return done;
}

// Moves the pointer to a screen position.
inline void XiMoveTo(int x, int y)
{
    XTestFakeMotionEvent(XiDisplay(), -1, x, y, CurrentTime);
    XiSettle();
}

// Moves the pointer to a point of a window's client area (its middle when
// no point is given).
inline void XiMoveTo(wxWindow* w, wxPoint client = wxDefaultPosition)
{
    if (client == wxDefaultPosition) {
        const wxSize s = w->GetClientSize();
        client = wxPoint(s.x / 2, s.y / 2);
    }
    const wxPoint p = w->ClientToScreen(client);
    XiMoveTo(p.x, p.y);
}

namespace xinput_detail {

struct LastClick {
    std::chrono::steady_clock::time_point at;
    int button = 0;
    int x = 0, y = 0;
};

inline LastClick& TheLastClick()
{
    static LastClick c;
    return c;
}

} // namespace xinput_detail

// Presses and releases a mouse button where the pointer is (1 left, 2
// middle, 3 right); count 2 is a double click. A click of the same button
// at the same place within the double-click time of the one before would
// be taken as its double click, as a user's is: it waits until that time
// has passed.
inline void XiClick(int button = 1, int count = 1)
{
    Display* d = XiDisplay();
    Window root = 0, child = 0;
    int x = 0, y = 0, wx = 0, wy = 0;
    unsigned mask = 0;
    XQueryPointer(d, DefaultRootWindow(d), &root, &child, &x, &y, &wx, &wy, &mask);
    gint doubleMs = 400, distance = 5;
    g_object_get(gtk_settings_get_default(), "gtk-double-click-time", &doubleMs, "gtk-double-click-distance",
                 &distance, nullptr);
    xinput_detail::LastClick& last = xinput_detail::TheLastClick();
    if (last.button == button && std::abs(x - last.x) <= distance && std::abs(y - last.y) <= distance) {
        const auto apart = last.at + std::chrono::milliseconds(doubleMs + 1);
        WaitFor([apart] { return std::chrono::steady_clock::now() > apart; });
    }
    for (int i = 0; i < count; ++i) {
        XTestFakeButtonEvent(d, button, True, CurrentTime);
        XTestFakeButtonEvent(d, button, False, CurrentTime);
        XSync(d, False);
    }
    last = {std::chrono::steady_clock::now(), button, x, y};
    XiSettle();
}

// Clicks a point of a window's client area (its middle by default).
inline void XiClickAt(wxWindow* w, wxPoint client = wxDefaultPosition, int button = 1, int count = 1)
{
    XiMoveTo(w, client);
    XiClick(button, count);
}

namespace xinput_detail {

inline KeyCode Code(KeySym sym, bool* needShift)
{
    Display* d = XiDisplay();
    *needShift = false;
    KeyCode kc = XKeysymToKeycode(d, sym);
    if (kc == 0) return 0;
    if (XkbKeycodeToKeysym(d, kc, 0, 0) != sym && XkbKeycodeToKeysym(d, kc, 0, 1) == sym)
        *needShift = true;
    return kc;
}

inline KeySym Sym(const std::string& name)
{
    if (name.size() == 1) {
        const unsigned char c = static_cast<unsigned char>(name[0]);
        if (c == ' ') return XK_space;
        return static_cast<KeySym>(c); // Latin-1 key symbols are the characters
    }
    static const struct { const char* alias; KeySym sym; } aliases[] = {
        {"ctrl", XK_Control_L}, {"control", XK_Control_L}, {"shift", XK_Shift_L},
        {"alt", XK_Alt_L},      {"enter", XK_Return},      {"esc", XK_Escape},
        {"del", XK_Delete},     {"backspace", XK_BackSpace}, {"ins", XK_Insert},
    };
    std::string lower;
    for (char c : name) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (const auto& a : aliases)
        if (lower == a.alias) return a.sym;
    return XStringToKeysym(name.c_str());
}

} // namespace xinput_detail

// Presses a key with its modifiers and releases all in reverse order, at
// once, without waiting for the program (for use inside another event
// loop's timer): "F5", "ctrl+e", "ctrl+shift+s", "Return", "Escape",
// "BackSpace", "Delete", "Insert", "Down", "Tab", "a", "A" (shifted),
// "ctrl+a". Returns false when a key name is unknown.
inline bool XiKeyNow(const std::string& combo)
{
    Display* d = XiDisplay();
    std::vector<KeyCode> down;
    std::size_t start = 0;
    bool ok = true;
    for (;;) {
        std::size_t plus = combo.find('+', start + 1);
        std::string part = combo.substr(start, plus == std::string::npos ? std::string::npos : plus - start);
        bool shift = false;
        const KeySym sym = xinput_detail::Sym(part);
        const KeyCode kc = sym == NoSymbol ? 0 : xinput_detail::Code(sym, &shift);
        if (kc == 0) {
            std::fprintf(stderr, "XiKey: no key for '%s'\n", part.c_str());
            ok = false;
            break;
        }
        if (shift) {
            const KeyCode sh = XKeysymToKeycode(d, XK_Shift_L);
            XTestFakeKeyEvent(d, sh, True, CurrentTime);
            down.push_back(sh);
        }
        XTestFakeKeyEvent(d, kc, True, CurrentTime);
        down.push_back(kc);
        if (plus == std::string::npos) break;
        start = plus + 1;
    }
    for (auto it = down.rbegin(); it != down.rend(); ++it) XTestFakeKeyEvent(d, *it, False, CurrentTime);
    XSync(d, False);
    return ok;
}

// The same, then lets the program handle it.
inline bool XiKey(const std::string& combo)
{
    if (!XiKeyNow(combo)) return false;
    XiSettle();
    return true;
}

// Types printable ASCII text key by key.
inline bool XiType(const std::string& text)
{
    for (char c : text)
        if (!XiKey(std::string(1, c))) return false;
    return true;
}

// Puts a key symbol that the keyboard map does not hold (a dead key such as
// "dead_acute") on a spare key code, so that XiKey can press it, and waits
// until GDK reads the new map. Returns false when there is no spare code.
inline bool XiMapKey(const std::string& name)
{
    Display* d = XiDisplay();
    const KeySym sym = XStringToKeysym(name.c_str());
    if (sym == NoSymbol) return false;
    GdkKeymap* keymap = gdk_keymap_get_for_display(gdk_display_get_default());
    auto gdkKnows = [keymap, sym] {
        GdkKeymapKey* keys = nullptr;
        gint n = 0;
        const bool known = gdk_keymap_get_entries_for_keyval(keymap, static_cast<guint>(sym), &keys, &n) && n > 0;
        g_free(keys);
        return known;
    };
    if (XKeysymToKeycode(d, sym) != 0 && gdkKnows()) return true;
    int minCode = 0, maxCode = 0, perCode = 0;
    XDisplayKeycodes(d, &minCode, &maxCode);
    KeySym* map = XGetKeyboardMapping(d, static_cast<KeyCode>(minCode), maxCode - minCode + 1, &perCode);
    int spare = 0;
    for (int kc = maxCode; kc >= minCode && spare == 0; --kc) {
        bool empty = true;
        for (int i = 0; i < perCode; ++i)
            empty = empty && map[(kc - minCode) * perCode + i] == NoSymbol;
        if (empty) spare = kc;
    }
    XFree(map);
    if (spare == 0) return false;
    KeySym syms[2] = {sym, sym};
    XChangeKeyboardMapping(d, spare, 2, syms, 1);
    XSync(d, False);
    return WaitFor([&] { return XKeysymToKeycode(d, sym) != 0 && gdkKnows(); });
}

// Raises a top-level window and gives it the keyboard focus (there is no
// window manager under Xvfb to do it), then waits until wx sees it active.
inline bool XiActivate(wxTopLevelWindow* tlw)
{
    // Showing a dialog again would initialise it again: only when hidden.
    if (!tlw->IsShown())
        tlw->Show();
    tlw->Raise();
    XiSettle();
    GdkWindow* gw = gtk_widget_get_window(tlw->GetHandle());
    if (!gw) return false;
    Display* d = XiDisplay();
    XRaiseWindow(d, GDK_WINDOW_XID(gw));
    XSetInputFocus(d, GDK_WINDOW_XID(gw), RevertToParent, CurrentTime);
    return WaitFor([&] { return tlw->IsActive(); });
}

// Gives a control the focus inside its active top-level window, as a click
// would, without moving the caret.
inline void XiFocus(wxWindow* w)
{
    w->SetFocus();
    XiSettle();
}

#endif

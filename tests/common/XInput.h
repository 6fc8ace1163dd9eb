// Real input for window tests: key presses, clicks and pointer moves go
// through the X server (XTest) into the program's own windows, so they pass
// through GTK's input handling exactly as a user's do (entry length limits,
// overwrite mode, combo pop-ups, accelerators). Events synthesized inside wx
// skip that part and prove nothing about input.
//
// The test program is the GUI thread: each call sends its events, waits
// until the X server has them, then pumps the program's events (WxWait.h).
#ifndef TESTS_COMMON_XINPUT_H
#define TESTS_COMMON_XINPUT_H

#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <wx/toplevel.h>
#include <wx/window.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "WxWait.h"

inline Display* XiDisplay()
{
    return GDK_DISPLAY_XDISPLAY(gdk_display_get_default());
}

// Lets the X server deliver what was sent and the program handle it.
inline void XiSettle(int ms = 60)
{
    XSync(XiDisplay(), False);
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    do
        Pump(5);
    while (std::chrono::steady_clock::now() < end);
}

// Moves the pointer to a screen position.
inline void XiMoveTo(int x, int y)
{
    XTestFakeMotionEvent(XiDisplay(), -1, x, y, CurrentTime);
    XiSettle(30);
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

// Presses and releases a mouse button where the pointer is (1 left, 2
// middle, 3 right); count 2 is a double click.
inline void XiClick(int button = 1, int count = 1)
{
    Display* d = XiDisplay();
    for (int i = 0; i < count; ++i) {
        XTestFakeButtonEvent(d, button, True, CurrentTime);
        XTestFakeButtonEvent(d, button, False, CurrentTime);
        XSync(d, False);
    }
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
    return WaitFor([&] { return XKeysymToKeycode(d, sym) != 0 && gdkKnows(); }, 10000);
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
    return WaitFor([&] { return tlw->IsActive(); }, 5000);
}

// Gives a control the focus inside its active top-level window, as a click
// would, without moving the caret.
inline void XiFocus(wxWindow* w)
{
    w->SetFocus();
    XiSettle();
}

#endif

#include "x_keys.hpp"

#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <cctype>
#include <cstring>

namespace havenrun::sample {
namespace {

Window window_titled(Display* display, Window window, const std::string& title)
{
    char* name = nullptr;
    if (XFetchName(display, window, &name) && name) {
        const bool same = title == name;
        XFree(name);
        if (same)
            return window;
    }
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display, window, &root, &parent, &children, &count))
        return 0;
    Window found = 0;
    for (unsigned i = 0; i < count && !found; ++i)
        found = window_titled(display, children[i], title);
    if (children)
        XFree(children);
    return found;
}

void send_key(Display* display, Window window, KeySym sym, unsigned state, bool press)
{
    XKeyEvent event{};
    event.display = display;
    event.window = window;
    event.root = DefaultRootWindow(display);
    event.time = CurrentTime;
    event.same_screen = True;
    event.keycode = XKeysymToKeycode(display, sym);
    event.state = state;
    event.type = press ? KeyPress : KeyRelease;
    XSendEvent(display, window, True, press ? KeyPressMask : KeyReleaseMask, reinterpret_cast<XEvent*>(&event));
}

} // namespace

std::vector<XKey> keys_of_text(const std::string& text)
{
    std::vector<XKey> keys;
    for (const char c : text)
        keys.push_back(c == ' '   ? XKey{"space"}
                       : c == '-' ? XKey{"minus"}
                                  : XKey{std::string(1, c), false, std::isupper(static_cast<unsigned char>(c)) != 0});
    return keys;
}

bool press_keys(const std::string& display_name, const std::string& title, const std::vector<XKey>& keys)
{
    Display* display = XOpenDisplay(display_name.c_str());
    if (!display)
        return false;
    const Window window = window_titled(display, DefaultRootWindow(display), title);
    if (window) {
        XSetInputFocus(display, window, RevertToParent, CurrentTime);
        for (const XKey& key : keys) {
            const KeySym sym = XStringToKeysym(key.key.c_str());
            // Modifiers are keys of their own, held around the key.
            if (key.ctrl)
                send_key(display, window, XK_Control_L, 0, true);
            if (key.shift)
                send_key(display, window, XK_Shift_L, 0, true);
            const unsigned state = (key.ctrl ? ControlMask : 0) | (key.shift ? ShiftMask : 0);
            send_key(display, window, sym, state, true);
            send_key(display, window, sym, state, false);
            if (key.shift)
                send_key(display, window, XK_Shift_L, ShiftMask, false);
            if (key.ctrl)
                send_key(display, window, XK_Control_L, ControlMask, false);
        }
        XSync(display, False);
    }
    XCloseDisplay(display);
    return window != 0;
}

} // namespace havenrun::sample

/*
 * Sends keyboard and pointer input to a program's window from outside it. Apart from keys_of_text,
 * which only builds a key list for press_keys, each public call opens its own connection to the
 * named display and closes it before returning. Windows are found by walking the tree down from
 * the root, by title or by process id. Input then takes one of two routes: XTest requests, which
 * the server routes by its current focus and pointer as it would a real device's, or events that
 * press_keys addresses to the window itself. What carries over between calls is the server's own
 * state: focus, stacking, pointer position and keys held down.
 */
#include "x_keys.hpp"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/Xatom.h>
#include <X11/keysym.h>

#include <cctype>
#include <cstring>

namespace havenrun::sample {
namespace {

// Depth first, the window itself before its children, so the first exact match in tree order wins
// when titles repeat; 0 when there is none.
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
    // A hit ends the loop through `!found`, but the child list is still freed below, as Xlib
    // allocated it.
    for (unsigned i = 0; i < count && !found; ++i)
        found = window_titled(display, children[i], title);
    if (children)
        XFree(children);
    return found;
}

// The window of the program with process id `pid`, by the process id its
// window system library gives each of its windows.
Window window_of_process(Display* display, Window window, long pid)
{
    // True asks only for an existing atom: None means no client has used the name yet, so no
    // window can carry the property.
    const Atom pid_atom = XInternAtom(display, "_NET_WM_PID", True);
    if (pid_atom != None) {
        Atom type = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(display, window, pid_atom, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after,
                               &data) == Success &&
            data) {
            // Xlib hands back format 32 items as longs, eight bytes each on 64-bit Linux, hence
            // the read through unsigned long. A window without the property gives a count of 0 and
            // does not match.
            const bool same = format == 32 && count == 1 && *reinterpret_cast<unsigned long*>(data) ==
                                                                static_cast<unsigned long>(pid);
            XFree(data);
            if (same)
                return window;
        }
    }
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display, window, &root, &parent, &children, &count))
        return 0;
    Window found = 0;
    for (unsigned i = 0; i < count && !found; ++i)
        found = window_of_process(display, children[i], pid);
    if (children)
        XFree(children);
    return found;
}

// The event goes straight to the window and leaves the server's own key state alone, so the
// modifiers have to be spelled out in `state`.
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

// The display with the window titled `title`, given the keyboard focus when
// `focus` is set, for the duration of one helper call.
struct Focused {
    ::Display* display = nullptr;
    Window window = 0;
    // If the display does not open, `window` stays 0, ok() is false and the destructor has nothing
    // to close.
    Focused(const std::string& name, const std::string& title, bool focus_it = true)
        : display(XOpenDisplay(name.c_str()))
    {
        if (!display)
            return;
        window = window_titled(display, DefaultRootWindow(display), title);
        Window focus = 0;
        int revert = 0;
        XGetInputFocus(display, &focus, &revert);
        // A focus change makes the program read the server's keys anew, so
        // only a window without the focus is given it.
        if (focus_it && window && focus != window) {
            XSetInputFocus(display, window, RevertToParent, CurrentTime);
            XSync(display, False);
        }
    }
    ~Focused()
    {
        if (display) {
            // Waits until the server has worked through the queued requests, the delays of fake
            // keys included.
            XSync(display, False);
            XCloseDisplay(display);
        }
    }
    bool ok() const { return display && window; }
    // `delay_ms` after the request before it; a release and a press of one
    // key at the same instant read as the key repeating while held.
    void key(const std::string& name, bool down, unsigned long delay_ms = 0) const
    {
        // Needs an open display, so callers check ok() first. `name` is a keysym name, such as
        // "space" rather than a blank.
        XTestFakeKeyEvent(display, XKeysymToKeycode(display, XStringToKeysym(name.c_str())), down ? True : False,
                          delay_ms);
    }
};

} // namespace

bool focus_window(const std::string& display, const std::string& title)
{
    return Focused(display, title).ok();
}

// A key put down stays down on the server after this connection closes, until a later call with
// `down` false.
bool move_key(const std::string& display, const std::string& title, const std::string& key, bool down)
{
    const Focused focused(display, title);
    if (focused.ok())
        focused.key(key, down);
    return focused.ok();
}

// Two keys get delays of 0, 30, 30 and 30 ms: the second is released 90 ms after the first went
// down, and the call returns only after that.
bool tap_keys(const std::string& display, const std::string& title, const std::vector<std::string>& keys)
{
    const Focused focused(display, title);
    if (focused.ok())
        for (std::size_t i = 0; i < keys.size(); ++i) {
            // Taps a finger apart: tens of milliseconds, far less than a slow frame.
            focused.key(keys[i], true, i == 0 ? 0 : 30);
            focused.key(keys[i], false, 30);
        }
    return focused.ok();
}

bool click_at(const std::string& display, const std::string& title, int x, int y, unsigned button)
{
    // A click just after a focus change is the window system's, not the program's.
    const Focused focused(display, title, false);
    if (!focused.ok())
        return false;
    int root_x = 0;
    int root_y = 0;
    Window child = 0;
    // `x` and `y` count from the window's corner, while the fake motion needs root coordinates:
    // 10, 20 in a borderless window at 100, 50 becomes 110, 70.
    XTranslateCoordinates(focused.display, focused.window, DefaultRootWindow(focused.display), x, y, &root_x, &root_y,
                          &child);
    XTestFakeMotionEvent(focused.display, DefaultScreen(focused.display), root_x, root_y, CurrentTime);
    XSync(focused.display, False);
    // The last argument is a delay here, and CurrentTime is 0, so press and release follow at
    // once.
    XTestFakeButtonEvent(focused.display, button, True, CurrentTime);
    XTestFakeButtonEvent(focused.display, button, False, CurrentTime);
    return true;
}

bool focus_process_window(const std::string& display_name, long pid)
{
    Display* display = XOpenDisplay(display_name.c_str());
    if (!display)
        return false;
    const Window window = window_of_process(display, DefaultRootWindow(display), pid);
    if (window) {
        // As a window manager does: the focused window comes to the top.
        XRaiseWindow(display, window);
        XSetInputFocus(display, window, RevertToParent, CurrentTime);
        XSync(display, False);
    }
    XCloseDisplay(display);
    return window != 0;
}

// Neither raises nor focuses the window: the click lands on whatever is topmost at that point, so
// a covered window needs focus_process_window first.
bool click_process_window(const std::string& display_name, long pid, int x, int y)
{
    Display* display = XOpenDisplay(display_name.c_str());
    if (!display)
        return false;
    const Window window = window_of_process(display, DefaultRootWindow(display), pid);
    if (window) {
        int root_x = 0;
        int root_y = 0;
        Window child = 0;
        XTranslateCoordinates(display, window, DefaultRootWindow(display), x, y, &root_x, &root_y, &child);
        XTestFakeMotionEvent(display, DefaultScreen(display), root_x, root_y, CurrentTime);
        XSync(display, False);
        XTestFakeButtonEvent(display, 1, True, CurrentTime);
        XTestFakeButtonEvent(display, 1, False, CurrentTime);
        XSync(display, False);
    }
    XCloseDisplay(display);
    return window != 0;
}

// True says only that the display opened; the server stops the pointer at the screen's edge.
bool move_pointer_by(const std::string& display_name, int dx, int dy)
{
    Display* display = XOpenDisplay(display_name.c_str());
    if (!display)
        return false;
    XTestFakeRelativeMotionEvent(display, dx, dy, CurrentTime);
    XSync(display, False);
    XCloseDisplay(display);
    return true;
}

std::vector<XKey> keys_of_text(const std::string& text)
{
    std::vector<XKey> keys;
    // "a B-" becomes a, space, B with shift, and minus. Shift is needed because B and b share a
    // keycode. Letters and digits are their own keysym names; other punctuation is not translated
    // here.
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
            // `state` holds the modifiers down just before an event: for a shifted key, Shift_L
            // goes down with 0, and the key's press and release and Shift_L's release carry
            // ShiftMask.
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

#pragma once
// Key presses sent to a program's window through its X display, as the
// keyboard's would come: the window system turns them into the program's
// key and text events. Also keys and clicks made by the X server's test
// extension, which the server handles as the real devices' own: they move
// the pointer and change what the server holds down.
#include <string>
#include <vector>

namespace havenrun::sample {

struct XKey {
    std::string key;    // an X key name: "a", "B", "space", "BackSpace", "Escape", "Control_L"...
    bool ctrl = false;  // pressed with Ctrl held
    bool shift = false; // pressed with Shift held
};

// The keys of a text of letters, digits, blanks and "-", with Shift for capitals.
std::vector<XKey> keys_of_text(const std::string& text);

// Gives the window titled `title` on the display the keyboard focus and
// presses and releases each key in turn; false when the display or the
// window cannot be found.
bool press_keys(const std::string& display, const std::string& title, const std::vector<XKey>& keys);

// Gives the window titled `title` the keyboard focus if it lacks it. A test
// that holds a key across frames gives it first and lets frames pass: the
// program reads the server's keys anew on a focus change, which must be over
// before the key goes down. False without the display or window.
bool focus_window(const std::string& display, const std::string& title);

// Presses or releases the key named `key` (an X key name) alone, through the
// server, after giving the window titled `title` the keyboard focus if it
// lacks it: a key held across frames. False without the display or window.
bool move_key(const std::string& display, const std::string& title, const std::string& key, bool down);

// Taps each key in turn, down and up, through the server, tens of
// milliseconds apart as a finger taps.
bool tap_keys(const std::string& display, const std::string& title, const std::vector<std::string>& keys);

// Moves the pointer to (x, y) of the window titled `title` and clicks mouse
// button `button` (1 left, 3 right) there through the server; the press and
// the release go out together, so a slow program sees both in one frame.
bool click_at(const std::string& display, const std::string& title, int x, int y, unsigned button = 1);

// For two programs on one display, whose windows share a title: gives the
// window of the program with process id `pid` the keyboard focus and raises
// it above the other; false without the display or window.
bool focus_process_window(const std::string& display, long pid);

// Moves the pointer to (x, y) of that program's window and clicks the left
// button there through the server.
bool click_process_window(const std::string& display, long pid, int x, int y);

// Moves the pointer by (dx, dy) through the server, as the mouse does.
bool move_pointer_by(const std::string& display, int dx, int dy);

} // namespace havenrun::sample

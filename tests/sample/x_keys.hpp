#pragma once
// Key presses sent to a program's window through its X display, as the
// keyboard's would come: the window system turns them into the program's
// key and text events.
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

} // namespace havenrun::sample

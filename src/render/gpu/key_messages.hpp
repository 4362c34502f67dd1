#pragma once
// Key messages for text entry: every key press and release with its physical
// key, its logical key and the text it typed, and the window's loss of the
// keyboard focus. Apart from window.hpp so that text-entry code needs
// nothing more of the window layer.
#include "render/gpu/window.hpp"

#include <cstdint>
#include <string>
#include <vector>

union SDL_Event;

namespace render::gpu {

// One key press or release, as an engine message. `scancode` is the physical
// key (SDL scancode), `keycode` the logical key of the keyboard layout (SDL
// keycode). `text` is what the press typed: empty for releases, for keys that
// type nothing and for Ctrl combinations. Text that no key press brought
// (an input method's) comes as a press with both keys 0.
struct KeyInput {
    int scancode = 0;
    int keycode = 0;
    bool pressed = true;
    bool repeat = false; // a press repeated while the key is held
    std::string text;
};

// The window lost the keyboard focus (keys released meanwhile are not seen).
struct KeyboardFocusLost {};

// What one drain of the event queue says about keys and focus.
struct KeyMessages {
    std::vector<KeyInput> keys;
    std::uint32_t focus_lost = 0;
    // What a text event does after the last key event: join the press before
    // it, be dropped (after a Ctrl combination), or stand alone.
    enum class NextText : std::uint8_t { alone, joins_press, dropped } next_text = NextText::alone;
};

// Adds what one window-system event says about keys and focus (a text event
// attaches its text to the press just before it).
void read_key_event(const SDL_Event& event, KeyMessages& into);

// Drains the window system's event queue, like poll_window_events(), also
// collecting the key messages.
WindowEvents poll_window_events(KeyMessages& keys);

} // namespace render::gpu

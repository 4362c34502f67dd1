#pragma once
// Keys and mouse buttons as the window reported them, frame by frame. At a
// low frame rate a key or a button can go down twice between two frames;
// each frame takes at most one press of each, and a second press with what
// follows it waits for the next frame, so that every press is seen once. A
// key tapped within one frame is pressed and released but not held: is_down
// tells what was down at some time of the frame. A menu that takes the
// keyboard from the later systems of a frame leaves the held keys with
// `TakenKeys`, and the window's input holds them again at the next frame.
#include "core/system.hpp"
#include "render/gpu/components.hpp"
#include "render/gpu/key_messages.hpp"

#include <span>
#include <unordered_set>
#include <vector>

namespace render::gpu {

// A key or a mouse button going down or up: `id` is the SDL scancode or
// button number.
struct PressEvent {
    int id = 0;
    bool down = false;
    friend bool operator==(const PressEvent&, const PressEvent&) = default;
};

// The key and button events of one drain of the window's queue, in arrival
// order (key repeats left out).
struct WindowPresses {
    std::vector<PressEvent> keys;
    std::vector<PressEvent> buttons;
};

// Drains the window system's event queue, like poll_window_events(keys),
// also collecting the key and button events in order.
WindowEvents poll_window_events(KeyMessages& keys, WindowPresses& presses);

// More waiting events than this are all taken at once (presses of one frame
// then count once), so a flood of clicks cannot pile up without end.
inline constexpr std::size_t MAX_WAITING_PRESSES = 64;

// Appends the window's new events to `waiting` and takes from it, in order,
// the events this frame counts; the rest stay in `waiting`, in order.
std::vector<PressEvent> take_frame_presses(std::vector<PressEvent>& waiting, std::span<const PressEvent> arrived);

// Down at some time of this frame: held now, or pressed within it.
inline bool is_down(const Keyboard& keys, int key)
{
    return keys.held.contains(key) || keys.pressed.contains(key);
}
inline bool is_down(const MouseButtons& buttons, int button)
{
    return buttons.held.contains(button) || buttons.pressed.contains(button);
}

// Held keys a menu took from the later systems of this frame.
struct TakenKeys {
    std::unordered_set<int> held;
};

// Every key reads as up and unpressed for the rest of the frame; the keys
// that stay held go to `taken` (forgotten without it).
void take_keys(Keyboard& keys, TakenKeys* taken);

// The keys a menu took last frame are held again, before the window's new
// events say what was released meanwhile.
void give_back_taken_keys(core::ResMut<Keyboard> keyboard, core::ResMut<TakenKeys> taken);

} // namespace render::gpu

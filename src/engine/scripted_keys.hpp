#pragma once
// The keyboard's share of the frame-scripted actions: a scripted run presses
// and releases keys as a player would, so everything that reads the keyboard
// (flying, the use key, the view toggles) can be driven from --input.
//   key_down:NAME  the key goes down in that frame and stays held
//   key_up:NAME    the key comes up in that frame
//   key:NAME       a tap: down and up within the frame (pressed, not held)
// NAME is a letter, a digit, f1..f12 or a word of key_code. The actions are
// applied right after the window's own key events of the frame.
#include "core/app.hpp"
#include "render/gpu/components.hpp"
#include "base/scripted_input.hpp"

#include <expected>
#include <optional>
#include <string_view>

namespace engine::scripted_keys {

enum class KeyMove : std::uint8_t { down, up, tap };

struct KeyAction {
    KeyMove move = KeyMove::down;
    int key = 0; // SDL scancode
    friend bool operator==(const KeyAction&, const KeyAction&) = default;
};

// The key a scripted action names: SDL's key names ("w", "space", "escape",
// "return", "f9", ...) in any letter case, and the one-word forms of the
// two-word ones: lshift, rshift, lctrl, rctrl, lalt, ralt, enter.
std::optional<int> key_code(std::string_view name);

// What one action asks of the keyboard; none for an action of another kind.
// An action of this kind with an unknown key gives an error word.
std::optional<std::expected<KeyAction, std::string_view>> parse_key_action(std::string_view action);

// The key's change as the window's own events make it.
void apply_key_action(render::gpu::Keyboard& keyboard, const KeyAction& action);

void press_scripted_keys(std::optional<core::Res<havenrun::ScriptedInput>> input,
                         core::Res<core::FrameCount> frame, core::ResMut<render::gpu::Keyboard> keyboard);

// Added after the engine's window plugin, whose keyboard it writes.
struct ScriptedKeysPlugin {
    void build(core::App& app) const;
};

} // namespace engine::scripted_keys

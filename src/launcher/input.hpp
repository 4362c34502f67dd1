#pragma once
// The launcher's input: the scripted test actions of --input, turned into
// action texts that one interpreter works off in order.
#include "core/app.hpp"
#include "launcher/draw.hpp"
#include "launcher/run.hpp"
#include "render/gpu/key_messages.hpp"

#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace launcher {

// What one run of the interpreter asks of the application.
struct ActionOutcome {
    bool exit = false; // the launcher ends (quit, or PLAY that ended it)
};

// Performs one test action: "set:KEY=VALUE" sets a choice, "click:ID" adds ID
// to `actions`, "type:TEXT" types into the focused field, "key:" tab, enter,
// escape or backspace act as those keys, "volume_click:NAME@FRACTION" sets a
// slider at that share of its box, "clipboard:TEXT" puts TEXT on the
// clipboard, "paste" and "click:paste:FIELD" ask for pastes, "dump" logs the last frame's hit
// boxes; anything else is refused. Every step is logged.
struct PasteRequest {
    TextField field = TextField::name;
    std::string via; // "button", "right_click", "test", ...
};
void perform_test_action(Launcher& launcher, const Hits& hits, std::string_view action,
                         std::vector<std::string>& actions, std::vector<PasteRequest>& pastes);

// One paste: focuses the field and adds what of the clipboard's text it takes
// (Port and Address are replaced, Name and Extra appended to); logs
// "launcher_paste", or "launcher_paste_failed" when the clipboard cannot be
// read. With nothing kept the field stays and the status line says so.
void paste_into_field(Launcher& launcher, const PasteRequest& request,
                      const std::expected<std::string, std::string>& clipboard);

// Appends the characters of `typed` that the field takes (Port: digits;
// Address: ASCII letters, digits and ".:-_[]"; Name: no control character or
// double quote; Extra: no control character) while it holds fewer than its
// limit (5, 100, 16, 1000 characters).
void type_into_field(Launcher& launcher, TextField field, std::string_view typed);
// Backspace: the focused field loses its last character.
void erase_last_character(Launcher& launcher);

// Ctrl and Shift as the key messages left them (cleared when the window
// loses the keyboard focus).
struct KeyModifiers {
    bool left_ctrl = false;
    bool right_ctrl = false;
    bool left_shift = false;
    bool right_shift = false;
};

// This frame's key messages in order: Ctrl+V, Shift+Insert and Paste ask for
// a paste into the focused field; Enter and Escape clear a focus, else play
// or quit; Tab moves the focus; Backspace erases; any other press types its
// text into the focused field. Held keys repeat Backspace and typing only.
void read_key_messages(Launcher& launcher, KeyModifiers& modifiers, bool focus_lost,
                       std::span<const render::gpu::KeyInput> keys, std::vector<std::string>& actions,
                       std::vector<PasteRequest>& pastes);

// "volume.slider:" and the slider's name: its hit box id.
std::string slider_id(VolumeSlider slider);
// Sets a volume from a position over the first box of the slider's id (the
// menus' slider rule; effects and music run to 0.5); nothing without a box.
void set_volume_from_x(Launcher& launcher, const Hits& hits, VolumeSlider slider, float x);

// The id of the topmost hit box holding the point, else "unfocus".
std::string click_id(const Hits& hits, float x, float y);
// A wheel amount over the map lists: "maps.scroll:" or "rot.scroll:" with -3
// for an upward amount, +3 for a downward one; none elsewhere.
std::optional<std::string> wheel_action(const Hits& hits, float x, float y, float amount);

// Interprets one action text (the ids of the screen's hit boxes, "launch",
// "quit", "tab", "unfocus"...); every action but "tab" and "focus:" clears the
// focus first. Logs "launcher_click", or "launcher_action_ignored" for a text
// no row handles.
ActionOutcome interpret_action(Launcher& launcher, const Options& options, const Started& started,
                               std::string_view action);

// The update system: the key messages, the test actions due in this frame, a left click on the
// hit boxes and the wheel over the map lists, then the actions in order.
void input(core::ResMut<Launcher> launcher, core::Res<Options> options, core::Res<core::FrameCount> frames,
           core::Res<Started> started, core::Res<Hits> hits, core::Local<KeyModifiers> modifiers,
           core::MessageReader<render::gpu::KeyInput> keys,
           core::MessageReader<render::gpu::KeyboardFocusLost> focus_lost,
           std::optional<core::Res<render::gpu::MouseButtons>> buttons,
           std::optional<core::Res<render::gpu::MouseWheel>> wheel,
           core::Query<const render::gpu::WindowState&, core::With<render::gpu::PrimaryWindow>> windows,
           core::MessageWriter<core::AppExit> exit);

} // namespace launcher

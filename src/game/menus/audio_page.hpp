#pragma once
// The audio and controls page: the three volume sliders, the aim mode, the
// mouse sensitivity and its inversion. Every change acts at once on the
// mixer, the mouse and the aiming, and is written back into its own lines of
// the settings file. Hit ids "volume.slider:master|effects|music",
// "aim.mode:toggle|hold", "mouse.sensitivity", "mouse.invert:off|on" and
// "audio.back".
#include "audio/output.hpp"
#include "engine/mouse.hpp"
#include "game/menus.hpp"
#include "game/menus/gui.hpp"

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace game::menus {

struct VolumeSlider {
    std::string_view name;
    std::string_view label;
    float scale; // the slider's full value
};
// Rows 0..2 of the page.
extern const std::array<VolumeSlider, 3> VOLUME_SLIDERS;

std::string volume_slider_hit_id(std::string_view name);
std::string invert_hit_id(bool on);
// The row (0..2) of the slider with this hit id.
std::optional<std::uint8_t> volume_slider_index(std::string_view hit_id);

// What the page shows of the controls.
struct ControlsView {
    float sensitivity = 3.0f;
    bool hold = false;
    bool invert = false;
    bool sensitivity_drag = false;
};

// Draws the page; without the mixer it says so in place of the sliders.
void draw_audio_page(gui::GuiPainter& painter, const audio::Audio* audio, std::uint8_t row, bool volume_drag,
                     std::uint8_t drag_row, const ControlsView& controls);

// The slider's current value: an unset side volume shows the served game's.
float slider_volume(const audio::Audio& audio, std::uint8_t row);

// Sets one volume of a copy of the mixer's choices and hands it to the mixer
// with "REASON slider=NAME"; an unknown name or an unchanged value does nothing.
void set_volume(audio::Audio& audio, std::string_view slider, float value, std::string_view reason);

// The volume under the pointer on that row's slider of last frame's boxes.
void drag_volume_slider(audio::Audio& audio, const std::vector<gui::GuiHit>& hits, std::uint8_t row, float x,
                        std::string_view reason);

// Writes the three volume lines; logs "volume_saved" or "volume_save_failed".
void save_volume_settings(const audio::Audio& audio, std::string_view reason);

// The slider's 0..1 and its sensitivity (0.25..25 in steps of 0.25).
float sensitivity_to_slider(float sensitivity);
float slider_to_sensitivity(float fraction);

} // namespace game::menus

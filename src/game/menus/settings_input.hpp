#pragma once
// The audio and controls page's input: clicks on its controls, slider drags,
// the arrow keys and the scripted entries that press the controls or set the
// values. Each change acts at once and is saved with a reason the log shows.
#include "audio/output.hpp"
#include "engine/mouse.hpp"
#include "game/menus.hpp"
#include "game/menus/gui.hpp"

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace game::menus {

struct SettingsContext {
    MenuState& state;
    const std::vector<gui::GuiHit>& hits; // last drawn frame's
    audio::Audio* audio = nullptr;
    engine::mouse::MouseSettings* mouse = nullptr;
    weapons::weapon::aim::AimSetting* aim = nullptr;
};

// A click on one of the page's controls; false for any other id.
bool settings_click(SettingsContext& c, std::string_view id);

// A held button moves the dragged slider to the pointer's x.
void drag_settings_slider(SettingsContext& c, float x);

// The button let go: the dragged setting is saved ("slider_released").
void release_settings_slider(SettingsContext& c, const MenuDrag& drag);

// A sensitivity drag that the frame's actions ended: saved "menu_closed".
void close_sensitivity_drag(SettingsContext& c);

// "up", "down", "left", "right" on the page (others are refused).
void settings_key(SettingsContext& c, std::string_view key);

// The frame's scripted entries that press the page's controls or set their
// values ("volume:", "sensitivity_click:", ...), whatever page is open.
void scripted_settings(SettingsContext& c, std::span<const std::string_view> entries);

// The scripted entries above, as --input's known action words.
std::span<const std::string_view> scripted_settings_words();

} // namespace game::menus

#pragma once
// The audio and controls page's input: clicks on its controls, slider drags,
// the arrow keys and the scripted entries that press the controls or set the
// values. Each change acts at once and is saved with a reason the log shows.
// Also the page's systems: that input, its Back button and its drawing.
#include "audio/output.hpp"
#include "core/app.hpp"
#include "engine/mouse.hpp"
#include "game/menus.hpp"
#include "game/menus/gui.hpp"
#include "game/menus/menu_data.hpp"
#include "game/menus/page_draw.hpp"
#include "game/menus/page_machine.hpp"
#include "game/perks.hpp"
#include "weapons/aim.hpp"

#include <optional>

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

// Whether a hit id is one of the page's controls (a click on it is the page's, not an action).
bool settings_hit(std::string_view id);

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

// The settings the page changes.
struct SettingsTouched {
    static constexpr bool param_group = true;
    std::optional<core::ResMut<audio::Audio>> audio;
    std::optional<core::ResMut<engine::mouse::MouseSettings>> mouse;
    std::optional<core::ResMut<weapons::weapon::aim::AimSetting>> aim;
};

// The frame's clicks on the controls, slider drags, arrow keys (the page on top) and scripted
// settings (whatever page is open), before the frame's actions.
void controls_input(core::Res<MenuInput> frame, core::ResMut<MenuState> state, core::Res<MenuHits> hits,
                    SettingsTouched settings);
bool controls_have_input(core::Res<MenuInput> frame, core::Res<MenuState> state);

// A sensitivity drag that the frame's actions ended is saved ("menu_closed").
void end_sensitivity_drag(std::optional<core::ResMut<engine::mouse::MouseSettings>> mouse);
bool sensitivity_drag_ended(core::Res<MenuInput> frame, core::Res<MenuState> state);

// "audio.back", while the page is on top.
void audio_actions(core::ResMut<MenuAction> action, core::ResMut<MenuState> state);

// The page over the faded pause menu.
struct SettingsShown {
    static constexpr bool param_group = true;
    std::optional<core::Res<audio::Audio>> audio;
    std::optional<core::Res<engine::mouse::MouseSettings>> mouse;
    std::optional<core::Res<weapons::weapon::aim::AimSetting>> aim;
};
void draw_audio(core::ResMut<MenuCanvas> canvas, core::Res<MenuState> state, core::Res<MenuData> data,
                std::optional<core::Res<perks::Veterancy>> veterancy, SettingsShown settings);

} // namespace game::menus

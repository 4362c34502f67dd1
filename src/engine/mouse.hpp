#pragma once
// The player's mouse settings (sensitivity, inverted look) and aiming mode:
// read once at start-up from the settings file, changed by the menus and
// written back line by line.
#include "base/settings_file.hpp"
#include "weapons/aim.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace engine::mouse {

struct MouseSettings {
    std::string settings_path = "settings/launcher.txt";
    bool dragging = false;   // a sensitivity slider drag is in progress
    float drag_start = 0.0f; // the sensitivity when the drag began
    float sensitivity = 3.0f;
    bool invert = false;
};

// Not finite: 3; else clamped to 0.25..25 and brought to the nearest 0.01.
float sensitivity_rule(float value);
// Served-game rotation units (65536 to a turn) per mouse count.
float units_per_count(float sensitivity);
// Degrees per mouse count at a 90-degree field of view.
float degrees_per_count_fov90(float sensitivity);
// "sensitivity=3.00 invert=false"
std::string mouse_settings_text(const MouseSettings& settings);

// The settings in force at start: the command line's values over the file's.
MouseSettings load_mouse_settings(std::string settings_path, std::optional<float> sensitivity_option,
                                  std::optional<bool> invert_option);
// The same from the settings file's text, read once at start-up.
MouseSettings load_mouse_settings(std::string settings_path, const settings_file::SettingsText& file,
                                  std::optional<float> sensitivity_option, std::optional<bool> invert_option);
void set_mouse_invert(MouseSettings& settings, bool on, std::string_view source);
void set_mouse_sensitivity(MouseSettings& settings, float value, std::string_view source);
// Applies a slider position while dragging, without saving; returns the new sensitivity.
float drag_mouse_sensitivity(MouseSettings& settings, float value);
void end_mouse_drag(MouseSettings& settings, std::string_view source);
void save_mouse_settings_if(const MouseSettings& settings, bool changed, std::string_view source);

weapons::weapon::aim::AimSetting load_aim_setting(std::string settings_path);
weapons::weapon::aim::AimSetting load_aim_setting(std::string settings_path, const settings_file::SettingsText& file);
// Returns whether the mode changed (and was saved).
bool set_aim_mode(weapons::weapon::aim::AimSetting& aim, weapons::weapon::aim::AimMode mode, std::string_view source);

} // namespace engine::mouse

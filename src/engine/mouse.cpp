/*
 * Builds the mouse and aim settings at start-up, applies later changes to them and writes real
 * changes back to the settings file. Each path-taking loader reads the file and passes its text to
 * the overload that does the work. The mouse setters and the end of a slider drag meet in
 * save_mouse_settings_if, which logs the outcome and touches the file only after a change. During
 * a drag only memory is updated, so drag_mouse_sensitivity calls must be closed by end_mouse_drag
 * to reach the file.
 */
#include "engine/mouse.hpp"

#include "base/settings_file.hpp"
#include "base/event_log.hpp"
#include "pkg_assets/text_format.hpp"

#include <fmt/format.h>

namespace engine::mouse {
namespace {

using weapons::weapon::aim::AimMode;
using weapons::weapon::aim::AimSetting;

std::string_view bool_text(bool value)
{
    return value ? "true" : "false";
}

std::string_view aim_text(AimMode mode)
{
    return mode == AimMode::Hold ? "hold" : "toggle";
}

} // namespace

float sensitivity_rule(float value)
{
    return settings_file::normalise_mouse_sensitivity(value);
}

// Linear in the sensitivity: 3.00 gives about 38.4 units per count.
float units_per_count(float sensitivity)
{
    return sensitivity * 12.799999f;
}

// Goes from units to turns, then radians, then degrees: at sensitivity 3.00, 38.4 units are
// 38.4/65536 of a turn, about 0.211 degrees.
float degrees_per_count_fov90(float sensitivity)
{
    return units_per_count(sensitivity) * 6.2831855f * (1.0f / 65536.0f) * 57.29578f;
}

std::string mouse_settings_text(const MouseSettings& settings)
{
    return fmt::format("sensitivity={:.2f} invert={}", settings.sensitivity, bool_text(settings.invert));
}

MouseSettings load_mouse_settings(std::string settings_path, std::optional<float> sensitivity_option,
                                  std::optional<bool> invert_option)
{
    // The file must be read before the next statement moves the path away.
    const settings_file::SettingsText file = settings_file::read_settings(settings_path);
    return load_mouse_settings(std::move(settings_path), file, sensitivity_option, invert_option);
}

MouseSettings load_mouse_settings(std::string settings_path, const settings_file::SettingsText& file,
                                  std::optional<float> sensitivity_option, std::optional<bool> invert_option)
{
    const settings_file::MouseChoices saved = settings_file::mouse_choices_of(file);
    MouseSettings settings;
    settings.settings_path = std::move(settings_path);
    // A command-line value goes through the same rule as a slider value, while the saved one is
    // taken as mouse_choices_of returned it. Each option overrides only its own setting.
    settings.sensitivity = sensitivity_option ? sensitivity_rule(*sensitivity_option) : saved.sensitivity;
    settings.invert = invert_option.value_or(saved.invert);
    // One option is enough for "command_line", even when the other value came from the file; the
    // saved values are logged beside it to tell them apart.
    const std::string_view read = sensitivity_option || invert_option ? std::string_view("command_line") : saved.source;
    havenrun::write_event(
        "mouse_settings",
        fmt::format("{} source=start read={} saved_sensitivity={:.2f} saved_invert={} settings={} units_per_count={:.3f} "
                    "degrees_per_count_fov90={:.5f}",
                    mouse_settings_text(settings), read, saved.sensitivity, bool_text(saved.invert), havenrun::field_value(settings.settings_path),
                    units_per_count(settings.sensitivity), degrees_per_count_fov90(settings.sensitivity)));
    return settings;
}

void set_mouse_invert(MouseSettings& settings, bool on, std::string_view source)
{
    const bool changed = on != settings.invert;
    settings.invert = on;
    save_mouse_settings_if(settings, changed, source);
}

void set_mouse_sensitivity(MouseSettings& settings, float value, std::string_view source)
{
    const float next = sensitivity_rule(value);
    // Compared after the rule has been applied, so a request that is brought back to the current
    // value, such as 3.001 at 3.00, causes no write.
    const bool changed = next != settings.sensitivity;
    settings.sensitivity = next;
    save_mouse_settings_if(settings, changed, source);
}

float drag_mouse_sensitivity(MouseSettings& settings, float value)
{
    // Only the first call of a drag records the starting value; later calls would otherwise
    // replace it with a halfway position and end_mouse_drag could miss the change.
    if (!settings.dragging) {
        settings.dragging = true;
        settings.drag_start = settings.sensitivity;
    }
    settings.sensitivity = sensitivity_rule(value);
    return settings.sensitivity;
}

void end_mouse_drag(MouseSettings& settings, std::string_view source)
{
    // A slider brought back to where it started counts as unchanged, and so does a call with no
    // drag in progress. Both are logged but not saved.
    const bool changed = settings.dragging && settings.drag_start != settings.sensitivity;
    settings.dragging = false;
    save_mouse_settings_if(settings, changed, source);
}

void save_mouse_settings_if(const MouseSettings& settings, bool changed, std::string_view source)
{
    // Written on every call, changed or not. If the save below fails, the new values stay in force
    // in memory and only the log tells of it.
    havenrun::write_event("mouse_settings",
                          fmt::format("{} source={} changed={}", mouse_settings_text(settings), source, bool_text(changed)));
    if (!changed)
        return;
    const auto saved = settings_file::save_mouse_settings(settings.settings_path, settings.sensitivity, settings.invert);
    if (saved)
        havenrun::write_event("mouse_saved", fmt::format("file={} {}", havenrun::field_value(settings.settings_path), mouse_settings_text(settings)));
    else
        havenrun::write_event("mouse_save_failed", fmt::format("file={} reason={}", havenrun::field_value(settings.settings_path),
                                                               pkg_assets::text::quoted(saved.error())));
}

AimSetting load_aim_setting(std::string settings_path)
{
    const settings_file::SettingsText file = settings_file::read_settings(settings_path);
    return load_aim_setting(std::move(settings_path), file);
}

AimSetting load_aim_setting(std::string settings_path, const settings_file::SettingsText& file)
{
    const settings_file::AimChoice saved = settings_file::aim_choice_of(file);
    // The path is moved into the setting here, so the log line reads it from there.
    AimSetting aim{std::move(settings_path), saved.hold ? AimMode::Hold : AimMode::Toggle};
    havenrun::write_event("aim_mode", fmt::format("mode={} source=start settings={} read={}", aim_text(aim.aim_mode),
                                                  havenrun::field_value(aim.settings_path), saved.source));
    return aim;
}

bool set_aim_mode(AimSetting& aim, AimMode mode, std::string_view source)
{
    if (mode == aim.aim_mode) {
        havenrun::write_event("aim_mode", fmt::format("mode={} source={} changed=false", aim_text(mode), source));
        return false;
    }
    aim.aim_mode = mode;
    havenrun::write_event("aim_mode", fmt::format("mode={} source={} changed=true", aim_text(mode), source));
    const auto saved = settings_file::save_aim_mode(aim.settings_path, mode == AimMode::Hold);
    if (saved)
        havenrun::write_event("aim_saved", fmt::format("file={} aim={}", havenrun::field_value(aim.settings_path), aim_text(mode)));
    else
        havenrun::write_event("aim_save_failed",
                              fmt::format("file={} reason={}", havenrun::field_value(aim.settings_path), pkg_assets::text::quoted(saved.error())));
    // True reports the change in memory; a failed save is logged above and does not alter the
    // result.
    return true;
}

} // namespace engine::mouse

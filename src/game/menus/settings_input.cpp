/*
 * Turns clicks, slider drags, arrow keys and scripted entries into changes of the volume, mouse
 * and aim settings. controls_input wraps the menu state, the last drawn frame's hits and the
 * settings in a SettingsContext and hands it to the helpers, which skip a setting whose pointer is
 * null. A press on a slider records a drag in the menu state, the held button moves it, and
 * letting go saves it. A sensitivity drag cut short by the frame's actions is closed afterwards by
 * end_sensitivity_drag.
 */
#include "game/menus/settings_input.hpp"

#include "game/menus/audio_page.hpp"
#include "game/menus/menu_layout.hpp"
#include "game/menus/pause_frame.hpp"
#include "base/settings_choices.hpp"
#include "base/event_log.hpp"

#include <pkg_assets/text_format.hpp>
#include <pkg_assets/text_read.hpp>

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <optional>

namespace game::menus {
namespace {

namespace text = pkg_assets::text;
using havenrun::field_value;
using havenrun::write_event;
using weapons::weapon::aim::AimMode;

// The page's rows as the arrow keys walk them. The rows before AIM_ROW belong to the volume
// sliders, whose index is also their row number.
constexpr std::uint8_t AIM_ROW = 3, SENSITIVITY_ROW = 4, INVERT_ROW = 5, ROWS = 6;

// A finite decimal number; anything else (inf, nan, words) is none.
std::optional<float> finite_number(std::string_view value)
{
    // Checked again after narrowing, because a value such as 1e300 is finite as a double but not
    // as a float.
    const auto read = text::read_f64(value);
    if (!read || !std::isfinite(*read) || !std::isfinite(static_cast<float>(*read)))
        return std::nullopt;
    return static_cast<float>(*read);
}

// Null when the control was not drawn last frame. The pointer leads into c.hits, so it must not
// outlive that vector's contents.
const gui::GuiHit* box_of(const SettingsContext& c, std::string_view id)
{
    const auto hit = std::ranges::find(c.hits, id, &gui::GuiHit::id);
    return hit == c.hits.end() ? nullptr : &*hit;
}

std::string_view mode_name(AimMode mode) { return mode == AimMode::Hold ? "hold" : "toggle"; }

void refuse(std::string_view entry, std::string_view why)
{
    write_event("menu_action", fmt::format("action={} refused={}", field_value(entry), why));
}

long whole(float v) { return std::lround(v); }

std::string box_text(const gui::Rect& r)
{
    return fmt::format("({},{})-({},{})", whole(r.x0), whole(r.y0), whole(r.x1), whole(r.y1));
}

// Shared by the scripted click and the real drag, so the same x gives the same sensitivity in
// both.
float sensitivity_at(const gui::Rect& box, float x) { return slider_to_sensitivity(slider_fraction(box, x)); }

// Without mouse settings the change is dropped; set_aim and set_sensitivity treat their missing
// settings alike.
void set_invert(SettingsContext& c, bool on, std::string_view reason)
{
    if (c.mouse)
        engine::mouse::set_mouse_invert(*c.mouse, on, reason);
}

void set_aim(SettingsContext& c, AimMode mode, std::string_view reason)
{
    if (c.aim)
        engine::mouse::set_aim_mode(*c.aim, mode, reason);
}

void set_sensitivity(SettingsContext& c, float value, std::string_view reason)
{
    if (c.mouse)
        engine::mouse::set_mouse_sensitivity(*c.mouse, value, reason);
}

// A press of a button by script: only one drawn last frame.
void scripted_button(SettingsContext& c, std::string_view entry, std::optional<std::string> id, std::uint8_t row,
                     auto press)
{
    // An empty id means that the caller could not read the value; it gets the same refusal as a
    // button that is not drawn. Past this check the value is known to be present, which is why
    // press may dereference it.
    if (!id || !box_of(c, *id)) {
        refuse(entry, "no_such_button_on_screen");
        return;
    }
    write_event("audio_page", fmt::format("event=scripted_click button={}", *id));
    c.state.audio_row = row;
    press();
}

void sensitivity_click(SettingsContext& c, std::string_view entry, std::string_view value)
{
    const gui::GuiHit* box = box_of(c, "mouse.sensitivity");
    const auto fraction = finite_number(value);
    if (!box || !fraction) {
        refuse(entry, "no_such_slider_on_screen");
        return;
    }
    // The number is a fraction of the slider's width: 0.25 on a box from x 100 to 300 gives x 150.
    const float x = box->rect.x0 + (box->rect.x1 - box->rect.x0) * *fraction;
    write_event("audio_page", fmt::format("event=scripted_click slider=mouse_sensitivity x={} box={}", whole(x),
                                          box_text(box->rect)));
    c.state.audio_row = SENSITIVITY_ROW;
    if (!c.mouse)
        return;
    // The same pair of calls as a real drag and its release; the second one ends the drag that the
    // first began.
    engine::mouse::drag_mouse_sensitivity(*c.mouse, sensitivity_at(box->rect, x));
    engine::mouse::end_mouse_drag(*c.mouse, "slider_released");
}

// Handles NAME=VALUE. The volume is set directly, so the slider need not be on screen.
void volume_entry(SettingsContext& c, std::string_view entry, std::string_view value)
{
    const std::size_t equals = value.find('=');
    if (equals == std::string_view::npos)
        return;
    const std::string_view name = value.substr(0, equals);
    const auto number = finite_number(value.substr(equals + 1));
    // The name is turned into a hit id and looked up just to learn whether such a slider exists.
    if (!volume_slider_index(volume_slider_hit_id(name)) || !number) {
        refuse(entry, "bad_slider_or_value");
        return;
    }
    set_volume(*c.audio, name, *number, "scripted");
    save_volume_settings(*c.audio, "scripted");
}

// Handles NAME@FRACTION, where the fraction runs along the drawn box. Unlike volume_entry this
// goes through the slider's own drag code, so the box has to be among the last frame's hits.
void volume_click(SettingsContext& c, std::string_view entry, std::string_view value)
{
    const std::size_t at = value.find('@');
    if (at == std::string_view::npos)
        return;
    const std::string_view name = value.substr(0, at);
    const std::string id = volume_slider_hit_id(name);
    const auto row = volume_slider_index(id);
    const gui::GuiHit* box = box_of(c, id);
    const auto fraction = finite_number(value.substr(at + 1));
    if (!row || !box || !fraction) {
        refuse(entry, "no_such_slider_on_screen");
        return;
    }
    const float x = box->rect.x0 + (box->rect.x1 - box->rect.x0) * *fraction;
    write_event("audio_page", fmt::format("event=scripted_click slider={} x={} box={}", name, whole(x),
                                          box_text(box->rect)));
    c.state.audio_row = *row;
    // The drag changes the volume and the save follows once, as when a held button is let go.
    drag_volume_slider(*c.audio, c.hits, *row, x, "menu_click");
    save_volume_settings(*c.audio, "slider_released");
}

void scripted_setting(SettingsContext& c, std::string_view entry)
{
    // Gives the text after the prefix, or none if the entry starts otherwise. The colon belongs to
    // the prefix, so "aim_mode:" does not catch "aim_mode_click:" and the order of the tests below
    // is free.
    const auto after = [&](std::string_view prefix) -> std::optional<std::string_view> {
        if (!entry.starts_with(prefix))
            return std::nullopt;
        return entry.substr(prefix.size());
    };
    if (const auto v = after("mouse_sensitivity:")) {
        const auto parsed = parse_mouse_sensitivity(*v);
        if (parsed)
            set_sensitivity(c, *parsed, "scripted");
        else
            refuse(entry, text::quoted(parsed.error()));
    } else if (const auto v = after("invert_mouse:")) {
        const auto on = settings_file::parse_on_off(*v);
        if (on)
            set_invert(c, *on, "scripted");
        else
            refuse(entry, "not_on_or_off");
    } else if (const auto v = after("invert_click:")) {
        const auto on = settings_file::parse_on_off(*v);
        // An unreadable value is passed on as an empty id, which scripted_button refuses without
        // running the lambda.
        scripted_button(c, entry, on ? std::optional(invert_hit_id(*on)) : std::nullopt, INVERT_ROW,
                        [&] { set_invert(c, *on, "menu_click"); });
    } else if (const auto v = after("sensitivity_click:")) {
        sensitivity_click(c, entry, *v);
    } else if (const auto v = after("aim_mode_click:")) {
        const auto mode = parse_aim_mode(*v);
        scripted_button(c, entry, mode ? std::optional(fmt::format("aim.mode:{}", mode_name(*mode))) : std::nullopt,
                        AIM_ROW, [&] { set_aim(c, *mode, "menu_click"); });
    } else if (const auto v = after("aim_mode:")) {
        const auto mode = parse_aim_mode(*v);
        if (mode)
            set_aim(c, *mode, "scripted");
        else
            refuse(entry, "not_toggle_or_hold");
    } else if (const auto v = after("volume:"); v && c.audio) {
        // With no audio the volume entries match no branch and have no effect.
        volume_entry(c, entry, *v);
    } else if (const auto v = after("volume_click:"); v && c.audio) {
        volume_click(c, entry, *v);
    }
}

} // namespace

bool settings_hit(std::string_view id)
{
    // Keep these ids in step with the branches of settings_click: controls_input asks here before
    // it passes a click on.
    return id.starts_with("aim.mode:") || id.starts_with("mouse.invert:") || id == "mouse.sensitivity" ||
           id.starts_with("volume.slider:");
}

bool settings_click(SettingsContext& c, std::string_view id)
{
    MenuState& s = c.state;
    if (id.starts_with("aim.mode:")) {
        // A value that cannot be read changes nothing, but the click still counts as the page's
        // and the result is true.
        if (const auto mode = parse_aim_mode(id.substr(9))) {
            s.audio_row = AIM_ROW;
            set_aim(c, *mode, "menu_click");
        }
    } else if (id.starts_with("mouse.invert:")) {
        if (const auto on = settings_file::parse_on_off(text::trim(id.substr(13)))) {
            s.audio_row = INVERT_ROW;
            set_invert(c, *on, "menu_click");
        }
    } else if (id == "mouse.sensitivity") {
        // A press sets no value itself. controls_input calls drag_settings_slider later in the
        // same run, and that moves the slider to the pointer.
        s.drag = MenuDrag{MenuDrag::Kind::Sensitivity};
        s.audio_row = SENSITIVITY_ROW;
    } else if (id.starts_with("volume.slider:")) {
        if (const auto row = volume_slider_index(id)) {
            s.drag = MenuDrag{MenuDrag::Kind::Volume, *row};
            s.audio_row = *row;
        }
    } else {
        return false;
    }
    return true;
}

void drag_settings_slider(SettingsContext& c, float x)
{
    const std::optional<MenuDrag>& drag = c.state.drag;
    if (!drag)
        return;
    if (drag->kind == MenuDrag::Kind::Volume && c.audio) {
        drag_volume_slider(*c.audio, c.hits, drag->slider, x, "menu_drag");
    } else if (drag->kind == MenuDrag::Kind::Sensitivity && c.mouse) {
        // If the slider was not drawn last frame there is no box to measure against, and the
        // sensitivity stays as it is.
        if (const gui::GuiHit* box = box_of(c, "mouse.sensitivity"))
            engine::mouse::drag_mouse_sensitivity(*c.mouse, sensitivity_at(box->rect, x));
    }
}

// Takes the drag as an argument because the caller has already cleared it from the menu state.
void release_settings_slider(SettingsContext& c, const MenuDrag& drag)
{
    if (drag.kind == MenuDrag::Kind::Volume && c.audio)
        save_volume_settings(*c.audio, "slider_released");
    else if (drag.kind == MenuDrag::Kind::Sensitivity && c.mouse)
        engine::mouse::end_mouse_drag(*c.mouse, "slider_released");
}

void close_sensitivity_drag(SettingsContext& c)
{
    if (c.mouse)
        engine::mouse::end_mouse_drag(*c.mouse, "menu_closed");
}

std::span<const std::string_view> scripted_settings_words()
{
    // Static, so the returned span stays valid after the call. "volume_key:" is listed too, though
    // controls_input handles it and scripted_setting does not.
    static constexpr std::string_view words[]{"volume:",           "volume_click:",       "volume_key:",
                                              "mouse_sensitivity:", "sensitivity_click:", "invert_mouse:",
                                              "invert_click:",      "aim_mode:",          "aim_mode_click:"};
    return words;
}

void settings_key(SettingsContext& c, std::string_view key)
{
    MenuState& s = c.state;
    const bool left = key == "left", right = key == "right";
    if (key == "up") {
        // ROWS is added before the subtraction so that row 0 wraps to the last row: (0 + 6 - 1) %
        // 6 is 5.
        s.audio_row = static_cast<std::uint8_t>((s.audio_row + ROWS - 1) % ROWS);
    } else if (key == "down") {
        s.audio_row = static_cast<std::uint8_t>((s.audio_row + 1) % ROWS);
    } else if (!left && !right) {
        refuse(fmt::format("volume_key:{}", key), "unknown_key");
    } else if (s.audio_row == AIM_ROW) {
        // Each direction stands for a fixed value, so pressing the same key twice changes nothing
        // more. The invert row works the same way, with right for on.
        set_aim(c, right ? AimMode::Hold : AimMode::Toggle, "menu_key");
    } else if (s.audio_row == SENSITIVITY_ROW) {
        if (c.mouse)
            set_sensitivity(c, c.mouse->sensitivity + (right ? 0.25f : -0.25f), "menu_key");
    } else if (s.audio_row == INVERT_ROW) {
        set_invert(c, right, "menu_key");
    } else if (s.audio_row < VOLUME_SLIDERS.size() && c.audio) {
        const VolumeSlider& slider = VOLUME_SLIDERS[s.audio_row];
        // One press moves the slider by a hundredth of its scale; a scale of 2 gives steps of
        // 0.02. There is no release to wait for, so each press saves at once.
        const float step = slider.scale / 100.0f;
        set_volume(*c.audio, slider.name, slider_volume(*c.audio, s.audio_row) + (right ? step : -step), "menu_key");
        save_volume_settings(*c.audio, "key");
    }
    write_event("audio_page", fmt::format("event=key key={} row={}", field_value(key), s.audio_row));
}

void scripted_settings(SettingsContext& c, std::span<const std::string_view> entries)
{
    for (const std::string_view entry : entries)
        scripted_setting(c, entry);
}

namespace {

bool settings_drag(const std::optional<MenuDrag>& drag)
{
    return drag && (drag->kind == MenuDrag::Kind::Volume || drag->kind == MenuDrag::Kind::Sensitivity);
}

// The first star opens the optional and the second the resource handle. A resource that is absent
// becomes a null pointer.
template <class T>
T* pointer_to(std::optional<core::ResMut<T>>& res)
{
    return res ? &**res : nullptr;
}

} // namespace

bool controls_have_input(core::Res<MenuInput> frame, core::Res<MenuState> state)
{
    // An ongoing drag must keep the system running without a new click, or the release would go
    // unseen. Scripted entries do so as well, since they work on whatever page is open.
    return (frame->click && settings_hit(*frame->click)) || settings_drag(state->drag) ||
           top_page(*state) == MenuPage::Audio || !frame->entries.empty();
}

void controls_input(core::Res<MenuInput> frame, core::ResMut<MenuState> state, core::Res<MenuHits> hits,
                    SettingsTouched settings)
{
    SettingsContext c{*state, hits->hits, pointer_to(settings.audio), pointer_to(settings.mouse),
                      pointer_to(settings.aim)};
    MenuState& s = *state;
    // Clicks come before the drag step, so a drag that starts here is already visible to the block
    // below.
    if (frame->click && settings_hit(*frame->click))
        settings_click(c, *frame->click);
    // A press on a preview takes the drag over (see drag_preview).
    const bool preview_pressed = frame->click && preview_drag_hit(*frame->click);
    if (!preview_pressed && settings_drag(s.drag)) {
        // A click within one frame starts the drag and sets the slider before
        // the drag ends with it.
        if (frame->down && frame->pointer.inside)
            drag_settings_slider(c, frame->pointer.x);
        if (!frame->held) {
            // Copied before the reset, because release_settings_slider still needs the kind of
            // drag that ended.
            const MenuDrag released = *s.drag;
            s.drag.reset();
            release_settings_slider(c, released);
        }
    }
    std::vector<std::string_view> entries(frame->entries.begin(), frame->entries.end());
    // Real arrow keys run before the scripted ones, and both need this page on top. The
    // "volume_key:" entries also reach scripted_settings below, where no branch matches them.
    if (top_page(s) == MenuPage::Audio) {
        for (const std::string_view key : frame->arrows)
            settings_key(c, key);
        for (const std::string_view entry : entries)
            if (entry.starts_with("volume_key:"))
                settings_key(c, entry.substr(11));
    }
    scripted_settings(c, entries);
}

bool sensitivity_drag_ended(core::Res<MenuInput> frame, core::Res<MenuState> state)
{
    // Compares the frame's record of a sensitivity drag with the state as it is now: true if the
    // drag has gone since or another kind has replaced it.
    return frame->sensitivity_drag && !(state->drag && state->drag->kind == MenuDrag::Kind::Sensitivity);
}

void end_sensitivity_drag(std::optional<core::ResMut<engine::mouse::MouseSettings>> mouse)
{
    if (mouse)
        engine::mouse::end_mouse_drag(**mouse, "menu_closed");
}

void audio_actions(core::ResMut<MenuAction> action, core::ResMut<MenuState> state)
{
    if (action->id != "audio.back")
        return;
    pop_page(*state);
    // Leaving the page drops a drag in progress. For the sensitivity slider this is what
    // sensitivity_drag_ended looks for.
    state->drag.reset();
    write_event("menu_close", "page=Audio reason=back");
    action->applied = true;
}

void draw_audio(core::ResMut<MenuCanvas> canvas, core::Res<MenuState> state, core::Res<MenuData> data,
                std::optional<core::Res<perks::Veterancy>> veterancy, SettingsShown settings)
{
    const auto& [audio, mouse, aim] = settings;
    gui::GuiPainter& painter = *canvas->painter;
    const MenuState& s = *state;
    ControlsView controls;
    // Without mouse settings the view keeps its default values.
    if (mouse) {
        controls.sensitivity = (*mouse)->sensitivity;
        controls.invert = (*mouse)->invert;
        controls.sensitivity_drag = s.drag && s.drag->kind == MenuDrag::Kind::Sensitivity;
    }
    // A missing aim setting is drawn as toggle.
    controls.hold = aim && (*aim)->aim_mode == AimMode::Hold;
    // The pause menu goes first and the fade over it, so that only the page on top stays bright.
    draw_pause_frame(painter, {s, *data, veterancy_of(veterancy)});
    fade(painter, "Audio.Fade");
    // The slider index is read only during a volume drag; otherwise 0 is passed along with a false
    // flag.
    const bool volume_drag = s.drag && s.drag->kind == MenuDrag::Kind::Volume;
    draw_audio_page(painter, audio ? &**audio : nullptr, s.audio_row, volume_drag, volume_drag ? s.drag->slider : 0,
                    controls);
}

} // namespace game::menus

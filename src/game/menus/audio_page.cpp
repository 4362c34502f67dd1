/*
 * Draws the settings page, with volume sliders above and aim and mouse controls below, and turns
 * slider drags into volume changes. Every draw works out a fresh Layout from the screen size and
 * fonts, and all parts of the page place themselves from it. Drawing and input meet through hit id
 * strings: a slider is drawn under an id, and drag_volume_slider looks for the same id among the
 * hits to learn where it lies. Changing a volume and saving it are separate calls.
 */
#include "game/menus/audio_page.hpp"

#include "audio/volumes.hpp"
#include "game/menus/gui_text.hpp"
#include "game/menus/gui_widgets.hpp"
#include "game/menus/menu_layout.hpp"
#include "base/settings_file.hpp"
#include "base/event_log.hpp"

#include <pkg_assets/text_format.hpp>

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

namespace game::menus {
namespace {

using gui::GuiPainter;
using gui::Rect;

constexpr std::uint32_t DIM_CAPTION = gui::from_argb(0xFFC8C8C8u);
constexpr std::uint32_t TITLE_GREY = gui::from_argb(0xFFE1E1E1u);
constexpr std::uint32_t NOTE_GREY = gui::from_argb(0xC8C8C8C8u);
constexpr std::uint32_t BACKING = gui::from_argb(0xEB08080Au);

// Gives 0 when the gui or the font is missing, which leaves the Back button only its padding.
float text_width(const GuiPainter& painter, std::string_view font_path, std::string_view text)
{
    const gui::GuiFont* font = painter.gui ? gui::find_font(*painter.gui, font_path) : nullptr;
    return font ? hud::measure_text(*font, text, 1.0f).first : 0.0f;
}

// The caption comes from the widget's layout record; the fallback is used when that caption is
// empty.
std::string caption_or(const gui::Gui& gui, std::string_view widget, std::string_view fallback)
{
    std::string caption = gui::layout_record(gui, widget).caption;
    return caption.empty() ? std::string(fallback) : caption;
}

// Keeps a volume that was never chosen ("None") apart in the log from one chosen as 0.
std::string side_text(const std::optional<float>& volume)
{
    return volume ? fmt::format("Some({})", pkg_assets::text::plain(*volume)) : std::string("None");
}

// The page's measures at this screen size.
struct Layout {
    // Font paths: body for rows and buttons, small for the note, caption for the title bar.
    std::string body, small, caption;
    // Heights: line is one row, gap the space between rows and blocks, box one whole captioned
    // group.
    float line = 0, gap = 0, title = 0, box = 0, note = 0;
    Rect panel;
    float inner_left = 0, inner_right = 0;
    // The rows' horizontal span; control is the x where captions end and sliders or buttons begin.
    float row_left = 0, row_right = 0, row_width = 0, control = 0;
};

Layout layout_of(const GuiPainter& painter)
{
    Layout l;
    const float w = gui::screen_width(painter), h = gui::screen_height(painter);
    l.body = gui::font_for_size("", w);
    l.small = gui::font_for_size("VexSmallFont", w);
    l.caption = gui::font_for_size("VexDefaultFont", w);
    l.line = std::round(1.6f * gui::font_line_height(painter, l.body));
    l.gap = std::round(0.4f * l.line);
    l.title = gui::font_line_height(painter, l.caption) + 8.0f;
    l.box = 2.0f * l.gap + 3.0f * l.line + 45.0f;
    l.note = gui::font_line_height(painter, l.small);
    // Half the screen but at least 420, and never wider than the screen: 1920 gives 960, 800 gives
    // 420, 400 gives 400.
    const float pw = std::min(w, std::max(0.5f * w, 420.0f));
    // Title, first box, note, second box and Back row, with a gap after each: hence five gaps.
    // Adding a block to the page means adding its height here, or the Back button, placed from the
    // bottom edge, will overlap it.
    const float ph = l.title + 2.0f * l.box + l.note + l.line + 5.0f * l.gap;
    const float x0 = painter.screen.x0 + (w - pw) / 2.0f, y0 = painter.screen.y0 + (h - ph) / 2.0f;
    l.panel = {x0, y0, x0 + pw, y0 + ph};
    l.inner_left = x0 + 0.03f * pw;
    l.inner_right = x0 + pw - 0.03f * pw;
    l.row_left = l.inner_left + 20.0f;
    l.row_right = l.inner_right - 10.0f;
    l.row_width = l.row_right - l.row_left;
    l.control = l.row_left + 0.4f * l.row_width;
    return l;
}

Rect caption_column(const Layout& l, float top) { return {l.row_left, top, l.control, top + l.line}; }

// Ends 8 short of the value column, which takes the last 14% of the row. In a row 500 wide the
// slider runs from 200 to 422 and the value from 430 to 500.
Rect slider_rect(const Layout& l, float top)
{
    return {l.control, top + 0.15f * l.line, l.row_right - 0.14f * l.row_width - 8.0f, top + 0.85f * l.line};
}

Rect value_column(const Layout& l, float top) { return {l.row_right - 0.14f * l.row_width, top, l.row_right, top + l.line}; }

// Two buttons side by side in the control column, the chosen one selected.
void draw_pair(GuiPainter& painter, const Layout& l, float top, std::array<std::pair<std::string, std::string_view>, 2> buttons,
               std::size_t chosen)
{
    // The pair fills the 60% right of the captions exactly: with a row of 500 and a line of 32,
    // the space is 10 and each button 145, so the second ends at row_right.
    const float b = std::round(0.3f * l.line);
    const float bw = (0.6f * l.row_width - b) / 2.0f;
    for (std::size_t i = 0; i < 2; ++i) {
        const float x = l.control + static_cast<float>(i) * (bw + b);
        gui::draw_button(painter, buttons[i].first, {x, top, x + bw, top + l.line}, buttons[i].second,
                         i == chosen ? gui::BUTTON_BRIGHT : gui::BUTTON_NORMAL);
    }
}

// Row numbers carry on from the three volume sliders, so the controls are rows 3 to 5 and the
// caption of the highlighted one is lit.
void draw_controls(GuiPainter& painter, const Layout& l, float box_top, std::uint8_t row, const ControlsView& c)
{
    gui::draw_caption_box(painter, {l.inner_left, box_top, l.inner_right, box_top + l.box}, "Controls", false,
                          "Audio.Controls");
    const auto top_of = [&](int k) { return box_top + 35.0f + static_cast<float>(k) * (l.line + l.gap); };
    const auto caption = [&](int k, std::string_view text, bool lit, std::string_view id) {
        gui::draw_text_aligned(painter, l.body, text, caption_column(l, top_of(k)), 0, true,
                               lit ? gui::WHITE : DIM_CAPTION, id);
    };
    caption(0, "Aim down sights", row == 3, "Audio.Aim.Caption");
    draw_pair(painter, l, top_of(0), {{{"aim.mode:toggle", "Toggle"}, {"aim.mode:hold", "Hold"}}}, c.hold ? 1 : 0);
    // A drag keeps the row lit even when the highlight is on another row.
    caption(1, "Mouse Sensitivity", row == 4 || c.sensitivity_drag, "Audio.Sensitivity.Caption");
    // The slider takes a fraction from 0 to 1, while the text beside it shows the sensitivity
    // itself.
    gui::draw_slider(painter, "mouse.sensitivity", slider_rect(l, top_of(1)), sensitivity_to_slider(c.sensitivity),
                     row == 4 || c.sensitivity_drag);
    gui::draw_text_aligned(painter, l.body, fmt::format("{:.2f}", c.sensitivity), value_column(l, top_of(1)), 2, true,
                           gui::WHITE, "Audio.Sensitivity.Value");
    caption(2, "Invert Mouse", row == 5, "Audio.Invert.Caption");
    draw_pair(painter, l, top_of(2), {{{invert_hit_id(false), "Off"}, {invert_hit_id(true), "On"}}}, c.invert ? 1 : 0);
}

// Fills the box its caller has already drawn and writes the note beneath it. The caller must have
// checked painter.gui, which is dereferenced here.
void draw_volumes(GuiPainter& painter, const Layout& l, float box_top, const audio::Audio* audio, std::uint8_t row,
                  bool volume_drag, std::uint8_t drag_row)
{
    const float first = box_top + 35.0f;
    const float note_top = box_top + l.box + l.gap;
    if (!audio) {
        gui::draw_text_aligned(painter, l.body, "No sound system.", {l.row_left, first, l.row_right, first}, 0, false,
                               gui::WHITE, "Audio.None");
        // Leaves before the note too, as that reads the audio object.
        return;
    }
    const gui::Gui& gui = *painter.gui;
    // The master label is fixed; the other two come from the layout's captions, with the table's
    // labels as fallback.
    const std::array<std::string, 3> labels{
        std::string(VOLUME_SLIDERS[0].label),
        caption_or(gui, "BHAudioSettingsTab.AudioEffectsVolumeSlider", VOLUME_SLIDERS[1].label),
        caption_or(gui, "BHAudioSettingsTab.AudioMusicVolume", VOLUME_SLIDERS[2].label)};
    for (std::uint8_t i = 0; i < 3; ++i) {
        const VolumeSlider& slider = VOLUME_SLIDERS[i];
        const float top = first + static_cast<float>(i) * (l.line + l.gap);
        const bool lit = row == i || (volume_drag && drag_row == i);
        const float value = slider_volume(*audio, i);
        gui::draw_text_aligned(painter, l.body, labels[i], caption_column(l, top), 0, true, lit ? gui::WHITE : DIM_CAPTION,
                               fmt::format("Audio.{}.Caption", slider.name));
        // Dividing by the scale gives the fraction: effects at 0.25 of 0.5 draws a half-full
        // slider, while the text still reads 0.25.
        gui::draw_slider(painter, volume_slider_hit_id(slider.name), slider_rect(l, top), value / slider.scale, lit);
        gui::draw_text_aligned(painter, l.body, fmt::format("{:.2f}", value), value_column(l, top), 2, true, gui::WHITE,
                               fmt::format("Audio.{}.Value", slider.name));
    }
    // The tap may be absent, which counts as not muted.
    const bool muted = audio->tap && audio->tap->muted;
    gui::draw_text_aligned(painter, l.small,
                           muted ? "--mute is on: the speakers stay silent whatever the volume."
                                 : "Effects and Music: BH's sliders (0 to 0.5). Master: both together.",
                           {l.inner_left, note_top, l.inner_right, note_top}, 0, false, NOTE_GREY, "Audio.Note");
}

} // namespace

// The position in this table is the row number used for highlighting, dragging and in
// slider_volume, so a reorder must be made there as well. The last field is the volume at the
// slider's right end.
const std::array<VolumeSlider, 3> VOLUME_SLIDERS{{
    {"master", "Master Volume", 1.0f},
    {"effects", "Effects Volume", 0.5f},
    {"music", "Music Volume", 0.5f},
}};

// Drawing, dragging and volume_slider_index all build the id here, so they cannot drift apart.
std::string volume_slider_hit_id(std::string_view name) { return fmt::format("volume.slider:{}", name); }

std::string invert_hit_id(bool on) { return on ? "mouse.invert:on" : "mouse.invert:off"; }

// Ids of other widgets, such as "audio.back", give no index.
std::optional<std::uint8_t> volume_slider_index(std::string_view hit_id)
{
    for (std::uint8_t i = 0; i < VOLUME_SLIDERS.size(); ++i)
        if (hit_id == volume_slider_hit_id(VOLUME_SLIDERS[i].name))
            return i;
    return std::nullopt;
}

void draw_audio_page(GuiPainter& painter, const audio::Audio* audio, std::uint8_t row, bool volume_drag,
                     std::uint8_t drag_row, const ControlsView& controls)
{
    if (!painter.gui)
        return;
    const Layout l = layout_of(painter);
    const gui::Gui& gui = *painter.gui;
    // Painted first so that everything else lies on top; without the white texture the page simply
    // has no backing.
    if (gui.white)
        gui::push_draw_item(painter, *gui.white, {0, 0, 1, 1}, l.panel, BACKING, "Audio.Backing");
    gui::draw_nine_slice(painter, "BH_InterfaceArt_tex.Menu.Thin_border_SlightTransparent", l.panel, gui::WHITE,
                         "Audio.Frame");
    const Rect bar{l.panel.x0, l.panel.y0, l.panel.x1, l.panel.y0 + l.title};
    gui::draw_nine_slice(painter, "BH_InterfaceArt_tex.Menu.Tabdark", bar, gui::WHITE, "Audio.TitleBar");
    gui::draw_text_aligned(painter, l.caption, "Settings", bar, 1, true, TITLE_GREY, "Audio.Title");
    const float sound_top = bar.y1 + l.gap;
    gui::draw_caption_box(painter, {l.inner_left, sound_top, l.inner_right, sound_top + l.box},
                          caption_or(gui, "BHAudioSettingsTab.AudioBK1", "Sound System"), false, "Audio.BK1");
    // Steps over the first box and the note, in the same order that layout_of adds them up for the
    // panel's height.
    draw_controls(painter, l, sound_top + l.box + l.gap + l.note + l.gap, row, controls);
    const float back_width = text_width(painter, l.body, "Back") + l.line + 0.01f * gui::screen_width(painter);
    gui::draw_button(painter, "audio.back",
                     {l.inner_right - back_width, l.panel.y1 - l.gap - l.line, l.inner_right, l.panel.y1 - l.gap},
                     "Back", gui::BUTTON_NORMAL);
    draw_volumes(painter, l, sound_top, audio, row, volume_drag, drag_row);
}

// Effects and music fall back to the ini volumes until a choice is made. Any row above 1 reads as
// music, so callers keep to rows 0 to 2.
float slider_volume(const audio::Audio& audio, std::uint8_t row)
{
    switch (row) {
    case 0: return audio.choices.master;
    case 1: return audio.choices.effects.value_or(audio.ini_sound_volume);
    default: return audio.choices.music.value_or(audio.ini_music_volume);
    }
}

void set_volume(audio::Audio& audio, std::string_view slider, float value, std::string_view reason)
{
    // Works on a copy, so a refused slider name or value leaves the current choices untouched. An
    // unchanged result stops here too, sparing the mixer a call for drag steps that land on the
    // same volume. Nothing is written to disk.
    audio::VolumeChoices next = audio.choices;
    if (!settings_file::set_volume_choice(next, slider, value) || next == audio.choices)
        return;
    audio::mixer::apply_volumes(audio, next, fmt::format("{} slider={}", reason, slider));
}

void drag_volume_slider(audio::Audio& audio, const std::vector<gui::GuiHit>& hits, std::uint8_t row, float x,
                        std::string_view reason)
{
    // The row is checked before it indexes the table.
    if (row >= VOLUME_SLIDERS.size() || hits.empty())
        return;
    const std::string id = volume_slider_hit_id(VOLUME_SLIDERS[row].name);
    const auto hit = std::ranges::find(hits, id, &gui::GuiHit::id);
    // The slider is not among the hits, so there is no rect to measure x against and the volume
    // stays.
    if (hit == hits.end())
        return;
    // The fraction is scaled back to a volume: 0.6 along the effects slider gives 0.3.
    set_volume(audio, VOLUME_SLIDERS[row].name, VOLUME_SLIDERS[row].scale * slider_fraction(hit->rect, x), reason);
}

// Writes the choices, not the ini fallbacks, and logs one event either way; a failed save is only
// logged, with its error, and the volumes in use stay as they are.
void save_volume_settings(const audio::Audio& audio, std::string_view reason)
{
    const auto saved = settings_file::save_volumes(audio.settings_file, audio.choices);
    const std::string file = havenrun::field_value(audio.settings_file);
    if (saved)
        havenrun::write_event("volume_saved", fmt::format("file={} master={:.3f} effects={} music={} why={}", file,
                                                          audio.choices.master, side_text(audio.choices.effects),
                                                          side_text(audio.choices.music), reason));
    else
        havenrun::write_event("volume_save_failed",
                              fmt::format("file={} reason={}", file, pkg_assets::text::quoted(saved.error())));
}

// Maps 0.25 to 0 and 25 to 1 over a span of 24.75; values beyond either end stick to it.
float sensitivity_to_slider(float sensitivity) { return std::clamp((sensitivity - 0.25f) / 24.75f, 0.0f, 1.0f); }

float slider_to_sensitivity(float fraction)
{
    // NaN is tested separately because clamp would let it through.
    const float f = std::isnan(fraction) ? 0.0f : std::clamp(fraction, 0.0f, 1.0f);
    // Snaps to quarter steps: a fraction of 0.5 gives 12.625, times 4 is 50.5, rounded to 51, so
    // 12.75. Dragging is therefore coarser than the hundredths that typed text may set.
    return engine::mouse::sensitivity_rule(std::round((f * 24.75f + 0.25f) * 4.0f) / 4.0f);
}

} // namespace game::menus

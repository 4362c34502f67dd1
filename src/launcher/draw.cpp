/*
 * Draws the launcher's whole screen anew from the Launcher state and its choices, as a list of
 * quads and a list of labelled hit areas. The paint system builds a painter, draw_launcher works
 * out the fonts, row sizes and column edges into a Screen, and every section reads its measures
 * from there. Some sections return an edge that the next one needs, so their order matters. Text
 * is fitted by walking down a ladder of fonts until a line is narrow enough. Drawing is not free
 * of side effects: the map lists correct their scroll positions and store their visible row counts
 * on the Launcher.
 */
#include "launcher/draw.hpp"

#include "game/difficulty.hpp"
#include "game/menus/gui_text.hpp"
#include "game/menus/gui_widgets.hpp"
#include "game/menus/menu_layout.hpp"
#include "game/menus/menu_textures.hpp"
#include "launcher/launch.hpp"
#include "launcher/run.hpp"
#include "base/options.hpp"
#include "render/gpu/effects_resolution.hpp"

#include <pkg_assets/numeric.hpp>
#include <pkg_assets/text_read.hpp>

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <limits>

namespace launcher::draw {
namespace {

namespace gui = game::menus::gui;
namespace text = pkg_assets::text;

constexpr std::string_view MEDIUM_BORDER = "BH_InterfaceArt_tex.Menu.Med_border_SlightTransparent";
constexpr std::string_view FRAME_BORDER = "BH_InterfaceArt_tex.Menu.Thin_border_SlightTransparent";
constexpr std::string_view FIELD_BORDER = "BH_InterfaceArt_tex.Menu.Thin_border";
constexpr std::string_view TITLE_BAR = "BH_InterfaceArt_tex.Menu.Tabdark";
constexpr std::string_view HELP_LINE =
    "Click a field to type in it (Tab: next field; Ctrl+V or right-click: paste). Enter: play. Escape: quit. "
    "Your choices are saved when you press PLAY.";
// The index is the perk number. Any number past the end means no perk: perk_text then shows None
// and the level cannot be changed.
constexpr std::array<std::string_view, 7> PERK_NAMES = {"Field Medic", "Support Specialist", "Sharpshooter",
                                                        "Commando",    "Berserker",          "Firebug",
                                                        "Demolitions"};
constexpr std::array<std::string_view, 3> LENGTH_NAMES = {"Short", "Normal", "Long"};
constexpr std::string_view ELLIPSIS = "...";
// Shared by preview_lines, which cuts to it, and bottom_bar_height, which reserves the room; the
// two must agree or the help line runs out of the frame.
constexpr std::size_t PREVIEW_LINES = 2;

// What every section of the screen shares.
struct Screen {
    GuiPainter& painter;
    Launcher& launcher;
    Faces faces;
    Rows rows;
    float w = 0.0f, h = 0.0f;
    // Left edge, right edge and width of the content, which the three columns and the bottom bar
    // share.
    float cx0 = 0.0f, cx1 = 0.0f, cw = 0.0f;
    float content_bottom = 0.0f;
    // ut is the top edge of the boxes in all three columns and by the bottom edge they may reach,
    // below which the bottom bar starts. draw_launcher makes sure that ut is not below by.
    float ut = 0.0f, by = 0.0f;
    float col_w = 0.0f;
    float h_body = 0.0f, h_small = 0.0f;
    const Options* options = nullptr; // what PLAY adds to the choices' options
};

// A missing font measures 0, which looks like a perfect fit. Code that must tell the two apart
// asks has_font first.
float width_of(const GuiPainter& painter, std::string_view face, std::string_view line)
{
    const gui::GuiFont* font = painter.gui ? gui::find_font(*painter.gui, face) : nullptr;
    return font ? game::hud::measure_text(*font, line, 1.0f).first : 0.0f;
}

bool has_font(const GuiPainter& painter, std::string_view face)
{
    return painter.gui && gui::find_font(*painter.gui, face);
}

// Draws a plain rectangle by stretching the white texture and tinting it. Until that texture
// exists nothing is drawn.
void fill(GuiPainter& painter, const Rect& rect, std::uint32_t color, std::string_view label)
{
    if (painter.gui && painter.gui->white)
        gui::push_draw_item(painter, *painter.gui->white, {0.0f, 0.0f, 1.0f, 1.0f}, rect, color, label);
}

// Columns count from 0 to 2. Three widths and the two gaps between them add up to the content
// width.
float column_x(const Screen& s, int column)
{
    return s.cx0 + static_cast<float>(column) * (s.col_w + s.rows.pad);
}

// A captioned box; its inner area.
Rect section_box(GuiPainter& painter, const Rect& rect, std::string_view caption)
{
    gui::draw_caption_box(painter, rect, caption, false, caption);
    // The 35 above and 10 below the inner area are the 45 that the box heights elsewhere add to
    // their rows; change them together.
    return {rect.x0 + 20.0f, rect.y0 + 35.0f, rect.x1 - 10.0f, rect.y1 - 10.0f};
}

// Rows repeat every step but are only rh high, and the difference is the gap. A box sized for n
// whole steps therefore has one spare gap under its last row.
Rect row_rect(const Rect& inner, const Rows& rows, int row)
{
    const float top = inner.y0 + static_cast<float>(row) * rows.step;
    return {inner.x0, top, inner.x1, top + rows.rh};
}

// Label column and value column of a row.
std::pair<Rect, Rect> split_row(const Rect& row, float fraction)
{
    const float split = row.x0 + fraction * (row.x1 - row.x0);
    return {{row.x0, row.y0, split, row.y1}, {split, row.y0, row.x1, row.y1}};
}

void draw_note(Screen& s, const Rect& rect, std::string_view note, std::string_view label)
{
    const std::string face = fit_font(s.painter, s.faces.small, note, rect.x1 - rect.x0);
    gui::draw_text_aligned(s.painter, face, note, rect, 0, true, NOTE_GREY, label);
}

bool ascii_equal(std::string_view a, std::string_view b)
{
    // Comparing sizes first avoids making lower-case copies of names that cannot match. Only ASCII
    // letters are folded, so accented letters must match exactly.
    return a.size() == b.size() && text::ascii_lower(a) == text::ascii_lower(b);
}

// Needed because visible_rows can return the largest 64-bit value when the row height is 0; adding
// a scroll position to that would wrap round to a small number and the lists would come out empty.
std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b)
{
    return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

// floor(room / r) as a row count of at least 1; a division by zero saturates.
std::uint64_t visible_rows(float room, float r)
{
    // With 300 of room and rows of 27, 11 whole rows fit. Negative room, as in a very low window,
    // is caught before the cast and ends up as 1.
    const float rows = std::floor(room / r);
    const std::uint64_t v = rows < 0.0f ? 0 : pkg_assets::saturating_cast<std::uint64_t>(rows);
    return std::max<std::uint64_t>(v, 1);
}

// ---- the Play box

std::string_view play_word(PlayMode mode)
{
    return mode == PlayMode::solo ? "solo" : mode == PlayMode::host ? "host" : "join";
}

// Its height depends on the mode: two rows for solo, three for host and four for join. It returns
// its bottom edge, from which the Player box takes the rest of the column.
float draw_play_box(Screen& s, float x0)
{
    const Choices& choices = s.launcher.choices;
    const int rows = choices.play == PlayMode::solo ? 2 : choices.play == PlayMode::host ? 3 : 4;
    const float y1 = s.ut + static_cast<float>(rows) * s.rows.step + 45.0f;
    const Rect inner = section_box(s.painter, {x0, s.ut, x0 + s.col_w, y1}, "Play");
    const float iw = inner.x1 - inner.x0;
    const float pad = s.rows.pad;
    const Rect row0 = row_rect(inner, s.rows, 0);
    // Three equal buttons with two gaps fill the row exactly.
    const float bw = (iw - 2.0f * pad) / 3.0f;
    constexpr std::array<std::pair<PlayMode, std::string_view>, 3> buttons = {
        {{PlayMode::solo, "Solo"}, {PlayMode::host, "Host"}, {PlayMode::join, "Join"}}};
    for (std::size_t i = 0; i < buttons.size(); ++i) {
        const float bx = inner.x0 + static_cast<float>(i) * (bw + pad);
        gui::draw_button(s.painter, fmt::format("play:{}", play_word(buttons[i].first)),
                         {bx, row0.y0, bx + bw, row0.y1}, buttons[i].second,
                         choices.play == buttons[i].first ? gui::BUTTON_BRIGHT : gui::BUTTON_NORMAL);
    }
    const Rect row1 = row_rect(inner, s.rows, 1);
    const Rect row2 = row_rect(inner, s.rows, 2);
    if (choices.play == PlayMode::solo) {
        draw_note(s, row1, "Play alone on this computer.", "PlayNote");
    } else if (choices.play == PlayMode::host) {
        const auto [label, value] = split_row(row1, 0.35f);
        draw_label(s.painter, label, "Port", s.faces.body);
        draw_field(s.painter, s.launcher, TextField::port, value, s.faces.body);
        draw_note(s, row2, fmt::format("Others join your address ({}).", port_phrase(choices.port)), "HostNote");
    } else {
        const auto [label, value] = split_row(row1, 0.35f);
        draw_label(s.painter, label, "Address", s.faces.body);
        const float paste_w = width_of(s.painter, s.faces.body, "Paste") + 0.4f * s.rows.rh;
        const float paste_x0 = inner.x1 - paste_w;
        // The field starts right after the word Address or at the usual 35 % split, whichever is
        // further left, since the Paste button already takes room from this row.
        const float field_x0 = std::min(inner.x0 + width_of(s.painter, s.faces.body, "Address") + pad, value.x0);
        draw_field(s.painter, s.launcher, TextField::address, {field_x0, row1.y0, paste_x0 - 0.5f * pad, row1.y1},
                   s.faces.body);
        gui::draw_button(s.painter, "paste:address", {paste_x0, row1.y0, inner.x1, row1.y1}, "Paste",
                         gui::BUTTON_NORMAL);
        draw_note(s, row2, "The map, mode, length and difficulty come from the host.", "JoinNote");
        const Rect row3 = row_rect(inner, s.rows, 3);
        const float label_w = 0.35f * iw;
        // The button is as wide as its text needs but stops at 67.5 % of the row (35 % plus half
        // of the rest), so that the hint beside it keeps some space.
        const float check_w =
            std::min(width_of(s.painter, s.faces.body, "Check host") + s.rows.rh, label_w + 0.5f * (iw - label_w));
        // A host_check that is set means a query is under way: the button turns to its disabled
        // look and the hint changes until the pointer is cleared.
        const bool asking = s.launcher.host_check != nullptr;
        gui::draw_button(s.painter, "check_host", {inner.x0, row3.y0, inner.x0 + check_w, row3.y1}, "Check host",
                         asking ? gui::BUTTON_DISABLED : gui::BUTTON_NORMAL);
        const Rect hint{inner.x0 + check_w + pad, row3.y0, inner.x1, row3.y1};
        draw_note(s, hint, asking ? "Asking the host..." : "Asks the host what it plays.", "HostHint");
    }
    return y1;
}

// ---- the Player box

std::string perk_text(std::uint8_t perk)
{
    return perk < PERK_NAMES.size() ? std::string(PERK_NAMES[perk]) : std::string("None");
}

// Uses what is left under the four rows of the Player box for the perk icon on the left and the
// portrait on the right. They take at most 35 % and 60 % of the width, so they cannot overlap.
void draw_pictures(Screen& s, const Rect& inner)
{
    const Choices& choices = s.launcher.choices;
    const float top = inner.y0 + 4.0f * s.rows.step;
    const float room = inner.y1 - top;
    // Written as a negated comparison so that a NaN room also leaves, along with one that is too
    // small to show anything useful.
    if (!(room > 20.0f))
        return;
    const float iw = inner.x1 - inner.x0;
    if (choices.perk < gui::PERK_ICONS.size()) {
        const float side = std::min({room, 0.35f * iw, 3.0f * s.rows.rh});
        if (const auto icon = gui::painter_texture(s.painter, gui::PERK_ICONS[choices.perk]))
            gui::draw_texture(s.painter, icon, {inner.x0, top, inner.x0 + side, top + side}, WHITE, "PerkIcon");
    }
    const auto entry = std::ranges::find_if(s.launcher.characters, [&](const auto& character) {
        return ascii_equal(character.first, choices.character);
    });
    if (entry == s.launcher.characters.end() || entry->second.empty())
        return;
    const auto picture = gui::painter_texture(s.painter, entry->second);
    // The index is checked against the texture list before it is used, because the texture's size
    // is read here directly.
    if (!picture || *picture >= s.painter.gui->textures.size())
        return;
    const gui::GuiTexture& texture = s.painter.gui->textures[*picture];
    const float tw = texture.width;
    const float th = texture.height;
    // The width is the smaller of 60 % of the box and the width at which the picture fills the
    // height; the height then follows from it. A 512 by 1024 picture with 200 of room in a box 300
    // wide becomes 100 by 200. The lower bounds of 1 avoid dividing by a zero size.
    const float pw = std::min(0.6f * iw, room * tw / std::max(th, 1.0f));
    const float ph = th * pw / std::max(tw, 1.0f);
    gui::draw_texture(s.painter, picture, {inner.x1 - pw, top, inner.x1, top + ph}, WHITE, "Portrait");
}

void draw_player_box(Screen& s, float x0, float y0)
{
    const Choices& choices = s.launcher.choices;
    const Rect inner = section_box(s.painter, {x0, y0, x0 + s.col_w, s.by}, "Player");
    const auto [name_label, name_value] = split_row(row_rect(inner, s.rows, 0), 0.35f);
    draw_label(s.painter, name_label, "Name", s.faces.body);
    draw_field(s.painter, s.launcher, TextField::name, name_value, s.faces.body);
    std::string character = choices.character;
    // Only this copy changes for display. The stored choice keeps its underscores, and
    // draw_pictures needs them to find the portrait.
    std::ranges::replace(character, '_', ' ');
    const bool has_perk = choices.perk < PERK_NAMES.size();
    // Each entry holds the label, the key for the spin's ids, the shown value and whether it can
    // be changed. The level needs a perk, and the character needs a list that is not empty.
    const std::array<std::tuple<std::string_view, std::string_view, std::string, bool>, 3> spins = {{
        {"Perk", "perk", perk_text(choices.perk), true},
        {"Perk level", "level", std::to_string(choices.level), has_perk},
        {"Character", "character", character, !s.launcher.characters.empty()},
    }};
    for (std::size_t i = 0; i < spins.size(); ++i) {
        const auto& [label_text, key, value_text, enabled] = spins[i];
        // Row 0 holds the name field, so the spins start one row further down.
        const auto [label, value] = split_row(row_rect(inner, s.rows, static_cast<int>(i) + 1), 0.35f);
        draw_label(s.painter, label, label_text, s.faces.body);
        draw_spin(s.painter, key, value, value_text, enabled, s.faces.body);
    }
    draw_pictures(s, inner);
}

// ---- the settings boxes

struct SpinRow {
    std::string_view label;
    std::string_view key;
    std::string value;
    bool enabled = true;
};

// Row i of the list lands in row i of the box, so the caller must size the box for the list's
// length. With a margin, each label shrinks on its own to fit its column less that margin; without
// one, labels keep the body face even if they are too wide. The values always go through
// draw_spin's own fitting.
void draw_spin_rows(Screen& s, const Rect& inner, const Rows& rows, float fraction, std::span<const SpinRow> list,
                    std::optional<float> label_fit_margin)
{
    for (std::size_t i = 0; i < list.size(); ++i) {
        const auto [label, value] = split_row(row_rect(inner, rows, static_cast<int>(i)), fraction);
        const std::string face = label_fit_margin
                                     ? fit_font(s.painter, s.faces.body, list[i].label,
                                                label.x1 - label.x0 - *label_fit_margin)
                                     : s.faces.body;
        draw_label(s.painter, label, list[i].label, face);
        draw_spin(s.painter, list[i].key, value, list[i].value, list[i].enabled, s.faces.body);
    }
}

// The text depends on the display mode first. Mode 1 ignores a chosen size and shows the
// monitor's, as in \"Screen size (1920 x 1080)\". Mode 2 shows the chosen size or the desktop's,
// and the remaining mode the chosen size or Default.
std::string resolution_text(const Launcher& launcher)
{
    const Choices& choices = launcher.choices;
    const std::string monitor =
        launcher.desktop_size ? fmt::format(" ({} x {})", launcher.desktop_size->first, launcher.desktop_size->second)
                              : std::string();
    const std::string chosen =
        choices.window ? fmt::format("{} x {}", choices.window->first, choices.window->second) : std::string();
    if (choices.display == 1)
        return "Screen size" + monitor;
    if (choices.display == 2)
        return choices.window ? chosen : "Desktop" + monitor;
    return choices.window ? chosen : std::string("Default");
}

// The settings a processor device gets in place of the defaults, shown as
// the game will use them: a setting the player left at its default is not
// passed, and the game picks for the device.
std::string msaa_text(const Launcher& launcher)
{
    // All three conditions matter: 4 on a processor device reads as Off only while the player has
    // not picked it. Once chosen it is passed on, and the row says MSAA 4x.
    const std::uint32_t msaa = launcher.choices.msaa;
    if (launcher.cpu_device && !launcher.choices.msaa_chosen && msaa == 4)
        return "Off (CPU)";
    return msaa > 1 ? fmt::format("MSAA {}x", msaa) : std::string("Off");
}

std::string anisotropy_text(const Launcher& launcher)
{
    const std::uint16_t anisotropy = launcher.choices.anisotropy;
    // Follows the same pattern as msaa_text, with 8 as the untouched default.
    if (launcher.cpu_device && !launcher.choices.anisotropy_chosen && anisotropy == 8)
        return "Trilinear (CPU)";
    return anisotropy > 1 ? fmt::format("Anisotropic {}x", anisotropy) : std::string("Trilinear");
}

std::string effects_resolution_text(const Launcher& launcher)
{
    const Choices& c = launcher.choices;
    if (launcher.cpu_device && !c.effects_resolution_chosen && c.effects_resolution == 1)
        return "Half (CPU)";
    std::string word(render::gpu::effects_resolution_word(c.effects_resolution));
    // The cast to unsigned char is required, since toupper is undefined for negative values and
    // plain char may be signed. The word must not be empty, as its first letter is replaced in
    // place.
    word.front() = static_cast<char>(std::toupper(static_cast<unsigned char>(word.front())));
    return word;
}

// The box stands on the bottom edge of the middle column and may take up to half of its height,
// with its own smaller rows if needed. It returns its top edge, which bounds the Map box above.
float draw_graphics_box(Screen& s, float x0)
{
    const Choices& c = s.launcher.choices;
    const Rows rows = shrink_rows(s.rows, 0.5f * (s.by - s.ut), 9.0f, 45.0f);
    // The 9 here and in the call above is the number of entries in the list below; adding a
    // setting means changing all three.
    const float h = 9.0f * rows.step + 45.0f;
    const Rect inner = section_box(s.painter, {x0, s.by - h, x0 + s.col_w, s.by}, "Graphics");
    constexpr std::array<std::string_view, 3> displays = {"Windowed", "Borderless (screen size)", "Fullscreen"};
    const std::vector<SpinRow> list = {
        {"Display mode", "display", std::string(displays[std::min<std::size_t>(c.display, 2)])},
        {"Resolution", "window", resolution_text(s.launcher), c.display != 1},
        {"Vsync", "vsync", c.vsync ? "On" : "Off"},
        {"Frame limit", "fps", c.fps ? fmt::format("{} fps", *c.fps) : std::string("None")},
        {"Field of view", "fov", fmt::format("{} deg", c.fov)},
        {"Brightness", "brightness", fmt::format("{} %", c.brightness)},
        {"Anti-aliasing", "msaa", msaa_text(s.launcher)},
        {"Texture filtering", "anisotropy", anisotropy_text(s.launcher)},
        {"Effects resolution", "effects_resolution", effects_resolution_text(s.launcher)},
    };
    draw_spin_rows(s, inner, rows, 0.42f, list, 8.0f);
    return s.by - h;
}

void draw_audio_box(Screen& s, const Rect& inner, const Rows& rows)
{
    constexpr std::array<std::string_view, 3> labels = {"Master Volume", "Effects Volume", "Music Volume"};
    constexpr std::array<std::string_view, 3> keys = {"master", "effects", "music"};
    const auto [first_label, first_value] = split_row(row_rect(inner, rows, 0), 0.42f);
    // One face is used for all three labels and for the numbers, so that a long label does not
    // leave the rows in different sizes.
    const std::string face =
        common_font(s.painter, s.faces.body, labels, first_label.x1 - first_label.x0 - 10.0f);
    // The widest expected number sets the width of the value column, so the sliders of all rows
    // end at the same place.
    const float vw = width_of(s.painter, face, "0.00") + 8.0f;
    const audio::VolumeChoices& volumes = s.launcher.choices.volumes;
    // Effects and music may be unset in the choices; the served volumes are then shown in their
    // place. Master has no such fallback.
    const std::array<float, 3> values = {volumes.master, volumes.effects.value_or(s.launcher.served_effects_volume),
                                         volumes.music.value_or(s.launcher.served_music_volume)};
    for (std::size_t i = 0; i < labels.size(); ++i) {
        const Rect row = row_rect(inner, rows, static_cast<int>(i));
        const auto [label, value] = split_row(row, 0.42f);
        draw_label(s.painter, label, labels[i], face);
        // A full slider means 1 for the master volume but 0.5 for the other two, so an effects
        // volume of 0.25 stands in the middle while the number beside it still says 0.25.
        const float fraction = i == 0 ? values[i] : values[i] / 0.5f;
        // The dragged slider is found by comparing numbers, so the labels, keys and values above
        // must stay in the order of the values of dragging.
        const bool dragged = s.launcher.dragging && static_cast<std::size_t>(*s.launcher.dragging) == i;
        gui::draw_slider(s.painter, fmt::format("volume.slider:{}", keys[i]),
                         {label.x1, row.y0 + 0.15f * rows.rh, row.x1 - vw, row.y1 - 0.15f * rows.rh}, fraction,
                         dragged);
        gui::draw_text_aligned(s.painter, face, fmt::format("{:.2f}", values[i]), {row.x1 - vw, row.y0, row.x1, row.y1},
                               2, true, WHITE, fmt::format("Audio.{}.Value", keys[i]));
    }
}

void draw_column_two(Screen& s, float x0)
{
    const Choices& c = s.launcher.choices;
    // The four boxes below hold 4, 2, 3 and 3 rows, which makes 12, and 45 of fixed height each,
    // which makes 180. The three gaps between them are taken off first, at their unshrunk size.
    const Rows rows = shrink_rows(s.rows, s.by - s.ut - 3.0f * s.rows.pad, 12.0f, 180.0f);
    const float x1 = x0 + s.col_w;
    float y = s.ut;
    // Places a box at y and moves y past it and one gap, so the order of the calls is the order on
    // the screen.
    const auto next_box = [&](int count, std::string_view caption) {
        const float bottom = y + static_cast<float>(count) * rows.step + 45.0f;
        const Rect inner = section_box(s.painter, {x0, y, x1, bottom}, caption);
        y = bottom + rows.pad;
        return inner;
    };
    const Rect game = next_box(4, "Game");
    // The box keeps its four rows even when joining, so the boxes under it do not move when the
    // play mode changes.
    if (c.play == PlayMode::join) {
        draw_note(s, row_rect(game, rows, 0), "Set by the host.", "GameJoin");
    } else {
        const bool waves = c.mode != 0;
        const std::vector<SpinRow> list = {
            {"Mode", "mode", waves ? "Waves" : "Debug (no waves)"},
            {"Length", "length", std::string(LENGTH_NAMES[std::min<std::size_t>(c.length, 2)]), waves},
            {"Difficulty", "difficulty", std::string(game::difficulty::DIFFICULTY_TABLE[std::min<std::size_t>(c.difficulty, 4)].display_name), waves},
            {"Start at wave", "wave", c.wave ? std::to_string(*c.wave) : std::string("First"), waves},
        };
        draw_spin_rows(s, game, rows, 0.4f, list, std::nullopt);
    }
    const Rect sound = next_box(2, "Sound, menus");
    const std::vector<SpinRow> sound_rows = {
        {"Sound", "sound", c.sound ? "On" : "Off (muted)"},
        {"Trader menu", "trader", c.trader == havenrun::TRADER_MENU_NU ? "NuMenu (new)" : "BH classic"},
    };
    draw_spin_rows(s, sound, rows, 0.4f, sound_rows, std::nullopt);
    draw_audio_box(s, next_box(3, "Audio"), rows);
    const Rect controls = next_box(3, "Controls");
    const std::vector<SpinRow> control_rows = {
        {"Aim down sights", "aim", c.aim_hold ? "Hold" : "Toggle"},
        {"Sensitivity", "mouse_sensitivity", fmt::format("{:.2f}", c.mouse_sensitivity)},
        {"Invert mouse", "invert_mouse", c.invert_mouse ? "On" : "Off"},
    };
    draw_spin_rows(s, controls, rows, 0.42f, control_rows, 10.0f);
}

// ---- the Map box

void draw_scroll_bar(Screen& s, float x1, float top, float bottom, std::uint64_t scroll, std::uint64_t v,
                     std::uint64_t n, std::string_view track, std::string_view thumb)
{
    // Callers draw the bar only when there are more entries than visible rows, so n is not 0 in
    // the divisions below. With 40 entries, 10 visible and a scroll of 20, a bar 200 high gets a
    // thumb 50 high that starts 100 down.
    fill(s.painter, {x1 - 10.0f, top, x1, bottom}, rgba(255, 255, 255, 30), track);
    const float length = bottom - top;
    const float t0 = top + length * static_cast<float>(scroll) / static_cast<float>(n);
    fill(s.painter, {x1 - 10.0f, t0, x1, t0 + length * static_cast<float>(std::min(v, n)) / static_cast<float>(n)},
         rgba(200, 200, 200, 160), thumb);
}

void draw_start_list(Screen& s, const Rect& inner, float ly0)
{
    Launcher& l = s.launcher;
    fill(s.painter, {inner.x0, ly0, inner.x1, inner.y1}, LIST_BLACK, "MapList");
    const float r = std::round(1.35f * s.h_body);
    const std::uint64_t v = visible_rows(inner.y1 - ly0, r);
    // Kept on the launcher along with the corrected scroll position, so both reflect the list as
    // last drawn.
    l.maps_visible = v;
    const auto chosen = std::ranges::find_if(l.maps, [&](const std::string& map) { return ascii_equal(map, l.choices.map); });
    const std::optional<std::uint64_t> c =
        chosen == l.maps.end() ? std::nullopt : std::optional<std::uint64_t>(chosen - l.maps.begin());
    // A request to show the chosen map is used up in one frame, even if the map is not in the
    // list. The list moves only when the row is out of view and then puts it in the middle: with
    // 10 rows visible, map 25 gives a scroll of 20 and map 3 gives 0.
    if (l.reveal_map) {
        l.reveal_map = false;
        if (c && (*c < l.maps_scroll || *c >= saturating_add(l.maps_scroll, v)))
            l.maps_scroll = *c < v / 2 ? 0 : *c - v / 2;
    }
    const std::uint64_t n = l.maps.size();
    // Must follow the reveal step, which can place the list past its end. The last allowed
    // position shows a full page; a list shorter than a page stays at 0. The subtraction is
    // guarded because the numbers are unsigned.
    l.maps_scroll = std::min(l.maps_scroll, n > v ? n - v : 0);
    const std::uint64_t end = std::min(saturating_add(l.maps_scroll, v), n);
    for (std::uint64_t i = l.maps_scroll; i < end; ++i) {
        const float y = ly0 + static_cast<float>(i - l.maps_scroll) * r;
        // Ends 12 short of the right edge, which leaves the scroll bar its 10 and a small gap.
        const Rect row{inner.x0, y, inner.x1 - 12.0f, y + r};
        if (c && i == *c)
            fill(s.painter, row, CHOSEN_RED, "MapChosen");
        else if (gui::cursor_in(s.painter, row))
            fill(s.painter, row, HOVER_WHITE, "MapHover");
        gui::draw_text_aligned(s.painter, s.faces.body, l.maps[i], {inner.x0 + 8.0f, y, inner.x1 - 12.0f, y + r}, 0,
                               true, WHITE, "MapName");
        // The id carries the index in the launcher's map list, not the name, so it is valid only
        // as long as that list stays the same.
        gui::push_label(s.painter, fmt::format("map:{}", i), row);
    }
    if (v < n)
        draw_scroll_bar(s, inner.x1, ly0, inner.y1, l.maps_scroll, v, n, "MapTrack", "MapThumb");
    if (n == 0)
        gui::push_text(s.painter, s.faces.body, "No maps found in the install's Maps folder.",
                       {inner.x0, ly0, inner.x1, inner.y1}, WARNING_AMBER, "MapNone");
}

struct RotationRow {
    std::string name;
    bool in_rotation = false;
    // Index in the chosen rotation, counted from 0; it means nothing when in_rotation is false.
    std::uint64_t position = 0;
};

// Puts the rotation first, in its own order and including maps that are not installed, followed by
// the installed maps that are not in it. A rotation of B, X with A, B, C installed gives B, X, A,
// C. Names match without regard to ASCII case, so a map is not listed again because of its
// spelling.
std::vector<RotationRow> rotation_rows(const Launcher& l)
{
    std::vector<RotationRow> rows;
    for (std::size_t i = 0; i < l.choices.map_list.size(); ++i)
        rows.push_back({l.choices.map_list[i], true, i});
    for (const std::string& map : l.maps)
        if (std::ranges::none_of(l.choices.map_list, [&](const std::string& entry) { return ascii_equal(entry, map); }))
            rows.push_back({map, false, 0});
    return rows;
}

void draw_rotation_arrow(Screen& s, const Rect& square, std::string id, bool enabled)
{
    // The start of the id decides the caption, so an id that does not begin with rot.up shows the
    // down arrow.
    const std::string_view caption = id.starts_with("rot.up") ? "^" : "v";
    gui::draw_button(s.painter, id, square, caption, enabled ? gui::BUTTON_NORMAL : gui::BUTTON_DISABLED);
    if (!enabled)
        fill(s.painter, square, DIMMER, "RotArrowOff");
}

void draw_rotation_row(Screen& s, const RotationRow& row, float rx0, float rx1, float y, float r)
{
    const Launcher& l = s.launcher;
    const Rect whole{rx0, y, rx1, y + r};
    if (gui::cursor_in(s.painter, whole))
        fill(s.painter, whole, HOVER_WHITE, "RotHover");
    const float side = std::round(0.6f * r);
    const Rect check{rx0 + 6.0f, y + (r - side) / 2.0f, rx0 + 6.0f + side, y + (r + side) / 2.0f};
    fill(s.painter, check, rgba(190, 190, 190, 255), "RotCheckFrame");
    fill(s.painter, {check.x0 + 2.0f, check.y0 + 2.0f, check.x1 - 2.0f, check.y1 - 2.0f},
         row.in_rotation ? rgba(190, 25, 25, 255) : rgba(0, 0, 0, 255), "RotCheck");
    const bool installed =
        std::ranges::any_of(l.maps, [&](const std::string& map) { return ascii_equal(map, row.name); });
    std::string line = row.name;
    std::uint32_t colour = NOTE_GREY;
    if (row.in_rotation) {
        // The player sees positions from 1, while the arrow ids below carry them from 0. A
        // rotation map that is missing from the install keeps its number and turns amber with a
        // note.
        line = fmt::format("{}. {}{}", row.position + 1, row.name, installed ? "" : " (not installed)");
        colour = installed ? WHITE : WARNING_AMBER;
    }
    // Stops before the two arrow squares at the right, which take two row heights. Rows without
    // arrows leave the same space, so all names have the same width to fit.
    const Rect name{check.x1 + 8.0f, y, rx1 - 2.0f * r - 6.0f, y + r};
    gui::draw_text_aligned(s.painter, fit_font(s.painter, s.faces.body, line, name.x1 - name.x0), line, name, 0, true,
                           colour, "RotName");
    // Covers the whole row, so the tick box and the name both toggle the map. It carries the name
    // because a map outside the rotation has no position.
    gui::push_label(s.painter, fmt::format("rot.toggle:{}", row.name), whole);
    if (!row.in_rotation)
        return;
    const Rect up{rx1 - 2.0f * r - 2.0f, y + 1.0f, rx1 - r - 2.0f, y + r - 1.0f};
    const Rect down{rx1 - r, y + 1.0f, rx1, y + r - 1.0f};
    // These go in after the row's toggle label and before the arrows' own ids. They give both
    // squares an id other than the toggle, also where an arrow is disabled, so the order of these
    // pushes should be kept.
    gui::push_label(s.painter, "rot.none", up);
    gui::push_label(s.painter, "rot.none", down);
    // The first map cannot move up and the last cannot move down; a rotation of one map has both
    // arrows off.
    draw_rotation_arrow(s, up, fmt::format("rot.up:{}", row.position), row.position > 0);
    draw_rotation_arrow(s, down, fmt::format("rot.down:{}", row.position),
                        row.position + 1 != l.choices.map_list.size());
}

void draw_rotation_list(Screen& s, const Rect& inner, float ly0)
{
    Launcher& l = s.launcher;
    const float iw = inner.x1 - inner.x0;
    const float pad = s.rows.pad;
    constexpr std::string_view note = "Ticked maps come after the starting map, in this order.";
    gui::draw_text_aligned(s.painter, fit_font(s.painter, s.faces.small, note, iw), note,
                           {inner.x0, ly0, inner.x1, ly0 + s.h_small}, 0, true, NOTE_GREY, "RotNote");
    const float lt = ly0 + s.h_small + 0.5f * pad;
    // The list ends one gap above the bottom row, which holds the reset button and the map voting
    // switch.
    const float lb = inner.y1 - s.rows.rh - pad;
    fill(s.painter, {inner.x0, lt, inner.x1, lb}, LIST_BLACK, "RotList");
    const float r = std::round(1.35f * s.h_body);
    const std::uint64_t v = visible_rows(lb - lt, r);
    l.rotation_visible = v;
    // Built anew on each draw, so a toggle or a move shows at once. The count can shrink when a
    // map that is not installed leaves the rotation, which is one reason why the scroll is limited
    // again below.
    const std::vector<RotationRow> rows = rotation_rows(l);
    const std::uint64_t n = rows.size();
    l.rotation_scroll = std::min(l.rotation_scroll, n > v ? n - v : 0);
    const float rx0 = inner.x0;
    const float rx1 = inner.x1 - 12.0f;
    const std::uint64_t end = std::min(saturating_add(l.rotation_scroll, v), n);
    for (std::uint64_t i = l.rotation_scroll; i < end; ++i)
        draw_rotation_row(s, rows[i], rx0, rx1, lt + static_cast<float>(i - l.rotation_scroll) * r, r);
    if (v < n)
        draw_scroll_bar(s, inner.x1, lt, lb, l.rotation_scroll, v, n, "RotTrack", "RotThumb");
    // The list may still show unticked maps here, so the message goes over its lowest part rather
    // than in place of the rows.
    if (l.choices.map_list.empty()) {
        constexpr std::string_view empty = "Empty: the game picks the first BH map.";
        gui::draw_text_aligned(s.painter, fit_font(s.painter, s.faces.body, empty, iw), empty,
                               {inner.x0, lb - 1.5f * s.h_body, inner.x1, lb}, 0, true, WARNING_AMBER, "RotEmpty");
    }
    const Rect bottom{inner.x0, inner.y1 - s.rows.rh, inner.x1, inner.y1};
    const float button_w = width_of(s.painter, s.faces.body, "BH's list") + s.rows.rh;
    gui::draw_button(s.painter, "rot.reset", {bottom.x0, bottom.y0, bottom.x0 + button_w, bottom.y1}, "BH's list",
                     gui::BUTTON_NORMAL);
    const float mx = bottom.x0 + button_w + pad;
    // Label and spin share what the button and its gap leave, 45 % to 55 %.
    const float label_w = 0.45f * (iw - button_w - pad);
    draw_label(s.painter, {mx, bottom.y0, mx + label_w, bottom.y1}, "Map voting",
               fit_font(s.painter, s.faces.body, "Map voting", label_w - 8.0f));
    draw_spin(s.painter, "map_vote", {mx + label_w, bottom.y0, inner.x1, bottom.y1},
              l.choices.map_vote ? "On" : "Off", true, s.faces.body);
}

void draw_map_box(Screen& s, float x0, float bottom)
{
    Launcher& l = s.launcher;
    const Rect inner = section_box(s.painter, {x0, s.ut, x0 + s.col_w, bottom}, "Map");
    const float iw = inner.x1 - inner.x0;
    // When joining, neither list is drawn, so their scroll positions and visible counts keep their
    // last values.
    if (l.choices.play == PlayMode::join) {
        gui::push_text(s.painter, s.faces.body, "Joining: the host's map is used.", inner, NOTE_GREY, "MapJoin");
        if (l.host_info) {
            std::string summary = l.host_info->second;
            // Each separator in the host's answer becomes the same mark that follows \"Host:\"
            // below. The search goes on from the replaced spot, and since every pass removes one
            // separator the loop ends.
            for (std::size_t at = 0; (at = summary.find(" - ", at)) != std::string::npos;)
                summary.replace(at, 3, "|");
            gui::push_text(s.painter, s.faces.body, "Host:|" + summary,
                           {inner.x0, inner.y0 + 2.0f * s.h_body, inner.x1, inner.y1}, WHITE, "HostAnswer");
        }
        return;
    }
    const float pad = s.rows.pad;
    const float tab_w = (iw - pad) / 2.0f;
    const Rect row0 = row_rect(inner, s.rows, 0);
    gui::draw_button(s.painter, "mapview:start", {inner.x0, row0.y0, inner.x0 + tab_w, row0.y1}, "Starting map",
                     l.show_rotation ? gui::BUTTON_NORMAL : gui::BUTTON_BRIGHT);
    gui::draw_button(s.painter, "mapview:rotation", {inner.x1 - tab_w, row0.y0, inner.x1, row0.y1},
                     fmt::format("Rotation ({})", l.choices.map_list.size()),
                     l.show_rotation ? gui::BUTTON_BRIGHT : gui::BUTTON_NORMAL);
    const float ly0 = inner.y0 + s.rows.rh + pad;
    if (l.show_rotation)
        draw_rotation_list(s, inner, ly0);
    else
        draw_start_list(s, inner, ly0);
}

// ---- the bottom bar

void draw_bottom_bar(Screen& s)
{
    const Launcher& l = s.launcher;
    const float pad = s.rows.pad;
    const float rh = s.rows.rh;
    const float ay = s.by + pad;
    // PLAY and QUIT share this width: three row heights or three times the word PLAY, whichever is
    // more. The field for extra arguments ends where the two buttons and their gaps begin.
    const float bw = std::max(3.0f * rh, 3.0f * width_of(s.painter, s.faces.body, "PLAY"));
    const float label_x1 = s.cx0 + 0.45f * s.col_w;
    draw_label(s.painter, {s.cx0, ay, label_x1, ay + rh}, "Extra arguments", s.faces.body);
    draw_field(s.painter, l, TextField::extra, {label_x1, ay, s.cx1 - 2.0f * bw - 2.0f * pad, ay + rh}, s.faces.body);
    gui::draw_button(s.painter, "quit", {s.cx1 - 2.0f * bw - pad, ay, s.cx1 - bw - pad, ay + rh}, "QUIT",
                     gui::BUTTON_NORMAL);
    // The problem found by play_problem disables and dims the button, and also serves as the
    // status text when there is no other.
    const std::optional<std::string> problem = play_problem(l);
    const Rect play{s.cx1 - bw, ay, s.cx1, ay + rh};
    gui::draw_button(s.painter, "launch", play, "PLAY", problem ? gui::BUTTON_DISABLED : gui::BUTTON_NORMAL);
    if (problem)
        fill(s.painter, play, DIMMER, "PlayDisabled");
    const float b0 = ay + s.rows.step;
    const float b1 = b0 + rh;
    // A status message hides the reason why PLAY is off, because both use the same line and the
    // status comes first.
    const std::string status = !l.status.empty() ? l.status : problem.value_or(std::string());
    if (!status.empty())
        gui::draw_text_aligned(s.painter, fit_font(s.painter, s.faces.body, status, s.cw), status,
                               {s.cx0, b0, s.cx1, b1}, 0, true, WARNING_AMBER, "Status");
    float help_y = b1 + 4.0f;
    // When no arguments can be built from the choices there is no preview, and the help line moves
    // up to just under the status line.
    if (const auto args = play_args(l.choices, *s.options)) {
        const std::string command = fmt::format("Command: havenrun {}", join_args(*args));
        float y = b1;
        for (const std::string& line : preview_lines(s.painter, s.faces.small, command, s.cw)) {
            // The half unit allows for rounding, so a line that ends exactly at the edge is not
            // lost.
            if (y + s.h_small > s.content_bottom + 0.5f)
                break;
            gui::draw_text_aligned(s.painter, s.faces.small, line, {s.cx0, y, s.cx1, y + s.h_small}, 0, false,
                                   NOTE_GREY, "Command");
            y += s.h_small;
        }
        help_y = y + 4.0f;
    }
    gui::draw_text_aligned(s.painter, fit_font(s.painter, s.faces.small, HELP_LINE, s.cw), HELP_LINE,
                           {s.cx0, help_y, s.cx1, help_y + s.h_small}, 0, true, NOTE_GREY, "Help");
}

// The line cut, whole characters at a time, until it and the ellipsis fit.
std::string cut_with_ellipsis(const GuiPainter& painter, std::string_view face, std::string_view line,
                              float max_width)
{
    std::string kept(line);
    while (!kept.empty() && width_of(painter, face, kept + std::string(ELLIPSIS)) > max_width) {
        std::size_t end = kept.size() - 1;
        // Bytes of the form 10xxxxxx continue a UTF-8 character, so the loop backs up to its first
        // byte. Dropping a two-byte letter removes both bytes and leaves no broken half. If
        // nothing fits, the result is the ellipsis alone, even when that is too wide.
        while (end > 0 && (static_cast<unsigned char>(kept[end]) & 0xC0u) == 0x80u)
            --end;
        kept.resize(end);
    }
    return kept + std::string(ELLIPSIS);
}

// The bottom bar holds the buttons' row, the status line, two lines of the
// command preview and the help line.
float bottom_bar_height(const Rows& rows, float h_small)
{
    // The second sum follows draw_bottom_bar step by step: two rows with their gaps, the small
    // lines and the 4 above the help line. With rh 30, pad 9 and small lines of 14 it gives 124
    // against 117 for the first, so the bar is 124 high.
    return std::max(3.0f * rows.rh + 3.0f * rows.pad,
                    2.0f * rows.rh + 2.0f * rows.pad + static_cast<float>(PREVIEW_LINES + 1) * h_small + 4.0f);
}

// The ladder index of a face; 11 for a face not in the ladder.
std::size_t ladder_index(std::string_view face)
{
    const auto& ladder = game::menus::FONT_LADDER;
    const auto found = std::ranges::find(ladder, face);
    return found == ladder.end() ? ladder.size() - 1 : static_cast<std::size_t>(found - ladder.begin());
}

} // namespace

std::vector<std::string> preview_lines(const GuiPainter& painter, std::string_view face, std::string_view text,
                                       float max_width)
{
    std::vector<std::string> lines = gui::wrap_text(painter, face, text, max_width);
    const bool cut = lines.size() > PREVIEW_LINES;
    lines.resize(std::min(lines.size(), PREVIEW_LINES));
    // The last kept line gets an ellipsis when lines were dropped, even if it is short, to show
    // that more follows. Any other line is cut only when it is too wide by itself, for instance a
    // long argument that could not be wrapped.
    for (std::size_t i = 0; i < lines.size(); ++i)
        if ((cut && i + 1 == lines.size()) || width_of(painter, face, lines[i]) > max_width)
            lines[i] = cut_with_ellipsis(painter, face, lines[i], max_width);
    return lines;
}

std::string_view field_name(TextField field)
{
    // The order has to follow the values of TextField, since the field is used directly as an
    // index. The names also end up in the focus ids.
    constexpr std::array<std::string_view, 4> names = {"port", "address", "name", "extra"};
    return names[static_cast<std::size_t>(field)];
}

Faces faces_for_width(float width)
{
    return {gui::font_for_size("", width), gui::font_for_size("VexSmallFont", width),
            gui::font_for_size("VexDefaultFont", width)};
}

Rows rows_for_line_height(float line_height)
{
    // A line height of 20 gives rows of 32, gaps of 10 and a step of 42. Rounding to whole numbers
    // keeps the rows evenly spaced.
    Rows rows;
    rows.rh = std::round(1.6f * line_height);
    rows.pad = std::round(0.3f * rows.rh);
    rows.step = rows.rh + rows.pad;
    return rows;
}

// Scales the rows so that rows_count of them plus the fixed height fit into room. Rows of 40 with
// gaps of 12 need 513 for nine rows and 45; with 400 of room the factor is about 0.76, giving 30
// and 9, or 396 in all. Rounding down keeps the sum within the room. The factor stops at 0.5, so
// in a very small window the box grows past its room instead of becoming unreadable.
Rows shrink_rows(const Rows& rows, float room, float rows_count, float fixed)
{
    if (room >= rows_count * rows.step + fixed)
        return rows;
    const float s = std::max((room - fixed) / (rows_count * rows.step), 0.5f);
    Rows out;
    out.rh = std::floor(rows.rh * s);
    out.pad = std::floor(s * rows.pad);
    out.step = out.rh + out.pad;
    return out;
}

std::string port_phrase(std::string_view port)
{
    // The phrase names two ports, so 65535 has no valid second one and falls back to the general
    // wording, as do empty text and text that is not a number. 5000 gives \"UDP ports 5000-5001
    // open\".
    const std::optional<std::uint64_t> value = text::read_unsigned(text::trim(port), 65535);
    if (value && *value <= 65534)
        return fmt::format("UDP ports {}-{} open", *value, *value + 1);
    return "UDP ports P and P+1 open";
}

// Tries the starting face and then each one nearer the start of the ladder, and returns the first
// that fits. A face that is not loaded has no width to compare, so it is accepted for any width
// that is not negative. If nothing fits, the first face is returned and the text may still be too
// wide.
std::string fit_font(const GuiPainter& painter, std::string_view start, std::string_view line, float max_width)
{
    const auto& ladder = game::menus::FONT_LADDER;
    // The index is unsigned, so it is tested before it is lowered; the body then runs from the
    // starting face down to 0 without wrapping.
    for (std::size_t i = ladder_index(start) + 1; i-- > 0;) {
        const std::string_view face = ladder[i];
        const bool fits = has_font(painter, face) ? width_of(painter, face, line) <= max_width : max_width >= 0.0f;
        if (fits)
            return std::string(face);
    }
    return std::string(ladder[0]);
}

// Fits every text by itself and keeps the lowest ladder place among them. An empty list gives back
// the starting face.
std::string common_font(const GuiPainter& painter, std::string_view start, std::span<const std::string_view> texts,
                        float max_width)
{
    std::size_t lowest = ladder_index(start);
    for (const std::string_view line : texts)
        lowest = std::min(lowest, ladder_index(fit_font(painter, start, line, max_width)));
    return std::string(game::menus::FONT_LADDER[lowest]);
}

void draw_label(GuiPainter& painter, const Rect& rect, std::string_view label, std::string_view face)
{
    // The 6 taken off the right keep the label clear of the control beside it; callers that fit a
    // label's face allow for a little more than this.
    gui::draw_text_aligned(painter, face, label, {rect.x0, rect.y0, rect.x1 - 6.0f, rect.y1}, 0, true, LABEL_GREY,
                           fmt::format("Label.{}", label));
}

void draw_field(GuiPainter& painter, const Launcher& launcher, TextField field, const Rect& rect,
                std::string_view face)
{
    const std::string_view name = field_name(field);
    const bool focused = launcher.focus == field;
    fill(painter, rect, focused ? FOCUS_RED : LIST_BLACK, fmt::format("Field.{}", name));
    gui::draw_nine_slice(painter, FIELD_BORDER, rect, focused ? WHITE : rgba(255, 255, 255, 120),
                         fmt::format("Field.{}.Border", name));
    const Choices& c = launcher.choices;
    const std::string& value = field == TextField::port      ? c.port
                               : field == TextField::address ? c.address
                               : field == TextField::name    ? c.name
                                                             : c.extra;
    // The underscore stands for the caret and is added only to the shown copy, so it counts
    // towards the width but never enters the value.
    std::string shown = focused ? value + "_" : value;
    const Rect inset{rect.x0 + 8.0f, rect.y0, rect.x1 - 8.0f, rect.y1};
    const float room = rect.x1 - rect.x0 - 16.0f;
    // The hint shows only while the name is empty and not being edited, so it does not run into
    // the caret.
    if (field == TextField::name && !focused && value.empty()) {
        constexpr std::string_view hint = "(BH's default)";
        gui::draw_text_aligned(painter, fit_font(painter, face, hint, room), hint, inset, 0, true, NOTE_GREY,
                               "Field.name.Hint");
    }
    // The front goes first, a whole character at a time, so the end and the caret stay in view.
    std::size_t front = 0;
    // Without a font there is nothing to measure: the whole text is kept, or dropped when the
    // field has no room at all.
    if (!has_font(painter, face)) {
        front = room >= 0.0f ? 0 : shown.size();
    } else {
        // The width is a sum over the characters, so each one dropped takes its own share off.
        float width = width_of(painter, face, shown);
        // With a text 130 wide, room for 100 and characters of 10, three are dropped from the
        // front.
        while (front < shown.size() && width > room) {
            char32_t code = 0;
            const std::size_t decoded = text::decode_utf8(shown, front, code);
            // Bytes that do not decode count as one, so the loop moves on even through broken
            // text.
            const std::size_t length = decoded == 0 ? 1 : decoded;
            width -= width_of(painter, face, std::string_view(shown).substr(front, length));
            front += length;
        }
    }
    gui::draw_text_aligned(painter, face, std::string_view(shown).substr(front), inset, 0, true, WHITE,
                           fmt::format("Field.{}.Text", name));
    gui::push_label(painter, fmt::format("focus:{}", name), rect);
}

// Draws two square buttons, as wide as the row is high, with the value between them. The ids end
// in the step to take, -1 or 1, after the setting's key. A disabled spin keeps the same ids and
// only changes its state and colour.
void draw_spin(GuiPainter& painter, std::string_view key, const Rect& rect, std::string_view value, bool enabled,
               std::string_view face)
{
    const float h = rect.y1 - rect.y0;
    const std::uint8_t state = enabled ? gui::BUTTON_NORMAL : gui::BUTTON_DISABLED;
    gui::draw_button(painter, fmt::format("spin:{}:-1", key), {rect.x0, rect.y0, rect.x0 + h, rect.y1}, "<", state);
    gui::draw_button(painter, fmt::format("spin:{}:1", key), {rect.x1 - h, rect.y0, rect.x1, rect.y1}, ">", state);
    const Rect box{rect.x0 + h + 2.0f, rect.y0, rect.x1 - h - 2.0f, rect.y1};
    fill(painter, box, LIST_BLACK, fmt::format("Spin.{}", key));
    gui::draw_text_aligned(painter, fit_font(painter, face, value, box.x1 - box.x0 - 8.0f), value, box, 1, true,
                           enabled ? WHITE : NOTE_GREY, fmt::format("Spin.{}.Value", key));
}

void draw_launcher(GuiPainter& painter, Launcher& launcher)
{
    // The temporary options live until the call returns, which is long enough because the Screen
    // that points to them is local to that call.
    draw_launcher(painter, launcher, Options{});
}

void draw_launcher(GuiPainter& painter, Launcher& launcher, const Options& options)
{
    // A full screen comes near the pool's size: one allocation instead of a dozen.
    painter.quads.reserve(gui::MENU_POOL_SIZE);
    // The order from here on matters: the window's width picks the faces, the body face's line
    // height sets the rows, and the rows set the height of the bottom bar and with it the space
    // left for the boxes.
    Screen s{painter, launcher, faces_for_width(gui::screen_width(painter)), {}};
    s.w = gui::screen_width(painter);
    s.h = gui::screen_height(painter);
    s.h_body = gui::font_line_height(painter, s.faces.body);
    s.h_small = gui::font_line_height(painter, s.faces.small);
    s.rows = rows_for_line_height(s.h_body);
    s.options = &options;
    const float pad = s.rows.pad;
    const float title_bottom = 0.02f * s.h + gui::font_line_height(painter, s.faces.title) + 8.0f;
    gui::draw_nine_slice(painter, FRAME_BORDER, {0.02f * s.w, title_bottom, 0.98f * s.w, 0.98f * s.h}, WHITE, "Frame");
    const Rect title_bar{0.02f * s.w, 0.02f * s.h, 0.98f * s.w, title_bottom};
    gui::draw_nine_slice(painter, TITLE_BAR, title_bar, WHITE, "TitleBar");
    gui::draw_text_aligned(painter, s.faces.title, "Havenrun", title_bar, 1, true, TITLE_GREY, "Title");
    s.cx0 = 0.035f * s.w;
    s.cx1 = 0.965f * s.w;
    s.cw = 0.93f * s.w;
    const float content_top = title_bottom + pad;
    s.content_bottom = 0.98f * s.h - pad;
    // The highest point at which the bottom bar can start and still fit into the frame.
    const float e = s.content_bottom - bottom_bar_height(s.rows, s.h_small);
    // In a very low window the bar would start above the top of the content. Taking the smaller
    // value as the top and the larger as the bottom keeps the boxes' height from turning negative.
    s.ut = std::min(content_top, e);
    s.by = std::max(content_top, e);
    s.col_w = (s.cw - 2.0f * pad) / 3.0f;
    // Each column is finished from the edge its first box returns: the Player box hangs below
    // Play, and the Map box ends above Graphics, which is why Graphics is drawn first.
    const float play_bottom = draw_play_box(s, column_x(s, 0));
    draw_player_box(s, column_x(s, 0), play_bottom + pad);
    const float graphics_top = draw_graphics_box(s, column_x(s, 1));
    draw_map_box(s, column_x(s, 1), graphics_top - pad);
    draw_column_two(s, column_x(s, 2));
    draw_bottom_bar(s);
}

} // namespace launcher::draw

namespace launcher {

// Leaves early when the GUI is not ready or there is no single primary window, and then the hit
// areas and quads of the last drawn frame stay in place.
void paint(core::Res<game::menus::gui::Gui> gui, core::ResMut<Launcher> launcher,
           core::Query<const render::gpu::WindowState&, core::With<render::gpu::PrimaryWindow>> windows,
           core::ResMut<Hits> hits, core::Res<Options> options, SlotQuery slots, core::Local<std::size_t> shown)
{
    if (!gui->ready)
        return;
    const render::gpu::WindowState* window = windows.single();
    if (!window)
        return;
    game::menus::gui::GuiPainter painter = game::menus::gui::build_painter(*gui, *window);
    draw::draw_launcher(painter, *launcher, *options);
    // Replaces the old hit areas as a whole, so clicks are matched against what this frame shows.
    // They are moved out of the painter, which needs only its quads after this.
    hits->boxes = std::move(painter.hits);
    game::menus::gui::realize_draw_list(painter.quads, *gui, slots, *shown);
}

} // namespace launcher

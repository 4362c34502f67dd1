#pragma once
// The launcher screen, drawn from nothing every frame in the served game's
// menu textures and bitmap fonts: title bar, frame, the Play, Player, Map and
// settings boxes and the bottom bar. Every clickable element leaves a hit box
// whose id is the action the input performs on it.
#include "core/app.hpp"
#include "game/menus/gui.hpp"
#include "launcher/state.hpp"
#include "render/gpu/components.hpp"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace launcher {

struct Options;

// The hit boxes of the last painted frame, in drawing order: the input takes
// the last one that holds the cursor.
struct Hits {
    std::vector<game::menus::gui::GuiHit> boxes;
};

namespace draw {

using game::menus::gui::GuiPainter;
using game::menus::gui::Rect;

using game::menus::gui::rgba;
inline constexpr std::uint32_t WHITE = rgba(255, 255, 255, 255);
inline constexpr std::uint32_t TITLE_GREY = rgba(225, 225, 225, 255);
inline constexpr std::uint32_t LABEL_GREY = rgba(200, 200, 200, 255);
inline constexpr std::uint32_t NOTE_GREY = rgba(140, 140, 140, 255);
inline constexpr std::uint32_t WARNING_AMBER = rgba(255, 200, 80, 255);
inline constexpr std::uint32_t LIST_BLACK = rgba(0, 0, 0, 170);
inline constexpr std::uint32_t FOCUS_RED = rgba(60, 20, 20, 220);
inline constexpr std::uint32_t CHOSEN_RED = rgba(150, 20, 20, 230);
inline constexpr std::uint32_t HOVER_WHITE = rgba(255, 255, 255, 40);
inline constexpr std::uint32_t DIMMER = rgba(0, 0, 0, 140);

// The name of a field in hit ids and log fields.
std::string_view field_name(TextField field);

// The body, small and title faces for a window width.
struct Faces {
    std::string body;
    std::string small;
    std::string title;
};
Faces faces_for_width(float width);

// Row height, gap and their sum.
struct Rows {
    float rh = 0.0f;
    float pad = 0.0f;
    float step = 0.0f;
};
// The rows of a body font line height.
Rows rows_for_line_height(float line_height);
// Rows for `rows_count` rows plus `fixed` pixels of box edges in `room`:
// unchanged when they fit, else scaled down (whole pixels), to half size at least.
Rows shrink_rows(const Rows& rows, float room, float rows_count, float fixed);

// "UDP ports P-P+1 open" for a port text that reads as 0 to 65534, else the
// literal "UDP ports P and P+1 open".
std::string port_phrase(std::string_view port);

// The largest ladder face from `start` down whose width of `text` is at most
// `max_width`; the smallest face when none fits.
std::string fit_font(const GuiPainter& painter, std::string_view start, std::string_view text, float max_width);
// The smallest of the faces `fit_font` gives each text.
std::string common_font(const GuiPainter& painter, std::string_view start, std::span<const std::string_view> texts,
                        float max_width);

void draw_label(GuiPainter& painter, const Rect& rect, std::string_view text, std::string_view face);
void draw_field(GuiPainter& painter, const Launcher& launcher, TextField field, const Rect& rect,
                std::string_view face);
void draw_spin(GuiPainter& painter, std::string_view key, const Rect& rect, std::string_view value, bool enabled,
               std::string_view face);

// The command preview's lines: the text wrapped to `max_width`, at most two
// lines; the second ends in "..." when more would follow, and so does a line
// of one word wider than the width.
std::vector<std::string> preview_lines(const GuiPainter& painter, std::string_view face, std::string_view text,
                                       float max_width);

// The whole screen into the painter; stores the lists' visible rows and
// clamped scrolls in `launcher`. The command preview shows what PLAY runs
// with the launcher's `options` (none: the default options).
void draw_launcher(GuiPainter& painter, Launcher& launcher, const Options& options);
void draw_launcher(GuiPainter& painter, Launcher& launcher);

} // namespace draw

using SlotQuery = core::Query<const game::menus::gui::MenuSlot&, core::Mut<render::gpu::UiNode>,
                              core::Mut<render::gpu::UiImage>, core::Mut<render::gpu::Visibility>>;

// The post-update system: once the Gui is ready and exactly one primary
// window exists, draws the screen, keeps its hit boxes and shows it on the pool.
void paint(core::Res<game::menus::gui::Gui> gui, core::ResMut<Launcher> launcher,
           core::Query<const render::gpu::WindowState&, core::With<render::gpu::PrimaryWindow>> windows,
           core::ResMut<Hits> hits, core::Res<Options> options, SlotQuery slots, core::Local<std::size_t> shown);

} // namespace launcher

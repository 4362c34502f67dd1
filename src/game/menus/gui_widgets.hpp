#pragma once
// The widgets every page is built of, drawn with the served game's menu
// textures: nine-slice boxes, whole pictures, buttons, sliders, captioned
// boxes, titled frames and perk rows; and the served layout records that
// place them. Clickable widgets add a hit box named by their label.
#include "game/menus/gui.hpp"
#include "game/menus/menu_textures.hpp"

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace game::menus::gui {

// Button states.
inline constexpr std::uint8_t BUTTON_NORMAL = 0;      // highlighted under the cursor
inline constexpr std::uint8_t BUTTON_HIGHLIGHTED = 1;
inline constexpr std::uint8_t BUTTON_BRIGHT = 2;      // highlighted, white caption
inline constexpr std::uint8_t BUTTON_DISABLED = 3;    // no hit box

inline constexpr std::uint32_t BLACK = 0xFF000000u;
inline constexpr std::uint32_t CAPTION_GREY = 0xC8C8C8C8u;
inline constexpr std::uint32_t TEXT_GREY = 0xFFE1E1E1u;

// A perk's served class and its icon.
struct PerkLook {
    std::string_view perk_class;
    std::string_view icon;
};

// The look of perk 0 to 6; none for any other index (a lobby record from
// another machine may carry one), which then shows as no perk.
std::optional<PerkLook> perk_look(std::uint8_t perk);

// A served GUI number by property path (ASCII case ignored), or `fallback`.
float class_value(const Gui& gui, std::string_view key, float fallback);

// A copy of the widget's record, or an empty one (zeros, no colour, left).
WidgetLayout layout_record(const Gui& gui, std::string_view widget);

// The record's rectangle in `parent`: values of magnitude at most 1 are
// fractions of the parent's size, larger ones pixels.
Rect resolve_layout(const WidgetLayout& layout, const Rect& parent);

// layout_record then resolve_layout.
Rect layout_rect(const Gui& gui, std::string_view widget, const Rect& parent);

// The painter's picture of a path; none without a Gui.
std::optional<std::uint64_t> painter_texture(const GuiPainter& painter, std::string_view path);

// The painter's screen width in physical pixels.
float screen_width(const GuiPainter& painter);
float screen_height(const GuiPainter& painter);

// Whether the painter's cursor lies in the rectangle, edges included.
bool cursor_in(const GuiPainter& painter, const Rect& rect);

// The texture cut into nine cells: corners keep their texel size (halved
// when the box is smaller than two corners), the middle cells stretch a
// one-texel band about the texture's centre lines. Labels end in "[rc]".
void draw_nine_slice(GuiPainter& painter, std::optional<std::uint64_t> texture, const Rect& rect,
                     std::uint32_t color, std::string_view label);
void draw_nine_slice(GuiPainter& painter, std::string_view path, const Rect& rect, std::uint32_t color,
                     std::string_view label);

// The whole texture stretched over the rectangle.
void draw_texture(GuiPainter& painter, std::optional<std::uint64_t> texture, const Rect& rect, std::uint32_t color,
                  std::string_view label);
void draw_texture(GuiPainter& painter, std::string_view path, const Rect& rect, std::uint32_t color,
                  std::string_view label);

// A box with a centred caption in the ladder font; the label is its hit id.
void draw_button(GuiPainter& painter, std::string_view label, const Rect& rect, std::string_view caption,
                 std::uint8_t state);

// Bar, fill up to the knob's centre and knob for a value clamped to 0..1.
void draw_slider(GuiPainter& painter, std::string_view label, const Rect& rect, float value, bool active);

// A bordered box (thin or medium) with its caption at the top left.
void draw_caption_box(GuiPainter& painter, const Rect& rect, std::string_view caption, bool thin,
                      std::string_view label);

// A thin-bordered frame with its title centred at the top.
void draw_titled_frame(GuiPainter& painter, const Rect& rect, std::string_view title, std::string_view label);

// One perk row: icon box, name bar, icon, name, "Lv N" and an empty
// progress frame below (or above) the texts.
struct PerkRow {
    float x = 0, y = 0, width = 0, height = 0;
    std::uint8_t perk = 0;
    int level = 0;
    std::string_view name;
    bool selected = false;
    bool hovered = false;
    bool progress_frame_lower = false;
};
void draw_perk_row(GuiPainter& painter, const PerkRow& row);

// The seven perk rows stacked in the rectangle, each with the hit id
// prefix + ":" + its index.
void draw_perk_list(GuiPainter& painter, const Rect& rect, const std::array<std::string, 7>& names,
                    std::uint8_t selected, int level, std::string_view hit_prefix);

} // namespace game::menus::gui

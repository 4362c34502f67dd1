#pragma once
// The new-style buy menu's page: a dark full-window page with the title bar
// (wave line, perk tabs, money, carry bar), the gear, shop and details columns
// and a footer with the status and the keys, drawn from nothing every frame on
// the menus' painter. The click targets it registers become the next frame's
// `NuMenu::hits`.
#include <cstdint>
#include <string>
#include <string_view>

#include "game/buy_menu.hpp"
#include "game/buy_menu/page_draw.hpp"
#include "game/menus/gui.hpp"
#include "game/menus/gui_text.hpp"
#include "game/menus/under_page.hpp"
#include "game/numenu/numenu.hpp"

namespace game::numenu {

// Colours of the page, packed for the painter.
using menus::gui::rgba;
namespace colour {
inline constexpr std::uint32_t BACKDROP = rgba(6, 5, 5, 228);
inline constexpr std::uint32_t PANEL = rgba(20, 16, 15, 235);
inline constexpr std::uint32_t DARK_RED = rgba(70, 22, 18, 255);
inline constexpr std::uint32_t ACCENT = rgba(150, 26, 20, 255);
inline constexpr std::uint32_t ALARM = rgba(225, 60, 48, 255);
inline constexpr std::uint32_t SELECTION = rgba(105, 22, 17, 230);
inline constexpr std::uint32_t HOVER = rgba(48, 36, 32, 230);
inline constexpr std::uint32_t BRIGHT = rgba(230, 220, 200, 255);
inline constexpr std::uint32_t GREY = rgba(135, 125, 115, 255);
inline constexpr std::uint32_t DIM = rgba(90, 82, 76, 255);
inline constexpr std::uint32_t GOLD = rgba(230, 190, 95, 255);
inline constexpr std::uint32_t GREEN = rgba(125, 200, 95, 255);
inline constexpr std::uint32_t AMBER = rgba(235, 165, 45, 255);
inline constexpr std::uint32_t BAR = rgba(44, 37, 34, 255);
inline constexpr std::uint32_t TICK = rgba(10, 8, 8, 160);
inline constexpr std::uint32_t ARMOUR_BLUE = rgba(110, 150, 200, 255);
inline constexpr std::uint32_t STAT = rgba(175, 160, 140, 255);
} // namespace colour

// The sizes of one frame, from the window height.
struct PageSizes {
    float w = 0.0f, h = 0.0f;
    float s = 1.0f, pad = 8.0f, gap = 10.0f;
    std::string_view a, b, c, d; // small, body, heading and large font
    float ha = 0.0f, hb = 0.0f, hc = 0.0f, hd = 0.0f;
    float r = 0.0f;      // row unit
    float button = 0.0f; // button height
};
PageSizes page_sizes(const menus::gui::GuiPainter& painter);

// The whole page, once a frame while the menu is open in the new style; only
// the menu state is written.
void layout(menus::gui::GuiPainter& painter, NuMenu& nu, const buy_menu::BuyMenuDraw& draw);

// ---- the drawing steps every column uses

void draw_panel(menus::gui::GuiPainter& painter, const menus::gui::Rect& rect, std::string_view item);
void draw_key_button(menus::gui::GuiPainter& painter, std::string_view id, const menus::gui::Rect& rect,
                     std::string_view caption, std::string_view key, bool enabled, bool primary,
                     std::string_view caption_font, std::string_view key_font);
// The text, or as much of it as fits with ".." after it.
std::string fit_text(const menus::gui::Gui& gui, std::string_view font, std::string_view text, float width);

// A plain rectangle in a colour (nothing without the white picture).
void fill(menus::gui::GuiPainter& painter, const menus::gui::Rect& rect, std::uint32_t colour, std::string_view item);
// One line of text with its pen at (x, y); nothing when the font is missing.
void text_at(menus::gui::GuiPainter& painter, std::string_view font, std::string_view text, float x, float y,
             std::uint32_t colour, std::string_view item);
float text_width(const menus::gui::GuiPainter& painter, std::string_view font, std::string_view text);
bool pointer_in(const menus::gui::GuiPainter& painter, const menus::gui::Rect& rect);
// A picture over a square with its own texture coordinates, white at `alpha`.
void draw_icon(menus::gui::GuiPainter& painter, std::string_view path, const menus::gui::Rect& rect,
               std::uint32_t alpha, std::string_view item);
// A column's panel, heading and underline; returns the top of its content.
float draw_column_head(menus::gui::GuiPainter& painter, const PageSizes& sizes, const menus::gui::Rect& column,
                       std::string_view heading, std::string_view item, std::uint32_t text_colour,
                       std::uint32_t underline);

// "7.5 kg", "15 kg".
std::string kg(float weight);
// "£120".
std::string money(std::int32_t amount);

// ---- the columns

// Everything the columns read besides the painter.
struct ColumnInputs {
    NuMenu& nu;
    const buy_menu::BuyMenuDraw& shop; // its catalogue and inventory never null
    const buy_menu::ShopView& view;
    buy_menu::PerkChoice perk;
    float dosh = 0.0f;
    float armour = 0.0f;
};

void draw_gear_column(menus::gui::GuiPainter& painter, const PageSizes& sizes, const menus::gui::Rect& column,
                      const ColumnInputs& in);
// Returns the number of visible list rows.
std::size_t draw_shop_column(menus::gui::GuiPainter& painter, const PageSizes& sizes, const menus::gui::Rect& column,
                             const ColumnInputs& in);
void draw_details(menus::gui::GuiPainter& painter, const PageSizes& sizes, const menus::gui::Rect& inner,
                  const ColumnInputs& in);

// The catalogue item of each row, in row order.
std::vector<const buy_menu::ShopItem*> row_items(const std::vector<buy_menu::ShopViewRow>& rows,
                                                 const buy_menu::ShopCatalogue& catalogue);

// ---- the frame's system

// Draws the page into the menus' under-page list while the menu is open in the
// new style (and clears that list otherwise), before the menus draw their pages.
void draw(std::optional<core::Res<menus::gui::Gui>> gui, core::Res<buy_menu::BuyMenu> menu, core::ResMut<NuMenu> nu,
          buy_menu::PageSources sources,
          core::Query<const render::gpu::WindowState&, core::With<render::gpu::PrimaryWindow>> windows,
          std::optional<core::ResMut<menus::gui::UnderPage>> under);

} // namespace game::numenu

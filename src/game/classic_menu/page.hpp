#pragma once
// The classic buy menu's page: the served game's trader window placed from
// its own widgets, drawn with its menu textures and fonts every frame on the
// menus' painter. The click targets it registers become the next frame's
// `ClassicMenu::hits`.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "game/buy_menu/page_draw.hpp"
#include "game/classic_menu/classic_menu.hpp"
#include "game/menus/gui.hpp"
#include "game/menus/under_page.hpp"
#include "world/map.hpp"

namespace game::classic_menu {

using menus::gui::rgba;
namespace colour {
inline constexpr std::uint32_t TEXT = rgba(175, 176, 158, 255);
inline constexpr std::uint32_t WHITE = rgba(255, 255, 255, 255);
inline constexpr std::uint32_t BLACK = rgba(0, 0, 0, 255);
inline constexpr std::uint32_t GREY = rgba(128, 128, 128, 255);
inline constexpr std::uint32_t BACKGROUND = rgba(20, 20, 20, 255);
inline constexpr std::uint32_t SCROLL_ZONE = rgba(32, 33, 35, 255);
inline constexpr std::uint32_t DIMMED = rgba(255, 255, 255, 64);
inline constexpr std::uint32_t FADED = rgba(255, 255, 255, 95);
inline constexpr std::uint32_t RED = rgba(255, 0, 0, 255);
inline constexpr std::uint32_t ORANGE = rgba(255, 128, 0, 255);
} // namespace colour

// The page's named rectangles, in the order they were placed.
struct Panels {
    std::vector<std::pair<std::string, menus::gui::Rect>> entries;
    void add(std::string name, const menus::gui::Rect& rect) { entries.emplace_back(std::move(name), rect); }
    // The first entry of that name; the zero rectangle for none.
    menus::gui::Rect operator[](std::string_view name) const;
};

struct Fonts {
    std::string small;
    std::string menu;
};

// The icon of perk 0 to 6; the no-perk icon for any other value.
std::string_view perk_icon(std::uint64_t perk);

// The trader clock: "00:09", "01:15", "010:05"; a negative count reads "00:00".
std::string trader_clock(std::int32_t seconds);

// The whole page, once a frame while the menu is open in the classic style;
// only the menu state is written.
void layout(menus::gui::GuiPainter& painter, ClassicMenu& menu, const buy_menu::BuyMenuDraw& draw);

void draw_widget_text(menus::gui::GuiPainter& painter, std::string_view widget, const menus::gui::Rect& rect,
                      std::string_view text, std::optional<std::uint32_t> colour = std::nullopt);
void draw_tab_button(menus::gui::GuiPainter& painter, std::string_view id, const menus::gui::Rect& rect,
                     std::string_view caption, bool enabled, std::string_view font);

// ---- the two lists
void draw_inventory_list(menus::gui::GuiPainter& painter, const Panels& panels, const Fonts& fonts,
                         const ClassicRows& rows, const ClassicMenu& menu);
void draw_sale_list(menus::gui::GuiPainter& painter, const Panels& panels, const Fonts& fonts, const ClassicRows& rows,
                    ClassicMenu& menu);
float inventory_row_height(const Panels& panels);
float sale_row_height(const Panels& panels);

// ---- the selected item and the weight bar
void draw_item_info(menus::gui::GuiPainter& painter, const Panels& panels, const Fonts& fonts, const ClassicRows& rows,
                    const ClassicMenu& menu);

struct PieceCursor {
    float x = 0.0f; // fraction of the window width
    float top = 0.0f;
    float width = 0.0f;
    float height = 0.0f;
    float pitch = 0.0f;
};
void draw_weight_pieces(PieceCursor& cursor, menus::gui::GuiPainter& painter, std::int64_t pieces,
                        std::uint32_t colour, std::string_view label);
void draw_weight_bar(menus::gui::GuiPainter& painter, const Panels& panels, const Fonts& fonts,
                     const ClassicRows& rows, const ClassicMenu& menu);

// The frame's system: draws the page into the menus' under-page list while the
// menu is open in the classic style, after the new-style menu's system.
void draw(std::optional<core::Res<menus::gui::Gui>> gui, core::Res<buy_menu::BuyMenu> menu,
          core::ResMut<ClassicMenu> cm, buy_menu::PageSources sources,
          core::Query<const render::gpu::WindowState&, core::With<render::gpu::PrimaryWindow>> windows,
          std::optional<core::ResMut<menus::gui::UnderPage>> under);

// The catalogue's pictures the GUI has not loaded, and the map-load system
// that adds them to its texture table (logs "classic_menu_pictures").
std::vector<std::string> missing_pictures(const menus::gui::Gui& gui, const buy_menu::ShopCatalogue& catalogue);
void add_map_pictures(std::optional<core::ResMut<menus::gui::Gui>> gui,
                      std::optional<core::Res<buy_menu::ShopCatalogue>> catalogue,
                      std::optional<core::Res<world::map::MapRequest>> request,
                      std::optional<core::ResMut<core::Assets<render::gpu::Image>>> images);

} // namespace game::classic_menu

#pragma once
// A synthetic GUI for the widget and page tests: every menu picture under its
// path, one block font under the twelve ladder names, a white picture, and
// served layout records of the lobby, profile and character-select pages
// placed on whole pixels of a 1280 x 720 screen.
#include "game/menus/gui.hpp"
#include "game/menus/menu_data.hpp"

#include <functional>
#include <string>
#include <vector>
#include <string_view>

namespace gui_fixture {

using game::menus::gui::Gui;

// Glyphs 33 to 126 are 6 x 10 blocks at texels (0, 0)-(6, 10) of page 0; the
// space is 3 wide at (6, 0), where the page is clear; kerning 1.
pkg_assets::texture::Font block_font();

// The picture of a path: its engine image (none for quad-only tests) and size.
using PictureOf = std::function<game::menus::gui::GuiTexture(std::string_view path)>;

// Adds a picture under `path`; its index.
std::uint64_t add_picture(Gui& gui, std::string_view path, const game::menus::gui::GuiTexture& texture);

// A ready Gui: the 21 menu pictures, the seven perk icons, the character
// portraits "Portraits.A" ... , "InterfaceArt_tex.Menu.changeme_texture", a
// white picture, the font page "Fonts.Page" (12 x 10) and the ladder fonts.
// `picture` gives each picture; by default 32 x 32 without an image.
Gui synthetic_gui(const PictureOf& picture = {});

// The served records of the three pages (see the .cpp for their places).
void add_page_layouts(Gui& gui);

// Perk names "Perk0" ... "Perk6", effect texts "P<perk>L<level>", two
// requirements for perk 6; `characters` characters "Char0" ... with the
// portraits "Portraits.Char0" ... ; a biography for Char0 only; map texts.
game::menus::MenuData menu_data(std::size_t characters);

// The hit ids of a frame, in order.
std::vector<std::string> hit_ids(const game::menus::gui::GuiPainter& painter);

// The smallest rectangle around the quads whose label starts with `prefix`.
game::menus::gui::Rect extent(const game::menus::gui::GuiPainter& painter, std::string_view prefix);

// The window the painter of the tests takes.
render::gpu::WindowState window_of(std::uint32_t width, std::uint32_t height, std::optional<glm::dvec2> cursor = {});

} // namespace gui_fixture

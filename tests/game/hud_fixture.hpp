#pragma once
// A HUD built in code for the drawing tests: pictures without images (their
// sizes only), the widgets the frame draws, both digit sets, block fonts in
// every size slot and a 1 x 1 white picture.
#include "game/hud_draw.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace hud_fixture {

// Picture indices of the fixture.
inline constexpr std::uint64_t BOX = 0, DIGITS = 1, BIG_DIGITS = 2, WHITE = 3, CIRCLE = 4, BAR_BG = 5, ICON = 6,
                               PERK = 7, PERK_GOLD = 8, STAR = 9, STAR_GOLD = 10, SPLASH = 11;

// Every code point from 32 to 126 a glyph `width` wide and 10 high on page 0.
game::menus::gui::GuiFont block_font(std::int32_t width = 8);

game::hud::Hud hud();

game::menus::gui::GuiPainter painter(std::uint32_t width, std::uint32_t height, float scale = 1.0f);

// The labels of the quads, with glyph quads ("Label'x'") folded into one entry per run.
std::vector<std::string> groups(const game::menus::gui::GuiPainter& painter);
// The quads whose label starts with `prefix`.
std::vector<game::menus::gui::GuiQuad> quads_of(const game::menus::gui::GuiPainter& painter, std::string_view prefix);

} // namespace hud_fixture

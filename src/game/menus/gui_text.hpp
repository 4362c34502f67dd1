#pragma once
// Text in the served game's bitmap fonts: one quad per glyph, the pen at the
// glyph's top-left corner (there is no baseline), advancing by the glyph's
// width plus the font's kerning. Texts are UTF-8; a byte that starts no
// well-formed sequence counts as one character without a glyph.
#include "game/menus/gui.hpp"

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace game::hud {

// Appends the glyph quads of one line at pen (x, y), physical pixels; each
// quad's label is `label` and the character in apostrophes. Characters without
// a glyph draw nothing and do not move the pen; glyphs of a page without a
// picture move it but draw nothing.
void draw_text(menus::gui::GuiPainter& painter, const menus::gui::GuiFont& font, std::string_view text, float x,
               float y, float scale, std::uint32_t color, std::string_view label);

// Width (every glyph's advance, the last one's kerning included) and height
// (the tallest glyph) of a line; 0 x 0 without glyphs.
std::pair<float, float> measure_text(const menus::gui::GuiFont& font, std::string_view text, float scale);

} // namespace game::hud

namespace game::menus::gui {

// The cached font of a path (ASCII case ignored), or null.
const GuiFont* find_font(const Gui& gui, std::string_view path);

// The ladder font ("QVFonts.QVBtsrmVr" and a size) for a served font name at
// this screen width in physical pixels.
std::string font_for_size(std::string_view served_font, float screen_width);

// The tallest of the glyphs of "W", "q", "g" and "|" the font has; 0 without.
float font_line_height(const GuiPainter& painter, std::string_view font_path);

// One line in a box: alignment 0 left, 1 centred, else right; centred
// vertically on request; placed on whole pixels.
void draw_text_aligned(GuiPainter& painter, std::string_view font_path, std::string_view text, const Rect& box,
                       std::uint8_t align, bool center_vertically, std::uint32_t color, std::string_view label);

// Lines of at most `max_width` (a single wider word stands alone): "|" ends a
// line, single spaces separate words.
std::vector<std::string> wrap_text(const GuiPainter& painter, std::string_view font_path, std::string_view text,
                                   float max_width);

// The wrapped text from the box's top, as many whole lines as fit.
void push_text(GuiPainter& painter, std::string_view font_path, std::string_view text, const Rect& box,
               std::uint32_t color, std::string_view label);

// Calls `glyph` with each character's glyph (none when the font lacks it) and
// its UTF-8 bytes, in text order.
template <class F>
void for_each_glyph(const pkg_assets::texture::Font& font, std::string_view text, F&& glyph);

} // namespace game::menus::gui

#include <pkg_assets/text_read.hpp>

template <class F>
void game::menus::gui::for_each_glyph(const pkg_assets::texture::Font& font, std::string_view text, F&& glyph)
{
    for (std::size_t at = 0; at < text.size();) {
        char32_t code = 0;
        std::size_t length = pkg_assets::text::decode_utf8(text, at, code);
        if (length == 0) {
            glyph(std::optional<pkg_assets::texture::FontGlyph>{}, text.substr(at, 1));
            ++at;
            continue;
        }
        glyph(pkg_assets::texture::font_glyph(font, static_cast<std::uint32_t>(code)), text.substr(at, length));
        at += length;
    }
}

/*
 * Lays out and draws text as glyph quads, and picks the font for a screen width. draw_text and
 * measure_text walk a line with for_each_glyph and must advance by the same rule, since alignment
 * and wrapping trust the measured width. push_text joins the parts: wrap_text splits the text
 * using measured widths, font_line_height gives the line step, and draw_text adds each line's
 * quads. A font that can't be found draws nothing and measures as zero.
 */
#include "game/menus/gui_text.hpp"

#include <pkg_assets/text_read.hpp>

#include <algorithm>
#include <array>
#include <cmath>

namespace game::hud {

void draw_text(menus::gui::GuiPainter& painter, const menus::gui::GuiFont& font, std::string_view text, float x,
               float y, float scale, std::uint32_t color, std::string_view label)
{
    // Kept outside the lambda so that its buffer is reused from glyph to glyph.
    std::string name;
    menus::gui::for_each_glyph(font.font, text, [&](const auto& glyph, std::string_view character) {
        if (!glyph)
            return;
        const float w = static_cast<float>(glyph->u_size);
        const float h = static_cast<float>(glyph->v_size);
        // A glyph may name a page outside the list or one without a picture; it is then skipped,
        // but the advance below still runs so that later glyphs keep their places.
        if (glyph->texture_index < font.pages.size() && font.pages[glyph->texture_index]) {
            const float u = static_cast<float>(glyph->start_u);
            const float v = static_cast<float>(glyph->start_v);
            name.assign(label).append("'").append(character).append("'");
            menus::gui::push_draw_item(painter, *font.pages[glyph->texture_index],
                                       menus::gui::rect_from_corners(u, v, u + w, v + h),
                                       menus::gui::rect_from_corners(x, y, x + w * scale, y + h * scale), color,
                                       name);
        }
        // x is the by-value parameter used as the pen. Kerning is scaled too: a glyph 8 wide with
        // kerning 1 at scale 2 moves the pen 18 px.
        x += (w + static_cast<float>(font.font.kerning)) * scale;
    });
}

// Skips the same characters as draw_text, but counts glyphs whose page has no picture, because
// those move the pen as well.
std::pair<float, float> measure_text(const menus::gui::GuiFont& font, std::string_view text, float scale)
{
    float width = 0.0f;
    float height = 0.0f;
    menus::gui::for_each_glyph(font.font, text, [&](const auto& glyph, std::string_view) {
        if (!glyph)
            return;
        width += static_cast<float>(glyph->u_size + font.font.kerning) * scale;
        height = std::max(height, static_cast<float>(glyph->v_size) * scale);
    });
    return {width, height};
}

} // namespace game::hud

namespace game::menus::gui {
namespace {

float line_width(const GuiFont* font, std::string_view text)
{
    return font ? hud::measure_text(*font, text, 1.0f).first : 0.0f;
}

} // namespace

// The path is lowercased before the lookup, so the keys of font_names must be lowercase. The
// pointer refers into gui.fonts and holds only while that container is left unchanged.
const GuiFont* find_font(const Gui& gui, std::string_view path)
{
    const auto found = gui.font_names.find(pkg_assets::text::ascii_lower(path));
    if (found == gui.font_names.end() || found->second >= gui.fonts.size())
        return nullptr;
    return &gui.fonts[found->second];
}

std::string font_for_size(std::string_view served_font, float screen_width)
{
    struct Row {
        std::string_view name;
        std::array<int, 5> sizes;
    };
    // Names are lowercase because the served name is lowercased before the comparison; the five
    // sizes follow the width classes below.
    static constexpr std::array<Row, 5> rows{{
        {"vexsmallfont", {7, 8, 10, 12, 14}},
        {"vexlargefont", {14, 16, 18, 20, 22}},
        {"vexheaderfont", {18, 20, 22, 24, 26}},
        {"vexdefaultfont", {10, 10, 10, 10, 10}},
        {"vexserverlistfont", {8, 8, 8, 8, 8}},
    }};
    static constexpr std::array<int, 5> default_row{8, 10, 12, 14, 16};
    const float w = screen_width;
    // Each limit belongs to the wider class: 1023 px is class 2 and 1024 px is class 3.
    // "VexSmallFont" at 1024 px therefore takes size 12 and gives "QVFonts.QVBtsrmVr12", while a
    // name without a row takes 14.
    const std::size_t width_class = w < 640.0f ? 0 : w < 800.0f ? 1 : w < 1024.0f ? 2 : w < 1280.0f ? 3 : 4;
    const std::string name = pkg_assets::text::ascii_lower(served_font);
    const auto row = std::ranges::find(rows, std::string_view(name), &Row::name);
    const int size = row == rows.end() ? default_row[width_class] : row->sizes[width_class];
    return "QVFonts.QVBtsrmVr" + std::to_string(size);
}

// The height depends on the font alone and not on the text, so all lines of a paragraph are spaced
// alike.
float font_line_height(const GuiPainter& painter, std::string_view font_path)
{
    const GuiFont* font = painter.gui ? find_font(*painter.gui, font_path) : nullptr;
    if (!font)
        return 0.0f;
    float height = 0.0f;
    for (const char c : {'W', 'q', 'g', '|'})
        if (const auto glyph = pkg_assets::texture::font_glyph(font->font, static_cast<unsigned char>(c)))
            height = std::max(height, static_cast<float>(glyph->v_size));
    return height;
}

void draw_text_aligned(GuiPainter& painter, std::string_view font_path, std::string_view text, const Rect& box,
                       std::uint8_t align, bool center_vertically, std::uint32_t color, std::string_view label)
{
    const GuiFont* font = painter.gui ? find_font(*painter.gui, font_path) : nullptr;
    if (!font)
        return;
    const float width = line_width(font, text);
    // Nothing is clipped: a line wider than the box runs past it. Centring a 51 px line in a box
    // from 100 to 300 gives 174.5, which is rounded to 175 when drawn.
    const float x = align == 0 ? box.x0 : align == 1 ? (box.x0 + box.x1) / 2.0f - width / 2.0f : box.x1 - width;
    const float y =
        center_vertically ? (box.y0 + box.y1) / 2.0f - font_line_height(painter, font_path) / 2.0f : box.y0;
    hud::draw_text(painter, *font, text, std::round(x), std::round(y), 1.0f, color, label);
}

// Greedy wrapping: words join the current line until the next one would make it too wide. Empty
// text gives one empty line, and "a||b" gives "a", "" and "b", so blank lines survive. Without a
// font every width is 0, and for a max_width of 0 or more only the bars split the text.
std::vector<std::string> wrap_text(const GuiPainter& painter, std::string_view font_path, std::string_view text,
                                   float max_width)
{
    const GuiFont* font = painter.gui ? find_font(*painter.gui, font_path) : nullptr;
    std::vector<std::string> lines;
    for (std::size_t start = 0;;) {
        const std::size_t bar = text.find('|', start);
        const std::string_view paragraph = text.substr(start, bar == std::string_view::npos ? bar : bar - start);
        std::string line;
        for (std::size_t word_start = 0;;) {
            const std::size_t space = paragraph.find(' ', word_start);
            const std::string_view word = paragraph.substr(
                word_start, space == std::string_view::npos ? space : space - word_start);
            // The first word is taken without measuring, which lets a word wider than the limit
            // stand alone. Leading spaces also vanish here, because an empty word leaves the line
            // empty.
            if (line.empty()) {
                line = word;
            } else {
                std::string candidate = line + " " + std::string(word);
                // The whole candidate is measured, so the joining space and the last glyph's
                // kerning count towards the limit.
                if (line_width(font, candidate) > max_width) {
                    lines.push_back(std::move(line));
                    line = word;
                } else {
                    line = std::move(candidate);
                }
            }
            if (space == std::string_view::npos)
                break;
            // Two spaces in a row yield an empty word, so the doubled space is kept inside a line.
            word_start = space + 1;
        }
        lines.push_back(std::move(line));
        if (bar == std::string_view::npos)
            break;
        start = bar + 1;
    }
    return lines;
}

void push_text(GuiPainter& painter, std::string_view font_path, std::string_view text, const Rect& box,
               std::uint32_t color, std::string_view label)
{
    const float height = font_line_height(painter, font_path);
    const GuiFont* font = painter.gui ? find_font(*painter.gui, font_path) : nullptr;
    float y = box.y0;
    for (const std::string& line : wrap_text(painter, font_path, text, box.x1 - box.x0)) {
        // The half pixel absorbs rounding. In a box 30 px high, lines of 10 px fit three times;
        // lines of 10.2 px fit twice, as the third would end at 30.6, past 30.5.
        if (y + height > box.y1 + 0.5f)
            break;
        if (font)
            hud::draw_text(painter, *font, line, box.x0, y, 1.0f, color, label);
        y += height;
    }
}

} // namespace game::menus::gui

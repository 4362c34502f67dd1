/*
 * Builds the menus' shared widgets from a few primitives: layout records become rectangles,
 * textures become plain or nine-slice quads, and captions go through the text functions. Buttons,
 * sliders and perk lists also register their label as a hit box, using the same rectangle they
 * test for the cursor. Everything is rebuilt from the painter each time, and no widget keeps state
 * here. Missing textures or fonts drop only their own quads, while hit boxes are still added.
 */
#include "game/menus/gui_widgets.hpp"

#include "game/menus/gui_text.hpp"
#include "game/menus/perk_panel.hpp"
#include "game/perks.hpp"

#include <pkg_assets/text_read.hpp>

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

namespace game::menus::gui {
namespace {

// Start and end of one axis of a record in a parent span.
std::pair<float, float> resolve_axis(float offset, float size, float parent_min, float parent_size)
{
    // Magnitudes above 1 are pixels, the rest fractions of the parent, so exactly 1 means the full
    // parent and not one pixel. In a parent starting at 100 and 800 long, offset 0.25 and size 300
    // give 300 to 600; an offset of -20 starts at 80.
    const float start = parent_min + (std::fabs(offset) > 1.0f ? offset : offset * parent_size);
    return {start, start + (std::fabs(size) > 1.0f ? size : size * parent_size)};
}

// One axis of a nine-slice box: three target spans and their source spans.
struct SliceSpans {
    // Both arrays run in the order low corner, middle, high corner, so one index pairs a target
    // span with its source.
    std::array<std::pair<float, float>, 3> target;
    std::array<std::pair<float, float>, 3> source;
};

SliceSpans slice_axis(float texels, float lo, float hi)
{
    // The corner is half the texture, rounded down, and is shown at its own size while the target
    // has room. For 33 texels over 0 to 100 the targets are 0-16, 16-84 and 84-100, from the
    // sources 0-16, 15.5-16.5 and 17-33: the middle stretches a strip one texel wide. Over a span
    // of 20 the corners are squeezed to 10 each and the middle is empty.
    const float corner = std::floor(texels / 2.0f);
    const float half = (hi - lo) / 2.0f;
    const float shown = std::isnan(half) ? corner : std::min(corner, half);
    return {{{{lo, lo + shown}, {lo + shown, hi - shown}, {hi - shown, hi}}},
            {{{0.0f, corner}, {corner - 0.5f, corner + 0.5f}, {texels - corner, texels}}}};
}

// A non-null result also proves that the optional holds a value, which is why callers may then
// dereference the texture without another test.
const GuiTexture* texture_entry(const GuiPainter& painter, std::optional<std::uint64_t> texture)
{
    if (!texture || !painter.gui || *texture >= painter.gui->textures.size())
        return nullptr;
    return &painter.gui->textures[*texture];
}

std::string ladder_font(const GuiPainter& painter) { return font_for_size("", screen_width(painter)); }

// Width and height of a line in a font path; 0 x 0 without the font.
std::pair<float, float> text_size(const GuiPainter& painter, std::string_view font_path, std::string_view text)
{
    const GuiFont* font = painter.gui ? find_font(*painter.gui, font_path) : nullptr;
    return font ? hud::measure_text(*font, text, 1.0f) : std::pair{0.0f, 0.0f};
}

void draw_line(GuiPainter& painter, std::string_view font_path, std::string_view text, float x, float y,
               std::uint32_t color, std::string_view label)
{
    if (const GuiFont* font = painter.gui ? find_font(*painter.gui, font_path) : nullptr)
        hud::draw_text(painter, *font, text, x, y, 1.0f, color, label);
}

} // namespace

// The bound is the icon table's size, so perk_class is asked only about perks that have an icon;
// other values give no look.
std::optional<PerkLook> perk_look(std::uint8_t perk)
{
    if (perk >= PERK_ICONS.size())
        return std::nullopt;
    return PerkLook{perks::perk_class(perk), PERK_ICONS[perk]};
}

// The key is lowercased for the lookup, so keys in gui.numbers must be lowercase to be found.
float class_value(const Gui& gui, std::string_view key, float fallback)
{
    const auto found = gui.numbers.find(pkg_assets::text::ascii_lower(key));
    return found == gui.numbers.end() ? fallback : found->second;
}

// Unlike class_value, this matches the name exactly, case included. An unknown widget gives a
// default-constructed record, so callers get no sign that it was absent.
WidgetLayout layout_record(const Gui& gui, std::string_view widget)
{
    const auto found = gui.layouts.find(std::string(widget));
    return found == gui.layouts.end() ? WidgetLayout{} : found->second;
}

// Each axis is resolved on its own, so one record may mix pixels and fractions, for instance a
// fractional left with a height in pixels.
Rect resolve_layout(const WidgetLayout& layout, const Rect& parent)
{
    const auto [x0, x1] = resolve_axis(layout.left, layout.width, parent.x0, parent.x1 - parent.x0);
    const auto [y0, y1] = resolve_axis(layout.top, layout.height, parent.y0, parent.y1 - parent.y0);
    return rect_from_corners(x0, y0, x1, y1);
}

Rect layout_rect(const Gui& gui, std::string_view widget, const Rect& parent)
{
    return resolve_layout(layout_record(gui, widget), parent);
}

std::optional<std::uint64_t> painter_texture(const GuiPainter& painter, std::string_view path)
{
    return painter.gui ? find_texture(*painter.gui, path) : std::nullopt;
}

float screen_width(const GuiPainter& painter) { return painter.screen.x1 - painter.screen.x0; }
float screen_height(const GuiPainter& painter) { return painter.screen.y1 - painter.screen.y0; }

// The edges count as inside, so a cursor on the border shared by two touching rectangles is in
// both. Without a cursor the result is false whatever the stored position.
bool cursor_in(const GuiPainter& painter, const Rect& rect)
{
    const float x = painter.cursor[0], y = painter.cursor[1];
    return painter.has_cursor && x >= rect.x0 && x <= rect.x1 && y >= rect.y0 && y <= rect.y1;
}

void draw_nine_slice(GuiPainter& painter, std::optional<std::uint64_t> texture, const Rect& rect,
                     std::uint32_t color, std::string_view label)
{
    const GuiTexture* entry = texture_entry(painter, texture);
    if (!entry)
        return;
    const SliceSpans columns = slice_axis(entry->width, rect.x0, rect.x1);
    const SliceSpans rows = slice_axis(entry->height, rect.y0, rect.y1);
    for (int row = 0; row < 3; ++row)
        for (int column = 0; column < 3; ++column) {
            const auto [tx0, tx1] = columns.target[column];
            const auto [ty0, ty1] = rows.target[row];
            // Spans thinner than a hundredth of a pixel are dropped. This removes the empty middle
            // of a small box, and also every piece of a rectangle whose right or bottom edge lies
            // before the opposite one.
            if (tx1 - tx0 < 0.01f || ty1 - ty0 < 0.01f)
                continue;
            const auto [sx0, sx1] = columns.source[column];
            const auto [sy0, sy1] = rows.source[row];
            // The label ends with row and column, so "X[02]" is the top right corner of X.
            push_draw_item(painter, *texture, rect_from_corners(sx0, sy0, sx1, sy1),
                           rect_from_corners(tx0, ty0, tx1, ty1), color, fmt::format("{}[{}{}]", label, row, column));
        }
}

void draw_nine_slice(GuiPainter& painter, std::string_view path, const Rect& rect, std::uint32_t color,
                     std::string_view label)
{
    draw_nine_slice(painter, painter_texture(painter, path), rect, color, label);
}

void draw_texture(GuiPainter& painter, std::optional<std::uint64_t> texture, const Rect& rect, std::uint32_t color,
                  std::string_view label)
{
    // The source is the whole picture, stretched to the rectangle without keeping its proportions.
    if (const GuiTexture* entry = texture_entry(painter, texture))
        push_draw_item(painter, *texture, {0.0f, 0.0f, entry->width, entry->height}, rect, color, label);
}

void draw_texture(GuiPainter& painter, std::string_view path, const Rect& rect, std::uint32_t color,
                  std::string_view label)
{
    draw_texture(painter, painter_texture(painter, path), rect, color, label);
}

void draw_button(GuiPainter& painter, std::string_view label, const Rect& rect, std::string_view caption,
                 std::uint8_t state)
{
    constexpr std::string_view plain = "BH_InterfaceArt_tex.Menu.Button";
    constexpr std::string_view bright = "BH_InterfaceArt_tex.Menu.button_Highlight";
    // Highlighted and bright buttons are lit wherever the cursor is, a normal one only under it.
    // The caption turns white for the bright state alone, so a hovered normal button keeps black
    // text.
    const bool lit = state == BUTTON_HIGHLIGHTED || state == BUTTON_BRIGHT ||
                     (state == BUTTON_NORMAL && cursor_in(painter, rect));
    draw_nine_slice(painter, lit ? bright : plain, rect, WHITE, label);
    draw_text_aligned(painter, ladder_font(painter), caption, rect, 1, true, state == BUTTON_BRIGHT ? WHITE : BLACK,
                      fmt::format("{}.Caption", label));
    // A disabled button is drawn but gets no hit box, so input can't find it by its label.
    if (state != BUTTON_DISABLED)
        push_label(painter, label, rect);
}

void draw_slider(GuiPainter& painter, std::string_view label, const Rect& rect, float value, bool active)
{
    const float h = rect.y1 - rect.y0;
    const float c = (rect.y0 + rect.y1) / 2.0f;
    const float w = rect.x1 - rect.x0;
    // The bar takes the middle half of the height, while the hit box below covers the full
    // rectangle.
    draw_nine_slice(painter, "InterfaceArt_tex.Menu.SliderBarDisabled",
                    rect_from_corners(rect.x0, c - h / 4.0f, rect.x1, c + h / 4.0f), WHITE,
                    fmt::format("{}.Bar", label));
    // The grip is 1.4 times the height wide, but at most half the slider. With a width of 200, a
    // height of 20 and value 0.25, the grip is 28 wide and starts at 0.25 * 172 = 43 from the left
    // edge. The fill ends under its centre, at 57.
    const float knob = std::min(0.5f * w, 1.4f * h);
    // Clamping the value and subtracting the grip's width keeps the grip within the slider at both
    // ends.
    const float left = std::clamp(value, 0.0f, 1.0f) * std::max(0.0f, w - knob) + rect.x0;
    draw_nine_slice(painter, "InterfaceArt_tex.Menu.SliderFillBlurry",
                    rect_from_corners(rect.x0, c - h / 4.0f, left + knob / 2.0f, c + h / 4.0f), WHITE,
                    fmt::format("{}.Fill", label));
    const std::uint32_t tint = active || cursor_in(painter, rect) ? WHITE : 0xFFC8C8C8u;
    // The grip is drawn half as tall as it is wide, centred on the bar.
    draw_texture(painter, "InterfaceArt_tex.Menu.SliderGripBlurry",
                 rect_from_corners(left, c - knob / 4.0f, left + knob, c + knob / 4.0f), tint,
                 fmt::format("{}.Knob", label));
    push_label(painter, label, rect);
}

void draw_caption_box(GuiPainter& painter, const Rect& rect, std::string_view caption, bool thin,
                      std::string_view label)
{
    draw_nine_slice(painter,
                    thin ? "BH_InterfaceArt_tex.Menu.Thin_border_SlightTransparent"
                         : "BH_InterfaceArt_tex.Menu.Med_border_SlightTransparent",
                    rect, WHITE, label);
    if (caption.empty())
        return;
    // Only the midpoint of the two y values matters, because the line is centred vertically: it
    // lands 12 px below the box's top. With left alignment the right edge has no effect.
    draw_text_aligned(painter, font_for_size("VexSmallFont", screen_width(painter)), caption,
                      rect_from_corners(rect.x0 + 22.0f, rect.y0 + 24.0f, rect.x1, rect.y0), 0, true, CAPTION_GREY,
                      fmt::format("{}.Caption", label));
}

void draw_titled_frame(GuiPainter& painter, const Rect& rect, std::string_view title, std::string_view label)
{
    draw_nine_slice(painter, "BH_InterfaceArt_tex.Menu.Thin_border_SlightTransparent", rect, WHITE, label);
    if (title.empty())
        return;
    // The title is centred in a band from 8 to 33 px below the top, which puts its middle at 20.5
    // px whatever the frame's height.
    draw_text_aligned(painter, font_for_size("VexSmallFont", screen_width(painter)), title,
                      rect_from_corners(rect.x0 + 40.0f, rect.y0 + 8.0f, rect.x1 - 40.0f, rect.y0 + 33.0f), 1, true,
                      CAPTION_GREY, fmt::format("{}.Caption", label));
}

// All positions derive from the row's width w and height h: a square box of side h on the left,
// then the bar with the texts. With x = y = 0, w = 300 and h = 50 the box spans 0-50, the bar
// 49-299, the name starts at 60 and the level ends at 285. A perk without a look still gets its
// frames and texts, but no icon, and its labels end after the colon.
void draw_perk_row(GuiPainter& painter, const PerkRow& row)
{
    const float x = row.x, y = row.y, w = row.width, h = row.height;
    const std::optional<PerkLook> look = perk_look(row.perk);
    const std::string_view perk_class = look ? look->perk_class : std::string_view{};
    draw_nine_slice(painter,
                    row.selected ? "BH_InterfaceArt_tex.Menu.Item_box_box_Highlighted"
                                 : "BH_InterfaceArt_tex.Menu.Item_box_box",
                    rect_from_corners(x, y, x + h, y + h), WHITE, fmt::format("PerkBox:{}", perk_class));
    // The bar starts 1 px inside the box, so no gap shows between them, and is 7 px shorter at the
    // top and the bottom.
    draw_nine_slice(painter,
                    row.selected ? "BH_InterfaceArt_tex.Menu.Item_box_bar_Highlighted"
                                 : "BH_InterfaceArt_tex.Menu.Item_box_bar",
                    rect_from_corners(x + h - 1.0f, y + 7.0f, x + w - 1.0f, y + h - 7.0f), WHITE,
                    fmt::format("PerkBar:{}", perk_class));
    // The icon fills 90 % of the box, leaving a 5 % margin on every side.
    if (look)
        draw_texture(painter, look->icon,
                     rect_from_corners(x + 0.05f * h, y + 0.05f * h, x + 0.05f * h + 0.9f * h,
                                       y + 0.05f * h + 0.9f * h),
                     WHITE, fmt::format("PerkIcon:{}", perk_class));

    const std::string font = perk_panel::perk_text_font(screen_width(painter));
    const std::uint32_t color = row.hovered ? 0xFF0000FFu : BLACK;
    const float name_x = x + 0.9f * h + 0.05f * w;
    const float text_y = y + 0.11f * h;
    const float right = x + w - 0.05f * w;
    draw_line(painter, font, row.name, std::round(name_x), std::round(text_y), color,
              fmt::format("PerkName:{}", perk_class));
    // The level is measured first so that it can end at the right margin; longer numbers grow to
    // the left.
    const std::string level = fmt::format("Lv {}", row.level);
    const auto [level_width, level_height] = text_size(painter, font, level);
    draw_line(painter, font, level, std::round(right - level_width), std::round(text_y), color,
              fmt::format("PerkLevel:{}", perk_class));

    // The frame hangs below the taller of the two texts, so it follows the font size. With h = 50
    // and 14 px text its top is 5.5 + 14 - 2 = 17.5, or 21.5 in the lower variant, and it is 15 px
    // high.
    const float tallest = std::max(level_height, text_size(painter, font, row.name).second);
    const float top = text_y + tallest + (row.progress_frame_lower ? 0.04f : -0.04f) * h;
    draw_nine_slice(painter, "BH_InterfaceArt_tex.Menu.Innerborder",
                    rect_from_corners(name_x, top, right, top + 0.3f * h), WHITE, "PerkProgressBG");
}

// The row index serves as perk number, index into names and suffix of the hit id, so the names
// must be in perk order. A selected value above 6 marks no row, and the one level passed in is
// shown on every row.
void draw_perk_list(GuiPainter& painter, const Rect& rect, const std::array<std::string, 7>& names,
                    std::uint8_t selected, int level, std::string_view hit_prefix)
{
    // Rows follow each other without gaps, each 1 px shorter than a seventh of the height. A list
    // 357 px high has rows of 50 px, ending at 350 and leaving 7 px free at the bottom.
    const float r = (rect.y1 - rect.y0) / 7.0f - 1.0f;
    const float w = rect.x1 - rect.x0;
    for (std::uint8_t i = 0; i < names.size(); ++i) {
        const float top = rect.y0 + static_cast<float>(i) * r;
        // The same box decides the hover colour and becomes the hit box, so the row that lights up
        // is the one a click reaches.
        const Rect box = rect_from_corners(rect.x0, top, rect.x1, top + r);
        draw_perk_row(painter, {rect.x0, top, w, r, i, level, names[i], i == selected, cursor_in(painter, box), false});
        push_label(painter, fmt::format("{}:{}", hit_prefix, i), box);
    }
}

} // namespace game::menus::gui

// The shop column: the shop view's lines as a scrolling list of group headers
// (icon, number, name, best discount) and items (name, why not, price, weight),
// kept scrolled to the selection when the input asks for it.
#include "game/numenu/draw.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <cmath>

#include "game/menus/menu_textures.hpp"

namespace game::numenu {
namespace {

using menus::gui::GuiPainter;
using menus::gui::Rect;

// Changes only the letters a to z. Other bytes, including those of multi-byte UTF-8 characters,
// pass through untouched.
std::string upper(std::string_view text)
{
    std::string out(text);
    for (char& c : out)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return out;
}

std::uint64_t selected_line(const buy_menu::ShopView& view, std::size_t shop_row)
{
    for (std::size_t i = 0; i < view.lines.size(); ++i)
        if (!view.lines[i].header && view.lines[i].index == shop_row)
            return i;
    return 0;
}

// The tag, price text and colours of one item row, settled in look_of so that draw_row_line need
// not know about row states.
struct RowLook {
    std::string tag;
    std::uint32_t tag_colour = 0, name = 0, price = 0, weight = 0;
    std::string price_text;
};

RowLook look_of(const buy_menu::ShopViewRow& row, float dosh)
{
    RowLook look;
    look.price_text = money(row.price);
    switch (row.state) {
    case buy_menu::RowState::can_buy:
        look.name = colour::BRIGHT, look.price = colour::GREEN, look.weight = colour::GREY;
        break;
    case buy_menu::RowState::owned:
        look.tag = "OWNED", look.tag_colour = colour::GREY;
        look.name = look.price = look.weight = colour::DIM;
        // An owned item shows no price, since the tag already says why it cannot be bought.
        look.price_text.clear();
        break;
    case buy_menu::RowState::too_expensive:
        // Rounds the shortfall up so that gaining the shown amount is enough. At an exact price of
        // 210.4 with 200 dosh, 10.4 becomes 11.
        look.tag = fmt::format("NEED {}", money(buy_menu::whole(std::ceil(row.exact_price - dosh))));
        look.tag_colour = colour::ALARM;
        look.name = colour::GREY, look.price = colour::ALARM, look.weight = colour::GREY;
        break;
    case buy_menu::RowState::too_heavy:
        look.tag = "TOO HEAVY", look.tag_colour = colour::AMBER;
        look.name = colour::GREY, look.weight = colour::AMBER;
        // An item that is too heavy may be too expensive as well. The tag names only the weight,
        // so the price colour shows the second obstacle.
        look.price = row.exact_price > dosh ? colour::ALARM : colour::GREY;
        break;
    }
    return look;
}

// Horizontal positions shared by the lines of the column, worked out once per draw so that prices,
// weights and tags line up.
struct Boxes {
    float rl = 0.0f, rr = 0.0f;
    float weight_left = 0.0f, price_left = 0.0f, price_right = 0.0f, tag_left = 0.0f, tag_right = 0.0f;
    float name_left = 0.0f;
};

// Lays the columns out from the right edge leftwards, each as wide as a sample text; the name gets
// what is left. With a pad of 10, a column from 0 to 500 and sample widths of 50, 60 and 90,
// weight starts at 430, price at 350, the tag at 240 and the name at 25.
Boxes boxes_of(GuiPainter& painter, const PageSizes& z, const Rect& column)
{
    Boxes b;
    b.rl = column.x0 + z.pad;
    b.rr = column.x1 - z.pad;
    // Each sample is measured in the font its column is drawn with: z.a for weight and tag, z.b
    // for price. Changing a font in draw_row_line means changing it here too.
    b.weight_left = b.rr - z.pad - text_width(painter, z.a, "10 kg");
    b.price_left = b.weight_left - 2.0f * z.pad - text_width(painter, z.b, "£0000");
    b.price_right = b.weight_left - 1.5f * z.pad;
    b.tag_left = b.price_left - 2.0f * z.pad - text_width(painter, z.a, "TOO HEAVY");
    b.tag_right = b.price_left - z.pad;
    b.name_left = b.rl + 1.5f * z.pad;
    return b;
}

// Draws one item; e is the index into view.rows, not the line number. Backgrounds go down first so
// that the text lies on top.
void draw_row_line(GuiPainter& painter, const PageSizes& z, const Boxes& b, float top, std::size_t e,
                   const ColumnInputs& in)
{
    const Rect row{b.rl, top, b.rr, top + z.r};
    const NuMenu& nu = in.nu;
    // Selection wins over hover. When the gear column has focus, the selected shop row keeps a
    // fainter mark, so the player can see where focus will return.
    if (e == nu.shop_row && nu.column == SHOP_COLUMN) {
        fill(painter, row, colour::SELECTION, "Nu.ShopSel");
        fill(painter, {b.rl, top, b.rl + 3.0f * z.s, row.y1}, colour::ALARM, "Nu.ShopSel");
    } else if (e == nu.shop_row) {
        fill(painter, row, colour::HOVER, "Nu.ShopSel");
    } else if (pointer_in(painter, row)) {
        fill(painter, row, colour::HOVER, "Nu.ShopHover");
    }
    // The label carries the same zero-based row index that shop_row holds.
    menus::gui::push_label(painter, fmt::format("nu.shop:{}", e), row);
    const buy_menu::ShopViewRow& shown = in.view.rows[e];
    const RowLook look = look_of(shown, in.dosh);
    // The name is fitted to the space before the tag column even if this row has no tag, so names
    // end at the same place on each row.
    const std::string name =
        fit_text(*painter.gui, z.b, in.shop.cat->items[shown.item].name, b.tag_left - b.name_left - z.pad);
    menus::gui::draw_text_aligned(painter, z.b, name, {b.name_left, top, b.tag_left, row.y1}, 0, true, look.name,
                                  "Nu.ShopName");
    if (!look.tag.empty())
        menus::gui::draw_text_aligned(painter, z.a, look.tag, {b.tag_left, top, b.tag_right, row.y1}, 2, true,
                                      look.tag_colour, "Nu.ShopTag");
    menus::gui::draw_text_aligned(painter, z.b, look.price_text, {b.price_left, top, b.price_right, row.y1}, 2, true,
                                  look.price, "Nu.ShopPrice");
    menus::gui::draw_text_aligned(painter, z.a, kg(shown.weight), {b.weight_left, top, b.rr - z.pad, row.y1}, 2, true,
                                  look.weight, "Nu.ShopWeight");
}

// Draws a group's title line; g is the index into view.groups. A group without a perk gets no
// icon.
void draw_header_line(GuiPainter& painter, const PageSizes& z, const Boxes& b, float top, std::size_t g,
                      const ColumnInputs& in)
{
    const buy_menu::ShopViewGroup& group = in.view.groups[g];
    const Rect row{b.rl, top, b.rr, top + z.r};
    if (group.perk)
        draw_icon(painter, menus::gui::PERK_ICONS[*group.perk], {b.rl, top + 0.1f * z.r, b.rl + 0.8f * z.r,
                                                                 top + 0.9f * z.r},
                  group.own ? 255u : 150u, "Nu.GroupIcon");
    // The title starts after the icon's space whether or not there is an icon, which keeps all
    // headers aligned.
    const Rect title{b.rl + 0.8f * z.r + z.pad, top, b.rr, row.y1};
    // The number shown counts from 1 while the label below counts from 0, so the group with index
    // 2 reads "3" and is labelled "nu.group:2".
    const std::string text =
        fmt::format("{}{}{}", g + 1, group.own ? "  YOUR PERK: " : "  ", upper(group.name));
    menus::gui::draw_text_aligned(painter, z.c, text, title, 0, true, group.own ? colour::GOLD : colour::GREY,
                                  "Nu.GroupName");
    // A discount of 0.001 or less is treated as none. The fraction is shown as a percentage, so
    // 0.3 reads "-30%".
    if (group.discount > 0.001f)
        menus::gui::draw_text_aligned(painter, z.c, fmt::format("-{:.0f}%", group.discount * 100.0f),
                                      {b.rl, top, b.rr - z.pad, row.y1}, 2, true, colour::GREEN, "Nu.GroupDiscount");
    fill(painter, {title.x0, row.y1 - z.s, title.x1, row.y1}, colour::DARK_RED, "Nu.GroupRule");
    menus::gui::push_label(painter, fmt::format("nu.group:{}", g), row);
}

} // namespace

// Works out how many lines fit, settles top_line, then draws the visible lines and a scroll bar.
// It changes the menu: follow is used up and top_line is corrected. The return value is how many
// lines fit, which may be more than the list holds.
std::size_t draw_shop_column(GuiPainter& painter, const PageSizes& z, const Rect& column, const ColumnInputs& in)
{
    NuMenu& nu = in.nu;
    const bool focused = nu.column == SHOP_COLUMN;
    const float top = draw_column_head(painter, z, column, "SHOP", "Nu.Shop", focused ? colour::BRIGHT : colour::GREY,
                                       focused ? colour::ACCENT : colour::DARK_RED);
    const float bottom = column.y1 - z.pad;
    const float h = bottom - top;
    // A row height of zero would divide by zero, so one line is assumed instead.
    const float fit = z.r > 0.0f ? std::floor(h / z.r) : 1.0f;
    // The negated test also catches NaN, which fails every comparison. Converting a float too
    // large for 64 bits is undefined, so values near that limit are replaced by the maximum.
    std::uint64_t n = !(fit > 0.0f) ? 0
                      : fit >= 1.8e19f ? UINT64_MAX
                                       : static_cast<std::uint64_t>(fit);
    // At least one line, however small the window, so there is always something to scroll by.
    n = std::max<std::uint64_t>(n, 1);

    const std::uint64_t lines = in.view.lines.size();
    const std::uint64_t b = selected_line(in.view, nu.shop_row);
    // Follow works once per request, so later wheel scrolling is not pulled back to the selection.
    if (nu.follow) {
        nu.follow = false;
        const std::uint64_t e = b > 0 && in.view.lines[b - 1].header ? b - 1 : b;
        if (e < nu.top_line)
            nu.top_line = e;
        else if (b >= nu.top_line + n)
            nu.top_line = b - n + 1;
    }
    // Runs on each draw, after following, and also corrects a scroll past the end or a list that
    // has become shorter. A list that fits entirely starts at 0.
    nu.top_line = std::min(nu.top_line, lines > n ? lines - n : 0);

    const Boxes boxes = boxes_of(painter, z, column);
    std::uint64_t k = 0;
    for (std::uint64_t line = nu.top_line; line < lines && k < n; ++line, ++k) {
        const float row_top = top + static_cast<float>(k) * z.r;
        const buy_menu::ShopViewLine& shown = in.view.lines[line];
        if (shown.header)
            draw_header_line(painter, z, boxes, row_top, shown.index, in);
        else
            draw_row_line(painter, z, boxes, row_top, shown.index, in);
    }
    // The bar appears only when some lines are hidden, which also means lines is above zero for
    // the divisions below.
    if (lines > n) {
        const float track_left = column.x1 - 4.0f * z.s, track_right = column.x1 - z.s;
        fill(painter, {track_left, top, track_right, bottom}, colour::BAR, "Nu.Scroll");
        // Position and length are fractions of the track. With a height of 300, 40 lines, 10
        // visible and a top line of 20, the thumb starts 150 down and is 75 long; at the last top
        // line, 30, it ends exactly at the bottom.
        const float start = top + static_cast<float>(nu.top_line) * h / static_cast<float>(lines);
        fill(painter, {track_left, start, track_right, start + static_cast<float>(n) * h / static_cast<float>(lines)},
             colour::ACCENT, "Nu.Scroll");
    }
    return static_cast<std::size_t>(n);
}

} // namespace game::numenu

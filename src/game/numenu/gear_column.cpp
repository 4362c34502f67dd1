// The gear column: the carried items with their sell value, ammunition bar and
// refill price, the armour row, and the refill-all, armour and grenade buttons.
#include "game/numenu/draw.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include <pkg_assets/text_read.hpp>

namespace game::numenu {
namespace {

using menus::gui::GuiPainter;
using menus::gui::Rect;

// The bar's rectangle and the pen position of its count, returned together because both follow
// from the same split of the row's second line.
struct Bar {
    Rect rect;
    float count_x = 0.0f;
};

// The ammunition or armour bar of a row's second line, and where its count goes.
Bar second_line_bar(const PageSizes& z, const Rect& row, float second_line, float fill_width, float count_width)
{
    const float left = row.x0 + z.pad;
    // The three pads are the gaps between bar and count and between count and fill text, plus the
    // right margin. With a row from 0 to 400, a pad of 8, a fill text of 80 and a count of 60, the
    // bar runs from 8 to 236, the count starts at 244 and the fill text at 312. The maximum leaves
    // a bar of zero width, not a reversed one, when the texts use up the row.
    const float right = std::max(left, row.x1 - 3.0f * z.pad - fill_width - count_width);
    return {{left, second_line + 0.3f * z.ha, right, second_line + 0.8f * z.ha}, right + z.pad};
}

// Selection wins over hover: the pointer is not even tested on a selected row, so the two
// backgrounds never stack.
void row_background(GuiPainter& painter, const PageSizes& z, const Rect& row, bool selected)
{
    if (selected) {
        fill(painter, row, colour::SELECTION, "Nu.GearSel");
        fill(painter, {row.x0, row.y0, row.x0 + 3.0f * z.s, row.y1}, colour::ALARM, "Nu.GearSel");
    } else if (pointer_in(painter, row)) {
        fill(painter, row, colour::HOVER, "Nu.GearHover");
    }
}

// Right-aligned text: the pen starts one text width left of `right`, so the line ends there
// whatever its length.
void right_text(GuiPainter& painter, std::string_view font, std::string_view text, float right, float y,
                std::uint32_t colour, std::string_view item)
{
    text_at(painter, font, text, right - text_width(painter, font, text), y, colour, item);
}

// Full is green, from 0.34 up is amber and less is the alarm red: 60 of 120 rounds gives 0.5 and
// amber, 30 of 120 gives 0.25 and red.
std::uint32_t ratio_colour(float ratio)
{
    return ratio >= 1.0f ? colour::GREEN : ratio >= 0.34f ? colour::AMBER : colour::ALARM;
}

// One carried item's row; returns its bottom, or none when it does not fit above `limit`.
std::optional<float> draw_item_row(GuiPainter& painter, const PageSizes& z, const Rect& column, float y,
                                   float limit, std::size_t index, const ColumnInputs& in, float count_width)
{
    // `index` is not checked here; the caller's loop keeps it below the row count.
    const buy_menu::ShopRow& carried = in.shop.inv->rows[index];
    const buy_menu::ShopItem* item = buy_menu::catalogue_item(*in.shop.cat, carried.class_path);
    // Prices need the catalogue entry, so an item without one is drawn as a single line, like an
    // item without ammunition. This test is also what makes the `*item` below valid.
    const bool priced = carried.has_ammo && item;
    // With a row unit of 30 and a pad of 8, a priced row is 50.4 high and a plain one 26.4.
    const float height = (priced ? 1.6f * z.r : 0.8f * z.r) + 0.3f * z.pad;
    const Rect row{column.x0 + z.pad, y, column.x1 - z.pad, y + height};
    // Tested before anything is drawn or registered, so a row that does not fit leaves neither
    // pixels nor a click target behind.
    if (row.y1 > limit)
        return std::nullopt;
    row_background(painter, z, row, in.nu.column == GEAR_COLUMN && in.nu.gear_row == index);
    // The number after the colon is the inventory index; `hit_action` reads it back as the
    // argument of `PickGear`, so the prefix has to match the one in its table.
    menus::gui::push_label(painter, fmt::format("nu.gear:{}", index), row);
    const float name_line = y + 0.3f * z.pad;
    const float second_line = name_line + 0.8f * z.r;
    const std::string sell = carried.sellable ? fmt::format("sell {}", money(carried.sell_value)) : "keeps";
    const float sell_width = text_width(painter, z.a, sell);
    // The sell text uses the smaller font, so it is lowered by half the difference in heights to
    // sit centred beside the name.
    right_text(painter, z.a, sell, row.x1 - z.pad, name_line + (z.hb - z.ha) / 2.0f,
               carried.sellable ? colour::GREY : colour::DIM, "Nu.GearSell");
    text_at(painter, z.b,
            fit_text(*painter.gui, z.b, carried.name, (row.x1 - row.x0) - sell_width - 3.0f * z.pad), row.x0 + z.pad,
            name_line, colour::BRIGHT, "Nu.GearName");
    if (priced) {
        const std::uint32_t now = buy_menu::current_rounds(carried);
        const buy_menu::AmmoPrices prices = buy_menu::ammo_prices(*item, now, carried.ammo_max, carried.clip_size,
                                                                  carried.ammo_price_factor, carried.mag_factor);
        // A maximum of zero is replaced by 1 to avoid dividing by zero.
        const float ratio =
            static_cast<float>(now) / static_cast<float>(carried.ammo_max == 0 ? 1u : carried.ammo_max);
        const bool full = now >= carried.ammo_max;
        // Grenades quote the price of a single one, matching the grenade button; other items quote
        // the price of filling up.
        const std::string fill_text =
            full ? std::string("FULL")
            : pkg_assets::text::equals_ignoring_ascii_case(carried.class_path, "BHMod.Frag")
                ? fmt::format("+1 {}", money(prices.clip))
                : fmt::format("fill {}", money(prices.fill));
        const Bar bar = second_line_bar(z, row, second_line, text_width(painter, z.a, fill_text), count_width);
        fill(painter, bar.rect, colour::BAR, "Nu.GearAmmo");
        // The ratio is capped at 1 so that rounds above the maximum cannot push the bar past its
        // end. A part of half a pixel or less is not drawn.
        const float part = std::min(ratio, 1.0f) * (bar.rect.x1 - bar.rect.x0);
        if (part > 0.5f)
            fill(painter, {bar.rect.x0, bar.rect.y0, bar.rect.x0 + part, bar.rect.y1}, ratio_colour(ratio),
                 "Nu.GearAmmo");
        text_at(painter, z.a, fmt::format("{}/{}", now, carried.ammo_max), bar.count_x, second_line, colour::GREY,
                "Nu.GearAmmoNum");
        right_text(painter, z.a, fill_text, row.x1 - z.pad, second_line, full ? colour::DIM : colour::BRIGHT,
                   "Nu.GearFill");
    }
    return row.y1;
}

void draw_armour_row(GuiPainter& painter, const PageSizes& z, const Rect& column, float y, const ColumnInputs& in,
                     float count_width)
{
    const ArmourPrice price = armour_price(in.perk, in.armour);
    // The armour row takes the index just past the carried items: with five items on rows 0 to 4,
    // it is row 5.
    const std::size_t index = in.shop.inv->rows.size();
    const Rect row{column.x0 + z.pad, y, column.x1 - z.pad, y + 1.6f * z.r + 0.3f * z.pad};
    // Compared with `>=`, so a selection beyond the last item, as when the list has become
    // shorter, still shows on the armour row.
    row_background(painter, z, row, in.nu.column == GEAR_COLUMN && in.nu.gear_row >= index);
    menus::gui::push_label(painter, fmt::format("nu.gear:{}", index), row);
    const float name_line = y + 0.3f * z.pad;
    const float second_line = name_line + 0.8f * z.r;
    text_at(painter, z.b, "Combat armour", row.x0 + z.pad, name_line, colour::BRIGHT, "Nu.Armour");
    const bool full = price.points >= 100;
    const std::string fill_text = full ? std::string("FULL") : fmt::format("fill {}", money(price.fill_price));
    const Bar bar = second_line_bar(z, row, second_line, text_width(painter, z.a, fill_text), count_width);
    fill(painter, bar.rect, colour::BAR, "Nu.ArmourBar");
    // 40 points fill 80 of a 200 pixel bar; the clamp keeps values outside 0 to 100 within it.
    const float part =
        std::clamp(static_cast<float>(price.points) / 100.0f, 0.0f, 1.0f) * (bar.rect.x1 - bar.rect.x0);
    if (part > 0.5f)
        fill(painter, {bar.rect.x0, bar.rect.y0, bar.rect.x0 + part, bar.rect.y1}, colour::ARMOUR_BLUE,
             "Nu.ArmourBar");
    text_at(painter, z.a, fmt::format("{}/100", price.points), bar.count_x, second_line, colour::GREY,
            "Nu.ArmourNum");
    right_text(painter, z.a, fill_text, row.x1 - z.pad, second_line, full ? colour::DIM : colour::BRIGHT,
               "Nu.ArmourFill");
}

// Stacks three buttons down from `limit`, each one button height plus a pad below the last. The
// caller chose `limit` so that the third ends one pad above the column's bottom.
void draw_buttons(GuiPainter& painter, const PageSizes& z, const Rect& column, float limit, const ColumnInputs& in)
{
    const float left = column.x0 + z.pad, right = column.x1 - z.pad, b = z.button;
    const buy_menu::FillAllPlan plan = buy_menu::fill_all_plan(*in.shop.cat, *in.shop.inv);
    const bool refill = !plan.requests.empty();
    // Enabled as soon as something needs ammunition, but primary only if the money covers the
    // whole plan: a total of 300 with 250 in hand gives an enabled button that is not primary.
    draw_key_button(painter, "nu.fill_all", {left, limit, right, limit + b},
                    refill ? fmt::format("REFILL ALL AMMO  {}", money(plan.total)) : std::string("AMMO FULL"), "A",
                    refill, refill && in.dosh >= static_cast<float>(plan.total), z.b, z.a);

    const ArmourPrice price = armour_price(in.perk, in.armour);
    const bool buy = price.points < 100;
    // Below 1 point the caption says BUY, from 1 to 99 it says FILL, and from 100 the button is
    // disabled.
    draw_key_button(painter, "nu.armour", {left, limit + b + z.pad, right, limit + 2.0f * b + z.pad},
                    buy ? fmt::format("{} ARMOUR  {}", price.points < 1 ? "BUY" : "FILL", money(price.fill_price))
                        : std::string("ARMOUR FULL"),
                    "V", buy, false, z.b, z.a);

    // These defaults stand when no grenade is owned, and also when its row has no ammunition or no
    // catalogue entry to price it.
    std::string caption = "NO GRENADES";
    bool enabled = false;
    if (const std::optional<std::size_t> index = buy_menu::owned_index(*in.shop.inv, "BHMod.Frag")) {
        const buy_menu::ShopRow& nade = in.shop.inv->rows[*index];
        const buy_menu::ShopItem* item = buy_menu::catalogue_item(*in.shop.cat, nade.class_path);
        if (nade.has_ammo && item) {
            const std::uint32_t now = buy_menu::current_rounds(nade);
            const buy_menu::AmmoPrices prices =
                buy_menu::ammo_prices(*item, now, nade.ammo_max, nade.clip_size, nade.ammo_price_factor,
                                      nade.mag_factor);
            enabled = now < nade.ammo_max;
            caption = enabled ? fmt::format("GRENADE  {}   ({}/{})", money(prices.clip), now, nade.ammo_max)
                              : fmt::format("GRENADES FULL  ({}/{})", now, nade.ammo_max);
        }
    }
    draw_key_button(painter, "nu.grenade", {left, limit + 2.0f * b + 2.0f * z.pad, right, limit + 3.0f * b + 2.0f * z.pad},
                    caption, "G", enabled, false, z.b, z.a);
}

} // namespace

void draw_gear_column(GuiPainter& painter, const PageSizes& z, const Rect& column, const ColumnInputs& in)
{
    const bool focused = in.nu.column == GEAR_COLUMN;
    float y = draw_column_head(painter, z, column, "YOUR GEAR", "Nu.Gear", focused ? colour::BRIGHT : colour::GREY,
                               focused ? colour::ACCENT : colour::DARK_RED);
    // The list must end here to leave room for the buttons. With a bottom of 900, a pad of 8 and
    // buttons 40 high, the limit is 756 and the buttons fill 756 to 892.
    const float limit = column.y1 - z.pad - (3.0f * z.button + 2.0f * z.pad);
    // Measured once on a wide sample, so a bar does not change length when its count goes from 100
    // to 99.
    const float count_width = text_width(painter, z.a, "000/000");
    bool fits = true;
    // The first row that does not fit ends the list, so no later, shorter row is drawn out of
    // order below a gap.
    for (std::size_t i = 0; i < in.shop.inv->rows.size() && fits; ++i) {
        const std::optional<float> bottom = draw_item_row(painter, z, column, y, limit, i, in, count_width);
        fits = bottom.has_value();
        if (bottom)
            y = *bottom + 0.3f * z.pad;
    }
    // This height must equal the one in `draw_armour_row`, which does not check the limit itself.
    // When an item was already left out, the armour row is left out too, and armour is then
    // reached through its button.
    if (fits && y + 1.6f * z.r + 0.3f * z.pad <= limit)
        draw_armour_row(painter, z, column, y, in, count_width);
    draw_buttons(painter, z, column, limit, in);
}

} // namespace game::numenu

// The details column: the selected item's name, group and perk discount, six
// stat bars against the best in the shop, then what the player owns of it
// (with FILL, SELL and +1 MAG) or what buying it would do (with BUY); or the
// armour's state with its ARMOUR button.
#include "game/numenu/draw.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>

#include <pkg_assets/numeric.hpp>
#include <pkg_assets/text_read.hpp>

namespace game::numenu {
namespace {

using menus::gui::GuiPainter;
using menus::gui::Rect;

// One line of the table. The bar is drawn from value and maximum, while text is printed as given,
// since the two can differ: "50 x 8" beside a bar for 400. draw_stats divides by maximum, so it
// must stay above zero.
struct Stat {
    std::string_view label;
    float value = 0.0f;
    float maximum = 1.0f;
    std::string text;
};

// Damage of a whole shot. A count of 0 or 1 means a single projectile; 35 damage with 7
// projectiles gives 245.
float damage_value(const buy_menu::ShopItem& item)
{
    return item.damage * static_cast<float>(item.projectiles_per_shot < 2 ? 1 : item.projectiles_per_shot);
}

// fire_rate is the time between shots, so 0.1 gives 10 shots a second. Zero or less yields 0 and
// avoids the division.
float rate_value(const buy_menu::ShopItem& item)
{
    return item.fire_rate > 0.0f ? 1.0f / item.fire_rate : 0.0f;
}

// The order must match the labels in stats_of, which pairs values and maxima by index.
std::array<float, 6> raw_values(const buy_menu::ShopItem& item)
{
    return {damage_value(item),
            rate_value(item),
            static_cast<float>(item.mag_capacity),
            static_cast<float>(item.max_ammo),
            item.weight,
            static_cast<float>(item.cost)};
}

std::array<Stat, 6> stats_of(const buy_menu::ShopItem& item, const buy_menu::ShopViewRow* row, const ColumnInputs& in)
{
    // Starting from 1 keeps the later division defined, even when no row is shown or all values of
    // a stat are zero.
    std::array<float, 6> maxima{1, 1, 1, 1, 1, 1};
    for (const buy_menu::ShopItem* shown : row_items(in.view.rows, *in.shop.cat)) {
        const std::array<float, 6> values = raw_values(*shown);
        for (std::size_t i = 0; i < 6; ++i)
            maxima[i] = std::max(maxima[i], values[i]);
    }
    const std::array<float, 6> values = raw_values(item);
    const bool no_ammo = item.melee;
    const int pellets = item.projectiles_per_shot;
    // Weight and price come from the shop row when there is one, and from the catalogue otherwise.
    // An owned item outside the current view has no row and may exceed the maxima; draw_stats caps
    // its bar.
    std::array<Stat, 6> stats{{
        {"Damage", values[0], maxima[0],
         pellets < 2 ? fmt::format("{:.0f}", item.damage) : fmt::format("{:.0f} x {}", item.damage, pellets)},
        {"Fire rate", values[1], maxima[1],
         item.fire_rate > 0.0f ? fmt::format("{:.1f} /s", 1.0f / item.fire_rate) : std::string("-")},
        {"Magazine", values[2], maxima[2],
         item.mag_capacity == 0 || no_ammo ? std::string("-") : fmt::format("{}", item.mag_capacity)},
        {"Total ammo", values[3], maxima[3],
         item.max_ammo == 0 || no_ammo ? std::string("-") : fmt::format("{}", item.max_ammo)},
        {"Weight", values[4], maxima[4], kg(row ? row->weight : item.weight)},
        {"Price", row ? static_cast<float>(row->price) : values[5], maxima[5],
         money(row ? row->price : item.cost)},
    }};
    return stats;
}

float draw_stats(GuiPainter& painter, const PageSizes& z, const Rect& r, float y, const std::array<Stat, 6>& stats)
{
    // Both side columns are measured from sample texts rather than from each stat, so that all
    // bars start and end at the same x.
    const float label_width = text_width(painter, z.a, "Total ammo") + z.pad;
    const float value_width = text_width(painter, z.a, "0000 x 00") + z.pad;
    const float h = std::round(1.25f * z.hb);
    float t = y;
    for (const Stat& stat : stats) {
        menus::gui::draw_text_aligned(painter, z.a, stat.label, {r.x0, t, r.x0 + label_width, t + h}, 0, true,
                                      colour::GREY, "Nu.DetStat");
        float left = r.x0 + label_width, right = r.x1 - value_width;
        // In a narrow column the label and value areas can overlap; the swap keeps the bar's width
        // from going negative.
        if (left > right)
            std::swap(left, right);
        const Rect bar{left, t + 0.3f * h, right, t + 0.7f * h};
        fill(painter, bar, colour::BAR, "Nu.DetStatBar");
        // The square root lifts small values so that they stay visible: a quarter of the maximum
        // fills half of the bar. Values below zero count as empty and those above the maximum as
        // full.
        const float part =
            std::min(std::sqrt(std::max(stat.value / stat.maximum, 0.0f)), 1.0f) * (bar.x1 - bar.x0);
        if (part > 0.5f)
            fill(painter, {bar.x0, bar.y0, bar.x0 + part, bar.y1}, colour::STAT, "Nu.DetStatBar");
        menus::gui::draw_text_aligned(painter, z.a, stat.text, {bar.x1, t, r.x1, t + h}, 2, true, colour::BRIGHT,
                                      "Nu.DetStatValue");
        t += h;
    }
    return t;
}

void draw_owned(GuiPainter& painter, const PageSizes& z, const Rect& r, float y, const buy_menu::ShopRow& c,
                const ColumnInputs& in)
{
    text_at(painter, z.b, "You own this.", r.x0, y, colour::GOLD, "Nu.DetOwned");
    y += z.hb + z.pad / 2.0f;
    const buy_menu::ShopItem* item = buy_menu::catalogue_item(*in.shop.cat, c.class_path);
    // Stays empty for an item without ammo or one that is not in the catalogue. The buttons below
    // test it for their captions and before they read a price.
    std::optional<buy_menu::AmmoPrices> prices;
    const std::uint32_t now = buy_menu::current_rounds(c);
    if (c.has_ammo && item) {
        prices = buy_menu::ammo_prices(*item, now, c.ammo_max, c.clip_size, c.ammo_price_factor, c.mag_factor);
        text_at(painter, z.b, fmt::format("Ammo  {} / {}", now, c.ammo_max), r.x0, y, colour::BRIGHT, "Nu.DetAmmo");
        y += z.hb + 0.3f * z.pad;
        text_at(painter, z.a, fmt::format("One magazine {}   fill {}", money(prices->clip), money(prices->fill)), r.x0,
                y, colour::GREY, "Nu.DetAmmoPrices");
        y += z.ha + 0.3f * z.pad;
    }
    if (c.has_second_ammo) {
        // Cost of the missing rounds, or 0 when full or not in the catalogue. With an ammo cost of
        // 10, a factor of 0.5 and 4 rounds missing it is 20. The difference is taken in 64 bits so
        // that it cannot overflow.
        const std::int32_t cost =
            c.second_count >= c.second_max || !item
                ? 0
                : buy_menu::whole(static_cast<float>(item->ammo_cost) * c.ammo_price_factor *
                        static_cast<float>(std::int64_t{c.second_max} - c.second_count));
        text_at(painter, z.a, fmt::format("Second ammo  {} / {}   fill {}", c.second_count, c.second_max, money(cost)),
                r.x0, y, colour::GREY, "Nu.DetAlt");
        y += z.ha + 0.3f * z.pad;
    }
    // Added in 64 bits and then capped to the 32-bit range, so that a very large sum prints as the
    // limit and does not wrap.
    const std::int64_t after = std::int64_t{buy_menu::whole(in.dosh)} + c.sell_value;
    if (c.sellable)
        text_at(painter, z.b,
                fmt::format("Sells for {}  (dosh after: {})", money(c.sell_value),
                            money(pkg_assets::saturating_cast<std::int32_t>(after))),
                r.x0, y, colour::BRIGHT, "Nu.DetSell");
    else
        text_at(painter, z.b, "Cannot be sold.", r.x0, y, colour::DIM, "Nu.DetSell");

    const float b = z.button;
    // The buttons are laid out from the bottom edge up. SELL and +1 MAG share the lowest row with
    // one pad between them: a width of 210 with a pad of 10 leaves 100 for each. The fill button
    // takes the full width above them.
    const float middle = r.x0 + ((r.x1 - r.x0) - z.pad) / 2.0f;
    // Governs both ammo buttons, since a magazine is as pointless as a fill when the reserve is
    // full.
    const bool refill = prices && now < c.ammo_max;
    const std::string fill_caption = !prices ? std::string("NO AMMO")
                                     : refill ? fmt::format("FILL AMMO  {}", money(prices->fill))
                                              : std::string("AMMO FULL");
    draw_key_button(painter, "nu.fill", {r.x0, r.y1 - 2.0f * b - z.pad, r.x1, r.y1 - b - z.pad}, fill_caption, "R",
                    refill, false, z.b, z.a);
    draw_key_button(painter, "nu.sell", {r.x0, r.y1 - b, middle, r.y1},
                    c.sellable ? fmt::format("SELL  {}", money(c.sell_value)) : std::string("SELL"), "S", c.sellable,
                    false, z.b, z.a);
    draw_key_button(painter, "nu.clip", {middle + z.pad, r.y1 - b, r.x1, r.y1},
                    prices ? fmt::format("+1 MAG  {}", money(prices->clip)) : std::string("+1 MAG"), "C", refill,
                    false, z.b, z.a);
}

void draw_buy(GuiPainter& painter, const PageSizes& z, const Rect& r, float y, const buy_menu::ShopViewRow& e,
              const ColumnInputs& in)
{
    text_at(painter, z.b, "If you buy it", r.x0, y, colour::GREY, "Nu.DetAfter");
    y += z.hb + z.pad / 2.0f;
    // Counts with the exact price, not the rounded one on the button, and rounds down: 100 dosh
    // less 50.5 shows 49.
    text_at(painter, z.b,
            fmt::format("Dosh    {}  ->  {}", money(buy_menu::whole(in.dosh)),
                        money(buy_menu::whole(std::floor(in.dosh - e.exact_price)))),
            r.x0, y, in.dosh < e.exact_price ? colour::ALARM : colour::BRIGHT, "Nu.DetDosh");
    y += z.hb + 0.3f * z.pad;
    const buy_menu::ShopInventory& inv = *in.shop.inv;
    // Going over the limit is shown in amber, the colour that the too_heavy reason below also
    // uses.
    const float sum = inv.weight + e.weight;
    text_at(painter, z.b, fmt::format("Carry   {}  ->  {} / {}", kg(inv.weight), kg(sum), kg(inv.max_weight)), r.x0, y,
            sum > inv.max_weight ? colour::AMBER : colour::BRIGHT, "Nu.DetCarry");
    y += z.hb + 0.3f * z.pad;
    std::string why;
    std::uint32_t why_colour = colour::GREEN;
    // An owned item leaves the reason empty; draw_details sends those to draw_owned instead.
    switch (e.state) {
    case buy_menu::RowState::can_buy: why = "You can buy this."; break;
    case buy_menu::RowState::owned: break;
    case buy_menu::RowState::too_expensive:
        // Rounded up so that the amount named is enough: a price of 300.5 with 300 in hand asks
        // for 1 more.
        why = fmt::format("You need {} more.", money(buy_menu::whole(std::ceil(e.exact_price - in.dosh))));
        why_colour = colour::ALARM;
        break;
    case buy_menu::RowState::too_heavy:
        why = fmt::format("Too heavy: sell {} first.", kg(sum - inv.max_weight));
        why_colour = colour::AMBER;
        break;
    }
    text_at(painter, z.b, why, r.x0, y, why_colour, "Nu.DetWhy");
    // The button is drawn in every state; just its second flag depends on whether the item can be
    // bought.
    draw_key_button(painter, "nu.buy", {r.x0, r.y1 - z.button, r.x1, r.y1}, fmt::format("BUY  {}", money(e.price)),
                    "Enter / B", true, e.state == buy_menu::RowState::can_buy, z.b, z.a);
}

void draw_armour_view(GuiPainter& painter, const PageSizes& z, const Rect& r, const ColumnInputs& in)
{
    const ArmourPrice price = armour_price(in.perk, in.armour);
    text_at(painter, z.c, "Combat armour", r.x0, r.y0, colour::BRIGHT, "Nu.DetName");
    float y = r.y0 + z.hc + z.pad;
    // A scaling of 0.7 reads as 30% off.
    if (price.scaling < 1.0f)
        text_at(painter, z.a, fmt::format("Your perk: {:.0f}% off armour", (1.0f - price.scaling) * 100.0f), r.x0, y,
                colour::GREEN, "Nu.DetGroup");
    else
        text_at(painter, z.a, "No perk discount on armour", r.x0, y, colour::GREY, "Nu.DetGroup");
    y += z.ha + 2.0f * z.pad;
    text_at(painter, z.b, fmt::format("Armour {} / 100", price.points), r.x0, y, colour::BRIGHT, "Nu.DetArmour");
    const Rect bar{r.x0, y + z.hb + z.pad / 2.0f, r.x1, y + z.hb + z.pad / 2.0f + 0.6f * z.ha};
    fill(painter, bar, colour::BAR, "Nu.DetArmourBar");
    // Full width stands for 100 points, and more than that does not run past the bar.
    const float part = std::clamp(static_cast<float>(price.points) / 100.0f, 0.0f, 1.0f) * (bar.x1 - bar.x0);
    if (part > 0.5f)
        fill(painter, {bar.x0, bar.y0, bar.x0 + part, bar.y1}, colour::ARMOUR_BLUE, "Nu.DetArmourBar");
    // Measured from the top of the bar. The bar is 0.6 of a text line high, so 0.4 of a line and a
    // pad remain as the gap below it.
    const float fill_y = bar.y0 + z.ha + z.pad;
    // The dosh left over is held at 0: with 100 in hand and a fill price of 150 the line shows 0,
    // and the alarm colour tells that the money is short.
    if (price.points < 100)
        text_at(painter, z.b,
                fmt::format("Fill to 100: {}   (dosh after: {})", money(price.fill_price),
                            money(buy_menu::whole(std::max(in.dosh - static_cast<float>(price.fill_price), 0.0f)))),
                r.x0, fill_y, static_cast<float>(price.fill_price) > in.dosh ? colour::ALARM : colour::BRIGHT,
                "Nu.DetArmourFill");
    else
        text_at(painter, z.b, "Full.", r.x0, fill_y, colour::BRIGHT, "Nu.DetArmourFill");
    // No armour at all reads BUY, a damaged one FILL.
    draw_key_button(painter, "nu.armour", {r.x0, r.y1 - z.button, r.x1, r.y1},
                    fmt::format("{} ARMOUR  {}", price.points < 1 ? "BUY" : "FILL", money(price.fill_price)),
                    "Enter / V", price.points < 100, true, z.b, z.a);
}

void nothing_selected(GuiPainter& painter, const PageSizes& z, const Rect& r)
{
    text_at(painter, z.b, "Nothing selected.", r.x0, r.y0, colour::GREY, "Nu.DetNone");
}

} // namespace

// First settles what is selected, then draws top down. A shop selection always has a row and
// perhaps an owned entry; a gear selection always has an owned entry and perhaps a row. The code
// below relies on at least one of the two being set, and on item being non-null.
void draw_details(GuiPainter& painter, const PageSizes& z, const Rect& r, const ColumnInputs& in)
{
    const NuMenu& nu = in.nu;
    const buy_menu::ShopInventory& inv = *in.shop.inv;
    const buy_menu::ShopItem* item = nullptr;
    const buy_menu::ShopViewRow* row = nullptr;
    const buy_menu::ShopRow* owned = nullptr;
    if (nu.column == SHOP_COLUMN) {
        // Also covers an empty list, where no row number is valid.
        if (nu.shop_row >= in.view.rows.size())
            return nothing_selected(painter, z, r);
        row = &in.view.rows[nu.shop_row];
        item = &in.shop.cat->items[row->item];
        if (const std::optional<std::size_t> index = buy_menu::owned_index(inv, item->class_path))
            owned = &inv.rows[*index];
    } else {
        // The armour sits after the owned items: with five of them, rows 0 to 4 are items and row
        // 5 is the armour.
        if (nu.gear_row >= inv.rows.size())
            return draw_armour_view(painter, z, r, in);
        owned = &inv.rows[nu.gear_row];
        item = buy_menu::catalogue_item(*in.shop.cat, owned->class_path);
        if (!item)
            return nothing_selected(painter, z, r);
        // Looks for the shop row of the owned item to get its price and group. The path is
        // compared without case in case the item is a different catalogue entry. If the current
        // view does not show it, row stays null.
        for (const buy_menu::ShopViewRow& candidate : in.view.rows)
            if (&in.shop.cat->items[candidate.item] == item ||
                pkg_assets::text::equals_ignoring_ascii_case(in.shop.cat->items[candidate.item].class_path,
                                                             owned->class_path)) {
                row = &candidate;
                break;
            }
    }
    text_at(painter, z.c, fit_text(*painter.gui, z.c, owned ? owned->name : item->name, r.x1 - r.x0), r.x0, r.y0,
            colour::BRIGHT, "Nu.DetName");
    float y = r.y0 + z.hc + z.pad / 2.0f;
    // Without a row the line is left out, but its height is still added below, so the bars keep
    // their place.
    if (row) {
        std::string line(in.view.groups[row->group].name);
        // A scaling of 0.6 reads as -40%, followed by the catalogue cost before the discount.
        const bool discounted = row->scaling < 1.0f;
        if (discounted)
            line += fmt::format("   your perk: -{:.0f}%  (was {})", (1.0f - row->scaling) * 100.0f, money(item->cost));
        text_at(painter, z.a, line, r.x0, y, discounted ? colour::GREEN : colour::GREY, "Nu.DetGroup");
    }
    y = draw_stats(painter, z, r, y + z.ha + 1.5f * z.pad, stats_of(*item, row, in));
    y += z.pad;
    fill(painter, {r.x0, y, r.x1, y + z.s}, colour::DARK_RED, "Nu.DetRule");
    y += z.pad;
    // Ownership wins over the shop row, so an item picked in the shop that the player already has
    // shows its ammo and sale, not the purchase.
    if (owned)
        draw_owned(painter, z, r, y, *owned, in);
    else if (row)
        draw_buy(painter, z, r, y, *row, in);
}

} // namespace game::numenu

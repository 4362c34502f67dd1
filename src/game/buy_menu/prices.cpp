/*
 * Prices catalogue items, decides what is on sale and plans ammunition refills, working purely
 * from the catalogue, inventory, perk and money passed in. An item price runs from price_scaling
 * through the dual pistol divisor in offer_price, which both shop_offer and shop_view use. Items
 * are matched in two ways: weapons by full class path ignoring ASCII case, discounts by the
 * shortened pickup name. No state is kept between calls, so a result holds for the inventory and
 * money it was computed from and must be rebuilt when they change.
 */
#include "game/buy_menu/prices.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <span>
#include <string>

#include <pkg_assets/numeric.hpp>
#include <pkg_assets/text_read.hpp>

namespace game::buy_menu {
namespace {

// "BHMod.AK47Pickup" becomes "ak47pickup", while "vest" has no dot and passes through whole.
std::string short_key(std::string_view key)
{
    const std::size_t dot = key.rfind('.');
    return pkg_assets::text::ascii_lower(dot == std::string_view::npos ? key : key.substr(dot + 1));
}

constexpr std::uint8_t DEMOLITIONS = 6;
constexpr std::uint8_t TOP_LEVEL = 6; // no player's perk level is higher
// Groups after this index get no perk number in shop_view; in SALE_LISTS order that is the neutral
// list at index 7.
constexpr std::size_t LAST_PERK_GROUP = 6;

// The key tables are compared for exact equality with the output of short_key, so an entry with a
// capital letter or a package prefix would never match.
constexpr std::array<std::string_view, 8> MEDIC_KEYS = {"vest",          "mp7mpickup",     "mp5mpickup",
                                                        "m7a3mpickup",   "krissmpickup",   "camomp5mpickup",
                                                        "neonkrissmpickup", "blowerthrowerpickup"};
constexpr std::array<std::string_view, 11> SUPPORT_KEYS = {
    "ksgpickup",      "aa12pickup",      "shotgunpickup",   "benellipickup",    "nailgunpickup",      "neonksgpickup",
    "boomstickpickup", "spshotgunpickup", "goldenaa12pickup", "camoshotgunpickup", "goldenbenellipickup"};
constexpr std::array<std::string_view, 11> SHARPSHOOTER_KEYS = {
    "m99pickup",       "mk23pickup",     "deaglepickup",     "m14ebrpickup",       "dualmk23pickup",
    "magnum44pickup",  "spsniperpickup", "dualdeaglepickup", "dual44magnumpickup", "goldendeaglepickup",
    "goldendualdeaglepickup"};
constexpr std::array<std::string_view, 13> COMMANDO_KEYS = {
    "m4pickup",      "ak47pickup",        "mkb42pickup",        "bullpuppickup",     "scarmk17pickup",
    "thompsonpickup", "neonak47pickup",   "camom4pickup",       "goldenak47pickup",  "spthompsonpickup",
    "fnfal_acog_pickup", "thompsondrumpickup", "neonscarmk17pickup"};
constexpr std::array<std::string_view, 10> BERSERKER_KEYS = {
    "axepickup",      "katanapickup",       "scythepickup",       "machetepickup",       "chainsawpickup",
    "dwarfaxepickup", "crossbuzzsawpickup", "goldenkatanapickup", "claymoreswordpickup", "goldenchainsawpickup"};
constexpr std::array<std::string_view, 7> FIREBUG_KEYS = {
    "mac10pickup",     "huskgunpickup",       "goldenftpickup",         "trenchgunpickup",
    "flamethrowerpickup", "flarerevolverpickup", "dualflarerevolverpickup"};
constexpr std::array<std::string_view, 10> DEMOLITIONS_KEYS = {
    "m79pickup",       "m32pickup",       "lawpickup",       "m4203pickup",      "camom32pickup",
    "pipebombpickup",  "goldenm79pickup", "spgrenadepickup", "seekersixpickup",  "sealsquealpickup"};

// The case numbers follow the row order of SALE_LISTS and must change with it. The spans view
// constants with static lifetime, so callers may keep them.
std::span<const std::string_view> discounted(std::uint8_t perk)
{
    switch (perk) {
    case 0: return MEDIC_KEYS;
    case 1: return SUPPORT_KEYS;
    case 2: return SHARPSHOOTER_KEYS;
    case 3: return COMMANDO_KEYS;
    case 4: return BERSERKER_KEYS;
    case 5: return FIREBUG_KEYS;
    case 6: return DEMOLITIONS_KEYS;
    default: return {};
    }
}

// The dual pistols and the single ones they are made of; the first three halve
// the dual's price for a player carrying the single one.
struct DualPair {
    std::string_view dual;
    std::string_view single;
};
// Order matters: the half price looks at the first HALF_PRICE_PAIRS entries, while hidden_by_dual
// walks the whole table. Carrying Dualies therefore hides Single, but carrying Single does not
// make Dualies cheaper.
constexpr std::array<DualPair, 4> DUALS{{{"BHMod.DualDeagle", "BHMod.Deagle"},
                                         {"BHMod.Dual44Magnum", "BHMod.Magnum44Pistol"},
                                         {"BHMod.DualMK23Pistol", "BHMod.MK23Pistol"},
                                         {"BHMod.Dualies", "BHMod.Single"}}};
constexpr std::size_t HALF_PRICE_PAIRS = 3;

bool same_class(std::string_view a, std::string_view b)
{
    return pkg_assets::text::equals_ignoring_ascii_case(a, b);
}

// Both halves of one pair must match: a carried Deagle halves DualDeagle but leaves Dual44Magnum
// at full price.
float dual_divisor(const ShopItem& item, const ShopInventory& owned)
{
    for (std::size_t i = 0; i < HALF_PRICE_PAIRS; ++i)
        if (same_class(item.class_path, DUALS[i].dual) && owned_index(owned, DUALS[i].single))
            return 2.0f;
    return 1.0f;
}

std::int32_t saturating_add(std::int32_t a, std::int32_t b)
{
    // The sum of two 32-bit values always fits in 64 bits, so the clamp sees the true total
    // instead of a wrapped one.
    const std::int64_t sum = std::int64_t{a} + b;
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(sum, std::numeric_limits<std::int32_t>::min(),
                                                              std::numeric_limits<std::int32_t>::max()));
}

// Catalogue groups in display order: the perk's own group first.
std::vector<std::size_t> group_order(const ShopCatalogue& catalogue, PerkChoice perk)
{
    std::vector<std::size_t> order;
    // A perk number beyond the lists leaves catalogue order unchanged. With eight lists, perk 3
    // gives 3, 0, 1, 2, 4, 5, 6, 7.
    const bool own = perk.perk < catalogue.lists.size();
    if (own)
        order.push_back(perk.perk);
    for (std::size_t g = 0; g < catalogue.lists.size(); ++g)
        if (!own || g != perk.perk)
            order.push_back(g);
    return order;
}

// The order of the tests picks the reason shown: a carried item reads as owned even when it is
// also too dear, and weight is reported before price.
RowState row_state(const ShopItem& item, const ShopViewRow& row, const ShopInventory& owned,
                   float money)
{
    if (owned_index(owned, item.class_path))
        return RowState::owned;
    // Reaching the limit exactly is allowed, so 14 carried plus 1 fits a maximum of 15. A
    // weightless item passes even when the player is already over the limit.
    if (row.weight > 0.0f && owned.weight + row.weight > owned.max_weight)
        return RowState::too_heavy;
    // Compares the untruncated price: at 1500.5 the row shows 1500, yet a player with 1500 cannot
    // buy it.
    if (row.exact_price > money)
        return RowState::too_expensive;
    return RowState::can_buy;
}

} // namespace

float price_scaling(std::uint8_t perk, std::uint8_t level, std::string_view class_name)
{
    if (perk > DEMOLITIONS)
        return 1.0f;
    const std::string key = short_key(class_name);
    const float l = static_cast<float>(level);
    // Must come before the table lookup, because the demolitions table also lists the pipe bomb
    // and would give it the ordinary discount. At level 6 this yields about 0.26.
    if (perk == DEMOLITIONS && key == "pipebombpickup")
        return l * -0.04f + 0.5f;
    // Level 0 already earns 0.9, and level 6 brings the factor down to about 0.3.
    if (std::ranges::find(discounted(perk), key) != discounted(perk).end())
        return l * -0.1f + 0.9f;
    return 1.0f;
}

float perk_price_factor(const perks::Veterancy& veterancy, std::string_view key)
{
    return price_scaling(veterancy.perk, veterancy.level, key);
}

std::int32_t whole(float value)
{
    return pkg_assets::saturating_cast<std::int32_t>(value);
}

std::optional<std::size_t> owned_index(const ShopInventory& owned, std::string_view class_name)
{
    for (std::size_t i = 0; i < owned.rows.size(); ++i)
        if (same_class(owned.rows[i].class_path, class_name))
            return i;
    return std::nullopt;
}

// The pointer refers into catalogue.items and is valid only while that vector is unchanged.
const ShopItem* catalogue_item(const ShopCatalogue& catalogue, std::string_view class_name)
{
    for (const ShopItem& item : catalogue.items)
        if (same_class(item.class_path, class_name))
            return &item;
    return nullptr;
}

ItemPrice offer_price(const ShopItem& item, const ShopInventory& owned, PerkChoice perk)
{
    const float d = dual_divisor(item, owned);
    // For a discounted dual at level 0 with cost 1000, 1000 x 0.9 / 2 gives 450. The exact value
    // is returned beside the truncated one because row_state compares money with it.
    const float exact = static_cast<float>(item.cost) * price_scaling(perk.perk, perk.level, item.pickup_class) / d;
    return {whole(exact), item.weight / d, exact};
}

float lowest_price(const ShopItem& item)
{
    float factor = 1.0f;
    // Tries the perk and level combinations through price_scaling itself, so a change to the
    // tables or formulas carries over here without a second edit.
    for (std::uint8_t perk = 0; perk <= perks::LAST_PERK; ++perk)
        for (std::uint8_t level = 0; level <= TOP_LEVEL; ++level)
            factor = std::min(factor, price_scaling(perk, level, item.pickup_class));
    // No inventory is known here, so a half-price dual is assumed to be bought by someone carrying
    // its single. With a best factor of 0.3, cost 1000 gives about 300, or 150 for such a dual.
    const bool half = std::ranges::any_of(std::span(DUALS).first(HALF_PRICE_PAIRS),
                                          [&](const DualPair& pair) { return same_class(item.class_path, pair.dual); });
    return static_cast<float>(item.cost) * factor / (half ? 2.0f : 1.0f);
}

bool hidden_by_dual(const ShopInventory& owned, std::string_view class_name)
{
    return std::ranges::any_of(DUALS, [&](const DualPair& pair) {
        return same_class(class_name, pair.single) && owned_index(owned, pair.dual).has_value();
    });
}

// Neither money nor weight is checked; the caller compares the returned price and weight itself.
std::optional<ShopOffer> shop_offer(std::size_t item, const ShopCatalogue& catalogue,
                                    const ShopInventory& owned, PerkChoice perk)
{
    if (item >= catalogue.items.size())
        return std::nullopt;
    const ShopItem& sale = catalogue.items[item];
    // Carried items get no offer here, whereas shop_view keeps them in its list with the owned
    // state.
    if (sale.never_throw || owned_index(owned, sale.class_path) || hidden_by_dual(owned, sale.class_path))
        return std::nullopt;
    const ItemPrice price = offer_price(sale, owned, perk);
    return ShopOffer{item, price.price, price.weight};
}

std::string_view state_name(RowState state)
{
    switch (state) {
    case RowState::can_buy: return "can_buy";
    case RowState::owned: return "owned";
    case RowState::too_expensive: return "too_expensive";
    case RowState::too_heavy: return "too_heavy";
    }
    return "can_buy";
}

ShopView shop_view(const ShopCatalogue& catalogue, const ShopInventory& owned, PerkChoice perk,
                   float money)
{
    ShopView view;
    // Shared by the whole loop, so an item named in two sale lists appears under the earlier group
    // in display order, which favours the player's own perk.
    std::vector<bool> listed(catalogue.items.size(), false);
    for (const std::size_t g : group_order(catalogue, perk)) {
        const ShopList& list = catalogue.lists[g];
        // A group's rows are appended in one run starting here, so this index both locates them
        // and shows later whether any were added.
        const std::size_t first = view.rows.size();
        float discount = 0.0f;
        for (const std::size_t index : list.items) {
            if (index >= catalogue.items.size() || listed[index])
                continue;
            const ShopItem& item = catalogue.items[index];
            if (item.never_throw || hidden_by_dual(owned, item.class_path))
                continue;
            listed[index] = true;
            const ItemPrice price = offer_price(item, owned, perk);
            // The group is pushed after its rows, so the current size of view.groups is the index
            // it will receive.
            ShopViewRow row{index, view.groups.size(), price.price, price.exact, price.weight,
                            price_scaling(perk.perk, perk.level, item.pickup_class), RowState::can_buy};
            row.state = row_state(item, row, owned, money);
            // Keeps the largest reduction: rows scaled 1.0 and 0.6 give the group a discount of
            // 0.4.
            if (const float off = 1.0f - row.scaling; off > discount)
                discount = off;
            view.rows.push_back(row);
        }
        // Skipping before the push leaves the group index free for the next group, which keeps the
        // rows' group numbers right.
        if (view.rows.size() == first)
            continue;
        view.lines.push_back({true, view.groups.size()});
        for (std::size_t r = first; r < view.rows.size(); ++r)
            view.lines.push_back({false, r});
        // The name views the catalogue's own string, so the view must not outlive the catalogue.
        ShopViewGroup group{list.perk, first, discount, std::nullopt, g == perk.perk};
        if (g <= LAST_PERK_GROUP)
            group.perk = static_cast<std::uint8_t>(g);
        view.groups.push_back(group);
    }
    view.line_count = view.lines.size();
    return view;
}

AmmoPrices ammo_prices(const ShopItem& item, std::uint32_t current, std::uint32_t maximum,
                       std::uint32_t magazine, float price_factor, float mag_factor)
{
    // A weapon without a magazine is priced per round, which also avoids dividing by zero.
    float divisor = magazine == 0 ? 1.0f : static_cast<float>(magazine);
    // This weapon's fill price is spread over its purchase size instead of the magazine passed in.
    if (same_class(item.class_path, "BHMod.HuskGun"))
        divisor = item.buy_clip_size >= 2 ? static_cast<float>(item.buy_clip_size) : 1.0f;
    const float cost = static_cast<float>(item.ammo_cost);
    // The test guards the unsigned subtraction, which would wrap to a huge count if more rounds
    // were held than the maximum.
    const std::uint32_t missing = maximum > current ? maximum - current : 0;
    AmmoPrices prices;
    prices.clip = whole(mag_factor * (price_factor * cost));
    // Truncates twice, before and after the perk factor. With 55 rounds missing, cost 3 and a
    // magazine of 30, 5.5 becomes 5, and at factor 0.75 the 3.75 becomes 3; a single truncation
    // would give 4. The magazine factor applies to the clip price alone.
    prices.fill = whole(static_cast<float>(whole(static_cast<float>(missing) * cost / divisor)) * price_factor);
    return prices;
}

std::uint32_t current_rounds(const ShopRow& row)
{
    // Casting a negative count directly would give a huge number and make the weapon look full.
    return row.ammo_total < 0 ? 0u : static_cast<std::uint32_t>(row.ammo_total);
}

FillAllPlan fill_all_plan(const ShopCatalogue& catalogue, const ShopInventory& owned)
{
    FillAllPlan plan;
    for (const ShopRow& row : owned.rows) {
        const ShopItem* item = catalogue_item(catalogue, row.class_path);
        // A carried weapon missing from the catalogue has no known price, so it gets neither a
        // request nor a share of the total.
        if (!item)
            continue;
        if (row.has_ammo && current_rounds(row) < row.ammo_max) {
            plan.requests.push_back({ShopRequest::Ammo{row.class_path, false, true}});
            const AmmoPrices prices = ammo_prices(*item, current_rounds(row), row.ammo_max, row.clip_size,
                                                  row.ammo_price_factor, row.mag_factor);
            plan.total = saturating_add(plan.total, prices.fill);
        }
        if (row.has_second_ammo && row.second_max > row.second_count) {
            plan.requests.push_back({ShopRequest::Ammo{row.class_path, true, true}});
            // Second ammunition is priced per round with no magazine divisor: 3 missing at cost 10
            // and factor 1 add 30. The subtraction is done in 64 bits so a negative count cannot
            // overflow it.
            const float missing = static_cast<float>(std::int64_t{row.second_max} - row.second_count);
            plan.total = saturating_add(
                plan.total, whole(static_cast<float>(item->ammo_cost) * row.ammo_price_factor * missing));
        }
    }
    return plan;
}

} // namespace game::buy_menu

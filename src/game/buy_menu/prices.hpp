#pragma once
// What the trader offers the local player and for how much: the perk price
// factor, an item's price and weight (with the dual pistols' half price), the
// items on sale, ammunition prices, the refill-everything plan, and the shop
// list of the new-style buy menu built from them. Both buy menus, the shop,
// the armour purchase and the host's judges of carried weapons price things
// with these rules; nothing here changes money or items.
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "game/buy_menu.hpp"
#include "game/perks.hpp"

namespace game::buy_menu {

// The perk's price factor for an item (its pickup class name, or "vest" for
// armour): 0.9 - 0.1 x level on the perk's discounted items, 0.5 - 0.04 x
// level on the demolitions perk's pipe bombs, 1.0 otherwise and without a perk.
// The name is lower-cased and cut to the text after its last dot first.
float price_scaling(std::uint8_t perk, std::uint8_t level, std::string_view class_name);

// The price factor of an item for the player's perk and level.
float perk_price_factor(const perks::Veterancy& veterancy, std::string_view key);

// A float price as whole money: truncated toward zero, NaN as 0, clamped to
// the 32-bit range.
std::int32_t whole(float value);

// The perk and level prices are made for.
struct PerkChoice {
    std::uint8_t perk = perks::NO_PERK;
    std::uint8_t level = 0;
};

struct ItemPrice {
    std::int32_t price = 0;
    float weight = 0.0f;
    float exact = 0.0f; // the price before rounding
};

// The price and weight of buying `item`: half of both for a dual pistol whose
// single one the player carries.
ItemPrice offer_price(const ShopItem& item, const ShopInventory& owned, PerkChoice perk);

// The least any player pays for `item`: the lowest price factor of any perk
// and level, and half for a dual pistol whose single one the player carries.
float lowest_price(const ShopItem& item);

// A single pistol is off sale while its dual version is carried.
bool hidden_by_dual(const ShopInventory& owned, std::string_view class_name);

// Whether the player carries an item of this class (ASCII case ignored); its index.
std::optional<std::size_t> owned_index(const ShopInventory& owned, std::string_view class_name);

// The first catalogue item of this class (ASCII case ignored), or null.
const ShopItem* catalogue_item(const ShopCatalogue& catalogue, std::string_view class_name);

struct ShopOffer {
    std::size_t item = 0;
    std::int32_t price = 0;
    float weight = 0.0f;
};

// The item on sale to this player, or none (never thrown, carried or hidden by its dual).
std::optional<ShopOffer> shop_offer(std::size_t item, const ShopCatalogue& catalogue,
                                    const ShopInventory& owned, PerkChoice perk);

enum class RowState : std::uint8_t { can_buy = 0, owned = 1, too_expensive = 2, too_heavy = 3 };
std::string_view state_name(RowState state);

struct ShopViewGroup {
    std::string_view name;
    std::size_t first_row = 0;
    float discount = 0.0f; // the best 1 - scaling of its rows
    std::optional<std::uint8_t> perk;
    bool own = false; // the player's perk group
};

struct ShopViewRow {
    std::size_t item = 0;  // catalogue index
    std::size_t group = 0; // index into the view's groups
    std::int32_t price = 0;
    float exact_price = 0.0f;
    float weight = 0.0f;
    float scaling = 1.0f;
    RowState state = RowState::can_buy;
};

// A shop list line: a group header or an item row.
struct ShopViewLine {
    bool header = false;
    std::size_t index = 0; // group index of a header, row index of a row
};

struct ShopView {
    std::vector<ShopViewGroup> groups;
    std::vector<ShopViewRow> rows;
    std::vector<ShopViewLine> lines;
    std::size_t line_count = 0;
};

// The shop list: groups in catalogue order with the player's perk group first,
// each item once (in the first group shown), groups without rows left out.
ShopView shop_view(const ShopCatalogue& catalogue, const ShopInventory& owned, PerkChoice perk,
                   float money);

struct AmmoPrices {
    std::int32_t clip = 0;
    std::int32_t fill = 0;
};

// One magazine's price and the price of filling up from `current` to `maximum`.
AmmoPrices ammo_prices(const ShopItem& item, std::uint32_t current, std::uint32_t maximum,
                       std::uint32_t magazine, float price_factor, float mag_factor);

// The rounds a carried weapon holds now (0 for a negative count).
std::uint32_t current_rounds(const ShopRow& row);

struct FillAllPlan {
    std::vector<ShopRequest> requests;
    std::int32_t total = 0; // saturates at the 32-bit limits
};

// The ammunition purchases that fill every carried weapon, and their price.
FillAllPlan fill_all_plan(const ShopCatalogue& catalogue, const ShopInventory& owned);

} // namespace game::buy_menu

#pragma once
// The new-style buy menu's item rules that other modules use.
#include <cstdint>
#include <string_view>

#include "game/perks.hpp"

namespace game::numenu {

// The perk's price factor for an item (its pickup class name, or "vest" for
// armour): 0.9 - 0.1 x level on the perk's discounted items, 0.5 - 0.04 x
// level on the demolitions perk's pipe bombs, 1.0 otherwise and without a perk.
// The name is lower-cased and cut to the text after its last dot first.
float price_scaling(std::uint8_t perk, std::uint8_t level, std::string_view class_name);

// The price factor of an item for the player's perk and level.
float item_class_key(const perks::Veterancy& veterancy, std::string_view key);

} // namespace game::numenu

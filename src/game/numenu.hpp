#pragma once
// The new-style buy menu's item rules that other modules use.
#include <string_view>

#include "game/perks.hpp"

namespace game::numenu {

// The perk price factor of an item: the key is lower-cased and cut to the text
// after its last dot first. A field medic pays 0.9 - 0.1 x level of the vest
// price; other items and perks pay the full price until the shop's price
// table is read.
float item_class_key(const perks::Veterancy& veterancy, std::string_view key);

} // namespace game::numenu

#pragma once
// The perk change: when the perk or its level changes, the carried weapons
// take the new modifiers, the carry limit follows, and weapons are dropped
// while the player carries more than the new limit.
#include "weapons/weapon/drop.hpp"

#include "game/buy_menu.hpp"
#include "game/perks.hpp"

#include <cstdint>
#include <optional>
#include <vector>

namespace weapons::weapon::perk {

// The world one pass works on.
struct PerkPass {
    drop::WeaponDrops& drops;
    std::vector<drop::DropItem>& out;
    const std::optional<drop::DropOrigin>& origin;
    WeaponEffects* effects = nullptr;
    game::buy_menu::ShopInventory* shop = nullptr;
    std::uint8_t difficulty = 1;
};

// Applies a perk and level to the carried weapons; false when they are the
// ones the weapons already have.
bool change_perk(Weapons& weapons, std::uint8_t perk, std::uint8_t level, PerkPass pass);

void sync_perk(std::optional<core::ResMut<Weapons>> weapons, std::optional<core::Res<game::perks::Veterancy>> veterancy,
               std::optional<core::ResMut<WeaponEffects>> effects,
               std::optional<core::ResMut<game::buy_menu::ShopInventory>> shop, core::ResMut<drop::WeaponDrops> drops,
               core::MessageWriter<drop::DropItem> items, drop::CameraQuery cameras);

} // namespace weapons::weapon::perk

#pragma once
// Pickup use: whether the local player can take what a touched pickup hands
// out and, when asked, the change to the weapons, ammunition, armour or money.
// Every PickupUse gets exactly one PickupUsed.
#include "weapons/weapon/inventory.hpp"

#include "game/dosh.hpp"
#include "game/pickups.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace weapons::weapon::pickup {

// Game-clock seconds until which each of the two HUD refusals stays quiet.
struct HudHold {
    std::array<float, 2> until{0.0f, 0.0f};
};

// What one request may change.
struct PickupWorld {
    Weapons* weapons = nullptr;
    player::armour::Armour& armour;
    game::dosh::Dosh& dosh;
    WeaponEffects* effects = nullptr;
    const inventory::GiveWeapon& give;
    HudHold& hold;
    std::vector<game::hud::LocalMessage>& messages;
    float now = 0.0f;
    bool dead = false;
    std::uint8_t difficulty = 1;
};

// The answer to one request, with its change applied when it asks for it.
game::pickups::PickupUsed use_pickup(const game::pickups::PickupUse& request, PickupWorld& world);

void pickup_inventory(core::MessageReader<game::pickups::PickupUse> requests, core::Res<core::Time<>> time,
                      std::optional<core::Res<game::combat::PlayerHealth>> health,
                      core::MessageWriter<game::pickups::PickupUsed> answers,
                      core::MessageWriter<game::hud::LocalMessage> hud, std::optional<core::ResMut<Weapons>> weapons,
                      std::optional<core::ResMut<player::armour::Armour>> armour,
                      std::optional<core::ResMut<game::dosh::Dosh>> dosh,
                      std::optional<core::ResMut<WeaponEffects>> effects, inventory::WeaponGiving giving,
                      core::Local<HudHold> hold);

} // namespace weapons::weapon::pickup

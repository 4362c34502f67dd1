#pragma once
// The carried weapons: giving a weapon by class, the forced switch when the
// inventory changes under the player, the cycle order, the weight rules, and
// the loadouts of a respawn and of a new pawn.
#include "weapons/weapon/mod.hpp"

#include "game/buy_menu.hpp"
#include "game/combat.hpp"
#include "game/dosh.hpp"
#include "game/perks.hpp"
#include "player/armour.hpp"
#include "render/skinned/model.hpp"

#include <array>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace game::waves {
struct WaveGame;
}
namespace game::trader {
struct Shops;
}

namespace weapons::weapon::inventory {

// The five weapons every pawn starts with, in this order.
inline constexpr std::array<std::string_view, 5> BASE_LOADOUT = {"BHMod.Knife", "BHMod.Single", "BHMod.Frag",
                                                                  "BHMod.Syringe", "BHMod.Welder"};

struct StartWeapon {
    std::string class_path;
    float sell_value = 0.0f;
    friend bool operator==(const StartWeapon&, const StartWeapon&) = default;
};
struct PerkStart {
    std::vector<StartWeapon> weapons;
    bool armour = false;
};
// The start weapons and armour a perk and level bring at a difficulty value.
PerkStart perk_start_weapons(std::uint8_t perk, std::uint8_t level, float difficulty);
// The served game's difficulty number of a difficulty code: 1, 2, 4, 5, 7; 2 otherwise.
float difficulty_value(std::uint8_t difficulty);

// ---- weight rules

float carried_weight(const Weapons& weapons);
float max_carry_weight(std::uint8_t perk, std::uint8_t level);
float weight_speed(float weight, float limit);

// ---- finding and placing

// The first carried, not removed weapon of the class (ASCII case ignored).
std::optional<std::size_t> find_carried(const Weapons& weapons, std::string_view class_path);
// Where a new weapon goes: in front of the first weapon of its group with a
// lower priority, else right after its group, else at the end.
std::size_t insert_position(std::span<const WeaponDef> carried, const WeaponDef& weapon);
// Moves every index Weapons keeps that is at or past `at` one place on.
void shift_indexes(Weapons& weapons, std::size_t at);

// ---- giving and switching

// Reads the class anew and adds it in inventory order (reusing a removed slot
// of the same class); the current weapon stays in hand. The error is
// "no_assets" or the reader's text.
std::expected<std::size_t, std::string> give_weapon(Weapons& weapons, std::string_view class_path,
                                                    const WeaponAssets& assets, core::Commands& commands,
                                                    const render::skinned::PartStores& stores);
// give_weapon bound to the world's assets and stores; tests bind their own.
using GiveWeapon = std::function<std::expected<std::size_t, std::string>(Weapons&, std::string_view)>;
// A system's engine stores, any of which may be missing.
struct OptionalStores {
    std::optional<core::ResMut<core::Assets<render::gpu::Image>>>& images;
    std::optional<core::ResMut<core::Assets<render::gpu::Mesh>>>& meshes;
    std::optional<core::ResMut<core::Assets<render::gpu::StandardMaterial>>>& materials;
};
// Fails with "no_stores" while a store is missing. Lives no longer than the
// system call whose parameters it names.
GiveWeapon world_giver(const WeaponAssets& assets, core::Commands& commands, OptionalStores stores);
// What giving a weapon builds its first-person model with, as one system parameter.
struct WeaponGiving {
    static constexpr bool param_group = true;
    core::NonSend<WeaponAssets> assets;
    core::Commands commands;
    std::optional<core::ResMut<core::Assets<render::gpu::Image>>> images;
    std::optional<core::ResMut<core::Assets<render::gpu::Mesh>>> meshes;
    std::optional<core::ResMut<core::Assets<render::gpu::StandardMaterial>>> materials;
};
// Recomputes the walk's weight factor from the carried weight and the perk's limit.
void update_weight_speed(const Weapons& weapons, WeaponEffects* effects);

// Makes a carried weapon current without the player's refusals.
void force_switch(Weapons& weapons, std::size_t target);
// The weapon before `current` in cycle order; none when it is the only candidate.
std::optional<std::size_t> cycle_weapon(std::span<const WeaponSortKey> keys, std::size_t current);
// The sort keys of the carried weapons, in list order.
std::vector<WeaponSortKey> sort_keys(const Weapons& weapons);

// ---- loadouts

struct LoadoutWorld {
    const WeaponAssets& assets;
    core::Commands& commands;
    const render::skinned::PartStores& stores;
};
// A respawn: every carried weapon removed and the default loadout with the perk's start weapons given.
void give_respawn_loadout(Weapons& weapons, const game::perks::Veterancy& now, float difficulty,
                          player::armour::Armour& armour, WeaponEffects* effects, LoadoutWorld world);
// A new pawn: the start weapons of the perk before exchanged for those of the perk now.
void exchange_start_weapons(Weapons& weapons, const game::perks::Veterancy& had, const game::perks::Veterancy& now,
                            float difficulty, player::armour::Armour& armour, WeaponEffects* effects,
                            LoadoutWorld world);

void respawn_inventory(core::MessageReader<game::combat::RespawnPawn> respawns,
                       std::optional<core::ResMut<Weapons>> weapons, core::NonSend<WeaponAssets> assets,
                       core::Commands commands, std::optional<core::ResMut<core::Assets<render::gpu::Image>>> images,
                       std::optional<core::ResMut<core::Assets<render::gpu::Mesh>>> meshes,
                       std::optional<core::ResMut<core::Assets<render::gpu::StandardMaterial>>> materials,
                       std::optional<core::Res<game::perks::Veterancy>> veterancy,
                       std::optional<core::ResMut<player::armour::Armour>> armour,
                       std::optional<core::ResMut<WeaponEffects>> effects);
void new_pawn_inventory(core::MessageReader<game::combat::NewPawn> pawns, std::optional<core::ResMut<Weapons>> weapons,
                        core::NonSend<WeaponAssets> assets, core::Commands commands,
                        std::optional<core::ResMut<core::Assets<render::gpu::Image>>> images,
                        std::optional<core::ResMut<core::Assets<render::gpu::Mesh>>> meshes,
                        std::optional<core::ResMut<core::Assets<render::gpu::StandardMaterial>>> materials,
                        std::optional<core::Res<game::perks::Veterancy>> veterancy,
                        std::optional<core::ResMut<player::armour::Armour>> armour,
                        std::optional<core::ResMut<WeaponEffects>> effects);

// ---- shop requests

namespace game_shop = game::buy_menu;

// The perk's price factor for one clip of an item's ammunition.
float ammo_price_factor(std::uint8_t perk, std::uint8_t level, std::string_view pickup_class);
// What the shop pays for a carried weapon.
float sell_price(const WeaponDef& weapon, const game_shop::ShopCatalogue& catalogue, std::uint8_t perk,
                 std::uint8_t level);
// The carried weapons as the buy menus show them.
game_shop::ShopInventory shop_inventory(const Weapons& weapons, const game_shop::ShopCatalogue& catalogue);

struct ShopWorld {
    game::dosh::Dosh& dosh;
    const game_shop::ShopCatalogue& catalogue;
    bool trading_open = false;
    const GiveWeapon& give;
};
// Carries out one buy, sell or ammunition request (one success event or one
// "shop_refused"); true when it succeeded.
bool shop_request(Weapons& weapons, const game_shop::ShopRequest& request, ShopWorld& world);

void shop_requests(core::MessageReader<game_shop::ShopRequest> requests, std::optional<core::ResMut<Weapons>> weapons,
                   WeaponGiving giving, std::optional<core::ResMut<game::dosh::Dosh>> dosh,
                   std::optional<core::Res<game_shop::ShopCatalogue>> catalogue,
                   std::optional<core::Res<game::waves::WaveGame>> wave,
                   std::optional<core::Res<game::trader::Shops>> shops,
                   std::optional<core::ResMut<WeaponEffects>> effects,
                   std::optional<core::ResMut<game_shop::ShopInventory>> inventory);

} // namespace weapons::weapon::inventory

#pragma once
// The start-up load: the base loadout, the perk's start weapons and the
// command line's gifts read once, each first-person model spawned under the
// weapon camera, and the pistol brought up.
#include "weapons/weapon/inventory.hpp"
#include "weapons/weapon/mod.hpp"

#include "engine/camera.hpp"
#include "player/character.hpp"
#include "world/map.hpp"

#include <optional>
#include <string>
#include <vector>

namespace weapons::weapon::load {

// The classes to read: the base loadout, then each start weapon and each gift
// not yet listed (ASCII case ignored), each keeping the case it came with.
std::vector<std::string> load_list(const std::vector<inventory::StartWeapon>& start,
                                   const std::vector<std::string>& given);

// The animation names the weapon asks for that its model lacks, in check order.
std::vector<std::string> anims_missing(const WeaponDef& weapon);

// The fields of "weapon_loaded".
std::string weapon_loaded_fields(const WeaponDef& weapon);

// Each single pistol carried beside its dual version gives the dual its rounds
// and leaves the list; its part entities are despawned.
void merge_dual_pistols(std::vector<WeaponDef>& carried, core::Commands& commands);

// The first "BHMod.Single", else the first "BHMod.Dualies", else 0.
std::size_t first_weapon(const std::vector<WeaponDef>& carried);

void load_weapons(core::NonSendMut<WeaponAssets> assets, core::Commands commands,
                  std::optional<core::Res<world::map::MapRequest>> request,
                  std::optional<core::ResMut<core::Assets<render::gpu::Mesh>>> meshes,
                  std::optional<core::ResMut<core::Assets<render::gpu::Image>>> images,
                  std::optional<core::ResMut<core::Assets<render::gpu::StandardMaterial>>> materials,
                  core::Query<core::Entity, const core::Transform&, core::With<engine::camera::FlyCamera>> cameras,
                  core::Res<WeaponLoadout> loadout, std::optional<core::Res<player::CharacterChoice>> choice,
                  std::optional<core::Res<game::perks::Veterancy>> veterancy,
                  std::optional<core::ResMut<game::buy_menu::ShopInventory>> shop);

} // namespace weapons::weapon::load

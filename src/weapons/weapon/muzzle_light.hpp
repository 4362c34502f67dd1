#pragma once
// The local player's muzzle light: armed from the shots of the frame, held on
// the main camera and placed at the view model's origin.
#include "weapons/muzzle_light.hpp"
#include "weapons/weapon/mod.hpp"

#include "core/app.hpp"
#include "core/commands.hpp"
#include "core/query.hpp"

#include <optional>

namespace engine::camera {
struct FlyCamera;
struct SkyCamera;
} // namespace engine::camera
namespace weapons::scope {
struct ScopeCamera;
}

namespace weapons::weapon::muzzle_light {

using MuzzleLight = ::weapons::muzzle_light::MuzzleLight;

// The shots of the frame (true: alternate fire) light the muzzle of the
// weapon in hand unless its alternate fire makes none and only that fired.
bool shots_light(const WeaponDef& weapon, const std::vector<bool>& shots);

// One frame of the local light: takes the frame's shot list out of `weapons`.
void arm_local_light(Weapons& weapons, MuzzleLight& light);

using LightCameras =
    core::Query<core::Entity, core::Maybe<MuzzleLight&>, core::With<engine::camera::FlyCamera>,
                core::Without<engine::camera::SkyCamera>, core::Without<WeaponCamera>,
                core::Without<scope::ScopeCamera>>;

void local_muzzle_light(core::Commands commands, std::optional<core::ResMut<Weapons>> weapons, LightCameras cameras);

// The local light as a member of the weapon chain: in MuzzleLightTrigger.
core::SystemConfigs register_local_muzzle_light();

} // namespace weapons::weapon::muzzle_light

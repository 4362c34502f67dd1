#pragma once
// The weapon camera, which draws only the first-person weapon over the main
// view, and the part entities of each weapon's first-person model under it.
#include "weapons/weapon/def.hpp"

#include "core/commands.hpp"
#include "core/transform.hpp"
#include "render/gpu/components.hpp"

#include <array>

namespace weapons::weapon {

// The render layer the weapon camera alone draws.
inline constexpr std::uint32_t WEAPON_LAYER = render::gpu::EFFECTS_LAYER;
// 55.413 degrees: the vertical angle of a 70-degree view at 4:3.
inline constexpr float WEAPON_CAMERA_FOV_Y = 0.96713805f;

// Spawns the weapon camera at the fly camera's pose.
core::Entity spawn_weapon_camera(core::Commands& commands, const core::Transform& fly_camera);

// Where a weapon's parts sit under the camera: the view offset scaled by
// 90 / display_fov (unscaled when the data gives no usable field of view).
std::array<float, 3> part_translation(const WeaponDef& weapon);

// Resets the camera's actor light and spawns one hidden part entity per part
// of the weapon's model, appending each to the weapon's `entities`.
void spawn_view_model(core::Commands& commands, WeaponDef& weapon, core::Entity camera);

} // namespace weapons::weapon

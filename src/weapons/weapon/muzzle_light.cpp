/*
 * Lights the muzzle from the weapon in hand's shots. The system finds or adds the light on the
 * main camera, then drains the frame's shot list, refreshes the light's setup and position, and
 * restarts its countdown if a shot counts.
 */
#include "weapons/weapon/muzzle_light.hpp"

#include "engine/camera.hpp"
#include "player/body/fire_fx.hpp"
#include "weapons/scope.hpp"
#include "weapons/weapon.hpp"

#include <algorithm>

namespace weapons::weapon::muzzle_light {


bool shots_light(const WeaponDef& weapon, const std::vector<bool>& shots)
{
    if (shots.empty() || !weapon.attachment_fires_effects)
        return false;
    const bool only_alternate = std::ranges::all_of(shots, [](bool alternate) { return alternate; });
    return !(weapon.pistol_shotgun_attachment && only_alternate);
}

void arm_local_light(Weapons& weapons, MuzzleLight& light)
{
    // Taken before the index check, so the shots are dropped even when no weapon is in hand.
    const std::vector<bool> shots = std::exchange(weapons.fired_modes, {});
    if (weapons.current >= weapons.weapons.size())
        return;
    const WeaponDef& weapon = weapons.weapons[weapons.current];
    player::body::fire_fx::setup_muzzle_light(light, weapon.class_path, weapon.light, "local");
    light.position = weapons.view_origin;
    // A frame without a lighting shot leaves time_left alone, so a running flash is not cut short.
    if (shots_light(weapon, shots) && light.light)
        light.time_left = ::weapons::muzzle_light::FLASH_SECONDS;
}

void local_muzzle_light(core::Commands commands, std::optional<core::ResMut<Weapons>> weapons, LightCameras cameras)
{
    if (!weapons)
        return;
    auto camera = cameras.single();
    if (!camera)
        return;
    auto [entity, light] = *camera;
    if (!light) {
        // Returns with fired_modes still undrained; arming needs a light already on the camera.
        commands.entity(entity).insert(MuzzleLight{});
        return;
    }
    arm_local_light(**weapons, *light);
}

core::SystemConfigs register_local_muzzle_light()
{
    return core::systems(local_muzzle_light).in_set(::weapons::muzzle_light::MuzzleLightTrigger{});
}

} // namespace weapons::weapon::muzzle_light

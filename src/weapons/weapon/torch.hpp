#pragma once
// The torch on the weapon in hand: the flashlight key (toggle through the
// alternate fire, or switch to a weapon that has a torch), the on/off rules
// with their refusals, the beam from the weapon's light bone, and the shine
// mesh shown on the first-person weapon while the light is on.
#include "weapons/flashlight.hpp"
#include "weapons/weapon/mod.hpp"

#include "core/app.hpp"
#include "core/asset.hpp"
#include "core/commands.hpp"
#include "core/query.hpp"
#include "render/gpu/components.hpp"
#include "render/skinned/model.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace engine::camera {
struct FlyCamera;
struct SkyCamera;
} // namespace engine::camera
namespace game::combat {
struct PlayerHealth;
}
namespace weapons::scope {
struct ScopeCamera;
}

namespace weapons::weapon::torch {

using flashlight::Flashlight;

// Marks a part of the torch's shine mesh.
struct ShinePart {};

// The weapon's torch, when it has one (a light bone).
const WeaponTorch* torch_of(const WeaponDef& weapon);

// How the flashlight sees the weapon action.
enum class TorchAction : std::uint8_t { Ready, Reloading, Switching, Busy };
struct ActionView {
    TorchAction action = TorchAction::Busy;
    std::size_t target = NO_WEAPON; // the weapon a switch brings up
};
ActionView action_view(const Weapons& weapons);

// What the flashlight key asks of the controller.
enum class KeyResult : std::uint8_t { AltFire = 0, Switch = 1, Refused = 2 };
struct KeyAnswer {
    KeyResult result = KeyResult::Refused;
    std::size_t weapon = NO_WEAPON; // the weapon to switch to
};
KeyAnswer flashlight_key(Weapons& weapons);

// Fires the current weapon's alternate fire once if the weapon is ready.
void alt_fire_shot(Weapons& weapons);

// One toggle attempt; `request` is "alt_fire" or "pending".
void toggle_flashlight(Weapons& weapons, Flashlight& light, bool alive, bool from_pending, std::string_view request);

// Steps 3 to 6 of the torch's frame on an existing flashlight.
void update_torch(Weapons& weapons, Flashlight& light, bool alive);

using TorchCameras =
    core::Query<core::Entity, core::Maybe<Flashlight&>, core::With<engine::camera::FlyCamera>,
                core::Without<engine::camera::SkyCamera>, core::Without<WeaponCamera>,
                core::Without<scope::ScopeCamera>>;

void torch_update(core::Commands commands, std::optional<core::ResMut<Weapons>> weapons,
                  std::optional<core::Res<game::combat::PlayerHealth>> health, TorchCameras cameras);

// The beam of the light socket: 0.2 of the way from the view origin to the
// light bone, moved by the torch's offset in the bone's axes, along its x axis.
flashlight::Beam socket_beam(const animate::LightSocket& socket, const WeaponDef& weapon);

// The shine part's camera-local transform from the light socket.
core::Transform shine_transform(const animate::LightSocket& socket);

// The shine mesh's parts, hidden on the first-person layer under the camera.
std::vector<core::Entity> spawn_shine_parts(core::Commands& commands, const render::skinned::SkinnedModel& model,
                                            core::Entity camera);

// What the beam system keeps between frames.
struct ShineMemory {
    bool shown = false;
};

using ShineCameras =
    core::Query<core::Entity, Flashlight&, core::With<engine::camera::FlyCamera>,
                core::Without<engine::camera::SkyCamera>, core::Without<WeaponCamera>,
                core::Without<scope::ScopeCamera>>;
using ShineWeaponCameras = core::Query<const render::gpu::Camera&, core::With<WeaponCamera>>;
using ShineParts = core::Query<core::Transform&, render::gpu::Visibility&, core::With<ShinePart>>;

void torch_beam(core::Commands commands, std::optional<core::ResMut<Weapons>> weapons,
                std::optional<core::NonSend<WeaponAssets>> assets,
                std::optional<core::ResMut<core::Assets<render::gpu::Mesh>>> meshes,
                std::optional<core::ResMut<core::Assets<render::gpu::Image>>> images,
                std::optional<core::ResMut<core::Assets<render::gpu::StandardMaterial>>> materials,
                ShineCameras cameras, ShineWeaponCameras weapon_cameras, ShineParts parts,
                core::Local<ShineMemory> memory);

} // namespace weapons::weapon::torch

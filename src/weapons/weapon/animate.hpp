#pragma once
// The first-person weapon on screen: its animation played back and blended,
// the mesh skinned and placed before the weapon camera with view offset and
// bob, the iron-sight zoom, the scope request, the bone frames the effects
// hang on, and the muzzle flashes and shell ejections of each hand.
#include "weapons/weapon/def.hpp"

#include "core/asset.hpp"
#include "core/commands.hpp"
#include "core/query.hpp"
#include "core/system.hpp"
#include "core/time.hpp"
#include "core/transform.hpp"
#include "render/gpu/components.hpp"
#include "render/particles/effect.hpp"
#include "render/skinned/model.hpp"

#include <glm/vec3.hpp>

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace engine::camera {
struct FlyCamera;
struct SkyCamera;
struct ViewFov;
} // namespace engine::camera
namespace engine::graphics {
struct GraphicsSettings;
}
namespace player::walk {
struct ViewBob;
}
namespace weapons::scope {
struct ScopeRequest;
struct ScopeView;
struct ScopeCamera;
} // namespace weapons::scope

namespace weapons::weapon {
struct Weapons;
struct WeaponCamera;
} // namespace weapons::weapon

namespace weapons::weapon::animate {

// A bone frame in served-game units and axes, world space; an axis that
// cannot be normalised is all zero.
struct SocketFrame {
    glm::vec3 position{0.0f};
    glm::vec3 x_axis{0.0f};
    glm::vec3 y_axis{0.0f};
    glm::vec3 z_axis{0.0f};
};

// The muzzle and shell-eject frames of one hand of the current weapon.
struct WeaponSocket {
    std::optional<SocketFrame> tip;
    std::optional<SocketFrame> shell;
};

// The flashlight bone of the current weapon: in the world (served-game units)
// and relative to the main camera (engine units and axes, not rotated by it).
struct LightSocket {
    std::uint32_t present = 0;
    glm::vec3 position{0.0f};
    std::array<glm::vec3, 3> axes{};
    glm::vec3 view_origin{0.0f};
    glm::vec3 camera_position{0.0f};
    std::array<glm::vec3, 3> camera_axes{};
};

// ---- the pure steps, in frame order

// Moves the zoom towards the aiming flag; true on the frame it arrives.
bool step_zoom(Weapons& weapons, float dt);

// The main view's and the weapon's horizontal fields of view (degrees).
struct ViewFovs {
    float view = 90.0f;
    float display = 90.0f;
};
ViewFovs view_fovs(const Weapons& weapons, float settings_fov);

// The weapon camera's vertical angle (radians) for a horizontal one at 4:3.
float weapon_camera_fov_y(float display_fov);

// The seconds the animation advances this frame, after the tween.
float tween_advance(Weapons& weapons, float dt);

// Advances the current animation by `advance` seconds: notifies, wrapping,
// and the follow-up of a one-shot at its end.
void advance_animation(Weapons& weapons, float advance);

// The weapon's offset in camera space (engine units), without bob.
glm::vec3 view_offset(const WeaponDef& weapon, float zoom, float display_fov);

// The view bob in world space for a damping (engine axes).
glm::vec3 bob_vector(const glm::vec3& side, float up, float lift, float damping);

// Samples, blends and skins the current weapon; the engine-space points of
// the skinned mesh (empty when the weapon cannot be posed). Stores the pose.
std::vector<glm::vec3> pose_current_weapon(Weapons& weapons, std::vector<render::skinned::BonePose>& model_space);

// A bone of a posed first-person model as a served-game world frame.
SocketFrame socket_frame(const render::skinned::SkinnedModel& model, const render::skinned::BonePose& bone,
                         const glm::vec3& offset, const core::Transform& camera);

// The hand sockets of the current weapon.
std::vector<WeaponSocket> hand_sockets(const WeaponDef& weapon, std::span<const render::skinned::BonePose> poses,
                                       const glm::vec3& offset, const core::Transform& camera);

// "none", else "(x, y, z) x_axis=(x, y, z)" (one and two decimals).
std::string format_socket(const std::optional<SocketFrame>& frame);

// ---- systems

using MainCameras =
    core::Query<const core::Transform&, core::With<engine::camera::FlyCamera>, core::Without<engine::camera::SkyCamera>,
                core::Without<WeaponCamera>, core::Without<scope::ScopeCamera>>;
using WeaponCameras = core::Query<core::Transform&, render::gpu::Camera&, core::With<WeaponCamera>>;
using WeaponParts =
    core::Query<core::Transform&, core::Mut<render::gpu::Visibility>,
                core::Mut<render::gpu::MeshMaterial3d<render::gpu::StandardMaterial>>,
                core::Without<engine::camera::FlyCamera>, core::Without<WeaponCamera>>;

void animate_weapon(core::Res<core::Time<core::Virtual>> time, std::optional<core::ResMut<Weapons>> weapons,
                    std::optional<core::ResMut<core::Assets<render::gpu::Mesh>>> meshes, MainCameras main_cameras,
                    WeaponCameras weapon_cameras, WeaponParts parts,
                    std::optional<core::Res<player::walk::ViewBob>> bob,
                    std::optional<core::ResMut<engine::camera::ViewFov>> view_fov,
                    std::optional<core::Res<engine::graphics::GraphicsSettings>> settings, core::Local<float> log_timer,
                    std::optional<core::ResMut<scope::ScopeRequest>> scope_request,
                    std::optional<core::Res<scope::ScopeView>> scope_view);

// ---- fire effects

// The emitters' bursts of the effect classes that burst on a shot.
struct EffectTrigger {
    std::string_view class_name;
    std::vector<std::uint32_t> bursts;
};
std::span<const EffectTrigger> effect_triggers();

// Bursts a live effect's emitters by its row of the table.
void trigger_effect(render::particles::ParticleEffect& effect);

using LiveEffects = core::Query<render::particles::ParticleEffect&, render::gpu::Visibility&>;

void weapon_fire_fx(core::Commands commands, std::optional<core::ResMut<Weapons>> weapons,
                    std::optional<core::Res<render::particles::EffectLibrary>> library,
                    std::optional<core::ResMut<core::Assets<render::gpu::Mesh>>> meshes, LiveEffects effects,
                    core::Local<bool> charge_failure_logged);

} // namespace weapons::weapon::animate

#pragma once
// What the main camera shows: first person, the player's behind view (F4,
// --behind-view, or forced by the match logic), or a zed the wave game points
// at. behind_view overwrites the main camera's world transform after transform
// propagation, so the first-person state in its local transform is never
// touched and switching back needs no restore.
#include "core/app.hpp"
#include "engine/camera.hpp"
#include "game/menus.hpp"
#include "player/pawn.hpp"
#include "player/walk.hpp"
#include "base/scripted_input.hpp"
#include "weapons/weapon.hpp"
#include "world/physics.hpp"
#include "zeds/zed.hpp"

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include <functional>
#include <optional>
#include <string_view>

namespace engine::view_target {

struct ViewTarget {
    std::optional<core::Entity> target; // none: the player
    std::string_view reason;            // why the target was last set
    float yaw = 0.0f;                   // radians, the behind view's turn
    bool behind_self = false;           // forced by the match logic
    bool behind_view = false;           // the player's switch
};

// Layers whose colliders block the behind view: 0, 5 and 8.
inline constexpr world::physics::LayerMask CAMERA_BLOCKERS = 0x121;
inline constexpr float BEHIND_DISTANCE = 3.6f; // engine units (180 served-game units)

ViewTarget new_view_target(bool behind_view, float yaw_deg);
void set_view_target(ViewTarget& view, std::optional<core::Entity> target, std::string_view reason);
void set_behind_self(ViewTarget& view, bool on);

// Whether the first-person weapon camera should draw.
bool first_person(bool player_mode, const ViewTarget& view, const game::menus::MenuState* menus);

// The nearest blocking distance along a unit direction from an origin, if any.
using BlockCast = std::function<std::optional<float>(glm::vec3 origin, glm::vec3 direction, float distance)>;

struct BehindPose {
    glm::vec3 translation{0.0f};
    glm::quat rotation{1.0f, 0.0f, 0.0f, 0.0f};
    float distance = 0.0f; // how far behind the origin the camera ended up
};
// The camera behind `focus`: turned by `yaw` about the vertical from its own
// rotation, 0.24 above the focus, backed off by `distance` unless blocked.
BehindPose behind_pose(glm::vec3 focus, float distance, float yaw, glm::quat local_rotation, const BlockCast& cast);

void toggle_behind_view(core::ResMut<ViewTarget> view, std::optional<core::Res<render::gpu::Keyboard>> keyboard,
                        std::optional<core::Res<havenrun::ScriptedInput>> input, core::Res<core::FrameCount> frame);
void behind_view(core::Res<core::Time<>> time, core::Res<ViewTarget> view, core::Local<float> last_log,
                 std::optional<core::Res<game::menus::MenuState>> menus,
                 std::optional<core::Res<world::physics::PhysicsWorld>> physics, core::Query<core::Entity, const zeds::zed::Zed&> zeds,
                 core::Query<render::gpu::Camera&, core::With<weapons::weapon::WeaponCamera>> weapon_cameras,
                 core::Query<const core::Transform&, core::GlobalTransform&, core::Maybe<const player::pawn::PawnBody&>,
                             core::Maybe<const player::walk::Walker&>, core::With<camera::FlyCamera>> main_cameras);

struct ViewTargetPlugin {
    void build(core::App& app) const;
};

} // namespace engine::view_target

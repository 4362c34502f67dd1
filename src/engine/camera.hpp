#pragma once
// The main camera: the player's eye, found by its FlyCamera component. It
// lives as long as the application; map changes never tag or despawn it.
// FlyCameraPlugin spawns it at the first map, re-places it at every later
// one, adds a sky camera on maps with a sky zone, turns it with the mouse,
// flies it with the keyboard and logs its pose once a second.
#include "core/app.hpp"
#include "engine/graphics.hpp"
#include "engine/mouse.hpp"
#include "base/options.hpp"
#include "player/walk.hpp"
#include "render/gpu/components.hpp"
#include "weapons/scope.hpp"
#include "base/scripted_input.hpp"
#include "world/map.hpp"
#include "world/map_change.hpp"

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace engine::camera {

// The entity's transform rotation is always rebuilt from yaw and pitch by
// whoever changes them (yaw about the vertical, then pitch; yaw 0 looks
// along -Z, positive yaw turns left, positive pitch looks up).
struct FlyCamera {
    float yaw = 0.0f;   // radians
    float pitch = 0.0f; // radians, kept within -1.54..1.54
    float speed = 8.0f; // free-flight speed, engine units per second
};

// Marks the camera that draws the sky zone behind the main view.
struct SkyCamera {};

// The main camera's horizontal field of view in degrees.
struct ViewFov {
    float degrees = 90.0f;
};

// The pose of --camera, used on the first map only.
struct CameraOverride {
    havenrun::CameraPose pose;
};

inline constexpr float EYE_HEIGHT = 0.88f;   // engine units above the feet
inline constexpr float PITCH_LIMIT = 1.54f;  // radians
inline constexpr float DEG_TO_RAD = 0.017453292f;
inline constexpr float RAD_TO_DEG = 57.29578f;

// ---- pure parts

// Vertical field of view (radians) of a 4:3 view with this horizontal one (degrees).
float vertical_fov(float horizontal_degrees);
// Yaw about the vertical axis, then pitch about the camera's own horizontal axis.
glm::quat camera_rotation(float yaw, float pitch);
// Yaw and pitch that look along a unit direction.
struct Angles {
    float yaw = 0.0f;
    float pitch = 0.0f;
    friend bool operator==(const Angles&, const Angles&) = default;
};
Angles look_along(glm::vec3 unit_direction);

struct Placement {
    glm::vec3 position{0.0f};
    Angles angles;
};
// Where a map load puts the camera: the start point, or the --camera pose on
// the first map of the run.
Placement place_camera(const world::map::SpawnPoint& spawn, const std::optional<havenrun::CameraPose>& override,
                       std::uint32_t load);

// "mouse_move:" DX ";" DY after the prefix; none when it is not a pair of reals.
std::optional<glm::vec2> parse_mouse_move(std::string_view rest);
// 24/90 with the scope up, else ViewFov / 90.
float look_fov_scale(bool scope_up, float view_fov);
// Radians of turn per mouse count.
float radians_per_count(float sensitivity, float fov_scale);
// Mouse right turns right, mouse down looks down (up when inverted); pitch stays
// within the limit, yaw never wraps.
Angles apply_look(Angles angles, glm::vec2 counts, float radians_per_count, bool invert);

struct FlyKeys {
    bool forward = false, back = false, left = false, right = false, up = false, down = false, fast = false;
};
// Translation of one frame of free flight.
glm::vec3 fly_step(glm::quat rotation, const FlyKeys& keys, float speed, float seconds);

// The sky camera's fog in engine units and linear colour.
render::gpu::DistanceFog sky_fog(const world::map::ZoneSettings& fog);

// "None", or "Some(Vec3(x, y, z))" with fractional parts shown.
std::string optional_position_text(const std::optional<glm::vec3>& position);
// Fixed decimals; a negative zero prints as zero.
std::string fixed(float value, int decimals);

// ---- systems

void spawn_camera(core::Commands commands, std::optional<core::Res<world::map::SpawnPoint>> spawn,
                  std::optional<core::Res<world::map::SkyInfo>> sky, std::optional<core::Res<CameraOverride>> override,
                  std::optional<core::Res<graphics::GraphicsSettings>> graphics,
                  std::optional<core::Res<world::map_change::MapEpoch>> epoch, core::ResMut<ViewFov> fov,
                  core::Query<core::Entity, core::Transform&, FlyCamera&, render::gpu::Camera&,
                              core::Maybe<player::walk::Walker&>> cameras);
void grab_cursor(core::Commands commands, std::optional<core::Res<render::gpu::MouseButtons>> buttons,
                 std::optional<core::Res<render::gpu::Keyboard>> keyboard,
                 core::Query<core::Entity, core::Maybe<render::gpu::CursorOptions&>, core::With<render::gpu::PrimaryWindow>> windows);
void look(core::Query<core::Maybe<const render::gpu::CursorOptions&>, core::With<render::gpu::PrimaryWindow>> windows,
          std::optional<core::Res<render::gpu::MouseMotion>> motion, core::Res<mouse::MouseSettings> settings,
          core::Res<ViewFov> fov, std::optional<core::Res<weapons::scope::ScopeRequest>> scope,
          std::optional<core::Res<havenrun::ScriptedInput>> input, core::Res<core::FrameCount> frame,
          core::Query<FlyCamera&, core::Transform&> cameras);
void fly(std::optional<core::Res<render::gpu::Keyboard>> keyboard, core::Res<core::Time<>> time,
         std::optional<core::Res<player::walk::MoveMode>> mode, core::Query<const FlyCamera&, core::Transform&> cameras);
void follow_sky(std::optional<core::Res<world::map::SkyInfo>> sky, core::Res<ViewFov> fov,
                core::Query<const core::Transform&, core::With<FlyCamera>, core::Without<SkyCamera>> main_cameras,
                core::Query<core::Transform&, core::With<SkyCamera>> sky_cameras,
                core::Query<render::gpu::Camera&, core::Maybe<const FlyCamera&>, core::Maybe<const SkyCamera&>> projections);
// "camera" with the pose once a second, and "camera_pose" in every frame the
// scripted action "log_camera" names.
void log_camera(core::Res<core::Time<>> time, core::Local<double> last_report,
                std::optional<core::Res<havenrun::ScriptedInput>> input, core::Res<core::FrameCount> frame,
                core::Query<const core::Transform&, const FlyCamera&> cameras);

struct FlyCameraPlugin {
    void build(core::App& app) const;
};

} // namespace engine::camera

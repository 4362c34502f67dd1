#pragma once
// The hit camera: damage, bile, siren screams and the level's view shakers
// shake and blur the local player's view, in the served game's view-shake
// model (a decaying, sign-flipping rotation and offset shake per axis, an
// ambient sine shake that falls off, a fading blur). The shake goes into the
// cameras' world transforms after propagation and comes out again at the
// start of the next frame, so no other system sees a shaken camera.
//
// Units: rotations in rotator units (65536 a turn), offsets in served-game
// units and axes, times in seconds of the virtual clock.
#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "core/app.hpp"
#include "core/transform.hpp"
#include "engine/camera.hpp"
#include "engine/view_target.hpp"
#include "game/combat.hpp"
#include "player/walk.hpp"
#include "world/events.hpp"
#include "world/map.hpp"
#include "world/physics.hpp"

namespace player::hit_cam {

// A vector and the frequency (Hz) of its sine.
struct Wave {
    glm::vec3 amplitude{0.0f};
    float frequency = 0.0f;
};

struct HitCam {
    std::optional<float> last_jar;       // clock time of the last damage jar
    float ambient_falloff_start = 0.0f;  // 0 or less: no fall-off time set
    float ambient_falloff_time = 0.0f;
    Wave ambient_offset;                 // served units, world axes
    Wave ambient_rot;                    // pitch, yaw, roll
    bool ambient = false;
    glm::vec3 rot_max{0.0f};
    glm::vec3 rot_rate{0.0f};
    glm::vec3 rot_time{0.0f};
    std::array<std::int32_t, 3> shake_rot{};
    glm::vec3 offset_max{0.0f};          // view axes
    glm::vec3 offset_rate{0.0f};
    glm::vec3 offset_time{0.0f};
    glm::vec3 shake_offset{0.0f};        // view axes
    float blur_left = 0.0f;
    float blur_time = 0.0f;
    float blur_strength = 0.0f;
    float blur = 0.0f;                   // the hit-blur pass draws it, clamped to 0..1
    std::uint32_t rng = 0;               // the bile jar's random state
    std::uint32_t deaths_seen = 0;
    glm::vec3 drawn_offset{0.0f};        // added to the main camera this frame, world served axes
    glm::vec3 drawn_rot{0.0f};           // pitch, yaw, roll added this frame
};

// A siren's scream, from the siren class's defaults.
struct SirenScreamShake {
    glm::vec3 origin{0.0f}; // engine units: the screaming zed
    float radius = 0.0f;    // served units
    glm::vec3 rot_mag{0.0f};
    float rot_rate = 0.0f;  // Hz
    glm::vec3 offset_mag{0.0f};
    float offset_rate = 0.0f; // Hz
    float shake_time = 0.0f;
    float shake_fade_time = 0.0f;
    float effect_scalar = 0.0f;
    float min_effect_scale = 0.0f;
    float blur_scale = 0.0f;
};

// ---- the shake model

// Takes a rotation shake when its amplitude is larger than the running one.
bool shake_rotation(HitCam& cam, glm::vec3 mag, glm::vec3 rate, glm::vec3 time);
bool shake_offset(HitCam& cam, glm::vec3 mag, glm::vec3 rate, glm::vec3 time);
// One jar of the view along a view-relative direction, with its blur.
void jar_view(HitCam& cam, glm::vec3 direction, float scale, std::string_view source);
// Stops every shake and the blur.
void end_hit_cam(HitCam& cam, std::string_view reason);

// The shake of one hurt of `amount` (any size; 250 and above shake alike).
void damage_shake(HitCam& cam, float amount);
// The view-relative jar direction of a hurt from `source` at pawn `pawn`
// (engine units) for a view looking along the served horizontal `forward`.
glm::vec3 jar_direction(glm::vec2 forward, glm::vec3 pawn, std::optional<glm::vec3> source);
// One bile jar direction drawn from the cam's random state.
glm::vec3 bile_direction(HitCam& cam);

// The scream's shake at pawn P; none when P is out of its reach.
struct ScreamShake {
    float scale = 0.0f; // the shake scale
    float blur = 0.0f;
};
std::optional<ScreamShake> scream_shake(HitCam& cam, const SirenScreamShake& scream, glm::vec3 pawn, bool blocked,
                                        float now);

// Moves every running shake and the blur by one frame.
void tick(HitCam& cam, float dt);

// The served rotator (pitch, yaw, roll) of a camera rotation, and back.
glm::vec3 camera_rotator(glm::quat rotation);
glm::quat rotator_rotation(glm::vec3 rotator);

// This frame's part of the ambient shake at `now` (rotation truncated to
// whole rotator units); switches the ambient shake off once it has fallen off.
struct AmbientShake {
    glm::vec3 offset{0.0f}; // served units, world axes
    glm::vec3 rot{0.0f};    // pitch, yaw, roll
};
AmbientShake ambient_shake(HitCam& cam, float now);

// The pose the main camera is drawn from with this frame's shake.
struct ShakenPose {
    glm::vec3 translation{0.0f};
    glm::quat rotation{1.0f, 0.0f, 0.0f, 0.0f};
};
// Fills drawn_offset and drawn_rot from the shakes and the ambient sine at
// `now`; none when nothing moves the camera.
std::optional<ShakenPose> shake_pose(HitCam& cam, glm::vec3 translation, glm::quat rotation, float now);

// ---- systems

using MainCamera = core::Query<const core::Transform&, core::Maybe<const walk::Walker&>,
                               core::With<engine::camera::FlyCamera>>;

void hit_cam_events(core::Res<core::Time<>> time, core::ResMut<HitCam> cam,
                    core::MessageReader<game::combat::PlayerHurt> hurts, core::MessageReader<SirenScreamShake> screams,
                    core::MessageReader<world::events::MapEventFired> fired, MainCamera cameras,
                    std::optional<core::Res<game::combat::PlayerHealth>> health,
                    std::optional<core::Res<engine::view_target::ViewTarget>> view,
                    std::optional<core::Res<world::physics::PhysicsWorld>> physics,
                    std::optional<core::Res<world::events::MapEvents>> events);
void tick_hit_cam(core::Res<core::FrameCount> frames, core::Res<core::Time<>> time, core::ResMut<HitCam> cam);
void shake_cameras(core::Res<core::Time<>> time, core::ResMut<HitCam> cam,
                   std::optional<core::Res<engine::view_target::ViewTarget>> view,
                   std::optional<core::Res<world::map::SkyInfo>> sky,
                   core::Query<core::GlobalTransform&, core::With<engine::camera::FlyCamera>,
                               core::Without<engine::camera::SkyCamera>> main_cameras,
                   core::Query<const core::Transform&, core::GlobalTransform&, core::With<engine::camera::SkyCamera>,
                               core::Without<engine::camera::FlyCamera>> sky_cameras);
void unshake_cameras(core::Query<const core::Transform&, core::GlobalTransform&, core::With<engine::camera::FlyCamera>> main_cameras,
                     core::Query<const core::Transform&, core::GlobalTransform&, core::With<engine::camera::SkyCamera>,
                                 core::Without<engine::camera::FlyCamera>> sky_cameras);

struct HitCamPlugin {
    void build(core::App& app) const;
};

} // namespace player::hit_cam

#pragma once
// The local player's walking: the movement mode (walk or fly), the walker kept
// on the main camera entity while the player walks, the view bob the weapon
// view follows, and the pushes and kicks other modules send the player.
// WalkPlugin moves the walker through the level's colliders every frame in
// the served game's movement model and puts the camera at its eye.
#include <glm/glm.hpp>

#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_set>

#include "core/entity.hpp"

namespace core {
class App;
}

namespace player::walk {

enum class MoveMode : std::uint8_t { Fly = 0, Walk = 1 };

// "Fly" or "Walk".
const char* mode_name(MoveMode mode);

// The set of the walking systems (the mode toggle, then the walk); the bodies
// run after it, on this frame's walker.
struct WalkSystems {};

// What the command line asked of the walk.
struct WalkSettings {
    std::optional<float> autowalk; // seconds of walking forward on its own (--autowalk)
    MoveMode start_mode = MoveMode::Walk; // Fly with --fly
};

// The walking player's body: a vertical cylinder of radius 20 and half height
// 50 served-game units around `center`, with its eye `eye_height` above it.
struct Walker {
    std::string volume_name;               // the physics volume it was last in
    std::optional<core::Entity> ground{};  // what it stands on
    float eye_height = 44.0f;              // served-game units
    float land_bob = 0.0f;                 // served-game units
    bool just_landed = false;
    bool land_recovery = false;
    glm::vec3 center{0.0f};                // engine units
    glm::vec3 velocity{0.0f};              // engine units per second
    glm::vec3 floor_normal{0.0f};
    float time = 0.0f;                     // seconds moved; 0 until its first walked frame
    float bob_time = 0.0f;                 // grows while walking on the ground, 0 in the air
    float bob_up = 0.0f;                   // served-game units
    float fall_start_y = 0.0f;             // engine units; 0 while not falling
    float apex_y = 0.0f;                   // engine units
    std::uint32_t blocked_steps = 0;
    bool on_ground = false;
    bool walking = false;                  // slow walking (the walk key, or aiming)
};

// A new walker for a camera at `eye`: its centre 44 served-game units below.
Walker walker_below_eye(glm::vec3 eye);

// The view bob, engine units, for the weapon view.
struct ViewBob {
    glm::vec3 side{0.0f}; // along the camera's right axis
    float up = 0.0f;
    float landing = 0.0f;
};

// A velocity kick of a weapon, served-game units (X, Y, Z) per second.
struct PlayerAddVelocity {
    glm::vec3 velocity{0.0f};
};

// A push (served-game momentum); a target peer means another player's pawn.
struct PlayerPush {
    std::optional<std::uint64_t> target;
    glm::vec3 momentum{0.0f};
};

// Whether a non-finite push or kick must be dropped: one NaN would leave the
// walker and the camera NaN for good.
inline bool finite_vector(glm::vec3 v)
{
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// Whether `key` is in the set: the keyboard's keys held now, or those pressed
// this frame.
bool key_pressed(const std::unordered_set<int>& keys, int key);

// ---- the movement model's pieces, engine units unless named otherwise

// A horizontal velocity one step on: turned towards the acceleration keeping
// its speed (or slowed by friction without one), accelerated, capped.
glm::vec2 accelerate(glm::vec2 velocity, glm::vec2 acceleration, float friction, float cap, float dt);

// A frame's time (capped at 0.1 s) in equal substeps of at most 1/120 s.
struct Substeps {
    int count = 0;
    float seconds = 0.0f; // each
};
Substeps substeps_of(float frame_seconds);

// Served-game units per second a landing may have without hurting.
float max_fall_speed(float gravity_z);
// The damage of a landing at `landing_speed` (served-game units per second,
// downwards positive); none within the limit.
std::optional<float> fall_damage(float landing_speed, float max_speed);

// Registers the walk: its messages and resources, the start mode, the mode
// toggle and the walk after the camera's look and before the sky follows.
struct WalkPlugin {
    void build(core::App& app) const;
};

} // namespace player::walk

#pragma once
// The zed AI's services to other modules: the hit reactions the damage step
// asks for, and letting go of a pinned player.
#include <glm/vec3.hpp>

#include <optional>
#include <vector>
#include <string_view>

#include "game/combat.hpp"
#include "world/physics.hpp"
#include "zeds/zed.hpp"

namespace zeds::zed::think {

// Lets go of the local player: logs "player_released" when a zed held it,
// then clears the pin.
void release_player(game::combat::PlayerPinned& pinned, std::string_view reason);

// What a knockback did, served units per second.
struct Knockback {
    glm::vec3 change{0.0f};   // velocity change, vertical part after halving
    glm::vec3 velocity{0.0f}; // the zed's new velocity (X, Y horizontal, Z vertical)
};

// Throws the zed by a blast's momentum (served units and axes; rewritten in
// place to the velocity change). Nothing when the zed was not moved.
std::optional<Knockback> apply_knockback(Zed& zed, glm::vec3& momentum, bool lift);

// Chooses the flinch a hit makes and stores it as the pending reaction; also
// asks the pain voice at most every half second. `close_stun` makes front
// stuns easier for an attacker within twice the melee range.
std::optional<HitReaction> choose_hit_reaction(Zed& zed, float damage, glm::vec3 point, glm::vec3 origin,
                                               bool close_stun);

// Adds a zed-gun zap; a zapped zed is held at its threshold for a full duration again.
void update_zap(Zed& zed, float amount);

// Asks the boss's knockdown once its health drops below its current stage's level.
void check_boss_knockdown(Zed& zed);

// ---- the frame's players

// One player a zed may hunt (engine units).
struct Target {
    TargetRef ref = TargetRef::local();
    glm::vec3 feet{0.0f}; // the pawn's centre
    glm::vec3 eye{0.0f};
    glm::vec3 velocity{0.0f};
    bool alive = true;
    bool present = true; // has a body in the world
};

// The nearest alive target to a point (full distance), or none.
std::optional<std::size_t> nearest_target(const std::vector<Target>& targets, glm::vec3 point);
// Whether an alive target after the first `skip` has a clear line from `point` to its eye.
bool seen_by_others(const std::vector<Target>& targets, std::size_t skip, glm::vec3 point,
                    const world::physics::PhysicsWorld& physics);

// ---- the smaller services

// Holds the local player for `seconds`; logs "player_pinned".
void pin_player(game::combat::PlayerPinned& pinned, float seconds, std::uint64_t zed);

// Turns the zed toward an engine point by at most rate x dt; returns the yaw
// toward it and the horizontal distance (served units).
struct Turn {
    float yaw_to = 0.0f;
    float distance = 0.0f;
};
Turn turn_toward(Zed& zed, float rate, float x, float z, float dt);

// Steering toward a jump pad's target in the air (served units and axes).
struct AirSteer {
    enum class Kind : std::uint8_t { Accelerate, Stop };
    Kind kind = Kind::Accelerate;
    glm::vec2 accel{0.0f};
};
std::optional<AirSteer> air_steer(glm::vec3 steer, glm::vec3 velocity, float vertical_speed, float min_speed);

// Whether a falling zed landed in a ditch: the surface it hit and its last
// floor lean toward each other, and a <= b.
bool ditch_landing(const Zed& zed, glm::vec3 normal, float a, float b);

// The walking sequence for a moving zed (by the direction of its velocity,
// served units per second), or the standing one.
void choose_move_anim(Zed& zed, const ZedClass& zed_class, bool moving, std::optional<std::size_t> sequence,
                      glm::vec3 velocity);
// Starts a looping body sequence with a 0.25 s blend unless it plays.
void play_body_anim(Zed& zed, std::optional<std::size_t> sequence);
// Schedules and queues the idle voice (clock seconds).
void schedule_idle_voice(Zed& zed, float now);
// The gorefast's run: "started", "run_attack_done" or "target_far" when it changes.
std::optional<std::string_view> gorefast_run_step(Zed& zed, float distance, bool busy, float dt);
// The walking speed by the first rule that matches (served units per second).
float walk_speed(const Zed& zed, const ZedClass& zed_class);
// Whether a sequence name is "claw3", ignoring ASCII case.
bool is_claw3(std::string_view name);

} // namespace zeds::zed::think

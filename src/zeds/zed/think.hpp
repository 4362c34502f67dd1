#pragma once
// The zed AI's services to other modules: the hit reactions the damage step
// asks for, and letting go of a pinned player.
#include <glm/vec3.hpp>

#include <glm/gtc/quaternion.hpp>
#include <glm/mat3x3.hpp>

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "core/entity.hpp"
#include "core/transform.hpp"
#include "game/combat.hpp"
#include "world/physics.hpp"
#include "world/physvol.hpp"
#include "zeds/ragdoll.hpp"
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

// ---- places and bodies

// The physics volume that governs the zed's position.
const world::physvol::PhysicsVolume& volume_at_zed(const Zed& zed, const world::physvol::PhysicsVolumes& volumes);
// That volume's gravity along Z; the served game's -950 without volumes.
float gravity_at_zed(const Zed& zed, const world::physvol::PhysicsVolumes* volumes);
// The volume's name, or "none".
std::string_view volume_name(const world::physvol::PhysicsVolume* volume);

// A body a volume may hold: its centre in served units and its half height.
struct VolumeBody {
    std::uint64_t id = 0;
    glm::vec3 centre{0.0f};
    float half_height = 0.0f;
};
// Adds the ids of the bodies whose centre, top or bottom lies in the brush.
void entities_in_volume(const world::zvolume::VolumeBrush& brush, const std::vector<VolumeBody>& bodies,
                        std::unordered_set<std::uint64_t>& inside);

// A living zed's cylinder (engine units).
struct ZedBody {
    core::Entity entity;
    glm::vec3 centre{0.0f};
    float radius = 0.0f;
    float half_height = 0.0f;
    std::uint64_t id = 0;
};
// Every zed that is not dead, in the order given.
std::vector<ZedBody> live_zed_bodies(std::span<const std::pair<core::Entity, const Zed*>> zeds);

// A bone's translation and the rotation of its pose as a matrix.
struct BoneMatrix {
    glm::vec3 translation{0.0f};
    glm::mat3 rotation{1.0f};
};
// Nothing when the index is out of range.
std::optional<BoneMatrix> bone_matrix(std::span<const render::skinned::BonePose> bones, std::size_t index);

// Where a zed's mesh stands: the zed's transform (engine) and the class mesh's
// rotation (the columns are its rotator's X, Y and Z axes), scale and origin,
// its draw scale and pre-pivot (served units).
struct MeshPose {
    glm::quat rotation{1.0f, 0.0f, 0.0f, 0.0f};
    glm::vec3 translation{0.0f};
    glm::mat3 mesh_axes{1.0f};
    float mesh_scale = 1.0f;
    glm::vec3 mesh_origin{0.0f};
    float draw_scale = 1.0f;
    glm::vec3 pre_pivot{0.0f};
};
// A mesh point q lands at R C (0.02 (pre-pivot + draw scale x k M (q - origin))) + T.
ragdoll::MeshPlacement mesh_to_world(const MeshPose& pose);
// The mesh pose of a zed of this class standing at the transform.
MeshPose zed_mesh_pose(const ZedClass& zed_class, const core::Transform& transform);

} // namespace zeds::zed::think

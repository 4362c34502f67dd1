#pragma once
// The zed AI's attacks as services: the hit moments of attack animations,
// ranged shots, the boss's chaingun, the siren's scream and door bashing,
// and where the attacks write.
#include <glm/vec3.hpp>

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "core/system.hpp"
#include "game/combat.hpp"
#include "game/perks.hpp"
#include "player/hit_cam.hpp"
#include "player/walk.hpp"
#include "weapons/bullet_fx.hpp"
#include "world/door.hpp"
#include "world/physics.hpp"
#include "zeds/fireball.hpp"
#include "zeds/vomit.hpp"
#include "zeds/zed.hpp"

namespace zeds::zed::think {

// Where the attacks write and what they read of the local player. A missing
// writer drops its messages.
struct AttackOut {
    core::MessageWriter<game::combat::PlayerDamaged>* damage = nullptr;
    core::MessageWriter<player::walk::PlayerPush>* push = nullptr;
    core::MessageWriter<vomit::SpawnVomit>* vomit = nullptr;
    core::MessageWriter<fireball::SpawnFireball>* fireballs = nullptr;
    core::MessageWriter<weapons::bullet_fx::BulletFx>* bullets = nullptr;
    core::MessageWriter<player::hit_cam::SirenScreamShake>* shakes = nullptr;
    core::MessageWriter<world::door::ZedDoorHit>* door_hits = nullptr;
    core::MessageWriter<world::door::DoorBlast>* door_blasts = nullptr;
    core::MessageWriter<game::combat::RemoteGrab>* grabs = nullptr;
    game::combat::PlayerPinned* pinned = nullptr;
    const game::perks::Veterancy* veterancy = nullptr;
};

// ---- hit moments

// The melee-hit notify times of a class sequence (fractions of it), ascending;
// empty without a mesh or for an index out of range.
std::vector<float> hit_notify_times(const ZedClass& zed_class, std::optional<std::size_t> sequence);

struct NewHits {
    std::uint8_t mask = 0;
    std::vector<std::size_t> passed; // indexes, ascending
};
// The hits among the first `count` times (at most 8) that `progress` has
// reached and whose bit is still clear in `mask`.
NewHits count_new_hits(std::span<const float> times, std::size_t count, float progress, std::uint8_t mask);

// ---- shots

// Where a shooter's muzzle bone stands; none falls back to the zed's position.
struct Muzzle {
    std::optional<glm::vec3> point; // served units
};
// A bone of the zed as last posed; none without the bone or its pose.
Muzzle bone_muzzle(const Zed& zed, const ZedClass& zed_class, Bone bone);

// A husk fireball or boss rocket at the target (engine position, served
// velocity): leads it, picks feet, middle or head, writes SpawnFireball and
// logs "husk_shot" or "boss_rocket_shot". Returns the aim label.
std::string_view ranged_shot(Zed& zed, Muzzle muzzle, bool rocket, glm::vec3 target, glm::vec3 target_velocity,
                             const world::physics::PhysicsWorld* physics,
                             core::MessageWriter<fireball::SpawnFireball>* out);

// One chaingun bullet from the muzzle (served units) at the target (engine
// units); `yaw_to` is the yaw from the boss to the target.
struct MgShot {
    glm::vec3 muzzle{0.0f};
    glm::vec3 target{0.0f};
    float yaw_to = 0.0f;
    std::optional<std::uint64_t> remote;
    std::int32_t shots_left = 0;
};
void boss_mg_shot(Zed& zed, const MgShot& shot, const world::physics::PhysicsWorld* physics, AttackOut& out);

// The state of one burst lives in the boss brain.
using zeds::zed::ChaingunBurst;

// What a burst frame asks: restart the loop, close, fire a shot, over.
enum class BurstEvent : std::uint8_t { Loop = 0, Close = 1, Shot = 2, Over = 3 };

struct ChaingunLengths {
    float wind_up = 0.0f;
    float loop = 0.0f;
    float closing = 0.0f;
};
std::vector<BurstEvent> chaingun_burst(ChaingunBurst& burst, float dt, bool sees_target, ChaingunLengths lengths,
                                       Zed& zed);

// ---- the siren's scream

// Hurts and pushes one player (engine position) within R + 20 of the siren,
// falling off with distance, unless the level stands between.
struct ScreamHit {
    float damage = 0.0f; // D
    float radius = 0.0f; // R
    float force = 0.0f;  // F
    glm::vec3 player{0.0f};
    std::optional<std::uint64_t> remote;
};
void siren_scream(const Zed& siren, const ScreamHit& hit, const world::physics::PhysicsWorld* physics, AttackOut& out);

// ---- doors

// The door attack of a zed in DoorBashing, one frame.
void door_and_notify(Zed& zed, const ZedClass& zed_class, float dt, const world::door::Doors* doors,
                     const world::physics::PhysicsWorld* physics, glm::vec3 target,
                     core::MessageWriter<world::door::ZedDoorHit>* hits);
// Logs the end of the bash with its reason and returns the zed to Chase.
void log_door_bash(Zed& zed, std::string_view reason);
// Whether a probe walk from the zed reaches the target (engine units).
bool zed_nav_probe(const ZedClass& zed_class, const world::physics::PhysicsWorld* physics, glm::vec3 target,
                   const Zed& zed);

} // namespace zeds::zed::think

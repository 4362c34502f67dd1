#pragma once
// The local player's projectiles: the spawn message the weapon controller
// writes, one component per kind of projectile, the spawner, the flight of
// bullet-like projectiles, their visible bodies, and the hit tests the movers
// share. Messages and components carry served-game units and axes unless a
// field says engine units.
#include <glm/glm.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/app.hpp"
#include "core/entity.hpp"
#include "weapons/weapon/projectiles.hpp"
#include "zeds/gore.hpp"
#include "zeds/zed/damage.hpp"

namespace world::physics {
class PhysicsWorld;
}
namespace zeds::zed {
struct Zed;
}

namespace weapons::projectile {

using weapon::BulletSpec;
using weapon::BurnSource;
using weapon::DamageTypeRef;
using weapon::DartSpec;
using weapon::ExplosiveSpec;
using weapon::FlameSpec;
using weapon::ThrownSpec;
using ::zeds::zed::NO_FIRE;
using ::zeds::zed::ZedHit;

inline std::uint8_t fire_byte(std::optional<BurnSource> source)
{
    return source ? static_cast<std::uint8_t>(*source) : NO_FIRE;
}
// "Flamethrower", ... for 0 to 5; "None" otherwise.
std::string_view fire_name(std::uint8_t burn);

// ---- the spawn message

// One projectile to launch. Positions are served-game coordinates and units,
// directions served-game axes; the kind is the first spec present of thrown,
// dart, flame and explosive, else the bullet-like `projectile`.
struct SpawnPlayerProjectile {
    std::optional<glm::vec3> tracer_start; // bullet-like projectiles only
    std::optional<weapon::FlameSpec> flame;
    std::optional<weapon::ExplosiveSpec> explosive;
    std::optional<weapon::ThrownSpec> thrown;
    weapon::BulletSpec projectile;
    std::string weapon; // the firing weapon's name
    std::optional<weapon::DartSpec> dart;
    glm::vec3 start{0.0f};
    glm::vec3 eye{0.0f};       // the start is checked against the level from here
    glm::vec3 direction{0.0f}; // any length
    float extra_speed = 0.0f;  // a thrower's own speed along the aim, served units per second
};

// ---- components

// A bullet-like projectile: pellets, slugs, nails, bolts.
struct PlayerProjectile {
    std::vector<std::uint64_t> hits; // zed id × 2, + 1 for the extended cylinder
    BulletSpec spec;
    std::string weapon;
    glm::vec3 position{0.0f};
    glm::vec3 velocity{0.0f};
    float damage = 0.0f;
    std::uint32_t bounces_left = 0;
    float age = 0.0f;
    std::uint32_t id = 0;
    bool falling = false; // gravity applies once set
};

struct PlayerExplosive {
    ExplosiveSpec spec;
    std::int32_t state = 0;
    float dud_timer = 0.0f;
    std::string weapon;
    std::optional<core::Entity> trail;
    glm::vec3 position{0.0f};
    glm::vec3 velocity{0.0f};
    float age = 0.0f;
    float flight_time = 0.0f;
    std::uint32_t id = 0;
    bool propellant_out = false;
};

// The medic grenade's healing state, filled in flight.
struct MedicState {
    std::uint32_t heals = 0;
    float next = 0.0f;
};

struct PlayerThrown {
    ThrownSpec spec;
    std::optional<float> arming;
    std::optional<std::uint32_t> countdown;
    std::string weapon;
    std::optional<MedicState> medic_state;
    glm::vec3 position{0.0f};
    glm::vec3 velocity{0.0f};
    float age = 0.0f;
    float timer = 0.0f;
    glm::vec3 aim{0.0f}; // unit aim direction
    std::uint32_t id = 0;
    bool resting = false;
    bool bounced = false;
};

struct PlayerFlame {
    std::string weapon;
    DamageTypeRef damage_type = nullptr;
    std::optional<core::Entity> effect;
    glm::vec3 position{0.0f};
    glm::vec3 velocity{0.0f};
    float speed = 0.0f;
    float lift = 0.0f;
    float damage = 0.0f;
    float damage_radius = 0.0f;
    float life_span = 0.0f;
    float timer = 0.2f;
    std::uint32_t timer_runs = 0;
    float age = 0.0f;
    std::uint32_t id = 0;
    std::uint8_t burn = NO_FIRE;
};

struct PlayerDart {
    DartSpec spec;
    std::string weapon;
    glm::vec3 position{0.0f};
    glm::vec3 velocity{0.0f};
    float age = 0.0f;
    std::uint32_t id = 0;
};

// A crossbow bolt left in a wall, to be picked up.
struct StuckBolt {
    glm::vec3 position{0.0f};
    float life = 0.0f; // seconds left
    std::uint32_t id = 0;
};

// Stops a live particle effect after `left` seconds; any system may spawn one.
struct KillEffectAfter {
    core::Entity effect;
    float left = 0.0f;
};

// The draw scale of a projectile's body: its transform's scale.
struct BodyScale {
    float scale = 1.0f;
};

// ---- the zed gun's and the bolts' messages and resources

// One shot of the zed gun's beam (served-game coordinates and units).
struct BeamZap {
    glm::vec3 origin{0.0f};
    glm::vec3 direction{0.0f}; // any non-zero length
    float range = 0.0f;
    float zap = 0.0f;
    float splash_radius = 0.0f;
    float splash_zap = 0.0f;
    bool splash = false;
};

// The last beam traced this frame, for the beam drawing.
struct BeamView {
    glm::vec3 origin{0.0f};
    glm::vec3 end{0.0f};
    bool shown = false;
};

// One stuck crossbow bolt was picked up: the weapons add a bolt.
struct BoltPickedUp {};

// Resource, kept by the weapons: the local player can carry another bolt.
struct BoltRoom {
    bool room = false;
};

// ---- models

struct ProjectileModel {
    std::string class_name;
    zeds::gore::ActorModel model;
};

// Resource: the projectile classes' models, filled once after start-up.
struct ProjectileModels {
    std::vector<ProjectileModel> list;
};

// The classes whose models load, in loading order.
inline constexpr std::string_view MODEL_CLASSES[] = {
    "BHMod.ZEDGunProjectile",         "BHMod.ZEDMKIIPrimaryProjectile", "BHMod.ZEDMKIISecondaryProjectile",
    "BHMod.MP7MHealinglProjectile",   "BHMod.MP5MHealinglProjectile",   "BHMod.M7A3MHealinglProjectile",
    "BHMod.KrissMHealingProjectile",  "BHMod.HuskGunProjectile",        "BHMod.HuskGunProjectile_Weak",
    "BHMod.HuskGunProjectile_Strong", "BHMod.M79GrenadeProjectile",     "BHMod.M32GrenadeProjectile",
    "BHMod.M203GrenadeProjectile",    "BHMod.LAWProj",                  "BHMod.Nade",
    "BHMod.FlameNade",                "BHMod.MedicNade",                "BHMod.PipeBombProjectile",
    "BHMod.NailGunProjectile",
};

// The models of MODEL_CLASSES found in the install, logging each load or failure.
ProjectileModels read_models(const zeds::gore::PackageSet& set, const zeds::gore::ClassIndex& classes,
                             const render::skinned::PartStores& stores);

// The first model whose class equals the key, ASCII case ignored.
const ProjectileModel* find_model(const ProjectileModels& models, std::string_view key);

// The vector scaled to unit length; zero when it has no finite length.
glm::vec3 unit_or_zero(glm::vec3 v);

// Served-game rotation units of an angle: truncated, saturating, NaN as 0.
std::int32_t rotation_units(float radians);
// The rotation of a served-axes direction as pitch and yaw, roll 0; (1, 0, 0)
// when the direction has no length.
glm::quat direction_rotation(glm::vec3 direction);

// Gives a projectile entity its transform, BodyScale and model parts.
void spawn_body(core::Commands& commands, const ProjectileModels& models, core::Entity entity,
                std::string_view key, glm::vec3 position, glm::vec3 direction);

// ---- hit tests, engine units

// The least t >= 0 at which origin + t·direction enters (or, from inside,
// leaves) an upright cylinder; no far limit.
std::optional<float> segment_hits_cylinder(glm::vec3 origin, glm::vec3 direction, glm::vec3 centre, float radius,
                                           float half_height);

struct CylinderHit {
    float distance = 0.0f;
    std::uint8_t part = 0; // 0 body, 1 extended, 2 the nearer of the two
};
// The ray's entries into the zed's body and extended cylinders, or with
// `first_only` the nearer one as part 2.
std::vector<CylinderHit> zed_segment_hits(const zeds::zed::Zed& zed, glm::vec3 origin, glm::vec3 direction,
                                          bool first_only);

// Whether nothing of the level lies between the two points.
bool line_of_sight(const world::physics::PhysicsWorld& physics, glm::vec3 from, glm::vec3 to);

// Where a ray (unit direction, engine units) enters the upright cylinder of
// radius and half-height × scale around the centre, within `reach`; 0 from inside.
std::optional<float> dart_hits_teammate(glm::vec3 origin, glm::vec3 direction, float reach, glm::vec3 centre,
                                        float radius, float half_height, float scale);

// The distances below `limit` at which the ray enters the living zeds, ascending.
std::vector<float> tracer_hit_distances(const std::vector<const zeds::zed::Zed*>& zeds, glm::vec3 origin,
                                        glm::vec3 direction, float limit, bool first_only);

// How many zeds a non-piercing projectile's tracer passes before it stops.
std::size_t tracer_stop_index(float pen_damage_reduction, float max_penetrations);

// ---- explosions

// One explosion of a player explosive or grenade; points in served-game units.
struct BlastSpec {
    std::optional<float> scale_override;
    std::optional<float> zap_amount; // present: zap the zeds instead of hurting them
    std::optional<float> momentum;   // knockback; none: no knockback
    std::string explosion_effect;
    std::string weapon;
    DamageTypeRef blast_damage_type = nullptr;
    glm::vec3 point{0.0f};
    glm::vec3 normal{0.0f, 0.0f, 1.0f}; // unit, away from the struck surface
    float effect_setback = 0.0f;
    float damage = 0.0f;
    float damage_radius = 0.0f;
    std::uint32_t seed = 0;
    std::uint8_t perk = 255;
    std::uint8_t perk_level = 0;
    bool hurts_player = false;
    bool door_flag = false;
    std::uint8_t burn = NO_FIRE;
    render::decals::DecalKind decal_kind = render::decals::DecalKind::NadeScorch;
};

struct BlastResult {
    std::uint32_t zeds_hit = 0;
    std::uint32_t zeds_killed = 0;
    float self_damage = 0.0f;
};

// The share of the zed (0 to 1) that the point (engine units) can see; with
// no level every point is seen.
float blast_exposure(const world::physics::PhysicsWorld* physics, const zeds::zed::Zed& zed, glm::vec3 point);

// The standard G1 drag coefficient at a Mach number: the entry of the highest
// tabulated Mach number not above it, no interpolation.
float g1_drag_coefficient(float mach);

// Damage a self-inflicted hit is left with after the player's damage step
// quarters it: each halving rounds down.
float quartered_self_damage(float amount);

// The spawner's, the movers' and the bodies' systems; the plugin adds them.
struct ProjectilePlugin {
    void build(core::App& app) const;
};

} // namespace weapons::projectile

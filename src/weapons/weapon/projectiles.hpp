#pragma once
// What a fire mode fires: damage types, burn sources, projectile sounds and
// the records of the projectiles the program simulates itself, read once from
// the served game's classes and carried by shots and spawned projectiles.
#include "game/interned_names.hpp"
#include "render/decals.hpp"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace weapons::weapon {

// A damage type: its class names, most derived first and lower-cased, and its
// melee flag. Equal damage types share one record for the life of the process.
using DamageTypeInfo = game::interned_names::InternedNames;
// Optional reference to a shared damage type (null: none).
using DamageTypeRef = const DamageTypeInfo*;

// The first name, then "(melee)" for a melee damage type; "" without names.
std::string damage_type_text(const DamageTypeInfo& info);
// "None" or "Some(" + damage_type_text + ")".
std::string optional_damage_type_text(DamageTypeRef info);

enum class BurnSource : std::uint8_t { Flamethrower, Trenchgun, Mac10, Burned, HuskGun, FlameNade };
std::string_view burn_source_name(BurnSource source);
// "None" or "Some(" + the variant name + ")".
std::string optional_burn_text(std::optional<BurnSource> source);

// Sound paths are shared texts that outlive the definitions that copy them.
using SoundPath = std::shared_ptr<const std::string>;
using SoundList = std::shared_ptr<const std::vector<std::string>>;

struct ProjectileSounds {
    SoundList explode_sounds; // never null once read
    SoundPath ambient_sound;
    std::uint8_t sound_volume = 0;
    float ambient_radius = 0.0f;
    SoundPath impact_sound;
    SoundPath beep_sound;
    SoundPath deflect_sound;
    SoundPath disintegrate_sound;
    float explosion_volume = 2.0f;
    float transient_radius = 300.0f;
    float transient_volume = 0.3f;
};

struct Ballistics {
    float drag = 1.0f / 0.3f;
    float speed_fudge_scale = 1.0f;
    float min_fudge_scale = 0.025f;
    float initial_acceleration_time = 0.1f;
};

using render::decals::DecalKind;

// Rocket and grenade-launcher shells.
struct ExplosiveSpec {
    std::optional<float> headshot_mult;
    std::optional<float> zap_amount;
    std::optional<float> straight_flight_time;
    std::optional<float> frag_factor;
    std::string class_path;
    ProjectileSounds sounds;
    std::string explosion_effect;
    DamageTypeRef dam = nullptr;
    DamageTypeRef impact_dam = nullptr;
    std::string trail_effect = "QVEffects.PanzerfaustTrail";
    std::optional<Ballistics> ballistics;
    float speed = 2000.0f;
    float damage = 0.0f;
    float damage_radius = 0.0f;
    float momentum = 0.0f;
    float impact_damage = 0.0f;
    float impact_headshot_mult = 1.0f;
    float arm_distance = 0.0f;
    float life_span = 10.0f;
    bool plain_shell = false;
    std::optional<BurnSource> burn;
    DecalKind decal = DecalKind::NadeScorch;
};

// The healing cloud of the medic's grenade.
struct MedicCloud {
    float heal = 10.0f;
    std::uint32_t max_heals = 8;
    float interval = 1.0f;
};
// "MedicCloud { heal: 10.0, max_heals: 8, interval: 1.0 }"
std::string medic_cloud_text(const MedicCloud& cloud);

struct TimerFuse {
    float seconds = 2.0f;
};
struct PipeBombFuse {
    float arming = 1.0f;
    float detection_radius = 150.0f;
    std::uint32_t count_down = 5;
    float threat_threshold = 1.0f;
};
// A hand grenade's timer or a pipe bomb's proximity trigger.
using Fuse = std::variant<TimerFuse, PipeBombFuse>;

// Hand grenades, pipe bombs and the perk grenades.
struct ThrownSpec {
    std::optional<MedicCloud> medic;
    std::string class_path;
    ProjectileSounds sounds;
    std::string explosion_effect;
    DamageTypeRef dam = nullptr;
    Fuse fuse;
    float speed = 0.0f;
    float damage = 0.0f;
    float damage_radius = 0.0f;
    float dampen = 0.25f;
    float dampen_parallel = 0.4f;
    float momentum = 100000.0f;
    float frag_factor = 2.0f;
    std::optional<BurnSource> burn;
    DecalKind decal = DecalKind::NadeScorch;
};

struct FlameSpec {
    float speed = 2300.0f;
    float toss_z = 200.0f;
    float damage = 12.0f;
    float damage_radius = 150.0f;
    float life_span = 5.0f;
};

struct DartSpec {
    std::string class_path;
    SoundPath ambient_sound;
    std::uint8_t sound_volume = 0;
    float ambient_radius = 0.0f;
    float speed = 10000.0f;
    float life_span = 10.0f;
    float heal_boost = 20.0f;
};

struct BulletSpec {
    std::string class_path;
    DamageTypeRef dam = nullptr;
    float speed = 3500.0f;
    float damage = 0.0f;
    float max_penetrations = 1.0f;
    float pen_damage_reduction = 0.5f;
    float headshot_mult = 1.5f;
    float type_headshot_mult = 1.0f;
    float life_span = 3.0f;
    std::uint32_t bounces = 0;
    std::optional<BurnSource> burn;
    bool has_headshot_type = false;
    bool crossbow = false;
};

// The projectiles one shot of a fire mode spawns.
struct ProjectileShot {
    std::optional<FlameSpec> flame;
    std::optional<ExplosiveSpec> explosive;
    std::optional<ThrownSpec> thrown;
    std::optional<ThrownSpec> flame_nade;
    std::optional<ThrownSpec> medic_nade;
    BulletSpec bullet;
    std::optional<DartSpec> dart;
    std::uint32_t proj_per_fire = 1;
    std::uint32_t ammo_per_fire = 1;
    float spread = 0.0f;
    std::array<float, 3> kick_momentum{};
    std::array<float, 3> spawn_offset{};
    bool uses_bullet = true;
};

} // namespace weapons::weapon

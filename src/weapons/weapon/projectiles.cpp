// Damage types, burn sources, projectile sounds and the projectile records a
// fire mode carries, read from the projectile and damage-type classes.
#include "weapons/weapon/load.hpp"

#include "pkg_assets/numeric.hpp"
#include "pkg_assets/properties.hpp"
#include "pkg_assets/text_read.hpp"

#include <array>
#include <cmath>

namespace weapons::weapon::load {

namespace cd = pkg_assets::class_defaults;
namespace props = pkg_assets::properties;
namespace pkg = pkg_assets::package;
namespace text = pkg_assets::text;

namespace {

// Moves the text into shared immutable storage, so specs copied into shots share one string. A
// null result stands for "no sound".
SoundPath shared_path(std::optional<std::string> path)
{
    if (!path)
        return nullptr;
    return std::make_shared<const std::string>(std::move(*path));
}

// Null when the class resolves no object for the property, so callers can test the result
// directly.
SoundPath class_sound(const ClassIndex& classes, const PackageObject& cls, std::string_view property)
{
    return shared_path(resolve_class_object(classes, cls, property));
}

// The fallback applies only when no number is found. A property that is present and zero stays
// zero.
float proj(const ClassIndex& classes, const PackageObject& cls, std::string_view property, float fallback)
{
    return projectile_number(classes, cls, property).value_or(fallback);
}

// A number truncated toward zero to u32 (negative and NaN give 0).
std::uint32_t truncated(float value)
{
    return pkg_assets::saturating_cast<std::uint32_t>(value);
}

// "HeadShotDamageMult" (float only) of a damage-type class, 1.0 without one.
float type_headshot(const ClassIndex& classes, const std::optional<PackageObject>& damage_type)
{
    if (!damage_type)
        return 1.0f;
    return float_value(classes, *damage_type, "HeadShotDamageMult").value_or(1.0f);
}

// A count read from the fire class: an integer (negative gives 0) or a byte; 1 otherwise.
std::uint32_t fire_count(const ClassIndex& classes, const PackageObject& fire, std::string_view property)
{
    const auto found = cd::default_property(classes, fire, property);
    if (!found)
        return 1;
    // The clamp comes before the cast because a stored -1 would otherwise turn into 4294967295.
    if (const auto* i = std::get_if<props::Int>(&found->value))
        return static_cast<std::uint32_t>(std::max(i->value, 0));
    if (const auto* b = std::get_if<props::Byte>(&found->value))
        return b->value;
    // A property of another type, such as a float, counts as 1, just like an absent one.
    return 1;
}

// Falls back to three zeros when the class has no such vector.
std::array<float, 3> vector_or_zero(const ClassIndex& classes, const PackageObject& cls, std::string_view property)
{
    return vector_value(classes, cls, property).value_or(std::array<float, 3>{});
}

// Chooses the burn size from the end of the decal's own name, ignoring case. "Pkg.Scorch_Small"
// becomes "scorch_small" and gives BurnSmall; a missing path or any other ending gives BurnMedium.
DecalKind decal_of(const std::optional<std::string>& decal_path)
{
    if (!decal_path)
        return DecalKind::BurnMedium;
    const std::size_t dot = decal_path->rfind('.');
    const std::string name = text::ascii_lower(dot == std::string::npos ? *decal_path : decal_path->substr(dot + 1));
    if (name.size() >= 6 && name.ends_with("_small"))
        return DecalKind::BurnSmall;
    if (name.size() >= 6 && name.ends_with("_large"))
        return DecalKind::BurnLarge;
    return DecalKind::BurnMedium;
}

// Family flags of a shell class, which steer the property choices in read_explosive. The flags are
// tested independently, so several may be set at once.
struct ShellKind {
    bool law = false;
    bool zed = false;
    bool husk = false;
    bool zap = false;
    // The law flag is left out on purpose of this test: a LAW shell with no other flag is still
    // plain.
    bool plain() const { return !zed && !husk && !zap; }
};

// Reads the shell's own numbers first, then picks damage types and effects by family. Families
// that lack a value leave its optional empty, so an empty field means "does not apply" rather than
// zero.
ExplosiveSpec read_explosive(const PackageSet& set, const ClassIndex& classes, const PackageObject& p)
{
    // Positional initialisation: the tests must stay in the order of ShellKind's fields, law, zed,
    // husk, zap.
    const ShellKind kind{cd::class_is_a(classes, p, "LAWProj"),
                         is_any_class(classes, p, {"ZEDGunProjectile", "ZEDMKIIPrimaryProjectile"}),
                         cd::class_is_a(classes, p, "HuskGunProjectile"),
                         cd::class_is_a(classes, p, "ZEDMKIISecondaryProjectile")};
    const auto my_damage = object_value(set, classes, p, "MyDamageType");
    const auto impact_type = object_value(set, classes, p, "ImpactDamageType");
    ExplosiveSpec spec;
    spec.class_path = pkg::object_path(p);
    spec.sounds = read_projectile_sounds(classes, p);
    spec.speed = proj(classes, p, "Speed", 2000.0f);
    // For a ZED shell "Damage" is read as the impact damage below, so its blast damage and radius
    // stay 0.
    if (!kind.zed) {
        spec.damage = proj(classes, p, "Damage", 0.0f);
        spec.damage_radius = proj(classes, p, "DamageRadius", 0.0f);
    }
    spec.momentum = proj(classes, p, "MomentumTransfer", 0.0f);
    spec.impact_damage = proj(classes, p, kind.zed ? "Damage" : "ImpactDamage", 0.0f);
    // The multiplier comes from the same damage type that impact_dam gets below: MyDamageType for
    // ZED shells, ImpactDamageType for the others.
    spec.impact_headshot_mult = type_headshot(classes, kind.zed ? my_damage : impact_type);
    if (kind.zap)
        spec.zap_amount = proj(classes, p, "ZapAmount", 1.5f);
    // The class holds the squared distance, so 250000 becomes an arm distance of 500.
    spec.arm_distance = std::sqrt(proj(classes, p, "ArmDistSquared", 0.0f));
    // LAW shells get neither a straight flight time nor ballistics; both optionals stay empty.
    if (!kind.law) {
        spec.straight_flight_time = proj(classes, p, "StraightFlightTime", 0.25f);
        const auto found = cd::default_property(classes, p, "bTrueBallistics");
        const auto* flag = found ? std::get_if<props::Bool>(&found->value) : nullptr;
        // Ballistics are on unless the class says false outright: a missing or non-boolean flag
        // counts as true. Drag is the inverse of the coefficient, so 0.3 gives about 3.33. The
        // 0.001 floors keep a zero coefficient from dividing by zero (drag tops out at 1000) and
        // keep the acceleration time above zero.
        if (!flag || flag->value)
            spec.ballistics = Ballistics{1.0f / std::max(proj(classes, p, "BallisticCoefficient", 0.3f), 0.001f),
                                         proj(classes, p, "SpeedFudgeScale", 1.0f),
                                         proj(classes, p, "MinFudgeScale", 0.025f),
                                         std::max(proj(classes, p, "InitialAccelerationTime", 0.1f), 0.001f)};
    }
    spec.life_span = proj(classes, p, "LifeSpan", 10.0f);
    // The factor doubles when the damage type's path ends in one of these two names, matched with
    // case. Without a damage type the path is empty and the factor is 1.0.
    if (kind.plain()) {
        const std::string dam_path = my_damage ? pkg::object_path(*my_damage) : std::string();
        spec.frag_factor = dam_path.ends_with("DamTypeFrag") || dam_path.ends_with("DamTypePipeBomb") ? 2.0f : 1.0f;
    }
    // Husk and ZED shells carry their own headshot multiplier besides the one of the impact damage
    // type.
    if (kind.husk || kind.zed)
        spec.headshot_mult = proj(classes, p, "HeadShotDamageMult", 1.5f);
    spec.dam = my_damage ? damage_type_info(classes, *my_damage) : nullptr;
    // A ZED shell uses one damage type for both blast and impact, so dam and impact_dam point to
    // the same record.
    const auto& impact_class = kind.zed ? my_damage : impact_type;
    spec.impact_dam = impact_class ? damage_type_info(classes, *impact_class) : nullptr;
    // Burning follows the blast damage type; the impact type is not asked.
    spec.burn = my_damage ? burn_source(classes, *my_damage) : std::nullopt;
    spec.explosion_effect = kind.law ? "BHMod.LawExplosion" : "BHMod.BHNadeLExplosion";
    spec.plain_shell = kind.plain();
    spec.decal = kind.law ? DecalKind::RocketMark : DecalKind::NadeScorch;
    // Must come last, because it overwrites the decal, explosion effect and explosion volume set
    // above with what the class itself names. A husk shell without a decal of its own thus ends
    // with BurnMedium, not NadeScorch.
    if (!kind.plain())
        spec = respec_explosive(set, classes, p, spec);
    return spec;
}

// Reads both pipe bombs and hand grenades; the class test decides the fuse type and where the
// speed comes from. The medic cloud, frag factor, burn source and decal keep their ThrownSpec
// defaults here.
ThrownSpec read_thrown(const PackageSet& set, const ClassIndex& classes, const PackageObject& fire,
                       const PackageObject& p)
{
    const bool pipe = cd::class_is_a(classes, p, "PipeBombProjectile");
    ThrownSpec spec;
    spec.sounds = read_projectile_sounds(classes, p);
    spec.class_path = pkg::object_path(p);
    spec.explosion_effect = pipe ? "BHMod.BHNadeLExplosion" : "BHMod.BHNadeExplosion";
    spec.dam = damage_type_of(set, classes, p, "MyDamageType");
    if (pipe) {
        // The countdown is a whole number, so 5.9 in the class counts as 5.
        spec.fuse = PipeBombFuse{proj(classes, p, "ArmingCountDown", 1.0f), proj(classes, p, "DetectionRadius", 150.0f),
                                 truncated(proj(classes, p, "CountDown", 5.0f)),
                                 proj(classes, p, "ThreatThreshhold", 1.0f)};
        spec.speed = proj(classes, p, "Speed", 50.0f);
    } else {
        spec.fuse = TimerFuse{proj(classes, p, "ExplodeTimer", 2.0f)};
        // A hand grenade's speed is a property of the fire class, not the projectile's "Speed".
        spec.speed = number_value(classes, fire, "mHoldSpeedMin").value_or(850.0f);
    }
    spec.damage = proj(classes, p, "Damage", 0.0f);
    spec.damage_radius = proj(classes, p, "DamageRadius", 0.0f);
    spec.dampen = proj(classes, p, "DampenFactor", 0.25f);
    spec.dampen_parallel = proj(classes, p, "DampenFactorParallel", 0.4f);
    spec.momentum = proj(classes, p, "MomentumTransfer", 100000.0f);
    return spec;
}

// The values fill FlameSpec by position, so reordering its fields would silently mix them up. The
// fallbacks repeat the struct's defaults.
FlameSpec read_flame(const ClassIndex& classes, const PackageObject& p)
{
    return {proj(classes, p, "Speed", 2300.0f), proj(classes, p, "TossZ", 200.0f), proj(classes, p, "Damage", 12.0f),
            proj(classes, p, "DamageRadius", 150.0f), proj(classes, p, "LifeSpan", 5.0f)};
}

DartSpec read_dart(const ClassIndex& classes, const PackageObject& p)
{
    // Only the ambient part of the sounds is kept. If the volume is 0 the ambient sound is null
    // and its radius 0.
    const ProjectileSounds sounds = read_projectile_sounds(classes, p);
    return {pkg::object_path(p),
            sounds.ambient_sound,
            sounds.sound_volume,
            sounds.ambient_radius,
            proj(classes, p, "Speed", 10000.0f),
            proj(classes, p, "LifeSpan", 10.0f),
            proj(classes, p, "HealBoostAmount", 20.0f)};
}

// type_mult and has_headshot_type come from the caller, which may have taken the multiplier from a
// separate headshot damage type instead of MyDamageType.
BulletSpec read_bullet(const PackageSet& set, const ClassIndex& classes, const PackageObject& p, float type_mult,
                       bool has_headshot_type)
{
    const auto my_damage = object_value(set, classes, p, "MyDamageType");
    BulletSpec bullet;
    bullet.class_path = pkg::object_path(p);
    bullet.dam = my_damage ? damage_type_info(classes, *my_damage) : nullptr;
    bullet.speed = proj(classes, p, "Speed", 3500.0f);
    bullet.damage = proj(classes, p, "Damage", 0.0f);
    bullet.max_penetrations = proj(classes, p, "MaxPenetrations", 1.0f);
    bullet.pen_damage_reduction = proj(classes, p, "PenDamageReduction", 0.5f);
    // This is the projectile's own multiplier; the damage type's is stored beside it and the two
    // are not combined here.
    bullet.headshot_mult = proj(classes, p, "HeadShotDamageMult", 1.5f);
    bullet.type_headshot_mult = type_mult;
    bullet.life_span = proj(classes, p, "LifeSpan", 3.0f);
    // Truncated to a count: 2.9 gives 2 bounces, a negative number none.
    bullet.bounces = truncated(proj(classes, p, "Bounces", 0.0f));
    bullet.crossbow = cd::class_is_a(classes, p, "CrossbowArrow");
    bullet.burn = my_damage ? burn_source(classes, *my_damage) : std::nullopt;
    bullet.has_headshot_type = has_headshot_type;
    return bullet;
}

} // namespace

// Returns the address of an interned record, so the result is not null and the caller must not
// free it. The class chain and the melee flag together select the record.
DamageTypeRef damage_type_info(const ClassIndex& classes, const PackageObject& damage_type)
{
    return &game::interned_names::intern_name_list(lower_chain(classes, damage_type),
                                                     flag_value(classes, damage_type, "bIsMeleeDamage"));
}

DamageTypeRef damage_type_of(const PackageSet& set, const ClassIndex& classes, const PackageObject& cls,
                             std::string_view property)
{
    const auto damage_type = object_value(set, classes, cls, property);
    // Null when the property names no damage type.
    return damage_type ? damage_type_info(classes, *damage_type) : nullptr;
}

std::optional<BurnSource> burn_source(const ClassIndex& classes, const PackageObject& damage_type)
{
    // The flag decides first: a class with one of the names below but without the flag has no burn
    // source.
    if (!flag_value(classes, damage_type, "bDealBurningDamage"))
        return std::nullopt;
    const std::string path = pkg::object_path(damage_type);
    const std::size_t dot = path.rfind('.');
    const std::string name = text::ascii_lower(dot == std::string::npos ? path : path.substr(dot + 1));
    // The names are lower-case because they are compared with a lower-cased name; an entry with
    // capitals would not match.
    static constexpr std::array<std::pair<std::string_view, BurnSource>, 5> named = {{
        {"damtypetrenchgun", BurnSource::Trenchgun},
        {"damtypemac10mpinc", BurnSource::Mac10},
        {"damtypeburned", BurnSource::Burned},
        {"damtypehuskgun", BurnSource::HuskGun},
        {"damtypeflamenade", BurnSource::FlameNade},
    }};
    for (const auto& [text_name, source] : named)
        if (name == text_name)
            return source;
    // Any other burning type ends here, including a subclass of a listed one under a new name,
    // since only the class's own name is compared.
    return BurnSource::Flamethrower;
}

// Tries the string array first, then the object array, and ends with an empty list, so the
// returned pointer is not null and callers can use it unchecked.
SoundList read_sound_list(const ClassIndex& classes, const PackageObject& cls, std::string_view objects,
                          std::string_view strings)
{
    // Treats a property that is not an array as absent, which makes the std::get calls below
    // valid.
    const auto as_array = [&](std::string_view property) -> std::optional<cd::FoundDefault> {
        auto found = cd::default_property(classes, cls, property);
        if (found && std::holds_alternative<props::Array>(found->value))
            return found;
        return std::nullopt;
    };
    // The raw entry count decides. Once the array has entries, the object array is not consulted,
    // whatever list the conversion yields.
    if (const auto refs = as_array(strings); refs && std::get<props::Array>(refs->value).count > 0)
        return std::make_shared<const std::vector<std::string>>(props::array_nonempty_strings(refs->value));
    // The references are read against the package where the default was found, which may belong to
    // a parent class rather than to cls.
    if (const auto list = as_array(objects))
        return std::make_shared<const std::vector<std::string>>(
            props::object_path_list(*list->found_in.package, list->value));
    return std::make_shared<const std::vector<std::string>>();
}

// Also serves darts and thrown projectiles. Missing sounds stay null, and missing numbers take the
// fallbacks given here.
ProjectileSounds read_projectile_sounds(const ClassIndex& classes, const PackageObject& p)
{
    ProjectileSounds sounds;
    sounds.explode_sounds = read_sound_list(classes, p, "ExplodeSounds", "ExplodeSoundRefs");
    // Without a list, a single "ExplosionSound" becomes a list of one, so users of the list need
    // no second case.
    if (sounds.explode_sounds->empty())
        if (auto single = resolve_class_object(classes, p, "ExplosionSound"))
            sounds.explode_sounds = std::make_shared<const std::vector<std::string>>(1, std::move(*single));
    const auto volume = cd::default_property(classes, p, "SoundVolume");
    const auto* volume_byte = volume ? std::get_if<props::Byte>(&volume->value) : nullptr;
    // A missing or non-byte volume is 0, which also switches off the ambient sound below.
    sounds.sound_volume = volume_byte ? volume_byte->value : 0;
    // The deflect sound is a fixed path for these two families; it is not read from the class.
    if (is_any_class(classes, p, {"LAWProj", "M79GrenadeProjectile"}))
        sounds.deflect_sound = std::make_shared<const std::string>("ProjectileSounds.PTRD_deflect04");
    // A silent projectile keeps a null ambient sound and a radius of 0. The fallback of 64 applies
    // only when there is a sound to hear.
    if (sounds.sound_volume != 0) {
        sounds.ambient_sound = class_sound(classes, p, "AmbientSound");
        if (sounds.ambient_sound)
            sounds.ambient_radius = float_value(classes, p, "SoundRadius").value_or(64.0f);
    }
    sounds.explosion_volume = float_value(classes, p, "ExplosionSoundVolume").value_or(2.0f);
    sounds.transient_radius = float_value(classes, p, "TransientSoundRadius").value_or(300.0f);
    sounds.impact_sound = class_sound(classes, p, "ImpactSound");
    sounds.transient_volume = float_value(classes, p, "TransientSoundVolume").value_or(0.3f);
    sounds.beep_sound = class_sound(classes, p, "BeepSound");
    sounds.disintegrate_sound = class_sound(classes, p, "DisintegrateSound");
    return sounds;
}

// Copies the base and replaces its presentation with that of class q. Speed, damage, fuse
// distances and damage types remain the base's, even if q defines others.
ExplosiveSpec respec_explosive(const PackageSet&, const ClassIndex& classes, const PackageObject& q,
                               const ExplosiveSpec& base)
{
    ExplosiveSpec spec = base;
    // The decal and the volume are replaced in any case: when q names neither they become
    // BurnMedium and 2.0, not the base's values.
    spec.decal = decal_of(reference_path(classes, q, "ExplosionDecal"));
    spec.sounds.explosion_volume = float_value(classes, q, "ExplosionSoundVolume").value_or(2.0f);
    spec.class_path = pkg::object_path(q);
    // The explosion and trail effects, unlike the decal, stay as in the base when q names none.
    if (auto effect = reference_path(classes, q, "ExplosionEmitter"))
        spec.explosion_effect = std::move(*effect);
    if (auto trail = reference_path(classes, q, "FlameTrailEmitterClass"))
        spec.trail_effect = std::move(*trail);
    return spec;
}

// When the fire class names no projectile in the property, the base comes back unchanged.
ExplosiveSpec explosive_from_property(const PackageSet& set, const ClassIndex& classes, const PackageObject& fire,
                                      std::string_view property, const ExplosiveSpec& base)
{
    const auto q = object_value(set, classes, fire, property);
    return q ? respec_explosive(set, classes, *q, base) : base;
}

// Gives 1.0 both when the property names no damage type and when that type has no multiplier.
float damage_type_headshot_mult(const PackageSet& set, const ClassIndex& classes, const PackageObject& projectile,
                                std::string_view property)
{
    return type_headshot(classes, object_value(set, classes, projectile, property));
}

// Fills the shot by testing the projectile and fire classes. The tests are independent, not a
// chain, so one shot may carry several records; the bullet record is filled for every projectile,
// with uses_bullet kept apart from it.
ProjectilePart read_projectile_part(const PackageSet& set, const ClassIndex& classes, const PackageObject& fire,
                                    const PackageObject& p, float combat_spread)
{
    ProjectilePart part;
    ProjectileShot& shot = part.shot;
    float type_mult = type_headshot(classes, object_value(set, classes, p, "MyDamageType"));
    if (is_any_class(classes, p, {"LAWProj", "M79GrenadeProjectile"})) {
        shot.explosive = read_explosive(set, classes, p);
        // The three charge stages, weak, normal and strong, all start from the explosive just
        // read, so it must be set first. The normal stage is a plain copy, and a stage without a
        // class of its own equals it.
        if (cd::class_is_a(classes, fire, "HuskGunFire"))
            part.husk_charge = HuskCharge{reference_path(classes, fire, "ChargeEmitterClass"),
                                          explosive_from_property(set, classes, fire, "WeakProjectileClass",
                                                                  *shot.explosive),
                                          *shot.explosive,
                                          explosive_from_property(set, classes, fire, "StrongProjectileClass",
                                                                  *shot.explosive),
                                          number_value(classes, fire, "MaxChargeTime").value_or(3.0f)};
    }
    const bool headshot_type = is_any_class(classes, p, {"CrossbowArrow", "M99Bullet"});
    // These two classes name a separate headshot damage type, whose multiplier replaces the one
    // from MyDamageType. This has to happen before read_bullet receives type_mult.
    if (headshot_type)
        type_mult = damage_type_headshot_mult(set, classes, p, "DamageTypeHeadShot");
    if (is_any_class(classes, p, {"Nade", "PipeBombProjectile"})) {
        shot.thrown = read_thrown(set, classes, fire, p);
        // Both perk grenades build on the thrown record, so it must be read before them.
        if (cd::class_is_a(classes, fire, "FragFire")) {
            shot.flame_nade = read_perk_grenade(set, classes, *shot.thrown, FLAME_NADE);
            shot.medic_nade = read_perk_grenade(set, classes, *shot.thrown, MEDIC_NADE);
        }
    }
    if (cd::class_is_a(classes, p, "FlameTendril"))
        shot.flame = read_flame(classes, p);
    if (cd::class_is_a(classes, p, "HealingProjectile"))
        shot.dart = read_dart(classes, p);
    // False for the alternate fire of these three weapon classes, true for all other fire classes.
    if (is_any_class(classes, fire, {"MP7MAltFire", "M7A3MAltFire"}))
        shot.uses_bullet = false;
    else
        shot.uses_bullet = !cd::class_is_a(classes, fire, "ZEDMKIIAltFire");
    shot.bullet = read_bullet(set, classes, p, type_mult, headshot_type);
    shot.proj_per_fire = fire_count(classes, fire, "ProjPerFire");
    shot.ammo_per_fire = fire_count(classes, fire, "AmmoPerFire");
    // Style 0 means no spread. A missing style reads as 1 and keeps combat_spread, while a
    // negative integer is clamped to 0 and removes it.
    shot.spread = fire_count(classes, fire, "SpreadStyle") == 0 ? 0.0f : combat_spread;
    shot.kick_momentum = vector_or_zero(classes, fire, "KickMomentum");
    shot.spawn_offset = vector_or_zero(classes, fire, "ProjSpawnOffset");
    return part;
}

} // namespace weapons::weapon::load

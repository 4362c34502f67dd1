// Fire modes read from the served game's fire-mode classes: sounds, the fire
// kind, combat values, animations, recoil and the projectile part.
#include "weapons/weapon/load.hpp"

#include "pkg_assets/properties.hpp"
#include "pkg_assets/text_read.hpp"

#include <array>

namespace weapons::weapon::load {

namespace cd = pkg_assets::class_defaults;
namespace props = pkg_assets::properties;
namespace pkg = pkg_assets::package;
namespace text = pkg_assets::text;

namespace {

// Bundles what the readers below need. It holds references only, so it must not outlive the
// package set, the index or the class; read_fire_mode keeps it on the stack for the length of one
// read.
struct FireClass {
    const PackageSet& set;
    const ClassIndex& classes;
    const PackageObject& cls;

    bool is_a(std::string_view name) const { return cd::class_is_a(classes, cls, name); }
    bool is_any(std::initializer_list<std::string_view> names) const { return is_any_class(classes, cls, names); }
    float number(std::string_view property, float fallback) const
    {
        return number_value(classes, cls, property).value_or(fallback);
    }
    float real(std::string_view property, float fallback) const
    {
        return float_value(classes, cls, property).value_or(fallback);
    }
    // Counts a property only if it is stored as a Bool. A missing property and one of another type
    // both give the fallback, so the caller's choice of fallback decides what silence in the class
    // means.
    bool flag(std::string_view property, bool fallback) const
    {
        const auto found = cd::default_property(classes, cls, property);
        const auto* b = found ? std::get_if<props::Bool>(&found->value) : nullptr;
        return b ? b->value : fallback;
    }
    std::optional<std::string> sound(std::string_view property) const
    {
        return resolve_class_object(classes, cls, property);
    }
    // A missing animation becomes the text "none", not an empty string, and a found name is
    // lowered.
    std::string anim(std::string_view property) const
    {
        const auto name = name_value(classes, cls, property);
        return name ? text::ascii_lower(*name) : std::string("none");
    }
};

// The no-class sound values: everything absent or zero.
FireSounds no_class_sounds()
{
    FireSounds sounds;
    // An empty list rather than a null pointer, so a mode without a fire class can still have its
    // hit sounds handed to a melee swing and read.
    sounds.melee_hit_sounds = std::make_shared<const std::vector<std::string>>();
    return sounds;
}

// Starts from the no-class values, so whatever the conditions below skip stays absent or zero.
FireSounds read_fire_sounds(const FireClass& f)
{
    FireSounds s = no_class_sounds();
    s.fire_sound = f.sound("FireSound");
    if (f.is_any({"BHFire", "BHShotgunFire"})) {
        s.stereo_fire_sound = f.sound("StereoFireSound");
        // A class of these two families without its own stereo sound uses the plain fire sound, so
        // the stereo field is empty only when both are.
        if (!s.stereo_fire_sound)
            s.stereo_fire_sound = s.fire_sound;
        // The pitch amount counts only while its flag is on; an amount without the flag gives 0.
        s.random_pitch = f.flag("bRandomPitchFireSound", false) ? f.real("RandomPitchAdjustAmt", 0.0f) : 0.0f;
    }
    s.fire_end_sound = f.sound("FireEndSound");
    s.no_ammo_sound = f.sound("NoAmmoSound");
    s.transient_volume = f.real("TransientSoundVolume", 0.5f);
    s.transient_radius = f.real("TransientSoundRadius", 400.0f);
    if (f.is_any({"BHHighROFFire", "FlameBurstFire", "ChainsawFire", "HuskGunFire", "ZEDGunAltFire"}))
        s.ambient_fire_sound = f.sound("AmbientFireSound");
    // Must come after FireEndSound is read: the stereo version replaces it when present, and
    // otherwise the plain one stands.
    if (auto stereo_end = f.sound("FireEndStereoSound"))
        s.fire_end_sound = std::move(stereo_end);
    // The volume is taken only from a Byte property. A missing one or another type gives 255, the
    // largest byte.
    const auto volume = cd::default_property(f.classes, f.cls, "AmbientFireVolume");
    const auto* volume_byte = volume ? std::get_if<props::Byte>(&volume->value) : nullptr;
    s.ambient_volume = volume_byte ? volume_byte->value : 255;
    s.ambient_radius = f.real("AmbientFireSoundRadius", 500.0f);
    s.melee_hit_sounds = read_sound_list(f.classes, f.cls, "MeleeHitSounds", "MeleeHitSoundRefs");
    s.melee_hit_volume = f.real("MeleeHitVolume", 1.0f);
    s.fire_start_sound = f.sound("FireStartSound");
    s.chainsaw = f.is_a("ChainsawFire");
    s.charge_up_sound = f.sound("AmbientChargeUpSound");
    s.max_charge_time = f.real("MaxChargeTime", 0.0f);
    if (f.is_a("PipeBombFire"))
        s.pipe_bomb_sound = "BH_AxeSnd.Axe_Fire";
    s.flame_burst = f.is_a("FlameBurstFire");
    return s;
}

// The projectile the fire class names, when the program simulates it.
std::optional<PackageObject> simulated_projectile(const FireClass& f)
{
    // This needs the class object itself, not just a reference to it, because the tests below walk
    // its class chain.
    const auto p = object_value(f.set, f.classes, f.cls, "ProjectileClass");
    if (!p)
        return std::nullopt;
    const auto p_is_any = [&](std::initializer_list<std::string_view> names) {
        return is_any_class(f.classes, *p, names);
    };
    // These two are accepted under whatever fire class names them. The seven below also need the
    // fire class to be a BHShotgunFire, so the same bullet named by another family is not
    // simulated.
    if (p_is_any({"Nade", "PipeBombProjectile"}))
        return p;
    if (f.is_a("BHShotgunFire") && p_is_any({"ShotgunBullet", "TrenchgunBullet", "M79GrenadeProjectile", "LAWProj",
                                             "HealingProjectile", "CrossbowArrow", "M99Bullet"}))
        return p;
    return std::nullopt;
}

// Looks at the raw reference and doesn't resolve it. A class can thus name a projectile that
// simulated_projectile turns down, and that gap is what fire_kind reports as Projectile.
bool names_projectile(const FireClass& f)
{
    const auto found = cd::default_property(f.classes, f.cls, "ProjectileClass");
    const auto* object = found ? std::get_if<props::Object>(&found->value) : nullptr;
    return object && !object->ref.is_null();
}

// Relies on class_path and combat.melee being set already. The tests run from special to general:
// a "WeldFire" in the path gives None even if the class has melee damage. With DamageMax 35, no
// projectile gives Instant, an accepted one gives Pellets and a named but unaccepted one gives
// Projectile.
FireKind fire_kind(const FireMode& mode, const FireClass& f, bool simulated)
{
    if (mode.class_path.find("WeldFire") != std::string::npos)
        return FireKind::None;
    if (mode.combat.melee)
        return FireKind::Melee;
    if (!names_projectile(f) && !simulated)
        return f.number("DamageMax", 0.0f) > 0.0f ? FireKind::Instant : FireKind::None;
    if (simulated)
        return FireKind::Pellets;
    return FireKind::Projectile;
}

// Reads the melee or the ranged set according to combat.melee, which must be set first, and leaves
// the fields of the other set at their defaults. A melee mode has one damage value, stored as both
// minimum and maximum.
void read_combat(FireMode& mode, const FireClass& f)
{
    CombatStats& c = mode.combat;
    if (c.melee) {
        c.damage_min = c.damage_max = f.number("MeleeDamage", 0.0f);
        c.range = f.number("weaponRange", 70.0f);
        c.damage_delay = f.number("DamagedelayMin", 0.3f);
        c.min_dot = f.number("WideDamageMinHitAngle", 1.0f);
    } else {
        c.damage_min = f.number("DamageMin", 0.0f);
        c.damage_max = f.number("DamageMax", 0.0f);
        c.spread = f.number("Spread", 0.0f);
    }
    if (const auto type = object_value(f.set, f.classes, f.cls, c.melee ? "hitDamageClass" : "DamageType")) {
        // Without the property the multiplier keeps the default of CombatStats; it is not reset to
        // zero.
        if (const auto mult = float_value(f.classes, *type, "HeadShotDamageMult"))
            c.headshot_mult = *mult;
        mode.burn = burn_source(f.classes, *type);
        c.dam = damage_type_info(f.classes, *type);
    }
    if (f.is_a("MAC10Fire"))
        if (const auto inc = pkg_assets::package_set::find_object_by_path(f.set, "BHMod.DamTypeMAC10MPInc"))
            mode.incendiary_dam = damage_type_info(f.classes, *inc);
}

struct PerkFlags {
    std::string_view name;
    bool fire_speed;
    bool recoil_spread;
};
// No name appears twice, so the order of the rows doesn't affect the result. Rows with two false
// values are needed: they end the search, so a later name in the chain can't switch the flags on.
constexpr std::array<PerkFlags, 14> PERK_FLAGS = {{
    {"WinchesterFire", true, true}, {"KSGFire", true, true},         {"NailGunFire", true, true},
    {"ChainsawFire", true, false},  {"BoomStickAltFire", false, true}, {"HuskGunFire", false, true},
    {"PipeBombFire", false, false}, {"FragFire", false, false},      {"ZEDGunAltFire", false, false},
    {"SyringeAltFire", false, false}, {"BHFire", true, true},         {"BHShotgunFire", true, true},
    {"BHMeleeFire", true, false},   {"WeaponFire", false, false},
}};

void read_perk_flags(FireMode& mode, const FireClass& f)
{
    // The chain is the outer loop, so the first name in the chain that has a row decides, and the
    // rest of the chain is ignored. With no match the flags keep their defaults.
    for (const std::string& name : cd::class_chain_names(f.classes, f.cls))
        for (const PerkFlags& row : PERK_FLAGS)
            if (props::eq_ignore_case(name, row.name)) {
                mode.perk_fire_speed = row.fire_speed;
                mode.perk_recoil_spread = row.recoil_spread;
                return;
            }
}

// Must run after read_combat, since it copies the damage delay from there, and before looping is
// worked out, since it sets the chainsaw flag.
void read_animations(FireMode& mode, const FireClass& f)
{
    if (const auto single = name_value(f.classes, f.cls, "FireAnim"))
        mode.fire_anims = {*single};
    // FireAnims can be stored as a Name or as an Array, each with its own reader. Either replaces
    // the single FireAnim, but an empty Array doesn't, so FireAnim survives as the fallback.
    const auto list = cd::default_property(f.classes, f.cls, "FireAnims");
    if (list && std::holds_alternative<props::Name>(list->value))
        mode.fire_anims = cd::first_name_array(f.classes, f.cls, "FireAnims");
    if (list && std::holds_alternative<props::Array>(list->value)) {
        const auto names = props::array_names(*list->found_in.package, list->value);
        if (!names.empty())
            mode.fire_anims = names;
    }
    mode.anim_rate = f.number("FireAnimRate", 1.0f);
    mode.fire_rate = f.number("FireRate", 0.5f);
    // The base fields keep the values as read, beside the working copies.
    mode.base_fire_rate = mode.fire_rate;
    mode.base_anim_rate = mode.anim_rate;
    mode.base_damage_delay = mode.combat.damage_delay;
    mode.wait_for_release = f.flag("bWaitForRelease", false);
    mode.aimed_anim = f.anim("FireAimedAnim");
    mode.loop_anim = f.anim("FireLoopAnim");
    mode.loop_aimed_anim = f.anim("FireLoopAimedAnim");
    mode.end_anim = f.anim("FireEndAnim");
    mode.end_aimed_anim = f.anim("FireEndAimedAnim");
    mode.loop_anim_rate = f.number("FireLoopAnimRate", 1.0f);
    mode.end_anim_rate = f.number("FireEndAnimRate", 1.0f);
    mode.tween_time = f.is_a("SyringeAltFire") ? 0.0f : f.number("TweenTime", 0.1f);
    mode.chainsaw = f.is_a("ChainsawFire");
    const auto extra = cd::default_property(f.classes, f.cls, "maxAdditionalDamage");
    const auto* extra_int = extra ? std::get_if<props::Int>(&extra->value) : nullptr;
    // Clamped before the cast, because -1 turned straight into an unsigned number would become
    // 4294967295.
    mode.max_additional_damage = extra_int ? static_cast<std::uint32_t>(std::max(extra_int->value, 0)) : 0;
    mode.weld = f.is_a("WeldFire");
    // Exclusive unless the class says otherwise. Two modes can overlap only when both say false,
    // as other_mode_free requires.
    mode.mode_exclusive = f.flag("bModeExclusive", true);
}

void read_movement_and_recoil(FireMode& mode, const FireClass& f)
{
    // This flag lets a reload be broken by firing, so the three ZED classes are ruled out first,
    // even where they also belong to one of the families on the next line.
    mode.rifle_or_shotgun = !f.is_any({"ZEDGunFire", "ZEDMKIIFire", "ZEDMKIIAltFire"}) &&
                            f.is_any({"WinchesterFire", "BHShotgunFire"});
    mode.affects_movement = f.is_any({"BHFire", "BHShotgunFire"}) && !f.flag("bFiringDoesntAffectMovement", false);
    // Copies the spread that read_combat stored, so it must run after it. For melee modes that is
    // the untouched default.
    mode.base_spread = mode.combat.spread;
    mode.max_spread = f.number("MaxSpread", 0.0f);
    mode.semi_auto_bonus = f.flag("bAccuracyBonusForSemiAuto", false);
    mode.recoil_rate = f.number("RecoilRate", 0.09f);
    mode.max_vertical_recoil = f.number("maxVerticalRecoilAngle", 0.0f);
    mode.max_horizontal_recoil = f.number("maxHorizontalRecoilAngle", 0.0f);
    mode.recoil_right_only = f.flag("bRecoilRightOnly", false);
    mode.recoil_velocity_scale = f.number("RecoilVelocityScale", 0.0f);
}

// Runs last among the readers because it overrules some of their results: the two recoil fields at
// the end, and for FlameBurstFire the rifle flag.
void read_projectile(FireMode& mode, const FireClass& f, const PackageObject& projectile)
{
    ProjectilePart part = read_projectile_part(f.set, f.classes, f.cls, projectile, mode.combat.spread);
    mode.shot = std::move(part.shot);
    // The charge data is kept only for a husk gun whose shot explodes. Its presence later turns
    // the primary trigger into hold and release.
    if (f.is_a("HuskGunFire") && mode.shot->explosive)
        mode.husk_charge = std::move(part.husk_charge);
    if (f.is_a("FlameBurstFire")) {
        mode.single_shot_launcher = false;
        mode.rifle_or_shotgun = false;
    } else {
        // A launcher counts spare ammunition as ready to fire and can fire during a reload, so
        // adding a class here changes its ammunition rules too.
        mode.single_shot_launcher =
            f.is_any({"M79Fire", "M203Fire", "LAWFire", "CrossbowFire", "M99Fire", "HuskGunFire"});
    }
    mode.law = f.is_a("LAWFire");
    if (f.is_a("PipeBombFire"))
        mode.spawn_delay = f.number("ProjectileSpawnDelay", 1.1f);
    mode.recoil_velocity_scale = 3.0f;
    mode.recoil_right_only = false;
}

} // namespace

// Without a fire class the result is a default mode with the no-class sounds. Otherwise the steps
// depend on each other: path and melee flag before fire_kind, combat before animations and recoil,
// and the projectile after both.
FireMode read_fire_mode(const PackageSet& set, const ClassIndex& classes, const std::optional<PackageObject>& fire)
{
    FireMode mode;
    mode.sounds = no_class_sounds();
    if (!fire)
        return mode;
    const FireClass f{set, classes, *fire};
    mode.class_path = pkg::object_path(*fire);
    mode.sounds = read_fire_sounds(f);
    mode.combat.melee = f.number("MeleeDamage", 0.0f) > 0.0f;
    const auto projectile = simulated_projectile(f);
    mode.kind = fire_kind(mode, f, projectile.has_value());
    read_combat(mode, f);
    read_perk_flags(mode, f);
    read_animations(mode, f);
    // The presence of this block is what sends the trigger to the beam code instead of regular
    // fire.
    if (f.is_a("ZEDGunAltFire"))
        mode.zed_sphere = ZedSphereFire{reference_path(classes, *fire, "ChargeEmitterClass"),
                                        f.number("TraceRange", 2500.0f), f.number("MaxZedSphereChargeTime", 3.0f),
                                        vector_value(classes, *fire, "ProjSpawnOffset")
                                            .value_or(std::array<float, 3>{25.0f, 18.0f, -14.5f})};
    mode.looping = f.is_a("BHHighROFFire") || mode.chainsaw || f.is_a("FlameBurstFire");
    mode.anim2 = f.anim("FireAnim2");
    mode.aimed_anim2 = f.anim("FireAimedAnim2");
    // Goes into a shot's penetrations: 5 for these six pistol classes and 1 for the rest.
    mode.pistol_hits =
        f.is_any({"DeagleFire", "Magnum44Fire", "MK23Fire", "DualDeagleFire", "Dual44MagnumFire", "DualMK23Fire"}) ? 5
                                                                                                                   : 1;
    read_movement_and_recoil(mode, f);
    if (projectile)
        read_projectile(mode, f, *projectile);
    mode.last_anim = f.anim("FireLastAnim");
    mode.last_aimed_anim = f.anim("FireLastAimedAnim");
    // The alternate class is tested first, so a class that is both gets 1. The number picks the
    // rule for the last-shot animation in one_shot.
    mode.boomstick = f.is_a("BoomStickAltFire") ? 1 : f.is_a("BoomStickFire") ? 2 : 0;
    // Kept empty when absent, so one_shot can fall back to the normal fire rate.
    mode.last_rate = float_value(classes, *fire, "FireLastRate");
    return mode;
}

} // namespace weapons::weapon::load

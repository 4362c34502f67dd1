// Fire modes read from fire-mode classes: the no-class record, the fire kind,
// combat values, sounds, animations, recoil and the perk flags.
#include "weapon_fixture.hpp"

#include "pkg_assets_testing/level_fixture.hpp"

#include <gtest/gtest.h>

namespace weapons::weapon::load {
namespace {

using namespace weapons::weapon::testing;

using Write = std::function<void(t::PropertyWriter&, t::PackageWriter&)>;

std::int32_t local(t::PackageWriter& w, const char* name)
{
    return t::class_ref(w, name);
}

// Built on the first call and then shared by the tests below, which only read from it. An entry
// gives a class name, its parent and, where needed, a writer for its own properties. Several carry
// values that the reader must pass over, so a value taken from the wrong property shows up in a
// result.
WeaponInstall& fire_install()
{
    static WeaponInstall install({
        {"DamTypeShotgun", "BHBase.WeaponDamageType",
         [](t::PropertyWriter& p, t::PackageWriter&) { p.add_float("HeadShotDamageMult", 1.25f); }},
        {"DamTypeKnife", "BHBase.WeaponDamageType", [](t::PropertyWriter& p, t::PackageWriter&) {
             // The multiplier is written as an integer here and as a float in DamTypeShotgun.
             // Stab, which uses this type, is expected to keep 1.0, while Rifle takes the 1.25.
             p.add_bool("bIsMeleeDamage", true).add_int("HeadShotDamageMult", 3);
         }},
        {"DamTypeMAC10MPInc", "BHBase.WeaponDamageType",
         [](t::PropertyWriter& p, t::PackageWriter&) { p.add_bool("bDealBurningDamage", true); }},
        {"Buck", "BHBase.ShotgunBullet"},
        {"Grenade", "BHBase.Nade"},
        {"Rock", "BHBase.Projectile"},
        {"MyWeldFire", "BHBase.WeldFire", [](t::PropertyWriter& p, t::PackageWriter& w) {
             // On other fires DamageMax or the projectile would give a shot kind, but this class
             // stays FireKind::None, and its damage comes out as 40, from MeleeDamage, and not as
             // 10.
             p.add_int("DamageMax", 10).add_object("ProjectileClass", local(w, "Rock")).add_int("MeleeDamage", 40);
         }},
        {"Nothing", "BHBase.WeaponFire"},
        {"Hitscan", "BHBase.WeaponFire", [](t::PropertyWriter& p, t::PackageWriter&) { p.add_int("DamageMax", 35); }},
        {"NullProjectile", "BHBase.WeaponFire", [](t::PropertyWriter& p, t::PackageWriter&) {
             // An object reference of 0 is the null reference: the property is present but names
             // no class. It counts as no projectile, and the fire is Instant.
             p.add_object("ProjectileClass", 0).add_float("DamageMax", 5);
         }},
        {"Pellets", "BHBase.BHShotgunFire", [](t::PropertyWriter& p, t::PackageWriter& w) {
             p.add_object("ProjectileClass", local(w, "Buck")).add_float("Spread", 1200).add_int("ProjPerFire", 7);
         }},
        {"RifleBuck", "BHBase.BHFire",
         [](t::PropertyWriter& p, t::PackageWriter& w) { p.add_object("ProjectileClass", local(w, "Buck")); }},
        {"Lobbed", "BHBase.BHFire",
         [](t::PropertyWriter& p, t::PackageWriter& w) { p.add_object("ProjectileClass", local(w, "Grenade")); }},
        {"Stones", "BHBase.BHShotgunFire",
         [](t::PropertyWriter& p, t::PackageWriter& w) { p.add_object("ProjectileClass", local(w, "Rock")); }},
        {"Stab", "BHBase.BHMeleeFire", [](t::PropertyWriter& p, t::PackageWriter& w) {
             // DamageMax 99 and DamageType are passed over: a melee fire takes both damage limits
             // from MeleeDamage, 40 and 40, and its damage type from hitDamageClass.
             p.add_int("MeleeDamage", 40)
                 .add_float("weaponRange", 80)
                 .add_float("DamagedelayMin", 0.4f)
                 .add_float("DamageMax", 99)
                 .add_object("hitDamageClass", local(w, "DamTypeKnife"))
                 .add_object("DamageType", local(w, "DamTypeShotgun"));
         }},
        {"Rifle", "BHBase.BHFire", [](t::PropertyWriter& p, t::PackageWriter& w) {
             // FireRate, FireLastRate and maxAdditionalDamage exercise the number types: the
             // integer 2 becomes a rate of 2.0, but the integer 1 gives no last rate and the float
             // 4 gives no additional damage.
             p.add_object("FireSound", sound_import(w, "Bang"))
                 .add_string("NoAmmoSoundRef", "Sounds.Dry")
                 .add_object("FireEndSound", sound_import(w, "End"))
                 .add_object("FireEndStereoSound", sound_import(w, "EndStereo"))
                 .add_bool("bRandomPitchFireSound", true)
                 .add_float("RandomPitchAdjustAmt", 0.05f)
                 .add_name("FireAnim", "Shoot")
                 .add_name("FireAimedAnim", "Shoot_Iron")
                 .add_int("FireRate", 2)
                 .add_float("FireAnimRate", 1.5f)
                 .add_int("FireLastRate", 1)
                 .add_float("maxAdditionalDamage", 4)
                 .add_bool("bFiringDoesntAffectMovement", true)
                 .add_float("DamageMin", 20)
                 .add_float("DamageMax", 30)
                 .add_float("Spread", 0.01f)
                 .add_object("DamageType", local(w, "DamTypeShotgun"));
         }},
        {"Anims", "BHBase.BHMeleeFire", [](t::PropertyWriter& p, t::PackageWriter& w) {
             // Both animation properties are set, and the array wins over the single FireAnim. Its
             // body is two compact name indexes, and the 2 passed before it must match them.
             p.add_name("FireAnim", "Single")
                 .add_array("FireAnims", 2, t::ByteWriter().compact(w.name("Swing1")).compact(w.name("Swing2")).bytes())
                 .add_float("FireLastRate", 0.7f)
                 .add_int("maxAdditionalDamage", -3);
         }},
        {"EmptyAnims", "BHBase.BHMeleeFire", [](t::PropertyWriter& p, t::PackageWriter&) {
             // An array of length 0 does not win: the reader falls back to FireAnim, so the list
             // of animations is not left empty.
             p.add_name("FireAnim", "Single").add_array("FireAnims", 0, {});
         }},
        {"Plain", "BHBase.WeaponFire", [](t::PropertyWriter& p, t::PackageWriter& w) {
             // The parent is a bare WeaponFire, so the stereo sound and the pitch are dropped
             // although both are set, and FireSound alone is kept.
             p.add_object("StereoFireSound", sound_import(w, "Stereo"))
                 .add_bool("bRandomPitchFireSound", true)
                 .add_float("RandomPitchAdjustAmt", 0.05f)
                 .add_object("FireSound", sound_import(w, "Bang"));
         }},
        {"Inc", "BHBase.MAC10Fire"},
        {"Saw", "BHBase.ChainsawFire"},
        {"Stick", "BHBase.SyringeAltFire", [](t::PropertyWriter& p, t::PackageWriter&) { p.add_float("TweenTime", 9); }},
        {"Pistol", "BHBase.DeagleFire"},
    });
    return install;
}

// No class and a class without properties are two different cases. The first gives zero recoil and
// zero transient and ambient volumes. Nothing, which writes no property, still gets working values
// such as a recoil rate of 0.09 and a transient volume of 0.5.
TEST(FireModeRead, WithoutAClassEveryValueIsTheNoClassOne)
{
    WeaponInstall& in = fire_install();
    const FireMode mode = read_fire_mode(in.set, in.classes, std::nullopt);
    EXPECT_EQ(mode.class_path, "None");
    EXPECT_EQ(mode.fire_anims, (std::vector<std::string>{"Fire"}));
    EXPECT_EQ(mode.aimed_anim, "none");
    EXPECT_EQ(mode.last_aimed_anim, "none");
    EXPECT_EQ(mode.kind, FireKind::None);
    EXPECT_EQ(mode.fire_rate, 0.5f);
    EXPECT_EQ(mode.anim_rate, 1.0f);
    EXPECT_EQ(mode.tween_time, 0.1f);
    EXPECT_EQ(mode.recoil_rate, 0.0f);
    EXPECT_TRUE(mode.mode_exclusive);
    EXPECT_EQ(mode.combat.headshot_mult, 1.0f);
    EXPECT_EQ(mode.pistol_hits, 1u);
    EXPECT_EQ(mode.sounds.transient_volume, 0.0f);
    EXPECT_EQ(mode.sounds.ambient_radius, 0.0f);
    EXPECT_EQ(mode.sounds.ambient_volume, 0);
    ASSERT_TRUE(mode.sounds.melee_hit_sounds);
    EXPECT_TRUE(mode.sounds.melee_hit_sounds->empty());
    EXPECT_FALSE(mode.burn);

    const FireMode bare = in.fire("BHMod.Nothing");
    // The package part of the path is lower-cased and the class part keeps its case, so a lookup
    // by the spelling passed in would not match.
    EXPECT_EQ(bare.class_path, "bhmod.Nothing");
    EXPECT_EQ(bare.recoil_rate, 0.09f);
    EXPECT_EQ(bare.sounds.transient_volume, 0.5f);
    EXPECT_EQ(bare.sounds.transient_radius, 400.0f);
    EXPECT_EQ(bare.sounds.ambient_radius, 500.0f);
    EXPECT_EQ(bare.sounds.melee_hit_volume, 1.0f);
    EXPECT_EQ(bare.sounds.ambient_volume, 255);
}

// The projectile's class and the fire's class decide together. Buck, a ShotgunBullet, gives
// Pellets from a BHShotgunFire but Projectile from a BHFire. Grenade, a Nade, gives Pellets even
// from a BHFire, and Rock, a plain Projectile, stays Projectile even from a BHShotgunFire. With no
// projectile, damage decides: Hitscan with 35 is Instant, Nothing is None.
TEST(FireModeRead, TheFireKindFollowsTheDecisionTable)
{
    WeaponInstall& in = fire_install();
    struct Row {
        const char* cls;
        FireKind kind;
    };
    const Row rows[] = {
        {"MyWeldFire", FireKind::None},     {"Nothing", FireKind::None},    {"Hitscan", FireKind::Instant},
        {"NullProjectile", FireKind::Instant}, {"Pellets", FireKind::Pellets}, {"RifleBuck", FireKind::Projectile},
        {"Lobbed", FireKind::Pellets},      {"Stones", FireKind::Projectile}, {"Stab", FireKind::Melee},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.cls);
        EXPECT_EQ(in.fire(std::string("BHMod.") + row.cls).kind, row.kind);
    }
    const FireMode weld = in.fire("BHMod.MyWeldFire");
    EXPECT_TRUE(weld.combat.melee) << "a melee weld fire reads its melee values all the same";
    EXPECT_EQ(weld.combat.damage_max, 40.0f);
    EXPECT_TRUE(weld.weld);
    EXPECT_EQ(in.fire("BHMod.Hitscan").combat.damage_max, 35.0f);
    EXPECT_TRUE(in.fire("BHMod.Pellets").shot);
    EXPECT_FALSE(in.fire("BHMod.RifleBuck").shot);
}

TEST(FireModeRead, CombatValuesComeFromTheMeleeOrTheShotProperties)
{
    WeaponInstall& in = fire_install();
    const FireMode stab = in.fire("BHMod.Stab");
    EXPECT_EQ(combat_stats_text(stab.combat),
              "CombatStats { melee: true, damage_min: 40.0, damage_max: 40.0, spread: 0.0, headshot_mult: 1.0, "
              "range: 80.0, damage_delay: 0.4, min_dot: 1.0, dam: Some(damtypeknife(melee)) }");
    EXPECT_EQ(stab.base_damage_delay, 0.4f);
    const FireMode rifle = in.fire("BHMod.Rifle");
    EXPECT_EQ(combat_stats_text(rifle.combat),
              "CombatStats { melee: false, damage_min: 20.0, damage_max: 30.0, spread: 0.01, headshot_mult: 1.25, "
              "range: 0.0, damage_delay: 0.0, min_dot: 0.0, dam: Some(damtypeshotgun) }");
    EXPECT_EQ(rifle.base_spread, 0.01f);
    EXPECT_FALSE(rifle.burn);
    // Inc sets no property itself, so the incendiary type comes with its MAC10Fire parentage; for
    // Rifle the pointer is null.
    EXPECT_EQ(in.fire("BHMod.Inc").incendiary_dam->names.front(), "damtypemac10mpinc");
    EXPECT_EQ(rifle.incendiary_dam, nullptr);
}

TEST(FireModeRead, SoundsTakeTheirFamilyRules)
{
    WeaponInstall& in = fire_install();
    const FireSounds rifle = in.fire("BHMod.Rifle").sounds;
    EXPECT_EQ(rifle.fire_sound, "WeaponSounds.Bang");
    EXPECT_EQ(rifle.stereo_fire_sound, "WeaponSounds.Bang") << "a copy of the fire sound";
    EXPECT_EQ(rifle.no_ammo_sound, "Sounds.Dry");
    EXPECT_EQ(rifle.fire_end_sound, "WeaponSounds.EndStereo");
    EXPECT_EQ(rifle.random_pitch, 0.05f);
    const FireSounds plain = in.fire("BHMod.Plain").sounds;
    EXPECT_EQ(plain.fire_sound, "WeaponSounds.Bang");
    EXPECT_EQ(plain.stereo_fire_sound, std::nullopt) << "neither BHFire nor BHShotgunFire";
    EXPECT_EQ(plain.random_pitch, 0.0f);
    EXPECT_TRUE(in.fire("BHMod.Saw").sounds.chainsaw);
}

TEST(FireModeRead, AnimationsRatesAndFlags)
{
    WeaponInstall& in = fire_install();
    const FireMode rifle = in.fire("BHMod.Rifle");
    EXPECT_EQ(rifle.fire_anims, (std::vector<std::string>{"Shoot"}));
    // The aimed name is lower-cased while fire_anims keep the spelling of the package, so the two
    // cannot be compared as they stand.
    EXPECT_EQ(rifle.aimed_anim, "shoot_iron");
    EXPECT_EQ(rifle.fire_rate, 2.0f) << "an integer converts";
    EXPECT_EQ(rifle.base_fire_rate, 2.0f);
    EXPECT_EQ(rifle.base_anim_rate, 1.5f);
    EXPECT_EQ(rifle.last_rate, std::nullopt) << "float only";
    EXPECT_EQ(rifle.max_additional_damage, 0u) << "integers only";
    EXPECT_FALSE(rifle.affects_movement);
    EXPECT_TRUE(rifle.perk_fire_speed);
    EXPECT_TRUE(rifle.perk_recoil_spread);
    const FireMode anims = in.fire("BHMod.Anims");
    EXPECT_EQ(anims.fire_anims, (std::vector<std::string>{"Swing1", "Swing2"}));
    EXPECT_EQ(anims.last_rate, 0.7f);
    // The property is -3 and the field unsigned: the result is 0, where a plain conversion would
    // wrap to a huge number.
    EXPECT_EQ(anims.max_additional_damage, 0u);
    EXPECT_TRUE(anims.perk_fire_speed);
    EXPECT_FALSE(anims.perk_recoil_spread);
    EXPECT_EQ(in.fire("BHMod.EmptyAnims").fire_anims, (std::vector<std::string>{"Single"}));
    const FireMode saw = in.fire("BHMod.Saw");
    EXPECT_TRUE(saw.looping);
    EXPECT_TRUE(saw.chainsaw);
    EXPECT_TRUE(saw.perk_fire_speed) << "ChainsawFire is nearer than BHMeleeFire";
    EXPECT_FALSE(saw.perk_recoil_spread);
    // The class writes 9, yet 0 is expected: a SyringeAltFire does not take its tween time from
    // the property.
    EXPECT_EQ(in.fire("BHMod.Stick").tween_time, 0.0f);
    // Without a class this count is 1; a DeagleFire raises it to 5.
    EXPECT_EQ(in.fire("BHMod.Pistol").pistol_hits, 5u);
    EXPECT_TRUE(in.fire("BHMod.Inc").looping);
    // Pellets writes just its projectile, spread and pellet count, so the recoil scale of 3.0 and
    // the flags checked here do not come from its own properties.
    const FireMode pellets = in.fire("BHMod.Pellets");
    EXPECT_TRUE(pellets.rifle_or_shotgun);
    EXPECT_TRUE(pellets.affects_movement);
    EXPECT_EQ(pellets.recoil_velocity_scale, 3.0f);
    EXPECT_FALSE(pellets.single_shot_launcher);
}

} // namespace
} // namespace weapons::weapon::load

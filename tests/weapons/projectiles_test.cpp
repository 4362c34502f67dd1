// Damage types, burn sources, projectile sounds, the projectile parts of fire
// modes and the perks' own grenades.
#include "weapon_fixture.hpp"

#include "base/event_log.hpp"

#include <gtest/gtest.h>

namespace weapons::weapon::load {
namespace {

using namespace weapons::weapon::testing;

// Refers to another class of the same install by name, giving the object index that add_object
// expects. Classes outside the install are brought in with import_script_class instead.
std::int32_t local(t::PackageWriter& w, const char* name)
{
    return t::class_ref(w, name);
}

// Builds a damage type whose only property of its own is the burning flag, written out even when
// it is false.
t::ScriptPackageClass burning(const char* name, bool burns)
{
    // The lambda is stored in the returned description and runs later, so the flag must be
    // captured by value; a reference to the parameter would dangle by then.
    return {name, "BHBase.WeaponDamageType",
            [burns](t::PropertyWriter& p, t::PackageWriter&) { p.add_bool("bDealBurningDamage", burns); }};
}

// Builds the package once, on the first call, and hands the same install to every test that asks
// for it. Tests must therefore treat it as read-only, and a new class must not change what an
// existing one resolves to.
WeaponInstall& projectile_install()
{
    // Two damage types differ only in letter case, DamTypeFrag and damtypefrag. Both are needed:
    // the rocket refers to one and the shell to the other, and their fragment factors come out
    // differently.
    static WeaponInstall install({
        burning("DamTypeBurned", true),
        burning("DamTypeCold", false),
        burning("DamTypeFlamethrower", true),
        burning("DamTypeTrenchgun", true),
        burning("DamTypeMAC10MPInc", true),
        burning("DamTypeHuskGun", true),
        burning("damtypeflamenade", true),
        {"DamTypeFrag", "BHBase.WeaponDamageType"},
        {"damtypefrag", "BHBase.WeaponDamageType"},
        {"DamTypeImpact", "BHBase.WeaponDamageType",
         [](t::PropertyWriter& p, t::PackageWriter&) { p.add_float("HeadShotDamageMult", 2.5f); }},
        {"Rocket", "BHBase.LAWProj", [](t::PropertyWriter& p, t::PackageWriter& w) {
             // The numbers are deliberately stored as different property types, an int, a byte and
             // floats, because the reader has to accept each of them. The two empty sound
             // references make it fall back to ExplosionSound, and AmbientSound has no SoundVolume
             // beside it.
             p.add_object("MyDamageType", local(w, "DamTypeFrag"))
                 .add_object("ImpactDamageType", local(w, "DamTypeImpact"))
                 .add_object("ExplosionDecal", t::import_script_class(w, "BHMod", "FlameThrowerBurnMark_Small"))
                 .add_int("Damage", 300)
                 .add_byte("DamageRadius", 250)
                 .add_float("ArmDistSquared", 90000)
                 .add_array("ExplodeSoundRefs", 2, t::ByteWriter().fstring("").fstring("").bytes())
                 .add_object("ExplosionSound", sound_import(w, "Boom"))
                 .add_object("AmbientSound", sound_import(w, "Whoosh"));
         }},
        {"Shell", "BHBase.M79GrenadeProjectile", [](t::PropertyWriter& p, t::PackageWriter& w) {
             // The flag is written as false instead of being left out, so the shell has to lose
             // its ballistics through an explicit value.
             p.add_object("MyDamageType", local(w, "damtypefrag"))
                 .add_bool("bTrueBallistics", false)
                 .add_float("StraightFlightTime", 0.5f);
         }},
        {"Lob", "BHBase.M79GrenadeProjectile", [](t::PropertyWriter& p, t::PackageWriter&) {
             // A coefficient of 0 tests the edge of the drag calculation, and the object index 0
             // is a null reference, which has to be told apart from a named sound.
             p.add_float("BallisticCoefficient", 0).add_object("AmbientSound", 0).add_byte("SoundVolume", 10);
         }},
        {"HuskShell", "BHBase.HuskGunProjectile", [](t::PropertyWriter& p, t::PackageWriter& w) {
             // The decal is the same class the rocket names. Only the husk shell takes it over,
             // which shows that the kind of projectile decides whether the property counts.
             p.add_object("ExplosionDecal", t::import_script_class(w, "BHMod", "FlameThrowerBurnMark_Small"))
                 .add_object("MyDamageType", local(w, "DamTypeHuskGun"))
                 .add_object("ExplosionEmitter", t::import_script_class(w, "BHMod", "HuskBoom"))
                 .add_float("ExplosionSoundVolume", 1.5f);
         }},
        {"StrongShell", "HuskShell", [](t::PropertyWriter& p, t::PackageWriter& w) {
             // Everything but the decal is inherited from HuskShell, so a difference between the
             // normal and the strong spec must come from this one property.
             p.add_object("ExplosionDecal", t::import_script_class(w, "BHMod", "FlameThrowerBurnMark_Large"));
         }},
        {"Frag", "BHBase.Nade", [](t::PropertyWriter& p, t::PackageWriter& w) {
             p.add_float("Damage", 50).add_float("DamageRadius", 420).add_float("ExplodeTimer", 2.5f).add_object(
                 "MyDamageType", local(w, "DamTypeFrag"));
         }},
        {"Pipe", "BHBase.PipeBombProjectile", [](t::PropertyWriter& p, t::PackageWriter&) {
             // The fraction is there to show how the count is converted: 7.9 becomes 7, cut off
             // and not rounded.
             p.add_float("CountDown", 7.9f).add_float("Speed", 60);
         }},
        {"FlameNade", "BHBase.Nade", [](t::PropertyWriter& p, t::PackageWriter& w) {
             // The fuse of 9 seconds is a value that must not be used, and the missing
             // DamageRadius leaves a gap to fill; both come from the frag that is being thrown.
             p.add_int("Damage", 80).add_float("ExplodeTimer", 9).add_object("MyDamageType",
                                                                            local(w, "damtypeflamenade"));
         }},
        {"FragThrow", "BHBase.FragFire", [](t::PropertyWriter& p, t::PackageWriter& w) {
             // The throwing speed belongs to the fire class and not to the grenade, so it is
             // written here.
             p.add_object("ProjectileClass", local(w, "Frag")).add_int("mHoldSpeedMin", 900);
         }},
        {"PipeThrow", "BHBase.PipeBombFire", [](t::PropertyWriter& p, t::PackageWriter& w) {
             p.add_object("ProjectileClass", local(w, "Pipe"));
         }},
        {"RocketFire", "BHBase.BHShotgunFire", [](t::PropertyWriter& p, t::PackageWriter& w) {
             // Each value tests a conversion: a negative projectile count, an ammo count stored as
             // a byte, and a spread of 5 that SpreadStyle 0 switches off.
             p.add_object("ProjectileClass", local(w, "Rocket"))
                 .add_int("ProjPerFire", -3)
                 .add_byte("AmmoPerFire", 2)
                 .add_float("Spread", 5)
                 .add_int("SpreadStyle", 0)
                 .add_vector("KickMomentum", 1, 2, 3);
         }},
        {"ShellFire", "BHBase.BHShotgunFire", [](t::PropertyWriter& p, t::PackageWriter& w) {
             // The same spread as the rocket's but without a SpreadStyle: leaving the property out
             // is not the same as setting it to 0, and the spread of 5 survives.
             p.add_object("ProjectileClass", local(w, "Shell")).add_float("Spread", 5);
         }},
        {"LobFire", "BHBase.BHShotgunFire",
         [](t::PropertyWriter& p, t::PackageWriter& w) { p.add_object("ProjectileClass", local(w, "Lob")); }},
        {"HuskFire", "BHBase.HuskGunFire", [](t::PropertyWriter& p, t::PackageWriter& w) {
             // No weak projectile class is named, which leaves the charge to fill that step from
             // the normal one.
             p.add_object("ProjectileClass", local(w, "HuskShell"))
                 .add_object("StrongProjectileClass", local(w, "StrongShell"));
         }},
    });
    return install;
}

TEST(DamageTypes, EqualDescriptionsShareOneRecord)
{
    WeaponInstall& in = projectile_install();
    const DamageTypeRef frag = damage_type_info(in.classes, in.cls("BHMod.DamTypeFrag"));
    // Reading the class again yields the same record, not an equal copy, so damage types can be
    // compared by identity.
    EXPECT_EQ(damage_type_info(in.classes, in.cls("BHMod.DamTypeFrag")), frag);
    // The list runs from the class itself up through its parents, in lower case. Its first entry
    // is the name used in texts.
    EXPECT_EQ(frag->names, (std::vector<std::string>{"damtypefrag", "weapondamagetype", "damagetype"}));
    // Interning uses the names together with the melee flag as its key, so the same names with the
    // flag set give a different record.
    EXPECT_NE(&game::interned_names::intern_name_list(frag->names, true), frag) << "the melee flag counts";
    EXPECT_EQ(damage_type_text(*frag), "damtypefrag");
    EXPECT_EQ(damage_type_text(game::interned_names::intern_name_list({"damtypeknife"}, true)), "damtypeknife(melee)");
    EXPECT_EQ(optional_damage_type_text(nullptr), "None");
}

TEST(DamageTypes, BurnSourcesByName)
{
    WeaponInstall& in = projectile_install();
    // The two rows without a source get there differently: DamTypeCold writes the burning flag as
    // false, DamTypeFrag does not write it at all.
    const std::pair<const char*, std::optional<BurnSource>> rows[] = {
        {"DamTypeBurned", BurnSource::Burned},       {"DamTypeCold", std::nullopt},
        {"DamTypeFlamethrower", BurnSource::Flamethrower}, {"DamTypeTrenchgun", BurnSource::Trenchgun},
        {"DamTypeMAC10MPInc", BurnSource::Mac10},    {"DamTypeHuskGun", BurnSource::HuskGun},
        {"damtypeflamenade", BurnSource::FlameNade}, {"DamTypeFrag", std::nullopt},
    };
    for (const auto& [cls, want] : rows) {
        SCOPED_TRACE(cls);
        EXPECT_EQ(burn_source(in.classes, in.cls(std::string("BHMod.") + cls)), want);
    }
    EXPECT_EQ(optional_burn_text(BurnSource::FlameNade), "Some(FlameNade)");
}

TEST(ProjectileParts, ExplosiveShellsByKind)
{
    WeaponInstall& in = projectile_install();
    const FireMode rocket_fire = in.fire("BHMod.RocketFire");
    // Both the shot and its explosive part are optional, so they are checked before the reference
    // below is taken. That reference points into rocket_fire, which has to stay alive as long as
    // it is used.
    ASSERT_TRUE(rocket_fire.shot && rocket_fire.shot->explosive);
    const ExplosiveSpec& rocket = *rocket_fire.shot->explosive;
    // The package part of the path is in lower case while the class keeps its spelling; code that
    // compares such paths has to allow for that.
    EXPECT_EQ(rocket.class_path, "bhmod.Rocket");
    EXPECT_FALSE(rocket.straight_flight_time) << "a LAWProj flies straight";
    EXPECT_FALSE(rocket.ballistics);
    EXPECT_EQ(rocket.frag_factor, 2.0f);
    EXPECT_EQ(rocket.decal, DecalKind::RocketMark) << "a plain rocket keeps its mark";
    EXPECT_EQ(rocket.explosion_effect, "BHMod.LawExplosion");
    EXPECT_EQ(rocket.damage, 300.0f);
    EXPECT_EQ(rocket.damage_radius, 250.0f) << "bytes count for projectiles";
    // The class stores the distance squared: the root of 90000 is 300.
    EXPECT_EQ(rocket.arm_distance, 300.0f);
    EXPECT_EQ(rocket.impact_headshot_mult, 2.5f);
    EXPECT_EQ(rocket.impact_dam->names.front(), "damtypeimpact");
    EXPECT_EQ(*rocket.sounds.explode_sounds, (std::vector<std::string>{"WeaponSounds.Boom"}))
        << "only empty refs: the one explosion sound";
    // An ambient sound counts only with a volume. The class names a sound but has no SoundVolume,
    // so the sound is dropped and its radius stays 0.
    EXPECT_FALSE(rocket.sounds.ambient_sound) << "no SoundVolume";
    EXPECT_EQ(rocket.sounds.ambient_radius, 0.0f);
    ASSERT_TRUE(rocket.sounds.deflect_sound);
    EXPECT_EQ(*rocket.sounds.deflect_sound, "ProjectileSounds.PTRD_deflect04");
    // A count of -3 ends at 0 instead of wrapping round to a huge unsigned number.
    EXPECT_EQ(rocket_fire.shot->proj_per_fire, 0u);
    EXPECT_EQ(rocket_fire.shot->ammo_per_fire, 2u);
    EXPECT_EQ(rocket_fire.shot->spread, 0.0f) << "SpreadStyle 0";
    EXPECT_EQ(rocket_fire.shot->kick_momentum, (std::array<float, 3>{1, 2, 3}));
    EXPECT_TRUE(rocket_fire.single_shot_launcher == false);

    const FireMode shell_fire = in.fire("BHMod.ShellFire");
    const ExplosiveSpec& shell = *shell_fire.shot->explosive;
    EXPECT_EQ(shell.straight_flight_time, 0.5f);
    EXPECT_FALSE(shell.ballistics) << "bTrueBallistics false";
    // This shell's damage type is the lower-case twin of the rocket's, and it gets factor 1 where
    // the rocket gets 2.
    EXPECT_EQ(shell.frag_factor, 1.0f) << "the path's case counts";
    EXPECT_EQ(shell_fire.shot->proj_per_fire, 1u);
    EXPECT_EQ(shell_fire.shot->spread, 5.0f) << "no SpreadStyle";

    const FireMode lob_fire = in.fire("BHMod.LobFire");
    const ExplosiveSpec& lob = *lob_fire.shot->explosive;
    ASSERT_TRUE(lob.ballistics);
    // A coefficient of 0 gives a finite drag of 1000, so the flight can still be computed.
    EXPECT_FLOAT_EQ(lob.ballistics->drag, 1000.0f);
    EXPECT_EQ(lob.straight_flight_time, 0.25f);
}

TEST(ProjectileParts, HuskShellsAreRespeccedAndCharged)
{
    WeaponInstall& in = projectile_install();
    const FireMode husk = in.fire("BHMod.HuskFire");
    ASSERT_TRUE(husk.husk_charge);
    // The normal, weak and strong specs are complete in themselves; the checks below show which of
    // their values are shared.
    const ExplosiveSpec& normal = husk.husk_charge->normal;
    EXPECT_EQ(normal.decal, DecalKind::BurnSmall);
    EXPECT_EQ(normal.explosion_effect, "BHMod.HuskBoom");
    EXPECT_EQ(normal.sounds.explosion_volume, 1.5f);
    EXPECT_EQ(normal.headshot_mult, 1.5f);
    EXPECT_FALSE(normal.frag_factor);
    EXPECT_EQ(normal.burn, BurnSource::HuskGun);
    // Without a weak class the weak charge fires the normal shell, so the launcher has a spec for
    // each step of the charge.
    EXPECT_EQ(husk.husk_charge->weak.class_path, normal.class_path) << "no weak class: the normal spec";
    EXPECT_EQ(husk.husk_charge->weak.decal, normal.decal);
    EXPECT_EQ(husk.husk_charge->strong.class_path, "bhmod.StrongShell");
    // The subclass sets only its decal, and that alone changes the mark from small to large.
    EXPECT_EQ(husk.husk_charge->strong.decal, DecalKind::BurnLarge);
    EXPECT_EQ(husk.husk_charge->max_charge_time, 3.0f);
    EXPECT_TRUE(husk.single_shot_launcher);
}

TEST(ProjectileParts, ThrownGrenadesAndPipeBombs)
{
    WeaponInstall& in = projectile_install();
    // The capture has to start before the fire class is read, because that reading is what logs
    // which perk grenades were loaded and which are missing.
    const auto events = havenrun::capture_events();
    const FireMode frag_fire = in.fire("BHMod.FragThrow");
    const ThrownSpec& frag = *frag_fire.shot->thrown;
    EXPECT_EQ(frag.speed, 900.0f) << "the fire class's hold speed";
    EXPECT_EQ(std::get<TimerFuse>(frag.fuse).seconds, 2.5f);
    EXPECT_EQ(frag.explosion_effect, "BHMod.BHNadeExplosion");
    EXPECT_EQ(frag.frag_factor, 2.0f);
    EXPECT_EQ(frag_fire.kind, FireKind::Pellets);
    EXPECT_FALSE(frag_fire.perk_fire_speed);

    ASSERT_TRUE(frag_fire.shot->flame_nade);
    // The flame grenade starts from the frag and takes over only some of its own values. Damage 80
    // and the burn source are its own; the radius of 420, the speed of 900 and the fuse of 2.5
    // seconds are the frag's, even though its class sets a timer of 9.
    const ThrownSpec& flame = *frag_fire.shot->flame_nade;
    EXPECT_EQ(flame.damage, 80.0f);
    EXPECT_EQ(flame.damage_radius, 420.0f) << "the frag's";
    EXPECT_EQ(std::get<TimerFuse>(flame.fuse).seconds, 2.5f) << "the frag's fuse";
    EXPECT_EQ(flame.speed, 900.0f);
    EXPECT_EQ(flame.class_path, "BHMod.FlameNade");
    EXPECT_EQ(flame.burn, BurnSource::FlameNade);
    EXPECT_EQ(*flame.sounds.explode_sounds, (std::vector<std::string>{"BH_GrenadeSnd.FlameNade_Explode"}));
    // The install has no MedicNade class. That is not an error: the optional stays empty and the
    // absence is logged as perk_nade_missing.
    EXPECT_FALSE(frag_fire.shot->medic_nade) << "no medic grenade class";
    EXPECT_EQ(events.fields_of("perk_nade_loaded"),
              (std::vector<std::string>{"class=BHMod.FlameNade damage=80 radius=420 dam_type=Some(damtypeflamenade) "
                                        "fire=Some(FlameNade) effect=BHMod.BHIncendiaryExplosion medic=None"}));
    EXPECT_EQ(events.fields_of("perk_nade_missing"), (std::vector<std::string>{"class=BHMod.MedicNade"}));

    const FireMode pipe_fire = in.fire("BHMod.PipeThrow");
    const ThrownSpec& pipe = *pipe_fire.shot->thrown;
    // A pipe bomb holds a different alternative of the fuse variant, counting whole steps instead
    // of seconds; std::get would throw if the reader had picked the timer.
    EXPECT_EQ(std::get<PipeBombFuse>(pipe.fuse).count_down, 7u);
    EXPECT_EQ(pipe.speed, 60.0f);
    EXPECT_EQ(pipe.explosion_effect, "BHMod.BHNadeLExplosion");
    EXPECT_EQ(pipe_fire.spawn_delay, 1.1f);
    EXPECT_EQ(pipe_fire.sounds.pipe_bomb_sound, "BH_AxeSnd.Axe_Fire");
}

TEST(PerkGrenades, TheHealingCloudTakesItsClassValues)
{
    struct Row {
        const char* name;
        std::function<void(t::PropertyWriter&)> write;
        std::uint32_t max_heals;
    };
    // Without the property the count is 8. A float is cut off, 2.9 to 2, and a negative number
    // ends at 0, so the unsigned count cannot wrap.
    const Row rows[] = {
        {"no MaxHeals", [](t::PropertyWriter&) {}, 8},
        {"MaxHeals 2.9", [](t::PropertyWriter& p) { p.add_float("MaxHeals", 2.9f); }, 2},
        {"MaxHeals -1", [](t::PropertyWriter& p) { p.add_int("MaxHeals", -1); }, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Each row needs a class of its own and so gets its own small install instead of the
        // shared one. Capturing by reference works because the row outlives the install made
        // inside the loop.
        WeaponInstall in({{"MedicNade", "BHBase.Nade", [&](t::PropertyWriter& p, t::PackageWriter&) {
                               p.add_int("HealBoostAmount", 12);
                               row.write(p);
                           }}});
        const auto events = havenrun::capture_events();
        // The frag is filled in by hand with just a path and a damage. The healing grenade takes
        // over the damage of 50 and the unset radius, which is why the log shows radius=0.
        ThrownSpec frag;
        frag.class_path = "BHMod.Frag";
        frag.damage = 50;
        const auto medic = read_perk_grenade(in.set, in.classes, frag, MEDIC_NADE);
        // There are two levels to check: whether the grenade class was found, and whether it
        // carries a healing cloud. The lines below read through both.
        ASSERT_TRUE(medic && medic->medic);
        EXPECT_EQ(medic->medic->max_heals, row.max_heals);
        EXPECT_EQ(medic->medic->heal, 12.0f);
        EXPECT_EQ(medic->decal, DecalKind::MedicNade);
        EXPECT_EQ(medic->class_path, "BHMod.MedicNade") << "its own class, not the frag's";
        EXPECT_EQ(events.fields_of("perk_nade_loaded"),
                  (std::vector<std::string>{fmt::format(
                      "class=BHMod.MedicNade damage=50 radius=0 dam_type=None fire=None effect=BHMod.BHNadeHealing "
                      "medic=Some(MedicCloud {{ heal: 12.0, max_heals: {}, interval: 1.0 }})",
                      row.max_heals)}));
    }
}

} // namespace
} // namespace weapons::weapon::load

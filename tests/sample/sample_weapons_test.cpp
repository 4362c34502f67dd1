// Every weapon class of the sample install reads into its definition from the
// tool's own output, with the parts each weapon family has.
#include "sample_install.hpp"
#include "sample_weapons.hpp"

#include <gtest/gtest.h>

#include "base/event_log.hpp"
#include "pkg_assets_testing/install_writer.hpp"
#include "weapons/weapon/limits.hpp"
#include "weapons/weapon/load.hpp"

namespace havenrun::sample {
namespace {

using weapons::weapon::FireKind;
using weapons::weapon::WeaponDef;

// Reads each path of SAMPLE_WEAPONS through the weapon loader, without an app, and keeps the
// definitions by path for the tests to inspect. The constructor works in a fixed order: write the
// install, open its packages, index the classes, find the sleeve, then read. A failure throws, so
// no test goes on with a half-filled map. Reading also logs events, so a test that checks them
// must start its capture before it builds this fixture. The last test derives limits from the
// definitions instead of checking their fields.
struct SampleWeapons {
    pkg_assets::testing::TempDir dir;
    pkg_assets::package_set::PackageSet set;
    pkg_assets::class_defaults::ClassIndex classes;
    // The three stores are handed to the loader for the weapons' parts. They stand before the
    // definitions and so are destroyed after them.
    core::Assets<render::gpu::Mesh> meshes;
    core::Assets<render::gpu::Image> images;
    core::Assets<render::gpu::StandardMaterial> materials;
    std::map<std::string, WeaponDef, std::less<>> defs;

    SampleWeapons()
    {
        if (!write_sample_install(dir.path()))
            throw std::runtime_error("the sample install was not written");
        set = pkg_assets::package_set::open(dir.path());
        classes = pkg_assets::class_defaults::build_class_index(set);
        const render::skinned::PartStores stores{meshes, images, materials};
        const auto sleeve = pkg_assets::package_set::find_object_by_path(set, "SampleTextures.Meadow");
        // The one sleeve found above goes into each read, so all the weapons are dressed alike.
        // The path is put in front of a loader error, since the exception is all that a failed
        // test shows.
        for (const std::string_view path : SAMPLE_WEAPONS) {
            auto def = weapons::weapon::load::read_weapon_class(set, classes, path, sleeve, stores);
            if (!def)
                throw std::runtime_error(std::string(path) + ": " + def.error());
            defs.emplace(path, std::move(*def));
        }
    }
};

TEST(SampleWeapons, EveryClassReadsWithItsFamilysParts)
{
    // The counts at the end of this test need the capture to run while the fixture's constructor
    // reads the classes.
    const auto events = havenrun::capture_events();
    SampleWeapons sample;
    // The map keeps the first of two equal paths, so a path listed twice in SAMPLE_WEAPONS would
    // make the sizes differ.
    ASSERT_EQ(sample.defs.size(), SAMPLE_WEAPONS.size());
    for (const auto& [path, def] : sample.defs) {
        SCOPED_TRACE(path);
        // The finish, the sleeve, the hands and at least one finish more.
        EXPECT_GE(def.mesh.parts.size(), 4u);
        // The index is asked in lower case, although the sequences themselves have names such as
        // "Select".
        for (const char* anim : {"select", "putdown", "idle", "reload", "fire", "toss"})
            EXPECT_TRUE(def.mesh.sequence_index.contains(anim)) << anim;
        // The dual pistols have a muzzle for each hand, the others one. The first muzzle's flash
        // bone is the same for all of them.
        EXPECT_EQ(def.muzzle.bones.size(), path == "BHMod.Dualies" ? 2u : 1u);
        EXPECT_EQ(def.muzzle.bones[0].flash_bone, std::optional<std::size_t>(1));
        // This class is held to the mesh and muzzle checks only; its pickup and select sound are
        // not looked at.
        if (path == "BHMod.SampleRifle")
            continue;
        EXPECT_TRUE(def.pickup_class);
        EXPECT_TRUE(def.select_sound);
    }
    const WeaponDef& rifle = sample.defs.at("BHMod.SampleRifle");
    EXPECT_EQ(rifle.fire_modes[0].kind, FireKind::Instant);
    EXPECT_EQ(rifle.fire_modes[0].sounds.fire_sound, "SampleSounds.Hum");
    EXPECT_EQ(rifle.ammo->mag, 30u);
    EXPECT_TRUE(rifle.attachment_fires_effects) << "the bodies' attachment";
    const WeaponDef& knife = sample.defs.at("BHMod.Knife");
    EXPECT_EQ(knife.fire_modes[0].kind, FireKind::Melee);
    EXPECT_EQ(knife.fire_modes[0].combat.dam->names.front(), "damtypeknife");
    EXPECT_TRUE(knife.fire_modes[0].combat.dam->flag);
    EXPECT_EQ(knife.fire_modes[0].sounds.melee_hit_sounds->size(), 1u);
    // Compared with a plain number, an optional without a value is unequal, so this also fails
    // when the bonus was not read.
    EXPECT_EQ(knife.speed_bonus, 40.0f);
    EXPECT_EQ(knife.chop_slow_rate, 0.2f);
    const WeaponDef& single = sample.defs.at("BHMod.Single");
    EXPECT_EQ(single.fire_modes[0].kind, FireKind::Instant);
    EXPECT_EQ(single.ammo->mag, 15u);
    // The spare rounds make seven magazines of 15, and the pickup checked next brings two.
    EXPECT_EQ(single.ammo->spare, 105u);
    EXPECT_EQ(single.ammo_pickup[0], 30u);
    EXPECT_TRUE(single.iron_sights);
    EXPECT_EQ(single.torch->pick_order, std::optional<std::uint8_t>(3));
    EXPECT_EQ(single.muzzle.bones[0].shell_bone, std::optional<std::size_t>(2));
    const WeaponDef& frag = sample.defs.at("BHMod.Frag");
    ASSERT_TRUE(frag.toss);
    // The shot is opened several times below, so the test has to stop here if there is none.
    ASSERT_TRUE(frag.fire_modes[0].shot);
    EXPECT_TRUE(frag.fire_modes[0].shot->thrown);
    // One fire mode carries three grenades: the ordinary thrown one and the flame and medic
    // variants, each with a class path of its own.
    EXPECT_TRUE(frag.fire_modes[0].shot->flame_nade);
    EXPECT_TRUE(frag.fire_modes[0].shot->medic_nade);
    EXPECT_EQ(frag.fire_modes[0].shot->medic_nade->medic->max_heals, 8u);
    EXPECT_EQ(frag.fire_modes[0].shot->medic_nade->class_path, "BHMod.MedicNade");
    EXPECT_EQ(frag.fire_modes[0].shot->flame_nade->class_path, "BHMod.FlameNade");
    const WeaponDef& syringe = sample.defs.at("BHMod.Syringe");
    ASSERT_TRUE(syringe.healer);
    EXPECT_EQ(syringe.healer->self_cost, 500u);
    EXPECT_EQ(syringe.fire_modes[1].tween_time, 0.0f);
    const WeaponDef& welder = sample.defs.at("BHMod.Welder");
    ASSERT_TRUE(welder.welder);
    // The welder has no ammo part; the cost of its second mode is kept in its welder part.
    EXPECT_FALSE(welder.ammo);
    EXPECT_EQ(welder.welder->alt_fire_cost, 15u);
    EXPECT_TRUE(welder.fire_modes[0].weld);
    const WeaponDef& shotgun = sample.defs.at("BHMod.Shotgun");
    EXPECT_EQ(shotgun.fire_modes[0].kind, FireKind::Pellets);
    EXPECT_EQ(shotgun.fire_modes[0].shot->proj_per_fire, 7u);
    EXPECT_EQ(shotgun.fire_modes[0].shot->spread, 1125.0f);
    EXPECT_EQ(shotgun.torch->pick_order, std::optional<std::uint8_t>(0));
    EXPECT_TRUE(shotgun.hold_to_reload);

    // The two grenades are the frag's flame and medic variants. The two scopes counted next belong
    // to the crossbow and the M99.
    EXPECT_EQ(events.count("perk_nade_loaded"), 2u);
    EXPECT_EQ(events.count("weapon_scope"), 2u);
    for (const char* complaint : {"perk_nade_missing", "weapon_skin_missing"})
        EXPECT_EQ(events.count(complaint), 0u) << complaint;
    // Events come in the order of reading, so the front one belongs to the first path read,
    // whereas the map of definitions is sorted by path.
    EXPECT_EQ(events.fields_of("weapon_sleeve").front(),
              "class=BHMod.Knife sleeve_num=1 texture=SampleTextures.Meadow");
}

// Each family reads into the parts the program's family code acts on.
TEST(SampleWeapons, EachFamilyHasItsOwnParts)
{
    SampleWeapons sample;
    // Checks that the mode fires projectiles and returns a copy of its shot. A mode without a shot
    // yields a default one, so the caller's check on a part fails with a message instead of
    // opening an empty optional. The kind is Pellets even where a single grenade, flame or dart
    // leaves the weapon.
    const auto shot_of = [&](const char* path, std::size_t mode) {
        const auto& m = sample.defs.at(path).fire_modes[mode];
        EXPECT_EQ(m.kind, FireKind::Pellets) << path;
        return m.shot.value_or(weapons::weapon::ProjectileShot{});
    };
    const WeaponDef& dualies = sample.defs.at("BHMod.Dualies");
    EXPECT_TRUE(dualies.is_dualies);
    // Index 1 is the second muzzle; the first has flash bone 1, as on the other weapons.
    EXPECT_EQ(dualies.muzzle.bones[1].flash_bone, std::optional<std::size_t>(6)) << "the left pistol's muzzle";
    EXPECT_EQ(dualies.fire_modes[0].anim2, "fireleft");
    const WeaponDef& boomstick = sample.defs.at("BHMod.BoomStick");
    EXPECT_EQ(boomstick.boomstick_reload, std::optional<float>(2.5f));
    // The two modes are told apart by this number, and the second one's shot uses two rounds.
    EXPECT_EQ(boomstick.fire_modes[0].boomstick, 1);
    EXPECT_EQ(boomstick.fire_modes[1].boomstick, 2);
    EXPECT_EQ(shot_of("BHMod.BoomStick", 1).ammo_per_fire, 2u);
    EXPECT_EQ(sample.defs.at("BHMod.AK47AssaultRifle").fire_switch, weapons::weapon::FireSwitch::AutoSemi);
    EXPECT_TRUE(sample.defs.at("BHMod.AK47AssaultRifle").fire_modes[0].looping);
    EXPECT_TRUE(shot_of("BHMod.M79GrenadeLauncher", 0).explosive);
    EXPECT_TRUE(sample.defs.at("BHMod.M79GrenadeLauncher").fire_modes[0].single_shot_launcher);
    const auto pipe = shot_of("BHMod.PipeBombExplosive", 0);
    // The fuse is read through this optional, and the variant then has to hold the pipe bomb's
    // kind and not another fuse.
    ASSERT_TRUE(pipe.thrown);
    EXPECT_TRUE(std::holds_alternative<weapons::weapon::PipeBombFuse>(pipe.thrown->fuse));
    EXPECT_TRUE(sample.defs.at("BHMod.PipeBombExplosive").fire_modes[0].spawn_delay);
    EXPECT_TRUE(shot_of("BHMod.HuskGun", 0).explosive);
    EXPECT_TRUE(sample.defs.at("BHMod.HuskGun").fire_modes[0].husk_charge);
    EXPECT_TRUE(shot_of("BHMod.FlameThrower", 0).flame);
    EXPECT_TRUE(sample.defs.at("BHMod.FlameThrower").fire_modes[0].looping);
    const WeaponDef& medic = sample.defs.at("BHMod.MP7MMedicGun");
    ASSERT_TRUE(medic.healer);
    EXPECT_EQ(medic.healer->kind, weapons::weapon::HealerKind::MedicGun);
    // The medic gun mixes two kinds: its first mode hits instantly, and its second sends a dart
    // that does not count as a bullet. That is why shot_of is asked for mode 1 here.
    EXPECT_EQ(medic.fire_modes[0].kind, FireKind::Instant);
    EXPECT_TRUE(shot_of("BHMod.MP7MMedicGun", 1).dart);
    EXPECT_FALSE(shot_of("BHMod.MP7MMedicGun", 1).uses_bullet);
    EXPECT_TRUE(shot_of("BHMod.Crossbow", 0).bullet.crossbow);
    EXPECT_TRUE(shot_of("BHMod.ZEDGun", 0).explosive);
    // Read directly and not through shot_of, so nothing is claimed about this mode's kind.
    EXPECT_TRUE(sample.defs.at("BHMod.ZEDGun").fire_modes[1].zed_sphere);
    for (const char* scoped : {"BHMod.Crossbow", "BHMod.M99SniperRifle"}) {
        const WeaponDef& def = sample.defs.at(scoped);
        ASSERT_TRUE(def.scope) << scoped;
        EXPECT_TRUE(def.scope->reticle) << scoped;
        EXPECT_TRUE(def.iron_sights) << scoped;
    }
}

// What a host judges the sample's darts and medic grenade clouds by: a dart
// flies 6000 units a second for 5 s; the grenade flies at most its fuse of 2 s
// at 850 units a second and a running thrower's 300, and its cloud of 420
// pulses eight times a second apart.
TEST(SampleWeapons, TheDartsAndTheCloudsReachAndTime)
{
    const SampleWeapons sample;
    const weapons::weapon::WeaponLimits medic_gun = weapons::weapon::limits_of(sample.defs.at("BHMod.MP7MMedicGun"));
    ASSERT_TRUE(medic_gun.dart);
    // 6000 units a second for 5 s make 30000.
    EXPECT_FLOAT_EQ(medic_gun.dart->reach, 30000.0f);
    EXPECT_FLOAT_EQ(medic_gun.dart->seconds, 5.0f);
    const weapons::weapon::WeaponLimits frag = weapons::weapon::limits_of(sample.defs.at("BHMod.Frag"));
    ASSERT_TRUE(frag.medic_nade);
    // The farthest point is the flight plus the cloud's radius: 1150 units a second for 2 s make
    // 2300, and 420 more make 2720. The time adds eight pulses of one second to the fuse, 10 s in
    // all.
    EXPECT_FLOAT_EQ(frag.medic_nade->reach, (850.0f + 300.0f) * 2.0f + 420.0f);
    EXPECT_FLOAT_EQ(frag.medic_nade->seconds, 2.0f + 8.0f);
}

} // namespace
} // namespace havenrun::sample

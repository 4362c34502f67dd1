// Firing through the weapon controller: fire rates, semi-automatic presses,
// shots during a reload, the husk charge, melee swings, and the directions,
// pellet rotators and recoil of shots against values worked out by hand from
// the weapon generator's seed.
#include "controller_fixture.hpp"

#include "weapons/weapon/firing.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace weapons::firing {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using weapon::FireKind;
using weapon::FireMode;
using weapon::WeaponDef;
using weapon::testing::ControllerWorld;
using weapon::testing::fire_mode_of;
using weapon::testing::GunBuilder;

// The first draws of the weapon generator from its seed 0x2545F4914F6CDD1D.
constexpr float DRAWS[] = {0.497744083f, 0.892350733f, 0.207386613f, 0.385957658f,
                           0.923882902f, 0.0506757498f, 0.0629786253f};

// The mode goes into slot 0, the one the "fire" inputs drive. `mag` is the number of rounds
// loaded, which the tests read back as `ammo->mag` or `mag_left`, so a test about the last round
// passes 1.
WeaponDef rifle(FireMode mode, std::uint32_t mag = 30)
{
    return GunBuilder("BHMod.Rifle", "Rifle", 3).mode(0, std::move(mode)).ammo(mag, 90, 30);
}

// `spread` is in rotator units, 65536 to a full turn: 1200 draws an angle from -600 to 600, about
// 3.3 degrees either way. The offset has a different value on each axis, so a swapped or turned
// axis shows in the start position.
FireMode pellets(std::uint32_t count, float spread)
{
    FireMode mode = fire_mode_of(FireKind::Pellets, 0.5f);
    mode.shot = weapon::ProjectileShot{};
    mode.shot->proj_per_fire = count;
    mode.shot->spread = spread;
    mode.shot->spawn_offset = {10.0f, 5.0f, -2.0f};
    mode.shot->bullet.damage = 35.0f;
    return mode;
}

TEST(Firing, FireRateLimitsAHeldTrigger)
{
    ControllerWorld world;
    world.carry({rifle(fire_mode_of(FireKind::Instant, 0.1f))});
    // This frame and the six after it make 0.35 s. With 0.1 s, or two frames, between shots, they
    // fall in frames 1, 3, 5 and 7, which leaves 30 - 4 = 26 rounds.
    world.frame({"fire", "fire_down"}, 0.05f);
    EXPECT_EQ(world.events.count("gun_shot"), 1u) << "the first shot in the frame of the press";
    // No "fire_up" has been sent, so the trigger counts as held through frames that carry no input
    // at all.
    world.frames(6, {}, 0.05f);
    EXPECT_EQ(world.events.count("gun_shot"), 4u) << "0.35 s at 0.1 s a shot";
    EXPECT_EQ(world.state().weapons[0].ammo->mag, 26u);
    EXPECT_EQ(world.written<game::combat::ShotFired>().size(), 4u);
}

TEST(Firing, SemiAutomaticFiresOncePerPress)
{
    FireMode semi = fire_mode_of(FireKind::Instant, 0.1f);
    semi.wait_for_release = true;
    ControllerWorld world;
    world.carry({rifle(semi)});
    world.frame({"fire", "fire_down"});
    // The trigger stays down for these frames, far longer than the 0.1 s fire rate, so a second
    // shot here could come only from ignoring `wait_for_release`.
    world.frames(60);
    EXPECT_EQ(world.events.count("gun_shot"), 1u);
    // The release needs a frame of its own before the next press. It also ends the press for the
    // shot counter, which is why the second shot reports `shot_in_press=1` again.
    world.frame({"fire_up"});
    world.frame({"fire"});
    EXPECT_EQ(world.events.count("gun_shot"), 2u);
    EXPECT_THAT(world.events.fields_of("gun_shot")[1], HasSubstr(" shot_in_press=1 semi_auto=true "));
}

TEST(Firing, AShotgunFiresDuringAReloadWithShellsToSpare)
{
    struct Case {
        const char* name;
        std::uint32_t mag;
        bool want_shot;
    };
    // The two counts lie on either side of the point where a reload may be broken off: five shells
    // are enough to fire, a single one is not.
    const Case cases[] = {{"five shells", 5, true}, {"one shell", 1, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FireMode mode = pellets(1, 0.0f);
        mode.rifle_or_shotgun = true;
        ControllerWorld world;
        world.carry({GunBuilder("BHMod.Shotgun", "Shotgun", 3).mode(0, mode).ammo(c.mag, 20, 8).with([](WeaponDef& w) {
            w.hold_to_reload = true;
        })});
        // The reload is written straight into the state, so the press meets it in progress without
        // frames spent on starting one.
        world.state().action = weapon::ActionReload{};
        world.frame({"fire"});
        // The shot and the interruption go together: with five shells both events appear, with one
        // shell neither does and the reload goes on.
        EXPECT_EQ(world.events.has("pellet_shot"), c.want_shot);
        EXPECT_EQ(world.events.has("reload_interrupted"), c.want_shot);
    }
}

TEST(Firing, TheHuskChargeScalesItsExplosive)
{
    FireMode mode = pellets(1, 0.0f);
    mode.fire_rate = 0.1f;
    mode.husk_charge = weapon::HuskCharge{};
    // The pairs hold pointers, so the loop writes into the mode itself and not into copies. All
    // three specs get the same numbers, which leaves the class name as the sign of which one was
    // chosen.
    for (auto [spec, name] : {std::pair{&mode.husk_charge->weak, "BHMod.HuskWeak"},
                              std::pair{&mode.husk_charge->normal, "BHMod.HuskNormal"},
                              std::pair{&mode.husk_charge->strong, "BHMod.HuskStrong"}}) {
        spec->class_path = name;
        spec->damage = 100.0f;
        spec->damage_radius = 50.0f;
        spec->momentum = 1000.0f;
    }
    ControllerWorld world;
    world.carry({GunBuilder("BHMod.Husk", "Husk Gun", 4).mode(0, mode).ammo(10, 20, 10)});
    world.frame({"fire", "fire_down"}, 0.25f);
    EXPECT_THAT(world.events.fields_of("charge_start"), ElementsAre("weapon=\"Husk Gun\""));
    // These six frames of 0.25 s are the 1.50 s in the event's `hold`; the frames of the press and
    // the release do not add to it. Both numbers are exact in binary, so the sum does not land
    // just below the step to level 5.
    world.frames(6, {}, 0.25f);
    world.frame({"fire_up"}, 0.25f);
    // Half of a 3 s charge is level 5, which picks the normal spec and takes five of the ten
    // rounds. Damage grows from 100 to 150 and the radius from 50 to 100, so the radius gains
    // twice as fast as the damage.
    EXPECT_THAT(world.events.fields_of("charge_fired"),
                ElementsAre("weapon=\"Husk Gun\" hold=1.50 class=BHMod.HuskNormal ammo=5 damage=150.0 radius=100 "
                            "impact=3750"));
    EXPECT_EQ(world.state().weapons[0].ammo->mag, 5u);
    ASSERT_EQ(world.written<projectile::SpawnPlayerProjectile>().size(), 1u);
    const auto& spawn = world.written<projectile::SpawnPlayerProjectile>()[0];
    // The optional is dereferenced next, so an empty one has to end the test here.
    ASSERT_TRUE(spawn.explosive);
    EXPECT_EQ(spawn.explosive->damage, 150.0f);
    EXPECT_FALSE(spawn.tracer_start) << "an explosive draws no tracer";
    EXPECT_FALSE(world.state().fire_held[0]);
}

TEST(Firing, ChargeLevelsAndTheChargeWithoutATime)
{
    struct Case {
        const char* name;
        float held;
        float max_time;
        std::uint32_t want;
    };
    // The level is the held share of the charge time in tenths, rounded down and kept from 1 to
    // 10: 2.99 of 3 s is 9.97 tenths and gives 9, a tap still gives 1, and 9 s gives no more than
    // 10.
    const Case cases[] = {
        {"a tap", 0.0f, 3.0f, 1},          {"half of 3 s", 1.5f, 3.0f, 5}, {"just short of full", 2.99f, 3.0f, 9},
        {"full", 3.0f, 3.0f, 10},          {"held past full", 9.0f, 3.0f, 10},
        {"no charge time is a full charge", 0.2f, 0.0f, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(charge_level(c.held, c.max_time), c.want);
    }
    weapon::HuskCharge husk;
    // With no charge time there is no share to work out, so any hold counts as full and the strong
    // spec is used. Full charge doubles the damage, 10 to 20, and triples the radius, 10 to 30.
    husk.max_charge_time = 0.0f;
    husk.strong.damage = 10.0f;
    husk.strong.damage_radius = 10.0f;
    const weapon::ExplosiveSpec spec = charged_explosive(husk, 0.5f);
    EXPECT_EQ(spec.damage, 20.0f);
    EXPECT_EQ(spec.damage_radius, 30.0f);
}

TEST(Firing, SpreadGrowsWithQuickShots)
{
    FireMode mode = fire_mode_of(FireKind::Instant, 0.1f);
    mode.base_spread = 0.01f;
    mode.max_spread = 0.1f;
    // One state runs through all the calls below and remembers the shot before, so their times
    // must rise and their order matters.
    weapon::SpreadState state;
    EXPECT_EQ(grown_spread(state, mode, 1.0f), 0.01f);
    // A shot 0.1 s after the last adds a sixth of 0.1 to the base: 0.0267 here, then 0.0433 for
    // the next, with `burst` counting the steps.
    EXPECT_FLOAT_EQ(grown_spread(state, mode, 1.1f), 0.01f + 0.1f / 6.0f);
    EXPECT_FLOAT_EQ(grown_spread(state, mode, 1.2f), 0.01f + 2.0f * 0.1f / 6.0f);
    EXPECT_EQ(state.burst, 2u);
    // The results are not needed; the calls only lengthen the burst. The sum would pass 0.1 at the
    // sixth step, so by 1.9 s the unbounded value would be 0.16.
    for (float t : {1.3f, 1.4f, 1.5f, 1.6f, 1.7f, 1.8f})
        grown_spread(state, mode, t);
    EXPECT_FLOAT_EQ(grown_spread(state, mode, 1.9f), 0.1f) << "never past the most";
    EXPECT_EQ(grown_spread(state, mode, 2.5f), 0.01f) << "a pause of more than 0.5 s starts again";
    EXPECT_EQ(state.burst, 0u);
}

TEST(Firing, TheLastRoundUsesTheLastRate)
{
    FireMode mode = fire_mode_of(FireKind::Instant, 0.2f);
    mode.last_rate = 0.9f;
    ControllerWorld world;
    world.carry({rifle(mode, 1)});
    world.frame({"fire"});
    // The timer is read in the frame of the shot, before later frames run it down. With the
    // magazine emptied it holds `last_rate`, not the usual 0.2.
    EXPECT_FLOAT_EQ(world.state().fire_timers[0], 0.9f);
    EXPECT_THAT(world.events.fields_of("gun_shot"), ElementsAre(HasSubstr(" mag_left=0")));
}

TEST(Firing, AnInstantShotLeavesFromTheEyeWithItsSpreadAndRecoil)
{
    FireMode mode = fire_mode_of(FireKind::Instant, 0.2f);
    // An equal base and maximum pin the spread at 0.1, so the direction depends on the draws
    // alone.
    mode.base_spread = 0.1f;
    mode.max_spread = 0.1f;
    mode.max_vertical_recoil = 300.0f;
    mode.max_horizontal_recoil = 100.0f;
    mode.recoil_rate = 0.1f;
    mode.combat.damage_max = 35.0f;
    mode.combat.headshot_mult = 1.1f;
    mode.pistol_hits = 2;
    mode.burn = weapon::BurnSource::Trenchgun;
    ControllerWorld world;
    world.carry({rifle(mode)});
    world.frame({"fire"});
    ASSERT_EQ(world.written<game::combat::ShotFired>().size(), 1u);
    const game::combat::ShotFired& shot = world.written<game::combat::ShotFired>()[0];
    EXPECT_EQ(shot.origin, world.eye);
    // v = (2u1 - 1, 2u2 - 1, 2u3 - 1) is inside the unit ball; r = u4; forward (0, 0, -1).
    EXPECT_NEAR(shot.dir.x, -0.000173798f, 1e-6f);
    // v has length 0.979 and is first scaled to length 1, then by 0.386 * 0.1 = 0.0386. Added to
    // the forward direction this gives (-0.00018, 0.03094, -1.02307), whose length is 1.02354, and
    // 0.03094 / 1.02354 = 0.03023.
    EXPECT_NEAR(shot.dir.y, 0.0302270f, 1e-6f);
    EXPECT_NEAR(shot.dir.z, -0.999543f, 1e-6f);
    EXPECT_EQ(shot.damage, 35.0f);
    EXPECT_EQ(shot.head_mult, 1.1f);
    // The count comes from `pistol_hits`.
    EXPECT_EQ(shot.penetrations, 2u);
    EXPECT_EQ(shot.damage_class, 1u);
    EXPECT_EQ(shot.weapon, "Rifle");
    // Recoil draws u5, u6, u7: pitch 300 (0.5 + 0.5 u5) + 5, yaw -(100 (0.5 + 0.5 u6)) + 5.
    const Recoil& recoil = world.resource<Recoil>();
    EXPECT_NEAR(recoil.buffer_pitch, 300.0f * (0.5f + 0.5f * DRAWS[4]) + 5.0f, 1e-3f);
    EXPECT_NEAR(recoil.buffer_pitch, 293.5824f, 1e-3f);
    EXPECT_NEAR(recoil.buffer_yaw, -47.53379f, 1e-3f);
    EXPECT_FLOAT_EQ(recoil.speed, 0.1f);
    // The event rounds the recoil to whole numbers, 293.58 to 294 and -47.53 to -48, so the exact
    // values are checked on the resource above.
    EXPECT_THAT(world.events.fields_of("gun_shot"),
                ElementsAre("weapon=Rifle hand=0 anim=fire shot_in_press=1 semi_auto=false aiming=false "
                            "spread=0.1000 burst=0 recoil_pitch=294 recoil_yaw=-48 speed_gu=0 mag_left=29"));
}

TEST(Firing, RecoilAtHealthFiftyAddsTen)
{
    ControllerWorld world;
    world.carry({rifle(fire_mode_of(FireKind::Instant, 0.2f))});
    world.resource<game::combat::PlayerHealth>().health = 50.0f;
    world.frame({"fire"});
    // The mode adds no drawn recoil, so the whole buffer is the part that depends on health: 10 on
    // both axes, against the 5 in the shots fired at the starting health.
    EXPECT_FLOAT_EQ(world.resource<Recoil>().buffer_pitch, 10.0f);
    EXPECT_FLOAT_EQ(world.resource<Recoil>().buffer_yaw, 10.0f);
}

TEST(Firing, PelletsTurnTheViewByTheirDrawnRotators)
{
    ControllerWorld world;
    world.carry({rifle(pellets(2, 1200.0f))});
    world.frame({"fire"});
    const auto& spawns = world.written<projectile::SpawnPlayerProjectile>();
    ASSERT_EQ(spawns.size(), 2u);
    // Rotators (yaw, pitch, roll) = 1200 (u - 0.5) truncated: (-2, 470, -351) and (-136, 508, -539);
    // served direction (cos p cos y, cos p sin y, sin p).
    const glm::vec3 want[] = {{0.998985f, -0.000191553f, 0.0450454f}, {0.998729f, -0.0130230f, 0.0486846f}};
    // Each pellet takes three draws, and the roll uses one although it does not change the
    // direction, so the second pellet starts at the fourth draw. Pitch 470 is 470 * 2 pi / 65536 =
    // 0.04506 rad, whose sine is the z of 0.04505.
    for (std::size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        const glm::vec3 d = glm::normalize(spawns[i].direction);
        EXPECT_NEAR(d.x, want[i].x, 1e-5f);
        EXPECT_NEAR(d.y, want[i].y, 1e-5f);
        EXPECT_NEAR(d.z, want[i].z, 1e-5f);
        // The eye (1, 2, 3) m is (-150, 50, 100) served; the offset (10, 5, -2) adds to it unturned.
        EXPECT_NEAR(spawns[i].eye.x, -150.0f, 1e-3f);
        EXPECT_NEAR(spawns[i].eye.y, 50.0f, 1e-3f);
        EXPECT_NEAR(spawns[i].eye.z, 100.0f, 1e-3f);
        EXPECT_NEAR(spawns[i].start.x, -140.0f, 1e-3f);
        EXPECT_NEAR(spawns[i].start.y, 55.0f, 1e-3f);
        EXPECT_NEAR(spawns[i].start.z, 98.0f, 1e-3f);
        EXPECT_EQ(spawns[i].projectile.damage, 35.0f);
        EXPECT_EQ(spawns[i].weapon, "Rifle");
    }
    EXPECT_TRUE(world.written<game::combat::ShotFired>().empty()) << "pellets are projectiles";
    // Two pellets cost one round, 30 to 29. The mode has no recoil of its own, so the pitch of 5
    // is the health part alone.
    EXPECT_THAT(world.events.fields_of("pellet_shot"),
                ElementsAre("weapon=Rifle mode=0 anim=fire pellets=2 damage=35 spread=1200 wide=false "
                            "kick_gu=(0, 0, 0) recoil_pitch=5 mag_left=29 emptied=false last_anim=false"));
}

TEST(Firing, PelletCountsComeFromTheDataWithinBounds)
{
    struct Case {
        const char* name;
        std::uint32_t per_fire;
        std::uint32_t ammo_per_fire;
        bool uses_bullet;
        std::uint32_t want;
    };
    // The count is bullets times ammunition per fire, held between 1 and 64. In the last row the
    // product is 16 million million, more than 32 bits can hold, and the result must still be 64.
    const Case cases[] = {
        {"one pellet", 1, 1, true, 1},
        {"bullets times the ammunition per fire", 7, 2, true, 14},
        {"no bullets ignore the ammunition per fire", 7, 2, false, 7},
        {"none is at least one", 0, 0, true, 1},
        {"class data asking for thousands", 4000000, 4000000, true, 64},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        weapon::ProjectileShot shot;
        shot.proj_per_fire = c.per_fire;
        shot.ammo_per_fire = c.ammo_per_fire;
        shot.uses_bullet = c.uses_bullet;
        EXPECT_EQ(pellet_count(shot), c.want);
    }
}

TEST(Firing, MeleeSwingsLandAfterTheirDelay)
{
    struct Case {
        const char* name;
        bool chainsaw;
        std::uint32_t extra;
        std::string want_fields;
        int want_frame;
    };
    const Case cases[] = {
        {"a knife waits for its delay", false, 0,
         "weapon=Knife mode=0 class=None damage=40 range=70 delay=0.1 min_dot=0.5 chop_slow=1", 6},
        {"a chainsaw without extra damage lands at once", true, 0,
         "weapon=Knife mode=0 class=None damage=30 range=70 delay=0 min_dot=0 chop_slow=1", 0},
        {"a chainsaw with one extra point still adds none", true, 1,
         "weapon=Knife mode=0 class=None damage=30 range=70 delay=0 min_dot=0 chop_slow=1", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FireMode mode = fire_mode_of(FireKind::Melee, 0.5f);
        // The members are filled by position, so their order in the struct matters. The 30 and 40
        // are the two damages, followed further on by the head multiplier 1.25, range 70, delay
        // 0.1 and least dot product 0.5. The knife reports 40; the chainsaw reports 30 and drops
        // the delay and the dot limit.
        mode.combat = {true, 30.0f, 40.0f, 0.0f, 1.25f, 70.0f, 0.1f, 0.5f, nullptr};
        mode.chainsaw = c.chainsaw;
        mode.max_additional_damage = c.extra;
        ControllerWorld world;
        world.carry({GunBuilder("BHMod.Knife", "Knife", 1).mode(0, mode)});
        world.frame({"fire"});
        EXPECT_THAT(world.events.fields_of("melee_swing"), ElementsAre(c.want_fields));
        int landed = -1;
        // The check comes before a further frame is run, so 0 means the swing landed in the frame
        // of the press and 6 means six frames later. After ten tries `landed` stays -1 and the
        // comparison fails instead of looping on.
        for (int frame = 0; frame < 10 && landed < 0; ++frame) {
            if (!world.written<game::combat::MeleeSwing>().empty())
                landed = frame;
            else
                world.frame();
        }
        EXPECT_EQ(landed, c.want_frame);
        ASSERT_FALSE(world.written<game::combat::MeleeSwing>().empty());
        const game::combat::MeleeSwing& swing = world.written<game::combat::MeleeSwing>()[0];
        EXPECT_EQ(swing.origin, world.eye);
        EXPECT_EQ(swing.dir, glm::vec3(0.0f, 0.0f, -1.0f));
        EXPECT_EQ(swing.head_mult, 1.25f);
    }
}

TEST(Firing, TheZedGunsBeamZapsWhileHeld)
{
    FireMode beam = fire_mode_of(FireKind::Instant, 0.1f);
    beam.zed_sphere = weapon::ZedSphereFire{};
    beam.zed_sphere->max_charge_time = 1.0f;
    ControllerWorld world;
    // The beam is in slot 1, so the "altfire" inputs drive it and not "fire".
    world.carry({GunBuilder("BHMod.ZEDGun", "Zed Gun", 4).mode(1, beam).ammo(3, 0, 3)});
    world.frame({"altfire", "altfire_down"}, 0.05f);
    EXPECT_THAT(world.events.fields_of("beam_start"), ElementsAre("weapon=\"Zed Gun\""));
    world.frames(3, {}, 0.05f);
    world.frame({"altfire_up"}, 0.05f);
    EXPECT_THAT(world.events.fields_of("beam_stop"), ElementsAre("weapon=\"Zed Gun\" reason=released"));
    const auto& zaps = world.written<projectile::BeamZap>();
    // Five frames run but the one with the release sends no zap, which leaves four.
    ASSERT_EQ(zaps.size(), 4u) << "one a frame while the beam is up";
    EXPECT_TRUE(zaps[0].splash);
    // A zap is worth 250 a second times the frame time, 12.5 here, so the total does not depend on
    // the frame rate.
    EXPECT_FLOAT_EQ(zaps[0].zap, 0.05f * 250.0f);
    EXPECT_FALSE(zaps[1].splash);
    EXPECT_TRUE(zaps[2].splash) << "the fire rate of 0.1 s allows the next zap";
    EXPECT_EQ(zaps[0].range, 2500.0f);
    // The two rounds gone match the two splashes, at zaps 0 and 2; the zaps between them cost
    // nothing.
    EXPECT_EQ(world.state().weapons[0].ammo->mag, 1u);
    EXPECT_EQ(world.state().beam.on, 2u);
}

TEST(Firing, PerkFactorOnRecoilAndSpread)
{
    struct Case {
        const char* name;
        std::uint8_t perk;
        std::uint8_t level;
        std::vector<std::string> chain;
        float want;
    };
    // A factor of 1 leaves recoil and spread as they are, and needs just one of perk and weapon to
    // miss. Names are matched without regard to case, as "M4AssaultRifle" shows, and one listed
    // name in the chain is enough.
    const Case cases[] = {
        {"commando level 2 with a listed rifle", 3, 2, {"ak47assaultrifle", "bhweapon"}, 0.85f},
        {"commando level 5", 3, 5, {"bullpup"}, 0.7f},
        {"commando level 6", 3, 6, {"M4AssaultRifle"}, 0.6f},
        {"sharpshooter level 0", 2, 0, {"single"}, 0.25f},
        {"sharpshooter level 1", 2, 1, {"crossbow"}, 0.75f},
        {"sharpshooter level 2", 2, 2, {"deagle"}, 0.5f},
        {"a weapon off the list", 3, 6, {"shotgun"}, 1.0f},
        {"another perk", 4, 6, {"bullpup"}, 1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FLOAT_EQ(recoil_spread_factor(c.perk, c.level, c.chain), c.want);
    }
}

} // namespace
} // namespace weapons::firing

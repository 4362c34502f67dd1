// The weapons that are not guns, frame by frame through the controller: whom
// the syringe heals and by how much, the quick-heal key, the welder over the
// door under the crosshair, the grenade key and the perk's grenade, the pipe
// bomb's last use and the boomstick's refill.
#include "controller_fixture.hpp"

#include "weapons/weapon/inventory.hpp"
#include "weapons/weapon/tools.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace weapons::weapon::input {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using testing::ControllerWorld;
using testing::GunBuilder;
using game::combat::PlayerHealth;
using game::combat::Teammate;
using game::combat::Teammates;

// NO_PERK stands for a player without a perk; in the cases below it leaves every bonus at its
// base, such as a heal potency or weld speed of 1.
constexpr std::uint8_t MEDIC = 0, SUPPORT = 1, FIREBUG = 5, NO_PERK = 255;

// The builder's third number is the key that selects the weapon, which is why later tests press
// "2" for the pistol and "3" for the boomstick. The knife weighs nothing, so it can be carried
// without changing the weight sums.
WeaponDef knife() { return GunBuilder("BHMod.Knife", "Knife", 1).with([](WeaponDef& w) { w.weight = 0.0f; }); }
WeaponDef pistol()
{
    // The ammo numbers are the rounds in the magazine, the spare rounds and the magazine's size.
    return GunBuilder("BHMod.Single", "9mm", 2).ammo(15, 60, 15).with([](WeaponDef& w) { w.weight = 1.0f; });
}

// A charge of 500 is full: the ammo display in a later test shows 250 as 50 percent. Mode 0
// injects a teammate and mode 1 the player, and their different fire rates let the log lines show
// which mode ran.
WeaponDef syringe(std::uint32_t charge = 500)
{
    return GunBuilder("BHMod.Syringe", "Med-Syringe", 5).with([&](WeaponDef& w) {
        w.healer = HealerSettings{};
        w.healer->charge = charge;
        w.fire_modes[0].fire_rate = 0.2f;
        w.fire_modes[1].fire_rate = 0.5f;
    });
}

// A syringe whose charge does not refill during the test.
WeaponDef still_syringe(std::uint32_t charge)
{
    WeaponDef w = syringe(charge);
    // The next refill is put far beyond the end of the test, so any change in charge comes from an
    // injection and can be compared exactly.
    w.healer->next_regen = 1e9f;
    return w;
}

// The name is the same for every mate because the expected log lines spell it out; tests tell
// mates apart by peer. The default health of 50 makes a mate hurt but alive, so it can be healed
// unless a test says otherwise.
Teammate mate(std::uint64_t peer, glm::vec3 position, float health = 50.0f, bool valid = true)
{
    return Teammate{"Ann", peer, position, health, valid};
}

// ---- the syringe

TEST(SyringeTarget, TheBestAimedTeammateCloseEnough)
{
    const glm::vec3 player{0.0f};
    // The view runs along negative Z, so a mate at a negative z is in front and the cosine for a
    // mate is -z divided by its distance.
    const glm::vec3 view{0.0f, 0.0f, -1.0f};
    struct Case {
        const char* name;
        std::vector<Teammate> mates;
        std::optional<std::size_t> want;
    };
    // The angle cases are all within reach, so only the cosine decides. A mate at (1, -1) has 1 /
    // 1.414 = 0.707 and passes, one at (1.1, -1) has 1 / 1.487 = 0.673 and fails. The wanted value
    // is an index into the mates and not a peer, so 1 means the second entry. The mates in the
    // last case all stand at a good distance dead ahead, so health 0, health 100 and the cleared
    // valid flag are each the sole reason to be skipped.
    const Case cases[] = {
        {"in front and close", {mate(1, {0, 0, -1.5f})}, 0},
        {"within 100 served units", {mate(1, {0, 0, -1.98f})}, 0},
        {"beyond 100 served units", {mate(1, {0, 0, -2.1f})}, std::nullopt},
        {"a cosine just above 0.7 competes", {mate(1, {1.0f, 0, -1.0f})}, 0},
        {"a cosine below 0.7 does not", {mate(1, {1.1f, 0, -1.0f})}, std::nullopt},
        {"the largest cosine wins", {mate(1, {0.5f, 0, -1.0f}), mate(2, {0, 0, -1.0f})}, 1},
        {"a tie goes to the earlier entry", {mate(1, {0, 0, -1.0f}), mate(2, {0, 0, -1.0f})}, 0},
        {"dead, full and invalid teammates are skipped",
         {mate(1, {0, 0, -1}, 0.0f), mate(2, {0, 0, -1}, 100.0f), mate(3, {0, 0, -1}, 50.0f, false)},
         std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(heal_target(c.mates, player, view), c.want);
    }
}

// The heal is a base times the perk's potency. The base depends on company: 20 with teammates in
// the game and 50 alone. The injection follows the key by a delay, so the test looks once right
// after the key and once after the delay.
TEST(Syringe, HealsOneselfWithThePerksPotency)
{
    struct Case {
        const char* name;
        std::uint8_t perk, level;
        bool with_teammates;
        float want;
        std::string want_log;
    };
    // Worked through: 20 * 1.5 = 30 for the medic at level 4, 50 * 1 = 50 without a perk and 50 *
    // 1.1 = 55 for the medic at level 0. The perk also quickens the refill, from 10 per tick to 11
    // and 22. A self-injection uses up the whole charge of 500, whatever the heal.
    const Case cases[] = {
        {"a medic at level 4 turns 20 into 30", MEDIC, 4, true, 30.0f,
         "heal=30 base_heal=20 heal_potency=1.5 charge_left=0 charge_per_tick=22"},
        {"alone the solo heal is used", NO_PERK, 0, false, 50.0f,
         "heal=50 base_heal=50 heal_potency=1 charge_left=0 charge_per_tick=10"},
        {"a medic at level 0 alone", MEDIC, 0, false, 55.0f,
         "heal=55 base_heal=50 heal_potency=1.1 charge_left=0 charge_per_tick=11"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ControllerWorld world;
        world.carry({pistol(), syringe()}, 1);
        world.state().perk = c.perk;
        world.state().perk_level = c.level;
        // Below full health, because at 100 the self-heal would be refused.
        world.resource<PlayerHealth>().health = 50.0f;
        // This mate stands 40 behind the player, far out of reach. He cannot be a target and
        // serves only to make the player not alone, which selects the smaller base heal.
        if (c.with_teammates)
            world.app.insert_resource(Teammates{{mate(9, {0, 0, 40.0f})}});
        world.frame({"altfire"});
        EXPECT_THAT(world.events.fields_of("syringe_self_heal"),
                    ElementsAre("health=50 charge=500 inject_delay=0.1 fire_rate=0.5"));
        EXPECT_THAT(world.written<game::combat::GiveHealth>(), IsEmpty()) << "the injection waits";
        // At 64 frames a second, seven frames are 0.109 s, just past the injection delay of 0.1 s;
        // six would be 0.094 s and too early.
        world.frames(7);
        ASSERT_EQ(world.written<game::combat::GiveHealth>().size(), 1u);
        const game::combat::GiveHealth& heal = world.written<game::combat::GiveHealth>()[0];
        EXPECT_EQ(heal.source, "syringe");
        EXPECT_EQ(heal.amount, c.want);
        EXPECT_EQ(heal.below, 100.0f);
        EXPECT_THAT(world.events.fields_of("syringe_inject"), ElementsAre(c.want_log));
    }
}

// Healing someone else costs 250, half of what a self-injection takes, so 500 leaves 250. The
// mate's presence also means the base heal is 20.
TEST(Syringe, HealsTheTeammateAimedAt)
{
    ControllerWorld world;
    world.carry({pistol(), syringe()}, 1);
    world.app.insert_resource(Teammates{{mate(7, {0, 0, -1.5f})}});
    world.frame({"fire"});
    EXPECT_THAT(world.events.fields_of("syringe_heal_other"),
                ElementsAre("peer=7 name=\"Ann\" charge=500 inject_delay=0.36 fire_rate=0.2"));
    // 24 frames are 0.375 s, the first whole frame count past the delay of 0.36 s.
    world.frames(24);
    ASSERT_EQ(world.written<game::combat::HealTeammate>().size(), 1u);
    const game::combat::HealTeammate& heal = world.written<game::combat::HealTeammate>()[0];
    EXPECT_EQ(heal.source, "syringe");
    EXPECT_EQ(heal.peer, 7u);
    EXPECT_EQ(heal.amount, 20.0f);
    EXPECT_THAT(world.events.fields_of("syringe_inject_other"),
                ElementsAre("peer=7 heal=20 base_heal=20 heal_potency=1 charge_left=250"));
}

// The target is checked again when the injection falls due, not just when the key is pressed. If
// it no longer qualifies, no heal is written and the charge stays at 500.
TEST(Syringe, ATeammateGoneBeforeTheInjectionGetsNothing)
{
    ControllerWorld world;
    world.carry({pistol(), still_syringe(500)}, 1);
    world.app.insert_resource(Teammates{{mate(7, {0, 0, -1.5f})}});
    world.frame({"fire"});
    // The resource is changed in place after the key press, so the mate dies while the injection
    // is still waiting.
    world.resource<Teammates>().players[0].health = 0.0f;
    world.frames(24);
    EXPECT_THAT(world.written<game::combat::HealTeammate>(), IsEmpty());
    EXPECT_EQ(world.state().weapons[1].healer->charge, 500u);
}

// The charge of 100 is too low for either kind of injection and does not refill, so every key
// press here ends in a refusal. The event list grows over the whole test, so the last check still
// finds the first message in front of the second.
TEST(Syringe, RefusalsAndTheNoTargetTextAtMostTwiceASecond)
{
    ControllerWorld world;
    world.carry({pistol(), still_syringe(100)}, 1);
    world.frame({"altfire"});
    EXPECT_THAT(world.events.fields_of("syringe_refused"), ElementsAre("health=100 charge=100"));

    world.frame({"fire"});
    // The second press comes ten frames, about 0.16 s, after the first and is silent. The third
    // comes 41 frames, about 0.64 s, after the first, when the half second has passed and the text
    // may appear again.
    world.frames(9);
    world.frame({"fire"});
    const std::string no_target = "message=\"You must be near another player to heal them!\" charge=100 healee=None";
    EXPECT_THAT(world.events.fields_of("syringe_no_target"), ElementsAre(no_target)) << "twice within 0.5 s";
    world.app.insert_resource(Teammates{{mate(7, {0, 0, -1.5f})}});
    world.frames(30);
    world.frame({"fire"});
    EXPECT_THAT(world.events.fields_of("syringe_no_target"),
                ElementsAre(no_target,
                            "message=\"You must be near another player to heal them!\" charge=100 healee=Some(7)"))
        << "a target the charge cannot pay is named";
}

// ---- the quick heal

TEST(QuickHeal, TheKeyRefusesOrBringsTheSyringeUp)
{
    // The columns want_refused and want_quick exclude each other: the key gives either a refusal
    // or a quick heal, and the empty list checks that the other event did not happen.
    struct Case {
        const char* name;
        std::uint32_t charge;
        float health;
        std::size_t current;
        std::vector<std::string> want_refused;
        std::vector<std::string> want_quick;
    };
    // The charge limit is tested on both sides, 474 and 475. The still syringe matters here, since
    // a single refill would lift 474 over it.
    const Case cases[] = {
        {"474 is not enough", 474, 50.0f, 0, {"reason=charge charge=474"}, {}},
        {"475 brings the syringe up", 475, 50.0f, 0, {}, {"syringe_in_hand=false back=9mm"}},
        {"full health is refused", 500, 100.0f, 0, {"reason=full_health"}, {}},
        {"full health is refused even in hand", 500, 100.0f, 1, {"reason=full_health"}, {}},
        {"in hand the alternate fire injects", 500, 50.0f, 1, {}, {"syringe_in_hand=true"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ControllerWorld world;
        world.carry({pistol(), still_syringe(c.charge)}, c.current);
        world.resource<PlayerHealth>().health = c.health;
        world.frame({"quickheal"});
        EXPECT_EQ(world.events.fields_of("quick_heal_refused"), c.want_refused);
        EXPECT_EQ(world.events.fields_of("quick_heal"), c.want_quick);
        // Expected only if the pistol is in hand and nothing was refused. Quick-heal state 1 means
        // the syringe is on its way, and the put-down action carries the index of the weapon to
        // bring up, 1 for the syringe.
        const bool brought_up = c.current == 0 && c.want_refused.empty();
        EXPECT_EQ(world.state().quick_heal.state, brought_up ? 1u : 0u);
        if (brought_up) {
            EXPECT_EQ(world.state().action, WeaponAction{ActionPutDown{1}});
        }
        // With the syringe already in hand there is no switch to wait for, so the self-heal starts
        // in the same frame and the state stays 0.
        EXPECT_EQ(world.events.has("syringe_self_heal"), c.current == 1 && c.want_quick.size() == 1);
    }
}

// Follows the quick heal through its states: 1 while the syringe comes up, 2 once the injection
// has started, then 0 when the switch back to the remembered weapon is asked for. The frame counts
// are generous upper bounds for each stage.
TEST(QuickHeal, InjectsAndReturnsToTheWeaponBefore)
{
    ControllerWorld world;
    world.carry({pistol(), syringe()});
    world.resource<PlayerHealth>().health = 40.0f;
    world.frame({"quickheal"});
    world.frames(55); // put the pistol down and bring the syringe up
    // The trailing space ends the number, so a longer one that merely begins with 500 would not
    // match.
    EXPECT_THAT(world.events.fields_of("syringe_self_heal"), ElementsAre(HasSubstr("health=40 charge=500 ")));
    EXPECT_EQ(world.state().quick_heal.state, 2u);
    world.frames(64);
    EXPECT_THAT(world.events.fields_of("quick_heal_done"), ElementsAre("back=9mm"));
    EXPECT_EQ(world.state().quick_heal.state, 0u);
    world.frames(50);
    EXPECT_EQ(world.state().current, 0u) << "the pistol is back";
}

TEST(QuickHeal, GoesIdleWhenTheSyringeLeavesTheHand)
{
    ControllerWorld world;
    world.carry({pistol(), still_syringe(500)});
    world.resource<PlayerHealth>().health = 40.0f;
    world.frame({"quickheal"});
    world.frame({"2"}); // the pistol's key turns the put-down back
    EXPECT_EQ(world.state().quick_heal.state, 1u) << "a switch asked for in this frame keeps it going";
    // This frame asks for no switch, and without one the pending quick heal is dropped. Otherwise
    // the syringe would inject the next time it came up for another reason.
    world.frame();
    EXPECT_EQ(world.state().quick_heal.state, 0u);
}

// ---- the welder

WeaponDef welder()
{
    return GunBuilder("BHMod.Welder", "Welder", 5).with([](WeaponDef& w) {
        w.welder = WelderSettings{};
        // Both modes get the same reach and damage, so differences between welding and unwelding
        // in the tests come from the mode itself and not from its settings.
        for (FireMode& mode : w.fire_modes) {
            mode.weld = true;
            mode.kind = FireKind::Melee;
            mode.fire_rate = 0.2f;
            mode.combat.range = 90.0f;
            mode.combat.damage_min = 10.0f;
            mode.combat.damage_delay = 0.1f;
        }
    });
}

// Builds what the crosshair sees. The fixed door number 3 and the maximum of 200 show up in the
// log lines: a weld of 50 reads as 50 / 200 = 25 percent.
world::door::WeldView aimed_at(std::optional<world::door::WeldView::Aim> aim, float distance, float weld)
{
    world::door::WeldView view;
    view.aimed = aim;
    view.door = 3;
    view.distance = distance;
    view.weld = weld;
    view.max_weld = 200.0f;
    return view;
}

// Each case checks the frame of the key press, then the hit that lands after the delay. Where no
// shot is expected, the hit list must be empty as well.
TEST(Welder, WeldsAndUnweldsTheDoorUnderTheCrosshair)
{
    using Aim = world::door::WeldView::Aim;
    struct Case {
        const char* name;
        world::door::WeldView view;
        const char* action;
        std::uint8_t perk, level;
        std::vector<std::string> want_fire;
        std::vector<std::string> want_message;
    };
    const std::string cannot = "text=\"You cannot weld this door.\"";
    const std::string no_door = "text=\"You must be near a weldable door to use the welder.\"";
    // The welder's 10 damage is scaled by the perk: 10 * 1.5 = 15 at level 2 and 10 * 2.5 = 25 at
    // level 5. Welding leaves 280 fuel and unwelding 285, so unwelding costs 5 less. At 95 the
    // door lies past the reach of 90 and gets the same text as no door at all. Unwelding an
    // unwelded door gives neither a shot nor a text.
    const Case cases[] = {
        {"a weldable door in reach", aimed_at(Aim::Weldable, 50.0f, 0.0f), "fire", NO_PERK, 0,
         {"mode=weld door=3 distance=50 screen_percent=0 fuel=280 damage=10 weld_speed=1 base_damage=10 delay=0.1"},
         {}},
        {"the support specialist at level 2", aimed_at(Aim::Weldable, 50.0f, 0.0f), "fire", SUPPORT, 2,
         {"mode=weld door=3 distance=50 screen_percent=0 fuel=280 damage=15 weld_speed=1.5 base_damage=10 "
          "delay=0.1"},
         {}},
        {"the support specialist from level 4", aimed_at(Aim::Weldable, 50.0f, 0.0f), "fire", SUPPORT, 5,
         {"mode=weld door=3 distance=50 screen_percent=0 fuel=280 damage=25 weld_speed=2.5 base_damage=10 "
          "delay=0.1"},
         {}},
        {"a door that cannot be welded", aimed_at(Aim::Disallowed, 50.0f, 0.0f), "fire", NO_PERK, 0, {}, {cannot}},
        {"a door out of reach", aimed_at(Aim::Weldable, 95.0f, 0.0f), "fire", NO_PERK, 0, {}, {no_door}},
        {"no door", aimed_at(std::nullopt, 0.0f, 0.0f), "fire", NO_PERK, 0, {}, {no_door}},
        {"unwelding a welded door, even one that cannot be welded", aimed_at(Aim::Disallowed, 40.0f, 50.0f),
         "altfire", NO_PERK, 0,
         {"mode=unweld door=3 distance=40 screen_percent=25 fuel=285 damage=10 weld_speed=1 base_damage=10 "
          "delay=0.1"},
         {}},
        {"unwelding a door with no weld does nothing", aimed_at(Aim::Weldable, 40.0f, 0.0f), "altfire", NO_PERK, 0,
         {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ControllerWorld world;
        world.carry({welder()});
        world.state().perk = c.perk;
        world.state().perk_level = c.level;
        world.app.insert_resource(c.view);
        world.frame({c.action});
        EXPECT_EQ(world.events.fields_of("weld_fire"), c.want_fire);
        EXPECT_EQ(world.events.fields_of("message"), c.want_message);
        world.frames(7);
        // Asserting the size first keeps hits[0] from being read when the list is empty.
        const auto& hits = world.written<world::door::WeldHit>();
        ASSERT_EQ(hits.size(), c.want_fire.size());
        if (!hits.empty()) {
            EXPECT_EQ(hits[0].origin, world.eye);
            EXPECT_EQ(hits[0].direction, glm::vec3(0.0f, 0.0f, -1.0f));
            EXPECT_EQ(hits[0].range, 90.0f);
            // The action is a plain character pointer; without the string_view the comparison
            // would be between addresses, not texts.
            EXPECT_EQ(hits[0].unweld, std::string_view(c.action) == "altfire");
            EXPECT_EQ(hits[0].amount, c.perk == SUPPORT ? (c.level == 2 ? 15.0f : 25.0f) : 10.0f);
        }
    }
}

TEST(Welder, FuelMustCoverTheCostAndRefusalsRepeatAtMostTwiceASecond)
{
    using Aim = world::door::WeldView::Aim;
    ControllerWorld world;
    WeaponDef dry = welder();
    dry.welder->fuel = 19;
    // Without the refill the fuel stays at 19, which does not pay for a weld.
    dry.welder->regen_per_second = 0.0f;
    world.carry({dry});
    world.app.insert_resource(aimed_at(Aim::Weldable, 50.0f, 0.0f));
    world.frame({"fire"});
    EXPECT_FALSE(world.events.has("weld_fire"));

    world.app.insert_resource(aimed_at(Aim::Disallowed, 50.0f, 0.0f));
    world.frame({"fire_down"});
    world.frames(63);
    // The press and 63 further frames make 64, one second. Texts at the start and after half a
    // second make two; a third would fall just after the end.
    EXPECT_EQ(world.events.fields_of("message").size(), 2u) << "held for one second";
}

// ---- grenades

ThrownSpec thrown(const char* class_path, float damage)
{
    ThrownSpec spec;
    spec.class_path = class_path;
    spec.damage = damage;
    spec.damage_radius = 420.0f;
    return spec;
}

// The grenades a player has are magazine plus spare, so frag(1, 1) counts as 2. With perk_nades
// false the two perk grenades stay unset, which tests the fallback to the ordinary one.
WeaponDef frag(std::uint32_t mag = 2, std::uint32_t spare = 0, bool perk_nades = true)
{
    return GunBuilder("BHMod.Frag", "Frag Grenade", 4).ammo(mag, spare, 1).with([&](WeaponDef& w) {
        w.toss = TossSettings{"toss", 0.366f, 0.2f};
        ProjectileShot shot;
        shot.thrown = thrown("BHMod.Nade", 300.0f);
        if (perk_nades) {
            shot.flame_nade = thrown("BHMod.FlameNade", 80.0f);
            shot.medic_nade = thrown("BHMod.MedicNade", 50.0f);
        }
        shot.spawn_offset = {25.0f, 0.0f, 0.0f};
        w.fire_modes[0].shot = shot;
    });
}

TEST(Grenades, ThePerksGrenade)
{
    // Copied out, because the weapon frag() returns is gone at the end of the statement while the
    // cases keep references to the shots.
    const ProjectileShot with = *frag().fire_modes[0].shot;
    const ProjectileShot without = *frag(2, 0, false).fire_modes[0].shot;
    struct Case {
        const char* name;
        const ProjectileShot& shot;
        std::uint8_t perk, level;
        std::string_view want_class;
        std::string want_values;
    };
    // The two results differ when the perk's grenade has no values: the medic still wants
    // BHMod.MedicNade, but the values thrown are those of BHMod.Nade. For the firebug, level 3 is
    // the first that changes the grenade.
    const Case cases[] = {
        {"the medic at any level", with, MEDIC, 0, "BHMod.MedicNade", "BHMod.MedicNade"},
        {"the medic without the healing grenade read", without, MEDIC, 6, "BHMod.MedicNade", "BHMod.Nade"},
        {"the firebug at level 2", with, FIREBUG, 2, "BHMod.Nade", "BHMod.Nade"},
        {"the firebug at level 3", with, FIREBUG, 3, "BHMod.FlameNade", "BHMod.FlameNade"},
        {"any other perk", with, SUPPORT, 6, "BHMod.Nade", "BHMod.Nade"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const PerkGrenade choice = perk_grenade(c.shot, c.perk, c.level);
        EXPECT_EQ(choice.wanted, c.want_class);
        EXPECT_EQ(choice.thrown->class_path, c.want_values);
    }
}

TEST(Grenades, TheKeyIsRefusedWhileBusyOrEmpty)
{
    struct Case {
        const char* name;
        std::vector<WeaponDef> carried;
        WeaponAction action;
        float timer;
        std::string want;
    };
    // Each case blocks the throw for one reason and leaves the rest in order. The reloading player
    // has 1 + 1 = 2 grenades and no cooldown, so only the action stands in the way.
    const Case cases[] = {
        {"fire mode 0 still cooling down", {pistol(), frag()}, ActionIdle{}, 0.15f,
         "frags=2 action=Idle cooldown=0.15"},
        {"no grenades left", {pistol(), frag(0, 0)}, ActionIdle{}, -1.0f, "frags=0 action=Idle cooldown=-1.00"},
        {"no grenade weapon", {pistol()}, ActionIdle{}, -1.0f, "frags=0 action=Idle cooldown=-1.00"},
        {"reloading", {pistol(), frag(1, 1)}, ActionReload{}, -1.0f, "frags=2 action=Reload cooldown=-1.00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ControllerWorld world;
        world.carry(c.carried);
        world.state().action = c.action;
        // The frame takes its own length off the timer before the key is looked at, so one frame
        // is added in advance for the log to show exactly 0.15.
        world.state().fire_timers[0] = c.timer + ControllerWorld::FRAME; // as the frame finds it
        world.frame({"nade"});
        EXPECT_THAT(world.events.fields_of("grenade_throw_refused"), ElementsAre(c.want));
        EXPECT_FALSE(world.events.has("grenade_throw_start"));
    }
}

// A removed weapon keeps its place in the list, so indices do not shift and each search has to
// skip it. The live frag behind a removed one is therefore found at index 2, and its 1 + 1 = 2
// grenades are counted without the removed one's 5 + 5. With no live weapon the display holds no
// value, which is different from 0.
TEST(Grenades, RemovedWeaponsCountForNothing)
{
    WeaponDef gone_frag = frag(5, 5);
    gone_frag.removed = true;
    WeaponDef gone_syringe = syringe(100);
    gone_syringe.removed = true;
    struct Case {
        const char* name;
        std::vector<WeaponDef> carried;
        std::optional<std::uint32_t> grenades;
        std::optional<std::uint32_t> syringe;
        std::optional<std::size_t> frag_index;
    };
    const Case cases[] = {
        {"a removed frag before the live one", {pistol(), gone_frag, frag(1, 1)}, 2u, std::nullopt, 2u},
        {"only a removed frag", {pistol(), gone_frag}, std::nullopt, std::nullopt, std::nullopt},
        {"a removed syringe before the live one", {pistol(), gone_syringe, syringe(250)}, std::nullopt, 50u,
         std::nullopt},
        {"only a removed syringe", {pistol(), gone_syringe}, std::nullopt, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Weapons weapons;
        weapons.weapons = c.carried;
        weapons.action = ActionIdle{};
        const game::combat::AmmoDisplay line = ammo_display(weapons);
        EXPECT_EQ(line.grenades, c.grenades);
        EXPECT_EQ(line.syringe, c.syringe);
        EXPECT_EQ(grenade_weapon(weapons), c.frag_index);
    }
}

// The toss takes its grenade from the frag weapon while the pistol stays the weapon in hand. The
// start event thus names the 9mm, but the projectile names the Frag Grenade and the frag's
// magazine drops from 2 to 1.
TEST(Grenades, AMedicTossesTheHealingGrenade)
{
    ControllerWorld world;
    world.carry({pistol(), frag()});
    world.state().perk = MEDIC;
    world.state().perk_level = 2;
    world.frame({"nade"});
    EXPECT_THAT(world.events.fields_of("grenade_throw_start"), ElementsAre("weapon=9mm frags=2 frag_index=1"));
    world.frames(30);
    EXPECT_THAT(world.events.fields_of("perk_effect"),
                ElementsAre(HasSubstr("effect=nade_type wanted=BHMod.MedicNade thrown=BHMod.MedicNade damage=50 "
                                      "radius=420 fire=None")));
    const auto& spawned = world.written<projectile::SpawnPlayerProjectile>();
    ASSERT_EQ(spawned.size(), 1u);
    // The thrown values are optional, so their presence is asserted before they are read.
    ASSERT_TRUE(spawned[0].thrown);
    EXPECT_EQ(spawned[0].thrown->class_path, "BHMod.MedicNade");
    EXPECT_EQ(spawned[0].weapon, "Frag Grenade");
    EXPECT_EQ(spawned[0].direction, glm::vec3(1.0f, 0.0f, 0.0f)) << "along the view, served-game axes";
    EXPECT_EQ(spawned[0].extra_speed, 0.0f) << "the player stands still";
    EXPECT_EQ(world.state().weapons[1].ammo->mag, 1u);
}

// ---- the pipe bomb and the boomstick

WeaponDef pipe_bomb(std::uint32_t bombs)
{
    return GunBuilder("BHMod.PipeBombExplosive", "Pipe Bomb", 4).ammo(bombs, 0, 1).with([](WeaponDef& w) {
        w.weight = 1.0f;
        FireMode& mode = w.fire_modes[0];
        mode.kind = FireKind::Pellets;
        // The bomb appears half a second after the shot, which is 32 frames; the tests below check
        // the state once that time has passed.
        mode.spawn_delay = 0.5f;
        mode.shot = ProjectileShot{};
        mode.shot->thrown = thrown("BHMod.PipeBombProjectile", 1500.0f);
    });
}

TEST(PipeBomb, TheLastBombGoesDownAndTheWeaponBeforeComesUp)
{
    ControllerWorld world;
    world.carry({knife(), pistol(), pipe_bomb(1)}, 2);
    world.frame({"fire"});
    EXPECT_THAT(world.events.fields_of("projectile_spawn_delayed"), ElementsAre("weapon=\"Pipe Bomb\" delay=0.5"));
    EXPECT_THAT(world.written<projectile::SpawnPlayerProjectile>(), IsEmpty());
    world.frames(32);
    ASSERT_EQ(world.written<projectile::SpawnPlayerProjectile>().size(), 1u);
    EXPECT_EQ(world.written<projectile::SpawnPlayerProjectile>()[0].thrown->class_path, "BHMod.PipeBombProjectile");
    EXPECT_THAT(world.events.fields_of("weapon_gone"), ElementsAre("weapon=\"Pipe Bomb\""));
    // The spent weapon is marked and stays in the list. The switch goes to index 1, the pistol,
    // and not to the knife.
    EXPECT_TRUE(world.state().weapons[2].removed);
    EXPECT_EQ(world.state().action, WeaponAction{ActionPutDown{1}});
    // Before the last bomb the weights were 0 + 1 + 1 = 2. Without the pipe bomb 1 remains, so the
    // speed must be that of weight 1.
    EXPECT_FLOAT_EQ(world.resource<WeaponEffects>().weight_speed, inventory::weight_speed(1.0f, 15.0f))
        << "the carried weight is counted again";
}

// The counterpart of the test above: with 2 - 1 = 1 bomb left there is no removal and no switch,
// and the weapon is idle again.
TEST(PipeBomb, ABombLeftKeepsTheWeapon)
{
    ControllerWorld world;
    world.carry({knife(), pistol(), pipe_bomb(2)}, 2);
    world.frame({"fire"});
    world.frames(32);
    EXPECT_EQ(world.written<projectile::SpawnPlayerProjectile>().size(), 1u);
    EXPECT_FALSE(world.events.has("weapon_gone"));
    EXPECT_EQ(world.state().weapons[2].ammo->mag, 1u);
    EXPECT_EQ(world.state().action, WeaponAction{ActionIdle{}});
}

// The refill timer runs down while the boomstick is in hand and stands still otherwise. The two
// seconds with the pistol are twice the reload time of one second, so a timer that kept running
// would have finished.
TEST(Boomstick, RefillsOnlyWhileInHand)
{
    ControllerWorld world;
    WeaponDef boomstick = GunBuilder("BHMod.Boomstick", "Boomstick", 3).ammo(1, 10, 2).with([](WeaponDef& w) {
        w.boomstick_reload = 1.0f;
    });
    world.carry({pistol(), boomstick}, 1);
    world.frame({"fire"});
    ASSERT_EQ(world.state().weapons[1].ammo->mag, 0u);
    ASSERT_TRUE(world.state().boomstick_timer);
    world.frame({"2"});
    world.frames(128); // two seconds with the pistol
    EXPECT_FALSE(world.events.has("boomstick_loaded"));
    EXPECT_EQ(world.state().current, 0u);
    ASSERT_TRUE(world.state().boomstick_timer) << "it waits for the boomstick";
    // Read from the state, since part of the second may have passed before the pistol was up.
    const float left = *world.state().boomstick_timer;
    EXPECT_GT(left, 0.0f);
    world.frame({"3"});
    world.frames(21); // the pistol goes down
    EXPECT_FALSE(world.events.has("boomstick_loaded"));
    // The cast drops the fraction of a frame and the 2 makes up for it: 0.9 s left is 57.6 frames,
    // cut to 57, and 59 are run. The refill then moves two shells, from 0 and 10 to 2 and 8.
    world.frames(static_cast<int>(left * 64.0f) + 2);
    EXPECT_THAT(world.events.fields_of("boomstick_loaded"), ElementsAre("mag=2 spare=8"));
}

} // namespace
} // namespace weapons::weapon::input

// The weapon controller frame by frame: selection by slot key, wheel and bar,
// reloads, fire-mode switches, regeneration, what a dead player's frame keeps
// and what the HUD and the crossbow bolts read back.
#include "controller_fixture.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace weapons::weapon::input {
namespace {

using ::testing::ElementsAre;
using testing::ControllerWorld;
using testing::GunBuilder;

// The third builder argument is the slot group, the number a slot key selects. ammo takes the
// loaded rounds, the spare rounds and the magazine size, so the pistol starts with 15 of 15 loaded
// and 60 spare, while the knife has no ammo at all.
WeaponDef knife() { return GunBuilder("BHMod.Knife", "Knife", 1); }
WeaponDef pistol() { return GunBuilder("BHMod.Single", "9mm", 2).ammo(15, 60, 15); }
WeaponDef shotgun(std::string name = "Shotgun") { return GunBuilder("BHMod.Shotgun", name, 3).ammo(8, 24, 8); }
WeaponDef frag() { return GunBuilder("BHMod.Frag", "Frag Grenade", 4).ammo(2, 0, 1); }

// Each case presses its keys within one frame and checks two results: the choice logged for each
// key, and the put-down that the frame leaves pending. The weapon in hand changes only after the
// put-down, so the test reads the target index from the action and not from the current weapon.
TEST(WeaponController, SlotKeysWalkTheirGroup)
{
    struct Case {
        const char* name;
        std::vector<WeaponDef> carried;
        std::size_t current;
        std::vector<const char*> keys;
        std::vector<std::string> want;
        // Index into the carried list. A value equal to current means that no change of weapon may
        // start.
        std::size_t want_next;
    };
    const Case cases[] = {
        {"the frag grenade is never chosen", {knife(), pistol(), shotgun(), frag()}, 1, {"4"},
         {"group=4 choice=None"}, 1},
        {"the next weapon of the group after the one in hand", {shotgun("A"), shotgun("B")}, 0, {"3"},
         {"group=3 choice=Some(\"B\")"}, 1},
        {"the walk wraps to the front", {shotgun("A"), shotgun("B")}, 1, {"3"}, {"group=3 choice=Some(\"A\")"}, 0},
        {"alone in its group the weapon in hand is chosen", {shotgun("A"), pistol()}, 0, {"3"},
         {"group=3 choice=Some(\"A\")"}, 0},
        {"a later key of the frame wins", {knife(), pistol(), shotgun()}, 1, {"1", "3"},
         {"group=1 choice=Some(\"Knife\")", "group=3 choice=Some(\"Shotgun\")"}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ControllerWorld world;
        world.carry(c.carried, c.current);
        // Starting from idle ensures that a put-down found after the frame was caused by the keys.
        world.state().action = ActionIdle{};
        const std::vector<const char*> keys = c.keys;
        // All steps get the same frame number, read before the frame runs, so the two keys of the
        // last case arrive together. The first chooses index 0 and the second replaces it with
        // index 2, yet both choices are logged.
        for (const char* key : keys)
            world.resource<havenrun::ScriptedInput>().steps.push_back({world.app.world().resource<core::FrameCount>().value, key});
        world.frame();
        EXPECT_EQ(world.events.fields_of("weapon_slot_key"), c.want);
        const auto* put_down = std::get_if<ActionPutDown>(&world.state().action);
        // Choosing the weapon already in hand, or nothing at all, must leave the action alone;
        // otherwise a lone shotgun would be lowered and raised again at each press of its key.
        if (c.want_next == c.current) {
            EXPECT_EQ(put_down, nullptr);
        } else {
            // This has to be an assertion that ends the test, because the next line dereferences
            // the pointer.
            ASSERT_NE(put_down, nullptr) << action_text(world.state().action);
            EXPECT_EQ(put_down->next, c.want_next);
        }
    }
}

// Starting at the pistol, the wheel highlights the Shotgun, the next key moves on to the
// Boomstick, and fire closes the bar and takes the highlighted weapon. The groups field counts the
// carried weapons per slot group: one knife, one pistol, two in group 3 and none in the last two.
TEST(WeaponController, TheWheelWalksTheBarAndFirePicksFromIt)
{
    ControllerWorld world;
    world.carry({knife(), pistol(), shotgun(), GunBuilder("BHMod.Boomstick", "Boomstick", 3).ammo(2, 20, 2)}, 1);
    world.app.insert_resource(render::gpu::MouseWheel{1.0f});
    world.frame();
    // The wheel is put back to zero so that the second frame moves by the key alone. A wheel value
    // left at 1 could add a step of its own to that frame.
    world.app.insert_resource(render::gpu::MouseWheel{});
    world.frame({"next"});
    world.frame({"fire"});
    EXPECT_THAT(world.events.fields_of("weapon_bar"),
                ElementsAre("shown=true highlighted=BHMod.Shotgun groups=1,1,2,0,0 reason=next",
                            "shown=true highlighted=BHMod.Boomstick groups=1,1,2,0,0 reason=next",
                            "shown=false highlighted=BHMod.Boomstick groups=1,1,2,0,0 reason=fire"));
    EXPECT_THAT(world.events.fields_of("weapon_bar_select"), ElementsAre("weapon=Boomstick from=9mm"));
    EXPECT_FALSE(world.events.has("gun_shot")) << "the picking press does not fire";
    EXPECT_TRUE(std::holds_alternative<ActionPutDown>(world.state().action));
}

// The first case meets all the conditions and the refused ones each break one of them, so a
// failure points at a single condition. A refused press must also leave a reload_refused event.
TEST(WeaponController, ReloadKeyStartsOnlyWhenEverythingAllows)
{
    struct Case {
        const char* name;
        WeaponDef weapon;
        float timer;
        WeaponAction action;
        bool want_start;
    };
    // The frame takes its own time off the fire timer before the reload check, so FRAME is added
    // to let exactly the named rest remain. The cases place the limit between 0.05 s, which still
    // reloads, and 0.2 s, which does not.
    const Case cases[] = {
        {"a part-empty magazine with spare rounds", GunBuilder("BHMod.Single", "9mm").ammo(3, 30, 15), 0.0f,
         ActionIdle{}, true},
        {"0.05 s left on the fire timer still reloads", GunBuilder("BHMod.Single", "9mm").ammo(3, 30, 15),
         0.05f + ControllerWorld::FRAME, ActionIdle{}, true},
        {"0.2 s left on the fire timer", GunBuilder("BHMod.Single", "9mm").ammo(3, 30, 15), 0.2f + ControllerWorld::FRAME,
         ActionIdle{}, false},
        {"a full magazine", GunBuilder("BHMod.Single", "9mm").ammo(15, 30, 15), 0.0f, ActionIdle{}, false},
        {"no spare rounds", GunBuilder("BHMod.Single", "9mm").ammo(3, 0, 15), 0.0f, ActionIdle{}, false},
        {"while selecting", GunBuilder("BHMod.Single", "9mm").ammo(3, 30, 15), 0.0f, ActionSelect{}, false},
        {"a boomstick with one shell", GunBuilder("BHMod.Boomstick", "Hunting Shotgun").ammo(1, 30, 2).with([](WeaponDef& w) {
             // With this reload set, one shell of two left is not enough to start by key, although
             // there is room in the magazine and 30 shells are spare.
             w.boomstick_reload = 2.0f;
         }),
         0.0f, ActionIdle{}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ControllerWorld world;
        world.carry({c.weapon});
        world.state().action = c.action;
        // The long timer keeps the select case in the middle of its action for the whole frame, so
        // the key is judged while selecting.
        world.state().action_timer = 10.0f;
        world.state().fire_timers[0] = c.timer;
        world.frame({"reload"});
        EXPECT_EQ(world.events.has("reload_start"), c.want_start);
        if (!c.want_start) {
            // Only the end of the line is matched, since the rest differs from case to case. It
            // shows that neither fire mode was firing, so firing cannot be the cause of the
            // refusal.
            EXPECT_THAT(world.events.fields_of("reload_refused"),
                        ElementsAre(::testing::HasSubstr(" firing=[false, false]")));
        }
    }
}

// Covers both kinds of switch and the refusal. AutoSemi flips wait_for_release on the first fire
// mode, Spread flips the wide spread, and both update the tag beside the ammo count. During a
// reload the press changes nothing and shows no message.
TEST(WeaponController, FireModeSwitchTogglesOrRefuses)
{
    const WeaponDef bullpup = GunBuilder("BHMod.Bullpup", "Bullpup", 3).ammo(20, 40, 40).with([](WeaponDef& w) {
        w.fire_switch = FireSwitch::AutoSemi;
        w.toggle_sound = "WeaponSounds.Switch";
    });
    const WeaponDef ksg = GunBuilder("BHMod.KSG", "KSG", 3).ammo(8, 16, 8).with([](WeaponDef& w) {
        w.fire_switch = FireSwitch::Spread;
    });
    {
        ControllerWorld world;
        world.carry({bullpup});
        world.frame({"altfire"});
        world.frame({"altfire"});
        EXPECT_THAT(world.events.fields_of("fire_mode_switch"),
                    ElementsAre("weapon=Bullpup mode=single sound=WeaponSounds.Switch message=\"Set to Semi-Automatic.\"",
                                "weapon=Bullpup mode=auto sound=WeaponSounds.Switch message=\"Set to Fully Automatic.\""));
        // Two presses lead from automatic to single and back, so the weapon again fires without
        // waiting for the trigger to be released.
        EXPECT_FALSE(world.state().weapons[0].fire_modes[0].wait_for_release);
        EXPECT_EQ(world.resource<game::combat::AmmoDisplay>().tag, "AUTO");
    }
    {
        ControllerWorld world;
        world.carry({ksg});
        world.frame({"altfire"});
        // The spread switch logs two events, one for the toggled state and one for the message and
        // sound. This weapon names no toggle sound, which is logged as none.
        EXPECT_THAT(world.events.fields_of("fire_mode_toggle"), ElementsAre("weapon=KSG wide_spread=true"));
        EXPECT_THAT(world.events.fields_of("fire_mode_switch"),
                    ElementsAre("weapon=KSG mode=wide sound=none message=\"Set to Wide-Spread.\""));
        EXPECT_EQ(world.resource<game::combat::AmmoDisplay>().tag, "WIDE");
    }
    {
        ControllerWorld world;
        world.carry({bullpup});
        world.state().action = ActionReload{};
        world.frame({"altfire"});
        EXPECT_THAT(world.events.fields_of("fire_mode_toggle_refused"), ElementsAre("weapon=Bullpup action=Reload"));
        EXPECT_FALSE(world.state().weapons[0].fire_modes[0].wait_for_release);
        EXPECT_TRUE(world.state().messages.empty());
    }
}

// The first half checks the charge added per tick for each perk and level, the second the two ways
// of regenerating: the healer in ticks at set times, the welder continuously by frame time.
TEST(WeaponController, HealerChargeAndWelderFuelRegenerate)
{
    struct Case {
        const char* name;
        std::uint8_t perk;
        std::uint8_t level;
        std::uint32_t want;
    };
    const Case cases[] = {
        {"no perk", 255, 0, 10}, {"the medic at level 0", 0, 0, 11}, {"the medic at level 3", 0, 3, 20},
        {"the medic at level 4", 0, 4, 22}, {"the medic at level 5", 0, 5, 25}, {"the medic at level 6", 0, 6, 30},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(charge_per_tick(c.perk, c.level), c.want);
    }

    Weapons weapons;
    WeaponDef syringe = GunBuilder("BHMod.Syringe", "Med-Syringe", 5);
    syringe.healer = HealerSettings{};
    // One tick without a perk adds 10, which would give 505, so the cap at 500 is what the test
    // sees.
    syringe.healer->charge = 495;
    WeaponDef welder = GunBuilder("BHMod.Welder", "Welder", 5);
    welder.welder = WelderSettings{};
    welder.welder->fuel = 10;
    // At 25 per second a frame of 0.016 s yields 0.4 fuel. Fuel is a whole number, so the fraction
    // is carried over: 0.4, then 0.8, then 1.2, which adds 1 in the third frame. If the fraction
    // were dropped, frames this short would never refuel the welder.
    welder.welder->regen_per_second = 25.0f;
    weapons.weapons = {syringe, welder};
    regenerate(weapons, 0.016f, 1.0f);
    EXPECT_EQ(weapons.weapons[0].healer->charge, 500u) << "never past 500";
    EXPECT_EQ(weapons.weapons[1].welder->fuel, 10u);
    EXPECT_NEAR(weapons.weapons[1].welder->regen_remainder, 0.4f, 1e-6f);
    regenerate(weapons, 0.016f, 1.1f);
    EXPECT_EQ(weapons.weapons[1].welder->fuel, 10u);
    regenerate(weapons, 0.016f, 1.2f);
    EXPECT_EQ(weapons.weapons[1].welder->fuel, 11u) << "the third frame adds 1";
}

// A dead player's frame releases the triggers and leaves the sights but does not count the timers
// down. The timers can be compared exactly because nothing is subtracted from them.
TEST(WeaponController, ADeadPlayersFrameKeepsTheTimers)
{
    ControllerWorld world;
    world.carry({pistol()});
    world.state().fire_timers = {0.3f, 0.2f};
    world.state().fire_held = {true, true};
    world.state().aiming = true;
    world.resource<game::combat::PlayerHealth>().health = 0.0f;
    world.frame({"fire", "reload"});
    EXPECT_EQ(world.state().fire_timers[0], 0.3f);
    EXPECT_EQ(world.state().fire_timers[1], 0.2f);
    EXPECT_EQ(world.state().fire_held, (std::array<bool, 2>{false, false}));
    EXPECT_FALSE(world.state().aiming);
    EXPECT_FALSE(world.events.has("gun_shot"));
    // The magazine is full, so a living player's reload key would be refused with an event. Its
    // absence shows that the key is not even considered.
    EXPECT_FALSE(world.events.has("reload_refused"));
}

// The same weapon is aimed in both modes. The first block relies on toggle being the default
// setting; the second changes the setting to hold before its first frame.
TEST(WeaponController, IronSightsFollowTheAimMode)
{
    WeaponDef sighted = pistol();
    sighted.iron_sights = IronSights{};
    {
        ControllerWorld world;
        world.carry({sighted});
        world.frame({"aim"});
        EXPECT_TRUE(world.state().aiming);
        world.frame({"aim"});
        EXPECT_FALSE(world.state().aiming) << "toggle: the second press leaves";
    }
    {
        ControllerWorld world;
        world.resource<aim::AimSetting>().aim_mode = aim::AimMode::Hold;
        world.carry({sighted});
        world.frame({"aim_down"});
        // A frame without input must keep the sights up in hold mode, since only the release ends
        // the aim. It logs nothing either, so just two events are expected below.
        world.frame();
        EXPECT_TRUE(world.state().aiming);
        world.frame({"aim_up"});
        EXPECT_FALSE(world.state().aiming);
        EXPECT_THAT(world.events.fields_of("iron_sights"),
                    ElementsAre("weapon=BHMod.Single aiming=true reason=hold_press mode=hold",
                                "weapon=BHMod.Single aiming=false reason=hold_release"));
    }
}

TEST(WeaponController, PublishesTheHudLineAndTheBoltRoom)
{
    // The fourth ammo value is the most rounds the weapon may have, the loaded one included: 1
    // loaded and 10 spare of 12 leaves room for a single bolt.
    WeaponDef crossbow = GunBuilder("BHMod.Crossbow", "Crossbow", 4).ammo(1, 10, 1, 12);
    WeaponDef syringe = GunBuilder("BHMod.Syringe", "Med-Syringe", 5);
    syringe.healer = HealerSettings{};
    // The HUD shows the charge as a percentage of 500, so 250 reads as 50.
    syringe.healer->charge = 250;
    syringe.healer->next_regen = 1e9f; // no tick in these frames
    WeaponDef grenade = frag();
    grenade.toss = TossSettings{};
    ControllerWorld world;
    world.carry({crossbow, syringe, grenade});
    world.frame();
    const game::combat::AmmoDisplay& line = world.resource<game::combat::AmmoDisplay>();
    EXPECT_EQ(line.class_path, "BHMod.Crossbow");
    EXPECT_EQ(line.weapon, "Crossbow");
    EXPECT_EQ(line.capacity, 1u);
    EXPECT_EQ(line.ammo, (std::pair<std::uint32_t, std::uint32_t>{1, 10}));
    EXPECT_EQ(line.grenades, 2u);
    EXPECT_EQ(line.syringe, 50u);
    EXPECT_EQ(line.tag, std::nullopt);
    EXPECT_TRUE(world.resource<projectile::BoltRoom>().room);

    // Picked-up bolts fill the crossbow up to its most, never past it.
    for (int i = 0; i < 3; ++i)
        world.app.world().resource_mut<core::Messages<projectile::BoltPickedUp>>().write({});
    // Three bolts arrive in one frame but only one fits: the spare count goes from 10 to 11, and
    // with the loaded bolt that makes 12. The other two are dropped.
    world.frame();
    EXPECT_EQ(world.state().weapons[0].ammo->spare, 11u);
    world.frame();
    EXPECT_FALSE(world.resource<projectile::BoltRoom>().room);
}

} // namespace
} // namespace weapons::weapon::input

// The action of the weapon in hand: what each call and frame does to the
// action, the animation fields and the events, with the controller's timings.
#include "weapons/weapon/input.hpp"

#include "base/event_log.hpp"

#include "pkg_assets/properties.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>

namespace weapons::weapon::input {
namespace {

using ::testing::ElementsAre;

// The defaults make a sequence of 30 frames at 30 per second, exactly one second long, so a
// playing rate is easy to turn into a time.
struct Sequence {
    std::string name;
    std::uint32_t frames = 30;
    float rate = 30.0f;
};

// A weapon whose model plays exactly these sequences.
WeaponDef weapon_named(std::string class_path, const std::vector<Sequence>& sequences)
{
    WeaponDef weapon;
    weapon.class_path = std::move(class_path);
    // The item name is the part after the first dot, Single for BHMod.Single. Without a dot, find
    // returns npos, adding 1 wraps it to 0, and the whole path is used.
    weapon.item_name = weapon.class_path.substr(weapon.class_path.find('.') + 1);
    render::skinned::SkinnedAnimation animation;
    for (const Sequence& s : sequences) {
        pkg_assets::skeletal::AnimSequence sequence;
        sequence.name = s.name;
        sequence.frame_count = s.frames;
        sequence.rate = s.rate;
        // Keys are in lower case because lookups use that form. The index is the size before the
        // push below, which is the place the new sequence will take.
        weapon.mesh.sequence_index[pkg_assets::properties::lower_ascii(s.name)] = animation.sequences.size();
        animation.sequences.push_back(sequence);
    }
    weapon.mesh.animation = std::move(animation);
    return weapon;
}

// Every sequence here keeps the one-second default.
const std::vector<Sequence> ACTION_ANIMS = {{"Select"}, {"PutDown"}, {"Idle"}, {"Reload"}, {"Fire"}};

Weapons carrying(std::vector<WeaponDef> list)
{
    Weapons weapons;
    weapons.weapons = std::move(list);
    weapons.action = ActionIdle{};
    return weapons;
}

Weapons two_guns()
{
    return carrying({weapon_named("BHMod.Single", ACTION_ANIMS), weapon_named("BHMod.Shotgun", ACTION_ANIMS)});
}

TEST(WeaponActionText, DebugForms)
{
    EXPECT_EQ(action_text(ActionSelect{}), "Select");
    EXPECT_EQ(action_text(ActionPutDown{2}), "PutDown { next: 2 }");
    // The nested phase prints its own fields and the bool as a word. Other tests here compare
    // whole actions through this text, so its form must tell the phases apart.
    EXPECT_EQ(action_text(ActionGrenade{GrenadeToss{false}, 0}), "Grenade { phase: Toss { spawned: false }, back_to: 0 }");
    EXPECT_EQ(action_text(ActionGrenade{GrenadeUp{}, 3}), "Grenade { phase: Up, back_to: 3 }");
}

TEST(WeaponSoundKey, HashesTheClassPathWithTheLowBitSet)
{
    // With the low bit set a key can never be 0, whatever the hash gives.
    EXPECT_EQ(sound_key("BHMod.Single") & 1u, 1u);
    // The path is hashed as written, so a difference in case makes another owner.
    EXPECT_NE(sound_key("BHMod.Single"), sound_key("BHMod.single"));
    EXPECT_EQ(sound_key("BHMod.Single"), sound_key("BHMod.Single"));
}

TEST(PlayWeaponAnim, LoopingIdleAndLoggedAnimations)
{
    struct Case {
        const char* name;
        std::string first;
        bool first_looping;
        std::string second;
        bool second_looping;
        std::size_t want_anim_events;
        float want_speed;
    };
    // Two things are separate here. A looping animation asked for again does not restart, whatever
    // its case, but only the lower-case looping idle goes unlogged. In the second row the one
    // event comes from the first call.
    const Case cases[] = {
        {"the same looping idle only changes speed", "idle", true, "idle", true, 0, 60.0f},
        {"a capital Idle is logged", "Idle", true, "Idle", true, 1, 60.0f},
        {"a non-looping idle restarts and is logged", "idle", true, "idle", false, 1, 60.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Weapons weapons = two_guns();
        const auto events = havenrun::capture_events();
        play_weapon_anim(weapons, c.first, 1.0f, c.first_looping, 0.2f);
        // Any frame other than 0 will do: it shows below whether the second call restarted the
        // animation (0) or let it run on (7).
        weapons.anim_frame = 7.0f;
        play_weapon_anim(weapons, c.second, 2.0f, c.second_looping, 0.2f);
        EXPECT_EQ(events.count("weapon_anim"), c.want_anim_events);
        EXPECT_EQ(weapons.anim_speed, c.want_speed);
        EXPECT_EQ(weapons.anim_frame, c.second_looping ? 7.0f : 0.0f);
    }
    Weapons weapons = two_guns();
    const auto events = havenrun::capture_events();
    // The model has no such sequence. No animation is set, but the speed is still filled in from
    // 30 frames per second, 30 * 1.5 = 45, and the missing name is logged as it was written.
    play_weapon_anim(weapons, "Goto_Hip", 1.5f, false, 0.0f);
    EXPECT_FALSE(weapons.anim);
    EXPECT_EQ(weapons.anim_speed, 45.0f);
    EXPECT_THAT(events.fields_of("weapon_anim_missing"), ElementsAre("weapon=BHMod.Single anim=Goto_Hip"));
}

TEST(PlayWeaponAnim, TweensFromTheLastPoseOfTheSameWeaponOnly)
{
    Weapons weapons = two_guns();
    weapons.pose = {render::skinned::BonePose{}};
    // Weapon 0 is in hand while the pose is marked as weapon 1's. Blending from it would mix the
    // bones of two different models.
    weapons.pose_weapon = 1;
    play_weapon_anim(weapons, "fire", 1.0f, false, 0.1f);
    EXPECT_FALSE(weapons.tween_pose) << "the pose is another weapon's";
    weapons.pose_weapon = 0;
    play_weapon_anim(weapons, "fire", 1.0f, false, 0.1f);
    EXPECT_TRUE(weapons.tween_pose);
    EXPECT_EQ(weapons.tween_left, 0.1f);
}

TEST(SwitchWeapon, PutDownWaitsForTheFireTimers)
{
    struct Case {
        const char* name;
        float fire_timer;
        std::string want_event;
        float want_timer;
    };
    // A put-down may start once the fire timer is down to 0.25. From 0.4 that leaves a wait of
    // 0.15, which becomes the action timer. At 0.25 the animation starts at once and the timer
    // holds its 0.33 seconds.
    const Case cases[] = {
        {"right after a shot", 0.4f, "weapon=BHMod.Single action=PutDown { next: 1 } down_delay=0.150", 0.15f},
        {"with the timer at half the rate", 0.25f, "weapon=BHMod.Single action=PutDown { next: 1 } anim=putdown",
         0.33f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Weapons weapons = two_guns();
        weapons.fire_timers[0] = c.fire_timer;
        const auto events = havenrun::capture_events();
        switch_weapon(weapons, 1);
        EXPECT_THAT(events.fields_of("weapon_action"), ElementsAre(c.want_event));
        EXPECT_NEAR(weapons.action_timer, c.want_timer, 1e-6f);
        // Choosing again during a put-down, even the weapon being put down, must not restart the
        // timer, or quick key presses could hold the switch up.
        switch_weapon(weapons, 0);
        EXPECT_EQ(weapons.action, (WeaponAction{ActionPutDown{0}})) << "a second switch only changes next";
        EXPECT_NEAR(weapons.action_timer, c.want_timer, 1e-6f);
    }
}

TEST(AdvanceAction, SelectPutDownAndSelectAgain)
{
    Weapons weapons = two_guns();
    weapons.fire_timers[0] = 0.4f;
    switch_weapon(weapons, 1);
    // Capturing starts after the switch, so the put-down's own event is not in the list, and the
    // delayed start of its animation adds none.
    const auto events = havenrun::capture_events();
    // 0.16 passes the wait of 0.15, so the put-down proper begins. The current weapon must not
    // change yet.
    advance_action(weapons, 0.16f);
    EXPECT_FALSE(weapons.put_down_delayed);
    EXPECT_EQ(weapons.anim_name, "putdown") << "the delayed put-down starts now";
    EXPECT_EQ(weapons.current, 0u);
    // 0.34 passes the 0.33 of the put-down. Only now does the index change, and select starts on
    // the new weapon in the same call.
    advance_action(weapons, 0.34f);
    EXPECT_EQ(weapons.current, 1u);
    EXPECT_EQ(weapons.action, (WeaponAction{ActionSelect{}}));
    EXPECT_THAT(events.fields_of("weapon_action"),
                ElementsAre("weapon=BHMod.Shotgun action=Select anim=select"));
    ASSERT_EQ(weapons.sounds.size(), 0u) << "no select sound without one";
    // Bringing up takes no longer than 0.34 either, after which the weapon is idle and its idle
    // animation runs.
    advance_action(weapons, 0.34f);
    EXPECT_EQ(weapons.action, (WeaponAction{ActionIdle{}}));
    EXPECT_EQ(weapons.anim_name, "idle");
}

TEST(ReloadCycle, HoldToReloadAndWholeMagazine)
{
    struct Case {
        const char* name;
        bool hold;
        Ammo ammo;
        std::vector<std::string> want;
    };
    // The ammunition reads magazine, spare, capacity. One at a time, a reload ends when the spare
    // runs out (5 + 1 = 6) or the magazine is full (6 to 8 in two cycles). The magazine reload
    // wants 6 but finds 3 spare, so it stops at 5.
    const Case cases[] = {
        {"hold-to-reload takes the last cartridge", true, Ammo{5, 1, 8},
         {"weapon=Shotgun added=1 mag=6 spare=0 done=true"}},
        {"hold-to-reload cycles until full", true, Ammo{6, 5, 8},
         {"weapon=Shotgun added=1 mag=7 spare=4 done=false", "weapon=Shotgun added=1 mag=8 spare=3 done=true"}},
        {"a magazine reload fills at once", false, Ammo{2, 3, 8}, {"weapon=Shotgun added=3 mag=5 spare=0 done=true"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Weapons weapons = carrying({weapon_named("BHMod.Shotgun", ACTION_ANIMS)});
        weapons.weapons[0].hold_to_reload = c.hold;
        weapons.weapons[0].reload_rate = 0.5f;
        weapons.weapons[0].ammo = c.ammo;
        const auto events = havenrun::capture_events();
        start_reload(weapons, "key");
        // At a reload rate of 0.5 each cycle takes two frames of 0.25, so four frames cover the
        // longest row. The shorter rows must add nothing in the frames left over.
        for (int frame = 0; frame < 4; ++frame)
            advance_reload(weapons, 0.25f);
        EXPECT_EQ(events.fields_of("reloaded"), c.want);
        EXPECT_EQ(weapons.action, (WeaponAction{ActionIdle{}}));
    }
}

// A reload that loads single cartridges can be broken off at any time, while a magazine reload
// must run to its end. The same calls are made for both.
TEST(ReloadCycle, OnlyHoldToReloadGivesWayToAimAndSwitch)
{
    for (const bool hold : {true, false}) {
        SCOPED_TRACE(hold);
        Weapons weapons = two_guns();
        weapons.weapons[0].hold_to_reload = hold;
        weapons.weapons[0].iron_sights = IronSights{};
        // One of eight loaded and ten spare, so the reload has both room and ammunition to start.
        weapons.weapons[0].ammo = Ammo{1, 10, 8};
        start_reload(weapons, "key");
        const auto events = havenrun::capture_events();
        // Aiming during a hold-to-reload first interrupts the reload and then succeeds. For a
        // magazine it is refused, and the event lists the state that decided it.
        enter_iron_sights(weapons, false, "key", "toggle", true);
        EXPECT_EQ(weapons.aiming, hold);
        EXPECT_EQ(events.count("reload_interrupted"), hold ? 1u : 0u);
        if (!hold) {
            EXPECT_THAT(events.fields_of("iron_sights_refused"),
                        ElementsAre("weapon=BHMod.Single has_iron_sights=true action=Reload in_air=false mode=toggle"));
            // The switch is refused as well, and the action must still be the reload afterwards,
            // not a put-down.
            switch_weapon(weapons, 1);
            EXPECT_THAT(events.fields_of("switch_refused"), ElementsAre("weapon=Single reason=reloading"));
            EXPECT_EQ(weapons.action, (WeaponAction{ActionReload{}}));
        }
    }
}

TEST(IronSights, DualiesLeaveThroughGotoHipInTheZoomTime)
{
    // Goto_Hip lasts 15 / 30 = 0.5 seconds. To end together with the zoom of 0.25 seconds it must
    // play at 0.5 / 0.25 = 2, the rate logged below.
    Weapons weapons = carrying({weapon_named("BHMod.Dualies", {{"Idle"}, {"Goto_Iron"}, {"Goto_Hip", 15, 30.0f}})});
    weapons.weapons[0].is_dualies = true;
    weapons.weapons[0].iron_sights = IronSights{};
    enter_iron_sights(weapons, false, "key", "hold", true);
    EXPECT_EQ(weapons.anim_name, "goto_iron");
    const auto events = havenrun::capture_events();
    leave_iron_sights(weapons, false, "key");
    EXPECT_EQ(weapons.anim_name, "goto_hip");
    EXPECT_THAT(events.fields_of("weapon_anim"),
                ElementsAre("weapon=Dualies anim=goto_hip rate=2 looping=false tween=0"));
    enter_iron_sights(weapons, false, "key", "hold", true);
    // The name is emptied so that a transition started by the fast leave would show up.
    weapons.anim_name.clear();
    leave_iron_sights(weapons, true, "reload");
    EXPECT_EQ(weapons.anim_name, "") << "a fast leave plays no transition";
    // A fast leave uses the shorter zoom time of 0.2 instead of the usual 0.25.
    EXPECT_EQ(weapons.zoom_time, 0.2f);
}

TEST(GrenadeToss, ReleasesAfterTheSpawnTimeAndBringsTheWeaponBack)
{
    Weapons weapons = carrying({weapon_named("BHMod.Single", ACTION_ANIMS), weapon_named("BHMod.Frag", {{"Toss"}})});
    // This reference points into the weapon list and is read again after the steps, so the list
    // must not grow or be replaced in between.
    WeaponDef& frag = weapons.weapons[1];
    frag.toss = TossSettings{"toss", 0.366f, 0.2f};
    frag.ammo = Ammo{1, 2, 1};
    frag.throw_sound = "Snd.Throw";
    weapons.weapons[0].quick_bring_up_time = 0.2f;
    start_grenade_toss(weapons);
    struct Step {
        float dt;
        WeaponAction want;
        std::size_t current;
    };
    // The toss clock starts once the hand weapon is down, after the first 0.15. Two steps of 0.1
    // reach the spawn time 0.2 and release the grenade. At 0.36 the toss still runs, at 0.37 it
    // has passed 0.366, and the old weapon returns and needs its 0.2 seconds to come up.
    const Step steps[] = {
        {0.15f, ActionGrenade{GrenadeToss{false}, 0}, 1},
        {0.1f, ActionGrenade{GrenadeToss{false}, 0}, 1},
        {0.1f, ActionGrenade{GrenadeToss{true}, 0}, 1},
        {0.16f, ActionGrenade{GrenadeToss{true}, 0}, 1},
        {0.01f, ActionGrenade{GrenadeUp{}, 0}, 0},
        {0.2f, ActionIdle{}, 0},
    };
    for (const Step& step : steps) {
        advance_action(weapons, step.dt);
        EXPECT_EQ(action_text(weapons.action), action_text(step.want));
        EXPECT_EQ(weapons.current, step.current);
    }
    // The release takes the one loaded grenade, and nothing refills the magazine within these
    // steps.
    EXPECT_EQ(frag.ammo->mag, 0u);
    ASSERT_EQ(weapons.sounds.size(), 1u);
    EXPECT_EQ(weapons.sounds[0].sound, "Snd.Throw");
    // The throw belongs to the grenade's key, although weapon 0 is in hand again by now.
    EXPECT_EQ(weapons.sounds[0].owner, sound_key("BHMod.Frag"));
    EXPECT_EQ(weapons.sounds[0].slot, audio::SoundSlot::Interact);
}

TEST(WeaponTimes, TimesThatAreNotPositiveNeverMakeUnboundedRates)
{
    Weapons weapons = carrying({weapon_named("BHMod.Single", ACTION_ANIMS), weapon_named("BHMod.Frag", {{"Toss"}})});
    // The animation rate is the sequence length divided by such a time, so 0 would give an
    // infinite rate and -1 a negative one.
    weapons.weapons[0].quick_put_down_time = 0.0f;
    weapons.weapons[0].quick_bring_up_time = -1.0f;
    weapons.weapons[1].toss = TossSettings{"toss", 0.366f, 0.2f};
    start_grenade_toss(weapons);
    EXPECT_TRUE(std::isfinite(weapons.anim_speed));
    // Three frames of 0.2 carry the toss through put-down and throw into bringing the weapon back,
    // which is where the negative time is used. The select animation shows that this stage was
    // reached.
    for (int frame = 0; frame < 3; ++frame)
        advance_action(weapons, 0.2f);
    EXPECT_EQ(weapons.anim_name, "select");
    EXPECT_TRUE(std::isfinite(weapons.anim_speed));
}

} // namespace
} // namespace weapons::weapon::input

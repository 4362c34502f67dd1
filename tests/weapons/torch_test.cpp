// The torch on the weapon in hand: the flashlight key's choice, the toggle
// with its refusals, a pending switch to a torch weapon, the battery, and the
// beam from the light bone.
#include "controller_fixture.hpp"

#include "weapons/flashlight.hpp"
#include "weapons/muzzle_light.hpp"
#include "weapons/weapon/mod.hpp"
#include "weapons/weapon/torch.hpp"

#include <gmock/gmock.h>

namespace weapons::weapon::testing {
namespace {

using ::testing::ElementsAre;
using flashlight::Flashlight;

// The pick order is optional, and a lower number is chosen first. The offset of -15 along x is
// fixed here, and the beam test below counts on it.
WeaponDef torch_gun(const char* class_path, const char* name, std::optional<std::uint8_t> order)
{
    return GunBuilder(class_path, name).with([&](WeaponDef& w) {
        w.torch = WeaponTorch{0, std::nullopt, {-15, 0, 0}, order};
    });
}

// This weapon has no torch, so the flashlight key must look past it to another weapon or refuse.
WeaponDef knife()
{
    return GunBuilder("BHMod.Knife", "Knife", 1);
}

// The action is set to idle because a pending torch waits while the weapon is busy, and a test
// that wants another state then sets it itself. The index in current is not checked against the
// list.
Weapons carrying(std::vector<WeaponDef> list, std::size_t current = 0)
{
    Weapons weapons;
    weapons.weapons = std::move(list);
    weapons.current = current;
    weapons.action = ActionIdle{};
    return weapons;
}

// Each row gives the carried list with the first weapon in hand, and names the one event the key
// must log with its exact fields.
TEST(FlashlightKey, PicksTheTorchByPickOrderOrRefuses)
{
    struct Case {
        const char* name;
        std::vector<WeaponDef> carried;
        torch::KeyResult want;
        std::size_t want_weapon;
        const char* want_event;
        const char* want_fields;
    };
    // Pick order 0 would beat the 9mm's 3, so only the removed flag can make this weapon lose. If
    // removal were ignored, the key would answer with index 1 instead of 2.
    WeaponDef gone = torch_gun("BHMod.Shotgun", "Shotgun", 0);
    gone.removed = true;
    // The indexes count positions in the carried list. In the second row the Dualies at index 1
    // have order 2 and the Benelli at index 2 has order 1, so the answer is 2 and not the first
    // torch found.
    const Case cases[] = {
        {"a torch in hand toggles through the alternate fire", {torch_gun("BHMod.Single", "9mm", 3)},
         torch::KeyResult::AltFire, 0, "flashlight_key", "weapon=9mm action=alt_fire"},
        {"pick order 1 beats 2 though it comes later",
         {knife(), torch_gun("BHMod.Dualies", "Dualies", 2), torch_gun("BHMod.Benelli", "Benelli", 1)},
         torch::KeyResult::Switch, 2, "flashlight_pending", "from=Knife to=Benelli"},
        {"a weapon marked gone is passed over", {knife(), gone, torch_gun("BHMod.Single", "9mm", 3)},
         torch::KeyResult::Switch, 2, "flashlight_pending", "from=Knife to=9mm"},
        {"no torch carried", {knife()}, torch::KeyResult::Refused, NO_WEAPON, "flashlight_refused",
         "weapon=Knife reason=no_torch_weapon"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Weapons weapons = carrying(c.carried);
        const auto events = havenrun::capture_events();
        const torch::KeyAnswer answer = torch::flashlight_key(weapons);
        EXPECT_EQ(answer.result, c.want);
        // The index is compared only for a switch, since the other two answers point at no weapon
        // to change to. A switch must also store the same index as the pending request, which
        // later updates read.
        if (c.want == torch::KeyResult::Switch) {
            EXPECT_EQ(answer.weapon, c.want_weapon);
            EXPECT_EQ(weapons.flashlight_pending, std::optional(c.want_weapon));
        } else {
            // A torch already in hand and a refusal must leave no request behind, or a later
            // update could switch a torch on unasked.
            EXPECT_FALSE(weapons.flashlight_pending);
        }
        EXPECT_THAT(events.fields_of(c.want_event), ElementsAre(c.want_fields));
    }
}

// Every row starts from the same 9mm with a fresh flashlight, changes one or two things in setup,
// and toggles once. The refusal rows also check the light stays off.
TEST(FlashlightToggle, RefusalsAndSwitchingOnAndOff)
{
    struct Case {
        const char* name;
        std::function<void(Weapons&, Flashlight&)> setup;
        bool alive;
        bool want_on;
        const char* want_event;
        const char* want_fields;
    };
    // Order matters where two reasons apply: with battery 0 and the player dead, the reason is
    // dead, though the battery is still logged. The percentage is taken of a full 500, so 255
    // gives 51.
    const Case cases[] = {
        {"firing refuses", [](Weapons& w, Flashlight&) { w.fire_held[0] = true; }, true, false,
         "flashlight_refused", "weapon=9mm reason=firing request=alt_fire"},
        {"reloading refuses", [](Weapons& w, Flashlight&) { w.action = ActionReload{}; }, true, false,
         "flashlight_refused", "weapon=9mm reason=reloading request=alt_fire"},
        {"an empty battery refuses a new weapon", [](Weapons&, Flashlight& l) { l.battery = 0; }, true, false,
         "flashlight_refused", "weapon=9mm reason=battery battery=0 request=alt_fire"},
        {"an empty battery of the dead says dead", [](Weapons&, Flashlight& l) { l.battery = 0; }, false, false,
         "flashlight_refused", "weapon=9mm reason=dead battery=0 request=alt_fire"},
        {"the dead cannot switch on", [](Weapons&, Flashlight&) {}, false, false, "flashlight_refused",
         "weapon=9mm reason=dead battery=500 request=alt_fire"},
        {"a charged battery switches on", [](Weapons&, Flashlight&) {}, true, true, "flashlight_toggle",
         "weapon=9mm on=true battery=500 percent=100 request=alt_fire"},
        {"the recorded weapon toggles off",
         [](Weapons&, Flashlight& l) {
             // The light remembers by class path which weapon it belongs to. Being both on and
             // recorded for the weapon in hand is what makes this toggle an off instead of a fresh
             // start.
             l.weapon = "BHMod.Single";
             l.on = true;
             l.battery = 255;
         },
         true, false, "flashlight_toggle", "weapon=9mm on=false battery=255 percent=51 request=alt_fire"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Weapons weapons = carrying({torch_gun("BHMod.Single", "9mm", 3)});
        // A fresh flashlight is off, has no recorded weapon and holds a full battery of 500, which
        // the rows without battery setup rely on.
        Flashlight light;
        c.setup(weapons, light);
        const auto events = havenrun::capture_events();
        // The text passed last comes back as the request field of the event, so the log tells an
        // alternate fire from a pending request.
        torch::toggle_flashlight(weapons, light, c.alive, false, "alt_fire");
        EXPECT_EQ(light.on, c.want_on);
        EXPECT_THAT(events.fields_of(c.want_event), ElementsAre(c.want_fields));
        EXPECT_TRUE(weapons.sounds.empty()) << "only a pending toggle clicks";
    }
}

// The battery refusal covers only a weapon the light is not yet recorded for. With the weapon
// already recorded, the toggle goes through and is logged as on, and the battery check later in
// the same update puts it out again.
TEST(FlashlightToggle, AnEmptyBatteryOnTheRecordedWeaponGoesOffInTheSameUpdate)
{
    Weapons weapons = carrying({torch_gun("BHMod.Single", "9mm", 3)});
    Flashlight light;
    light.weapon = "BHMod.Single";
    light.battery = 0;
    // One counted alternate-fire shot stands for the key press. The update turns it into a toggle.
    weapons.torch_shots = 1;
    const auto events = havenrun::capture_events();
    torch::update_torch(weapons, light, true);
    EXPECT_FALSE(light.on);
    EXPECT_THAT(events.fields_of("flashlight_toggle"),
                ElementsAre("weapon=9mm on=true battery=0 percent=0 request=alt_fire"));
    EXPECT_THAT(events.fields_of("flashlight_off"), ElementsAre("weapon=9mm reason=battery battery=0"));
    // The shot must be used up, or the next update would toggle the torch a second time for one
    // press.
    EXPECT_EQ(weapons.torch_shots, 0u);
}

TEST(FlashlightToggle, AWeaponChangeSwitchesOffAndChangingBackLeavesItOff)
{
    Weapons weapons = carrying({torch_gun("BHMod.Single", "9mm", 3), knife()});
    Flashlight light;
    light.weapon = "BHMod.Single";
    light.on = true;
    // The index is changed directly, without a put-down or select, so the update can notice the
    // change only by comparing the recorded class path with the weapon now in hand.
    weapons.current = 1;
    const auto events = havenrun::capture_events();
    torch::update_torch(weapons, light, true);
    // This event names the weapon by class path, unlike the toggle events, which use the item
    // name. The weapon it speaks of is no longer the one in hand.
    EXPECT_THAT(events.fields_of("flashlight_off"), ElementsAre("weapon=BHMod.Single reason=weapon_changed"));
    weapons.current = 0;
    torch::update_torch(weapons, light, true);
    EXPECT_FALSE(light.on);
    // Clearing the record is what keeps the light off after changing back: the 9mm is in hand
    // again, but nothing ties the torch to it. The count of one shows that the second update
    // logged nothing more.
    EXPECT_FALSE(light.weapon);
    EXPECT_EQ(events.count("flashlight_off"), 1u);
}

// Walks one request through the whole switch: put-down, select, idle. The request must survive the
// first two stages and be used up in the third.
TEST(FlashlightPending, ComesOnWithAClickOnceTheTorchWeaponIsReady)
{
    Weapons weapons = carrying({knife(), torch_gun("BHMod.Single", "9mm", 3)});
    Flashlight light;
    // The key stores index 1 as pending. The rest of the test has no meaning without it, hence the
    // assert.
    ASSERT_EQ(torch::flashlight_key(weapons).result, torch::KeyResult::Switch);
    const auto events = havenrun::capture_events();
    // The put-down's next weapon equals the pending index, so the request still leads somewhere
    // and is kept.
    weapons.action = ActionPutDown{1};
    torch::update_torch(weapons, light, true);
    EXPECT_EQ(weapons.flashlight_pending, std::optional<std::size_t>(1)) << "kept while switching toward it";
    weapons.current = 1;
    weapons.action = ActionSelect{};
    torch::update_torch(weapons, light, true);
    EXPECT_FALSE(light.on) << "waits while the weapon comes up";
    weapons.action = ActionIdle{};
    torch::update_torch(weapons, light, true);
    EXPECT_TRUE(light.on);
    EXPECT_FALSE(weapons.flashlight_pending);
    // The request field reads pending here, and this is the path that also makes a click.
    EXPECT_THAT(events.fields_of("flashlight_toggle"),
                ElementsAre("weapon=9mm on=true battery=500 percent=100 request=pending"));
    // The assert guards the index below, and it also proves that the three updates made one click
    // between them.
    ASSERT_EQ(weapons.sounds.size(), 1u);
    const audio::PlaySound& click = weapons.sounds[0];
    EXPECT_EQ(click.sound, "BH_9MMSnd.NineMM_AltFire1");
    // The owner key is hashed from the class path of the torch weapon, not from the knife the key
    // was pressed with.
    EXPECT_EQ(click.owner, input::sound_key("BHMod.Single"));
    EXPECT_EQ(click.volume, 1.0f);
    EXPECT_EQ(click.radius, 300.0f);
    EXPECT_EQ(click.slot, audio::SoundSlot::Misc);
    EXPECT_EQ(click.pos.kind, audio::SoundPos::Kind::Global);
}

TEST(FlashlightPending, LapsesWhenTheSwitchGoesElsewhere)
{
    Weapons weapons = carrying({knife(), torch_gun("BHMod.Single", "9mm", 3), knife()});
    Flashlight light;
    torch::flashlight_key(weapons);
    // The request points at index 1 but the put-down leads to the second knife at index 2. Keeping
    // it would light the torch on some later, unrelated switch to the 9mm.
    weapons.action = ActionPutDown{2};
    torch::update_torch(weapons, light, true);
    EXPECT_FALSE(weapons.flashlight_pending);
}

TEST(FlashlightAltFire, FiresOnceWhenReadyAndNotBeforeItsTimerRunsDown)
{
    Weapons weapons = carrying({torch_gun("BHMod.Single", "9mm", 3)});
    // With the timer at zero and the weapon idle the shot counts at once. It also starts the 0.5
    // second timer of mode 1, marks that mode as held and counts the first shot of the press.
    torch::alt_fire_shot(weapons);
    EXPECT_EQ(weapons.torch_shots, 1u);
    EXPECT_EQ(weapons.fire_timers[1], 0.5f);
    EXPECT_TRUE(weapons.fire_held[1]);
    EXPECT_EQ(weapons.shots_in_press[1], 1u);
    torch::alt_fire_shot(weapons);
    EXPECT_EQ(weapons.torch_shots, 1u) << "the timer has not run down";
    // The timer is cleared so that the reload is the only thing left that can hold the shot back.
    weapons.fire_timers[1] = 0.0f;
    weapons.action = ActionReload{};
    torch::alt_fire_shot(weapons);
    EXPECT_EQ(weapons.torch_shots, 1u) << "not while reloading";
}

TEST(FlashlightBattery, DrainsWhileOnAndRechargesToFull)
{
    struct Case {
        const char* name;
        std::int32_t battery;
        bool on;
        float seconds;
        std::int32_t want;
    };
    // A step lasts 1.5 seconds and takes 10 while on or gives 20 while off, kept between 0 and
    // 500. So 490 + 20 stops at 500, and 4.6 seconds hold three whole steps, 300 - 30 = 270, with
    // the rest not yet counted.
    const Case cases[] = {
        {"490 off becomes 500, not 510", 490, false, 1.5f, 500},
        {"10 on becomes 0", 10, true, 1.5f, 0},
        {"0 on stays 0", 0, true, 1.5f, 0},
        {"0 off recharges by 20", 0, false, 1.5f, 20},
        {"less than a step changes nothing", 300, true, 1.4f, 300},
        {"three steps at once", 300, true, 4.6f, 270},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Flashlight light;
        light.weapon = "BHMod.Single";
        light.battery = c.battery;
        light.on = c.on;
        flashlight::step_battery(light, c.seconds);
        EXPECT_EQ(light.battery, c.want);
    }
}

TEST(FlashlightBattery, RechargedTo20TheRefusedToggleSucceeds)
{
    Weapons weapons = carrying({torch_gun("BHMod.Single", "9mm", 3)});
    Flashlight light;
    // An empty battery and no recorded weapon is the case that refuses, so the first toggle leaves
    // the light off and the recharge rate applies.
    light.battery = 0;
    torch::toggle_flashlight(weapons, light, true, false, "alt_fire");
    ASSERT_FALSE(light.on);
    const auto events = havenrun::capture_events();
    flashlight::step_battery(light, 1.5f);
    // One step of 1.5 seconds gives 20, which is 4 percent of 500. Any charge above zero is enough
    // for the next toggle.
    EXPECT_THAT(events.fields_of("flashlight_battery"), ElementsAre("battery=20 percent=4 on=false"));
    torch::toggle_flashlight(weapons, light, true, false, "alt_fire");
    EXPECT_TRUE(light.on);
}

TEST(FlashlightBeam, StartsAFifthOfTheWayToTheBoneMovedByTheOffset)
{
    animate::LightSocket socket;
    socket.present = 1;
    // The view origin and the bone differ by (50, 10, 0), and a fifth of that is (10, 2, 0), so
    // the start before the offset is (10, 2, 100).
    socket.view_origin = {0, 0, 100};
    socket.position = {50, 10, 100};
    // Axes equal to the world's leave the offset unturned: -15 moves x from 10 to -5. The beam
    // then points along the first axis.
    socket.axes = {glm::vec3{1, 0, 0}, glm::vec3{0, 1, 0}, glm::vec3{0, 0, 1}};
    const flashlight::Beam beam = torch::socket_beam(socket, torch_gun("BHMod.Single", "9mm", 3));
    EXPECT_EQ(beam.origin, glm::vec3(10 - 15, 2, 100));
    EXPECT_EQ(beam.direction, glm::vec3(1, 0, 0));
}

// The real controller: the scripted "flashlight" action reaches the torch.
TEST(FlashlightKey, TheScriptedActionTogglesTheTorchInHand)
{
    ControllerWorld world;
    world.carry({torch_gun("BHMod.Single", "9mm", 3)});
    // The torch update must run after the weapon input. The input counts the shot and the update
    // consumes it, so with this order one frame is enough from key to light.
    world.app.add_systems(core::Update, core::systems(torch::torch_update).after(input::weapon_input));
    world.frame();
    world.frame();
    world.frame({"flashlight"});
    EXPECT_THAT(world.events.fields_of("flashlight_key"), ElementsAre("weapon=9mm action=alt_fire"));
    EXPECT_THAT(world.events.fields_of("flashlight_toggle"),
                ElementsAre("weapon=9mm on=true battery=500 percent=100 request=alt_fire"));
    // The flashlight is a component of the camera entity, not of the weapon.
    EXPECT_TRUE(world.app.world().get<Flashlight>(world.camera)->on);
}

TEST(FlashlightAltFire, TheAlternateFireOfATorchWeaponTogglesTheTorch)
{
    ControllerWorld world;
    world.carry({torch_gun("BHMod.Single", "9mm", 3)});
    world.app.add_systems(core::Update, core::systems(torch::torch_update).after(input::weapon_input));
    world.frames(2);
    // No flashlight key here: the plain alternate fire reaches the same toggle and logs the same
    // request text.
    world.frame({"altfire"});
    EXPECT_THAT(world.events.fields_of("flashlight_toggle"),
                ElementsAre("weapon=9mm on=true battery=500 percent=100 request=alt_fire"));
}

TEST(FlashlightKey, ItsSwitchRequestWinsOverASlotKeyOfTheSameFrame)
{
    ControllerWorld world;
    world.carry({knife(), GunBuilder("BHMod.Shotgun", "Shotgun", 4), torch_gun("BHMod.Single", "9mm", 3)});
    world.frame();
    // Key 4 asks for the shotgun at index 1 and the flashlight key for the 9mm at index 2, both in
    // one frame. A put-down can lead to only one of them.
    world.frame({"4", "flashlight"});
    const auto* put_down = std::get_if<ActionPutDown>(&world.state().action);
    // get_if gives null when another action is running, so this must stop the test before next is
    // read.
    ASSERT_NE(put_down, nullptr);
    EXPECT_EQ(put_down->next, 2u) << "the torch weapon, not the slot key's shotgun";
    EXPECT_EQ(world.state().flashlight_pending, std::optional<std::size_t>(2));
}

TEST(WeaponPlugin, BringsTheFlashlightAndMuzzleLightPlugins)
{
    core::App app;
    // Only the weapon plugin is added, so the two light plugins and the resource checked below can
    // come from nowhere else but its own setup.
    app.add_plugins(WeaponPlugin{});
    EXPECT_TRUE(app.is_plugin_added<weapons::flashlight::FlashlightPlugin>());
    EXPECT_TRUE(app.is_plugin_added<weapons::muzzle_light::MuzzleLightPlugin>());
    EXPECT_TRUE(app.world().contains_resource<render::actor_light::DynamicLights>());
}

} // namespace
} // namespace weapons::weapon::testing

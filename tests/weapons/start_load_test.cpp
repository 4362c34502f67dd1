// The start-up load over a small install: the loadout it reads, the events it
// writes, the dual pistols, the perk's start weapons and carry limit, the
// weapon camera with each weapon's parts, and a run without a fly camera.
#include "loadout_fixture.hpp"

#include "base/event_log.hpp"
#include "render/actor_light.hpp"
#include "weapons/weapon/load_weapons.hpp"
#include "weapons/weapon/view_model.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace weapons::weapon::load {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;
using namespace weapons::weapon::testing;

// What one load wrote, as field strings grouped by event name; `names` has the names of everything
// captured. load() fills it by position and the members share one type, so a changed order here
// would still compile and mix the groups up. Keep both in step.
struct Loaded {
    std::vector<std::string> inventory, errors, loaded, duals, start_weapons, actions, ready, names;
};

std::vector<std::string> event_names(const havenrun::EventCapture& events)
{
    std::vector<std::string> names;
    for (const auto& event : events.events())
        names.push_back(event.name);
    return names;
}

// Runs the load in a single frame and gathers its events. The fly camera is added first because
// the load does nothing without one, and capturing starts before the update that writes the
// events. Pass false to leave the camera out.
Loaded load(WeaponApp& run, bool with_camera = true)
{
    if (with_camera)
        run.add_fly_camera();
    const auto events = havenrun::capture_events();
    run.app.update();
    return {events.fields_of("inventory"),       events.fields_of("weapon_error"),
            events.fields_of("weapon_loaded"),   events.fields_of("dual_from_single"),
            events.fields_of("perk_start_weapon"), events.fields_of("weapon_action"),
            events.fields_of("weapons_ready"),   event_names(events)};
}

// Without a perk or gifts, the load gives five weapons and brings up the pistol in slot 1, not the
// knife in slot 0. The inventory line is compared whole, so a change to its format also has to be
// made here.
TEST(StartLoad, TheBaseLoadoutWithThePistolComingUp)
{
    WeaponApp run;
    const Loaded got = load(run);
    EXPECT_THAT(got.inventory,
                ElementsAre("character=none loaded=5 failed=0 failed_classes=[] weight=2 max_carry_weight=15 "
                            "over_limit=false given_by_test_flag=0 order=[\"1:Knife\", \"2:Single\", \"4:Frag\", "
                            "\"5:Syringe\", \"5:Welder\"]"));
    EXPECT_EQ(run.app.world().resource<game::buy_menu::ShopInventory>().max_weight, 15.0f);
    ASSERT_EQ(got.loaded.size(), 5u);
    EXPECT_THAT(got.loaded[1], StartsWith("class=BHMod.Single name=\"Single\" group=2 group_offset=0 priority=0 "
                                          "weight=1 modes=[\"PistolFire:None:CombatStats { melee: false,"));
    // The rounds add up: 15 in the magazine and 105 spare are the initial 120.
    EXPECT_THAT(got.loaded[1], HasSubstr(" sequences=Some([\"Select\", \"PutDown\", \"Idle\", \"Reload\", \"Fire\", "
                                         "\"Toss\"]) display_fov=90 view_offset_gu=[0, 0, 0] speed_bonus=None "
                                         "ammo=Some(Ammo { mag: 15, spare: 105, capacity: 15, initial: 120, "
                                         "max_total: 240, default_capacity: 15, default_max: 240 }) iron_sights=None"));
    // One select action is expected, so the other four weapons must not start one.
    EXPECT_THAT(got.actions, ElementsAre("weapon=BHMod.Single action=Select anim=select"));
    ASSERT_EQ(got.ready.size(), 1u);
    const Weapons& weapons = *run.weapons();
    EXPECT_EQ(weapons.current, 1u);
    EXPECT_EQ(weapons.action, (WeaponAction{ActionSelect{}}));
    EXPECT_EQ(weapons.action_timer, 0.33f);
    // The speed loss grows with the load: 0.13 * 2 / 15 is about 0.017, which leaves a factor near
    // 0.983.
    EXPECT_EQ(run.app.world().resource<WeaponEffects>().weight_speed, 1.0f - 0.13f * 2.0f / 15.0f);
    EXPECT_TRUE(run.app.world().resource<WeaponAssets>().packages);

    // The pawn is looked at after one more frame, so this test does not ask for the weapon's name
    // on the frame of the load itself.
    run.app.update();
    const auto* pawn = run.app.world().get<player::pawn::PawnState>(
        *core::Query<core::Entity, core::With<engine::camera::FlyCamera>>(run.app.world()).single());
    ASSERT_TRUE(pawn);
    EXPECT_EQ(pawn->weapon, "BHMod.Single");
}

// Three gifts with three outcomes. KNIFE differs from the carried Knife in case alone and adds no
// second one, Nope fails without stopping the rest, and Dualies takes the place of Single. That
// leaves five weapons, while given_by_test_flag still counts 3.
TEST(StartLoad, GiftsFailuresAndTheDualPistols)
{
    WeaponApp run({}, {"BHMod.KNIFE", "BHMod.Nope", "BHMod.Dualies"});
    const Loaded got = load(run);
    EXPECT_THAT(got.errors, ElementsAre("class=BHMod.Nope error=\"class not found\""));
    // The pair starts with twice the single's rounds, 15 to 30 in the magazine and 105 to 210
    // spare.
    EXPECT_THAT(got.duals, ElementsAre("dual=Dualies single=Single single_mag=15 single_spare=105 -> mag=30 spare=210"));
    EXPECT_THAT(got.inventory,
                ElementsAre("character=none loaded=5 failed=1 failed_classes=[\"BHMod.Nope\"] weight=3 "
                            "max_carry_weight=15 over_limit=false given_by_test_flag=3 order=[\"1:Knife\", "
                            "\"2:Dualies\", \"4:Frag\", \"5:Syringe\", \"5:Welder\"]"));
    const Weapons& weapons = *run.weapons();
    EXPECT_EQ(weapons.weapons[weapons.current].class_path, "BHMod.Dualies");
    EXPECT_EQ(weapons.weapons[weapons.current].ammo->mag, 30u);
}

// The pair {1, 5} selects perk 1 at level 5. Its shotgun raises the weight from 2 to 10, and the
// limit goes from 15 to 23, which must also reach the shop's inventory.
TEST(StartLoad, ThePerksStartWeaponAndCarryLimit)
{
    WeaponApp run({1, 5});
    const Loaded got = load(run);
    EXPECT_THAT(got.start_weapons, ElementsAre("perk=BHVetSupportSpec:5 weapon=BHMod.Shotgun sell_value=200"));
    ASSERT_EQ(got.inventory.size(), 1u);
    EXPECT_THAT(got.inventory[0], HasSubstr(" weight=10 max_carry_weight=23 over_limit=false "));
    EXPECT_EQ(run.app.world().resource<game::buy_menu::ShopInventory>().max_weight, 23.0f);
    const Weapons& weapons = *run.weapons();
    EXPECT_EQ(weapons.weapons[*inventory::find_carried(weapons, "BHMod.Shotgun")].sell_value, 200.0f);
    EXPECT_EQ(weapons.perk, 1u);
}

// With no fly camera the load must leave nothing half done: no Weapons resource, no packages kept
// and no weapon camera.
TEST(StartLoad, NothingWithoutASingleFlyCamera)
{
    WeaponApp run;
    const Loaded got = load(run, false);
    // The prefix covers weapon_error, weapon_loaded, weapon_action and weapons_ready in one check.
    EXPECT_THAT(got.names, ::testing::Not(::testing::Contains(StartsWith("weapon")))) << "the load stops without a word";
    EXPECT_TRUE(got.inventory.empty());
    EXPECT_FALSE(run.weapons());
    EXPECT_FALSE(run.app.world().resource<WeaponAssets>().packages);
    using CameraQuery = core::Query<core::Entity, core::With<WeaponCamera>>;
    EXPECT_EQ(CameraQuery(run.app.world()).count(), 0u);
}

// Builds a weapon by hand and adds one animation name at a time, to show which names are checked
// and in which order the lacking ones are returned.
TEST(AnimationCheck, NamesTheModelLacksInCheckOrderOnce)
{
    WeaponDef weapon;
    // The model's names are lower case while the weapon says "Fire", so the lookup has to ignore
    // case.
    weapon.mesh.sequence_index = {{"select", 0}, {"putdown", 1}, {"idle", 2}, {"reload", 3}};
    weapon.fire_modes[0].kind = FireKind::Instant;
    // The name is listed twice but must be reported once.
    weapon.fire_modes[0].fire_anims = {"Fire", "Fire"};
    EXPECT_THAT(anims_missing(weapon), ElementsAre("fire"));
    weapon.mesh.sequence_index["fire"] = 4;
    weapon.fire_modes[1].fire_anims = {"Nope"};
    EXPECT_TRUE(anims_missing(weapon).empty()) << "a mode of kind None is not checked";
    weapon.iron_sights = IronSights{};
    weapon.iron_sights->idle_anim = "Idle_Iron";
    weapon.fire_modes[0].end_anim = "FireEnd";
    // The iron sights' idle comes before the fire mode's end animation. The end animation is
    // returned as written, the idle in lower case.
    EXPECT_THAT(anims_missing(weapon), ElementsAre("idle_iron", "FireEnd"));
}

// Spawning goes through deferred commands: the camera's entity serves as a parent before it exists
// in the world, and nothing can be read back until the flush.
TEST(SpawnViewModel, HiddenPartsUnderTheWeaponCameraScaledByTheFieldOfView)
{
    core::App app;
    core::Commands commands(app.world());
    const core::Entity camera = spawn_weapon_camera(commands, core::Transform::from_translation({1, 2, 3}));
    WeaponInstall install(loadout_classes());
    auto first = install.read("BHMod.Knife");
    auto second = install.read("BHMod.Single");
    ASSERT_TRUE(first && second);
    // Half of the 90 degrees that the Single loads with. The offset is scaled by 90 / 45 = 2, so
    // {1, 2, 3} must arrive as {2, 4, 6}.
    first->display_fov = 45.0f;
    first->view_offset = {1.0f, 2.0f, 3.0f};
    spawn_view_model(commands, *first, camera);
    spawn_view_model(commands, *second, camera);
    app.world().flush();
    ASSERT_EQ(first->entities.size(), first->mesh.parts.size());
    ASSERT_EQ(second->entities.size(), 2u);
    for (const core::Entity part : first->entities) {
        EXPECT_EQ(app.world().get<core::Parent>(part)->entity, camera);
        EXPECT_EQ(*app.world().get<render::gpu::Visibility>(part), render::gpu::Visibility::Hidden);
        // The mask has just bit 2 set, so the parts are on that one render layer.
        EXPECT_EQ(app.world().get<render::gpu::RenderLayers>(part)->mask, 1u << 2);
        EXPECT_EQ(app.world().get<core::Transform>(part)->translation, glm::vec3(2.0f, 4.0f, 6.0f));
    }
    const auto* lens = app.world().get<render::gpu::Camera>(camera);
    // Order 1 without clearing lets the weapon be drawn over a picture already made by a camera of
    // order 0.
    EXPECT_EQ(lens->order, 1);
    EXPECT_EQ(lens->clear.kind, render::gpu::ClearColorConfig::Kind::None);
    EXPECT_EQ(app.world().get<render::actor_light::ActorLight>(camera)->name, "first_person_weapon");
    EXPECT_TRUE(app.world().get<WeaponCamera>(camera));
    EXPECT_EQ(app.world().get<core::Transform>(camera)->translation, glm::vec3(1, 2, 3));
}

} // namespace
} // namespace weapons::weapon::load

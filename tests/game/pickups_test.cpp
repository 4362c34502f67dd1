// The level's pickups: classes read from packages, the text form of what a
// pickup gives, flying positions, the level's placements, the rules by match
// phase with a manual clock, and what the models are drawn with.
#include "game/difficulty.hpp"
#include "game/pickups/rules.hpp"
#include "game/pickups/plugin.hpp"
#include "game/pickups/visuals.hpp"
#include "engine/camera.hpp"
#include "base/event_log.hpp"
#include "pkg_assets/level_actors.hpp"
#include "world/map.hpp"
#include "world/physics.hpp"

#include "pkg_assets_testing/level_fixture.hpp"
#include "pkg_assets_testing/script_writer.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace game::pickups {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
namespace t = pkg_assets::testing;

// ---- classes

std::int32_t engine_class(t::PackageWriter& w, const char* name)
{
    // The reference belongs to the package that w writes, so callers pass it to add_object on
    // properties written for that same package.
    return t::import_script_class(w, "Engine", name);
}

// Extends the level fixture's classes with pickup classes. The tests address them as
// "Engine.<name>", and each parent is given by name. GunPickup, Box, Vest and Wad load.
// EmptyPickup and Oddity exist to fail, each with a different error.
std::vector<t::ScriptClass> pickup_classes()
{
    // For classes that set no defaults of their own, so whatever the reader reports for them comes
    // from a parent or a fallback.
    const auto none = [](t::PropertyWriter&, t::PackageWriter&) {};
    std::vector<t::ScriptClass> classes = t::level_script_classes();
    const auto add = [&](const char* name, const char* super, std::function<void(t::PropertyWriter&, t::PackageWriter&)> d) {
        classes.push_back({name, super, std::move(d)});
    };
    // The loop below declares its properties on classes.back(), so nothing may be added between
    // this call and the end of that loop.
    add("BHWeaponPickup", "Pickup", none);
    // The properties the pickup classes set, declared once (a class reader needs their names).
    for (const auto& [name, kind] : std::vector<std::pair<std::string, std::string>>{
             {"InventoryType", "ObjectProperty"}, {"Weight", "IntProperty"}, {"TransientSoundRadius", "FloatProperty"},
             {"MaxLights", "IntProperty"}, {"PickupMessage", "StrProperty"}, {"RespawnTime", "FloatProperty"},
             {"ShieldAmount", "IntProperty"}, {"bForceDefault", "BoolProperty"}, {"PickupClasses", "ObjectProperty"},
             {"PickupWeight", "IntProperty"}, {"DrawScale", "FloatProperty"}})
        classes.back().declared.emplace_back(name, kind);
    add("BHAmmoPickup", "Pickup", none);
    add("ShieldPickup", "Pickup", none);
    add("CashPickup", "Pickup", none);
    // This weight shows up in the pickup's text, not in the gun's: GunPickup follows InventoryType
    // to this class and describes itself as "weight5".
    add("Gun", "Actor", [](t::PropertyWriter& p, t::PackageWriter&) { p.add_int("Weight", 5); });
    // Sets a sound radius but no sound volume, which lets a test check the fallback volume. The
    // null StaticMesh is logged as mesh=none.
    add("GunPickup", "BHWeaponPickup", [](t::PropertyWriter& p, t::PackageWriter& w) {
        p.add_object("InventoryType", engine_class(w, "Gun"))
            .add_object("StaticMesh", 0)
            .add_float("TransientSoundRadius", 500.0f)
            .add_int("MaxLights", 0)
            .add_string("PickupMessage", "You got the gun");
    });
    // Its InventoryType resolves to a class without a Weight, so the pickup still loads and
    // reports weight0.
    add("LostGunPickup", "BHWeaponPickup", [](t::PropertyWriter& p, t::PackageWriter& w) {
        p.add_object("InventoryType", engine_class(w, "Oddity"));
    });
    // A weapon pickup that names no weapon: being derived from BHWeaponPickup is not enough, and
    // the load fails with "no InventoryType".
    add("EmptyPickup", "BHWeaponPickup", none);
    add("Box", "BHAmmoPickup", [](t::PropertyWriter& p, t::PackageWriter&) { p.add_float("RespawnTime", 45.0f); });
    add("Vest", "ShieldPickup", [](t::PropertyWriter& p, t::PackageWriter&) { p.add_int("ShieldAmount", 50); });
    add("Wad", "CashPickup", none);
    // Derives straight from Pickup, so its chain holds none of the weapon, ammo, shield or cash
    // bases and the loader rejects it, listing the chain.
    add("Oddity", "Pickup", none);
    // bForceDefault makes this class's own list, Box with weight 4, win over any list set on a
    // placed actor. pickup_map places one with a different list to check that.
    add("GunSpawn", "BHRandomSpawn", [](t::PropertyWriter& p, t::PackageWriter& w) {
        p.add_bool("bForceDefault", true).add_object("PickupClasses", engine_class(w, "Box")).add_int("PickupWeight", 4);
    });
    return classes;
}

// A complete install for one test: the level built by the map callback plus the classes above.
// Without a callback the level has no pickups of its own.
struct Install {
    t::LevelInstall level;
    explicit Install(const std::function<void(t::LevelBuilder&)>& map = [](t::LevelBuilder&) {})
        : level(map, pickup_classes())
    {
    }
};

TEST(PickupClassLoad, KindsDefaultsAndFailures)
{
    const Install install;
    // The last field has two meanings: for a class that loads it is the describe_pickup text,
    // otherwise the error as logged, including its quotes and escapes.
    struct Case {
        const char* path;
        bool loads;
        const char* gives_or_error;
    };
    const Case cases[] = {
        {"Engine.GunPickup", true, "weapon:engine.Gun:weight5"},
        {"Engine.LostGunPickup", true, "weapon:engine.Oddity:weight0"},
        {"Engine.Box", true, "ammo"},
        {"Engine.Vest", true, "armour:50"},
        {"Engine.Wad", true, "cash:0"},
        {"Engine.EmptyPickup", false, "\"no InventoryType\""},
        {"Engine.Oddity", false, "\"unhandled class chain [\\\"Oddity\\\", \\\"Pickup\\\", \\\"Actor\\\"]\""},
        {"Engine.Nothing", false, "\"class not found\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        // Capture and map are made afresh for each case, so the exact counts below can't be upset
        // by the cases before.
        const auto events = havenrun::capture_events();
        std::map<std::string, PickupClass> classes;
        EXPECT_EQ(load_pickup_class(classes, install.level.set, install.level.classes, c.path), c.loads);
        if (c.loads) {
            ASSERT_EQ(classes.size(), 1u);
            EXPECT_EQ(describe_pickup(classes.begin()->second.item), c.gives_or_error);
        } else {
            // A failed load leaves no half-filled entry behind; a later lookup finds nothing
            // rather than a class without an item.
            EXPECT_TRUE(classes.empty());
            EXPECT_THAT(events.fields_of("pickup_class_error"),
                        ElementsAre(fmt::format("class={} error={}", c.path, c.gives_or_error)));
        }
    }
}

TEST(PickupClassLoad, OneLoadForTwoLetterCasesAndTheLoggedLine)
{
    const Install install;
    const auto events = havenrun::capture_events();
    std::map<std::string, PickupClass> classes;
    EXPECT_TRUE(load_pickup_class(classes, install.level.set, install.level.classes, "Engine.GunPickup"));
    // A path that differs just in letter case finds the entry made by the first call: it returns
    // true and adds no second class.
    EXPECT_TRUE(load_pickup_class(classes, install.level.set, install.level.classes, "ENGINE.gunpickup"));
    ASSERT_EQ(classes.size(), 1u);
    // The map key is the path in lower case, while the class keeps the package's spelling, as
    // class=engine.GunPickup in the logged line shows.
    const PickupClass& gun = classes.at("engine.gunpickup");
    EXPECT_EQ(gun.sound_volume, 0.3f) << "no TransientSoundVolume anywhere in the chain";
    EXPECT_EQ(gun.sound_radius, 500.0f);
    EXPECT_EQ(gun.max_lights, 0);
    EXPECT_EQ(gun.collision_radius, 22.0f);
    EXPECT_TRUE(gun.is_weapon);
    // ElementsAre with a single string also proves that the second call logged nothing. Any change
    // to the field order or number format of this line breaks the test.
    EXPECT_THAT(events.fields_of("pickup_class"),
                ElementsAre("class=engine.GunPickup gives=weapon:engine.Gun:weight5 mesh=none draw_scale=1 "
                            "scale3d=[1.0, 1.0, 1.0] pre_pivot=[0.0, 0.0, 0.0] collision=22x22 sound=none volume=0.3 "
                            "radius=500 message=\"You got the gun\" cull=0 respawn=0"));
}

// ---- text forms and positions

TEST(PickupText, WhatAPickupGives)
{
    // Weight 2.5, 5 rounds in the magazine and 40 in total stay fixed, so the expected texts
    // differ just by sell value, alternate ammo and how the weapon was dropped.
    const auto dropped = [](std::optional<float> sell, std::optional<std::uint32_t> alt, bool thrown) {
        return PickupItem{item::Weapon{"BHMod.Gun", WeaponDrop{sell, alt, 5, 40, thrown}, 2.5f}};
    };
    struct Case {
        PickupItem item;
        const char* text;
    };
    // The optional parts behave differently when absent: no alternate ammo leaves "alt" out
    // altogether, but no sell value is written as sell-1. A sell value is rounded, 149.6 to 150,
    // while weights and armour keep their fraction.
    const Case cases[] = {
        {item::Ammo{}, "ammo"},
        {item::Armour{25.5f}, "armour:25.5"},
        {item::Cash{-3}, "cash:-3"},
        {item::Weapon{"BHMod.Gun", std::nullopt, 6.0f}, "weapon:BHMod.Gun:weight6"},
        {dropped(std::nullopt, std::nullopt, true), "weapon:BHMod.Gun:weight2.5:dropped:mag5:total40:sell-1:thrown"},
        {dropped(149.6f, 2, true), "weapon:BHMod.Gun:weight2.5:dropped:mag5:total40:alt2:sell150:thrown"},
        {dropped(10.0f, std::nullopt, false), "weapon:BHMod.Gun:weight2.5:dropped:mag5:total40:sell10:died"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(describe_pickup(c.item), c.text);
}

TEST(PickupPosition, AlongTheFlightAndAfterLanding)
{
    Pickups pickups;
    ShownPickup flying;
    flying.id = 100000;
    flying.position = {9, 9, 9};
    flying.arc = DropArc{{{0, 0, 0}, {30, 0, 0}, {60, 0, 30}}, true};
    // flights maps a pickup's id to the clock time its flight began; the arc itself stores points
    // without times.
    pickups.flights[flying.id] = 100.0;
    // 0.05 s into the flight is 1.5 steps along the arc, which means 30 points per second. Between
    // points 1 and 2 that gives x = 30 + 0.5 * 30 = 45 and z = 0.5 * 30 = 15.
    const glm::vec3 half = pickup_position(pickups, flying, 100.05);
    EXPECT_NEAR(half.x, 45.0f, 1e-3f) << "halfway between the second and the third point";
    EXPECT_NEAR(half.z, 15.0f, 1e-3f);
    EXPECT_EQ(pickup_position(pickups, flying, 110.0), glm::vec3(60, 0, 30)) << "the last point";
    EXPECT_EQ(pickup_position(pickups, flying, 99.0), glm::vec3(0, 0, 0)) << "before the start, the first point";
    // The arc stays on the pickup after landing. It is the missing flights entry that makes
    // pickup_position use the resting position.
    pickups.flights.clear();
    EXPECT_EQ(pickup_position(pickups, flying, 100.05), glm::vec3(9, 9, 9)) << "landed: its resting position";
}

// ---- the level's placements

void pickup_map(t::LevelBuilder& level)
{
    t::PackageWriter& w = level.writer();
    // Each actor gets its own x, so the tests can tell from the location which one they are
    // looking at. The height of 50 matters for the check that random spots are lowered.
    auto at = [&](float x) {
        auto p = level.properties();
        p.add_vector("Location", x, 0, 50);
        return p;
    };
    auto forced = at(0);
    // This gun list must not appear in the result, because GunSpawn forces its class's list.
    forced.add_object("PickupClasses", engine_class(w, "GunPickup")).add_int("PickupWeight", 9);
    level.actor("GunSpawn", "Forced", forced);
    auto custom = at(100);
    // The last argument is the array index. Entry 3 is null and ends the list, so the Box at 4 is
    // not an option of this spot. The weights cover an int of 0, a float and a valid 5.
    custom.add_object("PickupClasses", engine_class(w, "GunPickup"), 0)
        .add_object("PickupClasses", engine_class(w, "Vest"), 1)
        .add_object("PickupClasses", engine_class(w, "Wad"), 2)
        .add_object("PickupClasses", 0, 3)
        .add_object("PickupClasses", engine_class(w, "Box"), 4)
        .add_int("PickupWeight", 0, 0)
        .add_float("PickupWeight", 2.5f, 1)
        .add_int("PickupWeight", 5, 2);
    level.actor("BHRandomSpawn", "Custom", custom);
    auto broken = at(200);
    // The sole class listed here can't be loaded, which leaves the actor without options: it is
    // logged and gets no spot.
    broken.add_object("PickupClasses", engine_class(w, "Oddity"));
    level.actor("BHRandomSpawn", "Broken", broken);
    // Both times print as 30, so the set logged as ammo_respawn has one member; rounding would
    // have turned 30.9 into 31. The value on the actor also replaces the 45 from the Box class.
    for (const float respawn : {30.5f, 30.9f}) {
        auto box = at(300 + respawn);
        box.add_float("RespawnTime", respawn).add_float("DrawScale", 2.0f);
        level.actor("Box", respawn < 30.7f ? "BoxA" : "BoxB", box);
    }
    level.actor("Vest", "Vest0", at(400));
}

TEST(PickupLevel, RandomSpawnsBoxesAndPlacedPickups)
{
    const Install install(pickup_map);
    const auto actors = pkg_assets::level::read_level_actors(install.level.map, install.level.classes).pickups;
    // Capturing starts after the install is built and its actors are read, so the lines checked
    // below come from load_random_spawns.
    const auto events = havenrun::capture_events();
    const Pickups pickups =
        rules::load_random_spawns(install.level.set, install.level.classes, install.level.map, actors);
    // The four classes are GunPickup, Vest, Wad and Box. Box counts once although both a random
    // spot and the ammo boxes use it, and the rejected Oddity is not counted.
    EXPECT_THAT(events.fields_of("pickups_loaded"),
                ElementsAre("spawn_points=2 custom_lists=2 ammo_boxes=2 placed=1 classes=4 ammo_respawn={30} "
                            "placed_classes=[engine.Vest]"));
    // One bad class gives two errors in this order: first the class that failed to load, then the
    // actor left with nothing to offer.
    EXPECT_THAT(events.fields_of("pickup_class_error"),
                ElementsAre(HasSubstr("class=engine.Oddity error="), "actor=Broken error=\"no usable PickupClasses\""));
    ASSERT_TRUE(pickups.rules);
    const PickupRules& rules = *pickups.rules;
    ASSERT_EQ(rules.spawn_spots.size(), 2u);
    EXPECT_THAT(rules.spawn_spots[0].options, ElementsAre(SpawnOption{"engine.Box", 4, false}))
        << "bForceDefault takes the class's list";
    EXPECT_THAT(rules.spawn_spots[1].options,
                ElementsAre(SpawnOption{"engine.GunPickup", 1, true}, SpawnOption{"engine.Vest", 1, false},
                            SpawnOption{"engine.Wad", 5, false}))
        << "the null entry ends the list; weights 0 and a float become 1";
    EXPECT_EQ(pickups.spots[1].location, glm::vec3(100, 0, 49)) << "random spots sit a unit lower";
    // pickups.spots is one list for all kinds: random spots first, then ammo boxes, then placed
    // pickups. With two random spots, the first box is spots[2].
    ASSERT_EQ(rules.ammo_boxes.size(), 2u);
    EXPECT_EQ(rules.ammo_boxes[0].respawn_time, 30.5f);
    EXPECT_EQ(pickups.spots[2].draw_scale, 2.0f);
    ASSERT_EQ(rules.placed.size(), 1u);
    EXPECT_EQ(rules.placed[0].respawn_time, 0.0f);
    // Loading doesn't show the placed vest itself but queues a change for the rules to carry out.
    // Its id is its index in pickups.spots: 2 random spots + 2 boxes + 0 = 4.
    EXPECT_THAT(rules.changes, ElementsAre(PickupChange{change::Show{"engine.Vest", "placed", 4}}));
    // Loading leaves the generator in a fixed state, so the random choices that follow can be
    // repeated from run to run.
    EXPECT_EQ(rules.rng, 0x1F2E3D4Cu);
    EXPECT_EQ(pickups.spots.size(), 5u);
}

TEST(PickupLevel, ALevelWithoutPickups)
{
    const Install install;
    const auto events = havenrun::capture_events();
    const Pickups pickups = rules::load_random_spawns(install.level.set, install.level.classes, install.level.map, {});
    EXPECT_THAT(events.fields_of("pickups_loaded"),
                ElementsAre("spawn_points=0 custom_lists=0 ammo_boxes=0 placed=0 classes=0 ammo_respawn={} "
                            "placed_classes=[]"));
    // A level without pickups still gets a rules object, with empty lists, so code that steps the
    // rules needs no special case for such a level.
    ASSERT_TRUE(pickups.rules);
    EXPECT_TRUE(pickups.rules->spawn_spots.empty());
}

// ---- the rules

PickupClass plain_class(const char* path, PickupItem item)
{
    PickupClass c;
    c.path = path;
    // Has to be read before the next line moves the item away.
    c.is_weapon = std::holds_alternative<item::Weapon>(item);
    c.item = std::move(item);
    c.collision_height = 10.0f;
    return c;
}

// S spots of a gun and a vest, A boxes and P placed vests, spaced along X.
Pickups rules_pickups(std::size_t spots, std::size_t boxes, std::size_t placed = 0, float placed_respawn = 0.0f)
{
    // Skips the packages and builds by hand the state that loading would give. A pickup's id is
    // its index in pickups.spots, so the three loops must run in the order spots, boxes, placed:
    // with 2, 2 and 1 the ids are 0-1, 2-3 and 4. Unlike the loader it queues no change to show
    // the placed pickups.
    Pickups pickups;
    // Keys are in lower case, as the loader makes them; the path keeps its capitals.
    pickups.classes.emplace("a.gun", plain_class("A.Gun", item::Weapon{"A.GunWeapon", std::nullopt, 1.0f}));
    pickups.classes.emplace("a.vest", plain_class("A.Vest", item::Armour{20.0f}));
    pickups.classes.emplace("a.box", plain_class("A.Box", item::Ammo{}));
    PickupRules rules;
    const auto add_spot = [&](const char* name) {
        PickupSpot spot;
        spot.actor = name + std::to_string(pickups.spots.size());
        spot.location = {static_cast<float>(pickups.spots.size()) * 300.0f, 0.0f, 0.0f};
        pickups.spots.push_back(spot);
    };
    for (std::size_t i = 0; i < spots; ++i) {
        RandomSpot spot;
        // Equal weights, with the gun marked as a weapon, so a spot can roll either class.
        spot.options = {{"A.Gun", 1, true}, {"A.Vest", 1, false}};
        rules.spawn_spots.push_back(spot);
        add_spot("Spot");
    }
    for (std::size_t k = 0; k < boxes; ++k) {
        rules.ammo_boxes.push_back({0, 0.0, "A.Box", 30.0f});
        add_spot("Box");
    }
    for (std::size_t k = 0; k < placed; ++k) {
        rules.placed.push_back({0, 0.0, "A.Vest", placed_respawn, false});
        add_spot("Placed");
    }
    pickups.rules = std::move(rules);
    return pickups;
}

// The difficulty is global state. The destructor puts it back even when an ASSERT leaves the test
// early, but it sets NORMAL rather than the earlier value, so scopes must not be nested.
struct DifficultyScope {
    explicit DifficultyScope(std::uint8_t level) { difficulty::set_difficulty_level(level); }
    ~DifficultyScope() { difficulty::set_difficulty_level(difficulty::NORMAL); }
};

// No positions, so nobody can see a pickup, yet a player count of 1, because respawn times are
// divided by that count.
const PlayerList nobody{{}, 1};

TEST(PickupRules, TheSetupSwitchesOnAShareByDifficulty)
{
    struct Case {
        std::uint8_t level;
        const char* counts;
    };
    const Case cases[] = {
        {difficulty::NORMAL, "spawn_points_on=3/10"},
        {difficulty::SUICIDAL, "spawn_points_on=1/10"},
    };
    for (const Case& c : cases) {
        const DifficultyScope scope(c.level);
        Pickups pickups = rules_pickups(10, 8);
        const auto events = havenrun::capture_events();
        // The first step of fresh rules does the match-start setup, which is why each case needs
        // its own Pickups.
        step_rules(pickups, 5.0, {}, nobody, nullptr);
        const auto setups = events.fields_of("pickup_setup");
        ASSERT_EQ(setups.size(), 1u);
        EXPECT_THAT(setups[0], HasSubstr(c.counts));
        const auto on = std::ranges::count_if(pickups.rules->spawn_spots, [](const RandomSpot& s) { return s.on; });
        // State 4 is a box that is on display; the count is compared with pickups.shown below.
        const auto boxes = std::ranges::count_if(pickups.rules->ammo_boxes, [](const AmmoBox& b) { return b.state == 4; });
        if (c.level == difficulty::NORMAL) {
            EXPECT_THAT(setups[0], testing::StartsWith("reason=match_start wave=1 difficulty=2 "));
            EXPECT_EQ(on, 3);
            EXPECT_EQ(boxes, 4);
        } else {
            EXPECT_THAT(setups[0], HasSubstr("difficulty=5 "));
            EXPECT_THAT(setups[0], HasSubstr(" ammo_on=0/8 [] placed=0"));
            EXPECT_EQ(on, 1);
            EXPECT_EQ(boxes, 0);
        }
        EXPECT_EQ(pickups.shown.size(), static_cast<std::size_t>(boxes)) << "the boxes show at once";
        // 0.2 s after the setup, past the 0.1 s that a chosen spot waits before it rolls what to
        // show.
        step_rules(pickups, 5.2, {}, nobody, nullptr);
        EXPECT_EQ(pickups.shown.size(), static_cast<std::size_t>(boxes + on)) << "the spots roll 0.1 s later";
    }
}

TEST(PickupRules, TwoEqualWeightsGiveTheSecondOptionForRTwo)
{
    // The number is reduced modulo the total weight plus one. Here the total is 2, so the
    // remainders are 0, 1 and 2: 0 and 1 fall to the first option and 2 to the second.
    RandomSpot spot;
    spot.options = {{"A.First", 1, false}, {"A.Second", 1, false}};
    EXPECT_EQ(rules::choose_option(spot, 0), "A.First");
    EXPECT_EQ(rules::choose_option(spot, 1), "A.First");
    EXPECT_EQ(rules::choose_option(spot, 2), "A.Second");
    EXPECT_EQ(rules::choose_option(spot, 5), "A.Second") << "5 mod 3 is 2";
    // The total is 4294967294, more than a signed 32-bit int can hold. The number passed equals
    // that total, stays unchanged by the modulo and lies beyond the first weight, so the second
    // option is right.
    RandomSpot heavy;
    heavy.options = {{"A.First", 2147483647, false}, {"A.Second", 2147483647, false}};
    EXPECT_EQ(rules::choose_option(heavy, 4294967294u), "A.Second") << "weights summed without wrapping";
}

TEST(PickupRules, TheSecondWaveRerollsTheFirstDoesNot)
{
    Pickups pickups = rules_pickups(10, 8);
    const auto events = havenrun::capture_events();
    // In these states the second value changes on a restart, the third goes from 0 to 1 when a
    // wave begins, and the fourth is the wave counted from 0, logged one higher.
    step_rules(pickups, 1.0, {true, 0, 0, 0}, nobody, nullptr);
    step_rules(pickups, 2.0, {true, 0, 1, 0}, nobody, nullptr);
    EXPECT_EQ(events.count("pickup_setup"), 1u) << "the first wave keeps the match-start choice";
    step_rules(pickups, 3.0, {true, 0, 0, 1}, nobody, nullptr);
    // Added after the step between the waves, so it is the coming wave start that has to remove
    // it. Ids of dropped pickups lie far above the spot indices.
    pickups.drop_timers[100000] = {};
    pickups.shown[100000] = ShownPickup{"A.Vest", std::nullopt, item::Armour{1.0f}, 100000, {}, {}, false};
    step_rules(pickups, 4.0, {true, 0, 1, 1}, nobody, nullptr);
    const auto setups = events.fields_of("pickup_setup");
    ASSERT_EQ(setups.size(), 2u);
    EXPECT_THAT(setups[1], testing::StartsWith("reason=wave_start wave=2 "));
    EXPECT_THAT(events.fields_of("pickup_hidden"), testing::Contains("id=100000 class=A.Vest why=close_shops"));
    EXPECT_FALSE(pickups.shown.contains(100000));
}

TEST(PickupRules, ARestartBringsBackTakenPlacedPickups)
{
    Pickups pickups = rules_pickups(2, 2, 1, 20.0f);
    // The loader queues this for placed pickups and rules_pickups does not; without it the first
    // step would have no vest to show.
    pickups.rules->changes.push_back(change::Show{"A.Vest", "placed", 4});
    step_rules(pickups, 1.0, {true, 0, 0, 0}, nobody, nullptr);
    ASSERT_TRUE(pickups.shown.contains(4));
    PickupNet net;
    PickupOutputs out;
    // An empty result means the pickup was taken, otherwise it holds the reason for refusal. The
    // class is compared ignoring case. The second call finds the pickup gone and must not add
    // another use to out.
    EXPECT_EQ(collect_pickup(pickups, net, 4, "a.vest", 2.0, std::nullopt, nobody, nullptr, out), std::nullopt);
    EXPECT_EQ(collect_pickup(pickups, net, 4, "A.Vest", 2.0, std::nullopt, nobody, nullptr, out), "not_shown");
    EXPECT_EQ(pickups.rules->placed[0].state, 1u);
    // 2.0 + 20.0 - 0.5 = 21.5.
    EXPECT_EQ(pickups.rules->placed[0].due, 21.5) << "respawn time less half a second";
    ASSERT_EQ(out.uses.size(), 1u);
    EXPECT_TRUE(out.uses[0].apply);
    // Starts after the match-start setup, so the one setup line expected below is the restart's.
    const auto events = havenrun::capture_events();
    // At 3.0 the vest is not due for another 18.5 s, so its return can only come from the changed
    // restart value.
    step_rules(pickups, 3.0, {true, 1, 0, 0}, nobody, nullptr);
    EXPECT_THAT(events.fields_of("pickup_setup"), ElementsAre(testing::StartsWith("reason=restart ")));
    EXPECT_THAT(events.fields_of("pickup_spawned"), testing::Contains(HasSubstr("id=4 class=A.Vest why=restart")));
    EXPECT_TRUE(pickups.shown.contains(4));
}

TEST(PickupRules, ASeenBoxStaysAwayUntilAWallHidesIt)
{
    Pickups pickups = rules_pickups(0, 2);
    // Marks the match-start setup as done; otherwise the first step would choose the boxes anew
    // and overwrite the state set on the next line.
    pickups.started = true;
    pickups.rules->ammo_boxes[0] = {1, 0.0, "A.Box", 30.0f};
    // Box 0 sits at the origin; the player stands 500 units along +Y.
    const PlayerList player{{{0.0f, 500.0f, 0.0f}}, 1};
    world::physics::PhysicsWorld physics;
    // Many small steps rather than one, so that the box, due from the start, gets repeated chances
    // to return while the player looks at it.
    for (double now = 1.0; now < 10.0; now += 0.25)
        step_rules(pickups, now, {false}, player, &physics);
    EXPECT_FALSE(pickups.shown.contains(0)) << "seen from any distance";
    // State 2 is a box whose time is up but which is held back because it can be seen.
    EXPECT_EQ(pickups.rules->ammo_boxes[0].state, 2u);
    // Halfway between the box at y = 0 and the player at y = 500. Physics works in engine
    // coordinates, so the served position is converted first.
    const glm::vec3 wall = world::map::engine_point({0.0f, 250.0f, 0.0f});
    physics.add_static_box(wall, {0.2f, 4.0f, 4.0f}, glm::quat(1, 0, 0, 0), 1);
    // The clock goes on from where the first loop ended.
    for (double now = 10.0; now < 12.0; now += 0.25)
        step_rules(pickups, now, {false}, player, &physics);
    EXPECT_TRUE(pickups.shown.contains(0)) << "behind the wall it comes back";
}

TEST(PickupRules, ATakenSpotWeaponMovesToAnotherSpot)
{
    for (const std::size_t players : {1u, 2u}) {
        SCOPED_TRACE(players);
        const DifficultyScope scope(difficulty::BEGINNER);
        Pickups pickups = rules_pickups(4, 0);
        step_rules(pickups, 1.0, {false}, nobody, nullptr);
        // The iterator stays valid through the steps below because they change the spots in place
        // and don't resize the list.
        const auto shown = std::ranges::find_if(pickups.rules->spawn_spots, [](const RandomSpot& s) { return s.on; });
        ASSERT_NE(shown, pickups.rules->spawn_spots.end());
        const auto i = static_cast<std::uint32_t>(shown - pickups.rules->spawn_spots.begin());
        // Rolls the spot again until it holds the gun, by making it due at once before each step.
        // Two of the three remainders pick the gun, so the limit of 100 just keeps a broken roll
        // from looping forever.
        for (int frame = 0; frame < 100 && shown->current != "A.Gun"; ++frame) {
            shown->state = 1;
            shown->due = 0.0;
            step_rules(pickups, 1.5, {false}, nobody, nullptr);
        }
        ASSERT_EQ(shown->current, "A.Gun");
        std::vector<bool> was_on;
        // Remembers which spots were on before the gun is taken, since the replacement can be
        // recognised only by comparison.
        for (const RandomSpot& s : pickups.rules->spawn_spots)
            was_on.push_back(s.on);
        PickupNet net;
        net.role = PickupRole::Host;
        PickupOutputs out;
        const PlayerList list{{}, players};
        // 77 stands for a remote player. As host, this side accepts the pickup and queues a notice
        // naming the taker, but leaves out.uses empty.
        EXPECT_EQ(collect_pickup(pickups, net, i, "A.Gun", 2.0, 77, list, nullptr, out), std::nullopt);
        EXPECT_TRUE(out.uses.empty()) << "a remote taker's inventory is not asked here";
        ASSERT_EQ(net.notices.size(), 1u);
        EXPECT_EQ(std::get<queued::Taken>(net.notices[0]).taker, 77u);
        EXPECT_FALSE(pickups.rules->spawn_spots[i].on);
        std::optional<std::size_t> moved;
        for (std::size_t j = 0; j < was_on.size(); ++j)
            if (pickups.rules->spawn_spots[j].on && !was_on[j])
                moved = j;
        ASSERT_TRUE(moved) << "another free spot is switched on";
        // 30 s shared among the players, counted from the pickup at 2.0: due at 32.0 for one
        // player and 17.0 for two.
        EXPECT_EQ(pickups.rules->spawn_spots[*moved].due, 2.0 + 30.0 / static_cast<double>(players));
    }
}

TEST(PickupRules, DroppedPickupsLandFadeAndGo)
{
    Pickups pickups = rules_pickups(0, 0);
    pickups.started = true;
    ShownPickup drop{"A.Vest", DropArc{{{0, 0, 0}, {1, 0, 0}}, true}, item::Armour{1.0f}, 100001, {1, 0, 0}, {}, false};
    pickups.shown[drop.id] = drop;
    pickups.flights[drop.id] = 0.0;
    // The times for landing, fading and removal; the flag says whether the drop falls out of the
    // level.
    pickups.drop_timers[drop.id] = {1.0, 2.0, 3.0, false};
    ShownPickup lost = drop;
    lost.id = 100002;
    pickups.shown[lost.id] = lost;
    // This one has no fade time and falls out, so it disappears at 1.5 with why=fell_out, and no
    // landing or fading is logged for it.
    pickups.drop_timers[lost.id] = {1.0, std::nullopt, 1.5, true};
    const auto events = havenrun::capture_events();
    // Each step falls exactly on a timer, which also checks that a timer fires at its own time and
    // not just after it. The fade lasts from 2.0 to 3.0, hence seconds=1.
    for (const double now : {1.0, 1.5, 2.0, 3.0})
        step_rules(pickups, now, {false}, nobody, nullptr);
    EXPECT_THAT(events.fields_of("pickup_landed"), ElementsAre("id=100001 class=A.Vest at=(1, 0, 0)"));
    EXPECT_THAT(events.fields_of("pickup_fading"), ElementsAre("id=100001 class=A.Vest seconds=1"));
    EXPECT_THAT(events.fields_of("pickup_hidden"),
                ElementsAre("id=100002 class=A.Vest why=fell_out", "id=100001 class=A.Vest why=expired"));
    EXPECT_TRUE(pickups.shown.empty());
}

// ---- what the models are drawn with

TEST(PickupModels, SpotOverridesFadesAndCulling)
{
    Pickups pickups = rules_pickups(0, 0, 1);
    PickupClass& vest = pickups.classes.at("a.vest");
    vest.mesh = "A.VestMesh";
    vest.draw_scale3d = {1.0f, 2.0f, 3.0f};
    // The spot's own mesh, scale and cull distance take precedence over those of the class for
    // whatever is shown at that spot.
    pickups.spots[0].mesh = "A.OwnMesh";
    pickups.spots[0].draw_scale = 2.0f;
    pickups.spots[0].cull_distance = 500.0f;
    ShownPickup placed{"A.Vest", std::nullopt, item::Armour{1.0f}, 0, {}, {}, false};
    const ModelLook own = model_look(pickups, placed, vest);
    EXPECT_EQ(own.mesh, "A.OwnMesh");
    EXPECT_EQ(own.draw_scale, 2.0f);
    EXPECT_EQ(own.cull_distance, 500.0f);
    // The class's (1, 2, 3) times the spot's scale 2 is (2, 4, 6); reordered as Y, Z, X it becomes
    // (4, 6, 2).
    EXPECT_EQ(engine_scale(own), glm::vec3(4.0f, 6.0f, 2.0f)) << "engine order: served Y, Z, X";
    ShownPickup dropped = placed;
    // This id belongs to no spot, so the look falls back to the class values.
    dropped.id = 100000;
    const ModelLook class_look = model_look(pickups, dropped, vest);
    EXPECT_EQ(class_look.mesh, "A.VestMesh");
    EXPECT_EQ(class_look.draw_scale, 1.0f);

    SpawnedPickup model{"A.Vest", core::Entity{}, 0.0f, glm::vec3(2.0f), {0, 1000, 0}};
    // Halfway through the fade the scale is 2 * (1 - 0.5) = 1, and the yaw is 1000 + 0.5 * 60000 =
    // 31000.
    const FadePose half = fade_pose(model, 0.5f);
    EXPECT_EQ(half.scale, glm::vec3(1.0f));
    const glm::quat turned = world::map::rotator_to_quat(0, 31000, 0);
    // q and -q describe the same rotation, so the absolute dot product is compared with 1 instead
    // of the components.
    EXPECT_NEAR(std::abs(glm::dot(half.rotation, turned)), 1.0f, 1e-5f) << "turned 30000 units further";
    // 1 - 0.995 would leave 0.5 % of the scale; the floor of 1 % applies instead, and 2 * 0.01 =
    // 0.02.
    EXPECT_EQ(fade_pose(model, 0.995f).scale, glm::vec3(0.02f)) << "never below 1 %";

    EXPECT_FALSE(culled(0.0f, {100000, 0, 0}, {0, 0, 0})) << "0 never culls";
    EXPECT_TRUE(culled(500.0f, {501, 0, 0}, {0, 0, 0}));
    EXPECT_FALSE(culled(500.0f, {499, 0, 0}, {0, 0, 0}));
}

TEST(PickupModels, ARerollToAnotherClassReplacesTheModel)
{
    Pickups pickups = rules_pickups(1, 0);
    pickups.shown[0] = ShownPickup{"A.Gun", std::nullopt, item::Ammo{}, 0, {}, {}, false};
    PickupModels models;
    models.spawned[0] = SpawnedPickup{"a.gun", core::Entity{}, 0.0f, glm::vec3(1.0f), {}};
    EXPECT_TRUE(stale_models(pickups, models).empty()) << "the class compared ignoring case";
    pickups.shown[0].class_path = "A.Vest";
    models.spawned[7] = SpawnedPickup{"A.Box", core::Entity{}, 0.0f, glm::vec3(1.0f), {}};
    // The two are stale for different reasons: 0 now shows another class, and 7 has a model but is
    // no longer shown.
    EXPECT_THAT(stale_models(pickups, models), ElementsAre(0u, 7u));
}

// A schedule of its own lets the test run sync_visuals one frame at a time, without any other
// system.
inline constexpr core::ScheduleLabel ModelFrame{"ModelFrame"};

// The model system itself, with no packages: models without parts.
TEST(PickupModels, TheSystemMakesSwapsFadesAndCullsModels)
{
    core::App app;
    app.init_asset<render::gpu::Mesh>();
    app.init_asset<render::gpu::Image>();
    app.init_asset<render::gpu::StandardMaterial>();
    Pickups pickups = rules_pickups(1, 0);
    // The gun lies 500 units from the camera at the origin, beyond this limit. The dropped vest is
    // further off at 900 but has no spot and a class cull distance of 0, so it stays visible.
    pickups.spots[0].cull_distance = 100.0f;
    pickups.shown[0] = ShownPickup{"A.Gun", std::nullopt, item::Ammo{}, 0, {500, 0, 0}, {}, false};
    pickups.shown[100000] = ShownPickup{"A.Vest", std::nullopt, item::Armour{1.0f}, 100000, {900, 0, 0}, {0, 1000, 0}, true};
    pickups.fades[100000] = -0.5; // half a second into its fade at clock 0
    // The local object is moved from here on; later changes must go through the world's resource.
    app.insert_resource(std::move(pickups));
    app.insert_non_send_resource(PickupModels{});
    app.add_schedule(ModelFrame);
    app.add_systems(ModelFrame, sync_visuals);
    app.world().spawn(engine::camera::FlyCamera{}, core::Transform{});
    const auto events = havenrun::capture_events();
    app.world().run_schedule(ModelFrame);
    EXPECT_THAT(events.fields_of("pickup_drawn"),
                ElementsAre("id=0 class=A.Gun mesh=none parts=0 draw_scale=1 at=(500, 0, 0)",
                            "id=100000 class=A.Vest mesh=none parts=0 draw_scale=1 at=(900, 0, 0)"));
    core::World& world = app.world();
    // Looks the entity up anew on each call, because a swap puts a different entity under the same
    // id.
    const auto model = [&](std::uint32_t id) { return world.get_resource<PickupModels>()->spawned.at(id).entity; };
    const core::Entity gun = model(0);
    EXPECT_EQ(*world.get<render::gpu::Visibility>(gun), render::gpu::Visibility::Hidden) << "beyond the spot's 100";
    const core::Entity vest = model(100000);
    EXPECT_EQ(*world.get<render::gpu::Visibility>(vest), render::gpu::Visibility::Inherited) << "cull 0";
    EXPECT_EQ(world.get<core::Transform>(vest)->scale, glm::vec3(0.5f)) << "half its scale";
    const glm::quat turned = world::map::rotator_to_quat(0, 31000, 0);
    EXPECT_NEAR(std::abs(glm::dot(world.get<core::Transform>(vest)->rotation, turned)), 1.0f, 1e-5f);
    EXPECT_EQ(world.get<core::Name>(vest)->value, "Pickup 100000 A.Vest");

    // Changing the class path alone is enough to trigger the swap: the id, position and item stay
    // as they were.
    world.get_resource_mut<Pickups>()->shown[0].class_path = "A.Vest";
    world.run_schedule(ModelFrame);
    EXPECT_FALSE(world.is_alive(gun)) << "a reroll to another class removes the old model";
    EXPECT_NE(model(0), gun);
    EXPECT_EQ(world.get<core::Name>(model(0))->value, "Pickup 0 A.Vest");
    // Taking the pickup out of shown is all that is needed; the next run of the system removes its
    // model.
    world.get_resource_mut<Pickups>()->shown.erase(100000);
    world.run_schedule(ModelFrame);
    EXPECT_FALSE(world.is_alive(vest));
}

} // namespace
} // namespace game::pickups

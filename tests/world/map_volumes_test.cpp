/*
 * Builds small packages in memory, runs the load stages over them and checks both the resources
 * left in the world and the text of the logged events. The stages covered are physics volumes, BSP
 * zones, shops and the gameplay data, along with the brush geometry and squad helpers. Stage tests
 * share one path: install a level, fill a load pass, run the stage with queued commands, flush,
 * then inspect. Event strings are compared in full in many places, so a changed field name or
 * number format breaks a test just as a changed value does.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/app.hpp"
#include "game/buy_menu.hpp"
#include "game/pickups.hpp"
#include "game/trader.hpp"
#include "game/waves.hpp"
#include "render/actor_light.hpp"
#include "render/light_effects.hpp"
#include "world/cull_distance.hpp"
#include "world/nav.hpp"
#include "world/spin.hpp"
#include "base/event_log.hpp"
#include "pkg_assets_testing/bsp_builder.hpp"
#include "pkg_assets_testing/level_fixture.hpp"
#include "player/pain.hpp"
#include "world/map/load.hpp"
#include "world/physvol.hpp"
#include "world/zones.hpp"

namespace world::map {
namespace {

using ::testing::ElementsAre;
using pkg_assets::testing::LevelBuilder;
using pkg_assets::testing::LevelInstall;
using pkg_assets::testing::ScriptClass;

// Adds the classes these levels place to the fixture's own list. Each pair is a class and its
// superclass, and the superclass links are what let a stage recognise a WaterVolume as a
// PhysicsVolume.
std::vector<ScriptClass> volume_classes()
{
    auto classes = pkg_assets::testing::level_script_classes();
    // Writes no properties, so the added classes bring no defaults of their own. A value missing
    // from an actor must then come from a superclass or from the reader's fallback.
    auto none = [](pkg_assets::testing::PropertyWriter&, pkg_assets::testing::PackageWriter&) {};
    for (auto [name, super] : std::vector<std::pair<const char*, const char*>>{
             {"PhysicsVolume", "Actor"}, {"DefaultPhysicsVolume", "PhysicsVolume"}, {"WaterVolume", "PhysicsVolume"},
             {"SkyZoneInfo", "ZoneInfo"}, {"BHSPLevelInfo", "LevelInfo"}, {"ShopVolume", "Actor"},
             {"Teleporter", "Actor"}, {"BHTraderTeleporter", "Teleporter"}, {"Volume", "Actor"}})
        classes.push_back({name, super, none});
    return classes;
}

// A brush model: one square polygon from (0,0,0) to (64,64,0).
std::int32_t square_brush(LevelBuilder& level)
{
    // The Polys object is exported first because the model refers to it by object number. The
    // number returned here is what an actor's Brush property takes.
    auto& w = level.writer();
    const std::int32_t polys = level.object(
        "Polys", "Polys0", pkg_assets::testing::polys_data(w, {{{0, 0, 1}, {{0, 0, 0}, {64, 0, 0}, {64, 64, 0}, {0, 64, 0}}}}));
    pkg_assets::testing::ModelSpec model;
    model.polys = polys;
    return level.object("Model", "Model0", pkg_assets::testing::model_data(w, model));
}

// The load pass up to its stages, over a map of the test install.
struct Pass {
    // Keeps everything a stage needs alive for one test. The constructor fills the pass, the test
    // runs stages against it, and apply() comes before any look at the world.
    LoadPass pass;
    core::World world;
    // Must stay declared after world: members are initialised in declaration order, and this one
    // is built from world.
    core::Commands commands{world};

    explicit Pass(const LevelInstall& install)
    {
        // The order matters: the class index is built from the opened set, and read_actors takes
        // the pass with its set, level and classes already filled in.
        pass.set = pkg_assets::package_set::open(install.dir.path());
        pass.level = install.map;
        pass.classes = pkg_assets::class_defaults::build_class_index(pass.set);
        read_actors(pass);
    }
    // Stages write through commands rather than straight into the world, so their resources are
    // looked up only after this flush.
    void apply() { world.flush(); }
};

// With no saved default the built-in one is reported under its class name, with gravity -950 and
// priority -1000000. The events and the resource still appear, with empty lists, so readers need
// no special case for such a level.
TEST(PhysicsVolumesStage, ALevelWithoutVolumesKeepsTheDefault)
{
    const LevelInstall install([](LevelBuilder& level) { level.level(); }, volume_classes());
    // Created before the stage runs so that the events it logs are captured.
    havenrun::EventCapture events;
    Pass run(install);
    read_physics_volumes(run.pass, run.commands);
    run.apply();
    EXPECT_THAT(events.fields_of("pain_volumes"), ElementsAre("count=0 []"));
    EXPECT_THAT(events.fields_of("physics_volumes"),
                ElementsAre("default=DefaultPhysicsVolume saved_defaults=0 default_gravity_z=-950 "
                            "default_zone_velocity=(0, 0, 0) default_priority=-1000000 volumes=0 []"));
    EXPECT_TRUE(run.world.resource<world::physvol::PhysicsVolumes>().volumes.empty());
}

// Of five ordinary volumes, two survive. WaterVolume0 at priority 1 and PhysicsVolume0 at 2 lie
// above the default's 0; WaterVolume1 at -2000000 lies below it, and the last two sit level with
// it and change nothing. Pain is collected separately and needs a damage rate other than zero.
TEST(PhysicsVolumesStage, DefaultsKeptDroppedFogAndPain)
{
    const LevelInstall install(
        [](LevelBuilder& level) {
            const std::int32_t brush = square_brush(level);
            // This saved default has no Priority, so it reads as 0 instead of the built-in
            // -1000000. That moves the bar the other volumes are measured against.
            auto saved = level.properties();
            saved.add_vector("Gravity", 0, 0, -500).add_object("Brush", brush);
            level.actor("DefaultPhysicsVolume", "DefaultPhysicsVolume0", saved);
            auto water = level.properties();
            water.add_int("Priority", 1);
            level.actor("WaterVolume", "WaterVolume0", water);
            auto low = level.properties();
            low.add_int("Priority", -2000000);
            level.actor("WaterVolume", "WaterVolume1", low);
            auto fog = level.properties();
            fog.add_int("Priority", 2).add_bool("bDistanceFog", true).add_float("DistanceFogStart", 100);
            fog.add_float("DistanceFogEnd", 900.5f).add_color("DistanceFogColor", 10, 20, 30, 255);
            // The shared brush is placed by each actor's own Location: the square from (0,0,0) to
            // (64,64,0) becomes the bounds (100,0,0)..(164,64,0) in the fog event.
            fog.add_object("Brush", brush).add_vector("Location", 100, 0, 0);
            fog.add_bool("bPainCausing", true).add_float("DamagePerSec", 15.5f);
            level.actor("PhysicsVolume", "PhysicsVolume0", fog);
            // Fog alone at the default's priority changes nothing: dropped.
            auto level_fog = level.properties();
            level_fog.add_bool("bDistanceFog", true).add_float("DistanceFogEnd", 50);
            level.actor("PhysicsVolume", "FogAtDefault", level_fog);
            // Marked as pain causing but with zero damage, so it must show up neither among the
            // pain volumes nor among the kept physics volumes.
            auto harmless = level.properties();
            harmless.add_bool("bPainCausing", true).add_float("DamagePerSec", 0);
            level.actor("PhysicsVolume", "PhysicsVolume1", harmless);
            level.level();
        },
        volume_classes());
    havenrun::EventCapture events;
    Pass run(install);
    read_physics_volumes(run.pass, run.commands);
    run.apply();
    EXPECT_THAT(events.fields_of("pain_volumes"), ElementsAre("count=1 [PhysicsVolume0:15.5]"));
    // Fog is logged for FogAtDefault too, although that volume is missing from the kept list
    // below; the fog event is no proof that a volume took effect. Its unset start and colour read
    // as zero.
    EXPECT_THAT(events.fields_of("physics_volume_fog"),
                ElementsAre("name=PhysicsVolume0 priority=2 start=100 end=900.5 colour=[10, 20, 30] "
                            "default_volume=false bounds=(100,0,0)..(164,64,0)",
                            ::testing::HasSubstr("name=FogAtDefault priority=0 start=0 end=50 colour=[0, 0, 0] ")));
    // Kept volumes show gravity -950, not the -500 of the saved default: a volume without its own
    // Gravity doesn't inherit from DefaultPhysicsVolume0.
    EXPECT_THAT(events.fields_of("physics_volumes"),
                ElementsAre("default=DefaultPhysicsVolume0 saved_defaults=1 default_gravity_z=-500 "
                            "default_zone_velocity=(0, 0, 0) default_priority=0 volumes=2 "
                            "[WaterVolume0:p1:g-950:zv0 PhysicsVolume0:p2:g-950:zv0]"));
    const auto& volumes = run.world.resource<world::physvol::PhysicsVolumes>();
    // The saved default did carry a Brush, but it is not kept, since the default applies wherever
    // no other volume does.
    EXPECT_TRUE(volumes.default_volume.brush.empty());
    ASSERT_EQ(volumes.volumes.size(), 2u);
    EXPECT_EQ(volumes.volumes[1].fog, (world::physvol::VolumeFog{100, 900.5f, {10, 20, 30}}));
    const auto& pain = run.world.resource<player::pain::PainVolumes>().volumes;
    ASSERT_EQ(pain.size(), 1u);
    // The origin lies outside the placed square, whose x runs from 100 to 164. Testing against the
    // unplaced brush would put it on a corner.
    EXPECT_TRUE(world::zvolume::inside_brush(pain[0].brush, {0, 0, 0}) == false);
    ASSERT_EQ(pain[0].brush.size(), 1u);
    EXPECT_EQ(pain[0].brush[0][2], glm::vec3(164, 64, 0));
}

// The order is subtract PrePivot, rotate, then add Location. Corner (16,0,0) becomes (0,0,0) and
// lands on (100,200,300). Corner (32,0,0) becomes (16,0,0), the quarter yaw turns it to (0,16,0),
// and it lands on (100,216,300). Rotating before subtracting the pivot would give different
// points.
TEST(VolumeBrush, RotationAndPrePivotPlaceTheBrush)
{
    const LevelInstall install(
        [](LevelBuilder& level) {
            auto& w = level.writer();
            const std::int32_t polys = level.object(
                "Polys", "Polys0",
                pkg_assets::testing::polys_data(w, {{{0, 0, 1}, {{16, 0, 0}, {32, 0, 0}, {32, 8, 0}}}}));
            pkg_assets::testing::ModelSpec model;
            model.polys = polys;
            const std::int32_t brush = level.object("Model", "Model0", pkg_assets::testing::model_data(w, model));
            auto volume = level.properties();
            volume.add_object("Brush", brush).add_vector("Location", 100, 200, 300);
            volume.add_vector("PrePivot", 16, 0, 0).add_rotator("Rotation", 0, 16384, 0);
            level.actor("PhysicsVolume", "PhysicsVolume0", volume);
            level.level();
        },
        volume_classes());
    // front() relies on the volume being the first actor placed in this level.
    const std::size_t actor = pkg_assets::package::level_actors(*install.map).front();
    const auto list = pkg_assets::properties::export_properties(*install.map, actor);
    ASSERT_TRUE(list);
    const auto brush = world::zvolume::read_volume_brush(*install.map, *list);
    ASSERT_EQ(brush.size(), 1u);
    EXPECT_NEAR(brush[0][0].x, 100, 1e-3f);
    EXPECT_NEAR(brush[0][0].y, 200, 1e-3f);
    EXPECT_NEAR(brush[0][1].x, 100, 1e-3f);
    EXPECT_NEAR(brush[0][1].y, 216, 1e-3f);
    EXPECT_NEAR(brush[0][1].z, 300, 1e-3f);
}

// A point is inside when a ray from it crosses an odd number of polygons. From the centre of a
// closed box the ray leaves through one face; from outside it crosses none or two.
TEST(InsideBrush, ParityOfCrossings)
{
    // A closed unit box of six squares.
    using world::zvolume::Polygon;
    // The faces aren't wound consistently: floor and top run the same way round, so one of them
    // faces inwards. The result must not depend on winding.
    const std::vector<Polygon> box{
        {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, {{0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}},
        {{0, 0, 0}, {1, 0, 0}, {1, 0, 1}, {0, 0, 1}}, {{0, 1, 0}, {1, 1, 0}, {1, 1, 1}, {0, 1, 1}},
        {{0, 0, 0}, {0, 1, 0}, {0, 1, 1}, {0, 0, 1}}, {{1, 0, 0}, {1, 1, 0}, {1, 1, 1}, {1, 0, 1}},
    };
    EXPECT_TRUE(world::zvolume::inside_brush(box, {0.5f, 0.5f, 0.5f}));
    EXPECT_FALSE(world::zvolume::inside_brush(box, {-0.5f, 0.5f, 0.5f}));
    EXPECT_FALSE(world::zvolume::inside_brush(box, {2, 2, 2}));
    // A point on a face does not cross that face: on the floor the ray still
    // leaves through a side (inside), on the top it crosses nothing (outside).
    EXPECT_TRUE(world::zvolume::inside_brush(box, {0.3f, 0.6f, 0.0f}));
    EXPECT_FALSE(world::zvolume::inside_brush(box, {0.3f, 0.6f, 1.0f}));
    // Without polygons there is nothing to cross, so an empty brush contains no point.
    EXPECT_FALSE(world::zvolume::inside_brush({}, {0.5f, 0.5f, 0.5f}));
    // Two corners span no area and can't be crossed, even though the tested point lies right on
    // the line between them.
    const std::vector<Polygon> two_points{{{0, 0, 0}, {1, 1, 1}}};
    EXPECT_FALSE(world::zvolume::inside_brush(two_points, {0.5f, 0.5f, 0.5f}));
}

// A level whose BSP model has three zones: none, a sky zone and a plain zone.
void zoned_level(LevelBuilder& level)
{
    // Only the LevelInfo saves a KillZ. The two zone actors leave it out, which shows whether they
    // pick up the level's value or their own fallback.
    auto info = level.properties();
    info.add_float("KillZ", -3000).add_bool("bSoftKillZ", true).add_byte("KillZType", 1);
    level.actor("LevelInfo", "LevelInfo0", info);
    auto sky = level.properties();
    sky.add_vector("Location", 100, 200, 50).add_rotator("Rotation", 0, 16384, 0);
    sky.add_bool("bDistanceFog", true).add_float("DistanceFogStart", 10).add_float("DistanceFogEnd", 20);
    sky.add_color("DistanceFogColor", 1, 2, 3, 4);
    // The object numbers of both zone actors are kept because the model's zone list refers to
    // them, so the actors have to be written before the model.
    const std::int32_t sky_zone = level.actor("SkyZoneInfo", "MySkyZoneInfo0", sky);
    auto plain = level.properties();
    plain.add_bool("bNoBHColorCorrection", true).add_vector("AmbientVector", 1, 2, 3);
    const std::int32_t zone = level.actor("ZoneInfo", "ZoneInfo0", plain);
    pkg_assets::testing::ModelSpec model;
    // The position in this list is the zone number. The 0 at the front means zone 0 has no actor,
    // and the LevelInfo supplies its settings.
    model.zones = {0, sky_zone, zone};
    const std::int32_t bsp = level.object("Model", "Model0", pkg_assets::testing::model_data(level.writer(), model));
    level.level(bsp);
}

// Follows one level through the model and zone stages. Zone 0 falls back to LevelInfo0, zone 1 is
// the sky and fills SkyInfo, and zone 2 is a plain zone with its colour correction switched off.
TEST(ZonesStage, SkyZoneZoneSettingsAndFog)
{
    const LevelInstall install(zoned_level, volume_classes());
    havenrun::EventCapture events;
    Pass run(install);
    SkyInfo sky;
    // Has to run before read_zones, which takes the zone list from the model this puts into the
    // pass.
    read_bsp_model(run.pass);
    read_zones(run.pass, run.commands, sky);
    run.apply();
    EXPECT_THAT(events.fields_of("sky_rotation"), ElementsAre("pitch=0 yaw=16384 roll=0 (65536 = full turn)"));
    EXPECT_THAT(events.fields_of("zones"), ElementsAre("zones=3 fog=[0:off 1:10..20 2:off]"));
    // Zones 1 and 2 report -10000 and not the level's -3000: a zone with its own actor doesn't
    // inherit the kill height of the LevelInfo.
    EXPECT_THAT(events.fields_of("zone_kill_z"),
                ElementsAre("zones=3 [0:LevelInfo0:-3000:soft:lava 1:MySkyZoneInfo0:-10000 2:ZoneInfo0:-10000]"));
    EXPECT_THAT(events.fields_of("sky_fog"), ElementsAre("zone=1 name=MySkyZoneInfo0 fog=true start=10 end=20 "
                                                         "colour=1,2,3"));
    ASSERT_TRUE(sky.location);
    // The sky location is already in engine units: y 200/50 = 4 becomes x, and x -100/50 = -2
    // becomes z. The logged rotation above stays in raw rotator units.
    EXPECT_NEAR(sky.location->x, 4, 1e-5f);
    EXPECT_NEAR(sky.location->z, -2, 1e-5f);
    EXPECT_NEAR(sky.rotation.y, 0.707107f, 1e-5f);
    ASSERT_TRUE(sky.fog);
    EXPECT_EQ(sky.fog->name, "MySkyZoneInfo0");
    // The sky's zone number is stored on the pass as well, where it outlasts this stage.
    EXPECT_EQ(run.pass.sky_zone, std::optional<std::uint8_t>(1));

    const auto& zones = run.world.resource<world::zones::Zones>();
    // No actor here saves the overlay switch, so this is the value used when it is absent.
    EXPECT_TRUE(zones.vision_overlay);
    ASSERT_EQ(zones.zones.size(), 3u);
    EXPECT_EQ(zones.zones[0].ambient_brightness, 32); // the LevelInfo's class default
    // The alpha of 0 differs from the 128 of an untouched ZoneRecord, so this colour was filled in
    // by the stage.
    EXPECT_EQ(zones.zones[0].fog_colour, (std::array<std::uint8_t, 4>{128, 128, 128, 0}));
    EXPECT_EQ(zones.zones[0].overlay_colour, (std::array<std::uint8_t, 3>{128, 128, 128}));
    // Taken from the zone's fog colour (1,2,3,4) without its fourth byte. Zone 2 below has no
    // overlay colour at all, because bNoBHColorCorrection is set there.
    EXPECT_EQ(zones.zones[1].overlay_colour, (std::array<std::uint8_t, 3>{1, 2, 3}));
    EXPECT_FALSE(zones.zones[2].overlay_colour);
    EXPECT_EQ(zones.zones[2].ambient_vector, glm::vec3(1, 2, 3));
    // Zone 2 is logged as fog off, yet its record still carries a start distance; a start value
    // alone doesn't mean that fog is on.
    EXPECT_EQ(zones.zones[2].fog_start, 3000.0f);
}

// A model with an empty zone list still yields one zone, number 0, described by the level info.
// That actor is of the subclass BHSPLevelInfo, so the lookup has to accept subclasses and not just
// the exact class name.
TEST(ZonesStage, NoZonesReadTheLevelInfoAndTheOverlaySwitch)
{
    const LevelInstall install(
        [](LevelBuilder& level) {
            auto info = level.properties();
            info.add_bool("bUseVisionOverlay", false);
            level.actor("BHSPLevelInfo", "BHSPLevelInfo3", info);
            const std::int32_t bsp =
                level.object("Model", "Model0", pkg_assets::testing::model_data(level.writer(), {}));
            level.level(bsp);
        },
        volume_classes());
    havenrun::EventCapture events;
    Pass run(install);
    SkyInfo sky;
    read_bsp_model(run.pass);
    read_zones(run.pass, run.commands, sky);
    run.apply();
    EXPECT_THAT(events.fields_of("zones"), ElementsAre("zones=1 fog=[0:off]"));
    EXPECT_THAT(events.fields_of("zone_kill_z"), ElementsAre("zones=1 [0:BHSPLevelInfo3:-10000]"));
    EXPECT_FALSE(events.has("sky_rotation"));
    EXPECT_FALSE(events.has("sky_fog"));
    EXPECT_FALSE(sky.location);
    EXPECT_FALSE(run.world.resource<world::zones::Zones>().vision_overlay);
}

// Without a BSP model the zone stage neither logs nor inserts its resource, unlike the physics
// volume stage with its empty list. Code that uses Zones has to allow for its absence.
TEST(ZonesStage, NoModelNoZones)
{
    const LevelInstall install([](LevelBuilder& level) { level.level(); }, volume_classes());
    havenrun::EventCapture events;
    Pass run(install);
    SkyInfo sky;
    read_bsp_model(run.pass);
    read_zones(run.pass, run.commands, sky);
    run.apply();
    EXPECT_FALSE(events.has("zones"));
    EXPECT_FALSE(run.world.contains_resource<world::zones::Zones>());
}

// A shop finds its teleporters by comparing URL with their Tag, and its doors by comparing Event
// with theirs. Both comparisons ignore case: TP1 matches tp1 and ShopDoor matches shopdoor.
// ShopVolume1 is left out as objective-only, while ShopVolume2 stays despite having no URL.
TEST(Shops, ShopsTeleportersAndTheirDoors)
{
    const LevelInstall install(
        [](LevelBuilder& level) {
            auto shop = level.properties();
            shop.add_string("URL", "TP1").add_name("Event", "ShopDoor").add_bool("bAlwaysEnabled", true);
            shop.add_vector("Location", 1, 2, 3).add_rotator("Rotation", 0, 99, 0);
            level.actor("ShopVolume", "ShopVolume0", shop);
            auto objective = level.properties();
            objective.add_bool("bObjectiveModeOnly", true);
            level.actor("ShopVolume", "ShopVolume1", objective);
            auto no_url = level.properties();
            level.actor("ShopVolume", "ShopVolume2", no_url);
            auto teleporter = level.properties();
            teleporter.add_name("Tag", "tp1");
            level.actor("BHTraderTeleporter", "BHTraderTeleporter0", teleporter);
            auto other = level.properties();
            other.add_name("Tag", "TP2");
            level.actor("Teleporter", "Teleporter0", other);
            auto door = level.properties();
            door.add_name("Tag", "ShopDoor");
            level.actor("BHTraderDoor", "BHTraderDoor0", door);
            // Shares the door's tag but is a plain Mover, so it is listed under not_simulated;
            // BHTraderDoor0 is not.
            auto mover = level.properties();
            mover.add_name("Tag", "shopdoor");
            level.actor("Mover", "Mover0", mover);
            level.level();
        },
        volume_classes());
    havenrun::EventCapture events;
    const auto set = pkg_assets::package_set::open(install.dir.path());
    const auto classes = pkg_assets::class_defaults::build_class_index(set);
    const game::trader::Shops shops = load_shops(classes, install.map);
    EXPECT_THAT(events.fields_of("shops_loaded"),
                ElementsAre("shops=2 teleporters=2 ShopVolume0(url=TP1 event=ShopDoor teleporters=1 "
                            "always_closed=false always_enabled=true brush_polys=0 not_simulated=[Mover0:Mover]) "
                            "ShopVolume2(url=\"\" event=\"\" teleporters=0 always_closed=false always_enabled=false "
                            "brush_polys=0 not_simulated=[])"));
    ASSERT_EQ(shops.shops.size(), 2u);
    // Holds indices into the loaded teleporter list, not names. Teleporter0 is counted in the
    // total of 2 but belongs to no shop.
    EXPECT_EQ(shops.shops[0].teleporters, std::vector<std::size_t>{0});
    // Location and yaw stay in the served game's units here, with no scaling or change of axes.
    EXPECT_EQ(shops.shops[0].location, glm::vec3(1, 2, 3));
    EXPECT_EQ(shops.shops[0].yaw, 99);
    // The generator starts from a fixed state, so a freshly loaded level begins the same sequence
    // each time.
    EXPECT_EQ(shops.rng, 0x9E3779B9u);
    EXPECT_FALSE(shops.selected);
}

} // namespace
} // namespace world::map

namespace world::map {
namespace {

TEST(GameplayStage, TheWaveGameAddsItsDataTheRestAlwaysLoads)
{
    const LevelInstall install(
        [](LevelBuilder& level) {
            auto info = level.properties();
            info.add_float("Brightness", 2.5f);
            level.actor("LevelInfo", "LevelInfo0", info);
            level.actor("Light", "Light0", level.properties());
            level.level();
        },
        volume_classes());
    // Each round gets its own capture and Pass, so resources and events from one mode can't
    // satisfy the checks of the other. Only the installed level is shared.
    for (const bool wave_game : {false, true}) {
        SCOPED_TRACE(wave_game);
        havenrun::EventCapture events;
        Pass run(install);
        read_gameplay_data(run.pass, run.commands, wave_game, 1);
        run.apply();
        EXPECT_EQ(run.world.contains_resource<game::waves::GameData>(), wave_game);
        EXPECT_TRUE(run.world.contains_resource<game::trader::Shops>());
        EXPECT_EQ(run.world.contains_resource<game::buy_menu::ShopCatalogue>(), wave_game);
        EXPECT_EQ(events.has("shop_catalogue"), wave_game) << "no catalogue lines outside the wave game";
        EXPECT_TRUE(events.has("shops_loaded"));
        EXPECT_EQ(run.world.resource<render::actor_light::MapLightList>().lights.size(), 1u);
        EXPECT_EQ(run.world.resource<render::light_effects::LevelBrightness>().value, 2.5f);
        EXPECT_TRUE(run.world.contains_resource<game::pickups::Pickups>());
        EXPECT_TRUE(run.world.contains_resource<world::nav::NavNetwork>());
        // Asserted rather than expected, because the next check indexes the first entry. The
        // elapsed seconds vary between runs, so that line is matched by pattern.
        ASSERT_EQ(events.count("class_defaults"), 1u);
        EXPECT_THAT(events.fields_of("class_defaults")[0], ::testing::MatchesRegex("seconds=[0-9]+\\.[0-9][0-9] "
                                                                                  "not_found=\\[.*\\]"));
    }
}

// Checks the receivers as they stand before any stage has filled them. The physics volume values
// equal those logged for a level without volumes, so both places have to change together.
TEST(SetupTypes, EmptyDefaultsOfTheReceivers)
{
    const world::physvol::PhysicsVolumes volumes;
    EXPECT_EQ(volumes.default_volume.name, "DefaultPhysicsVolume");
    EXPECT_EQ(volumes.default_volume.priority, -1000000);
    EXPECT_EQ(volumes.default_volume.gravity, glm::vec3(0, 0, -950));
    const world::spin::Spinners spinners;
    EXPECT_EQ(spinners.next_summary, 2.0f);
    EXPECT_EQ(world::cull_distance::CullDistance{}.distance, 0.0f);
    EXPECT_EQ(world::zones::ZoneRecord{}.name, "none");
    EXPECT_EQ(world::zones::ZoneRecord{}.fog_colour, (std::array<std::uint8_t, 4>{128, 128, 128, 128}));
}

// Names and counts are paired by position: A twice, an empty name skipped despite its 5, B zero
// times and C once give A, A, C. A name without a count adds nothing. The text form drops
// everything up to the last dot and removes _STANDARD only at the very end, so Boss_STANDARD_X
// keeps it.
TEST(SquadExpansion, PairsUpToTheShorterList)
{
    EXPECT_EQ(game::waves::expand_squad({"A", "", "B", "C"}, {2, 5, 0, 1}), (game::waves::Squad{"A", "A", "C"}));
    EXPECT_EQ(game::waves::expand_squad({"A"}, {}), game::waves::Squad{});
    EXPECT_EQ(game::waves::squad_text({"BHMod.ZedClot_STANDARD", "Bloat", "x.y.Boss_STANDARD_X"}),
              "ZedClot Bloat Boss_STANDARD_X");
}

} // namespace
} // namespace world::map

/*
 * Runs the map load and checks what it leaves behind: resources, messages and logged reports.
 * Apart from the spawn point choice, the tests install a synthetic level built with LevelBuilder.
 * The LoadMap tests drive a whole app in which MapPlugin loads the requested map during update.
 * The later tests call read_actors, hand_over_map_features and choose_spawn_point on their own,
 * with inputs filled in by hand. An EventCapture must be created before the step it observes.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>

#include "core/app.hpp"
#include "base/event_log.hpp"
#include "pkg_assets_testing/level_fixture.hpp"
#include "render/gpu/components.hpp"
#include "render/projector.hpp"
#include "world/door.hpp"
#include "world/map.hpp"
#include "world/map/load.hpp"
#include "world/map/loaded_level.hpp"
#include "world/map_change.hpp"

namespace world::map {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;
using pkg_assets::testing::LevelBuilder;
using pkg_assets::testing::LevelInstall;

// A headless app with the map plugin whose first map is `map` of `root`.
struct MapApp {
    core::App app;
    std::uint64_t read = 0;

    MapApp(const std::filesystem::path& root, std::string map)
    {
        app.insert_resource(MapRequest{root, std::move(map)});
        app.add_plugins(MapPlugin{});
        app.update();
    }
    core::World& world() { return app.world(); }
    // Returns the messages written since the previous call and then moves the mark to the current
    // total, so a message is returned once. A test that wants the result of a second load alone
    // must call this between the two loads.
    std::vector<world::map_change::MapLoaded> loaded()
    {
        std::vector<world::map_change::MapLoaded> out;
        for (const auto& m : app.world().messages<world::map_change::MapLoaded>()->since(read))
            out.push_back(m);
        read = app.world().messages<world::map_change::MapLoaded>()->total();
        return out;
    }
};

// Four actors plus the level object give the five exports the tests expect. The first start is
// disabled and still supplies the camera. The second omits bEnabled and reads as enabled, and its
// event makes player_start_events 1.
void farm_level(LevelBuilder& level)
{
    auto info = level.properties();
    info.add_string("Title", "The Farm");
    level.actor("LevelInfo", "LevelInfo0", info);
    auto start = level.properties();
    start.add_vector("Location", 100, 200, 50).add_rotator("Rotation", 0, 0, 0).add_bool("bEnabled", false);
    level.actor("PlayerStart", "PlayerStart0", start);
    auto second = level.properties();
    second.add_vector("Location", -10, 0, 0).add_rotator("Rotation", 0, 16384, 0).add_name("Event", "GoGo");
    level.actor("PlayerStart", "PlayerStart1", second);
    auto trigger = level.properties();
    trigger.add_name("Event", "OpenDoor");
    level.actor("BHUseTrigger", "BHUseTrigger0", trigger);
    level.level();
}

TEST(LoadMap, LoadsASyntheticMapThroughTheMapChange)
{
    const LevelInstall install(farm_level);
    havenrun::EventCapture events;
    MapApp app(install.dir.path(), "Test");

    // Matched by prefix because the load time in seconds varies. The camera comes from the start
    // at (100, 200, 50): a scale of 1/50 turns 200 into x 4 and 100 into z -2, and height 50
    // becomes 1 plus 0.6, or 1.6.
    ASSERT_THAT(events.fields_of("map_loaded"),
                ElementsAre(StartsWith("map=Test title=\"The Farm\" packages_loaded=2 missing_packages=[] "
                                       "camera_start=[4, 1.6, -2] camera_forward=[0, 0, -1] seconds=")));
    EXPECT_THAT(events.fields_of("level_actors"),
                ElementsAre("actors=4 exports=5 dropped=0 dropped_classes=[] bsp_model=None"));
    EXPECT_THAT(events.fields_of("map_features"),
                ElementsAre("simulated=[BHUseTrigger:1] not_simulated=[] physics_volume_overrides=0 [] "
                            "event_driven_movers=0 [] player_start_events=1"));
    EXPECT_THAT(events.fields_of("textures_loaded"),
                ElementsAre("uploaded=0 compressed=0 bc_supported=false failed=0 megabytes=0.0 materials=0 "
                            "materials_without_texture=0 anisotropy=8 modulate_materials=0 additive_materials=0 "
                            "bsp_modulate_polys=0 bsp_additive_polys=0 env_materials=0 bsp_env_polys=0"));
    EXPECT_THAT(events.fields_of("uv_anims"), ElementsAre("materials=0 drawn_materials=0"));
    EXPECT_FALSE(events.has("map_load_failed"));
    EXPECT_TRUE(events.has("map_lifecycle_loaded"));

    core::World& world = app.world();
    const SpawnPoint& spawn = world.resource<SpawnPoint>();
    EXPECT_NEAR(spawn.position.y, 1.6f, 1e-6f);
    EXPECT_EQ(world.resource<LevelTitle>().title, "The Farm");
    EXPECT_THAT(world.resource<PlayerStarts>().starts,
                ElementsAre(PlayerStartEntry{{100, 200, 50}, 0, false, true},
                            PlayerStartEntry{{-10, 0, 0}, 16384, true, true}));
    ASSERT_EQ(world.resource<world::door::DoorSetup>().use_triggers.size(), 1u);
    EXPECT_EQ(world.resource<world::door::DoorSetup>().use_triggers[0].event, "OpenDoor");
    EXPECT_TRUE(world.resource<world::door::DoorSetup>().movers.empty());
    EXPECT_TRUE(world.contains_resource<render::projectors::MapProjectors>());
    const auto& ambient = world.resource<render::gpu::AmbientLight>();
    EXPECT_EQ(ambient.brightness, 600.0f);
    EXPECT_FALSE(ambient.affects_lightmapped_meshes);
    std::size_t suns = 0;
    for (core::Entity entity : world.all_entities())
        if (const auto* sun = world.get<render::gpu::DirectionalLight>(entity)) {
            ++suns;
            EXPECT_EQ(sun->illuminance, 4000.0f);
            EXPECT_TRUE(world.has<world::map_change::MapScoped>(entity));
            // The light shines along its local negative z axis, so rotating that vector gives its
            // direction. A y of -1/sqrt(1.25), about -0.894, belongs to a normalised vector that
            // drops 1 for every 0.5 it moves sideways.
            const glm::vec3 shines = world.get<core::Transform>(entity)->rotation * glm::vec3(0, 0, -1);
            EXPECT_NEAR(shines.y, -1.0f / std::sqrt(1.25f), 1e-5f);
        }
    EXPECT_EQ(suns, 1u);
    const auto loaded = app.loaded();
    ASSERT_EQ(loaded.size(), 1u);
    EXPECT_FALSE(loaded[0].failure);
}

TEST(LoadMap, UnreadableMapsLeaveAFailedLoad)
{
    const LevelInstall install(farm_level);
    std::filesystem::create_directories(install.dir.path() / "Maps");
    // The temporary stream closes at the end of the statement, so the file is written out before
    // the app reads it.
    std::ofstream(install.dir.path() / "Maps" / "Broken.rom") << "not a package";
    struct Case {
        const char* name;
        std::string map;
        std::string error_start;
    };
    // The maps fail for different reasons: no file to open, a file whose bytes do not parse, and a
    // name refused for itself. The last would lead back into Maps, yet its error quotes the name
    // and is no I/O error. Quotes inside the error text are escaped in the log line.
    const Case cases[] = {
        {"missing file", "Nowhere", "map=Nowhere error=\"I/O error: "},
        {"not a package", "Broken", "map=Broken error=\"at byte "},
        {"name reaching another folder", "../Maps/Test", "map=../Maps/Test error=\"map name \\\"../Maps/Test\\\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        havenrun::EventCapture events;
        MapApp app(install.dir.path(), c.map);
        EXPECT_THAT(events.fields_of("map_error"), ElementsAre(StartsWith(c.error_start)));
        EXPECT_FALSE(events.has("map_loaded"));
        EXPECT_FALSE(events.has("map_lifecycle_loaded"));
        EXPECT_THAT(events.fields_of("map_load_failed"), ElementsAre(StartsWith("map=" + c.map + " load=1 ")));
        const auto loaded = app.loaded();
        ASSERT_EQ(loaded.size(), 1u);
        ASSERT_TRUE(loaded[0].failure);
        EXPECT_FALSE(app.world().contains_resource<LevelTitle>());
        // A failed load still leaves a SpawnPoint, with a zero forward vector, whereas LevelTitle
        // is absent. Code that uses forward as a direction has to allow for that.
        EXPECT_EQ(app.world().resource<SpawnPoint>().forward, glm::vec3(0.0f));
    }
}

TEST(LoadMap, ALaterGoodMapClearsTheFailedLoad)
{
    const LevelInstall install(farm_level);
    std::ofstream(install.dir.path() / "Maps" / "Broken.rom") << "not a package";
    havenrun::EventCapture events;
    MapApp app(install.dir.path(), "Broken");
    const auto failed = app.loaded();
    // The change is just a message until the next update acts on it. The failed result was taken
    // out beforehand, so the second list holds the good load alone.
    app.world().write_message(world::map_change::ChangeMap{"Test"});
    app.app.update();
    const auto loaded = app.loaded();
    ASSERT_EQ(failed.size(), 1u);
    EXPECT_TRUE(failed[0].failure);
    ASSERT_EQ(loaded.size(), 1u);
    EXPECT_FALSE(loaded[0].failure);
    EXPECT_EQ(events.count("map_loaded"), 1u);
}

// What the spawners after the load see of the pass's packages.
struct SeenAfterLoad {
    bool handed_over = false;
    std::size_t level_exports = 0;
    // True if the class index points at the package set stored beside it in the same LevelRead.
    // Copying or moving the set without pointing the index at the new place would break this.
    bool index_over_its_set = false;
    std::size_t packages_loaded = 0;
};

void look_at_loaded_level(std::optional<core::Res<LoadedLevel>> level, core::ResMut<SeenAfterLoad> seen)
{
    // LoadedLevel is optional so that the system can run when no load left one. Returning early
    // keeps the defaults, which the test reads as nothing handed over.
    if (!level || !(*level)->read)
        return;
    const LevelRead& read = *(*level)->read;
    *seen = {true, read.level ? read.level->exports.size() : 0, read.classes.set == &read.set,
             pkg_assets::package_set::loaded_count(read.set)};
}

TEST(LoadMap, ThePassHandsItsPackagesToTheSpawnersAfterItOnly)
{
    const LevelInstall install(farm_level);
    core::App app;
    app.insert_resource(MapRequest{install.dir.path(), "Test"});
    app.init_resource<SeenAfterLoad>();
    app.add_plugins(MapPlugin{});
    app.add_systems(world::map_change::PostMapLoad, look_at_loaded_level);
    app.update();
    const SeenAfterLoad& seen = app.world().resource<SeenAfterLoad>();
    EXPECT_TRUE(seen.handed_over);
    EXPECT_EQ(seen.level_exports, 5u);
    EXPECT_TRUE(seen.index_over_its_set);
    EXPECT_EQ(seen.packages_loaded, 2u);
    EXPECT_FALSE(app.world().contains_resource<LoadedLevel>()) << "dropped once the spawners have run";

    std::ofstream(install.dir.path() / "Maps" / "Broken.rom") << "not a package";
    // Reset first, because the values of the good load would otherwise remain and look like a
    // handover from the failed one.
    app.world().resource_mut<SeenAfterLoad>() = {};
    app.world().write_message(world::map_change::ChangeMap{"Broken"});
    app.update();
    EXPECT_FALSE(app.world().resource<SeenAfterLoad>().handed_over) << "a failed load hands nothing over";
}

// Dropped means an object of a listed class that exists as an export but is not among the level's
// actors. Two StaticMeshActors and one Light qualify, while Brush0 is left out of the count. Two
// actors, four objects and the level object make seven exports.
TEST(LevelActors, DroppedObjectsOfListedClasses)
{
    const LevelInstall install([](LevelBuilder& level) {
        level.actor("Light", "Light0", level.properties());
        level.actor("StaticMeshActor", "StaticMeshActor0", level.properties());
        level.object("StaticMeshActor", "StaticMeshActor1", level.properties());
        level.object("StaticMeshActor", "StaticMeshActor2", level.properties());
        level.object("Light", "Light1", level.properties());
        level.object("Brush", "Brush0", level.properties());
        level.level();
    });
    LoadPass pass;
    pass.level = install.map;
    pass.classes = install.classes;
    havenrun::EventCapture events;
    read_actors(pass);
    EXPECT_THAT(events.fields_of("level_actors"),
                ElementsAre("actors=2 exports=7 dropped=3 dropped_classes=[Light:1 StaticMeshActor:2] "
                            "bsp_model=None"));
}

// Mover0 and BHDoorMover0 share TriggerToggle, but Mover0 alone is listed as event driven; Mover1
// has another state. PhysicsVolume0 sets ZoneVelocity and counts as an override, while
// PhysicsVolume1 does not. A start whose event is None is not counted. The actor of lower-case
// class mover appears in neither census list, so Mover stays at 2.
TEST(MapFeatures, CensusOverridesMoversAndStartEvents)
{
    const LevelInstall install([](LevelBuilder& level) {
        auto zone_velocity = level.properties();
        zone_velocity.add_vector("ZoneVelocity", 100, 0, 0);
        level.actor("PhysicsVolume", "PhysicsVolume0", zone_velocity);
        level.actor("PhysicsVolume", "PhysicsVolume1", level.properties());
        auto toggle = level.properties();
        toggle.add_name("InitialState", "TriggerToggle");
        level.actor("Mover", "Mover0", toggle);
        auto bump = level.properties();
        bump.add_name("InitialState", "BumpOpenTimed");
        level.actor("Mover", "Mover1", bump);
        auto door = level.properties();
        door.add_name("InitialState", "TriggerToggle");
        level.actor("BHDoorMover", "BHDoorMover0", door);
        auto none_event = level.properties();
        none_event.add_name("Event", "None");
        level.actor("PlayerStart", "PlayerStart0", none_event);
        level.actor("mover", "mover2", level.properties());
        level.level();
    });
    LoadPass pass;
    pass.level = install.map;
    pass.classes = install.classes;
    havenrun::EventCapture events;
    read_actors(pass);
    core::World world;
    core::Commands commands(world);
    world::door::DoorSetup doors;
    hand_over_map_features(pass, commands, &doors);
    EXPECT_THAT(events.fields_of("map_features"),
                ElementsAre("simulated=[BHDoorMover:1 Mover:2] not_simulated=[PhysicsVolume:2] "
                            "physics_volume_overrides=1 [PhysicsVolume0:ZoneVelocity=(100,0,0)] "
                            "event_driven_movers=1 [Mover0:TriggerToggle] player_start_events=0"));
}

TEST(SpawnPointChoice, StartThenBoundsThenOrigin)
{
    pkg_assets::level::PlayerStartActor start;
    start.location = {100, 200, 50};
    start.rotation.yaw = 16384;
    // Yaw 16384 is a quarter of the 65536 units in a full turn, so forward swings from (0, 0, -1)
    // to positive x.
    const SpawnPoint from_start = choose_spawn_point(std::span(&start, 1), std::nullopt);
    EXPECT_NEAR(from_start.position.x, 4.0f, 1e-6f);
    EXPECT_NEAR(from_start.position.y, 1.6f, 1e-6f);
    EXPECT_NEAR(from_start.position.z, -2.0f, 1e-6f);
    EXPECT_NEAR(from_start.forward.x, 1.0f, 1e-6f);
    EXPECT_NEAR(from_start.forward.z, 0.0f, 1e-6f);

    // Without a start the middle of the bounds is used unscaled: (0, 0, 0) to (2, 4, 6) gives (1,
    // 2, 3).
    const SpawnPoint from_bounds = choose_spawn_point({}, std::pair{glm::vec3(0, 0, 0), glm::vec3(2, 4, 6)});
    EXPECT_EQ(from_bounds.position, glm::vec3(1, 2, 3));
    EXPECT_EQ(from_bounds.forward, glm::vec3(0, 0, -1));

    // These bounds have no width in x, so they are passed over and the origin is used.
    const SpawnPoint flat = choose_spawn_point({}, std::pair{glm::vec3(1, 0, 0), glm::vec3(1, 4, 6)});
    EXPECT_EQ(flat.position, glm::vec3(0));
    EXPECT_EQ(flat.forward, glm::vec3(0, 0, -1));
}

} // namespace
} // namespace world::map

/*
 * Drives MapChangePlugin frame by frame in a core::App and checks what a map change does to
 * entities, resources, messages and the event log. The fixture loads a first map in frame 0; a
 * test then writes a ChangeMap message and runs another frame, in which the change is applied or
 * refused. An accepted change clears the old map, resets or removes registered resources, runs the
 * MapLoad and PostMapLoad systems and tags what the load left untagged. Stub systems added before
 * the first frame play the level loader.
 */
#include "world/map_change.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>

#include "engine/camera.hpp"
#include "base/event_log.hpp"

namespace world::map_change {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;
using world::map::MapRequest;

// An install folder holding empty map files.
class TempInstall {
public:
    explicit TempInstall(std::initializer_list<const char*> maps)
    {
        // Shared by all instances in the process; together with the process id it gives each one a
        // folder of its own.
        static std::atomic<int> counter{0};
        root_ = std::filesystem::temp_directory_path() /
                fmt::format("havenrun-map-change-{}-{}", ::getpid(), counter++);
        std::filesystem::create_directories(root_ / "Maps");
        for (const char* map : maps)
            std::ofstream(root_ / "Maps" / map).put('\0');
        // A directory named like a map file, for the case that a mere test for existence would
        // accept.
        std::filesystem::create_directories(root_ / "Maps" / "Folder.rom");
    }
    ~TempInstall() { std::filesystem::remove_all(root_); }
    const std::filesystem::path& root() const { return root_; }

private:
    std::filesystem::path root_;
};

// Per-map resources of a pretend subsystem.
struct Counter {
    // The default differs from the 1 inserted at start-up and the 42 set later, so a reset to the
    // default can be told from a return to the first value.
    int value = 7;
};
struct Doomed {
    int value = 1;
};
// Not registered for the unload, so a change leaves it in place; a stub system also uses it to
// carry a value out of the load.
struct Survivor {
    int value = 1;
};

struct LoadLog {
    std::vector<std::string> loaded; // MapRequest.map seen by each MapLoad run
};

void spawn_for_map(core::World& world)
{
    world.resource_mut<LoadLog>().loaded.push_back(world.resource<MapRequest>().map);
}

// Members are destroyed in reverse order, so the app goes first and its install folder last. The
// capture exists before the app and therefore also holds the start-up events.
class MapChangeTest : public ::testing::Test {
protected:
    MapChangeTest() : install_({"A.rom", "B.rom"}) {}

    // A headless app whose first map is `first`; `extra` adds the stub systems of a test.
    void start(std::string first = "A", const std::function<void(core::App&)>& extra = {})
    {
        app_.insert_resource(MapRequest{install_.root(), std::move(first)});
        app_.init_resource<LoadLog>();
        app_.add_plugins(MapChangePlugin{});
        app_.add_systems(MapLoad, spawn_for_map);
        if (extra)
            extra(app_);
        // Runs frame 0 with the first load. What extra registers must be in place by now to take
        // part in it, and the next update is frame 1.
        app_.update();
    }
    // Just queues the message; the change waits for the next update.
    void request(std::string map) { app_.world().write_message(ChangeMap{std::move(map)}); }
    // Frames run until the change written now has been applied.
    void change_to(std::string map)
    {
        request(std::move(map));
        app_.update();
    }
    const MapEpoch& epoch() { return app_.world().resource<MapEpoch>(); }
    // Returns the messages written since the previous call as name#load and moves read_ forward,
    // so a call whose result is ignored discards what came before.
    std::vector<std::string> loaded_messages()
    {
        std::vector<std::string> names;
        for (const MapLoaded& m : app_.world().messages<MapLoaded>()->since(read_))
            names.push_back(fmt::format("{}#{}", m.map, m.load));
        read_ = app_.world().messages<MapLoaded>()->total();
        return names;
    }

    TempInstall install_;
    havenrun::EventCapture events_;
    core::App app_;
    std::uint64_t read_ = 0;
};

TEST_F(MapChangeTest, FirstMapLoadsAtStartupWithoutFileTestOrUnload)
{
    // No such file exists, yet the first load goes ahead, because the file test applies to later
    // requests.
    start("Missing.rom");
    EXPECT_THAT(events_.fields_of("map_change"), ElementsAre("from=none to=Missing frame=0"));
    EXPECT_FALSE(events_.has("map_unload"));
    EXPECT_FALSE(events_.has("map_change_refused"));
    ASSERT_EQ(events_.count("map_lifecycle_loaded"), 1u);
    EXPECT_THAT(events_.fields_of("map_lifecycle_loaded")[0], StartsWith("map=Missing load=1 seconds="));
    EXPECT_THAT(events_.fields_of("map_lifecycle_loaded")[0],
                HasSubstr(" doors=none trader_doors=none triggers=none"));
    // Load numbers start at 1; the second value is the frame of the load.
    EXPECT_EQ(epoch(), (MapEpoch{1, 0}));
    EXPECT_EQ(app_.world().resource<MapRequest>().map, "Missing");
    EXPECT_THAT(loaded_messages(), ElementsAre("Missing#1"));
    EXPECT_THAT(app_.world().resource<LoadLog>().loaded, ElementsAre("Missing"));
}

TEST_F(MapChangeTest, RequestsAreAppliedAtTheStartOfTheNextFrame)
{
    struct Case {
        const char* name;
        std::vector<std::string> requests;
        std::vector<std::string> want_changes;  // fields of map_change
        std::vector<std::string> want_refused;  // fields of map_change_refused
        std::vector<std::string> want_loaded;   // MapLoaded messages
        MapEpoch want_epoch;
        std::string want_map;
    };
    // start() leaves load 1 in frame 0; an accepted request gives load 2 in frame 1, a refused one
    // changes neither. When A and B are both asked for, A gets no load and no refusal. The request
    // b finds B.rom but keeps its own spelling as the map name. ../Maps/B would lead to an
    // existing file and is still refused.
    const Case cases[] = {
        {"two requests in one frame load only the newest", {"A", "B"},
         {"from=A to=B frame=1"}, {}, {"B#2"}, {2, 1}, "B"},
        {".rom is dropped from the name", {"B.rom"}, {"from=A to=B frame=1"}, {}, {"B#2"}, {2, 1}, "B"},
        {"the loaded map reloads", {"A"}, {"from=A to=A frame=1"}, {}, {"A#2"}, {2, 1}, "A"},
        {"a missing map is refused and changes nothing", {"Nope"}, {},
         {"map=Nope reason=no_such_map current=A"}, {}, {1, 0}, "A"},
        {"an empty name is refused", {""}, {}, {"map=\"\" reason=no_such_map current=A"}, {}, {1, 0}, "A"},
        {"an upper-case extension stays in the name", {"B.ROM"}, {},
         {"map=B.ROM reason=no_such_map current=A"}, {}, {1, 0}, "A"},
        {"the file test ignores letter case", {"b"}, {"from=A to=b frame=1"}, {}, {"b#2"}, {2, 1}, "b"},
        {"a folder is no map file", {"Folder"}, {}, {"map=Folder reason=no_such_map current=A"}, {}, {1, 0}, "A"},
        {"a name reaching into another folder is refused", {"../Maps/B"}, {},
         {"map=../Maps/B reason=no_such_map current=A"}, {}, {1, 0}, "A"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        core::App fresh;
        // Frame and load numbers must begin again for each case. The used app ends up in fresh and
        // is destroyed at the end of the iteration.
        std::swap(app_, fresh);
        // The new app counts its messages from zero, so the old read position no longer fits.
        read_ = 0;
        start();
        // Discards the start-up message A#1. With the event log cleared as well, the checks below
        // see just the effect of the requests.
        loaded_messages();
        events_.clear();
        for (const std::string& map : c.requests)
            request(map);
        app_.update();
        EXPECT_EQ(events_.fields_of("map_change"), c.want_changes);
        EXPECT_EQ(events_.fields_of("map_change_refused"), c.want_refused);
        EXPECT_EQ(loaded_messages(), c.want_loaded);
        EXPECT_EQ(epoch(), c.want_epoch);
        EXPECT_EQ(app_.world().resource<MapRequest>().map, c.want_map);
    }
}

// The load is handed the file the change tested, whatever the letter case of the request.
TEST_F(MapChangeTest, TheLoadOpensTheFileTheChangeFound)
{
    std::vector<std::filesystem::path> opened;
    // The path is asked for inside MapLoad, as a loader would do it. The names a and b.rom must
    // come out as the files on disk, A.rom and B.rom.
    start("a", [&opened](core::App& app) {
        app.add_systems(MapLoad, [&opened](core::Res<MapRequest> request) { opened.push_back(map::map_file(*request)); });
    });
    change_to("b.rom");
    EXPECT_EQ(opened, (std::vector<std::filesystem::path>{install_.root() / "Maps" / "A.rom",
                                                          install_.root() / "Maps" / "B.rom"}));
    // The path follows the file on disk, while the name keeps the spelling of the request without
    // its ending.
    EXPECT_EQ(app_.world().resource<MapRequest>().map, "b");
}

TEST_F(MapChangeTest, RefusedRequestIsConsumedAndALaterOneWorks)
{
    start();
    // Tagged by hand, so it counts as part of the map: it has to survive the refusal and go with
    // the accepted change.
    const core::Entity scoped = app_.world().spawn(MapScoped{});
    change_to("Nope");
    EXPECT_TRUE(app_.world().is_alive(scoped));
    EXPECT_FALSE(events_.has("map_unload"));
    // An extra frame shows that the refused message is not handled a second time.
    app_.update();
    EXPECT_EQ(events_.count("map_change_refused"), 1u);
    change_to("B");
    EXPECT_FALSE(app_.world().is_alive(scoped));
    // Frame 0 is the start-up, 1 the refusal, 2 the idle frame and 3 the change. The refusal used
    // up no load number.
    EXPECT_EQ(epoch(), (MapEpoch{2, 3}));
}

TEST_F(MapChangeTest, NoRequestChangesNothing)
{
    start();
    events_.clear();
    app_.update();
    app_.update();
    EXPECT_TRUE(events_.lines().empty());
    EXPECT_EQ(epoch(), (MapEpoch{1, 0}));
    // The test wrote no ChangeMap itself, so the 1 stems from start-up, and idle frames must not
    // move the cursor.
    EXPECT_EQ(app_.world().resource<ChangeCursor>().seen, 1u);
}

TEST_F(MapChangeTest, PerMapResourcesAreResetOrRemovedAtUnloadOnly)
{
    start("A", [](core::App& app) {
        app.insert_resource(Counter{1}).insert_resource(Doomed{}).insert_resource(Survivor{5});
        reset_on_map_unload<Counter>(app);
        remove_on_map_unload<Doomed>(app);
        // Registered but never created: a reset creates it, a removal does nothing.
        struct Fresh { int value = 3; };
        reset_on_map_unload<Fresh>(app);
        struct Absent {};
        remove_on_map_unload<Absent>(app);
        // Fresh does not exist in the first load, so Survivor keeps its 5. In the second load it
        // receives the 3 from Fresh, which proves that the reset ran before MapLoad.
        app.add_systems(MapLoad, [](core::World& world) {
            if (world.contains_resource<Fresh>())
                world.resource_mut<Survivor>().value = world.resource<Fresh>().value;
        });
    });
    core::World& world = app_.world();
    // The first load runs no unload.
    EXPECT_EQ(world.resource<Counter>().value, 1);
    EXPECT_TRUE(world.contains_resource<Doomed>());
    EXPECT_EQ(world.resource<Survivor>().value, 5);

    world.resource_mut<Counter>().value = 42;
    change_to("B");
    // Back to the default 7, not to the 1 that was inserted at start-up.
    EXPECT_EQ(world.resource<Counter>().value, 7);
    EXPECT_FALSE(world.contains_resource<Doomed>());
    EXPECT_EQ(world.resource<Survivor>().value, 3);
}

// What a pretend level loader spawns.
void spawn_level_content(core::Commands commands)
{
    // Door0 and DoorKnob are tagged at spawn. The sweep adds the untagged roots Mover0, Emitter3
    // and Crate, which makes five; DoorPanel and CrateLid stay untagged and depend on their
    // parents.
    const core::Entity door = commands.spawn(MapScoped{}, core::Name{"Door0"}).id();
    commands.spawn(core::Name{"DoorPanel"}).set_parent(door);     // untagged, dies with its parent
    commands.spawn(MapScoped{}, core::Name{"DoorKnob"}).set_parent(door); // tagged child
    commands.spawn(core::Name{"Mover0"});                          // untagged orphan
    commands.spawn(core::Name{"Emitter3"});                        // untagged orphan
    // An untagged parent whose child holds the lower id: the child goes with it.
    const core::Entity lid = commands.spawn(core::Name{"CrateLid"}).id();
    commands.spawn(core::Name{"Crate"}).add_child(lid);
}

TEST_F(MapChangeTest, SweepTagsWhatTheLoadLeftUntaggedExceptTheMainCamera)
{
    core::Entity camera;
    core::Entity weapon;
    start("A", [&](core::App& app) {
        app.add_systems(MapLoad, spawn_level_content);
        // The camera and what hangs below it outlive every map, even when a load creates them.
        app.add_systems(PostMapLoad, [&](core::World& world) {
            // PostMapLoad runs again for the second map, when the first camera is still there and
            // must not be doubled.
            if (world.is_alive(camera))
                return;
            camera = world.spawn(engine::camera::FlyCamera{});
            weapon = world.spawn(core::Name{"WeaponModel"});
            world.set_parent(weapon, camera);
        });
    });
    core::World& world = app_.world();
    EXPECT_THAT(events_.fields_of("map_load_untagged"), ElementsAre("count=3 first=[Crate | Emitter3 | Mover0]"));
    EXPECT_FALSE(world.has<MapScoped>(camera));
    EXPECT_FALSE(world.has<MapScoped>(weapon));
    EXPECT_THAT(events_.fields_of("map_lifecycle_loaded")[0], HasSubstr(" map_scoped=5 "));

    // Spawned between two loads, so it belongs to neither: the sweep covers what a load creates,
    // not whatever is untagged in the world.
    const core::Entity before_change = world.spawn(core::Name{"NotOfTheMap"});
    change_to("B");
    // Door0 (with DoorPanel and DoorKnob), Mover0, Emitter3 and Crate (with CrateLid):
    // the knob is counted as tagged but went with its parent.
    ASSERT_EQ(events_.count("map_unload"), 1u);
    EXPECT_THAT(events_.fields_of("map_unload")[0], StartsWith("map=A despawned=4 tagged=5 seconds="));
    // The report is taken after the despawn, hence no tagged entity is left to count.
    EXPECT_THAT(events_.fields_of("map_unload")[0], HasSubstr(" map_scoped=0 "));
    EXPECT_TRUE(world.is_alive(camera));
    EXPECT_TRUE(world.is_alive(weapon));
    EXPECT_TRUE(world.is_alive(before_change));
    EXPECT_FALSE(world.has<MapScoped>(before_change));
    // The second load reuses the ids of the first in another order: same result.
    EXPECT_THAT(events_.fields_of("map_load_untagged"),
                ElementsAre("count=3 first=[Crate | Emitter3 | Mover0]", "count=3 first=[Crate | Emitter3 | Mover0]"));
}

TEST_F(MapChangeTest, UntaggedListShowsTwelveLabelsAndIdsForNamelessEntities)
{
    std::vector<core::Entity> nameless;
    start("A", [&](core::App& app) {
        app.add_systems(MapLoad, [&](core::World& world) {
            // Fourteen lights and one nameless entity make 15. The twelve shown are the id and
            // Light00 to Light10, so Light11 to Light13 are cut.
            for (int i = 0; i < 14; ++i)
                world.spawn(core::Name{fmt::format("Light{:02}", i)});
            // An empty name is treated like a missing one: the printed entity id takes its place
            // in the list.
            nameless.push_back(world.spawn(core::Name{""}));
        });
    });
    ASSERT_EQ(events_.count("map_load_untagged"), 1u);
    // Digits sort before letters, so the printed id comes first.
    EXPECT_EQ(events_.fields_of("map_load_untagged")[0],
              fmt::format("count=15 first=[{} | Light00 | Light01 | Light02 | Light03 | Light04 | Light05 | "
                          "Light06 | Light07 | Light08 | Light09 | Light10]",
                          nameless.at(0)));
}

TEST_F(MapChangeTest, RequestWrittenDuringAChangeWaitsForTheNextFrame)
{
    start("A", [](core::App& app) {
        app.add_systems(PostMapLoad, [](core::World& world, core::Local<bool> asked) {
            // Load 2 is the change to B, so the request is written while that change is still
            // running. The Local keeps its value between runs and limits the system to one
            // request.
            if (world.resource<MapEpoch>().load == 2 && !*asked) {
                *asked = true;
                world.write_message(ChangeMap{"A"});
            }
        });
    });
    change_to("B");
    EXPECT_THAT(events_.fields_of("map_change"), ElementsAre("from=none to=A frame=0", "from=A to=B frame=1"));
    app_.update();
    EXPECT_THAT(events_.fields_of("map_change"),
                ElementsAre("from=none to=A frame=0", "from=A to=B frame=1", "from=B to=A frame=2"));
    // Load 3 in frame 2: the request was neither lost nor applied within frame 1.
    EXPECT_EQ(epoch(), (MapEpoch{3, 2}));
}

struct Doors {
    std::vector<int> doors{1, 2, 3};
};
// Needs no content, since the test looks at how many assets the store holds.
struct Mesh {};

TEST_F(MapChangeTest, ReportsReadTheRegisteredSources)
{
    // Declared outside the lambda so that this handle keeps its mesh alive through the change to
    // B.
    core::Handle<Mesh> kept;
    start("A", [&](core::App& app) {
        app.insert_resource(Doors{});
        // The getter turns the resource into a number, here 3; counts without a registered source
        // print none.
        report_level_count<Doors>(app, LevelCount::doors, [](const Doors& d) { return d.doors.size(); });
        app.init_resource<core::Assets<Mesh>>();
        report_asset_store<Mesh>(app, AssetStore::meshes);
        // GPU sizes are in bytes, so 5 << 20 prints as 5 MB. The sound bank figure counts units of
        // four bytes, so 1 << 20 of them print as 4 MB.
        report_gpu_memory(app, [](const core::World&) { return GpuMemory{5u << 20, 9u << 20, 12, 3}; });
        report_sound_bank(app, [](const core::World&) { return SoundBankMemory{3, 1u << 20, 2}; });
        auto& meshes = app.world().resource_mut<core::Assets<Mesh>>();
        kept = meshes.add(Mesh{});
        meshes.add(Mesh{}); // its handle is dropped at once
    });
    const std::string loaded = events_.fields_of("map_lifecycle_loaded").at(0);
    EXPECT_THAT(loaded, HasSubstr(" heap_used_mb=? heap_free_mb=? gpu_used_mb=5 gpu_reserved_mb=9 gpu_allocations=12 gpu_blocks=3 "
                                  "sound_bank=3 sound_bank_mb=4 sound_packages=2 entities="));
    // The mesh without a handle still counts here: it leaves the store during the unload, not at
    // the moment its handle goes.
    EXPECT_THAT(loaded, HasSubstr(" meshes=2 images=0 "));
    EXPECT_THAT(loaded, HasSubstr(" doors=3 trader_doors=none "));
    EXPECT_THAT(loaded, StartsWith("map=A load=1 seconds="));

    change_to("B");
    // The unload frees the mesh nobody holds before the report.
    EXPECT_THAT(events_.fields_of("map_unload").at(0), HasSubstr(" meshes=1 images=0 "));
}

TEST(MemoryReport, StartsWithTheResidentMemoryOrAQuestionMark)
{
    core::App app;
    // No plugin and no registered source: a bare world must still give a full report, with
    // question marks and zeros for what is unknown or absent.
    app.world().spawn(MapScoped{});
    app.world().spawn();
    const std::string report = memory_report(app.world());
    EXPECT_THAT(report, StartsWith("rss_mb="));
    EXPECT_THAT(report, HasSubstr(" heap_used_mb=? heap_free_mb=? gpu_used_mb=?  entities=2 map_scoped=1 meshes=0 "));
    // Where the platform offers this file, resident and anonymous memory have to be numbers, while
    // swap may be a question mark. Elsewhere one question mark replaces all three.
    if (std::filesystem::exists("/proc/self/status"))
        EXPECT_THAT(report,
                    ::testing::ContainsRegex("^rss_mb=[0-9]+ swap_mb=([0-9]+|\\?) anon_mb=[0-9]+ heap_used_mb"));
    else
        EXPECT_THAT(report, StartsWith("rss_mb=? heap_used_mb=?"));
}

} // namespace
} // namespace world::map_change

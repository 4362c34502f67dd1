// The sample map's zones, fog volume, zombie volume and cull distances:
// headless through the real map load, and in the real program.
#include "program_run.hpp"
#include "sample_install.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/app.hpp"
#include "core/time.hpp"
#include "game/waves.hpp"
#include "base/args.hpp"
#include "base/event_log.hpp"
#include "pkg_assets_testing/install_writer.hpp"
#include "support/name_decoration.hpp"
#include "world/cull_distance.hpp"
#include "world/map.hpp"
#include "world/zones.hpp"

namespace havenrun::sample {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

// Served-game eye points: the room, the corridor's near half, the fog volume
// in its far half, and far east of the room.
constexpr glm::vec3 IN_THE_ROOM{-256.0f, 0.0f, 100.0f};
// The corridor lies at falling x, away from the room. This point and the next share zone 3, but
// only the next is also inside the fog volume.
constexpr glm::vec3 IN_THE_CORRIDOR{-768.0f, 0.0f, 100.0f};
constexpr glm::vec3 IN_THE_FOG_VOLUME{-1150.0f, 0.0f, 100.0f};
constexpr glm::vec3 FAR_EAST{6000.0f, 0.0f, 100.0f};

// Builds a windowless app from the map, zone and cull-distance plugins with one camera as the eye.
// Tests move the eye with frames_at and then read the world's resources, components and captured
// events.
struct ZoneSample {
    core::App app;
    core::Entity camera;

    explicit ZoneSample(const std::filesystem::path& root)
    {
        Args args;
        args.mode = MODE_WAVES;
        app.insert_resource(args);
        // Time moves only when frames_at advances this clock, so blends and timed summaries depend
        // on the number of frames and not on the machine's speed.
        app.insert_resource(core::ManualClock{});
        app.insert_resource(world::map::MapRequest{root, std::string(SAMPLE_MAP)});
        app.insert_resource(render::gpu::ClearColor{});
        app.add_plugins(world::map::MapPlugin{}, world::zones::ZonesPlugin{},
                        world::cull_distance::CullDistancePlugin{});
        camera = app.world().spawn(engine::camera::FlyCamera{},
                                   core::Transform::from_translation(world::map::engine_point(IN_THE_ROOM)));
    }
    // Moves the eye and runs frames of 100 ms.
    void frames_at(const glm::vec3& served, int count)
    {
        // The eye is placed once, in engine coordinates, before the first update, so all the
        // frames of one call see it standing at the same point.
        app.world().get_mut<core::Transform>(camera)->translation = world::map::engine_point(served);
        for (int i = 0; i < count; ++i) {
            // The clock moves before the update, so each update already sees its own 100 ms: a
            // count of 5 makes half a second.
            app.world().resource_mut<core::ManualClock>().advance(std::chrono::milliseconds(100));
            app.update();
        }
    }
    template <class T>
    const T& resource() { return app.world().resource<T>(); }
};

TEST(SampleZonesUnit, ZonesFogVolumeZombieVolumeAndCullDistances)
{
    const pkg_assets::testing::TempDir temp;
    ASSERT_TRUE(write_sample_install(temp.path()));
    // Declared before the sample, so it exists while the plugins are added and the map loads, and
    // is destroyed after the app.
    EventCapture events;
    ZoneSample sample(temp.path());
    sample.frames_at(IN_THE_ROOM, 3);

    const auto& zones = sample.resource<world::zones::Zones>();
    // The size is asserted, not just expected, because zones[3] is indexed below.
    ASSERT_EQ(zones.zones.size(), 4u);
    // zone_at takes served-game coordinates, so the points go in without engine_point, unlike the
    // camera's translation.
    EXPECT_EQ(world::zones::zone_at(zones, IN_THE_ROOM), 2u);
    EXPECT_EQ(world::zones::zone_at(zones, IN_THE_CORRIDOR), 3u);
    EXPECT_EQ(world::zones::zone_at(zones, {9216.0f, 0.0f, 512.0f}), 1u) << "the sky box";
    EXPECT_EQ(zones.zones[3].name, "CorridorZone");
    EXPECT_EQ(sample.resource<world::zones::PlayerZone>().zone, 2u);

    const auto& volumes = sample.resource<world::physvol::PhysicsVolumes>();
    EXPECT_EQ(world::physvol::volume_at(volumes, IN_THE_FOG_VOLUME).name, "CorridorFogVolume");
    // Zone 3 holds this point, but no placed volume does, so the lookup answers with the default
    // volume. Zones and volumes are looked up independently.
    EXPECT_EQ(world::physvol::volume_at(volumes, IN_THE_CORRIDOR).name, "DefaultPhysicsVolume");

    const auto& spawn = sample.resource<game::waves::GameData>().zed_volumes.volumes;
    ASSERT_EQ(spawn.size(), 2u);
    EXPECT_EQ(spawn[0].name, "RoomZombieVolume");
    EXPECT_EQ(spawn[1].name, "OpenZombieVolume");
    EXPECT_TRUE(spawn[1].allow_plain_sight_spawns);
    EXPECT_THAT(spawn[0].room_doors, ElementsAre(world::zvolume::RoomDoor{"SampleDoor", false}));
    EXPECT_TRUE(world::zvolume::inside_brush(spawn[0].brush, {320.0f, -320.0f, 128.0f}));

    // Five frames are 0.5 s, less than the corridor's blend time of 2 s, yet fog_end is already
    // 2048: PlayerZone holds the zone's own distance, not the blended one.
    sample.frames_at(IN_THE_CORRIDOR, 5);
    EXPECT_EQ(sample.resource<world::zones::PlayerZone>().fog_end, 2048.0f);
    EXPECT_THAT(events.fields_of("fog_blend"), Contains(HasSubstr("zone=3 ")));
    // Two frames are spent inside, but entering must be logged once, not once a frame.
    sample.frames_at(IN_THE_FOG_VOLUME, 2);
    EXPECT_THAT(events.fields_of("volume_fog"),
                ElementsAre("event=enter volume=CorridorFogVolume start=64 end=768 colour=[60, 90, 60]"));
    const auto* fog = sample.app.world().get<render::gpu::DistanceFog>(sample.camera);
    ASSERT_NE(fog, nullptr);
    // The component holds engine units, 0.02 to a served unit, so 768 becomes 15.36. The full
    // value is there after only 0.2 s in the volume.
    EXPECT_FLOAT_EQ(fog->end, 768.0f * 0.02f);

    // The turning crate down the corridor is drawn within 3000 units.
    std::vector<render::gpu::Visibility> crate;
    const auto crate_parts = [&] {
        // The list is emptied first, or the second call would still hold the visibilities from the
        // first.
        crate.clear();
        for (auto [cull, visibility] :
             core::Query<const world::cull_distance::CullDistance&, const render::gpu::Visibility&>(sample.app.world()))
            crate.push_back(visibility);
    };
    crate_parts();
    // Not(Contains) also holds for an empty list, so without this a crate that never loaded would
    // pass.
    ASSERT_FALSE(crate.empty());
    EXPECT_THAT(crate, Not(Contains(render::gpu::Visibility::Hidden)));
    // This eye point is over 6000 units from the corridor, twice the crate's distance. At 100 ms a
    // frame, 21 frames make 2.1 s.
    sample.frames_at(FAR_EAST, 21); // past the next summary, 2 s later
    crate_parts();
    EXPECT_THAT(crate, testing::Each(render::gpu::Visibility::Hidden));
    // The summary counts actors, so the crate is one however many parts the query found.
    EXPECT_THAT(events.fields_of("cull_distance_view"), Contains(HasSubstr("culled_actors=1 ")));
}

// Looking down the corridor away from the room, so each frame stays cheap.
TEST(SampleZonesRun, ThePlayerZoneItsFogBlendAndTheFogVolume)
{
    const pkg_assets::testing::TempDir temp;
    // Frame 5 warps the eye into the corridor and frame 20 into its fog volume, both times facing
    // 180 degrees.
    const ProgramRun run = run_program(temp.path(), fmt::format("--map {} --window 160x90 --frames 30 --fly "
                                                                "--input '5:warp:-768;0;0;180,20:warp:-1150;0;0;180'",
                                                                SAMPLE_MAP));
    ASSERT_EQ(run.status, 0) << run.console;
    EXPECT_THAT(run.fields_of("zones"), ElementsAre("zones=4 fog=[0:off 1:off 2:off 3:256..2048]"));
    EXPECT_THAT(run.fields_of("map_lifecycle_loaded"), ElementsAre(HasSubstr(" zones=4 ")));
    EXPECT_THAT(run.fields_of("physics_volumes"),
                ElementsAre(HasSubstr("volumes=3 [RoomPainVolume:p0:g-950:zv0 CorridorFogVolume:p1:g-950:zv0 "
                                      "CorridorLowGravity:p0:g-300:zv0]")));
    const std::vector<std::string> zones = run.fields_of("player_zone");
    // One line for the start in the room and one for the first warp. The second warp stays in zone
    // 3 and adds none.
    ASSERT_EQ(zones.size(), 2u);
    EXPECT_EQ(zones[0], "zone=2 name=LevelInfo0 fog=false start=3000 end=8000 blend_time=1");
    EXPECT_EQ(zones[1], "zone=3 name=CorridorZone fog=true start=256 end=2048 blend_time=2");
    EXPECT_THAT(run.fields_of("cull_distance_view"), Not(IsEmpty()));
    EXPECT_THAT(run.fields_of("clear_colour"), ElementsAre("zone=3 rgb=70,80,100"));
    // The room's fog is off, so the blend starts with both ends at 65536, not at the room's 3000
    // and 8000, and already in the corridor's colour.
    EXPECT_THAT(run.fields_of("fog_blend"),
                Contains("zone=3 delta=0.000 start=65536 end=65536 colour=Some([70, 80, 100])"));
    // The run ends with the eye still inside, so there is an enter line and no leave line.
    EXPECT_THAT(run.fields_of("volume_fog"),
                ElementsAre("event=enter volume=CorridorFogVolume start=64 end=768 colour=[60, 90, 60]"));
    EXPECT_THAT(run.complaints(), IsEmpty());
}

// The fog volume's name comes from the data: entering and leaving print it
// as one quoted field, however it reads.
TEST(SampleZonesRun, TheFogVolumesNameFromTheDataStaysOneField)
{
    const pkg_assets::testing::TempDir plain;
    const pkg_assets::testing::TempDir forged;
    ASSERT_TRUE(write_sample_install(plain.path() / "sample").has_value());
    // The copy goes under the run folder's "sample", so the program loads the decorated names and
    // not the plain install.
    ASSERT_TRUE(test_names::copy_with_decorated_names(plain.path() / "sample", forged.path() / "sample").has_value());
    // The third warp, at frame 30, takes the eye back out of the volume, and the ten frames left
    // give the leave line time to be logged.
    const ProgramRun run = run_program(forged.path(), fmt::format("--map {} --window 160x90 --frames 40 --fly "
                                                                  "--input '5:warp:-768;0;0;180,20:warp:-1150;0;0;180,"
                                                                  "30:warp:-768;0;0;180'",
                                                                  SAMPLE_MAP));
    ASSERT_EQ(run.status, 0) << run.console;
    // The expected text goes through field_value, so the name is compared in its quoted form,
    // suffix included.
    const std::string name = havenrun::field_value(std::string("CorridorFogVolume") + std::string(test_names::FORGING_SUFFIX));
    EXPECT_THAT(run.fields_of("volume_fog"),
                ElementsAre(fmt::format("event=enter volume={} start=64 end=768 colour=[60, 90, 60]", name),
                            fmt::format("event=leave volume={}", name)));
}

} // namespace
} // namespace havenrun::sample

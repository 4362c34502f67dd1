// The sample maps' pain volume, low-gravity volume and kill height in the
// real program, driven only by its options and scripted input.
#include "program_run.hpp"

#include "pkg_assets_testing/install_writer.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>

#include "core/app.hpp"
#include "core/time.hpp"
#include "engine/camera.hpp"
#include "game/combat.hpp"
#include "game/waves.hpp"
#include "base/args.hpp"
#include "base/event_log.hpp"
#include "player/pain.hpp"
#include "player/walk.hpp"
#include "world/map.hpp"
#include "world/zones.hpp"

// A walking camera looks along the floor at grazing angles, where the software
// driver's anisotropic filtering costs seconds a frame; these runs check what
// the player does, not the floor's filtering, so they sample plainly.

namespace havenrun::sample {
namespace {

using ::testing::AllOf;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// The sample map loaded by the real map plugin, with the pain and combat
// plugins and a walker placed by hand on the camera, frames of 100 ms.
struct PainSample {
    core::App app;
    core::Entity camera;

    explicit PainSample(const std::filesystem::path& root)
    {
        app.insert_resource(Args{});
        app.insert_resource(core::ManualClock{});
        app.insert_resource(world::map::MapRequest{root, std::string(SAMPLE_MAP)});
        app.insert_resource(render::gpu::ClearColor{});
        app.insert_resource(game::waves::GameOptions{MODE_DEBUG});
        app.add_plugins(world::map::MapPlugin{}, game::combat::CombatPlugin{}, world::zones::ZonesPlugin{},
                        player::pain::PainPlugin{});
        camera = app.world().spawn(engine::camera::FlyCamera{}, core::Transform{}, player::walk::Walker{});
    }
    // Puts the walker's centre at a served point and runs frames.
    void frames_at(const glm::vec3& served, int count)
    {
        app.world().get_mut<player::walk::Walker>(camera)->center = world::map::engine_point(served);
        for (int i = 0; i < count; ++i) {
            app.world().resource_mut<core::ManualClock>().advance(std::chrono::milliseconds(100));
            app.update();
        }
    }
};

TEST(SamplePainUnit, ThePainVolumeHurtsAndUnderTheCorridorThePlayerFallsOut)
{
    const pkg_assets::testing::TempDir temp;
    ASSERT_TRUE(write_sample_install(temp.path()));
    const auto events = havenrun::capture_events();
    PainSample sample(temp.path());
    sample.frames_at({-256, 0, 50}, 2); // the start: nothing hurts
    EXPECT_EQ(events.count("pain_volume_enter"), 0u);
    sample.frames_at({384, 416, 50}, 12); // standing in the room's far corner
    EXPECT_THAT(events.fields_of("pain_volume_enter"), ElementsAre("volume=RoomPainVolume pawn=player damage=10"));
    EXPECT_EQ(sample.app.world().resource<game::combat::PlayerHealth>().health, 80.0f) << "on entry and a second on";
    const auto& volumes = sample.app.world().resource<world::physvol::PhysicsVolumes>();
    EXPECT_EQ(world::physvol::volume_at(volumes, {-1400, 0, 100}).gravity, glm::vec3(0.0f, 0.0f, -300.0f))
        << "the corridor's far end";

    // Under the corridor's floor, past its kill height; the blow may land a frame later.
    sample.frames_at({-1000, 0, -300}, 2);
    EXPECT_THAT(events.fields_of("fell_out_of_world"),
                ElementsAre("pawn=player at_gu=(-1000, 0, -300) zone=3 name=CorridorZone kill_z=-256 limit=-256 "
                            "walking=false living=true damage_type=Fell"));
    EXPECT_THAT(events.fields_of("player_died"), ElementsAre("deaths=1 respawned=true"));
    EXPECT_EQ(sample.app.world().resource<game::combat::PlayerHealth>().health, 100.0f) << "back at the start";
}

TEST(SamplePainRun, EachMapLoadsItsPainVolumeLowGravityAndKillHeight)
{
    for (const char* map : {SAMPLE_MAP, SECOND_MAP}) {
        SCOPED_TRACE(map);
        const pkg_assets::testing::TempDir temp;
        const ProgramRun run = run_program(temp.path(), fmt::format("--anisotropy 1 --map {} --window 160x90 --frames 5", map));
        ASSERT_EQ(run.status, 0) << run.console;
        EXPECT_THAT(run.fields_of("pain_volumes"), ElementsAre("count=1 [RoomPainVolume:10]"));
        EXPECT_THAT(run.fields_of("physics_volumes"),
                    ElementsAre(HasSubstr("volumes=3 [RoomPainVolume:p0:g-950:zv0 CorridorFogVolume:p1:g-950:zv0 "
                                          "CorridorLowGravity:p0:g-300:zv0]")));
        EXPECT_THAT(run.fields_of("zone_kill_z"), ElementsAre(HasSubstr(" 3:CorridorZone:-256]")));
        EXPECT_THAT(run.complaints(), IsEmpty());
    }
}

// The walking player, warped into the pain volume and then under the kill height.
TEST(SamplePainRun, ThePainVolumeHurtsAndBelowTheKillHeightThePlayerDies)
{
    const pkg_assets::testing::TempDir temp;
    // Into the pain volume in the room's far corner, then under the corridor's floor.
    const ProgramRun run =
        run_program(temp.path(), fmt::format("--anisotropy 1 --map {} --window 160x90 --frames 60 "
                                             "--input '5:warp:384;416;50;0,30:warp:-1000;0;-400;180'",
                                             SAMPLE_MAP));
    ASSERT_EQ(run.status, 0) << run.console;
    EXPECT_THAT(run.fields_of("pain_volume_enter"), ElementsAre("volume=RoomPainVolume pawn=player damage=10"));
    EXPECT_THAT(run.fields_of("player_hit"), Contains(HasSubstr("zed=level damage=10 ")));
    EXPECT_THAT(run.fields_of("fell_out_of_world"),
                ElementsAre(AllOf(HasSubstr("pawn=player at_gu=(-1000, 0, "),
                                  HasSubstr(" zone=3 name=CorridorZone kill_z=-256 limit=-256 "))));
    EXPECT_THAT(run.fields_of("player_died"), ElementsAre("deaths=1 respawned=true"));
}

} // namespace
} // namespace havenrun::sample

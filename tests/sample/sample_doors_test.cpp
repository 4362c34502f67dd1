// Unit of the door plugin on the sample map's door, headless through the real
// map load. The test stands in for parts the program does not have yet: it
// inserts a walking player (the program only flies), and writes the welder's
// hit, a zed's blow and the wave logic's respawn itself. What the program
// itself does with the door is in sample_door_run_test.cpp.
#include "sample_install.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/app.hpp"
#include "core/time.hpp"
#include "base/event_log.hpp"
#include "pkg_assets_testing/install_writer.hpp"
#include "player/walk.hpp"
#include "base/scripted_input.hpp"
#include "world/door.hpp"
#include "world/map.hpp"
#include "world/physics_plugin.hpp"

namespace havenrun::sample {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// In front of the door, inside its use trigger (served-game units).
constexpr glm::vec3 AT_THE_DOOR{-384.0f, 0.0f, 100.0f};

struct DoorSample {
    core::App app;
    core::Entity walker;

    explicit DoorSample(const std::filesystem::path& root)
    {
        app.insert_resource(core::ManualClock{});
        app.insert_resource(world::map::MapRequest{root, std::string(SAMPLE_MAP)});
        app.insert_resource(player::walk::MoveMode::Walk);
        app.insert_resource(havenrun::ScriptedInput{});
        app.add_plugins(world::map::MapPlugin{}, world::physics::PhysicsPlugin{}, world::door::DoorPlugin{});
        player::walk::Walker body;
        body.center = world::map::engine_point(AT_THE_DOOR);
        walker = app.world().spawn(body);
    }
    void frames(int count)
    {
        for (int i = 0; i < count; ++i) {
            app.world().resource_mut<core::ManualClock>().advance(std::chrono::milliseconds(20));
            app.update();
        }
    }
    void press_use()
    {
        const std::uint32_t frame = app.world().resource<core::FrameCount>().value;
        app.world().resource_mut<havenrun::ScriptedInput>().steps.push_back({frame, "use"});
        frames(1);
    }
    template <class T>
    void write(T message)
    {
        app.world().resource_mut<core::Messages<T>>().write(std::move(message));
        frames(1);
    }
    const world::door::DoorEntry& door() { return app.world().resource<world::door::Doors>().doors.at(0); }
    // A ray along the room's length at the door's middle height.
    bool door_blocks()
    {
        const glm::vec3 from = world::map::engine_point({-300.0f, 0.0f, 32.0f});
        const glm::vec3 along = world::map::engine_point({-1.0f, 0.0f, 0.0f}) / 0.02f;
        return app.world().resource<world::physics::PhysicsWorld>().cast_ray(
            from, along, 4.0f, {1u << 6, {}}, world::physics::RayMode::Hollow).has_value();
    }
};

TEST(SampleDoorsUnit, OpensClosesWeldsBreaksAndComesBack)
{
    const pkg_assets::testing::TempDir temp;
    ASSERT_TRUE(write_sample_install(temp.path()).has_value());
    const auto log = havenrun::capture_events();
    DoorSample sample(temp.path());
    sample.frames(2);
    ASSERT_TRUE(log.has("map_loaded"));
    EXPECT_THAT(log.fields_of("doors_loaded"), ElementsAre(HasSubstr("doors=1 trader_doors=1 colliders=2 triggers=1 "
                                                                     "triggers_without_doors=0")));
    EXPECT_TRUE(sample.door_blocks());

    sample.press_use();
    EXPECT_THAT(log.fields_of("door"), Contains(HasSubstr("door=SampleDoor event=open by=player")));
    sample.frames(40);
    EXPECT_EQ(sample.door().mover.key, 1);
    EXPECT_FALSE(sample.door().mover.moving);
    EXPECT_FALSE(sample.door().mover.closed);
    EXPECT_FALSE(sample.door_blocks()) << "open, the door is up out of the way";

    // It stays open four seconds, then closes by itself.
    sample.frames(250);
    EXPECT_EQ(sample.door().mover.key, 0);
    EXPECT_TRUE(sample.door().mover.closed);
    EXPECT_TRUE(sample.door_blocks());

    // The welder aimed from low down along the room at the door.
    const glm::vec3 eye = world::map::engine_point(AT_THE_DOOR - glm::vec3(0, 0, 68));
    sample.write(world::door::WeldHit{eye, world::map::engine_point({-1.0f, 0.0f, 0.0f}), 200.0f, 50.0f, false});
    EXPECT_THAT(log.fields_of("weld_hit"), ElementsAre(HasSubstr("mode=weld door=SampleDoor ")));
    EXPECT_EQ(sample.door().weld, 50.0f);
    EXPECT_TRUE(sample.door().mover.sealed);

    sample.write(world::door::ZedDoorHit{"claw", 0, 1, 100.0f});
    EXPECT_THAT(log.fields_of("door_broken"), ElementsAre("door=SampleDoor effect=BHMod.BHDoorExplodeWood"));
    EXPECT_TRUE(sample.door().broken);
    sample.frames(1);
    EXPECT_FALSE(sample.door_blocks()) << "a broken door no longer collides";
    const auto* shown = sample.app.world().get<render::gpu::Visibility>(sample.door().mover.entity);
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(*shown, render::gpu::Visibility::Hidden);

    sample.write(world::door::RespawnDoors{});
    sample.frames(1);
    EXPECT_THAT(log.fields_of("doors_respawn"), ElementsAre("broken_back=1 health_reset=1"));
    EXPECT_FALSE(sample.door().broken);
    EXPECT_TRUE(sample.door_blocks());
    EXPECT_EQ(*sample.app.world().get<render::gpu::Visibility>(sample.door().mover.entity),
              render::gpu::Visibility::Inherited);
}

} // namespace
} // namespace havenrun::sample

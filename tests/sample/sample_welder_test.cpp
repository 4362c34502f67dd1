// The welder of the sample install's start loadout seals the sample map's
// door, headless through the real map load, the door plugin and the weapon
// plugin: the player's eye stands in front of the door looking at it, takes
// the welder on its slot key and holds the trigger.
#include "sample_install.hpp"

#include "core/app.hpp"
#include "core/time.hpp"
#include "engine/camera.hpp"
#include "base/event_log.hpp"
#include "pkg_assets_testing/install_writer.hpp"
#include "player/character.hpp"
#include "weapons/weapon/mod.hpp"
#include "world/door.hpp"
#include "world/map.hpp"
#include "world/physics_plugin.hpp"

#include <glm/gtc/quaternion.hpp>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <numbers>

namespace havenrun::sample {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Each;
using ::testing::Not;
using ::testing::StartsWith;

// In front of the door at its middle height (served-game units).
constexpr glm::vec3 BEFORE_THE_DOOR{-384.0f, 0.0f, 32.0f};

TEST(SampleWelder, TheWelderAimedAtTheDoorWeldsIt)
{
    const pkg_assets::testing::TempDir temp;
    ASSERT_TRUE(write_sample_install(temp.path()).has_value());
    core::App app;
    app.insert_resource(core::ManualClock{});
    app.init_asset<render::gpu::Mesh>().init_asset<render::gpu::Image>().init_asset<render::gpu::StandardMaterial>();
    app.insert_resource(world::map::MapRequest{temp.path(), std::string(SAMPLE_MAP)});
    app.insert_resource(player::CharacterChoice{});
    app.add_plugins(world::map::MapPlugin{}, world::physics::PhysicsPlugin{}, world::door::DoorPlugin{},
                    weapons::weapon::WeaponPlugin{});
    // Looking along the served game's -x, towards the door: the engine's +z.
    const glm::quat towards_the_door = glm::angleAxis(std::numbers::pi_v<float>, glm::vec3(0.0f, 1.0f, 0.0f));
    app.world().spawn(engine::camera::FlyCamera{},
                      core::Transform{world::map::engine_point(BEFORE_THE_DOOR), towards_the_door});
    auto& script = app.world().resource_mut<havenrun::ScriptedInput>().steps;
    script.push_back({10, "5"});  // the syringe
    script.push_back({30, "5"});  // the welder
    script.push_back({50, "fire_down"});
    const auto log = capture_events();
    for (int i = 0; i < 70; ++i) {
        app.world().resource_mut<core::ManualClock>().advance(std::chrono::milliseconds(50));
        app.update();
    }
    ASSERT_TRUE(log.has("map_loaded"));
    EXPECT_THAT(log.fields_of("message"), Each(Not(HasSubstr("weld")))) << "the door is weldable and in reach";
    const auto fired = log.fields_of("weld_fire");
    ASSERT_FALSE(fired.empty());
    EXPECT_THAT(fired[0], StartsWith("mode=weld door=0 "));
    EXPECT_THAT(fired[0], HasSubstr(" damage=20 weld_speed=1 base_damage=20 "));
    const auto hits = log.fields_of("weld_hit");
    ASSERT_FALSE(hits.empty());
    EXPECT_THAT(hits[0], StartsWith("mode=weld door=SampleDoor "));
    EXPECT_THAT(hits[0], HasSubstr(" damage=20 welded added=20.0 "));
    const world::door::DoorEntry& door = app.world().resource<world::door::Doors>().doors.at(0);
    EXPECT_TRUE(door.mover.sealed);
    EXPECT_EQ(door.weld, 20.0f * static_cast<float>(hits.size()));
}

} // namespace
} // namespace havenrun::sample

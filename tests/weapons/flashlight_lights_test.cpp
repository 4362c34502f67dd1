// The lit torch as light: how far the beam reaches, the spot and glow it
// shapes from that, and the two entries it puts into the frame's dynamic
// lights, which it empties first.
#include "weapons/flashlight.hpp"

#include "core/hierarchy.hpp"
#include "base/event_log.hpp"
#include "world/physics.hpp"
#include "zeds/zed.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>

namespace weapons::flashlight {
namespace {

using ::testing::ElementsAre;
namespace al = render::actor_light;

TEST(FlashlightBeamReach, TheNearerOfLevelAndZedWithinTheBeam)
{
    struct Case {
        const char* name;
        std::optional<float> level, zed; // engine units
        const char* want_hit;
        float want_length; // served units
    };
    // One engine unit is 50 served units, so a wall at 1 gives a beam of 50. At equal distances
    // the level wins. A zed at 40 would be 2000 served units away, beyond the limit of 1800, and
    // is treated as if it were absent.
    const Case cases[] = {
        {"nothing within 1800", std::nullopt, std::nullopt, "none", 1800.0f},
        {"a wall at 50", 1.0f, std::nullopt, "world", 50.0f},
        {"a zed and a wall at one distance", 4.0f, 4.0f, "world", 200.0f},
        {"a zed before the wall", 6.0f, 2.0f, "zed", 100.0f},
        {"a zed 40 m away does not count", std::nullopt, 40.0f, "none", 1800.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const BeamReach reach = beam_reach(c.level, c.zed);
        EXPECT_EQ(reach.hit, c.want_hit);
        EXPECT_NEAR(reach.length_served, c.want_length, 1e-3f);
    }
}

TEST(FlashlightBeamShape, GlowAndSpotFromTheBeamLength)
{
    // At full length the glow has no brightness. The gamma factor 1 - 1800 / 1600 would be
    // negative, so the lower bound of a quarter applies.
    const BeamShape open = beam_shape(1800.0f);
    EXPECT_EQ(open.glow_brightness, 0.0f);
    EXPECT_EQ(open.glow_radius, 12.0f);
    EXPECT_FLOAT_EQ(open.fov_degrees, 50.0f);
    EXPECT_FLOAT_EQ(open.spot_gamma, 0.58f * 0.25f);
    EXPECT_EQ(open.glow_lumens, 0.0f);

    const BeamShape wall = beam_shape(50.0f);
    EXPECT_EQ(wall.glow_brightness, 100.0f);
    // A short beam gives a small, bright glow: the radius drops from 12 to 1.875 while the
    // brightness rises from 0 to 100.
    EXPECT_FLOAT_EQ(wall.glow_radius, 1.875f);
    EXPECT_FLOAT_EQ(wall.glow_world_radius, 71.875f);
    EXPECT_NEAR(wall.fov_degrees, 30.56f, 0.01f);
    EXPECT_FLOAT_EQ(wall.spot_gamma, 0.58f * (1.0f - 50.0f / 1600.0f)) << "Lc = 50";
    EXPECT_FLOAT_EQ(wall.inner_angle, 0.45f * wall.outer_angle);
    // The glow is pulled back from the surface by half its world radius, 71.875 / 2.
    EXPECT_FLOAT_EQ(wall.glow_pull, 35.9375f);
    EXPECT_GT(wall.spot_lumens, 0.0f);
    EXPECT_GT(wall.glow_lumens, 0.0f);
}

TEST(FlashlightBeamShape, TheSpotLooksAlongTheBeam)
{
    // Straight down is included because a rotation built from a direction and an up vector has no
    // sideways axis when the two are parallel. The slanted direction is normalized, as the rotated
    // forward vector has length 1.
    for (const glm::vec3 d : {glm::vec3{0, 0, -1}, glm::normalize(glm::vec3{1, -0.3f, 0.2f}), glm::vec3{0, -1, 0}}) {
        const glm::vec3 forward = beam_rotation(d) * glm::vec3{0, 0, -1};
        EXPECT_NEAR(glm::distance(forward, d), 0.0f, 1e-5f);
    }
}

// A torch in a small world: the camera's flashlight, a wall of the level on
// a shot layer, and the frame's dynamic lights.
class FlashlightWorld : public ::testing::Test {
protected:
    void SetUp() override
    {
        // With a manual clock, time passes only when `frame` advances it, so the once-a-second
        // event can be counted exactly.
        app.insert_resource(core::ManualClock{});
        app.init_resource<al::DynamicLights>().init_resource<world::physics::PhysicsWorld>();
        FlashlightPlugin{}.build(app);
        torch = app.world().spawn(Flashlight{});
    }
    void frame()
    {
        // The clock moves before the update, so the systems see the 20 ms in this same frame;
        // fifty calls make a second.
        app.world().resource_mut<core::ManualClock>().advance(std::chrono::milliseconds(20));
        app.update();
    }
    // A wall across the engine -z axis at `distance` engine units from the origin.
    void wall_at(float distance)
    {
        // The box is 0.5 deep to either side of its centre, so placing the centre 0.5 further away
        // puts the near face exactly at `distance`.
        app.world().resource_mut<world::physics::PhysicsWorld>().add_static_box(
            {0, 0, -distance - 0.5f}, {10, 10, 0.5f}, glm::quat{1, 0, 0, 0}, 1);
    }
    void light_along_engine_minus_z()
    {
        Flashlight& light = *app.world().get_mut<Flashlight>(torch);
        light.weapon = "BHMod.Single";
        light.on = true;
        light.beam = Beam{{0, 0, 0}, {1, 0, 0}}; // served +x is engine -z
    }
    // This refers to the live list, which changes with the next `frame`, so records taken from it
    // must be read before then.
    const std::vector<al::LightRecord>& lights() { return app.world().resource<al::DynamicLights>().lights; }

    core::App app;
    core::Entity torch = core::Entity::placeholder();
};

TEST_F(FlashlightWorld, TheFirstFrameMakesTheRigAndTheListIsEmptiedEveryFrame)
{
    // A leftover record stands in the list beforehand; without it an empty list would not show
    // that the frame clears it.
    app.world().resource_mut<al::DynamicLights>().lights.push_back({});
    light_along_engine_minus_z();
    frame();
    EXPECT_TRUE(lights().empty()) << "only the rig is made";
    const FlashlightRig* rig = app.world().get<FlashlightRig>(torch);
    ASSERT_TRUE(rig);
    EXPECT_EQ(app.world().get<core::Name>(rig->spot)->value, "flashlight_spot");
    EXPECT_EQ(app.world().get<core::Name>(rig->glow)->value, "flashlight_glow");
    const render::gpu::SpotLight* spot = app.world().get<render::gpu::SpotLight>(rig->spot);
    ASSERT_TRUE(spot);
    EXPECT_TRUE(spot->shadows_enabled);
    EXPECT_EQ(spot->shadow_depth_bias, 0.02f);
    EXPECT_EQ(spot->shadow_normal_bias, 1.8f);
    EXPECT_EQ(spot->range, 36.0f);

    // The torch stays switched on and loses just its beam, which must be enough to hide the spot
    // and leave the list empty.
    app.world().get_mut<Flashlight>(torch)->beam.reset();
    app.world().resource_mut<al::DynamicLights>().lights.push_back({});
    frame();
    EXPECT_TRUE(lights().empty()) << "no beam, no entries";
    EXPECT_EQ(*app.world().get<render::gpu::Visibility>(rig->spot), render::gpu::Visibility::Hidden);
}

TEST_F(FlashlightWorld, AWallAt50EntersTheProjectorAndTheGlow)
{
    wall_at(1.0f);
    light_along_engine_minus_z();
    // The first frame only makes the rig, so it runs before the event capture begins.
    frame();
    const auto events = havenrun::capture_events();
    // Sixty frames are 1.2 s: long enough for one beam event and too short for a second.
    for (int i = 0; i < 60; ++i)
        frame();
    ASSERT_EQ(lights().size(), 2u);
    // The projector always comes before the glow, and the tests rely on that order when they index
    // the list.
    const al::LightRecord& projector = lights()[0];
    EXPECT_EQ(projector.name, "flashlight_projector");
    EXPECT_EQ(projector.class_name, "Effect_TacLightProjector");
    EXPECT_EQ(projector.kind, al::LightKind::Spot);
    EXPECT_EQ(projector.direction, glm::vec3(0, 0, -1));
    EXPECT_EQ(projector.colour, glm::vec3(0.58f));
    EXPECT_EQ(projector.radius, 32.0f);
    EXPECT_EQ(projector.brightness, 255.0f);
    EXPECT_EQ(projector.falloff, al::Falloff::Linear);
    EXPECT_TRUE(projector.incidence && projector.dynamic && !projector.is_static);
    const BeamShape shape = beam_shape(50.0f);
    // The record keeps the cosine of the outer angle and not the angle itself.
    EXPECT_NEAR(projector.cone_outer, std::cos(shape.outer_angle), 1e-4f);

    const al::LightRecord& glow = lights()[1];
    EXPECT_EQ(glow.name, "flashlight_glow");
    EXPECT_EQ(glow.class_name, "Effect_TacLightGlow");
    EXPECT_EQ(glow.kind, al::LightKind::Point);
    // The glow sits 50 - 35.9375 = 14.0625 served units along the beam, which at 0.02 is 0.28
    // engine units towards the wall.
    EXPECT_NEAR(glow.position.z, -(50.0f - 35.9375f) * 0.02f, 1e-3f);
    EXPECT_NEAR(glow.radius, 71.875f * 0.02f, 1e-4f);
    // The brightness of 100 is turned into a colour by dividing by 255.
    EXPECT_EQ(glow.colour, glm::vec3(100.0f / 255.0f));
    EXPECT_EQ(glow.falloff, al::Falloff::Smooth);

    const auto beams = events.fields_of("flashlight_beam");
    ASSERT_EQ(beams.size(), 1u) << "once a second";
    EXPECT_THAT(beams[0], ::testing::StartsWith("weapon=BHMod.Single start=(0,0,0) dir=(1.00,0.00,0.00) hit=world "
                                                "beam_length=50 fov=30.6 spot_gamma=0.56 "));
    EXPECT_THAT(beams[0], ::testing::HasSubstr(" glow_brightness=100.0 glow_radius=1.88 glow_world_radius=72 "));
    EXPECT_THAT(beams[0], ::testing::EndsWith(" battery=500"));
}

TEST_F(FlashlightWorld, AZedInTheBeamStopsItAndNothingAheadGivesNoGlow)
{
    light_along_engine_minus_z();
    frame();
    // The rig is made in the first frame, so the second is the earliest that can write an entry.
    frame();
    ASSERT_EQ(lights().size(), 1u) << "nothing within 1800: no glow entry";
    zeds::zed::Zed zed;
    zed.position = {0, 0, -5};
    // The collision radius is in served units: 25 is 0.5 engine units, so the side facing the
    // torch is at 4.5.
    zed.collision_radius = 25;
    zed.collision_height = 44;
    app.world().spawn(zed);
    // The wall stands at 5.5, behind the zed, so both are in the beam and the nearer must win. The
    // beam is then 4.5 / 0.02 = 225 served units long, short enough for a glow.
    wall_at(5.0f + 0.5f);
    frame();
    ASSERT_EQ(lights().size(), 2u);
    EXPECT_NEAR(lights()[1].position.z, -(4.5f / 0.02f - beam_shape(4.5f / 0.02f).glow_pull) * 0.02f, 1e-3f)
        << "the zed's near side, 0.5 before its centre";
}

} // namespace
} // namespace weapons::flashlight

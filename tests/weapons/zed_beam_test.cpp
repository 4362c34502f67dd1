// Where the zed gun's beam strip lies: along the beam, facing the camera.
#include <gtest/gtest.h>

#include <glm/gtc/quaternion.hpp>

#include <cmath>

#include "engine/camera.hpp"
#include "render/app_pixels.hpp"
#include "weapons/projectile.hpp"
#include "weapons/zed_beam.hpp"
#include "world/map.hpp"

namespace {

using weapons::zed_beam::strip_placement;

// Turns a local axis by the rotation alone, so the strip's scale cannot stretch the result and
// unit axes stay unit length.
glm::vec3 axis(const core::Transform& t, glm::vec3 local)
{
    return t.rotation * local;
}

void expect_near(glm::vec3 got, glm::vec3 want)
{
    EXPECT_NEAR(got.x, want.x, 1e-5f);
    EXPECT_NEAR(got.y, want.y, 1e-5f);
    EXPECT_NEAR(got.z, want.z, 1e-5f);
}

TEST(BeamStrip, LiesAlongTheBeamAndFacesTheCamera)
{
    // The camera stands off the beam's line. Ends at x = 0 and x = 4 give the midpoint 2 as
    // translation and the length 4 as x scale.
    const auto placed = strip_placement({0, 0, 0}, {4, 0, 0}, {2, 0, 5});
    ASSERT_TRUE(placed);
    expect_near(placed->translation, {2, 0, 0});
    expect_near(placed->scale, {4, 0.24f, 1});
    expect_near(axis(*placed, {1, 0, 0}), {1, 0, 0});
    // The absolute value accepts a strip turned half round: its local z may point to the camera or
    // straight away from it.
    EXPECT_NEAR(std::abs(axis(*placed, {0, 0, 1}).z), 1.0f, 1e-5f) << "the face turns to the camera";
}

TEST(BeamStrip, SeenAlongItsLineItStillHasAWidthSquareToTheBeam)
{
    struct Case {
        const char* name;
        glm::vec3 start, end, camera;
    };
    // In these cases the view direction is parallel to the beam, so the two together fix no
    // sideways direction. In the second, camera to start is (1, 1, 0) and the beam is (3, 3, 0).
    const Case cases[] = {
        {"level beam, camera on its line", {0, 0, 0}, {4, 0, 0}, {-3, 0, 0}},
        {"sloping beam, camera on its line", {0, 0, 0}, {3, 3, 0}, {-1, -1, 0}},
        {"vertical beam, camera on its line", {0, 0, 0}, {0, 5, 0}, {0, -2, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto placed = strip_placement(c.start, c.end, c.camera);
        ASSERT_TRUE(placed);
        const glm::vec3 along = glm::normalize(c.end - c.start);
        expect_near(axis(*placed, {1, 0, 0}), along);
        // Which perpendicular gets picked is left open; the checks ask for unit length and a right
        // angle to the beam.
        const glm::vec3 across = axis(*placed, {0, 1, 0});
        EXPECT_NEAR(glm::length(across), 1.0f, 1e-5f);
        EXPECT_NEAR(glm::dot(across, along), 0.0f, 1e-5f);
    }
}

TEST(BeamStrip, ABeamWithoutLengthIsNotDrawn)
{
    // Equal ends give a zero vector, which has no direction to normalise, so the result is empty.
    EXPECT_FALSE(strip_placement({1, 2, 3}, {1, 2, 3}, {0, 0, 0}));
}

namespace gpu = render::gpu;

class BeamPixels : public gpu::testing::AppPixelTest {};

TEST_F(BeamPixels, TheStripGlowsBetweenTheBeamsEndsOnlyInFramesWithAShot)
{
    start({0, 0, 0, 1});
    if (!r)
        return;
    app.add_plugins(weapons::zed_beam::ZedBeamPlugin{});
    app.world().insert(camera_entity, engine::camera::FlyCamera{});
    app.init_resource<weapons::projectile::BeamView>();
    // Replaces the whole view before drawing a frame, so nothing carries over from the shot
    // before.
    const auto shot = [&](bool shown) {
        auto& view = app.world().resource_mut<weapons::projectile::BeamView>();
        view = {world::map::served_point({-0.8f, 0.0f, 0.0f}), world::map::served_point({0.8f, 0.0f, 0.0f}), shown};
        return frame();
    };
    const gpu::CapturedImage lit = shot(true);
    const gpu::testing::Pixel middle = gpu::testing::pixel_at(lit, 32, 32);
    EXPECT_GT(middle.r + middle.g + middle.b, 600) << "plain white, added to the black";
    // Eight rows off the middle must lie outside the strip's half width of 0.12.
    const gpu::testing::Pixel above = gpu::testing::pixel_at(lit, 32, 24);
    EXPECT_EQ(above.r + above.g + above.b, 0) << "0.24 wide";
    const gpu::testing::Pixel past_end = gpu::testing::pixel_at(lit, 60, 32);
    EXPECT_EQ(past_end.r + past_end.g + past_end.b, 0);
    // The ends stay the same as in the lit frame, so the flag alone has to hide the beam.
    const gpu::testing::Pixel hidden = gpu::testing::pixel_at(shot(false), 32, 32);
    EXPECT_EQ(hidden.r + hidden.g + hidden.b, 0) << "no shot, no beam";
}

} // namespace

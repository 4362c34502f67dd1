// Character previews: the projection of a slot's box, the stage placement,
// the idle frame's wrap and the pixel box of projected points.
#include "player/body/preview.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace player::body::preview {
namespace {

// Checks the preview maths with plain numbers and renders nothing: a slot's pixel box gives a
// Projection, stage_position and model_placement put the model into the world, and advance_frame
// wraps its animation. The last test joins the parts, since project_points needs a camera on the
// stage together with the Projection of the box. Offsets and depths are in game units, 50 to the
// metre.
TEST(PreviewProjection, BoxSizeGivesAspectAndVerticalFov)
{
    struct Case {
        const char* name;
        std::uint32_t w, h;
        float fov;
        std::uint32_t want_w, want_h;
        float want_aspect, want_fov_y_deg;
    };
    // In a wide box the given fov is the horizontal one, and the vertical one follows from the
    // aspect: for 400 by 200, 2·atan(tan 20° / 2) = 20.6°.
    const Case cases[] = {
        {"an empty box is one pixel", 0, 0, 40.0f, 1, 1, 1.0f, 40.0f},
        {"a wide box narrows the vertical view", 400, 200, 40.0f, 400, 200, 2.0f, 20.6f},
        {"a square box keeps the fov", 300, 300, 15.0f, 300, 300, 1.0f, 15.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Projection p = preview_projection(c.w, c.h, c.fov);
        EXPECT_EQ(p.width, c.want_w);
        EXPECT_EQ(p.height, c.want_h);
        EXPECT_FLOAT_EQ(p.aspect, c.want_aspect);
        EXPECT_NEAR(p.fov_y * 180.0f / 3.14159265f, c.want_fov_y_deg, 0.05f);
    }
}

TEST(PreviewStage, SlotsStandApartFarBelowTheLevel)
{
    EXPECT_EQ(stage_position(0), glm::vec3(0, -5000, 0));
    EXPECT_EQ(stage_position(1), glm::vec3(100, -5000, 0));
    PreviewRequest request;
    request.offset = {200, 10, -50}; // 200 ahead, 10 right, 50 down
    const core::Transform t = model_placement(1, request);
    // Offsets are divided by 50 and ahead is -z: 100 + 10/50 = 100.2, -5000 - 50/50 = -5001, and
    // -200/50 = -4.
    EXPECT_NEAR(t.translation.x, 100.2f, 1e-4f);
    EXPECT_NEAR(t.translation.y, -5001.0f, 1e-3f);
    EXPECT_NEAR(t.translation.z, -4.0f, 1e-4f);
}

TEST(PreviewFrame, WrapsBothWays)
{
    EXPECT_FLOAT_EQ(advance_frame(9.0f, 30.0f, 0.1f, 10.0f), 2.0f);
    // 1 - 3 = -2 has to wrap up to 8; a plain fmod would keep the sign and give -2.
    EXPECT_FLOAT_EQ(advance_frame(1.0f, -30.0f, 0.1f, 10.0f), 8.0f);
    EXPECT_FLOAT_EQ(advance_frame(0.25f, 1.0f, 0.5f, 0.0f), 0.75f) << "no frames: a modulus of 1";
}

TEST(PreviewPixels, ProjectsPointsInFrontOfTheCamera)
{
    const Projection p = preview_projection(100, 50, 90.0f);
    const glm::vec3 camera = stage_position(0);
    const std::vector<glm::vec3> points = {camera + glm::vec3(0, 0, -2), camera + glm::vec3(1, 0.25f, -2),
                                           camera + glm::vec3(0, 0, 2)};
    const auto box = project_points(points, camera, p);
    ASSERT_TRUE(box);
    EXPECT_NEAR(box->min.x, 50.0f, 1e-3f);
    // Half of the 90° view has a tangent of 1, so 1 m to the right at a depth of 2 m lands at 50 ·
    // (1 + 1/2) = 75.
    EXPECT_NEAR(box->max.x, 75.0f, 1e-3f);
    EXPECT_NEAR(box->min.y, 25.0f * (1.0f - 0.25f / 2.0f / std::tan(p.fov_y / 2.0f)), 1e-3f);
    EXPECT_NEAR(box->near, 100.0f, 1e-3f) << "the point behind is left out";
    EXPECT_FALSE(project_points(std::vector<glm::vec3>{camera + glm::vec3(0, 0, 1)}, camera, p));
}

} // namespace
} // namespace player::body::preview

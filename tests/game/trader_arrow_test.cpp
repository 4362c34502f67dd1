// The trader arrow's placement: when it shows, where in the view it sits and
// how it turns toward the shop.
#include "game/trader_arrow.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace game::trader_arrow {
namespace {

// The four flags combine as wave mode, shop selected, menu closed and match not won. Losing is not
// an input at all, so the row for a lost match carries the same flags as the first one.
TEST(TraderArrow, ShowsInTheWaveGameWithAShopChosen)
{
    struct Case {
        const char* name;
        bool wave_mode, menu_open, won, selected, want;
    };
    const Case cases[] = {
        {"during a wave or the trader time", true, false, false, true, true},
        {"outside the wave mode", false, false, false, true, false},
        {"with the buy menu open", true, true, false, true, false},
        {"after the match is won", true, false, true, true, false},
        {"lost: only a win hides it", true, false, false, true, true},
        {"no shop chosen", true, false, false, false, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(arrow_shown(c.wave_mode, c.menu_open, c.won, c.selected), c.want) << c.name;
}

// This projects the direction back to pixels with a vertical half angle of 0.6 radians. The target
// is 106.7 pixels from both the left and the top edge. Pixel rows count downward while the
// projected y points up, hence 1 - ndc_y.
TEST(TraderArrow, SitsOnTheRayThroughTheTopLeftCorner)
{
    const glm::vec2 size(1920.0f, 1080.0f);
    const float t = std::tan(0.6f);
    const glm::vec3 d = corner_direction(size, t);
    EXPECT_NEAR(glm::length(d), 1.0f, 1e-6f);
    const float aspect = size.x / size.y;
    const float ndc_x = (d.x / -d.z) / (t * aspect);
    const float ndc_y = (d.y / -d.z) / t;
    EXPECT_NEAR((ndc_x + 1.0f) * 0.5f * size.x, 106.7f, 0.05f);
    EXPECT_NEAR((1.0f - ndc_y) * 0.5f * size.y, 106.7f, 0.05f);
}

TEST(TraderArrow, ZoomingInDoublesTheDistanceAlongTheSameRay)
{
    // The distance scales with the ratio of the angles, 1.55 * 90 / 45 = 3.1, not with the ratio
    // of their tangents.
    EXPECT_FLOAT_EQ(arrow_distance(90.0f, 90.0f), 1.55f);
    EXPECT_FLOAT_EQ(arrow_distance(90.0f, 45.0f), 3.1f);
    ArrowView view;
    view.camera = {1, 2, 3};
    view.logical_size = {1920, 1080};
    const auto near = arrow_translation(view);
    view.view_fov = 45.0f;
    const auto far = arrow_translation(view);
    ASSERT_TRUE(near && far);
    EXPECT_NEAR(glm::distance(*near, view.camera), 1.55f, 1e-5f);
    // Doubling the whole offset, not just its length, shows that the ray keeps its direction when
    // only view_fov changes.
    EXPECT_NEAR(glm::distance(*far - view.camera, 2.0f * (*near - view.camera)), 0.0f, 1e-5f);
}

TEST(TraderArrow, AMinimisedWindowLeavesTheArrowWhereItWas)
{
    // A zero height would divide by zero in the aspect ratio and a zero width would make it zero,
    // so either one gives no position.
    for (const glm::vec2 size : {glm::vec2(0, 1080), glm::vec2(1920, 0), glm::vec2(0, 0)}) {
        ArrowView view;
        view.logical_size = size;
        EXPECT_FALSE(arrow_translation(view).has_value()) << size.x << "x" << size.y;
    }
}

TEST(TraderArrow, StaysLevelWithinFiftyUnitsOfHeight)
{
    const glm::vec3 player(0.0f);
    EXPECT_EQ(aim_at_shop(player, {1000, 0, 40}).pitch, 0);
    EXPECT_EQ(aim_at_shop(player, {1000, 0, -40}).pitch, 0);
    const ArrowAim up = aim_at_shop(player, {1000, 0, 60});
    EXPECT_GT(up.pitch, 0);
    // The factor 10430.378 is 65536 / (2 * pi), rotator units per radian. A height of 60 over 1000
    // gives about 625 units after the cut to an integer.
    EXPECT_EQ(up.pitch, static_cast<std::int32_t>(std::asin(60.0 / std::hypot(1000.0, 60.0)) * 10430.378));
    EXPECT_EQ(up.distance_m, 20);
    // A quarter turn is 16384 units, negative toward -y.
    EXPECT_EQ(aim_at_shop(player, {0, -1000, 0}).yaw, -16384);
    EXPECT_EQ(aim_at_shop(player, player).yaw, 0) << "no direction gives a zero rotator";
}

TEST(TraderArrow, DistanceOfAShopOutOfAnyRangeSaturates)
{
    const glm::vec3 player(0.0f);
    // Even at 50 units a metre this distance is about 1e37 m, far beyond a 64-bit integer, where a
    // plain cast would be undefined. NaN has no order to clamp by and gives 0.
    EXPECT_EQ(aim_at_shop(player, {3e38f, 3e38f, 3e38f}).distance_m, std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(aim_at_shop(player, {NAN, 0, 0}).distance_m, 0);
    EXPECT_EQ(aim_at_shop(player, {-1049, 0, 0}).distance_m, 20) << "whole metres, cut toward zero";
}

} // namespace
} // namespace game::trader_arrow

// The shopkeepers' idle clock, their freeze beyond the cull distance and the
// list of which figure stands at which shop.
#include "game/shopkeeper.hpp"

#include <gtest/gtest.h>

namespace game::shopkeeper {
namespace {

TEST(Shopkeeper, FreezesBeyondItsCullDistanceAndResumesItsAdvancedTime)
{
    Shopkeeper figure;
    figure.cull_distance = 1000.0f;
    const IdleTiming timing{10.0f, 5.0f};
    EXPECT_TRUE(advance_figure(figure, timing, 0.5f, 900.0f));
    EXPECT_FLOAT_EQ(figure.time, 2.5f);
    EXPECT_FALSE(advance_figure(figure, timing, 0.5f, 1500.0f)) << "not posed out there";
    EXPECT_FLOAT_EQ(figure.time, 5.0f) << "its clock runs on";
    EXPECT_TRUE(advance_figure(figure, timing, 1.2f, 1000.0f));
    EXPECT_FLOAT_EQ(figure.time, 1.0f) << "wrapped at the frame count";
    figure.cull_distance = 0.0f;
    EXPECT_TRUE(advance_figure(figure, timing, 0.1f, 1e9f)) << "no cull distance: always posed";
}

TEST(Shopkeeper, FiguresNearEachShop)
{
    const std::string text = shop_traders_text({"ShopA", "ShopB"}, {{0, 0, 0}, {5000, 0, 0}},
                                               {{"TraderLeft", {600, 800, 0}}, {"TraderRight", {0, 0, 1001}}});
    EXPECT_EQ(text, "ShopA:[TraderLeft@1000] ShopB:[]");
}

TEST(Shopkeeper, TransformsMeshPointsIntoTheFiguresFrame)
{
    Shopkeeper figure;
    figure.mesh_origin = {1, 0, 0};
    figure.mesh_scale = {2, 2, 2};
    figure.rot_origin = glm::mat3(glm::vec3(0, 1, 0), glm::vec3(-1, 0, 0), glm::vec3(0, 0, 1)); // a quarter turn
    figure.draw_scale = {1, 3, 1};
    figure.pre_pivot = {0, 0, 10};
    const glm::vec3 p = figure_point(figure, {2, 0, 0});
    EXPECT_FLOAT_EQ(p.x, 0.0f);
    EXPECT_FLOAT_EQ(p.y, 6.0f);
    EXPECT_FLOAT_EQ(p.z, 10.0f);
}

} // namespace
} // namespace game::shopkeeper

// The projector receivers the load hands over: surfaces offered near the
// projectors' boxes, terrain triangles with their face normals.
#include "render/projector.hpp"
#include "world/map/load.hpp"

#include <gtest/gtest.h>

namespace world::map {
namespace {

TEST(MapReceivers, PolygonsAndTerrainNearAProjectorAreHandedOver)
{
    LoadPass pass;
    render::projectors::enter_projector_box(pass.receivers, {{0, 0, 0}, {4, 4, 4}});
    const std::vector<glm::vec3> square = {{1, 1, 1}, {2, 1, 1}, {2, 2, 1}, {1, 2, 1}};
    const std::vector<glm::vec2> uvs = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    offer_polygon(pass, square, uvs, {0, 0, 1}, 3u, true, 1);
    const std::vector<glm::vec3> far = {{10, 10, 10}, {11, 10, 10}, {11, 11, 10}};
    offer_polygon(pass, far, uvs, {0, 0, 1}, 3u, false, 1);

    world::collision::CollisionGeometry collision;
    collision.terrain.vertices = {{1, 0, 1}, {2, 0, 1}, {1, 0, 2}, {1, 0, 1}};
    collision.terrain.triangles = {{0, 2, 1}, {0, 3, 0}, {0, 1, 7}};
    core::World world;
    core::Commands commands(world);
    hand_over_receivers(pass, collision, commands);
    world.flush();

    const auto& receivers = world.resource<render::projectors::ProjectorReceivers>();
    ASSERT_EQ(receivers.triangles.size(), 4u) << "a fan of two, two terrain triangles; far and broken ones left out";
    EXPECT_EQ(receivers.triangles_bsp, 2u);
    EXPECT_EQ(receivers.triangles_terrain, 2u);
    const render::projectors::ReceiverTriangle& second = receivers.triangles[1];
    EXPECT_EQ(second.positions[1], square[2]);
    EXPECT_EQ(second.uvs[2], uvs[3]);
    EXPECT_EQ(second.material, 3u);
    EXPECT_TRUE(second.unlit);
    const render::projectors::ReceiverTriangle& ground = receivers.triangles[2];
    EXPECT_EQ(ground.kind, 4);
    EXPECT_FALSE(ground.material);
    EXPECT_EQ(ground.normals[0], glm::vec3(0, 1, 0));
    EXPECT_EQ(receivers.triangles[3].normals[0], glm::vec3(0)) << "a degenerate triangle is offered with a zero normal";
}

} // namespace
} // namespace world::map

/*
 * Checks the guard against texture coordinates a sampler can't handle well. One function judges a
 * single triangle, one reduces a coordinate pair to the first repeat, and the mesh pass applies
 * both ideas to indexed triangles without disturbing vertices that sound neighbours share.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "world/map/uv_bounds.hpp"

namespace world::map {
namespace {

// Neither a large repeat count nor stretch is enough alone. Tiling 2500 times evenly passes, and
// so does a 64-fold stretch (0.5/64 against 0.5/1 per unit) that spans only half a repeat. The
// 1024-fold case has 256 against 0.25 repeats per unit and also spans 16384 repeats, so it is
// rejected.
TEST(UvBounds, JudgesWhatATriangleAsksOfTheSampler)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* name;
        std::array<glm::vec3, 3> corners;
        std::array<glm::vec2, 3> uvs;
        bool unbounded;
    };
    const Case cases[] = {
        {"a square tiled four times", {{{0, 0, 0}, {64, 0, 0}, {64, 64, 0}}}, {{{0, 0}, {4, 0}, {4, 4}}}, false},
        {"a large floor tiled 2500 times", {{{0, 0, 0}, {1e4f, 0, 0}, {1e4f, 1e4f, 0}}},
         {{{0, 0}, {2500, 0}, {2500, 2500}}}, false},
        {"stretched eight times along one axis", {{{0, 0, 0}, {64, 0, 0}, {64, 64, 0}}},
         {{{0, 0}, {128, 0}, {128, 16}}}, false},
        {"stretched 1024 times along one axis", {{{0, 0, 0}, {64, 0, 0}, {64, 64, 0}}},
         {{{0, 0}, {16384, 0}, {16384, 16}}}, true},
        {"stretched a little, spanning few repeats", {{{0, 0, 0}, {64, 0, 0}, {64, 1, 0}}},
         {{{0, 0}, {0.5f, 0}, {0.5f, 0.5f}}}, false},
        {"a corner thrown off its plane", {{{0, 0, 0}, {64, 0, 0}, {1e6f, 64, 1e6f}}},
         {{{0, 0}, {16, 0}, {250000, 16}}}, true},
        {"a coordinate that is not a number", {{{0, 0, 0}, {64, 0, 0}, {64, 64, 0}}}, {{{0, 0}, {nan, 0}, {1, 1}}},
         true},
        {"a coordinate past float precision", {{{0, 0, 0}, {64, 0, 0}, {64, 64, 0}}},
         {{{0, 0}, {3e6f, 0}, {3e6f, 3e6f}}}, true},
        {"a triangle without area draws nothing", {{{0, 0, 0}, {64, 0, 0}, {128, 0, 0}}},
         {{{0, 0}, {5000, 0}, {0, 9000}}}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(unbounded_uvs(c.corners, c.uvs), c.unbounded);
    }
}

TEST(UvBounds, AClampedCoordinateIsTheFirstRepeat)
{
    // Each part keeps its distance above the next lower integer: 3.25 - 3 = 0.25 and -1.5 + 2 =
    // 0.5. An infinite part has no such fraction and zeroes the whole pair, including the valid
    // 0.5 beside it.
    EXPECT_EQ(clamped_uv({3.25f, -1.5f}), glm::vec2(0.25f, 0.5f));
    EXPECT_EQ(clamped_uv({std::numeric_limits<float>::infinity(), 0.5f}), glm::vec2(0.0f));
}

TEST(UvBounds, AnUnboundedTriangleGetsVerticesOfItsOwn)
{
    render::gpu::MeshData data;
    data.positions = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    data.normals.assign(4, {0, 0, 1});
    data.colors = {{1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 1}, {1, 1, 1, 1}};
    // Only vertex 3 is extreme, so triangle 0,2,3 is unbounded while 0,1,2, which shares vertices
    // 0 and 2, is not.
    data.uv0 = {{0, 0}, {1, 0}, {1, 1}, {2.5f, 1e9f}};
    data.indices = {0, 1, 2, 0, 2, 3};
    std::vector<std::uint32_t> copies;
    // The callback receives the source index of each appended vertex in order, which lets a caller
    // extend per-vertex lists of its own in step with the mesh.
    EXPECT_EQ(clamp_mesh_uvs(data, [&](std::uint32_t source) { copies.push_back(source); }), 1u);

    EXPECT_THAT(data.indices, ::testing::ElementsAre(0, 1, 2, 4, 5, 6)) << "the sound triangle keeps its vertices";
    EXPECT_THAT(copies, ::testing::ElementsAre(0, 2, 3));
    ASSERT_EQ(data.positions.size(), 7u);
    EXPECT_EQ(data.positions[6], glm::vec3(0, 1, 0));
    EXPECT_EQ(data.colors[5], glm::vec4(0, 0, 1, 1));
    EXPECT_EQ(data.normals.size(), 7u);
    EXPECT_TRUE(data.uv1.empty()) << "absent lists stay absent";
    EXPECT_EQ(data.uv0[4], glm::vec2(0.0f));
    EXPECT_EQ(data.uv0[5], glm::vec2(0.0f));
    // Copied from (2.5, 1e9). Both parts end at zero, not the 0.5 that the fraction of 2.5 would
    // give.
    EXPECT_EQ(data.uv0[6], glm::vec2(0.0f));
    EXPECT_EQ(data.uv0[3], glm::vec2(2.5f, 1e9f)) << "the shared vertex itself is left alone";
}

} // namespace
} // namespace world::map

// The tiles a camera's opaque triangles cover: the camera under it draws only
// the rest, and the picture is what both cameras drew.
#include "gpu_support.hpp"
#include "render/gpu/tile_cover.hpp"

#include <gtest/gtest.h>

namespace render::gpu {
namespace {

using testing::pixel_at;

// Each case starts from a fresh grid of 4 by 3 tiles, covers it with one polygon and compares what
// stays open. The comparison is of whole vectors, so the order of the rectangles counts as well as
// their extent.
TEST(TileCover, OpenRectanglesAreTheTilesNoPolygonHoldsWithAPixelToSpare)
{
    constexpr std::uint32_t T = COVER_TILE;
    struct Case {
        const char* name;
        std::vector<glm::vec2> polygon;
        std::vector<ScreenRect> open;
    };
    // Polygon corners at -1, w + 1 and h + 1 lie a pixel outside the screen, so the tiles along
    // its border also have their pixel to spare.
    const float w = 4 * T, h = 3 * T;
    // A rectangle is x, y, width, height. With the right edge at 2T + 1, the second column, which
    // ends at 2T, is held with a pixel to spare, so the open part starts at 2T. With the edge at
    // 2T exactly, that column stays open and the open part starts at T, 3T wide.
    const std::vector<Case> cases = {
        {"nothing covered: the whole screen", {}, {{0, 0, 4 * T, 3 * T}}},
        {"the left half, edges a pixel past the tiles", {{-1, -1}, {2 * T + 1, -1}, {2 * T + 1, h + 1}, {-1, h + 1}},
         {{2 * T, 0, 2 * T, 3 * T}}},
        {"an edge on the tile border leaves that tile open", {{-1, -1}, {2 * T, -1}, {2 * T, h + 1}, {-1, h + 1}},
         {{T, 0, 3 * T, 3 * T}}},
        {"clockwise as counter-clockwise", {{-1, h + 1}, {2 * T + 1, h + 1}, {2 * T + 1, -1}, {-1, -1}},
         {{2 * T, 0, 2 * T, 3 * T}}},
        {"the middle row: rows above and below stay whole",
         {{-1, T - 1}, {w + 1, T - 1}, {w + 1, 2 * T + 1}, {-1, 2 * T + 1}},
         {{0, 0, 4 * T, T}, {0, 2 * T, 4 * T, T}}},
        {"not convex: nothing", {{-1, -1}, {w + 1, -1}, {w / 2, h / 2}, {w + 1, h + 1}, {-1, h + 1}},
         {{0, 0, 4 * T, 3 * T}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TileCover cover;
        cover.reset(4 * T, 3 * T);
        cover.cover_convex(c.polygon);
        EXPECT_EQ(cover.open_rects(), c.open);
    }
}

TEST(TileCover, RectanglesEndAtTheScreenEdge)
{
    TileCover cover;
    // The screen is five pixels wider than one tile, so the open rectangle must take its width
    // from the screen and not from a whole number of tiles.
    cover.reset(COVER_TILE + 5, 7);
    EXPECT_EQ(cover.open_rects(), (std::vector<ScreenRect>{{0, 0, COVER_TILE + 5, 7}}));
}

TEST(TileCover, TrianglesSharingEdgesJoinWhileTheirUnionIsConvex)
{
    // A square as two triangles, then a triangle folding back into it.
    const std::vector<glm::vec2> corners = {{0, 0}, {10, 0}, {10, 10}, {0, 0}, {10, 10}, {0, 10},
                                            {0, 10}, {10, 10}, {5, 5}};
    // Runs parallel to the corners, three entries per triangle. The first two triangles share edge
    // 0-2, the last two share edge 2-3.
    const std::vector<std::uint32_t> ids = {0, 1, 2, 0, 2, 3, 3, 2, 4};
    struct Case {
        const char* name;
        std::vector<std::uint8_t> keep;
        std::vector<std::size_t> sizes;
    };
    // Sizes are corner counts per group. The two halves make a square of 4 corners; adding (5, 5),
    // which lies inside it, would dent the outline, so the third triangle is a group of 3. Without
    // the middle triangle the other two share only corner 2 and stay apart.
    const std::vector<Case> cases = {
        {"the square's halves join; the fold starts its own", {1, 1, 1}, {4, 3}},
        {"a left-out triangle splits the run", {1, 0, 1}, {3, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::size_t> sizes;
        convex_groups(corners, ids, c.keep, [&](std::span<const glm::vec2> polygon) { sizes.push_back(polygon.size()); });
        EXPECT_EQ(sizes, c.sizes);
    }
}

// Corners are in clip space, where the kept depth is 0 <= z <= w, and clipping has to come before
// the division by w.
TEST(TileCover, ClippingKeepsThePartBetweenTheNearAndFarPlanes)
{
    const glm::vec2 size{100, 100};
    const std::array<glm::vec4, 3> in_front{{{0, 0, 0.5f, 1}, {1, 0, 0.5f, 1}, {0, 1, 0.5f, 1}}};
    EXPECT_EQ(clipped_screen_polygon(in_front, size).size(), 3u);
    // One corner lies before z = 0. Both edges leaving it are cut halfway, from -0.5 to 0.5, so
    // two new corners join the two kept ones: 4.
    const std::array<glm::vec4, 3> crossing{{{0, 0, -0.5f, 1}, {1, 0, 0.5f, 1}, {0, 1, 0.5f, 1}}};
    EXPECT_EQ(clipped_screen_polygon(crossing, size).size(), 4u);
    // Dividing first would turn z = -1, w = -1 into a depth of 1 and let this triangle pass as
    // visible.
    const std::array<glm::vec4, 3> behind{{{0, 0, -1, -1}, {1, 0, -1, -1}, {0, 1, -1, -1}}};
    EXPECT_TRUE(clipped_screen_polygon(behind, size).empty());
}

// Camera 0 clears to blue and paints red over everything; camera 1 (no
// clear) covers the left half with a green quad and, on the right, has a
// quad facing away that its pipeline culls. Camera 0 skips the tiles the
// green quad covers and nothing else.
TEST(TileCover, TheCameraUnderneathStillPaintsWhatTheNextOneLeavesOpen)
{
    for (const std::uint32_t samples : {1u, 4u}) {
        SCOPED_TRACE(samples);
        auto created = Renderer::create({});
        if (!created)
            HAVENRUN_SKIP_WITHOUT_DEVICE("no Vulkan device");
        Renderer& r = **created;
        const TargetId target = *r.create_offscreen_target(64, 64);
        const MaterialKindId kind = *r.register_material_kind(unlit_kind_desc());
        auto material = [&](glm::vec4 colour) { return testing::colour_material(r, kind, colour); };
        FrameDesc frame;
        for (std::uint32_t i = 0; i < 2; ++i) {
            CameraDesc camera =
                testing::ortho_camera(target, i == 0 ? std::optional{glm::vec4{0, 0, 1, 1}} : std::nullopt);
            camera.order = static_cast<int>(i);
            // Camera 0 sees layer bit 1 and camera 1 layer bit 2, matching the last argument of
            // the draws below.
            camera.layers = 1u << i;
            camera.msaa = samples;
            frame.cameras.push_back(camera);
        }
        auto draw = [&](MeshData mesh, glm::vec4 colour, std::uint32_t layers) {
            DrawItem item{*r.create_mesh(mesh), material(colour)};
            item.layers = layers;
            frame.draws.push_back(item);
        };
        draw(testing::quad(-1, -1, 1, 1, -1), {1, 0, 0, 1}, 1);
        // Reaches past the screen on three sides. Its right edge, x = 0.1, falls near pixel 35 of
        // 64, between the columns sampled at 30 and 40.
        draw(testing::quad(-1.5f, -1.5f, 0.1f, 1.5f, -0.5f), {0, 1, 0, 1}, 2);
        MeshData away = testing::quad(0.1f, -1.5f, 1.5f, 1.5f, -0.5f);
        // Reversed winding makes the quad face away. Were it counted as cover, camera 0 would
        // leave out red on the right although nothing is drawn there.
        away.indices = {0, 2, 1, 0, 3, 2};
        draw(away, {1, 1, 1, 1}, 2);
        // The readback is requested before the frame is rendered and taken by its ticket after
        // finish().
        const std::uint64_t ticket = r.request_readback(target);
        ASSERT_TRUE(r.render(frame));
        r.finish();
        const auto readback = r.take_readback(ticket);
        ASSERT_TRUE(readback);
        // Rows near both borders and in the middle; blue in any sample would mean that a tile was
        // skipped without being covered.
        for (const int y : {2, 32, 61}) {
            testing::expect_near(pixel_at(readback->image, 4, y), {0, 255, 0});
            testing::expect_near(pixel_at(readback->image, 30, y), {0, 255, 0});
            testing::expect_near(pixel_at(readback->image, 40, y), {255, 0, 0});
            testing::expect_near(pixel_at(readback->image, 60, y), {255, 0, 0});
        }
    }
}

} // namespace
} // namespace render::gpu

// The projector volume, its bounds and cells, the projection and clip of
// receiving triangles, and the receiver grid the level loader fills.
#include "render/projector.hpp"
#include "world/map.hpp"

#include <gtest/gtest.h>

#include <cmath>

using namespace render::projectors;

namespace {

// A projector at the served-game origin looking along +X with a 64 x 32 texture.
pkg_assets::level::ProjectorActor straight_projector(std::int32_t fov = 0, std::int32_t depth = 100)
{
    // Location, rotation and draw scale keep their defaults. The tests rely on a scale of 1, at
    // which a 64 x 32 texture reaches 32 units to each side and 16 up and down.
    pkg_assets::level::ProjectorActor p;
    p.field_of_view = fov;
    p.max_trace_distance = depth;
    p.project_bsp = true;
    return p;
}

// A triangle given in served-game units, with every normal `normal` (served axes).
ReceiverTriangle served_triangle(glm::vec3 a, glm::vec3 b, glm::vec3 c, glm::vec3 normal = {-1, 0, 0})
{
    ReceiverTriangle t;
    // Receivers are held in engine axes and units: served (50, 10, 0) becomes engine (0.2, 0, -1),
    // at 0.02 engine units per served unit.
    t.positions = {world::map::engine_point(a), world::map::engine_point(b), world::map::engine_point(c)};
    t.normals.fill(world::map::engine_direction(normal));
    t.uvs = {glm::vec2(0, 0), glm::vec2(1, 0), glm::vec2(0, 1)};
    return t;
}

void expect_vec(glm::vec3 got, glm::vec3 want, float tolerance = 1e-5f)
{
    EXPECT_NEAR(got.x, want.x, tolerance);
    EXPECT_NEAR(got.y, want.y, tolerance);
    EXPECT_NEAR(got.z, want.z, tolerance);
}

} // namespace

// Angles are counted at 65536 to the full turn, so 16384 is 90 degrees. The cases turn one angle
// at a time to pin down the sign of each: positive yaw takes X to Y, positive pitch takes X to Z,
// and positive roll takes Y to -Z.
TEST(ProjectorVolume, AxesOfRotators)
{
    struct Case {
        const char* name;
        std::int32_t pitch, yaw, roll;
        glm::vec3 x, y, z;
    };
    const Case cases[] = {
        {"no turn", 0, 0, 0, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
        {"yaw a quarter turn", 0, 16384, 0, {0, 1, 0}, {-1, 0, 0}, {0, 0, 1}},
        {"pitch a quarter turn up", 16384, 0, 0, {0, 0, 1}, {0, 1, 0}, {-1, 0, 0}},
        {"roll a quarter turn", 0, 0, 16384, {1, 0, 0}, {0, 0, -1}, {0, 1, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ProjectorAxes axes = rotation_axes(c.pitch, c.yaw, c.roll);
        expect_vec(axes.x, c.x);
        expect_vec(axes.y, c.y);
        expect_vec(axes.z, c.z);
    }
}

// The spread is the tangent of half the angle, the units gained sideways per unit of depth. At 90
// degrees that is tan 45 = 1, and at the limit of 170 degrees it is tan 85 = 11.43. Without the
// limit a half turn would spread without bound.
TEST(ProjectorVolume, FieldOfViewWidensAndIsClamped)
{
    struct Case {
        const char* name;
        float fov;
        float spread;
    };
    const Case cases[] = {
        {"zero is parallel", 0.0f, 0.0f},
        {"negative is parallel", -30.0f, 0.0f},
        {"ninety widens one unit per unit", 90.0f, 1.0f},
        {"a half turn is held at 170 degrees", 180.0f, 11.430052f},
        {"a corrupt huge value too", 1e9f, 11.430052f},
        {"not a number is parallel", NAN, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_NEAR(spread_of_fov(c.fov), c.spread, 1e-4f);
    }
}

TEST(ProjectorVolume, FrustumFieldsAndBounds)
{
    pkg_assets::level::ProjectorActor p = straight_projector(90, 100);
    // The sign of the scale only mirrors the picture, while its magnitude sets the size: 64 * 0.5
    // / 2 = 16 and 32 * 0.5 / 2 = 8.
    p.draw_scale = -0.5f;
    p.project_static_mesh = true;
    p.project_on_backfaces = true;
    const ProjectorFrustum f = projector_frustum(p, 64, 32);
    EXPECT_EQ(f.half_size, glm::vec2(16, 8));
    EXPECT_EQ(f.mirror, -1.0f);
    // Two receiver kinds are switched on, BSP by straight_projector and static meshes above, and
    // their bits 1 and 2 add up to 3.
    EXPECT_EQ(f.kinds, 3);
    EXPECT_TRUE(f.backfaces);
    EXPECT_TRUE(has_area(f));

    // Served x in [0, 100], y within ±(16 + 100), z within ±(8 + 100).
    const Box box = frustum_bounds(f);
    // Served X turns into engine -Z, Y into X and Z into Y, so the depth of 100 lies at z from -2
    // to 0. At 90 degrees the far end is 100 units wider on each side, hence 16 + 100 = 116.
    expect_vec(box.min, {-116 * 0.02f, -108 * 0.02f, -100 * 0.02f}, 1e-4f);
    expect_vec(box.max, {116 * 0.02f, 108 * 0.02f, 0.0f}, 1e-4f);

    // A zero scale, or a texture without width, leaves a rectangle that can receive nothing.
    p.draw_scale = 0.0f;
    EXPECT_FALSE(has_area(projector_frustum(p, 64, 32)));
    EXPECT_FALSE(has_area(projector_frustum(straight_projector(), 0, 32)));
}

// Strength is the cosine between the surface normal and the direction back to the projector, held
// at 0 for surfaces turned away. A zero or non-finite normal also gives 0. With back faces painted
// it is 1 even when the normal is zero.
TEST(ProjectorVolume, StrengthFollowsTheFacing)
{
    const ProjectorFrustum f = projector_frustum(straight_projector(), 64, 32);
    ProjectorFrustum both = f;
    both.backfaces = true;
    struct Case {
        const char* name;
        glm::vec3 normal; // served axes
        bool backfaces;
        float strength;
    };
    // The cosine of 45 degrees. The normal (-1, 1, 0) is not of unit length, so this also shows
    // that length does not count.
    const float diagonal = std::sqrt(0.5f);
    const Case cases[] = {
        {"facing the projector", {-1, 0, 0}, false, 1.0f},
        {"facing away", {1, 0, 0}, false, 0.0f},
        {"at 45 degrees", {-1, 1, 0}, false, diagonal},
        {"edge on", {0, 0, 1}, false, 0.0f},
        {"zero normal", {0, 0, 0}, false, 0.0f},
        {"not a number", {NAN, 0, 0}, false, 0.0f},
        {"back faces painted too", {1, 0, 0}, true, 1.0f},
        {"zero normal with back faces", {0, 0, 0}, true, 1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto v = project_triangle(c.backfaces ? both : f,
                                        served_triangle({50, 0, 0}, {50, 10, 0}, {50, 0, 10}, c.normal));
        for (const ProjectedVertex& corner : v)
            EXPECT_NEAR(corner.strength, c.strength, 1e-5f);
        // Projector space is in served units again, with x as the depth along the projector and y
        // and z to the sides, so the corner (50, 10, 0) comes back unchanged.
        EXPECT_NEAR(v[1].x, 50.0f, 1e-3f);
        EXPECT_NEAR(v[1].y, 10.0f, 1e-3f);
        EXPECT_NEAR(v[2].z, 10.0f, 1e-3f);
    }
}

TEST(ProjectorVolume, ClipsAgainstTheSixPlanes)
{
    const ProjectorFrustum f = projector_frustum(straight_projector(0, 100), 64, 32); // |y| <= 32, |z| <= 16
    struct Case {
        const char* name;
        std::vector<glm::vec3> corners; // projector space
        std::size_t vertices;
        glm::vec3 lo, hi; // bounds of the result when any
    };
    // In the side case the two edges towards y = 64 are cut at y = 32, giving (10, 32, 0) and (10,
    // 32, 4), so three corners become four. The oversized triangle encloses the whole rectangle
    // and leaves exactly its four corners. The near-plane case is cut at (0, 0, 0) and (0, 5, 0).
    const Case cases[] = {
        {"inside stays whole", {{10, 0, 0}, {10, 10, 0}, {10, 0, 10}}, 3, {10, 0, 0}, {10, 10, 10}},
        {"behind the projector", {{-5, 0, 0}, {-5, 10, 0}, {-1, 0, 10}}, 0, {}, {}},
        {"beyond the depth", {{101, 0, 0}, {150, 10, 0}, {120, 0, 10}}, 0, {}, {}},
        {"beside the rectangle", {{10, 40, 0}, {10, 50, 0}, {10, 40, 10}}, 0, {}, {}},
        {"crossing the side is cut at it", {{10, 0, 0}, {10, 64, 0}, {10, 0, 8}}, 4, {10, 0, 0}, {10, 32, 8}},
        {"larger than the rectangle", {{10, -100, -100}, {10, 300, -100}, {10, -100, 300}}, 4,
         {10, -32, -16}, {10, 32, 16}},
        {"through the near plane", {{-10, 0, 0}, {10, 0, 0}, {10, 10, 0}}, 4, {0, 0, 0}, {10, 10, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<ProjectedVertex> polygon;
        for (const glm::vec3& p : c.corners)
            polygon.push_back({glm::vec2(p.y, p.z), p.x, p.y, p.z, 1.0f});
        const std::vector<ProjectedVertex> out = clip_to_frustum(f, polygon);
        ASSERT_EQ(out.size(), c.vertices);
        // An empty result has no bounds, and lo and hi would stay infinite.
        if (out.empty())
            continue;
        // Starting from the opposite infinities lets the first vertex set both bounds.
        glm::vec3 lo(INFINITY), hi(-INFINITY);
        for (const ProjectedVertex& v : out) {
            lo = glm::min(lo, glm::vec3(v.x, v.y, v.z));
            hi = glm::max(hi, glm::vec3(v.x, v.y, v.z));
            // Every value is carried along: the surface uv was set to (y, z).
            EXPECT_NEAR(v.surface_uv.x, v.y, 1e-4f);
            EXPECT_NEAR(v.surface_uv.y, v.z, 1e-4f);
        }
        expect_vec(lo, c.lo, 1e-4f);
        expect_vec(hi, c.hi, 1e-4f);
    }
}

TEST(ProjectorVolume, OnPlaneVerticesCountAsInside)
{
    const ProjectorFrustum f = projector_frustum(straight_projector(0, 100), 64, 32);
    // One corner exactly on the side plane y = 32: kept, and each edge from
    // the inside onto the plane, or back, adds another copy of it.
    const std::vector<ProjectedVertex> polygon = {{{}, 10, 0, 0, 1}, {{}, 10, 32, 0, 1}, {{}, 10, 0, 10, 1}};
    const std::vector<ProjectedVertex> out = clip_to_frustum(f, polygon);
    // The order is the first corner, a copy, the corner on the plane, another copy, then the last
    // corner. Code that uses the polygon must therefore cope with repeated points.
    ASSERT_EQ(out.size(), 5u);
    for (std::size_t i = 1; i < 4; ++i)
        EXPECT_EQ(out[i].y, 32.0f);
    // Only a single point of this triangle meets the rectangle, so nothing with an area is left
    // and the result is empty, even though that corner counts as inside.
    const std::vector<ProjectedVertex> touching = {{{}, 10, 32, 0, 1}, {{}, 10, 40, 0, 1}, {{}, 10, 40, 10, 1}};
    EXPECT_TRUE(clip_to_frustum(f, touching).empty());
}

// The coordinates are relative to the rectangle at the point's own depth. At 90 degrees it grows
// one unit per unit, so at depth 10 the half width is 42 and y = 42 gives u = 1. v runs downwards:
// z = 16 at the projector is 0, and z = -36 at depth 20 is 1.
TEST(ProjectorVolume, TextureCoordinatesAndThePull)
{
    ProjectorFrustum f = projector_frustum(straight_projector(90, 100), 64, 32);
    struct Case {
        const char* name;
        float mirror;
        glm::vec3 p; // projector space
        glm::vec2 uv;
    };
    const Case cases[] = {
        {"centre", 1, {0, 0, 0}, {0.5f, 0.5f}},
        {"minus y edge at the projector", 1, {0, -32, 0}, {0, 0.5f}},
        {"plus y edge further out", 1, {10, 42, 0}, {1, 0.5f}},
        {"top edge", 1, {0, 0, 16}, {0.5f, 0}},
        {"bottom edge further out", 1, {20, 0, -36}, {0.5f, 1}},
        {"mirrored", -1, {0, -32, 0}, {1, 0.5f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Set directly here; projector_frustum derives it from the sign of the draw scale.
        f.mirror = c.mirror;
        const glm::vec2 uv = projected_uv(f, {{}, c.p.x, c.p.y, c.p.z, 1});
        EXPECT_NEAR(uv.x, c.uv.x, 1e-6f);
        EXPECT_NEAR(uv.y, c.uv.y, 1e-6f);
    }
    // Drawn 0.4 served-game units nearer the projector than the surface.
    expect_vec(painted_position(f, {{}, 50, 2, 3, 1}), world::map::engine_point({49.6f, 2, 3}));
}

TEST(ProjectorVolume, FanAroundTheFirstVertex)
{
    std::vector<std::uint32_t> indices = {7};
    // Five vertices starting at 10 give three triangles that all begin at vertex 10. The 7 already
    // in the list stays, because indices are appended.
    append_fan(indices, 10, 5);
    EXPECT_EQ(indices, (std::vector<std::uint32_t>{7, 10, 11, 12, 10, 12, 13, 10, 13, 14}));
    // Two vertices make no triangle, so nothing is added.
    append_fan(indices, 0, 2);
    EXPECT_EQ(indices.size(), 10u);
}

// Cells are 4 engine units wide and rounded down, so -0.1 falls in cell -1 and not in cell 0.
// Values beyond the integer range stop at its ends and NaN goes to cell 0, which keeps corrupt
// coordinates from an undefined conversion.
TEST(CellGrid, CellsOfCoordinatesAndRanges)
{
    struct Case {
        const char* name;
        float c;
        std::int32_t cell;
    };
    const Case cases[] = {
        {"origin", 0.0f, 0}, {"just below", -0.1f, -1}, {"next cell", 4.0f, 1}, {"far", 1e30f, INT32_MAX},
        {"far below", -1e30f, INT32_MIN}, {"not a number", NAN, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(cell_of(c.c), c.cell);
    }
    // Along x the range touches cells 0 and 1, and along y and z just one cell, so the count is 2
    // * 1 * 1.
    EXPECT_EQ(cell_count(cell_range({3.9f, 0, 0}, {4.1f, 1, 1})), 2u);
    // Each axis covers the full 32-bit range, and the product of about 2^96 does not fit in 64
    // bits, so the count stops at the largest value instead of wrapping to a small one.
    EXPECT_EQ(cell_count(cell_range({-1e30f, -1e30f, -1e30f}, {1e30f, 1e30f, 1e30f})), UINT64_MAX);
}

// An item that would fill too many cells goes into a separate list that is searched on each query,
// so filing it costs neither time nor memory per cell.
TEST(CellGrid, OversizedItemsAreSearchedDirectly)
{
    CellGrid grid;
    file_item(grid, cell_range({0, 0, 0}, {1, 1, 1}), 0);
    file_item(grid, cell_range({3.9f, 0, 0}, {4.1f, 1, 1}), 1);
    // A triangle from corrupt data spanning the whole float range.
    file_item(grid, cell_range({-1e30f, -1e30f, -1e30f}, {1e30f, 1e30f, 1e30f}), 2);
    ASSERT_EQ(grid.oversized.size(), 1u);
    EXPECT_EQ(grid.cells.size(), 2u);
    // Item 1 starts at 3.9, outside the queried box, but shares cell 0 with it. The grid answers
    // by cell, so a result is a candidate and not a proven overlap.
    EXPECT_EQ(items_in(grid, cell_range({0, 0, 0}, {0.5f, 0.5f, 0.5f})), (std::vector<std::uint32_t>{0, 1, 2}));
    // Only item 1 was filed in cell 1; item 2 comes from the oversized list.
    EXPECT_EQ(items_in(grid, cell_range({4.5f, 0, 0}, {5, 1, 1})), (std::vector<std::uint32_t>{1, 2}));
    // A huge query walks the filed cells instead of its own range.
    EXPECT_EQ(items_in(grid, cell_range({-1e20f, -1e20f, -1e20f}, {1e20f, 1e20f, 1e20f})),
              (std::vector<std::uint32_t>{0, 1, 2}));
}

TEST(ProjectorReceivers, FilesTrianglesNearProjectors)
{
    const auto triangle = [](glm::vec3 a, glm::vec3 b, glm::vec3 c, std::uint8_t kind) {
        ReceiverTriangle t;
        t.positions = {a, b, c};
        t.kind = kind;
        return t;
    };
    ProjectorReceivers none;
    offer_triangle(none, triangle({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, 1));
    EXPECT_TRUE(none.triangles.empty()) << "a level without projectors files nothing";

    ProjectorReceivers r;
    enter_projector_box(r, {{0, 0, 0}, {2, 2, 2}});
    offer_triangle(r, triangle({2, 0, 0}, {3, 0, 0}, {2, 1, 0}, 1));    // touches the box's face
    // It lies in the same grid cell as the box, so only the comparison with the exact bounds turns
    // it away.
    offer_triangle(r, triangle({2.1f, 0, 0}, {3, 0, 0}, {2.1f, 1, 0}, 1)); // beside it
    offer_triangle(r, triangle({-3, 0, 0}, {5, 0, 0}, {0, 1, 0}, 2));   // spans three cells
    offer_triangle(r, triangle({0, 0, 0}, {NAN, 0, 0}, {0, 1, 0}, 4));  // not finite
    offer_triangle(r, triangle({1, 1, 1}, {1.5f, 1, 1}, {1, 1.5f, 1}, 4));
    // Rejected triangles take no index, so the kept ones are numbered 0, 1 and 2 in the order they
    // were offered.
    ASSERT_EQ(r.triangles.size(), 3u);
    EXPECT_EQ(r.triangles_bsp, 1u);
    EXPECT_EQ(r.triangles_meshes, 1u);
    EXPECT_EQ(r.triangles_terrain, 1u);
    // The triangle from x = -3 to 5 is filed in cells -1, 0 and 1, and is the only one found in
    // the outer two.
    EXPECT_EQ(items_in(r.grid, cell_range({-4, 0, 0}, {-3.5f, 0, 0})), (std::vector<std::uint32_t>{1}));
    EXPECT_EQ(items_in(r.grid, cell_range({4.5f, 0, 0}, {5, 0, 0})), (std::vector<std::uint32_t>{1}));
    EXPECT_EQ(items_in(r.grid, cell_range({0, 0, 0}, {3, 3, 3})), (std::vector<std::uint32_t>{0, 1, 2}));
}

TEST(ProjectorReceivers, AHugeVolumeNeitherHangsNorMissesTriangles)
{
    // A corrupt projector: a half turn of field of view and a depth of 2^31 units.
    ProjectorFrustum f = projector_frustum(straight_projector(180, INT32_MAX), 64, 64);
    ProjectorReceivers r;
    enter_projector_box(r, frustum_bounds(f));
    // The box covers far too many cells to file one by one, so it must land in the oversized list.
    EXPECT_EQ(r.projector_cells.oversized.size(), 1u);
    ReceiverTriangle t;
    // Engine z = -10 is served x = 500, well within the projector's depth.
    t.positions = {glm::vec3(0, 0, -10), glm::vec3(1, 0, -10), glm::vec3(0, 1, -10)};
    offer_triangle(r, t);
    EXPECT_EQ(r.triangles.size(), 1u);
    const Box box = frustum_bounds(f);
    // Visiting each cell of this range would not end in useful time; the query has to go through
    // the filed cells instead.
    EXPECT_EQ(items_in(r.grid, cell_range(box.min, box.max)), (std::vector<std::uint32_t>{0}));
}

/*
 * Checks the ripple simulation from its parts up to the whole. The lower tests turn a record into
 * a grid and call the step, the time keeping and the mesh lists directly, often placing heights by
 * hand in one of the grid's two buffers. The FluidUpdate tests run the same work through
 * FluidPlugin in an App and read the results from the Fluid component, the mesh asset and the
 * event log. Border cells stay at zero, so a 3 x 3 grid has a single cell that can move, and
 * expected values can be worked out by hand.
 */
#include "base/event_log.hpp"
#include "render/fluid/fluid.hpp"
#include "world/map_change.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <glm/geometric.hpp>
#include <glm/gtc/matrix_transform.hpp>

#include <cmath>

using namespace render::fluid;
using ::testing::ElementsAre;
using ::testing::StartsWith;

namespace {

// Zero noise and zero warm-up leave a surface with nothing to disturb it, so a height or step
// count seen in a test comes from what that test adds. Fields not set here keep the record's
// defaults, among them the update rate.
FluidRecord still(std::int32_t x, std::int32_t y)
{
    FluidRecord r;
    r.object_name = "Pond";
    r.size_x = x;
    r.size_y = y;
    r.noise_frequency = 0.0f;
    r.warm_up_time = 0.0f;
    return r;
}

// One step of length 1 with c = 1, k = 1 and no damping: P = L + 2C - P.
FluidGrid wave_grid(std::int32_t x, std::int32_t y, bool hexagonal)
{
    FluidRecord r = still(x, y);
    r.grid_type = hexagonal ? 1 : 0;
    r.speed = 1.0f;
    r.grid_spacing = 1.0f;
    r.damping = 0.0f;
    return fluid_grids(r);
}

float cell(const FluidGrid& grid, std::uint32_t x, std::uint32_t y)
{
    return grid.heights[1 - grid.current][x + grid.x * y];
}

} // namespace

// The centre of a 5 x 5 grid is 2 + 5 * 2 = 12. With bit 12 clamped, cells 7, 11, 13 and 17 are
// all one cell away, and row order decides for 7. Without an interior cell the index falls back to
// 0, even for a grid with no cells.
TEST(FluidGrid, SizesClampsAndSampleCells)
{
    struct Case {
        const char* name;
        std::int32_t x, y;
        std::vector<std::uint32_t> bitmap;
        std::uint32_t sample;
    };
    const Case cases[] = {
        {"the centre of a 5 x 5", 5, 5, {}, 12},
        {"a clamped centre gives the first nearest in row order", 5, 5, {1u << 12}, 7},
        {"too small for an interior cell", 2, 9, {}, 0},
        {"a negative size is empty", -4, 9, {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FluidRecord r = still(c.x, c.y);
        r.clamp_bitmap = c.bitmap;
        const Fluid fluid = build_fluid(r, {}, render::gpu::Mesh{});
        EXPECT_EQ(fluid.sample_cell, c.sample);
        // A fresh surface starts dirty, which makes its first update write the mesh even when no
        // step has run.
        EXPECT_TRUE(fluid.dirty);
    }
    // A side is held at 255 cells, and the buffers follow the held size rather than the record's
    // 1000.
    const FluidGrid big = fluid_grids(still(1000, 3));
    EXPECT_EQ(big.x, 255u);
    EXPECT_EQ(big.heights[0].size(), 255u * 3u);
    // The bitmap keeps the record's own row length: bit 1000 is cell (0, 1).
    FluidRecord wide = still(1000, 3);
    // Bit 1000 lies in word 31, as 31 * 32 = 992, at bit 8. Read with the record's row of 1000 it
    // is x = 0, y = 1, which in the held grid is index 0 + 255 * 1 = 255. Using the held row
    // length to read the bitmap would clamp another cell.
    wide.clamp_bitmap = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                         1u << (1000 % 32)};
    EXPECT_EQ(fluid_grids(wide).clamped[255], 1);
    FluidGrid empty = fluid_grids(still(0, 0));
    step_ripples(empty, 0.02f);
    EXPECT_EQ(empty.steps, 1u) << "a step too small to move still counts";
}

// The drop count of a step is frequency times step length: 500 * 0.001 = 0.5 gives none, 500 *
// 0.02 gives ten. The generator state must stay at 1 in the first case, so a step without drops
// leaves the later random sequence unchanged.
TEST(FluidStep, DropsLandOnInteriorCellsWithinTheirStrength)
{
    FluidRecord r = still(3, 3);
    r.noise_frequency = 500.0f;
    r.update_rate = 50.0f;
    FluidGrid grid = fluid_grids(r);
    step_ripples(grid, 0.001f);
    EXPECT_EQ(grid.random, 1u) << "under one drop per step: none, and no draw";
    step_ripples(grid, 0.02f);
    // Ten drops on the one interior cell, each within 70 / 50 = 1.4 of nothing.
    const float after = grid.heights[grid.current][4];
    EXPECT_NE(after, 0.0f);
    // Ten drops of at most 1.4 each can add up to 14 if they all share a sign.
    EXPECT_LE(std::abs(after), 14.0f);
    for (std::size_t i = 0; i < 9; ++i) {
        if (i != 4) {
            EXPECT_EQ(grid.heights[grid.current][i], 0.0f) << "border cell " << i;
        }
    }

    // Bit 4 clamps the one interior cell, so the drops have nowhere to show. Both buffers are
    // checked because the two swap roles between steps.
    r.clamp_bitmap = {1u << 4};
    FluidGrid clamped = fluid_grids(r);
    for (int i = 0; i < 5; ++i)
        step_ripples(clamped, 0.02f);
    EXPECT_EQ(clamped.heights[0][4], 0.0f);
    EXPECT_EQ(clamped.heights[1][4], 0.0f);
}

// The bump is the only non-zero height, so with the previous field at zero a neighbour gets L = 1
// and nothing else. The bumped cell gets 0 - 4 * 1 for L plus 2 * 1, which is -2.
TEST(FluidStep, SquareAndHexagonalNeighbours)
{
    FluidGrid square = wave_grid(5, 5, false);
    square.heights[1][2 + 5 * 2] = 1.0f; // read as current by the next step
    step_ripples(square, 1.0f);
    EXPECT_EQ(cell(square, 2, 2), -2.0f) << "L = -4, 2C = 2";
    EXPECT_EQ(cell(square, 1, 2), 1.0f);
    EXPECT_EQ(cell(square, 1, 1), 0.0f) << "no diagonals";

    struct Case {
        const char* name;
        std::uint32_t bump_x, bump_y;
        std::vector<std::pair<std::uint32_t, std::uint32_t>> moved, still;
    };
    // Both cases look at the link to the row with the next smaller y. Cell (2, 2) reaches (1, 1)
    // as x - 1 and (1, 2) reaches it as x, while (3, 2) looks at x = 2 and 3 and misses it. In odd
    // row 3 the pair is x and x + 1, so (2, 3) and (3, 3) reach (3, 2).
    const Case cases[] = {
        {"an even row sees x - 1 and x above", 1, 1, {{2, 2}, {1, 2}}, {{3, 2}}},
        {"an odd row sees x and x + 1 below", 3, 2, {{2, 3}, {3, 3}}, {{1, 3}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FluidGrid hex = wave_grid(6, 6, true);
        hex.heights[1][c.bump_x + 6 * c.bump_y] = 1.0f;
        step_ripples(hex, 1.0f);
        for (const auto& [x, y] : c.moved)
            EXPECT_EQ(cell(hex, x, y), 1.0f) << x << "," << y;
        for (const auto& [x, y] : c.still)
            EXPECT_EQ(cell(hex, x, y), 0.0f) << x << "," << y;
    }

    FluidGrid walled = wave_grid(5, 5, false);
    // Cell (3, 2) is a direct neighbour of the bump and would rise to 1 if it were free.
    walled.clamped[3 + 5 * 2] = 1;
    walled.heights[1][2 + 5 * 2] = 1.0f;
    step_ripples(walled, 1.0f);
    EXPECT_EQ(cell(walled, 3, 2), 0.0f) << "a clamped cell never moves";
}

// Warm-up runs on the first call even for an inactive surface with no frame time, and is then
// spent. After it, active frame time is gathered until it fills whole steps, with limits on the
// rate, on the steps of one frame and on the warm-up.
TEST(FluidAdvance, WarmUpRateAndLimits)
{
    FluidRecord r = still(4, 4);
    r.warm_up_time = 2.0f;
    r.update_rate = 50.0f;
    FluidGrid warm = fluid_grids(r);
    // The f32 step 1/50 sums (in double) to just under 2 after 100 steps: one more.
    EXPECT_EQ(advance(warm, 0.0f, false), 101u);
    EXPECT_EQ(advance(warm, 0.0f, false), 0u) << "once only";

    FluidGrid steady = fluid_grids(still(4, 4));
    std::uint32_t steps = 0, idle = 0;
    for (int frame = 0; frame < 60; ++frame) {
        const std::uint32_t n = advance(steady, 1.0f / 60.0f, true);
        steps += n;
        idle += n == 0 ? 1 : 0;
    }
    EXPECT_NEAR(steps, 50, 1) << "fifty steps a second at sixty frames";
    EXPECT_NEAR(idle, 10, 1) << "about one frame in six takes none";
    EXPECT_EQ(advance(steady, 10.0f, false), 0u) << "an inactive surface gathers no time";

    struct Case {
        const char* name;
        float rate, warm_up, dt;
        std::uint32_t first, second;
    };
    // Unheld, a rate of 1e9 would ask for 10.5 million steps in 0.0105 s, and 60 s at 50 a second
    // would ask for 3000. A warm-up cut off at its limit is not resumed by the next call. With a
    // 1000 second step, one step covers the 2 s of warm-up and frames of 0.1 s fill no further
    // one.
    const Case cases[] = {
        {"a huge rate is held at the cap", 1e9f, 0.0f, 0.0105f, 5, 5},
        {"a long frame takes the frame's share only", 50.0f, 0.0f, 60.0f, max_steps_per_frame, max_steps_per_frame},
        {"an endless warm-up ends", 50.0f, 1e30f, 0.0f, max_warm_up_steps, 0},
        {"no rate: one warm-up step of 1000 seconds", 0.0f, 2.0f, 0.1f, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FluidRecord capped = still(4, 4);
        capped.update_rate = c.rate;
        capped.warm_up_time = c.warm_up;
        FluidGrid grid = fluid_grids(capped);
        EXPECT_EQ(advance(grid, c.dt, true), c.first);
        EXPECT_EQ(advance(grid, c.dt, true), c.second);
    }
}

// The base mesh has 7 positions for 9 grid cells, so positions and colours must stop at 7 while
// normals cover the whole grid.
TEST(FluidMesh, HeightsIntoPositionsAndNormals)
{
    FluidRecord r = still(3, 3);
    r.height_scale = 2.0f;
    render::gpu::Mesh mesh;
    for (int i = 0; i < 7; ++i)
        mesh.data.positions.push_back(glm::vec3(float(i), 0.0f, 0.0f));
    Fluid fluid = build_fluid(r, {}, mesh);
    fluid.grid.heights[0][4] = 5.0f;
    fluid.grid.heights[0][0] = 9.0f; // border cells never show
    const FluidMeshLists lists = fluid_mesh_lists(fluid, core::GlobalTransform{}, nullptr);
    ASSERT_EQ(lists.positions.size(), 7u) << "only as many as the base positions";
    EXPECT_NEAR(glm::distance(lists.positions[4], glm::vec3(4.0f, 0.2f, 0.0f)), 0.0f, 1e-6f) << "0.02 x 5 x 2";
    EXPECT_EQ(lists.positions[0], glm::vec3(0.0f));
    ASSERT_EQ(lists.normals.size(), 9u);
    EXPECT_EQ(lists.normals[4], glm::vec3(0, 1, 0)) << "a lone peak is flat at its top";
    EXPECT_FALSE(lists.colours);
    EXPECT_EQ(fluid.mesh_writes, 1u);
    // The peak is height times scale, 5 * 2, without the 0.02. The border's 9 would have given 18,
    // so it is left out here too.
    EXPECT_EQ(fluid.mesh_peak, 10.0f);

    const LightAt light = [](glm::vec3, glm::vec3) { return glm::vec3(0.5f, 0.0f, 2.0f); };
    fluid.record.colour = {255, 0, 0, 0};
    const FluidMeshLists lit = fluid_mesh_lists(fluid, core::GlobalTransform{}, &light);
    ASSERT_TRUE(lit.colours);
    ASSERT_EQ(lit.colours->size(), 7u);
    // Red 1.5 and blue 2 clamp to 1: sRGB 1 in linear times the factor; green 0.
    EXPECT_NEAR((*lit.colours)[0].r, 4.5947938f, 1e-5f);
    EXPECT_EQ((*lit.colours)[0].g, 0.0f);
    EXPECT_NEAR(fluid.light_mean.x, 1.0f, 1e-6f);
}

// The eye at y = 1 counts as served height 50, under the limit of 100. Hiding does not hold back
// the first mesh write, because the surface is still dirty.
TEST(FluidUpdate, HidesStepsWritesAndSamples)
{
    const auto log = havenrun::capture_events();
    core::App app;
    app.add_plugins(FluidPlugin{});
    app.insert_resource(core::Time<core::Virtual>{});
    FluidRecord r = still(4, 4);
    r.use_no_render_z = true;
    r.no_render_z = 100.0f;
    render::gpu::Mesh data;
    data.data.positions.assign(16, glm::vec3(0.0f));
    const core::Handle<render::gpu::Mesh> handle =
        app.world().resource_mut<core::Assets<render::gpu::Mesh>>().add(std::move(data));
    const core::Entity pond =
        app.world().spawn(build_fluid(r, handle, *app.world().resource<core::Assets<render::gpu::Mesh>>().get(handle)),
                          core::GlobalTransform{}, render::gpu::ViewVisibility{true}, render::gpu::Visibility::Visible);
    // The eye at served height 50, below the no-render height.
    app.world().spawn(engine::camera::FlyCamera{},
                      core::GlobalTransform{glm::translate(glm::mat4(1.0f), glm::vec3(0.0f, 1.0f, 0.0f))});
    app.update();
    EXPECT_EQ(*app.world().get<render::gpu::Visibility>(pond), render::gpu::Visibility::Hidden);
    EXPECT_EQ(app.world().get<Fluid>(pond)->mesh_writes, 1u) << "the first run writes the mesh";
    EXPECT_THAT(log.fields_of("fluid_sample"),
                ElementsAre(StartsWith("name=Pond t=0.00 steps=0 drawn=true culled=true vertex=(2,2) height=0.000 "
                                       "rms=0.000 alpha=0 mesh_writes=1 mesh_peak=0.000 light_mean=(0.000, 0.000, "
                                       "0.000)")));
    for (int i = 0; i < 60; ++i)
        app.update();
    // One update came before the loop, so 61 have run: enough for one report of 60 frames and not
    // for a second.
    EXPECT_EQ(log.count("fluid_timing"), 1u);
    EXPECT_THAT(log.fields_of("fluid_timing")[0], StartsWith("surfaces=1 frames=60 steps="));
}

// With no steps to make the surface dirty again, the second write can only come from the lighting.
// The record's colour is zero, so the red has to come from the actor's ambient.
TEST(FluidUpdate, ALitSurfaceInViewTakesItsActorLightEveryFrame)
{
    core::App app;
    app.add_plugins(FluidPlugin{});
    app.insert_resource(core::Time<core::Virtual>{});
    FluidRecord r = still(4, 4);
    r.colour = {0, 0, 0, 0};
    render::gpu::Mesh data;
    data.data.positions.assign(16, glm::vec3(0.0f));
    const core::Handle<render::gpu::Mesh> handle =
        app.world().resource_mut<core::Assets<render::gpu::Mesh>>().add(std::move(data));
    render::actor_light::ActorLight light;
    light.ambient = glm::vec3(1.0f, 0.0f, 0.0f); // no lights: the ambient colour alone
    const core::Entity pond =
        app.world().spawn(build_fluid(r, handle, *app.world().resource<core::Assets<render::gpu::Mesh>>().get(handle)),
                          core::GlobalTransform{}, render::gpu::ViewVisibility{true}, render::gpu::Visibility::Visible,
                          light);
    app.update();
    app.update();
    EXPECT_EQ(app.world().get<Fluid>(pond)->mesh_writes, 2u) << "rewritten without steps, to follow its lights";
    const render::gpu::Mesh* mesh = app.world().resource<core::Assets<render::gpu::Mesh>>().get(handle);
    ASSERT_NE(mesh, nullptr);
    ASSERT_FALSE(mesh->data.colors.empty());
    // Red 1 through the colour table: sRGB 1 in linear light times 4.5947938.
    EXPECT_NEAR(mesh->data.colors[0].r, 4.5947938f, 1e-5f);
    EXPECT_EQ(mesh->data.colors[0].g, 0.0f);
    EXPECT_NEAR(app.world().get<Fluid>(pond)->light_mean.x, 1.0f, 1e-6f);
}

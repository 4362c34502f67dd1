/*
 * Turns a level's fluid surface record into the component its simulation starts from: flat height
 * buffers, a map of the cells that never move, the record's settings and one cell to sample.
 * build_fluid is the way in, and it makes the grid first because the sample cell is chosen from
 * the finished clamp map.
 */
#include "render/fluid.hpp"

#include <algorithm>
#include <limits>

namespace render::fluid {
namespace {

std::uint32_t clamped_side(std::int32_t size)
{
    // A negative size gives 0 and so an empty grid; 300 gives 255.
    return static_cast<std::uint32_t>(std::clamp<std::int32_t>(size, 0, std::int32_t(max_grid_side)));
}

bool clamp_bit(const std::vector<std::uint32_t>& bitmap, std::uint64_t bit)
{
    const std::uint64_t word = bit / 32;
    return word < bitmap.size() && ((bitmap[word] >> (bit % 32)) & 1u);
}

// The interior cell nearest the middle that moves, or 0 when there is none.
std::uint32_t sample_cell(const FluidGrid& grid)
{
    // A side below 3 has no interior cell. The 0 returned is a corner, so it can't be mistaken for
    // a found cell.
    if (grid.x < 3 || grid.y < 3)
        return 0;
    std::uint32_t best = 0;
    std::int64_t best_distance = std::numeric_limits<std::int64_t>::max();
    const std::int64_t mx = grid.x / 2, my = grid.y / 2;
    for (std::uint32_t y = 1; y + 1 < grid.y; ++y)
        for (std::uint32_t x = 1; x + 1 < grid.x; ++x) {
            const std::uint32_t cell = x + grid.x * y;
            if (grid.clamped[cell])
                continue;
            const std::int64_t dx = std::int64_t(x) - mx, dy = std::int64_t(y) - my;
            // The strict comparison keeps the first of equally near cells in row order. On a free
            // 4 by 4 grid the middle is (2, 2), which gives cell 10.
            if (dx * dx + dy * dy < best_distance) {
                best_distance = dx * dx + dy * dy;
                best = cell;
            }
        }
    return best;
}

} // namespace

FluidGrid fluid_grids(const pkg_assets::level::FluidSurfaceActor& record)
{
    FluidGrid grid;
    grid.x = clamped_side(record.size_x);
    grid.y = clamped_side(record.size_y);
    const std::size_t cells = std::size_t(grid.x) * grid.y;
    grid.heights_a.assign(cells, 0.0f);
    grid.heights_b.assign(cells, 0.0f);
    grid.alpha.assign(cells, 0);
    grid.clamped.assign(cells, 0);
    // The bitmap keeps the record's own row length.
    const std::uint64_t row = record.size_x > 0 ? std::uint64_t(record.size_x) : 0;
    // With size_x 300 the grid is 255 wide but cell (2, 1) still reads bit 302. Using the clamped
    // width here would shift each row after the first.
    for (std::uint32_t y = 0; y < grid.y; ++y)
        for (std::uint32_t x = 0; x < grid.x; ++x)
            grid.clamped[x + std::size_t(grid.x) * y] = clamp_bit(record.clamp_bitmap, x + row * y) ? 1 : 0;
    grid.noise_min = record.noise_min;
    grid.noise_max = record.noise_max;
    grid.spacing = record.grid_spacing;
    grid.speed = record.speed;
    grid.damping = record.damping;
    grid.update_rate = record.update_rate;
    grid.noise_frequency = record.noise_frequency;
    grid.alpha_curve_scale = record.alpha_curve_scale;
    grid.alpha_height_scale = record.alpha_height_scale;
    grid.time_scale = record.time_scale;
    grid.warm_up_time = record.warm_up_time;
    grid.hexagonal = record.grid_type == 1;
    grid.alpha_max = record.alpha_max;
    return grid;
}

Fluid build_fluid(const pkg_assets::level::FluidSurfaceActor& record, core::Handle<render::gpu::Mesh> mesh,
                  const render::gpu::Mesh& built)
{
    Fluid fluid;
    fluid.record = record;
    fluid.grid = fluid_grids(record);
    fluid.sample_cell = sample_cell(fluid.grid);
    // A copy of the undisturbed positions, kept apart from the stored mesh.
    fluid.base_positions = built.data.positions;
    fluid.mesh = mesh;
    return fluid;
}

} // namespace render::fluid

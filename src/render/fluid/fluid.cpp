/*
 * Simulates rippling surfaces on a height grid and writes the result into their meshes. Each frame
 * update_fluids decides for each surface whether it is hidden and whether it runs, lets advance
 * turn elapsed time into fixed steps, and rebuilds the mesh lists when something changed. Two
 * height buffers take turns: a step reads one, overwrites the other and relies on the border and
 * clamped cells staying at zero. Steps, drops and warm-up are capped so that no record can stall a
 * frame, and capped settings are logged when the surface is built. FluidStats gathers timing over
 * all surfaces.
 */
#include "render/fluid/fluid.hpp"

#include "base/event_log.hpp"
#include "pkg_assets/numeric.hpp"
#include "pkg_assets/text_format.hpp"
#include "render/particles/plugin.hpp"
#include "world/map_change.hpp"

#include <fmt/format.h>
#include <glm/geometric.hpp>
#include <glm/gtc/quaternion.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>

namespace render::fluid {

namespace {

std::uint32_t grid_side(std::int32_t size)
{
    return std::uint32_t(std::clamp(size, 0, 255));
}

// The rate a surface steps at: the data's, kept within what a frame can afford.
float bounded_rate(float rate)
{
    // The negated test also catches NaN, which would pass a plain "less than" check and end up in
    // the step length.
    if (!(rate >= 0.001f))
        return 0.001f;
    return std::min(rate, max_update_rate);
}

bool clamp_bit(const std::vector<std::uint32_t>& words, std::uint64_t bit)
{
    const std::uint64_t word = bit / 32;
    return word < words.size() && ((words[word] >> (bit % 32)) & 1u) != 0;
}

std::uint32_t lcg_draw(std::uint32_t& state)
{
    // The unsigned state wraps at 32 bits by design. The result is 15 bits taken from the upper
    // half, so it lies in 0..32767.
    state = state * 214013u + 2531011u;
    return (state >> 16) & 0x7FFFu;
}

float& at(std::vector<float>& cells, std::uint32_t row_length, std::uint32_t x, std::uint32_t y)
{
    return cells[std::size_t(x) + std::size_t(row_length) * y];
}

// The neighbour column of the rows above and below: odd rows sit half a cell to the right.
std::uint32_t shifted(std::uint32_t x, std::uint32_t y)
{
    return y % 2 == 1 ? x + 1 : x - 1;
}

// Adds random bumps before a step. Both sides must be at least 3, since the modulo by side minus 2
// would otherwise divide by zero or wrap; step_ripples checks this first.
void drop(FluidGrid& grid, float h)
{
    const float wanted = std::floor(grid.noise_frequency * h);
    const std::uint32_t drops = std::min(pkg_assets::saturating_cast<std::uint32_t>(wanted), max_drops_per_step);
    // This buffer holds the newest heights until step_ripples swaps the two, so the bumps are part
    // of what the coming step reads.
    std::vector<float>& target = grid.heights[1 - grid.current];
    for (std::uint32_t i = 0; i < drops; ++i) {
        // The draw covers 0..x-3 and the cell adds 1 to it, so a drop never lands on the border.
        const std::uint32_t gx = lcg_draw(grid.random) % (grid.x - 2);
        const std::uint32_t gy = lcg_draw(grid.random) % (grid.y - 2);
        const std::size_t cell = std::size_t(gx + 1) + std::size_t(grid.x) * (gy + 1);
        if (grid.clamped[cell])
            continue;
        const float r = float(lcg_draw(grid.random));
        // A draw of 0 gives noise_max and 32767 gives noise_min. Dividing by the update rate makes
        // each bump smaller when steps come more often.
        target[cell] += (grid.noise_max + r * (grid.noise_min - grid.noise_max) / 32767.0f) / grid.update_rate;
    }
}

void log_cap(const FluidRecord& record, std::string_view field, double value, double cap)
{
    havenrun::write_event("fluid_capped", fmt::format("name={} field={} value={} cap={}", havenrun::field_value(record.object_name), field,
                                                      pkg_assets::text::plain(value), pkg_assets::text::plain(cap)));
}

void log_caps(const FluidRecord& record, const FluidGrid& grid)
{
    // This reads the record's rate, because the one in the grid is already bounded and could never
    // exceed the cap.
    if (record.update_rate > max_update_rate)
        log_cap(record, "UpdateRate", record.update_rate, max_update_rate);
    // Uses the bounded step length, so the count logged is what the warm-up loop would really
    // need.
    const double warm_up_steps = double(grid.warm_up_time) * grid.time_scale / step_length(grid);
    if (warm_up_steps > max_warm_up_steps)
        log_cap(record, "WarmUpSteps", warm_up_steps, max_warm_up_steps);
    const double drops = std::floor(double(grid.noise_frequency) * step_length(grid));
    if (drops > max_drops_per_step)
        log_cap(record, "DropsPerStep", drops, max_drops_per_step);
}

// Finds the free interior cell nearest the middle, the first in row order on a tie. With no free
// cell the result is 0, a corner whose height stays 0.
std::uint32_t sample_cell(const FluidGrid& grid)
{
    const std::int64_t cx = grid.x / 2, cy = grid.y / 2;
    std::optional<std::uint32_t> best;
    std::int64_t best_distance = 0;
    for (std::uint32_t y = 1; y + 1 < grid.y; ++y)
        for (std::uint32_t x = 1; x + 1 < grid.x; ++x) {
            const std::uint32_t cell = x + grid.x * y;
            if (grid.clamped[cell])
                continue;
            const std::int64_t d = (x - cx) * (x - cx) + (y - cy) * (y - cy);
            if (!best || d < best_distance) {
                best = cell;
                best_distance = d;
            }
        }
    return best.value_or(0);
}

glm::vec3 engine_axes(glm::vec3 served)
{
    // The served game's up axis (0, 0, 1) becomes the engine's (0, 1, 0).
    return {served.y, served.z, -served.x};
}

void write_lists(render::gpu::Mesh& mesh, FluidMeshLists lists)
{
    using namespace render::gpu::mesh_part;
    mesh.data.positions = std::move(lists.positions);
    mesh.data.normals = std::move(lists.normals);
    // Only the parts really replaced are reported as modified. Without new colours the mesh keeps
    // the ones it has.
    render::gpu::MeshParts parts = positions | normals;
    if (lists.colours) {
        mesh.data.colors = std::move(*lists.colours);
        parts |= colors;
    }
    mesh.modified(parts);
}

void log_sample(const Fluid& fluid, float now, bool drawn, bool culled)
{
    const FluidGrid& grid = fluid.grid;
    const std::vector<float>& current = grid.heights[grid.current];
    // At least 1, so an empty grid does not divide by zero below. With 10 columns, cell 22 is
    // logged as vertex (2,2).
    const std::uint32_t columns = std::max(grid.x, 1u);
    const float height =
        fluid.sample_cell < current.size() ? current[fluid.sample_cell] * fluid.record.height_scale : 0.0f;
    // The rms is taken over the raw heights, while the logged height is multiplied by the record's
    // height_scale.
    double squares = 0.0;
    for (const float h : current)
        squares += double(h) * double(h);
    const double rms = std::sqrt(squares / double(std::max<std::size_t>(current.size(), 1)));
    const int alpha = fluid.sample_cell < grid.alpha.size() ? grid.alpha[fluid.sample_cell] : 0;
    havenrun::write_event(
        "fluid_sample",
        fmt::format("name={} t={:.2f} steps={} drawn={} culled={} vertex=({},{}) height={:.3f} rms={:.3f} alpha={} "
                    "mesh_writes={} mesh_peak={:.3f} light_mean=({:.3f}, {:.3f}, {:.3f})",
                    havenrun::field_value(fluid.record.object_name), now, grid.steps, drawn, culled, fluid.sample_cell % columns,
                    fluid.sample_cell / columns, height, rms, alpha, fluid.mesh_writes, fluid.mesh_peak,
                    fluid.light_mean.x, fluid.light_mean.y, fluid.light_mean.z));
}

} // namespace

FluidGrid fluid_grids(const FluidRecord& record)
{
    FluidGrid grid;
    grid.x = grid_side(record.size_x);
    grid.y = grid_side(record.size_y);
    const std::size_t cells = std::size_t(grid.x) * grid.y;
    grid.heights = {std::vector<float>(cells, 0.0f), std::vector<float>(cells, 0.0f)};
    grid.alpha.assign(cells, 0);
    grid.clamped.assign(cells, 0);
    for (std::uint32_t y = 0; y < grid.y; ++y)
        for (std::uint32_t x = 0; x < grid.x; ++x)
            grid.clamped[x + std::size_t(grid.x) * y] =
                clamp_bit(record.clamp_bitmap, std::uint64_t(x) + std::uint64_t(record.size_x) * y) ? 1 : 0;
    grid.noise_min = record.noise_min;
    grid.noise_max = record.noise_max;
    grid.spacing = record.grid_spacing;
    grid.speed = record.speed;
    grid.damping = record.damping;
    grid.update_rate = bounded_rate(record.update_rate);
    grid.noise_frequency = record.noise_frequency;
    grid.alpha_curve_scale = record.alpha_curve_scale;
    grid.alpha_height_scale = record.alpha_height_scale;
    grid.time_scale = record.time_scale;
    grid.warm_up_time = record.warm_up_time;
    grid.hexagonal = record.grid_type == 1;
    grid.alpha_max = record.alpha_max;
    return grid;
}

Fluid build_fluid(const FluidRecord& record, core::Handle<render::gpu::Mesh> mesh, const render::gpu::Mesh& data)
{
    Fluid fluid;
    fluid.record = record;
    fluid.grid = fluid_grids(record);
    fluid.sample_cell = sample_cell(fluid.grid);
    fluid.base_positions = data.data.positions;
    fluid.mesh = std::move(mesh);
    log_caps(record, fluid.grid);
    return fluid;
}

// Advances the wave equation by one step of h seconds. The step counts even on a grid too small to
// have an interior, so callers still see time pass.
void step_ripples(FluidGrid& grid, float h)
{
    ++grid.steps;
    const std::uint32_t X = grid.x, Y = grid.y;
    if (X < 3 || Y < 3)
        return;
    drop(grid, h);
    // After the swap C holds the newest heights and P the ones before them. P is overwritten in
    // place, which works because the neighbour sums read only C, so the order of the cells does
    // not matter.
    grid.current = 1 - grid.current;
    std::vector<float>& C = grid.heights[grid.current];
    std::vector<float>& P = grid.heights[1 - grid.current];
    const float c = grid.speed * h;
    const float k = 1.0f / (grid.spacing * grid.spacing);
    const float d = 1.0f - grid.damping * h;
    for (std::uint32_t y = 1; y + 1 < Y; ++y)
        for (std::uint32_t x = 1; x + 1 < X; ++x) {
            const std::size_t cell = std::size_t(x) + std::size_t(X) * y;
            if (grid.clamped[cell])
                continue;
            float L;
            if (grid.hexagonal) {
                // In a hexagonal grid a cell has six neighbours: two in its own row and two in
                // each adjacent row, at x and at the shifted column. Interior cells keep x - 1 and
                // x + 1 in range.
                const std::uint32_t o = shifted(x, y);
                L = (at(C, X, x - 1, y) + at(C, X, x + 1, y) + at(C, X, x, y - 1) + at(C, X, o, y - 1) +
                     at(C, X, x, y + 1) + at(C, X, o, y + 1) - 6.0f * C[cell]) *
                    k;
            } else {
                L = (at(C, X, x - 1, y) + at(C, X, x + 1, y) + at(C, X, x, y - 1) + at(C, X, x, y + 1) -
                     4.0f * C[cell]) *
                    k;
            }
            // Twice the present height minus the previous one carries the motion on, and the
            // curvature L pulls the cell towards its neighbours. On a square grid with c 5,
            // spacing 10 and no damping, a lone cell at height 1 in both buffers goes to -1 + 2 -
            // 1 = 0, and each free neighbour rises to 0.25.
            P[cell] = (c * c * L + 2.0f * C[cell] - P[cell]) * d;
            // Converting a float outside the integer range is undefined in C++, hence the
            // saturating cast before the clamp to 0..alpha_max.
            const std::int32_t a = pkg_assets::saturating_cast<std::int32_t>(
                std::trunc(P[cell] * grid.alpha_height_scale + L * grid.alpha_curve_scale));
            grid.alpha[cell] = std::uint8_t(std::clamp<std::int32_t>(a, 0, grid.alpha_max));
        }
}

float step_length(const FluidGrid& grid)
{
    return 1.0f / std::max(grid.update_rate, 0.001f);
}

// Returns the number of steps taken, warm-up included; the caller rebuilds the mesh when it is
// above zero.
std::uint32_t advance(FluidGrid& grid, float dt, bool active)
{
    const float s = step_length(grid);
    std::uint32_t n = 0;
    if (!grid.warmed_up) {
        const double target = double(grid.warm_up_time) * double(grid.time_scale);
        double sum = 0.0;
        // The warm-up runs once, in the first call, even for a surface out of view. A target of 2
        // seconds with steps of 0.25 takes 8 steps unless the cap comes first.
        while (target > sum && n < max_warm_up_steps) {
            step_ripples(grid, s);
            ++n;
            sum += s;
        }
        grid.warmed_up = true;
    }
    if (!active)
        return n;
    grid.accumulator += double(grid.time_scale) * double(dt);
    // A NaN here would fail each later comparison and freeze the surface for good, so the count
    // starts again from zero.
    if (!std::isfinite(grid.accumulator))
        grid.accumulator = 0.0;
    std::uint32_t taken = 0;
    // The remainder waits for the next frame, and a full step left over waits too because the test
    // is strict: 0.5 with steps of 0.25 takes one step and keeps 0.25.
    while (grid.accumulator > s && taken < max_steps_per_frame) {
        step_ripples(grid, s);
        ++n;
        ++taken;
        grid.accumulator -= s;
    }
    // Steps beyond the frame's share are dropped, not owed.
    if (grid.accumulator > s)
        grid.accumulator = std::fmod(grid.accumulator, double(s));
    return n;
}

FluidMeshLists fluid_mesh_lists(Fluid& fluid, const core::GlobalTransform& transform, const LightAt* light)
{
    const FluidGrid& grid = fluid.grid;
    const std::uint32_t X = grid.x, Y = grid.y;
    const std::size_t cells = std::size_t(X) * Y;
    // Border entries stay 0, so the rim of the sheet keeps its built height and the slopes beside
    // it are taken against a flat edge.
    std::vector<float> H(cells, 0.0f);
    const std::vector<float>& current = grid.heights[grid.current];
    for (std::uint32_t y = 1; y + 1 < Y; ++y)
        for (std::uint32_t x = 1; x + 1 < X; ++x)
            H[x + std::size_t(X) * y] = current[x + std::size_t(X) * y] * fluid.record.height_scale;
    const float spacing = grid.spacing;
    // Rows of equilateral triangles lie half the square root of 3 apart, about 0.866 of the
    // spacing.
    const float row = grid.hexagonal ? spacing * 0.866025f : spacing;
    std::vector<glm::vec3> normals(cells, glm::vec3(0, 0, 1));
    for (std::uint32_t y = 1; y + 1 < Y; ++y)
        for (std::uint32_t x = 1; x + 1 < X; ++x) {
            const float dx = (at(H, X, x + 1, y) - at(H, X, x - 1, y)) / (2.0f * spacing);
            float dy;
            if (grid.hexagonal) {
                const std::uint32_t o = shifted(x, y);
                // The vertex sits midway between the two neighbours in each adjacent row, so their
                // average is the height straight above or below it.
                dy = ((at(H, X, x, y + 1) + at(H, X, o, y + 1)) * 0.5f -
                      (at(H, X, x, y - 1) + at(H, X, o, y - 1)) * 0.5f) /
                     (2.0f * row);
            } else {
                dy = (at(H, X, x, y + 1) - at(H, X, x, y - 1)) / (2.0f * row);
            }
            // The normal of a height field is (-dx, -dy, 1) made unit length. A slope of 1 along x
            // gives about (-0.707, 0, 0.707).
            normals[x + std::size_t(X) * y] = glm::vec3(-dx, -dy, 1.0f) / std::sqrt(dx * dx + dy * dy + 1.0f);
        }
    ++fluid.mesh_writes;
    float peak = 0.0f;
    for (const float h : H)
        if (!std::isnan(h))
            peak = std::max(peak, std::abs(h));
    fluid.mesh_peak = peak;

    FluidMeshLists lists;
    const std::size_t count = std::min(cells, fluid.base_positions.size());
    // The offset is added to the built position, not to last frame's, so no error builds up. A
    // height of 50 lifts the vertex by 1.
    for (std::size_t i = 0; i < count; ++i)
        lists.positions.push_back(fluid.base_positions[i] + glm::vec3(0.0f, 0.02f * H[i], 0.0f));
    for (const glm::vec3& n : normals)
        lists.normals.push_back(engine_axes(n));
    // Without lighting the colours stay unset, which tells write_lists to leave the mesh's colours
    // alone.
    if (!light || !*light || fluid.record.unlit)
        return lists;
    const glm::vec3 base = glm::vec3(fluid.record.colour[0], fluid.record.colour[1], fluid.record.colour[2]) / 255.0f;
    glm::vec3 sum(0.0f);
    std::vector<glm::vec4> colours;
    glm::mat3 axes(transform.matrix);
    // Takes the scale out of the axes, since the quaternion conversion expects a pure rotation. An
    // axis of zero length is left as it is to avoid dividing by zero.
    for (int i = 0; i < 3; ++i)
        if (const float length = glm::length(axes[i]); length > 0.0f)
            axes[i] /= length;
    const glm::quat rotation = glm::quat_cast(axes);
    const std::size_t lit = std::min(lists.positions.size(), lists.normals.size());
    for (std::size_t i = 0; i < lit; ++i) {
        const glm::vec3 point = glm::vec3(transform.matrix * glm::vec4(lists.positions[i], 1.0f));
        const glm::vec3 turned = rotation * lists.normals[i];
        const float length = glm::length(turned);
        // A normal that cannot be made unit length becomes zero, which keeps NaN and infinity out
        // of the light call.
        const glm::vec3 normal = length > 0.0f && std::isfinite(length) ? turned / length : glm::vec3(0.0f);
        const glm::vec3 c = base + (*light)(point, normal);
        using render::actor_light::table_light, render::actor_light::unit_channel;
        colours.emplace_back(table_light(c.r), table_light(c.g), table_light(c.b), 1.0f);
        sum += glm::vec3(unit_channel(c.r), unit_channel(c.g), unit_channel(c.b));
    }
    fluid.light_mean = sum / float(std::max<std::size_t>(fluid.base_positions.size(), 1));
    lists.colours = std::move(colours);
    return lists;
}

void update_fluids(core::Res<core::Time<core::Virtual>> time,
                   core::Query<const engine::camera::FlyCamera&, const core::GlobalTransform&> cameras,
                   core::Query<Fluid&, const core::GlobalTransform&, const render::gpu::ViewVisibility&,
                               render::gpu::Visibility&, core::Maybe<const render::actor_light::ActorLight&>>
                       fluids,
                   core::ResMut<FluidStats> stats, core::ResMut<core::Assets<render::gpu::Mesh>> meshes)
{
    if (fluids.empty())
        return;
    const auto started = std::chrono::steady_clock::now();
    std::optional<glm::vec3> eye;
    // The eye is converted to served-game units because the record's location, cull distance and
    // height limit are compared with it. With no eye, only the record's hidden flag counts.
    if (const auto camera = cameras.single())
        eye = render::particles::to_served(std::get<1>(*camera).translation());
    const float now = time->elapsed_seconds();
    const float dt = time->delta_seconds();
    FluidStats& s = *stats;
    std::uint32_t surfaces = 0;
    for (auto [fluid, transform, view, visibility, actor] : fluids) {
        ++surfaces;
        const FluidRecord& record = fluid.record;
        bool culled = false, hidden = record.hidden;
        if (eye) {
            // A cull distance of 0 or less turns this test off. The height test runs only if
            // distance has not culled: with no_render_z at 100, an eye at z 80 hides the surface
            // and one at 100 does not.
            if (record.cull_distance > 0.0f && glm::distance(*eye, record.location) > record.cull_distance) {
                culled = hidden = true;
            } else if (record.use_no_render_z) {
                culled = record.no_render_z > eye->z;
                hidden = culled || record.hidden;
            }
        }
        const render::gpu::Visibility wanted =
            hidden ? render::gpu::Visibility::Hidden : render::gpu::Visibility::Inherited;
        if (visibility != wanted)
            visibility = wanted;
        const bool in_view = view.visible;
        if (in_view) {
            fluid.seen = true;
            fluid.last_seen = now;
        }
        // A surface keeps running for one second after it was last in view. One that was never
        // seen gets only its warm-up, and time spent inactive is not caught up later.
        const bool active = in_view || (fluid.seen && now - fluid.last_seen <= 1.0f);
        const std::uint32_t n = advance(fluid.grid, dt, active);
        s.steps += n;
        // Lit surfaces follow the lights their actor lighting rig picked.
        const LightAt lit = actor ? LightAt{[actor](glm::vec3 p, glm::vec3 n) {
            return render::actor_light::light_at(*actor, p, n);
        }} : LightAt{};
        // Points at a local of this loop pass, so it must not be kept beyond it.
        const LightAt* light = actor ? &lit : nullptr;
        // Lit surfaces in view are rebuilt even without a step, because the light on them can
        // change while the heights stand still.
        if (n > 0 || fluid.dirty || (in_view && light && !record.unlit)) {
            fluid.dirty = false;
            FluidMeshLists lists = fluid_mesh_lists(fluid, transform, light);
            if (render::gpu::Mesh* mesh = meshes->get_mut(fluid.mesh))
                write_lists(*mesh, std::move(lists));
        }
        // The sampling window is shared by all surfaces and opens at the first update that finds
        // one. For ten seconds from then, each surface logs at most one sample a second.
        if (!s.sampling_started) {
            s.sampling_started = true;
            s.sampling_start = now;
        }
        if (now - s.sampling_start <= 10.0f && (!fluid.sampled || now - fluid.last_sample >= 1.0f)) {
            fluid.sampled = true;
            fluid.last_sample = now;
            log_sample(fluid, now, in_view, culled);
        }
    }
    s.update_microseconds +=
        std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - started).count();
    ++s.frames;
    // Totals are gathered over 60 updates that had a surface, then logged and cleared. 30000
    // microseconds over 60 frames come out as 0.500 ms per frame.
    if (s.frames < 60)
        return;
    havenrun::write_event("fluid_timing", fmt::format("surfaces={} frames={} steps={} ms_per_frame={:.3f}", surfaces,
                                                      s.frames, s.steps, s.update_microseconds / 1000.0 / s.frames));
    s.update_microseconds = 0.0;
    s.steps = 0;
    s.frames = 0;
}

void FluidPlugin::build(core::App& app) const
{
    app.init_resource<FluidStats>().init_asset<render::gpu::Mesh>();
    // Clearing the stats when a map is unloaded also reopens the sampling window for the next map.
    world::map_change::reset_on_map_unload<FluidStats>(app);
    app.add_systems(core::Update, update_fluids);
}

} // namespace render::fluid

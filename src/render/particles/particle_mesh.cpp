/*
 * Turns live particles into the vertex lists of one mesh and installs those lists. sprite_lists
 * takes one particle at a time: size from age and speed, colour from particle_colour, axes from
 * sprite_facing, then four corners, a sheet frame and six indices. The geometry is worked out in
 * served-game units and passes through to_engine only as the corners are stored.
 * add_bounds_vertices needs all the corners in place, and write_particle_mesh comes last because
 * it fits the other attributes to the final position count.
 */
#include "render/particles/particle_mesh.hpp"

#include "pkg_assets/numeric.hpp"

#include <glm/geometric.hpp>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace render::particles {

namespace {

// Zero, negative counts and one all give a single row or column, so the divisions by the sheet
// size in sprite_lists never meet zero.
std::uint32_t subdivisions(std::int32_t value)
{
    return value < 2 ? 1u : std::uint32_t(value);
}

glm::vec3 normalised_or(glm::vec3 v, glm::vec3 fallback)
{
    const float length = glm::length(v);
    // A NaN length fails the comparison as well, so it takes the fallback just like a zero vector.
    return length > 0.0f ? v / length : fallback;
}

// The unit quaternion (axis sin(a/2), cos(a/2)) applied to v.
glm::vec3 rotate_by_quaternion(glm::vec3 v, glm::vec3 q, float w)
{
    // Two cross products replace the full product q v q⁻¹, which holds only while (q, w) has unit
    // length. A half turn about z has q = (0, 0, 1) and w = 0: for v = (1, 0, 0), t is (0, 2, 0)
    // and the result is (-1, 0, 0).
    const glm::vec3 t = 2.0f * glm::cross(q, v);
    return v + w * t + glm::cross(q, t);
}

// In-plane axes of a quad, x along its width and y along its height. sprite_corners scales them
// directly, so their length feeds into the quad's size.
struct Facing {
    glm::vec3 x;
    glm::vec3 y;
};

Facing sprite_facing(const EmitterRecord& record, const EffectTransform& effect, const Particle& particle,
                     glm::vec3 d, const CameraBasis& camera)
{
    const glm::vec3 f = camera.forward;
    // The test is on the squared length, so a direction shorter than 0.001 counts as none and the
    // particle faces the camera instead.
    if (glm::dot(d, d) > 0.000001f) {
        const glm::vec3 dh = glm::normalize(d);
        switch (record.use_direction_as) {
        case 1:
            // A direction straight along the view makes the cross product vanish; the camera
            // vector then stands in, so the quad keeps a width.
            return {normalised_or(glm::cross(dh, f), camera.right), dh};
        case 2:
            return {dh, normalised_or(glm::cross(dh, f), camera.up)};
        case 5: {
            // The normal is turned under the same condition as sprite_lists turns d, which keeps
            // both vectors in one frame for the cross product.
            const glm::vec3 n = record.coordinate_system == 1 ? rotate_by(effect.axes, record.projection_normal)
                                                               : record.projection_normal;
            return {normalised_or(glm::cross(dh, n), camera.right), dh};
        }
        default:
            break;
        }
    }
    // spin.x counts whole turns: 0.25 becomes a quarter turn, π/2.
    const float angle = particle.spin.x * 2.0f * std::numbers::pi_v<float>;
    if (angle == 0.0f) // the identity turn: the camera vectors as they are
        return {camera.right, camera.up};
    const glm::vec3 axis = normalised_or(f, glm::vec3(1, 0, 0));
    const glm::vec3 q = axis * std::sin(angle / 2.0f);
    const float w = std::cos(angle / 2.0f);
    return {rotate_by_quaternion(camera.right, q, w), rotate_by_quaternion(camera.up, q, w)};
}

float velocity_stretch(float multiplier, float speed, float limit)
{
    // Speed can stretch a sprite but not shrink it. The limit must be at least 1, because clamp
    // needs its low bound below or equal to its high one. Multiplier 0.01, speed 250 and limit 2
    // give 2.5, held to 2.
    return std::clamp(multiplier * speed, 1.0f, limit);
}

// The table must hold a key, since its front is read at once; particle_colour checks that. Keys
// are taken to be in ascending time: the first one at or after t closes the span to interpolate,
// and times outside the table hold the end colours.
glm::vec4 colour_scale_at(const EmitterRecord& record, float t)
{
    const auto colour = [](const pkg_assets::emitter::ColorScaleKey& key) {
        return glm::vec4(key.color[0], key.color[1], key.color[2], key.color[3]) / 255.0f;
    };
    const auto& table = record.color_scale;
    if (table.front().relative_time >= t)
        return colour(table.front());
    for (std::size_t k = 1; k < table.size(); ++k) {
        if (table[k].relative_time >= t) {
            const float span = std::max(table[k].relative_time - table[k - 1].relative_time, 0.000001f);
            const float f = (t - table[k - 1].relative_time) / span;
            return colour(table[k - 1]) + (colour(table[k]) - colour(table[k - 1])) * f;
        }
    }
    return colour(table.back());
}

} // namespace

glm::vec3 to_engine(glm::vec3 served)
{
    // Fifty served units make one engine unit: (100, 50, 0) becomes (1, 0, -2).
    return {0.02f * served.y, 0.02f * served.z, -0.02f * served.x};
}

std::vector<Particle> live_particles(std::span<const Particle> particles)
{
    std::vector<Particle> live;
    live.reserve(particles.size());
    for (const Particle& particle : particles)
        if (particle.alive)
            live.push_back(particle);
    return live;
}

// With offsets of ±1, width and height act as half extents, so a width of 3 gives a quad 6 units
// across.
std::array<glm::vec3, 4> sprite_corners(const std::array<glm::vec2, 4>& offsets, glm::vec3 centre, glm::vec3 axis_x,
                                        float width, glm::vec3 axis_y, float height)
{
    std::array<glm::vec3, 4> corners;
    for (std::size_t i = 0; i < 4; ++i)
        corners[i] = centre + axis_x * (offsets[i].x * width) + axis_y * (offsets[i].y * height);
    return corners;
}

float size_scale_at(const EmitterRecord& record, float t)
{
    const auto& table = record.size_scale;
    if (!record.use_size_scale || table.empty())
        return 1.0f;
    if (table.front().relative_time >= t)
        return table.front().relative_size;
    for (std::size_t k = 1; k < table.size(); ++k) {
        if (table[k].relative_time >= t) {
            // The floor keeps the division finite when two keys nearly coincide. Keys (0, size 1)
            // and (0.5, size 3) at t = 0.25 give f = 0.5 and a size of 2.
            const float span = std::max(table[k].relative_time - table[k - 1].relative_time, 0.000001f);
            const float f = (t - table[k - 1].relative_time) / span;
            return table[k - 1].relative_size + (table[k].relative_size - table[k - 1].relative_size) * f;
        }
    }
    return table.back().relative_size;
}

glm::vec4 particle_colour(const EmitterRecord& record, const Particle& particle, float t)
{
    glm::vec4 c = record.use_color_scale && !record.color_scale.empty() ? colour_scale_at(record, t)
                                                                         : glm::vec4(1.0f);
    if (particle.colour_multiplier != glm::vec3(1.0f))
        c *= glm::vec4(particle.colour_multiplier, 1.0f);
    const std::uint8_t style = record.draw_style;
    // Only style 1 keeps the alpha gathered so far, and style 2 drops the colour too. Both resets
    // must come before the fades, which subtract from what is left here.
    if (style != 1)
        c.a = 1.0f;
    if (style == 2)
        c = glm::vec4(1.0f);

    // The inequality keeps the fade-out divisor from being zero; the test against zero does the
    // same for the fade-in.
    const bool fading_out = record.fade_out && particle.age > record.fade_out_start_time &&
                            particle.lifetime != record.fade_out_start_time;
    const bool fading_in = record.fade_in && record.fade_in_end_time > particle.age && record.fade_in_end_time != 0.0f;
    if (fading_out || fading_in) {
        // f is the share of the fade still to be taken away, and fading out wins when both apply.
        // Age 3 with a start at 2 and a lifetime of 4 gives 0.5; age 0.25 with a fade-in end at 1
        // gives 0.75.
        const float f = fading_out
                            ? (particle.age - record.fade_out_start_time) /
                                  (particle.lifetime - record.fade_out_start_time)
                            : (record.fade_in_end_time - particle.age) / record.fade_in_end_time;
        const auto& row = fading_out ? record.fade_out_factor : record.fade_in_factor;
        // Styles 1 and 2 fade through alpha, while the others darken the colour channels and leave
        // alpha alone.
        if (style == 1)
            c.a = c.a - f * row[3];
        else if (style == 2)
            c.a = 1.0f - f * row[3];
        else
            c -= glm::vec4(f * row[0], f * row[1], f * row[2], 0.0f);
    }
    if (record.opacity < 1.0f) {
        if (style == 1 || style == 2 || style == 4)
            c.a *= record.opacity;
        else if (style != 0)
            c *= glm::vec4(record.opacity, record.opacity, record.opacity, 1.0f);
    }
    // The fades can push a channel below zero: alpha 0.3 less 0.5 is -0.2, which ends as 0.
    return glm::clamp(c, glm::vec4(0.0f), glm::vec4(1.0f));
}

MeshLists sprite_lists(const EmitterRecord& record, const EffectTransform& effect, std::span<const Particle> live,
                       const CameraBasis& camera, glm::vec3 centre)
{
    MeshLists lists;
    const std::uint32_t u = subdivisions(record.texture_u_subdivisions);
    const std::uint32_t v = subdivisions(record.texture_v_subdivisions);
    // Raised to 1 so that the clamp in velocity_stretch gets valid bounds.
    const float limit = std::max(record.scale_size_by_velocity_max, 1.0f);
    static constexpr std::array<glm::vec2, 4> offsets{glm::vec2(-1, 1), glm::vec2(1, 1), glm::vec2(1, -1),
                                                      glm::vec2(-1, -1)};
    lists.positions.reserve(4 * live.size() + 2);
    lists.uv0.reserve(4 * live.size() + 2);
    lists.colors.reserve(4 * live.size() + 2);
    lists.indices.reserve(6 * live.size());
    for (const Particle& particle : live) {
        float w = particle.size.x;
        float h = record.uniform_size ? particle.size.x : particle.size.y;
        const float t = std::clamp(particle.age / particle.lifetime, 0.0f, 1.0f);
        const float s = size_scale_at(record, t);
        w *= s;
        h *= s;
        const float speed = glm::length(particle.velocity);
        if (record.scale_size_x_by_velocity)
            w *= velocity_stretch(record.scale_size_by_velocity_multiplier.x, speed, limit);
        if (record.scale_size_y_by_velocity)
            h *= velocity_stretch(record.scale_size_by_velocity_multiplier.y, speed, limit);
        const glm::vec4 colour = particle_colour(record, particle, t);
        glm::vec3 p = particle.location;
        glm::vec3 d = particle.velocity;
        // In coordinate system 1 particles are stored relative to the effect. The location is
        // turned and then moved; the velocity is only turned, as a direction has no position.
        if (record.coordinate_system == 1) {
            p = effect.location + rotate_by(effect.axes, p);
            d = rotate_by(effect.axes, d);
        }
        const Facing facing = sprite_facing(record, effect, particle, d, camera);
        const std::uint32_t base = std::uint32_t(lists.positions.size());
        for (const glm::vec3& corner : sprite_corners(offsets, p, facing.x, w, facing.y, h))
            lists.positions.push_back(to_engine(corner));

        const std::uint32_t frames = u * v;
        // At t = 1 the product equals the frame count, so it is held to the last frame. On a 4 × 2
        // sheet, t = 0.7 gives 5.6 and frame 5: column 1, row 1, so u runs from 0.25 to 0.5 and v
        // from 0.5 to 1.
        const std::uint32_t k = record.use_random_subdivision
                                    ? particle.frame
                                    : std::min(frames - 1, pkg_assets::saturating_cast<std::uint32_t>(t * float(frames)));
        const std::uint32_t column = k % u, row = k / u;
        const float left = float(column) / float(u), right = float(column + 1) / float(u);
        const float top = float(row) / float(v), bottom = float(row + 1) / float(v);
        // The order matches the corner offsets: the first corner, left and up, takes the frame's
        // left top.
        lists.uv0.insert(lists.uv0.end(), {glm::vec2(left, top), glm::vec2(right, top), glm::vec2(right, bottom),
                                           glm::vec2(left, bottom)});
        lists.colors.insert(lists.colors.end(), 4, colour);
        lists.indices.insert(lists.indices.end(), {base, base + 1, base + 2, base, base + 2, base + 3});
    }
    add_bounds_vertices(lists.positions, centre);
    return lists;
}

void add_bounds_vertices(std::vector<glm::vec3>& positions, glm::vec3 centre)
{
    if (positions.empty())
        return;
    // The box is symmetric about the centre, so the larger side decides on each axis: x values 1
    // and 4 around 2 give an extent of 2 and ends at -0.01 and 4.01. No index refers to the two
    // added vertices, so they widen the bounds without being drawn.
    glm::vec3 extent(0.0f);
    for (const glm::vec3& p : positions)
        extent = glm::max(extent, glm::abs(p - centre));
    positions.push_back(centre - (extent + 0.01f));
    positions.push_back(centre + (extent + 0.01f));
}

void write_particle_mesh(render::gpu::Mesh& mesh, MeshLists lists)
{
    if (lists.indices.empty()) {
        lists.positions.assign(3, glm::vec3(0.0f));
        lists.normals.clear();
        lists.uv0.clear();
        lists.colors.clear();
        lists.indices = {0, 1, 2};
    }
    // The count includes the bounds vertices, which receive the default normal, uv and white
    // colour here.
    const std::size_t count = lists.positions.size();
    lists.normals.resize(count, glm::vec3(0, 1, 0));
    lists.uv0.resize(count, glm::vec2(0.0f));
    lists.colors.resize(count, glm::vec4(1.0f));
    lists.uv1.clear();
    mesh.data = std::move(lists);
    mesh.modified();
}

} // namespace render::particles

/*
 * Creates particles by drawing every property from the emitter's ranges with a small generator
 * whose state the caller owns. spawn_particle picks a start offset and velocity, rotates both,
 * places them in the emitter's coordinate system, then draws the remaining properties. Each draw
 * advances the shared state, so adding, removing or reordering one changes all values that follow,
 * for this particle and for later ones using the same state.
 */
#include "render/particles/particle.hpp"

#include "base/random.hpp"
#include "pkg_assets/numeric.hpp"

#include <glm/geometric.hpp>

#include <cmath>
#include <numbers>

namespace render::particles {

namespace {

// Rotators count 65536 units to a full turn, so 16384 becomes pi / 2.
constexpr float rotator_to_radians = 2.0f * std::numbers::pi_v<float> / 65536.0f;

glm::vec3 box_offset(const EmitterRecord& record, std::uint32_t& state)
{
    return range_vector_sample(record.start_location_range, state);
}

glm::vec3 sphere_offset(const EmitterRecord& record, std::uint32_t& state)
{
    glm::vec3 d{};
    float length2 = 0.0f;
    // Picks points in a cube and keeps those inside the unit ball, so that directions do not crowd
    // toward the cube's corners. The lower bound keeps the later division away from zero. The
    // number of draws varies: three per attempt, then one for the radius.
    do {
        const float a = random_fraction(state);
        const float b = random_fraction(state);
        const float c = random_fraction(state);
        d = glm::vec3(2.0f * a - 1.0f, 2.0f * b - 1.0f, 2.0f * c - 1.0f);
        length2 = glm::dot(d, d);
    } while (length2 < 0.01f || length2 > 1.0f);
    const float radius = range_sample(record.sphere_radius_range, state);
    return radius * d / std::sqrt(length2);
}

glm::vec3 polar_offset(const EmitterRecord& record, std::uint32_t& state)
{
    const float phi = range_sample(record.start_location_polar_range[0], state) * rotator_to_radians;
    const float theta = range_sample(record.start_location_polar_range[1], state) * rotator_to_radians;
    const float rho = range_sample(record.start_location_polar_range[2], state);
    // Theta is measured from the z axis and phi turns around it, so theta 0 gives (0, 0, rho) for
    // any phi.
    return rho * glm::vec3(std::sin(theta) * std::cos(phi), std::sin(theta) * std::sin(phi), std::cos(theta));
}

glm::vec3 start_offset(const EmitterRecord& record, std::uint32_t& state)
{
    // Shape 3 adds the box, sphere and polar offsets together, drawn in that order. A shape above
    // 3 draws nothing and leaves just the fixed offset.
    glm::vec3 offset = record.start_location_offset;
    const std::uint8_t shape = record.start_location_shape;
    if (shape == 0 || shape == 3)
        offset += box_offset(record, state);
    if (shape == 1 || shape == 3)
        offset += sphere_offset(record, state);
    if (shape == 2 || shape == 3)
        offset += polar_offset(record, state);
    return offset;
}

std::array<glm::vec3, 3> identity_axes()
{
    return {glm::vec3(1, 0, 0), glm::vec3(0, 1, 0), glm::vec3(0, 0, 1)};
}

std::array<glm::vec3, 3> normal_rotation(const EmitterRecord& record)
{
    const glm::vec3 n = record.rotation_normal;
    // The inverse of rotator_to_radians, 65536 / (2 pi).
    constexpr float to_rotator = 10430.378f;
    std::int32_t pitch =
        pkg_assets::saturating_cast<std::int32_t>(std::atan2(n.z, std::hypot(n.x, n.y)) * to_rotator);
    const std::int32_t yaw = pkg_assets::saturating_cast<std::int32_t>(std::atan2(n.y, n.x) * to_rotator);
    // Without this step the local x axis follows the normal; a quarter turn less pitch makes the
    // local z axis follow it. A normal of (0, 0, 1) has pitch 16384, which drops to 0 and leaves
    // the axes unrotated.
    if (record.effect_axis == 1)
        pitch -= 16384;
    return rotator_axes({pitch, yaw, 0});
}

std::array<glm::vec3, 3> start_rotation(const EmitterRecord& record, const EffectTransform& effect)
{
    switch (record.use_rotation_from) {
    case 1: {
        // Turning each row by the effect's axes applies the rotation offset first and the effect's
        // own rotation second.
        std::array<glm::vec3, 3> rows = rotator_axes(record.rotation_offset);
        for (glm::vec3& row : rows)
            row = rotate_by(effect.axes, row);
        return rows;
    }
    case 2:
        return rotator_axes(record.rotation_offset);
    case 3:
        return normal_rotation(record);
    default:
        return identity_axes();
    }
}

glm::vec3 unit_or_zero(glm::vec3 v)
{
    const float length = glm::length(v);
    if (!(length > 0.0f) || !std::isfinite(length))
        return glm::vec3(0.0f);
    return v / length;
}

glm::vec3 directed_velocity(const EmitterRecord& record, const EffectTransform& effect, glm::vec3 location,
                            glm::vec3 velocity, std::uint32_t& state)
{
    // In coordinate system 1 the direction runs from the origin to the particle, otherwise from
    // the particle to the effect. A particle exactly at that centre gets a zero direction, which
    // makes the velocity zero in cases 1 and 2.
    const glm::vec3 d = unit_or_zero(record.coordinate_system == 1 ? location : effect.location - location);
    switch (record.get_velocity_direction_from) {
    case 1:
        return velocity * -d;
    case 2:
        // Multiplied per component, not projected: velocity (100, 100, 100) with direction (0, 0,
        // 1) becomes (0, 0, 100).
        return velocity * d;
    case 3:
        return velocity + range_sample(record.start_velocity_radial_range, state) * d;
    default:
        return velocity;
    }
}

std::uint32_t sheet_frames(const EmitterRecord& record)
{
    // Counts below 2 mean an undivided side, so the product is at least 1 and can serve as a
    // divisor.
    const std::uint32_t u = record.texture_u_subdivisions < 2 ? 1u : std::uint32_t(record.texture_u_subdivisions);
    const std::uint32_t v = record.texture_v_subdivisions < 2 ? 1u : std::uint32_t(record.texture_v_subdivisions);
    return u * v;
}

} // namespace

std::uint32_t random_step(std::uint32_t& state)
{
    // Xorshift maps zero to zero, so the state must start nonzero for the draws to vary.
    state = base::random::xorshift32(state);
    return state;
}

float random_fraction(std::uint32_t& state)
{
    return float(random_step(state) % 100000u) / 100000.0f;
}

float range_sample(MinMax range, std::uint32_t& state)
{
    const float u = random_fraction(state);
    // Range 2 to 4 with a draw of 0.25 gives 2.5. A range with equal ends still consumes a draw.
    return range.min + u * (range.max - range.min);
}

glm::vec3 range_vector_sample(const MinMax3& range, std::uint32_t& state)
{
    // Separate statements fix the draw order as x, y, z.
    const float x = range_sample(range[0], state);
    const float y = range_sample(range[1], state);
    const float z = range_sample(range[2], state);
    return {x, y, z};
}

std::array<glm::vec3, 3> rotator_axes(const std::array<std::int32_t, 3>& rotator)
{
    const float p = float(rotator[0]) * rotator_to_radians;
    const float y = float(rotator[1]) * rotator_to_radians;
    const float r = float(rotator[2]) * rotator_to_radians;
    const float sp = std::sin(p), cp = std::cos(p), sy = std::sin(y), cy = std::cos(y);
    const float sr = std::sin(r), cr = std::cos(r);
    // The rows are the images of the x, y and z axes. Yaw 16384 alone sends x to (0, 1, 0) and y
    // to (-1, 0, 0).
    return {glm::vec3(cp * cy, cp * sy, sp),
            glm::vec3(sr * sp * cy - cr * sy, sr * sp * sy + cr * cy, -sr * cp),
            glm::vec3(-(cr * sp * cy + sr * sy), cy * sr - cr * sp * sy, cr * cp)};
}

glm::vec3 rotate_by(const std::array<glm::vec3, 3>& axes, glm::vec3 v)
{
    return v.x * axes[0] + v.y * axes[1] + v.z * axes[2];
}

Particle spawn_particle(const EmitterRecord& record, const EffectTransform& effect,
                        std::optional<glm::vec3> other_location, const SpawnOverrides& overrides,
                        std::uint32_t& state)
{
    glm::vec3 offset = start_offset(record, state);
    // Added before the rotation, so the displacement to the other location is turned along with
    // the start offset.
    if (other_location)
        offset += *other_location - effect.location;
    const std::array<glm::vec3, 3> rotation = start_rotation(record, effect);
    // An overriding velocity skips three draws, which shifts the values drawn after it; it is
    // still rotated and redirected below.
    glm::vec3 velocity = overrides.velocity ? *overrides.velocity
                                            : range_vector_sample(record.start_velocity_range, state);
    offset = rotate_by(rotation, offset);
    velocity = rotate_by(rotation, velocity);
    const glm::vec3 location = record.coordinate_system == 0 ? effect.location + offset : offset;
    if (record.get_velocity_direction_from != 0)
        velocity = directed_velocity(record, effect, location, velocity, state);

    glm::vec3 velocity_loss = range_vector_sample(record.velocity_loss_range, state);
    if (record.rotate_velocity_loss_range)
        velocity_loss = rotate_by(rotation, velocity_loss);

    glm::vec3 size = range_vector_sample(record.start_size_range, state);
    const glm::vec3 spin_magnitude = range_vector_sample(record.spins_per_second_range, state);
    // Drawn even when the particle does not spin, so these three steps are always consumed. The
    // braces guarantee left-to-right evaluation.
    const glm::vec3 spin_sign{random_fraction(state), random_fraction(state), random_fraction(state)};
    glm::vec3 revolution_centre = range_vector_sample(record.revolution_center_offset_range, state);
    const glm::vec3 revolution_rate = range_vector_sample(record.revolutions_per_second_range, state);
    const glm::vec3 colour = range_vector_sample(record.color_multiplier_range, state);

    const float lifetime = overrides.lifetime ? *overrides.lifetime : range_sample(record.lifetime_range, state);

    Particle particle;
    if (record.spin_particles) {
        particle.spin = range_vector_sample(record.start_spin_range, state);
        // The range gives the speed and the earlier draw the direction, each way about half the
        // time.
        for (int axis = 0; axis < 3; ++axis)
            particle.spin_rate[axis] = spin_sign[axis] < 0.5f ? -spin_magnitude[axis] : spin_magnitude[axis];
    }
    particle.damping = range_vector_sample(record.damping_factor_range, state);
    if (record.use_random_subdivision) {
        const std::uint32_t frames = sheet_frames(record);
        // On a 4 x 4 sheet a draw of 0.4 gives 6.4, hence frame 6; the modulo keeps the index
        // below the frame count.
        particle.frame = pkg_assets::saturating_cast<std::uint32_t>(random_fraction(state) * float(frames)) % frames;
    }
    // The y and z sizes were drawn all the same, so this flag does not alter the random sequence.
    if (record.uniform_size)
        size = glm::vec3(size.x);
    if (record.coordinate_system == 0)
        revolution_centre += effect.location;

    particle.location = location;
    particle.velocity = velocity;
    particle.size = size;
    // Written so that zero, negative and NaN lifetimes all become 0.01.
    particle.lifetime = lifetime > 0.01f ? lifetime : 0.01f;
    particle.velocity_loss = velocity_loss;
    particle.colour_multiplier = colour;
    particle.revolution_centre = revolution_centre;
    particle.revolution_rate = revolution_rate;
    particle.alive = 1;
    return particle;
}

} // namespace render::particles

/*
 * Advances one emitter by one time step on plain data: the record gives the rules, the state
 * carries particles and counters from step to step. step_emitter first fixes the birth rate, then
 * ages and moves the live particles and rebirths expired ones in their slots, then adds steady
 * births and last a pending burst. New particles go through store_particle into a ring of slots.
 * Random draws share one state passed by reference, so the order of the calls is part of the
 * result for a given seed.
 */
#include "render/particles/emitter_step.hpp"

#include "pkg_assets/numeric.hpp"

#include <glm/geometric.hpp>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace render::particles {

namespace {

// At least 1 even for a zero or negative max_particles, because store_particle takes a remainder
// by it.
std::size_t slot_limit(const EmitterRecord& record)
{
    return std::size_t(std::max(record.max_particles, 1));
}

std::uint32_t max_births(const EmitterRecord& record)
{
    return std::uint32_t(std::max(record.max_particles, 0));
}

// The steady rate applies once the slot list has reached max_births, dead slots included. Before
// that the emitter fills up, either at its initial rate or at one spread over the mean lifetime:
// 10 particles living 1 to 3 seconds give 10 / 2 = 5 per second.
float step_rate(const EmitterRecord& record, const EmitterState& state, bool stop)
{
    float rate = 0.0f;
    if (!stop) {
        if (state.particles.size() >= max_births(record))
            rate = record.particles_per_second;
        else if (record.automatic_initial_spawning) {
            const float mean = (record.lifetime_range.min + record.lifetime_range.max) / 2.0f;
            rate = mean > 0.0f ? float(max_births(record)) / mean : 0.0f;
        } else
            rate = record.initial_particles_per_second;
    }
    // Added after the stop test, so triggered births still owed are paid out even on a stopped
    // emitter.
    if (state.owed_trigger_spawns != 0)
        rate += record.spawn_on_trigger_pps;
    return rate;
}

// The list grows until slot_limit is reached; after that the ring slot wraps and the new particle
// overwrites whatever is there, alive or not. Serials start at 1 and rise with each birth.
void store_particle(const EmitterRecord& record, EmitterState& state, Particle particle)
{
    particle.serial = state.spawned + 1;
    if (state.ring_slot < state.particles.size())
        state.particles[state.ring_slot] = particle;
    else
        state.particles.push_back(particle);
    state.ring_slot = (state.ring_slot + 1) % slot_limit(record);
    state.spawned += 1;
}

std::optional<glm::vec3> pick_other(const StepInput& input, std::uint32_t& random)
{
    if (!input.other_positions || input.other_positions->empty())
        return std::nullopt;
    const std::span<const glm::vec3> list = *input.other_positions;
    const float u = random_fraction(random);
    // The remainder keeps the index in the list if the product rounds up to the list's size.
    const std::size_t index = pkg_assets::saturating_cast<std::size_t>(u * float(list.size())) % list.size();
    return list[index];
}

glm::vec3 rotate_about_axis(glm::vec3 r, int axis, float angle)
{
    const float c = std::cos(angle), s = std::sin(angle);
    switch (axis) {
    case 0:
        return {r.x, c * r.y - s * r.z, s * r.y + c * r.z};
    case 1:
        return {c * r.x + s * r.z, r.y, -s * r.x + c * r.z};
    default:
        return {c * r.x - s * r.y, s * r.x + c * r.y, r.z};
    }
}

// Turns the particle's offset from its centre about x, then y, then z, and returns a displacement,
// not a position, so that move_particle can still trace the path. Angles are whole steps of
// 1/65536 turn: 16384 steps are a quarter turn, and an angle of 0 steps is skipped.
glm::vec3 revolve(const Particle& particle, glm::vec3 displacement, float dt)
{
    glm::vec3 r = particle.location + displacement - particle.revolution_centre;
    for (int axis = 0; axis < 3; ++axis) {
        const float turns = particle.revolution_rate[axis] * particle.revolution_scale[axis] * dt * 65535.0f;
        const std::int32_t a = pkg_assets::saturating_cast<std::int32_t>(turns);
        if (a != 0)
            r = rotate_about_axis(r, axis, float(a) * 2.0f * std::numbers::pi_v<float> / 65536.0f);
    }
    return particle.revolution_centre + r - particle.location;
}

void move_particle(const EmitterRecord& record, Particle& particle, glm::vec3 d, const StepInput& input)
{
    // Both the pointer and the function behind it are tested, since calling an empty std::function
    // throws. A zero displacement has no segment to trace.
    if (record.coordinate_system != 1 && record.use_collision && glm::dot(d, d) > 0.0f && input.trace && *input.trace) {
        if (const std::optional<TraceHit> hit = (*input.trace)(particle.location, particle.location + d)) {
            const glm::vec3 n = hit->normal;
            // On a hit the particle stops at the contact point, half a unit off the surface, and
            // the rest of the displacement is dropped. Velocity is mirrored and then damped: (10,
            // 0, -10) against normal (0, 0, 1) becomes (10, 0, 10) before damping.
            particle.location = particle.location + hit->fraction * d + 0.5f * n;
            const float w = 2.0f * glm::dot(particle.velocity, n);
            particle.velocity = particle.damping * (particle.velocity - w * n);
            if (record.damp_rotation)
                particle.spin_rate *= particle.damping;
            return;
        }
    }
    particle.location += d;
}

// Runs the table repeats + 1 times over a lifetime: t = 0.4 with 2 repeats gives 1.2, so 0.2.
float repeated(float t, float repeats)
{
    const float x = t * (repeats + 1.0f);
    return x - std::floor(x);
}

// Expects an age that already includes dt and is still below the lifetime, which keeps t under 1
// for the table lookups. The scales are refreshed after the move, so a new scale first acts in the
// next step.
void advance_particle(const EmitterRecord& record, Particle& particle, const StepInput& input)
{
    const float dt = input.dt;
    particle.velocity += record.acceleration * dt;
    particle.velocity -= particle.velocity_loss * particle.velocity * dt;
    for (int axis = 0; axis < 3; ++axis) {
        const float m = record.max_abs_velocity[axis];
        // A limit of 0 or less leaves that axis unbounded.
        if (m > 0.0f)
            particle.velocity[axis] = std::clamp(particle.velocity[axis], -m, m);
    }
    glm::vec3 d = particle.velocity * particle.velocity_scale * dt;
    if (record.use_revolution)
        d = revolve(particle, d, dt);
    move_particle(record, particle, d, input);
    particle.spin += particle.spin_rate * dt;
    const float t = particle.age / particle.lifetime;
    if (record.use_velocity_scale)
        particle.velocity_scale = scale_table_value(record.velocity_scale,
                                                    repeated(t, record.velocity_scale_repeats),
                                                    particle.velocity_scale);
    if (record.use_revolution_scale)
        particle.revolution_scale = scale_table_value(record.revolution_scale,
                                                      repeated(t, record.revolution_scale_repeats),
                                                      particle.revolution_scale);
}

// Births of one step trail the effect's motion: the k-th of n sits (1 - k/n) of it behind.
void trail_motion(const EmitterRecord& record, Particle& particle, glm::vec3 motion, float behind)
{
    if (record.coordinate_system == 0 && glm::length(motion) > 1.0f)
        particle.location += -behind * motion;
}

// Carries the fraction of a birth to the next step: 0.02 s at 60 per second with 0.5 left over is
// 1.7, so one birth now and 0.7 kept. Whole births above max are dropped, not carried.
std::uint32_t steady_births(EmitterState& state, float rate, float dt, std::uint32_t max)
{
    if (!(rate > 0.0f))
        return 0;
    const float v = dt * rate + state.spawn_fraction;
    const std::uint32_t n = pkg_assets::saturating_cast<std::uint32_t>(v);
    state.spawn_fraction = v - float(n);
    return std::min(n, max);
}

} // namespace

EmitterState start_emitter_state(const EmitterRecord& record, std::uint32_t& random)
{
    EmitterState state;
    state.disabled = record.disabled;
    state.delay = range_sample(record.initial_delay_range, random);
    state.reset_time = range_sample(record.auto_reset_time_range, random);
    return state;
}

// Interpolates towards the first key at or after x, from an implied start of 1 at time 0. With a
// single key of 3 at 0.5, x = 0.25 gives 0.5 * 3 + 0.5 * 1 = 2. A key at time 0 yields its own
// value, which avoids dividing by zero. Keys are expected in ascending time.
glm::vec3 scale_table_value(std::span<const pkg_assets::emitter::VectorScaleKey> table, float x, glm::vec3 current)
{
    for (std::size_t k = 0; k < table.size(); ++k) {
        if (!(x <= table[k].relative_time))
            continue;
        const float previous_time = k == 0 ? 0.0f : table[k - 1].relative_time;
        const glm::vec3 previous_value = k == 0 ? glm::vec3(1.0f) : table[k - 1].vector;
        const float time = table[k].relative_time;
        const float f = time != 0.0f ? (x - previous_time) / (time - previous_time) : 1.0f;
        return f * table[k].vector + (1.0f - f) * previous_value;
    }
    return current;
}

bool step_emitter(const EmitterRecord& record, EmitterState& state, const StepInput& input, std::uint32_t& random)
{
    const float dt = input.dt;
    const std::uint32_t max = max_births(record);
    const glm::vec3 motion = input.effect.location - input.previous_location;
    const float rate = step_rate(record, state, input.stop);
    state.rate = rate;
    const bool respawning = record.respawn_dead_particles && !input.stop;

    // Counted before the ages change, because each rebirth needs the total to take its place along
    // the effect's motion: with 4 dying, the first sits 0.75 of it behind and the last 0.
    std::uint32_t dying = 0;
    for (const Particle& particle : state.particles)
        if (particle.alive && particle.age + dt >= particle.lifetime)
            ++dying;

    std::uint32_t rebirths = 0;
    for (Particle& particle : state.particles) {
        if (!particle.alive)
            continue;
        particle.age += dt;
        if (particle.age < particle.lifetime) {
            advance_particle(record, particle, input);
            continue;
        }
        if (!respawning) {
            particle.alive = 0;
            continue;
        }
        const std::optional<glm::vec3> other = pick_other(input, random);
        Particle reborn = spawn_particle(record, input.effect, other, state.overrides, random);
        if (dying > 0)
            trail_motion(record, reborn, motion, 1.0f - float(rebirths + 1) / float(dying));
        ++rebirths;
        // A rebirth stays in its slot without moving the ring, but gets a new serial, which tells
        // it from the particle that died there.
        reborn.serial = state.spawned + 1;
        particle = reborn;
        state.spawned += 1;
    }

    const float old_fraction = state.spawn_fraction;
    std::uint32_t n = steady_births(state, rate, dt, max);
    // While triggered births are owed, the step's births are limited to that debt and paid from
    // it: 3 owed and n = 5 give 3 births and leave 0.
    if (state.owed_trigger_spawns != 0) {
        n = std::min(n, std::uint32_t(std::max(state.owed_trigger_spawns, 0)));
        state.owed_trigger_spawns -= std::int32_t(n);
    }
    // An empty list of positions suppresses these births, while an absent list lets them happen
    // without one.
    const bool no_source = input.other_positions && input.other_positions->empty();
    if (n > 0 && !no_source) {
        // Time since the last birth was due; n > 0 implies a positive rate, so the division holds.
        // For dt = 0.1, rate 20 and an old fraction of 0.5, elapsed is 0.125, and the two births
        // are 0.075 and 0.025 seconds old. That head start applies acceleration only, without
        // velocity loss, limits or collision.
        const float elapsed = dt + old_fraction / rate;
        for (std::uint32_t k = 1; k <= n; ++k) {
            const float t_k = std::max(elapsed - float(k) / rate, 0.0f);
            const std::optional<glm::vec3> other = pick_other(input, random);
            Particle born = spawn_particle(record, input.effect, other, state.overrides, random);
            trail_motion(record, born, motion, 1.0f - float(k) / float(n));
            if (t_k > 0.0f) {
                born.velocity += record.acceleration * t_k;
                born.location += born.velocity * t_k;
                born.age = t_k;
            }
            store_particle(record, state, born);
        }
    }

    // A burst above max is cut, and the excess is forgotten as the request is cleared.
    const std::uint32_t burst = std::min(state.pending_burst, max);
    state.pending_burst = 0;
    for (std::uint32_t k = 1; k <= burst; ++k) {
        Particle born = spawn_particle(record, input.effect, std::nullopt, state.overrides, random);
        trail_motion(record, born, motion, 1.0f - float(k) / float(burst));
        store_particle(record, state, born);
    }

    // Finished means that nothing can be born and nothing lives; an emitter that has no particles
    // yet and a zero rate finishes at once.
    if (rate == 0.0f && !respawning)
        return std::none_of(state.particles.begin(), state.particles.end(),
                            [](const Particle& p) { return p.alive != 0; });
    return false;
}

} // namespace render::particles

/*
 * Steps emitters directly through step_emitter, with no world or meshes, to pin down births, slot
 * reuse, deaths, motion and collision. The record holds fixed settings, the state carries
 * particles and counters from step to step, and the input describes a single step. The random
 * state is passed by reference and advanced by the draws, so the order of calls is part of the
 * result. Most tests use ranges with equal ends to make their numbers independent of the draws,
 * while the golden trace at the end depends on them.
 */
#include "render/particles/emitter_step.hpp"

#include <gtest/gtest.h>

#include <vector>

using namespace render::particles;

namespace {

// Only dt is set. Tests that need a trace, a jump or another emitter's positions add them to the
// returned value.
StepInput at_rest(float dt)
{
    StepInput input;
    input.dt = dt;
    return input;
}

// Makes a particle that is already born, so a test can begin in the middle of an emitter's life
// without stepping through the births.
Particle live_particle(float age, float lifetime)
{
    Particle p;
    p.age = age;
    p.lifetime = lifetime;
    p.alive = 1;
    return p;
}

} // namespace

TEST(EmitterStep, AutomaticInitialPacingThenSteadyRate)
{
    EmitterRecord record;
    record.max_particles = 10;
    record.lifetime_range = {2.0f, 2.0f};
    // The pace comes from max_particles over lifetime: 10 / 2 s is 5 a second, or half a particle
    // for each 0.1 s step.
    record.automatic_initial_spawning = true;
    EmitterState state;
    std::uint32_t random = 1;
    std::vector<std::size_t> sizes;
    for (int step = 0; step < 22; ++step) {
        step_emitter(record, state, at_rest(0.1f), random);
        sizes.push_back(state.particles.size());
    }
    // Half a particle per step gives a birth on every second step, so the tenth arrives at step
    // 20. The count then stays at 10.
    const std::vector<std::size_t> want = {0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8, 9, 9, 10, 10, 10};
    EXPECT_EQ(sizes, want);
    EXPECT_FLOAT_EQ(state.rate, 0.0f); // full: ParticlesPerSecond 0
    EXPECT_EQ(state.spawned, 10u);
}

TEST(EmitterStep, BirthElapsedTimeAndFraction)
{
    EmitterRecord record;
    record.max_particles = 5;
    record.initial_particles_per_second = 10.0f;
    record.lifetime_range = {5.0f, 5.0f};
    EmitterState state;
    // The carried 0.75 plus 10 * 0.1 makes 1.75: one birth, with 0.75 carried on. The sum passes 1
    // after 0.025 s of the step, so the newborn has already aged the remaining 0.075 s.
    state.spawn_fraction = 0.75f;
    std::uint32_t random = 1;
    step_emitter(record, state, at_rest(0.1f), random);
    ASSERT_EQ(state.particles.size(), 1u);
    EXPECT_NEAR(state.particles[0].age, 0.075f, 1e-6f);
    EXPECT_NEAR(state.spawn_fraction, 0.75f, 1e-6f);
    EXPECT_EQ(state.particles[0].serial, 1u);
}

TEST(EmitterStep, RingOverwritesOldestSlotsEvenWhileAlive)
{
    EmitterRecord record;
    record.max_particles = 3;
    record.particles_per_second = 10.0f;
    record.lifetime_range = {100.0f, 100.0f};
    EmitterState state;
    state.particles = {live_particle(0, 100), live_particle(0, 100), live_particle(0, 100)};
    // Starting at the last slot makes the first birth write slot 2 and the next ones wrap round to
    // 0 and 1.
    state.ring_slot = 2;
    state.spawned = 3;
    std::uint32_t random = 1;
    std::vector<std::uint64_t> written;
    for (int step = 0; step < 3; ++step) {
        // Read before the step, because the birth moves ring_slot on.
        const std::uint64_t slot = state.ring_slot;
        step_emitter(record, state, at_rest(0.1f), random);
        written.push_back(slot);
        // The serial is the running birth count, so the slot just written holds 4, then 5, then 6.
        // The old particles had 100 s to live, which shows that being alive does not protect a
        // slot.
        EXPECT_EQ(state.particles[slot].serial, state.spawned);
    }
    EXPECT_EQ(written, (std::vector<std::uint64_t>{2, 0, 1}));
    EXPECT_EQ(state.particles.size(), 3u);
}

TEST(EmitterStep, FinishingAndRebirth)
{
    // Each case starts with one particle at age 0.95 of 1.0, so the 0.1 s step carries it past its
    // lifetime. The step returns true once the emitter has nothing left to do.
    struct Case {
        const char* name;
        bool respawn;
        bool stop;
        bool want_finished;
        std::uint32_t want_spawned;
    };
    const Case cases[] = {
        {"no respawn: the last death finishes", false, false, true, 1},
        {"respawn reborn in place", true, false, false, 2},
        {"respawn but stopped: dies and finishes", true, true, true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EmitterRecord record;
        record.max_particles = 1;
        record.respawn_dead_particles = c.respawn;
        record.lifetime_range = {1.0f, 1.0f};
        EmitterState state;
        state.particles = {live_particle(0.95f, 1.0f)};
        state.spawned = 1;
        StepInput input = at_rest(0.1f);
        // Stop wins over respawn: the dead particle is not reborn, and the birth count stays at 1.
        input.stop = c.stop;
        std::uint32_t random = 1;
        EXPECT_EQ(step_emitter(record, state, input, random), c.want_finished);
        EXPECT_EQ(state.spawned, c.want_spawned);
    }
    EmitterRecord empty;
    EmitterState none;
    std::uint32_t random = 1;
    // With no particles and default settings there is nothing to wait for, so the first step
    // already reports finished.
    EXPECT_TRUE(step_emitter(empty, none, at_rest(0.1f), random));
}

TEST(EmitterStep, FloorBounceKeepsHalfTheSpeed)
{
    EmitterRecord record;
    record.use_collision = true;
    EmitterState state;
    Particle p = live_particle(0.0f, 10.0f);
    p.location = {0.0f, 0.0f, 10.0f};
    p.velocity = {100.0f, 0.0f, -200.0f};
    p.damping = glm::vec3(0.5f);
    state.particles = {p};
    const TraceSegment floor = [](glm::vec3 start, glm::vec3 end) -> std::optional<TraceHit> {
        // The fraction of the path covered before the floor at z = 0. Going from z = 10 to -10
        // gives 10 / 20 = 0.5. It is returned only when the end is below the floor, where a start
        // above it makes the divisor positive.
        const float f = start.z / (start.z - end.z);
        if (end.z >= 0.0f)
            return std::nullopt;
        return TraceHit{f, glm::vec3(0, 0, 1)};
    };
    StepInput input = at_rest(0.1f);
    // The input keeps a pointer, so the trace function must outlive the step.
    input.trace = &floor;
    std::uint32_t random = 1;
    step_emitter(record, state, input, random);
    const Particle& after = state.particles[0];
    EXPECT_NEAR(after.velocity.x, 50.0f, 1e-4f);
    // The normal part of the velocity is reversed and then damped: -200 becomes 200, times 0.5 is
    // 100. The sideways 100 is damped to 50 as well.
    EXPECT_NEAR(after.velocity.z, 100.0f, 1e-4f);
    // The particle is left half a unit above the plane, and the rest of the step's travel is
    // dropped; at 100 units a second it would otherwise have risen about 5 units.
    EXPECT_NEAR(after.location.z, 0.5f, 1e-5f);
    EXPECT_NEAR(after.location.x, 5.0f, 1e-4f); // half the step's 10 units before the floor
}

TEST(EmitterStep, BirthsSpreadAlongAJump)
{
    EmitterRecord record;
    record.max_particles = 10;
    record.initial_particles_per_second = 30.0f;
    record.lifetime_range = {5.0f, 5.0f};
    EmitterState state;
    StepInput input = at_rest(0.1f);
    // The effect has moved from x = -10 to 0 during the step. The three births fall at one third,
    // two thirds and the end of it, giving x = -6.67, -3.33 and 0.
    input.previous_location = {-10.0f, 0.0f, 0.0f};
    std::uint32_t random = 1;
    step_emitter(record, state, input, random);
    ASSERT_EQ(state.particles.size(), 3u);
    // Ages differ by 1/30 s but the particles are at rest, so only the jump shows.
    EXPECT_NEAR(state.particles[0].location.x, -10.0f * (2.0f / 3.0f), 1e-4f);
    EXPECT_NEAR(state.particles[1].location.x, -10.0f / 3.0f, 1e-4f);
    EXPECT_NEAR(state.particles[2].location.x, 0.0f, 1e-4f);
}

TEST(EmitterStep, RevolutionAndScaleTables)
{
    EmitterRecord slow;
    slow.use_revolution = true;
    EmitterState state;
    Particle p = live_particle(0.0f, 10.0f);
    p.location = {10.0f, 0.0f, 0.0f};
    p.revolution_rate = {0.0f, 0.0f, 0.00001f};
    state.particles = {p};
    std::uint32_t random = 1;
    step_emitter(slow, state, at_rest(0.016f), random);
    // Exact equality is intended. A rotation this small would still leave a tiny nonzero y, so the
    // test requires that it is skipped altogether.
    EXPECT_EQ(state.particles[0].location, glm::vec3(10.0f, 0.0f, 0.0f));

    const std::vector<pkg_assets::emitter::VectorScaleKey> one = {{1.0f, glm::vec3(2.0f)}};
    // Before the first key the value runs from 1 at time 0 to that key: 1 + 0.25 * (2 - 1) = 1.25.
    // The third argument plays no part here.
    EXPECT_NEAR(scale_table_value(one, 0.25f, glm::vec3(7.0f)).x, 1.25f, 1e-6f);
    const std::vector<pkg_assets::emitter::VectorScaleKey> early = {{0.5f, glm::vec3(3.0f)}};
    // Time 0.75 lies past the only key at 0.5, so the third argument is returned instead of the
    // key's value.
    EXPECT_EQ(scale_table_value(early, 0.75f, glm::vec3(7.0f)), glm::vec3(7.0f));
}

TEST(EmitterStep, EmptyOtherEmitterListHoldsSteadyBirths)
{
    EmitterRecord record;
    record.max_particles = 4;
    record.initial_particles_per_second = 20.0f;
    record.lifetime_range = {1.0f, 1.0f};
    EmitterState state;
    const std::vector<glm::vec3> none;
    StepInput input = at_rest(0.1f);
    // An empty list is not the same as no list: the emitter is tied to another one that has no
    // positions to offer, so the 20 * 0.1 = 2 births due are held back.
    input.other_positions = std::span<const glm::vec3>(none);
    std::uint32_t random = 1;
    step_emitter(record, state, input, random);
    EXPECT_TRUE(state.particles.empty());

    const std::vector<glm::vec3> one = {{50.0f, 60.0f, 70.0f}};
    input.other_positions = std::span<const glm::vec3>(one);
    step_emitter(record, state, input, random);
    // Two births, not four, although max_particles would allow four: those held back in the first
    // step are not made up later.
    ASSERT_EQ(state.particles.size(), 2u);
    EXPECT_EQ(state.particles[0].location, one[0]);
}

// A hand-made two-emitter effect over ten steps; the numbers come from an
// independent re-computation of the birth, draw and motion rules.
TEST(EmitterStep, TwoEmitterGoldenTrace)
{
    EmitterRecord a;
    a.max_particles = 4;
    a.particles_per_second = 10.0f;
    a.initial_particles_per_second = 20.0f;
    a.lifetime_range = {0.3f, 0.5f};
    a.start_location_range = {MinMax{-10, 10}, MinMax{0, 0}, MinMax{0, 5}};
    a.start_velocity_range = {MinMax{0, 0}, MinMax{50, 100}, MinMax{0, 0}};
    a.acceleration = {0.0f, 0.0f, -100.0f};
    a.start_size_range = {MinMax{1, 1}, MinMax{1, 1}, MinMax{1, 1}};
    a.color_multiplier_range = a.start_size_range;

    // Copied from a, so any setting not overwritten below, such as the sizes and colours, is
    // shared.
    EmitterRecord b = a;
    b.max_particles = 2;
    b.particles_per_second = 0.0f;
    b.initial_particles_per_second = 0.0f;
    // With the initial rate at 0, the pace is 2 / 0.22 s, about 9.1 a second. That puts the first
    // births at about 0.11 s and 0.22 s.
    b.automatic_initial_spawning = true;
    b.respawn_dead_particles = true;
    b.lifetime_range = {0.22f, 0.22f};
    b.start_location_range = {};
    b.start_velocity_range = {MinMax{10, 20}, MinMax{0, 0}, MinMax{0, 0}};
    b.velocity_loss_range = {MinMax{0.5f, 0.5f}, MinMax{0.5f, 0.5f}, MinMax{0.5f, 0.5f}};
    b.acceleration = {};

    std::uint32_t random = 7; // seed 7, effect id 0
    const EmitterRecord* records[] = {&a, &b};
    std::vector<EmitterState> states;
    for (const EmitterRecord* record : records)
        states.push_back(start_emitter_state(*record, random));
    StepInput input = at_rest(0.05f);
    input.effect.location = {100.0f, 200.0f, 300.0f};
    // Without this the effect would seem to jump from the default location in every step, and
    // births would be spread along that path.
    input.previous_location = input.effect.location;
    for (int step = 0; step < 10; ++step)
        for (std::size_t k = 0; k < 2; ++k)
            step_emitter(*records[k], states[k], input, random);

    // Catches a draw too many or too few, even one that leaves the particles below within
    // tolerance.
    EXPECT_EQ(random, 2798080479u);
    struct Want {
        std::uint32_t serial;
        glm::vec3 location;
        float age;
    };
    // Births 1 to 4 come one per step at 20 a second; after that 10 a second gives one every other
    // step. Births 5, 6 and 7 overwrite slots 0 to 2 at 0.3, 0.4 and 0.5 s, which leaves number 4
    // in the last slot at age 0.3.
    const std::vector<Want> want_a = {{5, {98.2196f, 215.1071f, 301.9949f}, 0.2f},
                                      {6, {90.8546f, 207.2716f, 300.3798f}, 0.1f},
                                      {7, {91.7892f, 200.0f, 302.8927f}, 0.0f},
                                      {4, {100.9776f, 220.1108f, 298.9781f}, 0.3f}};
    // The particle born at 0.11 s dies at 0.33 s and is reborn in its slot at the end of that
    // step, 0.35 s, so at 0.5 s its age is 0.15. The second follows the same path from 0.22 s.
    const std::vector<Want> want_b = {{3, {102.3558f, 200.0f, 300.0f}, 0.15f},
                                      {4, {100.8040f, 200.0f, 300.0f}, 0.05f}};
    const std::vector<Want>* wants[] = {&want_a, &want_b};
    const std::uint32_t spawned[] = {7, 4};
    for (std::size_t k = 0; k < 2; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(states[k].spawned, spawned[k]);
        ASSERT_EQ(states[k].particles.size(), wants[k]->size());
        for (std::size_t i = 0; i < wants[k]->size(); ++i) {
            const Particle& p = states[k].particles[i];
            const Want& w = (*wants[k])[i];
            EXPECT_EQ(p.alive, 1);
            EXPECT_EQ(p.serial, w.serial);
            EXPECT_NEAR(p.location.x, w.location.x, 2e-3f);
            EXPECT_NEAR(p.location.y, w.location.y, 2e-3f);
            EXPECT_NEAR(p.location.z, w.location.z, 2e-3f);
            EXPECT_NEAR(p.age, w.age, 1e-4f);
        }
    }
}

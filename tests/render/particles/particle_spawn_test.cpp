/*
 * Checks spawn_particle and the random generator under it, without a GPU. A test fills an
 * EmitterRecord and, where needed, an EffectTransform or SpawnOverrides, seeds a state, and reads
 * the returned Particle. The state is passed by reference and moves on with the draws, so the
 * number of draws is part of the behaviour: one draw more or less shifts every later value of the
 * sequence. Ranges of equal ends, such as {5, 5}, take chance out where an exact result is
 * expected; where chance matters, many seeds are tried.
 */
#include "render/particles/particle.hpp"

#include <gtest/gtest.h>

#include <glm/geometric.hpp>

using namespace render::particles;

namespace {

// Finds how many draws lie between two states by replaying the generator from the first until it
// meets the second. The comparison comes before the step, so equal states give 0. A state not met
// within 1000 steps gives 1000, which no expected count equals.
std::uint32_t steps_taken(std::uint32_t start, std::uint32_t end)
{
    std::uint32_t state = start;
    for (std::uint32_t n = 0; n < 1000; ++n) {
        if (state == end)
            return n;
        random_step(state);
    }
    return 1000;
}

} // namespace

TEST(ParticleRandom, FirstValuesOfTheGenerator)
{
    std::uint32_t state = 1;
    const std::uint32_t want[] = {270369u, 67634689u, 2647435461u, 307599695u};
    // A fraction is the last five decimal digits of the drawn value over 100000: 270369 gives
    // 0.70369 and 67634689 gives 0.34689.
    const float fractions[] = {0.70369f, 0.34689f, 0.35461f, 0.99695f};
    for (int i = 0; i < 4; ++i) {
        // The fraction is drawn from a copy, so that random_step still starts from the state that
        // leads to want[i].
        std::uint32_t copy = state;
        EXPECT_FLOAT_EQ(random_fraction(copy), fractions[i]);
        EXPECT_EQ(random_step(state), want[i]);
        EXPECT_EQ(state, want[i]);
    }
    std::uint32_t ranged = 1;
    EXPECT_FLOAT_EQ(range_sample({10.0f, 20.0f}, ranged), 10.0f + 0.70369f * 10.0f);
}

TEST(ParticleSpawn, DrawCountsFollowTheSwitches)
{
    struct Case {
        const char* name;
        void (*set)(EmitterRecord&);
        std::uint32_t draws;
    };
    // Read the counts against the 31 of a default record: a start spin adds three draws, a random
    // frame one and a radial direction one, while a given lifetime takes one away. A null set
    // marks the row that uses the override instead of changing the record.
    const Case cases[] = {
        {"all ranges zero: box, velocity, loss, eighteen, lifetime, damping", [](EmitterRecord&) {}, 31},
        {"spinning particles draw a start spin", [](EmitterRecord& r) { r.spin_particles = true; }, 34},
        {"random sheet frame draws one more", [](EmitterRecord& r) { r.use_random_subdivision = true; }, 32},
        {"lifetime override skips its draw", nullptr, 30},
        {"polar shape takes three draws like the box", [](EmitterRecord& r) { r.start_location_shape = 2; }, 31},
        {"radial direction draws a speed", [](EmitterRecord& r) { r.get_velocity_direction_from = 3; }, 32},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EmitterRecord record;
        SpawnOverrides overrides;
        if (c.set)
            c.set(record);
        else
            overrides.lifetime = 1.0f;
        const std::uint32_t start = 12345;
        std::uint32_t state = start;
        spawn_particle(record, {}, std::nullopt, overrides, state);
        EXPECT_EQ(steps_taken(start, state), c.draws);
    }
}

TEST(ParticleSpawn, ZeroRangeParticleSitsAtTheOffsetAtRest)
{
    EmitterRecord record;
    record.start_location_offset = {1.0f, 2.0f, 3.0f};
    EffectTransform effect;
    effect.location = {100.0f, 0.0f, -50.0f};
    std::uint32_t state = 99;
    // The offset is added to the effect's location, (100 + 1, 0 + 2, -50 + 3), and the lifetime
    // comes out as 0.01 where the range gives zero.
    const Particle p = spawn_particle(record, effect, std::nullopt, {}, state);
    EXPECT_EQ(p.location, glm::vec3(101.0f, 2.0f, -47.0f));
    EXPECT_EQ(p.velocity, glm::vec3(0.0f));
    EXPECT_FLOAT_EQ(p.lifetime, 0.01f);
    EXPECT_EQ(p.alive, 1);
    EXPECT_EQ(p.revolution_centre, effect.location);
    EXPECT_EQ(p.velocity_scale, glm::vec3(1.0f));
}

TEST(ParticleSpawn, ShapesFramesAndFrames)
{
    EmitterRecord record;
    record.start_location_shape = 1;
    // With both ends at 5 the radius is fixed, and the seed can change only the direction.
    record.sphere_radius_range = {5.0f, 5.0f};
    for (std::uint32_t seed = 1; seed < 40; ++seed) {
        std::uint32_t state = seed;
        const Particle p = spawn_particle(record, {}, std::nullopt, {}, state);
        EXPECT_NEAR(glm::length(p.location), 5.0f, 1e-4f);
    }

    EmitterRecord sheet;
    sheet.use_random_subdivision = true;
    sheet.texture_u_subdivisions = 4;
    sheet.texture_v_subdivisions = 2;
    bool seen[8] = {};
    for (std::uint32_t seed = 1; seed < 400; ++seed) {
        // The factor spreads neighbouring seeds apart, so that 399 spawns reach all 4 x 2 = 8
        // frames.
        std::uint32_t state = seed * 7919u;
        const Particle p = spawn_particle(sheet, {}, std::nullopt, {}, state);
        // This has to stop the test, since the frame is the index into seen on the next line.
        ASSERT_LT(p.frame, 8u);
        seen[p.frame] = true;
    }
    for (bool frame : seen)
        EXPECT_TRUE(frame);

    EmitterRecord uniform;
    uniform.uniform_size = true;
    // Three different ranges show which one counts: a uniform size takes the first for all axes.
    uniform.start_size_range = {MinMax{3, 3}, MinMax{7, 7}, MinMax{9, 9}};
    std::uint32_t state = 5;
    EXPECT_EQ(spawn_particle(uniform, {}, std::nullopt, {}, state).size, glm::vec3(3.0f));
}

TEST(ParticleSpawn, RotationAndDirectionRules)
{
    EffectTransform turned;
    turned.location = {10.0f, 0.0f, 0.0f};
    // A quarter turn about Z: the effect's X axis points along world Y. The offset (4, 0, 0)
    // becomes (0, 4, 0) and lands at (10, 4, 0), and the velocity (2, 0, 0) becomes (0, 2, 0).
    turned.axes = {glm::vec3(0, 1, 0), glm::vec3(-1, 0, 0), glm::vec3(0, 0, 1)};

    EmitterRecord from_effect;
    from_effect.use_rotation_from = 1;
    from_effect.start_location_offset = {4.0f, 0.0f, 0.0f};
    from_effect.start_velocity_range = {MinMax{2, 2}, MinMax{0, 0}, MinMax{0, 0}};
    std::uint32_t state = 3;
    const Particle p = spawn_particle(from_effect, turned, std::nullopt, {}, state);
    EXPECT_NEAR(p.location.x, 10.0f, 1e-5f);
    EXPECT_NEAR(p.location.y, 4.0f, 1e-5f);
    EXPECT_NEAR(p.velocity.y, 2.0f, 1e-5f);
    EXPECT_NEAR(p.velocity.x, 0.0f, 1e-5f);

    EmitterRecord inward;
    inward.get_velocity_direction_from = 1;
    inward.start_velocity_range = {MinMax{5, 5}, MinMax{5, 5}, MinMax{5, 5}};
    // The earlier spawn moved the state on, so it is seeded again.
    state = 3;
    EXPECT_EQ(spawn_particle(inward, turned, std::nullopt, {}, state).velocity, glm::vec3(0.0f));

    EmitterRecord relative;
    // In this system the particle stays in the effect's own space: its offset is neither turned
    // nor moved by 10, and it revolves about the origin, not the effect's location.
    relative.coordinate_system = 1;
    relative.start_location_offset = {1.0f, 0.0f, 0.0f};
    state = 3;
    const Particle r = spawn_particle(relative, turned, std::nullopt, {}, state);
    EXPECT_EQ(r.location, glm::vec3(1.0f, 0.0f, 0.0f));
    EXPECT_EQ(r.revolution_centre, glm::vec3(0.0f));
}

/*
 * Checks beams from their points to their drawn ribbons, along with the aim of a spitting zed's
 * shots and the read-outs of an emitter. build_beam picks an end point, lays coarse points towards
 * it, walks them with fine points and adds noise; beam_ribbon turns the points into camera-facing
 * quads, and simulate_effect runs both for a live particle. The random state is passed by
 * reference and advanced by each draw, so the tests seed it before a build and can count the draws
 * afterwards. Many ranges have equal ends, which makes the drawn value exact while the draw still
 * happens.
 */
#include "base/event_log.hpp"
#include "render/particles/beam/beam.hpp"
#include "render/particles/beam/bloat_shots.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <glm/geometric.hpp>

#include <cmath>

using namespace render::particles;
using namespace render::particles::beam;

namespace {

// The generator advanced by n steps, worked out apart from the code under test.
std::uint32_t advanced(std::uint32_t x, int n)
{
    // A xorshift step with shifts 13, 17 and 5. It maps 0 to 0, so the tests start from nonzero
    // seeds.
    for (int i = 0; i < n; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
    }
    return x;
}

// Sets no noise and no end points, so the result depends on the mode, the direction and the two
// point counts until a test adds more.
BeamSettings straight(std::uint8_t mode, std::int32_t coarse, std::int32_t fine)
{
    BeamSettings s;
    s.determine_end_point_by = mode;
    s.low_frequency_points = coarse;
    s.high_frequency_points = fine;
    s.beam_texture_u_scale = 1.0f;
    s.beam_texture_v_scale = 1.0f;
    return s;
}

// Drops the texture coordinate, so that whole paths can be compared at once.
std::vector<glm::vec3> positions_of(const Beam& beam)
{
    std::vector<glm::vec3> out;
    for (const BeamPoint& p : beam.points)
        out.push_back(p.position);
    return out;
}

} // namespace

TEST(BeamPoints, PointCountsAndTheFineWalk)
{
    struct Case {
        const char* name;
        std::int32_t coarse, fine;
        std::size_t want;
    };
    // Both counts are raised to at least two, since a beam needs a start and an end; the number of
    // points in the result is the fine count, cut at max_beam_points.
    const Case cases[] = {{"0 coarse points give two", 0, 5, 5}, {"1 coarse point gives two", 1, 5, 5},
                          {"2 coarse points", 2, 5, 5},          {"1 fine point gives two", 3, 1, 2},
                          {"a huge count is cut", 3, 1'000'000, std::size_t(max_beam_points)}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::uint32_t random = 99;
        const Beam beam = build_beam(straight(0, c.coarse, c.fine), {{}, {8, 0, 0}, 1.0f, 0.0f}, {}, random, nullptr);
        EXPECT_EQ(beam.points.size(), c.want);
    }
    // Three coarse points (0, 4, 8) walked by five fine points, no noise.
    std::uint32_t random = 99;
    // In mode 0 the end is the direction times the length factor, 8 * 1. Five fine points leave
    // four steps of 2 each, and u is the step over 4, so point 1 has 0.25.
    const Beam beam = build_beam(straight(0, 3, 5), {{}, {8, 0, 0}, 1.0f, 0.0f}, {}, random, nullptr);
    EXPECT_EQ(positions_of(beam), (std::vector<glm::vec3>{{0, 0, 0}, {2, 0, 0}, {4, 0, 0}, {6, 0, 0}, {8, 0, 0}}));
    EXPECT_FLOAT_EQ(beam.points[1].u, 0.25f);
    EXPECT_FLOAT_EQ(beam.points[4].u, 1.0f);
    EXPECT_FALSE(beam.has_end_points);
    EXPECT_FALSE(beam.end_point);
}

TEST(BeamPoints, EndPointModesAndTheirDraws)
{
    BeamSettings offset = straight(2, 3, 4);
    // Each end point has a tag, an offset range and a weight. The ranges have equal ends, so the
    // offset is exactly (10, 20, 30) or (1, 2, 3) whatever is drawn.
    offset.beam_end_points = {{"", {{{10, 10}, {20, 20}, {30, 30}}}, 0.0f}, {"", {{{1, 1}, {2, 2}, {3, 3}}}, 0.0f}};
    offset.low_frequency_noise_range = {{{-5, 5}, {-5, 5}, {-5, 5}}};
    offset.high_frequency_noise_range = {{{-1, 1}, {-1, 1}, {-1, 1}}};
    const glm::vec3 start(100, 0, 0);
    std::uint32_t random = 4242;
    // The last point is set to the end point after the noise, which is why it can be compared
    // exactly.
    const Beam pinned = build_beam(offset, {start, {}, 0.0f, 0.0f}, {}, random, nullptr);
    EXPECT_EQ(pinned.end_point, 0u) << "weights summing to 0 take the first";
    EXPECT_EQ(pinned.points.back().position, start + glm::vec3(10, 20, 30)) << "exact despite the noise";
    // No draw to choose (the weights sum to 0), three for the offset, three per coarse and fine point after the first.
    EXPECT_EQ(random, advanced(4242, 3 + 2 * 3 + 3 * 3));

    BeamSettings loose = offset;
    // The pinning is switched off here, so the noise moves the last point away from the end point.
    loose.noise_determines_end_point = true;
    random = 4242;
    EXPECT_NE(build_beam(loose, {start, {}, 0.0f, 0.0f}, {}, random, nullptr).points.back().position,
              start + glm::vec3(10, 20, 30));

    BeamSettings weighted = offset;
    weighted.beam_end_points[0].weight = 1.0f;
    weighted.beam_end_points[1].weight = 3.0f;
    int second = 0;
    // Seeded once and not inside the loop; starting each build from the same state would choose
    // the same end point 1000 times.
    random = 7;
    for (int i = 0; i < 1000; ++i)
        second += build_beam(weighted, {start, {}, 0.0f, 0.0f}, {}, random, nullptr).end_point == 1u ? 1 : 0;
    // Weights 1 and 3 give the second end point three quarters of the picks. The fixed seed makes
    // the count the same on each run.
    EXPECT_NEAR(second, 750, 50);

    struct Case {
        const char* name;
        std::uint8_t mode;
        glm::vec3 direction;
        std::vector<ResolvedEndPoint> resolved;
        glm::vec3 want;
    };
    BeamSettings fixed = straight(0, 2, 2);
    fixed.beam_distance_range = {50, 50};
    fixed.beam_end_points = {{"door", {{{1, 1}, {2, 2}, {3, 3}}}, 1.0f}};
    // All modes share the same settings, so each must ignore what it does not use. Mode 1 turns
    // (0, 3, 0) into a unit vector and goes 50 along it. Mode 6 does the same but scales the 50 by
    // the birth value 0.5, giving 25. Mode 5 takes the offset as a position, without adding the
    // start.
    const Case cases[] = {
        {"velocity with length factor 2", 0, {1, 2, 0}, {}, start + glm::vec3(2, 4, 0)},
        {"distance along the unit direction", 1, {0, 3, 0}, {}, start + glm::vec3(0, 50, 0)},
        {"actor found", 3, {}, {{true, {7, 8, 9}}}, {7, 8, 9}},
        {"actor missing collapses to the start", 3, {}, {{false, {}}}, start},
        {"trace without a hit reaches the candidate", 4, {}, {}, start + glm::vec3(1, 2, 3)},
        {"absolute", 5, {}, {}, {1, 2, 3}},
        {"dynamic scales the distance", 6, {0, 0, 2}, {}, start + glm::vec3(0, 0, 25)},
        {"unknown mode stays at the start", 9, {1, 0, 0}, {}, start},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BeamSettings s = fixed;
        s.determine_end_point_by = c.mode;
        // Reset for each case, so that a case does not depend on the draws of those before it.
        random = 11;
        const Beam beam = build_beam(s, {start, c.direction, 2.0f, 0.5f}, c.resolved, random, nullptr);
        EXPECT_EQ(beam.points.back().position, c.want);
    }
    BeamSettings traced = fixed;
    traced.determine_end_point_by = 4;
    // Stands in for the world with a wall half way to the candidate, so the offset (1, 2, 3) is
    // cut to (0.5, 1, 1.5). It is a named object because build_beam takes a pointer to it.
    const TraceHitPoint wall = [](glm::vec3 from, glm::vec3 to) { return std::optional(from + 0.5f * (to - from)); };
    random = 11;
    EXPECT_EQ(build_beam(traced, {start, {}, 0, 0}, {}, random, &wall).points.back().position,
              start + glm::vec3(0.5f, 1.0f, 1.5f));
}

TEST(BeamNoise, ScaleListAlongTheBeam)
{
    // Equal ends fix the raw noise at (2, 4, 6), so each result shows the scale by itself.
    const MinMax3 ranges{{{2, 2}, {4, 4}, {6, 6}}};
    const std::vector<BeamNoiseScaleKey> keys = {{0.5f, glm::vec3(3, 3, 3)}, {0.75f, glm::vec3(0, 0, 0)}};
    struct Case {
        const char* name;
        std::int32_t k, c;
        float repeats;
        glm::vec3 want;
    };
    // The position along the beam is k / c, and the scale starts from an implied 1 at position 0.
    // 5 / 8 lies half way between the keys at 0.5 and 0.75, so the scale is 1.5. With one repeat
    // the list runs twice: 0.625 * 2 = 1.25, which folds to 0.25 and scale 2. 7 / 8 is past the
    // last key and returns the previous value, here -1.
    const Case cases[] = {
        {"a quarter of the way: halfway from 1 to 3", 1, 4, 0.0f, glm::vec3(2, 4, 6) * 2.0f},
        {"at the key", 2, 4, 0.0f, glm::vec3(2, 4, 6) * 3.0f},
        {"between keys", 5, 8, 0.0f, glm::vec3(2, 4, 6) * 1.5f},
        {"past the last key keeps the previous", 7, 8, 0.0f, glm::vec3(-1, -1, -1)},
        {"one repeat folds back to the start", 5, 8, 1.0f, glm::vec3(2, 4, 6) * 2.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::uint32_t random = 5;
        EXPECT_EQ(beam_noise(ranges, keys, c.repeats, c.k, c.c, glm::vec3(-1), random), c.want);
    }
    std::uint32_t random = 5;
    EXPECT_EQ(beam_noise(ranges, std::nullopt, 0.0f, 1, 4, glm::vec3(-1), random), glm::vec3(2, 4, 6));
    // One draw for each axis, although equal ends make the drawn values irrelevant.
    EXPECT_EQ(random, advanced(5, 3));
}

TEST(BeamRibbon, SheetsFaceTheCameraAndTurnAboutTheBeam)
{
    const std::vector<BeamPoint> two = {{{0, 0, 0}, 0.0f}, {{10, 0, 0}, 1.0f}};
    // The camera looks along y at a beam along x, so the side of the first sheet is the z axis.
    const glm::vec3 camera(5, -100, 0);
    BeamSettings s = straight(0, 2, 2);
    s.beam_texture_u_scale = 2.0f;
    s.beam_texture_v_scale = 0.5f;
    struct Case {
        std::int32_t sheets;
        std::size_t want;
    };
    // A count of 0 still draws one sheet, and a huge one is cut to max_beam_sheets.
    for (const Case c : {Case{0, 1}, Case{1, 1}, Case{4, 4}, Case{1000, std::size_t(max_beam_sheets)}}) {
        SCOPED_TRACE(c.sheets);
        s.rotating_sheets = c.sheets;
        std::vector<glm::vec3> positions;
        std::vector<glm::vec2> uvs;
        std::vector<std::uint32_t> indices;
        EXPECT_EQ(beam_ribbon(s, two, camera, 3.0f, positions, uvs, indices), c.want);
        // Two points with two sides each make four vertices per sheet.
        ASSERT_EQ(positions.size(), 4 * c.want);
        EXPECT_EQ(positions[0], glm::vec3(0, 0, 3)) << "the first sheet faces the camera";
        EXPECT_EQ(positions[1], glm::vec3(0, 0, -3));
        // The second point has u = 1, scaled to 2. v is 0 on one side and the v scale, 0.5, on the
        // other.
        EXPECT_EQ(uvs[2], glm::vec2(2.0f, 0.0f));
        EXPECT_EQ(uvs[3], glm::vec2(2.0f, 0.5f));
        for (std::size_t sheet = 1; sheet < c.want; ++sheet) {
            // The first vertex of a sheet sits at the beam's start, the origin, so dividing by the
            // half width 3 gives the unit side vector.
            const glm::vec3 side = positions[4 * sheet] / 3.0f;
            // Clamped because rounding can push side.z just past 1, where acos gives NaN.
            const float degrees = std::acos(std::clamp(side.z, -1.0f, 1.0f)) * 57.29578f;
            // The sheets share half a turn, not a whole one, because a sheet turned by 180 degrees
            // covers itself: four sheets stand at 0, 45, 90 and 135 degrees.
            EXPECT_NEAR(degrees, 180.0f * float(sheet) / float(c.want), 0.01f);
        }
    }
    const std::vector<BeamPoint> five = {{{0, 0, 0}, 0}, {{1, 0, 0}, 0}, {{2, 0, 0}, 0}, {{3, 0, 0}, 0}, {{4, 0, 0}, 0}};
    s.rotating_sheets = 1;
    std::vector<glm::vec3> positions;
    std::vector<glm::vec2> uvs;
    std::vector<std::uint32_t> indices;
    beam_ribbon(s, five, camera, 1.0f, positions, uvs, indices);
    EXPECT_EQ(positions.size(), 10u);
    // Four segments of two triangles each. Neighbouring segments share their vertices, so five
    // points need just ten.
    EXPECT_EQ(indices.size(), 24u);
    EXPECT_THAT(std::vector<std::uint32_t>(indices.begin(), indices.begin() + 6), ::testing::ElementsAre(0, 1, 2, 1, 3, 2));
    // One point has no direction, so no sheet is made and the vectors keep what the call above put
    // there.
    EXPECT_EQ(beam_ribbon(s, std::span(five).first(1), camera, 1.0f, positions, uvs, indices), 0u);
    EXPECT_EQ(positions.size(), 10u);
}

TEST(BloatShots, AFanOfThreeAtTheTarget)
{
    const auto log = havenrun::capture_events();
    // Engine (x, y, z) is served (-z/0.02, x/0.02, y/0.02).
    const auto engine = [](glm::vec3 served) { return 0.02f * glm::vec3(served.y, served.z, -served.x); };
    // The zed stands at the origin facing served +x; positions go in as engine metres and the
    // shots come back in served units.
    const SpittingZed bloat{7, engine({0, 0, 0}), 0.0f};
    // The target is at the height of the muzzle, 64, so the middle shot flies level at speed 400.
    // The side shots start 11 to either side, half the width of 22, and turn outwards by 1200
    // units of 65536 to a turn, about 6.6 degrees.
    const auto ahead = aim_bloat_shots(bloat, 1.0f, 22.0f, engine({1000, 0, 64}));
    EXPECT_EQ(ahead[0].zed, 7u);
    EXPECT_NEAR(glm::distance(ahead[0].origin, glm::vec3(30, 0, 64)), 0.0f, 1e-3f);
    EXPECT_NEAR(glm::distance(ahead[1].origin, glm::vec3(30, -11, 64)), 0.0f, 1e-3f);
    EXPECT_NEAR(glm::distance(ahead[2].origin, glm::vec3(30, 11, 64)), 0.0f, 1e-3f);
    EXPECT_NEAR(glm::distance(ahead[0].velocity, glm::vec3(400, 0, 0)), 0.0f, 0.05f);
    const float side = std::atan2(ahead[2].velocity.y, ahead[2].velocity.x) * 65536.0f / 6.2831853f;
    EXPECT_NEAR(side, 1200.0f, 0.5f);
    EXPECT_NEAR(std::atan2(ahead[1].velocity.y, ahead[1].velocity.x) * 65536.0f / 6.2831853f, -1200.0f, 0.5f);

    // Without a width the three origins coincide; the fan comes from the angles alone.
    const auto narrow = aim_bloat_shots(bloat, 1.0f, 0.0f, engine({1000, 0, 64}));
    EXPECT_EQ(narrow[1].origin, narrow[0].origin);
    EXPECT_EQ(narrow[2].origin, narrow[0].origin);

    // The target is straight above the muzzle. Turning about the vertical does not change a
    // vertical direction, so all three shots go straight up.
    const auto above = aim_bloat_shots(bloat, 1.0f, 22.0f, engine({30, 0, 500}));
    for (const auto& shot : above)
        EXPECT_NEAR(glm::distance(shot.velocity, glm::vec3(0, 0, 400)), 0.0f, 0.05f);
    // One line per call, not per shot: three calls, three lines.
    EXPECT_THAT(log.fields_of("bloat_shots"),
                ::testing::ElementsAre("id=7 start_gu=(30, 0, 64) pitch_deg=0.0", "id=7 start_gu=(30, 0, 64) pitch_deg=0.0",
                                       "id=7 start_gu=(30, 0, 64) pitch_deg=90.0"));
}

namespace {

// One beam emitter of one particle that lives 2 seconds, flying along x.
std::shared_ptr<const EffectTemplate> beam_effect(core::Assets<render::gpu::StandardMaterial>& materials)
{
    EmitterTemplate beam;
    // A name from the package with a blank in it: one quoted field value.
    beam.record.name = "Bolt 1";
    beam.record.kind = pkg_assets::emitter::ParticleEmitterKind::Beam;
    // The rate of 100 per second would bring several births in a step of 0.1 s; the limit of one
    // keeps a single beam to check.
    beam.record.max_particles = 1;
    beam.record.initial_particles_per_second = 100.0f;
    // Longer than the two steps simulated below, so the same particle is still alive in the second
    // one. The beam's length also depends on it: velocity 50 times 2 seconds ends the beam at x =
    // 100.
    beam.record.lifetime_range = {2.0f, 2.0f};
    beam.record.start_velocity_range = {MinMax{50, 50}, MinMax{0, 0}, MinMax{0, 0}};
    // The x size is the half width of the ribbon, so its edges lie 4 units either side of the
    // beam.
    beam.record.start_size_range = {MinMax{4, 4}, MinMax{1, 1}, MinMax{1, 1}};
    beam.record.color_multiplier_range = {MinMax{1, 1}, MinMax{1, 1}, MinMax{1, 1}};
    beam.record.opacity = 1.0f;
    beam.record.add_location_from_other_emitter = -1;
    beam.record.beam = straight(0, 2, 3);
    beam.material = materials.add(render::gpu::StandardMaterial{});
    auto effect = std::make_shared<EffectTemplate>();
    effect->class_name = "FX.Beam";
    effect->emitters = {beam};
    return effect;
}

} // namespace

TEST(BeamSimulation, BornBeamsAreLoggedAndDrawnAsRibbons)
{
    core::Assets<render::gpu::StandardMaterial> materials;
    core::Assets<render::gpu::Mesh> meshes;
    ParticleEffect effect;
    effect.effect_template = beam_effect(materials);
    effect.transform.location = glm::vec3(0, 0, 0);
    std::uint32_t random = 3;
    EmitterState state = start_emitter_state(effect.effect_template->emitters[0].record, random);
    // Added before the state is copied into the effect; a mesh pushed afterwards would be missing
    // from the copy.
    state.particle_meshes.push_back(new_particle_mesh(meshes));
    effect.emitters = {state};
    // The effect carries on from the state left by start_emitter_state, so its draws do not repeat
    // those.
    effect.random = random;
    const auto log = havenrun::capture_events();
    SimulationView view;
    view.dt = 0.1f;
    // Looks at the beam from the side, along y, so the ribbon's edges must lie along z.
    view.viewer = glm::vec3(0, -1000, 0);
    simulate_effect(effect, view, &meshes);

    const auto spawned = log.fields_of("beam_spawned");
    ASSERT_EQ(spawned.size(), 1u);
    EXPECT_THAT(spawned[0], ::testing::HasSubstr("class=FX.Beam emitter=\"Bolt 1\" serial=1 end_by=0 end_point=None"));
    EXPECT_THAT(spawned[0], ::testing::HasSubstr("points=3 sheets=1 half_width=4.0 life=2.00"));
    const BeamEntry& entry = effect.emitters[0].beam_entries.at(0);
    EXPECT_EQ(entry.serial, 1u);
    ASSERT_EQ(entry.points.size(), 3u);
    // Born at the effect and moved one step: the beam starts where the particle started.
    EXPECT_NEAR(glm::distance(entry.points.front().position, glm::vec3(0.0f)), 0.0f, 1e-3f);
    // Length is velocity times lifetime, 50 * 2, measured from the birth position.
    EXPECT_NEAR(glm::distance(entry.points.back().position, glm::vec3(100, 0, 0)), 0.0f, 1e-3f);

    const render::gpu::Mesh* mesh = meshes.get(effect.emitters[0].particle_meshes[0]);
    ASSERT_NE(mesh, nullptr);
    // The two extra vertices only widen the bounds: the 12 indices are used up by two segments of
    // two triangles.
    EXPECT_EQ(mesh->data.positions.size(), 6u + 2u) << "three points on two sides, and the bounds";
    EXPECT_EQ(mesh->data.indices.size(), 12u);
    EXPECT_NEAR(glm::distance(mesh->data.positions[0], to_engine(glm::vec3(0, 0, 4))), 0.0f, 1e-4f)
        << "the ribbon faces the viewer, four units to each side";

    // The mesh is filled again from the stored beam entry; building the beam anew would draw new
    // random values and log a second line.
    simulate_effect(effect, view, &meshes);
    EXPECT_EQ(log.count("beam_spawned"), 1u) << "a beam is built once per particle";
}

TEST(EmitterReadOuts, PositionsAndCounts)
{
    EmitterRecord local;
    // With this coordinate system the particle's position is relative to the effect, so the
    // read-out adds the effect's location of 100; the default record gives the stored position as
    // it is.
    local.coordinate_system = 1;
    Particle live;
    live.alive = 1;
    Particle dead;
    const Particle particles[] = {live, dead};
    const EffectTransform moved{{100, 0, 0}, {glm::vec3(1, 0, 0), glm::vec3(0, 1, 0), glm::vec3(0, 0, 1)}};
    EXPECT_EQ(live_positions(local, particles, moved), std::vector<glm::vec3>{glm::vec3(100, 0, 0)});
    EXPECT_EQ(live_positions(EmitterRecord{}, particles, moved), std::vector<glm::vec3>{glm::vec3(0, 0, 0)});
    // The span holds just the dead particle, which is left out.
    EXPECT_TRUE(live_positions(local, std::span(particles).subspan(1), moved).empty());

    ParticleEffect effect;
    EmitterState busy;
    // Twelve live particles and a dead one: the first number counts the live ones, the second all
    // that were spawned, and the rate follows the @ sign.
    busy.particles.assign(12, live);
    busy.particles.push_back(dead);
    busy.spawned = 40;
    busy.rate = 8.5f;
    EmitterState quiet;
    quiet.particles = {dead};
    quiet.spawned = 3;
    effect.emitters = {busy, quiet};
    EXPECT_EQ(emitter_counts(effect), (std::vector<std::string>{"12/40@8.5", "0/3@0.0"}));
}

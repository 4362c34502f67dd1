/*
 * Checks weather effects without a renderer: which particles a blocker stops, how they are born,
 * move, wait and fade, what quads they become, and what a level package yields when read. Most
 * simulation tests start from one small rain effect whose ranges hold a single value each, so
 * births are known in advance, and then call the update functions by hand with chosen time steps.
 * An effect carries its own particles, blockers and counters, so the order of calls within a test
 * matters and later counts include earlier ones. The loading test writes a package from script
 * classes and a map built in code, reads it back and compares both the effects and the logged
 * lines.
 */
#include "base/event_log.hpp"
#include "pkg_assets_testing/level_fixture.hpp"
#include "render/weather/weather.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <glm/geometric.hpp>

using namespace render::weather;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

namespace {

// A square roof at height 100 over x, y in 0..100.
BlockerVolume roof()
{
    // A single flat polygon, so the box has no height: both corners lie at z = 100. It can be
    // crossed but has no inside.
    BlockerVolume b;
    b.name = "Roof";
    b.polygons = {{{0, 0, 100}, {100, 0, 100}, {100, 100, 100}, {0, 100, 100}}};
    b.box_min = {0, 0, 100};
    b.box_max = {100, 100, 100};
    return b;
}

// A closed box 0..100 on every axis, faces as quads.
BlockerVolume room()
{
    BlockerVolume b;
    b.name = "Room";
    const float lo = 0, hi = 100;
    // All six quads are wound alike, with the right-handed normal pointing into the box: for the
    // floor, (100, 0, 0) x (0, 100, 0) points up. A changed face should keep that winding.
    b.polygons = {
        {{lo, lo, lo}, {hi, lo, lo}, {hi, hi, lo}, {lo, hi, lo}}, {{lo, lo, hi}, {lo, hi, hi}, {hi, hi, hi}, {hi, lo, hi}},
        {{lo, lo, lo}, {lo, lo, hi}, {hi, lo, hi}, {hi, lo, lo}}, {{lo, hi, lo}, {hi, hi, lo}, {hi, hi, hi}, {lo, hi, hi}},
        {{lo, lo, lo}, {lo, hi, lo}, {lo, hi, hi}, {lo, lo, hi}}, {{hi, lo, lo}, {hi, lo, hi}, {hi, hi, hi}, {hi, hi, lo}},
    };
    b.box_min = glm::vec3(lo);
    b.box_max = glm::vec3(hi);
    return b;
}

// An effect of drops that are all born alike: at (10, 10, 200), with velocity (0, 0, -1) * 100 and
// a life of 1. The range 10000 keeps the eye distance out of tests that are not about it.
// start_effect comes last because it makes the particles from the count set above; tests index
// them right after this call.
WeatherEffect rain(std::uint32_t count)
{
    WeatherEffect e;
    e.name = "Rain0";
    e.particle_count = count;
    e.position = {MinMax{10, 10}, MinMax{10, 10}, MinMax{200, 200}};
    e.speed = {100, 100};
    e.life = {1, 1};
    e.size = {2, 2};
    e.spawn_velocity = {0, 0, -1};
    e.max_eye_distance = 10000;
    e.drawn = true;
    start_effect(e);
    return e;
}

} // namespace

// The result is the fraction of the way from s to p at which the segment meets the triangle, which
// lies in the plane z = 0. From z = -5 to 15 the plane is 5 of 20 units away, so 0.25. Both ends
// and the triangle's border belong to the hit, while a segment lying within the plane gives none.
TEST(WeatherBlockers, SegmentAgainstTriangle)
{
    const glm::vec3 a(0, 0, 0), b(10, 0, 0), corner(0, 10, 0);
    struct Case {
        const char* name;
        glm::vec3 s, p;
        std::optional<float> want;
    };
    const Case cases[] = {
        {"through the middle", {2, 2, 5}, {2, 2, -5}, 0.5f},
        {"from below", {2, 2, -5}, {2, 2, 15}, 0.25f},
        {"outside the triangle", {8, 8, 5}, {8, 8, -5}, std::nullopt},
        {"on an edge counts", {5, 0, 5}, {5, 0, -5}, 0.5f},
        {"on a corner counts", {0, 0, 5}, {0, 0, -5}, 0.5f},
        {"starting on the plane", {2, 2, 0}, {2, 2, -5}, 0.0f},
        {"ending on the plane", {2, 2, 5}, {2, 2, 0}, 1.0f},
        {"too short to reach", {2, 2, 5}, {2, 2, 1}, std::nullopt},
        {"parallel to the plane", {2, 2, 1}, {3, 3, 1}, std::nullopt},
        {"in the plane", {-5, 2, 0}, {5, 2, 0}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<float> got = segment_triangle(c.s, c.p, a, b, corner);
        // A mismatch ends the whole test, not just this case. Without it a hit where none is
        // wanted would dereference the empty optional below.
        ASSERT_EQ(got.has_value(), c.want.has_value());
        if (got) {
            EXPECT_NEAR(*got, *c.want, 1e-6f);
        }
    }
}

// blocker_stop answers in life left, not in distance covered: a hit after 0.4 of the path gives 1
// - 0.4 = 0.6. With nothing in the way it gives 0, which a falling life reaches only at its end,
// and a start inside a volume gives 1, so the particle is stopped from birth.
TEST(WeatherBlockers, StopsAtRoofsAndInsideVolumes)
{
    WeatherEffect e = rain(0);
    e.blockers = {roof()};
    // A drop from 140 down to 40 meets the roof at 40 % of its path.
    EXPECT_NEAR(blocker_stop(e, {50, 50, 140}, {50, 50, 40}), 0.6f, 1e-6f);
    EXPECT_EQ(e.blocked, 1u);
    EXPECT_EQ(e.inside, 0u);
    EXPECT_EQ(blocker_stop(e, {150, 50, 140}, {150, 50, 40}), 0.0f) << "beside the roof";
    EXPECT_EQ(blocker_stop(e, {50, 50, 90}, {50, 50, 40}), 0.0f) << "below it";

    // The volume without polygons comes first to show that it neither stops the drop nor ends the
    // search. The path leaves the room through its top at z = 100, half-way, yet the answer is 1
    // and not 0.5: starting inside outweighs the crossing.
    e.blockers = {BlockerVolume{}, room()};
    EXPECT_EQ(blocker_stop(e, {50, 50, 50}, {50, 50, 150}), 1.0f) << "born inside";
    // One from the roof and one from the room: the two misses above added nothing, and a start
    // inside counts as blocked too.
    EXPECT_EQ(e.blocked, 2u);
    EXPECT_EQ(e.inside, 1u);
}

// Follows the same three drops through birth, fall and waiting, then uses fresh effects for the
// fade by distance and for the spawn origin.
TEST(WeatherParticles, RespawnStepFadeAndFollow)
{
    WeatherEffect e = rain(3);
    e.blockers = {roof()};
    // With speed 100 and a life of 1 the path runs from z = 140 down to 40, the one measured
    // against the roof in the blocker test.
    e.position[2] = {140, 140};
    e.random = 0x5eed0001u;
    step_particles(e, 0.0f);
    EXPECT_EQ(e.spawned, 0u) << "no time, no births";
    // The update that bears a particle neither moves nor ages it: after 0.01 the height is still
    // 140 and the life exactly 1.
    step_particles(e, 0.01f);
    EXPECT_EQ(e.spawned, 3u) << "every fresh particle is born on the first update";
    for (const WeatherParticle& p : e.particles) {
        EXPECT_EQ(p.position, glm::vec3(10, 10, 140));
        EXPECT_EQ(p.velocity, glm::vec3(0, 0, -100));
        EXPECT_EQ(p.life, 1.0f);
        EXPECT_NEAR(p.stop, 0.6f, 1e-6f) << "100 units of fall meet the roof after 40";
    }
    EXPECT_EQ(e.blocked, 3u);
    // A drop moves while its life is at least its stop, then waits undrawn.
    step_particles(e, 0.25f);
    // The steps are powers of two, so the heights can be compared exactly. Life goes 0.75, 0.625,
    // 0.5 against a stop of 0.6, and the third step does not move the drop, so life is lowered
    // before the comparison. The drop therefore rests at 102.5, a little above the roof, and not
    // on it.
    EXPECT_EQ(e.particles[0].position.z, 115.0f);
    step_particles(e, 0.125f);
    EXPECT_EQ(e.particles[0].position.z, 102.5f);
    step_particles(e, 0.125f);
    EXPECT_EQ(e.particles[0].position.z, 102.5f) << "waiting at the roof";
    // The drops lie on the positive side of all three axes, so they are not left out for being
    // behind the eye.
    EXPECT_EQ(weather_quads(e, glm::vec3(0.0f), CameraAxes{glm::vec3(0, 1, 0), glm::vec3(1, 0, 0),
                                                            glm::vec3(0, 0, 1)}).drawn,
              0u);

    // The first update bears the drop at (10, 10, 200), the second finds it too far away and ends
    // its life at once; ageing alone would have left about 0.99.
    WeatherEffect far = rain(1);
    far.max_eye_distance = 10;
    step_particles(far, 0.01f);
    step_particles(far, 0.01f);
    EXPECT_EQ(far.particles[0].life, 0.0f) << "faded out beyond the eye distance";

    // Speed is the viewer's move divided by elapsed, so elapsed has to be set first. 10 units in
    // 0.1 s is 100 a second, giving 10 + 100 = 110; 1000 units in 0.2 s would be 5000 ahead and is
    // cut to 300, giving 1310. A viewer who stays put gets the origin at their own place.
    WeatherEffect viewer = rain(0);
    viewer.elapsed = 0.1f;
    follow_viewer(viewer, {10, 0, 0});
    EXPECT_NEAR(glm::distance(viewer.spawn_origin, glm::vec3(110, 0, 0)), 0.0f, 1e-3f)
        << "one second ahead at the viewer's speed";
    viewer.elapsed = 0.2f;
    follow_viewer(viewer, {1010, 0, 0});
    EXPECT_NEAR(glm::distance(viewer.spawn_origin, glm::vec3(1310, 0, 0)), 0.0f, 1e-3f) << "at most 300 ahead";
    follow_viewer(viewer, {1010, 0, 0});
    EXPECT_EQ(viewer.spawn_origin, glm::vec3(1010, 0, 0));
}

TEST(WeatherQuadsTest, SheetFramesColoursAndTheCap)
{
    WeatherEffect dust = rain(1);
    dust.weather_type = 2;
    dust.columns = 4;
    dust.rows = 2;
    dust.particles[0] = WeatherParticle{{100, 0, 0}, {}, 0.5f, 4.0f, 0.0f, 1.0f, 1.0f, 5};
    const CameraAxes camera;
    const WeatherQuads quads = weather_quads(dust, glm::vec3(0.0f), camera);
    ASSERT_EQ(quads.drawn, 1u);
    EXPECT_EQ(quads.lists.uv0[0], glm::vec2(0.25f, 0.5f)) << "frame 5 is column 1 of row 1";
    // Corners 0 and 2 are opposite: the cell spans 1/4 to 2/4 across and 1/2 to 2/2 down.
    EXPECT_EQ(quads.lists.uv0[2], glm::vec2(0.5f, 1.0f));
    // Alpha: max(4 * 0.5, 1) * fade 1 * (1 - 0.5) * 1.0526316 * 255 = 268.4, clamped to 255.
    EXPECT_EQ(quads.lists.colors[0], glm::vec4(1.0f));
    EXPECT_EQ(quads.lists.positions[0], render::particles::to_engine({100, 0, 4})) << "the diamond's top";

    dust.particles[0].life = 0.02f;
    // The glow scales the colour but not the alpha: 204 * 0.5 = 102. The two life formulas agree
    // at life 0.05, where 0.95 * 1.0526316 and 0.05 * 20 both give 1.
    dust.scale_glow = 0.5f;
    // Alpha: 2 * 1 * (0.02 * 20) * 255 = 204; grey 102.
    const glm::vec4 faded = weather_quads(dust, glm::vec3(0.0f), camera).lists.colors[0];
    EXPECT_NEAR(faded.a * 255.0f, 204.0f, 1e-3f);
    EXPECT_NEAR(faded.r * 255.0f, 102.0f, 1e-3f);

    EXPECT_EQ(weather_quads(dust, glm::vec3(200, 0, 0), camera).drawn, 0u) << "behind the eye";

    // The count has to stay above max_weather_quads, or the cap is not what is tested. Particles
    // are overwritten by hand since none has been born yet.
    WeatherEffect many = rain(6000);
    for (WeatherParticle& p : many.particles)
        p = WeatherParticle{{100, 0, 0}, {0, 0, -100}, 0.5f, 1.0f, 0.0f, 1.0f, 1.0f, 0};
    const WeatherQuads capped = weather_quads(many, glm::vec3(0.0f), camera);
    EXPECT_EQ(capped.drawn, max_weather_quads);
    EXPECT_EQ(capped.lists.positions.size(), 4u * max_weather_quads);
    EXPECT_EQ(capped.lists.uv0[0], glm::vec2(1.0f, 0.0f)) << "rain streaks start at the right top";
}

TEST(WeatherStatus, EmptyEffectsStillReport)
{
    const auto log = havenrun::capture_events();
    core::Assets<render::gpu::Mesh> meshes;
    WeatherEffect none = rain(0);
    none.mesh = meshes.add(render::gpu::Mesh{});
    // Nothing is drawn, yet the mesh is still written, with one placeholder triangle in place of
    // empty lists. The line's last value is a measured time, so only the text before it is
    // compared.
    update_effect(none, 1.0f, glm::vec3(0.0f), CameraAxes{}, meshes);
    EXPECT_THAT(log.fields_of("weather_status"),
                ElementsAre(::testing::StartsWith("name=Rain0 alive=0 stopped_in_blocker=0 drawn=0 drawn_visible=0 "
                                                  "spawned=0 spawned_blocked=0 spawned_inside_blocker=0 eye=(0, 0, 0) "
                                                  "spawn_origin=(0, 0, 0) cpu_ms_per_frame=")));
    EXPECT_THAT(meshes.get(none.mesh)->data.indices, ElementsAre(0, 1, 2)) << "the placeholder triangle";

    WeatherEffect hidden = rain(2);
    hidden.drawn = false;
    // The count stays at the one line of the first effect, while two births show that the update
    // did run.
    update_effect(hidden, 1.0f, glm::vec3(0.0f), CameraAxes{}, meshes);
    EXPECT_EQ(log.count("weather_status"), 1u) << "an undrawn effect is simulated but silent";
    EXPECT_EQ(hidden.spawned, 2u);
}

namespace {

using pkg_assets::testing::LevelBuilder;
using pkg_assets::testing::PackageWriter;
using pkg_assets::testing::PropertyWriter;
using pkg_assets::testing::ScriptClass;

// The class defaults set only the Z axis of Position and the eye distance, and MyRain adds nothing
// of its own, so a MyRain actor gets these values only if the reader climbs to the parent class.
// Nested structs are written from the inside out: the range first, then the vector holding it.
std::vector<ScriptClass> weather_classes()
{
    std::vector<ScriptClass> classes = pkg_assets::testing::level_script_classes();
    classes.push_back({"xWeatherEffect", "Actor", [](PropertyWriter& p, PackageWriter& w) {
                           PropertyWriter z(w);
                           z.add_float("Min", -5).add_float("Max", 5);
                           PropertyWriter position(w);
                           position.add_struct_props("Z", "Range", z);
                           p.add_struct_props("Position", "RangeVector", position).add_float("maxPclEyeDist", 900);
                       },
                       {{"Position", "StructProperty"}, {"maxPclEyeDist", "FloatProperty"}}});
    classes.push_back({"MyRain", "xWeatherEffect", [](PropertyWriter&, PackageWriter&) {}});
    classes.push_back({"Volume", "Actor", [](PropertyWriter&, PackageWriter&) {}});
    classes.push_back({"RainVolume", "Volume", [](PropertyWriter&, PackageWriter&) {}});
    return classes;
}

// Max and numRows are written as integers beside float neighbours, so the reader has to accept
// either kind of number. The second actor has a negative count and no tag, and of the two volumes
// only the one tagged "WET" belongs to "Wet", which makes the match ignore case.
void weather_map(LevelBuilder& level)
{
    auto& w = level.writer();
    PropertyWriter x(w);
    x.add_float("Min", 1).add_int("Max", 2);
    PropertyWriter position(w);
    position.add_struct_props("X", "Range", x);
    PropertyWriter speed(w);
    speed.add_float("Min", 0.00001f).add_float("Max", 2.5f);
    PropertyWriter rain = level.properties();
    rain.add_int("numParticles", 30).add_struct_props("Position", "RangeVector", position);
    rain.add_struct_props("Speed", "Range", speed).add_vector("spawnVel", 0, 0, -1).add_byte("WeatherType", 1);
    rain.add_name("Tag", "Wet").add_float("numCols", 4).add_int("numRows", 2);
    level.actor("MyRain", "MyRain0", rain);
    PropertyWriter plain = level.properties();
    plain.add_int("numParticles", -3);
    level.actor("xWeatherEffect", "xWeatherEffect0", plain);
    PropertyWriter wet = level.properties();
    wet.add_name("Tag", "WET");
    level.actor("RainVolume", "Shelter", wet);
    PropertyWriter dry = level.properties();
    dry.add_name("Tag", "Dry");
    level.actor("RainVolume", "Other", dry);
    level.level();
}

} // namespace

TEST(WeatherLoad, ReadsTheWeatherActorsAndTheirBlockers)
{
    const pkg_assets::testing::LevelInstall install(weather_map, weather_classes());
    // Capturing begins before read_weather, which writes the lines checked at the end.
    const auto log = havenrun::capture_events();
    core::Assets<render::gpu::Image> images;
    core::Assets<render::gpu::StandardMaterial> standard;
    core::Assets<render::particles::ModulateMaterial> modulate;
    core::Assets<render::particles::BlendMaterial> blend;
    const std::vector<LoadedWeather> loaded = read_weather(install.set, install.classes, install.map, "Test",
                                                           {&images, &standard, &modulate, &blend});
    ASSERT_EQ(loaded.size(), 2u);
    const WeatherEffect& rain = loaded[0].effect;
    EXPECT_EQ(rain.particle_count, 30u);
    EXPECT_EQ(rain.weather_type, 1);
    EXPECT_EQ(rain.tag, "Wet");
    EXPECT_EQ(rain.position[0], (MinMax{1, 2}));
    EXPECT_EQ(rain.position[2], (MinMax{-5, 5})) << "an axis the actor lacks comes from the class";
    EXPECT_FALSE(rain.drawn);
    ASSERT_EQ(rain.blockers.size(), 1u);
    EXPECT_EQ(rain.blockers[0].name, "Shelter");
    // The count of -3 becomes 0 instead of wrapping to a huge unsigned number, and an actor
    // without a tag goes by its class name.
    EXPECT_EQ(loaded[1].effect.particle_count, 0u);
    EXPECT_EQ(loaded[1].effect.tag, "xWeatherEffect");
    const auto lines = log.fields_of("weather_actor");
    ASSERT_EQ(lines.size(), 2u);
    // The Y axis is set by neither actor nor class and reads as zero. The line is checked in two
    // pieces, leaving out the blocker's coordinates between them.
    EXPECT_THAT(lines[0], HasSubstr("map=Test name=MyRain0 type=snow particles=30 max_eye_dist=900 grid=4x2 "
                                    "spawn_vel=(0, 0, -1) position=((1.0, 2.0), (0.0, 0.0), (-5.0, 5.0)) "
                                    "speed=(1e-5, 2.5) life=(0.0, 0.0) size=(0.0, 0.0) deviation=0 scale_glow=1 "
                                    "tag=Wet blockers=1 [Shelter:("));
    EXPECT_THAT(lines[0], HasSubstr("] skin=none drawn=false"));
    EXPECT_THAT(log.fields_of("weather"), ElementsAre("map=Test actors=2"));
}

// Actor lighting: level lights as records, the grid, rigs with their
// visibility fades and versions, vertex colours, the map summary, the log,
// and a lit part drawn offscreen.
#include "app_pixels.hpp"
#include "gpu_support.hpp"
#include "base/event_log.hpp"
#include "pkg_assets/platform.hpp"
#include "render/actor_light.hpp"
#include "render/gpu/plugin.hpp"
#include "support/devices.hpp"
#include "support/temp_install.hpp"
#include "world/map_change.hpp"

#include <glm/gtc/matrix_transform.hpp>

#include <cmath>
#include <limits>

namespace render::actor_light {
namespace {

using pkg_assets::level::LightActor;

// sRGB decoding, written apart from the code under test.
double decode(double x)
{
    // Takes and gives doubles, so the expected values carry almost no rounding of their own. The
    // tests feed it table steps n / 1024: 512 / 1024 = 0.5 decodes to about 0.214, before the
    // table's own scale is applied.
    return x <= 0.04045 ? x / 12.92 : std::pow((x + 0.055) / 1.055, 2.4);
}

// A light that passes every check for becoming a record. Tests then change one field at a time, so
// a missing record or a changed value can be traced to that field. The brightness of 255 is full
// strength, a factor of 1.
LightActor level_light(float brightness = 255.0f)
{
    LightActor light;
    light.object_name = "Light7";
    light.class_name = "Light";
    light.brightness = brightness;
    light.radius = 64.0f;
    light.is_static = true;
    return light;
}

TEST(LevelLightRecord, ColourKindAndPlacementFollowTheServedGame)
{
    struct Case {
        const char* name;
        std::uint8_t hue, saturation;
        // Fully saturated and scaled so that the largest channel is 1.
        glm::vec3 colour; // before the brightness factor
    };
    // The blue to red stretch is uneven: red rises as (hue - 170) / 85 while blue falls as (255 -
    // hue) / 84. Hue 171 therefore has blue 84 / 84 = 1 and red 1 / 85. Dividing red by 84 instead
    // would be off by about 8e-5 after the factors below, far more than the 1e-6 tolerance.
    const Case cases[] = {
        {"hue 0 is red", 0, 0, {1, 0, 0}},
        {"hue 85 is green", 85, 0, {0, 1, 0}},
        {"hue 170 is blue", 170, 0, {0, 0, 1}},
        {"hue 255 is red again (blue over 84)", 255, 0, {1, 0, 0}},
        {"hue 171 normalised", 171, 0, {1.0f / 85.0f, 0, 1}},
        {"saturation 255 is white", 40, 255, {1, 1, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // 127.5 / 255 gives the factor 0.5 in the expectation below; the 1.2 beside it is the
        // light scale, which the map_lights log line also prints as scale=1.2.
        LightActor light = level_light(127.5f);
        light.hue = c.hue;
        // Saturation runs backwards: 0 is the pure hue and 255 washes it out to white.
        light.saturation = c.saturation;
        const auto record = level_light_record(light);
        ASSERT_TRUE(record);
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(record->colour[i], c.colour[i] * 0.5f * 1.2f, 1e-6f);
    }

    LightActor light = level_light();
    light.location = {100, 200, 300}; // served X, Y, Z
    light.radius = 9;
    const auto point = level_light_record(light);
    ASSERT_TRUE(point);
    EXPECT_EQ(point->kind, LightKind::Point);
    // The served (x, y, z) becomes (x, z, -y) / 50: the served height turns into Y and the served
    // Y is negated into Z. So (100, 200, 300) lands at (2, 6, -4) only if axes are mixed up, and
    // at (4, 6, -2) in this light's record.
    EXPECT_NEAR(point->position.x, 4.0f, 1e-5f);
    EXPECT_NEAR(point->position.y, 6.0f, 1e-5f);
    EXPECT_NEAR(point->position.z, -2.0f, 1e-5f);
    // 250 units at 50 units to one world unit make 5. The one added to the radius byte means a
    // radius of 0 still reaches 25 units.
    EXPECT_NEAR(point->radius, 5.0f, 1e-5f); // (9 + 1) x 25 units
    EXPECT_EQ(point->falloff, Falloff::Smooth);
    EXPECT_TRUE(point->incidence);
    EXPECT_EQ(point->name, "Light7");

    light.light_effect = 8;
    light.cone = 64;
    // A quarter turn is 16384, so a full turn is 65536 and a negative pitch looks down.
    light.rotation = {-16384, 0, 0}; // pitched straight down
    const auto spot = level_light_record(light);
    EXPECT_EQ(spot->kind, LightKind::Spot);
    // 0.75 fits 1 - 64 / 256. Dividing by 255 would give about 0.749 and fail the comparison.
    EXPECT_FLOAT_EQ(spot->cone_outer, 0.75f);
    EXPECT_NEAR(spot->direction.y, -1.0f, 1e-6f);

    // The rotation is still straight down, yet the direction comes out as +Y. light_contribution
    // compares a sun's direction with the vertex normal, so it has to point from the surface to
    // the sun.
    light.light_effect = 20; // sunlight points back toward the sun
    EXPECT_EQ(level_light_record(light)->kind, LightKind::Directional);
    EXPECT_NEAR(level_light_record(light)->direction.y, 1.0f, 1e-6f);
    // The effect alone picks falloff and incidence. Without incidence the angle between normal and
    // light is not part of the record's lighting, and effect 13 below switches it off as well.
    light.light_effect = 21;
    EXPECT_EQ(level_light_record(light)->falloff, Falloff::Quadratic);
    EXPECT_FALSE(level_light_record(light)->incidence);
    light.light_effect = 13;
    EXPECT_FALSE(level_light_record(light)->incidence);

    // No record comes back for a light without brightness or for a special_lit one, so callers
    // must test the optional before reading it.
    EXPECT_FALSE(level_light_record(level_light(0.0f)));
    LightActor special = level_light();
    special.special_lit = true;
    EXPECT_FALSE(level_light_record(special));
}

TEST(Falloff, CurvesAtHalfTheRadiusAndBeyond)
{
    // The argument is distance over radius. At 0.5, linear is 1 - 0.5, quadratic 1 - 0.25 = 0.75,
    // squared 0.5 * 0.5 = 0.25 and cubed 0.125.
    const std::pair<Falloff, float> cases[] = {{Falloff::Linear, 0.5f},  {Falloff::Quadratic, 0.75f},
                                               {Falloff::Squared, 0.25f}, {Falloff::Cubed, 0.125f},
                                               {Falloff::Smooth, 0.5f}};
    for (const auto& [falloff, want] : cases) {
        SCOPED_TRACE(falloff_name(falloff));
        EXPECT_FLOAT_EQ(falloff_value(falloff, 0.5f), want);
        // Exactly zero at the radius, so a light does not leave a visible edge where its cells
        // end. Arguments below zero are held at 1 rather than growing past full strength.
        EXPECT_EQ(falloff_value(falloff, 1.0f), 0.0f);
        EXPECT_EQ(falloff_value(falloff, -1.0f), 1.0f);
    }
}

TEST(LightGrid, LightsFillTheCellsTheirSquareReaches)
{
    // Cells are floored, not truncated toward zero, so a span around the origin is lopsided: -20
    // falls in cell -2 and +20 in cell 1.
    EXPECT_EQ(cell_span(0.0f, 20.0f), std::make_pair(std::int64_t{-2}, std::int64_t{1}));
    // Converting NaN or an out-of-range float to an integer is undefined in C++, so grid_cell must
    // deal with both first: NaN becomes cell 0 and huge values stop at 2 to the power 61.
    EXPECT_EQ(grid_cell(NAN), 0);
    EXPECT_EQ(grid_cell(1e30f), std::int64_t{1} << 61);

    ActorLights lights;
    LightRecord near;
    near.radius = 20.0f;
    LightRecord sun;
    sun.kind = LightKind::Directional;
    LightRecord huge; // a radius from data: kept apart instead of filling cells
    huge.radius = 1e30f;
    // At 3e13 neighbouring floats are about two million apart, so adding or subtracting the radius
    // of 20 changes nothing and both ends of the span meet in one cell. On Z both ends stop at the
    // clamp.
    LightRecord far = near; // past the 32-bit cells: one cell of its own
    far.position = {3e13f, 0.0f, 3e38f};
    LightRecord endless = near;
    endless.radius = INFINITY;
    LightRecord lost = near;
    lost.position.x = NAN;
    lights.lights = {near, sun, huge, far, endless, lost};
    // Sorts the lights by index into three lists: suns, which have no place; wide, for reaches too
    // large or not finite; and the grid for the rest. The indices point into lights.lights, so its
    // order must not change afterwards.
    file_lights(lights);
    EXPECT_EQ(lights.suns, std::vector<std::uint32_t>{1});
    EXPECT_EQ(lights.wide, (std::vector<std::uint32_t>{2, 4, 5}));
    // near covers cells -2 to 1 on both axes, 4 * 4 = 16, and far adds one more.
    EXPECT_EQ(lights.grid.size(), 17u);
    // The key must keep both coordinates distinct beyond 32 bits, or this far cell could fall
    // together with one near the origin.
    EXPECT_EQ(lights.grid.at(cell_key(grid_cell(3e13f), std::int64_t{1} << 61)), std::vector<std::uint32_t>{3});
    // A corner of the square. Corner cells are filled too, so a lookup needs just the cell of the
    // actor and no neighbours.
    EXPECT_EQ(lights.grid.at(cell_key(-2, 1)), std::vector<std::uint32_t>{0});
}

TEST(VertexLight, ContributionsOfSunsAndPointLights)
{
    const float k = init_light_scale();
    LightRecord sun;
    sun.kind = LightKind::Directional;
    sun.direction = {0, 1, 0};
    sun.colour = {0.5f, 0.25f, 0};
    const glm::vec3 up{0, 1, 0};
    // A sun has no distance term: colour times scale times 1.75, times the cosine between normal
    // and direction, which is 1 here.
    EXPECT_NEAR(light_contribution(sun, {}, up).r, 0.5f * k * 1.75f, 1e-6f);
    EXPECT_EQ(light_contribution(sun, {}, -up), glm::vec3(0.0f));

    LightRecord point;
    point.position = {0, 2, 0};
    point.radius = 4.0f;
    point.colour = {1, 1, 1};
    point.falloff = Falloff::Linear;
    // The distance 2 is half the radius of 4, so linear falloff gives 0.5; point lights carry a
    // factor of 2 where suns have 1.75.
    EXPECT_NEAR(light_contribution(point, {}, up).g, 2.0f * k * 0.5f, 1e-6f);
    // Normalising a zero offset would divide by zero and put NaN into the vertex colour, so this
    // case has to return black.
    EXPECT_EQ(light_contribution(point, {0, 2, 0}, up), glm::vec3(0.0f)); // at the light: no direction
    EXPECT_EQ(light_contribution(point, {0, -2, 0}, up), glm::vec3(0.0f)); // exactly at the radius
    EXPECT_EQ(light_contribution(point, {}, -up), glm::vec3(0.0f));        // facing away
}

TEST(VertexLight, TableQuantisesTheClampedChannels)
{
    ActorLight actor;
    actor.ambient = {0.5f, 2.0f, -1.0f};
    // Two more normals than positions: the number of positions decides how many vertices are
    // shaded.
    const std::vector<glm::vec3> normals(100, glm::vec3{0, 1, 0});
    const std::vector<glm::vec3> positions(98, glm::vec3{0});
    // Each channel is clamped to 0..1, rounded to a table step by trunc(value * 1024 + 0.5), then
    // decoded and scaled. 0.5 becomes step 512, the 2.0 is held at step 1024 and the -1.0 at step
    // 0.
    const ShadedVertices shaded = shade_vertices(normals, positions, glm::mat4(1), glm::mat3(1), actor, false);
    ASSERT_EQ(shaded.colours.size(), 98u);
    const double scale = 4.5947938;
    EXPECT_NEAR(shaded.colours[0].r, decode(512.0 / 1024.0) * scale, 1e-5);
    EXPECT_NEAR(shaded.colours[0].g, scale, 1e-5);
    EXPECT_EQ(shaded.colours[0].b, 0.0f);
    EXPECT_EQ(shaded.colours[0].a, 1.0f);
    // Adds up the brightest channel of each vertex after clamping: 98 vertices at 1.0. Without the
    // clamp the green of 2.0 would make it 196.
    EXPECT_DOUBLE_EQ(shaded.peak_sum, 98.0);
    const ShadedVertices masked = shade_vertices(normals, positions, glm::mat4(1), glm::mat3(1), actor, true);
    // The last argument replaces the lighting with one fixed magenta, whatever the actor's ambient
    // is.
    EXPECT_EQ(masked.colours[5], glm::vec4(64, 0, 64, 1));
}

TEST(VertexLight, AChannelThatIsNoNumberReadsBlack)
{
    ActorLight actor;
    // NaN fails every comparison, so a plain clamp could let it through to the table index. It
    // must read as 0, while infinity is an ordinary large value and clamps to 1, which is also the
    // peak.
    actor.ambient = {std::nanf(""), 0.5f, std::numeric_limits<float>::infinity()};
    const ShadedVertices shaded =
        shade_vertices({glm::vec3{0, 1, 0}}, {glm::vec3{0}}, glm::mat4(1), glm::mat3(1), actor, false);
    ASSERT_EQ(shaded.colours.size(), 1u);
    EXPECT_EQ(shaded.colours[0].r, 0.0f);
    EXPECT_NEAR(shaded.colours[0].b, 4.5947938, 1e-5);
    EXPECT_DOUBLE_EQ(shaded.peak_sum, 1.0);
    EXPECT_EQ(table_light(std::nanf("")), 0.0f);
}

// Rigs against a small world: a wall across x = 2 between the actor and
// lights east of it.
class RigTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        wall = TriangleMesh::build({{2, -5, -5}, {2, 5, -5}, {2, 5, 5}, {2, -5, 5}}, {{0, 1, 2}, {0, 2, 3}});
        // Stop here if the mesh was not built: a null occluder blocks nothing, and the visibility
        // tests would then fail for a misleading reason.
        ASSERT_TRUE(wall);
    }
    // Returns the light's index in lights.lights, the same number that RigEntry::light holds. Call
    // file() after the last add, because the grid stores indices and does not know of lights added
    // later.
    std::uint32_t add(glm::vec3 at, float radius, float brightness = 100.0f, bool is_static = true)
    {
        LightRecord light;
        light.name = "L" + std::to_string(lights.lights.size());
        light.position = at;
        light.radius = radius;
        light.brightness = brightness;
        light.colour = {1, 1, 1};
        light.is_static = is_static;
        lights.lights.push_back(light);
        return static_cast<std::uint32_t>(lights.lights.size() - 1);
    }
    void file() { file_lights(lights); }
    // The actor stands at the origin in zone 0. now is in seconds and should not go backwards
    // between steps; checks keeps counting over all steps.
    void step(double now) { update_rig(actor, lights, {0, 0, 0}, 0, now, checks); }

    ActorLights lights;
    ActorLight actor;
    Occluder wall;
    std::uint64_t checks = 0;
};

TEST_F(RigTest, ABlockedLightStaysOutUntilClearThenFadesIn)
{
    add({4, 0, 0}, 10.0f);
    file();
    lights.occluder = wall;
    step(0.0);
    // A blocked light still holds its place in the rig, where its next visibility test is timed.
    // used lists the lights that actually shade.
    ASSERT_EQ(actor.rig.size(), 1u);
    EXPECT_TRUE(actor.used.empty());
    EXPECT_EQ(checks, 1u);
    step(0.2); // no new test before 0.35 s
    EXPECT_EQ(checks, 1u);

    lights.occluder = nullptr; // the wall is gone
    // The test due at 0.35 s finds the light clear and starts the fade from 0, so it enters used
    // without adding light yet. The fade takes another 0.35 s: at 0.525 it is 0.175 / 0.35 = 0.5,
    // and at 0.7 it is complete.
    step(0.35);
    ASSERT_EQ(actor.used.size(), 1u);
    EXPECT_EQ(actor.used[0].visibility, 0.0f);
    step(0.525);
    EXPECT_NEAR(actor.used[0].visibility, 0.5f, 1e-6f);
    step(0.7);
    EXPECT_EQ(actor.used[0].visibility, 1.0f);
}

TEST_F(RigTest, SixteenLightsAtMostAndTheHeaviestWin)
{
    // All lights share position and radius, so brightness alone orders them: index 0 has 10 and
    // index 15 has 25.
    for (int i = 0; i < 16; ++i)
        add({0, 1, 0}, 10.0f, 10.0f + static_cast<float>(i));
    add({0, 1, 0}, 10.0f, 5.0f); // lighter than all: ignored
    file();
    step(0.0);
    EXPECT_EQ(actor.rig.size(), 16u);
    EXPECT_TRUE(std::none_of(actor.rig.begin(), actor.rig.end(), [](const RigEntry& e) { return e.light == 16; }));
    EXPECT_EQ(actor.rig.front().light, 15u); // heaviest first

    // Empties the grid so that filing starts afresh with all eighteen lights.
    lights.grid.clear();
    add({0, 1, 0}, 10.0f, 50.0f); // heavier than all: replaces the lightest
    file();
    // Set above eight on purpose: the eight used lights below then show the separate cap on level
    // lights and not this limit.
    actor.max_lights = 12;
    step(1.0);
    EXPECT_EQ(actor.rig.front().light, 17u);
    EXPECT_TRUE(std::none_of(actor.rig.begin(), actor.rig.end(), [](const RigEntry& e) { return e.light == 0; }));
    EXPECT_EQ(actor.used.size(), 8u); // never more than eight level lights
}

TEST_F(RigTest, SunsOfOtherZonesAndSpotEdgesAreNoCandidates)
{
    LightRecord sun;
    sun.kind = LightKind::Directional;
    sun.zone = 3;
    sun.direction = {0, 1, 0};
    lights.lights.push_back(sun);
    LightRecord spot;
    spot.kind = LightKind::Spot;
    spot.position = {0, 1, 0};
    spot.direction = {0, -1, 0};
    // The edge is exclusive. With the light straight above the actor the dot product is exactly 1,
    // and a light counts only when it is greater than cone_outer.
    spot.cone_outer = 1.0f; // the centre lies on the axis: u . direction equals cone_outer
    spot.radius = 10.0f;
    spot.brightness = 100.0f;
    lights.lights.push_back(spot);
    file();
    step(0.0);
    EXPECT_TRUE(actor.rig.empty());
    // A zone is compared when candidates are gathered, so a later step picks the sun up without
    // filing again. The spot stays out, which leaves one entry.
    lights.lights[0].zone = 0; // same zone as the actor
    step(1.0);
    ASSERT_EQ(actor.rig.size(), 1u);
    EXPECT_EQ(actor.rig[0].light, 0u);
}

TEST(LightVisibility, RaysStopShortOfTheLight)
{
    const Occluder wall = TriangleMesh::build({{2, -5, -5}, {2, 5, -5}, {2, 5, 5}, {2, -5, 5}}, {{0, 1, 2}, {0, 2, 3}});
    // The wall at x = 2 lies between the actor and a light at 4, but behind a light at 1. With no
    // occluder at all, every light is visible.
    EXPECT_FALSE(light_visible(wall.get(), {0, 0, 0}, {4, 0, 0}));
    EXPECT_TRUE(light_visible(wall.get(), {0, 0, 0}, {1, 0, 0}));
    EXPECT_TRUE(light_visible(nullptr, {0, 0, 0}, {4, 0, 0}));
    // A wall within the stop distance of the light does not block it.
    EXPECT_TRUE(light_visible(wall.get(), {0, 0, 0}, {2.05f, 0, 0}));
    // Here the light comes first and the target second, the reverse of light_visible. A dash
    // stands for no hit, and a ray of zero length must give one too instead of dividing by its
    // length.
    EXPECT_EQ(trace_light_ray({4, 0, 0}, {0, 0, 0}, wall.get()), "100");
    EXPECT_EQ(trace_light_ray({1, 0, 0}, {0, 0, 0}, wall.get()), "-");
    EXPECT_EQ(trace_light_ray({0, 0, 0}, {0, 0, 0}, wall.get()), "-");
}

// The systems in an application without a window.
class ActorLightAppTest : public ::testing::Test {
protected:
    // ActorLights is left to each test. The clock is manual, so time moves only when a test
    // advances it and fades and log intervals do not depend on the machine.
    void SetUp() override
    {
        app.init_asset<gpu::Mesh>();
        app.insert_resource(core::ManualClock{});
        app.init_resource<LightStats>();
        app.init_resource<DynamicLights>();
        app.init_resource<VertexLightWriters>();
        // The chain fixes the order within a frame: rigs first, then colours from those rigs, then
        // the log of both. Without it, colours could lag one update behind and the single-update
        // tests below would fail.
        app.add_systems(core::PostUpdate, core::chain(update_rigs, apply_vertex_light, log_actor_light));
    }
    // Visibility and the global transform are set by hand, since no system in this application
    // works them out. An invisible part would not be shaded.
    core::Entity lit_part(core::Entity owner, const core::Handle<gpu::Mesh>& mesh)
    {
        return app.world().spawn(LitPart{owner}, gpu::Mesh3d{mesh}, core::GlobalTransform{},
                                 gpu::ViewVisibility{true});
    }
    // Each call adds a new asset without colours, so parts share a mesh only where a test passes
    // the same handle twice.
    core::Handle<gpu::Mesh> mesh()
    {
        gpu::MeshData data;
        data.positions.assign(3, glm::vec3{0});
        data.normals.assign(3, glm::vec3{0, 1, 0});
        return app.world().resource_mut<core::Assets<gpu::Mesh>>().add(gpu::Mesh{data});
    }
    // Looks the mesh up through the part's present handle, because lighting may have swapped it
    // for the part's own copy.
    const gpu::Mesh& mesh_of(core::Entity e)
    {
        return *app.world().resource<core::Assets<gpu::Mesh>>().get(app.world().get<gpu::Mesh3d>(e)->mesh);
    }
    core::App app;
    havenrun::EventCapture log;
};

TEST_F(ActorLightAppTest, PartsAreShadedWhenTheirActorsLightChanges)
{
    app.insert_resource(ActorLights{});
    ActorLight light;
    light.name = "zed";
    light.ambient_floor = 51; // 0.2
    const core::Entity actor = app.world().spawn(light, core::GlobalTransform{});
    const core::Entity part = lit_part(actor, mesh());
    app.update();
    // The floor of 51 / 255 = 0.2 goes through the table's rounding: 0.2 * 1024 + 0.5 = 205.3, cut
    // to step 205.
    const float want = static_cast<float>(decode(std::trunc(0.2 * 1024 + 0.5) / 1024.0) * 4.5947938);
    ASSERT_EQ(mesh_of(part).data.colors.size(), 3u);
    EXPECT_NEAR(mesh_of(part).data.colors[0].r, want, 1e-5f);
    const std::uint32_t version = app.world().get<ActorLight>(actor)->version;
    // The part remembers the actor version it was shaded with. Equal numbers let the next update
    // skip it, so anything that changes the light must also raise the version.
    EXPECT_EQ(app.world().get<LitVersion>(part)->version, version);

    // Unchanged light keeps the version and the part is not shaded again.
    const std::uint32_t mesh_version = mesh_of(part).version;
    app.update();
    EXPECT_EQ(app.world().get<ActorLight>(actor)->version, version);
    EXPECT_EQ(mesh_of(part).version, mesh_version);

    // A dynamic light nearby changes the signature and the version.
    LightRecord flash;
    // One unit above the actor and its upward normals, well inside the radius, so it must brighten
    // the part.
    flash.position = {0, 1, 0};
    flash.radius = 5.0f;
    flash.colour = {1, 1, 1};
    app.world().resource_mut<DynamicLights>().lights.push_back(flash);
    app.update();
    EXPECT_EQ(app.world().get<ActorLight>(actor)->version, version + 1);
    EXPECT_GT(mesh_of(part).data.colors[0].r, want);
}

TEST_F(ActorLightAppTest, TwoActorsSharingAMeshEachWriteTheirOwnCopy)
{
    app.insert_resource(ActorLights{});
    ActorLight dark, bright;
    bright.ambient_floor = 255;
    const core::Entity a = app.world().spawn(dark, core::GlobalTransform{});
    const core::Entity b = app.world().spawn(bright, core::GlobalTransform{});
    const auto shared = mesh();
    const core::Entity pa = lit_part(a, shared);
    const core::Entity pb = lit_part(b, shared);
    app.update();
    // A mesh holds one set of colours, so if both wrote to the shared one the later actor would
    // recolour the earlier. The second writer gets a copy, and its part's handle changes to it.
    EXPECT_NE(app.world().get<gpu::Mesh3d>(pa)->mesh, app.world().get<gpu::Mesh3d>(pb)->mesh);
    EXPECT_EQ(mesh_of(pa).data.colors[0].r, 0.0f);
    EXPECT_GT(mesh_of(pb).data.colors[0].r, 4.0f);
}

// A crowd's colours written on the skinning threads: the same colours and
// counts as on the calling thread alone, whatever the threads.
// Among the parts, two actors share a mesh (the second writes a copy) and
// one actor's two parts share one (written one after another).
TEST(ActorLightThreads, ColoursAndCountsAreTheSameWhateverTheThreads)
{
    struct Lit {
        std::vector<std::vector<glm::vec4>> colours;
        std::uint64_t line_checks = 0, vertices = 0, parts = 0;
        std::vector<double> peaks;
    };
    // Builds and runs the same scene from scratch on each call, so thread counts can be compared.
    // nullopt leaves SkinWorkers out altogether, which differs from a SkinWorkers with 0 threads.
    const auto light_crowd = [](std::optional<std::size_t> threads) {
        core::App app;
        app.init_asset<gpu::Mesh>();
        app.insert_resource(core::ManualClock{});
        app.init_resource<LightStats>();
        app.init_resource<DynamicLights>();
        app.init_resource<VertexLightWriters>();
        if (threads)
            app.insert_resource(skinned::SkinWorkers(*threads));
        ActorLights lights;
        for (int i = 0; i < 12; ++i) {
            LightRecord light;
            light.name = "L" + std::to_string(i);
            // Four columns by three rows at height 2, spaced 3 apart. Every third light is not
            // static and the falloffs repeat through all five kinds, so the crowd meets a mix of
            // cases.
            light.position = {static_cast<float>(i % 4) * 3.0f - 4.5f, 2.0f, static_cast<float>(i / 4) * 3.0f - 3.0f};
            light.radius = 5.0f;
            light.brightness = 60.0f + static_cast<float>(i) * 10.0f;
            light.colour = {0.8f, 0.6f, 0.3f + 0.05f * static_cast<float>(i)};
            light.is_static = i % 3 != 2;
            light.falloff = static_cast<Falloff>(i % 5);
            lights.lights.push_back(light);
        }
        // Covers only z from -8 to 0, so the crowd has both blocked and clear rays.
        lights.occluder = TriangleMesh::build({{0, -5, -8}, {0, 5, -8}, {0, 5, 0}, {0, -5, 0}}, {{0, 1, 2}, {0, 2, 3}});
        file_lights(lights);
        app.insert_resource(std::move(lights));
        auto& meshes = app.world().resource_mut<core::Assets<gpu::Mesh>>();
        const auto mesh_of = [&meshes](int seed) {
            gpu::MeshData data;
            // Vertex counts differ between parts, from 40 up to 139 for the shared mesh, which
            // gives the threads uneven work.
            for (int v = 0; v < 40 + seed; ++v) {
                const float a = static_cast<float>(v * 7 + seed) * 0.37f;
                data.positions.emplace_back(std::cos(a) * 0.4f, static_cast<float>(v % 9) * 0.2f, std::sin(a) * 0.4f);
                data.normals.push_back(glm::normalize(glm::vec3{std::cos(a), std::sin(a * 0.5f), std::sin(a)}));
            }
            return meshes.add(gpu::Mesh{data});
        };
        const auto shared = mesh_of(99);
        std::vector<core::Entity> actors, parts;
        for (int i = 0; i < 16; ++i) {
            ActorLight light;
            light.name = "zed";
            light.ambient_floor = static_cast<std::uint8_t>(10 * i);
            const glm::vec3 at{static_cast<float>(i % 4) * 2.5f - 4.0f, 0.0f, static_cast<float>(i / 4) * 2.0f - 4.0f};
            actors.push_back(app.world().spawn(light, core::GlobalTransform{glm::translate(glm::mat4(1.0f), at)}));
            // Actors 3 and 9 compete for one mesh, and which of them gets the copy must not depend
            // on thread timing. Below, actor 5 puts the same mesh on two parts.
            const auto own = i == 3 || i == 9 ? shared : mesh_of(i);
            const glm::mat4 place = glm::rotate(glm::translate(glm::mat4(1.0f), at), 0.3f * static_cast<float>(i),
                                                glm::vec3{0, 1, 0});
            for (int copies = i == 5 ? 2 : 1; copies > 0; --copies)
                parts.push_back(app.world().spawn(LitPart{actors.back(), std::nullopt, true}, gpu::Mesh3d{own},
                                                  core::GlobalTransform{place}, gpu::ViewVisibility{true}));
        }
        // log_actor_light is left out because it empties per_actor when it reports, and the peaks
        // are read from there at the end.
        app.add_systems(core::PostUpdate, core::chain(update_rigs, apply_vertex_light));
        // The flash lives for the middle frame only, so light is both added and taken away. Three
        // steps of 0.2 s also pass the 0.35 s between visibility tests, so rays are traced a
        // second time.
        for (int frame = 0; frame < 3; ++frame) {
            app.world().resource_mut<DynamicLights>().lights = {};
            if (frame == 1) {
                LightRecord flash;
                flash.position = {1, 1, -1};
                flash.radius = 4.0f;
                flash.colour = {1, 1, 1};
                app.world().resource_mut<DynamicLights>().lights.push_back(flash);
            }
            app.world().resource_mut<core::ManualClock>().advance(std::chrono::milliseconds(200));
            app.update();
        }
        Lit lit;
        for (const core::Entity part : parts)
            lit.colours.push_back(app.world()
                                      .resource<core::Assets<gpu::Mesh>>()
                                      .get(app.world().get<gpu::Mesh3d>(part)->mesh)
                                      ->data.colors);
        const LightStats& stats = app.world().resource<LightStats>();
        lit.line_checks = stats.line_checks;
        lit.vertices = stats.vertices;
        lit.parts = stats.parts;
        for (const core::Entity actor : actors)
            lit.peaks.push_back(stats.per_actor.at(actor).first);
        return lit;
    };
    const Lit want = light_crowd(std::nullopt);
    EXPECT_GT(want.line_checks, 0u);
    // Sixteen actors with one part each and a second part for actor 5 make 17, counted in each of
    // the three frames.
    EXPECT_EQ(want.parts, 17u * 3u);
    for (const std::size_t threads : {0u, 1u, 3u, 7u}) {
        SCOPED_TRACE(std::to_string(threads) + " threads");
        const Lit got = light_crowd(threads);
        ASSERT_EQ(got.colours.size(), want.colours.size());
        // Compared exactly, without tolerance: each vertex has to see the same operations in the
        // same order on any thread. The same holds for the peaks, whose floating-point sums would
        // change if their order did.
        for (std::size_t i = 0; i < want.colours.size(); ++i)
            EXPECT_EQ(got.colours[i], want.colours[i]) << "part " << i;
        EXPECT_EQ(got.line_checks, want.line_checks);
        EXPECT_EQ(got.vertices, want.vertices);
        EXPECT_EQ(got.parts, want.parts);
        EXPECT_EQ(got.peaks, want.peaks);
    }
}

// A part moved, turned and scaled by its transform is lit where it stands in
// the world and along its turned normals: a point light below it reaches only
// the vertex it faces at the distance the transform puts it, a sun along +Z
// only the vertex whose normal the turn points at it.
TEST(VertexLightPlacement, APartIsLitAtItsWorldPositionsAndNormals)
{
    const float k = init_light_scale();
    LightRecord lamp;
    lamp.position = {10, -3, 0};
    lamp.radius = 4.0f;
    lamp.falloff = Falloff::Linear;
    // Undoes the factors of light_contribution: 0.3 / k times 2 * k times the linear falloff of
    // 0.5 is 0.3 again. The sun's colour below is divided by its 1.75 * k in the same way.
    lamp.colour = glm::vec3(0.3f / k); // 0.3 at half the radius, facing it
    LightRecord sun;
    sun.kind = LightKind::Directional;
    sun.direction = {0, 0, 1};
    sun.colour = glm::vec3(0.35f / (1.75f * k)); // 0.35 facing it
    ActorLight light;
    light.ambient = glm::vec3(0.1f);
    // Filled by hand at full visibility, as update_rigs does not run here and nothing else would
    // put lights in used.
    light.used = {{lamp, 1.0f}, {sun, 1.0f}};

    struct Case {
        const char* name;
        glm::vec3 position, normal; // the mesh's own
        double want;                // linear channel before the table
    };
    // Scaled by 2, turned 90 degrees about X (y to z, z to -y), moved 10 along X.
    const Case cases[] = {
        {"at (10, -1, 0) facing -Y: the lamp 2 below at half its radius", {0, 0, 0.5f}, {0, 0, 1}, 0.1 + 0.3},
        {"at (10, 0, 0.5) facing +Z: the sun, the lamp behind", {0, 0.25f, 0}, {0, 1, 0}, 0.1 + 0.35},
        {"at (10, 1, 0) facing -X: neither, the lamp at its radius", {0, 0, -0.5f}, {-1, 0, 0}, 0.1},
    };
    // Applied from the inside out: scale, turn, move. (0, 0, 0.5) grows to (0, 0, 1), turns to (0,
    // -1, 0) and moves to (10, -1, 0). Normals take the turn only; keeping the scale of 2 in them
    // would double the lamp's 0.3.
    const glm::mat4 placement = glm::scale(
        glm::rotate(glm::translate(glm::mat4(1.0f), {10, 0, 0}), glm::radians(90.0f), {1, 0, 0}), glm::vec3(2.0f));

    core::App app;
    app.init_asset<gpu::Mesh>();
    app.init_resource<LightStats>();
    app.init_resource<VertexLightWriters>();
    app.add_systems(core::PostUpdate, apply_vertex_light);
    gpu::MeshData data;
    for (const Case& c : cases) {
        data.positions.push_back(c.position);
        data.normals.push_back(c.normal);
    }
    const auto mesh = app.world().resource_mut<core::Assets<gpu::Mesh>>().add(gpu::Mesh{data});
    const core::Entity actor = app.world().spawn(light, core::GlobalTransform{});
    app.world().spawn(LitPart{actor}, gpu::Mesh3d{mesh}, core::GlobalTransform{placement}, gpu::ViewVisibility{true});
    app.update();

    // The original handle still works, because the only writer of a mesh writes in place.
    const auto& colours = app.world().resource<core::Assets<gpu::Mesh>>().get(mesh)->data.colors;
    ASSERT_EQ(colours.size(), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].name);
        const double want = decode(std::trunc(cases[i].want * 1024 + 0.5) / 1024.0) * 4.5947938;
        EXPECT_NEAR(colours[i].r, want, 1e-5);
        EXPECT_NEAR(colours[i].b, want, 1e-5);
    }
}

// A mesh that outlives a map (a model the next map's actors use again) is
// written in place by the first lit actor of the next map: the actor that
// wrote it before died with its map.
TEST(VertexLightWriters, AMapChangeForgetsWhichActorWroteEachMesh)
{
    const test_install::TempMaps install("vertex-light-writers");
    core::App app;
    app.insert_resource(world::map::MapRequest{install.root(), "A"});
    app.init_asset<gpu::Mesh>();
    app.add_plugins(world::map_change::MapChangePlugin{}, ActorLightPlugin{});
    app.update();
    gpu::MeshData data;
    data.positions.assign(3, glm::vec3{0});
    data.normals.assign(3, glm::vec3{0, 1, 0});
    const auto model = app.world().resource_mut<core::Assets<gpu::Mesh>>().add(gpu::Mesh{data});
    // Actor and part are both MapScoped and go with the map, while the test's own handle keeps the
    // model asset alive across the change.
    const auto spawn_lit_part = [&] {
        const core::Entity actor =
            app.world().spawn(ActorLight{}, core::GlobalTransform{}, world::map_change::MapScoped{});
        return app.world().spawn(LitPart{actor}, gpu::Mesh3d{model}, core::GlobalTransform{},
                                 gpu::ViewVisibility{true}, world::map_change::MapScoped{});
    };

    const core::Entity on_a = spawn_lit_part();
    app.update();
    EXPECT_EQ(app.world().get<gpu::Mesh3d>(on_a)->mesh, model);
    EXPECT_EQ(app.world().resource<core::Assets<gpu::Mesh>>().get(model)->data.colors.size(), 3u);

    app.world().write_message(world::map_change::ChangeMap{"B"});
    // The change is given two updates to run, and the check after them makes sure the old part is
    // really gone before the model is used again.
    app.update();
    app.update();
    ASSERT_FALSE(app.world().is_alive(on_a));
    const core::Entity on_b = spawn_lit_part();
    app.update();
    EXPECT_EQ(app.world().get<gpu::Mesh3d>(on_b)->mesh, model);
    // Still a single mesh: had the dead actor stayed on record as the writer, the new actor would
    // have been given a copy and each map change would add another.
    EXPECT_EQ(app.world().resource<core::Assets<gpu::Mesh>>().len(), 1u);
}

TEST_F(ActorLightAppTest, InvisiblePartsWaitAndOtherMaterialsShowWhite)
{
    app.insert_resource(ActorLights{});
    const core::Entity actor = app.world().spawn(ActorLight{}, core::GlobalTransform{});
    const core::Entity hidden = lit_part(actor, mesh());
    // Replaces the visible flag set by lit_part. The part gets neither colours nor a LitVersion,
    // so it still counts as unshaded when it comes into view.
    app.world().insert(hidden, gpu::ViewVisibility{false});
    const core::Entity other = lit_part(actor, mesh());
    // An id that differs from the material on the part, as when something else has replaced it.
    // White is then written, so the lighting does not tint that other material.
    app.world().get_mut<LitPart>(other)->lit_material = 12345;
    app.update();
    EXPECT_TRUE(mesh_of(hidden).data.colors.empty());
    EXPECT_FALSE(app.world().get<LitVersion>(hidden));
    EXPECT_EQ(mesh_of(other).data.colors, std::vector<glm::vec4>(3, glm::vec4{1.0f}));
}

TEST_F(ActorLightAppTest, TheLogReportsEachActorAndTheCostOnceASecond)
{
    app.insert_resource(ActorLights{});
    ActorLight light;
    light.name = "zed";
    const core::Entity actor = app.world().spawn(light, core::GlobalTransform{});
    lit_part(actor, mesh());
    app.update();
    EXPECT_FALSE(log.has("actor_light"));
    // Four steps of 0.25 s make the one second between reports; a single step of a second would be
    // cut to 0.25.
    for (int i = 0; i < 4; ++i) { // the game clock takes at most 0.25 s a frame
        app.world().resource_mut<core::ManualClock>().advance(std::chrono::milliseconds(250));
        app.update();
    }
    ASSERT_EQ(log.count("actor_light"), 1u);
    // The first coordinate prints as -0 because converting to game units negates a zero, and
    // floating point keeps the sign.
    EXPECT_EQ(log.fields_of("actor_light")[0],
              "actor=zed drawn_mean=0.000 at_gu=(-0,0,0) zone=0 ambient=(0.000,0.000,0.000) cached=0 used=0 "
              "peak=0.000 top=0.000 chosen=[] blocked=[]");
    ASSERT_EQ(log.count("actor_light_cost"), 1u);
    // Only the start of the line is compared; the fields after it are left open.
    EXPECT_TRUE(log.fields_of("actor_light_cost")[0].starts_with("actors=1 line_checks_per_s=0 "));
    // Reporting clears the per-actor figures, so each report covers just the time since the one
    // before.
    EXPECT_TRUE(app.world().resource<LightStats>().per_actor.empty());
}

TEST(MapLights, BuildFilesTheLightsAndSummarisesThem)
{
    havenrun::EventCapture log;
    core::App app;
    MapLightList list;
    list.lights.push_back(level_light());
    LightActor dark = level_light(0.0f);
    dark.object_name = "Dark";
    dark.class_name = "Spotlight";
    dark.dynamic_light = true;
    // Dark gives no record but stays in the summary: it counts in lights=3, in its class, in
    // dynamic=1, and comes last in strongest.
    list.lights.push_back(dark);
    LightActor sun = level_light();
    sun.object_name = "Sun";
    sun.class_name = "Sunlight";
    sun.light_effect = 20;
    sun.is_static = false;
    list.lights.push_back(sun);
    app.insert_resource(list);
    world::collision::CollisionGeometry geometry;
    world::collision::add_polygon(geometry.light_bsp,
                                  std::vector<glm::vec3>{{2, -5, -5}, {2, 5, -5}, {2, 5, 5}, {2, -5, 5}});
    app.insert_resource(std::move(geometry));
    app.add_systems(core::Update, build_actor_lights);
    app.update();

    const ActorLights* lights = app.world().get_resource<ActorLights>();
    ASSERT_TRUE(lights);
    EXPECT_EQ(lights->lights.size(), 2u);
    // Indices count the records and not the list: with Dark skipped, the sun is record 1 although
    // it is third in the list.
    EXPECT_EQ(lights->suns, std::vector<std::uint32_t>{1});
    EXPECT_TRUE(lights->occluder);
    EXPECT_EQ(lights->occluder, lights->bsp_occluder);
    EXPECT_EQ(lights->bsp_triangles, 2u);
    // Building the occluder must leave the collision geometry's triangles in place for its other
    // users. The four-cornered polygon makes two triangles.
    EXPECT_EQ(app.world().resource<world::collision::CollisionGeometry>().light_bsp.triangles.size(), 2u); // shared
    // The log gives the radius in game units: (64 + 1) * 25 = 1625, the same for all three lights.
    EXPECT_EQ(log.fields_of("map_lights"),
              std::vector<std::string>{
                  "lights=3 used=2 skipped_dark_or_special=1 suns=1 max_radius_gu=1625 "
                  "by_class={\"Light\": 1, \"Spotlight\": 1, \"Sunlight\": 1} by_effect={0: 2, 20: 1} "
                  "occluder_triangles=2 occluder=true falloff=Smooth scale=1.2 by_type={1: 3} dynamic=1 not_static=1 "
                  "strongest=[Light7:Light:b255:r64:t1:e0:h0:s0 Sun:Sunlight:b255:r64:t1:e20:h0:s0 "
                  "Dark:Spotlight:b0:r64:t1:e0:h0:s0:dyn]"});

    // Without the light list nothing is built.
    app.world().remove_resource<MapLightList>();
    // The earlier result has to go as well, or it would still be found after the update and hide
    // whether anything was built.
    app.world().remove_resource<ActorLights>();
    app.update();
    EXPECT_FALSE(app.world().get_resource<ActorLights>());
}

// A lit part drawn offscreen: its unlit material shows the vertex colours
// actor lighting wrote.
TEST(ActorLightDraw, ALitPartShowsItsVertexColours)
{
    core::App app;
    app.add_plugins(gpu::GpuPlugin{std::nullopt});
    gpu::Renderer* r = gpu::renderer(app.world());
    // The renderer is null when there is no device, so this check must come before anything that
    // uses r.
    if (!r)
        HAVENRUN_SKIP_WITHOUT_DEVICE("no Vulkan device");
    app.add_plugins(ActorLightPlugin{});
    app.insert_resource(ActorLights{});
    const gpu::TargetId target = *r->create_offscreen_target(64, 64);
    gpu::Camera camera;
    camera.target.image = target;
    camera.projection = gpu::Orthographic{2.0f, 0.0f, 100.0f};
    app.world().spawn(camera, core::Transform::from_translation({0, 0, 5}));

    ActorLight light;
    // 40 / 255 rounds to step 161 and comes out at about 0.098 after the table's scale. A brighter
    // floor could pass 1, which an 8-bit pixel cannot hold.
    light.ambient_floor = 40;
    const core::Entity actor = app.world().spawn(light, core::Transform{});
    gpu::StandardMaterial material;
    // Unlit keeps scene lighting out of the picture, so the pixel shows the vertex colours alone.
    material.unlit = true;
    auto& meshes = app.world().resource_mut<core::Assets<gpu::Mesh>>();
    const auto mesh = meshes.add(gpu::Mesh{gpu::testing::quad(-1, -1, 1, 1, 0)});
    const auto handle = app.world().resource_mut<core::Assets<gpu::StandardMaterial>>().add(material);
    app.world().spawn(core::Transform{}, gpu::Mesh3d{mesh}, gpu::MeshMaterial3d<gpu::StandardMaterial>{handle},
                      LitPart{actor});
    app.update(); // the part becomes visible
    app.update(); // and is shaded
    const std::optional<gpu::CapturedImage> image = gpu::testing::read_frame(app, *r, target);
    ASSERT_TRUE(image);
    const float linear = static_cast<float>(decode(std::trunc(40.0 / 255.0 * 1024 + 0.5) / 1024.0) * 4.5947938);
    // The vertex colour is linear, while the captured pixel is compared as an 8-bit sRGB value, so
    // the expectation is encoded first.
    const int want = gpu::testing::srgb8(linear);
    gpu::testing::expect_near(gpu::testing::pixel_at(*image, 32, 32), {want, want, want});
}

} // namespace
} // namespace render::actor_light

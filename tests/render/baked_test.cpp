// The baked-light material: the CPU reference of its detail stage and ordered
// dither against the worked numbers, its shader in pixel rows, the mesh
// sphere, the reach test and the material swap.
#include "app_pixels.hpp"
#include "base/event_log.hpp"
#include "reference.hpp"
#include "render/actor_light.hpp"
#include "render/baked.hpp"
#include "render/glow.hpp"
#include "render/light_effects.hpp"

#include <glm/gtc/matrix_transform.hpp>

namespace render::baked {
namespace {

namespace ref = render::testing_reference;
using gpu::testing::pixel_at;

// ---- CPU references, from the shader's definitions

double detail_reference(double linear, int detail_byte)
{
    // The product is formed on the encoded value, not the linear one. A detail byte is a factor of
    // byte / 255 * 2, so 64 roughly halves the stored value, 128 leaves it nearly alone and 255
    // doubles it. The clamp before encoding and the one after the product are separate limits, and
    // both matter to the result.
    const double stored = ref::to_stored(std::clamp(linear, 0.0, 1.0));
    return ref::to_linear(std::clamp(stored * (detail_byte / 255.0) * 2.0, 0.0, 1.0));
}

// Threshold of a pixel in the repeating 4 x 4 table. The low two bits of x and y choose the entry,
// and the added half puts each threshold midway between two sixteenths: entry 0 gives 1/32 and
// entry 15 gives 31/32. A fade of 0 therefore keeps no pixel and a fade of 1 keeps them all.
double dither_reference(int x, int y)
{
    constexpr int table[16] = {0, 8, 2, 10, 12, 4, 14, 6, 3, 11, 1, 9, 15, 7, 13, 5};
    return (table[(x & 3) + (y & 3) * 4] + 0.5) / 16.0;
}

TEST(BakedReference, DetailClampAndDitherWorkedNumbers)
{
    // Byte 128 is a factor of 256 / 255, slightly above 1, hence the tolerance here where the
    // clamped cases below are compared exactly.
    EXPECT_NEAR(detail_reference(0.3, 128), 0.3, 0.005) << "a detail of 0.5 leaves a colour within 0..1";
    EXPECT_DOUBLE_EQ(detail_reference(2.5, 255), 1.0) << "a colour above 1 is clamped by the encoding";
    EXPECT_DOUBLE_EQ(detail_reference(0.9, 255), 1.0) << "a stored product above 1 clamps before decoding";
    EXPECT_DOUBLE_EQ(dither_reference(0, 0), 0.5 / 16);
    EXPECT_DOUBLE_EQ(dither_reference(1, 0), 8.5 / 16);
    EXPECT_DOUBLE_EQ(dither_reference(3, 3), 5.5 / 16);
}

// ---- the shader in pixel rows

class BakedPixels : public gpu::testing::AppPixelTest {
protected:
    void SetUp() override
    {
        // A skip inside start() only leaves start(), so control still comes back here without a
        // device. The null check on r has to precede any further setup.
        start({0, 0, 0, 1}, BakedPlugin{});
        if (!r)
            return;
        // With this ambient light the expected colours below hold just the vertex colour plus,
        // where a case adds one, a point light.
        app.insert_resource(gpu::AmbientLight{glm::vec3(1.0f), 0.0f, false});
    }

    // A single texel gives the same value at any texture coordinate, so a case does not depend on
    // the quad's UVs.
    core::Handle<gpu::Image> grey(std::uint8_t value)
    {
        return app.world().resource_mut<core::Assets<gpu::Image>>().add(
            gpu::Image{{1, 1, 1, 1, true, {value, value, value, 255}}});
    }

    // One quad at z = 0 with this vertex colour and material; returns the frame.
    gpu::CapturedImage draw(glm::vec4 vertex_colour, BakedExt ext, glm::vec2 uv1 = {0, 0},
                            std::optional<gpu::PointLight> light = std::nullopt)
    {
        core::World& world = app.world();
        // Earlier quads and lights are removed first. A test calls draw() many times on one world,
        // and a leftover quad at the same depth or a leftover light would change the next picture.
        for (const core::Entity e : spawned)
            world.despawn(e);
        spawned.clear();
        gpu::MeshData quad = gpu::testing::quad(-1, -1, 1, 1, 0, vertex_colour);
        // The second UV set needs one entry per vertex; the quad has four, all given the same
        // coordinate.
        quad.uv1.assign(4, uv1);
        BakedMaterial m;
        // No reflectance and full roughness keep highlights out, so the lit cases can be compared
        // with a plain formula at the centre pixel.
        m.base.reflectance = 0.0f;
        m.base.perceptual_roughness = 1.0f;
        m.extension = std::move(ext);
        auto& meshes = world.resource_mut<core::Assets<gpu::Mesh>>();
        const auto mesh = meshes.add(gpu::Mesh{quad});
        const auto material = world.resource_mut<core::Assets<BakedMaterial>>().add(std::move(m));
        // The quad wears the black lightmap from the start, as a swapped mesh does, so these
        // pictures show the material in the state it has after a swap.
        spawned.push_back(world.spawn(core::Transform{}, gpu::Mesh3d{mesh}, gpu::MeshMaterial3d<BakedMaterial>{material},
                                      gpu::Lightmap{world.resource<BlackLightmap>().image}));
        // The light hangs one unit in front of the quad's centre, almost directly over pixel (32,
        // 32), which the tests sample. It joins the spawned list so that the next call removes it
        // too.
        if (light)
            spawned.push_back(world.spawn(*light, core::Transform::from_translation({0, 0, 1})));
        return frame();
    }

    std::vector<core::Entity> spawned;
};

// Expected values stay linear doubles until this last step, so rounding to bytes happens once. The
// usual tolerance of 1 covers the difference from the GPU's own rounding.
std::array<int, 3> stored3(glm::dvec3 linear)
{
    return {ref::stored8(linear.r), ref::stored8(linear.g), ref::stored8(linear.b)};
}

TEST_F(BakedPixels, BakedColourDetailLightAndLayers)
{
    const glm::dvec3 vc{0.5, 0.25, 0.9};
    {
        SCOPED_TRACE("the stored light alone");
        gpu::testing::expect_near(pixel_at(draw({0.5f, 0.25f, 0.9f, 1.0f}, {}), 32, 32), stored3(vc), 1);
    }
    {
        SCOPED_TRACE("a detail texture without its flag does nothing");
        BakedExt ext;
        ext.detail = grey(40);
        gpu::testing::expect_near(pixel_at(draw({0.5f, 0.25f, 0.9f, 1.0f}, ext), 32, 32), stored3(vc), 1);
    }
    // The three bytes cover the near-neutral factor, a halving, and about 1.73, where the 0.9
    // channel runs into the upper clamp.
    for (const int byte : {128, 64, 220}) {
        SCOPED_TRACE(byte);
        BakedExt ext;
        ext.flags = baked_flag::detail;
        ext.detail = grey(static_cast<std::uint8_t>(byte));
        const glm::dvec3 want{detail_reference(vc.r, byte), detail_reference(vc.g, byte),
                              detail_reference(vc.b, byte)};
        gpu::testing::expect_near(pixel_at(draw({0.5f, 0.25f, 0.9f, 1.0f}, ext), 32, 32), stored3(want), 1);
    }
    {
        SCOPED_TRACE("the renderer's light adds to the stored light");
        gpu::PointLight light;
        light.intensity = 20'000.0f;
        light.range = 10.0f;
        // The point light is summed with the stored light in linear space, before encoding.
        const glm::dvec3 want = glm::dvec3(0.2 + ref::lit_point(1.0, 20'000.0, 1.0, 10.0));
        gpu::testing::expect_near(pixel_at(draw({0.2f, 0.2f, 0.2f, 1.0f}, {}, {}, light), 32, 32), stored3(want), 1);
    }
    {
        SCOPED_TRACE("light beyond 1 is clamped before the detail stage");
        gpu::PointLight light;
        light.intensity = 40'000.0f;
        light.range = 10.0f;
        BakedExt ext;
        ext.flags = baked_flag::detail;
        ext.detail = grey(64);
        const double total = 0.2 + ref::lit_point(1.0, 40'000.0, 1.0, 10.0);
        // Guards the premise: were the total not above 1, this case would pass without touching
        // the clamp. With it, the stored value is 1 before the detail, and byte 64 brings it to
        // 128 of 255 however bright the light is.
        ASSERT_GT(total, 1.0);
        gpu::testing::expect_near(pixel_at(draw({0.2f, 0.2f, 0.2f, 1.0f}, ext, {}, light), 32, 32),
                                  stored3(glm::dvec3(detail_reference(total, 64))), 1);
    }
    {
        SCOPED_TRACE("terrain layer 0 is opaque and weighted by its vertex alpha");
        BakedExt ext;
        ext.flags = baked_flag::terrain_weighted;
        gpu::testing::expect_near(pixel_at(draw({0.5f, 0.25f, 0.9f, 0.5f}, ext), 32, 32), stored3(vc * 0.5), 1);
    }
}

// Fog on additive terrain layers pulls toward black; elsewhere toward the fog colour.
TEST_F(BakedPixels, TerrainLayersFogTowardBlack)
{
    const glm::vec3 fog{0.9f, 0.8f, 0.7f};
    // The fog runs linearly from 0 to 10 units and the quad lies 5 units from the camera, so the
    // fog amount is one half. For red, 0.5 becomes 0.25 when fogging toward black and 0.25 + 0.45
    // = 0.7 toward the fog colour.
    app.world().insert(camera_entity, gpu::DistanceFog{{fog, 1.0f}, 0.0f, 10.0f});
    const glm::dvec3 vc{0.5, 0.25, 0.9};
    BakedExt layer;
    layer.flags = baked_flag::terrain_fog_black;
    gpu::testing::expect_near(pixel_at(draw({0.5f, 0.25f, 0.9f, 1.0f}, layer), 32, 32), stored3(vc * 0.5), 1);
    const glm::dvec3 toward_fog = vc * 0.5 + glm::dvec3(fog) * 0.5;
    gpu::testing::expect_near(pixel_at(draw({0.5f, 0.25f, 0.9f, 1.0f}, {}), 32, 32), stored3(toward_fog), 1);
}

// A decoration copy centred at the origin seen from 5 units, its fade stepped
// through the seventeen levels 0, 1/16, ..., 1: a pixel is kept from the
// first level that reaches its threshold in the ordered-dither table, so over
// two table periods each pixel is kept at as many levels as the reference says.
TEST_F(BakedPixels, DecorationsFadeThroughTheOrderedDither)
{
    BakedExt ext;
    ext.flags = baked_flag::terrain_deco;
    // 28 is a multiple of 4, so the block starts on a table boundary, and its 8 x 8 pixels lie
    // around the centre of the 64 x 64 target.
    constexpr int first = 28, size = 8;
    std::vector<int> kept_levels(size * size, 0), want_levels(size * size, 0);
    for (int level = 0; level <= 16; ++level) {
        SCOPED_TRACE(level);
        // Level 8, for example, gives a fade of 0.5 and a range from 4 to 6 units; at 5 units the
        // copy is (6 - 5) / 2 = 0.5 visible. Level 0 ends the range at 5 and level 16 starts it
        // there.
        const float fade = float(level) / 16.0f;
        // Fading over 2 units from 5 - 2 (1 - fade): the copy at 5 units fades to `fade`.
        ext.fade = {5.0f - 2.0f * (1.0f - fade), 7.0f - 2.0f * (1.0f - fade), 0.0f, 0.0f};
        // The vertex alpha is 0 in the decoration draws, yet kept pixels are expected at full
        // colour: the fade decides what shows, not the alpha.
        const gpu::CapturedImage image = draw({0.6f, 0.6f, 0.6f, 0.0f}, ext);
        for (int y = 0; y < size; ++y)
            for (int x = 0; x < size; ++x) {
                const auto pixel = pixel_at(image, first + x, first + y);
                const auto drawn = stored3(glm::dvec3(0.6));
                const bool kept = std::abs(pixel.r - drawn[0]) <= 1;
                // Dithering keeps or drops whole pixels. One that is neither the full colour nor
                // the exact black clear was blended, and is reported instead of being counted as
                // dropped.
                if (!kept && (pixel.r | pixel.g | pixel.b) != 0)
                    ADD_FAILURE() << "pixel " << first + x << "," << first + y << " neither drawn nor clear";
                kept_levels[y * size + x] += kept;
                // A pixel with table entry t is kept from level t + 1 upward, at 16 - t levels in
                // all: 16 for entry 0 and 1 for entry 15. As no threshold equals a sixteenth, the
                // comparison never hangs on a tie.
                want_levels[y * size + x] += !(double(fade) < dither_reference(first + x, first + y));
            }
    }
    EXPECT_EQ(kept_levels, want_levels);
    {
        SCOPED_TRACE("beyond the fade's end nothing is drawn");
        // The copy at 5 units is just past the end at 4.9, so the exact clear colour is required,
        // with no tolerance.
        ext.fade = {1.0f, 4.9f, 0.0f, 0.0f};
        gpu::testing::expect_near(pixel_at(draw({0.6f, 0.6f, 0.6f, 0.0f}, ext), 32, 32), {0, 0, 0}, 0);
    }
    SCOPED_TRACE("with the end before the start a nearer copy is drawn whole");
    ext.fade = {6.0f, 5.5f, 0.0f, 0.0f};
    const gpu::CapturedImage near = draw({0.6f, 0.6f, 0.6f, 0.0f}, ext);
    // Four neighbouring pixels span one table row, so a fade still being dithered would likely
    // leave a gap among them.
    for (int x = 28; x < 32; ++x)
        gpu::testing::expect_near(pixel_at(near, x, 32), stored3(glm::dvec3(0.6)), 1);
}

// ---- the mesh sphere, the reach and the swap

TEST(BakedSwapSphere, BoundsReachAndScale)
{
    // Two opposite corners are enough for the bounds: half extents (2, 1, 2) give a radius of
    // sqrt(4 + 1 + 4) = 3. The material handles play no part in the sphere and stay empty.
    gpu::MeshData mesh;
    mesh.positions = {{-1, 0, 0}, {3, 2, 4}};
    const BakedSwap swap = baked_swap_for({}, {}, mesh);
    EXPECT_EQ(swap.centre, glm::vec3(1, 1, 2));
    EXPECT_FLOAT_EQ(swap.radius, 3.0f);
    EXPECT_FALSE(swap.lit);
    EXPECT_EQ(baked_swap_for({}, {}, {}).radius, 1'000'000.0f) << "no bounds: a huge sphere";

    // Scaling is about the origin, so it moves the sphere's centre as well as growing its radius.
    // At scale 2 the centre is (2, 2, 4) and the radius 6, and a light 7 units away needs a radius
    // above 1.
    const auto at = [](glm::vec3 scale) {
        return core::GlobalTransform{glm::scale(glm::mat4(1.0f), scale)};
    };
    // Reach is a strict comparison of distance with the sum of the radii: at 5 units, 3 + 2 does
    // not reach but 3 + 2.01 does. Under scale (1, 1, 3) the radius is 9, so a light 8 units off
    // reaches; the unscaled 3 would fall short.
    struct Case {
        const char* name;
        std::vector<LightSphere> spheres;
        core::GlobalTransform global;
        bool want;
    };
    // The mesh's world centre is (1, 1, 2) unscaled.
    const Case cases[] = {
        {"no spheres", {}, at({1, 1, 1}), false},
        {"touching exactly does not reach", {{{1, 1, 7}, 2.0f}}, at({1, 1, 1}), false},
        {"overlapping reaches", {{{1, 1, 7}, 2.01f}}, at({1, 1, 1}), true},
        {"a uniform scale of 2 doubles the radius", {{{2, 2, 11}, 1.01f}}, at({2, 2, 2}), true},
        {"a non-uniform scale uses its largest axis", {{{1, 1, 14}, 0.5f}}, at({1, 1, 3}), true},
        {"the second sphere may reach", {{{50, 0, 0}, 1.0f}, {{1, 1, 2}, 0.1f}}, at({1, 1, 1}), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(reached(c.spheres, c.global, swap), c.want);
    }
}

TEST(BakedSwapLog, OnlyChangesOfThePairAreLogged)
{
    const auto events = havenrun::capture_events();
    SwapLog log;
    // The pair is the lit and doubled counts. A fresh log already stands at zero for both, so this
    // first call is silent. The third call changes just the light count and is silent too, while
    // the fourth reports the 5 lights current at that time.
    log_swap(log, 0, 0, 3);
    log_swap(log, 1, 0, 3);
    log_swap(log, 1, 0, 5);
    log_swap(log, 0, 0, 5);
    EXPECT_EQ(events.fields_of("baked_swap"), (std::vector<std::string>{
                                                  "lit_meshes=1 dynamic_lights=3 doubled_materials=0",
                                                  "lit_meshes=0 dynamic_lights=5 doubled_materials=0"}));
}

struct TestSpheres {
    std::vector<LightSphere> spheres;
};

// Runs the swap on spheres the test sets by hand, without any light in the scene. The material
// changes go through commands, so a test looks at them after the update has finished.
void swap_for_test(core::Res<TestSpheres> spheres, core::Res<BlackLightmap> black,
                   core::Query<core::Entity, const core::GlobalTransform&, core::Mut<BakedSwap>> meshes,
                   core::Commands commands)
{
    swap_meshes(spheres->spheres, *black, meshes, commands);
}

// No SetUp here: each test calls start() itself and must check r afterwards.
class BakedSwapping : public gpu::testing::AppPixelTest {};

TEST_F(BakedSwapping, AReachedMeshWearsItsBakedMaterialAndTheBlackLightmap)
{
    start({0, 0, 1, 1}, BakedPlugin{});
    if (!r)
        return;
    app.insert_resource(gpu::AmbientLight{glm::vec3(1.0f), 0.0f, false});
    app.insert_resource(TestSpheres{});
    app.add_systems(core::PostUpdate, swap_for_test);
    core::World& world = app.world();
    gpu::MeshData quad = gpu::testing::quad(-1, -1, 1, 1, 0, {0.5f, 0.5f, 0.5f, 1.0f});
    const auto mesh = world.resource_mut<core::Assets<gpu::Mesh>>().add(gpu::Mesh{quad});
    // Plain red against baked white makes the worn material visible in one pixel: with the 0.5
    // vertex colour it reads dark red before the swap and grey after it. The blue clear would
    // expose a missing quad.
    const auto plain = world.resource_mut<core::Assets<gpu::StandardMaterial>>().add(
        gpu::StandardMaterial{.base_color = {1, 0, 0, 1}, .unlit = true});
    BakedMaterial baked;
    baked.base.base_color = {1, 1, 1, 1};
    const auto lit = world.resource_mut<core::Assets<BakedMaterial>>().add(baked);
    const core::Entity e = world.spawn(core::Transform{}, gpu::Mesh3d{mesh}, gpu::MeshMaterial3d{plain},
                                       baked_swap_for(plain, lit, quad));
    gpu::testing::expect_near(pixel_at(frame(), 32, 32), {ref::stored8(0.5), 0, 0}, 1);

    // The quad's sphere has a radius of sqrt(2), about 1.41, at the origin. A sphere of radius 2
    // three units away reaches it, as 3 is less than 3.41. It is no light entity, so the picture
    // gains no brightness from it.
    world.resource_mut<TestSpheres>().spheres = {{{0, 0, 3}, 2.0f}};
    app.update();
    EXPECT_TRUE(world.get<BakedSwap>(e)->lit);
    EXPECT_TRUE(world.get<gpu::MeshMaterial3d<BakedMaterial>>(e));
    EXPECT_FALSE(world.get<gpu::MeshMaterial3d<gpu::StandardMaterial>>(e));
    ASSERT_TRUE(world.get<gpu::Lightmap>(e));
    EXPECT_EQ(world.get<gpu::Lightmap>(e)->image, world.resource<BlackLightmap>().image);
    // frame() runs another update, so this also shows that a mesh still in reach keeps its baked
    // material.
    gpu::testing::expect_near(pixel_at(frame(), 32, 32), {ref::stored8(0.5), ref::stored8(0.5), ref::stored8(0.5)},
                              2);

    // With the spheres gone the swap must undo itself fully, taking the lightmap away along with
    // the baked material.
    world.resource_mut<TestSpheres>().spheres.clear();
    app.update();
    EXPECT_FALSE(world.get<BakedSwap>(e)->lit);
    EXPECT_TRUE(world.get<gpu::MeshMaterial3d<gpu::StandardMaterial>>(e));
    EXPECT_FALSE(world.get<gpu::MeshMaterial3d<BakedMaterial>>(e));
    EXPECT_FALSE(world.get<gpu::Lightmap>(e));
}

TEST_F(BakedSwapping, TheFramesLightsSwapTheMeshesTheyReachEachFrame)
{
    start({0, 0, 1, 1}, BakedPlugin{});
    if (!r)
        return;
    // No swap system is added by hand in this test; the plugin's own runs, fed by these resources.
    app.insert_resource(actor_light::DynamicLights{});
    app.insert_resource(light_effects::LightEffects{});
    core::World& world = app.world();
    const gpu::MeshData quad = gpu::testing::quad(-1, -1, 1, 1, 0, {0.5f, 0.5f, 0.5f, 1.0f});
    const auto mesh = world.resource_mut<core::Assets<gpu::Mesh>>().add(gpu::Mesh{quad});
    const auto plain = world.resource_mut<core::Assets<gpu::StandardMaterial>>().add(gpu::StandardMaterial{});
    const auto lit = world.resource_mut<core::Assets<BakedMaterial>>().add(BakedMaterial{});
    const core::Entity e = world.spawn(core::Transform{}, gpu::Mesh3d{mesh}, gpu::MeshMaterial3d{plain},
                                       baked_swap_for(plain, lit, quad));
    havenrun::EventCapture events;
    app.update();
    EXPECT_FALSE(world.get<BakedSwap>(e)->lit) << "no light, no swap";

    actor_light::LightRecord light;
    light.position = {0, 0, 3};
    light.radius = 2.0f;
    world.resource_mut<actor_light::DynamicLights>().lights = {light};
    app.update();
    EXPECT_TRUE(world.get<BakedSwap>(e)->lit);
    EXPECT_TRUE(world.get<gpu::MeshMaterial3d<BakedMaterial>>(e));
    EXPECT_TRUE(world.get<gpu::Lightmap>(e));

    world.resource_mut<actor_light::DynamicLights>().lights.clear();
    app.update();
    EXPECT_TRUE(world.get<gpu::MeshMaterial3d<gpu::StandardMaterial>>(e));
    EXPECT_FALSE(world.get<gpu::MeshMaterial3d<BakedMaterial>>(e));
    // Three updates give two events: the first leaves the counts at zero and logs nothing.
    EXPECT_EQ(events.fields_of("baked_swap"), (std::vector<std::string>{"lit_meshes=1 dynamic_lights=1 doubled_materials=0",
                                                                        "lit_meshes=0 dynamic_lights=0 doubled_materials=0"}));
}

// Without a renderer: a glowing mesh drops its glow with its plain material,
// and meshes wearing both kinds are counted as doubled.
TEST(BakedSwapHeadless, GlowGoesWithThePlainMaterialAndDoubledMaterialsAreCounted)
{
    core::App app;
    // Without the plugin the test itself must supply the resources the swap system takes. A
    // default lightmap will do, as nothing is drawn.
    app.insert_resource(BlackLightmap{});
    app.insert_resource(actor_light::DynamicLights{});
    app.insert_resource(light_effects::LightEffects{});
    app.add_systems(core::PostUpdate, swap_baked);
    core::World& world = app.world();
    // The global transform is given directly and the swap's sphere is written out by hand, so
    // neither a mesh nor a Transform is needed.
    const core::Entity glowing = world.spawn(core::GlobalTransform{}, gpu::MeshMaterial3d<gpu::StandardMaterial>{},
                                             gpu::MeshMaterial3d<glow::GlowMaterial>{},
                                             BakedSwap{{}, {}, glm::vec3(0.0f), 1.0f, false});
    // This entity has no BakedSwap, so the swap leaves it alone and it keeps both materials: it is
    // the one doubled entry in the expected event.
    world.spawn(gpu::MeshMaterial3d<BakedMaterial>{}, gpu::MeshMaterial3d<glow::GlowMaterial>{});
    actor_light::LightRecord light;
    light.radius = 1.0f;
    world.resource_mut<actor_light::DynamicLights>().lights = {light};
    havenrun::EventCapture events;
    app.update();
    EXPECT_FALSE(world.get<gpu::MeshMaterial3d<glow::GlowMaterial>>(glowing));
    EXPECT_TRUE(world.get<gpu::MeshMaterial3d<BakedMaterial>>(glowing));
    EXPECT_EQ(events.fields_of("baked_swap"),
              (std::vector<std::string>{"lit_meshes=1 dynamic_lights=1 doubled_materials=1"}));
}

} // namespace
} // namespace render::baked

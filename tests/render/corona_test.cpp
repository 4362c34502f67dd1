// Coronas: batch meshes, sprite sizes, turns and colours, the sight tests
// and fades of a run, the statistics, loading from a map package, and a
// corona drawn offscreen.
#include "app_pixels.hpp"
#include "gpu_support.hpp"
#include "base/event_log.hpp"
#include "pkg_assets_testing/asset_builders.hpp"
#include "pkg_assets_testing/level_fixture.hpp"
#include "render/corona.hpp"
#include "render/gpu/plugin.hpp"
#include "support/devices.hpp"
#include "weapons/projectile.hpp"
#include "zeds/zed.hpp"

#include <cmath>

namespace render::corona {
namespace {

// The sRGB curve from an encoded channel in 0 to 1 to linear light, written out here so that
// expected colours do not come from the code under test; 0.5 gives about 0.214.
double decode(double x)
{
    return x <= 0.04045 ? x / 12.92 : std::pow((x + 0.055) / 1.055, 2.4);
}

TEST(CoronaMesh, QuadsBecomeTwoTrianglesAndEmptyBatchesOneDegenerate)
{
    // Neither zero corners nor three fill a quad of four, so both take the empty path. The three
    // go in at (1, 1, 1), so the zeros below show that they are dropped, not copied; the one
    // triangle left has no area and no colour.
    for (std::size_t n : {0u, 3u}) {
        SCOPED_TRACE(n);
        gpu::Mesh mesh;
        build_corona_mesh(mesh, std::vector<glm::vec3>(n, glm::vec3{1}), std::vector<glm::vec2>(n),
                          std::vector<glm::vec4>(n));
        EXPECT_EQ(mesh.data.positions, std::vector<glm::vec3>(3, glm::vec3{0}));
        EXPECT_EQ(mesh.data.colors, std::vector<glm::vec4>(3, glm::vec4{0}));
        EXPECT_EQ(mesh.data.indices, (std::vector<std::uint32_t>{0, 1, 2}));
    }
    gpu::Mesh mesh;
    // Nine corners make two quads and one left over. A quad starting at b is cut into b, b+1, b+2
    // and b, b+2, b+3, so the second starts at 4; corner 8 keeps its position and normal but no
    // index reaches it.
    build_corona_mesh(mesh, std::vector<glm::vec3>(9), std::vector<glm::vec2>(9), std::vector<glm::vec4>(9));
    EXPECT_EQ(mesh.data.positions.size(), 9u);
    EXPECT_EQ(mesh.data.indices, (std::vector<std::uint32_t>{0, 1, 2, 0, 2, 3, 4, 5, 6, 4, 6, 7}));
    EXPECT_EQ(mesh.data.normals, std::vector<glm::vec3>(9, glm::vec3(0, 1, 0)));
}

TEST(CoronaSprite, SizeFollowsDistanceWithinItsLimits)
{
    CoronaLamp lamp;
    // Without sizing the half size grows with the distance, 512 units at 1000, but it is bounded
    // at both ends: nothing changes between 10000 and 20000, nor between 10 and 1.
    EXPECT_EQ(corona_half_size(lamp, 20000.0f, 1.0f), corona_half_size(lamp, 10000.0f, 1.0f));
    EXPECT_FLOAT_EQ(corona_half_size(lamp, 5.0f, 1.0f).x, corona_half_size(lamp, 10.0f, 1.0f).x);
    EXPECT_EQ(corona_half_size(lamp, 1.0f, 1.0f), corona_half_size(lamp, 5.0f, 1.0f)); // f stops at 0.01
    EXPECT_EQ(corona_half_size(lamp, 1000.0f, 1.0f), glm::vec2(512.0f));
    EXPECT_EQ(corona_half_size(lamp, 1000.0f, 0.0f), glm::vec2(0.0f)); // edge-on directional

    // The minimum is tested first and wins alone: 51.2 at distance 100 is raised to 100 and not
    // then cut to 50, while 512 at 1000 passes it and is cut to 50. std::clamp would not do, as
    // its behaviour is undefined when the low bound exceeds the high one.
    lamp.sizing = CoronaSizing{100.0f, 50.0f, 0.0f, 0.0f}; // maximum below minimum
    EXPECT_EQ(corona_half_size(lamp, 100.0f, 1.0f), glm::vec2(100.0f)); // 51.2 is below the minimum
    EXPECT_EQ(corona_half_size(lamp, 1000.0f, 1.0f), glm::vec2(50.0f));
    lamp.sizing = CoronaSizing{10.0f, 1000.0f, 0.0f, 0.0f};
    // The limits come after the facing factor: 512 x 0 is 0, which the minimum turns into 10. So a
    // lamp with a minimum keeps a size edge-on, unlike the one without sizing above.
    EXPECT_EQ(corona_half_size(lamp, 1000.0f, 0.0f), glm::vec2(10.0f)); // lifted to the minimum
}

TEST(CoronaSprite, TurnFollowsTheDistance)
{
    CoronaLamp lamp;
    EXPECT_EQ(corona_turn(lamp, 1000.0f), 0);
    lamp.sizing = CoronaSizing{0.0f, 1000.0f, 1.0f, 0.0f};
    EXPECT_EQ(corona_turn(lamp, 1000.0f), 16384);
    EXPECT_EQ(corona_turn(lamp, 500.0f), 8192);
    // A NaN must be caught before the turn becomes an integer, since C++ leaves that conversion
    // undefined; the corona is then drawn unturned.
    lamp.sizing->rotation = NAN;
    EXPECT_EQ(corona_turn(lamp, 500.0f), 0);
}

TEST(CoronaSprite, ColourOfHueSaturationAndBrightness)
{
    // Saturation runs backwards from the usual sense: 0 is the pure hue, here red for hue 0, and
    // 255 is white, where the hue no longer matters.
    EXPECT_EQ(corona_colour(0, 0, 1.0f), glm::vec4(1, 0, 0, 1));
    EXPECT_EQ(corona_colour(100, 255, 1.0f), glm::vec4(1, 1, 1, 1));
    const glm::vec4 half = corona_colour(0, 255, 0.5f);
    EXPECT_NEAR(half.g, decode(0.5), 1e-6);
    EXPECT_EQ(half.a, 1.0f);
}

TEST(CoronaLoad, TextureKeysNameTheColourMultiplier)
{
    EXPECT_EQ(multiplier_text(std::nullopt), "None");
    EXPECT_EQ(multiplier_text(std::array<float, 3>{1.0f, 0.5f, 2.0f}), "Some([1.0, 0.5, 2.0])");
}

TEST(CoronaSight, CylinderHits)
{
    using weapons::projectile::segment_hits_cylinder;
    EXPECT_FLOAT_EQ(*segment_hits_cylinder({-5, 0, 0}, {1, 0, 0}, {0, 0, 0}, 1.0f, 1.0f), 4.0f);
    EXPECT_FALSE(segment_hits_cylinder({-5, 2, 0}, {1, 0, 0}, {0, 0, 0}, 1.0f, 1.0f));
    // A ray along the axis is parallel to the side and cannot cross it, so the top cap at y = 1
    // has to give the hit: 5 - 1 = 4.
    EXPECT_FLOAT_EQ(*segment_hits_cylinder({0, 5, 0}, {0, -1, 0}, {0, 0, 0}, 1.0f, 1.0f), 4.0f); // caps only
    EXPECT_FALSE(segment_hits_cylinder({5, 0, 0}, {1, 0, 0}, {0, 0, 0}, 1.0f, 1.0f));           // behind
}

// Runs against a camera at the origin looking along -Z (served +X).
class CoronaRunTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        coronas.batches.push_back({"Tex|None", meshes.add(gpu::Mesh{})});
        view.tan_h = view.tan_v = 1.0f;
    }
    // A lamp d served-game units straight ahead.
    std::size_t lamp(float d, float scale_glow = 1.0f)
    {
        CoronaLamp l;
        l.name = "Lamp" + std::to_string(coronas.lamps.size());
        l.location = {d, 0, 0};
        l.scale_glow = scale_glow;
        coronas.lamps.push_back(l);
        return coronas.lamps.size() - 1;
    }
    void run(double now) { run_coronas(coronas, view, sight, now, meshes); }
    const CoronaSlot* slot(std::size_t lamp) const
    {
        // Free slots are skipped because their lamp field may still name the corona that held them
        // last; without the state check a freed slot could pass for a live one.
        for (const CoronaSlot& s : coronas.slots)
            if (s.state != CoronaSlotState::Free && s.lamp == lamp)
                return &s;
        return nullptr;
    }
    Coronas coronas;
    CoronaView view;
    SightWorld sight;
    core::Assets<gpu::Mesh> meshes;
    havenrun::EventCapture log;
};

TEST_F(CoronaRunTest, SeenCoronasFadeInOnTheRealClockAndDrawQuads)
{
    const std::size_t a = lamp(1000.0f);
    run(10.0); // the first run has no fade step
    ASSERT_TRUE(slot(a));
    // The slot is taken as soon as the lamp is seen, though nothing shows yet. From here on the
    // brightness rises by 6 per second and falls by 3 per second, both applied to a visible
    // corona, for a net gain of 3.
    EXPECT_EQ(slot(a)->brightness, 0.0f);
    EXPECT_EQ(slot(a)->state, CoronaSlotState::Visible);
    run(10.1); // faded below zero, the slot is taken again at 2 x 0.3
    EXPECT_NEAR(slot(a)->brightness, 0.6f, 1e-5f);
    const gpu::Mesh& mesh = *meshes.get(coronas.batches[0].mesh);
    ASSERT_EQ(mesh.data.positions.size(), 4u);
    // Half width 512 units at 1000: 10.24 engine units either side of the lamp (20, 0, 0 engine... -20 on z).
    EXPECT_NEAR(mesh.data.positions[0].x, -10.24f, 1e-3f);
    EXPECT_NEAR(mesh.data.positions[1].x, 10.24f, 1e-3f);
    // 50 served-game units make one engine unit and served +X is engine -Z, so 1000 units ahead is
    // z = -1000 / 50 = -20; the half width is 512 / 50 = 10.24.
    EXPECT_NEAR(mesh.data.positions[0].z, -20.0f, 1e-4f);
    EXPECT_EQ(mesh.data.uv0[2], glm::vec2(1, 1));
    EXPECT_NEAR(mesh.data.colors[0].r, decode(0.6), 1e-5);
    run(10.2); // up 0.6, down 0.3
    EXPECT_NEAR(slot(a)->brightness, 0.9f, 1e-5f);
}

TEST_F(CoronaRunTest, BlockedAndOutOfViewCoronasFadeOutAndFreeTheirSlot)
{
    const std::size_t a = lamp(1000.0f);
    const std::size_t behind = lamp(-1000.0f);
    const std::size_t own = lamp(0.0f); // on the camera: not in front of it
    run(0.0);
    run(0.2);
    EXPECT_FALSE(slot(behind));
    EXPECT_FALSE(slot(own));
    EXPECT_NEAR(slot(a)->brightness, 1.0f, 1e-5f);
    // The ray ends 0.02 short of the lamp, so the line counts as blocked and also as a hit close
    // to the lamp, which the statistics count apart.
    sight.level_ray = [](glm::vec3, glm::vec3, float length) {
        return std::optional{std::pair{length - 0.02f, std::string{"wall"}}};
    };
    run(1.0); // re-tested after at most 0.66 s: blocked, and a near-lamp hit
    EXPECT_EQ(slot(a)->state, CoronaSlotState::Blocked);
    EXPECT_NEAR(slot(a)->brightness, 0.0f, 1e-5f);
    run(1.1);
    EXPECT_FALSE(slot(a));
    EXPECT_EQ(log.count("corona_stats"), 1u);
    // All three lamps are counted, but the ones behind and on the camera are no candidates, so the
    // average stays at 1.0 a frame.
    EXPECT_TRUE(log.fields_of("corona_stats")[0].starts_with("lamps=3 candidates_per_frame=1.0 "));
    EXPECT_NE(log.fields_of("corona_stats")[0].find("near_lamp_hits=1 "), std::string::npos);
}

TEST_F(CoronaRunTest, ZedsBlockTheLineAndDirectionalLampsSeenFromBehindAreBlocked)
{
    const std::size_t a = lamp(1000.0f);
    zeds::zed::Zed zed;
    zed.position = {0, 0, -10}; // halfway, engine units
    zed.collision_radius = 26.0f;
    zed.collision_height = 44.0f;
    sight.zeds = {&zed};
    run(0.0);
    EXPECT_FALSE(slot(a));
    EXPECT_EQ(coronas.stats.zed_blocks, 1u);

    sight.zeds.clear();
    coronas.lamps[a].directional = true;
    coronas.lamps[a].direction = {1, 0, 0}; // facing away from the camera
    run(0.1);
    EXPECT_FALSE(slot(a));
    // The direction is checked before the line of sight, so a lamp facing away costs no line check
    // and the count stays at the one from the first run.
    EXPECT_EQ(coronas.stats.line_checks, 1u); // only the zed test counted
    coronas.lamps[a].direction = {0, 1, 0}; // edge-on: tested normally
    run(0.2);
    EXPECT_TRUE(slot(a));
}

TEST_F(CoronaRunTest, OnlyTheSixtyFourNearestAreTested)
{
    // The distances run from 100 to 169, so the nearest 64 are lamps 0 to 63; lamp 64, at 164, is
    // the first one left out.
    for (int i = 0; i < 70; ++i)
        lamp(100.0f + static_cast<float>(i));
    run(0.0);
    EXPECT_EQ(coronas.stats.candidates, 64u);
    EXPECT_TRUE(slot(63));
    EXPECT_FALSE(slot(64));

}

// The packages a successful load pass hands over.
world::map::LoadedLevel loaded_level(const std::filesystem::path& root, const pkg_assets::package::SharedPackage& map)
{
    auto read = std::make_shared<world::map::LevelRead>();
    read->set = pkg_assets::package_set::open(root);
    read->level = map;
    read->classes = pkg_assets::class_defaults::build_class_index(read->set);
    return {std::move(read)};
}

TEST(CoronaLoad, LampsOfFlaggedActorsAreBatchedByTexture)
{
    havenrun::EventCapture log;
    namespace pt = pkg_assets::testing;
    const pt::LevelInstall install([](pt::LevelBuilder& level) {
        // A texture object is its property list followed by its mip levels, so the two byte runs
        // must be joined in this order. Each level has four bytes a texel: 16 for 2 x 2, 4 for 1 x
        // 1.
        auto tex = level.properties();
        tex.add_byte("Format", 5);
        pt::ByteVec texture = tex.bytes();
        const pt::ByteVec mips = pt::mip_list({{pt::ByteVec(2 * 2 * 4, 200), 2, 2}, {pt::ByteVec(4, 200), 1, 1}});
        texture.insert(texture.end(), mips.begin(), mips.end());
        const std::int32_t glow = level.object("Texture", "Flare", texture);
        auto lamp = level.properties();
        lamp.add_bool("bCorona", true).add_array("Skins", 1, pt::ref_elements({glow}));
        lamp.add_vector("Location", 10, 20, 30).add_float("MinCoronaSize", 4.0f);
        level.actor("Light", "Lamp1", lamp);
        auto twin = level.properties();
        twin.add_bool("bCorona", true).add_array("Skins", 1, pt::ref_elements({glow}));
        level.actor("Actor", "Sprite", twin);
        auto dark = level.properties(); // ScaleGlow 0: no corona
        dark.add_bool("bCorona", true).add_array("Skins", 1, pt::ref_elements({glow})).add_float("ScaleGlow", 0.0f);
        level.actor("Actor", "Dark", dark);
        auto bare = level.properties();
        bare.add_bool("bCorona", true);
        level.actor("Actor", "NoSkin", bare);
        level.actor("Light", "Plain", level.properties());
        level.level();
    });
    core::App app;
    app.init_asset<gpu::Image>();
    app.init_asset<gpu::Mesh>();
    app.init_asset<CoronaMaterial>();
    app.insert_resource(world::map::MapRequest{install.dir.path(), "Test"});
    app.insert_resource(loaded_level(install.dir.path(), install.map));
    // The map file is read once, by the load pass.
    std::filesystem::remove_all(install.dir.path() / "Maps");
    app.add_systems(core::Update, load_coronas);
    app.update();

    const Coronas* coronas = app.world().get_resource<Coronas>();
    ASSERT_TRUE(coronas);
    ASSERT_EQ(coronas->lamps.size(), 2u);
    EXPECT_EQ(coronas->batches.size(), 1u);
    const CoronaLamp& light = coronas->lamps[0];
    EXPECT_EQ(light.name, "Lamp1");
    EXPECT_EQ(light.location, glm::vec3(10, 20, 30));
    ASSERT_TRUE(light.sizing);
    EXPECT_EQ(light.sizing->min_size, 4.0f);
    EXPECT_EQ(light.sizing->max_size, 1000.0f);
    EXPECT_FALSE(coronas->lamps[1].sizing);
    const auto fields = log.fields_of("corona_load");
    ASSERT_EQ(fields.size(), 1u);
    // Flagged are Lamp1, Sprite, Dark and NoSkin. Dark drops out for its scale and NoSkin for its
    // missing skin, which leaves 2. The time after ms= changes from run to run, so only the text
    // before it is compared.
    EXPECT_TRUE(fields[0].starts_with("map=Test flagged=4 drawable=2 lights=1 no_skin=1 no_texture=0 "
                                      "occluder_mesh_triangles=0 textures=1 [Test.Flare|None] ms="))
        << fields[0];
    const auto& images = app.world().resource<core::Assets<gpu::Image>>();
    EXPECT_EQ(images.len(), 1u);
}

TEST(CoronaLoad, AFailedLoadStillGivesCoronas)
{
    havenrun::EventCapture log;
    core::App app;
    app.init_asset<gpu::Image>();
    app.init_asset<gpu::Mesh>();
    app.init_asset<CoronaMaterial>();
    app.insert_resource(world::map::MapRequest{"/nonexistent-install", "Gone"});
    app.add_systems(core::Update, load_coronas);
    app.update();
    EXPECT_TRUE(app.world().get_resource<Coronas>());
    EXPECT_EQ(log.fields_of("corona_load"), std::vector<std::string>{"map=Gone error=unreadable"});
}

// A corona over a coloured opaque quad in front of it: the blend adds the
// texel and keeps the background times one minus the texel, whatever the
// depth; the renderer draws it with the corona's pipeline key.
TEST(CoronaDraw, AVisibleCoronaShinesOverTheScene)
{
    core::App app;
    app.add_plugins(gpu::GpuPlugin{std::nullopt});
    gpu::Renderer* r = gpu::renderer(app.world());
    if (!r)
        HAVENRUN_SKIP_WITHOUT_DEVICE("no Vulkan device");
    app.add_plugins(CoronaPlugin{});
    const gpu::TargetId target = *r->create_offscreen_target(64, 64);
    gpu::Camera camera;
    camera.target.image = target;
    camera.clear = gpu::ClearColorConfig::custom({0, 0, 0, 1});
    camera.projection = gpu::Orthographic{2.0f, 0.0f, 100.0f};
    app.world().spawn(camera, core::Transform::from_translation({0, 0, 5}));

    gpu::Image texel;
    texel.data = {1, 1, 1, 1, true, {128, 64, 0, 255}};
    auto& images = app.world().resource_mut<core::Assets<gpu::Image>>();
    CoronaMaterial material;
    material.texture = images.add(texel);
    auto& meshes = app.world().resource_mut<core::Assets<gpu::Mesh>>();
    gpu::Mesh mesh;
    build_corona_mesh(mesh, {{-1, -1, -50}, {1, -1, -50}, {1, 1, -50}, {-1, 1, -50}}, {{0, 0}, {1, 0}, {1, 1}, {0, 1}},
                      std::vector<glm::vec4>(4, glm::vec4{1.0f}));
    const auto handle = app.world().resource_mut<core::Assets<CoronaMaterial>>().add(material);
    app.world().spawn(core::Transform{}, gpu::Mesh3d{meshes.add(std::move(mesh))},
                      gpu::MeshMaterial3d<CoronaMaterial>{handle}, gpu::NoFrustumCulling{});
    // An opaque quad in front of the corona does not hide it.
    const glm::dvec3 background{0.6, 0.3, 0.4};
    auto& standards = app.world().resource_mut<core::Assets<gpu::StandardMaterial>>();
    gpu::StandardMaterial coloured;
    coloured.unlit = true;
    coloured.base_color = {float(background.r), float(background.g), float(background.b), 1.0f};
    app.world().spawn(core::Transform{}, gpu::Mesh3d{meshes.add(gpu::Mesh{gpu::testing::quad(-1, -1, 1, 1, 0)})},
                      gpu::MeshMaterial3d<gpu::StandardMaterial>{standards.add(coloured)});
    const std::optional<gpu::CapturedImage> image = gpu::testing::read_frame(app, *r, target);
    ASSERT_TRUE(image);

    // src + dst x (1 - src) per channel, in linear light.
    const glm::dvec3 src{decode(128 / 255.0), decode(64 / 255.0), 0.0};
    // Red: 128 decodes to 0.216, and 0.216 + 0.6 x 0.784 = 0.686. Blue has no source, so the
    // background's 0.4 comes through unchanged.
    const glm::dvec3 want = src + background * (glm::dvec3(1.0) - src);
    gpu::testing::expect_near(gpu::testing::pixel_at(*image, 32, 32),
                              {gpu::testing::srgb8(want.r), gpu::testing::srgb8(want.g), gpu::testing::srgb8(want.b)});

    gpu::PipelineKey key;
    key.blend = gpu::BlendMode::Custom;
    // The last two factors are for alpha: none of the source and all of the target, so the corona
    // leaves the target's alpha alone.
    key.factors = {gpu::BlendFactor::One, gpu::BlendFactor::OneMinusSrcColor, gpu::BlendFactor::Zero,
                   gpu::BlendFactor::One};
    // Without the depth test the nearer quad cannot hide the corona, and without depth writes the
    // corona cannot hide what is drawn after it.
    key.depth_test = false;
    key.depth_write = false;
    key.cull = gpu::CullMode::None;
    // The material the renderer drew: the one that binds the corona's texture.
    std::vector<gpu::PipelineKey> drawn_with;
    app.world().resource<core::Assets<gpu::Material>>().for_each([&](auto, const gpu::Material& lowered) {
        // Other materials may have no values, or something other than an image first; both give a
        // null pointer here and are passed over.
        const auto* image =
            lowered.values.empty() ? nullptr : std::get_if<core::Handle<gpu::Image>>(&lowered.values[0]);
        if (image && *image == material.texture)
            drawn_with.push_back(lowered.key);
    });
    EXPECT_EQ(drawn_with, std::vector<gpu::PipelineKey>{key});
}

} // namespace
} // namespace render::corona

// A synthetic level's terrain, loaded by the map change and drawn by the
// renderer: the upper layer adds over the opaque base at equal depth, each
// weighted by its visible share.
#include <gmock/gmock.h>

#include "app_pixels.hpp"
#include "gpu_support.hpp"
#include "reference.hpp"
#include "support/devices.hpp"

#include <glm/gtc/quaternion.hpp>

#include "base/event_log.hpp"
#include "pkg_assets_testing/asset_builders.hpp"
#include "pkg_assets_testing/level_fixture.hpp"
#include "render/baked.hpp"
#include "render/gpu/plugin.hpp"
#include "world/map.hpp"

namespace render::gpu::testing {
namespace {

namespace ref = render::testing_reference;
using pkg_assets::testing::ByteVec;
using pkg_assets::testing::ByteWriter;
using pkg_assets::testing::LevelBuilder;
using pkg_assets::testing::PropertyWriter;

constexpr std::uint8_t TEXEL = 200;  // stored red of the base, green of the upper layer (texels are B, G, R, A)
constexpr std::uint8_t ALPHA = 128;  // the upper layer's alpha map
constexpr std::uint8_t STORED = 128; // the terrain's stored light, every vertex

std::int32_t texture(LevelBuilder& level, const char* name, std::array<std::uint8_t, 4> texel, std::uint32_t side)
{
    auto props = level.properties();
    props.add_byte("Format", 5);
    ByteVec pixels;
    for (std::uint32_t i = 0; i < side * side; ++i)
        pixels.insert(pixels.end(), texel.begin(), texel.end());
    return level.object("Texture", name,
                        pkg_assets::testing::concat({props.bytes(), pkg_assets::testing::mip_list({{pixels, side, side}})}));
}

PropertyWriter layer(LevelBuilder& level, std::int32_t texture, std::int32_t alpha)
{
    PropertyWriter element = level.properties();
    element.add_object("Texture", texture).add_object("AlphaMap", alpha);
    return element;
}

// A flat 3 x 3 terrain centred on served (-32, -32, 0).
void two_layer_terrain(LevelBuilder& level)
{
    auto heights = level.properties();
    heights.add_byte("Format", 10);
    ByteWriter samples;
    for (int i = 0; i < 9; ++i)
        samples.u16(32768);
    const std::int32_t map = level.object(
        "Texture", "Heights",
        pkg_assets::testing::concat({heights.bytes(), pkg_assets::testing::mip_list({{samples.take(), 3, 3}})}));
    const std::int32_t base = texture(level, "Base", {0, 0, TEXEL, 255}, 4);
    const std::int32_t upper = texture(level, "Upper", {0, TEXEL, 0, 255}, 4);
    const std::int32_t alpha = texture(level, "UpperAlpha", {0, 0, 0, ALPHA}, 1);
    auto props = level.properties();
    props.add_object("TerrainMap", map);
    props.add_struct_props("Layers", "TerrainLayer", layer(level, base, 0), 0, 0);
    props.add_struct_props("Layers", "TerrainLayer", layer(level, upper, alpha), 0, 1);
    ByteWriter colours;
    colours.compact(9);
    for (int i = 0; i < 9; ++i)
        colours.u8(STORED).u8(STORED).u8(STORED).u8(255);
    level.actor("TerrainInfo", "TerrainInfo0", props, colours.take());
    level.level();
}

// Without the baked-light material the layers draw unlit; with it they take
// their stored light through it and the black lightmap, to the same pixels
// while no light reaches them.
class MapTerrainDraw : public ::testing::TestWithParam<bool> {};

TEST_P(MapTerrainDraw, TheUpperLayerAddsOverTheBaseAtEqualDepth)
{
    const pkg_assets::testing::LevelInstall install(two_layer_terrain);
    core::App app;
    app.add_plugins(GpuPlugin{std::nullopt});
    const bool baked = GetParam();
    if (baked)
        app.add_plugins(render::baked::BakedPlugin{});
    Renderer* r = renderer(app.world());
    if (!r)
        HAVENRUN_SKIP_WITHOUT_DEVICE("no Vulkan device");
    const TargetId target = *r->create_offscreen_target(64, 64);
    spawn_top_down_camera(app.world(), target, {-0.64f, 0.0f, 0.64f}); // above the terrain's centre
    havenrun::EventCapture events;
    app.insert_resource(world::map::MapRequest{install.dir.path(), "Test"});
    app.add_plugins(world::map::MapPlugin{});
    app.update(); // the map change
    ASSERT_THAT(events.fields_of("terrain_loaded"),
                ::testing::ElementsAre(::testing::AllOf(
                    ::testing::StartsWith("terrain=0 heightmap=3x3 visible_triangles=8 layers=2 "
                                          "layers_drawn=2 layer_triangles=16 "),
                    ::testing::HasSubstr(baked ? " lit_by_stored_light=true " : " lit_by_stored_light=false "))));

    const std::optional<CapturedImage> image = read_frame(app, *r, target);
    ASSERT_TRUE(image);
    // Unlit: the texture times the stored light, weighted by each layer's share.
    const double light = ref::to_linear(STORED / 255.0) * 4.594794;
    const double texel = ref::to_linear(TEXEL / 255.0);
    const double upper = ALPHA / 255.0;
    const int red = ref::stored8(texel * light * (1.0 - upper));
    const int green = ref::stored8(texel * light * upper);
    for (const auto& [x, y] : {std::pair{32u, 32u}, {8u, 8u}, {56u, 56u}})
        expect_near(pixel_at(*image, x, y), {red, green, 0}, 1);
}

INSTANTIATE_TEST_SUITE_P(StoredLight, MapTerrainDraw, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "BakedLight" : "Unlit"; });

} // namespace
} // namespace render::gpu::testing

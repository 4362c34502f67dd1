// A synthetic level's BSP floor, loaded by the map change and drawn by the
// renderer: its baked light page lights the floor texture by the agreed factor.
#include <gmock/gmock.h>

#include "app_pixels.hpp"
#include "gpu_support.hpp"
#include "reference.hpp"
#include "support/devices.hpp"

#include <glm/gtc/quaternion.hpp>

#include "base/event_log.hpp"
#include "pkg_assets_testing/asset_builders.hpp"
#include "pkg_assets_testing/bsp_builder.hpp"
#include "pkg_assets_testing/level_fixture.hpp"
#include "render/gpu/plugin.hpp"
#include "world/map.hpp"

namespace render::gpu::testing {
namespace {

namespace ref = render::testing_reference;
using pkg_assets::testing::ByteVec;
using pkg_assets::testing::LevelBuilder;

// Both images are one flat value throughout, so neither filtering nor texture coordinates can
// shift the expected colour.
constexpr std::uint8_t WALL = 200;  // stored texel of the floor texture
constexpr std::uint8_t LIGHT = 100; // stored texel of the light page

// A 64 x 64 floor square at served height 0 on a constant 2 x 2 light page.
void lit_floor(LevelBuilder& level)
{
    auto props = level.properties();
    props.add_byte("Format", 5);
    ByteVec texture = props.bytes();
    // One 4 x 4 mip at four bytes a texel makes 64 bytes. Every byte is WALL, so the channel order
    // cannot affect the result.
    const ByteVec mips = pkg_assets::testing::mip_list({{ByteVec(4 * 4 * 4, WALL), 4, 4}});
    texture.insert(texture.end(), mips.begin(), mips.end());
    const std::int32_t wall = level.object("Texture", "Wall", texture);

    pkg_assets::testing::ModelSpec model;
    model.vectors = {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}};
    model.points = {{0, 0, 0}, {64, 0, 0}, {64, 64, 0}, {0, 64, 0}};
    model.surfaces = {pkg_assets::testing::SurfaceSpec{wall, 0, 0, 0, 1, 2, 0, 0}};
    // The pool runs against the order of points, so the polygon winds 3, 2, 1, 0; the node takes
    // all four entries.
    model.vertex_pool = {3, 2, 1, 0};
    pkg_assets::testing::NodeSpec node;
    node.vertex_count = 4;
    node.section = 0;
    model.nodes = {node};
    pkg_assets::testing::LightingSpec lighting;
    pkg_assets::testing::SectionSpec section;
    section.lightmap_texture = 0;
    // Of the ten numbers, the sixth and seventh alone change, walking round the unit square in the
    // order of points.
    section.vertices = {{0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
                        {0, 0, 0, 0, 0, 1, 0, 0, 0, 0},
                        {0, 0, 0, 0, 0, 1, 1, 0, 0, 0},
                        {0, 0, 0, 0, 0, 0, 1, 0, 0, 0}};
    lighting.sections = {section};
    pkg_assets::testing::LightmapTextureSpec page;
    page.stamp = page.data_stamp = 1;
    page.width = page.height = 2;
    // The 2 x 2 page takes 16 bytes and its 1 x 1 mip 4, both filled with LIGHT, so the choice of
    // mip level makes no difference.
    page.mips = {ByteVec(2 * 2 * 4, LIGHT), ByteVec(4, LIGHT)};
    lighting.textures = {page};
    model.lighting = lighting;
    level.level(level.object("Model", "Model0", pkg_assets::testing::model_data(level.writer(), model)));
}

TEST(MapBspDraw, TheLightPageLightsTheFloorByTheAgreedFactor)
{
    const pkg_assets::testing::LevelInstall install(lit_floor);
    core::App app;
    app.add_plugins(GpuPlugin{std::nullopt});
    Renderer* r = renderer(app.world());
    if (!r)
        HAVENRUN_SKIP_WITHOUT_DEVICE("no Vulkan device");
    const TargetId target = *r->create_offscreen_target(64, 64);
    // At 0.02 engine units per served unit the floor is 1.28 wide, so its centre is 0.64 along
    // each axis, with z negative.
    spawn_top_down_camera(app.world(), target, {0.64f, 0.0f, -0.64f}); // above the floor's centre
    // The capture has to exist before the update, or bsp_loaded would be logged with nothing
    // recording it.
    havenrun::EventCapture events;
    app.insert_resource(world::map::MapRequest{install.dir.path(), "Test"});
    app.add_plugins(world::map::MapPlugin{});
    app.update(); // the map change
    // Checking for one polygon first separates a failed load from a wrong colour in the pixel
    // checks.
    ASSERT_THAT(events.fields_of("bsp_loaded"), ::testing::ElementsAre(::testing::StartsWith("polygons=1 ")));

    const std::optional<CapturedImage> image = read_frame(app, *r, target);
    ASSERT_TRUE(image);
    const double want = ref::lit_lightmap(ref::to_linear(WALL / 255.0), LIGHT, 4586.0443);
    const int stored = ref::stored8(want);
    // The centre and two opposite corners must agree, which a light page covering just part of the
    // floor would fail.
    for (const auto& [x, y] : {std::pair{32u, 32u}, {8u, 8u}, {56u, 56u}})
        expect_near(pixel_at(*image, x, y), {stored, stored, stored}, 1);
}

} // namespace
} // namespace render::gpu::testing

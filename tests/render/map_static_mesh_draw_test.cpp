// A synthetic level's static mesh with stored vertex light, loaded by the map
// change and drawn by the renderer: stored light above 1 brightens the texture
// instead of being clipped at white.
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
using pkg_assets::testing::PropertyWriter;

// Stands below LIGHT's effect on purpose: the lit result is about 145, far enough from both 124
// and 255 to tell brightening from clipping at either end.
constexpr std::uint8_t TEXEL = 124; // stored texel of the mesh's texture
constexpr std::uint8_t LIGHT = 150; // stored vertex light: 1.40 in linear light after the factor 2^2.2

// A 64 x 64 square at served height 0 in two sections, lit by its instance's colours.
void lit_square(LevelBuilder& level)
{
    PropertyWriter texture(level.writer());
    texture.add_byte("Format", 5);
    // All 64 bytes of the 4 x 4 mip are TEXEL, so the sampled colour does not depend on the UVs,
    // the filter or the channel order.
    const std::int32_t wall = level.object(
        "Texture", "Wall",
        pkg_assets::testing::concat({texture.bytes(), pkg_assets::testing::mip_list({{ByteVec(4 * 4 * 4, TEXEL), 4, 4}})}));
    PropertyWriter mesh_props(level.writer());
    PropertyWriter material(level.writer());
    material.add_object("Material", wall);
    // One entry per section, both naming the same wall, so the two triangles have to come out in
    // one colour.
    mesh_props.add_struct_array("Materials", {material, material});
    pkg_assets::testing::StaticMeshSpec mesh;
    mesh.box = {0, 0, 0, 64, 64, 0};
    // The sections start at index 0 and index 3 with one triangle each, so the stored colours must
    // reach both of them.
    mesh.sections = {{0, 1}, {3, 1}};
    mesh.vertices = {{0, 0, 0, 0, 0, 1}, {64, 0, 0, 0, 0, 1}, {64, 64, 0, 0, 0, 1}, {0, 64, 0, 0, 0, 1}};
    mesh.uv_streams = {{{0, 0}, {1, 0}, {1, 1}, {0, 1}}};
    mesh.indices = {0, 2, 1, 0, 3, 2};
    mesh.collision_part = false;
    // static_mesh_body is given the size of the properties in front of it, so they must be
    // complete here; a property added after this would not be counted.
    const ByteVec head = mesh_props.bytes();
    const std::int32_t square = level.object(
        "StaticMesh", "Square", pkg_assets::testing::concat({head, pkg_assets::testing::static_mesh_body(mesh, head.size(), 0)}));
    // Four equal colours, one for each mesh vertex, so interpolation across a triangle leaves the
    // light constant.
    const std::int32_t light = level.object(
        "StaticMeshInstance", "SquareLight",
        pkg_assets::testing::instance_colours_data(level.writer(),
                                                   std::vector<std::array<std::uint8_t, 4>>(4, {LIGHT, LIGHT, LIGHT, 255})));
    auto actor = level.properties();
    actor.add_object("StaticMesh", square).add_object("StaticMeshInstance", light);
    level.actor("StaticMeshActor", "LitSquare", actor);
    level.level();
}

TEST(MapStaticMeshDraw, StoredLightAboveOneBrightensTheTexture)
{
    // Declared before the app, so it is destroyed after it and the level's directory is there
    // while the map loads.
    const pkg_assets::testing::LevelInstall install(lit_square);
    core::App app;
    app.add_plugins(GpuPlugin{std::nullopt});
    Renderer* r = renderer(app.world());
    if (!r)
        HAVENRUN_SKIP_WITHOUT_DEVICE("no Vulkan device");
    const TargetId target = *r->create_offscreen_target(64, 64);
    Camera camera;
    camera.target.image = target;
    // Blue clear: a pixel the mesh missed would read blue instead of the expected grey.
    camera.clear = ClearColorConfig::custom({0, 0, 1, 1});
    camera.projection = Orthographic{1.0f, 0.0f, 100.0f};
    // Above the square's centre (engine (0.64, 0, -0.64)), looking down.
    core::Transform view = core::Transform::from_translation({0.64f, 5.0f, -0.64f});
    view.rotation = glm::angleAxis(-glm::half_pi<float>(), glm::vec3(1, 0, 0));
    app.world().spawn(camera, view);
    // The capture has to start before the update that loads the map, or the mesh_lighting line
    // would be missed.
    havenrun::EventCapture events;
    app.insert_resource(world::map::MapRequest{install.dir.path(), "Test"});
    app.add_plugins(world::map::MapPlugin{});
    app.update(); // the map change
    // Exactly one line with one baked actor; without this check a mesh left unlit would show up
    // only as a wrong colour below.
    ASSERT_THAT(events.fields_of("mesh_lighting"), ::testing::ElementsAre(::testing::StartsWith("actors_baked=1 ")));

    const std::optional<CapturedImage> image = read_frame(app, *r, target);
    ASSERT_TRUE(image);
    const double light = ref::to_linear(LIGHT / 255.0) * 4.594794;
    ASSERT_GT(light, 1.0);
    // The texel is about 0.20 in linear light; times 1.40 that is 0.28, stored as about 145. Light
    // clipped at 1 would give back 124.
    const int stored = ref::stored8(ref::to_linear(TEXEL / 255.0) * light);
    // The centre lies on the diagonal both triangles share; with rows counted from the top, (22,
    // 22) falls in the first section and (42, 42) in the second.
    for (const auto& [x, y] : {std::pair{32u, 32u}, {22u, 22u}, {42u, 42u}})
        expect_near(pixel_at(*image, x, y), {stored, stored, stored}, 1);
}

} // namespace
} // namespace render::gpu::testing

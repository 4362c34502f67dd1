// Served-game materials translated by the level loader and drawn on a quad by
// the real plugins: a glowing shader, a detail texture and an environment map.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>

#include "app_pixels.hpp"
#include "render/env_map.hpp"
#include "render/glow.hpp"
#include "render/srgb.hpp"
#include "support/devices.hpp"
#include "world/map/load.hpp"
#include "world/map/translator.hpp"
#include "world/map_material_fixture.hpp"

namespace world::map {
namespace {

using pkg_assets::testing::PropertyWriter;
using testing::MaterialInstall;
using testing::ref_of;
using testing::rgba_texture;

// A test adds its objects to an install, opens it, translates one material and compares the centre
// pixel of a quad with a value worked out by hand.
class MapMaterialDraw : public render::gpu::testing::AppPixelTest {
protected:
    void SetUp() override { start({0, 0, 1, 1}, render::glow::GlowPlugin{}, render::env_map::EnvMapPlugin{}); }

    // The translator keeps raw pointers to the install's set and to asset stores inside the world,
    // so both must outlive it. Taking the install by non-const reference stops a temporary from
    // being passed.
    MaterialTranslator translator_of(MaterialInstall& install)
    {
        core::World& world = app.world();
        MaterialTranslator translator;
        translator.textures.set = &install.set;
        translator.textures.images = &world.resource_mut<core::Assets<render::gpu::Image>>();
        translator.standards = &world.resource_mut<core::Assets<render::gpu::StandardMaterial>>();
        translator.envs = &world.resource_mut<core::Assets<render::env_map::EnvMaterial>>();
        return translator;
    }

    // Works for any material type with a MeshMaterial3d component: draw passes a standard
    // material, the environment map test an EnvMaterial. The first frame's picture is dropped and
    // the pixel comes from the second.
    template <class M>
    render::gpu::testing::Pixel draw_quad(const core::Handle<M>& material)
    {
        auto& meshes = app.world().resource_mut<core::Assets<render::gpu::Mesh>>();
        app.world().spawn(
            core::Transform{},
            render::gpu::Mesh3d{meshes.add(render::gpu::Mesh{render::gpu::testing::quad(-1, -1, 1, 1, 0)})},
            render::gpu::MeshMaterial3d<M>{material});
        frame();
        return render::gpu::testing::pixel_at(frame(), 32, 32);
    }

    // Translates `material`, hands the glow records over and draws the unlit
    // copy on a quad covering the target; the second frame shows the glow material.
    render::gpu::testing::Pixel draw(MaterialInstall& install, std::int32_t material)
    {
        MaterialTranslator translator = translator_of(install);
        const TranslatedMaterial translated = translate_material(translator, install.owner(), ref_of(material), false);
        EXPECT_TRUE(translated.material);
        // The EXPECT above records the failure but does not return, and an ASSERT cannot be used
        // in a function that returns a value. Leaving here avoids dereferencing an empty material.
        if (!translated.material)
            return {};
        const StandardHandle unlit = unlit_copy(translator, *translated.material);
        // The glow records are built after unlit_copy has run on the same translator, so they can
        // cover the unlit handle that is really drawn.
        app.world().insert_resource(build_map_glow(translator));
        const render::gpu::testing::Pixel pixel = draw_quad(unlit);
        // Read after the frames, since the count comes from drawing. Exactly one swap shows that
        // the pixel came from the glow material and not from the plain unlit one.
        EXPECT_EQ(app.world().resource<render::glow::MapGlow>().meshes_swapped, 1u);
        return pixel;
    }
};

// Scales a stored value to a byte without any transfer curve, so 0.5 gives 127.5 and rounds to
// 128. It does not clamp; a caller whose product may pass 1 has to do so first.
int byte_of(float stored)
{
    return static_cast<int>(std::lround(stored * 255.0f));
}

TEST_F(MapMaterialDraw, AGlowingShaderMixesItsGlowByTheMask)
{
    MaterialInstall install;
    const std::int32_t grey = rgba_texture(install.writer, "Grey", 4, 255, 1, {}, {128, 128, 128});
    // The colour triple is in blue, green, red order: {0, 0, 255} is the red that the expected
    // pixel shows in its first channel.
    const std::int32_t red = rgba_texture(install.writer, "Red", 4, 255, 1, {}, {0, 0, 255});
    // The mask's colour is black and its alpha 64, so reading the mask from a colour channel would
    // show no glow at all.
    const std::int32_t mask = rgba_texture(install.writer, "Mask", 4, 64, 1, {}, {0, 0, 0});
    const std::int32_t shader = install.graph.add("Shader", "Lamp", [&](PropertyWriter& p) {
        p.add_object("Diffuse", grey).add_object("SelfIllumination", red).add_object("SelfIlluminationMask", mask);
    });
    install.open(false);
    // The lit layer (stored grey) with the red glow over it by the mask's alpha.
    const float a = 64.0f / 255.0f, lit = 128.0f / 255.0f;
    // The mix is done on stored values: red is 0.749 * 128 + 64, about 160, and green and blue are
    // 0.749 * 128, about 96.
    render::gpu::testing::expect_near(draw(install, shader),
                                      {byte_of((1 - a) * lit + a), byte_of((1 - a) * lit), byte_of((1 - a) * lit)});
}

TEST_F(MapMaterialDraw, ADetailTextureDoublesTheProductOfStoredValues)
{
    MaterialInstall install;
    const std::int32_t detail = rgba_texture(install.writer, "Grain", 4, 255, 1, {}, {192, 192, 192});
    // The detail texture is added first because this one stores its index. Green differs from red
    // and blue, so a product taken from the wrong channel shows.
    const std::int32_t base = rgba_texture(install.writer, "Plaster", 4, 255, 1, {}, {128, 64, 128}, 0,
                                           [&](PropertyWriter& p) {
                                               p.add_object("Detail", detail).add_float("DetailScale", 4.0f);
                                           });
    install.open(false);
    // Red comes to 128 * 192 * 2 / 255 = 192.75, so 193, and green to 96.4, so 96. With flat
    // textures the detail scale has no effect on either.
    const int r = byte_of(std::min(1.0f, 128.0f / 255.0f * 192.0f / 255.0f * 2.0f));
    const int g = byte_of(64.0f / 255.0f * 192.0f / 255.0f * 2.0f);
    render::gpu::testing::expect_near(draw(install, base), {r, g, r});
}

TEST_F(MapMaterialDraw, AnEnvironmentMapMixesTheReflectionByTheMask)
{
    MaterialInstall install;
    const std::int32_t base = rgba_texture(install.writer, "Chrome", 4, 255, 1, {}, {200, 200, 200});
    const std::int32_t mask = rgba_texture(install.writer, "Streaks", 4, 64, 1, {}, {0, 0, 0});
    std::vector<std::int32_t> faces;
    // Six identical red faces make the reflection red whatever direction is looked up, so the test
    // does not depend on the cube's orientation.
    for (int i = 0; i < 6; ++i)
        faces.push_back(rgba_texture(install.writer, fmt::format("Face{}", i), 4, 255, 1, {}, {0, 0, 255}));
    const std::int32_t cube = install.graph.add("Cubemap", "Room", [&](PropertyWriter& p) {
        // The third argument is the array index: the property Faces is written once per face under
        // the same name.
        for (std::size_t i = 0; i < faces.size(); ++i)
            p.add_object("Faces", faces[i], static_cast<std::uint32_t>(i));
    });
    const std::int32_t env = install.graph.wrap("TexEnvMap", "RoomEnv", cube);
    const std::int32_t shiny = install.graph.add("Combiner", "Shiny", [&](PropertyWriter& p) {
        p.add_object("Material1", env).add_object("Material2", base).add_object("Mask", mask).add_byte("CombineOperation", 5);
    });
    install.open(false);
    MaterialTranslator translator = translator_of(install);
    const TranslatedMaterial translated = translate_material(translator, install.owner(), ref_of(shiny), false);
    ASSERT_TRUE(translated.material);
    // The translated handle serves as a key here; the entry found under it holds the environment
    // material to draw. A missing entry makes at() throw, which fails the test.
    const DrawnEntry& drawn = translator.drawn_as.at(material_key(*translated.material));
    // The kind is asserted before drawn.env is used, as the entry could otherwise stand for
    // another sort of material.
    ASSERT_EQ(drawn.kind, DrawnAs::env);
    // The base colour where the mask is opaque, the reflection where it is clear, mixed in linear light.
    const float a = 64.0f / 255.0f, chrome = render::srgb_to_linear(200.0f / 255.0f);
    // In linear light chrome is about 0.578, so green is 0.578 * 0.251 = 0.145, stored as 106.
    // Mixing stored values would give about 50, so the check tells the two apart.
    render::gpu::testing::expect_near(draw_quad(drawn.env), {render::gpu::testing::srgb8(chrome * a + (1 - a)),
                                                             render::gpu::testing::srgb8(chrome * a),
                                                             render::gpu::testing::srgb8(chrome * a)});
}

} // namespace
} // namespace world::map

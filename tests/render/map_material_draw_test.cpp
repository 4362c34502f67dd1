// Served-game materials translated by the level loader and drawn on a quad by
// the real plugins: a glowing shader and a detail texture.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>

#include "app_pixels.hpp"
#include "render/glow.hpp"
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

class MapMaterialDraw : public render::gpu::testing::AppPixelTest {
protected:
    void SetUp() override { start({0, 0, 1, 1}, render::glow::GlowPlugin{}); }

    // Translates `material`, hands the glow records over and draws the unlit
    // copy on a quad covering the target; the second frame shows the glow material.
    render::gpu::testing::Pixel draw(MaterialInstall& install, std::int32_t material)
    {
        core::World& world = app.world();
        MaterialTranslator translator;
        translator.textures.set = &install.set;
        translator.textures.images = &world.resource_mut<core::Assets<render::gpu::Image>>();
        translator.standards = &world.resource_mut<core::Assets<render::gpu::StandardMaterial>>();
        const TranslatedMaterial translated = translate_material(translator, install.owner(), ref_of(material), false);
        EXPECT_TRUE(translated.material);
        if (!translated.material)
            return {};
        const StandardHandle unlit = unlit_copy(translator, *translated.material);
        world.insert_resource(build_map_glow(translator));
        auto& meshes = world.resource_mut<core::Assets<render::gpu::Mesh>>();
        world.spawn(core::Transform{},
                    render::gpu::Mesh3d{meshes.add(render::gpu::Mesh{render::gpu::testing::quad(-1, -1, 1, 1, 0)})},
                    render::gpu::MeshMaterial3d<render::gpu::StandardMaterial>{unlit});
        frame();
        const auto image = frame();
        EXPECT_EQ(world.resource<render::glow::MapGlow>().meshes_swapped, 1u);
        return render::gpu::testing::pixel_at(image, 32, 32);
    }
};

int byte_of(float stored)
{
    return static_cast<int>(std::lround(stored * 255.0f));
}

TEST_F(MapMaterialDraw, AGlowingShaderMixesItsGlowByTheMask)
{
    MaterialInstall install;
    const std::int32_t grey = rgba_texture(install.writer, "Grey", 4, 255, 1, {}, {128, 128, 128});
    const std::int32_t red = rgba_texture(install.writer, "Red", 4, 255, 1, {}, {0, 0, 255});
    const std::int32_t mask = rgba_texture(install.writer, "Mask", 4, 64, 1, {}, {0, 0, 0});
    const std::int32_t shader = install.graph.add("Shader", "Lamp", [&](PropertyWriter& p) {
        p.add_object("Diffuse", grey).add_object("SelfIllumination", red).add_object("SelfIlluminationMask", mask);
    });
    install.open(false);
    // The lit layer (stored grey) with the red glow over it by the mask's alpha.
    const float a = 64.0f / 255.0f, lit = 128.0f / 255.0f;
    render::gpu::testing::expect_near(draw(install, shader),
                                      {byte_of((1 - a) * lit + a), byte_of((1 - a) * lit), byte_of((1 - a) * lit)});
}

TEST_F(MapMaterialDraw, ADetailTextureDoublesTheProductOfStoredValues)
{
    MaterialInstall install;
    const std::int32_t detail = rgba_texture(install.writer, "Grain", 4, 255, 1, {}, {192, 192, 192});
    const std::int32_t base = rgba_texture(install.writer, "Plaster", 4, 255, 1, {}, {128, 64, 128}, 0,
                                           [&](PropertyWriter& p) {
                                               p.add_object("Detail", detail).add_float("DetailScale", 4.0f);
                                           });
    install.open(false);
    const int r = byte_of(std::min(1.0f, 128.0f / 255.0f * 192.0f / 255.0f * 2.0f));
    const int g = byte_of(64.0f / 255.0f * 192.0f / 255.0f * 2.0f);
    render::gpu::testing::expect_near(draw(install, base), {r, g, r});
}

} // namespace
} // namespace world::map

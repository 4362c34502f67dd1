// A fluid surface drawn by the real plugins on an offscreen target, and hidden
// by the update while the eye is below its no-render height.
#include <gtest/gtest.h>

#include "../particles/particle_pixels.hpp"
#include "render/fluid/fluid.hpp"

namespace render::gpu::testing {
namespace {

// A 4 x 4 grid of vertices two engine units across, facing the camera at z = 0.
MeshData surface()
{
    MeshData mesh;
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) {
            mesh.positions.emplace_back(-1.0f + float(x) * 2.0f / 3.0f, -1.0f + float(y) * 2.0f / 3.0f, 0.0f);
            mesh.uv0.emplace_back(float(x) / 3.0f, float(y) / 3.0f);
        }
    for (std::uint32_t y = 0; y < 3; ++y)
        for (std::uint32_t x = 0; x < 3; ++x) {
            const std::uint32_t i = x + 4 * y;
            mesh.indices.insert(mesh.indices.end(), {i, i + 1, i + 5, i, i + 5, i + 4});
        }
    return mesh;
}

TEST(FluidDraw, TheSurfaceShowsAndHidesBelowItsNoRenderHeight)
{
    ParticlePixels f;
    if (!f.start(render::fluid::FluidPlugin{}))
        HAVENRUN_SKIP_WITHOUT_DEVICE("no Vulkan device");
    render::fluid::FluidRecord record;
    record.object_name = "Pond";
    record.size_x = record.size_y = 4;
    record.use_no_render_z = true;
    record.no_render_z = -100.0f; // served height; the eye stands at 0
    Mesh mesh;
    mesh.data = surface();
    auto& meshes = f.app.world().resource_mut<core::Assets<Mesh>>();
    const core::Handle<Mesh> handle = meshes.add(mesh);
    StandardMaterial material;
    material.base_color = glm::vec4(0.2f, 0.4f, 0.8f, 1.0f);
    material.unlit = true;
    material.cull = CullMode::None;
    const auto look = f.app.world().resource_mut<core::Assets<StandardMaterial>>().add(material);
    const core::Entity pond = f.app.world().spawn(core::Transform{}, Mesh3d{handle},
                                                  MeshMaterial3d<StandardMaterial>{look},
                                                  render::fluid::build_fluid(record, handle, mesh));
    std::optional<Readback> done = f.draw();
    ASSERT_TRUE(done);
    const int r = srgb8(0.2f), g = srgb8(0.4f), b = srgb8(0.8f);
    expect_near(pixel_at(done->image, 32, 32), {r, g, b}, 2);
    expect_near(pixel_at(done->image, 4, 4), {0, 0, 0}, 1); // only the two units of surface
    EXPECT_GT(f.app.world().get<render::fluid::Fluid>(pond)->grid.steps, 0u) << "the warm-up ran";

    f.app.world().get_mut<render::fluid::Fluid>(pond)->record.no_render_z = 100.0f;
    done = f.draw();
    ASSERT_TRUE(done);
    expect_near(pixel_at(done->image, 32, 32), {0, 0, 0}, 1);
}

} // namespace
} // namespace render::gpu::testing

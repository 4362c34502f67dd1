// GpuPlugin in an application: cameras and mesh entities drawn into an
// offscreen target, asset edits reaching the GPU, hidden meshes.
#include "gpu_support.hpp"
#include "render/gpu/plugin.hpp"

#include <glm/gtc/matrix_transform.hpp>

namespace render::gpu::testing {
namespace {

class GpuPluginTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        app.add_plugins(GpuPlugin{std::nullopt});
        r = renderer(app.world());
        if (!r)
            GTEST_SKIP() << "no Vulkan device";
        target = *r->create_offscreen_target(64, 64);
        Camera camera;
        camera.target.image = target;
        camera.clear = ClearColorConfig::custom({0, 0, 1, 1});
        camera.projection = Orthographic{2.0f, 0.0f, 100.0f};
        app.world().spawn(camera, core::Transform::from_translation({0, 0, 5}));
    }

    core::Entity spawn_quad(glm::vec4 vertex_color, const UnlitMaterial& params)
    {
        auto& meshes = app.world().resource_mut<core::Assets<Mesh>>();
        auto& materials = app.world().resource_mut<core::Assets<Material>>();
        mesh = meshes.add(Mesh{quad(-1, -1, 1, 1, 0, vertex_color)});
        material = materials.add(unlit(app.world().resource<StandardMaterials>(), params));
        return app.world().spawn(core::Transform{}, Mesh3d{mesh}, MeshMaterial3d{material});
    }

    Pixel centre_after_frame()
    {
        const std::uint64_t ticket = r->request_readback(target);
        app.update();
        r->finish();
        std::optional<Readback> done = r->take_readback(ticket);
        EXPECT_TRUE(done);
        return done ? pixel_at(done->image, 32, 32) : Pixel{};
    }

    core::App app;
    Renderer* r = nullptr;
    TargetId target;
    core::Handle<Mesh> mesh;
    core::Handle<Material> material;
};

TEST_F(GpuPluginTest, DrawsMeshEntitiesThroughCameraEntities)
{
    spawn_quad({1, 1, 1, 1}, {.base_color = {1, 0, 0, 1}});
    const Pixel p = centre_after_frame();
    expect_near(p, {255, 0, 0});
}

TEST_F(GpuPluginTest, EditedAssetsReachTheGpuWhenMarkedModified)
{
    spawn_quad({1, 1, 1, 1}, {});
    expect_near(centre_after_frame(), {255, 255, 255});

    Mesh* m = app.world().resource_mut<core::Assets<Mesh>>().get_mut(mesh);
    m->data.colors.assign(4, {0, 1, 0, 1});
    expect_near(centre_after_frame(), {255, 255, 255}); // not marked: old copy drawn
    m->modified();
    expect_near(centre_after_frame(), {0, 255, 0});

    Material* mat = app.world().resource_mut<core::Assets<Material>>().get_mut(material);
    *mat = unlit(app.world().resource<StandardMaterials>(), {.base_color = {1, 0.5f, 1, 1}});
    mat->version = 1;
    expect_near(centre_after_frame(), {0, srgb8(0.5f), 0}); // green vertices times the new colour
}

TEST_F(GpuPluginTest, HiddenMeshesAndMovedCamerasShowTheBackground)
{
    const core::Entity e = spawn_quad({1, 1, 1, 1}, {});
    app.world().insert(e, Visibility{false});
    expect_near(centre_after_frame(), {0, 0, 255});
    app.world().insert(e, Visibility{true});
    app.world().get_mut<core::Transform>(e)->translation = {3, 0, 0}; // moved out of view
    expect_near(centre_after_frame(), {0, 0, 255});
}

} // namespace
} // namespace render::gpu::testing

// The weapon camera draws its parts over the main view after it, with a depth
// buffer of its own: a part farther away than a wall of the world still lies
// over the wall, and the world stays visible around the part.
#include "render/app_pixels.hpp"

#include "weapons/weapon/view_model.hpp"

#include <gtest/gtest.h>

namespace weapons::weapon {
namespace {

namespace gpu = render::gpu;
using gpu::testing::pixel_at;

class WeaponCameraPixels : public gpu::testing::AppPixelTest {
protected:
    core::Handle<gpu::StandardMaterial> flat(glm::vec4 colour)
    {
        gpu::StandardMaterial material;
        material.base_color = colour;
        material.unlit = true;
        material.fog = false;
        return app.world().resource_mut<core::Assets<gpu::StandardMaterial>>().add(material);
    }
    core::Handle<gpu::Mesh> mesh(gpu::MeshData data)
    {
        return app.world().resource_mut<core::Assets<gpu::Mesh>>().add(gpu::Mesh{std::move(data)});
    }
};

TEST_F(WeaponCameraPixels, APartCoversANearerWallAndTheWorldShowsAroundIt)
{
    start({0, 0, 1, 1});
    if (!r)
        return;
    core::World& world = app.world();
    // The wall stands 1 unit in front of the main camera (at z = 5).
    world.spawn(core::Transform{}, gpu::Mesh3d{mesh(gpu::testing::quad(-0.75f, -0.75f, 0.75f, 0.75f, 4.0f))},
                gpu::MeshMaterial3d<gpu::StandardMaterial>{flat({1, 0, 0, 1})});

    core::Commands commands(world);
    const core::Entity camera = spawn_weapon_camera(commands, core::Transform::from_translation({0, 0, 5}));
    // The part lies 2 units in front of the weapon camera, behind the wall.
    WeaponDef weapon;
    render::skinned::SkinnedPart part;
    part.mesh = mesh(gpu::testing::quad(-0.2f, -0.2f, 0.2f, 0.2f, -2.0f));
    part.material = flat({0, 1, 0, 1});
    weapon.mesh.parts.push_back(part);
    spawn_view_model(commands, weapon, camera);
    world.flush();
    world.get_mut<gpu::Camera>(camera)->target.image = target;
    ASSERT_EQ(weapon.entities.size(), 1u);
    *world.get_mut<gpu::Visibility>(weapon.entities[0]) = gpu::Visibility::Visible;

    const gpu::CapturedImage image = frame();
    ASSERT_EQ(image.width, 64u);
    gpu::testing::expect_near(pixel_at(image, 32, 32), {0, 255, 0}, 4);
    gpu::testing::expect_near(pixel_at(image, 32, 14), {255, 0, 0}, 4);
    gpu::testing::expect_near(pixel_at(image, 14, 32), {255, 0, 0}, 4);
    gpu::testing::expect_near(pixel_at(image, 2, 2), {0, 0, 255}, 4);
}

} // namespace
} // namespace weapons::weapon

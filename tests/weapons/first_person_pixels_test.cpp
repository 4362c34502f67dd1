// What the first-person presentation draws, read back from the GPU: the
// posed weapon over the world through the weapon camera, and the world seen
// through the scope's picture on a lens.
#include "render/app_pixels.hpp"

#include "engine/camera.hpp"
#include "view_model_fixture.hpp"
#include "weapons/scope.hpp"
#include "weapons/weapon/animate.hpp"
#include "weapons/weapon/input.hpp"
#include "weapons/weapon/view_model.hpp"

#include <gtest/gtest.h>

namespace weapons::weapon {
namespace {

namespace gpu = render::gpu;
using gpu::testing::pixel_at;
using namespace weapons::weapon::testing;

class FirstPersonPixels : public gpu::testing::AppPixelTest {
protected:
    core::Handle<gpu::StandardMaterial> flat(glm::vec4 colour)
    {
        gpu::StandardMaterial material;
        material.base_color = colour;
        material.unlit = true;
        material.fog = false;
        material.cull = gpu::CullMode::None;
        return materials().add(material);
    }
    core::Assets<gpu::StandardMaterial>& materials()
    {
        return app.world().resource_mut<core::Assets<gpu::StandardMaterial>>();
    }
    core::Handle<gpu::Mesh> mesh(gpu::MeshData data)
    {
        return app.world().resource_mut<core::Assets<gpu::Mesh>>().add(gpu::Mesh{std::move(data)});
    }
};

TEST_F(FirstPersonPixels, TheWeaponCameraDrawsThePosedWeaponOverTheWorld)
{
    start({0, 0, 1, 1});
    if (!r)
        return;
    core::World& world = app.world();
    world.spawn(core::Transform{}, gpu::Mesh3d{mesh(gpu::testing::quad(-1.0f, -1.0f, 1.0f, 1.0f, 4.0f))},
                gpu::MeshMaterial3d<gpu::StandardMaterial>{flat({1, 0, 0, 1})});
    world.insert(camera_entity, engine::camera::FlyCamera{});

    // The weapon's triangle spans 8 served units each way at draw scale 10
    // (0.8 engine units), 2 units in front of the weapon camera.
    WeaponDef weapon = synthetic_weapon(world.resource_mut<core::Assets<gpu::Mesh>>());
    weapon.mesh.mesh.scale = {10, 10, 10};
    weapon.mesh.parts[0].material = flat({0, 1, 0, 1});
    weapon.view_offset = {0.0f, 0.0f, -2.0f};
    core::Commands commands(world);
    const core::Entity camera = spawn_weapon_camera(commands, core::Transform{});
    spawn_view_model(commands, weapon, camera);
    world.flush();
    world.get_mut<gpu::Camera>(camera)->target.image = target;
    Weapons weapons = holding(std::move(weapon));
    input::play_weapon_anim(weapons, "Idle", 1.0f, true, 0.0f);
    world.insert_resource(std::move(weapons));
    app.add_systems(core::Update, animate::animate_weapon);

    frame();
    const gpu::CapturedImage image = frame();
    ASSERT_EQ(image.width, 64u);
    gpu::testing::expect_near(pixel_at(image, 32, 30), {0, 255, 0}, 4);
    gpu::testing::expect_near(pixel_at(image, 32, 4), {255, 0, 0}, 4);
    gpu::testing::expect_near(pixel_at(image, 4, 32), {255, 0, 0}, 4);
    EXPECT_EQ(*world.get<gpu::Visibility>(world.resource<Weapons>().weapons[0].entities[0]), gpu::Visibility::Visible);
    EXPECT_EQ(world.get<core::Transform>(camera)->translation, glm::vec3(0, 0, 5)) << "follows the main camera";
}

TEST_F(FirstPersonPixels, ALensShowsTheWorldThroughTheScopeAtTwelveDegrees)
{
    start({0, 0, 0, 1}, scope::ScopePlugin{});
    if (!r)
        return;
    core::World& world = app.world();
    // The main view looks along -Z from the origin: a blue box 0.5 wide 10
    // ahead (2.9 degrees each way) before a red wall.
    world.spawn(engine::camera::FlyCamera{}, core::Transform{});
    world.spawn(core::Transform{}, gpu::Mesh3d{mesh(gpu::testing::quad(-0.5f, -0.5f, 0.5f, 0.5f, -10.0f))},
                gpu::MeshMaterial3d<gpu::StandardMaterial>{flat({0, 0, 1, 1})});
    world.spawn(core::Transform{}, gpu::Mesh3d{mesh(gpu::testing::quad(-40.0f, -40.0f, 40.0f, 40.0f, -20.0f))},
                gpu::MeshMaterial3d<gpu::StandardMaterial>{flat({1, 0, 0, 1})});
    app.update(); // the scope is made after start-up
    const scope::ScopeView* view = world.get_resource<scope::ScopeView>();
    ASSERT_TRUE(view && view->render_target);
    // The lens fills the test camera's view, in front of everything it sees.
    world.spawn(core::Transform{}, gpu::Mesh3d{mesh(gpu::testing::quad(-1.0f, -1.0f, 1.0f, 1.0f, 4.0f))},
                gpu::MeshMaterial3d<gpu::StandardMaterial>{view->material});
    scope::ScopeRequest& request = world.resource_mut<scope::ScopeRequest>();
    request.active = true;
    request.fov = 12.0f;

    frame();
    const gpu::CapturedImage image = frame();
    ASSERT_EQ(image.width, 64u);
    // 2.86 of 6 degrees: the box covers about the middle half of the picture.
    gpu::testing::expect_near(pixel_at(image, 32, 32), {0, 0, 255}, 6);
    gpu::testing::expect_near(pixel_at(image, 20, 32), {0, 0, 255}, 6);
    gpu::testing::expect_near(pixel_at(image, 4, 32), {255, 0, 0}, 6);
    gpu::testing::expect_near(pixel_at(image, 32, 60), {255, 0, 0}, 6);
    for (const gpu::Visibility& visibility : core::Query<const gpu::Visibility&, core::With<scope::ScopeReticle>>(world))
        EXPECT_EQ(visibility, gpu::Visibility::Hidden);
}

} // namespace
} // namespace weapons::weapon

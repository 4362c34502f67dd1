// The torch's and the shot's light as the GPU draws it: a lit torch lights a
// wall and a box between them leaves its shadow there; a shot's muzzle light
// brightens a wall for 0.15 s.
#include "render/app_pixels.hpp"

#include "weapons/flashlight.hpp"
#include "weapons/muzzle_light.hpp"
#include "world/physics.hpp"

#include <gtest/gtest.h>

namespace weapons {
namespace {

namespace gpu = render::gpu;
using gpu::testing::pixel_at;

int brightness(gpu::testing::Pixel p)
{
    return (p.r + p.g + p.b) / 3;
}

class LightPixels : public gpu::testing::AppPixelTest {
protected:
    void SetUp() override
    {
        app.insert_resource(core::ManualClock{});
        start({0, 0, 0, 1});
        if (!r)
            return;
        app.init_resource<render::actor_light::DynamicLights>();
        app.world().resource_mut<gpu::AmbientLight>().brightness = 0.0f;
        gpu::StandardMaterial matte;
        matte.reflectance = 0.0f;
        matte.perceptual_roughness = 1.0f;
        matte.fog = false;
        material = app.world().resource_mut<core::Assets<gpu::StandardMaterial>>().add(matte);
        spawn_mesh(gpu::testing::quad(-1, -1, 1, 1, 0)); // the wall, facing the camera at z = 5
    }
    void spawn_mesh(gpu::MeshData data)
    {
        const auto mesh = app.world().resource_mut<core::Assets<gpu::Mesh>>().add(gpu::Mesh{std::move(data)});
        app.world().spawn(core::Transform{}, gpu::Mesh3d{mesh}, gpu::MeshMaterial3d<gpu::StandardMaterial>{material});
    }
    gpu::CapturedImage step()
    {
        app.world().resource_mut<core::ManualClock>().advance(std::chrono::milliseconds(20));
        return frame();
    }

    core::Handle<gpu::StandardMaterial> material;
};

TEST_F(LightPixels, TheTorchLightsTheWallAndABoxBetweenLeavesAShadow)
{
    if (!r)
        return;
    app.add_plugins(flashlight::FlashlightPlugin{});
    app.init_resource<world::physics::PhysicsWorld>();
    app.world().resource_mut<world::physics::PhysicsWorld>().add_static_box({0, 0, -0.5f}, {10, 10, 0.5f},
                                                                          glm::quat{1, 0, 0, 0}, 1);
    // Served -150 on x is engine z = 3; the beam runs along engine -z to the wall.
    flashlight::Flashlight torch;
    torch.weapon = "BHMod.Single";
    torch.on = true;
    torch.beam = flashlight::Beam{{-150, 0, 0}, {1, 0, 0}};
    app.world().spawn(torch);
    const gpu::CapturedImage bare = step(); // the rig is made
    EXPECT_EQ(brightness(pixel_at(bare, 32, 32)), 0) << "no light before the rig";
    const gpu::CapturedImage open = step();
    const int left_open = brightness(pixel_at(open, 14, 32));
    const int right_open = brightness(pixel_at(open, 49, 32));
    EXPECT_GT(brightness(pixel_at(open, 32, 32)), 60) << "the beam lights the wall";
    EXPECT_NEAR(left_open, right_open, 3) << "symmetric without the box";

    spawn_mesh(gpu::testing::box({0.25f, 0.0f, 1.5f}, {0.1f, 0.1f, 0.1f}));
    const gpu::CapturedImage shaded = step();
    const int left = brightness(pixel_at(shaded, 14, 32));
    const int right = brightness(pixel_at(shaded, 49, 32)); // x = 0.55: behind the box from the torch
    EXPECT_NEAR(left, left_open, 3) << "the open side keeps its light";
    EXPECT_LT(right, left - 20) << "the box's shadow";
}

TEST_F(LightPixels, AShotsMuzzleLightBrightensTheWallForAMoment)
{
    if (!r)
        return;
    app.add_plugins(muzzle_light::MuzzleLightPlugin{});
    muzzle_light::MuzzleLight light;
    light.weapon = "BHMod.Single";
    render::actor_light::LightProps props;
    props.light_type = 1;
    props.brightness = 200.0f;
    props.radius = 4.0f;
    props.saturation = 255;
    light.light = props;
    light.position = glm::vec3{0, 0, 1};
    const core::Entity shooter = app.world().spawn(std::move(light));
    step(); // the point light is made
    EXPECT_EQ(brightness(pixel_at(step(), 32, 32)), 0);
    app.world().get_mut<muzzle_light::MuzzleLight>(shooter)->time_left = muzzle_light::FLASH_SECONDS;
    int lit_frames = 0;
    for (int i = 0; i < 10; ++i)
        lit_frames += brightness(pixel_at(step(), 32, 32)) > 30 ? 1 : 0;
    EXPECT_EQ(lit_frames, 7) << "0.15 s at 50 frames a second";
    EXPECT_EQ(brightness(pixel_at(step(), 32, 32)), 0);
}

} // namespace
} // namespace weapons

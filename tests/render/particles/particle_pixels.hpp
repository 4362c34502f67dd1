#pragma once
// Pixel tests of particles, weather and fluids through the real plugins: an
// offscreen view 4 engine units high at engine (0, 0, 5) looking along -Z,
// marked as the main camera that sprites face and weather follows.
#include "../gpu_support.hpp"
#include "engine/camera.hpp"
#include "render/gpu/plugin.hpp"
#include "render/particles/blend_material.hpp"
#include "support/devices.hpp"

namespace render::gpu::testing {

struct ParticlePixels {
    core::App app;
    Renderer* r = nullptr;
    TargetId target{};

    // Adds the GPU plugin and then `plugins`; false without a device.
    template <class... Plugins>
    bool start(Plugins... plugins)
    {
        app.add_plugins(GpuPlugin{std::nullopt}, plugins...);
        r = renderer(app.world());
        if (!r)
            return false;
        target = *r->create_offscreen_target(64, 64);
        Camera camera;
        camera.target.image = target;
        camera.clear = ClearColorConfig::custom({0, 0, 0, 1});
        camera.projection = Orthographic{4.0f, 0.0f, 100.0f};
        app.world().spawn(camera, core::Transform::from_translation({0.0f, 0.0f, 5.0f}),
                          engine::camera::FlyCamera{});
        return true;
    }

    // One frame to simulate, then one drawn and read back.
    std::optional<Readback> draw()
    {
        app.update();
        const std::uint64_t ticket = r->request_readback(target);
        app.update();
        r->finish();
        return r->take_readback(ticket);
    }
};

// An additive (One, One) particle material over a plain 2 x 2 texture.
inline core::Handle<render::particles::BlendMaterial> additive_material(core::App& app,
                                                                        std::array<std::uint8_t, 3> texel)
{
    Image image;
    image.data.width = image.data.height = 2;
    for (int i = 0; i < 4; ++i)
        image.data.bytes.insert(image.data.bytes.end(), {texel[0], texel[1], texel[2], 255});
    render::particles::BlendMaterial blend;
    blend.texture = app.world().resource_mut<core::Assets<Image>>().add(std::move(image));
    blend.blend = 3;
    return app.world().resource_mut<core::Assets<render::particles::BlendMaterial>>().add(std::move(blend));
}

} // namespace render::gpu::testing

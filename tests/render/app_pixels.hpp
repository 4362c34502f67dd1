#pragma once
// Pixel tests through the real plugins: an App with the GPU plugin (no window),
// an orthographic camera at z = 5 showing [-1, 1] x [-1, 1] of an offscreen
// target, and one frame read back per call.
#include "gpu_support.hpp"
#include "render/gpu/plugin.hpp"

namespace render::gpu::testing {

// Runs one frame of `app` and reads `target` back; none (and a test failure) when nothing came back.
inline std::optional<CapturedImage> read_frame(core::App& app, Renderer& r, TargetId target)
{
    const std::uint64_t ticket = r.request_readback(target);
    app.update();
    r.finish();
    std::optional<Readback> done = r.take_readback(ticket);
    EXPECT_TRUE(done) << "no readback";
    if (!done)
        return std::nullopt;
    return std::move(done->image);
}

class AppPixelTest : public ::testing::Test {
protected:
    // Adds the GPU plugin and then `plugins`; skips without a device.
    template <class... Plugins>
    void start(glm::vec4 clear, Plugins... plugins)
    {
        app.add_plugins(GpuPlugin{std::nullopt}, plugins...);
        r = renderer(app.world());
        if (!r)
            HAVENRUN_SKIP_WITHOUT_DEVICE("no Vulkan device");
        target = *r->create_offscreen_target(64, 64);
        Camera camera;
        camera.target.image = target;
        camera.clear = ClearColorConfig::custom(clear);
        camera.projection = Orthographic{2.0f, 0.0f, 100.0f};
        camera_entity = app.world().spawn(camera, core::Transform::from_translation({0, 0, 5}));
    }

    CapturedImage frame()
    {
        std::optional<CapturedImage> image = read_frame(app, *r, target);
        return image ? std::move(*image) : CapturedImage{};
    }

    core::App app;
    Renderer* r = nullptr;
    TargetId target;
    core::Entity camera_entity;
};

} // namespace render::gpu::testing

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

// Pixel tests of what is drawn over a real window (UI nodes): an App with the
// GPU plugin on a window of the given size and a camera clearing it black.
class WindowPixelTest : public ::testing::Test {
protected:
    WindowPixelTest(std::uint32_t width, std::uint32_t height) : width_(width), height_(height) {}

    void SetUp() override
    {
        app.add_plugins(GpuPlugin{WindowDesc{.size = std::pair{width_, height_}, .resizable = false}, PresentMode::Fifo});
        r = renderer(app.world());
        if (!r || !r->window_target())
            HAVENRUN_SKIP_WITHOUT_DEVICE("no window or no Vulkan device");
        Camera camera;
        camera.clear = ClearColorConfig::custom({0, 0, 0, 1});
        app.world().spawn(camera);
    }

    core::Handle<Image> add(Image image) { return app.world().resource_mut<core::Assets<Image>>().add(std::move(image)); }

    CapturedImage frame()
    {
        std::optional<CapturedImage> image = read_frame(app, *r, r->window_target());
        return image ? std::move(*image) : CapturedImage{};
    }

    core::App app;
    Renderer* r = nullptr;

private:
    std::uint32_t width_, height_;
};

} // namespace render::gpu::testing

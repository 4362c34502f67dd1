// A frame drawn after a map load that failed: the world then holds a camera and
// no light at all, which the renderer's per-frame blocks must take as they are.
// Run under AddressSanitizer and UBSan by scripts/test.
#include <gtest/gtest.h>

#include "core/app.hpp"
#include "base/event_log.hpp"
#include "pkg_assets_testing/install_writer.hpp"
#include "render/gpu/components.hpp"
#include "render/gpu/plugin.hpp"
#include "render/gpu/renderer.hpp"
#include "support/devices.hpp"
#include "world/map.hpp"
#include "world/map_change.hpp"

namespace world::map_change {
namespace {

TEST(FailedLoadFrame, DrawsAnEmptyWorldAfterAFailedLoad)
{
    const pkg_assets::testing::TempDir install;
    havenrun::EventCapture events;
    core::App app;
    app.insert_resource(world::map::MapRequest{install.path(), "Missing"});
    app.add_plugins(render::gpu::GpuPlugin{std::nullopt}, world::map::MapPlugin{});
    render::gpu::Renderer* renderer = render::gpu::renderer(app.world());
    if (!renderer)
        HAVENRUN_SKIP_WITHOUT_DEVICE("no Vulkan device");
    const render::gpu::TargetId target = *renderer->create_offscreen_target(32, 32);
    render::gpu::Camera camera;
    camera.target.image = target;
    camera.clear = render::gpu::ClearColorConfig::custom({0.0f, 0.0f, 1.0f, 1.0f});
    app.world().spawn(camera, core::Transform::from_translation({0.0f, 0.0f, 5.0f}));

    const std::uint64_t ticket = renderer->request_readback(target);
    app.update();
    app.update();
    renderer->finish();

    ASSERT_EQ(events.count("map_load_failed"), 1u);
    const std::optional<render::gpu::Readback> done = renderer->take_readback(ticket);
    ASSERT_TRUE(done.has_value());
    ASSERT_EQ(done->image.rgba.size(), 32u * 32u * 4u);
    // The clear colour, and nothing drawn over it.
    EXPECT_EQ(done->image.rgba[2], 255);
    EXPECT_EQ(done->image.rgba[0], 0);
}

} // namespace
} // namespace world::map_change

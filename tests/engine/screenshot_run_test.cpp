// An automatic-screenshot run in a real window (Xvfb with lavapipe in tests):
// the application as start-up assembles it for
// `--frames 10 --screenshot 5 --window 320x240`, minus the level.
#include "engine/graphics.hpp"
#include "support/devices.hpp"
#include "engine/screenshot.hpp"
#include "base/event_log.hpp"
#include "render/gpu/plugin.hpp"
#include "screenshot_support.hpp"

#include <gtest/gtest.h>
#include <png.h>

namespace engine::screenshot {
namespace {

using namespace render::gpu;

TEST(AutoScreenshotRun, SavesTheWindowPictureAndEndsInTheSixthFlaggedFrame)
{
    const testing::WorkingFolder folder("shots_run");
    const auto events = havenrun::capture_events();
    core::App app;
    graphics::GraphicsSettings settings;
    settings.resolution = std::pair{320u, 240u};
    app.add_plugins(GpuPlugin{graphics::window_desc_for(settings), graphics::present_mode_for(settings)});
    if (!renderer(app.world()) || !app.world().contains_resource<RenderAdapter>())
        HAVENRUN_SKIP_WITHOUT_DEVICE("no window or no Vulkan device");
    app.insert_resource(settings);
    app.add_plugins(graphics::GraphicsPlugin{});
    app.insert_resource(world::map::MapRequest{"/install", "BH-Farm"});
    app.add_plugins(ScreenshotPlugin{});
    app.insert_resource(AutoScreenshot{{5}});

    // The main camera and one red quad in front of it.
    app.world().spawn(Camera{}, camera::FlyCamera{}, core::Transform::from_translation({0, 0, 3}));
    auto& meshes = app.world().resource_mut<core::Assets<Mesh>>();
    MeshData quad;
    quad.positions = {{-1, -1, 0}, {1, -1, 0}, {1, 1, 0}, {-1, 1, 0}};
    quad.indices = {0, 1, 2, 0, 2, 3};
    const auto mesh = meshes.add(Mesh{quad});
    const auto material = app.world().resource_mut<core::Assets<Material>>().add(
        unlit(app.world().resource<StandardMaterials>(), {.base_color = {1, 0, 0, 1}}));
    app.world().spawn(core::Transform{}, Mesh3d{mesh}, MeshMaterial3d{material});

    // The frame limit of --frames 10 would end the run earlier; here the
    // screenshot's own exit is what is tested, so only a safety limit.
    int frames = 0;
    std::optional<int> done_in;
    while (!app.should_exit() && frames < 60) {
        app.update();
        ++frames;
        if (!done_in && app.world().resource<AutoScreenshotDone>().done)
            done_in = frames;
    }
    ASSERT_TRUE(done_in);
    EXPECT_EQ(frames, *done_in + 6); // the sixth frame that finds the flag set asks to exit
    EXPECT_EQ(app.should_exit(), core::AppExit::success());
    EXPECT_EQ(events.count("screenshot_saved_quitting"), 1u);
    EXPECT_EQ(events.count("msaa_check"), 1u);
    EXPECT_GE(events.count("window_state"), 1u);

    const auto pngs = testing::files_with(".png");
    ASSERT_EQ(pngs.size(), 1u);
    const auto texts = testing::files_with(".txt");
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(pngs[0].stem(), texts[0].stem());
    EXPECT_EQ(testing::read_file(texts[0]),
              "cmake --build build && build/src/havenrun --map BH-Farm --camera -150,0,0,0.0000,0.0000 "
              "--screenshot 60\n");

    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_file(&image, pngs[0].c_str()));
    EXPECT_EQ(image.width, 320u);
    EXPECT_EQ(image.height, 240u);
    image.format = PNG_FORMAT_RGBA;
    std::vector<std::uint8_t> pixels(PNG_IMAGE_SIZE(image));
    ASSERT_TRUE(png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr));
    const std::size_t centre = (120 * 320 + 160) * 4;
    EXPECT_EQ(pixels[centre], 255); // the red quad
    EXPECT_EQ(pixels[centre + 1], 0);
    EXPECT_EQ(pixels[0], 0); // the black clear colour in the corner
}

} // namespace
} // namespace engine::screenshot

// The window target under a real display (Xvfb in tests): swapchain, resize,
// present modes and readback of the window's picture.
#include "gpu_support.hpp"
#include "support/devices.hpp"
#include "render/gpu/window.hpp"

#include <SDL2/SDL.h>

namespace render::gpu::testing {
namespace {

// Runs its tests once with a shown and once with a hidden window, judging frames by pixels read
// back from the window target. SetUp opens a 320x240 window first, then builds the renderer on
// that window's SDL handle. The drawing tests go through draw_window, which clears the target to
// one colour and hands back the picture of that same frame.
class WindowTest : public ::testing::TestWithParam<bool> {
protected:
    bool hidden_window() const { return GetParam(); }

    void SetUp() override
    {
        auto opened = Window::open({.size = std::pair{320u, 240u}, .hidden = hidden_window()});
        if (!opened)
            HAVENRUN_SKIP_WITHOUT_DEVICE("no window system: " << opened.error().message);
        window = std::move(*opened);
        auto created = Renderer::create({.window = window->sdl(), .present_mode = PresentMode::Fifo});
        if (!created)
            HAVENRUN_SKIP_WITHOUT_DEVICE("no Vulkan device for the window: " << created.error().message);
        renderer = std::move(*created);
    }

    // A failed render is recorded but does not end the helper, and a default-constructed image
    // comes back when no readback carries the ticket. Tests that read pixels near an edge
    // therefore assert or expect the size first.
    CapturedImage draw_window(glm::vec4 clear, std::uint32_t msaa = 1)
    {
        CameraDesc camera = ortho_camera(renderer->window_target(), clear);
        camera.msaa = msaa;
        // Requested before render so that the coming frame is the one captured; the ticket picks
        // its picture out of whatever take_readbacks returns after finish.
        const std::uint64_t ticket = renderer->request_readback(renderer->window_target());
        auto ok = renderer->render({{camera}, {}});
        EXPECT_TRUE(ok) << (ok ? "" : ok.error().message);
        renderer->finish();
        for (Readback& r : renderer->take_readbacks())
            if (r.ticket == ticket)
                return std::move(r.image);
        return {};
    }

    // Declared before the renderer: members are destroyed in reverse order, so the renderer goes
    // while the window it draws to still exists.
    std::unique_ptr<Window> window;
    std::unique_ptr<Renderer> renderer;
};

TEST_P(WindowTest, DrawsIntoTheWindowAtItsSize)
{
    EXPECT_EQ(window->physical_size(), (std::pair{320u, 240u}));
    EXPECT_EQ(renderer->target_size(renderer->window_target()), (std::pair{320u, 240u}));
    const CapturedImage image = draw_window({0, 1, 0, 1}, 4);
    ASSERT_EQ(image.width, 320u);
    ASSERT_EQ(image.height, 240u);
    expect_near(pixel_at(image, 0, 0), {0, 255, 0});
    expect_near(pixel_at(image, 319, 239), {0, 255, 0});
}

// From the second frame on, each draws into the image acquired after the
// last present.
TEST_P(WindowTest, FramesInARowEachShowTheirOwnPicture)
{
    // Neighbouring colours differ, so a picture left over from the previous frame fails the check.
    const std::array<int, 3> colours[] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 0}, {255, 0, 0}};
    for (const auto& [r, g, b] : colours) {
        const CapturedImage image = draw_window({r / 255.0f, g / 255.0f, b / 255.0f, 1.0f});
        ASSERT_EQ(image.width, 320u);
        expect_near(pixel_at(image, 160, 120), {r, g, b});
    }
}

TEST_P(WindowTest, ResizeRebuildsTheSwapchainAtTheNewSize)
{
    // Draws once at 320x240, so the resize meets a renderer already in use.
    draw_window({1, 0, 0, 1});
    SDL_SetWindowSize(window->sdl(), 400, 300);
    poll_window_events();
    renderer->window_resized();
    const CapturedImage image = draw_window({0, 0, 1, 1});
    EXPECT_EQ(image.width, 400u);
    EXPECT_EQ(image.height, 300u);
    // Pixel (399, 299) lies outside the old 320x240 picture and is the last one of the new.
    expect_near(pixel_at(image, 399, 299), {0, 0, 255});
}

TEST_P(WindowTest, EveryPresentModeDraws)
{
    for (PresentMode mode : {PresentMode::AutoVsync, PresentMode::AutoNoVsync, PresentMode::Fifo,
                             PresentMode::FifoRelaxed, PresentMode::Immediate, PresentMode::Mailbox}) {
        SCOPED_TRACE(present_mode_name(mode));
        // The same renderer goes through all the modes, so each switch after the first follows a
        // drawn frame.
        renderer->set_present_mode(mode);
        EXPECT_EQ(renderer->present_mode(), mode);
        expect_near(pixel_at(draw_window({1, 1, 1, 1}), 10, 10), {255, 255, 255});
    }
}

TEST_P(WindowTest, MonitorsListThePrimaryFirstWithItsModes)
{
    const std::vector<Monitor> monitors = list_monitors();
    ASSERT_FALSE(monitors.empty());
    EXPECT_TRUE(monitors[0].primary);
    EXPECT_GT(monitors[0].width, 0u);
    // With no modes the loop below would pass without checking anything. A 60 Hz mode reads 60000
    // and leaves 0; 59940 would leave 940 and fail.
    ASSERT_FALSE(monitors[0].modes.empty());
    // Whole-hertz rates from the window system arrive as millihertz.
    for (const VideoMode& mode : monitors[0].modes)
        EXPECT_EQ(mode.refresh_millihertz % 1000, 0u);
}

// Start-up may open the window hidden for tests; it still draws and reads back.
INSTANTIATE_TEST_SUITE_P(ShownAndHidden, WindowTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "hidden" : "shown"; });

} // namespace
} // namespace render::gpu::testing

// GpuPlugin with a real window (Xvfb in tests): keys, resizes and closing
// reach the engine world.
#include "gpu_support.hpp"
#include "render/gpu/plugin.hpp"

#include <SDL2/SDL.h>

namespace render::gpu::testing {
namespace {

class WindowPluginTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        app.add_plugins(GpuPlugin{WindowDesc{.size = std::pair{320u, 240u}}, PresentMode::Fifo});
        if (!renderer(app.world()) || !app.world().contains_resource<RenderAdapter>() ||
            !renderer(app.world())->window_target())
            GTEST_SKIP() << "no window or no Vulkan device";
        app.world().spawn(Camera{});
    }

    const WindowState& window()
    {
        return *core::Query<const WindowState&, core::With<PrimaryWindow>>(app.world()).single();
    }

    core::App app;
};

void push_key(Uint32 type, SDL_Scancode key)
{
    SDL_Event e{};
    e.type = type;
    e.key.keysym.scancode = key;
    SDL_PushEvent(&e);
}

TEST_F(WindowPluginTest, KeysArePressedForOneFrameAndHeldUntilReleased)
{
    app.update();
    push_key(SDL_KEYDOWN, SDL_SCANCODE_F12);
    app.update();
    EXPECT_TRUE(app.world().resource<Keyboard>().just_pressed(SDL_SCANCODE_F12));
    app.update();
    EXPECT_FALSE(app.world().resource<Keyboard>().just_pressed(SDL_SCANCODE_F12));
    EXPECT_TRUE(app.world().resource<Keyboard>().is_held(SDL_SCANCODE_F12));
    push_key(SDL_KEYUP, SDL_SCANCODE_F12);
    app.update();
    EXPECT_FALSE(app.world().resource<Keyboard>().is_held(SDL_SCANCODE_F12));
}

TEST_F(WindowPluginTest, ResizesReachTheWindowStateAndTheTarget)
{
    app.update();
    EXPECT_EQ(window().physical_width, 320u);
    EXPECT_EQ(window().physical_height, 240u);
    GpuContext& gpu = app.world().resource_mut<GpuContext>();
    SDL_SetWindowSize(gpu.window->sdl(), 400, 300);
    for (int i = 0; i < 3; ++i)
        app.update();
    EXPECT_EQ(window().physical_width, 400u);
    EXPECT_EQ(window().physical_height, 300u);
    Renderer* r = renderer(app.world());
    EXPECT_EQ(r->target_size(r->window_target()), (std::pair{400u, 300u}));
}

TEST_F(WindowPluginTest, ClosingTheWindowEndsTheApplication)
{
    app.update();
    EXPECT_FALSE(app.should_exit());
    SDL_Event e{};
    e.type = SDL_QUIT;
    SDL_PushEvent(&e);
    app.update();
    EXPECT_EQ(app.should_exit(), core::AppExit::success());
}

} // namespace
} // namespace render::gpu::testing

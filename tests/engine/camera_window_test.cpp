// The fly camera in an application with a real window (Xvfb and lavapipe in
// the test run): scripted look and turn, then W held through the window's own
// key events flies the camera along its view.
#include "engine/camera.hpp"
#include "support/devices.hpp"
#include "base/event_log.hpp"
#include "render/gpu/plugin.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <SDL2/SDL.h>

#include <atomic>
#include <filesystem>
#include <fstream>

namespace engine::camera {
namespace {

using ::testing::ElementsAre;

// Puts a key event on SDL's own queue, so the application meets it during its next update rather
// than at once. Fields not set here, such as the window id and the repeat flag, stay zero. The
// result of the push is dropped, so a refused event shows up only in the later is_held check.
void push_key(Uint32 type, SDL_Scancode key)
{
    SDL_Event event{};
    event.type = type;
    event.key.keysym.scancode = key;
    event.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
    SDL_PushEvent(&event);
}

TEST(FlyCameraWindow, MovesWithScriptedInputAndHeldKeys)
{
    // The process id keeps parallel test processes apart, and the counter keeps repeated runs
    // within one process apart, so no run finds another's folder.
    static std::atomic<int> counter{0};
    const std::filesystem::path install =
        std::filesystem::temp_directory_path() / fmt::format("havenrun-camera-window-{}-{}", ::getpid(), counter++);
    std::filesystem::create_directories(install / "Maps");
    std::ofstream(install / "Maps" / "A.rom").put('\0');

    // Capturing starts before the application exists, so events from its startup are counted too,
    // and it outlives the inner block.
    const havenrun::EventCapture events;
    {
        // The inner block ends the application and its window before the folder is removed.
        core::App app;
        render::gpu::WindowDesc window;
        window.size = std::pair<std::uint32_t, std::uint32_t>{320, 240};
        app.add_plugins(render::gpu::GpuPlugin{window});
        // The folder is removed before the skip, since leaving the test here bypasses the
        // remove_all at the end.
        if (!render::gpu::renderer(app.world())) {
            std::filesystem::remove_all(install);
            HAVENRUN_SKIP_WITHOUT_DEVICE("no display or Vulkan device");
        }
        app.insert_resource(world::map::MapRequest{install, "A"});
        app.insert_resource(world::map::SpawnPoint{{0, 1, 0}, {0, 0, -1}});
        app.insert_resource(mouse::MouseSettings{"settings/none.txt", false, 0.0f, 1.0f, false});
        app.add_plugins(world::map_change::MapChangePlugin{}, FlyCameraPlugin{});
        app.insert_resource(havenrun::ScriptedInput{{{2, "mouse_move:100;0"}, {3, "turn:-90"}}});
        app.insert_resource(player::walk::MoveMode::Fly);
        // The scripted look, then frames until the one-second turn has run out.
        auto yaw = [&] { return std::get<1>(*core::Query<const core::Transform&, const FlyCamera&>(app.world()).single()).yaw; };
        // The turn has to be under way before the next loop, which takes the first frame with an
        // unchanged yaw as its end.
        for (int i = 0; i < 5; ++i)
            app.update();
        // The bound keeps a turn that never settles from hanging the test.
        for (int i = 0; i < 1000; ++i) {
            const float last = yaw();
            app.update();
            if (yaw() == last)
                break;
        }
        // Copies: the query hands out references to the live components.
        const core::Transform before = std::get<0>(*core::Query<const core::Transform&, const FlyCamera&>(app.world()).single());
        const FlyCamera fly_before = std::get<1>(*core::Query<const core::Transform&, const FlyCamera&>(app.world()).single());

        push_key(SDL_KEYDOWN, SDL_SCANCODE_W);
        app.update();
        EXPECT_TRUE(app.world().resource<render::gpu::Keyboard>().is_held(SDL_SCANCODE_W));
        // No further key event is sent here, so movement in these frames rests on the key still
        // counting as held.
        for (int i = 0; i < 20; ++i)
            app.update();
        push_key(SDL_KEYUP, SDL_SCANCODE_W);
        app.update();
        const core::Transform after = std::get<0>(*core::Query<const core::Transform&, const FlyCamera&>(app.world()).single());
        const FlyCamera fly_after = std::get<1>(*core::Query<const core::Transform&, const FlyCamera&>(app.world()).single());

        EXPECT_EQ(events.count("camera_spawned"), 1u);
        // A movement of 100 gives 7.0312 degrees, about 0.0703 per unit.
        EXPECT_THAT(events.fields_of("mouse_look").at(0), ::testing::HasSubstr("yaw_change_deg=7.0312"));
        EXPECT_THAT(events.fields_of("scripted_turn"), ElementsAre("degrees=-90 seconds=1"));
        const glm::vec3 moved = after.translation - before.translation;
        // This must stop the test, because normalizing a zero vector below would divide by zero.
        ASSERT_GT(glm::length(moved), 0.01f);
        // Along the view, level (pitch 0).
        const glm::vec3 forward = after.rotation * glm::vec3(0, 0, -1);
        // The dot product of two unit vectors is the cosine of their angle; a tolerance of 1e-4
        // allows about 0.8 degrees.
        EXPECT_NEAR(glm::dot(glm::normalize(moved), forward), 1.0f, 1e-4f);
        EXPECT_EQ(fly_after.yaw, fly_before.yaw);
    }
    std::filesystem::remove_all(install);
}

} // namespace
} // namespace engine::camera

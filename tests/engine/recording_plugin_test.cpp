// The recorder inside an application: the toggle from F9 or the scripted input,
// the window title, and capture requests answered as the GPU layer answers them.
#include "engine/recording.hpp"

#include "base/event_log.hpp"
#include "recording_fixture.hpp"

#include <gtest/gtest.h>

#include <SDL_scancode.h>

#include <regex>

namespace {

namespace fs = std::filesystem;
using render::gpu::PrimaryWindow;
using render::gpu::Screenshot;
using render::gpu::ScreenshotCaptured;
using render::gpu::WindowState;

// Stands in for the game around the recorder: it drives a real application with a hand-moved clock
// and a fake encoder, and plays the GPU layer itself. Destroying it ends the application, which
// waits for the writer, so the tests keep it in an inner block and check the saved file after that
// block.
struct RecordApp {
    explicit RecordApp(const fs::path& folder, std::vector<havenrun::InputStep> script)
    {
        engine::Recorder recorder;
        recorder.encoder = recording_test::write_fake_encoder(folder).string();
        app.insert_resource(std::move(recorder));
        app.insert_resource(core::ManualClock{});
        app.insert_resource(havenrun::ScriptedInput{std::move(script)});
        app.insert_resource(world::map::MapRequest{folder, "BH-Farm"});
        app.insert_resource(render::gpu::Keyboard{});
        app.add_plugins(engine::RecordPlugin{});
        WindowState window;
        window.title = "Havenrun";
        window_entity = app.world().spawn(window, PrimaryWindow{});
    }

    // One frame a thirtieth of a second after the last; then the GPU layer's
    // part: every waiting request gets a 2x1 picture marked with the frame.
    void frame(bool f9 = false)
    {
        auto& keys = app.world().resource_mut<render::gpu::Keyboard>();
        // Clearing first makes an F9 press last exactly one frame; a key left in the set would
        // count as pressed again in the next one.
        keys.pressed.clear();
        if (f9)
            keys.pressed.insert(SDL_SCANCODE_F9);
        app.update();
        // The clock moves after the update, so frame 0 runs at the clock's starting time and frame
        // n runs n thirtieths later.
        app.world().resource_mut<core::ManualClock>().advance(std::chrono::nanoseconds(33'333'333));
        std::vector<core::Entity> requests;
        // The requests are gathered before they are answered, because answering despawns entities
        // and the query must not be walked while its entities vanish.
        for (core::Entity e : core::Query<core::Entity, core::With<Screenshot>>(app.world()))
            requests.push_back(e);
        for (core::Entity e : requests) {
            // Two pixels of four bytes make 8 bytes, each holding the frame number, so the
            // encoder's input shows which frame a picture came from.
            render::gpu::CapturedImage image{2, 1, std::vector<std::uint8_t>(8, static_cast<std::uint8_t>(frames))};
            app.world().trigger_targets(ScreenshotCaptured{std::move(image)}, e);
            app.world().despawn(e);
        }
        ++frames;
    }

    std::string title() { return app.world().get<WindowState>(window_entity)->title; }

    core::App app;
    core::Entity window_entity;
    // Number of the current frame, counted from 0 like the script's steps; it goes up only after
    // the requests are answered, so frame 1 marks its picture with 1.
    int frames = 0;
};

TEST(RecordPlugin, AScriptedToggleRecordsTheFramesBetween)
{
    const fs::path folder = recording_test::scratch_folder();
    const recording_test::WorkingFolder working(folder);
    // Opened outside the block of the application, since record_saved is written only while the
    // application ends.
    const auto events = havenrun::capture_events();
    {
        // Recording starts in frame 1 and stops in frame 5. The stopping frame asks for no
        // picture, which leaves frames 1 to 4. The unrelated step in frame 3 must not end the
        // recording.
        RecordApp game(folder, {{1, "record"}, {3, "behind_view"}, {5, "record"}});
        game.frame();
        EXPECT_EQ(game.title(), "Havenrun");
        game.frame();
        EXPECT_EQ(game.title(), "Havenrun [REC]");
        for (int i = 0; i < 4; ++i)
            game.frame();
        EXPECT_EQ(game.title(), "Havenrun");
        EXPECT_FALSE(game.app.world().resource<engine::Recorder>().active);
    } // the application ends and waits for the writer

    const auto starts = events.fields_of("record_start");
    ASSERT_EQ(starts.size(), 1u);
    // The path is relative, so the working folder set above is what keeps the video inside the
    // scratch folder.
    EXPECT_TRUE(std::regex_search(starts[0], std::regex("^file=work/videos/BH-Farm-[0-9]+-1\\.mp4 fps=30 audio=none ")))
        << starts[0];
    const auto saved = events.fields_of("record_saved");
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_NE(saved[0].find(" captures_written=4 repeated_slots=0 skipped=0 "), std::string::npos) << saved[0];
    // Frames 1 to 4 were captured, each showing itself.
    const std::string bytes = recording_test::read_text(folder / "run-1.stdin");
    EXPECT_EQ(bytes, std::string(8, '\1') + std::string(8, '\2') + std::string(8, '\3') + std::string(8, '\4'));
    fs::remove_all(folder);
}

TEST(RecordPlugin, F9AndAScriptedRecordInOneFrameToggleOnce)
{
    const fs::path folder = recording_test::scratch_folder();
    const recording_test::WorkingFolder working(folder);
    const auto events = havenrun::capture_events();
    {
        RecordApp game(folder, {{1, "record"}});
        game.frame();
        // Both triggers fall in frame 1. If each toggled by itself, the recording would start and
        // stop at once and the title would lose its mark.
        game.frame(true);
        EXPECT_EQ(game.title(), "Havenrun [REC]");
        game.frame();
        // The script has no step left here, so F9 alone must stop the recording in frame 3.
        game.frame(true);
        EXPECT_EQ(game.title(), "Havenrun");
    }
    EXPECT_EQ(events.count("record_start"), 1u);
    EXPECT_EQ(events.count("record_stop"), 1u);
    fs::remove_all(folder);
}

} // namespace

// take_screenshots and quit_after_auto_screenshot in an application without
// a window: files, events, counters and refusals. (The capture itself is
// tested under Xvfb in screenshot_run_test.cpp.)
#include "engine/screenshot.hpp"
#include "base/event_log.hpp"
#include "screenshot_support.hpp"

#include <SDL2/SDL_scancode.h>
#include <gtest/gtest.h>

namespace engine::screenshot {
namespace {

using testing::files_with;
using testing::read_file;
using testing::WorkingFolder;

// An application that takes screenshots without drawing: the renderer, window and cameras are
// plain data the plugin looks for. A test picks the listed frames, the number of cameras and
// whether there is a window, then steps frames itself, so each outcome depends on the frame number
// and not on time.
struct ShotRun {
    core::App app;
    explicit ShotRun(std::vector<std::uint32_t> frames, int cameras = 1, bool window = true)
    {
        app.init_resource<render::gpu::Keyboard>();
        if (window) {
            // Stands for the renderer and window the capture needs; nothing is drawn here.
            app.insert_resource(render::gpu::RenderAdapter{});
            app.world().spawn(render::gpu::WindowState{}, render::gpu::PrimaryWindow{});
        }
        // The map name begins the file names and follows --map in the text file, so the tests
        // below expect BH-Farm in both places.
        app.insert_resource(world::map::MapRequest{"/install", "BH-Farm"});
        app.add_plugins(ScreenshotPlugin{});
        app.insert_resource(AutoScreenshot{std::move(frames)});
        // Each camera gets the same pose, so the camera text does not depend on which one is read.
        // One unit is 0.02 m and the axes change places: -30.6 / 0.02 = -1530, 44.2 / 0.02 = 2210
        // and 1.28 / 0.02 = 64.
        for (int i = 0; i < cameras; ++i)
            app.world().spawn(core::Transform::from_translation({44.2f, 1.28f, 30.6f}),
                              camera::FlyCamera{1.5707964f, -0.12f});
    }
    // Runs frames up to and including `frame` (the counter reads 0 in the first).
    void run_through(std::uint32_t frame)
    {
        // A later call goes on from the current counter: after run_through(1), run_through(2) runs
        // one more frame, and a frame already passed runs nothing.
        while (app.world().resource<core::FrameCount>().value <= frame)
            app.update();
    }
    // Only sets the key state; the caller must run the frame. The press also stays until the test
    // clears it.
    void press_f12_next_frame()
    {
        auto& keys = app.world().resource_mut<render::gpu::Keyboard>();
        keys.pressed = {SDL_SCANCODE_F12};
        keys.held = {SDL_SCANCODE_F12};
    }
};

TEST(TakeScreenshots, ListedFramesWriteTheTextFileAndTheEvent)
{
    // Declared before the application, so the relative paths already lead into the temporary
    // folder and the folder outlives the run.
    const WorkingFolder folder("shots_listed");
    const auto events = havenrun::capture_events();
    // Neither sorted nor free of duplicates: frame 10 must give one picture, and it must come
    // before frame 30.
    ShotRun run({30, 10, 10});
    run.run_through(40);
    const auto fields = events.fields_of("screenshot");
    ASSERT_EQ(fields.size(), 2u); // frames 10 and 30, duplicates once
    const auto texts = files_with(".txt");
    ASSERT_EQ(texts.size(), 2u);
    // Sequence numbers 1 and 2 end the names.
    EXPECT_TRUE(texts[0].stem().string().starts_with("BH-Farm-"));
    EXPECT_TRUE(texts[0].stem().string().ends_with("-1"));
    EXPECT_TRUE(texts[1].stem().string().ends_with("-2"));
    // The line ends in --screenshot 60 although this picture belongs to frame 10: the number is
    // fixed and does not record the frame taken.
    EXPECT_EQ(read_file(texts[0]), "cmake --build build && build/src/havenrun --map BH-Farm --camera "
                                   "-1530,2210,64,1.5708,-0.1200 --screenshot 60\n");
    // The picture and its text file share a stem, so the expected PNG path comes from the text
    // file's name, whose seconds are not known beforehand.
    const std::string png = (std::filesystem::path{"work/screenshots"} / (texts[0].stem().string() + ".png")).string();
    EXPECT_EQ(fields[0], "file=" + png + " automatic=true camera=-1530,2210,64,1.5708,-0.1200");
    EXPECT_EQ(run.app.world().resource<ScreenshotFrame>().frame, 30u);
}

TEST(TakeScreenshots, F12TakesOnePictureWhenTheKeyGoesDown)
{
    const WorkingFolder folder("shots_f12");
    const auto events = havenrun::capture_events();
    ShotRun run({});
    // Frames 0, 1 and 2 run here, so the press falls in frame 3, the number expected at the end.
    run.run_through(2);
    run.press_f12_next_frame();
    run.app.update();
    auto& keys = run.app.world().resource_mut<render::gpu::Keyboard>();
    keys.pressed.clear(); // still held: no more pictures
    run.app.update();
    run.app.update();
    const auto fields = events.fields_of("screenshot");
    ASSERT_EQ(fields.size(), 1u);
    EXPECT_NE(fields[0].find(" automatic=false "), std::string::npos);
    EXPECT_EQ(run.app.world().resource<ScreenshotFrame>().frame, 3u);
}

TEST(TakeScreenshots, WithoutExactlyOneCameraNothingHappens)
{
    for (int cameras : {0, 2}) {
        SCOPED_TRACE(cameras);
        // Made inside the loop, so the second case starts empty; the first folder is gone before
        // the same name is used again.
        const WorkingFolder folder("shots_cameras");
        const auto events = havenrun::capture_events();
        ShotRun run({1}, cameras);
        run.run_through(3);
        EXPECT_FALSE(events.has("screenshot"));
        EXPECT_TRUE(files_with(".txt").empty());
        // The resource exists but holds no frame: a refused picture must not be recorded as taken.
        EXPECT_FALSE(run.app.world().resource<ScreenshotFrame>().frame);
    }
}

TEST(TakeScreenshots, AFolderThatCannotBeMadeSkipsThePictureAndKeepsTheCount)
{
    const WorkingFolder folder("shots_blocked");
    // A regular file called work makes it impossible to create work/screenshots. The stream is a
    // temporary, so the file is closed before the frames run.
    std::ofstream("work") << "a file where the folder should be";
    const auto events = havenrun::capture_events();
    ShotRun run({1, 2});
    run.run_through(1);
    EXPECT_FALSE(events.has("screenshot"));
    // With the obstacle gone, frame 2 can create the folder and take its picture in the same run.
    std::filesystem::remove("work");
    run.run_through(2);
    const auto texts = files_with(".txt");
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_TRUE(texts[0].stem().string().ends_with("-1")); // the failed frame did not count
}

TEST(QuitAfterAutoScreenshot, AsksToExitInTheSixthFrameWithTheFlag)
{
    const auto events = havenrun::capture_events();
    core::App app;
    app.add_plugins(ScreenshotPlugin{});
    for (int i = 0; i < 3; ++i)
        app.update();
    EXPECT_FALSE(app.should_exit()); // an empty list never ends the run
    // Set by hand in place of a finished picture, so the countdown is tested without a window,
    // camera or map.
    app.world().resource_mut<AutoScreenshotDone>().done = true;
    int frames = 0;
    // The limit of 20 stops the loop if the exit is never asked for; the count of 6 then fails
    // instead of the test hanging.
    while (!app.should_exit() && frames < 20) {
        app.update();
        ++frames;
    }
    EXPECT_EQ(frames, 6);
    EXPECT_EQ(app.should_exit(), core::AppExit::success());
    EXPECT_EQ(events.count("screenshot_saved_quitting"), 1u);
}

// Two runs in one folder in the same second never share a picture's name.
TEST(ClaimBaseName, TakesTheNextFreeNumber)
{
    const WorkingFolder folder("shots_claim");
    std::filesystem::create_directories("shots");
    // Number 1 is taken by a text file and number 2 by a picture. Either extension alone blocks a
    // number, so the claim must move on to 3.
    std::ofstream("shots/M-100-1.txt") << "other run\n";
    std::ofstream("shots/M-100-2.png") << "other run";
    std::uint32_t number = 1;
    // The number is both input and output: the search starts at 1 and leaves the claimed 3 behind.
    // The claim also writes the line into the new text file.
    const auto base = claim_base_name("shots", "M", std::nullopt, 100, number, "line\n");
    ASSERT_TRUE(base.has_value()) << base.error();
    EXPECT_EQ(*base, "M-100-3");
    EXPECT_EQ(number, 3u);
    EXPECT_EQ(read_file("shots/M-100-3.txt"), "line\n");
    EXPECT_EQ(read_file("shots/M-100-1.txt"), "other run\n");

    // A name of 300 characters is longer than the 255 bytes common Linux file systems allow, so no
    // number can help; the claim must return an error instead of searching on.
    const std::string long_map(300, 'm');
    number = 1;
    EXPECT_FALSE(claim_base_name("shots", long_map, std::nullopt, 100, number, "line\n").has_value());
}

// Runs frames until the application asks to exit (at most `limit`).
std::optional<core::AppExit> run_until_exit(core::App& app, int limit = 30)
{
    // If the limit runs out, the result is empty and equals no exit code, so a run that never ends
    // fails the caller's comparison.
    for (int i = 0; i < limit && !app.should_exit(); ++i)
        app.update();
    return app.should_exit();
}

TEST(AutoScreenshotFailure, WithoutAWindowTheRunEndsWithAnError)
{
    const WorkingFolder folder("shots_no_window");
    const auto events = havenrun::capture_events();
    ShotRun run({1}, 1, false);
    EXPECT_EQ(run_until_exit(run.app), core::AppExit::error(1));
    ASSERT_EQ(events.count("screenshot_failed"), 1u);
    // There is no file name to report, so the frame number in brackets stands in the file field.
    EXPECT_EQ(events.fields_of("screenshot_failed")[0],
              "file=(frame 1) automatic=true reason=\"no window to capture (no display or no GPU)\"");
    EXPECT_EQ(events.fields_of("screenshot_failed_quitting"), std::vector<std::string>{"failed=1"});
    EXPECT_FALSE(events.has("screenshot_saved_quitting"));
    EXPECT_TRUE(files_with(".txt").empty());
}

TEST(AutoScreenshotFailure, AnExitBeforeTheListedFrameIsAnError)
{
    const WorkingFolder folder("shots_early_exit");
    const auto events = havenrun::capture_events();
    ShotRun run({50});
    run.run_through(2);
    // The exit asked for is a success, yet frame 50 has not come. The plugin must turn it into an
    // error in the next update, which is frame 3.
    run.app.world().messages<core::AppExit>()->write(core::AppExit::success()); // the frame limit, say
    run.app.update();
    EXPECT_EQ(run.app.should_exit(), core::AppExit::error(1));
    EXPECT_EQ(events.fields_of("screenshot_missing"), std::vector<std::string>{"frame=50 ended_at_frame=3"});
}

} // namespace
} // namespace engine::screenshot

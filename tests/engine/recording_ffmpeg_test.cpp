// One recording through the real encoder: a second of 160x120 pictures with
// sound from the output's tap becomes a playable MP4 with both streams.
#include "audio/mixer.hpp"
#include "support/devices.hpp"
#include "engine/recording.hpp"
#include "render/gpu/plugin.hpp"
#include "render/gpu/renderer.hpp"

#include "base/event_log.hpp"
#include "recording_fixture.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <thread>

#include <SDL.h>

namespace {

namespace fs = std::filesystem;

// Returns what the command printed on standard output, or an empty string if it could not be
// started. The exit status is not looked at, so callers judge by the text. Lines longer than the
// buffer arrive in pieces and are joined again.
std::string run_and_read(const std::string& command)
{
    std::string output;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[256];
        while (std::fgets(buffer, sizeof buffer, pipe))
            output += buffer;
        pclose(pipe);
    }
    return output;
}

// ffprobe's "key=value" lines for the codec type and size of each stream.
std::string probe_streams(const fs::path& video)
{
    return run_and_read("ffprobe -v error -show_entries stream=codec_type,width,height -of default=nw=1 '" +
                        video.string() + "'");
}

// ffprobe's container duration in seconds, as text.
std::string probe_duration(const fs::path& video)
{
    // The options strip the section marks and the key, leaving a bare number that std::stod can
    // read.
    return run_and_read("ffprobe -v error -show_entries format=duration -of default=nw=1:nk=1 '" + video.string() +
                        "'");
}

// Makes an RGBA picture that changes with shift, so successive frames differ. At 160x120 and a
// shift up to 30 no channel wraps: red reaches 159 + 30 = 189, green 119 * 2 = 238 and blue 30 * 8
// = 240.
std::vector<std::uint8_t> gradient(std::uint32_t width, std::uint32_t height, int shift)
{
    std::vector<std::uint8_t> pixels(std::size_t{width} * height * 4);
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) {
            std::uint8_t* p = &pixels[(std::size_t{y} * width + x) * 4];
            p[0] = static_cast<std::uint8_t>(x + shift);
            p[1] = static_cast<std::uint8_t>(y * 2);
            p[2] = static_cast<std::uint8_t>(shift * 8);
            p[3] = 255;
        }
    }
    return pixels;
}

// Here time is only a number handed in with the frames, so the test needs no display, sound device
// or waiting. Pictures and sound are supplied in step with that number.
TEST(RecordingWithFfmpeg, MakesAPlayableVideoWithItsSound)
{
    if (!engine::encoder_runs("ffmpeg") || !engine::encoder_runs("ffprobe"))
        HAVENRUN_SKIP_WITHOUT_DEVICE("ffmpeg is not installed");
    const fs::path folder = recording_test::scratch_folder();
    auto tap = std::make_shared<audio::AudioTap>(48000, false);
    auto mixer = std::make_shared<audio::OutputMixer>();
    // Kept outside the source so that the 440 Hz tone continues smoothly from one pull to the
    // next. The source holds a reference to it, so it must outlive the pulls.
    double phase = 0.0;
    audio::add_source(*mixer, [&phase](std::span<float> out) {
        for (std::size_t i = 0; i + 1 < out.size(); i += 2) {
            out[i] = out[i + 1] = static_cast<float>(0.2 * std::sin(phase));
            phase += 2.0 * 3.14159265358979 * 440.0 / 48000.0;
        }
        return true;
    });
    audio::TapSource output(mixer, tap);
    std::vector<float> device(1600 * 2); // 1600 frames per game frame: 48000 per second

    const auto events = havenrun::capture_events();
    // Held in an optional so that the test can destroy it at a chosen moment, before it looks at
    // the event and the files.
    std::optional<engine::Recorder> recorder(std::in_place);
    // Frames 0 to 30 make 31 rounds: the first toggle starts the recording and the second, one
    // second later, stops it. That gives 30 pictures, not 31. The sound pulled is 31 * 1600 =
    // 49600 frames, a little more than the 48000 the video needs.
    for (int i = 0; i <= 30; ++i) {
        engine::RecordFrame frame{.toggle = i == 0 || i == 30, .screenshot = false, .start = {}};
        frame.start.real_secs = 3.0 + i / 30.0;
        frame.start.map = "BH-Smoke";
        frame.start.tap = tap;
        frame.start.wall_secs = 1700000000;
        frame.start.folder = folder;
        engine::RecordStep step = engine::record_frame(*recorder, std::move(frame));
        if (step.capture)
            engine::deliver_capture(*step.capture, gradient(160, 120, i), "rgba", 160, 120);
        output.pull(device);
    }
    recorder.reset();

    // The name is built from the map, the wall_secs value and a running number, which is why the
    // test fixes the first two.
    const fs::path video = folder / "BH-Smoke-1700000000-1.mp4";
    const std::string saved = events.fields_of("record_saved").at(0);
    EXPECT_NE(saved.find(" video_frames=30 video_seconds=1.000 "), std::string::npos) << saved;
    EXPECT_NE(saved.find(" mux_status=\"exit code: 0\""), std::string::npos) << saved;
    ASSERT_TRUE(fs::exists(video)) << saved;
    // The silent video and the raw sound are intermediate files; after a successful join only the
    // finished MP4 may remain.
    EXPECT_FALSE(fs::exists(folder / "BH-Smoke-1700000000-1.video.mp4"));
    EXPECT_FALSE(fs::exists(folder / "BH-Smoke-1700000000-1.audio.raw"));

    const std::string streams = probe_streams(video);
    EXPECT_NE(streams.find("codec_type=video"), std::string::npos) << streams;
    EXPECT_NE(streams.find("width=160"), std::string::npos) << streams;
    EXPECT_NE(streams.find("codec_type=audio"), std::string::npos) << streams;
    const std::string duration = probe_duration(video);
    EXPECT_NEAR(std::stod(duration), 1.0, 0.1) << duration;
    fs::remove_all(folder);
}

// The window's pictures as the GPU layer reads them back, a second at 30 per
// second, with the sound the output plays meanwhile.
TEST(RecordingWithFfmpeg, RecordsTheWindowAndTheOutput)
{
    if (!engine::encoder_runs("ffmpeg") || !engine::encoder_runs("ffprobe"))
        HAVENRUN_SKIP_WITHOUT_DEVICE("ffmpeg is not installed");
    // SDL counts these calls for the subsystem, so this one is paired with the SDL_QuitSubSystem
    // at the end of the test.
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0)
        HAVENRUN_SKIP_WITHOUT_DEVICE("no display: " << SDL_GetError());
    SDL_Window* window = SDL_CreateWindow("Havenrun", 0, 0, 160, 120, SDL_WINDOW_VULKAN);
    if (window == nullptr) {
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        HAVENRUN_SKIP_WITHOUT_DEVICE("no window: " << SDL_GetError());
    }
    {
        // The renderer draws to the window but does not own it. The inner block destroys the
        // renderer first, so the window can be destroyed after it.
        auto created = render::gpu::Renderer::create({.window = window});
        if (!created)
            HAVENRUN_SKIP_WITHOUT_DEVICE("no Vulkan device: " << created.error().message);
        std::unique_ptr<render::gpu::Renderer> renderer = std::move(*created);
        const render::gpu::TargetId target = renderer->window_target();

        const fs::path folder = recording_test::scratch_folder();
        // Muted, yet the tap is still expected to hand sound to the recorder: the check for an
        // audio stream below depends on it.
        audio::Audio output = audio::open_output({.muted = true});
        audio::add_source(*output.mixer, [](std::span<float> out) {
            std::ranges::fill(out, 0.1f);
            return true;
        });
        const auto events = havenrun::capture_events();
        std::optional<engine::Recorder> recorder(std::in_place);
        // A readback may come back some frames after it was asked for, so the capture request
        // waits here under the ticket until a picture with that ticket appears.
        std::map<std::uint64_t, engine::CaptureRequest> waiting;
        const auto deliver = [&](std::vector<render::gpu::Readback> readbacks) {
            for (render::gpu::Readback& readback : readbacks) {
                auto found = waiting.find(readback.ticket);
                // A picture whose ticket has no waiting request is passed over. A request is
                // erased once served, so it is delivered at most once.
                if (found == waiting.end())
                    continue;
                engine::deliver_capture(found->second, std::move(readback.image.rgba), "rgba",
                                        readback.image.width, readback.image.height);
                waiting.erase(found);
            }
        };
        // Wake-up times are counted from this one moment, not from the previous frame, so a slow
        // frame does not delay the later ones: frame 1 is due at 33 ms and frame 30 at 1000 ms.
        const auto started = std::chrono::steady_clock::now();
        for (int i = 0; i <= 30; ++i) {
            // Paced to real time, so the output's sound covers the video.
            std::this_thread::sleep_until(started + std::chrono::milliseconds(i * 1000 / 30));
            engine::RecordFrame frame{.toggle = i == 0 || i == 30, .screenshot = false, .start = {}};
            frame.start.real_secs = i / 30.0;
            frame.start.map = "BH-Window";
            frame.start.tap = output.tap;
            frame.start.wall_secs = 1700000000;
            frame.start.folder = folder;
            engine::RecordStep step = engine::record_frame(*recorder, std::move(frame));
            if (step.capture)
                waiting.emplace(renderer->request_readback(target), std::move(*step.capture));
            render::gpu::CameraDesc camera;
            camera.target = target;
            // The colour goes from blue towards red over the second, for example 0.5 red and 0.5
            // blue at frame 15, so the recorded pictures are not all the same.
            camera.clear_color = glm::vec4{i / 30.0f, 0.2f, 1.0f - i / 30.0f, 1.0f};
            ASSERT_TRUE(renderer->render({.cameras = {camera}, .draws = {}}));
            deliver(renderer->take_readbacks());
        }
        // Pictures still on their way when the loop ends are collected by this last round. Without
        // it they would be missing from the 30 captures expected below.
        renderer->finish();
        deliver(renderer->take_readbacks());
        // Requests that never got a picture are dropped before the recorder goes, so none outlives
        // it.
        waiting.clear();
        recorder.reset();

        const fs::path video = folder / "BH-Window-1700000000-1.mp4";
        const std::string saved = events.fields_of("record_saved").at(0);
        EXPECT_NE(saved.find(" captures_written=30 "), std::string::npos) << saved;
        EXPECT_NE(saved.find(" mux_status=\"exit code: 0\""), std::string::npos) << saved;
        ASSERT_TRUE(fs::exists(video)) << saved;
        const std::string streams = probe_streams(video);
        EXPECT_NE(streams.find("width=160"), std::string::npos) << streams;
        EXPECT_NE(streams.find("height=120"), std::string::npos) << streams;
        EXPECT_NE(streams.find("codec_type=audio"), std::string::npos) << streams;
        const std::string duration = probe_duration(video);
        EXPECT_NEAR(std::stod(duration), 1.0, 0.1) << duration;
        fs::remove_all(folder);
    }
    SDL_DestroyWindow(window);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

// The whole road inside the application: a scripted "record" at frames 0 and
// 30 on a 160x120 window, frames a thirtieth of a second apart.
TEST(RecordingWithFfmpeg, AScriptedRecordingOfTheWindowIsAPlayableMp4)
{
    if (!engine::encoder_runs("ffmpeg") || !engine::encoder_runs("ffprobe"))
        HAVENRUN_SKIP_WITHOUT_DEVICE("ffmpeg is not installed");
    const fs::path folder = recording_test::scratch_folder();
    // The recording below is not told a folder, so the file is looked for under this working
    // folder.
    const recording_test::WorkingFolder working(folder);
    const auto events = havenrun::capture_events();
    {
        // The application lives in its own block: its shutdown is over before the event and the
        // file are examined.
        core::App app;
        render::gpu::WindowDesc window;
        window.size = std::pair<std::uint32_t, std::uint32_t>{160, 120};
        app.add_plugins(render::gpu::GpuPlugin{window});
        // Checked before the other plugins are added, since the rest of the test needs a renderer.
        if (!render::gpu::renderer(app.world()))
            HAVENRUN_SKIP_WITHOUT_DEVICE("no window or Vulkan device");
        // Game time moves only by the advance call in the loop, so the recording's length does not
        // depend on how fast the machine runs.
        app.insert_resource(core::ManualClock{});
        app.insert_resource(havenrun::ScriptedInput{{{0, "record"}, {30, "record"}}});
        app.insert_resource(world::map::MapRequest{folder, "BH-Window"});
        app.add_plugins(audio::AudioPlugin{}, engine::RecordPlugin{});
        render::gpu::Camera camera;
        camera.clear = render::gpu::ClearColorConfig::custom({0.2f, 0.6f, 0.9f, 1.0f});
        app.world().spawn(camera, core::Transform{});
        const auto started = std::chrono::steady_clock::now();
        // Five updates follow the stop at frame 30, leaving time for late pictures to arrive while
        // the application still runs.
        for (int i = 0; i < 36; ++i) {
            // Paced to real time as well, so the output's sound covers the video.
            std::this_thread::sleep_until(started + std::chrono::milliseconds(i * 1000 / 30));
            app.update();
            // A thirtieth of a second rounded up. Thirty steps make 1,000,000,020 ns, just past
            // one second; rounded down they would end 10 ns short of it.
            app.world().resource_mut<core::ManualClock>().advance(std::chrono::nanoseconds(33'333'334));
        }
    }

    const std::string saved = events.fields_of("record_saved").at(0);
    EXPECT_NE(saved.find(" captures_written=30 "), std::string::npos) << saved;
    EXPECT_NE(saved.find(" mux_status=\"exit code: 0\""), std::string::npos) << saved;
    // The test does not set the wall time, so the name is taken from the event: the text after the
    // five characters "file=" up to the first space.
    const std::string file = saved.substr(5, saved.find(' ') - 5);
    const fs::path video = folder / file;
    ASSERT_TRUE(fs::exists(video)) << saved;
    const std::string streams = probe_streams(video);
    EXPECT_NE(streams.find("width=160"), std::string::npos) << streams;
    EXPECT_NE(streams.find("codec_type=audio"), std::string::npos) << streams;
    const std::string duration = probe_duration(video);
    EXPECT_NEAR(std::stod(duration), 1.0, 0.1) << duration;
    fs::remove_all(folder);
}

} // namespace

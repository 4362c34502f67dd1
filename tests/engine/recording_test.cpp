/*
 * Drives engine::record_frame one frame at a time without an application, passing in the time, the
 * toggle and the screenshot flag, and checks the capture requests, titles, errors and events that
 * come back. Tests that need a video answer the requests through deliver_capture, while the pacing
 * tests leave them unanswered. Writers work on after a recording stops, so destroying the Recorder
 * plays the part of the application's exit: it stops a running recording and waits for the
 * writers. Files and closing events can be relied on only after that.
 */
#include "engine/recording.hpp"

#include "base/event_log.hpp"
#include "recording_fixture.hpp"

#include <gtest/gtest.h>

#include <regex>

namespace {

namespace fs = std::filesystem;
using engine::RecordFrame;
using engine::Recorder;
using engine::RecordStep;

// Holds one recorder with its scratch folder and fake encoder. The tests set its fields before the
// first toggle to change the encoder, the exit wait or the sound.
struct Rig {
    Rig() : folder(recording_test::scratch_folder()) { recorder->encoder = recording_test::write_fake_encoder(folder).string(); }
    ~Rig()
    {
        // The recorder must go before the folder: its writers may still be writing there, and the
        // members would otherwise be destroyed only after this body has run.
        recorder.reset();
        fs::remove_all(folder);
    }

    // Runs one recorder frame at `real_secs`. The start details are filled in on each call, though
    // they matter only when a toggle starts a recording.
    RecordStep frame(double real_secs, bool toggle = false, bool screenshot = false)
    {
        RecordFrame input{.toggle = toggle, .screenshot = screenshot, .start = {}};
        input.start.real_secs = real_secs;
        input.start.map = "BH-Farm";
        input.start.tap = tap;
        // A fixed wall time makes the file names predictable, and lets two recordings fall in the
        // same second.
        input.start.wall_secs = 1700000000;
        input.start.folder = folder / "videos";
        return engine::record_frame(*recorder, std::move(input));
    }

    fs::path folder;
    // Null unless a test sets it, and the recording then reports audio=none.
    std::shared_ptr<audio::AudioTap> tap;
    // Optional so that a test can end the recorder early with reset() and then look at what it
    // left behind.
    std::optional<Recorder> recorder{std::in_place};
};

// Runs the game at `fps` for `seconds` and returns the slots of every capture request.
std::vector<std::uint32_t> capture_slots(Rig& rig, double fps, double seconds, std::vector<std::uint64_t>* indices = nullptr)
{
    std::vector<std::uint32_t> slots;
    // Rounded, not truncated, so a product that lands just below a whole number does not lose a
    // frame.
    const int frames = static_cast<int>(std::lround(fps * seconds));
    for (int i = 0; i < frames; ++i) {
        // Only frame 0 toggles, so the recording is still active when this returns. Time is
        // computed from i and not summed up, which keeps rounding errors from growing.
        const RecordStep step = rig.frame(i / fps, i == 0);
        if (step.capture) {
            // `slots` says how many thirtieths of a second the capture accounts for; frames that
            // ask for no capture add nothing.
            slots.push_back(step.capture->slots);
            if (indices)
                indices->push_back(step.capture->index);
        }
    }
    return slots;
}

TEST(Recorder, RequestsASteadyThirtyPicturesPerSecondOfRealTime)
{
    struct Case {
        const char* name;
        double fps;
        std::size_t want_captures;
        std::vector<std::uint32_t> want_first_slots;
    };
    const Case cases[] = {
        {"60 frames per second capture every other frame", 60.0, 300, {1, 1, 1, 1}},
        {"20 frames per second alternate one and two slots", 20.0, 200, {1, 2, 1, 2}},
        {"30 frames per second capture every frame", 30.0, 300, {1, 1, 1, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        std::vector<std::uint64_t> indices;
        const std::vector<std::uint32_t> slots = capture_slots(rig, c.fps, 10.0, &indices);
        // One capture of tolerance covers times that fall on the edge between two slots. This is
        // an ASSERT because the next check reads the first four elements.
        ASSERT_NEAR(static_cast<double>(slots.size()), static_cast<double>(c.want_captures), 1.0);
        EXPECT_EQ(std::vector<std::uint32_t>(slots.begin(), slots.begin() + 4), c.want_first_slots);
        std::uint64_t total = 0;
        for (std::size_t i = 0; i < slots.size(); ++i) {
            total += slots[i];
            // Indices run without gaps even where a capture closes several slots; the writer uses
            // them to restore the order.
            EXPECT_EQ(indices[i], i);
        }
        // At each of the three rates, 10 seconds must fill 10 * 30 = 300 slots, or the video would
        // play faster or slower than the game ran.
        EXPECT_NEAR(static_cast<double>(total), 300.0, 1.0);
        EXPECT_EQ(rig.recorder->active->slots, total);
    }
}

TEST(Recorder, TogglesAroundCapturesAndSkipsScreenshotFrames)
{
    Rig rig;
    const auto events = havenrun::capture_events();
    // Starting at 5.0 and not at 0 shows that the slots count from the start of the recording.
    const RecordStep first = rig.frame(5.0, true);
    EXPECT_EQ(first.title, "Havenrun [REC]");
    ASSERT_TRUE(first.capture);
    EXPECT_EQ(first.capture->index, 0u);
    EXPECT_EQ(first.capture->slots, 1u);

    EXPECT_FALSE(rig.frame(5.0 + 1.0 / 30).title); // the title changes only with a toggle
    // A screenshot frame asks for no recording picture and uses up no index, but its slot still
    // has to be filled.
    EXPECT_FALSE(rig.frame(5.0 + 2.0 / 30, false, true).capture);
    const RecordStep after_screenshot = rig.frame(5.0 + 3.0 / 30);
    ASSERT_TRUE(after_screenshot.capture);
    // Indices 0 and 1 went to the first two frames, so this capture is 2. It closes its own slot
    // and the one the screenshot left open, hence 2 slots.
    EXPECT_EQ(after_screenshot.capture->index, 2u);
    EXPECT_EQ(after_screenshot.capture->slots, 2u);

    const RecordStep stop = rig.frame(5.0 + 4.0 / 30, true);
    EXPECT_EQ(stop.title, "Havenrun");
    EXPECT_FALSE(stop.capture);
    EXPECT_FALSE(rig.recorder->active);
    // The stopped recording moves to `finishing`, which leaves `active` free for a new one while
    // its writer completes the file.
    ASSERT_EQ(rig.recorder->finishing.size(), 1u);
    const auto stops = events.fields_of("record_stop");
    ASSERT_EQ(stops.size(), 1u);
    // The three captures closed 1 + 1 + 2 = 4 slots, and 4/30 of a second prints as 0.13.
    EXPECT_EQ(stops[0], "file=" + (rig.folder / "videos" / "BH-Farm-1700000000-1.mp4").string() +
                            " reason=toggle seconds=0.13 captures=3 slots=4 audio_chunks_dropped=0");
}

// A failed start must leave the recorder idle with the plain title, and report the same message in
// the step, on standard error and as one record_error event.
TEST(Recorder, AStartThatFailsStaysIdleAndSaysWhy)
{
    struct Case {
        const char* name;
        bool missing_encoder;
        bool folder_blocked;
        std::string want_start;
    };
    const Case cases[] = {
        {"no encoder program", true, false, "ffmpeg cannot run; "},
        {"the folder cannot be created", false, true, "cannot create "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        if (c.missing_encoder)
            rig.recorder->encoder = (rig.folder / "no-such-ffmpeg").string();
        // A regular file already has the name of the videos folder, so creating that folder fails.
        if (c.folder_blocked)
            std::ofstream(rig.folder / "videos") << "a file in the way";
        const auto events = havenrun::capture_events();
        ::testing::internal::CaptureStderr();
        const RecordStep step = rig.frame(1.0, true);
        const std::string printed = ::testing::internal::GetCapturedStderr();
        ASSERT_TRUE(step.error);
        EXPECT_TRUE(step.error->starts_with(c.want_start)) << *step.error;
        EXPECT_EQ(printed, "recording: " + *step.error + "\n");
        EXPECT_EQ(events.fields_of("record_error"), std::vector<std::string>{"error=\"" + *step.error + "\""});
        EXPECT_EQ(step.title, "Havenrun");
        EXPECT_FALSE(step.capture);
        EXPECT_FALSE(rig.recorder->active);
    }
}

TEST(Recorder, RecordingsStartedInTheSameSecondGetTheirOwnFiles)
{
    Rig rig;
    const auto events = havenrun::capture_events();
    // Each round starts and stops one recording. Real time moves on but the wall time stays the
    // same, so only the last number of the name can tell the files apart.
    for (int round = 0; round < 2; ++round) {
        RecordStep step = rig.frame(1.0 + round, true);
        ASSERT_TRUE(step.capture);
        // One picture per recording is needed, because a recording without a capture saves no
        // file.
        engine::deliver_capture(*step.capture, std::vector<std::uint8_t>(8, 9), "rgba", 2, 1);
        rig.frame(1.5 + round, true);
    }
    rig.recorder.reset(); // waits for both writers
    const auto starts = events.fields_of("record_start");
    ASSERT_EQ(starts.size(), 2u);
    const fs::path first = rig.folder / "videos" / "BH-Farm-1700000000-1.mp4";
    const fs::path second = rig.folder / "videos" / "BH-Farm-1700000000-2.mp4";
    EXPECT_TRUE(starts[0].starts_with("file=" + first.string() + " fps=30 audio=none slot0_before_log_ms="));
    EXPECT_TRUE(starts[1].starts_with("file=" + second.string() + " "));
    EXPECT_TRUE(fs::exists(first));
    EXPECT_TRUE(fs::exists(second));
    EXPECT_EQ(events.count("record_saved"), 2u);
}

// The log stem goes between the map name and the time; without one, that part is left out together
// with its dash.
TEST(Recorder, NamesCarryTheLogStemWhenThereIsOne)
{
    EXPECT_EQ(engine::recording_base_name("BH-Farm", std::nullopt, 1700000000, 3), "BH-Farm-1700000000-3");
    EXPECT_EQ(engine::recording_base_name("BH-Farm", "run1", 1700000000, 3), "BH-Farm-run1-1700000000-3");
}

// The whole number after " key=" in an event's fields, or -1.
long field_number(const std::string& fields, const std::string& key)
{
    // The leading space makes the key match as a whole, so "chunks" is not found inside
    // "audio_chunks_dropped". The text gets a space in front too, so that its first field can
    // match.
    const std::string needle = " " + key + "=";
    const std::size_t at = (" " + fields).find(needle);
    // `at` counts in the text with the added space, hence the -1. For "chunks=20" the needle is 8
    // long and found at 0, so the number is read from position 7; stol stops at the first
    // character that is no digit.
    return at == std::string::npos ? -1 : std::stol(fields.substr(at + needle.size() - 1));
}

TEST(Recorder, ExitingWhileRecordingStopsAndWaitsForTheSavedFile)
{
    Rig rig;
    rig.tap = std::make_shared<audio::AudioTap>(48000, false);
    auto mixer = std::make_shared<audio::OutputMixer>();
    // An endless source of one constant level, so each pull has sound to pass to the tap.
    audio::add_source(*mixer, [](std::span<float> out) {
        std::ranges::fill(out, 0.125f);
        return true;
    });
    audio::TapSource output(mixer, rig.tap);
    std::vector<float> device(1600); // 800 frames per game frame

    const auto events = havenrun::capture_events();
    for (int i = 0; i < 30; ++i) {
        RecordStep step = rig.frame(10.0 + i / 30.0, i == 0);
        ASSERT_TRUE(step.capture);
        engine::deliver_capture(*step.capture, std::vector<std::uint8_t>(8, static_cast<std::uint8_t>(i)), "rgba",
                                2, 1);
        // Pulling plays the part of the sound device; it is what sends sound through the tap while
        // the recording runs.
        output.pull(device);
    }
    const fs::path final_path = rig.folder / "videos" / "BH-Farm-1700000000-1.mp4";
    rig.recorder.reset(); // the application exits

    const std::vector<std::string> stops = events.fields_of("record_stop");
    ASSERT_EQ(stops.size(), 1u);
    EXPECT_NE(stops[0].find(" reason=quit "), std::string::npos);
    const std::vector<havenrun::CapturedEvent> all = events.events();
    std::vector<std::string> order;
    for (const auto& event : all) {
        if (event.name.starts_with("record_"))
            order.push_back(event.name);
    }
    // Only the first and last places are checked: the stop and the audio event come in between, in
    // either order.
    ASSERT_EQ(order.size(), 4u);
    EXPECT_EQ(order.front(), "record_start");
    EXPECT_EQ(order.back(), "record_saved");

    const std::string audio_fields = events.fields_of("record_audio").at(0);
    // 24000 frames make 23 chunks, the last one partial. The output side never waits for the
    // writer, so a chunk that meets the writer's lock is dropped and counted instead.
    EXPECT_EQ(field_number(audio_fields, "chunks") + field_number(stops[0], "audio_chunks_dropped"), 23)
        << audio_fields << " / " << stops[0];
    const std::string saved = events.fields_of("record_saved").at(0);
    EXPECT_NE(saved.find(" video_frames=30 video_seconds=1.000 audio_frames="), std::string::npos) << saved;
    // 30 pictures last one second, which needs 48000 frames of sound. The pulls supply at most 30
    // * 800 = 24000, so the rest has to be padding.
    EXPECT_NE(saved.find(" audio_frames_fitted=48000 "), std::string::npos) << saved;
    EXPECT_NE(saved.find(" mux_status=\"exit code: 0\""), std::string::npos) << saved;
    EXPECT_TRUE(fs::exists(final_path));
}

// An encoder that stops reading its input must not keep the program from
// ever exiting: the exit waits a bounded time, then ends it and says so.
TEST(Recorder, ExitEndsAnEncoderThatStopsReading)
{
    Rig rig;
    // Replaces the script that Rig wrote at the same path. It answers -version before it stalls,
    // so the recording still starts normally.
    rig.recorder->encoder = recording_test::write_fake_encoder(rig.folder, {.stall = true}).string();
    // Short, to keep the test quick; it comes back below as waited_seconds=0.3.
    rig.recorder->exit_wait = std::chrono::milliseconds(300);
    const auto events = havenrun::capture_events();
    for (int i = 0; i < 8; ++i) {
        RecordStep step = rig.frame(10.0 + i / 30.0, i == 0);
        ASSERT_TRUE(step.capture);
        // Larger than a pipe's buffer, so the writer blocks on the stalled encoder.
        engine::deliver_capture(*step.capture, std::vector<std::uint8_t>(128 * 128 * 4, 1), "rgba", 128, 128);
    }
    const auto started = std::chrono::steady_clock::now();
    rig.recorder.reset(); // the application exits
    // The stalled script would sleep for 1000 seconds, so finishing within 10 shows that the exit
    // did not wait for it to end by itself.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
    const auto killed = events.fields_of("record_encoder_killed");
    ASSERT_EQ(killed.size(), 1u);
    EXPECT_TRUE(killed[0].starts_with("file=" + (rig.folder / "videos" / "BH-Farm-1700000000-1.mp4").string() +
                                      " waited_seconds=0.3 pid="))
        << killed[0];
    const auto saved = events.fields_of("record_saved");
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(saved[0].find(" error=\"\""), std::string::npos) << "the failure is reported: " << saved[0];
}

} // namespace

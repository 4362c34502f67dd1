/*
 * Tests the writer that turns captured pictures into a video file, mostly by calling its steps
 * directly on the test's own thread: make_video_writer, receive_frame for each picture,
 * drain_pending for those still waiting, then finish_video. Two tests add the channel that feeds
 * it, one of them with the writer on its own thread. What happened is read from three places: the
 * writer's counters, the record_saved event and the files the fake encoder leaves. With no
 * -version call beforehand, run 0 is the capture run here and run 1 joins the sound.
 */
#include "engine/recording_writer.hpp"

#include "base/event_log.hpp"
#include "recording_fixture.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include <thread>

namespace {

namespace fs = std::filesystem;
using engine::CapturedFrame;
using recording_test::read_lines;
using recording_test::read_text;

// A 2x1 picture whose 8 bytes all hold `mark`, so the encoder's input shows
// which capture went where.
CapturedFrame frame(std::uint64_t index, std::uint32_t slots = 1, std::uint8_t mark = 0)
{
    CapturedFrame captured;
    captured.index = index;
    captured.slots = slots;
    captured.width = 2;
    captured.height = 1;
    captured.pix_fmt = "rgba";
    // A mark of 0 means "derive it from the index": index 0 gives 1 and index 5 gives 6, so the
    // small indices used here never produce a 0 byte.
    captured.pixels.assign(8, mark != 0 ? mark : static_cast<std::uint8_t>(index + 1));
    return captured;
}

// The marks of the pictures the encoder received, in order.
std::vector<int> received_marks(const fs::path& stdin_file)
{
    const std::string bytes = read_text(stdin_file);
    std::vector<int> marks;
    // Steps through whole pictures of 8 bytes and takes the first byte of each; an incomplete
    // picture at the end is left out.
    for (std::size_t at = 0; at + 8 <= bytes.size(); at += 8)
        marks.push_back(static_cast<unsigned char>(bytes[at]));
    return marks;
}

// Returns the text of one field of an event. The space before the name keeps "error" from matching
// the end of a longer name, and means the first field of the text cannot be looked up.
std::string field(const std::string& fields, const std::string& name)
{
    const std::size_t at = fields.find(" " + name + "=");
    if (at == std::string::npos)
        return "(missing)";
    // Skips the space, the name and the equals sign.
    const std::size_t start = at + name.size() + 2;
    // A quoted value may contain spaces, so it runs to the closing quote and keeps both quotes:
    // mux_status="exit code: 0" gives "exit code: 0" with its quotes, and an empty value gives two
    // quotes.
    if (fields[start] == '"')
        return fields.substr(start, fields.find('"', start + 1) - start + 1);
    // For the last field no space follows and find returns npos; the length is then larger than
    // what is left, and substr stops at the end of the text.
    return fields.substr(start, fields.find(' ', start) - start);
}

TEST(VideoWriter, WritesCapturesInOrderAndFillsMissedSlots)
{
    struct Case {
        const char* name;
        std::vector<CapturedFrame> arrivals;
        std::vector<int> want_marks;
        std::uint64_t want_skipped, want_repeated, want_wrong_size, want_out_of_order;
    };
    // 6 arrives first and has to wait; 5 then releases both in order, with nothing counted as
    // skipped.
    std::vector<CapturedFrame> six_before_five{frame(0), frame(1), frame(2), frame(3), frame(4), frame(6), frame(5)};
    std::vector<CapturedFrame> five_lost{frame(0), frame(1), frame(2), frame(3), frame(4)};
    std::vector<int> five_lost_marks{1, 2, 3, 4, 5};
    // Captures 6 to 36 are 31 waiting pictures. With 30 waiting, 5 could still come; the arrival
    // of 36 exceeds the limit, so 5 is skipped and the marks go from 5 straight to 7.
    for (std::uint64_t i = 6; i <= 36; ++i) {
        five_lost.push_back(frame(i));
        five_lost_marks.push_back(static_cast<int>(i + 1));
    }
    // Its bytes fit its own 4x1 size, so it is dropped only because it differs from the 2x1 size
    // of the first picture.
    CapturedFrame resized = frame(1);
    resized.width = 4;
    resized.pixels.resize(16);
    // Missed slots come before the picture that closes them: with 3 slots, the earlier picture
    // fills two and the new one takes the last, giving 1, 1, 1, 2. The first picture has none
    // before it and so repeats itself.
    const Case cases[] = {
        {"6 waits for 5", six_before_five, {1, 2, 3, 4, 5, 6, 7}, 0, 0, 0, 0},
        {"5 is given up once more than 30 later captures wait", five_lost, five_lost_marks, 1, 0, 0, 0},
        {"a capture closing 3 slots repeats the one before twice",
         {frame(0), frame(1, 3)}, {1, 1, 1, 2}, 0, 2, 0, 0},
        {"the first capture closing 2 slots is written twice", {frame(0, 2)}, {1, 1}, 0, 1, 0, 0},
        {"a resized picture is dropped", {frame(0), resized, frame(2)}, {1, 3}, 0, 0, 1, 0},
        {"a capture still missing at the end is skipped",
         {frame(0), frame(2), frame(3)}, {1, 3, 4}, 1, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path folder = recording_test::scratch_folder();
        const fs::path final_path = folder / "m-100-1.mp4";
        engine::VideoWriter writer =
            engine::make_video_writer(final_path, recording_test::write_fake_encoder(folder).string());
        for (const CapturedFrame& arrival : c.arrivals)
            engine::receive_frame(writer, arrival);
        // Writes what still waits behind a missing index. In the last case 2 and 3 are held back
        // for 1, which never comes, and this is the step that gives it up.
        engine::drain_pending(writer);
        const auto events = havenrun::capture_events();
        engine::finish_video(writer, final_path, std::nullopt, 0);

        EXPECT_EQ(received_marks(folder / "run-0.stdin"), c.want_marks);
        EXPECT_EQ(writer.skipped, c.want_skipped);
        EXPECT_EQ(writer.repeated_slots, c.want_repeated);
        EXPECT_EQ(writer.wrong_size, c.want_wrong_size);
        // Counts the pictures sent to the encoder, repeats included, unlike captures_written.
        EXPECT_EQ(writer.video_frames, c.want_marks.size());
        ASSERT_EQ(events.count("record_saved"), 1u);
        const std::string saved = events.fields_of("record_saved")[0];
        EXPECT_EQ(field(saved, "video_frames"), std::to_string(c.want_marks.size()));
        EXPECT_EQ(field(saved, "out_of_order"), std::to_string(c.want_out_of_order));
        fs::remove_all(folder);
    }
}

TEST(VideoWriter, ALateCaptureIsCountedAndNeverMovesTheOrderBack)
{
    const fs::path folder = recording_test::scratch_folder();
    const fs::path final_path = folder / "m-100-1.mp4";
    engine::VideoWriter writer =
        engine::make_video_writer(final_path, recording_test::write_fake_encoder(folder).string());
    // 0 is written at once, while 2 and 3 wait for 1.
    for (std::uint64_t i : {0, 2, 3})
        engine::receive_frame(writer, frame(i));
    for (std::uint64_t i = 4; i <= 34; ++i)
        engine::receive_frame(writer, frame(i)); // 1 is given up here
    engine::receive_frame(writer, frame(1));     // too late now
    engine::drain_pending(writer);
    // Once 2 to 32 wait, 31 pictures exceed the limit and 1 is skipped; 33 and 34 then pass
    // straight through. That makes 34 written pictures, 0 and 2 to 34, with 35 expected next. The
    // late 1 changes only out_of_order.
    EXPECT_EQ(writer.skipped, 1u);
    EXPECT_EQ(writer.out_of_order, 1u);
    EXPECT_EQ(writer.next, 35u);
    EXPECT_EQ(writer.captures_written, 34u);
    engine::finish_video(writer, final_path, std::nullopt, 0);
    fs::remove_all(folder);
}

TEST(VideoWriter, RunsTheEncoderWithTheFixedArguments)
{
    const fs::path folder = recording_test::scratch_folder();
    const fs::path final_path = folder / "BH-Farm-1700000000-1.mp4";
    const fs::path encoder = recording_test::write_fake_encoder(folder);
    engine::VideoWriter writer = engine::make_video_writer(final_path, encoder.string());
    CapturedFrame first = frame(0);
    // Differs from the default "rgba" to show that the input format is taken from the first
    // picture.
    first.pix_fmt = "bgra";
    engine::receive_frame(writer, first);
    engine::finish_video(writer, final_path, std::nullopt, 0);

    // The picture format and size describe the raw input, which has no header to tell them. The
    // scale caps the width at 1280 and makes both sides even, as yuv420p needs: a width of 1001
    // becomes 1000. The last argument is the silent video, kept under its own name until
    // finish_video settles the final file.
    const std::vector<std::string> want{
        "-hide_banner", "-loglevel", "error", "-y", "-f", "rawvideo", "-pix_fmt", "bgra", "-s", "2x1", "-r", "30",
        "-i", "-", "-vf", "scale='min(1280,trunc(iw/2)*2)':-2", "-c:v", "libx264", "-preset", "veryfast",
        "-crf", "23", "-pix_fmt", "yuv420p", (folder / "BH-Farm-1700000000-1.video.mp4").string()};
    EXPECT_EQ(read_lines(folder / "run-0.args"), want);
    // This list starts with the program itself, while the script's record above holds only what
    // follows the program name.
    const auto args = engine::join_run_arguments("ffmpeg", folder / "v.mp4", 48000, folder / "a.raw", final_path);
    const std::vector<std::string> want_join{
        "ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-i", (folder / "v.mp4").string(), "-f", "f32le",
        "-ar", "48000", "-ac", "2", "-i", (folder / "a.raw").string(), "-map", "0:v", "-map", "1:a",
        "-c:v", "copy", "-c:a", "aac", "-b:a", "192k", final_path.string()};
    EXPECT_EQ(args, want_join);
    fs::remove_all(folder);
}

// A sound track of `frames` frames at 48000, as the audio writer leaves it.
engine::AudioWriter finished_audio_writer(const fs::path& raw, std::uint64_t frames)
{
    {
        // The inner block closes the stream, so the whole file is on disk before the writer is
        // handed out.
        std::ofstream out(raw, std::ios::binary);
        // A frame is two channels of 4-byte floats, hence 8 bytes.
        const std::vector<char> bytes(frames * 8, 1);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    std::promise<std::optional<engine::AudioTrack>> result;
    engine::AudioWriter writer;
    writer.track = result.get_future();
    // The result is set before returning, so finish_video finds the track ready without an audio
    // thread. The future keeps the value after the promise is gone.
    result.set_value(engine::AudioTrack{raw, frames, 48000});
    return writer;
}

// Covers the ways a recording can end. Three pictures at 30 per second last 0.1 seconds, or 4800
// frames of sound at 48000: a track of 1000 gets 3800 frames of padding, and one of 6000 loses
// 1200. The raw sound is kept only when the join fails, where it is the sole copy of the sound;
// without a video it is dropped.
TEST(VideoWriter, FinishesWithSoundSilentVideoOrNothing)
{
    struct Case {
        const char* name;
        // fail_run 0 breaks the capture run and 1 breaks the join.
        recording_test::FakeEncoderOptions encoder;
        bool missing_encoder;
        std::size_t captures;
        std::optional<std::uint64_t> sound_frames;
        std::string want_audio;  // the audio fields up to mux_ms, or the whole audio text
        std::string want_mux_status;
        std::string want_ffmpeg_status;
        std::string want_final; // contents, empty: no final file
        bool want_raw_kept;
        std::string want_error_start;
        std::string want_console_start; // "{final}" stands for the final path; empty: nothing on standard error
    };
    const Case cases[] = {
        {"a short sound is padded to the video's length and joined", {}, false, 3, 1000,
         "audio_frames=1000 audio_frames_fitted=4800 audio_padded_frames=3800 audio_cut_frames=0",
         "\"exit code: 0\"", "\"exit code: 0\"", "dummy", false, "", ""},
        {"a long sound is cut", {}, false, 3, 6000,
         "audio_frames=6000 audio_frames_fitted=4800 audio_padded_frames=0 audio_cut_frames=1200",
         "\"exit code: 0\"", "\"exit code: 0\"", "dummy", false, "", ""},
        {"without sound the silent video becomes the final file", {}, false, 3, std::nullopt, "audio=none", "",
         "\"exit code: 0\"", "dummy", false, "", ""},
        {"a failed join keeps the sound and moves the silent video", {.fail_run = 1}, false, 3, 1000,
         "audio_frames=1000 audio_frames_fitted=4800 audio_padded_frames=3800 audio_cut_frames=0",
         "\"exit code: 3\"", "\"exit code: 0\"", "dummy", true, "",
         "recording: {final} was saved without its sound: joining it failed (exit code: 3); the sound is kept in "},
        {"a failed capture run leaves no file and drops the sound", {.fail_run = 0}, false, 3, 1000,
         "audio=\"not added: no video\"", "", "\"exit code: 3\"", "", false, "",
         "recording: no video saved for {final}: ffmpeg ended with exit code: 3"},
        {"a missing encoder leaves no file", {}, true, 3, 1000, "audio=\"not added: no video\"", "",
         "\"not started\"", "", false, "\"cannot run ffmpeg (is it on PATH? ",
         "recording: no video saved for {final}: cannot run ffmpeg (is it on PATH? "},
        {"no capture at all", {}, false, 0, std::nullopt, "audio=none", "", "\"not started\"", "", false, "",
         "recording: no video saved for {final}: nothing was captured"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path folder = recording_test::scratch_folder();
        const fs::path final_path = folder / "m-100-1.mp4";
        const fs::path raw = folder / "m-100-1.audio.raw";
        const fs::path encoder = c.missing_encoder ? folder / "no-such-encoder"
                                                   : recording_test::write_fake_encoder(folder, c.encoder);
        engine::VideoWriter writer = engine::make_video_writer(final_path, encoder.string());
        for (std::size_t i = 0; i < c.captures; ++i)
            engine::receive_frame(writer, frame(i));
        std::optional<engine::AudioWriter> sound;
        if (c.sound_frames)
            sound = finished_audio_writer(raw, *c.sound_frames);
        const auto events = havenrun::capture_events();
        ::testing::internal::CaptureStderr();
        engine::finish_video(writer, final_path, std::move(sound), 0);
        const std::string console = ::testing::internal::GetCapturedStderr();
        if (c.want_console_start.empty()) {
            EXPECT_EQ(console, "");
        } else {
            std::string want = c.want_console_start;
            // 7 is the length of "{final}". Each console text that is not empty must contain it,
            // since replace throws when find returns npos.
            want.replace(want.find("{final}"), 7, final_path.string());
            EXPECT_TRUE(console.starts_with(want)) << console;
            // The message must be exactly one line, so a failure does not flood the console.
            EXPECT_EQ(std::count(console.begin(), console.end(), '\n'), 1) << console;
            EXPECT_TRUE(console.ends_with("\n")) << console;
        }

        ASSERT_EQ(events.count("record_saved"), 1u);
        const std::string saved = events.fields_of("record_saved")[0];
        EXPECT_TRUE(saved.starts_with("file=" + final_path.string() + " captures_written=")) << saved;
        // The spaces on both sides make the text match whole fields, so audio_cut_frames=0 cannot
        // match the start of a longer number.
        EXPECT_NE(saved.find(" " + c.want_audio + " "), std::string::npos) << saved;
        if (!c.want_mux_status.empty()) {
            EXPECT_EQ(field(saved, "mux_status"), c.want_mux_status);
            // The script notes the size of each argument that names an existing file, in order.
            // The final file does not exist yet, so the last size is that of the raw sound: 4800 *
            // 8 = 38400 bytes.
            EXPECT_EQ(read_lines(folder / "run-1.sizes").back(), std::to_string(4800 * 8)); // fitted before the join
        }
        EXPECT_EQ(field(saved, "ffmpeg_status"), c.want_ffmpeg_status);
        EXPECT_EQ(field(saved, "bytes"), std::to_string(c.want_final.size()));
        EXPECT_EQ(fs::exists(final_path), !c.want_final.empty());
        if (!c.want_final.empty()) {
            EXPECT_EQ(read_text(final_path), c.want_final);
        }
        // The silent video is only a stage on the way: it is joined, moved to the final path or
        // removed, and never stays under its own name.
        EXPECT_FALSE(fs::exists(writer.video_path));
        EXPECT_EQ(fs::exists(raw), c.want_raw_kept);
        if (c.want_error_start.empty()) {
            EXPECT_EQ(field(saved, "error"), "\"\"");
        } else {
            EXPECT_TRUE(field(saved, "error").starts_with(c.want_error_start)) << saved;
        }
        fs::remove_all(folder);
    }
}

TEST(VideoWriter, AnEncoderThatStopsReadingFailsTheWritesNotTheGame)
{
    const fs::path folder = recording_test::scratch_folder();
    const fs::path final_path = folder / "m-100-1.mp4";
    // This script ends without reading, which closes the reading end of the pipe.
    engine::VideoWriter writer = engine::make_video_writer(
        final_path, recording_test::write_fake_encoder(folder, {.read_input = false}).string());
    // How many writes succeed before the script has ended is a matter of timing, so up to 16
    // pictures of 1 MiB each are sent until one fails.
    for (std::uint64_t i = 0; i < 16 && !writer.error; ++i) {
        CapturedFrame big = frame(i);
        big.width = 512;
        big.height = 512;
        big.pixels.assign(512 * 512 * 4, 7);
        engine::receive_frame(writer, big);
    }
    ASSERT_TRUE(writer.error);
    // Getting this error as text also shows that the process outlived the write: by default,
    // SIGPIPE would have ended it.
    EXPECT_EQ(*writer.error, "writing to ffmpeg: Broken pipe");
    const std::uint64_t written = writer.captures_written;
    engine::receive_frame(writer, frame(99));
    EXPECT_EQ(writer.captures_written, written); // later frames are dropped
    engine::finish_video(writer, final_path, std::nullopt, 0);
    fs::remove_all(folder);
}

// The thread has two ways to end, and each must work alone: the channel closes when its last
// sender goes, or the stop flag is set while a sender is still alive.
TEST(VideoWriter, TheThreadEndsWhenTheSendersGoOrTheStopFlagIsSeen)
{
    for (const bool by_flag : {false, true}) {
        SCOPED_TRACE(by_flag ? "stop flag while a sender copy lives" : "every sender gone");
        const fs::path folder = recording_test::scratch_folder();
        const fs::path final_path = folder / "m-100-1.mp4";
        auto [sender, receiver] = audio::make_channel<CapturedFrame>(engine::frame_queue);
        auto flags = std::make_shared<engine::RecordingFlags>();
        const auto events = havenrun::capture_events();
        std::thread thread(engine::run_video_writer,
                           engine::VideoWriterInput{std::move(receiver), final_path, flags, std::nullopt,
                                                    recording_test::write_fake_encoder(folder).string()});
        // Sent in the wrong order on purpose; the marks below show that the thread puts them
        // right.
        engine::send_frame(sender, *flags, frame(1));
        engine::send_frame(sender, *flags, frame(0));
        std::optional<engine::FrameSender> observer_copy(sender);
        {
            // Moving into a local that ends at once destroys the original sender, so observer_copy
            // is now the only thing keeping the channel open.
            const engine::FrameSender closing = std::move(sender);
        }
        // With the flag, observer_copy lives on past the join, so the channel cannot close and
        // only the flag can end the thread.
        if (by_flag)
            flags->stop.store(true);
        else
            observer_copy.reset();
        thread.join();
        ASSERT_EQ(events.count("record_saved"), 1u);
        // Both pictures were queued before the end was signalled, so the thread must empty the
        // queue before it finishes.
        EXPECT_EQ(field(events.fields_of("record_saved")[0], "captures_written"), "2");
        EXPECT_EQ(received_marks(folder / "run-0.stdin"), (std::vector<int>{1, 2}));
        fs::remove_all(folder);
    }
}

TEST(VideoWriter, AFullFrameQueueDropsAndCountsInsteadOfGrowing)
{
    // The receiver stays alive but nothing reads from it, so the queue can only fill up.
    auto [sender, receiver] = audio::make_channel<CapturedFrame>(engine::frame_queue);
    engine::RecordingFlags flags;
    // The sends run on the test's own thread: if a full queue made send_frame wait, this loop
    // would hang. Instead the 5 pictures beyond the capacity are dropped and counted.
    for (std::uint64_t i = 0; i < engine::frame_queue + 5; ++i)
        engine::send_frame(sender, flags, frame(i));
    EXPECT_EQ(flags.queue_full.load(), 5u);
}

} // namespace

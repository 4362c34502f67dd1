/*
 * Feeds hand-made sound chunks to the audio writer and checks the raw file, the returned track,
 * the logged event and the error output. The chunks are queued and the channel is closed first;
 * then the writer runs on the test's own thread until the queue is empty, and the file is read
 * back. Samples within a chunk share one value, so a look at a few frames tells which chunk, or
 * which silence, lies where. Chunk times are computed from their positions, which keeps the
 * expected drift at zero.
 */
#include "engine/recording_audio.hpp"

#include "base/event_log.hpp"
#include "recording_fixture.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using audio::AudioChunk;
using audio::Clock;

// Used both to stamp the chunks and as the writer's rate. The two must agree, or the chunk times
// would drift away from their positions.
constexpr std::uint32_t rate = 48000;

struct ChunkSpec {
    std::uint64_t generation;
    std::uint64_t position;
    float value; // every sample of the chunk
};

// Position 1024 at 48000 per second lies 21.33 ms after first_time. The time is rounded up to a
// whole clock tick, so a stamp is never earlier than its position says.
AudioChunk chunk_at(const ChunkSpec& spec, Clock::time_point first_time)
{
    AudioChunk chunk;
    chunk.samples.assign(audio::chunk_samples, spec.value);
    chunk.generation = spec.generation;
    chunk.position = spec.position;
    // On the sample clock: no drift.
    chunk.time = first_time + std::chrono::ceil<Clock::duration>(
                                  std::chrono::duration<double>(static_cast<double>(spec.position) / rate));
    return chunk;
}

// A frame is two 4-byte floats, left then right, so frame i starts at byte i * 8. The bytes are
// copied with memcpy because a text buffer may not be read through a float pointer.
std::vector<float> read_frames_left(const fs::path& raw)
{
    const std::string bytes = recording_test::read_text(raw);
    std::vector<float> left(bytes.size() / 8);
    for (std::size_t i = 0; i < left.size(); ++i)
        std::memcpy(&left[i], bytes.data() + i * 8, 4);
    return left;
}

struct Written {
    std::optional<engine::AudioTrack> track;
    std::string event;
    std::string console; // what the writer said on standard error
    std::vector<float> left; // the left sample of every frame in the file
};

// Everything runs on one thread, so the queue must have room for the specs before the writer
// starts to empty it.
Written write_track(const fs::path& raw, const std::vector<ChunkSpec>& specs, std::chrono::milliseconds first_delay)
{
    const Clock::time_point t0 = Clock::now();
    auto [sender, receiver] = audio::make_channel<AudioChunk>(engine::audio_chunk_queue);
    for (const ChunkSpec& spec : specs)
        sender.send(chunk_at(spec, t0 + first_delay));
    {
        // Moving the sender into this short scope destroys it, which closes the channel. The
        // writer then ends after the last queued chunk instead of waiting for more.
        const audio::ChunkSender closing = std::move(sender);
    }
    const auto events = havenrun::capture_events();
    Written written;
    ::testing::internal::CaptureStderr();
    // The 1 is the generation the writer accepts, and t0 is the start of the recording from which
    // the first chunk's delay is measured.
    written.track = engine::run_audio_writer(std::move(receiver), raw, rate, 1, t0);
    written.console = ::testing::internal::GetCapturedStderr();
    const auto fields = events.fields_of("record_audio");
    written.event = fields.empty() ? "" : fields.front();
    if (fs::exists(raw))
        written.left = read_frames_left(raw);
    return written;
}

// The first chunk arrives 40 ms after t0, and 0.040 * 48000 = 1920 frames of silence go in front
// of it. From there on, positions decide where a chunk lands.
TEST(AudioWriter, PlacesEveryChunkAtItsOwnPosition)
{
    const fs::path folder = recording_test::scratch_folder();
    const fs::path raw = folder / "m-1.audio.raw";
    struct Case {
        const char* name;
        std::vector<ChunkSpec> chunks;
        std::uint64_t want_frames;
        std::string want_counts; // the event's counting fields
        std::vector<std::pair<std::size_t, float>> want_samples; // frame -> left sample
    };
    // A chunk holds 1024 frames. If the next starts at 2048, the 1024 missing frames become
    // silence; if it starts at 924, its first 1024 - 924 = 100 frames are dropped and the earlier
    // sound stays. Totals follow from that: 1920 + 924 + 1024 = 3868 frames, or 0.081 seconds.
    const Case cases[] = {
        {"the first chunk 40 ms late starts after 1920 frames of silence",
         {{1, 0, 0.5f}, {1, 1024, 0.25f}},
         1920 + 2048,
         "chunks=2 stale_chunks=0 start_offset_ms=40.0 frames=3968 seconds=0.083 gap_frames=0 overlap_frames=0",
         {{0, 0.0f}, {1919, 0.0f}, {1920, 0.5f}, {1920 + 1024, 0.25f}}},
        {"a lost chunk leaves silence of its exact length",
         {{1, 0, 0.5f}, {1, 2048, 0.25f}},
         1920 + 3072,
         "chunks=2 stale_chunks=0 start_offset_ms=40.0 frames=4992 seconds=0.104 gap_frames=1024 overlap_frames=0",
         {{1920 + 1023, 0.5f}, {1920 + 1024, 0.0f}, {1920 + 2047, 0.0f}, {1920 + 2048, 0.25f}}},
        {"an overlapping chunk loses its front",
         {{1, 0, 0.5f}, {1, 924, 0.25f}},
         1920 + 1948,
         "chunks=2 stale_chunks=0 start_offset_ms=40.0 frames=3868 seconds=0.081 gap_frames=0 overlap_frames=100",
         {{1920 + 1023, 0.5f}, {1920 + 1024, 0.25f}}},
        {"a chunk of an earlier recording is counted and left out",
         {{7, 0, 0.9f}, {1, 0, 0.5f}},
         1920 + 1024,
         "chunks=1 stale_chunks=1 start_offset_ms=40.0 frames=2944 seconds=0.061 gap_frames=0 overlap_frames=0",
         {{1920, 0.5f}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Written written = write_track(raw, c.chunks, 40ms);
        ASSERT_TRUE(written.track);
        EXPECT_EQ(written.track->frames, c.want_frames);
        EXPECT_EQ(written.track->rate, rate);
        // The cases share one path, so this also shows that a run replaces the previous file: 3868
        // frames follow a file of 4992.
        EXPECT_EQ(written.left.size(), c.want_frames);
        EXPECT_EQ(written.event, fmt::format("file={} rate=48000 {} drift_ms_min=0.0 drift_ms_max=0.0 "
                                             "drift_ms_end=0.0 error=\"\"",
                                             raw.string(), c.want_counts));
        for (const auto& [frame, value] : c.want_samples) {
            ASSERT_LT(frame, written.left.size());
            EXPECT_EQ(written.left[frame], value) << "frame " << frame;
        }
    }
    fs::remove_all(folder);
}

TEST(AudioWriter, GivesNoTrackWhenNothingUsableArrived)
{
    const fs::path folder = recording_test::scratch_folder();
    {
        SCOPED_TRACE("no chunk: empty drift, file deleted");
        const fs::path raw = folder / "a.audio.raw";
        const Written written = write_track(raw, {}, 0ms);
        EXPECT_FALSE(written.track);
        EXPECT_FALSE(fs::exists(raw));
        EXPECT_EQ(written.console, "") << "nothing went wrong";
        // Without a chunk there is no drift to report, so the three drift fields are absent and
        // two spaces remain before the error field.
        EXPECT_EQ(written.event, fmt::format("file={} rate=48000 chunks=0 stale_chunks=0 start_offset_ms=0.0 "
                                             "frames=0 seconds=0.000 gap_frames=0 overlap_frames=0  error=\"\"",
                                             raw.string()));
    }
    {
        SCOPED_TRACE("the raw file cannot be created");
        const fs::path raw = folder / "missing" / "b.audio.raw";
        // A valid chunk is queued here, so the missing track is due to the file and not to a lack
        // of sound. The parent folder does not exist, and the writer does not create it.
        const Written written = write_track(raw, {{1, 0, 0.5f}}, 0ms);
        EXPECT_FALSE(written.track);
        EXPECT_EQ(written.event, fmt::format("file={} error=\"No such file or directory\"", raw.string()));
        EXPECT_EQ(written.console, fmt::format("recording: the sound could not be written to {}: No such file or "
                                               "directory; the video will have no sound\n",
                                               raw.string()));
    }
    fs::remove_all(folder);
}

} // namespace

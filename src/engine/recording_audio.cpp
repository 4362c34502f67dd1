/*
 * Turns received sound chunks into one headerless file of stereo floats whose frame 0 stands for
 * the start of the recording. run_audio_writer owns the file and a running tally: it skips chunks
 * of another generation, fixes the start offset from the first accepted chunk, and has place_chunk
 * pad or trim what follows to fit the file's length so far. RawOut keeps the first write error,
 * which decides at the end whether a track is handed out or the file is removed. take_track then
 * collects the result and joins the thread.
 */
#include "engine/recording_audio.hpp"

#include "base/event_log.hpp"

#include <pkg_assets/numeric.hpp>
#include <pkg_assets/platform.hpp>
#include <pkg_assets/text_format.hpp>

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>
#include <string>
#include <system_error>

namespace engine {

namespace {

constexpr std::size_t write_buffer_bytes = 8192;
// One frame is two channels of 4-byte floats.
constexpr std::size_t frame_bytes = 8;

// Reads errno, so it has to run straight after the failed call, before another library call can
// overwrite it.
std::string last_error_text()
{
    return std::system_category().message(errno);
}

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// The raw file with its first write failure kept; later writes are skipped.
struct RawOut {
    File file;
    std::optional<std::string> error;

    void write(const void* bytes, std::size_t size)
    {
        if (error || size == 0)
            return;
        // The stream is buffered, so a full disk may not show here until a later write, or not
        // before the final flush and close.
        if (std::fwrite(bytes, 1, size, file.get()) != size)
            error = last_error_text();
    }

    // Takes frames, not bytes: 12000 frames are 96000 bytes, written as eleven pieces of 8192 and
    // one of 5888. A failed piece ends the loop.
    void write_silence(std::uint64_t frames)
    {
        static const std::array<unsigned char, write_buffer_bytes> zeros{};
        std::uint64_t left = frames * frame_bytes;
        while (left > 0 && !error) {
            const std::size_t piece = static_cast<std::size_t>(std::min<std::uint64_t>(left, zeros.size()));
            write(zeros.data(), piece);
            left -= piece;
        }
    }

    void write_samples(std::span<const float> samples)
    {
        if constexpr (std::endian::native == std::endian::little) {
            write(samples.data(), samples.size_bytes());
        } else {
            for (const float sample : samples) {
                const std::uint32_t bits = std::byteswap(std::bit_cast<std::uint32_t>(sample));
                write(&bits, sizeof bits);
            }
        }
    }
};

// Where the first chunk lands in the file: its delay after the recording's
// start, in frames, rounded half away from zero.
std::int64_t start_offset(audio::Clock::time_point first, audio::Clock::time_point t0, std::uint32_t rate)
{
    // A first chunk stamped before the start counts as no delay. At 48000 frames per second, a
    // delay of 0.25 s gives 12000 frames.
    const double seconds = std::max(0.0, std::chrono::duration<double>(first - t0).count());
    return pkg_assets::saturating_cast<std::int64_t>(std::round(seconds * static_cast<double>(rate)));
}

// written is the file length in frames, silence included. Gaps and overlaps are also in frames,
// while the drifts are in milliseconds.
struct WriterTally {
    std::int64_t written = 0;
    std::uint64_t chunks = 0;
    std::uint64_t stale = 0;
    std::uint64_t gap_frames = 0;
    std::uint64_t overlap_frames = 0;
    std::int64_t offset = 0;
    audio::Clock::time_point base;
    // The extremes start reversed, so the first measured drift replaces both.
    double drift_min = std::numeric_limits<double>::max();
    double drift_max = -std::numeric_limits<double>::max();
    double drift_end = 0.0;
};

// Compares chunk times with sample positions for the log; placement does not use the result. At
// rate 48000, a chunk at position 48000 stamped 1.005 s after the first one has a drift of 5 ms,
// so a positive value means the clock is ahead of the samples.
void note_drift(WriterTally& tally, const audio::AudioChunk& chunk, std::uint32_t rate)
{
    const double since_base = std::chrono::duration<double>(chunk.time - tally.base).count();
    const double by_samples = static_cast<double>(chunk.position) / static_cast<double>(rate);
    const double drift = (since_base - by_samples) * 1000.0;
    tally.drift_min = std::min(tally.drift_min, drift);
    tally.drift_max = std::max(tally.drift_max, drift);
    tally.drift_end = drift;
}

void place_chunk(WriterTally& tally, RawOut& out, const audio::AudioChunk& chunk)
{
    const std::int64_t position = pkg_assets::saturating_cast<std::int64_t>(chunk.position);
    // The limit is tested before adding because signed overflow is undefined; a position that is
    // too large sticks at the maximum.
    const std::int64_t target =
        position > std::numeric_limits<std::int64_t>::max() - tally.offset ? std::numeric_limits<std::int64_t>::max()
                                                                           : position + tally.offset;
    std::span<const float> samples(chunk.samples);
    if (target > tally.written) {
        const auto silence = static_cast<std::uint64_t>(target - tally.written);
        // The silence before the first chunk is the start offset, not a loss.
        if (tally.written != 0)
            tally.gap_frames += silence;
        out.write_silence(silence);
        tally.written = target;
    } else if (target < tally.written) {
        const auto behind = static_cast<std::uint64_t>(tally.written - target);
        // A frame is two floats, so twice the lag is dropped. With 1000 frames written, a
        // 512-frame chunk aimed at 990 loses 20 floats and adds 502 frames, which brings written
        // to 1502. Testing the lag first keeps the doubling from overflowing, and a chunk that
        // lies wholly in the past is dropped whole.
        const std::size_t drop = behind >= samples.size() ? samples.size() : static_cast<std::size_t>(std::min<std::uint64_t>(samples.size(), behind * 2));
        samples = samples.subspan(drop);
        tally.overlap_frames += drop / 2;
    }
    out.write_samples(samples);
    tally.written += static_cast<std::int64_t>(samples.size() / 2);
}

std::string drift_text(const WriterTally& tally)
{
    // Without chunks the extremes still hold their starting values, which would be meaningless in
    // the log.
    if (tally.chunks == 0)
        return {};
    return fmt::format("drift_ms_min={:.1f} drift_ms_max={:.1f} drift_ms_end={:.1f}", tally.drift_min,
                       tally.drift_max, tally.drift_end);
}

void log_audio(const std::filesystem::path& raw_path, std::uint32_t rate, const WriterTally& tally,
               const std::optional<std::string>& error)
{
    const double offset_ms =
        tally.chunks == 0 ? 0.0 : static_cast<double>(tally.offset) * 1000.0 / static_cast<double>(rate);
    const double seconds = static_cast<double>(tally.written) / static_cast<double>(rate);
    havenrun::write_event(
        "record_audio",
        fmt::format("file={} rate={} chunks={} stale_chunks={} start_offset_ms={:.1f} frames={} seconds={:.3f} "
                    "gap_frames={} overlap_frames={} {} error={}",
                    havenrun::field_value(raw_path.string()), rate, tally.chunks, tally.stale, offset_ms, tally.written, seconds,
                    tally.gap_frames, tally.overlap_frames, drift_text(tally),
                    pkg_assets::text::quoted(error.value_or(""))));
}

// The video goes on without its sound: the player hears of it where they look.
void report_lost_sound(const std::filesystem::path& raw_path, const std::string& error)
{
    std::fputs(fmt::format("recording: the sound could not be written to {}: {}; the video will have no sound\n",
                           raw_path.string(), error)
                   .c_str(),
               stderr);
    std::fflush(stderr);
}

} // namespace

std::optional<AudioTrack> run_audio_writer(audio::ChunkReceiver chunks, const std::filesystem::path& raw_path,
                                           std::uint32_t rate, std::uint64_t generation,
                                           audio::Clock::time_point t0)
{
    RawOut out{File(pkg_assets::platform::open_file(raw_path, "wb")), std::nullopt};
    if (!out.file) {
        const std::string error = last_error_text();
        havenrun::write_event("record_audio",
                              fmt::format("file={} error={}", havenrun::field_value(raw_path.string()), pkg_assets::text::quoted(error)));
        report_lost_sound(raw_path, error);
        return std::nullopt;
    }
    // The buffer has to be set before anything is written to the stream.
    std::setvbuf(out.file.get(), nullptr, _IOFBF, write_buffer_bytes);

    WriterTally tally;
    // After a write error the loop goes on receiving and counting chunks until the channel ends,
    // but places none of them.
    while (std::optional<audio::AudioChunk> chunk = chunks.recv()) {
        if (chunk->generation != generation) {
            ++tally.stale;
            continue;
        }
        // The first accepted chunk sets the base and offset that note_drift and place_chunk rely
        // on, so this comes before both.
        if (++tally.chunks == 1) {
            tally.base = chunk->time;
            tally.offset = start_offset(chunk->time, t0, rate);
        }
        note_drift(tally, *chunk, rate);
        if (!out.error)
            place_chunk(tally, out, *chunk);
    }
    if (std::fflush(out.file.get()) != 0 && !out.error)
        out.error = last_error_text();
    // release() gives up ownership, so FileCloser does not close the file a second time, and the
    // result of the close can still be checked.
    if (std::fclose(out.file.release()) != 0 && !out.error)
        out.error = last_error_text();

    log_audio(raw_path, rate, tally, out.error);
    if (out.error)
        report_lost_sound(raw_path, *out.error);
    // Without an error but also without chunks the file is empty, so it is removed just like a
    // failed one.
    if (!out.error && tally.chunks > 0)
        return AudioTrack{raw_path, static_cast<std::uint64_t>(tally.written), rate};
    std::error_code ignored;
    std::filesystem::remove(raw_path, ignored);
    return std::nullopt;
}

std::optional<AudioTrack> take_track(AudioWriter& writer)
{
    std::optional<AudioTrack> track;
    try {
        // get() blocks until the writer has its result and rethrows what the writer threw, which
        // becomes no track here. It also uses the future up, so a second call finds it invalid and
        // returns none.
        if (writer.track.valid())
            track = writer.track.get();
    } catch (...) {
        track.reset();
    }
    if (writer.thread.joinable())
        writer.thread.join();
    return track;
}

} // namespace engine

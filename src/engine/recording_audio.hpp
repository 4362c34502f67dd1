#pragma once
// The sound track of a video recording: the "audio-writer" thread places each
// chunk of the output's tap at the frame its own position says, so lost
// chunks become silence of their exact length and overlaps are trimmed.
#include "audio/output.hpp"

#include <cstdint>
#include <filesystem>
#include <future>
#include <optional>
#include <thread>

namespace engine {

// At 48000 frames per second this holds about 5.5 seconds of sound.
inline constexpr std::size_t audio_chunk_queue = 256;

// The finished raw sound: 32-bit little-endian float stereo, no header.
struct AudioTrack {
    std::filesystem::path path;
    std::uint64_t frames = 0;
    std::uint32_t rate = 0;
};

// Writes the chunks of one generation until the tap drops its sender, logs
// "record_audio" and returns the track (none on failure or without chunks).
std::optional<AudioTrack> run_audio_writer(audio::ChunkReceiver chunks, const std::filesystem::path& raw_path,
                                           std::uint32_t rate, std::uint64_t generation,
                                           audio::Clock::time_point t0);

// The running "audio-writer" thread and its result.
struct AudioWriter {
    std::thread thread;
    std::future<std::optional<AudioTrack>> track;
};

// Waits for the writer; a writer that failed abnormally gives no track.
std::optional<AudioTrack> take_track(AudioWriter& writer);

} // namespace engine

#pragma once
// The "video-writer" thread of a recording: puts captured frames back into
// capture order, feeds them at 30 per second into the encoder, then fits the
// sound track to the video's length, joins both and reports "record_saved".
#include "audio/output_channel.hpp"
#include "engine/recording_audio.hpp"
#include "engine/recording_encoder.hpp"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

// One captured picture on its way to the writer.
struct CapturedFrame {
    std::vector<std::uint8_t> pixels; // 4 bytes per pixel, rows top to bottom, no padding
    std::string pix_fmt;              // "rgba" or "bgra"
    std::uint64_t index = 0;          // capture number within the recording
    std::uint32_t slots = 1;          // video frames this capture closes, at least 1
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

// About two seconds of video: a slow encoder costs frames, not memory.
inline constexpr std::size_t frame_queue = 60;
// More waiting captures than this and the missing ones are given up.
inline constexpr std::size_t max_pending_frames = 30;

using FrameSender = audio::Sender<CapturedFrame>;
using FrameReceiver = audio::Receiver<CapturedFrame>;

// Shared by the game side of a recording and its writer.
struct RecordingFlags {
    std::atomic<bool> stop{false};
    std::atomic<std::uint64_t> queue_full{0}; // captures dropped at a full frame queue
    std::atomic<pid_t> child{-1};             // the encoder run going on, so an exit can end it
    std::atomic<bool> finished{false};        // the writer thread has reported its file
};

// Sends a capture, dropping and counting it when the queue is full; silently
// when the writer has gone.
void send_frame(FrameSender& frames, RecordingFlags& flags, CapturedFrame frame);

// "work/videos/m-1.mp4" with "video.mp4" gives "work/videos/m-1.video.mp4".
std::filesystem::path side_file(const std::filesystem::path& final_path, std::string_view extension);

struct VideoWriter {
    std::string program{default_encoder};
    std::filesystem::path video_path;
    std::filesystem::path log_path;
    std::uint64_t captures_written = 0;
    std::uint64_t repeated_slots = 0;
    std::uint64_t skipped = 0;
    std::uint64_t wrong_size = 0;
    std::uint64_t out_of_order = 0; // arrived after a later capture was written
    std::uint64_t video_frames = 0;
    std::uint64_t next = 0;
    std::map<std::uint64_t, CapturedFrame> pending;
    std::optional<ChildProcess> encoder;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> previous;
    std::optional<std::string> error;
    std::shared_ptr<RecordingFlags> flags; // where the encoder runs are announced; may be empty
};

VideoWriter make_video_writer(const std::filesystem::path& final_path, std::string program);

// Writes one capture: starts the encoder with the first, repeats the previous
// picture for slots that passed without a capture, then the capture itself.
void write_frame(VideoWriter& writer, const CapturedFrame& frame);

// Takes one arrived capture into capture order and writes what is ready.
void receive_frame(VideoWriter& writer, CapturedFrame frame);
// Writes every capture still waiting, in index order, giving up the gaps.
void drain_pending(VideoWriter& writer);

struct VideoWriterInput {
    FrameReceiver frames;
    std::filesystem::path final_path;
    std::shared_ptr<RecordingFlags> flags;
    std::optional<AudioWriter> audio;
    std::string program{default_encoder};
};

// Body of the "video-writer" thread.
void run_video_writer(VideoWriterInput input);

// Ends the encoder, joins the sound and writes "record_saved". A recording that
// left no video, or a video without its sound, is also reported on standard
// error in one line starting "recording: ".
void finish_video(VideoWriter& writer, const std::filesystem::path& final_path, std::optional<AudioWriter> audio,
                  std::uint64_t queue_full);

} // namespace engine

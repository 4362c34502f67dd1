#pragma once
// The sound output: SDL's default device (32-bit float stereo), or a paced
// "audio-null-output" thread at 44100 Hz when no device opens. The output pulls
// one mix of sample sources (the voice mixer first) through a capture tap that
// copies the sound for video recordings without ever waiting on the recorder.
#include "audio/output_channel.hpp"
#include "audio/voice.hpp"
#include "core/app.hpp"

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace audio {

using Clock = std::chrono::steady_clock;

inline constexpr std::uint32_t null_output_rate = 44100;
inline constexpr std::uint32_t output_channels = 2;
// 1024 stereo frames per capture chunk.
inline constexpr std::size_t chunk_samples = 2048;
// 256 stereo frames per voice-mixer buffer.
inline constexpr std::size_t mix_buffer_samples = 512;

// A stretch of the final mix handed from the output thread to a recording.
struct AudioChunk {
    std::vector<float> samples; // stereo interleaved, chunk_samples long when sent
    Clock::time_point time;     // when its first sample was taken
    std::uint64_t generation = 0;
    std::uint64_t position = 0; // first frame, counted from the start of its generation
};

using ChunkSender = Sender<AudioChunk>;
using ChunkReceiver = Receiver<AudioChunk>;

// Shared between the output thread and the recorder. Only attach and detach
// write the sender and the generation; the output thread only tries the lock.
struct AudioTap {
    AudioTap(std::uint32_t output_rate, bool output_muted) : rate(output_rate), muted(output_muted) {}

    std::atomic<std::uint64_t> generation{0}; // 0 while nothing records
    std::atomic<std::uint64_t> next_generation{0};
    std::mutex sender_lock;
    std::optional<ChunkSender> sender;
    std::atomic<std::uint64_t> dropped{0};
    const std::uint32_t rate;
    const bool muted; // the speakers get silence; the tap still copies the mix

    // Installs the chunk sender and starts a new generation (the first is 1).
    std::uint64_t attach(ChunkSender chunks);
    // Ends the generation and drops the sender; returns the chunks lost meanwhile.
    std::uint64_t detach();
};

// Hands a full chunk over without waiting: a busy lock or a full channel
// costs the chunk and counts it; no sender or a gone receiver discards it.
void hand_over(AudioTap& tap, AudioChunk chunk);

// A stereo stream at the output rate. It writes every sample of `out` and
// returns false once it has ended, after which the mixer drops it.
using SampleSource = std::move_only_function<bool(std::span<float> out)>;

// Sums any number of sources into the output's stereo stream.
struct OutputMixer {
    std::mutex lock;
    std::vector<SampleSource> sources;
    std::vector<float> scratch;
};

void add_source(OutputMixer& mixer, SampleSource source);
// Fills `out` with the sum of every source (silence without any).
void mix_sources(OutputMixer& mixer, std::span<float> out);

inline constexpr std::size_t mix_buffer_frames = mix_buffer_samples / 2;

// One voice as the output thread mixes it.
struct MixVoice {
    std::uint64_t id = 0;
    double position = 0.0;           // read position in clip frames
    double step = 0.0;               // clip frames per output frame
    std::array<float, 2> gains{};    // left, right in force at the next buffer's start
    std::array<float, 2> targets{};  // reached at the next buffer's end
    SharedClip clip;
    bool stop = false;
    bool looping = false;
};

// The voice mixer's state, shared by the game side and the output thread
// behind one lock.
struct MixState {
    std::mutex lock;
    bool broken = false;                 // after a failure the mixer plays silence
    std::vector<MixVoice> voices;
    std::vector<std::uint64_t> finished; // voice ids ended by the mixer, not yet collected
};

// Adds every voice into `buffer` (256 stereo frames), advancing them, and
// moves the ended ones' ids to `finished`. The caller holds the lock.
void mix_voices(MixState& mix, std::span<float, mix_buffer_samples> buffer);
// Mixes one buffer of 256 stereo frames: silence, every voice, then clamped to
// [-1, 1]. A failure while mixing marks the state broken (one
// "audio_mixer_failed" event); from then on the buffer stays silent.
void refill_mix_buffer(MixState& mix, std::span<float, mix_buffer_samples> buffer);

// The voice mixer as a source of the output mixer, pulled in 256-frame buffers.
struct MixSource {
    std::shared_ptr<MixState> mix;
    std::array<float, mix_buffer_samples> buffer{};
    std::size_t read = mix_buffer_samples; // the first sample asked for fills the buffer

    bool operator()(std::span<float> out);
};

// Wraps the output mixer: copies its samples into chunks for a recording and
// hands them to the device, silenced while the output is muted.
struct TapSource {
    TapSource(std::shared_ptr<OutputMixer> output_mixer, std::shared_ptr<AudioTap> output_tap);

    std::shared_ptr<OutputMixer> mixer;
    std::shared_ptr<AudioTap> tap;
    AudioChunk chunk;
    std::uint64_t followed = 0; // the generation the chunks belong to
    std::uint64_t frames = 0;   // frames captured since that generation appeared
    bool frame_start = true;    // the next sample is a frame's left one

    void pull(std::span<float> out);
};

struct OutputStream; // the open device or the null-output thread

struct OutputOptions {
    bool muted = false;
};

// The sound output and the game side of the voices, for the whole run.
// Keeping `stream` alive keeps it playing.
struct Audio {
    std::shared_ptr<OutputMixer> mixer;
    std::shared_ptr<MixState> mix;
    std::shared_ptr<AudioTap> tap;
    std::uint32_t output_rate = null_output_rate;
    bool device = false; // false when the null output runs
    // False when nothing pulls the mix (the null output could not start):
    // voices then stay on the game side so none piles up in the mixer.
    bool pulled = true;
    std::shared_ptr<OutputStream> stream;

    std::vector<Voice> voices; // in start order
    std::uint64_t next_id = 1;
    std::string settings_file; // where the menus save volume changes

    // Volumes: the served game's ini values, the player's choices and the
    // gains made of them.
    float ini_sound_volume = 0.3f;
    float ini_music_volume = 0.1f;
    float ini_ambient_volume = 0.5f;
    VolumeChoices choices;
    float sound_gain = 0.3f; // scales every voice
    float music_gain = 0.1f; // scales the songs
};

// Opens the default device, falling back to the null output; logs "audio_device".
Audio open_output(const OutputOptions& options);

// What start-up takes from the command line for the sound.
struct AudioSettings {
    std::string settings_file; // where the player's volume choices live
    bool muted = false;        // speakers silent; recordings keep the sound
    // The file's volume choices as start-up read them (the file is read once
    // per run); none: the audio plugin reads the file itself.
    std::optional<VolumeChoices> saved_volumes;
    std::string_view saved_source = "default"; // "file" or "default"
};

// Thread names show in debuggers and `top`; the system keeps at most 15 characters.
void name_current_thread(std::string_view name);

} // namespace audio

/*
 * Produces the game's final stereo sound and feeds it to an SDL device or, when none opens, to a
 * timed thread. Either one calls TapSource::pull, which sums the sources through mix_sources,
 * copies the result into chunks for a recording and then applies muting. The voices are one such
 * source: MixSource plays them from 256-frame buffers that refill_mix_buffer mixes. Game threads
 * reach this state through locks and atomics, and the mixer's lock is taken before the voice
 * state's lock. open_output wires it all together and must set the tap before anything starts
 * pulling.
 */
#include "audio/output.hpp"

#include "base/event_log.hpp"

#include <pkg_assets/numeric.hpp>
#include <pkg_assets/text_format.hpp>

#include <SDL.h>
#include <fmt/format.h>
#include <pthread.h>

#include <algorithm>
#include <cmath>
#include <stop_token>
#include <system_error>
#include <thread>

namespace audio {

namespace text = pkg_assets::text;

std::uint64_t AudioTap::attach(ChunkSender chunks)
{
    {
        // The sender goes in before the generation is published, so an output thread that sees the
        // new generation finds a sender to hand its chunks to.
        const std::lock_guard guard(sender_lock);
        sender.emplace(std::move(chunks));
    }
    dropped.store(0);
    // fetch_add returns the old value, so the first recording gets 1 and 0 stays free to mean that
    // nothing records.
    const std::uint64_t started = next_generation.fetch_add(1) + 1;
    generation.store(started);
    return started;
}

std::uint64_t AudioTap::detach()
{
    // Cleared first, so the output thread starts no new chunk for this generation; one already
    // begun is still filled, and hand_over discards it if no sender is installed by then.
    generation.store(0);
    std::optional<ChunkSender> old;
    {
        const std::lock_guard guard(sender_lock);
        old.swap(sender);
    }
    // `old` goes out of scope outside the lock, closing the writer's channel.
    return dropped.load();
}

void hand_over(AudioTap& tap, AudioChunk chunk)
{
    // Runs on the output thread, where waiting for attach or detach would hold up the sound, so a
    // busy lock costs this chunk instead.
    std::unique_lock guard(tap.sender_lock, std::try_to_lock);
    if (!guard.owns_lock()) {
        tap.dropped.fetch_add(1);
        return;
    }
    if (!tap.sender)
        return;
    const SendResult result = tap.sender->try_send(std::move(chunk));
    if (result == SendResult::full || result == SendResult::busy)
        tap.dropped.fetch_add(1);
}

void add_source(OutputMixer& mixer, SampleSource source)
{
    // Waits while a block is being mixed, since growing the vector would invalidate the sources
    // being walked. A source must therefore not call add_source on its own mixer: the lock is not
    // recursive.
    const std::lock_guard guard(mixer.lock);
    mixer.sources.push_back(std::move(source));
}

void mix_sources(OutputMixer& mixer, std::span<float> out)
{
    std::ranges::fill(out, 0.0f);
    const std::lock_guard guard(mixer.lock);
    // The scratch buffer only grows, so once the largest block size has been seen no further
    // allocation happens here.
    if (mixer.scratch.size() < out.size())
        mixer.scratch.resize(out.size());
    const std::span<float> scratch(mixer.scratch.data(), out.size());
    std::erase_if(mixer.sources, [&](SampleSource& source) {
        // Cleared for each source, so one that writes nothing adds silence and not the previous
        // source's samples.
        std::ranges::fill(scratch, 0.0f);
        // The block is added even when the source reports its end, so its last samples are heard
        // before it is removed.
        const bool alive = source(scratch);
        for (std::size_t i = 0; i < out.size(); ++i)
            out[i] += scratch[i];
        return !alive;
    });
}

namespace {

// The stretch a looping voice repeats, in clip frames: `start` is inside it, `end` is not.
struct LoopRegion {
    double start = 0.0;
    double end = 0.0;
    double length = 1.0;
};

// The clip's loop points when they make a region inside it, else the whole clip.
LoopRegion loop_region(const SoundClip& clip, double frames)
{
    LoopRegion region{0.0, frames, 1.0};
    if (clip.loop_points) {
        const double start = clip.loop_points->first;
        // On a 300-frame clip, points (100, 500) give the region 100 to 300, while (400, 500)
        // leave start beyond end and fall back to the whole clip.
        const double end = std::min(frames, static_cast<double>(clip.loop_points->second));
        if (start < end)
            region = {start, end, 1.0};
    }
    // At least 1, because wrap_into divides by it: an empty clip would otherwise make fmod return
    // NaN.
    region.length = std::max(region.end - region.start, 1.0);
    return region;
}

// Expects a position at or past the region's end. It keeps the fraction and skips whole laps: in a
// region from 100 to 300, 305.5 becomes 105.5 and 710 becomes 110.
double wrap_into(double position, const LoopRegion& region)
{
    return region.start + std::fmod(position - region.end, region.length);
}

float clip_sample(const SoundClip& clip, std::uint64_t index)
{
    return index < clip.samples.size() ? clip.samples[index] : 0.0f;
}

// The clip frame at or before a position: 0 for a negative one (or NaN),
// saturating far past any clip.
std::uint64_t frame_index(double position)
{
    if (!(position > 0.0))
        return 0;
    // 2^64 is about 1.845e19, and converting a double that large to the integer type is undefined,
    // so the limit sits just below it.
    return position < 1.8e19 ? static_cast<std::uint64_t>(position) : UINT64_MAX;
}

// Mixes one voice into the buffer; true when it has ended.
bool mix_voice(MixVoice& voice, std::span<float, mix_buffer_samples> buffer)
{
    // A stopped voice fades to zero over this one buffer and is then reported as ended, which
    // avoids the click of a sudden cut.
    if (voice.stop)
        voice.targets = {0.0f, 0.0f};
    const SoundClip& clip = *voice.clip;
    const double frames = static_cast<double>(clip.frames());
    const LoopRegion region = loop_region(clip, frames);
    // For an empty clip this is 0, so a voice that does not loop plays one silent frame, moves
    // past 0 and ends.
    const double last = frames > 0.0 ? frames - 1.0 : 0.0;
    constexpr std::size_t n = mix_buffer_frames;

    const bool silent = voice.gains[0] == 0.0f && voice.gains[1] == 0.0f && voice.targets[0] == 0.0f &&
                        voice.targets[1] == 0.0f;
    // An inaudible voice skips the sample work but still advances by a whole buffer, so it is at
    // the right place when its gain rises again. A stopped voice takes the full path, which ends
    // it.
    if (silent && !voice.stop) {
        voice.position += voice.step * static_cast<double>(n);
        if (voice.looping && voice.position >= region.end)
            voice.position = wrap_into(voice.position, region);
        return !voice.looping && voice.position > last;
    }

    const float n_frames = static_cast<float>(n);
    const float left_change = voice.targets[0] - voice.gains[0];
    const float right_change = voice.targets[1] - voice.gains[1];
    const std::size_t size = clip.samples.size();
    for (std::size_t j = 0; j < n; ++j) {
        // Wrapped before the read, so a step that overshoots the loop's end never fetches a frame
        // from beyond it.
        if (voice.looping && voice.position >= region.end)
            voice.position = wrap_into(voice.position, region);
        if (!voice.looping && voice.position > last)
            break;
        const std::uint64_t i = frame_index(voice.position);
        // Blends neighbouring frames linearly: position 10.25 gives i = 10 and t = 0.25, so a
        // quarter of the way from frame 10 to frame 11.
        const auto t = static_cast<float>(voice.position - static_cast<double>(i));
        float left = 0.0f;
        float right = 0.0f;
        if (clip.channels == 2) {
            const std::uint64_t a = 2 * i;
            const bool inside = i < size / 2 && a + 3 < size; // no wrap for a saturated index
            const float l0 = inside ? clip.samples[a] : clip_sample(clip, a);
            const float r0 = inside ? clip.samples[a + 1] : clip_sample(clip, a + 1);
            const float l1 = inside ? clip.samples[a + 2] : clip_sample(clip, a + 2);
            const float r1 = inside ? clip.samples[a + 3] : clip_sample(clip, a + 3);
            left = l0 + (l1 - l0) * t;
            right = r0 + (r1 - r0) * t;
        } else {
            const bool inside = i < size && i + 1 < size;
            const float s0 = inside ? clip.samples[i] : clip_sample(clip, i);
            const float s1 = inside ? clip.samples[i + 1] : clip_sample(clip, i + 1);
            left = right = s0 + (s1 - s0) * t;
        }
        const float ramp = static_cast<float>(j);
        // The gain moves in 256 small steps to avoid clicks: from 0 to 1 it is 0.5 at frame 128
        // and 255/256 at the last, and the next buffer starts exactly on the target.
        buffer[2 * j] += left * (voice.gains[0] + left_change * ramp / n_frames);
        buffer[2 * j + 1] += right * (voice.gains[1] + right_change * ramp / n_frames);
        voice.position += voice.step;
    }
    voice.gains = voice.targets;
    return voice.stop || (!voice.looping && voice.position > last);
}

} // namespace

void mix_voices(MixState& mix, std::span<float, mix_buffer_samples> buffer)
{
    std::erase_if(mix.voices, [&](MixVoice& voice) {
        if (!mix_voice(voice, buffer))
            return false;
        mix.finished.push_back(voice.id);
        return true;
    });
}

void refill_mix_buffer(MixState& mix, std::span<float, mix_buffer_samples> buffer)
{
    // Taken while mix_sources holds the output mixer's lock, so code holding this lock must not
    // call add_source: the opposite order could deadlock.
    const std::lock_guard guard(mix.lock);
    std::ranges::fill(buffer, 0.0f);
    if (!mix.broken) {
        try {
            mix_voices(mix, buffer);
        } catch (const std::exception& error) {
            // A throw in the middle of erase_if can leave moved-from voices in the list, so the
            // list is not mixed again.
            mix.broken = true;
            std::ranges::fill(buffer, 0.0f);
            havenrun::write_event("audio_mixer_failed", "reason=" + text::quoted(error.what()));
        }
    }
    for (float& sample : buffer)
        sample = std::clamp(sample, -1.0f, 1.0f);
}

bool MixSource::operator()(std::span<float> out)
{
    // The caller's block need not match the buffer: a first request for 600 samples uses one full
    // buffer and 88 samples of a second, leaving 424 for the next call.
    for (float& sample : out) {
        if (read >= buffer.size()) {
            refill_mix_buffer(*mix, buffer);
            read = 0;
        }
        sample = buffer[read++];
    }
    return true;
}

namespace {

AudioChunk empty_chunk()
{
    AudioChunk chunk;
    // Reserved in full, so pull appends samples without reallocating.
    chunk.samples.reserve(chunk_samples);
    return chunk;
}

} // namespace

TapSource::TapSource(std::shared_ptr<OutputMixer> output_mixer, std::shared_ptr<AudioTap> output_tap)
    : mixer(std::move(output_mixer)), tap(std::move(output_tap)), chunk(empty_chunk())
{
}

void TapSource::pull(std::span<float> out)
{
    mix_sources(*mixer, out);
    const bool muted = tap->muted;
    for (float& sample : out) {
        // Chunks begin on a left sample, and the generation is read only between chunks, so a
        // chunk never mixes two recordings. While nothing records the chunk stays empty and this
        // check runs at every frame.
        if (frame_start && chunk.samples.empty()) {
            const std::uint64_t current = tap->generation.load();
            if (current != followed) {
                followed = current;
                frames = 0;
            }
            if (followed != 0) {
                chunk.time = Clock::now();
                chunk.generation = followed;
                // Frames are counted even when a chunk is lost, so positions run 0, 1024, 2048 and
                // a dropped chunk shows as a gap.
                chunk.position = frames;
            }
        }
        if (followed != 0) {
            chunk.samples.push_back(sample);
            if (!frame_start)
                ++frames;
            if (chunk.samples.size() == chunk_samples)
                hand_over(*tap, std::exchange(chunk, empty_chunk()));
        }
        // Kept across calls, so left and right stay in step even if a block ends in the middle of
        // a frame.
        frame_start = !frame_start;
        // Muting comes after the copy, so a recording keeps the sound.
        if (muted)
            sample = 0.0f;
    }
}

void name_current_thread(std::string_view name)
{
    // A longer name would be refused, not shortened, by pthread_setname_np; "audio-null-output"
    // becomes "audio-null-outp".
    const std::string shortened(name.substr(0, 15));
    pthread_setname_np(pthread_self(), shortened.c_str());
}

// --- The device and the null output -------------------------------------------------

struct OutputStream {
    explicit OutputStream(TapSource tap_source) : source(std::move(tap_source)) {}
    // Not copyable: the device callback and the null thread both hold the address of `source`.
    OutputStream(const OutputStream&) = delete;
    OutputStream& operator=(const OutputStream&) = delete;
    ~OutputStream()
    {
        // Stop whatever pulls `source` before it goes.
        if (device != 0) {
            SDL_CloseAudioDevice(device);
            SDL_QuitSubSystem(SDL_INIT_AUDIO);
        }
        if (null_thread.joinable()) {
            null_thread.request_stop();
            null_thread.join();
        }
    }

    TapSource source;
    SDL_AudioDeviceID device = 0;
    std::jthread null_thread;
};

namespace {

void device_callback(void* user, Uint8* stream, int length)
{
    auto* source = static_cast<TapSource*>(user);
    // SDL gives the length in bytes: 8192 bytes are 2048 samples, or 1024 stereo frames.
    const auto samples = static_cast<std::size_t>(length) / sizeof(float);
    source->pull(std::span<float>(reinterpret_cast<float*>(stream), samples));
}

int preferred_rate()
{
    SDL_AudioSpec spec{};
    char* name = nullptr;
    if (SDL_GetDefaultAudioInfo(&name, &spec, 0) == 0 && spec.freq > 0) {
        SDL_free(name);
        return spec.freq;
    }
    return 48000;
}

struct DeviceResult {
    SDL_AudioDeviceID id = 0;
    std::uint32_t rate = 0;
    std::uint32_t channels = 0;
    std::string error;
};

DeviceResult open_device(TapSource& source)
{
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0)
        return {.error = SDL_GetError()};
    SDL_AudioSpec want{};
    want.freq = preferred_rate();
    want.format = AUDIO_F32SYS;
    want.channels = output_channels;
    want.samples = 1024;
    want.callback = device_callback;
    want.userdata = &source;
    SDL_AudioSpec have{};
    const SDL_AudioDeviceID id =
        SDL_OpenAudioDevice(nullptr, 0, &want, &have, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE);
    if (id == 0) {
        // The error text is copied before the subsystem shuts down, which could replace it.
        DeviceResult failed{.error = SDL_GetError()};
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return failed;
    }
    return {.id = id, .rate = static_cast<std::uint32_t>(have.freq), .channels = have.channels, .error = {}};
}

// Consumes the mix in real time so every audio system and the recorder's tap
// keep working without a device.
void run_null_output(std::stop_token stop, TapSource& source)
{
    name_current_thread("audio-null-output");
    const Clock::time_point start = Clock::now();
    std::uint64_t produced = 0;
    std::array<float, 1024> block{};
    while (!stop.stop_requested()) {
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        // Worked out from the total time since the start, so late wake-ups do not add up. After a
        // 50 ms stall 2205 frames are due, pulled as four blocks of 512 and one of 157.
        const auto due = pkg_assets::saturating_cast<std::uint64_t>(
            std::floor(static_cast<double>(null_output_rate) * seconds));
        while (produced < due) {
            const std::uint64_t frames = std::min<std::uint64_t>(due - produced, block.size() / 2);
            source.pull(std::span<float>(block.data(), frames * 2));
            produced += frames;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// False when the thread cannot start: then nothing pulls the mix.
bool start_null_output(OutputStream& stream)
{
    try {
        // The thread keeps a reference to the stream, whose destructor therefore joins it before
        // `source` goes.
        stream.null_thread =
            std::jthread([&stream](std::stop_token stop) { run_null_output(stop, stream.source); });
        return true;
    } catch (const std::system_error& error) {
        havenrun::write_event("audio_null_output",
                              "ok=false reason=" + text::quoted(error.code().message()));
        return false;
    }
}

} // namespace

Audio open_output(const OutputOptions& options)
{
    Audio audio;
    audio.mixer = std::make_shared<OutputMixer>();
    audio.mix = std::make_shared<MixState>();
    add_source(*audio.mixer, MixSource{.mix = audio.mix});

    // The tap needs the rate before the device runs, so open first with a
    // placeholder tap and replace it before the callback is unpaused.
    auto stream = std::make_shared<OutputStream>(TapSource(audio.mixer, nullptr));
    const DeviceResult device = open_device(stream->source);
    audio.device = device.id != 0;
    // The rate the device really runs at; song converters and the tap depend on it.
    audio.output_rate = audio.device ? device.rate : null_output_rate;
    audio.tap = std::make_shared<AudioTap>(audio.output_rate, options.muted);
    stream->source.tap = audio.tap;

    if (audio.device) {
        havenrun::write_event("audio_device", fmt::format("ok=true rate={} channels={} muted={}",
                                                          device.rate, device.channels, options.muted));
        // Stored so that the destructor closes the device; the null output leaves it 0.
        stream->device = device.id;
        SDL_PauseAudioDevice(device.id, 0);
    } else {
        havenrun::write_event("audio_device", "ok=false reason=" + text::quoted(device.error));
        audio.pulled = start_null_output(*stream);
    }
    audio.stream = std::move(stream);
    return audio;
}

} // namespace audio

/*
 * Checks the path of sound from the sources through the mixer to the device, and the tap that
 * records it on the way. Sources add up in OutputMixer; TapSource pulls that mix for the output
 * and cuts it into chunks, which AudioTap sends over a channel to a receiver. A recording runs
 * from attach, which starts a new generation at position 0, to detach, which returns the number of
 * chunks lost. The first tests pull by hand on the test thread, so their counts are exact. The
 * later ones open outputs that pull by themselves, so they wait for results.
 */
#include "audio/mixer.hpp"

#include "base/event_log.hpp"

#include <fmt/format.h>
#include "pkg_assets_testing/environment.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>
#include <vector>

namespace {

using audio::AudioChunk;
using audio::AudioTap;
using audio::TapSource;

// A source whose samples count up 1, 2, 3, ... so every sample is recognisable.
audio::SampleSource counting_source(std::shared_ptr<std::atomic<std::uint64_t>> pulled)
{
    // The counter is shared so that a test can read how far the output has pulled, and atomic
    // because a device pulls on its own thread. The values stay exact as floats up to 2^24, far
    // above the 193400 samples of the longest pull by hand.
    return [pulled](std::span<float> out) {
        for (float& sample : out)
            sample = static_cast<float>(pulled->fetch_add(1) + 1);
        return true;
    };
}

audio::SampleSource constant_source(float value)
{
    return [value](std::span<float> out) {
        std::ranges::fill(out, value);
        return true;
    };
}

struct TapRig {
    explicit TapRig(bool muted = false)
        : mixer(std::make_shared<audio::OutputMixer>()), tap(std::make_shared<AudioTap>(48000, muted)),
          source(mixer, tap)
    {
        audio::add_source(*mixer, counting_source(counter));
    }

    // Pulls whole frames in device-sized pieces, keeping the output.
    std::vector<float> pull_frames(std::size_t frames)
    {
        std::vector<float> out(frames * 2);
        // A piece is 1024 samples, which is 512 stereo frames, so two full pieces make one chunk.
        // The last piece may be shorter: 700 frames are 1400 samples, pulled as 1024 and 376.
        for (std::size_t at = 0; at < out.size(); at += 1024)
            source.pull(std::span<float>(out).subspan(at, std::min<std::size_t>(1024, out.size() - at)));
        return out;
    }

    // Declared in the order of use: source is built from mixer and tap, and the constructor body
    // hands counter to the mixer.
    std::shared_ptr<std::atomic<std::uint64_t>> counter = std::make_shared<std::atomic<std::uint64_t>>(0);
    std::shared_ptr<audio::OutputMixer> mixer;
    std::shared_ptr<AudioTap> tap;
    TapSource source;
};

// Takes what is already in the channel and returns at once when there is no further item. That is
// enough here because the chunks were sent by pulls on this same thread, before the call.
std::vector<AudioChunk> drain(audio::ChunkReceiver& receiver)
{
    std::vector<AudioChunk> chunks;
    for (;;) {
        std::optional<AudioChunk> chunk;
        if (receiver.recv_for(std::chrono::milliseconds(0), chunk) != audio::RecvStatus::item)
            return chunks;
        chunks.push_back(std::move(*chunk));
    }
}

TEST(AudioTap, CutsTheMixIntoChunksOfOneGenerationWithTheirPositions)
{
    TapRig rig;
    rig.pull_frames(700); // before any recording: nothing is buffered
    auto [sender, receiver] = audio::make_channel<AudioChunk>(256);
    EXPECT_EQ(rig.tap->attach(std::move(sender)), 1u);

    // The 700 frames above used up samples 1 to 1400, so the recording has to begin with 1401.
    const std::uint64_t first_sample = rig.counter->load() + 1;
    rig.pull_frames(96000); // two seconds at 48000: the partial last chunk stays behind
    EXPECT_EQ(rig.tap->detach(), 0u);
    const std::vector<AudioChunk> chunks = drain(receiver);

    // 96000 / 1024 is 93.75: 93 whole chunks, while the last 768 frames never fill one and are not
    // sent.
    ASSERT_EQ(chunks.size(), 93u);
    for (std::size_t i = 0; i < chunks.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(chunks[i].generation, 1u);
        // Positions count frames and the source counts samples, two to a frame. Chunk 1 has
        // position 1024 and holds samples 3449 to 5496.
        EXPECT_EQ(chunks[i].position, i * 1024);
        ASSERT_EQ(chunks[i].samples.size(), audio::chunk_samples);
        EXPECT_EQ(chunks[i].samples.front(), static_cast<float>(first_sample + i * 2048));
        EXPECT_EQ(chunks[i].samples.back(), static_cast<float>(first_sample + i * 2048 + 2047));
        if (i > 0) {
            // Equal times are allowed, since chunks cut in quick succession may get the same clock
            // reading.
            EXPECT_GE(chunks[i].time, chunks[i - 1].time);
        }
    }
}

TEST(AudioTap, ANewAttachStartsANewGenerationAtPositionZero)
{
    TapRig rig;
    auto [first, first_receiver] = audio::make_channel<AudioChunk>(256);
    EXPECT_EQ(rig.tap->attach(std::move(first)), 1u);
    // Two whole chunks and 952 frames of a third, which is left unfinished when the recording
    // stops.
    rig.pull_frames(3000);
    rig.tap->detach();
    // Finish the partial chunk begun for the old generation, then record again.
    rig.pull_frames(1024);
    auto [second, second_receiver] = audio::make_channel<AudioChunk>(256);
    EXPECT_EQ(rig.tap->attach(std::move(second)), 2u);
    // Exactly two chunks. Anything left over from the old generation would shift the positions or
    // the contents of the new one.
    rig.pull_frames(2048);

    const std::vector<AudioChunk> old_chunks = drain(first_receiver);
    const std::vector<AudioChunk> new_chunks = drain(second_receiver);
    // Still two: the third chunk was completed after detach and reached neither receiver.
    ASSERT_EQ(old_chunks.size(), 2u);
    ASSERT_EQ(new_chunks.size(), 2u);
    EXPECT_EQ(new_chunks[0].generation, 2u);
    EXPECT_EQ(new_chunks[0].position, 0u);
    EXPECT_EQ(new_chunks[1].position, 1024u);
}

TEST(AudioTap, HandsOverWithoutWaitingAndCountsOnlyRealLosses)
{
    struct Case {
        const char* name;
        std::function<void(TapRig&)> set_up; // after attach
        std::size_t capacity;
        bool keep_receiver;
        // Of these cases only the full channel counts as a loss. Five chunks into room for two
        // leave 3 dropped; with no one there to receive, nothing is lost that somebody wanted.
        std::uint64_t want_dropped;
    };
    const Case cases[] = {
        {"room for everything", [](TapRig&) {}, 256, true, 0},
        {"a full channel costs the chunks that do not fit", [](TapRig&) {}, 2, true, 3},
        {"a gone receiver discards uncounted", [](TapRig&) {}, 256, false, 0},
        {"no sender discards uncounted",
         [](TapRig& rig) {
             // The sender is shared with the pulling side, so it is taken out under its lock, and
             // the lock is free again before the pull starts.
             const std::lock_guard guard(rig.tap->sender_lock);
             rig.tap->sender.reset();
         },
         256, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TapRig rig;
        auto [sender, receiver] = audio::make_channel<AudioChunk>(c.capacity);
        rig.tap->attach(std::move(sender));
        c.set_up(rig);
        // Moved into an optional so that the receiver can be destroyed before the pull, while the
        // sender stays attached.
        std::optional<audio::ChunkReceiver> kept(std::move(receiver));
        if (!c.keep_receiver)
            kept.reset();
        rig.pull_frames(5 * 1024);
        EXPECT_EQ(rig.tap->detach(), c.want_dropped);
    }
}

TEST(AudioTap, ABusyLockCostsTheChunkInsteadOfWaiting)
{
    TapRig rig;
    auto [sender, receiver] = audio::make_channel<AudioChunk>(256);
    rig.tap->attach(std::move(sender));
    {
        // The pull below has to return although the lock is held; a tap that waited for it would
        // hang the test. Both chunks finished in this block are given up and counted.
        const std::lock_guard held(rig.tap->sender_lock);
        rig.pull_frames(2 * 1024);
    }
    rig.pull_frames(1024);
    EXPECT_EQ(rig.tap->detach(), 2u);
    const std::vector<AudioChunk> chunks = drain(receiver);
    ASSERT_EQ(chunks.size(), 1u);
    EXPECT_EQ(chunks[0].position, 2048u); // the loss leaves a hole of its exact length
}

TEST(AudioTap, MutedOutputIsSilentButTheRecordingKeepsTheSound)
{
    TapRig rig(true);
    auto [sender, receiver] = audio::make_channel<AudioChunk>(256);
    rig.tap->attach(std::move(sender));
    const std::vector<float> speakers = rig.pull_frames(1024);
    rig.tap->detach();
    EXPECT_TRUE(std::ranges::all_of(speakers, [](float s) { return s == 0.0f; }));
    const std::vector<AudioChunk> chunks = drain(receiver);
    ASSERT_EQ(chunks.size(), 1u);
    // The first value of the counting source, so the chunk is filled from the mix before muting
    // silences the output.
    EXPECT_EQ(chunks[0].samples[0], 1.0f);
}

TEST(OutputMixer, SumsItsSourcesAndDropsEndedOnes)
{
    audio::OutputMixer mixer;
    audio::add_source(mixer, constant_source(0.25f));
    int calls = 0;
    // Returning false on the second call ends this source. The third mix no longer calls it, which
    // leaves calls at 2 and only the constant 0.25 in the buffer. That last value also shows that
    // a mix overwrites the buffer instead of adding to what it held.
    audio::add_source(mixer, [&calls](std::span<float> out) {
        std::ranges::fill(out, 0.5f);
        return ++calls < 2;
    });
    std::vector<float> out(8);
    audio::mix_sources(mixer, out);
    EXPECT_EQ(out[0], 0.75f);
    audio::mix_sources(mixer, out);
    audio::mix_sources(mixer, out);
    EXPECT_EQ(out[7], 0.25f);
    EXPECT_EQ(calls, 2);
}

TEST(MixSource, PlaysSilenceUntilVoicesArrive)
{
    audio::MixSource mix{.mix = std::make_shared<audio::MixState>()};
    // Filled with ones so that the zeros afterwards prove the source wrote the buffer. It returns
    // true even without voices, since false would make the mixer drop it.
    std::vector<float> out(700, 1.0f);
    EXPECT_TRUE(mix(out));
    EXPECT_TRUE(std::ranges::all_of(out, [](float s) { return s == 0.0f; }));
}

// --- The real output, through SDL's dummy and disk drivers ------------------------------

using pkg_assets::testing::ScopedEnv;

// Waits for something the output thread does; gives up after a generous while.
bool eventually(const std::function<bool()>& done)
{
    // 2000 waits of 10 ms give at least 20 s. The condition is checked once more after the last
    // wait.
    for (int i = 0; i < 2000; ++i) {
        if (done())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return done();
}

TEST(AudioOutput, OpensTheDefaultDeviceInFloatStereo)
{
    // Set before the output is opened, because SDL reads the variable when it picks its driver.
    const ScopedEnv driver("SDL_AUDIODRIVER", "dummy");
    const auto events = havenrun::capture_events();
    audio::Audio output = audio::open_output({.muted = false});
    ASSERT_TRUE(output.device);
    const auto pulled = std::make_shared<std::atomic<std::uint64_t>>(0);
    audio::add_source(*output.mixer, counting_source(pulled));

    EXPECT_TRUE(eventually([&] { return pulled->load() > 0; }));
    EXPECT_EQ(output.tap->rate, output.output_rate);
    ASSERT_EQ(events.count("audio_device"), 1u);
    EXPECT_EQ(events.fields_of("audio_device")[0],
              fmt::format("ok=true rate={} channels=2 muted=false", output.output_rate));
}

TEST(AudioOutput, TheDeviceGetsTheMixOrSilenceWhenMuted)
{
    // The process id keeps test runs at the same time from sharing the folder.
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / fmt::format("havenrun-audio-{}", getpid());
    std::filesystem::create_directories(folder);
    for (const bool muted : {false, true}) {
        SCOPED_TRACE(muted ? "muted" : "playing");
        const std::filesystem::path file = folder / (muted ? "muted.raw" : "playing.raw");
        const ScopedEnv driver("SDL_AUDIODRIVER", "disk");
        // The disk driver writes what a device would have played to this file as raw samples, so
        // the output can be read back.
        const ScopedEnv out("SDL_DISKAUDIOFILE", file.string());
        const ScopedEnv delay("SDL_DISKAUDIODELAY", "1");
        {
            // The output lives in its own block so that the device is closed and the file complete
            // before it is read below.
            audio::Audio output = audio::open_output({.muted = muted});
            ASSERT_TRUE(output.device);
            audio::add_source(*output.mixer, constant_source(0.25f));
            auto [sender, receiver] = audio::make_channel<AudioChunk>(256);
            output.tap->attach(std::move(sender));
            std::optional<AudioChunk> chunk = receiver.recv();
            ASSERT_TRUE(chunk);
            EXPECT_EQ(chunk->samples.back(), 0.25f);
            // On an error file_size returns the largest possible value, which would pass the size
            // check alone, so the error code is tested too. 64 * 1024 bytes are the 16 * 1024
            // floats read back below.
            ASSERT_TRUE(eventually([&] { std::error_code missing; return std::filesystem::file_size(file, missing) > 64 * 1024 && !missing; }));
            output.tap->detach();
        }
        std::ifstream in(file, std::ios::binary);
        std::vector<float> played(16 * 1024);
        in.read(reinterpret_cast<char*>(played.data()), static_cast<std::streamsize>(played.size() * 4));
        // The device may start with a buffer of silence before the source joins.
        EXPECT_EQ(played.back(), muted ? 0.0f : 0.25f);
        EXPECT_TRUE(std::ranges::all_of(played, [&](float s) { return s == 0.0f || (!muted && s == 0.25f); }));
    }
    std::filesystem::remove_all(folder);
}

TEST(AudioOutput, WithoutADeviceTheNullOutputPullsAt44100)
{
    const ScopedEnv driver("SDL_AUDIODRIVER", "no-such-driver");
    const auto events = havenrun::capture_events();
    audio::Audio output = audio::open_output({.muted = true});
    EXPECT_FALSE(output.device);
    EXPECT_EQ(output.output_rate, 44100u);
    EXPECT_EQ(output.tap->rate, 44100u);
    ASSERT_EQ(events.count("audio_device"), 1u);
    EXPECT_TRUE(events.fields_of("audio_device")[0].starts_with("ok=false reason=\""));

    // The null output drives the tap as a device would, muted or not.
    audio::add_source(*output.mixer, constant_source(0.5f));
    auto [sender, receiver] = audio::make_channel<AudioChunk>(256);
    EXPECT_EQ(output.tap->attach(std::move(sender)), 1u);
    // Waits until the output has pulled a whole chunk by itself; no pull is made here. The sound
    // is recorded although the output is muted.
    std::optional<AudioChunk> chunk = receiver.recv();
    ASSERT_TRUE(chunk);
    EXPECT_EQ(chunk->position, 0u);
    EXPECT_EQ(chunk->samples[0], 0.5f);
    output.tap->detach();
    EXPECT_FALSE(events.has("audio_null_output"));
}

TEST(AudioPlugin, InsertsTheOutputWithTheMuteOfTheSettings)
{
    const ScopedEnv driver("SDL_AUDIODRIVER", "dummy");
    for (const bool muted : {false, true}) {
        SCOPED_TRACE(muted ? "muted" : "not muted");
        core::App app;
        // The settings go in before the plugin, whose output takes its mute from them.
        app.insert_resource(audio::AudioSettings{.settings_file = "settings/launcher.txt", .muted = muted});
        app.add_plugins(audio::AudioPlugin{});
        const auto* output = app.world().get_resource<audio::Audio>();
        ASSERT_NE(output, nullptr);
        ASSERT_TRUE(output->tap);
        EXPECT_EQ(output->tap->muted, muted);
        EXPECT_EQ(output->tap->rate, output->output_rate);
    }
}

} // namespace

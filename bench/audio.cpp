// The sound output's mixing cost: one second of output with 32 one-shots,
// 24 ambient loops and two streamed songs, as the output thread pulls it.
// `core_share` is the part of one core that mixing in real time takes
// (aim: below 0.02).
#include "audio/music.hpp"
#include "audio/output.hpp"

#include "support/audio/ogg_writer.hpp"

#include <benchmark/benchmark.h>

#include <pkg_assets_testing/install_writer.hpp>

#include <cmath>
#include <memory>

namespace {

constexpr std::uint32_t RATE = 44100;

// Samples are interleaved, with the same value for each channel of a frame: a mono clip of 2 s at
// 22050 holds 44,100 samples.
audio::SharedClip tone(std::uint32_t channels, std::uint32_t rate, float seconds, float hertz)
{
    auto clip = std::make_shared<audio::SoundClip>();
    clip->channels = channels;
    clip->sample_rate = rate;
    const auto frames = static_cast<std::size_t>(seconds * static_cast<float>(rate));
    for (std::size_t f = 0; f < frames; ++f)
        for (std::uint32_t c = 0; c < channels; ++c)
            clip->samples.push_back(0.2f * std::sin(static_cast<float>(f) * hertz / static_cast<float>(rate)));
    return clip;
}

struct Scene {
    audio::Audio output;
    std::unique_ptr<audio::TapSource> tap;
};

// Builds the state that a single iteration plays through. The song files must already exist in
// `songs`, since the result of opening each one is dereferenced at once.
Scene build_scene(const std::filesystem::path& songs, int song_count, const audio::SharedClip& shot,
                  const audio::SharedClip& loop)
{
    Scene scene;
    scene.output.mixer = std::make_shared<audio::OutputMixer>();
    scene.output.mix = std::make_shared<audio::MixState>();
    scene.output.output_rate = RATE;
    // The source is given the output's own MixState, so the voices pushed below reach it although
    // it is registered first.
    audio::add_source(*scene.output.mixer, audio::MixSource{.mix = scene.output.mix});
    // Runs on through both voice loops, so the ids stay distinct: 1 to 32 for the one-shots, 33 to
    // 56 for the ambient loops.
    std::uint64_t id = 1;
    // The steps go from 0.5 (22050 / 44100, the shot's rate over the output's) to 0.81. The gains
    // start away from their targets, unlike those of the looping voices.
    for (int i = 0; i < 32; ++i)
        scene.output.mix->voices.push_back(audio::MixVoice{.id = id++, .step = 0.5 + 0.01 * i, .gains = {0.1f, 0.2f},
                                                           .targets = {0.2f, 0.1f}, .clip = shot});
    for (int i = 0; i < 24; ++i)
        scene.output.mix->voices.push_back(audio::MixVoice{.id = id++, .step = 1.0, .gains = {0.05f, 0.05f},
                                                           .targets = {0.05f, 0.05f}, .clip = loop, .looping = true});
    for (int i = 0; i < song_count; ++i)
        audio::music::open_song_stream(scene.output, songs / (i == 0 ? "SongA.ogg" : "SongB.ogg"))->gain->store(0.5f);
    scene.tap = std::make_unique<audio::TapSource>(scene.output.mixer,
                                                   std::make_shared<audio::AudioTap>(RATE, false));
    return scene;
}

void BM_MixOneSecond(benchmark::State& state)
{
    const pkg_assets::testing::TempDir dir;
    const auto song = audio_test::encode_ogg(2, RATE, audio_test::sine(2, RATE, 330.0f, 0.4f, 1.5f));
    audio_test::write_file(dir.path() / "SongA.ogg", song);
    audio_test::write_file(dir.path() / "SongB.ogg", song);
    const audio::SharedClip shot = tone(1, 22050, 2.0f, 2000.0f);
    const audio::SharedClip loop = tone(2, 44100, 0.7f, 900.0f);
    std::vector<float> block(2 * 1024);
    for (auto _ : state) {
        state.PauseTiming();
        // Built anew for each iteration, so that none continues the voices and songs where the
        // last one left them.
        Scene scene = build_scene(dir.path(), static_cast<int>(state.range(0)), shot, loop);
        state.ResumeTiming();
        // Pulls whole blocks: 44 of them, 45,056 frames, because 43 would end at 44,032, short of
        // RATE.
        for (std::uint32_t frames = 0; frames < RATE; frames += 1024)
            scene.tap->pull(block);
        benchmark::DoNotOptimize(block.data());
        state.PauseTiming();
        // Releases the scene while the clock stands; left to the end of the loop body, its
        // destruction would be timed.
        scene = {};
        state.ResumeTiming();
    }
    // Rate and inverse together give seconds per iteration: 100 iterations in 1.5 s of CPU time
    // yield 0.015. An iteration is about one second of sound, so this is the share of a core.
    state.counters["core_share"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
// The argument is the number of songs: 2 is the full scene, 0 the voices alone.
BENCHMARK(BM_MixOneSecond)->Arg(2)->Arg(0)->Unit(benchmark::kMillisecond);

} // namespace

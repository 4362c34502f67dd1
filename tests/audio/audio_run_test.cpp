// The program on a synthetic install, sound through SDL's disk driver: the
// map's ambient loop reaches the written samples, and a song cued by the test
// mixes over it.
#include "audio/music.hpp"
#include "base/event_log.hpp"
#include "main/startup.hpp"
#include "sound_fixture.hpp"
#include "support/audio/ogg_writer.hpp"

#include <pkg_assets_testing/level_builder.hpp>

#include "pkg_assets_testing/environment.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <thread>

namespace {

using pkg_assets::testing::InstallWriter;
using pkg_assets::testing::LevelBuilder;
using pkg_assets::testing::PackageWriter;
using pkg_assets::testing::TempDir;

using pkg_assets::testing::ScopedEnv;

// A map whose player start holds a full-volume loop, and a calm song.
void write_install(InstallWriter& install)
{
    PackageWriter writer;
    LevelBuilder level(writer);
    const std::int32_t outer = writer.add_import({"Core", "Package", 0, "AmbSnd"});
    const std::int32_t hum = writer.add_import({"Engine", "Sound", outer, "Hum"});
    level.actor("LevelInfo", "LevelInfo0", level.properties());
    auto start = level.properties();
    start.add_vector("Location", 0.0f, 0.0f, 0.0f);
    level.actor("PlayerStart", "PlayerStart0", start);
    auto loop = level.properties();
    loop.add_object("AmbientSound", hum)
        .add_byte("SoundVolume", 255)
        .add_float("SoundRadius", 100000.0f)
        .add_bool("bFullVolume", true)
        .add_vector("Location", 0.0f, 0.0f, 0.0f);
    level.actor("AmbientSound", "AmbientSound0", loop);
    auto trigger = level.properties();
    trigger.add_string("Song", "Calm_A");
    level.actor("BHMusicTrigger", "BHMusicTrigger0", trigger, {}, "BHMod");
    level.level();
    install.package("Maps", "BH-Sounds.rom", writer.build());
    // A quarter of full scale, looping for ever.
    install.package("Sounds", "AmbSnd.uax",
                    audio_test::sound_package({{.name = "Hum", .wav = audio_test::wav(1, 22050, std::vector<std::int16_t>(22050, 8192))}}));
    install.file("System/Bleakhaven.ini", "[ALAudio.ALAudioSubsystem]\nSoundVolume=1\nMusicVolume=1\n");
    audio_test::write_file(install.root() / "Music" / "Calm_A.ogg",
                           audio_test::encode_ogg(2, 44100, audio_test::sine(2, 44100, 440.0f, 0.5f, 4.0f)));
}

std::vector<float> read_samples(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<float> samples(bytes.size() / sizeof(float));
    std::memcpy(samples.data(), bytes.data(), samples.size() * sizeof(float));
    return samples;
}

struct Window {
    float mean = 0.0f; // of the left channel
    float ac = 0.0f;   // root mean square around the mean
    float right_mean = 0.0f;
};

std::vector<Window> windows(const std::vector<float>& samples, std::size_t frames)
{
    std::vector<Window> out;
    for (std::size_t at = 0; at + 2 * frames <= samples.size(); at += 2 * frames) {
        double sum = 0.0, right = 0.0;
        for (std::size_t f = 0; f < frames; ++f) {
            sum += samples[at + 2 * f];
            right += samples[at + 2 * f + 1];
        }
        const double mean = sum / static_cast<double>(frames);
        double square = 0.0;
        for (std::size_t f = 0; f < frames; ++f)
            square += (samples[at + 2 * f] - mean) * (samples[at + 2 * f] - mean);
        out.push_back({static_cast<float>(mean), static_cast<float>(std::sqrt(square / static_cast<double>(frames))),
                       static_cast<float>(right / static_cast<double>(frames))});
    }
    return out;
}

struct SoundRun {
    int status = -1;
    std::vector<std::string> audio_device, sound_ambient, music_play;
    std::vector<float> samples; // interleaved stereo, as the device got them
};

// The program, as run_game starts it, on the install of write_install with
// sound through SDL's disk driver. The runner only steps frames until the
// loop has played for half a second (plus a second after `cue`, when the
// test writes one) and reads what the program did.
SoundRun run_with_sound(std::optional<audio::MusicCue> cue)
{
    TempDir temp;
    InstallWriter install(temp.path() / "game");
    write_install(install);
    const std::filesystem::path written = temp.path() / "out.raw";
    const ScopedEnv root("BH_ROOT", install.root().string());
    const ScopedEnv driver("SDL_AUDIODRIVER", "disk");
    const ScopedEnv file("SDL_DISKAUDIOFILE", written.string());

    const auto size_of = [&] {
        std::error_code error;
        const auto size = std::filesystem::file_size(written, error);
        return error ? 0 : size;
    };
    havenrun::StartupContext context{std::tmpfile(), std::tmpfile(),
                                     std::vector<std::filesystem::path>{temp.path() / "no-steam"},
                                     [&](core::App& app) {
                                         const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
                                         std::optional<std::uintmax_t> loop_at, cued_at;
                                         while (std::chrono::steady_clock::now() < until) {
                                             app.update();
                                             const auto& output = app.world().resource<audio::Audio>();
                                             const std::uintmax_t second = std::uintmax_t{output.output_rate} * 8;
                                             if (!loop_at && !output.voices.empty())
                                                 loop_at = size_of();
                                             const bool loop_heard = loop_at && size_of() > *loop_at + second / 2;
                                             if (loop_heard && !cue)
                                                 break;
                                             if (loop_heard && !cued_at) {
                                                 app.world().write_message(*cue);
                                                 cued_at = size_of();
                                             }
                                             if (cued_at && size_of() > *cued_at + second)
                                                 break;
                                             std::this_thread::sleep_for(std::chrono::milliseconds(5));
                                         }
                                         return core::AppExit::success();
                                     },
                                     true};
    const std::vector<std::string> arguments{"havenrun",   "--log",      (temp.path() / "run.log").string(),
                                             "--settings", (temp.path() / "settings.txt").string(),
                                             "--map",      "BH-Sounds"};
    const auto events = havenrun::capture_events();
    SoundRun run;
    run.status = havenrun::run_game(arguments, context);
    std::fclose(context.out);
    std::fclose(context.err);
    run.audio_device = events.fields_of("audio_device");
    run.sound_ambient = events.fields_of("sound_ambient");
    run.music_play = events.fields_of("music_play");
    run.samples = read_samples(written);
    return run;
}

// The map's loop alone: a steady 0.25 × 0.5 on both sides.
bool has_loop_alone(const std::vector<float>& samples)
{
    for (const Window& w : windows(samples, 4096))
        if (std::abs(w.mean - 0.125f) < 0.02f && std::abs(w.right_mean - 0.125f) < 0.02f && w.ac < 0.005f)
            return true;
    return false;
}

TEST(AudioRun, TheMapsLoopReachesTheDevice)
{
    const SoundRun run = run_with_sound(std::nullopt);
    EXPECT_EQ(run.status, 0);
    ASSERT_EQ(run.audio_device.size(), 1u);
    EXPECT_TRUE(run.audio_device[0].starts_with("ok=true")) << run.audio_device[0];
    ASSERT_EQ(run.sound_ambient.size(), 1u);
    EXPECT_TRUE(run.sound_ambient[0].starts_with("id=1 sound=AmbSnd.Hum volume=255 voice_volume=0.5000"));
    // Nothing in the program cues music yet: the map's music trigger alone plays no song.
    EXPECT_EQ(run.music_play, std::vector<std::string>{});
    EXPECT_TRUE(has_loop_alone(run.samples));
}

// Unit of the music module on the running mixer: nothing in the program writes
// music cues yet (the match rules' wave timer will), so the test writes the
// calm cue itself, as the timer would between waves.
TEST(MusicOverTheMapLoop, ACueWrittenByTheTestMixesTheSongOverTheLoop)
{
    const SoundRun run = run_with_sound(audio::MusicCue::calm(0));
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.music_play, (std::vector<std::string>{"song=Calm_A playing=true fade_in=0"}));
    // Loop and song: the loop's level with the song's 440 Hz sine of amplitude 0.5 around it.
    bool loop_and_song = false;
    for (const Window& w : windows(run.samples, 4096)) {
        const bool loop_level = std::abs(w.mean - 0.125f) < 0.02f && std::abs(w.right_mean - 0.125f) < 0.02f;
        loop_and_song = loop_and_song || (loop_level && std::abs(w.ac - 0.5f / std::sqrt(2.0f)) < 0.04f);
    }
    EXPECT_TRUE(has_loop_alone(run.samples));
    EXPECT_TRUE(loop_and_song);
}

} // namespace

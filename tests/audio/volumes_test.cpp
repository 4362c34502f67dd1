// The served game's ini volumes and the player's choices turned into gains.
#include "audio/volumes.hpp"

#include "base/event_log.hpp"
#include "sound_fixture.hpp"

#include <gtest/gtest.h>

#include <fstream>

namespace {

using pkg_assets::testing::InstallWriter;
using pkg_assets::testing::TempDir;

// Sound and music come from one reader and ambient from another, and they treat repeated keys
// differently: the last sound line counts, but the first ambient line with a number does. A
// missing file, section or key leaves the defaults 0.3, 0.1 and 0.5.
TEST(IniVolumes, ReadTheAudioSectionOnly)
{
    struct Case {
        const char* name;
        const char* ini; // nullptr: no file
        float sound, music, ambient;
    };
    // Text that is no number is skipped, so 0.6 followed by "loud" stays 0.6. A parsed nan is not
    // skipped: it replaces the 0.6 and then turns into the default 0.3. Finite values are clamped
    // to the range 0 to 1, while infinities give the default and not the nearest limit.
    const Case cases[] = {
        {"no file", nullptr, 0.3f, 0.1f, 0.5f},
        {"no section", "[Engine.Engine]\nSoundVolume=0.9\n", 0.3f, 0.1f, 0.5f},
        {"plain values", "[ALAudio.ALAudioSubsystem]\nSoundVolume=0.8\nMusicVolume=0.5\nAmbientVolume=0.25\n", 0.8f,
         0.5f, 0.25f},
        {"last sound line wins, first ambient line wins",
         "[ALAudio.ALAudioSubsystem]\nsoundvolume=0.2\nSoundVolume=0.7\nAmbientVolume=0.6\nAmbientVolume=0.9\n", 0.7f,
         0.1f, 0.6f},
        {"lower-case header with blanks and CR line ends",
         "[alaudio.alaudiosubsystem]   \r\n  SOUNDVOLUME  =  0.4 \r\n", 0.4f, 0.1f, 0.5f},
        {"a longer header closes the section", "[ALAudio.ALAudioSubsystem]\nSoundVolume=0.6\n[ALAudio.ALAudioSubsystemX]\nMusicVolume=0.9\n",
         0.6f, 0.1f, 0.5f},
        {"a value that is not a number keeps the earlier one",
         "[ALAudio.ALAudioSubsystem]\nSoundVolume=0.6\nSoundVolume=loud\nMusicVolume\nAmbientVolume=x\nAmbientVolume=0.1\n",
         0.6f, 0.1f, 0.1f},
        {"values beyond full scale are clamped", "[ALAudio.ALAudioSubsystem]\nSoundVolume=-2\nMusicVolume=1e30\nAmbientVolume=7\n",
         0.0f, 1.0f, 1.0f},
        {"values that are not finite fall back to the defaults",
         "[ALAudio.ALAudioSubsystem]\nSoundVolume=0.6\nSoundVolume=nan\nMusicVolume=inf\nAmbientVolume=-inf\n", 0.3f,
         0.1f, 0.5f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        // Each case gets its own directory, so an ini written for one row can't be found by the
        // "no file" row.
        InstallWriter install(dir.path());
        if (c.ini)
            install.file("System/Bleakhaven.ini", c.ini);
        const auto [sound, music] = audio::mixer::read_ini_volumes(dir.path());
        EXPECT_EQ(sound, c.sound);
        EXPECT_EQ(music, c.music);
        EXPECT_EQ(audio::mixer::read_ambient_volume(dir.path()), c.ambient);
    }
}

// A gain is the master volume times the player's own choice, or times the ini volume where no
// choice was made. In the first row that is 0.5 * 0.8 = 0.4 for sound and 0.5 * 0.5 = 0.25 for
// music. In the second row a choice of 0.0 still counts as a choice and silences the effects.
TEST(ApplyVolumes, CombinesTheChoicesWithTheIniVolumes)
{
    struct Case {
        const char* name;
        audio::VolumeChoices choices;
        std::string want;
    };
    const Case cases[] = {
        {"master only", {0.5f, std::nullopt, std::nullopt},
         "master=0.500 effects=0.800 music=0.500 effects_from=ini music_from=ini sound_gain=0.4000 "
         "music_gain=0.2500 muted=false source=menu"},
        {"own effects and music", {1.0f, 0.0f, 0.25f},
         "master=1.000 effects=0.000 music=0.250 effects_from=settings music_from=settings sound_gain=0.0000 "
         "music_gain=0.2500 muted=false source=menu"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        audio::Audio audio;
        // The ini volumes are set directly, so this test needs no install directory.
        audio.ini_sound_volume = 0.8f;
        audio.ini_music_volume = 0.5f;
        const auto events = havenrun::capture_events();
        audio::mixer::apply_volumes(audio, c.choices, "menu");
        EXPECT_EQ(events.fields_of("audio_volume"), (std::vector<std::string>{c.want}));
        // The choices are stored as given; an unset one stays unset and isn't filled in with the
        // ini volume.
        EXPECT_EQ(audio.choices, c.choices);
    }
}

// Start-up reads the ini, then the saved choices, and logs one event for each: audio_volumes for
// the ini values and audio_volume for the resulting gains.
TEST(ApplyVolumes, StartUpReadsTheIniAndTheSettingsFile)
{
    TempDir dir;
    InstallWriter(dir.path()).file("System/Bleakhaven.ini", "[ALAudio.ALAudioSubsystem]\nSoundVolume=0.8\nMusicVolume=0.5\n");
    const std::filesystem::path settings = dir.path() / "launcher.txt";
    {
        // The stream is a temporary, so it is flushed and closed at the end of this statement,
        // before the settings are read.
        std::ofstream(settings) << "# settings\nvolume=0.5\nname=x\n";
    }
    audio::Audio audio;
    audio.settings_file = settings.string();
    audio.tap = std::make_shared<audio::AudioTap>(44100, true);
    const auto events = havenrun::capture_events();
    audio::mixer::set_up_volumes(audio, dir.path(), audio::AudioSettings{.settings_file = settings.string()});
    // The ini names no ambient volume, so the default 0.5 is reported.
    EXPECT_EQ(events.fields_of("audio_volumes"),
              (std::vector<std::string>{"sound=0.8 music=0.5 ambient=0.5 source=Bleakhaven.ini"}));
    EXPECT_EQ(events.fields_of("audio_volume"),
              (std::vector<std::string>{"master=0.500 effects=0.800 music=0.500 effects_from=ini music_from=ini "
                                        "sound_gain=0.4000 music_gain=0.2500 muted=true source=start settings=" +
                                        settings.string() + " read=file"}));
    EXPECT_FLOAT_EQ(audio.sound_gain, 0.4f);
    EXPECT_FLOAT_EQ(audio.music_gain, 0.25f);

    // Choices that start-up already read are used as they are; the file is not read again.
    std::filesystem::remove(settings);
    // The file is gone by now, so a master of 0.25 can only come from saved_volumes, and
    // "read=file" repeats saved_source. The gains become 0.25 * 0.8 = 0.2 and 0.25 * 0.5 = 0.125.
    audio::mixer::set_up_volumes(
        audio, dir.path(),
        audio::AudioSettings{.settings_file = settings.string(), .saved_volumes = audio::VolumeChoices{0.25f}, .saved_source = "file"});
    // The capture still holds the event of the first set-up, so the newest one is taken.
    EXPECT_EQ(events.fields_of("audio_volume").back(),
              "master=0.250 effects=0.800 music=0.500 effects_from=ini music_from=ini sound_gain=0.2000 "
              "music_gain=0.1250 muted=true source=start settings=" + settings.string() + " read=file");
}

} // namespace

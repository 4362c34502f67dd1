// The music: level settings and localisation, cues and fades, and streamed Ogg Vorbis songs.
#include "audio/music.hpp"

#include "base/event_log.hpp"
#include "sound_fixture.hpp"
#include "support/audio/ogg_writer.hpp"

#include <pkg_assets_testing/level_builder.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>

#include <sys/stat.h>

namespace {

using audio::MusicCue;
using audio::WaveSong;
using pkg_assets::testing::InstallWriter;
using pkg_assets::testing::TempDir;

// The expected pairs are written combat song first, calm song second, while the input may name
// them in either order. In the second case CalmSong comes first and the result is still {"B",
// "A"}.
TEST(MusicWaveSongs, LocalisedListsParse)
{
    struct Case {
        const char* name;
        const char* value;
        std::vector<WaveSong> want;
    };
    // Two kinds of bad input end differently. Missing outer parentheses give an empty list, but an
    // entry whose keys match nothing still gives one entry of two empty names. Position matters
    // because cues pick a wave by index: in "(,(),(CalmSong=A))" the two empty pieces take no
    // slot, so A lands at index 0.
    const Case cases[] = {
        {"two entries, one without a calm song", "((CombatSong=\"Fight1\",CalmSong=\"Rest1\"),(CombatSong=Fight2))",
         {{"Fight1", "Rest1"}, {"Fight2", ""}}},
        {"keys in any case with blanks", "((calmsong = A , COMBATSONG=B, other=c, noequals ) )", {{"B", "A"}}},
        {"a blank before the parenthesis keeps it in the key", "( (CalmSong=A))", {{"", ""}}},
        {"no outer parentheses", "CombatSong=A", {}},
        {"an opening parenthesis alone", "(", {}},
        {"not closed", "((CombatSong=A", {}},
        {"empty pieces are skipped", "(,(),(CalmSong=A))", {{"", "A"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(audio::music::parse_wave_songs(c.value), c.want);
    }
}

// A map with a music trigger, written into an install.
struct MusicInstall {
    // The writer below is built from this directory's path, and members are initialised in the
    // order they are declared, so dir has to stay first.
    TempDir dir;
    InstallWriter install{dir.path()};

    // Writes Maps/<name>.rom. The level builder works on the package writer it was given, so the
    // finished bytes come from the writer once the actors are in.
    void map(std::string_view name, bool with_trigger = true)
    {
        pkg_assets::testing::PackageWriter writer;
        pkg_assets::testing::LevelBuilder level(writer);
        // A map without the trigger still has its LevelInfo, so it loads as a level and is told
        // apart from a map that cannot be loaded: one logs a bare found=false, the other adds a
        // reason.
        level.actor("LevelInfo", "LevelInfo0", level.properties());
        if (with_trigger) {
            // An empty calm name leaves the property out instead of storing an empty string, so
            // the reader has to fill in the empty name itself. The second wave below takes this
            // path and shows up in the log as "W1Fight/".
            auto wave = [&](std::string_view combat, std::string_view calm) {
                auto element = level.properties();
                element.add_string("CombatSong", combat);
                if (!calm.empty())
                    element.add_string("CalmSong", calm);
                return element;
            };
            auto props = level.properties();
            props.add_string("Song", "Calm_A");
            props.add_string("CombatSong", "Fight_A");
            props.add_float("FadeInTime", 2.0f);
            props.add_float("FadeOutTime", 2.0f);
            props.add_struct_array("WaveBasedSongs", {wave("W0Fight", "W0Calm"), wave("W1Fight", "")});
            level.actor("BHMusicTrigger", "BHMusicTrigger0", props, {}, "BHMod");
        }
        level.level();
        install.package("Maps", std::string(name) + ".rom", writer.build());
    }
    // Writes a stereo 440 Hz tone at 44100 Hz, the same rate as the output of MusicRig. The
    // amplitude matters to the stream test, which expects to find it again as the peak of the mix.
    void song(std::string_view file, float amplitude = 0.5f, float seconds = 0.5f)
    {
        audio_test::write_file(dir.path() / "Music" / file,
                               audio_test::encode_ogg(2, 44100, audio_test::sine(2, 44100, 440.0f, amplitude, seconds)));
    }
};

TEST(MusicHandler, ReadsTheTriggerAndTheLocalisation)
{
    MusicInstall m;
    m.map("BH-Farm");
    // The section name differs in letter case from the actor, and the line ends are mixed, \n and
    // \r\n. The section still has to be matched to BHMusicTrigger0.
    m.install.file("System/BH-Farm.int",
                   "[LevelSummary]\nTitle=Farm\n[bhmusictrigger0]\r\nSong=\"Calm_B\"\r\nWaveBasedSongs=((CalmSong=X))\r\n");
    const auto events = havenrun::capture_events();
    const auto result = audio::music::read_level_music(m.dir.path(), "BH-Farm");
    ASSERT_TRUE(result.level);
    EXPECT_EQ(result.level->song, "Calm_B");
    // The localisation has no CombatSong key, so the value of the map stays: keys are overridden
    // one by one.
    EXPECT_EQ(result.level->combat_song, "Fight_A");
    // The wave list is replaced whole, not merged entry by entry. The map has two waves, the
    // localisation one without a combat song, and the result is that single entry with an empty
    // combat name.
    EXPECT_EQ(result.level->wave_songs, (std::vector<WaveSong>{{"", "X"}}));
    EXPECT_EQ(events.fields_of("music_localized"),
              (std::vector<std::string>{"file=BH-Farm.int section=BHMusicTrigger0 keys=[song wavebasedsongs]"}));
}

TEST(MusicHandler, LogsWhatItFoundOrWhyNot)
{
    struct Case {
        const char* name;
        const char* map;
        std::string want;
    };
    MusicInstall m;
    m.map("BH-Farm");
    m.map("BH-Quiet", false);
    // The path in the last case would lead from Maps back to a map that exists. Its refusal
    // therefore has to come from the check of the name, which the reason bad_map_name confirms.
    const Case cases[] = {
        {"found", "BH-Farm",
         "found=true song=Calm_A combat_song=Fight_A fade_in=2 fade_out=2 wave_songs=[W0Fight/W0Calm W1Fight/]"},
        {"no trigger", "BH-Quiet", "found=false"},
        {"no map", "BH-Nowhere", "found=false reason=map_not_loaded"},
        {"a path is no map name", "../Maps/BH-Farm", "found=false reason=bad_map_name"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new world for each case keeps a level found by an earlier case from being taken for
        // the result of a later one.
        core::World world;
        world.insert_resource(world::map::MapRequest{m.dir.path(), c.map});
        world.insert_resource(audio::Music{});
        auto handler = core::make_system(audio::music::load_song_handler);
        const auto events = havenrun::capture_events();
        handler->run(world);
        EXPECT_EQ(events.fields_of("music_handler"), (std::vector<std::string>{c.want}));
        // The level is set exactly in the case that logs found=true; the three others leave it
        // empty.
        EXPECT_EQ(world.resource<audio::Music>().level.has_value(), std::string(c.want).starts_with("found=true"));
    }
}

// Music state over a folder of real songs, on an output that nothing pulls.
struct MusicRig {
    MusicInstall m;
    audio::Audio audio;
    audio::Music music;
    // Handed to step_music by reference and kept between frames, so a frame can be compared with
    // the one before it.
    audio::music::LastGain last;

    MusicRig()
    {
        audio.mixer = std::make_shared<audio::OutputMixer>();
        audio.output_rate = 44100;
        // The volume a song reaches once it has faded in. The gains in the tests are this value
        // times the fade ratio, so a full song reads 0.5 and not 1.
        audio.music_gain = 0.5f;
        music.folder = m.dir.path() / "Music";
        music.level = audio::LevelMusic{.song = "Calm_A", .combat_song = "Fight_A",
                                        .wave_songs = {{"W0Fight", "W0Calm"}, {"W1Fight", ""}}, .fade_in = 0.0f,
                                        .fade_out = 0.0f};
        // Calm_A is stored as calm_a.OGG, so finding it needs a search that ignores letter case in
        // both name and extension. W1Fight gets no file at all; a cue for it still sets the
        // current song, but without a stream.
        for (const char* file : {"calm_a.OGG", "Fight_A.ogg", "W0Calm.ogg", "W0Fight.ogg", "BH_Abandon.ogg"})
            m.song(file);
    }
    void frame(std::vector<MusicCue> cues = {}, float dt = 1.0f / 60.0f)
    {
        audio::music::step_music(music, audio, cues, dt, last);
    }
    // Valid only while a song with an open stream is current; a song whose file is missing has no
    // stream to read from.
    float gain() const { return music.current->stream->gain->load(); }
};

TEST(MusicCues, PickTheSongOfTheCue)
{
    struct Case {
        MusicCue cue;
        std::string song;
    };
    // Calm falls back to the song of the level in two ways: wave 1 has an entry without a calm
    // song, and wave 7 lies past the end of the list. Combat past the end falls back to the combat
    // song. The boss cue uses a name that the level settings do not contain.
    const Case cases[] = {
        {MusicCue::calm(0), "W0Calm"},   {MusicCue::combat(0), "W0Fight"}, {MusicCue::combat(1), "W1Fight"},
        {MusicCue::calm(1), "Calm_A"},   {MusicCue::calm(7), "Calm_A"},    {MusicCue::combat(9), "Fight_A"},
        {MusicCue::boss(), "BH_Abandon"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(audio::cue_text(c.cue));
        MusicRig rig;
        rig.frame({c.cue});
        ASSERT_TRUE(rig.music.current);
        EXPECT_EQ(rig.music.current->song, c.song);
    }
}

TEST(MusicCues, NothingBeforeALevelAndMissingSongsAreSilent)
{
    MusicRig rig;
    rig.music.level.reset();
    const auto events = havenrun::capture_events();
    rig.frame({MusicCue::calm(0)});
    EXPECT_TRUE(events.lines().empty());
    EXPECT_FALSE(rig.music.current);

    // With no wave list, calm(0) falls through to the song of the level. A missing file still
    // makes that song the current one, with playing=false and no stream.
    rig.music.level = audio::LevelMusic{.song = "NoSuchSong"};
    rig.frame({MusicCue::calm(0)});
    EXPECT_EQ(events.fields_of("music_missing"), (std::vector<std::string>{"song=NoSuchSong"}));
    EXPECT_EQ(events.fields_of("music_play"), (std::vector<std::string>{"song=NoSuchSong playing=false fade_in=0"}));
    ASSERT_TRUE(rig.music.current);
    EXPECT_FALSE(rig.music.current->stream);
}

TEST(MusicCues, FadeOutThenFadeIn)
{
    MusicRig rig;
    rig.music.level->fade_in = 1.0f;
    rig.music.level->fade_out = 2.0f;
    const auto events = havenrun::capture_events();
    rig.frame({MusicCue::calm(1)}); // nothing plays yet: starts at once, fading in
    EXPECT_EQ(rig.gain(), 0.0f);
    // 70 frames of 1/60 s are about 1.17 s, enough to finish the fade of 1 s and to show that the
    // gain then stays at the volume.
    for (int i = 0; i < 70; ++i)
        rig.frame();
    EXPECT_EQ(rig.gain(), 0.5f);
    // One line for the whole fade: the gains on the way up are not logged, only the one it settles
    // at.
    EXPECT_EQ(events.fields_of("music_gain"), (std::vector<std::string>{"song=Calm_A gain=0.5000"}));
    // Taken now because the switch replaces the current song, and the flag of the old stream is
    // checked afterwards.
    const auto calm_stop = rig.music.current->stream->stop;

    rig.frame({MusicCue::combat(0)});
    EXPECT_NEAR(rig.gain(), 0.5f, 1e-6f); // the ratio before the first decrement
    int frames = 1;
    while (rig.music.current->song == "Calm_A") {
        const float before = rig.gain();
        rig.frame();
        ++frames;
        if (rig.music.current->song == "Calm_A") {
            EXPECT_LT(rig.gain(), before);
        }
    }
    // Less than a tenth of 2 s left after about 1.8 s of 1/60 s frames.
    EXPECT_GE(frames, 109);
    // The first frame still shows the full ratio, so frame n shows 1 - (n - 1) / 120. Frame 109
    // gives 1 - 108 / 120, exactly a tenth, and float rounding decides whether the switch comes
    // there or one frame later.
    EXPECT_LE(frames, 110);
    EXPECT_TRUE(calm_stop->load());
    EXPECT_EQ(rig.music.current->song, "W0Fight");
    EXPECT_EQ(rig.gain(), 0.0f);
    EXPECT_EQ(events.fields_of("music_stop"), (std::vector<std::string>{"song=Calm_A reason=faded"}));
    EXPECT_EQ(events.fields_of("music_cue").back(), "cue=Combat(0) song=W0Fight fade_in=1 fade_out=2");
}

TEST(MusicCues, WithoutFadesSwitchAtOnceAndFollowTheVolume)
{
    MusicRig rig;
    const auto events = havenrun::capture_events();
    rig.frame({MusicCue::calm(1)});
    EXPECT_EQ(rig.gain(), 0.5f);
    rig.frame({MusicCue::calm(1)}); // the same song cued again restarts
    rig.audio.music_gain = 0.25f;
    rig.frame();
    rig.frame();
    EXPECT_EQ(events.fields_of("music_stop"), (std::vector<std::string>{"song=Calm_A reason=switch"}));
    // Four frames give two lines. Neither the restart at the same gain nor the second frame at
    // 0.25 logs the gain again.
    EXPECT_EQ(events.fields_of("music_gain"),
              (std::vector<std::string>{"song=Calm_A gain=0.5000", "song=Calm_A gain=0.2500"}));

    core::World world;
    world.insert_resource(std::move(rig.music));
    auto unload = core::make_system(audio::music::stop_on_unload);
    unload->run(world);
    EXPECT_EQ(events.fields_of("music_stop").back(), "song=Calm_A reason=map_unload");
    // With the level gone, later cues find no song to play until another level is set.
    EXPECT_FALSE(world.resource<audio::Music>().level);
}

TEST(MusicStream, DecodesTheSongIntoTheMixAtItsGainUntilStopped)
{
    MusicRig rig;
    const auto stream = audio::music::open_song_stream(rig.audio, rig.m.dir.path() / "Music" / "W0Calm.ogg");
    ASSERT_TRUE(stream);
    // 4410 stereo frames are 0.1 s. The three mixes pull at most 0.3 s of a song of 0.5 s, so its
    // removal at the end comes from the stop flag and not from the end of the file.
    std::vector<float> out(2 * 4410);
    audio::mix_sources(*rig.audio.mixer, out);
    EXPECT_TRUE(std::ranges::all_of(out, [](float s) { return s == 0.0f; })); // gain starts at 0
    stream->gain->store(1.0f);
    audio::mix_sources(*rig.audio.mixer, out);
    float peak = 0.0f;
    for (std::size_t i = 0; i < out.size(); i += 2) {
        peak = std::max(peak, std::abs(out[i]));
        // Samples are interleaved, left then right, and both channels carry the same tone. Vorbis
        // is lossy, hence the tolerances here and for the peak.
        EXPECT_NEAR(out[i], out[i + 1], 1e-4f);
    }
    EXPECT_NEAR(peak, 0.5f, 0.05f);
    stream->stop->store(true);
    // Setting the flag removes nothing by itself; the source leaves the mixer during the next mix.
    audio::mix_sources(*rig.audio.mixer, out);
    EXPECT_TRUE(rig.audio.mixer->sources.empty());

    // A file that is no Ogg Vorbis logs the decoder's reason.
    rig.m.install.file("Music/Broken.ogg", "not a song");
    const auto events = havenrun::capture_events();
    EXPECT_FALSE(audio::music::open_song_stream(rig.audio, rig.m.dir.path() / "Music" / "Broken.ogg"));
    ASSERT_EQ(events.count("music_error"), 1u);
    EXPECT_TRUE(events.fields_of("music_error")[0].starts_with("file=\"")) << events.fields_of("music_error")[0];
}

// A song's name from a map and its file's name hold blanks, "=", quotes and a control
// character: the log keeps each one field, escaped, and the broken file is only refused.
TEST(MusicCues, HostileSongAndFileNamesStayOneFieldOfTheLog)
{
    MusicRig rig;
    // The hex escape ends at "[" because that is no hex digit, so the name holds one escape
    // character followed by "[2J".
    const std::string name = "Calm Q=\"x\x1b[2J";
    rig.music.level->song = name;
    rig.m.install.file("Music/" + name + ".ogg", "not a song");
    const auto events = havenrun::capture_events();
    rig.frame({MusicCue::calm(5)});
    EXPECT_EQ(events.fields_of("music_play"),
              (std::vector<std::string>{"song=\"Calm Q=\\\"x\\u{1b}[2J\" playing=false fade_in=0"}));
    ASSERT_EQ(events.count("music_error"), 1u);
    const std::string error = events.fields_of("music_error")[0];
    // Ends with the closing quote and a blank, which shows that the file field stops right after
    // the name and the next field starts.
    EXPECT_NE(error.find("Calm Q=\\\"x\\u{1b}[2J.ogg\" "), std::string::npos) << error;
    for (const std::string& line : events.lines())
        EXPECT_EQ(line.find('\x1b'), std::string::npos) << line;
}

TEST(MusicStream, SongFilesThatAreNoRegularFileOrTooLargeAreRefusedAtOnce)
{
    MusicRig rig;
    const std::filesystem::path music = rig.m.dir.path() / "Music";
    ASSERT_EQ(::mkfifo((music / "Pipe.ogg").c_str(), 0600), 0); // no writer: an open would wait for good
    { std::ofstream(music / "Huge.ogg").put('O'); }
    // The stream above has a block of its own so that the file is closed before it is resized. The
    // shift needs the 64-bit type: 100 << 30 does not fit an int. The size is 100 GiB against a
    // limit of 512 MiB.
    std::filesystem::resize_file(music / "Huge.ogg", std::uintmax_t{100} << 30); // sparse
    struct Case {
        const char* file;
        const char* reason;
    };
    const Case cases[] = {
        {"Pipe.ogg", "not a regular file (a pipe)"},
        {"Huge.ogg", "more than the 536870912 bytes allowed"},
        {"Missing.ogg", "No such file or directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const auto events = havenrun::capture_events();
        EXPECT_FALSE(audio::music::open_song_stream(rig.audio, music / c.file));
        ASSERT_EQ(events.count("music_error"), 1u);
        EXPECT_NE(events.fields_of("music_error")[0].find(c.reason), std::string::npos)
            << events.fields_of("music_error")[0];
    }
    EXPECT_TRUE(rig.audio.mixer->sources.empty());
}

TEST(MusicStream, ASongEndsWhenItsFileDoes)
{
    MusicRig rig;
    rig.m.song("Short.ogg", 0.5f, 0.1f);
    const auto stream = audio::music::open_song_stream(rig.audio, rig.m.dir.path() / "Music" / "Short.ogg");
    ASSERT_TRUE(stream);
    // One second is pulled from a song of a tenth of a second, so a single mix runs past its end
    // and has to drop the source.
    std::vector<float> out(2 * 44100);
    audio::mix_sources(*rig.audio.mixer, out);
    EXPECT_TRUE(rig.audio.mixer->sources.empty());
}

} // namespace

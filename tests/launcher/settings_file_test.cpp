// Settings lines shared with the game: rewriting, loading and saving.
#include "base/settings_file.hpp"
#include "pkg_assets_testing/install_writer.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace settings_file {
namespace {

namespace fs = std::filesystem;

using pkg_assets::testing::TempDir;

void write_file(const fs::path& path, std::string_view text)
{
    std::ofstream out(path, std::ios::binary);
    out << text;
}

std::string read_file(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(RewriteSettingsKeys, ReplacesOwnLinesKeepsTheRest)
{
    const std::vector<KeyValue> mouse = {{"mouse_sensitivity", "2.5"}, {"invert_mouse", "off"}};
    const std::vector<KeyValue> aim = {{"aim", "hold"}};
    struct Case {
        const char* name;
        std::string text;
        const std::vector<KeyValue>* pairs;
        std::string want;
    };
    const Case cases[] = {
        {"key line normalised in place, missing key appended", "# my settings\nplay=host\nmouse_sensitivity = 9\n", &mouse,
         "# my settings\nplay=host\nmouse_sensitivity=2.5\ninvert_mouse=off\n"},
        {"repeated key keeps only the first line", "aim=toggle\nfov=90\naim=toggle\n", &aim, "aim=hold\nfov=90\n"},
        {"key hidden behind # stays", "#aim=toggle\n", &aim, "#aim=toggle\naim=hold\n"},
        {"empty text gets the header", "", &aim,
         "# Havenrun settings (the launcher writes its other choices here on PLAY)\naim=hold\n"},
        {"CR LF becomes LF", "play=host\r\naim=toggle\r\n", &aim, "play=host\naim=hold\n"},
        {"other lines byte for byte, blank and odd lines too", "  fov = 90  \n\njusttext\nAim=x\n", &aim,
         "  fov = 90  \n\njusttext\nAim=x\naim=hold\n"},
        {"no final line feed", "play=solo", &aim, "play=solo\naim=hold\n"},
        {"a lone line feed is one empty line, no header", "\n", &aim, "\naim=hold\n"},
        {"a carriage return without a line feed after it stays", "# kept\r", &aim, "# kept\r\naim=hold\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(rewrite_settings_keys(c.text, *c.pairs), c.want);
    }
}

TEST(SettingsLoaders, ValuesAndSources)
{
    TempDir dir;
    struct Case {
        const char* name;
        std::optional<std::string> file; // none: missing
        float sensitivity;
        bool invert;
        std::string_view mouse_source;
        bool hold;
        std::string_view aim_source;
    };
    const Case cases[] = {
        {"missing file", std::nullopt, 3.0f, false, "default", false, "default"},
        {"empty file", "", 3.0f, false, "default", false, "default"},
        {"only an aim line", "aim=hold\n", 3.0f, false, "default", true, "file"},
        {"mouse lines", "mouse_sensitivity=2.5\ninvert_mouse= on\n", 2.5f, true, "file", false, "default"},
        {"later line wins", "mouse_sensitivity=2\nmouse_sensitivity=4.125\n", 4.13f, false, "file", false, "default"},
        {"refused line keeps the earlier value", "mouse_sensitivity=5\nmouse_sensitivity=100\naim=sometimes\n", 5.0f,
         false, "file", false, "file"},
        {"sensitivity 0.1 is refused by the reader", "mouse_sensitivity=0.1\n", 3.0f, false, "file", false, "default"},
        {"sensitivity 100 is refused by the reader", "mouse_sensitivity=100\n", 3.0f, false, "file", false, "default"},
        {"comment is not a key", "# mouse_sensitivity=9\n", 3.0f, false, "default", false, "default"},
        {"not UTF-8 reads as defaults", "mouse_sensitivity=9\n\xff\xfe\n", 3.0f, false, "default", false, "default"},
        {"CR LF lines", "invert_mouse=yes\r\naim=HOLD\r\n", 3.0f, true, "file", true, "file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path path = dir.path() / "launcher.txt";
        fs::remove(path);
        if (c.file)
            write_file(path, *c.file);
        const MouseChoices mouse = load_mouse_choices(path);
        EXPECT_FLOAT_EQ(mouse.sensitivity, c.sensitivity);
        EXPECT_EQ(mouse.invert, c.invert);
        EXPECT_EQ(mouse.source, c.mouse_source);
        const AimChoice aim = load_aim_choice(path);
        EXPECT_EQ(aim.hold, c.hold);
        EXPECT_EQ(aim.source, c.aim_source);
    }
}

TEST(SettingsLoaders, MapChoices)
{
    TempDir dir;
    const fs::path path = dir.path() / "launcher.txt";
    struct Case {
        const char* name;
        std::string file;
        std::vector<std::string> list;
        std::uint64_t position;
        std::uint32_t vote_time;
        bool vote;
        std::string_view source;
    };
    const Case cases[] = {
        {"only a position line is not a rotation", "map_position=3\n", default_rotation(), 3, 30, false, "default"},
        {"list and position", "map_list=BH-Farm.rom?Game=x, BH-Manor,,\nmap_position=1\nmap_vote= on\nvote_time_limit=60\n",
         {"BH-Farm", "BH-Manor"}, 1, 60, true, "file"},
        {"position past the end goes to 0", "map_list=BH-Farm\nmap_position=4\n", {"BH-Farm"}, 0, 30, false, "file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        write_file(path, c.file);
        const MapChoices got = load_map_choices(path);
        EXPECT_EQ(got.map_list, c.list);
        EXPECT_EQ(got.map_position, c.position);
        EXPECT_EQ(got.vote_time_limit, c.vote_time);
        EXPECT_EQ(got.map_vote, c.vote);
        EXPECT_EQ(got.source, c.source);
    }
}

TEST(SettingsLoaders, AudioChoices)
{
    TempDir dir;
    const fs::path path = dir.path() / "launcher.txt";
    struct Case {
        const char* name;
        std::string file;
        audio::VolumeChoices want;
        std::string_view source;
    };
    const Case cases[] = {
        {"no volume lines", "name=x\n", {1.0f, std::nullopt, std::nullopt}, "default"},
        {"master clamped and rounded", "volume=2\n", {1.0f, std::nullopt, std::nullopt}, "file"},
        {"three decimals", " volume = 0.12345\neffects_volume=0.9\nmusic_volume=DEFAULT\n",
         {0.123f, 0.5f, std::nullopt}, "file"},
        {"a refused value keeps the earlier one", "effects_volume=0.25\neffects_volume=loud\nmusic_volume=0.1\n",
         {1.0f, 0.25f, 0.1f}, "file"},
        {"default after a value clears it", "music_volume=0.3\nmusic_volume=default\n", {1.0f, std::nullopt, std::nullopt},
         "file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        write_file(path, c.file);
        const AudioChoices got = load_audio_choices(path);
        EXPECT_EQ(got.volumes, c.want);
        EXPECT_EQ(got.source, c.source);
    }
    const AudioChoices missing = load_audio_choices(dir.path() / "none.txt");
    EXPECT_EQ(missing.volumes, audio::VolumeChoices{});
    EXPECT_EQ(missing.source, "default");
}

TEST(SettingsSavers, WriteOnlyTheirLines)
{
    TempDir dir;
    const fs::path path = dir.path() / "launcher.txt";
    const std::string before = "# my settings\nplay=host\nmouse_sensitivity = 9\n  weird line \t\nextra=--fps 30\n";
    write_file(path, before);
    ASSERT_TRUE(save_mouse_settings(path, 2.5f, false));
    EXPECT_EQ(read_file(path), "# my settings\nplay=host\nmouse_sensitivity=2.5\n  weird line \t\nextra=--fps 30\ninvert_mouse=off\n");
    ASSERT_TRUE(save_aim_mode(path, true));
    EXPECT_EQ(read_file(path),
              "# my settings\nplay=host\nmouse_sensitivity=2.5\n  weird line \t\nextra=--fps 30\ninvert_mouse=off\naim=hold\n");
    // No temporary file is left beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator{}), 1);
}

TEST(SettingsSavers, SensitivityValueTexts)
{
    TempDir dir;
    const fs::path path = dir.path() / "launcher.txt";
    struct Case {
        float value;
        const char* want;
    };
    const Case cases[] = {{100.0f, "25"}, {0.1f, "0.25"}, {NAN, "3"}, {INFINITY, "3"}, {1.125f, "1.13"}, {3.0f, "3"},
                          {0.35f, "0.35"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        fs::remove(path);
        ASSERT_TRUE(save_mouse_settings(path, c.value, true));
        EXPECT_EQ(read_file(path), "# Havenrun settings (the launcher writes its other choices here on PLAY)\n"
                                   "mouse_sensitivity=" + std::string(c.want) + "\ninvert_mouse=on\n");
    }
}

TEST(SettingsSavers, CreatesFoldersAndReportsFailures)
{
    TempDir dir;
    const fs::path nested = dir.path() / "a" / "b" / "launcher.txt";
    ASSERT_TRUE(save_aim_mode(nested, true));
    EXPECT_EQ(read_file(nested), "# Havenrun settings (the launcher writes its other choices here on PLAY)\naim=hold\n");

    // A folder where the file should be: the error text comes back.
    const fs::path folder = dir.path() / "folder.txt";
    fs::create_directory(folder);
    const auto failed = save_aim_mode(folder, false);
    ASSERT_FALSE(failed);
    EXPECT_FALSE(failed.error().empty());

    // A parent that is a file.
    write_file(dir.path() / "plain", "x");
    EXPECT_FALSE(save_mouse_settings(dir.path() / "plain" / "launcher.txt", 3.0f, false));
}

TEST(SettingsSavers, NonUtf8FileKeepsItsOtherBytes)
{
    TempDir dir;
    const fs::path path = dir.path() / "launcher.txt";
    write_file(path, "name=\xff\xfe\naim=toggle\n");
    ASSERT_TRUE(save_aim_mode(path, true));
    EXPECT_EQ(read_file(path), "name=\xff\xfe\naim=hold\n");
}

TEST(SettingsSavers, VolumesAppendedBehindAHiddenKey)
{
    TempDir dir;
    const fs::path path = dir.path() / "launcher.txt";
    write_file(path, "#volume=1\nmusic_volume = 0.4\n");
    ASSERT_TRUE(save_volumes(path, audio::VolumeChoices{0.35f, std::nullopt, 0.125f}));
    EXPECT_EQ(read_file(path), "#volume=1\nmusic_volume=0.125\nvolume=0.35\neffects_volume=default\n");
    ASSERT_TRUE(save_volumes(path, audio::VolumeChoices{1.0f, 0.5f, std::nullopt}));
    EXPECT_EQ(read_file(path), "#volume=1\nmusic_volume=default\nvolume=1\neffects_volume=0.5\n");
    EXPECT_EQ(load_audio_choices(path).volumes, (audio::VolumeChoices{1.0f, 0.5f, std::nullopt}));
}

TEST(SetVolumeChoice, ClampsRoundsAndKnowsThreeSliders)
{
    struct Case {
        const char* slider;
        float value;
        audio::VolumeChoices want;
    };
    const Case cases[] = {
        {"music", 0.8f, {1.0f, std::nullopt, 0.5f}},
        {"master", 0.12345f, {0.123f, std::nullopt, std::nullopt}},
        {"master", -1.0f, {0.0f, std::nullopt, std::nullopt}},
        {"effects", 0.0005f, {1.0f, 0.001f, std::nullopt}},
        {"effects", NAN, {1.0f, 0.0f, std::nullopt}},
        {"master", INFINITY, {0.0f, std::nullopt, std::nullopt}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.slider);
        audio::VolumeChoices volumes;
        EXPECT_TRUE(set_volume_choice(volumes, c.slider, c.value));
        EXPECT_EQ(volumes, c.want);
    }
    audio::VolumeChoices volumes;
    EXPECT_FALSE(set_volume_choice(volumes, "bass", 0.5f));
    EXPECT_EQ(volumes, audio::VolumeChoices{});
}

TEST(SettingsLoaders, OnlyAMapListLineMakesTheRotationFromTheFile)
{
    TempDir dir;
    const fs::path path = dir.path() / "launcher.txt";
    write_file(path, "map_position=3\n");
    const MapChoices maps = load_map_choices(path);
    EXPECT_EQ(maps.source, "default");
    EXPECT_EQ(maps.map_position, 3u);
    EXPECT_EQ(maps.map_list, default_rotation());
}

TEST(SettingsValueReaders, OnOffAndNumbers)
{
    EXPECT_EQ(parse_on_off("On"), true);
    EXPECT_EQ(parse_on_off("YES"), true);
    EXPECT_EQ(parse_on_off("0"), false);
    EXPECT_EQ(parse_on_off("2").error(), "not on/off: 2");
    EXPECT_EQ(parse_on_off(" on").error(), "not on/off:  on");
    EXPECT_EQ(parse_number(" +12 "), 12u);
    EXPECT_EQ(parse_number("+").error(), "not a number: +");
    EXPECT_EQ(parse_number("4294967296").error(), "not a number: 4294967296");
}

} // namespace
} // namespace settings_file

// The launcher's choices: one key=value at a time, whole settings texts, and
// the file PLAY writes.
#include "base/settings_choices.hpp"

#include <gtest/gtest.h>

#include <functional>

namespace settings_file {
namespace {

// Accepted values may still be changed on the way in: trimmed, clamped, rounded or mapped from a
// word to a code. The table pins down which of these happens for which key.
TEST(ApplyChoice, ValuesAsTheFileAndTheInputGiveThem)
{
    struct Case {
        const char* key;
        const char* value;
        // A predicate rather than an expected value, because each key lands in a field of its own
        // type.
        std::function<bool(const Choices&)> check;
    };
    // Numbers past a limit are clamped for volume and fps: volume 2 becomes 1.0, effects_volume
    // 0.9 becomes 0.5, fps 0 becomes 1 and 5000 becomes 1000. Volumes keep three decimals, so
    // 0.12345 is stored as 0.123. Map names lose every trailing ".rom" in lower case but keep
    // ".Rom". A map_list entry is also cut at "?", and empty entries are skipped.
    const Case cases[] = {
        {"volume", " 0.5", [](const Choices& c) { return c.volumes.master == 0.5f; }},
        {"volume", "2", [](const Choices& c) { return c.volumes.master == 1.0f; }},
        {"volume", "0.12345", [](const Choices& c) { return c.volumes.master == 0.123f; }},
        {"effects_volume", "0.9", [](const Choices& c) { return c.volumes.effects == 0.5f; }},
        {"music_volume", "DEFAULT", [](const Choices& c) { return !c.volumes.music; }},
        {"fps", "0", [](const Choices& c) { return c.fps == 1u; }},
        {"fps", "5000", [](const Choices& c) { return c.fps == 1000u; }},
        {"fps", "None", [](const Choices& c) { return !c.fps; }},
        {"wave", "", [](const Choices& c) { return !c.wave; }},
        {"wave", "START", [](const Choices& c) { return !c.wave; }},
        {"wave", "11", [](const Choices& c) { return c.wave == 11u; }},
        {"window", "1024x 768", [](const Choices& c) { return c.window == std::pair{1024u, 768u}; }},
        {"window", "0x0", [](const Choices& c) { return c.window == std::pair{0u, 0u}; }},
        {"window", "Default", [](const Choices& c) { return !c.window; }},
        {"map", "BH-Farm.rom.rom", [](const Choices& c) { return c.map == "BH-Farm"; }},
        {"map", "BH-Farm.Rom", [](const Choices& c) { return c.map == "BH-Farm.Rom"; }},
        {"map", "  Sample  ", [](const Choices& c) { return c.map == "Sample"; }},
        {"map_list", "BH-Farm.rom?Game=x, BH-Manor,,",
         [](const Choices& c) { return c.map_list == std::vector<std::string>{"BH-Farm", "BH-Manor"}; }},
        {"map_list", "", [](const Choices& c) { return c.map_list.empty(); }},
        {"map_vote", " on", [](const Choices& c) { return c.map_vote; }},
        {"play", "HOST", [](const Choices& c) { return c.play == PlayMode::host; }},
        {"msaa", "4x", [](const Choices& c) { return c.msaa == 4u; }},
        {"msaa", "off", [](const Choices& c) { return c.msaa == 1u; }},
        {"effects_resolution", " Default ",
         [](const Choices& c) { return c.effects_resolution == 1u && !c.effects_resolution_chosen; }},
        {"effects_resolution", "full",
         [](const Choices& c) { return c.effects_resolution == 1u && c.effects_resolution_chosen; }},
        {"effects_resolution", "QUARTER",
         [](const Choices& c) { return c.effects_resolution == 4u && c.effects_resolution_chosen; }},
        {"perk", "NONE", [](const Choices& c) { return c.perk == NO_PERK; }},
        {"perk", "BHMod.BHVetSharpshooter", [](const Choices& c) { return c.perk == 2; }},
        {"level", "+6", [](const Choices& c) { return c.level == 6; }},
        {"difficulty", "Hell on Earth", [](const Choices& c) { return c.difficulty == 4; }},
        {"trader", "numenu", [](const Choices& c) { return c.trader == 0; }},
        {"name", "  Big Joe ", [](const Choices& c) { return c.name == "Big Joe"; }},
        {"extra", "--fov 100", [](const Choices& c) { return c.extra == "--fov 100"; }},
        {"mouse_sensitivity", " 2.5 ", [](const Choices& c) { return c.mouse_sensitivity == 2.5f; }},
        {"aim", " Hold ", [](const Choices& c) { return c.aim_hold; }},
        {"vote_time_limit", "600", [](const Choices& c) { return c.vote_time_limit == 600u; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.key) + "=" + c.value);
        // Fresh defaults for each case, so one accepted value cannot make a later check pass.
        Choices choices = default_options();
        // A refusal ends the whole test here, since the check below would then be reading the
        // default.
        ASSERT_TRUE(apply_choice(choices, c.key, c.value).has_value());
        EXPECT_TRUE(c.check(choices));
    }
}

// A refusal must leave the choices exactly as they were, not partly set and not reset to the
// defaults.
TEST(ApplyChoice, RefusalsKeepEveryChoice)
{
    struct Case {
        const char* key;
        const char* value;
        const char* message;
    };
    // Trimming differs by key: " on" is refused for vsync, though map_vote takes it. Keys are
    // matched with their case, as is the x in a window size. Out of range numbers are refused here
    // for wave, level, fov and vote_time_limit, unlike the clamped volume and fps. The two halves
    // of a window size are read apart, so "1024xabc" names just "abc".
    const Case cases[] = {
        {"Volume", "0.5", "unknown choice: Volume"},
        {"fps", " none", "not a number:  none"},
        {"wave", "12", "wave must be 1 to 11: 12"},
        {"wave", "0", "wave must be 1 to 11: 0"},
        {"level", "7", "level must be 0 to 6: 7"},
        {"window", "1024X768", "not WxH: 1024X768"},
        {"window", "1024xabc", "not a number: abc"},
        {"vsync", " on", "not on/off:  on"},
        {"play", " host", "not solo/host/join:  host"},
        {"msaa", "3", "--msaa must be 0 (off), 2, 4 or 8: 3"},
        {"effects_resolution", "2", "--effects-resolution must be full, half or quarter: 2"},
        {"perk", "wizard", "unknown perk: wizard"},
        {"mode", "waves ", "not waves/debug: waves "},
        {"length", "medium", "not short/normal/long: medium"},
        {"display", "tiny", "not windowed/borderless/fullscreen: tiny"},
        {"trader", "", "not nu/bh: "},
        {"volume", "inf", "not a volume: inf"},
        {"volume", "loud", "not a volume: loud"},
        {"fov", "130", "--fov must be 80 to 120: 130"},
        {"map_position", "-1", "not a number: -1"},
        {"vote_time_limit", "4", "vote time must be 5 to 600 seconds: 4"},
        // Control characters would break the written line or drive a terminal.
        {"name", "Big\x1b[31mJoe", "not a plain text: Big\x1b[31mJoe"},
        {"extra", "--map\tSample\x7f", "not a plain text: --map\tSample\x7f"},
        {"map", "Sam\u0085ple", "not a plain text: Sam\u0085ple"},
        {"address", "a\rb", "not a plain text: a\rb"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.key) + "=" + c.value);
        Choices choices = default_options();
        // A name that differs from the default shows whether a refusal fell back to default
        // choices; with plain defaults that would go unnoticed.
        choices.name = "before";
        const auto set = apply_choice(choices, c.key, c.value);
        // error() may be read only when there is no value, so the test must stop here if the
        // choice was accepted.
        ASSERT_FALSE(set.has_value());
        EXPECT_EQ(set.error(), c.message);
        Choices want = default_options();
        want.name = "before";
        EXPECT_EQ(choices, want);
    }
}

// choice_text gives the form written to the file, which need not be the word that was typed:
// "hell" comes back as "hoe".
TEST(ChoiceText, FormsOfEveryKey)
{
    Choices c = default_options();
    // Volumes are written with three decimals and the sensitivity with two, the same precision
    // that reading keeps.
    EXPECT_EQ(choice_text(c, "volume"), "1.000");
    EXPECT_EQ(choice_text(c, "mouse_sensitivity"), "3.00");
    EXPECT_EQ(choice_text(c, "effects_volume"), "default");
    EXPECT_EQ(choice_text(c, "window"), "default");
    EXPECT_EQ(choice_text(c, "fps"), "none");
    EXPECT_EQ(choice_text(c, "wave"), "start");
    EXPECT_EQ(choice_text(c, "perk"), "none");
    EXPECT_EQ(choice_text(c, "msaa"), "4");
    // "default" and "full" share the value 1; the chosen flag is what tells them apart, so this
    // text changes to "full" once the player picks it.
    EXPECT_EQ(choice_text(c, "effects_resolution"), "default");
    EXPECT_EQ(choice_text(c, "trader"), "bh");
    EXPECT_EQ(choice_text(c, "map_list"), "BH-BioticsLab,BH-Farm,BH-Manor,BH-Offices,BH-WestLondon");
    // An unknown key gives an empty text rather than an error, the same text an empty address or
    // name has.
    EXPECT_EQ(choice_text(c, "colour"), "");
    ASSERT_TRUE(apply_choice(c, "msaa", "off"));
    ASSERT_TRUE(apply_choice(c, "effects_resolution", "Full"));
    ASSERT_TRUE(apply_choice(c, "trader", "classic"));
    ASSERT_TRUE(apply_choice(c, "difficulty", "hell"));
    ASSERT_TRUE(apply_choice(c, "perk", "demolitions"));
    ASSERT_TRUE(apply_choice(c, "window", "800x600"));
    EXPECT_EQ(choice_text(c, "msaa"), "off");
    EXPECT_EQ(choice_text(c, "effects_resolution"), "full");
    EXPECT_EQ(choice_text(c, "trader"), "bh");
    EXPECT_EQ(choice_text(c, "difficulty"), "hoe");
    EXPECT_EQ(choice_text(c, "perk"), "demolitions");
    EXPECT_EQ(choice_text(c, "window"), "800x600");
}

// A line that cannot be used never stops the reading: it is listed, with the reason in brackets
// where there is one, and the other lines still apply.
TEST(ParseSettings, LinesCommentsAndUnusableLines)
{
    struct Case {
        const char* name;
        const char* text;
        std::vector<std::string> unusable;
        std::function<bool(const Choices&)> check;
    };
    // The rotation position is held against the list the file ends up with. With one map in the
    // list position 4 falls back to 0, while the default list of five maps lets 4 stand. In
    // "J\xf6rg" the single byte F6 is no valid UTF-8, so that line is dropped and the earlier name
    // stays.
    const Case cases[] = {
        {"empty file", "", {}, [](const Choices& c) { return c == default_options(); }},
        {"a trimmed comment", "   # volume=0.5\n", {}, [](const Choices& c) { return c.volumes.master == 1.0f; }},
        {"key and value trimmed", "volume = 0.5\r\n", {}, [](const Choices& c) { return c.volumes.master == 0.5f; }},
        {"unknown key", "Volume=0.5", {"Volume=0.5 (unknown choice: Volume)"},
         [](const Choices& c) { return c == default_options(); }},
        {"two lines without =", "justtext\nmore text\n", {"justtext", "more text"},
         [](const Choices& c) { return c == default_options(); }},
        {"a later line wins", "map=A\nmap=B\n", {}, [](const Choices& c) { return c.map == "B"; }},
        {"a line that is not UTF-8 is listed, the others apply", "name=Big Joe\nname=J\xf6rg\nmap=Sample\n",
         {"name=J\xf6rg (not UTF-8 text)"},
         [](const Choices& c) { return c.name == "Big Joe" && c.map == "Sample"; }},
        {"refused line keeps the earlier value", "fov=100\nfov=500\n", {"fov=500 (--fov must be 80 to 120: 500)"},
         [](const Choices& c) { return c.fov == 100u; }},
        {"position past the rotation", "map_list=BH-Farm\nmap_position=4\n", {},
         [](const Choices& c) { return c.map_position == 0u && c.map_list.size() == 1; }},
        {"position inside the rotation", "map_position=4\n", {}, [](const Choices& c) { return c.map_position == 4u; }},
        {"position with an empty rotation", "map_list=\nmap_position=0\n", {},
         [](const Choices& c) { return c.map_position == 0u && c.map_list.empty(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ParsedSettings parsed = parse_settings(c.text);
        // The order counts too: unusable lines are listed as they come in the file.
        EXPECT_EQ(parsed.unusable, c.unusable);
        EXPECT_TRUE(c.check(parsed.choices));
    }
}

// The written text and its reader have to agree on every key, otherwise a choice is lost between
// two starts of the launcher.
TEST(SettingsText, TheDefaultFileAndItsRoundTrip)
{
    const std::string text = settings_text(default_options());
    // The whole text is compared, so a new key, a changed default or another order of lines must
    // be entered here as well.
    EXPECT_EQ(text,
              "# Havenrun launcher choices (written when PLAY is pressed; the game rewrites the volume, aim and mouse "
              "lines)\n"
              "play=solo\nport=7707\naddress=\nmap=BH-WestLondon\nmode=waves\nlength=short\ndifficulty=normal\n"
              "wave=start\nname=\nperk=none\nlevel=0\ncharacter=Veverede_Rariv\nwindow=default\nfps=none\n"
              "vsync=on\ndisplay=windowed\nfov=90\nbrightness=100\nmsaa=4\nanisotropy=8\neffects_resolution=default\nsound=on\ntrader=bh\n"
              "extra=\nvolume=1.000\neffects_volume=default\nmusic_volume=default\naim=toggle\n"
              "mouse_sensitivity=3.00\ninvert_mouse=off\n"
              "map_list=BH-BioticsLab,BH-Farm,BH-Manor,BH-Offices,BH-WestLondon\nmap_position=0\nmap_vote=off\n"
              "vote_time_limit=30\n");
    // One comment line and 34 keys, each ended by a newline, the last one too.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 35);
    const ParsedSettings back = parse_settings(text);
    EXPECT_TRUE(back.unusable.empty());
    EXPECT_EQ(back.choices, default_options());

    // Every choice changed comes back the same from its own file.
    Choices changed = default_options();
    // All 34 keys are set, each to something other than its default, because a key that the writer
    // or reader forgot would otherwise still compare equal. A new key needs an entry here. The
    // position 1 is valid because the list set just before it has two maps.
    for (const auto& [key, value] : std::vector<std::pair<const char*, const char*>>{
             {"play", "host"}, {"port", "7000"}, {"address", "10.0.0.2"}, {"map", "Sample"}, {"mode", "debug"},
             {"length", "long"}, {"difficulty", "suicidal"}, {"wave", "3"}, {"name", "Big Joe"}, {"perk", "medic"},
             {"level", "5"}, {"character", "Other"}, {"window", "640x480"}, {"fps", "60"}, {"vsync", "off"},
             {"display", "borderless"}, {"fov", "100"}, {"brightness", "150"}, {"msaa", "off"},
             {"anisotropy", "16"}, {"effects_resolution", "half"}, {"sound", "off"}, {"trader", "nu"}, {"extra", "--frames \"3\""},
             {"volume", "0.25"}, {"effects_volume", "0.125"}, {"music_volume", "0"}, {"aim", "hold"},
             {"mouse_sensitivity", "7.5"}, {"invert_mouse", "on"}, {"map_list", "A,B"}, {"map_position", "1"},
             {"map_vote", "on"}, {"vote_time_limit", "45"}})
        ASSERT_TRUE(apply_choice(changed, key, value)) << key;
    const ParsedSettings changed_back = parse_settings(settings_text(changed));
    EXPECT_TRUE(changed_back.unusable.empty());
    // Equality covers the choices as a whole, so the chosen flags must survive the file as well as
    // the values.
    EXPECT_EQ(changed_back.choices, changed);
}

// The shared readers without a key around them: on and off also have other spellings, in either
// case, and numbers take outer blanks and one leading plus.
TEST(ValueReaders, OnOffVolumeNumber)
{
    EXPECT_EQ(parse_on_off("On"), true);
    EXPECT_EQ(parse_on_off("YES"), true);
    // Digits are not read by their truth value: 2 is refused, not taken as on.
    EXPECT_EQ(parse_on_off("2").error(), "not on/off: 2");
    EXPECT_EQ(parse_volume(" 0.25 "), 0.25f);
    EXPECT_EQ(parse_volume("loud").error(), "not a volume: loud");
    // A volume must be finite; "inf" is not clamped to the top as a large number would be.
    EXPECT_FALSE(parse_volume("inf"));
    EXPECT_EQ(parse_number(" +12 "), 12u);
    // A sign with no digits after it is no number, so the plus cannot simply be skipped and read
    // as 0.
    EXPECT_EQ(parse_number("+").error(), "not a number: +");
    EXPECT_EQ(parse_number("-").error(), "not a number: -");
    // This is 2 to the power of 32, one more than a 32-bit unsigned number holds; it must fail
    // rather than wrap to 0.
    EXPECT_EQ(parse_number("4294967296").error(), "not a number: 4294967296");
}

} // namespace
} // namespace settings_file

/*
 * Checks the readers that turn command-line option text into values, mostly through tables of
 * input and wanted result. Some readers fail with a message, compared word for word, so a change
 * of wording must be made here too; the word readers and parse_port fail with an empty optional,
 * and the map and give lists return plain vectors. Trimming, letter case and suffixes are treated
 * differently from reader to reader, and the cases pin down those differences.
 */
#include "base/options.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace havenrun {
namespace {

using Number = std::expected<std::uint32_t, std::string>;

// A bare std::unexpected converts to a std::expected of whatever value type, so this one helper
// serves the tables of numbers, ramps, poses and lists alike.
std::unexpected<std::string> fails(std::string message) { return std::unexpected(std::move(message)); }

TEST(OptionReaders, FovBrightnessMsaa)
{
    struct Case {
        const char* name;
        std::expected<std::uint32_t, std::string> (*reader)(std::string_view);
        std::string_view value;
        Number want;
    };
    // Text that is no number gives "bad", a number out of range gives "must be", and the message
    // quotes the text untrimmed, hence the two spaces before 200. Brightness is trimmed before its
    // percent signs are cut, so "150 %" leaves a blank behind and fails. For msaa, off and 0 both
    // give 1, but 0 is accepted only as the whole text: "0x" is refused although "8xx" loses both
    // its letters and gives 8.
    const Case cases[] = {
        {"fov low bound", parse_fov, "80", 80},
        {"fov high bound, trimmed", parse_fov, " 120\t", 120},
        {"fov below", parse_fov, "79", fails("--fov must be 80 to 120: 79")},
        {"fov above", parse_fov, "121", fails("--fov must be 80 to 120: 121")},
        {"fov fraction", parse_fov, "90.5", fails("bad --fov value: 90.5")},
        {"fov quotes the value untrimmed", parse_fov, " 200 ", fails("--fov must be 80 to 120:  200 ")},
        {"brightness with percent", parse_brightness, "150%", 150},
        {"brightness with percents", parse_brightness, "150%%", 150},
        {"brightness below", parse_brightness, "49", fails("--brightness must be 50 to 200 (percent): 49")},
        {"brightness above", parse_brightness, "201", fails("--brightness must be 50 to 200 (percent): 201")},
        {"brightness blank before percent", parse_brightness, "150 %", fails("bad --brightness value: 150 %")},
        {"msaa 0", parse_msaa, "0", 1},
        {"msaa off", parse_msaa, "off", 1},
        {"msaa OFF", parse_msaa, "OFF", 1},
        {"msaa 1", parse_msaa, "1", 1},
        {"msaa 1x", parse_msaa, "1x", 1},
        {"msaa 2", parse_msaa, "2", 2},
        {"msaa 4x", parse_msaa, "4x", 4},
        {"msaa 8X", parse_msaa, "8X", 8},
        {"msaa 8xx", parse_msaa, "8xx", 8},
        {"msaa 16", parse_msaa, "16", fails("--msaa must be 0 (off), 2, 4 or 8: 16")},
        {"msaa 0x", parse_msaa, "0x", fails("--msaa must be 0 (off), 2, 4 or 8: 0x")},
        {"msaa 4k", parse_msaa, "4k", fails("bad --msaa value: 4k")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.reader(c.value), c.want);
    }
}

TEST(OptionReaders, Anisotropy)
{
    struct Case { std::string_view value; std::expected<std::uint16_t, std::string> want; };
    // Only a lower-case x is cut here, unlike msaa, which takes 8X. 65536 does not fit the 16-bit
    // result, so it fails as a bad value before the list of allowed numbers is consulted.
    const Case cases[] = {
        {"16x", 16}, {"1", 1}, {" 8 ", 8},
        {"8X", fails("bad --anisotropy value: 8X")},
        {"3", fails("--anisotropy must be 1, 2, 4, 8 or 16: 3")},
        {"0", fails("--anisotropy must be 1, 2, 4, 8 or 16: 0")},
        {"65536", fails("bad --anisotropy value: 65536")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(parse_anisotropy(c.value), c.want);
    }
}

TEST(OptionReaders, EffectsResolution)
{
    struct Case { std::string_view value; std::expected<std::uint32_t, std::string> want; };
    // The words map to 1, 2 and 4, but those numbers are not accepted as input: "2" fails like an
    // unknown word, and so does empty text.
    const Case cases[] = {
        {"full", 1}, {" Half ", 2}, {"QUARTER", 4},
        {"2", fails("--effects-resolution must be full, half or quarter: 2")},
        {"", fails("--effects-resolution must be full, half or quarter: ")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(parse_effects_resolution(c.value), c.want);
    }
}

TEST(OptionReaders, BlurResolution)
{
    struct Case { std::string_view value; std::expected<std::uint32_t, std::string> want; };
    // Unlike the effects resolution, quarter is refused here.
    const Case cases[] = {
        {"full", 1}, {" Half ", 2},
        {"quarter", fails("--blur-resolution must be full or half: quarter")},
        {"2", fails("--blur-resolution must be full or half: 2")},
        {"", fails("--blur-resolution must be full or half: ")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(parse_blur_resolution(c.value), c.want);
    }
}

TEST(OptionReaders, Words)
{
    using Reader = std::optional<std::uint8_t> (*)(std::string_view);
    struct Case { const char* name; Reader reader; std::string_view value; std::optional<std::uint8_t> want; };
    // An empty optional is the whole failure report of these readers; they give no message.
    const std::optional<std::uint8_t> bad;
    // Display mode, trader style and difficulty are trimmed, while game mode and match length are
    // not. Difficulty also ignores spaces, hyphens and underscores inside the text, so "
    // hell-on_earth " and "Hell on Earth" both give 4. Its digits are not the result: 1, 4, 5 and
    // 7 give 0, 2, 3 and 4, and the gaps at 3 and 6 are refused rather than rounded to a
    // neighbour.
    const Case cases[] = {
        {"display any case, trimmed", parse_display_mode, " FullScreen ", DISPLAY_FULLSCREEN},
        {"display borderless", parse_display_mode, "borderless", DISPLAY_BORDERLESS},
        {"display unknown", parse_display_mode, "window", bad},
        {"trader NU", parse_trader_menu_style, "NU", TRADER_MENU_NU},
        {"trader numenu", parse_trader_menu_style, "numenu", TRADER_MENU_NU},
        {"trader bh", parse_trader_menu_style, "bh", TRADER_MENU_CLASSIC},
        {"trader Classic", parse_trader_menu_style, " Classic", TRADER_MENU_CLASSIC},
        {"trader empty", parse_trader_menu_style, "", bad},
        {"mode Waves", parse_game_mode, "Waves", MODE_WAVES},
        {"mode debug", parse_game_mode, "debug", MODE_DEBUG},
        {"mode not trimmed", parse_game_mode, " waves", bad},
        {"length LONG", parse_match_length, "LONG", LENGTH_LONG},
        {"length not trimmed", parse_match_length, "short ", bad},
        {"difficulty 7", parse_difficulty, "7", 4},
        {"difficulty HOE", parse_difficulty, "HOE", 4},
        {"difficulty Hell on Earth", parse_difficulty, "Hell on Earth", 4},
        {"difficulty hell-on_earth", parse_difficulty, " hell-on_earth ", 4},
        {"difficulty digits", parse_difficulty, "1", 0},
        {"difficulty suicidal", parse_difficulty, "Sui-cidal", 3},
        {"difficulty 5", parse_difficulty, "5", 3},
        {"difficulty 4 is hard", parse_difficulty, "4", 2},
        {"difficulty 3 is bad", parse_difficulty, "3", bad},
        {"difficulty 6 is bad", parse_difficulty, "6", bad},
        {"difficulty tab inside is bad", parse_difficulty, "hell\ton", bad},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.reader(c.value), c.want);
    }
}

TEST(OptionReaders, Port)
{
    EXPECT_EQ(parse_port("7777"), 7777);
    // A leading plus is accepted, though a leading blank is not, and 0 counts as a valid port.
    EXPECT_EQ(parse_port("+0"), 0);
    EXPECT_EQ(parse_port("65535"), 65535);
    EXPECT_EQ(parse_port("65536"), std::nullopt);
    EXPECT_EQ(parse_port(" 1"), std::nullopt);
    // Another option standing where the number would be must not be read as a port.
    EXPECT_EQ(parse_port("--fly"), std::nullopt);
}

TEST(OptionReaders, GammaRamp)
{
    using render::gamma_ramp::GammaRampSetting;
    // This message is for a field that is not a number. The other one is for fields that are all
    // numbers but of the wrong count, or with a gamma that is not above 0.
    const std::string bad_value = "bad --gamma-ramp value: 1,x,1 (on, off or BRIGHTNESS,CONTRAST,GAMMA)";
    const std::string needs = "--gamma-ramp needs on, off or three numbers BRIGHTNESS,CONTRAST,GAMMA (gamma above 0): ";
    struct Case { std::string_view value; std::expected<GammaRampSetting, std::string> want; };
    // "nan" parses as a number, so the gamma check has to refuse it. Comparisons with NaN are
    // false, so a test for gamma at or below 0 would let it through. Brightness and contrast have
    // no such bound, as the contrast of -2 shows.
    const Case cases[] = {
        {" ON ", GammaRampSetting{true, 0.8f, 0.7f, 0.8f}},
        {"Off", GammaRampSetting{.on = false}},
        {" 1.5, -2 ,0.5", GammaRampSetting{true, 1.5f, -2.0f, 0.5f}},
        {"1,1,0", fails(needs + "1,1,0")},
        {"1,1,-1", fails(needs + "1,1,-1")},
        {"1,1,nan", fails(needs + "1,1,nan")},
        {"1,x,1", fails(bad_value)},
        {"1,1", fails(needs + "1,1")},
        {"1,2,3,4", fails(needs + "1,2,3,4")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(parse_gamma_ramp(c.value), c.want);
    }
}

TEST(OptionReaders, CameraPoseFramesAndFloats)
{
    EXPECT_EQ(parse_camera_pose("1, 2,3 ,-4.5,1e-1"), (CameraPose{1, 2, 3, -4.5f, 0.1f}));
    // The trailing comma makes an empty sixth field, which fails as a bad number. The count is
    // complained about only when the fields themselves parse, as with the four numbers below.
    EXPECT_EQ(parse_camera_pose("1,2,3,4,5,"), fails("bad --camera value: 1,2,3,4,5,"));
    EXPECT_EQ(parse_camera_pose("1,2,3,4"), fails("--camera needs X,Y,Z,YAW,PITCH, got: 1,2,3,4"));
    EXPECT_EQ(parse_camera_pose("1,2,3,4,x"), fails("bad --camera value: 1,2,3,4,x"));

    // Each field is trimmed and may carry a plus, but an empty field fails the whole list, and
    // empty text counts as one empty field.
    EXPECT_EQ(parse_frame_list("10, 20,+30"), (std::vector<std::uint32_t>{10, 20, 30}));
    EXPECT_EQ(parse_frame_list("10,,20"), fails("bad --screenshot value: 10,,20"));
    EXPECT_EQ(parse_frame_list(""), fails("bad --screenshot value: "));
    EXPECT_EQ(parse_frame_list("-1"), fails("bad --screenshot value: -1"));

    EXPECT_EQ(parse_float_list("1,2"), (std::vector<float>{1, 2}));
    EXPECT_EQ(parse_float_list("1,two,3"), fails("bad --zed-at value: 1,two,3"));
}

TEST(OptionReaders, MapLists)
{
    struct Case { const char* name; std::vector<std::string> got; std::vector<std::string> want; };
    // parse_map_list cuts an entry at the question mark, trims it and then drops one ".rom" of any
    // letter case, so "BH-Manor.rom.rom" keeps one ending. parse_map_hop_list trims first and then
    // drops each lower-case ".rom", so "BH-Farm .rom" keeps its inner blank and "BH-Farm.Rom"
    // stays whole. Both skip entries that end up empty instead of failing.
    const Case cases[] = {
        {"map list cuts options, trims, one ending any case", parse_map_list(" BH-Farm.Rom?game=x , BH-Manor.rom.rom"),
         {"BH-Farm", "BH-Manor.rom"}},
        {"map list of a lone comma is empty", parse_map_list(","), {}},
        {"hop list keeps other cases", parse_map_hop_list("BH-Farm.Rom"), {"BH-Farm.Rom"}},
        {"hop list drops every lower-case ending", parse_map_hop_list(" BH-Farm.rom.rom ,BH-Manor"),
         {"BH-Farm", "BH-Manor"}},
        {"hop list does not trim after the ending", parse_map_hop_list("BH-Farm .rom"), {"BH-Farm "}},
        {"hop list of only an ending is empty", parse_map_hop_list(".rom"), {}},
        {"hop list of only commas is empty", parse_map_hop_list(",,"), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.got, c.want);
    }
}

TEST(OptionReaders, GiveList)
{
    const std::vector<std::string> all = parse_give_list("ALL");
    // An assertion that ends the test, because the lines below would read outside a vector that
    // came back too short. The count must be raised or lowered together with the built-in list.
    ASSERT_EQ(all.size(), 48u);
    EXPECT_EQ(all.front(), "BHMod.Knife");
    EXPECT_EQ(all[1], "BHMod.Machete");
    EXPECT_EQ(all.back(), "BHMod.ZEDMKIIWeapon");
    // Blank entries are skipped, and a name without a dot gets the "BHMod." prefix. One that has a
    // dot, like Pkg.Gun, is kept as written.
    EXPECT_EQ(parse_give_list("Knife, ,Syringe"), (std::vector<std::string>{"BHMod.Knife", "BHMod.Syringe"}));
    EXPECT_EQ(parse_give_list("Pkg.Gun"), (std::vector<std::string>{"Pkg.Gun"}));
    EXPECT_EQ(parse_give_list(""), (std::vector<std::string>{}));
    // The word for the full list is recognised in any case but only as the exact text. With a
    // blank in front, it is split and trimmed like an ordinary name and gets the prefix.
    EXPECT_EQ(parse_give_list(" all"), (std::vector<std::string>{"BHMod.all"}));
}

} // namespace
} // namespace havenrun

// The classic buy menu, the default trader menu, in the real program on the
// sample install: E in the open shop opens the served trader window, a buy the
// money does not reach is asked for and reported unchanged, money from the
// test word pays for the shotgun, a double click buys from the list, the
// fill, armour, wheel and exit words act, and a screenshot shows the page; a
// second perk change in the trader time is refused with the HUD's line, which
// shows over the page while the trader's world line stays under it.
#include "ocr.hpp"
#include "picture.hpp"
#include "program_run.hpp"

#include "pkg_assets_testing/install_writer.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <regex>
#include <string>

namespace havenrun::sample {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::StartsWith;

TEST(SampleClassicMenuRun, BuysThroughTheTraderWindowAndShowsIt)
{
    const pkg_assets::testing::TempDir temp;
    const ProgramRun run = run_program(
        temp.path(),
        "--map Sample --mode waves --wave 2 --window 1280x720 --frames 102 "
        "--input 60:warp_shop,64:key:e,68:bh:filter:1,70:bh:select:shotgun,72:menu_dump,74:bh:buy,76:add_dosh,"
        "78:bh:select:shotgun,79:bh:buy,82:bh:click:bh.sale:0,83:bh:click:bh.sale:0,86:bh:fill_all,87:bh:vest,"
        "88:bh:wheel:1,90:bh:click:bh.exit --screenshot 72,96",
        FIXED_STEP + " BH_SEED=3 HAVENRUN_REQUIRE_DEVICES=1");
    ASSERT_EQ(run.status, 0) << run.console;
    EXPECT_THAT(run.fields_of("option_waiting"), IsEmpty());
    EXPECT_THAT(run.console, Not(HasSubstr("unknown action")));
    EXPECT_THAT(run.fields_of("buy_menu"),
                ElementsAre(StartsWith("open=true "), "open=false reason=classic_exit_button"));
    EXPECT_THAT(run.fields_of("buy_menu")[0], HasSubstr(" kind=bh"));
    EXPECT_THAT(run.fields_of("classic_menu_open"), ElementsAre(StartsWith("dosh=250 weight=1/15 perk=none filter=0 ")));
    const auto layouts = run.fields_of("classic_menu_layout");
    ASSERT_EQ(layouts.size(), 1u);
    EXPECT_THAT(layouts[0], StartsWith("window=1280x720 fonts=small:QVFonts.QVBtsrmVr14,menu:QVFonts.QVBtsrmVr16 "));
    EXPECT_THAT(run.fields_of("menu_layout"), ElementsAre(HasSubstr("missing_components=[] ")));

    const auto requests = run.fields_of("classic_menu_request");
    ASSERT_GE(requests.size(), 5u);
    EXPECT_EQ(requests[0], "action=buy weapon=BHMod.Shotgun price=500 dosh=250 weight=1/15");
    EXPECT_EQ(requests[1], "action=buy weapon=BHMod.Shotgun price=500 dosh=5250 weight=1/15");
    EXPECT_THAT(requests[2], StartsWith("action=buy weapon=BHMod.BoomStick price=750 dosh=4750 "));
    EXPECT_THAT(requests[3], StartsWith("action=fill_all requests="));
    EXPECT_THAT(requests[4], StartsWith("action=vest armour=0 price=300 "));
    const auto results = run.fields_of("classic_menu_result");
    ASSERT_GE(results.size(), 3u);
    EXPECT_THAT(results[0], StartsWith("action=buy item=BHMod.Shotgun dosh_before=250 dosh_after=250 "));
    EXPECT_THAT(results[1], StartsWith("action=buy item=BHMod.Shotgun dosh_before=5250 dosh_after=4750 "));
    EXPECT_THAT(results[2], StartsWith("action=buy item=BHMod.BoomStick dosh_before=4750 dosh_after=4000 "));
    EXPECT_THAT(run.fields_of("shop_buy"),
                ElementsAre(StartsWith("weapon=BHMod.Shotgun price=500 "), StartsWith("weapon=BHMod.BoomStick ")));
    EXPECT_THAT(run.fields_of("classic_menu_click"),
                ElementsAre("id=bh.sale:0 source=test double=false", "id=bh.sale:0 source=test double=true",
                            "id=bh.exit source=test double=false"));
    EXPECT_THAT(run.fields_of("shop_vest"), ElementsAre(StartsWith("bought=full cost=300.00 ")));
    EXPECT_THAT(run.fields_of("classic_menu_scroll"), ElementsAre(StartsWith("by=1 top=0 ")));
    EXPECT_THAT(run.fields_of("classic_menu_close"), ElementsAre(StartsWith("dosh=")));

    const auto dumps = run.fields_of("menu_dump");
    const auto shots = run.fields_of("screenshot");
    ASSERT_EQ(dumps.size(), 1u);
    ASSERT_EQ(shots.size(), 2u);
    const Picture page = read_png(temp.path() / screenshot_file(shots[0]));
    ASSERT_EQ(page.width, 1280u);
    const std::string& dump = dumps[0];
    // The page background covers the world between the panels.
    ASSERT_TRUE(dumped_box(dump, "GUIBuyMenu.PageBackground")) << dump;
    EXPECT_GE(share(page, 20, 140, 560, 178, [](Rgb c) { return c.r < 40 && c.g < 40 && c.b < 40; }), 0.9);
    // The thick border along the top of the inventory and sale panels.
    for (const char* edge : {"BHTab_BuyMenu.Inv[01]", "BHTab_BuyMenu.Sale[01]"}) {
        const auto box = dumped_box(dump, edge);
        ASSERT_TRUE(box) << edge << dump;
        EXPECT_GE(share_in(page, *box, [](Rgb c) { return c.r > 120 && c.g > 120 && c.b > 110; }), 0.08) << edge;
    }
    // The selected shotgun's eight blocks in orange after the carried one.
    const auto piece = dumped_box(dump, "BHWeightBar.New[0][00]");
    const auto last = dumped_box(dump, "BHWeightBar.New[7][22]");
    ASSERT_TRUE(piece && last) << dump;
    const Rect run_of_pieces{piece->x0, piece->y0 - 2, last->x1, last->y1 + 2};
    EXPECT_GE(share_in(page, run_of_pieces, [](Rgb c) { return c.r > 150 && c.g > 50 && c.g < 170 && c.b < 90; }),
              0.05);
    // The shotgun's trader picture: its dark body covers a good part of the picture box.
    const auto picture = dumped_box(dump, "GUIBuyWeaponInfoPanel.IImage");
    ASSERT_TRUE(picture) << dump;
    EXPECT_GE(share_in(page, *picture, [](Rgb c) { return c.r > 75 && c.r < 110 && c.g > 65 && c.g < 95 && c.b < 85; }),
              0.15);
    // Readable texts in the served text colour.
    // A nine-slice box from its corner cells.
    const auto whole_box = [&](const std::string& label) -> std::optional<Rect> {
        const auto first = dumped_box(dump, label + "[00]"), last = dumped_box(dump, label + "[22]");
        if (!first || !last)
            return std::nullopt;
        return Rect{first->x0, first->y0, last->x1, last->y1};
    };
    const auto info = whole_box("GUIBuyWeaponInfoPanel.INameBG");
    ASSERT_TRUE(info) << dump;
    EXPECT_THAT(read_text(page, info->x0, info->y0, info->x1, info->y1, {175, 176, 158}, temp.path()),
                HasSubstr("Shotgun"));
    // The perk line, at its box of the layout event.
    const std::string key = "GUIBuyMenu.Perk:(";
    const std::size_t at = layouts[0].find(key);
    ASSERT_NE(at, std::string::npos);
    float x = 0, y = 0, w = 0, h = 0;
    ASSERT_EQ(std::sscanf(layouts[0].c_str() + at + key.size(), "%f,%f,%f,%f", &x, &y, &w, &h), 4);
    EXPECT_THAT(read_text(page, static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y),
                          static_cast<std::uint32_t>(x + w), static_cast<std::uint32_t>(y + h + 2), {175, 176, 158},
                          temp.path()),
                HasSubstr("No Active Perk"));
    const auto money = whole_box("BHTab_BuyMenu.MoneyBack");
    ASSERT_TRUE(money) << dump;
    EXPECT_THAT(read_text(page, money->x0 + 70, money->y0, money->x1, money->y1, {175, 176, 158}, temp.path()),
                HasSubstr("250"));
}

// The box around the glyphs of the HUD's message lines in a "hud_dump" line
// whose vertical middles lie within `slack` pixels of `middle`.
std::optional<Rect> message_box(const std::string& dump, float middle, float slack)
{
    const std::regex glyph(R"("?Message'[^']*'"?:\((-?\d+),(-?\d+)\)-\((-?\d+),(-?\d+)\))");
    std::optional<Rect> box;
    for (auto it = std::sregex_iterator(dump.begin(), dump.end(), glyph); it != std::sregex_iterator(); ++it) {
        const auto at = [&](int i) { return static_cast<std::uint32_t>(std::max(0, std::stoi((*it)[i]))); };
        const Rect r{at(1), at(2), at(3), at(4)};
        const float centre = (static_cast<float>(r.y0) + static_cast<float>(r.y1)) / 2.0f;
        if (centre < middle - slack || centre > middle + slack)
            continue;
        if (!box)
            box = r;
        box = Rect{std::min(box->x0, r.x0), std::min(box->y0, r.y0), std::max(box->x1, r.x1), std::max(box->y1, r.y1)};
    }
    return box;
}

TEST(SampleClassicMenuRun, ARefusedSecondPerkChangeShowsItsLineOverThePage)
{
    const pkg_assets::testing::TempDir temp;
    const ProgramRun run = run_program(
        temp.path(),
        "--map Sample --mode waves --wave 2 --window 1280x720 --frames 80 "
        "--input 60:warp_shop,64:key:e,68:bh:click:bh.perk:3,72:key:2,75:hud_dump --screenshot 62,75",
        FIXED_STEP + " BH_SEED=3 HAVENRUN_REQUIRE_DEVICES=1");
    ASSERT_EQ(run.status, 0) << run.console;
    EXPECT_THAT(run.fields_of("buy_menu"), ElementsAre(StartsWith("open=true ")));
    const auto changes = run.fields_of("perk_change");
    ASSERT_EQ(changes.size(), 2u);
    EXPECT_THAT(changes[0], StartsWith("asked=BHVetCommando result=Now before=none now=BHVetCommando:0 "));
    EXPECT_THAT(changes[1], StartsWith("asked=BHVetSupportSpec result=Refused before=BHVetCommando:0 "));
    EXPECT_THAT(changes[1], HasSubstr("message=\"You can only change your Perk once per Wave\""));
    EXPECT_THAT(run.fields_of("hud_message"),
                Contains("class=Critical switch=0 text=\"You can only change your Perk once per Wave\""));

    const auto dumps = run.fields_of("hud_dump");
    const auto shots = run.fields_of("screenshot");
    ASSERT_EQ(dumps.size(), 1u);
    ASSERT_EQ(shots.size(), 2u);
    const Picture world = read_png(temp.path() / screenshot_file(shots[0]));
    const Picture page = read_png(temp.path() / screenshot_file(shots[1]));
    ASSERT_EQ(page.width, 1280u);
    // The refusal is the HUD's critical line, at 0.83 of the height; the page drawn
    // over the whole window must not hide it.
    const auto line = message_box(dumps[0], 0.83f * 720.0f, 10.0f);
    ASSERT_TRUE(line) << dumps[0];
    EXPECT_THAT(read_text(page, line->x0 > 4 ? line->x0 - 4 : 0, line->y0 > 4 ? line->y0 - 4 : 0, line->x1 + 4,
                          line->y1 + 4, {244, 237, 205}, temp.path()),
                HasSubstr("once per Wave"));
    // The trader's "Press 'E' to TRADE", at 0.8, came before the page and was
    // meant for the world: red over the shop, gone under the page. Its upper
    // half, clear of the critical line.
    const auto trade = message_box(dumps[0], 0.8f * 720.0f, 10.0f);
    ASSERT_TRUE(trade) << dumps[0];
    const Rect upper{trade->x0, trade->y0, trade->x1, (trade->y0 + trade->y1) / 2};
    ASSERT_LE(upper.y1, line->y0);
    const auto red = [](Rgb c) { return c.r > 150 && c.g < 80 && c.b < 80; };
    EXPECT_GE(share_in(world, upper, red), 0.05);
    EXPECT_EQ(share_in(page, upper, red), 0.0);
}

} // namespace
} // namespace havenrun::sample

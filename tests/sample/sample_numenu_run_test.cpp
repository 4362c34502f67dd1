// The new-style buy menu in the real program on the sample install: E in the
// open shop opens it, a buy the money does not reach is refused, money from
// the test word buys the shotgun and armour at the menu's prices, the close
// button closes it, and a screenshot shows the page with readable texts.
#include "ocr.hpp"
#include "picture.hpp"
#include "program_run.hpp"

#include "pkg_assets_testing/install_writer.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace havenrun::sample {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::StartsWith;

TEST(SampleNuMenuRun, BuysTheShotgunAndArmourAndShowsThePage)
{
    const pkg_assets::testing::TempDir temp;
    const ProgramRun run = run_program(
        temp.path(),
        "--map Sample --mode waves --wave 2 --trader-menu nu --perk support --perk-level 3 --window 1280x720 "
        "--frames 120 --input 60:warp_shop,64:key:e,70:nu:select:shotgun,71:nu:buy,72:menu_dump,74:add_dosh,"
        "76:nu:buy,80:nu:armour,82:nu:select:dualdeagle,86:nu:close --screenshot 72,88",
        FIXED_STEP + " BH_SEED=3 HAVENRUN_REQUIRE_DEVICES=1");
    ASSERT_EQ(run.status, 0) << run.console;
    EXPECT_THAT(run.fields_of("option_waiting"), IsEmpty());
    EXPECT_THAT(run.fields_of("buy_menu"),
                ElementsAre("open=true filter=Support kind=nu", "open=false reason=numenu_close_button"));
    const auto opened = run.fields_of("numenu_open");
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_THAT(opened[0], HasSubstr(" first_group=Support discount=40% "));
    EXPECT_THAT(opened[0], StartsWith("dosh=250 "));

    // The shotgun costs 500 x 0.6 = 300, more than the 250 the player starts with.
    const auto requests = run.fields_of("numenu_buy_request");
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0], "weapon=BHMod.Shotgun price=299 weight=8 dosh=250 carry=1/19 predicted=too_expensive");
    EXPECT_EQ(requests[1], "weapon=BHMod.Shotgun price=299 weight=8 dosh=5250 carry=1/19 predicted=ok");
    const auto refused = run.fields_of("numenu_refused");
    ASSERT_FALSE(refused.empty());
    EXPECT_EQ(refused[0], "action=buy weapon=BHMod.Shotgun reason=too_expensive dosh=250 weight=1/19");
    // The shop charges the menu's exact price, and the menu reports it paid.
    EXPECT_THAT(run.fields_of("shop_buy"), ElementsAre(StartsWith("weapon=BHMod.Shotgun price=299.99997 ")));
    EXPECT_THAT(run.fields_of("numenu_buy"),
                ElementsAre("weapon=BHMod.Shotgun price=300 dosh_after=4950 weight_before=1 weight_after=9/19"));
    EXPECT_THAT(run.fields_of("shop_vest"), ElementsAre(StartsWith("bought=full cost=300.00 ")));
    EXPECT_THAT(run.fields_of("numenu_armour"),
                ElementsAre("armour_before=0 armour_after=100 paid=300 dosh_after=4650"));
    // With no handcannon owned its pair is at full price.
    EXPECT_THAT(run.fields_of("numenu_select").back(), HasSubstr("weapon=BHMod.DualDeagle group=Sharpshooter price=1000 "));
    EXPECT_THAT(run.fields_of("numenu_close"), ElementsAre("dosh=4650 weight=9/19"));

    const auto dumps = run.fields_of("menu_dump");
    const auto shots = run.fields_of("screenshot");
    ASSERT_EQ(dumps.size(), 1u);
    ASSERT_EQ(shots.size(), 2u);
    const Picture page = read_png(temp.path() / screenshot_file(shots[0]));
    ASSERT_EQ(page.width, 1280u);
    const std::string& dump = dumps[0];
    // The backdrop darkens the world in the margin round the page.
    ASSERT_TRUE(dumped_box(dump, "Nu.Backdrop")) << dump;
    EXPECT_LT(mean_brightness(page, 0, 0, 1280, 18), 40.0);
    const auto accent = dumped_box(dump, "Nu.Top.Accent");
    ASSERT_TRUE(accent) << dump;
    EXPECT_GE(share_in(page, *accent, [](Rgb c) { return c.r > 110 && c.g < 50 && c.b < 50; }), 0.8);
    // The selected shotgun row in the selection red, its price in alarm red.
    const auto selected = dumped_box(dump, "Nu.ShopSel");
    ASSERT_TRUE(selected) << dump;
    EXPECT_GE(share_in(page, *selected, [](Rgb c) { return c.r > 80 && c.r < 140 && c.g < 45 && c.b < 40; }), 0.5);
    const Rect price{selected->x1 - 120, selected->y0, selected->x1, selected->y1};
    EXPECT_GT(share_in(page, price, [](Rgb c) { return c.r > 180 && c.g < 110 && c.b < 100; }), 0.01);
    // The 9mm pair the player can pay for, in green.
    bool green = false;
    for (int row = 0; row < 20 && !green; ++row)
        if (const auto box = dumped_box(dump, "nu.shop:" + std::to_string(row)))
            green = share_in(page, {box->x1 - 120, box->y0, box->x1, box->y1},
                             [](Rgb c) { return c.g > 150 && c.r < 170 && c.b < 130; }) > 0.01;
    EXPECT_TRUE(green) << dump;

    // Readable texts: the title, the shop's heading, the refusal on the status line.
    const auto top = dumped_box(dump, "Nu.Top");
    const auto shop = dumped_box(dump, "Nu.Shop");
    const auto foot = dumped_box(dump, "Nu.Foot");
    ASSERT_TRUE(top && shop && foot) << dump;
    EXPECT_THAT(read_text(page, top->x0 + 8, top->y0 + 4, top->x0 + 90, top->y0 + 26, {225, 60, 48}, temp.path()),
                HasSubstr("TRADER"));
    EXPECT_THAT(read_text(page, shop->x0 + 4, shop->y0 + 4, shop->x0 + 80, shop->y0 + 28, {230, 220, 200}, temp.path()),
                HasSubstr("SHOP"));
    const std::string status =
        read_text(page, foot->x0 + 8, foot->y0 + 4, foot->x0 + 420, foot->y0 + 24, {225, 60, 48}, temp.path(), 7, 5);
    EXPECT_THAT(status, HasSubstr("Can't buy Shotgun")) << status;
    EXPECT_THAT(status, HasSubstr("enough")) << status;
    EXPECT_THAT(status, HasSubstr("250")) << status;
}

} // namespace
} // namespace havenrun::sample

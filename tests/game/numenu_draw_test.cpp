// The new-style buy menu's page from its draw list: the layout at two window
// sizes, the top bar's wave line, money, carry bar and perk tabs, the gear
// column's armour and buttons, the shop column's tags, headers and scrolling,
// and the details column's numbers.
#include "game/numenu/draw.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "support/gui_fixture.hpp"
#include "base/event_log.hpp"

namespace game::numenu {
namespace {

using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using menus::gui::GuiPainter;

// The fixture's GUI with one block font per ladder size, as tall as its size,
// so the layout shows which font each part takes.
menus::gui::Gui sized_gui()
{
    menus::gui::Gui gui = gui_fixture::synthetic_gui();
    for (const int size : {7, 8, 9, 10, 12, 14, 16, 18, 20, 22, 24, 26}) {
        menus::gui::GuiFont font = gui.fonts[0];
        font.font.characters.resize(256);
        font.font.characters[0xA3] = font.font.characters['L']; // the pound sign
        for (pkg_assets::texture::FontGlyph& glyph : font.font.characters)
            if (glyph.v_size > 0)
                glyph.v_size = size;
        gui.fonts.push_back(std::move(font));
        gui.font_names[fmt::format("qvfonts.qvbtsrmvr{}", size)] = gui.fonts.size() - 1;
    }
    return gui;
}

buy_menu::ShopItem sale(std::string name, std::int32_t cost, float weight, std::string pickup = {})
{
    buy_menu::ShopItem item;
    item.class_path = "BHMod." + name;
    item.pickup_class = pickup.empty() ? "BHMod." + name + "Pickup" : pickup;
    item.name = name;
    item.cost = cost;
    item.weight = weight;
    item.ammo_cost = 10;
    return item;
}

struct Page {
    menus::gui::Gui gui = sized_gui();
    NuMenu nu;
    buy_menu::ShopCatalogue cat;
    buy_menu::ShopInventory inv;
    dosh::Dosh dosh{500.0f, 0.0f};
    player::armour::Armour armour;
    perks::Veterancy vet;
    waves::WaveGame game;

    Page()
    {
        buy_menu::ShopItem shotgun = sale("Shotgun", 500, 8, "BHMod.ShotgunPickup");
        shotgun.damage = 35;
        shotgun.projectiles_per_shot = 7;
        shotgun.fire_rate = 0.5f;
        shotgun.mag_capacity = 8;
        shotgun.max_ammo = 80;
        buy_menu::ShopItem knife = sale("Knife", 100, 0);
        knife.damage = 20;
        knife.melee = true;
        cat.items = {shotgun, sale("Heavy", 100, 20), sale("Rifle", 650, 2), knife, sale("Frag", 40, 1)};
        cat.lists = {{"Medic", {}}, {"Support", {0, 1}}, {"Sharpshooter", {2}}, {"Commando", {}}, {"Berserker", {3}},
                     {"Firebug", {}}, {"Demolitions", {4}}};
        inv.max_weight = 15.0f;
        inv.weight = 7.5f;
        buy_menu::ShopRow frag;
        frag.class_path = "BHMod.Frag";
        frag.name = "Frag Grenade";
        frag.has_ammo = true;
        frag.ammo_total = 2;
        frag.ammo_max = 5;
        frag.clip_size = 1;
        buy_menu::ShopRow blade;
        blade.class_path = "BHMod.Knife";
        blade.name = "Knife";
        blade.sellable = false;
        inv.rows = {blade, frag};
        game.wave = 2;
        game.final_wave = 10;
        game.countdown = 75;
    }

    GuiPainter draw(std::uint32_t width, std::uint32_t height, std::optional<glm::dvec2> cursor = {})
    {
        GuiPainter painter = menus::gui::build_painter(gui, gui_fixture::window_of(width, height, cursor));
        layout(painter, nu, {&cat, &inv, &dosh, &armour, &vet, &game});
        return painter;
    }
};

// The characters of the texts drawn under an item name, in drawing order.
std::string text_of(const GuiPainter& painter, std::string_view item)
{
    std::string out;
    const std::string prefix = std::string(item) + "'";
    for (const menus::gui::GuiQuad& quad : painter.quads)
        if (quad.label.starts_with(prefix) && quad.label.size() > prefix.size() + 1)
            out += quad.label.substr(prefix.size(), quad.label.size() - prefix.size() - 1);
    return out;
}

std::size_t count_of(const GuiPainter& painter, std::string_view item)
{
    return static_cast<std::size_t>(std::ranges::count(painter.quads, item, &menus::gui::GuiQuad::label));
}

std::vector<std::uint32_t> colours_of(const GuiPainter& painter, std::string_view item)
{
    std::vector<std::uint32_t> out;
    for (const menus::gui::GuiQuad& quad : painter.quads)
        if (quad.label == item)
            out.push_back(quad.color);
    return out;
}

TEST(NuLayout, GoldenLayoutAtTwoWindowSizes)
{
    havenrun::EventCapture events;
    Page page;
    page.draw(1280, 720);
    page.draw(1280, 720); // the same size is not logged again
    page.draw(1920, 1080);
    const auto layouts = events.fields_of("numenu_layout");
    ASSERT_EQ(layouts.size(), 2u);
    EXPECT_EQ(layouts[0],
              "screen=1280x720 fonts=QVFonts.QVBtsrmVr8,QVFonts.QVBtsrmVr10,QVFonts.QVBtsrmVr12,QVFonts.QVBtsrmVr16 "
              "line_heights=8,10,12,16 top=(22,22)-(1258,74) gear=(22,84)-(375,646) shop=(385,84)-(835,646) "
              "details=(845,84)-(1258,646) shop_lines=9 visible=34 quads=900");
    EXPECT_EQ(layouts[1],
              "screen=1920x1080 fonts=QVFonts.QVBtsrmVr12,QVFonts.QVBtsrmVr14,QVFonts.QVBtsrmVr16,QVFonts.QVBtsrmVr18 "
              "line_heights=12,14,16,18 top=(32,32)-(1888,102) gear=(32,117)-(562,971) shop=(577,117)-(1253,971) "
              "details=(1268,117)-(1888,971) shop_lines=9 visible=39 quads=900");
}

TEST(NuLayout, FontRowsByWindowHeight)
{
    const menus::gui::Gui gui = sized_gui();
    const auto fonts = [&](std::uint32_t h) {
        const GuiPainter painter = menus::gui::build_painter(gui, gui_fixture::window_of(1280, h));
        const PageSizes z = page_sizes(painter);
        return fmt::format("{} {} s={} pad={} gap={}", z.a, z.d, z.s, z.pad, z.gap);
    };
    EXPECT_EQ(fonts(600), "QVFonts.QVBtsrmVr8 QVFonts.QVBtsrmVr16 s=1 pad=8 gap=10");
    EXPECT_EQ(fonts(849), "QVFonts.QVBtsrmVr8 QVFonts.QVBtsrmVr16 s=1.1791667 pad=9 gap=12");
    EXPECT_EQ(fonts(850), "QVFonts.QVBtsrmVr10 QVFonts.QVBtsrmVr18 s=1.1805556 pad=9 gap=12");
    EXPECT_EQ(fonts(1000), "QVFonts.QVBtsrmVr12 QVFonts.QVBtsrmVr18 s=1.3888888 pad=11 gap=14");
}

TEST(NuTopBar, WaveLineMoneyCarryAndTabs)
{
    struct Wave {
        std::uint64_t wave, waves;
        std::int32_t seconds;
        waves::WavePhase phase;
        const char* line;
    };
    const Wave waves_[] = {
        {2, 10, 75, waves::WavePhase::Countdown, "Wave 3 of 10 starts in 1:15"},
        {2, 10, 9, waves::WavePhase::Countdown, "Wave 3 of 10 starts in 0:09"},
        {2, 10, -4, waves::WavePhase::Countdown, "Wave 3 of 10 starts in 0:00"},
        {10, 10, 5, waves::WavePhase::Countdown, "Wave 11 of 11 starts in 0:05"},
        {3, 10, 5, waves::WavePhase::Wave, "Wave running: the shop is closing"},
    };
    for (const Wave& w : waves_) {
        SCOPED_TRACE(w.line);
        Page page;
        page.game.wave = w.wave;
        page.game.final_wave = w.waves;
        page.game.countdown = w.seconds;
        page.game.phase = w.phase;
        EXPECT_EQ(text_of(page.draw(1280, 720), "Nu.Wave"), w.line);
    }

    Page page;
    page.dosh.total = 1234.9f;
    page.inv.weight = 15.0f;
    page.vet.perk = 2;
    page.vet.pending_perk = 5;
    GuiPainter painter = page.draw(1280, 720);
    EXPECT_EQ(text_of(painter, "Nu.Dosh"), "£1234");
    EXPECT_EQ(text_of(painter, "Nu.Carry"), "15 kg / 15 kg   (0 kg free)");
    // Full: the fill is red; fifteen kilograms, fourteen marks.
    EXPECT_EQ(colours_of(painter, "Nu.CarryBar"), (std::vector<std::uint32_t>{colour::BAR, colour::ALARM}));
    EXPECT_EQ(count_of(painter, "Nu.CarryTick"), 14u);
    EXPECT_EQ(colours_of(painter, "Nu.PerkOn"), (std::vector<std::uint32_t>{colour::ACCENT, colour::DARK_RED}));
    const auto icons = colours_of(painter, "Nu.PerkIcon");
    ASSERT_EQ(icons.size(), 7u);
    for (std::size_t i = 0; i < 7; ++i)
        EXPECT_EQ(icons[i] >> 24, i == 2 ? 255u : 110u);

    page.inv.weight = 13.5f;
    EXPECT_EQ(colours_of(page.draw(1280, 720), "Nu.CarryBar")[1], colour::AMBER);
    page.inv.max_weight = 1.4f;
    EXPECT_EQ(count_of(page.draw(1280, 720), "Nu.CarryTick"), 0u);
    // A capacity from the data can be huge: never more marks than the bar has pixels.
    page.inv.max_weight = 1e9f;
    EXPECT_EQ(count_of(page.draw(1280, 720), "Nu.CarryTick"), 319u);
}

TEST(NuGearColumn, ArmourButtonsAndRows)
{
    struct Case {
        float armour;
        const char* caption;
        bool enabled;
    };
    const Case cases[] = {
        {0.0f, "BUY ARMOUR  £300", true},
        {0.5f, "BUY ARMOUR  £298", true},
        {60.0f, "FILL ARMOUR  £120", true},
        {100.0f, "ARMOUR FULL", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.caption);
        Page page;
        page.armour.points = c.armour;
        const GuiPainter painter = page.draw(1280, 720);
        EXPECT_EQ(text_of(painter, "nu.armour.Caption"), c.caption);
        const auto ids = gui_fixture::hit_ids(painter);
        EXPECT_EQ(std::ranges::count(ids, "nu.armour"), c.enabled ? 1 : 0);
    }
    Page page;
    page.vet = {0, 4};
    // A medic of level 4 pays about half: 4 x -0.1 + 0.9 is a little under
    // 0.5, so a whole vest is 149 and filling from 40 points 89.
    page.armour.points = 40.0f;
    GuiPainter painter = page.draw(1280, 720);
    EXPECT_EQ(text_of(painter, "Nu.ArmourFill"), "fill £89");
    EXPECT_EQ(text_of(painter, "Nu.GearSell"), "keepssell £0");
    EXPECT_EQ(text_of(painter, "Nu.GearFill"), "+1 £10");
    EXPECT_EQ(text_of(painter, "nu.grenade.Caption"), "GRENADE  £10   (2/5)");
    // Refill-all is primary only while the money covers it.
    EXPECT_EQ(text_of(painter, "nu.fill_all.Caption"), "REFILL ALL AMMO  £30");
    EXPECT_EQ(colours_of(painter, "nu.fill_all")[0], rgba(125, 26, 20, 245));
    page.dosh.total = 20.0f;
    EXPECT_EQ(colours_of(page.draw(1280, 720), "nu.fill_all")[0], rgba(52, 42, 38, 240));
    // The shop column focused: no gear row is selected.
    EXPECT_EQ(count_of(painter, "Nu.GearSel"), 0u);
    page.nu.column = GEAR_COLUMN;
    page.nu.gear_row = 1;
    EXPECT_EQ(count_of(page.draw(1280, 720), "Nu.GearSel"), 2u);
}

TEST(NuShopColumn, TagsHeadersAndScrolling)
{
    Page page;
    page.vet = {1, 6};
    GuiPainter painter = page.draw(1280, 720);
    // Support's own group first, with its discount: 1 - 0.29999995, shown as -70%.
    const std::string groups = text_of(painter, "Nu.GroupName");
    EXPECT_THAT(groups, "1  YOUR PERK: SUPPORT2  SHARPSHOOTER3  BERSERKER4  DEMOLITIONS");
    EXPECT_EQ(text_of(painter, "Nu.GroupDiscount"), "-70%");
    // 7.5 kg carried: both support guns are too heavy; the rifle costs 650
    // against 500: NEED £150; the carried ones are owned.
    EXPECT_EQ(text_of(painter, "Nu.ShopTag"), "TOO HEAVYTOO HEAVYNEED £150OWNEDOWNED");
    page.dosh.total = 637.7f;
    EXPECT_THAT(text_of(page.draw(1280, 720), "Nu.ShopTag"), HasSubstr("NEED £13OWNED"));

    // Scrolling in a short window: the list follows the selection and stays inside the lines.
    havenrun::EventCapture events;
    page.vet = {};
    page.nu.top_line = 25;
    page.draw(1280, 260);
    const std::string logged = events.fields_of("numenu_layout").at(0);
    const std::uint64_t n = std::stoull(logged.substr(logged.find(" visible=") + 9));
    ASSERT_GT(n, 1u);
    ASSERT_LT(n, 8u);
    EXPECT_EQ(page.nu.top_line, 9u - n);
    page.nu.shop_row = 4; // the grenade, on line 8 under its header on line 7
    page.nu.top_line = 0;
    page.nu.follow = true;
    painter = page.draw(1280, 260);
    EXPECT_FALSE(page.nu.follow);
    EXPECT_EQ(page.nu.top_line, 8u - n + 1u);
    EXPECT_EQ(count_of(painter, "Nu.ShopSel"), 2u);
    EXPECT_EQ(count_of(painter, "Nu.Scroll"), 2u);
    // Back up to the first row: its header comes into view with it.
    page.nu.shop_row = 0;
    page.nu.follow = true;
    page.draw(1280, 260);
    EXPECT_EQ(page.nu.top_line, 0u);
}

TEST(NuDetails, ShopItemOwnedItemAndArmour)
{
    Page page;
    GuiPainter painter = page.draw(1280, 720);
    EXPECT_EQ(text_of(painter, "Nu.DetName"), "Shotgun");
    EXPECT_EQ(text_of(painter, "Nu.DetStatValue"), "35 x 72.0 /s8808 kg£500");
    EXPECT_EQ(text_of(painter, "Nu.DetWhy"), "Too heavy: sell 0.5 kg first.");
    page.inv.weight = 2.0f;
    EXPECT_EQ(text_of(page.draw(1280, 720), "Nu.DetWhy"), "You can buy this.");
    // 650 against 500.
    page.nu.shop_row = 2;
    painter = page.draw(1280, 720);
    EXPECT_EQ(text_of(painter, "Nu.DetName"), "Rifle");
    EXPECT_EQ(text_of(painter, "Nu.DetDosh"), "Dosh    £500  ->  £-150");
    EXPECT_EQ(text_of(painter, "Nu.DetWhy"), "You need £150 more.");
    // The carried knife: no magazine, no ammunition, cannot be sold.
    page.nu.column = GEAR_COLUMN;
    page.nu.gear_row = 0;
    painter = page.draw(1280, 720);
    EXPECT_EQ(text_of(painter, "Nu.DetOwned"), "You own this.");
    EXPECT_THAT(text_of(painter, "Nu.DetStatValue"), testing::StartsWith("20--"));
    EXPECT_EQ(text_of(painter, "Nu.DetSell"), "Cannot be sold.");
    EXPECT_EQ(text_of(painter, "nu.fill.Caption"), "NO AMMO");
    const auto ids = gui_fixture::hit_ids(painter);
    EXPECT_EQ(std::ranges::count(ids, "nu.sell"), 0);
    EXPECT_EQ(std::ranges::count(ids, "nu.clip"), 0);
    // The armour row.
    page.nu.gear_row = 2;
    page.armour.points = 100.0f;
    painter = page.draw(1280, 720);
    EXPECT_EQ(text_of(painter, "Nu.DetArmourFill"), "Full.");
    // The gear column's button, then the details' one: disabled, at no price.
    EXPECT_EQ(text_of(painter, "nu.armour.Caption"), "ARMOUR FULLFILL ARMOUR  £0");
    // Past the shop's rows: nothing selected.
    page.nu.column = SHOP_COLUMN;
    page.nu.shop_row = 40;
    EXPECT_EQ(text_of(page.draw(1280, 720), "Nu.DetNone"), "Nothing selected.");
}

TEST(NuFitText, CutsWholeCharactersAndAddsTwoDots)
{
    const menus::gui::Gui gui = sized_gui();
    // Block glyphs: 6 wide plus a kerning of 1.
    EXPECT_EQ(fit_text(gui, "QVFonts.QVBtsrmVr10", "Shotgun", 49.0f), "Shotgun");
    EXPECT_EQ(fit_text(gui, "QVFonts.QVBtsrmVr10", "Shotgun", 48.0f), "Shot..");
    EXPECT_EQ(fit_text(gui, "QVFonts.QVBtsrmVr10", "£££££", 30.0f), "££..");
    EXPECT_EQ(fit_text(gui, "QVFonts.QVBtsrmVr10", "Shotgun", 1.0f), "..");
}

} // namespace
} // namespace game::numenu

// The classic buy menu's page from its draw list: the header's clock, perk
// line and quick perk select, the selection the filter clears, the layout
// event per window size, the weight bar's blocks and pieces and the item
// picture.
#include "game/classic_menu/page.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "game/menus/menu_textures.hpp"
#include "base/event_log.hpp"
#include "support/gui_fixture.hpp"

namespace game::classic_menu {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using menus::gui::GuiPainter;

// The description matters to the tests: a selected item that fits shows it as the scroll text, for
// instance "Two for sale".
buy_menu::ShopItem sale(std::string name, std::int32_t cost, float weight)
{
    buy_menu::ShopItem item;
    item.class_path = "BHMod." + name;
    item.pickup_class = item.class_path + "Pickup";
    item.name = name;
    item.short_name = name;
    item.description = name + " for sale";
    item.cost = cost;
    item.ammo_cost = 10;
    item.weight = weight;
    return item;
}

// All the state a page is drawn from. Tests change its fields between draws, and since drawing can
// also change cm, one Page carries its selection from draw to draw.
struct Page {
    menus::gui::Gui gui = gui_fixture::synthetic_gui();
    ClassicMenu cm;
    buy_menu::ShopCatalogue cat;
    buy_menu::ShopInventory inv;
    dosh::Dosh dosh{5000.0f, 0.0f};
    player::armour::Armour armour;
    perks::Veterancy vet;
    waves::WaveGame game;

    Page()
    {
        cat.items = {sale("Three", 100, 3.0f), sale("Two", 100, 2.0f), sale("Rifle", 650, 2.0f)};
        // The lists hold indices into cat.items, so Medic shows Three and Two, and Support shows
        // Rifle alone. Reordering the items changes what each filter lists.
        cat.lists = {{"Medic", {0, 1}}, {"Support", {2}}};
        // 13 of 15 carried leaves 2 free: Two, at 2.0, just fits and Three, at 3.0, does not. The
        // weight tests rest on this gap.
        inv.max_weight = 15.0f;
        inv.weight = 13.0f;
        cm.open = true;
        game.countdown = 75;
        // Layout values are fractions of the enclosing box. The sizes expected in the picture test
        // come from these three boxes, so a change here moves those numbers.
        gui.layouts["GUIBuyMenu.PageTabs"] = {.left = 0.0f, .top = 0.0f, .width = 1.0f, .height = 0.1f};
        gui.layouts["BHTab_BuyMenu.ItemInf"] = {.left = 0.4f, .top = 0.1f, .width = 0.2f, .height = 0.5f};
        gui.layouts["GUIBuyWeaponInfoPanel.IImage"] = {.left = 0.1f, .top = 0.1f, .width = 0.8f, .height = 0.4f};
        for (const std::string_view path : menus::gui::CLASSIC_TEXTURES)
            gui_fixture::add_picture(gui, path, {{}, 32.0f, 32.0f});
        for (int n = 0; n < 6; ++n)
            gui.layouts["BHQuickPerkSelect.PSI" + std::to_string(n)] = {
                .left = 0.1f + 0.04f * static_cast<float>(n), .top = 0.05f, .width = 0.02f, .height = 0.04f};
        gui.layouts["GUIBuyMenu.QS"] = {.left = 0.01f, .top = 0.01f, .width = 0.05f, .height = 0.08f};
        gui.layouts["BHTab_BuyMenu.IScrollText"] = {.left = 0.4f, .top = 0.6f, .width = 0.2f, .height = 0.3f};
        // The left edge of 0.1 sets how many weight blocks fit before the window's right side, and
        // so the 60 expected in the weight test.
        gui.layouts["GUIBuyMenu.WeightB"] = {.left = 0.1f, .top = 0.1f, .width = 0.5f, .height = 0.05f};
    }

    // A draw is also a step of the menu: layout gets cm itself and may clear its selection. Some
    // tests therefore call it and drop the painter.
    GuiPainter draw(std::uint32_t width = 1280, std::uint32_t height = 720)
    {
        GuiPainter painter = menus::gui::build_painter(gui, gui_fixture::window_of(width, height));
        layout(painter, cm, {&cat, &inv, &dosh, &armour, &vet, &game});
        return painter;
    }
    // Sets the class path without looking it up; whether the current filter lists it is settled at
    // the next draw.
    void select(std::string class_path) { cm.selection = {ClassicSelection::Kind::Sale, 0, std::move(class_path)}; }
};

// Text is painted one quad after another with labels of the form item'text'. This cuts out what
// stands between the quotes and joins it in painting order: for the item A.Perk the label
// A.Perk'C' has 9 characters and a prefix of 7, which leaves 9 - 7 - 1 = 1, the C.
std::string text_of(const GuiPainter& painter, std::string_view item)
{
    std::string out;
    // The quote belongs to the prefix so that an item does not also match another whose name
    // merely starts the same way.
    const std::string prefix = std::string(item) + "'";
    for (const menus::gui::GuiQuad& quad : painter.quads)
        if (quad.label.starts_with(prefix) && quad.label.size() > prefix.size() + 1)
            out += quad.label.substr(prefix.size(), quad.label.size() - prefix.size() - 1);
    return out;
}

// The pieces of a weight-bar run (each a nine-slice with a top-left cell).
std::size_t pieces(const GuiPainter& painter, std::string_view run)
{
    // Only the cell ending in ][00] is counted, so a piece made of nine quads counts once. The
    // opening bracket after the run's name keeps out runs with longer names.
    return static_cast<std::size_t>(std::ranges::count_if(painter.quads, [&](const menus::gui::GuiQuad& q) {
        return q.label.starts_with(std::string(run) + "[") && q.label.ends_with("][00]");
    }));
}

std::size_t blocks(const GuiPainter& painter)
{
    // No cell filter is needed here, since a background block is a single quad.
    return static_cast<std::size_t>(std::ranges::count_if(
        painter.quads, [](const menus::gui::GuiQuad& q) { return q.label.starts_with("BHWeightBar.Back["); }));
}

// The pointer leads into painter.quads. It is good only while that painter is neither changed nor
// reassigned, so tests look a quad up again after each new draw. A label that was not painted
// gives null.
const menus::gui::GuiQuad* quad_of(const GuiPainter& painter, std::string_view label)
{
    const auto found = std::ranges::find(painter.quads, label, &menus::gui::GuiQuad::label);
    return found == painter.quads.end() ? nullptr : &*found;
}

TEST(ClassicPage, TheTraderClock)
{
    // 75 is 1 * 60 + 15. A negative count is held at zero. The minutes get a leading zero even at
    // ten and above, so 605 = 10 * 60 + 5 reads 010:05.
    EXPECT_EQ(trader_clock(75), "01:15");
    EXPECT_EQ(trader_clock(9), "00:09");
    EXPECT_EQ(trader_clock(-3), "00:00");
    EXPECT_EQ(trader_clock(605), "010:05");
    Page page;
    page.game.countdown = 9;
    const GuiPainter painter = page.draw();
    EXPECT_EQ(text_of(painter, "GUIBuyMenu.Time"), "Trader Closes in 00:09");
}

TEST(ClassicPage, NoPerkAndAPerkChangedThisWave)
{
    Page page;
    GuiPainter painter = page.draw();
    EXPECT_EQ(text_of(painter, "GUIBuyMenu.Perk"), "Current Perk: No Active Perk!");
    const menus::gui::GuiQuad* current = quad_of(painter, "BHQuickPerkSelect.CurPerk");
    ASSERT_NE(current, nullptr);
    // Without a perk the header shows the first perk's picture, although the text says that none
    // is active.
    EXPECT_EQ(current->texture, *menus::gui::find_texture(page.gui, "BleakhavenHUD.Perks.Perk_Medic"));
    const auto perk_hits = [](const GuiPainter& p) {
        return std::ranges::count_if(p.hits, [](const menus::gui::GuiHit& h) { return h.id.starts_with("bh.perk:"); });
    };
    // Six slots, six clickable perks. Perk 0 is left out because its picture already stands as the
    // current one.
    EXPECT_EQ(perk_hits(painter), 6);
    EXPECT_EQ(std::ranges::count_if(painter.hits, [](const auto& h) { return h.id == "bh.perk:0"; }), 0);
    // Perk 3 at level 2, which the header prints as "Commando Lv2".
    page.vet = perks::chosen_veterancy(3, 2);
    // A perk already changed in this wave locks the quick select: the hits go away, yet the six
    // icons must still be painted.
    page.vet.changed_this_wave = true;
    painter = page.draw();
    EXPECT_EQ(text_of(painter, "GUIBuyMenu.Perk"), "Current Perk: Commando Lv2");
    EXPECT_EQ(perk_hits(painter), 0);
    for (int n = 0; n < 6; ++n) {
        const menus::gui::GuiQuad* icon = quad_of(painter, "BHQuickPerkSelect.PSI" + std::to_string(n));
        ASSERT_NE(icon, nullptr);
        // The top byte of the colour is lowered to 64 for the locked icons.
        EXPECT_EQ(icon->color >> 24, 64u);
    }
}

TEST(ClassicPage, TheFilterClearsASelectionItNoLongerLists)
{
    Page page;
    page.select("BHMod.Two");
    page.draw();
    // Filter 0 lists items 0 and 1, so Two is still on show and the selection survives the draw.
    EXPECT_EQ(page.cm.selection.kind, ClassicSelection::Kind::Sale);
    // Filter 1 lists item 2 alone. The next draw finds Two missing from its rows and resets the
    // selection.
    page.cm.filter = 1;
    const GuiPainter painter = page.draw();
    EXPECT_EQ(page.cm.selection.kind, ClassicSelection::Kind::None);
    // The same draw must already paint without the old selection: no pieces for its weight, and
    // the welcome text in place of its description.
    EXPECT_EQ(pieces(painter, "BHWeightBar.New"), 0u);
    EXPECT_THAT(text_of(painter, "BHTab_BuyMenu.IScrollText"), HasSubstr("Welcome to my shop!"));
}

TEST(ClassicPage, OneLayoutEventPerWindowSize)
{
    havenrun::EventCapture events;
    Page page;
    page.draw();
    page.draw();
    page.draw(1920, 1080);
    const auto layouts = events.fields_of("classic_menu_layout");
    // Three draws but two sizes: the second draw at 1280x720 logs nothing, the change to 1920x1080
    // logs again.
    ASSERT_EQ(layouts.size(), 2u);
    EXPECT_THAT(layouts[0], ::testing::StartsWith("window=1280x720 fonts=small:QVFonts.QVBtsrmVr14,menu:QVFonts.QVBtsrmVr16 "));
    EXPECT_THAT(layouts[1], ::testing::StartsWith("window=1920x1080 "));
    // Two sale rows are the Medic list. The one inventory row with nothing carried is the armour
    // slot, which is there without a carried item.
    EXPECT_THAT(layouts[0], HasSubstr(" sale_rows=2 inv_rows=1 "));
}

TEST(ClassicPage, TheWeightBarByCarriedAndSelectedWeight)
{
    Page page;
    // 13 + 3 = 16 goes past 15, so this selection must warn.
    page.select("BHMod.Three");
    GuiPainter painter = page.draw();
    EXPECT_EQ(blocks(painter), 15u);
    EXPECT_EQ(pieces(painter, "BHWeightBar.Cur"), 13u);
    // The warning fills the 2 blocks still free, not the 3 that the item would need.
    EXPECT_EQ(pieces(painter, "BHWeightBar.Warn"), 2u);
    EXPECT_THAT(text_of(painter, "BHTab_BuyMenu.IScrollText"), HasSubstr("It requires 3 free"));
    EXPECT_THAT(text_of(painter, "BHTab_BuyMenu.IScrollText"), HasSubstr("you only have 2 free"));
    page.select("BHMod.Two");
    painter = page.draw();
    // 13 + 2 = 15 reaches the limit exactly, and that still counts as fitting: two new pieces, no
    // warning, the plain description.
    EXPECT_EQ(pieces(painter, "BHWeightBar.New"), 2u);
    EXPECT_EQ(pieces(painter, "BHWeightBar.Warn"), 0u);
    EXPECT_EQ(text_of(painter, "BHTab_BuyMenu.IScrollText"), "Two for sale");

    // Fractions are cut off, not rounded: 0.5 carried gives no piece and a label of 0, and 15.9 of
    // capacity gives 15 blocks where rounding would give 16.
    page.inv.weight = 0.5f;
    page.inv.max_weight = 15.9f;
    // Cleared so that the bar shows the carried weight alone.
    page.cm.selection = {};
    painter = page.draw();
    EXPECT_EQ(blocks(painter), 15u);
    EXPECT_EQ(pieces(painter, "BHWeightBar.Cur"), 0u);
    EXPECT_EQ(text_of(painter, "BHWeightBar.Text"), "Encumbrance Level: 0/15");

    // A capacity far past the window's width draws only the blocks that fit.
    page.inv.max_weight = 1.0e9f;
    page.inv.weight = 1.0e9f;
    painter = page.draw();
    EXPECT_EQ(blocks(painter), 60u); // (1 - 0.1) / 0.015
    // The carried pieces stop at the same 60 blocks. The label is not held back by the drawing and
    // prints the whole number.
    EXPECT_EQ(pieces(painter, "BHWeightBar.Cur"), 60u);
    EXPECT_EQ(text_of(painter, "BHWeightBar.Text"), "Encumbrance Level: 1000000000/1000000000");
}

TEST(ClassicPage, AnEmptyPictureFillsThePictureBox)
{
    Page page;
    // Item 1 is Two and item 0 is Three, so the first selection below shows the empty picture and
    // the second the wide one.
    page.cat.items[1].trader_texture = "Trader.Empty";
    page.cat.items[0].trader_texture = "Trader.Wide";
    // A picture of size 0 by 0 has no aspect ratio to keep, and fitting it by scale would divide
    // by zero. It has to take the whole box instead.
    gui_fixture::add_picture(page.gui, "Trader.Empty", {{}, 0.0f, 0.0f});
    gui_fixture::add_picture(page.gui, "Trader.Wide", {{}, 200.0f, 50.0f});
    page.select("BHMod.Two");
    GuiPainter painter = page.draw();
    const menus::gui::GuiQuad* picture = quad_of(painter, "GUIBuyWeaponInfoPanel.IImage");
    ASSERT_NE(picture, nullptr);
    // The info box is 256 x 324 (a fifth of the width, half the page under
    // the tabs), the picture box 80% by 40% of it.
    EXPECT_NEAR(picture->target.x1 - picture->target.x0, 204.8f, 0.5f);
    EXPECT_NEAR(picture->target.y1 - picture->target.y0, 129.6f, 0.5f);
    page.select("BHMod.Three");
    painter = page.draw();
    picture = quad_of(painter, "GUIBuyWeaponInfoPanel.IImage");
    ASSERT_NE(picture, nullptr);
    EXPECT_NEAR(picture->target.x1 - picture->target.x0, 204.8f, 0.5f);
    // The 200 by 50 picture keeps its 4 to 1 shape: at the full width of 204.8 it is 204.8 / 4 =
    // 51.2 high, well within the 129.6 of the box.
    EXPECT_NEAR(picture->target.y1 - picture->target.y0, 51.2f, 0.5f);
}

} // namespace
} // namespace game::classic_menu

namespace game::classic_menu {
namespace {

TEST(ClassicPictures, AMapsPicturesTheGuiLacks)
{
    menus::gui::Gui gui = gui_fixture::synthetic_gui();
    gui_fixture::add_picture(gui, "Trader.Loaded", {{}, 8.0f, 8.0f});
    buy_menu::ShopCatalogue catalogue;
    catalogue.items = {sale("A", 1, 1.0f), sale("B", 1, 1.0f), sale("C", 1, 1.0f), sale("D", 1, 1.0f)};
    catalogue.items[0].trader_texture = "Trader.LOADED";
    catalogue.items[1].trader_texture = "Trader.New";
    catalogue.items[2].trader_texture = "Trader.New";
    // A's picture is already loaded, since paths match without regard to case. B and C share one
    // missing picture, which is listed once, and D names none and adds nothing.
    EXPECT_THAT(missing_pictures(gui, catalogue), ElementsAre("Trader.New"));
}

} // namespace
} // namespace game::classic_menu

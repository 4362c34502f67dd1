// The classic buy menu: its slot table and sale rows, and, in an app with the
// buy-menu plugin, the real shop and the real armour purchase, the clicks,
// keys, scripted words, requests and the result lines a frame later.
#include "game/classic_menu/classic_menu.hpp"

#include <SDL2/SDL_scancode.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "audio/mixer.hpp"
#include "core/time.hpp"
#include "game/trader.hpp"
#include "game/waves.hpp"
#include "base/event_log.hpp"
#include "weapons/inventory_fakes.hpp"

namespace game::classic_menu {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using namespace weapons::weapon::testing;
using Kind = ClassicAction::Kind;

// The class path is built from the name, so a scripted word such as bh:select:SHOTGUN can find
// BHMod.Shotgun. The ammunition price is a parameter here because the fill and clip prices are
// worked out from it.
buy_menu::ShopItem sale(std::string name, std::int32_t cost, std::int32_t ammo_cost, float weight)
{
    buy_menu::ShopItem item;
    item.class_path = "BHMod." + name;
    item.pickup_class = item.class_path + "Pickup";
    item.name = name;
    item.short_name = name;
    item.cost = cost;
    item.ammo_cost = ammo_cost;
    item.weight = weight;
    return item;
}

// The row is half full on purpose, 10 of 20 rounds with a clip of 10, so it lacks exactly one
// magazine and its fill price equals one ammo_cost.
buy_menu::ShopRow carried(std::string name)
{
    buy_menu::ShopRow row;
    row.class_path = "BHMod." + name;
    row.name = name;
    row.has_ammo = true;
    row.ammo_total = 10;
    row.ammo_max = 20;
    row.clip_size = 10;
    row.sell_value = 7;
    return row;
}

// Empty slots come out as "-", so a comparison checks the position of a weapon in the table as
// well as its presence.
std::vector<std::string> slot_names(const ClassicRows& rows)
{
    std::vector<std::string> names;
    for (const InvSlot& slot : rows.slots)
        names.push_back(slot.kind == SlotKind::Empty ? "-" : slot.name);
    return names;
}

TEST(ClassicMenuRows, TheSlotTableKeepsSevenWeaponsTheKnifeAndTheDualsOnly)
{
    buy_menu::ShopCatalogue catalogue;
    buy_menu::ShopInventory owned;
    // Syringe and Welder never reach the table, and Single gives way to the Dualies carried with
    // it.
    for (const char* name : {"Syringe", "Welder", "Knife", "Single", "Dualies"}) {
        catalogue.items.push_back(sale(name, 100, 10, 1.0f));
        owned.rows.push_back(carried(name));
    }
    // Item 2 is the Knife. Its carried row claims ammunition, but the catalogue's melee flag wins,
    // which the no_ammo check below relies on.
    catalogue.items[2].melee = true;
    // Eight more weapons for the six places left beside the Dualies: W0 to W5 get in, W6 and W7
    // are dropped without an error.
    for (int w = 0; w < 8; ++w) {
        catalogue.items.push_back(sale("W" + std::to_string(w), 100, 10, 1.0f));
        owned.rows.push_back(carried("W" + std::to_string(w)));
    }
    owned.max_weight = 15.0f;
    const ClassicRows rows = build_rows(catalogue, owned, 100.0f, 0.0f, perks::Veterancy{}, 0);
    EXPECT_THAT(slot_names(rows),
                ElementsAre("Dualies", "W0", "W1", "W2", "W3", "W4", "W5", "-", "Knife", "-", "Combat armour"));
    EXPECT_TRUE(rows.slots[8].no_ammo);
    EXPECT_FALSE(rows.slots[8].ammo);
    // 10 of 20 rounds at 10 a magazine of 10: one magazine 10, filling up 10.
    EXPECT_EQ(rows.slots[1].unit_price, 10.0f);
    EXPECT_EQ(rows.slots[1].fill_cost, 10);
    EXPECT_EQ(rows.slots[1].ammo, (Ammo{10, 20}));
}

// Slot 8, the knife's in the test above, goes to the second ammunition, and the carried Knife then
// shows nowhere in the table.
TEST(ClassicMenuRows, ASecondaryAmmunitionTakesTheKnifesSlot)
{
    buy_menu::ShopCatalogue catalogue;
    catalogue.items = {sale("Knife", 100, 0, 0.0f), sale("M4203", 2000, 10, 6.0f)};
    buy_menu::ShopInventory owned;
    owned.rows = {carried("Knife"), carried("M4203")};
    owned.rows[1].has_second_ammo = true;
    owned.rows[1].second_count = 2;
    owned.rows[1].second_max = 6;
    owned.rows[1].ammo_price_factor = 1.5f;
    const ClassicRows rows = build_rows(catalogue, owned, 0.0f, 0.0f, perks::Veterancy{}, 0);
    const InvSlot& second = rows.slots[SECOND_SLOT];
    EXPECT_EQ(second.name, "M4203 grenades");
    EXPECT_TRUE(second.secondary);
    // The grenades are a row for buying ammunition and cannot be sold by themselves.
    EXPECT_FALSE(second.sellable);
    EXPECT_EQ(second.ammo, (Ammo{2, 6}));
    // The factor applies to the price of one grenade: 10 * 1.5 = 15. Filling up from 2 to 6 takes
    // four of them, 4 * 15 = 60.
    EXPECT_EQ(second.unit_price, 15.0f);
    EXPECT_EQ(second.fill_cost, 60);
    EXPECT_THAT(slot_names(rows), ElementsAre("M4203", "-", "-", "-", "-", "-", "-", "-", "M4203 grenades", "-",
                                              "Combat armour"));
}

TEST(ClassicMenuRows, TheArmourSlotByPoints)
{
    struct Case {
        float armour;
        std::uint32_t shown;
        std::int32_t fill;
        const char* caption;
    };
    // A full vest costs 300, or 3 a point, and only the missing points are charged: at 40 points
    // (100 - 40) * 3 = 180. The caption follows the points: Buy at none, Repair in between,
    // Purchased at 100.
    const Case cases[] = {{0.0f, 0, 300, "Buy : £ 300"}, {40.0f, 40, 180, "Repair : £ 180"}, {100.0f, 100, 0, "Purchased"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.armour);
        // Catalogue and inventory are both empty, so the vest slot is shown to depend on the
        // armour points and on no shop item.
        const buy_menu::ShopCatalogue catalogue;
        const buy_menu::ShopInventory owned;
        const ClassicRows rows = build_rows(catalogue, owned, 0.0f, c.armour, perks::Veterancy{}, 0);
        const InvSlot& vest = rows.slots[ARMOUR_SLOT];
        EXPECT_EQ(vest.kind, SlotKind::Vest);
        EXPECT_EQ(vest.ammo, (Ammo{c.shown, 100}));
        EXPECT_EQ(vest.fill_cost, c.fill);
        // Unlike the fill cost, the full price stays the same however much armour is left.
        EXPECT_EQ(vest.full_price, 300);
        EXPECT_EQ(vest.unit_price, 3.0f);
        EXPECT_EQ(fill_caption(vest), c.caption);
    }
}

TEST(ClassicMenuClicks, DoubleClicksAndNumberedIds)
{
    havenrun::EventCapture events;
    ClassicMenu menu;
    std::vector<ClassicAction> actions;
    // The first argument is the time of the click. 1.4 comes 0.4 after the first and makes a
    // double click, which uses that pair up: 1.5 starts afresh as a single one although it follows
    // by 0.1. 2.1 comes 0.6 later, too late for a pair.
    click(1.0f, menu, "bh.sale:3", "mouse", actions);
    click(1.4f, menu, "bh.sale:3", "mouse", actions);
    click(1.5f, menu, "bh.sale:3", "mouse", actions);
    click(2.1f, menu, "bh.sale:3", "mouse", actions);
    EXPECT_THAT(actions, ElementsAre(ClassicAction{Kind::PickSale, 0, 0, 3, 0},
                                     ClassicAction{Kind::DoubleClick, SALE_LIST, 0, 3, 0},
                                     ClassicAction{Kind::PickSale, 0, 0, 3, 0},
                                     ClassicAction{Kind::PickSale, 0, 0, 3, 0}));
    // Each click leaves one event, and the double flag there must agree with the action it
    // produced.
    EXPECT_THAT(events.fields_of("classic_menu_click"),
                ElementsAre("id=bh.sale:3 source=mouse double=false", "id=bh.sale:3 source=mouse double=true",
                            "id=bh.sale:3 source=mouse double=false", "id=bh.sale:3 source=mouse double=false"));
    actions.clear();
    // All at one moment, so time alone would make the second bh.sell a double click; buttons
    // without a list row simply act twice. Perk 7, the trailing letter in +3x, the store tab and a
    // filter number too large to parse yield no action, while a leading plus sign is accepted.
    for (const char* id : {"bh.sell", "bh.sell", "bh.perk:7", "bh.perk:+3x", "bh.perk:+3", "bh.clip:2", "bh.fill:10",
                           "bh.scroll:-1", "bh.store_tab", "bh.filter:99999999999999999999"})
        click(5.0f, menu, id, "test", actions);
    // The number after the colon lands in a different field by kind: the perk second, the scroll
    // step third, and for Clip and Fill the slot last.
    EXPECT_THAT(actions, ElementsAre(ClassicAction{Kind::Sell}, ClassicAction{Kind::Sell},
                                     ClassicAction{Kind::Perk, 3, 0, 0, 0}, ClassicAction{Kind::Clip, 0, 0, 1, 2},
                                     ClassicAction{Kind::Fill, 0, 0, 1, 10}, ClassicAction{Kind::Scroll, 0, -1, 0, 0}));
}

TEST(ClassicMenuKeys, DigitsFirstThenTheKeyTable)
{
    // The result does not follow the order of the keys. The digit comes first, 5 meaning perk 4
    // since perks count from zero, and 8 has no perk to pick. Then the key table's own order puts
    // Up before FillAll, though A stood first in the input.
    EXPECT_THAT(key_actions({SDL_SCANCODE_A, SDL_SCANCODE_5, SDL_SCANCODE_8, SDL_SCANCODE_UP}),
                ElementsAre(ClassicAction{Kind::Perk, 4, 0, 0, 0}, ClassicAction{Kind::Up}, ClassicAction{Kind::FillAll}));
}

TEST(ClassicMenuKeys, AKeyTheWindowCannotNameDoesNothing)
{
    // SDL has no name for this code. A lookup by name must then give no action at all instead of
    // matching some entry by accident.
    EXPECT_THAT(key_actions({SDL_SCANCODE_UNKNOWN}), IsEmpty());
}

// An app with the plugin, the real shop system and the real vest purchase. The capture is a
// member, so it exists before the constructor's body runs and also holds the events of the
// opening.
struct MenuApp {
    core::App app;
    havenrun::EventCapture events;

    MenuApp(float money, std::vector<weapons::weapon::WeaponDef> carried, std::uint8_t perk = perks::NO_PERK)
    {
        app.insert_resource(core::ManualClock{});
        app.add_plugins(buy_menu::BuyMenuPlugin{});
        // Registered by hand, since no audio plugin is added to this app.
        app.add_message<audio::PlaySound>();
        app.insert_resource(buy_menu::BuyMenu{buy_menu::BuyMenuStyle::Classic, false});
        app.insert_resource(waves::WaveGame{});
        trader::Shops shops;
        // The player stands in shop 0. The menu is open for many frames in these tests and would
        // close in the first one that found the player outside.
        shops.inside = 0;
        shops.open = true;
        app.insert_resource(shops);
        app.insert_resource(dosh::Dosh{money, 0.0f});
        app.insert_resource(player::armour::Armour{});
        perks::Veterancy vet;
        vet.perk = perk;
        app.insert_resource(vet);
        buy_menu::ShopCatalogue catalogue;
        // Heavy weighs 16 against a capacity of 15, so it is too heavy even with nothing carried.
        // At a price of 10 it is also too dear for someone with 5, which lets one item serve both
        // refusals.
        catalogue.items = {sale("Shotgun", 500, 15, 8.0f), sale("AK", 1000, 20, 6.0f), sale("Knife", 100, 0, 0.0f),
                           sale("Heavy", 10, 1, 16.0f), sale("Single", 150, 10, 0.0f)};
        catalogue.items[2].melee = true;
        // A list's place is its perk's number, and its entries are indices into items. Support
        // shows Shotgun as row 0 and Heavy as row 1, so bh.sale:1 under filter 1 means Heavy.
        catalogue.lists = {{"Medic", {}}, {"Support", {0, 3}}, {"Sharpshooter", {4}}, {"Commando", {1}},
                           {"Berserker", {2}}};
        // Fifteen rows for filter 0, more than the list shows at once, so that scrolling has
        // somewhere to go. At a price of 1 and no weight they can all be bought on opening.
        for (int extra = 0; extra < 15; ++extra) {
            catalogue.items.push_back(sale("Cheap" + std::to_string(extra), 1, 1, 0.0f));
            catalogue.lists[0].items.push_back(catalogue.items.size() - 1);
        }
        app.insert_resource(catalogue);
        app.insert_resource(idle_weapons(std::move(carried)));
        app.insert_non_send_resource(weapons::weapon::WeaponAssets{});
        // These two carry out what the menu asks for. It compares money, weight and armour before
        // and after, and so reports a result one frame after the request.
        app.add_systems(core::Update, weapons::weapon::inventory::shop_requests);
        app.add_systems(core::Update, player::armour::buy_vest);
        step({});
        // The flag is set directly, without E or a scripted toggle, so no opening buy_menu event
        // is logged. Tests can then expect the closing event as the sole one. The idle frame
        // before it runs with the menu closed.
        app.world().resource_mut<buy_menu::BuyMenu>().open = true;
        step({});
    }

    // Runs exactly one frame. The words all fall in that frame, and the script replaces the former
    // one, so earlier words are not played again.
    void step(const std::vector<std::string>& words)
    {
        havenrun::ScriptedInput script;
        // Read before the update, because the steps must carry the number of the frame about to
        // run.
        const std::uint32_t frame = app.world().resource<core::FrameCount>().value;
        for (const std::string& word : words)
            script.steps.push_back({frame, word});
        app.insert_resource(script);
        app.update();
    }
    ClassicMenu& menu() { return app.world().resource_mut<ClassicMenu>(); }
    float dosh() { return app.world().resource<dosh::Dosh>().total; }
};

// 30 rounds loaded, the given spare rounds, magazines of 30 and at most 120 in all. ak(90) is
// therefore full, and ak(30) is two magazines short.
weapons::weapon::WeaponDef ak(std::uint32_t spare = 0) { return carried_weapon("BHMod.AK", 6.0f, 3, rounds(30, spare, 30, 120)); }
weapons::weapon::WeaponDef knife() { return carried_weapon("BHMod.Knife", 0.0f, 1); }
weapons::weapon::WeaponDef single() { return carried_weapon("BHMod.Single", 0.0f, 2, rounds(15, 0, 15, 120)); }

TEST(ClassicMenuRun, OpeningPicksThePerksFilterAndThePistol)
{
    // Single holds 15 of 120 rounds: 105 missing are 7 magazines of 15 at 10 each, the auto_fill
    // of 70. The missing armour is not part of that sum. The three inventory rows are Single,
    // Knife and the armour slot.
    MenuApp none(250.0f, {knife(), single()});
    EXPECT_THAT(none.events.fields_of("classic_menu_open"),
                ElementsAre("dosh=250 weight=0/15 perk=none filter=0 sale_rows=15 can_buy=15 inv_rows=3 "
                            "selected=inv:0:Single auto_fill=70 armour=0"));
    // Perk 4 opens on list 4. With no pistol carried there is nothing to select at the start.
    MenuApp berserker(250.0f, {ak()}, 4);
    EXPECT_EQ(berserker.menu().filter, 4u);
    EXPECT_EQ(berserker.menu().selection.kind, ClassicSelection::Kind::None);
    EXPECT_THAT(berserker.events.fields_of("classic_menu_open"), ElementsAre(HasSubstr(" selected=none ")));
}

TEST(ClassicMenuRun, ARefusedBuyAndASaleAreReportedAFrameLaterEvenAfterTheClose)
{
    MenuApp run(250.0f, {knife(), ak()});
    // A name is looked up in the rows of the filter the frame began with.
    run.step({"bh:filter:1", "bh:select:SHOTGUN"});
    EXPECT_THAT(run.events.fields_of("classic_menu_action"),
                ElementsAre("action=select weapon=BHMod.SHOTGUN result=not_listed"));
    run.step({"bh:select:SHOTGUN", "bh:buy"});
    // The buy word sends its request although 500 is more than 250, and it is the shop that
    // refuses. A double click is judged by the menu itself, as the table of refusals below shows.
    EXPECT_THAT(run.events.fields_of("classic_menu_request"),
                ElementsAre("action=buy weapon=BHMod.Shotgun price=500 dosh=250 weight=6/15"));
    EXPECT_EQ(run.events.count("shop_refused"), 1u);
    // The selection is dropped once the request is sent, whatever the shop then decides.
    EXPECT_EQ(run.menu().selection.kind, ClassicSelection::Kind::None);
    run.step({});
    // The result line only sets the values before and after side by side. Equal values are how a
    // refused purchase shows here.
    EXPECT_THAT(run.events.fields_of("classic_menu_result"),
                ElementsAre("action=buy item=BHMod.Shotgun dosh_before=250 dosh_after=250 weight_before=6 "
                            "weight_after=6/15 armour_before=0 armour_after=0"));
    // A sale sent in the frame that closes the menu is reported after the close.
    run.step({"bh:select:ak", "bh:sell", "bh:close"});
    EXPECT_THAT(run.events.fields_of("buy_menu"), ElementsAre("open=false reason=classic_exit_button"));
    EXPECT_THAT(run.events.fields_of("classic_menu_request").back(), HasSubstr("action=sell weapon=BHMod.AK "));
    run.step({});
    // The sale has already gone through when the close is logged: 250 + 750 = 1000, and the
    // weapon's 6 are off the weight.
    EXPECT_THAT(run.events.fields_of("classic_menu_close"), ElementsAre("dosh=1000 weight=0/15"));
    EXPECT_EQ(run.events.fields_of("classic_menu_result").back(),
              "action=sell item=BHMod.AK dosh_before=250 dosh_after=1000 weight_before=6 weight_after=0/15 "
              "armour_before=0 armour_after=0");
}

TEST(ClassicMenuRun, RequestsAndRefusalsByWord)
{
    // The words run against a fresh app, and fields must equal the full list of events of the
    // named kind, so an extra event fails the case as well.
    struct Case {
        const char* what;
        float money;
        float armour;
        std::vector<std::string> words;
        const char* event;
        std::vector<std::string> fields;
    };
    // Some requests go out even when they cannot succeed or cost nothing: the vest with no money
    // is sent as affordable=false, and a clip for a full weapon at price 0. For Heavy the price is
    // checked first; with 5000 in hand the weight decides, 6 + 16 = 22 against 15. Filters run
    // from 0 to 8: left from 0 wraps to 8, right from 8 wraps to 0, and 12 is held at 8.
    const Case cases[] = {
        {"the armour slot with no money", 0.0f, 0.0f, {"bh:select:knife", "bh:down", "bh:down", "bh:enter"},
         "classic_menu_request", {"action=vest armour=0 price=300 dosh=0 affordable=false"}},
        {"too expensive before too heavy", 5.0f, 0.0f, {"bh:filter:1", "bh:click:bh.sale:1"}, "classic_menu_refused",
         {"action=buy weapon=BHMod.Heavy reason=too_expensive how=double_click"}},
        {"too heavy", 5000.0f, 0.0f, {"bh:filter:1", "bh:click:bh.sale:1"}, "classic_menu_refused",
         {"action=buy weapon=BHMod.Heavy reason=too_heavy how=double_click"}},
        {"a clip for a full weapon", 5000.0f, 0.0f, {"bh:select:ak", "bh:clip"}, "classic_menu_request",
         {"action=clip weapon=BHMod.AK secondary=false price=0 dosh=5000"}},
        {"the armour slot's fill button", 5000.0f, 40.0f, {"bh:click:bh.fill:10"}, "classic_menu_request",
         {"action=vest armour=40 price=180 dosh=5000 affordable=true"}},
        {"a clip by key with the sale list", 5000.0f, 0.0f, {"bh:select:cheap3", "menu_clip"}, "classic_menu_refused",
         {"action=clip reason=no_ammo_row"}},
        {"a buy without a sale row", 5000.0f, 0.0f, {"bh:select:ak", "bh:buy"}, "classic_menu_refused",
         {"action=buy reason=no_sale_selection"}},
        {"an unknown word and name", 5000.0f, 0.0f, {"bh:dance", "bh:select:laser", "bh:click:bh.nothing"},
         "classic_menu_action", {"action=dance result=unknown", "action=select weapon=BHMod.laser result=not_listed"}},
        {"filters wrap and stop at 8", 5000.0f, 0.0f, {"bh:left", "bh:right", "bh:filter:12", "bh:right"},
         "classic_menu_filter", {"filter=8", "filter=0", "filter=8", "filter=0"}},
        {"a perk by key word", 5000.0f, 0.0f, {"bh:click:bh.perk:2"}, "classic_menu_request",
         {"action=perk perk=Sharpshooter"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The carried AK is full, 30 + 90 of 120 rounds, and its weight of 6 is part of the weight
        // refusal.
        MenuApp run(c.money, {knife(), ak(90)});
        run.app.world().resource_mut<player::armour::Armour>().points = c.armour;
        run.step({});
        // The drawing's boxes for the ids the words click.
        run.menu().hits = {{"bh.sale:1", {0, 0, 1, 1}}, {"bh.fill:10", {0, 0, 1, 1}}, {"bh.perk:2", {0, 0, 1, 1}}};
        // The cases whose name starts with "too" need a double click, so the same click is sent in
        // two frames. The manual clock is not moved in between, which keeps the pair close enough.
        // Renaming such a case would send its words in one frame.
        if (std::string_view(c.what).starts_with("too")) {
            run.step({c.words[0], c.words[1]});
            run.step({c.words[1]});
        } else
            run.step(c.words);
        EXPECT_EQ(run.events.fields_of(c.event), c.fields);
        run.step({});
    }
}

TEST(ClassicMenuRun, FillAllWhenFullSendsNothingAndTheWheelScrolls)
{
    MenuApp run(5000.0f, {knife(), ak(90)});
    run.step({"bh:fill_all"});
    // The AK is full and the Knife takes no ammunition, so nothing is left to buy. The vest is not
    // part of filling all: with no armour it would have added 300.
    EXPECT_THAT(run.events.fields_of("classic_menu_request"), ElementsAre("action=fill_all requests=0 price=0 dosh=5000"));
    EXPECT_EQ(run.events.count("shop_ammo"), 0u);
    run.step({});
    // Without a request there is nothing to report, so the frame after stays silent.
    EXPECT_THAT(run.events.fields_of("classic_menu_result"), IsEmpty());
    // 15 rows under filter 0: the first row goes no further than 5.
    run.step({"bh:wheel:-1", "bh:wheel:9", "bh:wheel:1"});
    EXPECT_THAT(run.events.fields_of("classic_menu_scroll"),
                ElementsAre("by=-1 top=0 rows=15", "by=9 top=5 rows=15", "by=1 top=5 rows=15"));
    // The real wheel counts the other way from the scripted word: one step up is by=-1 and moves
    // the first row from 5 to 4.
    run.app.world().insert_resource(render::gpu::MouseWheel{1.0f});
    run.step({});
    EXPECT_EQ(run.events.fields_of("classic_menu_scroll").back(), "by=-1 top=4 rows=15");
}

TEST(ClassicMenuRun, AHalfFilledWeaponBuysItsAmmunitionFromTheShop)
{
    // 30 loaded and 30 spare leave 60 of 120 missing, two magazines at 20 each. The price of 40 is
    // the menu's own sum; the 4960 in the result shows that the shop charged the same.
    MenuApp run(5000.0f, {knife(), ak(30)});
    run.step({"bh:select:ak", "bh:fill"});
    EXPECT_THAT(run.events.fields_of("classic_menu_request"),
                ElementsAre("action=fill weapon=BHMod.AK secondary=false price=40 dosh=5000"));
    run.step({});
    EXPECT_THAT(run.events.fields_of("classic_menu_result"),
                ElementsAre(HasSubstr("action=fill item=BHMod.AK dosh_before=5000 dosh_after=4960 ")));
}

} // namespace
} // namespace game::classic_menu

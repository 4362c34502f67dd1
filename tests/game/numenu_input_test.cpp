// The new-style buy menu in an app with the buy-menu plugin, the real shop and
// the real armour purchase: keys, clicks, the wheel and scripted words become
// actions, requests go out with their prediction, and the next frame reports
// what the shop and the armour actually did.
#include "game/numenu/numenu.hpp"

#include <SDL2/SDL_mouse.h>
#include <SDL2/SDL_scancode.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "audio/mixer.hpp"
#include "core/time.hpp"
#include "game/dosh.hpp"
#include "game/trader.hpp"
#include "game/waves.hpp"
#include "base/event_log.hpp"
#include "player/armour.hpp"
#include "render/gpu/components.hpp"
#include "weapons/inventory_fakes.hpp"
#include "base/scripted_input.hpp"

namespace game::numenu {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using namespace weapons::weapon::testing;
using Kind = NuAction::Kind;

// Builds a catalogue entry whose class path and pickup class both derive from the name: "AK"
// becomes "BHMod.AK" and "BHMod.AKPickup". The expected log lines use that full path, while the
// status texts use the short name.
buy_menu::ShopItem sale(std::string name, std::int32_t cost, std::int32_t ammo_cost, float weight)
{
    buy_menu::ShopItem item;
    item.class_path = "BHMod." + name;
    item.pickup_class = item.class_path + "Pickup";
    item.name = name;
    item.cost = cost;
    item.ammo_cost = ammo_cost;
    item.weight = weight;
    return item;
}

// Runs the menu, the shop and the armour purchase in one app without a window, and records their
// events. After construction the menu is open, the inventory is filled and the opening frame has
// already run, so a test can send words straight away.
struct MenuApp {
    core::App app;
    havenrun::EventCapture events;

    explicit MenuApp(float money, std::vector<weapons::weapon::WeaponDef> carried = {},
                     bool shop_open = true)
    {
        app.insert_resource(core::ManualClock{});
        app.add_plugins(buy_menu::BuyMenuPlugin{});
        app.add_message<audio::PlaySound>();
        app.insert_resource(buy_menu::BuyMenu{buy_menu::BuyMenuStyle::Nu, false});
        app.insert_resource(waves::WaveGame{});
        trader::Shops shops;
        // Being inside a shop and the shop being open are separate values. Passing shop_open=false
        // keeps the player in shop 0 while the shop itself turns purchases down.
        shops.inside = 0;
        shops.open = shop_open;
        app.insert_resource(shops);
        app.insert_resource(dosh::Dosh{money, 0.0f});
        app.insert_resource(player::armour::Armour{});
        app.insert_resource(perks::Veterancy{});
        buy_menu::ShopCatalogue catalogue;
        catalogue.items = {sale("Shotgun", 500, 15, 8.0f), sale("AK", 1000, 20, 6.0f), sale("Knife", 100, 0, 0.0f),
                           sale("Heavy", 10, 1, 16.0f)};
        // The lists hold indices into items, and the menu's rows follow the lists, not the items:
        // row 0 is Shotgun, 1 Heavy, 2 AK, 3 Knife. Empty lists show no group, which leaves three
        // headers and four rows, the seven lines the scroll events report.
        catalogue.lists = {{"Medic", {}}, {"Support", {0, 3}}, {"Sharpshooter", {}}, {"Commando", {1}},
                           {"Berserker", {2}}};
        app.insert_resource(catalogue);
        app.insert_resource(idle_weapons(std::move(carried)));
        app.insert_non_send_resource(weapons::weapon::WeaponAssets{});
        // The real handlers run beside the menu, so a request is answered by the same rules as in
        // play and the menu's prediction can be compared with that answer.
        app.add_systems(core::Update, weapons::weapon::inventory::shop_requests);
        app.add_systems(core::Update, player::armour::buy_vest);
        step({}); // the shop fills the inventory the menu shows
        // Opened only after the first frame: the opening log reads the inventory, which has to be
        // filled by then. The step below is the frame that notices the opening.
        app.world().resource_mut<buy_menu::BuyMenu>().open = true;
        step({});
    }

    // One frame with these scripted words.
    void step(const std::vector<std::string>& words)
    {
        havenrun::ScriptedInput script;
        // The words are stamped with the frame count read just before the update, so they belong
        // to the frame about to run. Reading it after the update would give them a different
        // frame.
        const std::uint32_t frame = app.world().resource<core::FrameCount>().value;
        for (const std::string& word : words)
            script.steps.push_back({frame, word});
        // Replaces the script of the step before, so step({}) runs a frame with no words at all.
        // The tests use such a frame to collect the outcome of earlier requests.
        app.insert_resource(script);
        app.update();
    }
    NuMenu& menu() { return app.world().resource_mut<NuMenu>(); }
    float dosh() { return app.world().resource<dosh::Dosh>().total; }
    std::string status() { return menu().status.value_or("<none>"); }
};

// Thirty rounds carried of at most 120 leave 90 to buy. At 20 dosh for 30 rounds a full refill
// costs 90 / 30 x 20 = 60, the price that the ammunition tests expect.
weapons::weapon::WeaponDef ak() { return carried_weapon("BHMod.AK", 6.0f, 3, rounds(30, 0, 30, 120)); }
weapons::weapon::WeaponDef knife() { return carried_weapon("BHMod.Knife", 0.0f, 1); }

TEST(NuMenuRun, OpeningLogsTheShopAndFreesNothingWithoutAWindow)
{
    MenuApp run(250.0f, {knife(), ak()});
    // With 250 dosh and 9 kg free, the shotgun at 500 is too expensive, the 16 kg Heavy is too
    // heavy although it costs only 10, and the knife and AK are owned. That accounts for all four
    // rows and leaves none to buy. Support comes first because the Medic list is empty.
    EXPECT_THAT(run.events.fields_of("numenu_open"),
                ElementsAre("dosh=250 weight=6/15 perk=none first_group=Support discount=0% groups=3 rows=4 "
                            "can_buy=0 owned=2 too_expensive=1 too_heavy=1 gear=Knife+AK fill_all=60 armour=0"));
    EXPECT_EQ(run.menu().column, SHOP_COLUMN);
    EXPECT_TRUE(run.menu().was_open);
    run.app.world().resource_mut<buy_menu::BuyMenu>().open = false;
    run.step({});
    EXPECT_THAT(run.events.fields_of("numenu_close"), ElementsAre("dosh=250 weight=6/15"));
}

TEST(NuMenuRun, ATooExpensiveBuyIsSentAndReportedWithTheShopsRefusal)
{
    MenuApp run(250.0f, {knife()});
    run.step({"nu:select:shotgun", "nu:buy"});
    EXPECT_THAT(run.events.fields_of("numenu_buy_request"),
                ElementsAre("weapon=BHMod.Shotgun price=500 weight=8 dosh=250 carry=0/15 predicted=too_expensive"));
    // The shop refuses in the same frame as the request, but the menu turns that into a status
    // only in the next one, hence the empty step before the report is checked.
    EXPECT_EQ(run.events.count("shop_refused"), 1u);
    run.step({});
    EXPECT_THAT(run.events.fields_of("numenu_refused"),
                ElementsAre("action=buy weapon=BHMod.Shotgun reason=too_expensive dosh=250 weight=0/15"));
    EXPECT_EQ(run.status(), "Can't buy Shotgun: not enough dosh (you have £250)");
    EXPECT_FALSE(run.menu().status_ok);
}

TEST(NuMenuRun, AnUnpredictedRefusalIsTheTraderSayingNo)
{
    // Money and weight both allow the purchase, and the closed shop is the only obstacle. The
    // prediction does not cover that, so it says ok and the later report can give no better reason
    // than unknown.
    MenuApp run(5000.0f, {knife()}, false);
    run.step({"nu:select:shotgun", "nu:buy"});
    EXPECT_THAT(run.events.fields_of("numenu_buy_request"), ElementsAre(HasSubstr("predicted=ok")));
    EXPECT_THAT(run.events.fields_of("shop_refused"), ElementsAre(HasSubstr("reason=not_in_open_shop_time")));
    run.step({});
    EXPECT_THAT(run.events.fields_of("numenu_refused"), ElementsAre(HasSubstr("reason=unknown")));
    EXPECT_EQ(run.status(), "Can't buy Shotgun: the trader said no");
}

TEST(NuMenuRun, RefusalsByReasonText)
{
    struct Case {
        const char* what;
        float money;
        std::vector<std::string> words;
        const char* request_event;
        std::string predicted;
        std::string status;
    };
    // The carried AK weighs 6 of 15 kg, which is where "9 kg free" comes from. In the last case
    // both armour words fall in one frame: the status still shows £300, so the vest was charged
    // once, since a second charge would appear in the amount paid.
    const Case cases[] = {
        {"too heavy", 5000.0f, {"nu:select:Heavy", "nu:buy"}, "numenu_buy_request", "predicted=too_heavy",
         "Can't buy Heavy: too heavy (needs 16 kg, 9 kg free)"},
        {"already owned", 5000.0f, {"nu:select:AK", "nu:buy"}, "numenu_buy_request", "predicted=owned",
         "Can't buy AK: you already own it"},
        {"a melee weapon's ammunition", 5000.0f, {"nu:select:Knife", "nu:fill"}, "numenu_ammo_request",
         "weapon=BHMod.Knife fill=true price=0 dosh=5000 predicted=no_ammo", "No ammo bought for Knife: it uses no ammo"},
        {"armour bought twice", 5000.0f, {"nu:armour", "nu:armour"}, "numenu_armour_request",
         "points=0 fill_price=300 dosh=5000 predicted=ok", "Armour 0 -> 100 for £300."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MenuApp run(c.money, {knife(), ak()});
        run.step(c.words);
        // A case may log several requests, as the two armour words can, so only the first is
        // matched. The assertion before the index keeps an empty list from being read.
        const auto requests = run.events.fields_of(c.request_event);
        ASSERT_FALSE(requests.empty());
        EXPECT_THAT(requests[0], HasSubstr(c.predicted));
        run.step({});
        EXPECT_EQ(run.status(), c.status);
    }
}

TEST(NuMenuRun, FullArmourAndFullAmmoAreStillAskedForAndReportedFull)
{
    // 30 rounds in the magazine and 90 in reserve make the maximum of 120, so a refill has nothing
    // to add and costs 0.
    MenuApp run(5000.0f, {knife(), carried_weapon("BHMod.AK", 6.0f, 3, rounds(30, 90, 30, 120))});
    run.app.world().resource_mut<player::armour::Armour>().points = 100.0f;
    run.step({"nu:armour"});
    EXPECT_THAT(run.events.fields_of("numenu_armour_request"),
                ElementsAre("points=100 fill_price=0 dosh=5000 predicted=full"));
    // This frame does two jobs: it reports the armour request of the frame before and sends the
    // refill. The status checked next therefore still speaks of the armour, not of the refill.
    run.step({"nu:fill_all"});
    EXPECT_EQ(run.status(), "No armour bought: already full");
    EXPECT_THAT(run.events.fields_of("numenu_fill_all_request"),
                ElementsAre("requests=0 cost=0 dosh=5000 predicted=full"));
    // Refilling nothing sends nothing: the shop logs no ammunition request.
    EXPECT_EQ(run.events.count("shop_ammo"), 0u);
    // The grenade word needs no extra frame for its answer: with none carried, the status is set
    // in the frame of the word itself.
    run.step({"nu:grenade"});
    EXPECT_EQ(run.status(), "You carry no grenades.");
    run.step({});
    EXPECT_THAT(run.events.fields_of("numenu_refused"),
                ElementsAre(HasSubstr("action=armour weapon=vest reason=full"),
                            HasSubstr("action=fill_all weapon=all reason=full"),
                            "action=grenade weapon=BHMod.Frag reason=not_owned"));
    // The 99.9 points of a worn vest count as 99: not full.
    run.app.world().resource_mut<player::armour::Armour>().points = 99.9f;
    run.step({"nu:armour"});
    EXPECT_THAT(run.events.fields_of("numenu_armour_request").back(), HasSubstr("points=99 "));
}

TEST(NuMenuRun, APartialAmmunitionBuyReportsWhatWasAddedAndPaid)
{
    // 30 dosh is half of the 60 a full refill costs. The prediction is still ok because a part can
    // be bought: at 20 dosh for 30 rounds, 30 dosh pays for 45 and leaves 0.
    MenuApp run(30.0f, {knife(), ak()});
    run.step({"nu:select:AK", "nu:fill"});
    EXPECT_THAT(run.events.fields_of("numenu_ammo_request"),
                ElementsAre("weapon=BHMod.AK fill=true price=60 dosh=30 predicted=ok"));
    run.step({});
    EXPECT_THAT(run.events.fields_of("numenu_ammo"),
                ElementsAre("weapon=BHMod.AK fill=true added=45 paid=30 dosh_after=0"));
    EXPECT_EQ(run.status(), "AK +45 rounds for £30.");
    EXPECT_TRUE(run.menu().status_ok);
}

TEST(NuMenuRun, TwoRequestsOfOneFrameShareTheirBeforeValues)
{
    // The menu works out amounts from the money before and after, not from the price of each
    // request. Here 1000 + 750 - 300 = 1450, so the sale reports 1450 - 1000 = 450 and the armour
    // reports 1000 - 1450 = -450 as paid.
    MenuApp run(1000.0f, {knife(), ak()});
    run.step({"nu:select:AK", "nu:sell", "nu:armour"});
    run.step({});
    // Sold for 750, armour for 300: each report sees the money both moved.
    EXPECT_THAT(run.events.fields_of("numenu_sell"), ElementsAre("weapon=BHMod.AK price=450 dosh_after=1450 "
                                                                 "weight_after=0/15"));
    EXPECT_THAT(run.events.fields_of("numenu_armour"),
                ElementsAre("armour_before=0 armour_after=100 paid=-450 dosh_after=1450"));
    EXPECT_EQ(run.status(), "Armour 0 -> 100 for £-450.");
}

TEST(NuMenuRun, SelectionKeysDigitsAndShift)
{
    MenuApp run(5000.0f, {knife(), ak()});
    std::vector<perks::PerkRequest> perks_asked;
    // Gathers the perk requests over all later frames, so the size check below also proves that
    // Shift+8 sent none.
    run.app.add_systems(core::Update, [&](core::MessageReader<perks::PerkRequest> asked) {
        for (const perks::PerkRequest& p : asked.read())
            perks_asked.push_back(p);
    });
    // Presses keys for exactly one frame. New presses are added to the held set as well, as on a
    // real keyboard, and the blank keyboard put in afterwards stops the next step from seeing the
    // same press again.
    const auto press = [&](std::initializer_list<int> keys, std::initializer_list<int> held = {}) {
        render::gpu::Keyboard keyboard;
        keyboard.pressed = keys;
        keyboard.held = held;
        keyboard.held.insert(keys.begin(), keys.end());
        run.app.insert_resource(keyboard);
        run.step({});
        run.app.insert_resource(render::gpu::Keyboard{});
    };
    // Arrow down and B in one frame: the row moves first, then the buy uses it.
    press({SDL_SCANCODE_DOWN, SDL_SCANCODE_B});
    EXPECT_EQ(run.menu().shop_row, 1u);
    EXPECT_THAT(run.events.fields_of("numenu_buy_request"), ElementsAre(HasSubstr("weapon=BHMod.Heavy")));
    // There are seven perks, so Shift+8 asks for nothing. Shift+2 asks for perk index 1, and the
    // selected row stays at 1 because a digit with Shift held does not jump to a group. Left and
    // right Shift both count.
    press({SDL_SCANCODE_8}, {SDL_SCANCODE_LSHIFT});
    press({SDL_SCANCODE_2}, {SDL_SCANCODE_RSHIFT});
    EXPECT_EQ(run.menu().shop_row, 1u);
    ASSERT_EQ(perks_asked.size(), 1u);
    EXPECT_EQ(perks_asked[0].perk, 1);
    EXPECT_THAT(run.events.fields_of("numenu_perk_request"), ElementsAre("perk=\"Support Specialist\""));
    // Digits jump to the displayed groups: 2 is Commando, the second shown.
    press({SDL_SCANCODE_2});
    EXPECT_EQ(run.menu().shop_row, 2u);
    // The gear column stops at the armour row.
    press({SDL_SCANCODE_TAB});
    // The gear rows are knife 0, AK 1 and armour 2. Four presses from the top are more than
    // needed, so the row has to stop at 2 and not wrap round.
    for (int i = 0; i < 4; ++i)
        press({SDL_SCANCODE_DOWN});
    EXPECT_EQ(run.menu().gear_row, 2u);
    EXPECT_THAT(run.events.fields_of("numenu_select").back(), "column=gear row=2 item=armour how=key");
    // Enter on the armour row buys armour.
    press({SDL_SCANCODE_RETURN});
    EXPECT_EQ(run.events.count("numenu_armour_request"), 1u);
}

TEST(NuMenuRun, ScriptedWordsThatGiveNoAction)
{
    MenuApp run(5000.0f, {knife()});
    // A select name without a dot gets the "BHMod." prefix, while "Other.Shotgun" has its own
    // package and is looked up as it stands. Neither is listed, and the log shows the path that
    // was tried.
    run.step({"nu:bogus", "nu:wheel:x", "nu:click:nu.nothing", "nu:select:Nothing", "nu:select:Other.Shotgun"});
    EXPECT_THAT(run.events.fields_of("numenu_action"),
                ElementsAre("action=bogus result=unknown", "action=wheel:x result=unknown",
                            "action=select weapon=BHMod.Nothing result=not_listed",
                            "action=select weapon=Other.Shotgun result=not_listed"));
    EXPECT_THAT(run.events.fields_of("numenu_click"), ElementsAre("id=nu.nothing source=test result=no_such_box"));
    run.step({"nu:group:2", "nu:group:0"});
    EXPECT_EQ(run.menu().shop_row, 0u);
    run.step({"nu:wheel:-7"});
    EXPECT_THAT(run.events.fields_of("numenu_scroll"), ElementsAre("by=-7 top_line=0 lines=7"));
}

TEST(NuMenuRun, ClicksTheWheelAndTheCursor)
{
    MenuApp run(5000.0f, {knife()});
    run.app.world().resource_mut<buy_menu::BuyMenu>().open = false;
    // A frame with the menu closed lets the next opening count as a new one. The window is spawned
    // in between, so that opening is the one that frees its locked cursor.
    run.step({});
    render::gpu::WindowState window;
    window.physical_width = 1280;
    window.physical_height = 720;
    window.cursor_position = glm::dvec2(150.0, 30.0);
    const core::Entity entity = run.app.world().spawn(
        window, render::gpu::PrimaryWindow{}, render::gpu::CursorOptions{render::gpu::CursorGrab::Locked, false});
    run.app.world().resource_mut<buy_menu::BuyMenu>().open = true;
    run.step({});
    EXPECT_EQ(run.app.world().get<render::gpu::CursorOptions>(entity)->grab, render::gpu::CursorGrab::None);
    // Edges count, and of two overlapping targets the later one wins; the drawing is absent here.
    run.menu().hits = {{"nu.shop:0", {0, 0, 150, 30}}, {"nu.shop:1", {150, 30, 300, 60}}, {"nu.bogus", {0, 0, 1, 1}}};
    render::gpu::MouseButtons buttons;
    buttons.pressed = {SDL_BUTTON_LEFT};
    run.app.insert_resource(buttons);
    run.app.insert_resource(render::gpu::MouseWheel{0.25f});
    run.step({});
    EXPECT_THAT(run.events.fields_of("numenu_click"), ElementsAre("id=nu.shop:1 source=mouse"));
    EXPECT_EQ(run.menu().shop_row, 1u);
    EXPECT_THAT(run.events.fields_of("numenu_scroll"), ElementsAre("by=-3 top_line=0 lines=7"));
    // Cleared by hand, or the button would still read as pressed in the next frame and click
    // again.
    run.app.insert_resource(render::gpu::MouseButtons{});
    run.app.insert_resource(render::gpu::MouseWheel{});
    run.step({"nu:close"});
    EXPECT_THAT(run.events.fields_of("buy_menu").back(), "open=false reason=numenu_close_button");
    // The cursor's earlier grab is checked after one more frame, once the menu has had a frame to
    // see itself closed.
    run.step({});
    EXPECT_EQ(run.app.world().get<render::gpu::CursorOptions>(entity)->grab, render::gpu::CursorGrab::Locked);
}

// An id gives an action only when all of it parses. A leading plus is accepted, but an empty
// number, a minus, trailing letters and a value too large for 64 bits are not. Perk numbers end at
// 6, for seven perks, while a row number such as 12 is accepted here without knowing how many rows
// exist. Names are case-sensitive.
TEST(NuHitActions, IdsAndNumbers)
{
    struct Case {
        std::string_view id;
        std::optional<NuAction> action;
    };
    const Case cases[] = {
        {"nu.buy", NuAction{Kind::Buy, 0}},
        {"nu.close", NuAction{Kind::Close, 0}},
        {"nu.shop:12", NuAction{Kind::PickShop, 12}},
        {"nu.gear:+3", NuAction{Kind::PickGear, 3}},
        {"nu.group:0", NuAction{Kind::Group, 0}},
        {"nu.perk:6", NuAction{Kind::Perk, 6}},
        {"nu.perk:7", std::nullopt},
        {"nu.shop:", std::nullopt},
        {"nu.shop:+", std::nullopt},
        {"nu.shop:-1", std::nullopt},
        {"nu.shop:1x", std::nullopt},
        {"nu.shop:99999999999999999999", std::nullopt},
        {"NU.BUY", std::nullopt},
        {"bh.buy", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(hit_action(c.id), c.action);
    }
}

} // namespace
} // namespace game::numenu

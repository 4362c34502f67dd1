// The buy menu's switch and its scripted shop commands: E in and out of a
// shop, the wave start, Escape and Backspace, a scripted toggle on an E frame,
// and no input reaching later systems while the menu is open.
#include "game/buy_menu.hpp"

#include <SDL2/SDL_scancode.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/time.hpp"
#include "game/trader.hpp"
#include "game/waves.hpp"
#include "base/event_log.hpp"
#include "player/armour.hpp"
#include "render/gpu/components.hpp"
#include "base/scripted_input.hpp"

namespace game::buy_menu {
namespace {

using ::testing::ElementsAre;

// One row is one call of switch_menu: open_before and frame go in, open_after, taken and events
// are what must come out. An empty events list is a claim too: that call must log no buy_menu
// event.
struct SwitchRow {
    const char* what;
    bool open_before;
    SwitchFrame frame;
    bool open_after;
    // The return value of switch_menu. In the rows below it equals open_before: a closing frame
    // still takes the input, while the frame that opens the menu does not.
    bool taken;
    std::vector<std::string> events;
};

// The calls below pass bare booleans, so a swapped pair would still compile. The order is E,
// toggle, in shop, wave running, Escape, Backspace; the last two may be left out.
SwitchFrame frame_of(bool e, bool toggle, bool in_shop, bool wave_running, bool escape = false, bool backspace = false)
{
    SwitchFrame frame;
    frame.e_pressed = e;
    frame.toggle = toggle;
    frame.in_shop = in_shop;
    frame.wave_running = wave_running;
    frame.escape_pressed = escape;
    frame.backspace_pressed = backspace;
    return frame;
}

TEST(BuyMenuSwitch, OpensAndClosesByKeyShopAndWave)
{
    // The closing events carry the shop and wave state of the frame, which tells the causes apart:
    // a wave start gives wave_running=true with in_shop=true, walking out gives false for both,
    // and a key close gives false and true. In the row with E and a toggle together, obeying both
    // would close the menu and open it again; the single closing event shows that E alone counts.
    const std::vector<SwitchRow> rows{
        {"E in the shop between waves", false, frame_of(true, false, true, false), true, false,
         {"open=true filter=Medic kind=bh"}},
        {"E again closes", true, frame_of(true, false, true, false), false, true,
         {"open=false wave_running=false in_shop=true"}},
        {"E outside a shop", false, frame_of(true, false, false, false), false, false, {}},
        {"E during a wave", false, frame_of(true, false, true, true), false, false, {}},
        {"the wave starts", true, frame_of(false, false, true, true), false, true,
         {"open=false wave_running=true in_shop=true"}},
        {"leaving the shop", true, frame_of(false, false, false, false), false, true,
         {"open=false wave_running=false in_shop=false"}},
        {"Escape", true, frame_of(false, false, true, false, true), false, true,
         {"open=false wave_running=false in_shop=true"}},
        {"Backspace", true, frame_of(false, false, true, false, false, true), false, true,
         {"open=false wave_running=false in_shop=true"}},
        {"Escape with the menu closed", false, frame_of(false, false, true, false, true), false, false, {}},
        {"a scripted toggle opens", false, frame_of(false, true, true, false), true, false,
         {"open=true filter=Medic kind=bh"}},
        {"a scripted toggle on an E frame is ignored", true, frame_of(true, true, true, false), false, true,
         {"open=false wave_running=false in_shop=true"}},
        {"no key keeps it open and takes the input", true, frame_of(false, false, true, false), true, true, {}},
    };
    for (const SwitchRow& row : rows) {
        SCOPED_TRACE(row.what);
        // Made anew for each row, so the events compared below come from that row's call alone.
        havenrun::EventCapture events;
        BuyMenu menu;
        menu.open = row.open_before;
        // The name passed here is the one an opening event prints as filter=Medic. The call
        // changes menu in place, so menu.open has to be read after it.
        EXPECT_EQ(switch_menu(menu, row.frame, "Medic"), row.taken);
        EXPECT_EQ(menu.open, row.open_after);
        EXPECT_EQ(events.fields_of("buy_menu"), row.events);
    }
}

TEST(BuyMenuScript, ShopCommandsNameServedClasses)
{
    // A name without a dot gets the BHMod. prefix; one with a dot, such as Other.Axe, is already a
    // full class path and stays as it is.
    EXPECT_EQ(scripted_shop_request("buy:Shotgun"), ShopRequest{ShopRequest::Buy{"BHMod.Shotgun"}});
    EXPECT_EQ(scripted_shop_request("sell:Other.Axe"), ShopRequest{ShopRequest::Sell{"Other.Axe"}});
    // The first flag of Ammo is set by ammo_clip2, the second by ammo_fill, and a plain ammo_clip
    // leaves both false.
    EXPECT_EQ(scripted_shop_request("ammo_clip:Deagle"), (ShopRequest{ShopRequest::Ammo{"BHMod.Deagle", false, false}}));
    EXPECT_EQ(scripted_shop_request("ammo_clip2:A.B"), (ShopRequest{ShopRequest::Ammo{"A.B", true, false}}));
    // An empty name is not rejected here: the prefix is still added and a request comes back.
    EXPECT_EQ(scripted_shop_request("ammo_fill:"), (ShopRequest{ShopRequest::Ammo{"BHMod.", false, true}}));
    // Command words are matched with their case, so BUY is no command. buy_vest gives no
    // ShopRequest because it travels as a message of its own, BuyVest, which the plugin test
    // counts.
    EXPECT_FALSE(scripted_shop_request("BUY:Shotgun"));
    EXPECT_FALSE(scripted_shop_request("buy_vest"));
}

TEST(BuyMenuScript, PerkListNamesCountNoPerkAsTheFirst)
{
    ShopCatalogue catalogue;
    catalogue.lists = {{"Medic", {}}, {"Support", {}}};
    // NO_PERK picks list 0, perk 1 picks list 1, and 7 lies past the two lists, which must give an
    // empty name and not a read out of range.
    EXPECT_EQ(perk_list_name(catalogue, perks::NO_PERK), "Medic");
    EXPECT_EQ(perk_list_name(catalogue, 1), "Support");
    EXPECT_EQ(perk_list_name(catalogue, 7), "");
}

// The plugin in a small app: while the menu is open no key, button, motion or
// wheel step reaches later systems, and scripted commands go out as messages.
TEST(BuyMenuPlugin, TheOpenMenuTakesTheInputAndScriptedCommandsGoOut)
{
    havenrun::EventCapture events;
    core::App app;
    app.insert_resource(core::ManualClock{});
    app.add_plugins(BuyMenuPlugin{});
    app.insert_resource(BuyMenu{BuyMenuStyle::Classic, true});
    app.insert_resource(waves::WaveGame{});
    trader::Shops shops;
    // Index 0 is a real shop, not "none". Without it the player would count as outside, and the
    // open menu would close in this frame.
    shops.inside = 0;
    app.insert_resource(shops);
    // Both steps are set for frame 0, the frame that the single update below runs.
    app.insert_resource(havenrun::ScriptedInput{{{0, "buy:Shotgun"}, {0, "buy_vest"}}});
    render::gpu::Keyboard keys;
    keys.held = {SDL_SCANCODE_W};
    keys.pressed = {SDL_SCANCODE_W};
    app.insert_resource(keys);
    render::gpu::MouseButtons buttons;
    buttons.pressed = {1};
    buttons.held = {1};
    app.insert_resource(buttons);
    app.insert_resource(render::gpu::MouseMotion{glm::vec2(5.0f, 3.0f)});
    app.insert_resource(render::gpu::MouseWheel{2.0f});
    std::vector<ShopRequest> requests;
    std::size_t vests = 0;
    // This system stands for the later systems: it is added after the plugin and looks at the
    // input as the menu left it. Its expectations count only if it runs, which the requests and
    // vests collected here prove after the update.
    app.add_systems(core::Update, [&](core::MessageReader<ShopRequest> shop, core::MessageReader<player::armour::BuyVest> vest,
                                      core::Res<render::gpu::Keyboard> k, core::Res<render::gpu::MouseButtons> b,
                                      core::Res<render::gpu::MouseMotion> m, core::Res<render::gpu::MouseWheel> w) {
        for (const ShopRequest& request : shop.read())
            requests.push_back(request);
        for ([[maybe_unused]] const auto& v : vest.read())
            ++vests;
        EXPECT_TRUE(k->held.empty() && k->pressed.empty());
        EXPECT_TRUE(b->held.empty() && b->pressed.empty());
        EXPECT_EQ(m->delta, glm::vec2(0.0f));
        EXPECT_EQ(w->steps, 0.0f);
    });
    // One update must do for sending and reading, so the scripted words have to go out before the
    // reading system runs.
    app.update();
    EXPECT_THAT(requests, ElementsAre(ShopRequest{ShopRequest::Buy{"BHMod.Shotgun"}}));
    EXPECT_EQ(vests, 1u);
    // The menu was open throughout and was not closed by the scripted purchases.
    EXPECT_TRUE(app.world().resource<BuyMenu>().open);
}

} // namespace
} // namespace game::buy_menu

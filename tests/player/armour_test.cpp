// Buying armour at the trader: whole vests, partial ones, refusals and the
// medic's discount, through the system the buy menus feed.
#include "player/armour.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/event_log.hpp"

namespace player::armour {
namespace {

using ::testing::ElementsAre;

// Drives the armour purchase system through a minimal app holding just the resources it reads:
// armour, dosh, perk, shops and wave state. A test sets the starting values in the constructor,
// sends `BuyVest` messages with `buy`, and then reads armour, dosh, logged events and played
// sounds back from the world. The events tell refusals and sales apart where the numbers alone
// would look the same.
struct Shop {
    core::App app;

    Shop(float armour, float dosh, game::perks::Veterancy perk = {})
    {
        // The plugin goes in first, because the next line changes the `Armour` resource in place
        // and does not insert one.
        app.add_plugins(ArmourPlugin{});
        app.world().resource_mut<Armour>().points = armour;
        app.insert_resource(game::dosh::Dosh{dosh, 0.0f});
        app.insert_resource(perk);
        game::trader::Shops shops;
        shops.open = true;
        app.insert_resource(shops);
        // A default `WaveGame` is in a phase that allows buying; the last test has to set the wave
        // phase itself.
        app.insert_resource(game::waves::WaveGame{});
    }
    void buy(int times = 1)
    {
        // All requests are written before the single update, so they are handled within one frame.
        for (int i = 0; i < times; ++i)
            app.world().write_message(BuyVest{});
        app.update();
    }
    float armour() { return app.world().resource<Armour>().points; }
    float dosh() { return app.world().resource<game::dosh::Dosh>().total; }
    std::vector<std::string> sounds()
    {
        std::vector<std::string> names;
        for (const audio::PlaySound& sound : app.world().resource<core::Messages<audio::PlaySound>>().since(0))
            names.push_back(sound.sound);
        return names;
    }
};

TEST(BuyVest, PricesAndRefusals)
{
    struct Case {
        const char* name;
        float armour, dosh;
        float want_armour, want_dosh;
        const char* event;
        const char* fields;
        std::vector<std::string> sounds;
    };
    // A point costs 3 dosh, a whole vest 300. From 40 armour the missing 60 points would cost 180,
    // so 100 dosh buys 33 points for 99. Partial sales need some armour to begin with: 299 dosh at
    // 0 armour is refused, while 2 dosh at 50 armour counts as a sale of 0 points.
    const Case cases[] = {
        {"a full vest is refused", 100.0f, 500.0f, 100.0f, 500.0f, "shop_refused", "request=vest reason=armour_full", {}},
        {"the last half point costs 1.5", 99.5f, 10.0f, 100.0f, 8.5f, "shop_vest",
         "bought=full cost=1.50 armour_before=99.50 armour=100.00 dosh_left=8.50", {"BH_InventorySnd.Vest_Pickup"}},
        {"40 armour and 100 dosh buy 33 points for 99", 40.0f, 100.0f, 73.0f, 1.0f, "shop_vest",
         "bought=partial points=33 cost=99 armour_before=40.00 armour=73.00 dosh_left=1.00",
         {"BH_InventorySnd.Vest_Pickup"}},
        {"no armour and too little dosh buys nothing", 0.0f, 299.0f, 0.0f, 299.0f, "shop_refused",
         "request=vest reason=dosh score=299.00 armour=0", {"BH_Trader.TooExpensive"}},
        {"less than a point's price buys no point and plays nothing", 50.0f, 2.0f, 50.0f, 2.0f, "shop_vest",
         "bought=partial points=0 cost=0 armour_before=50.00 armour=50.00 dosh_left=2.00", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Shop shop(c.armour, c.dosh);
        // Capturing starts after the shop is built, so events from the setup stay out of the
        // lists.
        const auto events = havenrun::capture_events();
        shop.buy();
        EXPECT_FLOAT_EQ(shop.armour(), c.want_armour);
        EXPECT_FLOAT_EQ(shop.dosh(), c.want_dosh);
        EXPECT_THAT(events.fields_of(c.event), ElementsAre(c.fields));
        EXPECT_EQ(shop.sounds(), c.sounds);
    }
}

TEST(BuyVest, FieldMedicPaysLessAndSaysSo)
{
    // 200 dosh could not buy a vest from zero at the full 300, so the sale itself proves the
    // discount: 300 * 0.40 = 120, leaving 80.
    Shop shop(0.0f, 200.0f, {0, 5});
    const auto events = havenrun::capture_events();
    shop.buy();
    EXPECT_EQ(shop.armour(), 100.0f);
    EXPECT_NEAR(shop.dosh(), 80.0f, 1e-3f) << "a full vest costs 120";
    ASSERT_EQ(events.count("perk_mod"), 1u);
    EXPECT_THAT(events.fields_of("perk_mod")[0], ::testing::StartsWith("kind=vest_price perk=BHVetFieldMedic:5 scaling=0.40 full_price=1"));
}

TEST(BuyVest, RequestsOfOneFrameFollowEachOther)
{
    Shop shop(0.0f, 350.0f);
    const auto events = havenrun::capture_events();
    // The first request fills the armour and leaves 350 - 300 = 50. The second must see that
    // result: it is refused for full armour, not for lack of dosh.
    shop.buy(2);
    EXPECT_EQ(shop.armour(), 100.0f);
    EXPECT_EQ(shop.dosh(), 50.0f);
    EXPECT_THAT(events.fields_of("shop_refused"), ElementsAre("request=vest reason=armour_full"));
}

TEST(BuyVest, NothingIsSoldDuringAWaveOrWithTheShopsShut)
{
    // Each pass breaks one condition and leaves the other met. With 20 armour and 1000 dosh the
    // sale would otherwise go through.
    for (const bool wave : {true, false}) {
        SCOPED_TRACE(wave ? "during a wave, shop open" : "shops shut");
        Shop shop(20.0f, 1000.0f);
        if (wave)
            shop.app.world().resource_mut<game::waves::WaveGame>().phase = game::waves::WavePhase::Wave;
        else
            shop.app.world().resource_mut<game::trader::Shops>().open = false;
        const auto events = havenrun::capture_events();
        shop.buy();
        EXPECT_EQ(shop.armour(), 20.0f);
        EXPECT_EQ(shop.dosh(), 1000.0f);
        EXPECT_THAT(events.fields_of("shop_refused"), ElementsAre("request=vest reason=not_in_open_shop_time"));
        // This refusal is silent, unlike the one for too little dosh.
        EXPECT_TRUE(shop.sounds().empty());
    }
}

} // namespace
} // namespace player::armour

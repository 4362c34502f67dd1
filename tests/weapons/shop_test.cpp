// Shop requests: buying, selling and ammunition with the shop's money rules,
// the dual pistols, the refusals, and the carried weapons as the menus see them.
#include "inventory_fakes.hpp"

#include "base/event_log.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace weapons::weapon::inventory {
namespace {

using ::testing::ElementsAre;
using game_shop::ShopRequest;
using namespace weapons::weapon::testing;

// Builds a catalogue entry whose pickup class is the weapon path with "Pickup" added, so
// "BHMod.AK" gives "BHMod.AKPickup".
game_shop::ShopItem sale(std::string path, std::int32_t cost, std::int32_t ammo_cost, float weight)
{
    game_shop::ShopItem item;
    // The path is read here before the next statement moves it away; swapped, the pickup class
    // would be built from a moved-from string.
    item.pickup_class = path + "Pickup";
    item.class_path = std::move(path);
    item.cost = cost;
    item.ammo_cost = ammo_cost;
    item.weight = weight;
    return item;
}

// Holds what a shop request works on: carried weapons, money, catalogue and the giver that hands
// out new weapons. The defaults are an open shop and 100 dosh; tests change the members directly
// before calling request().
struct Shop {
    Weapons weapons;
    game::dosh::Dosh dosh{100.0f, 0.0f};
    game_shop::ShopCatalogue catalogue;
    FakeGiver giver;
    GiveWeapon give;
    bool open = true;

    Shop()
    {
        // What is left out matters as much as what is listed. BHMod.Single, BHMod.Free and
        // BHMod.Loose have no entry, so they have no catalogue price. Heavy weighs 16, more than
        // the limit of 15 by itself, and Feather weighs nothing.
        catalogue.items = {sale("BHMod.AK", 1000, 20, 6.0f), sale("BHMod.DualDeagle", 1000, 30, 4.0f),
                           sale("BHMod.Dualies", 150, 10, 2.0f), sale("BHMod.DualMK23Pistol", 1000, 20, 4.0f),
                           sale("BHMod.Heavy", 10, 1, 16.0f), sale("BHMod.Feather", 10, 1, 0.0f)};
        // The templates are the weapons handed out for a path: the pairs when bought, the singles
        // when a pair is sold. The fifth number of rounds() is the initial amount, 48 for this
        // pair, which the purchase test relies on.
        giver.templates["BHMod.DualDeagle"] = carried_weapon("BHMod.DualDeagle", 4.0f, 7, rounds(16, 80, 16, 160, 48));
        giver.templates["BHMod.Dualies"] = carried_weapon("BHMod.Dualies", 2.0f, 5, rounds(30, 90, 30, 240, 120));
        giver.templates["BHMod.Single"] = carried_weapon("BHMod.Single", 0.0f, 4, rounds(15, 60, 15, 120));
        giver.templates["BHMod.MK23Pistol"] = carried_weapon("BHMod.MK23Pistol", 2.0f, 4, rounds(12, 60, 12, 120));
        giver.templates["BHMod.Feather"] = carried_weapon("BHMod.Feather", 0.0f, 1);
        give = giver.giver();
    }
    // The ShopWorld is put together anew for each request, so a change a test makes to `open`
    // between two requests takes effect. Money spent or earned shows in `dosh` afterwards.
    bool request(ShopRequest request)
    {
        ShopWorld world{dosh, catalogue, open, give};
        return shop_request(weapons, request, world);
    }
};

// The two flags are `secondary` and `fill`, in that order, so this asks to fill the first
// ammunition pool.
ShopRequest fill(std::string path) { return {ShopRequest::Ammo{std::move(path), false, true}}; }
ShopRequest buy(std::string path) { return {ShopRequest::Buy{std::move(path)}}; }
ShopRequest sell(std::string path) { return {ShopRequest::Sell{std::move(path)}}; }

// The weapon holds 30 of 120 rounds, so 90 are missing. At 20 per clip of 30 that is three clips,
// or 60 dosh. With 30 dosh, half the price, 45 rounds are bought, which is a clip and a half: a
// purchase need not end on a whole clip.
TEST(ShopAmmo, AFillIsPaidByTheClipAndAPartialOneByWhatTheMoneyBuys)
{
    struct Case {
        const char* name;
        float dosh;
        std::string event;
        float dosh_after;
    };
    const Case cases[] = {
        {"enough money", 100.0f,
         "weapon=BHMod.AK secondary=false fill=true added=90 paid=60.0 clip_price=20 clip_rounds=30 total=120 "
         "max=120 dosh=40",
         40.0f},
        {"half the price buys half the rounds", 30.0f,
         "weapon=BHMod.AK secondary=false fill=true added=45 paid=30.0 clip_price=20 clip_rounds=30 total=75 "
         "max=120 dosh=0",
         0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto events = havenrun::capture_events();
        Shop shop;
        shop.weapons = idle_weapons({carried_weapon("BHMod.AK", 6.0f, 3, rounds(30, 0, 30, 120))});
        shop.dosh.total = c.dosh;
        EXPECT_TRUE(shop.request(fill("BHMod.AK")));
        EXPECT_THAT(events.fields_of("shop_ammo"), ElementsAre(c.event));
        EXPECT_FLOAT_EQ(shop.dosh.total, c.dosh_after);
    }
}

// Checks one refusal per case, and also which reason wins when several apply. A refused request
// returns false, logs exactly one line and leaves the money as it was.
TEST(ShopRefusals, EachRequestKindAndReason)
{
    struct Case {
        const char* name;
        bool open;
        float dosh;
        ShopRequest request;
        std::string reason;
        std::optional<std::string> sound = std::nullopt;
    };
    // Closed shop comes before "not_for_sale" and "not_owned", and "owned" comes before the price,
    // since the AK costs 1000 against 100 dosh. The heavy item costs 10 and so fails on weight
    // alone, while the DualDeagle would bring the load to 10 of 15 and so fails on price alone.
    const Case cases[] = {
        {"buying while closed, even what is not sold", false, 100.0f, buy("BHMod.Nothing"), "not_in_open_shop_time"},
        {"not for sale", true, 100.0f, buy("BHMod.Nothing"), "not_for_sale"},
        {"already carried", true, 100.0f, buy("BHMod.AK"), "owned"},
        {"too heavy", true, 100.0f, buy("BHMod.Heavy"), "too_heavy weight=6 item_weight=16", "BH_Trader.TooHeavy"},
        {"too dear", true, 100.0f, buy("BHMod.DualDeagle"), "dosh score=100 price=1000", "BH_Trader.TooExpensive"},
        {"selling what is not carried while open", true, 100.0f, sell("BHMod.Nothing"), "not_owned"},
        {"selling what is not carried while closed", false, 100.0f, sell("BHMod.Nothing"), "not_in_open_shop_time"},
        {"selling while closed", false, 100.0f, sell("BHMod.AK"), "not_in_open_shop_time"},
        {"filling while closed", false, 100.0f, fill("BHMod.AK"), "not_in_open_shop_time"},
        {"no price", true, 100.0f, fill("BHMod.Free"), "no_price"},
        {"a full weapon, before any price", true, 0.0f, fill("BHMod.Full"), "full"},
        {"no money at all", true, 0.0f, fill("BHMod.AK"), "dosh"},
        {"no second pool", true, 100.0f, ShopRequest{ShopRequest::Ammo{"BHMod.AK", true, false}}, "no_second_ammo"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto events = havenrun::capture_events();
        Shop shop;
        // This entry gives the full weapon an ammunition price, and its case has no money, so
        // "full" must be found before the money is looked at. BHMod.Free has room for rounds but
        // no entry, which leads to "no_price".
        shop.catalogue.items.push_back(sale("BHMod.Full", 10, 10, 1.0f));
        shop.weapons = idle_weapons({carried_weapon("BHMod.AK", 6.0f, 3, rounds(30, 0, 30, 120)),
                                     carried_weapon("BHMod.Free", 0.0f, 1, rounds(1, 0, 1, 10)),
                                     carried_weapon("BHMod.Full", 0.0f, 1, rounds(10, 0, 10, 10))});
        shop.open = c.open;
        shop.dosh.total = c.dosh;
        EXPECT_FALSE(shop.request(c.request));
        ASSERT_EQ(events.fields_of("shop_refused").size(), 1u);
        EXPECT_THAT(events.fields_of("shop_refused")[0], ::testing::EndsWith("reason=" + c.reason));
        EXPECT_FLOAT_EQ(shop.dosh.total, c.dosh);
        // A case without a sound expects silence, not just an unchecked sound. Being too poor for
        // a weapon is heard, while being too poor for ammunition is not.
        ASSERT_EQ(shop.weapons.sounds.size(), c.sound ? 1u : 0u);
        if (c.sound) {
            EXPECT_EQ(shop.weapons.sounds[0].sound, *c.sound);
        }
    }
}

// Covers three purchases: a pair that is halved because its single is carried, a pair that
// replaces its single at full price, and a weightless item bought while overloaded.
TEST(ShopBuy, ADualWithItsSingleCarriedCostsAndWeighsHalfAndTakesTheRounds)
{
    auto events = havenrun::capture_events();
    Shop shop;
    shop.dosh.total = 600.0f;
    // The trailing 1 is the index of the weapon in hand, here the Deagle that the purchase takes
    // away.
    shop.weapons = idle_weapons({carried_weapon("BHMod.Knife", 0.0f, 1),
                                 carried_weapon("BHMod.Deagle", 2.0f, 6, rounds(5, 20, 8, 80))},
                                1);
    EXPECT_TRUE(shop.request(buy("BHMod.DualDeagle")));
    EXPECT_THAT(events.fields_of("shop_buy"),
                ElementsAre("weapon=BHMod.DualDeagle price=500 half=true weight=4 dosh=100 replaced_single=true"));
    // The replaced single keeps its slot and is only marked removed, so indexes held elsewhere do
    // not shift. The pair is appended after Knife and Deagle, at index 2.
    const WeaponDef& pair = shop.weapons.weapons[2];
    // Magazine: 5 rounds plus the single's capacity of 8 make 13, under the pair's 16.
    EXPECT_EQ(pair.ammo->mag, 13u) << "the single's magazine and capacity, within the pair's";
    // Spare: 5 + 20 from the single and 48 initial rounds make 73, less the 13 in the magazine.
    EXPECT_EQ(pair.ammo->spare, 60u) << "the single's rounds and the pair's initial amount, less the magazine";
    // Three quarters of the 500 paid, not of the catalogue's 1000.
    EXPECT_EQ(pair.sell_value, 375.0f);
    EXPECT_TRUE(shop.weapons.weapons[1].removed);
    EXPECT_EQ(shop.weapons.current, 2u) << "the single in hand is gone, so the pair comes up at once";

    Shop plain;
    plain.dosh.total = 200.0f;
    plain.weapons = idle_weapons({carried_weapon("BHMod.Single", 0.0f, 4, rounds(15, 30, 15, 120))});
    // This pair replaces its single without a discount: the full 150 is paid out of 200.
    EXPECT_TRUE(plain.request(buy("BHMod.Dualies")));
    EXPECT_EQ(events.fields_of("shop_buy").back(),
              "weapon=BHMod.Dualies price=150 half=false weight=2 dosh=50 replaced_single=true");

    Shop feather;
    feather.dosh.total = 10.0f;
    // The load of 20 is already over the limit of 15, so a check on the total alone would refuse
    // the weightless item.
    feather.weapons = idle_weapons({carried_weapon("BHMod.Load", 20.0f)});
    EXPECT_TRUE(feather.request(buy("BHMod.Feather"))) << "weight 0 is never too heavy; the price equals the money";
    EXPECT_FLOAT_EQ(feather.dosh.total, 0.0f);
}

// Sells two pairs and a loose weapon in a row on the same shop, so the money in the logged lines
// adds up from one sale to the next.
TEST(ShopSell, PairsGiveTheirSingleBack)
{
    auto events = havenrun::capture_events();
    Shop shop;
    shop.dosh.total = 0.0f;
    WeaponDef mk23 = carried_weapon("BHMod.DualMK23Pistol", 4.0f, 6, rounds(24, 0, 24, 240));
    // A sell value set on the weapon takes precedence over the catalogue's price. The 600 is
    // split: 300 is paid out and 300 stays as the value of the single given back.
    mk23.sell_value = 600.0f;
    shop.weapons = idle_weapons({carried_weapon("BHMod.Knife", 0.0f, 1), mk23,
                                 carried_weapon("BHMod.Dualies", 2.0f, 5, rounds(30, 0, 30, 240)),
                                 carried_weapon("BHMod.Loose", 1.0f, 2)},
                                1);
    EXPECT_TRUE(shop.request(sell("BHMod.DualMK23Pistol")));
    // The single is appended, so its index has to be worked out after the sale.
    const std::size_t single = shop.weapons.weapons.size() - 1;
    EXPECT_EQ(shop.weapons.weapons[single].class_path, "BHMod.MK23Pistol");
    EXPECT_EQ(shop.weapons.weapons[single].sell_value, 300.0f);
    EXPECT_EQ(shop.weapons.current, single) << "the single given back comes up";
    EXPECT_TRUE(shop.request(sell("BHMod.Dualies")));
    EXPECT_EQ(shop.weapons.weapons.back().class_path, "BHMod.Single");
    // Without a sell value on the pair, the single gets none either. The pair is paid from the
    // catalogue: 150 * 0.75 = 112.5, which is logged as 112 and brings the money from 300 to 412.
    EXPECT_EQ(shop.weapons.weapons.back().sell_value, std::nullopt);
    EXPECT_TRUE(shop.request(sell("BHMod.Loose"))) << "no catalogue item and no sell value";
    EXPECT_THAT(events.fields_of("shop_sell"),
                ElementsAre("weapon=BHMod.DualMK23Pistol price=300 dosh=300 single_back=true",
                            "weapon=BHMod.Dualies price=112 dosh=412 single_back=true",
                            "weapon=BHMod.Loose price=0 dosh=412 single_back=false"));
}

// The removed weapon is left out of both the rows and the weight, so the total is 6 and not 9, and
// two of three weapons are listed.
TEST(ShopInventoryRows, CarriedWeaponsAsTheMenusSeeThem)
{
    Shop shop;
    WeaponDef sold = carried_weapon("BHMod.Gone", 3.0f);
    sold.removed = true;
    WeaponDef knife = carried_weapon("BHMod.Knife", 0.0f);
    knife.never_throw = true;
    shop.weapons = idle_weapons({knife, sold, carried_weapon("BHMod.AK", 6.0f, 3, rounds(30, 10, 30, 120))});
    const game_shop::ShopInventory shown = shop_inventory(shop.weapons, shop.catalogue);
    EXPECT_FLOAT_EQ(shown.weight, 6.0f);
    EXPECT_FLOAT_EQ(shown.max_weight, 15.0f);
    ASSERT_EQ(shown.rows.size(), 2u);
    // Row 0 is the knife, which never_throw makes unsellable.
    EXPECT_FALSE(shown.rows[0].sellable);
    EXPECT_EQ(shown.rows[1].class_path, "BHMod.AK");
    // The total is magazine plus spare, 30 + 10. The sell value below is three quarters of the
    // catalogue's 1000.
    EXPECT_EQ(shown.rows[1].ammo_total, 40);
    EXPECT_EQ(shown.rows[1].clip_size, 30u);
    EXPECT_EQ(shown.rows[1].sell_value, 750);
}

// The factor depends on the pickup class together with the two numbers. With 6 the pipe bomb and
// the M79 get different factors; the crossbow is cheaper with 2 and keeps its full price, factor
// 1, with 3.
TEST(ShopPrices, PerkFactors)
{
    EXPECT_FLOAT_EQ(ammo_price_factor(6, 5, "BHMod.PipeBombPickup"), 0.3f);
    EXPECT_FLOAT_EQ(ammo_price_factor(6, 5, "BHMod.M79Pickup"), 0.75f);
    EXPECT_FLOAT_EQ(ammo_price_factor(2, 5, "BHMod.CrossbowPickup"), 0.65f);
    EXPECT_FLOAT_EQ(ammo_price_factor(3, 5, "BHMod.CrossbowPickup"), 1.0f);
}

} // namespace
} // namespace weapons::weapon::inventory

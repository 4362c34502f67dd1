// The shop's price rules and the shop list built from them: perk price
// factors, the dual pistols, which items show and in which state, ammunition
// prices and the refill-everything plan.
#include "game/buy_menu/prices.hpp"
#include "game/numenu/numenu.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <limits>

namespace game::buy_menu {
namespace {

// The pickup path matters because perk discounts are looked up by the pickup's name. Pass `pickup`
// where it does not follow from the weapon's name, as with PipeBombExplosive and its
// PipeBombPickup. Each item starts with an ammunition cost of 10.
ShopItem item(std::string name, std::int32_t cost, float weight, std::string pickup = {})
{
    ShopItem it;
    it.class_path = "BHMod." + name;
    it.pickup_class = pickup.empty() ? "BHMod." + name + "Pickup" : pickup;
    it.name = name;
    it.cost = cost;
    it.weight = weight;
    it.ammo_cost = 10;
    return it;
}

// A row matches a catalogue item through the class path "BHMod.<name>", so `name` must equal the
// one given to item(). With the default `max` of 0 the weapon counts as having no ammunition.
ShopRow carried(std::string name, std::int32_t rounds = 0, std::uint32_t max = 0, std::uint32_t magazine = 0)
{
    ShopRow row;
    row.class_path = "BHMod." + name;
    row.name = name;
    row.has_ammo = max > 0;
    row.ammo_total = rounds;
    row.ammo_max = max;
    row.clip_size = magazine;
    return row;
}

// Eight groups named as the trader's lists, with the given items in each.
ShopCatalogue catalogue_of(std::vector<ShopItem> items, std::vector<std::vector<std::size_t>> groups)
{
    // The position is the perk number: 0 is Medic, 1 Support, 6 Demolitions. Neutral at 7 belongs
    // to no perk. Reordering the names would break the tests that pass perk numbers.
    static const char* NAMES[] = {"Medic", "Support", "Sharpshooter", "Commando", "Berserker", "Firebug", "Demolitions",
                                  "Neutral"};
    ShopCatalogue catalogue;
    catalogue.items = std::move(items);
    // Callers may give fewer than eight groups, and the rest become empty lists.
    for (std::size_t g = 0; g < 8; ++g)
        catalogue.lists.push_back({NAMES[g], g < groups.size() ? groups[g] : std::vector<std::size_t>{}});
    return catalogue;
}

TEST(ShopPriceRules, PerkScalingIsAMultiplyThenAnAdd)
{
    struct Case {
        const char* what;
        std::uint8_t perk, level;
        const char* name;
        float scaling;
    };
    // The usual factor is level x -0.1 + 0.9, so even level 0 pays only nine tenths, and level 3
    // pays 0.6. Pipe bombs use level x -0.04 + 0.5, which is 0.3 at level 5. At level 10 the usual
    // factor falls to -0.1.
    const Case cases[] = {
        {"no perk", perks::NO_PERK, 6, "vest", 1.0f},
        {"a perk past the table", 7, 6, "vest", 1.0f},
        {"medic armour, level 0", 0, 0, "vest", 0.9f},
        {"medic armour, level 6", 0, 6, "vest", 0.29999995f},
        {"support shotgun by its pickup", 1, 3, "BHMod.ShotgunPickup", 3 * -0.1f + 0.9f},
        {"the key is the text after the last dot, any case", 1, 3, "a.b.SHOTGUNPICKUP", 3 * -0.1f + 0.9f},
        {"another perk's item", 1, 3, "BHMod.M79Pickup", 1.0f},
        {"demolitions pipe bombs", 6, 5, "BHMod.PipeBombPickup", 0.30000001f},
        {"other demolitions items", 6, 5, "BHMod.M79Pickup", 0.39999998f},
        {"the level is not clamped", 0, 10, "vest", 10 * -0.1f + 0.9f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The comparison is exact, so the expected values are written as the same float arithmetic
        // or as its rounded result, such as 0.29999995 for 0.3.
        EXPECT_EQ(price_scaling(c.perk, c.level, c.name), c.scaling);
    }
}

TEST(ShopPriceRules, TheLowestPriceIsTheBestPerksAtTheTopLevel)
{
    struct Case {
        const char* what;
        ShopItem item;
        float price;
    };
    // In round numbers: the shotgun costs 500 x 0.3 = 150, the pipe bomb 1500 x 0.26 = 390, and
    // the dual pistol 1000 x 0.3 / 2 = 150. The Dualies get neither the halving nor a perk factor.
    const Case cases[] = {
        {"no perk's item: the full price", item("ZEDGun", 1500, 5.0f), 1500.0f},
        {"a perk's item: three tenths at level six", item("Shotgun", 500, 8.0f), 500.0f * (6 * -0.1f + 0.9f)},
        {"the pipe bomb: the demolitions perk's own factor", item("PipeBombExplosive", 1500, 1.0f, "BHMod.PipeBombPickup"),
         1500.0f * (6 * -0.04f + 0.5f)},
        {"a dual pistol at half price too", item("DualDeagle", 1000, 4.0f), 1000.0f * (6 * -0.1f + 0.9f) / 2.0f},
        {"the dual nine millimetres are never half price", item("Dualies", 150, 4.0f), 150.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_FLOAT_EQ(lowest_price(c.item), c.price);
    }
}

TEST(ShopPriceRules, TheMedicsFullArmourPriceByLevel)
{
    // The full price is 300 and the scaled price is cut to a whole number. Level 1 gives 239 and
    // not 240 because 300 times the float factor lands just below 240, and level 6 gives 89 in the
    // same way. Rounding instead would change these prices.
    const std::int32_t prices[] = {270, 239, 210, 179, 149, 119, 89};
    for (std::uint8_t level = 0; level < 7; ++level) {
        SCOPED_TRACE(level);
        EXPECT_EQ(numenu::armour_price({0, level}, 0.0f).vest_price, prices[level]);
        EXPECT_EQ(numenu::armour_price({1, level}, 0.0f).vest_price, 300);
    }
    EXPECT_EQ(numenu::armour_price({perks::NO_PERK, 0}, 0.0f).vest_price, 300);
}

TEST(ShopPriceRules, WholeTruncatesSaturatesAndZeroesNaN)
{
    // Cutting goes toward zero, so -2.7 becomes -2, not -3. NaN and values outside the 32-bit
    // range need their own handling, since converting them directly to an integer is undefined in
    // C++.
    EXPECT_EQ(whole(99.6f), 99);
    EXPECT_EQ(whole(-2.7f), -2);
    EXPECT_EQ(whole(std::numeric_limits<float>::quiet_NaN()), 0);
    EXPECT_EQ(whole(1e20f), std::numeric_limits<std::int32_t>::max());
    EXPECT_EQ(whole(-1e20f), std::numeric_limits<std::int32_t>::min());
}

TEST(ShopList, DualPistolsBothWays)
{
    // All four pistols are in list 2, the sharpshooter's, and the views use perk 2 at level 0,
    // whose factor is 0.9.
    const ShopCatalogue catalogue =
        catalogue_of({item("Deagle", 500, 2.0f), item("DualDeagle", 1000, 4.0f), item("Single", 100, 1.0f),
                      item("Dualies", 200, 2.0f)},
                     {{}, {}, {0, 1, 2, 3}});
    ShopInventory single;
    single.max_weight = 15.0f;
    single.rows = {carried("Deagle"), carried("Single")};
    const ShopView with_single = shop_view(catalogue, single, {2, 0}, 5000.0f);
    ASSERT_EQ(with_single.rows.size(), 4u);
    // The carried Deagle stays listed as owned, and its pair is offered at half the price and half
    // the weight, 2.0 instead of 4.0.
    EXPECT_EQ(with_single.rows[0].state, RowState::owned);
    EXPECT_EQ(with_single.rows[1].price, 450); // 1000 x 0.9 / 2
    EXPECT_EQ(with_single.rows[1].weight, 2.0f);
    // The plain pistols' pair hides but never halves.
    EXPECT_EQ(with_single.rows[3].price, 200);

    // Carrying a pair hides the single pistol, so four items shrink to two rows, both owned.
    ShopInventory dual;
    dual.max_weight = 15.0f;
    dual.rows = {carried("DualDeagle"), carried("Dualies")};
    const ShopView with_dual = shop_view(catalogue, dual, {2, 0}, 5000.0f);
    ASSERT_EQ(with_dual.rows.size(), 2u);
    // A view row holds an index into catalogue.items, which need not equal the row's own position.
    EXPECT_EQ(catalogue.items[with_dual.rows[0].item].class_path, "BHMod.DualDeagle");
    EXPECT_EQ(with_dual.rows[0].state, RowState::owned);
    EXPECT_TRUE(hidden_by_dual(dual, "bhmod.deagle"));
    // Item 0 has no offer because its pair is carried, and item 1 because it is already owned. The
    // last check shows that an offer uses the same halved price as the view.
    EXPECT_FALSE(shop_offer(0, catalogue, dual, {2, 0}));
    EXPECT_FALSE(shop_offer(1, catalogue, dual, {2, 0}));
    EXPECT_EQ(shop_offer(1, catalogue, single, {2, 0})->price, 450);
}

TEST(ShopList, RowStatesAndTheirPrecedence)
{
    struct Case {
        const char* what;
        std::int32_t cost;
        float weight;
        float carried, limit, money;
        bool owned;
        RowState state;
        std::int32_t price;
    };
    // The order of precedence is owned, too heavy, too expensive, can buy. Both limits are
    // inclusive: 0 + 15 fits a limit of 15, and 100 in money pays a price of 100. Weight 0 passes
    // even when the load, 20, is already above the limit.
    const Case cases[] = {
        {"affordable and light", 100, 2, 0, 15, 100, false, RowState::can_buy, 100},
        {"weight 0 is never too heavy", 100, 0, 20, 15, 100, false, RowState::can_buy, 100},
        {"owned wins over too heavy", 100, 20, 0, 15, 0, true, RowState::owned, 100},
        {"too heavy wins over too expensive", 100, 20, 0, 15, 0, false, RowState::too_heavy, 100},
        {"just fits", 100, 15, 0, 15, 100, false, RowState::can_buy, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ShopCatalogue catalogue = catalogue_of({item("Gun", c.cost, c.weight)}, {{}, {}, {}, {0}});
        ShopInventory owned;
        owned.weight = c.carried;
        owned.max_weight = c.limit;
        if (c.owned)
            owned.rows = {carried("Gun")};
        const ShopView view = shop_view(catalogue, owned, {}, c.money);
        ASSERT_EQ(view.rows.size(), 1u);
        EXPECT_EQ(view.rows[0].state, c.state);
        EXPECT_EQ(view.rows[0].price, c.price);
    }
    // The shown price is whole, the comparison exact: 99.6 is dearer than 99.5.
    ShopInventory roomy;
    // The default limit is not relied on here: a too heavy item would hide the price state under
    // test. The price is 166 x 0.6 = 99.6, shown as 99.
    roomy.max_weight = 15.0f;
    const ShopCatalogue shotgun = catalogue_of({item("Shotgun", 166, 1)}, {{}, {0}});
    const ShopView scaled = shop_view(shotgun, roomy, {1, 3}, 99.5f);
    EXPECT_FLOAT_EQ(scaled.rows[0].exact_price, 166.0f * (3 * -0.1f + 0.9f));
    EXPECT_EQ(scaled.rows[0].price, 99);
    EXPECT_GT(scaled.rows[0].exact_price, 99.5f);
    EXPECT_EQ(scaled.rows[0].state, RowState::too_expensive);
}

TEST(ShopList, GroupsOrderDuplicatesAndHiddenGroups)
{
    ShopItem frag = item("Frag", 40, 1);
    ShopItem welder = item("Welder", 100, 0);
    welder.never_throw = true;
    // The lists overlap on purpose: the Single (2) is in three of them and the Welder (4) in two.
    // The Welder is marked never_throw and must not appear in any view.
    const ShopCatalogue catalogue = catalogue_of(
        {item("MP7M", 750, 3, "BHMod.MP7MPickup"), item("Shotgun", 500, 8), item("Single", 150, 0), frag, welder},
        {{0}, {1, 4}, {2}, {}, {4}, {}, {3, 2}, {2}});
    ShopInventory owned;
    owned.max_weight = 15.0f;
    // No perk: catalogue order, nothing own, no discounts.
    const ShopView plain = shop_view(catalogue, owned, {}, 1000.0f);
    ASSERT_EQ(plain.groups.size(), 4u);
    EXPECT_EQ(plain.groups[0].name, "Medic");
    EXPECT_EQ(plain.groups[1].name, "Support");
    EXPECT_EQ(plain.groups[2].name, "Sharpshooter");
    EXPECT_EQ(plain.groups[3].name, "Demolitions"); // the berserker's only item is never sold: no header
    EXPECT_EQ(plain.rows.size(), 4u);               // the pistol only in the first group that shows it
    for (const ShopViewGroup& g : plain.groups) {
        EXPECT_FALSE(g.own);
        EXPECT_EQ(g.discount, 0.0f);
    }
    // Lines are headers and rows together: 4 groups plus 4 rows.
    EXPECT_EQ(plain.line_count, 8u);
    EXPECT_TRUE(plain.lines[0].header);
    EXPECT_FALSE(plain.lines[1].header);

    // The demolitions perk's group comes first, and the pistol is listed there.
    const ShopView demo = shop_view(catalogue, owned, {6, 2}, 1000.0f);
    // The sharpshooter's group loses its only row to it and shows no header.
    ASSERT_EQ(demo.groups.size(), 3u);
    EXPECT_EQ(demo.groups[0].name, "Demolitions");
    EXPECT_TRUE(demo.groups[0].own);
    EXPECT_EQ(demo.groups[0].perk, std::optional<std::uint8_t>(6));
    // The rows now run Frag, Single, MP7M, Shotgun, so the Support group starts at row 3. Its perk
    // is still 1, its place in the catalogue, although it is third in the view.
    EXPECT_EQ(demo.rows[1].item, 2u);
    EXPECT_EQ(demo.groups[2].name, "Support");
    EXPECT_EQ(demo.groups[2].perk, std::optional<std::uint8_t>(1));
    EXPECT_EQ(demo.groups[2].first_row, 3u);

    // A perk past the list of groups keeps the catalogue order.
    ShopCatalogue two = catalogue;
    two.lists.resize(2);
    EXPECT_EQ(shop_view(two, owned, {6, 2}, 1000.0f).groups[0].name, "Medic");
    // The medic's discount shows on its group.
    EXPECT_FLOAT_EQ(shop_view(catalogue, owned, {0, 3}, 1000.0f).groups[0].discount, 1.0f - (3 * -0.1f + 0.9f));
}

TEST(ShopAmmoPrices, ClipFillHuskGunAndFullWeapons)
{
    ShopItem ak = item("AK47", 1000, 6);
    ak.ammo_cost = 10;
    ShopItem husk = item("HuskGun", 4000, 8);
    husk.ammo_cost = 25;
    husk.buy_clip_size = 10;
    struct Case {
        const char* what;
        const ShopItem* sale;
        std::uint32_t current, maximum, magazine;
        float price_factor, mag_factor;
        AmmoPrices prices;
    };
    // Half empty: 150 rounds are missing, 5 magazines of 30 at 10 each make 50. With the perk's
    // factors a clip costs 10 x 0.5 x 1.5 = 7.5, cut to 7, while the fill stays at 5. The husk gun
    // divides 60 by its clip size of 10, not by its magazine of 1: 6 x 25 = 150. A count above the
    // maximum needs care because the counts are unsigned and 300 - 310 would wrap.
    const Case cases[] = {
        {"half empty", &ak, 150, 300, 30, 1.0f, 1.0f, {10, 50}},
        {"full", &ak, 300, 300, 30, 1.0f, 1.0f, {10, 0}},
        {"more than the maximum counts as full", &ak, 310, 300, 30, 1.0f, 1.0f, {10, 0}},
        {"a magazine of 0 counts as 1", &ak, 0, 3, 0, 1.0f, 1.0f, {10, 30}},
        {"the perk's factors", &ak, 0, 30, 30, 0.5f, 1.5f, {7, 5}},
        {"the husk gun by its clip size", &husk, 0, 60, 1, 1.0f, 1.0f, {25, 150}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const AmmoPrices got = ammo_prices(*c.sale, c.current, c.maximum, c.magazine, c.price_factor, c.mag_factor);
        EXPECT_EQ(got.clip, c.prices.clip);
        EXPECT_EQ(got.fill, c.prices.fill);
    }
}

TEST(ShopFillAll, EveryNotFullWeaponWithAPriceAndASaturatedTotal)
{
    // Only the AK47 is in a list, yet the Dear is refilled below: the plan looks prices up among
    // all the items, not in the lists.
    ShopCatalogue catalogue = catalogue_of({item("AK47", 1000, 6), item("Knife", 100, 0), item("Dear", 1, 1)}, {{0}});
    catalogue.items[2].ammo_cost = std::numeric_limits<std::int32_t>::max();
    ShopInventory owned;
    // The main ammunition is full, so the request comes from the second kind alone: 4 missing
    // rounds at 10 each make the total of 40.
    ShopRow second = carried("AK47", 300, 300, 30);
    second.has_second_ammo = true;
    second.second_count = 2;
    second.second_max = 6;
    // The Knife has no ammunition and the Stranger no catalogue entry to take a price from, so
    // neither adds a request.
    owned.rows = {carried("Knife"), second, carried("Stranger", 0, 30, 30)};
    const FillAllPlan plan = fill_all_plan(catalogue, owned);
    ASSERT_EQ(plan.requests.size(), 1u);
    EXPECT_EQ(plan.requests[0], (ShopRequest{ShopRequest::Ammo{"BHMod.AK47", true, true}}));
    EXPECT_EQ(plan.total, 40);

    // Two dear refills: the total stops at the 32-bit limit instead of wrapping negative.
    owned.rows = {carried("Dear", 0, 1000, 1), carried("Dear", 0, 1000, 1)};
    const FillAllPlan dear = fill_all_plan(catalogue, owned);
    EXPECT_EQ(dear.requests.size(), 2u);
    EXPECT_EQ(dear.total, std::numeric_limits<std::int32_t>::max());
    // The same full AK47 without second ammunition leaves nothing to buy.
    owned.rows = {carried("AK47", 300, 300, 30)};
    EXPECT_TRUE(fill_all_plan(catalogue, owned).requests.empty());
}

} // namespace
} // namespace game::buy_menu

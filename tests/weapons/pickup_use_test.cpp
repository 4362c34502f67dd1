// Pickup use: which pickups the player may take, and what taking them changes.
#include "inventory_fakes.hpp"

#include "weapons/weapon/pickup.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace weapons::weapon::pickup {
namespace {

using ::testing::StartsWith;
using game::pickups::PickupUse;
using namespace weapons::weapon::testing;
namespace item = game::pickups::item;

// All the state one player brings to a pickup. It outlives each use(), so the HUD hold, the
// messages and the weapons carry over from one call to the next within a test.
struct World {
    Weapons weapons;
    player::armour::Armour armour;
    game::dosh::Dosh dosh{100.0f, 0.0f};
    FakeGiver giver;
    inventory::GiveWeapon give;
    HudHold hold;
    std::vector<game::hud::LocalMessage> messages;

    World()
    {
        // Weapons handed out new are copied from these templates. BHMod.Single has none, because
        // where a single is taken in these tests the player ends up with the pair.
        giver.templates["BHMod.Dualies"] = carried_weapon("BHMod.Dualies", 2.0f, 5, rounds(30, 90, 30, 240, 120));
        giver.templates["BHMod.Deagle"] = carried_weapon("BHMod.Deagle", 2.0f, 6, rounds(8, 40, 8, 80));
        give = giver.giver();
    }
    // With apply false the call only asks: the answer says what would happen and the state stays
    // put. The player is alive here, so the test for a dead one builds its own PickupWorld.
    game::pickups::PickupUsed use(game::pickups::PickupItem gives, bool apply = true, float now = 1.0f,
                                  std::uint8_t difficulty = 1)
    {
        PickupWorld world{&weapons, armour, dosh, nullptr, give, hold, messages, now, false, difficulty};
        return use_pickup(PickupUse{"BHMod.SomePickup", std::move(gives), 42, apply}, world);
    }
};

item::Weapon level_pickup(std::string path, float weight = 0.0f)
{
    return item::Weapon{std::move(path), std::nullopt, weight};
}

TEST(PickupUse, WeaponsWithinTheCarryLimitAndTheDualMerges)
{
    struct Case {
        const char* name;
        float other_weight;
        std::string gives;
        bool accepted;
        std::string text;
    };
    // The limit is 15. At a load of 11 the pair is taken and brings the weight to 13. At 12 it is
    // refused, though its weight of 2 would make only 14, so the room asked for a pair is more
    // than that. The Deagle fails plainly, as 12 + 4 = 16.
    const Case cases[] = {
        {"a second single makes the pair", 11.0f, "BHMod.Single", true,
         "weapon=BHMod.Dualies replaced_single=true ammo=25+125 sell_value=None weight=13 switched=true"},
        {"no room for the pair", 12.0f, "BHMod.Single", false,
         "too_heavy_for_duals weapon=BHMod.Single weight=0 carried=12 max=15"},
        {"a heavy weapon over the limit", 12.0f, "BHMod.Deagle", false,
         "too_heavy weapon=BHMod.Deagle weight=4 carried=12 max=15"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        World world;
        world.weapons = idle_weapons({carried_weapon("BHMod.Single", 0.0f, 4, rounds(10, 20, 15, 120)),
                                      carried_weapon("BHMod.Load", c.other_weight)});
        const auto answer = world.use(level_pickup(c.gives, c.gives == "BHMod.Deagle" ? 4.0f : 0.0f));
        EXPECT_EQ(answer.accepted, c.accepted);
        EXPECT_EQ(answer.detail, c.text);
        EXPECT_EQ(answer.id, 42u);
        EXPECT_EQ(answer.message, std::nullopt);
        // A merge marks the old single as removed and leaves it in the list, so index 0 is still
        // the single in each case.
        EXPECT_EQ(world.weapons.weapons[0].removed, c.accepted);
        if (!c.accepted) {
            EXPECT_EQ(world.messages.at(0).switch_number, 2) << "You can not carry this weapon";
        }
    }
}

TEST(PickupUse, OwnedWeaponsAndOneHudLinePerHalfSecond)
{
    World world;
    world.weapons = idle_weapons({carried_weapon("BHMod.Dualies", 2.0f, 5, rounds(30, 90, 30, 240))});
    // The hold runs from the last line shown. The line at 1.0 blocks the one at 1.2, and 1.6 is
    // 0.6 later, so it shows. If the blocked refusal had renewed the hold, 1.6 would be only 0.4
    // after it and one message would be left.
    for (const float now : {1.0f, 1.2f, 1.6f}) {
        const auto answer = world.use(level_pickup("BHMod.Single"), true, now);
        EXPECT_FALSE(answer.accepted);
        EXPECT_THAT(answer.detail, StartsWith("owned weapon=BHMod.Single "));
    }
    ASSERT_EQ(world.messages.size(), 2u) << "the second refusal came within half a second";
    EXPECT_EQ(world.messages[0].switch_number, 1) << "You already have this weapon";

    const auto deagle = world.use(level_pickup("BHMod.Deagle"), false);
    EXPECT_TRUE(deagle.accepted);
    EXPECT_EQ(deagle.detail, "would_give=BHMod.Deagle merge=None");
    EXPECT_EQ(world.weapons.weapons.size(), 1u) << "asking changes nothing";
    World single;
    // A lone single does not count as owned when another is found, since the two merge. Only the
    // pair blocks a further single.
    single.weapons = idle_weapons({carried_weapon("BHMod.Single", 0.0f, 4, rounds(10, 20, 15, 120))});
    EXPECT_EQ(single.use(level_pickup("BHMod.Single"), false).detail,
              "would_give=BHMod.Dualies merge=Some(\"BHMod.Single\")");
}

TEST(PickupUse, AThrownPairKeepsItsRoundsAndSellValue)
{
    World world;
    world.weapons = idle_weapons({carried_weapon("BHMod.Knife", 0.0f, 9)});
    // The drop carries 8 rounds loaded out of 20 in all, hence 8+12. These replace the template's
    // counts, and the sell value of 125 comes along, so throwing a pair and taking it back gains
    // nothing.
    const item::Weapon thrown{"BHMod.Dualies", game::pickups::WeaponDrop{125.0f, std::nullopt, 8, 20, true}, 2.0f};
    const auto answer = world.use(thrown);
    EXPECT_TRUE(answer.accepted);
    EXPECT_EQ(answer.detail, "weapon=BHMod.Dualies replaced_single=false ammo=8+12 sell_value=Some(125.0) weight=2 "
                             "switched=false");
}

TEST(PickupUse, ArmourAndMoney)
{
    World world;
    world.armour.points = 95.0f;
    // 95 + 50 is capped at 100, and the rest is lost. Only when the armour is already full is the
    // pickup refused.
    EXPECT_EQ(world.use(item::Armour{50.0f}).detail, "armour=95->100");
    EXPECT_FLOAT_EQ(world.armour.points, 100.0f);
    const auto full = world.use(item::Armour{50.0f});
    EXPECT_FALSE(full.accepted);
    EXPECT_EQ(full.detail, "armour_full armour=100");

    const auto cash = world.use(item::Cash{50});
    EXPECT_EQ(cash.detail, "dosh=100->150");
    EXPECT_EQ(cash.message, "Found (50) Pounds.");
    EXPECT_EQ(world.use(item::Cash{7}, false).detail, "would_add=7");
    // Still 150: the question about 7 more added nothing.
    EXPECT_FLOAT_EQ(world.dosh.total, 150.0f);
}

TEST(PickupUse, AmmunitionBoxesFillEveryWeaponWithRoom)
{
    WeaponDef boomstick = carried_weapon("BHMod.BoomStick", 8.0f, 3, rounds(0, 0, 2, 24));
    boomstick.boomstick_reload = 2.5f;
    boomstick.ammo_pickup[0] = 10;
    // 10 + 50 already equals the maximum of 60, so this weapon has no room and the box counts one
    // weapon to fill.
    WeaponDef full = carried_weapon("BHMod.Full", 1.0f, 1, rounds(10, 50, 10, 60));
    full.ammo_pickup[0] = 10;
    World world;
    world.weapons = idle_weapons({boomstick, full});
    EXPECT_EQ(world.use(item::Ammo{}, false).detail, "would_fill=1");
    EXPECT_EQ(world.use(item::Ammo{}).detail, "perk=none ammo=[BoomStick:+10:total=10]");
    EXPECT_EQ(world.weapons.weapons[0].ammo->mag, 2u) << "two shells go straight into the barrels";
    EXPECT_EQ(world.weapons.weapons[0].ammo->spare, 8u);

    World topped;
    topped.weapons = idle_weapons({full});
    // When no weapon has room, the box is refused as a whole.
    EXPECT_EQ(topped.use(item::Ammo{}).detail, "ammo_full");
}

TEST(PickupUse, SingleRoundFillsAreAChanceByDifficulty)
{
    for (const std::uint8_t difficulty : {std::uint8_t(0), std::uint8_t(4)}) {
        SCOPED_TRACE(static_cast<int>(difficulty));
        // The maximum of 1000 is far above 70 boxes, so a full weapon can never be the reason a
        // round is missing. The magazine stays empty, and everything won is counted in the spare.
        WeaponDef launcher = carried_weapon("BHMod.Launcher", 5.0f, 3, rounds(0, 0, 1, 1000));
        launcher.ammo_pickup[0] = 1;
        World world;
        world.weapons = idle_weapons({launcher});
        // A default Weapons starts with the same generator state as the player's. Both must draw
        // once per box, won or not, or the two sequences would drift apart and the counts would
        // differ.
        Weapons replay;
        std::uint32_t expected = 0;
        for (int box = 0; box < 70; ++box) {
            world.use(item::Ammo{}, true, 1.0f, difficulty);
            expected += draw_fraction(replay) <= 1.0f / inventory::difficulty_value(difficulty) ? 1 : 0;
        }
        EXPECT_EQ(world.weapons.weapons[0].ammo->spare, expected);
        if (difficulty == 0) {
            EXPECT_EQ(expected, 70u) << "always at the lowest difficulty";
        } else {
            EXPECT_LT(expected, 30u);
        }
    }
}

TEST(PickupUse, ADeadPlayerTakesNothing)
{
    World world;
    // Built by hand because use() fixes the dead flag to false. The pickup is meant to be applied,
    // so only that flag can refuse it.
    PickupWorld dead{&world.weapons, world.armour, world.dosh, nullptr, world.give, world.hold, world.messages,
                     1.0f, true, 1};
    const auto answer = use_pickup(PickupUse{"BHMod.CashPickup", item::Cash{10}, 3, true}, dead);
    EXPECT_FALSE(answer.accepted);
    EXPECT_EQ(answer.detail, "dead");
    EXPECT_EQ(answer.message, "Found (10) Pounds.") << "the message is the same either way";
}

} // namespace
} // namespace weapons::weapon::pickup

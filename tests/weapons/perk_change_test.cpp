// The perk change: the new carry limit, the weapons dropped to meet it, and
// what is logged.
#include "inventory_fakes.hpp"

#include "base/event_log.hpp"
#include "weapons/weapon/perk.hpp"
#include "weapons/weapon/perk_change.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <glm/geometric.hpp>

namespace weapons::weapon::perk {
namespace {

using ::testing::ElementsAre;
using namespace weapons::weapon::testing;

// Six weapons weighing 0 + 4 + 0 + 8 + 3 + 7 = 22. Their order is part of the test data: weapons
// are tried from the front, and the tests index the list directly, with the pair at 1.
Weapons support_six_at_22()
{
    WeaponDef knife = carried_weapon("BHMod.Knife", 0.0f);
    knife.never_throw = true;
    Weapons weapons = idle_weapons({knife, carried_weapon("BHMod.DualDeagle", 4.0f), carried_weapon("BHMod.Welder", 0.0f),
                                    carried_weapon("BHMod.Shotgun", 8.0f), carried_weapon("BHMod.Axe", 3.0f),
                                    carried_weapon("BHMod.FlameThrower", 7.0f)});
    weapons.perk = SUPPORT;
    weapons.perk_level = 6;
    return weapons;
}

TEST(PerkChange, SupportToCommandoDropsInListOrderUntilTheWeightFits)
{
    auto events = havenrun::capture_events();
    Weapons weapons = support_six_at_22();
    drop::WeaponDrops drops;
    std::vector<drop::DropItem> out;
    const std::optional<drop::DropOrigin> origin = drop::DropOrigin{};
    WeaponEffects effects;
    game::buy_menu::ShopInventory shop;
    // change_perk() advances weapons.rng as it draws, so the starting value is kept here for the
    // replay below.
    const std::uint64_t seed = weapons.rng;
    EXPECT_TRUE(change_perk(weapons, COMMANDO, 0, PerkPass{drops, out, origin, &effects, &shop, 1}));

    // The limit is 15. Dropping the pair takes 22 to 18, still too much, and the shotgun takes 18
    // to 10, which fits, so the axe and the flamethrower stay. The knife and the weightless welder
    // are passed over.
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].class_path, "BHMod.DeaglePickup") << "a dual pair drops as its single's pickup";
    EXPECT_EQ(std::get<game::pickups::item::Weapon>(out[0].item).inventory, "BHMod.DualDeagle");
    EXPECT_EQ(out[1].class_path, "BHMod.ShotgunPickup");
    for (const drop::DropItem& item : out) {
        EXPECT_EQ(item.why, drop::DropReason::Perk);
        EXPECT_NEAR(glm::length(item.start), 10.0f, 1e-4f) << "ten units from the origin";
    }
    // A second generator started from the same seed must end in the same state, which pins the
    // number of draws without fixing their values.
    Weapons replay;
    replay.rng = seed;
    for (int i = 0; i < 6; ++i)
        draw_fraction(replay);
    EXPECT_EQ(weapons.rng, replay.rng) << "three draws for each weapon tried";
    EXPECT_FALSE(weapons.weapons[1].removed) << "the weapons stay until the pickups answer";
    EXPECT_THAT(events.fields_of("perk_drop"),
                ElementsAre("dropping=[\"BHMod.DualDeagle\", \"BHMod.Shotgun\"] weight=22 max_carry_weight=15"));
    EXPECT_THAT(events.fields_of("perk_weapons"), ElementsAre("perk=BHVetCommando:0 max_carry_weight=15 weight=22"));
    EXPECT_FLOAT_EQ(effects.weight_speed, 0.87f) << "the weight before the drops";
    EXPECT_FLOAT_EQ(shop.max_weight, 15.0f);
    EXPECT_EQ(weapons.perk, COMMANDO);

    events.clear();
    // The dropped weapons are still in the list, so the load is still 22 against 15. The call
    // returns false because perk and level match, whatever the weight.
    EXPECT_FALSE(change_perk(weapons, COMMANDO, 0, PerkPass{drops, out, origin, &effects, &shop, 1}));
    EXPECT_TRUE(events.lines().empty()) << "the same perk and level change nothing";
}

TEST(PerkChange, RefusedAndPendingWeaponsAreSkippedAndNoOriginDropsNothing)
{
    auto events = havenrun::capture_events();
    Weapons weapons = support_six_at_22();
    weapons.weapons[1].pickup_class.reset();
    // Clearing the pickup class is not enough to have the weapon refused, because a DualDeagle
    // path leads to its single's pickup. The path has to change as well.
    weapons.weapons[1].class_path = "BHMod.Gun";
    drop::WeaponDrops drops;
    // The shotgun is already waiting to become a pickup, thrown by the player, so it must not be
    // dropped a second time.
    drops.pending[7] = drop::PendingWeapon{"BHMod.Shotgun", std::nullopt, 0, 0, drop::DropReason::Throw};
    std::vector<drop::DropItem> out;
    const std::optional<drop::DropOrigin> origin = drop::DropOrigin{};
    const std::uint64_t seed = weapons.rng;
    change_perk(weapons, COMMANDO, 1, PerkPass{drops, out, origin, nullptr, nullptr, 1});
    // Neither the refused gun's 4 nor the pending shotgun's 8 counts as shed. The axe takes 22 to
    // 19 and the flamethrower takes 19 to 12. Had the shotgun's 8 been taken off, 14 would have
    // fitted and the axe would have stayed.
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].class_path, "BHMod.AxePickup");
    EXPECT_EQ(out[1].class_path, "BHMod.FlameThrowerPickup");
    Weapons replay;
    replay.rng = seed;
    for (int i = 0; i < 9; ++i)
        draw_fraction(replay);
    EXPECT_EQ(weapons.rng, replay.rng) << "the refused gun, the axe and the flamethrower each took three draws";
    EXPECT_EQ(events.count("drop_refused"), 1u);

    Weapons stranded = support_six_at_22();
    std::vector<drop::DropItem> none;
    const std::optional<drop::DropOrigin> nowhere;
    change_perk(stranded, COMMANDO, 0, PerkPass{drops, none, nowhere, nullptr, nullptr, 1});
    EXPECT_TRUE(none.empty());
    // The capture still holds the line of the first change, so the last one is read.
    EXPECT_EQ(events.fields_of("perk_drop").back(), "dropping=[] weight=22 max_carry_weight=15");
}

} // namespace
} // namespace weapons::weapon::perk

// The weapon bar: which carried weapons it lists, how the wheel walks the
// highlight through the groups, and what a fire press picks.
#include "weapons/weapon/weapon_bar.hpp"

#include "base/event_log.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace weapons::weapon::weapon_bar {
namespace {

using ::testing::ElementsAre;

// The item name comes from the class path, so a weapon needs only its path and group. Names taken
// from here show up in the select events below, for example "weapon=Shotgun from=Rifle".
WeaponDef carried(std::string class_path, std::uint8_t group, bool removed = false)
{
    WeaponDef weapon;
    weapon.class_path = std::move(class_path);
    // Takes what follows the first dot: in "BHMod.Knife" the dot is at 5, so the name starts at 6
    // and is "Knife". A path without a dot keeps its whole text, because npos + 1 wraps to 0.
    weapon.item_name = weapon.class_path.substr(weapon.class_path.find('.') + 1);
    weapon.inventory_group = group;
    weapon.removed = removed;
    return weapon;
}

// Knife in group 1, pistol in 2, rifle and shotgun in 3; the rifle is in hand.
Weapons four_weapons()
{
    Weapons weapons;
    weapons.weapons = {carried("BHMod.Knife", 1), carried("BHMod.Single", 2), carried("BHMod.Rifle", 3),
                       carried("BHMod.Shotgun", 3)};
    weapons.current = 2;
    weapons.action = ActionIdle{};
    return weapons;
}

// Builds the entries once, from the weapons as they are now. A weapon removed later stays in the
// bar until bar_entries runs again, and ADroppedHighlightPicksNothing depends on that.
WeaponBar bar_of(const Weapons& weapons)
{
    WeaponBar bar;
    bar.entries = bar_entries(weapons.weapons);
    return bar;
}

TEST(WeaponBarEntries, OnlyCarriedWeaponsOfGroupsOneToFive)
{
    // One weapon for each reason to be left out: group 0, the removed flag, and group 6. Groups 1
    // and 5 are the two ends of the accepted range, and the result keeps the order of the list.
    const std::vector<WeaponDef> list = {carried("BHMod.Knife", 1), carried("BHMod.Welder", 0),
                                         carried("BHMod.Dropped", 2, true), carried("BHMod.Odd", 6),
                                         carried("BHMod.Frag", 5)};
    EXPECT_THAT(bar_entries(list),
                ElementsAre(WeaponBarEntry{"BHMod.Knife", 1}, WeaponBarEntry{"BHMod.Frag", 5}));
}

TEST(WeaponBarScroll, WalksAndWrapsThroughTheGroups)
{
    struct Step {
        bool next;
        const char* want_highlight;
    };
    struct Case {
        const char* name;
        std::vector<WeaponDef> list;
        std::string current;
        std::vector<Step> steps;
    };
    // Rifle and shotgun share group 3, so next moves inside the group first, then passes the empty
    // groups 4 and 5 and wraps to 1. Going backwards enters a group at its last entry, which is
    // why prev from the knife lands on the shotgun and not the rifle.
    const Case cases[] = {
        {"next from the rifle opens on it and moves to the shotgun, then wraps to the knife",
         four_weapons().weapons,
         "BHMod.Rifle",
         {{true, "BHMod.Shotgun"}, {true, "BHMod.Knife"}, {true, "BHMod.Single"}}},
        {"prev from the lone knife searches 5, 4, 3 first and takes the shotgun",
         four_weapons().weapons,
         "BHMod.Knife",
         {{false, "BHMod.Shotgun"}, {false, "BHMod.Rifle"}, {false, "BHMod.Single"}, {false, "BHMod.Knife"}}},
        {"from group 4 the next group is 5, then 1",
         {carried("BHMod.A", 1), carried("BHMod.D", 4), carried("BHMod.E", 5)},
         "BHMod.D",
         {{true, "BHMod.E"}, {true, "BHMod.A"}}},
        {"a single entry stays highlighted both ways",
         {carried("BHMod.Knife", 1)},
         "BHMod.Knife",
         {{true, "BHMod.Knife"}, {false, "BHMod.Knife"}}},
        {"a current weapon off the bar starts from the first entry",
         {carried("BHMod.Welder", 0), carried("BHMod.Knife", 1), carried("BHMod.Single", 2)},
         "BHMod.Welder",
         {{true, "BHMod.Single"}}},
        {"highlight matches ignoring letter case",
         {carried("bhmod.knife", 1), carried("BHMod.Single", 2)},
         "BHMOD.KNIFE",
         {{true, "BHMod.Single"}, {true, "bhmod.knife"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto events = havenrun::capture_events();
        WeaponBar bar;
        bar.entries = bar_entries(c.list);
        for (const Step& step : c.steps) {
            // One bar serves all steps of a case while the weapon in hand stays the same. Only the
            // first step can start from c.current; later ones must go on from the highlight, or
            // the second next would give the shotgun again.
            scroll_weapon_bar(bar, 2.5f, c.current, step.next);
            EXPECT_EQ(bar.highlighted, std::optional<std::string>(step.want_highlight));
        }
        EXPECT_TRUE(bar.shown);
        EXPECT_EQ(bar.changed_at, std::optional<float>(2.5f));
        // A scroll that leaves the highlight where it was still logs, so the single-entry case
        // expects two events.
        EXPECT_EQ(events.count("weapon_bar"), c.steps.size());
    }
}

TEST(WeaponBarScroll, EventFieldsAndTheEmptyBar)
{
    const auto events = havenrun::capture_events();
    Weapons weapons;
    // Two weapons in group 2 make the groups field tell counts from mere presence: 1,2,1,0,0.
    weapons.weapons = {carried("BHMod.Knife", 1), carried("BHMod.Single", 2), carried("BHMod.Dualies", 2),
                       carried("BHMod.Rifle", 3)};
    WeaponBar bar = bar_of(weapons);
    scroll_weapon_bar(bar, 1.0f, "BHMod.Knife", true);
    hide_weapon_bar(bar, 1.5f, "escape");
    hide_weapon_bar(bar, 2.0f, "escape"); // already closed: nothing
    // The first hide stamped 1.5; a second hide that did any work would have moved the time to
    // 2.0.
    EXPECT_EQ(bar.changed_at, std::optional<float>(1.5f));
    WeaponBar empty;
    // Without entries the bar stays closed and logs nothing, so the event list below still holds
    // just the open and the first close.
    scroll_weapon_bar(empty, 1.0f, "BHMod.Knife", true);
    EXPECT_FALSE(empty.shown);
    EXPECT_THAT(events.fields_of("weapon_bar"),
                ElementsAre("shown=true highlighted=BHMod.Single groups=1,2,1,0,0 reason=next",
                            "shown=false highlighted=BHMod.Single groups=1,2,1,0,0 reason=escape"));
    EXPECT_EQ(weapon_bar_fields(WeaponBar{}, "death"), "shown=false highlighted=none groups=0,0,0,0,0 reason=death");
}

TEST(WeaponBarPick, SwitchesToTheHighlightedWeapon)
{
    const auto events = havenrun::capture_events();
    Weapons weapons = four_weapons();
    WeaponBar bar = bar_of(weapons);
    // Next from the rifle (index 2) highlights the shotgun at index 3, which is the index the
    // put-down action must carry.
    scroll_weapon_bar(bar, 1.0f, "BHMod.Rifle", true);
    pick_from_bar(bar, weapons, 1.25f);
    EXPECT_FALSE(bar.shown);
    EXPECT_TRUE(bar.swallow_fire);
    EXPECT_EQ(bar.changed_at, std::optional<float>(1.25f));
    EXPECT_EQ(weapons.action, WeaponAction(ActionPutDown{3}));
    EXPECT_THAT(events.fields_of("weapon_bar_select"), ElementsAre("weapon=Shotgun from=Rifle"));
    EXPECT_EQ(events.fields_of("weapon_bar").back(),
              "shown=false highlighted=BHMod.Shotgun groups=1,1,2,0,0 reason=fire");
}

TEST(WeaponBarPick, ADroppedHighlightPicksNothing)
{
    const auto events = havenrun::capture_events();
    Weapons weapons = four_weapons();
    WeaponBar bar = bar_of(weapons);
    scroll_weapon_bar(bar, 1.0f, "BHMod.Rifle", true); // the shotgun
    // Removed after the bar was built, so the highlight now names a weapon that can no longer be
    // picked. The select event then says "none" and the action stays idle.
    weapons.weapons[3].removed = true;
    pick_from_bar(bar, weapons, 1.25f);
    EXPECT_THAT(events.fields_of("weapon_bar_select"), ElementsAre("weapon=none from=Rifle"));
    EXPECT_EQ(weapons.action, WeaponAction(ActionIdle{}));

    // The next scroll starts again from the weapon in hand.
    bar.entries = bar_entries(weapons.weapons);
    // Prev from the rifle gives the pistol. Starting from the first entry instead would wrap from
    // the knife back to the rifle, so this result tells the two starts apart.
    scroll_weapon_bar(bar, 2.0f, "BHMod.Rifle", false);
    EXPECT_EQ(bar.highlighted, std::optional<std::string>("BHMod.Single"));
}

TEST(WeaponBarPick, PressIsSwallowedUntilReleased)
{
    struct Frame {
        FireButton fire;
        FireButton want;
        bool want_swallowing;
    };
    // The frames build on each other through bar.swallow_fire, so their order matters. The frame
    // with both flags false ends the swallowing, and only then does the next press come through
    // unchanged.
    const Frame frames[] = {
        {{true, true}, {}, true},
        {{true, false}, {}, true},
        {{false, false}, {}, false},
        {{true, true}, {true, true}, false},
    };
    WeaponBar bar;
    bar.swallow_fire = true;
    for (std::size_t i = 0; i < std::size(frames); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(filter_fire(bar, frames[i].fire), frames[i].want);
        EXPECT_EQ(bar.swallow_fire, frames[i].want_swallowing);
    }
}

} // namespace
} // namespace weapons::weapon::weapon_bar

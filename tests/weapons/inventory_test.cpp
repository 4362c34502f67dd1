// The carried weapons: where a gift goes and which indexes move with it, the
// cycle order, the forced switch, the weight rules, the pawn record and the
// loadouts of a respawn and a new pawn.
#include "loadout_fixture.hpp"

#include "base/event_log.hpp"
#include "weapons/weapon/input.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace weapons::weapon::inventory {
namespace {

using ::testing::ElementsAre;
using namespace weapons::weapon::testing;

// Sets just the fields the placement and sort rules read. The shared default path is harmless
// where only group and priority decide; tests that look a weapon up by class pass their own.
WeaponDef weapon_of(std::uint8_t group, std::int32_t priority, std::string path = "BHMod.Gun")
{
    WeaponDef weapon;
    weapon.class_path = std::move(path);
    weapon.inventory_group = group;
    weapon.priority = priority;
    return weapon;
}

TEST(InsertPosition, WithinGroupByFallingPriorityElseAfterTheGroup)
{
    // Group 2 holds two weapons in falling priority, 9 at index 1 and 3 at index 2, so a gift to
    // that group can land before, between or behind them.
    const std::vector<WeaponDef> carried = {weapon_of(1, 0), weapon_of(2, 9), weapon_of(2, 3), weapon_of(3, 0)};
    struct Case {
        const char* name;
        WeaponDef weapon;
        std::size_t want;
    };
    // A gift goes in front of the first weapon of its group with a lower priority. Priority 5
    // passes the 9 and stops at the 3, giving index 2; priorities 1 and 3 find nothing lower and
    // go behind the group, at 3. The list as a whole is not kept sorted by group: group 0 is not
    // carried, so it is appended at 4 just like group 4.
    const Case cases[] = {
        {"before the lower priority of its group", weapon_of(2, 5), 2},
        {"after its group when all are higher", weapon_of(2, 1), 3},
        {"equal priority goes after", weapon_of(2, 3), 3},
        {"a group not carried goes to the end", weapon_of(4, 0), 4},
        {"a group before all goes to the end too", weapon_of(0, 0), 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(insert_position(carried, c.weapon), c.want);
    }
    // With nothing carried the end of the list is index 0.
    EXPECT_EQ(insert_position({}, weapon_of(1, 0)), 0u);
}

TEST(ShiftIndexes, EveryStoredIndexAtOrPastTheInsertionMoves)
{
    // The insertion is at 2, so stored values of 2 and 3 must become 3 and 4, while the
    // projectile's 1 lies before it and must stay. An index that did not move would silently name
    // the neighbouring weapon after the gift.
    Weapons weapons;
    weapons.weapons.resize(4);
    weapons.current = 2;
    weapons.action = ActionPutDown{3};
    weapons.pending_projectile = PendingProjectile{1, 0.5f, 0};
    weapons.pending_injection = PendingInjection{2, 0.1f, 1, std::nullopt};
    weapons.quick_heal = QuickHeal{1, 0.2f, 2};
    weapons.pose_weapon = 2;
    weapons.flashlight_pending = 3;
    shift_indexes(weapons, 2);
    EXPECT_EQ(weapons.current, 3u);
    EXPECT_EQ(weapons.action, (WeaponAction{ActionPutDown{4}}));
    EXPECT_EQ(weapons.pending_projectile->weapon, 1u);
    EXPECT_EQ(weapons.pending_injection->weapon, 3u);
    EXPECT_EQ(weapons.quick_heal.back_to, 3u);
    EXPECT_EQ(weapons.pose_weapon, 3u) << "a tween must start from the same weapon's pose";
    EXPECT_EQ(weapons.flashlight_pending, std::optional<std::size_t>(4));

    // Inserting at 0 would move any live index, which makes the exceptions visible. The quick
    // heal's return index stays at 1 because no heal is running, the weapon inside the toss goes
    // from 1 to 2, and the NO_WEAPON marker must not be counted up as if it were an index.
    Weapons idle;
    idle.weapons.resize(2);
    idle.quick_heal = QuickHeal{0, 0.0f, 1};
    idle.action = ActionGrenade{GrenadeDown{}, 1};
    shift_indexes(idle, 0);
    EXPECT_EQ(idle.quick_heal.back_to, 1u) << "an idle quick heal keeps its index";
    EXPECT_EQ(idle.action, (WeaponAction{ActionGrenade{GrenadeDown{}, 2}}));
    EXPECT_EQ(idle.pose_weapon, NO_WEAPON);

    // Current is 0 although the list is empty, so the plain rule of moving everything at or past 0
    // would make it 1, one past the only weapon after the gift.
    Weapons empty;
    shift_indexes(empty, 0);
    EXPECT_EQ(empty.current, 0u) << "the first gift becomes the current weapon";
}

// Takes the group first for readable tables, while the record itself starts with the offset. The
// second field is 0 in each key, so only group, offset and usability can decide the order.
WeaponSortKey key(std::uint8_t group, std::int32_t offset, bool usable = true)
{
    return {offset, 0, group, usable};
}

TEST(CycleWeapon, ThePreviousUsableWeaponInSortOrder)
{
    struct Case {
        const char* name;
        std::vector<WeaponSortKey> keys;
        std::size_t current;
        std::optional<std::size_t> want;
    };
    // The search steps backwards through the sorted keys and wraps at the front. In the offset
    // case the order is index 1, 0, 2, so the weapon before index 0 is index 1. The current weapon
    // needs a place in the order even when it is unusable: a grenade at index 1 still leads to
    // index 0. When the current weapon is the sole usable one there is no switch to make, hence no
    // value instead of its own index.
    const Case cases[] = {
        {"the one before", {key(1, 0), key(2, 0), key(3, 0)}, 2, 1},
        {"wraps from the first to the last", {key(1, 0), key(2, 0), key(3, 0)}, 0, 2},
        {"group offset orders within a group", {key(2, 1), key(2, 0), key(3, 0)}, 0, 1},
        {"removed weapons are skipped", {key(1, 0), key(2, 0, false), key(3, 0)}, 2, 0},
        {"the grenade current picks the usable before it", {key(1, 0), key(4, 0, false), key(5, 0)}, 1, 0},
        {"the grenade sorting first picks the last", {key(0, 0, false), key(1, 0), key(5, 0)}, 0, 2},
        {"a single candidate gives none", {key(1, 0), key(2, 0, false)}, 0, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both numbers are positions in the unsorted list, so the result can be used directly as a
        // weapon index.
        EXPECT_EQ(cycle_weapon(c.keys, c.current), c.want);
    }
}

TEST(WeaponSortKeyTest, TheFragGrenadeIsNeverUsable)
{
    struct Case {
        std::string path;
        bool removed;
        bool want;
    };
    // The class path is compared whole and without regard to case, so FragPlus is not taken for
    // the grenade. Being removed makes any other weapon unusable as well.
    const Case cases[] = {
        {"BHMod.Frag", false, false}, {"bhmod.FRAG", false, false}, {"BHMod.FragPlus", false, true},
        {"BHMod.FragPlus", true, false}, {"BHMod.Knife", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        // Group and priority are the same for all cases, leaving the path and the removed mark as
        // the only differences.
        WeaponDef weapon = weapon_of(4, 2, c.path);
        weapon.removed = c.removed;
        EXPECT_EQ(weapon_sort_key(weapon).usable, c.want);
    }
}

// The knife at index 0 is in hand, since current keeps its starting value of 0, and the pistol
// waits at index 1.
Weapons two_carried()
{
    Weapons weapons;
    weapons.weapons = {weapon_of(1, 0, "BHMod.Knife"), weapon_of(2, 0, "BHMod.Single")};
    weapons.action = ActionIdle{};
    return weapons;
}

TEST(ForceSwitch, SelectsAtOnceOrPutsTheWeaponDownFirst)
{
    struct Case {
        const char* name;
        WeaponAction action;
        bool removed;
        std::size_t target;
        WeaponAction want;
        std::size_t want_current;
    };
    // A put-down keeps current at 0 and carries the target inside the action, so the old weapon
    // stays in hand until the action ends. The select cases move current at once because there is
    // nothing to lower: the running reload or toss is dropped, or the weapon is already gone. A
    // put-down that was heading for 0 is replaced by one heading for 1.
    const Case cases[] = {
        {"to the current weapon nothing happens", ActionIdle{}, false, 0, ActionIdle{}, 0},
        {"from an idle weapon it is put down", ActionIdle{}, false, 1, ActionPutDown{1}, 0},
        {"a reload is abandoned", ActionReload{}, false, 1, ActionSelect{}, 1},
        {"a toss is abandoned", ActionGrenade{GrenadeDown{}, 0}, false, 1, ActionSelect{}, 1},
        {"a removed weapon is not put down", ActionIdle{}, true, 1, ActionSelect{}, 1},
        {"a running put-down starts afresh", ActionPutDown{0}, false, 1, ActionPutDown{1}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Weapons weapons = two_carried();
        weapons.action = c.action;
        weapons.weapons[0].removed = c.removed;
        weapons.aiming = c.target == 0;
        // Both triggers start held in each case, so a switch to another weapon has to release
        // them, while a switch to the weapon already in hand must leave them held.
        weapons.fire_held = {true, true};
        force_switch(weapons, c.target);
        EXPECT_EQ(action_text(weapons.action), action_text(c.want));
        EXPECT_EQ(weapons.current, c.want_current);
        EXPECT_EQ(weapons.aiming, c.target == 0) << "the same weapon keeps its aim";
        EXPECT_EQ(weapons.fire_held[0], c.target == 0);
    }
}

TEST(WeightRules, LimitsAndSpeedFactor)
{
    // Perk 1 raises the base limit of 15 with its level: by 4 at level 3, 8 at level 5 and 9 at
    // level 6. Level 6 without a perk, written as 255, adds nothing.
    EXPECT_EQ(max_carry_weight(255, 6), 15.0f);
    EXPECT_EQ(max_carry_weight(1, 0), 15.0f);
    EXPECT_EQ(max_carry_weight(1, 3), 19.0f);
    EXPECT_EQ(max_carry_weight(1, 5), 23.0f);
    EXPECT_EQ(max_carry_weight(1, 6), 24.0f);
    EXPECT_EQ(weight_speed(0.0f, 15.0f), 1.0f);
    // Carrying twice the limit, 30 against 15, still leaves 0.87 of the speed.
    EXPECT_FLOAT_EQ(weight_speed(30.0f, 15.0f), 0.87f);
    Weapons weapons = two_carried();
    weapons.weapons[0].weight = 2.0f;
    weapons.weapons[1].weight = 5.0f;
    // A removed weapon keeps its slot in the list, so its 5 must be left out of the sum: 2 + 5
    // counts as 2.
    weapons.weapons[1].removed = true;
    EXPECT_EQ(carried_weight(weapons), 2.0f);
}

TEST(PerkStartWeapons, TheTableByPerkAndLevel)
{
    struct Case {
        std::uint8_t perk, level;
        float difficulty;
        std::vector<StartWeapon> want;
        bool armour;
    };
    // The number beside each class is its sell value. Level and difficulty both matter: perk 4 at
    // level 6 gets armour at difficulty 2 but not at 5, while its axe stays. Lists are compared in
    // order, so the pipe bomb must come before the launcher.
    const Case cases[] = {
        {0, 4, 2.0f, {}, false},
        {0, 5, 2.0f, {}, true},
        {0, 6, 2.0f, {{"BHMod.MP7MMedicGun", 225.0f}}, true},
        {4, 6, 2.0f, {{"BHMod.Axe", 225.0f}}, true},
        {4, 6, 5.0f, {{"BHMod.Axe", 225.0f}}, false},
        {5, 5, 2.0f, {{"BHMod.FlameThrower", 200.0f}}, false},
        {6, 6, 2.0f, {{"BHMod.PipeBombExplosive", 0.0f}, {"BHMod.M79GrenadeLauncher", 225.0f}}, false},
        {255, 6, 2.0f, {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << int(c.perk) << ":" << int(c.level));
        const PerkStart start = perk_start_weapons(c.perk, c.level, c.difficulty);
        EXPECT_EQ(start.weapons, c.want);
        EXPECT_EQ(start.armour, c.armour);
    }
    // Index 4 maps to 7, and an index outside the table, such as 9, falls back to 2.
    EXPECT_EQ(difficulty_value(4), 7.0f);
    EXPECT_EQ(difficulty_value(9), 2.0f);
}

TEST(PublishPawnWeapon, CopiesTheWeaponInHandIntoThePawn)
{
    Weapons weapons = two_carried();
    player::pawn::PawnState pawn;
    // Kept by the caller from one publish to the next, because a single frame cannot tell a reload
    // that has just begun from one still running.
    bool was_reloading = false;
    publish_to_pawn(weapons, pawn, was_reloading);
    EXPECT_EQ(pawn.weapon, "BHMod.Knife");
    weapons.shot_counter = 1;
    weapons.fire_held = {true, true};
    publish_to_pawn(weapons, pawn, was_reloading);
    EXPECT_EQ(pawn.flashes, 1u);
    EXPECT_FALSE(pawn.alt_fire) << "both modes held";
    EXPECT_TRUE(pawn.firing);
    // Only the step into a reload counts. The first frame makes it 1, the second continues the
    // same reload, the idle frame ends it and the fourth makes it 2.
    const WeaponAction frames[] = {ActionReload{}, ActionReload{}, ActionIdle{}, ActionReload{}};
    for (const WeaponAction& action : frames) {
        weapons.action = action;
        publish_to_pawn(weapons, pawn, was_reloading);
    }
    EXPECT_EQ(pawn.reloads, 2u);
    // Index 7 is past the two carried weapons, so the pawn must end up with no weapon instead of
    // keeping the knife's name.
    weapons.current = 7;
    publish_to_pawn(weapons, pawn, was_reloading);
    EXPECT_EQ(pawn.weapon, std::nullopt);
}

// Weapons as the start-up load leaves them, with the loadout of `perk`.
struct LoadedApp : WeaponApp {
    // The camera entity, which also carries the pawn state, is spawned before the first update so
    // that the start-up systems can find it. After that update weapons() can be dereferenced, as
    // the tests do at once.
    explicit LoadedApp(game::perks::Veterancy perk, std::vector<std::string> give = {})
        : WeaponApp(perk, std::move(give))
    {
        add_fly_camera();
        app.update();
    }
};

TEST(GiveWeapon, ReusesARemovedSlotAndShiftsTheCurrentWeapon)
{
    LoadedApp loaded({});
    Weapons& weapons = *loaded.weapons();
    // Without a perk the load gives knife, pistol, grenade, syringe and welder, in that order,
    // with the pistol at index 1 in hand.
    ASSERT_EQ(weapons.weapons.size(), 5u);
    EXPECT_EQ(weapons.current, 1u);
    const WeaponAssets& assets = loaded.app.world().resource<WeaponAssets>();
    core::Commands commands(loaded.app.world());
    const render::skinned::PartStores stores{loaded.install.meshes, loaded.install.images, loaded.install.materials};
    // Capturing starts after the load, so the base weapons' own gifts are not in the count at the
    // end.
    const auto events = havenrun::capture_events();
    // The machete shares the knife's group and has equal priority, so it goes right behind it at
    // index 1. The pistol moves from 1 to 2 and current has to follow it.
    const auto machete = give_weapon(weapons, "BHMod.Machete", assets, commands, stores);
    ASSERT_TRUE(machete) << machete.error();
    EXPECT_EQ(*machete, 1u) << "after the knife, in front of the pistol";
    EXPECT_EQ(weapons.current, 2u);
    weapons.weapons[0].removed = true;
    const std::size_t entities = weapons.weapons[0].entities.size();
    // The lower-case path still finds the removed knife's slot. Since the slot is reused and
    // nothing is inserted, the current index must not shift this time.
    const auto knife = give_weapon(weapons, "bhmod.knife", assets, commands, stores);
    ASSERT_TRUE(knife);
    EXPECT_EQ(*knife, 0u);
    EXPECT_EQ(weapons.weapons[0].entities.size(), entities) << "the new record's own parts";
    EXPECT_EQ(weapons.current, 2u);
    EXPECT_EQ(give_weapon(weapons, "BHMod.Nothing", assets, commands, stores).error(), "class not found");
    EXPECT_EQ(give_weapon(weapons, "BHMod.Knife", WeaponAssets{}, commands, stores).error(), "no_assets");
    EXPECT_EQ(events.count("weapon_given"), 2u);
}

TEST(RespawnInventory, TwoRespawnsInAFrameGiveOneLoadout)
{
    LoadedApp loaded({6, 6});
    Weapons& weapons = *loaded.weapons();
    // Puts the knife in hand, so the final check for index 1 proves that the respawn chose the
    // pistol anew.
    weapons.current = 0;
    const auto events = havenrun::capture_events();
    // Both messages are waiting when the next update runs. Handling each one would log two
    // inventory lines and drop a loadout that had just been given.
    loaded.app.world().write_message(game::combat::RespawnPawn{});
    loaded.app.world().write_message(game::combat::RespawnPawn{});
    loaded.app.update();
    EXPECT_THAT(events.fields_of("respawn_inventory"),
                ElementsAre("perk=BHVetDemolitions:6 dropped=[BHMod.Knife BHMod.Single BHMod.Frag BHMod.Syringe "
                            "BHMod.Welder] given=[BHMod.Knife BHMod.Single BHMod.Frag BHMod.Syringe BHMod.Welder] "
                            "armour=0"));
    EXPECT_EQ(events.count("respawn_weapon"), 2u) << "the demolitions weapons are not in this install";
    // Appending the new weapons behind the removed ones would have left ten records instead of
    // five.
    EXPECT_EQ(loaded.weapons()->weapons.size(), 5u) << "every class got its old slot back";
    EXPECT_EQ(loaded.weapons()->current, 1u);
}

TEST(NewPawnInventory, ExchangesOnlyTheStartWeapons)
{
    struct Case {
        const char* name;
        game::perks::Veterancy had, now;
        float armour_before;
        std::string want;
    };
    // Weapons found in both start sets stay untouched, so the flamethrower is neither removed nor
    // given again. Armour changes only if the old or the new set includes it: berserker 6 had it
    // and 5 does not, so 100 becomes 0; firebug 6 gains it, so 0 becomes 100; in the last case
    // neither has it and 40 stays.
    const Case cases[] = {
        {"berserker 6 to 5", {4, 6}, {4, 5}, 100.0f,
         "had=BHVetBerserker:6 now=BHVetBerserker:5 removed=[BHMod.Axe] given=[BHMod.Machete:sell200] armour=0"},
        {"firebug 5 to 6 keeps the flamethrower", {5, 5}, {5, 6}, 0.0f,
         "had=BHVetFirebug:5 now=BHVetFirebug:6 removed=[] given=[] armour=100"},
        {"no start weapons and no armour leave armour alone", {255, 0}, {2, 3}, 40.0f,
         "had=none now=BHVetSharpshooter:3 removed=[] given=[] armour=40"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LoadedApp loaded(c.had);
        // The load has already run with the old perk, so its start weapons are carried. The
        // resource now holds the new perk, and the message below brings the old one for
        // comparison.
        loaded.app.world().resource_mut<game::perks::Veterancy>() = c.now;
        loaded.app.world().resource_mut<player::armour::Armour>().points = c.armour_before;
        // Puts the axe that is about to be removed in hand, which forces the exchange to pick
        // another current weapon.
        if (c.had.perk == 4)
            loaded.weapons()->current = *find_carried(*loaded.weapons(), "BHMod.Axe");
        const auto events = havenrun::capture_events();
        loaded.app.world().write_message(game::combat::NewPawn{c.had.perk, c.had.level});
        loaded.app.update();
        EXPECT_THAT(events.fields_of("new_pawn_inventory"), ElementsAre(c.want));
        const Weapons& weapons = *loaded.weapons();
        EXPECT_FALSE(weapons.weapons[weapons.current].removed) << "the weapon in hand is never a removed one";
    }
}

} // namespace
} // namespace weapons::weapon::inventory

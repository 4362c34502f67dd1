// The perk tables by perk, level and class name, and the modifier pass.
#include "weapons/weapon/perk.hpp"

#include "game/difficulty.hpp"

#include <gtest/gtest.h>

namespace weapons::weapon::perk {
namespace {

using Levels = std::vector<float>; // levels 0, 1, 2, ... in order

std::vector<std::string> names(std::initializer_list<const char*> list)
{
    return {list.begin(), list.end()};
}

// The result is a pointer to the interned list, not to the temporary vector from names(), so rows
// can store it and compare against it later. The melee flag is kept with the names, which lets a
// melee type have no names at all.
DamageTypeRef damage(std::initializer_list<const char*> list, bool melee = false)
{
    return &game::interned_names::intern_name_list(names(list), melee);
}

// The position in want is the level, and its length sets how many levels are checked. A nullopt
// entry demands that the lookup gives no value, which is not the same as a bonus of 1. Lookups
// that return a plain float fit too, since the float converts to a filled optional.
void expect_levels(const std::function<std::optional<float>(std::uint8_t)>& lookup, const std::vector<std::optional<float>>& want)
{
    for (std::size_t level = 0; level < want.size(); ++level) {
        SCOPED_TRACE(testing::Message() << "level " << level);
        const std::optional<float> got = lookup(static_cast<std::uint8_t>(level));
        // A failed ASSERT leaves only this helper, so the value is never read from an empty
        // optional and the caller goes on with its next row.
        ASSERT_EQ(got.has_value(), want[level].has_value());
        if (got)
            EXPECT_FLOAT_EQ(*got, *want[level]);
    }
}

// Wraps each number in an optional, for tables where every level listed must have a value.
std::vector<std::optional<float>> some(const Levels& levels)
{
    return {levels.begin(), levels.end()};
}

// The rows differ in how a name is matched. Support looks only at the first name, so frag in
// second place gives nothing, while firebug and demolitions find theirs further down the chain.
// Case is ignored, but the whole name must match. The berserker goes by the melee flag and not by
// names.
TEST(PerkDamage, ByPerkLevelAndDamageType)
{
    constexpr auto none = std::nullopt;
    struct Row {
        const char* name;
        std::uint8_t perk;
        DamageTypeRef type;
        std::vector<std::optional<float>> want;
    };
    // Level 0 is not uniform: support has 1.1 for shotguns at both levels 0 and 1, but no value
    // for frags until level 1. The commando stops growing at level 5, where 1.5 is reached, while
    // support shotguns go on to 1.7 at level 7.
    const std::vector<Row> rows = {
        {"support shotgun", SUPPORT, damage({"damtypeshotgun", "damagetype"}), some({1.1f, 1.1f, 1.2f, 1.3f, 1.4f, 1.5f, 1.6f, 1.7f})},
        {"support shotgun in other case", SUPPORT, damage({"DamTypeShotGun"}), some({1.1f, 1.1f, 1.2f})},
        {"a longer name", SUPPORT, damage({"damtypeshotgunx"}), {none, none}},
        {"support frag", SUPPORT, damage({"damtypefrag"}), {none, 1.05f, 1.1f, 1.2f, 1.3f, 1.4f, 1.5f}},
        {"support frag not first", SUPPORT, damage({"damtypefragchild", "damtypefrag"}), {none, none, none}},
        {"commando", COMMANDO, damage({"damtypem4assaultrifle"}), some({1.05f, 1.1f, 1.2f, 1.3f, 1.4f, 1.5f, 1.5f, 1.5f})},
        {"berserker melee", BERSERKER, damage({}, true), some({1.1f, 1.2f, 1.4f, 1.6f, 1.8f, 2.0f, 2.0f})},
        {"berserker not melee", BERSERKER, damage({"damtypeknife"}), {none, none}},
        {"support empty list", SUPPORT, damage({}), {none, none}},
        {"firebug in chain", FIREBUG, damage({"damtypeburnedchild", "damtypeburned"}), some({1.05f, 1.1f, 1.2f, 1.3f, 1.4f, 1.5f, 1.6f})},
        {"demolitions frag in chain", DEMOLITIONS, damage({"x", "damtypefrag"}), some({1.05f, 1.1f, 1.2f, 1.3f, 1.4f, 1.5f, 1.6f})},
        {"medic", MEDIC, damage({"damtypeshotgun"}), {none, none}},
        {"sharpshooter", SHARPSHOOTER, damage({"damtypewinchester"}), {none, none}},
        {"no perk", game::perks::NO_PERK, damage({"damtypeshotgun"}), {none}},
        {"no damage type", SUPPORT, nullptr, {none, none}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        expect_levels([&](std::uint8_t level) { return damage_type_bonus({row.perk, level}, row.type); }, row.want);
    }
}

TEST(PerkHeadshots, OnlyTheSharpshooterGetsThem)
{
    const auto listed = damage({"damtypewinchester"});
    const auto other = damage({"damtypeshotgun"});
    // For a listed type two factors are multiplied, the general one checked next and one for the
    // weapon. Level 0 is 1.05 x 1.05 = 1.1025, and level 4 is 1.4 x 1.3 = 1.82. At level 6 the
    // general factor stays at 1.5 and the weapon's is 1.6, which gives 2.4.
    expect_levels([&](std::uint8_t l) { return headshot_type_bonus({SHARPSHOOTER, l}, listed); },
                  some({1.1025f, 1.21f, 1.38f, 1.56f, 1.82f, 2.25f, 2.4f}));
    expect_levels([&](std::uint8_t l) { return headshot_type_bonus({SHARPSHOOTER, l}, other); },
                  some({1.05f, 1.1f, 1.2f, 1.3f, 1.4f, 1.5f, 1.5f}));
    // A null damage type still earns the general factor, unlike in damage_type_bonus(), where it
    // gives no value.
    expect_levels([&](std::uint8_t l) { return headshot_type_bonus({SHARPSHOOTER, l}, nullptr); },
                  some({1.05f, 1.1f, 1.2f}));
    // Other perks get exactly 1 even for a listed type at level 6. This lookup returns a neutral
    // factor and not an empty optional.
    for (const std::uint8_t perk : {MEDIC, SUPPORT, COMMANDO, BERSERKER, FIREBUG, DEMOLITIONS, game::perks::NO_PERK})
        EXPECT_EQ(headshot_type_bonus({perk, 6}, listed), 1.0f);
}

struct ListRow {
    const char* name;
    std::uint8_t perk;
    std::vector<std::string> list;
    Levels want;
};

// Runs one lookup over perk, name list and level. These lookups return a plain float, so "no
// bonus" is written as 1.0 in the rows and each level listed has a value.
void expect_list_table(float (*lookup)(const Veterancy&, NameList), const std::vector<ListRow>& rows)
{
    for (const ListRow& row : rows) {
        SCOPED_TRACE(row.name);
        expect_levels([&](std::uint8_t l) { return lookup({row.perk, l}, row.list); }, some(row.want));
    }
}

TEST(PerkWeapons, MaximumAmmunition)
{
    // Shotgun ammunition does not rise steadily: level 6 alone gives 1.3, and level 7 is back at
    // 1.25. Only the first name counts here, so shotgunammo behind another name earns nothing.
    expect_list_table(max_ammo_bonus, {
        {"support shotgun ammo", SUPPORT, names({"shotgunammo"}), {1.0f, 1.1f, 1.2f, 1.25f, 1.25f, 1.25f, 1.3f, 1.25f}},
        {"support frag ammo", SUPPORT, names({"fragammo"}), {1.0f, 1.2f, 1.4f, 1.6f, 1.8f, 2.0f, 2.2f, 2.4f}},
        {"first name only", SUPPORT, names({"other", "shotgunammo"}), {1.0f, 1.0f, 1.0f}},
        {"commando", COMMANDO, names({"neonscarmk17ammo"}), {1.0f, 1.1f, 1.2f, 1.25f, 1.25f, 1.25f, 1.25f}},
        {"firebug", FIREBUG, names({"goldenflameammo"}), {1.0f, 1.1f, 1.2f, 1.3f, 1.4f, 1.5f, 1.6f}},
        {"demolitions law", DEMOLITIONS, names({"lawammo"}), {1.0f, 1.2f, 1.4f, 1.6f, 1.8f, 2.0f, 2.2f}},
        {"demolitions pipe bombs", DEMOLITIONS, names({"pipebombammo"}), {1.0f, 1.5f, 2.0f, 2.5f, 3.0f, 3.5f, 4.0f}},
        {"medic has no row", MEDIC, names({"mp7mammo"}), {1.0f, 1.0f, 1.0f}},
        {"empty list", SUPPORT, {}, {1.0f, 1.0f}},
    });
}

TEST(PerkWeapons, FireSpeedMagazinesReloadsAndPickups)
{
    // Unlike the ammunition maximum, these names may stand anywhere in the class chain, so a
    // weapon derived from a listed one gets the bonus too. The berserker's 1.25 holds at level 6,
    // and level 7 gives 1.0.
    expect_list_table(fire_speed_bonus, {
        {"sharpshooter", SHARPSHOOTER, names({"mywinchester", "winchester"}), {1.0f, 1.1f, 1.2f, 1.3f, 1.4f, 1.5f, 1.6f, 1.7f}},
        {"berserker melee", BERSERKER, names({"knife", "bhmeleegun"}), {1.0f, 1.05f, 1.1f, 1.1f, 1.15f, 1.2f, 1.25f, 1.0f}},
        {"support", SUPPORT, names({"winchester"}), {1.0f, 1.0f}},
    });
    expect_list_table(mag_capacity_bonus, {
        {"medic", MEDIC, names({"mp7mmedicgun"}), {1.0f, 1.2f, 1.4f, 1.6f, 1.8f, 2.0f, 2.0f}},
        {"commando", COMMANDO, names({"x", "bullpup"}), {1.0f, 1.1f, 1.2f, 1.25f, 1.25f, 1.25f, 1.25f}},
        {"commando longer name", COMMANDO, names({"bullpups"}), {1.0f, 1.0f}},
        {"firebug flamethrower", FIREBUG, names({"flamethrower"}), {1.0f, 1.1f, 1.2f, 1.3f, 1.4f, 1.5f, 1.6f}},
        {"firebug mac10", FIREBUG, names({"mac10mp"}), {1.0f, 1.12f, 1.24f, 1.36f, 1.48f, 1.6f, 1.6f}},
    });
    // The commando's reload bonus asks for no name: a knife and even an empty list get it, and it
    // starts at 1.05 on level 0. The other perks need a listed weapon and start at 1.0.
    expect_list_table(reload_speed_bonus, {
        {"sharpshooter", SHARPSHOOTER, names({"single"}), {1.0f, 1.1f, 1.2f, 1.3f, 1.4f, 1.5f, 1.6f}},
        {"commando any weapon", COMMANDO, names({"knife"}), {1.05f, 1.1f, 1.15f, 1.2f, 1.25f, 1.3f, 1.35f}},
        {"commando no names", COMMANDO, {}, {1.05f}},
        {"firebug", FIREBUG, names({"trenchgun"}), {1.0f, 1.1f, 1.2f, 1.3f, 1.4f, 1.5f, 1.6f}},
        {"berserker", BERSERKER, names({"single"}), {1.0f, 1.0f}},
    });
    // Pickups have a table of their own, narrower than the one for the maximum. neonscarmk17ammo
    // and goldenflameammo raise the maximum but not what a pickup gives, and mp7mammo does the
    // reverse for the medic.
    expect_list_table(pickup_ammo_bonus, {
        {"medic", MEDIC, names({"x", "mp7mammo"}), {1.0f, 1.2f, 1.4f, 1.6f, 1.8f, 2.0f, 2.0f}},
        {"commando", COMMANDO, names({"bullpupammo"}), {1.0f, 1.1f, 1.2f, 1.25f, 1.25f, 1.25f, 1.25f}},
        {"commando not for pickups", COMMANDO, names({"neonscarmk17ammo"}), {1.0f, 1.0f}},
        {"firebug", FIREBUG, names({"flameammo"}), {1.0f, 1.1f, 1.2f, 1.3f, 1.4f, 1.5f, 1.6f}},
        {"firebug not for pickups", FIREBUG, names({"goldenflameammo"}), {1.0f, 1.0f}},
        {"support has no row", SUPPORT, names({"shotgunammo"}), {1.0f, 1.0f}},
    });
}

TEST(PerkSpeed, TheMedicMovesFasterByDifficulty)
{
    namespace d = game::difficulty;
    // Difficulty 9 is not one of the named values and must behave like the lower ones.
    for (const std::uint8_t difficulty : {d::BEGINNER, d::NORMAL, d::HARD, std::uint8_t{9}}) {
        SCOPED_TRACE(int(difficulty));
        expect_levels([&](std::uint8_t l) { return ground_speed_mult(MEDIC, l, difficulty); },
                      some({1.0f, 1.0f, 1.05f, 1.1f, 1.15f, 1.2f, 1.25f}));
    }
    // On the two hardest settings the bonus begins one level later and stays 0.05 behind: level 6
    // gives 1.2 here and 1.25 elsewhere.
    for (const std::uint8_t difficulty : {d::SUICIDAL, d::HELL_ON_EARTH})
        expect_levels([&](std::uint8_t l) { return ground_speed_mult(MEDIC, l, difficulty); },
                      some({1.0f, 1.0f, 1.0f, 1.05f, 1.1f, 1.15f, 1.2f}));
    EXPECT_EQ(ground_speed_mult(COMMANDO, 6, d::NORMAL), 1.0f);
}

// The lookup takes the full class path and ignores case, but the names it returns have their own
// fixed spelling. A path with an extra character or without its package finds nothing.
TEST(PerkDuals, SinglePistolsOfDualPistols)
{
    const auto dualies = single_of_dual("bhmod.DUALIES");
    ASSERT_TRUE(dualies);
    EXPECT_EQ(dualies->single_class, "BHMod.Single");
    // This single has no pickup class of its own in the table and weighs nothing, so callers must
    // cope with an empty pickup here.
    EXPECT_EQ(dualies->single_pickup, std::nullopt);
    EXPECT_EQ(dualies->single_weight, 0.0f);
    const auto deagles = single_of_dual("BHMod.DualDeagle");
    EXPECT_EQ(deagles->single_class, "BHMod.Deagle");
    EXPECT_EQ(deagles->single_pickup, "BHMod.DeaglePickup");
    EXPECT_EQ(deagles->single_weight, 2.0f);
    EXPECT_FALSE(single_of_dual("BHMod.Dualies2"));
    EXPECT_FALSE(single_of_dual("Dualies"));
}

// A commando's rifle: reload and magazine bonuses, a fire mode that takes the fire speed.
WeaponDef rifle()
{
    WeaponDef def;
    def.class_path = "BHMod.Bullpup";
    def.class_chain = {"bullpup", "bhweapon", "weapon"};
    def.ammo = Ammo{30, 60, 30, 90, 300, 30, 300};
    def.ammo_chain[0] = names({"bullpupammo"});
    // The base values stay as they are and the pass writes the current ones from them. Both start
    // equal, as on a weapon no perk has touched.
    def.base_reload_rate = def.reload_rate = 2.0f;
    def.base_reload_anim_rate = def.reload_anim_rate = 1.0f;
    def.fire_modes[0].perk_fire_speed = true;
    def.fire_modes[0].base_fire_rate = def.fire_modes[0].fire_rate = 0.1f;
    return def;
}

TEST(PerkPass, RefillFillsToTheNewLimits)
{
    WeaponDef def = rifle();
    const auto texts = perk_ammo_capacity(def, COMMANDO, 6, true);
    // The 1.25 makes 37.5 of 30, cut to 37. The refill keeps the number of magazines: 90 / 30 = 3
    // of the new size, so 3 x 37 = 111 rounds, 37 loaded and 74 spare. A faster reload divides the
    // time, 2 / 1.35 = 1.481, and multiplies the animation rate.
    EXPECT_EQ(texts, (std::vector<std::string>{
                         "reload_rate=2.000->1.481 reload_anim_rate=1.000->1.350 (reload x1.35)",
                         "mag_capacity=30->37 (x1.25) max_ammo=300->375 (x1.25) ammo=37+74",
                     }));
    EXPECT_EQ(def.ammo, (Ammo{37, 74, 37, 90, 375, 30, 300}));
    EXPECT_FLOAT_EQ(def.reload_rate, 2.0f / 1.35f);
    EXPECT_EQ(def.fire_modes[0].fire_rate, 0.1f) << "no fire-speed bonus for the commando";
}

// The pass may run again on a weapon it has already changed, so each result must come from the
// base values and not from the last result. Multiplying current values would let bonuses pile up
// with each pass.
TEST(PerkPass, TwiceEqualsOnce)
{
    WeaponDef once = rifle();
    once.speed_bonus = 34.0f;
    once.weight = 3.0f;
    once.alt_ammo = AltAmmo{5, 10};
    once.alt_default_max = 10;
    // Level 5 support doubles fragammo, so the second pass has a real bonus to repeat. With a
    // factor of 1 the test could not tell a pile-up from a correct result.
    once.ammo_chain[1] = names({"fragammo"});
    perk_ammo_capacity(once, SUPPORT, 5, true);
    WeaponDef twice = once;
    const auto second = perk_ammo_capacity(twice, SUPPORT, 5, false);
    EXPECT_TRUE(second.empty()) << (second.empty() ? "" : second.front());
    EXPECT_EQ(twice.ammo, once.ammo);
    EXPECT_EQ(twice.alt_ammo, once.alt_ammo);
    EXPECT_EQ(twice.speed_bonus, once.speed_bonus);

    WeaponDef commando = rifle();
    perk_ammo_capacity(commando, COMMANDO, 6, false);
    const WeaponDef after_first = commando;
    const auto again = perk_ammo_capacity(commando, COMMANDO, 6, false);
    // The second text again starts from 2.000. Dividing the current 1.481 by 1.35 would have given
    // about 1.097. The ammunition text is missing because neither limits nor counts moved.
    EXPECT_EQ(again, (std::vector<std::string>{"reload_rate=2.000->1.481 reload_anim_rate=1.000->1.350 (reload x1.35)"}))
        << "rate texts come whenever their multiplier differs from 1";
    EXPECT_EQ(commando.ammo, after_first.ammo);
    EXPECT_EQ(commando.reload_rate, after_first.reload_rate);
}

// Losing a perk shrinks the limits, and the surplus must go without handing out fresh rounds.
TEST(PerkPass, WithoutRefillAmmunitionIsClampedSpareFirst)
{
    WeaponDef def = rifle();
    perk_ammo_capacity(def, COMMANDO, 6, true); // 37 + 74 of 375
    def.ammo->spare = 338;                     // full: 375
    const auto texts = perk_ammo_capacity(def, SUPPORT, 0, false);
    // The new maximum is 300, so 75 of the 375 rounds go, all from the spare: 338 - 75 = 263. The
    // text comes although both factors are 1, since the ammunition changed.
    EXPECT_EQ(texts, (std::vector<std::string>{"mag_capacity=30->30 (x1.00) max_ammo=300->300 (x1.00) ammo=37+263"}));
    EXPECT_EQ(def.ammo->capacity, 30u);
    EXPECT_EQ(def.ammo->mag, 37u) << "a fuller magazine stays";
    // With a maximum of 10, emptying the spare is not enough, so the magazine is cut as well.
    def.ammo->default_max = 10;
    perk_ammo_capacity(def, SUPPORT, 0, false);
    EXPECT_EQ(def.ammo->mag, 10u);
    EXPECT_EQ(def.ammo->spare, 0u);
    // In 32 bits UINT32_MAX + 2 is 1, which would look like less than 10 and leave both counts
    // alone. The sum has to be made in a wider type or otherwise guarded.
    def.ammo->mag = UINT32_MAX;
    def.ammo->spare = 2;
    perk_ammo_capacity(def, SUPPORT, 0, false);
    EXPECT_EQ(def.ammo->mag, 10u) << "counts that would wrap in 32 bits are still over the maximum";
    EXPECT_EQ(def.ammo->spare, 0u);
}

TEST(PerkPass, FireSpeedSpeedBonusAndTheRest)
{
    WeaponDef knife;
    knife.class_chain = {"knife", "bhmeleegun"};
    knife.speed_bonus = 40.0f;
    knife.weight = 0.0f;
    // A reference into knife, so the values written by the pass can be read through it afterwards.
    FireMode& swing = knife.fire_modes[0];
    swing.perk_fire_speed = true;
    swing.combat.melee = true;
    swing.base_fire_rate = swing.fire_rate = 0.6f;
    swing.base_anim_rate = swing.anim_rate = 1.0f;
    swing.base_damage_delay = swing.combat.damage_delay = 0.3f;
    // The berserker has no use for this incendiary type, and the exact list of texts below shows
    // that it goes unreported.
    knife.fire_modes[1].incendiary_dam = damage({"damtypemac10mpinc"});
    // Times are divided by the fire speed and the animation rate is multiplied by it: 0.6 / 1.25 =
    // 0.48, 0.3 / 1.25 = 0.24 and 1 x 1.25. The damage delay has to shrink with the swing, or the
    // hit would drift away from the animation.
    EXPECT_EQ(perk_ammo_capacity(knife, BERSERKER, 6, true),
              (std::vector<std::string>{"fire0_rate=0.6000->0.4800 fire0_anim_rate=1.000->1.250 "
                                        "damage_delay=0.300->0.240 (fire_speed x1.25)",
                                        "melee_speed_bonus=40.0->100.0"}));
    EXPECT_FLOAT_EQ(swing.combat.damage_delay, 0.24f);
}

TEST(PerkPass, ZeroCapacityAndIncendiaryRounds)
{
    WeaponDef def;
    // Both the current capacity and its base are 0. The capacity is raised to 1, and 5 / 1 = 5
    // rounds split into 1 loaded and 4 spare.
    def.ammo = Ammo{0, 0, 0, 5, 10, 0, 10};
    def.fire_modes[1].incendiary_dam = damage({"damtypemac10mpinc"});
    const auto texts = perk_ammo_capacity(def, FIREBUG, 3, true);
    EXPECT_EQ(def.ammo->capacity, 1u);
    EXPECT_EQ(def.ammo->mag, 1u);
    EXPECT_EQ(def.ammo->spare, 4u) << "the division takes 1 for 0";
    ASSERT_FALSE(texts.empty());
    EXPECT_EQ(texts.front(), "fire1_damage_type=DamTypeMAC10MPInc (incendiary)");
}

} // namespace
} // namespace weapons::weapon::perk

/*
 * Checks the readers that turn typed or stored words into game values: perk names, mouse
 * sensitivity, map names, vote times and class names, plus the difficulty table. The parsers run
 * over tables of cases, and a refusal is compared by its whole message, so the wording counts as
 * behaviour. No state passes from one test to another.
 */
#include "game/difficulty.hpp"
#include "game/hud.hpp"
#include "game/map_rotation.hpp"
#include "game/menus.hpp"
#include "game/perks.hpp"

#include <gtest/gtest.h>

namespace game {
namespace {

// Case and outer blanks do not matter, and the package prefix is dropped once: "bhmod.bhmod.medic"
// still has one left and matches nothing. An inner blank does not stand for an underscore.
TEST(ParsePerk, EveryTextFormOfAPerk)
{
    struct Case { std::string_view text; std::uint8_t want; };
    const Case cases[] = {
        {"medic", 0}, {"FieldMedic", 0}, {"field_medic", 0}, {"BHVetFieldMedic", 0},
        {"support", 1}, {"supportspec", 1}, {"support_specialist", 1}, {"bhvetsupportspec", 1},
        {" BHMod.BHVetSharpshooter ", 2}, {"sharp", 2}, {"sharpshooter", 2},
        {"commando", 3}, {"bhmod.bhvetcommando", 3},
        {"Zerk", 4}, {"berserker", 4}, {"bhvetberserker", 4},
        {"firebug", 5}, {"bhvetfirebug", 5},
        {"demo", 6}, {"demolitions", 6}, {"bhvetdemolitions", 6},
        {"field medic", perks::NO_PERK}, {"none", perks::NO_PERK}, {"", perks::NO_PERK},
        {"bhmod.", perks::NO_PERK}, {"bhmod.bhmod.medic", perks::NO_PERK},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(perks::parse_perk(c.text), c.want);
    }
}

// Values are rounded to two decimals, so 2.345 gives 2.35. "1e999" has the form of a number and
// gets the range message, while inf and NaN as words are no numbers. The message quotes the text
// untrimmed.
TEST(ParseMouseSensitivity, RangeRoundingAndMessages)
{
    struct Case { std::string_view text; std::expected<float, std::string> want; };
    const Case cases[] = {
        {" 3 ", 3.0f},
        {"0.25", 0.25f},
        {"25", 25.0f},
        {"2.345", 2.35f},
        {"1.004", 1.0f},
        {"0.125e1", 1.25f},
        {"0.24", std::unexpected("mouse sensitivity must be 0.25 to 25: 0.24")},
        {"25.01", std::unexpected("mouse sensitivity must be 0.25 to 25: 25.01")},
        {"-1", std::unexpected("mouse sensitivity must be 0.25 to 25: -1")},
        {"1e999", std::unexpected("mouse sensitivity must be 0.25 to 25: 1e999")},
        {"inf", std::unexpected("not a number: inf")},
        {"NaN", std::unexpected("not a number: NaN")},
        {"-inf", std::unexpected("not a number: -inf")},
        {" fast ", std::unexpected("not a number:  fast ")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(menus::parse_mouse_sensitivity(c.text), c.want);
    }
}

TEST(MapRotation, NamesAndVoteTime)
{
    // Just the ".rom" ending goes; the blank before it stays in the key.
    EXPECT_EQ(map_rotation::map_key("BH-Farm .rom"), "BH-Farm ");
    struct Case { std::string_view text; std::expected<std::uint32_t, std::string> want; };
    // 99999999999 does not fit 32 bits, so it fails as a number before the range counts.
    const Case cases[] = {
        {" 30 ", 30u},
        {"+600", 600u},
        {"5", 5u},
        {"4", std::unexpected("vote time must be 5 to 600 seconds: 4")},
        {"601", std::unexpected("vote time must be 5 to 600 seconds: 601")},
        {"3o", std::unexpected("not a number: 3o")},
        {"99999999999", std::unexpected("not a number: 99999999999")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(map_rotation::parse_vote_time(c.text), c.want);
    }
}

TEST(QualifyClassNames, BareNamesGetTheMainPackage)
{
    // The dot decides: a name without one gets the package, even the empty name.
    EXPECT_EQ(hud::qualify_class_names({"Pipebomb", "Pkg.Weapon", ""}),
        (std::vector<std::string>{"BHMod.Pipebomb", "Pkg.Weapon", "BHMod."}));
}

TEST(DifficultyTable, WordsByCode)
{
    // The difficulty code is the index, so the table's rows must keep the order of the constants.
    EXPECT_EQ(difficulty::DIFFICULTY_TABLE[difficulty::HELL_ON_EARTH].word, "hoe");
    EXPECT_EQ(difficulty::DIFFICULTY_TABLE[difficulty::HELL_ON_EARTH].display_name, "Hell on Earth");
    EXPECT_EQ(difficulty::DIFFICULTY_TABLE[difficulty::BEGINNER].word, "beginner");
}

} // namespace
} // namespace game

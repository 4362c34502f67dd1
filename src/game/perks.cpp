/*
 * Turns perk names into perk numbers, works out what a perk gives at each level, and decides when
 * a change of perk takes effect. The number 0 to 6 links everything: the word table yields it, the
 * name tables are indexed by it and perk_values switches on it, so their orders must agree.
 * Unknown text becomes NO_PERK, and numbers outside the name tables give empty names, which the
 * labels and the log use as their validity test. request_perk alone changes a player's Veterancy,
 * either at once or by leaving the perk pending while a wave runs.
 */
#include "game/perks.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <string>

#include "game/difficulty.hpp"
#include "base/event_log.hpp"
#include "pkg_assets/text_format.hpp"
#include "pkg_assets/text_read.hpp"

namespace game::perks {
namespace {

struct PerkWord {
    std::string_view word;
    std::uint8_t perk;
};

// Entries must be lower case and without the "bhmod." prefix, because parse_perk brings its input
// to that form before comparing. Several spellings may share a number.
constexpr std::array PERK_WORDS{
    PerkWord{"medic", 0}, PerkWord{"fieldmedic", 0}, PerkWord{"field_medic", 0}, PerkWord{"bhvetfieldmedic", 0},
    PerkWord{"support", 1}, PerkWord{"supportspec", 1}, PerkWord{"support_specialist", 1},
    PerkWord{"bhvetsupportspec", 1},
    PerkWord{"sharp", 2}, PerkWord{"sharpshooter", 2}, PerkWord{"bhvetsharpshooter", 2},
    PerkWord{"commando", 3}, PerkWord{"bhvetcommando", 3},
    PerkWord{"zerk", 4}, PerkWord{"berserker", 4}, PerkWord{"bhvetberserker", 4},
    PerkWord{"firebug", 5}, PerkWord{"bhvetfirebug", 5},
    PerkWord{"demo", 6}, PerkWord{"demolitions", 6}, PerkWord{"bhvetdemolitions", 6},
};

// Only the perks that perk_values treats specially are named. Perks 2 and 6 fall to its default
// case.
constexpr std::uint8_t MEDIC = 0, SUPPORT = 1, COMMANDO = 3, BERSERKER = 4, FIREBUG = 5;

float medic_syringe(std::uint8_t level)
{
    if (level == 0)
        return 1.1f;
    if (level <= 4)
        return 1.25f + 0.25f * static_cast<float>(level);
    return level == 5 ? 2.5f : 3.0f;
}

// Rises in steps, not per level: 1.1 at level 0, 1.25 at 1 and 2, 1.5 from 3 to 5, and 1.75 above.
float medic_potency(std::uint8_t level)
{
    if (level == 0)
        return 1.1f;
    if (level <= 2)
        return 1.25f;
    return level <= 5 ? 1.5f : 1.75f;
}

// Harder games make the medic wait one level longer for the speed.
float medic_speed(std::uint8_t level, std::uint8_t difficulty)
{
    const bool hard = difficulty == difficulty::SUICIDAL || difficulty == difficulty::HELL_ON_EARTH;
    const int from = hard ? 3 : 2;
    if (level < from)
        return 1.0f;
    // At level 4 this gives 1.15 on the easier settings and 1.10 on the two hardest.
    return 1.05f + 0.05f * static_cast<float>(level - from);
}

float berserker_melee_move(std::uint8_t level)
{
    constexpr std::array<float, 7> MOVE{0.05f, 0.10f, 0.15f, 0.20f, 0.20f, 0.20f, 0.30f};
    // The size check keeps a level beyond the table from reading past its end.
    return level < MOVE.size() ? MOVE[level] : 0.2f;
}

// Levels 1 to 4 give 2 to 5 extra, then it jumps to 8 at level 5 and 9 from level 6.
float support_carry(std::uint8_t level)
{
    if (level == 0)
        return 0.0f;
    if (level <= 4)
        return static_cast<float>(level + 1);
    return level == 5 ? 8.0f : 9.0f;
}

const char* bool_text(bool value)
{
    return value ? "true" : "false";
}

} // namespace

// Accepts short words and class names alike, ignoring case, outer spaces and one package prefix: "
// BHMod.BHVetFirebug " becomes "bhvetfirebug" and gives 5. Empty or unknown text gives NO_PERK.
std::uint8_t parse_perk(std::string_view text)
{
    std::string word = pkg_assets::text::ascii_lower(pkg_assets::text::trim(text));
    if (word.starts_with("bhmod."))
        word.erase(0, 6);
    for (const PerkWord& entry : PERK_WORDS)
        if (entry.word == word)
            return entry.perk;
    return NO_PERK;
}

// The views point at string literals, so they stay valid after the local table is gone. An empty
// result means the number is not a perk.
std::string_view perk_class(std::uint8_t perk)
{
    constexpr std::array<std::string_view, 7> classes{"BHVetFieldMedic", "BHVetSupportSpec", "BHVetSharpshooter",
                                                      "BHVetCommando",   "BHVetBerserker",   "BHVetFirebug",
                                                      "BHVetDemolitions"};
    return perk < classes.size() ? classes[perk] : std::string_view{};
}

std::string_view perk_display_name(std::uint8_t perk)
{
    constexpr std::array<std::string_view, 7> names{"Field Medic", "Support Specialist", "Sharpshooter", "Commando",
                                                    "Berserker",   "Firebug",            "Demolitions"};
    return perk < names.size() ? names[perk] : std::string_view{};
}

// Fills the struct by position, so the order here must follow its declaration. Perk and level are
// given twice so that the current and the chosen state start out equal.
Veterancy chosen_veterancy(std::uint8_t perk, std::uint8_t level)
{
    return Veterancy{perk, level, perk, level, false};
}

// Joins class and level, so perk 5 at level 6 reads "BHVetFirebug:6". A number without a class
// reads "none" and drops the level.
std::string perk_label(std::uint8_t perk, std::uint8_t level)
{
    const std::string_view name = perk_class(perk);
    if (name.empty())
        return "none";
    return std::string(name) + ":" + std::to_string(level);
}

std::string perk_label(const Veterancy& veterancy)
{
    return perk_label(veterancy.perk, veterancy.level);
}

// Starts from the defaults of PerkValues and overwrites only what the perk changes, so anything
// not set in a case keeps its default. Difficulty matters only to the medic's speed.
PerkValues perk_values(std::uint8_t perk, std::uint8_t level, std::uint8_t difficulty)
{
    PerkValues v;
    const float l = static_cast<float>(level);
    switch (perk) {
    case MEDIC:
        v.syringe_charge = medic_syringe(level);
        v.heal_potency = medic_potency(level);
        v.move_speed = medic_speed(level, difficulty);
        // A smaller value at higher levels: 0.7 at level 3, 0.5 at level 5, then 0.25 from level
        // 6.
        v.body_armor = level <= 5 ? 1.0f - 0.1f * l : 0.25f;
        break;
    case SUPPORT:
        v.carry_bonus = support_carry(level);
        // Level 2 gives 1.5 and level 3 gives 1.75; from level 4 it is a flat 2.5.
        v.weld_speed = level <= 3 ? 1.0f + 0.25f * l : 2.5f;
        break;
    case COMMANDO:
        // Starts at level 3 with one extension and adds one per level. The test keeps the
        // subtraction from going below zero at lower levels.
        v.zed_time_extensions = level >= 3 ? level - 2u : 0u;
        break;
    case BERSERKER:
        v.melee_move = berserker_melee_move(level);
        v.zed_time_extensions = std::min<std::uint32_t>(level, 4);
        v.clot_grab = false;
        break;
    case FIREBUG:
        v.flame_extra_range = level >= 5 ? 2u : (level >= 3 ? 1u : 0u);
        break;
    default:
        break;
    }
    return v;
}

// Logs the values for the difficulty in force at the time of the call. A number that is not a perk
// logs nothing.
void log_perk_values(std::uint8_t perk, std::uint8_t level)
{
    if (perk_class(perk).empty())
        return;
    using pkg_assets::text::plain;
    const PerkValues v = perk_values(perk, level, difficulty::difficulty_level());
    havenrun::write_event(
        "perk_values",
        fmt::format("perk={} syringe_charge={} heal_potency={} move_speed={} melee_move={} carry_bonus={} "
                    "weld_speed={} body_armor={} zed_time_extensions={} flame_extra_range={} clot_grab={}",
                    perk_label(perk, level), plain(v.syringe_charge), plain(v.heal_potency), plain(v.move_speed),
                    plain(v.melee_move), plain(v.carry_bonus), plain(v.weld_speed), plain(v.body_armor),
                    v.zed_time_extensions, v.flame_extra_range, bool_text(v.clot_grab)));
}

// Like parse_perk, but leaves a log entry for an unknown name. NO_PERK is still returned, so the
// caller must check for it.
std::uint8_t parse_scripted_perk(std::string_view name)
{
    const std::uint8_t perk = parse_perk(name);
    if (perk == NO_PERK)
        havenrun::write_event("perk_change", fmt::format("refused=unknown_perk name={}", havenrun::field_value(name)));
    return perk;
}

std::string_view result_name(PerkChangeResult result)
{
    switch (result) {
    case PerkChangeResult::AtWaveEnd: return "AtWaveEnd";
    case PerkChangeResult::Refused: return "Refused";
    // Leaves the switch for the return below, which also gives the function a result for a value
    // outside the enum.
    case PerkChangeResult::Now: break;
    }
    return "Now";
}

// Decides whether a new perk applies now, at the end of the wave or not at all. The order of the
// tests matters: postponing comes before the once-per-wave check, so a different perk asked for
// during a wave is put off and not refused.
PerkChange request_perk(Veterancy& veterancy, std::uint8_t perk, bool wave_running, bool counts)
{
    const std::uint8_t before = veterancy.perk;
    // Recorded before any test, because a postponed change exists only in this field until the
    // wave ends.
    veterancy.pending_perk = perk;
    if (wave_running && perk != before) {
        veterancy.changed_this_wave = false;
        return {PerkChangeResult::AtWaveEnd,
                fmt::format("You will become a '{}' at the end of this Wave", perk_display_name(perk))};
    }
    // With no wave running this blocks a second counted change. During a wave it is reached only
    // when the current perk is asked for again.
    if (veterancy.changed_this_wave)
        return {PerkChangeResult::Refused, "You can only change your Perk once per Wave"};
    // A change that does not count leaves the allowance unspent, so another may follow.
    if (counts)
        veterancy.changed_this_wave = true;
    veterancy.perk = perk;
    veterancy.level = veterancy.chosen_level;
    // Asking for the current perk still refreshes the level from chosen_level, but the empty
    // message means there is nothing to announce.
    if (perk == before)
        return {PerkChangeResult::Now, ""};
    return {PerkChangeResult::Now, fmt::format("You are now a '{}'", perk_display_name(perk))};
}

} // namespace game::perks

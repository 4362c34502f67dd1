#include "game/perks.hpp"

#include "pkg_assets/text_read.hpp"

#include <array>
#include <string>

namespace game::perks {
namespace {

struct PerkWord {
    std::string_view word;
    std::uint8_t perk;
};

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

} // namespace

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

std::string_view perk_class(std::uint8_t perk)
{
    constexpr std::array<std::string_view, 7> classes{"BHVetFieldMedic", "BHVetSupportSpec", "BHVetSharpshooter",
                                                      "BHVetCommando",   "BHVetBerserker",   "BHVetFirebug",
                                                      "BHVetDemolitions"};
    return perk < classes.size() ? classes[perk] : std::string_view{};
}

std::string perk_label(const Veterancy& veterancy)
{
    const std::string_view name = perk_class(veterancy.perk);
    if (name.empty())
        return "none";
    return std::string(name) + ":" + std::to_string(veterancy.level);
}

} // namespace game::perks

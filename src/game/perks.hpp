#pragma once
// Perk words: every text form of a perk maps to one perk index.
#include <cstdint>
#include <string>
#include <string_view>

namespace game::perks {

// Perk index of "no perk".
inline constexpr std::uint8_t NO_PERK = 255;

// 0 medic, 1 support, 2 sharpshooter, 3 commando, 4 berserker, 5 firebug,
// 6 demolitions, NO_PERK for anything else. Trims, folds ASCII case and drops
// a leading "bhmod." first, so "BHMod.BHVetSharpshooter" reads as 2.
std::uint8_t parse_perk(std::string_view text);

// The served perk class of a perk index ("BHVetFieldMedic" for 0); empty for
// an index above 6.
std::string_view perk_class(std::uint8_t perk);

// The local player's perk and its level.
struct Veterancy {
    std::uint8_t perk = NO_PERK;
    std::uint8_t level = 0;
};

// "none" without a perk, else the perk's class name and the level: "BHVetCommando:5".
std::string perk_label(const Veterancy& veterancy);

} // namespace game::perks

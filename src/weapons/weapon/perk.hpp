#pragma once
// Perk modifiers: what the local player's perk and level change on hits and
// weapons, as fixed tables keyed by served-game class names, and the pass
// that applies them to one weapon definition.
#include "game/perks.hpp"
#include "weapons/weapon/def.hpp"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace weapons::weapon::perk {

using game::perks::Veterancy;

inline constexpr std::uint8_t MEDIC = 0, SUPPORT = 1, SHARPSHOOTER = 2, COMMANDO = 3, BERSERKER = 4, FIREBUG = 5,
                              DEMOLITIONS = 6;

// Lower-cased class names, the class first; an absent list is an empty span.
using NameList = std::span<const std::string>;

// The lookups below allocate nothing and never fail.
std::optional<float> damage_type_bonus(const Veterancy& perk, DamageTypeRef damage_type);
float headshot_type_bonus(const Veterancy& perk, DamageTypeRef damage_type);
float max_ammo_bonus(const Veterancy& perk, NameList ammo_chain);
float fire_speed_bonus(const Veterancy& perk, NameList class_chain);
float mag_capacity_bonus(const Veterancy& perk, NameList class_chain);
float reload_speed_bonus(const Veterancy& perk, NameList class_chain);
float pickup_ammo_bonus(const Veterancy& perk, NameList ammo_chain);
// The medic's movement factor by difficulty (game::difficulty codes); 1.0 for other perks.
float ground_speed_mult(std::uint8_t perk, std::uint8_t level, std::uint8_t difficulty);

// An optional list as a span.
inline NameList names_of(const std::optional<std::vector<std::string>>& list)
{
    return list ? NameList(*list) : NameList{};
}

// Recomputes the weapon's rates, capacities and maxima from their base values
// and clamps (or, with `refill`, refills) its ammunition; the texts say what
// changed, in order.
std::vector<std::string> perk_ammo_capacity(WeaponDef& weapon, std::uint8_t perk, std::uint8_t level, bool refill);

struct SingleOfDual {
    std::string_view single_class;
    std::optional<std::string_view> single_pickup;
    float single_weight = 0.0f;
};
// The single pistol of a dual-pistol class path; none for any other path.
std::optional<SingleOfDual> single_of_dual(std::string_view class_path);

// One dual-pistol class with its single pistol, in the table's order.
struct DualPair {
    std::string_view dual_class;
    SingleOfDual single;
};
std::span<const DualPair> dual_pairs();

} // namespace weapons::weapon::perk

/*
 * Turns damage-type names into class chains, lowers damage by perk and level, and splits a hit
 * between armour and what gets through. A DamageType is a handle on an interned record of class
 * names and a melee flag. perk_reduce_damage searches those names through contains, so a hit can
 * match by its own class or by a listed parent. absorb_with_armour knows nothing of types or
 * perks: it takes a number and updates the armour it is given.
 */
#include "game/combat.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <span>

#include "pkg_assets/numeric.hpp"
#include "pkg_assets/text_read.hpp"
#include "player/armour.hpp"

namespace game::combat {
namespace {

using pkg_assets::saturating_cast;

constexpr std::uint8_t MEDIC = 0, BERSERKER = 4, FIREBUG = 5, DEMOLITIONS = 6;

bool any_of(const DamageType& type, std::span<const std::string_view> names)
{
    for (const std::string_view name : names)
        if (type.contains(name))
            return true;
    return false;
}

// Converting an out-of-range float to an integer is undefined in C++, hence saturating_cast.
std::int32_t scaled(std::int32_t damage, float factor)
{
    return saturating_cast<std::int32_t>(static_cast<float>(damage) * factor);
}

float medic_vomit_factor(std::uint8_t level)
{
    if (level == 0)
        return 0.9f;
    if (level == 1)
        return 0.75f;
    return level <= 4 ? 0.5f : 0.25f;
}

// Levels above 6 use the last entry, which keeps the index inside both tables.
float berserker_factor(std::uint8_t level, bool vomit)
{
    constexpr std::array<float, 7> VOMIT{0.9f, 0.75f, 0.65f, 0.5f, 0.35f, 0.25f, 0.2f};
    constexpr std::array<float, 7> GENERAL{1.0f, 0.95f, 0.9f, 0.85f, 0.8f, 0.7f, 0.6f};
    const std::size_t at = std::min<std::size_t>(level, 6);
    return vomit ? VOMIT[at] : GENERAL[at];
}

constexpr std::array<std::string_view, 4> FIRE_TYPES{"damtypeburned", "damtypeflamethrower",
                                                     "damtypehuskgunprojectileimpact", "damtypeflareprojectileimpact"};
constexpr std::array<std::string_view, 9> BLAST_TYPES{
    "damtypefrag",       "damtypepipebomb",    "damtypem79grenade",          "damtypem32grenade",
    "damtypem203grenade", "damtyperocketimpact", "damtypespgrenade", "damtypesealsquealexplosion",
    "damtypeseekersixrocket"};

} // namespace

const char* kind_name(DamageKind kind)
{
    switch (kind) {
    case DamageKind::Vomit: return "Vomit";
    case DamageKind::Fire: return "Fire";
    case DamageKind::Plain: break;
    }
    return "Plain";
}

const char* hurt_type_name(HurtType type)
{
    switch (type) {
    case HurtType::ZombieMelee: return "ZombieMelee";
    case HurtType::Slashing: return "Slashing";
    case HurtType::Vomit: return "Vomit";
    case HurtType::SirenScream: return "SirenScream";
    case HurtType::Other: break;
    }
    return "Other";
}

// Only the record's address is kept, so the interned record must outlive this object.
DamageType::DamageType(std::vector<std::string> classes, bool melee)
    : record_(&game::interned_names::intern_name_list(std::move(classes), melee))
{
}

// Looks the list up without interning it; a list that has no record gives nullopt.
std::optional<DamageType> DamageType::known(const std::vector<std::string>& classes, bool melee)
{
    const auto* record = game::interned_names::find_name_list(classes, melee);
    if (!record)
        return std::nullopt;
    return DamageType(record);
}

// Searches the whole chain, not just the first name, and ignores ASCII case on both sides.
bool DamageType::contains(std::string_view class_name) const
{
    const std::string wanted = pkg_assets::text::ascii_lower(class_name);
    for (const std::string& name : classes())
        if (pkg_assets::text::ascii_lower(name) == wanted)
            return true;
    return false;
}

// Only the first class is shown, as in "Some(damtypeburned)"; an empty chain reads "Some()".
std::string damage_type_text(const std::optional<DamageType>& type)
{
    if (!type)
        return "None";
    const std::string first = type->classes().empty() ? std::string() : type->classes().front();
    return fmt::format("Some({}{})", first, type->melee() ? "(melee)" : "");
}

// The lower-cased name comes first, then its parents, so "DamTypeVomit" also answers to
// damtypezombieattack and weapondamagetype. A name not listed here gets only damagetype as parent,
// but still matches by its own name. Melee is false on every path.
DamageType classify_damage_type(std::string_view name)
{
    const std::string lower = pkg_assets::text::ascii_lower(name);
    const std::vector<std::string> weapon{"bhweapondamagetype", "weapondamagetype", "damagetype"};
    const auto chain = [&](std::vector<std::string> head) {
        head.insert(head.end(), weapon.begin(), weapon.end());
        return DamageType(std::move(head), false);
    };
    if (lower == "damtypevomit")
        return chain({lower, "damtypezombieattack"});
    if (lower == "damtypeburned" || lower == "damtypeflamethrower")
        return chain({lower});
    if (lower == "damtypetrenchgun" || lower == "damtypemac10mpinc")
        return chain({lower, "bhprojectileweapondamagetype"});
    return DamageType({lower, "damagetype"}, false);
}

// A missing type counts as not vomit, fire or blast, so only the berserker's general factor can
// still lower such a hit. Perks without a case return the damage unchanged.
std::int32_t perk_reduce_damage(std::uint8_t perk, std::uint8_t level, std::int32_t damage, bool self_inflicted,
                                const std::optional<DamageType>& type)
{
    const bool vomit = type && type->contains("damtypevomit");
    switch (perk) {
    case MEDIC:
        if (!vomit)
            return damage;
        return self_inflicted ? 0 : scaled(damage, medic_vomit_factor(level));
    case BERSERKER: {
        const float factor = berserker_factor(level, vomit);
        // Skipping the multiplication at 1.0 keeps the damage exact: as a float, 16777217 would
        // become 16777216.
        return factor == 1.0f ? damage : scaled(damage, factor);
    }
    case FIREBUG:
        if (!type || !any_of(*type, FIRE_TYPES))
            return damage;
        // The factor falls from 0.5 at level 0 to about 0.2 at level 3. From level 4 fire does
        // nothing, and the cut-off also keeps the formula from going negative at level 6.
        return level > 3 ? 0 : scaled(damage, 0.5f - 0.1f * static_cast<float>(level));
    case DEMOLITIONS:
        if (!type || !any_of(*type, BLAST_TYPES))
            return damage;
        // The factor runs from 0.75 at level 0 to about 0.45 at level 6. The level is not clamped
        // here, and the formula reaches zero at 15.
        return scaled(damage, 0.75f - 0.05f * static_cast<float>(level));
    default:
        return damage;
    }
}

// Returns the damage that gets through and changes armour in place. The fraction is dropped before
// the factor applies, so 10.9 at 0.5 counts as 5. On return lower_mark is never above points.
float absorb_with_armour(player::armour::Armour& armour, float damage, float factor)
{
    float d = std::trunc(damage) * factor;
    float rest = 0.0f; // the share of the upper part that still gets through
    float points = armour.points;
    const float mark = armour.lower_mark;
    if (points > mark) {
        const float upper = points - mark;
        // The points above the mark can take three quarters of the hit. With 100 points, a mark of
        // 50 and 40 damage, 30 points go and 10 damage gets through.
        if (upper >= 0.75f * d) {
            armour.points = points - 0.75f * d;
            armour.lower_mark = std::min(mark, armour.points);
            return 0.25f * d;
        }
        armour.points = mark;
        d -= upper;
        rest = 0.33f * upper;
        if (d >= rest)
            return d;
        d -= rest;
        points = mark;
    }
    if (points >= 0.5f * d) {
        armour.points = points - d;
        armour.lower_mark = armour.points;
        return rest + 0.25f * d;
    }
    // The armour is used up, each point stopping one damage: 10 points at a mark of 10 against 40
    // damage let 30 through.
    armour.points = 0.0f;
    armour.lower_mark = 0.0f;
    return rest + (d - points);
}

} // namespace game::combat

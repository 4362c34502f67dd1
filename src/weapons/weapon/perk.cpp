/*
 * Turns a perk and its level into multipliers for damage, headshots, ammo, fire rate, reload and
 * walking speed, and applies some of them to a weapon. The multiplier functions change nothing:
 * they match the names of a damage type, ammo or weapon class against the lower-case lists below
 * and return 1.0, or nullopt for damage types, when no bonus applies. Weapon changes go through
 * perk_ammo_capacity, which works from the weapon's base and default values, so applying it again
 * after a perk change replaces the old bonus instead of multiplying it. It also returns texts
 * describing what changed.
 */
#include "weapons/weapon/perk.hpp"

#include "game/difficulty.hpp"
#include "pkg_assets/numeric.hpp"
#include "pkg_assets/properties.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>

namespace weapons::weapon::perk {

namespace {

using Names = std::span<const std::string_view>;

bool one_of(std::string_view entry, Names names)
{
    for (const std::string_view name : names)
        if (pkg_assets::properties::eq_ignore_case(entry, name))
            return true;
    return false;
}

// Tests the front entry only: a listed name further along does not count. The empty check must
// come first because front() needs an element.
bool first_is(NameList list, Names names)
{
    return !list.empty() && one_of(list.front(), names);
}

// Accepts a listed name at any position, so an entry behind the front one is enough. Swapping this
// with first_is changes which weapons get a bonus.
bool any_is(NameList list, Names names)
{
    return std::ranges::any_of(list, [&](const std::string& entry) { return one_of(entry, names); });
}

float lf(std::uint8_t level)
{
    return static_cast<float>(level);
}

// Levels above 5 count as 5, so a bonus of 0.1 per level stops at 1.5. Formulas that use lf
// instead keep growing at level 6.
float capped(std::uint8_t level)
{
    return static_cast<float>(std::min<std::uint8_t>(level, 5));
}

// 1 + step × L, or `at_zero` at level 0.
float from_one(std::uint8_t level, float step, float at_zero)
{
    // at_zero lets level 0 have a bonus of its own: with step 0.1 and at_zero 1.05, levels 0, 1
    // and 6 give 1.05, 1.1 and 1.6.
    return level == 0 ? at_zero : 1.0f + step * lf(level);
}

// 1.0, 1.1, 1.2, then 1.25 from level 3.
float commando_steps(std::uint8_t level)
{
    constexpr std::array<float, 3> steps = {1.0f, 1.1f, 1.2f};
    return level < steps.size() ? steps[level] : 1.25f;
}

constexpr std::string_view SUPPORT_SHOTGUN_TYPES[] = {"damtypeshotgun",   "damtypebenelli",    "damtypenailgun",
                                         "damtypedbshotgun", "damtypespshotgun",  "damtypeksgshotgun",
                                         "damtypeaa12shotgun"};
constexpr std::string_view COMMANDO_TYPES[] = {"damtypebullpup",          "damtypethompson",          "damtypespthompson",
                                  "damtypethompsondrum",     "damtypem4assaultrifle",    "damtypeak47assaultrifle",
                                  "damtypefnfalassaultrifle", "damtypemkb42assaultrifle", "damtypescarmk17assaultrifle"};
constexpr std::string_view FIREBUG_TYPES[] = {"damtypeburned", "damtypeflamethrower", "damtypehuskgunprojectileimpact",
                                 "damtypeflareprojectileimpact"};
constexpr std::string_view DEMOLITIONS_TYPES[] = {"damtypefrag",        "damtypepipebomb",    "damtypem79grenade",
                                     "damtypem32grenade",  "damtypem203grenade", "damtyperocketimpact",
                                     "damtypespgrenade",   "damtypesealsquealexplosion", "damtypeseekersixrocket"};
constexpr std::string_view SHARPSHOOTER_TYPES[] = {"damtypecrossbow",       "damtypecrossbowheadshot", "damtypewinchester",
                                      "damtypedeagle",         "damtypedualdeagle",       "damtypem14ebr",
                                      "damtypemagnum44pistol", "damtypedual44magnum",     "damtypemk23pistol",
                                      "damtypedualmk23pistol", "damtypem99sniperrifle",   "damtypem99headshot",
                                      "damtypespsniper",       "damtypedualies"};

// The three maximum-ammo lists are matched against the front of the ammo chain only, so a variant
// needs its own entry here to get the bonus.
constexpr std::string_view SUPPORT_MAX_AMMO[] = {"shotgunammo", "dbshotgunammo",    "spshotgunammo", "camoshotgunammo",
                                    "benelliammo", "goldenbenelliammo", "aa12ammo",      "goldenaa12ammo",
                                    "ksgammo",     "neonksgammo",       "nailgunammo"};
constexpr std::string_view COMMANDO_MAX_AMMO[] = {"m4ammo",       "camom4ammo",       "ak47ammo",   "neonak47ammo",
                                     "goldenak47ammo", "fnfalammo",      "mkb42ammo",  "bullpupammo",
                                     "scarmk17ammo", "neonscarmk17ammo", "thompsonammo", "spthompsonammo",
                                     "thompsondrumammo"};
constexpr std::string_view FIREBUG_MAX_AMMO[] = {"flameammo",    "goldenflameammo", "mac10ammo",
                                    "huskgunammo",  "trenchgunammo",   "flarerevolverammo"};

// The pickup lists are matched against the whole ammo chain, unlike the maximum-ammo lists above.
constexpr std::string_view MEDIC_PICKUP[] = {"mp7mammo", "mp5mammo", "camomp5mammo", "m7a3mammo",
                                "krissmammo", "neonkrissmammo", "blowerthrowerammo"};
constexpr std::string_view COMMANDO_PICKUP[] = {"bullpupammo", "ak47ammo",    "neonak47ammo",  "goldenak47ammo",
                                   "scarmk17ammo", "m4ammo",     "camom4ammo",    "fnfalammo",
                                   "mkb42ammo",   "thompsonammo", "spthompsonammo", "thompsondrumammo"};
constexpr std::string_view FIREBUG_PICKUP[] = {"flameammo", "mac10ammo", "huskgunammo", "trenchgunammo", "flarerevolverammo"};

constexpr std::string_view SHARPSHOOTER_FIRE[] = {"winchester", "crossbow", "m99sniperrifle", "spsniperrifle"};
constexpr std::string_view MEDIC_MAG[] = {"mp5mmedicgun", "mp7mmedicgun", "m7a3mmedicgun", "krissmmedicgun", "blowerthrower"};
constexpr std::string_view COMMANDO_MAG[] = {"bullpup",           "ak47assaultrifle", "scarmk17assaultrifle",
                                "m4assaultrifle",    "fnfal_acog_assaultrifle", "mkb42assaultrifle",
                                "thompsonsmg",       "thompsondrumsmg",  "spthompsonsmg"};
constexpr std::string_view SHARPSHOOTER_RELOAD[] = {"crossbow",       "winchester",        "single",         "dualies",
                                       "deagle",         "dualdeagle",        "mk23pistol",     "dualmk23pistol",
                                       "m14ebrbattlerifle", "magnum44pistol", "dual44magnum",   "spsniperrifle"};
constexpr std::string_view FIREBUG_RELOAD[] = {"mac10mp", "trenchgun", "flamethrower", "flarerevolver", "dualflarerevolver"};

constexpr std::string_view FRAG_TYPE[] = {"damtypefrag"};
constexpr std::string_view FRAG_AMMO[] = {"fragammo"};
constexpr std::string_view LAW_OR_FRAG_AMMO[] = {"lawammo", "fragammo"};
constexpr std::string_view PIPE_BOMB_AMMO[] = {"pipebombammo"};
constexpr std::string_view BERSERKER_FIRE[] = {"bhmeleegun", "crossbuzzsaw"};
constexpr std::string_view FLAMETHROWER[] = {"flamethrower"};
constexpr std::string_view MAC10[] = {"mac10mp"};

// The berserker's melee speed base by level; the stored single-precision values.
float berserker_speed_base(std::uint8_t level)
{
    // Levels 3 to 5 share one base and level 6 has a higher one; a level past the table gets 80.
    constexpr std::array<float, 7> bases = {50.0f, 60.000004f, 70.00001f, 80.0f, 80.0f, 80.0f, 100.0f};
    return level < bases.size() ? bases[level] : 80.0f;
}

std::uint32_t whole(float value)
{
    return pkg_assets::saturating_cast<std::uint32_t>(value);
}

// Rewrites the rates of all fire modes from their base values. A factor of 1 therefore restores
// the base rates and removes what an earlier perk had set.
void fire_speed_texts(WeaponDef& weapon, std::uint8_t perk, float fire_mult, std::vector<std::string>& texts)
{
    for (std::size_t i = 0; i < weapon.fire_modes.size(); ++i) {
        FireMode& mode = weapon.fire_modes[i];
        // Only the text is added here; the mode's damage type is not changed.
        if (perk == FIREBUG && mode.incendiary_dam)
            texts.push_back(fmt::format("fire{}_damage_type=DamTypeMAC10MPInc (incendiary)", i));
        // Modes without perk_fire_speed ignore the perk's factor and go back to their base rates.
        const float g = mode.perk_fire_speed ? fire_mult : 1.0f;
        // The rate is a time between shots, so it is divided while the animation speed is
        // multiplied. With g = 1.25, an interval of 0.5 becomes 0.4 and the animation plays 1.25
        // times as fast, which keeps the two in step.
        mode.fire_rate = mode.base_fire_rate / g;
        mode.anim_rate = mode.base_anim_rate * g;
        // The delay of a melee hit shrinks with the swing, so the hit lands at the same point of
        // the animation. Other modes keep their damage delay.
        if (mode.combat.melee)
            mode.combat.damage_delay = mode.base_damage_delay / g;
        if (g != 1.0f)
            texts.push_back(fmt::format("fire{0}_rate={1:.4f}->{2:.4f} fire{0}_anim_rate={3:.3f}->{4:.3f} "
                                        "damage_delay={5:.3f}->{6:.3f} (fire_speed x{7:.2f})",
                                        i, mode.base_fire_rate, mode.fire_rate, mode.base_anim_rate, mode.anim_rate,
                                        mode.base_damage_delay, mode.combat.damage_delay, g));
    }
}

// Sets the magazine size and the ammo limit, then fits the carried rounds to them. Needs
// weapon.ammo to be set, which the caller checks. The limits must be written first, since both
// branches below read them.
void ammo_texts(WeaponDef& weapon, const Veterancy& vet, bool refill, std::vector<std::string>& texts)
{
    Ammo& ammo = *weapon.ammo;
    const Ammo before = ammo;
    const float m = mag_capacity_bonus(vet, weapon.class_chain);
    // A magazine holds at least one round, whatever the default and the factor. A default of 20
    // with a factor of 1.25 gives 25.
    ammo.capacity = std::max(whole(static_cast<float>(ammo.default_capacity) * m), 1u);
    const float a = weapon.ammo_chain[0] ? max_ammo_bonus(vet, *weapon.ammo_chain[0]) : 1.0f;
    ammo.max_total = whole(static_cast<float>(ammo.default_max) * a);
    if (refill) {
        // The starting ammo grows with the magazine. With a default of 20 raised to 25, the share
        // is 1.25, so 80 initial rounds become 100, loaded as 25 + 75 if the limit allows. The
        // inner max avoids a division by zero.
        const float share = static_cast<float>(ammo.capacity) / static_cast<float>(std::max(ammo.default_capacity, 1u));
        const std::uint32_t total = std::min(whole(share * static_cast<float>(ammo.initial)), ammo.max_total);
        ammo.mag = std::min(total, ammo.capacity);
        // Cannot wrap below zero, because mag was just limited to total.
        ammo.spare = total - ammo.mag;
    } else if (std::uint64_t{ammo.mag} + ammo.spare > ammo.max_total) {
        // Without a refill, rounds are only taken away, and only above the limit. The spare rounds
        // go first: 25 + 100 under a limit of 110 becomes 25 + 85. Limiting mag first keeps the
        // subtraction from wrapping.
        ammo.mag = std::min(ammo.mag, ammo.max_total);
        ammo.spare = ammo.max_total - ammo.mag;
    }
    const bool changed = ammo.capacity != before.capacity || ammo.max_total != before.max_total ||
                         ammo.mag != before.mag || ammo.spare != before.spare;
    // A refill with neutral factors is the ordinary first fill, so it is not reported even though
    // the counts changed.
    if (changed && (!refill || m != 1.0f || a != 1.0f))
        texts.push_back(fmt::format("mag_capacity={}->{} (x{:.2f}) max_ammo={}->{} (x{:.2f}) ammo={}+{}",
                                    ammo.default_capacity, ammo.capacity, m, ammo.default_max, ammo.max_total, a,
                                    ammo.mag, ammo.spare));
}

} // namespace

// Returns nullopt when the perk has no say over this damage type, which callers can tell apart
// from a factor. Support and commando look at the front name only, firebug and demolitions at all
// names, and berserker at the type's flag.
std::optional<float> damage_type_bonus(const Veterancy& vet, DamageTypeRef damage_type)
{
    if (!damage_type)
        return std::nullopt;
    const NameList names = damage_type->names;
    const std::uint8_t level = vet.level;
    switch (vet.perk) {
    case SUPPORT:
        // Level 0 gets the same 1.10 as level 1; level 6 reaches 1.6.
        if (first_is(names, SUPPORT_SHOTGUN_TYPES))
            return from_one(level, 0.1f, 1.10f);
        if (first_is(names, FRAG_TYPE)) {
            if (level == 0)
                return std::nullopt;
            // Level 1 is a half step; from level 2 the line runs 1.1, 1.2 and so on, up to 1.5 at
            // level 6.
            return level == 1 ? 1.05f : 0.9f + 0.1f * lf(level);
        }
        return std::nullopt;
    case COMMANDO:
        if (first_is(names, COMMANDO_TYPES))
            return level == 0 ? 1.05f : 1.0f + 0.1f * capped(level);
        return std::nullopt;
    case BERSERKER:
        // The factor doubles the damage at level 5 and stays there.
        if (damage_type->flag)
            return level == 0 ? 1.10f : 1.0f + 0.2f * capped(level);
        return std::nullopt;
    case FIREBUG:
        if (any_is(names, FIREBUG_TYPES))
            return from_one(level, 0.1f, 1.05f);
        return std::nullopt;
    case DEMOLITIONS:
        if (any_is(names, DEMOLITIONS_TYPES))
            return from_one(level, 0.1f, 1.05f);
        return std::nullopt;
    default:
        return std::nullopt;
    }
}

// Multiplies two sharpshooter factors: one for the listed weapons and one for headshots with
// whatever weapon. A missing damage type still gets the second. With a listed type, level 0 gives
// 1.05 × 1.05 = 1.1025 and level 5 gives 1.5 × 1.5 = 2.25.
float headshot_type_bonus(const Veterancy& vet, DamageTypeRef damage_type)
{
    if (vet.perk != SHARPSHOOTER)
        return 1.0f;
    const std::uint8_t level = vet.level;
    float weapon_factor = 1.0f;
    if (damage_type && first_is(damage_type->names, SHARPSHOOTER_TYPES)) {
        // Levels 0 to 3 rise evenly from 1.05 to 1.20; the higher levels leave that line with 1.3,
        // 1.5 and 1.6.
        if (level <= 3)
            weapon_factor = 1.05f + 0.05f * lf(level);
        else
            weapon_factor = level == 4 ? 1.3f : level == 5 ? 1.5f : 1.6f;
    }
    // Stops growing at level 5, so at level 6 only the weapon factor still rises, to 1.6 × 1.5 =
    // 2.4.
    const float general = level == 0 ? 1.05f : 1.0f + 0.1f * capped(level);
    return weapon_factor * general;
}

float max_ammo_bonus(const Veterancy& vet, NameList ammo_chain)
{
    const std::uint8_t level = vet.level;
    switch (vet.perk) {
    case SUPPORT:
        if (first_is(ammo_chain, SUPPORT_MAX_AMMO)) {
            // Flat at 1.25 from level 3 to 5, then 1.3 at level 6. A level past the table falls
            // back to 1.25.
            constexpr std::array<float, 7> steps = {1.0f, 1.1f, 1.2f, 1.25f, 1.25f, 1.25f, 1.3f};
            return level < steps.size() ? steps[level] : 1.25f;
        }
        if (first_is(ammo_chain, FRAG_AMMO))
            return 1.0f + 0.2f * lf(level);
        return 1.0f;
    case COMMANDO:
        return first_is(ammo_chain, COMMANDO_MAX_AMMO) ? commando_steps(level) : 1.0f;
    case FIREBUG:
        return first_is(ammo_chain, FIREBUG_MAX_AMMO) ? 1.0f + 0.1f * lf(level) : 1.0f;
    case DEMOLITIONS:
        if (first_is(ammo_chain, LAW_OR_FRAG_AMMO))
            return 1.0f + 0.2f * lf(level);
        // Half of the default per level without a cap, so level 6 allows four times the default
        // number.
        if (first_is(ammo_chain, PIPE_BOMB_AMMO))
            return 1.0f + 0.5f * lf(level);
        return 1.0f;
    default:
        return 1.0f;
    }
}

// The result is a speed, not an interval: fire_speed_texts divides the fire rate by it. It covers
// the whole weapon, and the perk_fire_speed flag of a mode decides whether that mode uses it.
float fire_speed_bonus(const Veterancy& vet, NameList class_chain)
{
    const std::uint8_t level = vet.level;
    if (vet.perk == SHARPSHOOTER && any_is(class_chain, SHARPSHOOTER_FIRE))
        return from_one(level, 0.1f, 1.0f);
    if (vet.perk == BERSERKER && any_is(class_chain, BERSERKER_FIRE)) {
        constexpr std::array<float, 7> steps = {1.0f, 1.05f, 1.10f, 1.10f, 1.15f, 1.20f, 1.25f};
        // The size check guards the index; a level past the table gets no bonus.
        return level < steps.size() ? steps[level] : 1.0f;
    }
    return 1.0f;
}

float mag_capacity_bonus(const Veterancy& vet, NameList class_chain)
{
    const std::uint8_t level = vet.level;
    switch (vet.perk) {
    case MEDIC:
        return any_is(class_chain, MEDIC_MAG) ? 1.0f + 0.2f * capped(level) : 1.0f;
    case COMMANDO:
        return any_is(class_chain, COMMANDO_MAG) ? commando_steps(level) : 1.0f;
    case FIREBUG:
        // The flamethrower's bonus has no cap and reaches 1.6 at level 6, while the MAC10 below
        // gets there at level 5 and stops.
        if (any_is(class_chain, FLAMETHROWER))
            return from_one(level, 0.1f, 1.0f);
        if (any_is(class_chain, MAC10))
            return 1.0f + 0.12f * capped(level);
        return 1.0f;
    default:
        return 1.0f;
    }
}

float reload_speed_bonus(const Veterancy& vet, NameList class_chain)
{
    const std::uint8_t level = vet.level;
    switch (vet.perk) {
    case SHARPSHOOTER:
        return any_is(class_chain, SHARPSHOOTER_RELOAD) ? from_one(level, 0.1f, 1.0f) : 1.0f;
    case COMMANDO:
        // Commando needs no class match, so it speeds up all reloads, even at level 0: 1.05 there
        // and 1.30 at level 5.
        return 1.05f + 0.05f * lf(level);
    case FIREBUG:
        return any_is(class_chain, FIREBUG_RELOAD) ? from_one(level, 0.1f, 1.0f) : 1.0f;
    default:
        return 1.0f;
    }
}

float pickup_ammo_bonus(const Veterancy& vet, NameList ammo_chain)
{
    const std::uint8_t level = vet.level;
    // The formulas below also give 1.0 at level 0, so this only saves the name search.
    if (level == 0)
        return 1.0f;
    switch (vet.perk) {
    case MEDIC:
        return any_is(ammo_chain, MEDIC_PICKUP) ? 1.0f + 0.2f * capped(level) : 1.0f;
    case COMMANDO:
        return any_is(ammo_chain, COMMANDO_PICKUP) ? commando_steps(level) : 1.0f;
    case FIREBUG:
        return any_is(ammo_chain, FIREBUG_PICKUP) ? 1.0f + 0.1f * lf(level) : 1.0f;
    default:
        return 1.0f;
    }
}

float ground_speed_mult(std::uint8_t perk, std::uint8_t level, std::uint8_t difficulty)
{
    if (perk != MEDIC)
        return 1.0f;
    // On the two hardest settings handled here the bonus starts one level later, which also makes
    // it one step smaller at the same level.
    const bool hard_going = difficulty == game::difficulty::SUICIDAL || difficulty == game::difficulty::HELL_ON_EARTH;
    const std::uint8_t from = hard_going ? 3 : 2;
    if (level < from)
        return 1.0f;
    // The early return keeps level - from at zero or more. At level 5 the result is 1.05 + 0.05 ×
    // 3 = 1.20, or 1.15 with the later start.
    return 1.05f + 0.05f * static_cast<float>(level - from);
}

// Applies the perk to one weapon: fire modes, reload, melee speed, main ammo, then alternate ammo.
// The returned texts follow that order and may be empty. refill sets the main ammo to its starting
// amount; without it the carried rounds are kept up to the new limit.
std::vector<std::string> perk_ammo_capacity(WeaponDef& weapon, std::uint8_t perk, std::uint8_t level, bool refill)
{
    const Veterancy vet{perk, level};
    std::vector<std::string> texts;
    fire_speed_texts(weapon, perk, fire_speed_bonus(vet, weapon.class_chain), texts);

    const float r = reload_speed_bonus(vet, weapon.class_chain);
    weapon.reload_rate = weapon.base_reload_rate / r;
    weapon.reload_anim_rate = weapon.base_reload_anim_rate * r;
    // The rates above are set for weapons without ammo too; only the text is left out.
    if (r != 1.0f && weapon.ammo)
        texts.push_back(fmt::format("reload_rate={:.3f}->{:.3f} reload_anim_rate={:.3f}->{:.3f} (reload x{:.2f})",
                                    weapon.base_reload_rate, weapon.reload_rate, weapon.base_reload_anim_rate,
                                    weapon.reload_anim_rate, r));

    // Only weapons that already have a speed bonus get a new one. Twice the weight is taken off
    // the base: at weight 3, a level 3 berserker gets 80 - 6 = 74 and other perks get 40 - 6 = 34.
    if (weapon.speed_bonus) {
        const float base = perk == BERSERKER ? berserker_speed_base(level) : 40.0f;
        const float bonus = base - 2.0f * weapon.weight;
        // Compared before the assignment below, so the text can show the old value.
        if (bonus != *weapon.speed_bonus)
            texts.push_back(fmt::format("melee_speed_bonus={:.1f}->{:.1f}", *weapon.speed_bonus, bonus));
        weapon.speed_bonus = bonus;
    }

    if (weapon.ammo)
        ammo_texts(weapon, vet, refill, texts);

    // Needs both the alternate ammo and its class chain; otherwise the old limit stays.
    if (weapon.alt_ammo && weapon.ammo_chain[1]) {
        const float a2 = max_ammo_bonus(vet, *weapon.ammo_chain[1]);
        const std::uint32_t n = whole(static_cast<float>(weapon.alt_default_max) * a2);
        if (n != weapon.alt_ammo->max)
            texts.push_back(fmt::format("alt_max_ammo={}->{} (x{:.2f})", weapon.alt_ammo->max, n, a2));
        weapon.alt_ammo->max = n;
        // The alternate count is only trimmed to the new limit, never topped up, even when refill
        // is set.
        weapon.alt_ammo->count = std::min(weapon.alt_ammo->count, n);
    }
    return texts;
}

std::span<const DualPair> dual_pairs()
{
    // Static storage keeps the rows alive after the return, so the span stays valid for the
    // caller.
    static constexpr std::array<DualPair, 4> rows = {{
        {"BHMod.Dualies", {"BHMod.Single", std::nullopt, 0.0f}},
        {"BHMod.DualDeagle", {"BHMod.Deagle", "BHMod.DeaglePickup", 2.0f}},
        {"BHMod.Dual44Magnum", {"BHMod.Magnum44Pistol", "BHMod.Magnum44Pickup", 2.0f}},
        {"BHMod.DualMK23Pistol", {"BHMod.MK23Pistol", "BHMod.MK23Pickup", 2.0f}},
    }};
    return rows;
}

// Finds the single pistol behind a dual class path, ignoring case. The whole path must match,
// package name included; a path that is not in the table gives nullopt.
std::optional<SingleOfDual> single_of_dual(std::string_view class_path)
{
    for (const DualPair& row : dual_pairs())
        if (pkg_assets::properties::eq_ignore_case(class_path, row.dual_class))
            return row.single;
    return std::nullopt;
}

} // namespace weapons::weapon::perk

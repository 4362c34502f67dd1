#pragma once
// What one weapon can do at most, read from its own definition: the most one
// hit deals, how far it reaches, how many hits a second it can make and what
// its medical tools heal. A host judges the hits and heals a peer says it
// made by these, never by the peer's own numbers.
#include "weapons/weapon/def.hpp"

#include "pkg_assets/class_defaults.hpp"
#include "pkg_assets/package_set.hpp"

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace weapons::weapon {

// One healing means of a weapon: the heal of one use before the healer's perk
// and how often it can be used.
struct HealLimit {
    float heal = 0.0f;
    float per_second = 0.0f; // steady uses a second
    float burst = 1.0f;      // uses at once, from a full charge
    float reach = 0.0f;      // served units from the healer: a dart's flight, a grenade's throw and cloud
    float seconds = 0.0f;    // after the use it may still heal: a dart's life, a grenade's fuse and cloud
};

// One kind of hit a weapon makes: the damage type and fire it carries and
// the most such a hit deals.
struct HitKind {
    DamageTypeRef dam = nullptr; // none: the hit names no damage type
    std::optional<BurnSource> burn;
    float damage = 0.0f;
    friend bool operator==(const HitKind&, const HitKind&) = default;
};

struct WeaponLimits {
    std::string class_path;
    std::string item_name;  // the name its hits carry
    float damage = 0.0f;     // one hit, before the zed's own factors and the perk's bonus
    float headshot_mult = 1.0f;
    float reach = 0.0f;      // served units from the shooter
    float hits_per_second = 0.0f;
    float burst_hits = 1.0f; // hits one shot can make at once (pellets, penetrations, a blast's zeds)
    bool traced = true;      // every hit is along a line from the eye (no projectile, blast or flame)
    std::vector<HitKind> kinds; // every damage type and fire its hits can carry
    float most_scale = 1.0f;    // the largest resistance scale its blasts set on armoured zeds
    // Its blasts, clouds and flame bursts: the widest reach of one from its
    // point (served units; 0: it makes none), how often one strikes the same
    // zed (a cloud's pulses) and how many one round makes.
    float blast_radius = 0.0f;
    float blast_pulses = 1.0f;
    float blasts_per_round = 1.0f;
    bool impacts = false; // some hits strike the zed itself in flight (a bullet, a bolt, a shell)
    float rounds = 0.0f;  // what a fresh one holds, both ammunitions
    float pickup_rounds = 0.0f; // the most one ammo pickup adds, the best perk's bonus included
    std::optional<HealLimit> syringe;
    std::optional<HealLimit> dart;
    std::optional<HealLimit> medic_nade;
};

// The most a hit of this damage type and fire deals, when the weapon makes
// such hits at all.
std::optional<float> kind_damage(const WeaponLimits& weapon, DamageTypeRef dam, std::optional<BurnSource> burn);

// The limits of a read definition.
WeaponLimits limits_of(const WeaponDef& weapon);

// The limits of one weapon class ("Package.Class"), read without its model.
std::expected<WeaponLimits, std::string> read_weapon_limits(const pkg_assets::package_set::PackageSet& set,
                                                            const pkg_assets::class_defaults::ClassIndex& classes,
                                                            std::string_view class_path);

} // namespace weapons::weapon

// The most a weapon can do, from its definition's fire modes and tools.
#include "weapons/weapon/limits.hpp"

#include "weapons/weapon/firing.hpp"

#include <algorithm>

namespace weapons::weapon {
namespace {

// Also the floor under a projectile's reach and the base of a thrown one's.
constexpr float TRACE_REACH = 10000.0f;    // served units: an instant shot's trace
constexpr float BLAST_ZEDS = 32.0f;        // zeds one blast, cloud or flame may reach at once
// Floors each interval that is divided by, so a zero one gives 100 uses a second instead of
// infinity.
constexpr float FASTEST_FIRE = 0.01f;      // seconds between two shots, at the least
constexpr float RUNNING_THROW = 300.0f;     // served units a second a running thrower adds to a throw
constexpr float PICKUP_BONUS_MOST = 2.0f;  // a medic's at the top level, the largest perk bonus on ammo picked up

// The fire rate is seconds between shots, so 0.1 gives 10 shots a second.
float shots_per_second(const FireMode& mode)
{
    return 1.0f / std::max(mode.fire_rate, FASTEST_FIRE);
}

// Gathers one fire mode's limits. The take_ helpers only widen it: numbers rise, traced only turns
// false and impacts only turns true, so the order in which they run does not change the numbers.
struct ModeLimits {
    float damage = 0.0f;
    float headshot_mult = 1.0f;
    float reach = 0.0f;
    float hits_per_shot = 0.0f;
    bool traced = true;
    float most_scale = 1.0f;
    float blast_radius = 0.0f;
    float blast_pulses = 1.0f;
    float blasts_per_round = 1.0f;
    bool impacts = false;
    std::vector<HitKind> kinds; // their damage is the mode's most, filled in last
};

// Each maximum is taken on its own, so the result may mix blasts: radius 500 with 1 pulse and
// radius 100 with 8 pulses give 500 with 8.
void take_blast(ModeLimits& m, float radius, float count, float pulses = 1.0f)
{
    m.blast_radius = std::max(m.blast_radius, radius);
    m.blasts_per_round = std::max(m.blasts_per_round, count);
    m.blast_pulses = std::max(m.blast_pulses, pulses);
}

// Damage stays 0 while kinds are gathered, so the equality test in effect compares type and fire
// alone. With damage filled in earlier, the same pair could be listed twice.
void take_kind(ModeLimits& m, DamageTypeRef dam, std::optional<BurnSource> burn)
{
    const HitKind kind{dam, burn, 0.0f};
    if (std::ranges::find(m.kinds, kind) == m.kinds.end())
        m.kinds.push_back(kind);
}

void take_explosive(ModeLimits& m, const ExplosiveSpec& e, float count)
{
    // Blast and impact count as separate hits, so the larger is taken and not their sum.
    m.damage = std::max({m.damage, e.damage, e.impact_damage});
    m.headshot_mult = std::max({m.headshot_mult, e.impact_headshot_mult, e.headshot_mult.value_or(1.0f)});
    // The far edge of a blast at the end of the flight: speed 2000 for 5 seconds with radius 400
    // reaches 10400.
    m.reach = std::max(m.reach, e.speed * e.life_span + e.damage_radius);
    // The extra one is the zed struck directly: two shells give 2 * 33 = 66 hits.
    m.hits_per_shot = std::max(m.hits_per_shot, count * (BLAST_ZEDS + 1.0f));
    m.traced = false;
    m.most_scale = std::max(m.most_scale, e.frag_factor.value_or(1.0f));
    m.impacts = m.impacts || e.impact_damage > 0.0f;
    take_blast(m, e.damage_radius, count);
    take_kind(m, e.dam, e.burn);
    // The direct impact carries its own damage type and no fire, so it is a kind apart from the
    // blast.
    take_kind(m, e.impact_dam, std::nullopt);
}

// A husk gun's charged shot: up to twice its shell's damage, three times its radius.
void take_charge(ModeLimits& m, const HuskCharge& charge, float count)
{
    // Each shell is a copy, so scaling it leaves the definition alone. All three strengths are
    // taken because the highest value of each field may sit in a different one. The impact damage
    // is not doubled, while the tripled radius also lengthens the reach.
    for (ExplosiveSpec shell : {charge.weak, charge.normal, charge.strong}) {
        shell.damage *= 2.0f;
        shell.damage_radius *= 3.0f;
        take_explosive(m, shell, count);
    }
}

void take_thrown(ModeLimits& m, const ThrownSpec& t, float count)
{
    m.damage = std::max(m.damage, t.damage);
    m.reach = std::max(m.reach, TRACE_REACH + t.damage_radius);
    m.hits_per_shot = std::max(m.hits_per_shot, count * BLAST_ZEDS);
    m.traced = false;
    m.most_scale = std::max(m.most_scale, t.frag_factor);
    // A medic's cloud strikes the same zed once a pulse, at least once; other thrown blasts count
    // one.
    take_blast(m, t.damage_radius, count, t.medic ? static_cast<float>(std::max(t.medic->max_heals, 1u)) : 1.0f);
    take_kind(m, t.dam, t.burn);
    if (t.medic)
        take_kind(m, t.dam, std::nullopt); // the healing cloud's damage burns nothing
}

ModeLimits shot_limits(const ProjectileShot& shot)
{
    ModeLimits m;
    const float count = static_cast<float>(firing::pellet_count(shot));
    const BulletSpec& b = shot.bullet;
    m.damage = b.damage;
    // The two multipliers stack, and each is floored at 1 so that one below it cannot lower the
    // other: 1.5 and 0.5 give 1.5.
    m.headshot_mult = std::max(b.headshot_mult, 1.0f) * std::max(b.type_headshot_mult, 1.0f);
    m.reach = std::max(TRACE_REACH, b.speed * b.life_span);
    // Pellets, zeds pierced and flight legs multiply, with one leg more than there are bounces: 7
    // pellets, 3 penetrations and 1 bounce give 7 * 3 * 2 = 42.
    m.hits_per_shot = count * std::max(b.max_penetrations, 1.0f) * static_cast<float>(b.bounces + 1);
    m.traced = false;
    // A shot of nothing but bullets or darts strikes the zeds in flight.
    m.impacts = !shot.flame && !shot.explosive && !shot.thrown;
    // Bullets and flames carry the bullet's type and fire.
    take_kind(m, b.dam, b.burn);
    if (shot.flame) {
        m.damage = std::max(m.damage, shot.flame->damage);
        m.reach = std::max(m.reach, shot.flame->speed * shot.flame->life_span + shot.flame->damage_radius);
        m.hits_per_shot = std::max(m.hits_per_shot, count * BLAST_ZEDS);
        take_blast(m, shot.flame->damage_radius, count);
    }
    if (shot.explosive)
        take_explosive(m, *shot.explosive, count);
    for (const std::optional<ThrownSpec>* thrown : {&shot.thrown, &shot.flame_nade, &shot.medic_nade})
        if (*thrown)
            take_thrown(m, **thrown, count);
    return m;
}

ModeLimits mode_limits(const FireMode& mode)
{
    ModeLimits m;
    const CombatStats& c = mode.combat;
    // The additional damage goes on top of the minimum, which can pass the stated maximum: 20 to
    // 30 with 15 more gives 35.
    m.damage = std::max({c.damage_max, c.damage_min + static_cast<float>(mode.max_additional_damage)});
    m.headshot_mult = std::max(c.headshot_mult, 1.0f);
    switch (mode.kind) {
    case FireKind::Melee:
        m.reach = c.range;
        m.hits_per_shot = BLAST_ZEDS; // a wide swing reaches every zed in its arc
        break;
    case FireKind::Instant:
        // A range of zero or less means none was given. A shorter range is raised to the trace:
        // 5000 becomes 10000, while 12000 stays.
        m.reach = c.range > 0.0f ? std::max(c.range, TRACE_REACH) : TRACE_REACH;
        m.hits_per_shot = static_cast<float>(std::max(mode.pistol_hits, 1u));
        break;
    case FireKind::Pellets:
    case FireKind::Projectile:
        if (mode.shot) {
            const ModeLimits shot = shot_limits(*mode.shot);
            // Damage and headshot are merged because the mode's own combat numbers already stand
            // there; the fields below still hold their defaults and are simply replaced.
            m.damage = std::max(m.damage, shot.damage);
            m.headshot_mult = std::max(m.headshot_mult, shot.headshot_mult);
            m.reach = shot.reach;
            m.hits_per_shot = shot.hits_per_shot;
            m.traced = false;
            m.kinds = shot.kinds;
            m.most_scale = shot.most_scale;
            m.blast_radius = shot.blast_radius;
            m.blast_pulses = shot.blast_pulses;
            m.blasts_per_round = shot.blasts_per_round;
            m.impacts = shot.impacts;
        }
        // Must follow the block above, whose plain assignments would overwrite what the charge
        // adds.
        if (mode.husk_charge)
            take_charge(m, *mode.husk_charge, 1.0f);
        break;
    case FireKind::None:
        break;
    }
    if (mode.burn)
        m.traced = false; // the fire it lights burns on
    // A swing lights nothing; an instant shot carries its mode's fire, or a
    // firebug's incendiary rounds; a projectile's hits carry its own types.
    if (mode.kind == FireKind::Melee)
        take_kind(m, c.dam, std::nullopt);
    if (mode.kind == FireKind::Instant)
        take_kind(m, c.dam, mode.burn);
    if (mode.kind == FireKind::Instant && mode.incendiary_dam)
        take_kind(m, mode.incendiary_dam, BurnSource::Mac10);
    // Has to come after the last take_kind. Each kind gets the mode's overall maximum: a blast of
    // 300 with an impact of 100 lists both at 300.
    for (HitKind& kind : m.kinds)
        kind.damage = m.damage;
    return m;
}

void take_heals(WeaponLimits& limits, const WeaponDef& weapon)
{
    if (weapon.healer && weapon.healer->kind == HealerKind::Syringe) {
        const HealerSettings& h = *weapon.healer;
        // At least 1, because both the regeneration and the full charge are divided by it.
        const float cost = static_cast<float>(std::max(h.heal_other_cost, 1u));
        // The charge comes back ten points a tick (a medic's perk raises it).
        const float regen = 10.0f / std::max(h.regen_interval, FASTEST_FIRE) / cost;
        // Steady use is bound by the slower of recharge and fire rate. With an interval of 0.5 and
        // a cost of 250, 20 points a second give 0.08 uses; a charge of 500 allows 2 at once.
        limits.syringe = HealLimit{h.heal, std::min(regen, shots_per_second(weapon.fire_modes[0])),
                                   std::max(static_cast<float>(h.charge) / cost, 1.0f)};
    }
    for (const FireMode& mode : weapon.fire_modes) {
        if (!mode.shot)
            continue;
        const float count = static_cast<float>(firing::pellet_count(*mode.shot));
        // The burst allows two shots' worth of darts at once.
        if (const std::optional<DartSpec>& dart = mode.shot->dart)
            limits.dart = HealLimit{dart->heal_boost, count * shots_per_second(mode), count * 2.0f,
                                    dart->speed * dart->life_span, dart->life_span};
        for (const std::optional<ThrownSpec>* thrown : {&mode.shot->thrown, &mode.shot->medic_nade})
            if (*thrown && (*thrown)->medic) {
                const MedicCloud& cloud = *(*thrown)->medic;
                const auto* timer = std::get_if<TimerFuse>(&(*thrown)->fuse);
                // Only a timed fuse adds flight time; with another kind the reach is the cloud's
                // radius alone. At speed 700, fuse 2 and radius 300 the reach is (700 + 300) * 2 +
                // 300 = 2300.
                const float fuse = timer ? timer->seconds : 0.0f;
                const float pulses = static_cast<float>(std::max(cloud.max_heals, 1u));
                // The grenade flies at most its fuse at its speed, and a running thrower's.
                limits.medic_nade =
                    HealLimit{cloud.heal, 1.0f / std::max(cloud.interval, FASTEST_FIRE), pulses,
                              ((*thrown)->speed + RUNNING_THROW) * fuse + (*thrown)->damage_radius,
                              fuse + pulses * cloud.interval};
            }
    }
}

// Merges kinds across modes. Damage is already filled in here, so type and fire are compared by
// hand instead of with the full equality.
void take_hit_kind(WeaponLimits& limits, const HitKind& kind)
{
    for (HitKind& known : limits.kinds)
        if (known.dam == kind.dam && known.burn == kind.burn) {
            known.damage = std::max(known.damage, kind.damage);
            return;
        }
    limits.kinds.push_back(kind);
}

} // namespace

// Both parts must match exactly, an absent fire included. The first match is enough, since
// limits_of keeps one entry for each pair.
std::optional<float> kind_damage(const WeaponLimits& weapon, DamageTypeRef dam, std::optional<BurnSource> burn)
{
    for (const HitKind& kind : weapon.kinds)
        if (kind.dam == dam && kind.burn == burn)
            return kind.damage;
    return std::nullopt;
}

WeaponLimits limits_of(const WeaponDef& weapon)
{
    WeaponLimits limits;
    limits.class_path = weapon.class_path;
    limits.item_name = weapon.item_name;
    for (const FireMode& mode : weapon.fire_modes) {
        // Keeps the combat numbers of a mode that neither fires nor holds a shot out of the
        // maxima.
        if (mode.kind == FireKind::None && !mode.shot)
            continue;
        const ModeLimits m = mode_limits(mode);
        limits.damage = std::max(limits.damage, m.damage);
        limits.headshot_mult = std::max(limits.headshot_mult, m.headshot_mult);
        limits.reach = std::max(limits.reach, m.reach);
        // Added up, unlike the maxima around it, as if the modes fired together: 1 hit at 10 shots
        // a second and 33 hits at 1 give 43.
        limits.hits_per_second += m.hits_per_shot * shots_per_second(mode);
        limits.burst_hits = std::max(limits.burst_hits, m.hits_per_shot);
        // One mode that is not traced makes the whole weapon untraced.
        limits.traced = limits.traced && m.traced;
        limits.most_scale = std::max(limits.most_scale, m.most_scale);
        limits.blast_radius = std::max(limits.blast_radius, m.blast_radius);
        limits.blast_pulses = std::max(limits.blast_pulses, m.blast_pulses);
        limits.blasts_per_round = std::max(limits.blasts_per_round, m.blasts_per_round);
        limits.impacts = limits.impacts || m.impacts;
        for (const HitKind& kind : m.kinds)
            take_hit_kind(limits, kind);
    }
    take_heals(limits, weapon);
    if (weapon.ammo)
        limits.rounds += static_cast<float>(weapon.ammo->initial);
    if (weapon.alt_ammo)
        limits.rounds += static_cast<float>(weapon.alt_ammo->count);
    // The pickups are added together. One of 10 rounds counts 20, and one of 0 still counts 1.
    for (const std::optional<std::uint32_t>& pickup : weapon.ammo_pickup)
        if (pickup)
            limits.pickup_rounds += std::max(static_cast<float>(*pickup) * PICKUP_BONUS_MOST, 1.0f);
    return limits;
}

} // namespace weapons::weapon

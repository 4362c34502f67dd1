// The one zed-damage step: every weapon's hit, the burn ticks and the
// network's hits on a zed go through damage_zed.
#include "zeds/zed/damage.hpp"

#include <fmt/format.h>

#include <cmath>

#include "game/perks.hpp"
#include "base/event_log.hpp"
#include "pkg_assets/text_format.hpp"
#include "pkg_assets/text_read.hpp"
#include "weapons/projectile.hpp"
#include "weapons/weapon/perk.hpp"
#include "world/map.hpp"
#include "zeds/zed.hpp"
#include "zeds/zed/think.hpp"

namespace zeds::zed {
namespace {

using weapons::projectile::fire_name;
using weapons::weapon::DamageTypeRef;
namespace weapon = weapons::weapon;

// These values are compared with a hit's burn byte, and the first three are also what a zed keeps
// as its burn_source.
constexpr std::uint8_t FLAMETHROWER = 0, TRENCHGUN = 1, MAC10 = 2, BURNED = 3;
constexpr float IGNITION_DAMAGE = 15.0f;
constexpr std::uint32_t SMALL_FIRE_HITS = 4;
constexpr std::uint32_t BURN_TICKS = 10;
constexpr float RAGE_WINDOW = 2.0f;
constexpr float BOSS_CLOSE = 100.0f; // served units
constexpr std::uint8_t SKULL_IMPACT = 5;

// Values 1 and 2 are left out: those hits also burn, through apply_fire, but they can still be
// headshots.
bool body_fire(std::uint8_t burn)
{
    return burn == 0 || burn == 3 || burn == 4 || burn == 5;
}

bool melee_type(DamageTypeRef type)
{
    if (!type)
        return false;
    for (const std::string& name : type->names)
        if (pkg_assets::text::equals_ignoring_ascii_case(name, "damtypemelee"))
            return true;
    return false;
}

float truncated(float value)
{
    return std::trunc(value);
}

// The order of the checks matters. A damage scale of 1 or more never raises damage and also shuts
// out the override; below 1 the override wins over the headshot rule. For a scale of 0.5 with no
// override, a headshot with a multiplier of 1.5 or more counts at 0.75, and any other hit at 0.5.
float resistance(const Zed& zed, const ZedHit& hit, bool headshot, float headshot_mult)
{
    if (zed.damage_scale >= 1.0f)
        return 1.0f;
    if (hit.scale_override)
        return *hit.scale_override;
    if (headshot)
        return headshot_mult >= 1.5f ? 0.75f : zed.damage_scale;
    return zed.damage_scale;
}

float fire_factor(const Zed& zed, std::uint8_t burn)
{
    if (burn == FLAMETHROWER)
        return zed.flame_scale;
    // A burned hit takes both scales: 0.5 and 0.8 leave 0.4 of the damage.
    if (burn == BURNED)
        return zed.burn_scale * zed.flame_scale;
    return 1.0f;
}

std::string perk_text(const ZedHit& hit)
{
    return game::perks::perk_label({hit.perk, hit.perk_level});
}

// Fire: keeps the strongest burn, adds the fire bonus and ignites. A burn
// tick (the zed's own fire) never raises the burn it is fed by, or each tick
// would grow the next.
float apply_fire(Zed& zed, float d, std::string_view source, const ZedHit& hit)
{
    // The burn is stored before the 1.5 bonus below, so a hit of 12 keeps a burn of 12 while the
    // hit itself becomes 18. A stronger hit on a zed already alight raises the burn but does not
    // renew the ticks left.
    if (!hit.burn_tick && (zed.burn_ticks == 0 || d > zed.burn_damage)) {
        zed.burn_damage = d;
        zed.burn_source = hit.burn == TRENCHGUN || hit.burn == MAC10 ? hit.burn : FLAMETHROWER;
    }
    if (hit.burn != MAC10)
        d *= 1.5f;
    if (zed.burn_ticks != 0)
        return d;
    // A hit of 15 or more, bonus included, ignites at once. Weaker ones add heat: from a heat of
    // 0, five small hits bring it to 5 and the sixth ignites, since the test is for more than 4.
    if (zed.heat > SMALL_FIRE_HITS || d >= IGNITION_DAMAGE) {
        zed.burn_ticks = BURN_TICKS;
        zed.burn_timer = 1.0f;
        zed.burn_perk = {hit.perk, hit.perk_level};
        havenrun::write_event("zed_ignited",
                              fmt::format("zed={} weapon={} fire={} damage={:.1f} heat={} igniter_perk={}", zed.id,
                                          havenrun::field_value(source), fire_name(hit.burn), d, zed.heat,
                                          perk_text(hit)));
    } else {
        zed.heat += 1;
    }
    return d;
}

PuppetHit puppet_hit(const Zed& zed, float damage, bool headshot, float headshot_mult, std::string_view source,
                     float distance, const ZedHit& hit)
{
    return {hit,      std::string(source),
            damage,   headshot_mult,
            distance, zed.last_hit ? zed.last_hit->momentum : glm::vec3(0.0f),
            headshot};
}

void feed_rage(Zed& zed, float dealt)
{
    // A threshold of zero or less means the zed never rages from damage.
    if (!(zed.rage_threshold > 0.0f))
        return;
    // Every hit restarts the window, so the sum keeps growing as long as no gap exceeds two
    // seconds. With a threshold of 300, hits of 200 and then 150 a second later make 350 and
    // trigger the rage; after a three second gap only the 150 would count.
    const float carried = zed.damage_window <= RAGE_WINDOW ? zed.two_sec_damage : 0.0f;
    zed.damage_window = 0.0f;
    zed.two_sec_damage = dealt + carried;
    if (zed.two_sec_damage > zed.rage_threshold && !zed.decapitated && !zed.rage && zed.block_time <= 0.0f)
        zed.rage_trigger = true;
}

void settle_death(Zed& zed, bool headshot, std::uint32_t& kills)
{
    // The fatal hit stays on the zed: its ragdoll starts with the hit's push and spin.
    const std::optional<LastHit> fatal = zed.last_hit;
    mark_dead(zed);
    zed.last_hit = fatal;
    zed.attack_phase = 2;
    zed.stun_time = 0.0f;
    // Only kills by the local player on zeds that are not puppets reach the counter.
    if (!zed.puppet && zed.last_attacker == TargetRef::local())
        kills += 1;
    zed.killed = zed.kill_counted = true;
    zed.killed_by_headshot = zed.headshot_kill = headshot;
}

} // namespace

void damage_zed(Zed& zed, float damage, bool headshot, float headshot_mult, std::string_view source, float distance,
                const ZedHit& hit, std::uint32_t& kills)
{
    // A dead zed takes nothing more, so its death is settled and its kill counted only once.
    if (!(zed.health > 0.0f))
        return;
    if (zed.puppet)
        zed.outgoing_hits.push_back(puppet_hit(zed, damage, headshot, headshot_mult, source, distance, hit));
    // The attacker is the local player's unless the caller named another for this hit.
    zed.last_attacker = zed.pending_attacker;
    zed.hurt_by = zed.pending_attacker;
    // The named attacker holds for one hit only. A caller acting for someone else must set
    // pending_attacker before each call, as burn_ticks does for each tick.
    zed.pending_attacker = TargetRef::local();

    const bool fire = body_fire(hit.burn);
    const bool is_headshot = headshot && !fire;
    // Once the head is gone, every hit that is not body fire takes the head factor, wherever it
    // struck.
    const bool head_damage = is_headshot || (!fire && zed.decapitated);

    float d = damage * resistance(zed, hit, is_headshot, headshot_mult) * fire_factor(zed, hit.burn);
    if (zed.block_time > 0.0f)
        d *= zed.block_scale;
    const game::perks::Veterancy perk{hit.perk, hit.perk_level};
    // Melee damage types get no headshot bonus from the perk.
    const float type_headshot =
        melee_type(hit.damage_type) ? 1.0f : weapon::perk::headshot_type_bonus(perk, hit.damage_type);
    const std::optional<float> bonus = weapon::perk::damage_type_bonus(perk, hit.damage_type);
    // Fire comes before the perk bonus, so the stored burn is free of it. Each tick passes through
    // here with the igniter's perk and gains the bonus then; storing the raised value would apply
    // it twice.
    if (hit.burn != NO_FIRE)
        d = apply_fire(zed, d, source, hit);
    if (bonus) {
        // The fraction is dropped: a bonus of 1.6 on 18 gives 28.8, which becomes 28.
        const float raised = truncated(*bonus * d);
        havenrun::write_event("perk_mod",
                              fmt::format("kind=add_damage perk={} weapon={} zed={} dam_type={} "
                                          "mult={:.3f} damage={:.1f}->{:.1f}",
                                          perk_text(hit), havenrun::field_value(source), zed.id,
                                          weapon::optional_damage_type_text(hit.damage_type), *bonus, d, raised));
        d = raised;
    }
    const float head_factor = head_damage ? headshot_mult * type_headshot : 1.0f;
    if (head_damage && type_headshot != 1.0f)
        havenrun::write_event("perk_mod", fmt::format("kind=headshot_damage perk={} weapon={} zed={} dam_type={} "
                                                      "mult={:.3f} damage_type_mult={}",
                                                      perk_text(hit), havenrun::field_value(source), zed.id,
                                                      weapon::optional_damage_type_text(hit.damage_type), type_headshot,
                                                      pkg_assets::text::plain(headshot_mult)));
    const float dealt = head_factor * d;
    zed.fire_only_hit = fire;
    zed.no_pain_voice = false;

    float explosion = 0.0f;
    bool decapitated_now = false;
    if (is_headshot && !zed.decapitated) {
        zed.head_health -= dealt;
        // The head holds while it has health left and the hit is no larger than the body's
        // remaining health. So a hit strong enough to kill outright takes the head off even when
        // head health remains, unless no_decapitation is set.
        if ((zed.head_health > 0.0f && dealt <= zed.health) || zed.no_decapitation) {
            zed.sound_requests.push_back({1.0f, SKULL_IMPACT});
        } else {
            // Losing the head costs extra body health on top of the hit. With a head maximum of
            // 200, a dealt 100, no perk bonus and a head factor of 2, the extra is (50 + 100) * 2
            // = 300, and the body loses 400 in all.
            explosion = zed.head_health_max * 0.25f + dealt;
            if (bonus)
                explosion = truncated(*bonus * explosion);
            explosion *= headshot_mult * type_headshot;
            havenrun::write_event("zed_decapitated",
                                  fmt::format("id={} weapon={} hit={:.1f} head_explosion={:.1f} health_before={:.1f}",
                                              zed.id, havenrun::field_value(source), dealt, explosion, zed.health));
            decapitated_now = true;
        }
    }
    zed.health -= dealt + explosion;
    feed_rage(zed, dealt + explosion);
    // The distance is brought from engine units to served units first, because BOSS_CLOSE is in
    // served units.
    if (zed.boss && glm::distance(hit.origin, zed.position) / world::map::unit_scale < BOSS_CLOSE)
        zed.boss->hurt_close = true;
    if (decapitated_now) {
        decapitate(zed);
        // The extra damage may already have killed the zed, and only a survivor bleeds out.
        if (zed.health > 0.0f)
            havenrun::write_event("zed_bleeding_out", fmt::format("id={} health_left={:.1f} seconds={:.1f}", zed.id,
                                                                  zed.health, zed.bleed_out_duration));
    }
    // The record holds the hit without the extra damage for the lost head, but the health after
    // both.
    zed.received_hits.push_back({dealt, zed.health, hit.point, zed.last_hit ? zed.last_hit->momentum : glm::vec3(0.0f),
                                 hit.origin, hit.melee, decapitated_now});
    const bool killed = zed.health <= 0.0f;
    think::check_boss_knockdown(zed);
    if (!killed) {
        // A zed that survives losing its head reacts twice, first to the extra damage and then to
        // the hit itself.
        if (decapitated_now)
            think::choose_hit_reaction(zed, explosion, hit.point, hit.origin, hit.melee != 0);
        think::choose_hit_reaction(zed, dealt, hit.point, hit.origin, hit.melee != 0);
    } else {
        settle_death(zed, is_headshot, kills);
    }
    // Health may have gone below zero, so the log clamps it, while its damage figure is the full
    // amount taken.
    havenrun::write_event("hit", fmt::format("weapon={} zed={} distance_gu={:.0f} damage={:.1f} headshot={} "
                                             "health_left={:.1f} head_health_left={:.1f} killed={} decapitated={}",
                                             havenrun::field_value(source), zed.id, distance / world::map::unit_scale,
                                             dealt + explosion, is_headshot, std::max(zed.health, 0.0f),
                                             std::max(zed.head_health, 0.0f), killed, zed.decapitated));
}

} // namespace zeds::zed

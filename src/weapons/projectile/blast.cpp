// The explosion of a player explosive or grenade: its effect and scorch
// mark, the doors and level actors it reaches, the zeds it zaps or hurts and
// throws, and the player it may hurt.
#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "game/interned_names.hpp"
#include "base/event_log.hpp"
#include "weapons/bullet_fx.hpp"
#include "weapons/projectile/systems.hpp"
#include "zeds/zed/think.hpp"

namespace weapons::projectile {
namespace {

constexpr float UNIT = world::map::unit_scale;
// Taken off the player's distance, so a blast reaches the player up to 20 served units beyond its
// damage radius.
constexpr float PLAYER_REACH_BONUS = 20.0f;
// Height in served units above the player's point at which the second sight line ends.
constexpr float RAISED_SIGHT = 40.0f;
// The struck point lies on the surface, where rounding can leave it a hair
// behind it, and every sight line from there would meet the surface itself:
// the lines start this far off it (served units).
constexpr float SIGHT_SETBACK = 1.0f;

// Doors keep a view of the source name past this frame.
std::string_view lasting(const std::string& name)
{
    return game::interned_names::intern_name_list({name}, false).names.front();
}

// With no physics world nothing can block, so every line counts as clear.
bool clear(const world::physics::PhysicsWorld* physics, glm::vec3 from, glm::vec3 to)
{
    return !physics || line_of_sight(*physics, from, to);
}

// Where the blast's sight lines to the zeds and the player start (engine units).
glm::vec3 sight_origin(const BlastSpec& spec)
{
    return world::map::engine_point(spec.point + spec.normal * SIGHT_SETBACK);
}

// The particle effect needs both the library and the meshes, but the scorch mark is written either
// way. The effect is set back along the normal, while the mark faces into the surface.
void show(BlastWorld& w, const BlastSpec& spec)
{
    if (w.library && w.meshes)
        render::particles::spawn_effect(w.commands, *w.library, *w.meshes, spec.explosion_effect,
                                        spec.point + spec.normal * spec.effect_setback,
                                        bullet_fx::impact_axes(spec.normal), spec.seed);
    w.decals.write({spec.point, -spec.normal, spec.decal_kind, false});
}

// Every living zed whose side lies within the damage radius takes the whole zap amount: there is
// neither falloff nor a sight test. Requires `zap_amount` to be present.
std::uint32_t zap_zeds(BlastWorld& w, const BlastSpec& spec)
{
    std::uint32_t hit = 0;
    for (auto [entity, zed] : w.zeds) {
        if (!(zed.health > 0.0f))
            continue;
        const float gap = glm::distance(world::map::served_point(zed.position), spec.point) - zed.collision_radius;
        if (gap > spec.damage_radius)
            continue;
        zeds::zed::think::update_zap(zed, *spec.zap_amount);
        ++hit;
    }
    return hit;
}

// Requires `spec.momentum` to be present. The push runs along `u`, away from the blast, and
// shrinks with the same scale as the damage. No event is written when the knockback yields no
// result.
void knock_back(const BlastSpec& spec, zeds::zed::Zed& zed, glm::vec3 u, float scale)
{
    glm::vec3 momentum = u * scale * *spec.momentum;
    const auto pushed = zeds::zed::think::apply_knockback(zed, momentum, true);
    if (!pushed)
        return;
    havenrun::write_event("zed_knockback",
                          fmt::format("id={} weapon={} blast={} scale={:.2f} added_gu=({:.0f}, {:.0f}, {:.0f}) "
                                      "velocity_gu=({:.0f}, {:.0f}, {:.0f})",
                                      zed.id, havenrun::field_value(spec.weapon), spec.seed, scale, pushed->change.x, pushed->change.y,
                                      pushed->change.z, pushed->velocity.x, pushed->velocity.y, pushed->velocity.z));
}

// Damages each living zed in reach by its distance and by how much of it the blast can see, then
// throws the survivors. Distances are in served units; sight lines and hit points are in engine
// units.
void hurt_zeds(BlastWorld& w, const BlastSpec& spec, BlastResult& result)
{
    const glm::vec3 b_engine = world::map::engine_point(spec.point);
    const glm::vec3 sight = sight_origin(spec);
    for (auto [entity, zed] : w.zeds) {
        if (!(zed.health > 0.0f))
            continue;
        const glm::vec3 centre = world::map::served_point(zed.position);
        // The floor of 1 keeps the division by `dist` below finite when the blast sits on the
        // zed's centre.
        const float dist = std::max(glm::distance(centre, spec.point), 1.0f);
        const float gap = dist - zed.collision_radius;
        if (gap > spec.damage_radius)
            continue;
        // With a radius of 400, a centre 220 away and a zed radius of 20, the gap is 200 and the
        // falloff 0.5. A blast point inside the zed's radius gives a negative gap, which is
        // clamped to full damage.
        const float falloff = 1.0f - std::max(gap / spec.damage_radius, 0.0f);
        const float scale = blast_exposure(w.physics, zed, sight) * falloff;
        if (!(scale > 0.0f))
            continue;
        const glm::vec3 u = (centre - spec.point) / dist;
        const float inset = (zed.collision_height + zed.collision_radius) / 2.0f;
        // The hit point is moved from the centre back towards the blast by the mean of collision
        // height and radius: 44 and 20 give 32 served units.
        const glm::vec3 point = world::map::engine_point(centre - u * inset);
        // Stored before the damage is applied, so the zed already carries this blast's point and
        // direction if it dies from it.
        zed.last_hit = zeds::zed::LastHit{point, unit_or_zero(world::map::engine_direction(u))};
        const ZedHit hit{spec.scale_override, spec.blast_damage_type, point, b_engine, spec.perk, spec.perk_level, 0,
                         spec.burn};
        zeds::zed::damage_zed(zed, spec.damage * scale, false, 1.0f, spec.weapon, dist * UNIT, hit, w.kills);
        ++result.zeds_hit;
        // Killed zeds are only counted; knockback is for those still alive.
        if (zed.health <= 0.0f)
            ++result.zeds_killed;
        else if (spec.momentum)
            knock_back(spec, zed, u, scale);
    }
}

// Sends the player's damage message and returns the share expected to remain after quartering, for
// the blast's result. The message itself carries the amount before quartering.
float hurt_player(BlastWorld& w, const BlastSpec& spec)
{
    if (!w.player || !spec.hurts_player)
        return 0.0f;
    const glm::vec3 p = *w.player;
    // The floor comes before the bonus, so this can go down to -19; the clamp further down treats
    // negative values as full damage.
    const float d = std::max(glm::distance(p, spec.point), 1.0f) - PLAYER_REACH_BONUS;
    if (!(spec.damage_radius >= d))
        return 0.0f;
    const glm::vec3 b = world::map::engine_point(spec.point);
    const glm::vec3 sight = sight_origin(spec);
    // Half for a clear line to the raised point and half for one to the player's own point, so
    // partial cover halves the damage.
    const float exposure =
        0.5f * static_cast<float>(clear(w.physics, sight, world::map::engine_point(p + glm::vec3(0, 0, RAISED_SIGHT)))) +
        0.5f * static_cast<float>(clear(w.physics, sight, world::map::engine_point(p)));
    // For 300 damage, radius 400 and a distance of 220, `d` is 200 and the falloff 0.5; with one
    // of the two lines blocked the amount is 75.
    const float amount = spec.damage * (1.0f - std::max(d / spec.damage_radius, 0.0f)) * exposure;
    // Smaller amounts send no message, and the value returned below then rounds down to 0 as well.
    if (amount >= 1.0f) {
        game::combat::PlayerDamaged hurt;
        hurt.from = b;
        hurt.zed = game::combat::SELF_INFLICTED;
        if (spec.blast_damage_type)
            hurt.damage_type =
                game::combat::DamageType(spec.blast_damage_type->names, spec.blast_damage_type->flag);
        hurt.amount = amount;
        hurt.armour_applies = true;
        hurt.kind = spec.burn != NO_FIRE ? game::combat::DamageKind::Fire : game::combat::DamageKind::Plain;
        hurt.hurt_type = game::combat::HurtType::Other;
        w.hurt.write(std::move(hurt));
    }
    return quartered_self_damage(amount);
}

} // namespace

// Rounding at each step matters: 75 becomes 37 and then 18.
float quartered_self_damage(float amount)
{
    return std::floor(std::floor(std::floor(amount) * 0.5f) * 0.5f);
}

// Adds the weights of four points with a clear line: head 0.4, centre 0.3 and two low points at
// 0.15 each. A zed whose head alone is hidden scores 0.6.
float blast_exposure(const world::physics::PhysicsWorld* physics, const zeds::zed::Zed& zed, glm::vec3 point)
{
    const float hh = zed.collision_height * UNIT;
    const glm::vec3 c = zed.position;
    // Without a known head point, one at nine tenths of the half-height above the centre stands
    // in; y is up in engine axes.
    const glm::vec3 head = zed.head_point ? zed.head_point->point : c + glm::vec3(0.0f, 0.9f * hh, 0.0f);
    const struct {
        glm::vec3 at;
        float weight;
    } points[] = {{head, 0.4f},
                  {c, 0.3f},
                  {c + glm::vec3(0.2f, -0.95f * hh, 0.0f), 0.15f},
                  {c + glm::vec3(-0.2f, -0.95f * hh, 0.0f), 0.15f}};
    float seen = 0.0f;
    for (const auto& p : points)
        if (clear(physics, point, p.at))
            seen += p.weight;
    // Guards against the weights adding up to a hair over 1.
    return std::min(seen, 1.0f);
}

// Four or more kills give the larger event, two or three the smaller, fewer none. The higher count
// must be tested first, as the second test would accept it too.
std::optional<game::zed_time::DramaticEvent> blast_drama(std::uint32_t killed)
{
    if (killed > 3)
        return game::zed_time::DramaticEvent{std::nullopt, "blast_4", 0.05f, 0.0f};
    if (killed >= 2)
        return game::zed_time::DramaticEvent{std::nullopt, "blast_2", 0.03f, 0.0f};
    return std::nullopt;
}

BlastResult apply_blast(BlastWorld& w, const BlastSpec& spec)
{
    show(w, spec);
    BlastResult result;
    // A blast without a radius is only shown. Returning here also keeps the falloff divisions away
    // from zero.
    if (!(spec.damage_radius > 0.0f))
        return result;
    // A zapping blast ends here: it damages no doors, hurts no zeds and leaves the player alone.
    if (spec.zap_amount) {
        result.zeds_hit = zap_zeds(w, spec);
        return result;
    }
    w.doors.write({world::door::DoorDamageBy{}, std::nullopt, lasting(spec.weapon), spec.point, spec.damage_radius,
                   spec.damage, false, spec.door_flag});
    hurt_zeds(w, spec, result);
    result.self_damage = hurt_player(w, spec);
    return result;
}

} // namespace weapons::projectile

/*
 * Carries zap recovery, burning and changes of look forward frame by frame, with all progress kept
 * on the zed itself. For each living zed that is not a puppet, burn_zeds first runs the zap
 * recovery and then the burn, whose ticks go through a callback into damage_zed as ordinary fire
 * hits. The flame is handled last and for all zeds, so a tick that kills also puts the flame out
 * in the same pass. Separately, apply_cloaks acts on the look_changed flag, which the zap recovery
 * here and the boss's melee both set, and dresses each part in what part_material picks.
 */
#include "zeds/zed/effects.hpp"

#include "base/event_log.hpp"
#include "render/gpu/components.hpp"
#include "world/map.hpp"
#include "world/map_change.hpp"
#include "zeds/zed/damage.hpp"

#include <fmt/format.h>

#include <cmath>

namespace zeds::zed::effects {

// A boss keeps its speed factor only in an open fight: not charging, sneak at 2 and in Fight mode.
// Other zeds lose it only by running or raging.
bool run_speed_lost(const Zed& zed)
{
    if (zed.running || zed.raged || zed.rage)
        return true;
    if (!zed.boss)
        return false;
    return zed.boss->charging || zed.boss->sneak != 2 || zed.boss->boss_mode != BossMode::Fight;
}

void recover_from_zap(Zed& zed, float dt)
{
    if (zed.zapped_time > 0.0f && (zed.cloaked || zed.glowing)) {
        // A zapped zed shows its plain skin.
        zed.cloaked = false;
        zed.glowing = false;
        zed.look_changed = true;
    }
    zed.since_zap = std::min(zed.since_zap + dt, CLOCK_CAP);
    if (zed.zapped_time > 0.0f) {
        zed.zapped_time -= dt;
        if (zed.zapped_time <= 0.0f) {
            zed.zapped_time = 0.0f;
            // Each finished zap scales the threshold once: with a resistance of 1.5, a threshold
            // of 1 becomes 1.5 and then 2.25.
            zed.zap_threshold *= zed.zap_resistance;
            zed.run_speed_lost = run_speed_lost(zed);
            havenrun::write_event("zed_unzapped", fmt::format("zed={} next_threshold={:.2f} run_speed_lost={}", zed.id,
                                                              zed.zap_threshold, zed.run_speed_lost));
        }
    } else if (zed.since_zap > 0.1f && zed.zap > 0.0f) {
        // Built-up zap drains by one a second, but only while the zed is not zapped and more than
        // 0.1 seconds have passed on since_zap. A zap of 0.5 is gone after half a second.
        zed.zap = std::max(zed.zap - dt, 0.0f);
    }
}

std::string_view burn_damage_type(std::uint8_t source)
{
    switch (source) {
    case 1:
        return "DamTypeTrenchgun";
    case 2:
        return "DamTypeMAC10MPInc";
    default:
        return "DamTypeFlamethrower";
    }
}

void burn_ticks(Zed& zed, float dt, const BurnDamage& apply)
{
    if (zed.burn_ticks == 0)
        return;
    zed.burn_timer -= dt;
    if (zed.burn_timer > 0.0f)
        return;
    // Adding a second instead of setting the timer to one keeps the overshoot, so ticks do not
    // drift: at -0.02 the next tick is 0.98 seconds away. A call gives one tick at most, and after
    // a very long frame the timer stays negative and the following frames catch up.
    zed.burn_timer += 1.0f;
    const std::uint32_t bit = next_random(zed) & 1u;
    // The random bit adds 0 or 1, so a burn of 12 ticks for 15 or 16.
    const float damage = std::floor(zed.burn_damage + 3.0f + static_cast<float>(bit));
    // damage_zed resets the attacker to the local player after each hit, so every tick must name
    // whoever hurt the zed last, or the kill could go to the wrong player.
    zed.pending_attacker = zed.last_attacker;
    if (apply)
        apply(zed, damage);
    // The count drops only after the damage. If it reached zero first, apply_fire would take the
    // last tick for a fresh hit on an unlit zed and, at 15 or more, ignite it again.
    zed.burn_ticks -= 1;
    havenrun::write_event("zed_burn_tick", fmt::format("zed={} damage={} fire={} left={} health={:.1f}", zed.id, damage,
                                                       burn_damage_type(zed.burn_source), zed.burn_ticks, zed.health));
    if (zed.burn_ticks == 0)
        havenrun::write_event("zed_burn_out", fmt::format("zed={}", zed.id));
}

void follow_flame(core::Commands& commands, Zed& zed, const core::Transform& transform,
                  const render::particles::EffectLibrary* library, core::Assets<render::gpu::Mesh>& meshes,
                  const EffectLookup& live)
{
    const glm::vec3 at = world::map::served_point(transform.translation);
    if (zed.burn_ticks > 0 && zed.health > 0.0f) {
        // While an effect is held no second one is spawned, even if the lookup no longer finds it.
        if (zed.burn_effect) {
            if (auto* effect = live ? live(*zed.burn_effect) : nullptr)
                effect->transform.location = at;
            return;
        }
        if (!library)
            return;
        const std::array<glm::vec3, 3> axes{glm::vec3(1, 0, 0), glm::vec3(0, 1, 0), glm::vec3(0, 0, 1)};
        zed.burn_effect = render::particles::spawn_effect(commands, *library, meshes, "BHMod.BHMonsterFlame", at, axes,
                                                          static_cast<std::uint32_t>(zed.id));
        // A failed spawn leaves burn_effect empty, so there is nothing to tag and the next frame
        // tries again.
        if (zed.burn_effect)
            commands.entity(*zed.burn_effect).insert(world::map_change::MapScoped{});
        havenrun::write_event("zed_burn_fx", fmt::format("zed={} started={}", zed.id, zed.burn_effect.has_value()));
        return;
    }
    if (!zed.burn_effect)
        return;
    if (auto* effect = live ? live(*zed.burn_effect) : nullptr)
        render::particles::kill_effect(*effect);
    // The handle is dropped even when the effect is already gone, so a later burn can start a new
    // flame.
    zed.burn_effect.reset();
}

namespace {

// A tick is a hit of the fire that lit the zed: its damage type and fire
// kind, so the igniter's perk bonuses for that fire apply to every tick.
void burn_damage(Zed& zed, float damage, const core::Transform& transform, std::uint32_t& kills)
{
    // A source above 2 counts as the flamethrower's 0, matching the default in burn_damage_type,
    // so the damage type and the fire kind agree.
    const std::uint8_t source = zed.burn_source <= 2 ? zed.burn_source : 0;
    ZedHit hit;
    hit.damage_type = game::combat::classify_damage_type(burn_damage_type(source)).info();
    hit.point = transform.translation;
    hit.origin = transform.translation;
    hit.perk = zed.burn_perk.perk;
    hit.perk_level = zed.burn_perk.level;
    hit.burn = source;
    hit.burn_tick = true;
    damage_zed(zed, damage, false, 1.0f, "fire", 0.0f, hit, kills);
}

} // namespace

void burn_zeds(core::Commands commands, core::Res<core::Time<core::Virtual>> time,
               std::optional<core::Res<render::particles::EffectLibrary>> library,
               core::ResMut<core::Assets<render::gpu::Mesh>> meshes,
               core::Query<Zed&, const core::Transform&> zeds,
               core::Query<render::particles::ParticleEffect&> effects,
               std::optional<core::ResMut<game::combat::KillCount>> kills)
{
    const float dt = time->delta_seconds();
    std::uint32_t no_count = 0;
    // Without a kill counter the kills go into a local that is thrown away, so damage_zed always
    // has something to count in.
    std::uint32_t& kill_count = kills ? (*kills)->kills : no_count;
    const EffectLookup live = [&effects](core::Entity e) { return effects.get(e); };
    for (auto [zed, transform] : zeds) {
        if (zed.health > 0.0f && !zed.puppet) {
            recover_from_zap(zed, dt);
            burn_ticks(zed, dt, [&](Zed& z, float damage) { burn_damage(z, damage, transform, kill_count); });
        }
        follow_flame(commands, zed, transform, library ? &**library : nullptr, *meshes, live);
    }
}

// The first match wins: glow, then cloak, then rage, then the class's own skin. A class with a
// cloak material uses it on every part. Without one, a cloaked zed takes the boss material of its
// slot, and slots past the end share the last: with two materials, slot 3 gets the second.
std::optional<MaterialHandle> part_material(const ZedClass& zed_class, const Zed& zed, std::size_t slot)
{
    if (zed.glowing && zed_class.glow_material)
        return zed_class.glow_material;
    if (zed_class.cloak_material) {
        if (zed.cloaked)
            return zed_class.cloak_material;
    } else if (zed.cloaked && !zed_class.boss_materials.empty()) {
        return zed_class.boss_materials[std::min(slot, zed_class.boss_materials.size() - 1)];
    }
    // Only slot 1 changes for rage, and it does so from the moment the zed starts enraging.
    if (slot == 1 && zed_class.rage_material && (zed.rage || zed.state == ZedState::Enraging))
        return zed_class.rage_material;
    // A part past the class's skins keeps the material it has.
    const auto& parts = zed_class.model.parts;
    if (slot >= parts.size())
        return std::nullopt;
    return parts[slot].material;
}

void apply_cloaks(core::Commands commands, std::optional<core::Res<ZedClasses>> classes,
                  core::Query<Zed&, const ZedParts&> zeds)
{
    if (!classes)
        return;
    const ZedClasses& list = **classes;
    for (auto [zed, parts] : zeds) {
        if (!zed.look_changed)
            continue;
        // The flag is cleared before the class is looked up, so a zed with an index out of range
        // is passed over once, not every frame. While the class list itself is absent the flags
        // stay set and wait for it.
        zed.look_changed = false;
        if (zed.class_index >= list.list.size())
            continue;
        const ZedClass& zed_class = list.list[zed.class_index];
        for (std::size_t slot = 0; slot < parts.children.size(); ++slot)
            if (const auto material = part_material(zed_class, zed, slot))
                commands.entity(parts.children[slot])
                    .insert(render::gpu::MeshMaterial3d<render::gpu::StandardMaterial>{*material});
    }
}

} // namespace zeds::zed::effects

// A zed bashing the welded door in its way: attack starts and pacing, the hit
// moments turned into door hits, and the ends of a bash.
#include <fmt/format.h>

#include <cmath>

#include "base/event_log.hpp"
#include "render/skinned/queries.hpp"
#include "world/map.hpp"
#include "world/nav_sweep.hpp"
#include "zeds/zed/animate.hpp"
#include "zeds/zed/think_attack.hpp"

namespace zeds::zed::think {
namespace {

constexpr world::physics::LayerMask PROBE_LAYERS = 0x155;

std::string door_name(const world::door::Doors& doors, std::size_t door)
{
    return doors.doors[door].mover.record.object_name;
}

// One hit moment of the running attack.
void door_hit(Zed& zed, const ZedClass& zed_class, const DoorBash& bash,
              core::MessageWriter<world::door::ZedDoorHit>* hits)
{
    if (!bash.ranged) {
        const float r = roll(zed);
        // A roll of 0 turns 20 damage into 19 and a roll of 1 into 21; damage of 1 or less goes
        // out unscaled. The roll is taken before the writer is checked, so the zed draws it
        // whether or not a hit is sent.
        const float damage = zed.melee_damage > 1.0f ? zed.melee_damage * (0.95f + 0.1f * r) : zed.melee_damage;
        if (hits)
            hits->write({"claw", bash.door, zed.id, damage});
        return;
    }
    if (zed_class.scream) {
        // A zapped screamer sends no hit, yet attack_frame has already marked the moment as used,
        // so the scream is not made up for later.
        if (zed.zapped_time <= 0.0f && hits)
            hits->write({"scream", bash.door, zed.id, 0.6f * zed_class.scream->damage});
        return;
    }
    if (hits)
        hits->write({"ranged", bash.door, zed.id, 22.0f});
}

// Ranged notify effects played in this frame's part of the sequence.
void queue_ranged_notifies(Zed& zed, const ZedClass& zed_class, const render::skinned::AnimSequence* sequence,
                           float progress, float length, float dt)
{
    const float rate = sequence ? sequence->rate : 30.0f;
    // The window reaches back by this frame's share of the sequence: at 30 frames a second, dt 0.1
    // and length 60 it spans 0.05. It is open at the start and closed at the end, so a time on the
    // border of two windows belongs to one of them.
    const float from = progress - rate * dt / length;
    for (std::size_t i = 0; i < zed_class.special_attack_effects.size() && i < 8; ++i) {
        const float time = zed_class.special_attack_effects[i].time;
        if (time > from && time <= progress)
            zed.pending_notifies.push_back({zed.body_anim.value_or(0), i});
    }
}

void attack_frame(Zed& zed, const ZedClass& zed_class, float dt, const world::physics::PhysicsWorld* physics,
                  glm::vec3 target, core::MessageWriter<world::door::ZedDoorHit>* hits)
{
    DoorBash& bash = *zed.door_bash;
    bash.attack_time += dt;
    // Without a body animation there is no progress to measure. The wait is left as it is, so the
    // next attack can start on the following frame.
    if (!zed.body_anim) {
        bash.attacking = false;
        return;
    }
    const render::skinned::AnimSequence* sequence = render::skinned::sequence_at(zed_class.model, zed.body_anim);
    const bool has_mesh = zed_class.model.animation.has_value();
    const float length = sequence ? std::max(static_cast<float>(sequence->frame_count), 1.0f) : 1.0f;
    const float progress = zed.body_anim_time / length;
    const std::vector<float> moments = bash.ranged ? zed_class.special_attack_times
                                       : sequence ? render::skinned::claw_hit_times(sequence->notifies)
                                                  : std::vector<float>{};
    for (std::size_t i = 0; i < moments.size() && i < 8; ++i) {
        // Each moment owns one bit of hit_mask, which is why the loop stops at eight. A long frame
        // that passes two moments sends both hits, and neither repeats while the attack runs.
        const auto bit = static_cast<std::uint8_t>(1u << i);
        if (progress < moments[i] || (bash.hit_mask & bit) != 0)
            continue;
        bash.hit_mask |= bit;
        door_hit(zed, zed_class, bash, hits);
    }
    if (bash.ranged)
        queue_ranged_notifies(zed, zed_class, sequence, progress, length, dt);
    const float last = has_mesh && sequence && sequence->frame_count > 0 ? static_cast<float>(sequence->frame_count - 1)
                                                                          : 0.0f;
    // Frames count from zero, so a 20-frame sequence ends at 19. A class without a mesh has
    // nothing to play out and ends its attack here at once.
    if (!has_mesh || zed.body_anim_time >= last) {
        bash.attacking = false;
        // The pause rounds the attack up to the next quarter second and adds a tenth: an attack of
        // 1.1 s rounds to 1.25 and waits 0.25 s.
        bash.wait = std::ceil(4.0f * bash.attack_time) * 0.25f - bash.attack_time + 0.1f;
        // Ending the bash resets zed.door_bash, so the bash reference must not be used after this.
        if (zed_nav_probe(zed_class, physics, target, zed))
            log_door_bash(zed, "enemy_reachable");
    }
}

void end_bash_directly(Zed& zed, std::string_view reason)
{
    log_door_bash(zed, reason);
}

// Starts the next attack on the door, or ends the bash.
void start_attack(Zed& zed, const ZedClass& zed_class, const world::door::Doors* doors,
                  const world::physics::PhysicsWorld* physics, glm::vec3 target)
{
    DoorBash& bash = *zed.door_bash;
    // The door is checked again before each attack, since it may have broken or lost its weld
    // during the last attack or wait. Each of these endings returns the zed to Chase.
    if (!doors || bash.door >= doors->doors.size()) {
        end_bash_directly(zed, "no_door");
        return;
    }
    const world::door::DoorEntry& door = doors->doors[bash.door];
    if (door.broken) {
        end_bash_directly(zed, "door_broken");
        return;
    }
    if (door.weld <= 0.0f) {
        log_door_bash(zed, "door_unsealed");
        return;
    }
    if (door.mover.record.zombies_ignore) {
        log_door_bash(zed, "zombies_ignore");
        return;
    }
    if (zed_class.boss && zed.boss) {
        const BossAnims& boss = *zed_class.boss;
        if (!boss.missile_pre_fire.sequence) {
            log_door_bash(zed, "no_missile_animation");
            return;
        }
        // The boss answers a door with a rocket. The state leaves DoorBashing while door_bash
        // stays set and attacking stays false, so attack_frame has no part in this shot.
        zed.boss->missile_fire_at = boss.missile_pre_fire.seconds;
        zed.boss->missile_phase = 0;
        zed.state = ZedState::BossBusy;
        zed.body_anim.reset();
        animate::play_sequence(zed, boss.missile_pre_fire.sequence, false);
        bash.wait = 0.1f;
        havenrun::write_event("zed_door_attack",
                              fmt::format("id={} door={} kind=rocket", zed.id, door_name(*doors, bash.door)));
        return;
    }
    std::optional<std::size_t> sequence;
    bool ranged = false;
    // A screamer uses its special attack or nothing: once decapitated it gets no sequence and
    // falls into the retry below. Other classes turn to their special attack when the bash prefers
    // ranged and they still have a head, else to the plain bash.
    if (zed_class.scream) {
        if (!zed.decapitated) {
            sequence = zed_class.special_attack;
            ranged = sequence.has_value();
        }
    } else if (bash.prefer_ranged && !zed.decapitated && zed_class.special_attack) {
        sequence = zed_class.special_attack;
        ranged = true;
    } else {
        sequence = zed_class.door_bash;
    }
    // With nothing to play, the zed tries again after a tenth of a second and gives up the bash
    // once its target can be walked to.
    if (!sequence) {
        bash.wait = 0.1f;
        if (zed_nav_probe(zed_class, physics, target, zed))
            log_door_bash(zed, "enemy_reachable");
        return;
    }
    bash.ranged = ranged;
    // Clearing the mask lets all hit moments fire again; attack_time restarts because the pause is
    // worked out from it.
    bash.hit_mask = 0;
    bash.attacking = true;
    bash.attack_time = 0.0f;
    zed.body_anim.reset();
    animate::play_sequence(zed, sequence, false);
    const render::skinned::AnimSequence* played = render::skinned::sequence_at(zed_class.model, sequence);
    havenrun::write_event("zed_door_attack", fmt::format("id={} door={} kind={} sequence={}", zed.id,
                                                         door_name(*doors, bash.door), ranged ? "ranged" : "bash",
                                                         played ? played->name : std::string("?")));
}

} // namespace

void log_door_bash(Zed& zed, std::string_view reason)
{
    // The door index has to be read before the reset below destroys the bash. Without a bash the
    // log shows door 0.
    const std::size_t door = zed.door_bash ? zed.door_bash->door : 0;
    havenrun::write_event("zed_door_bash", fmt::format("id={} door={} end reason={}", zed.id, door, reason));
    zed.door_bash.reset();
    zed.state = ZedState::Chase;
    zed.body_anim.reset();
}

bool zed_nav_probe(const ZedClass& zed_class, const world::physics::PhysicsWorld* physics, glm::vec3 target,
                   const Zed& zed)
{
    // For less intelligent classes the answer is no, so they keep at the door until one of the
    // endings in start_attack applies.
    if (zed_class.intelligence < 2 || !physics)
        return false;
    // Large bodies are probed at a fixed size: a radius of 30 alone makes the probe 24 by 44,
    // while a class of 26 by 44 keeps its own size.
    const bool big = zed_class.collision_radius > 27.0f || zed_class.collision_height > 46.0f;
    world::nav::WalkProbe probe;
    probe.start = zed.position;
    probe.goal = target;
    probe.arrival_radius = 44.0f;
    probe.radius = big ? 24.0f : zed_class.collision_radius;
    probe.half_height = big ? 44.0f : zed_class.collision_height;
    return world::nav::probe_walk(*physics, {PROBE_LAYERS, {}}, probe).has_value();
}

void door_and_notify(Zed& zed, const ZedClass& zed_class, float dt, const world::door::Doors* doors,
                     const world::physics::PhysicsWorld* physics, glm::vec3 target,
                     core::MessageWriter<world::door::ZedDoorHit>* hits)
{
    if (!zed.door_bash) {
        zed.state = ZedState::Chase;
        return;
    }
    if (zed.door_bash->attacking) {
        attack_frame(zed, zed_class, dt, physics, target, hits);
        return;
    }
    // The frame that uses up the wait still returns, so the next attack starts one frame later.
    if (zed.door_bash->wait > 0.0f) {
        zed.door_bash->wait -= dt;
        return;
    }
    start_attack(zed, zed_class, doors, physics, target);
}

} // namespace zeds::zed::think

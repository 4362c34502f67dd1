// Attacks of the ordinary zeds inside the movement frame: progress and hits
// of the running attack, the clot's grab, the crawler's pounce, the scrake's
// saw and rage, the fleshpound's frustration and rage, ranged and melee
// attack starts and the gorefast's run.
#include <fmt/format.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <numbers>

#include "base/event_log.hpp"
#include "pkg_assets/numeric.hpp"
#include "pkg_assets/properties.hpp"
#include "render/particles/beam/bloat_shots.hpp"
#include "render/skinned/queries.hpp"
#include "world/map.hpp"
#include "zeds/zed/animate.hpp"
#include "zeds/zed/boss_ai.hpp"
#include "zeds/zed/boss_ai_frame.hpp"
#include "zeds/zed/think_frame.hpp"

namespace zeds::zed::think {
namespace {

// Zed and target positions are in engine units, while reach, radii, heights and speeds are in game
// units. Engine gaps are divided by UNIT before they are compared, and speeds are multiplied by it
// before they go into the zed's motion.
constexpr float UNIT = world::map::unit_scale;
constexpr std::uint8_t BERSERKER = 4;

using world::map::served_point;

std::string name_of(const ZedClass& zed_class, std::optional<std::size_t> sequence)
{
    const auto* found = render::skinned::sequence_at(zed_class.model, sequence);
    return found ? found->name : std::string("none");
}

float frames_of(const ZedClass& zed_class, std::optional<std::size_t> sequence)
{
    const auto* found = render::skinned::sequence_at(zed_class.model, sequence);
    // At least 1, because attack_progress divides by this; a missing or empty sequence must not
    // yield a division by zero.
    return found ? std::max(static_cast<float>(found->frame_count), 1.0f) : 1.0f;
}

float last_frame_of(const ZedClass& zed_class, std::optional<std::size_t> sequence)
{
    const auto* found = render::skinned::sequence_at(zed_class.model, sequence);
    // The last frame's index, so a 30-frame sequence gives 29. The zero check keeps an empty
    // sequence from going below frame 0.
    return found && found->frame_count > 0 ? static_cast<float>(found->frame_count - 1) : 0.0f;
}

// A class with a layer bone plays attacks on the upper body while it walks.
bool may_layer(const ZedClass& zed_class)
{
    return zed_class.spine_bone.has_value();
}

// Sequences listed in attack_anims go to the layer even when melee_start did not choose a moving
// attack.
bool upper_body_attack(const ZedClass& zed_class, std::size_t sequence)
{
    return std::ranges::find(zed_class.attack_anims, sequence) != zed_class.attack_anims.end();
}

// The flat distance in game units at which melee starts: a melee_range of 50 and a radius of 26
// give 96. The pounce and the ranged attack need a target beyond this same value, so they never
// compete with melee for one distance.
float reach(const Zed& zed, const ZedClass& zed_class)
{
    return zed.melee_range + zed_class.collision_radius + 20.0f;
}

bool zapped(const Zed& zed)
{
    return zed.zapped_time > 0.0f;
}

std::string target_text(const Target& target)
{
    return target.ref.tag == TargetRef::Tag::Remote ? fmt::format("{}", target.ref.player) : std::string("local");
}

// The player id that messages carry for a remote target; none stands for the local player.
std::optional<std::uint64_t> remote_of(const Target& target)
{
    if (target.ref.tag == TargetRef::Tag::Remote)
        return target.ref.player;
    return std::nullopt;
}

// Turns a yaw of 65536 units per full turn into a flat unit vector on engine axes: yaw 0 gives (0,
// 0, -1) and yaw 16384 gives (1, 0, 0).
glm::vec3 facing(float yaw)
{
    const float a = yaw * 2.0f * std::numbers::pi_v<float> / 65536.0f;
    return {std::sin(a), 0.0f, -std::cos(a)};
}

game::combat::HurtType hurt_type(ZedDamageType type)
{
    // The cast carries the number over unchanged, so both enums must keep the same values in the
    // same order.
    return static_cast<game::combat::HurtType>(type);
}

void end_layered(Zed& zed)
{
    // Phase 0 is a running melee attack, 1 a running ranged attack and 2 none. Every start in this
    // file waits for 2.
    zed.attack_phase = 2;
    zed.anim_request.reset();
    // A later attack of the same sequence must start the layer afresh.
    zed.anim.request_seen.reset();
}

void ask_layer(Zed& zed, std::size_t sequence, std::optional<std::size_t> bone)
{
    zed.anim_request = AnimRequest{sequence, 0.0f, bone};
    zed.anim.request_seen.reset();
}

void play_full_body(Zed& zed, std::size_t sequence)
{
    // Leaving Chase matters: the pounce, the ranged start and the frustration clock all require
    // that state, so they stay off during a full-body attack.
    zed.state = ZedState::Melee;
    zed.body_anim.reset();
    animate::play_sequence(zed, sequence, false);
}

// 1: how far the running attack has played, or none.
std::optional<float> attack_progress(Zed& zed, const ZedClass& zed_class)
{
    if (zed.attack_phase == 2)
        return std::nullopt;
    // body_anim_time counts frames, so frame 12 of a 30-frame sequence gives 0.4, the same scale
    // as the notify times.
    if (!zed.layered_attack)
        return zed.body_anim_time / frames_of(zed_class, zed.body_anim);
    const auto& layer = zed.anim.layer;
    // The layer must be playing this very sequence. If it has finished, was replaced or never
    // began, the attack ends here and hit moments not yet reached are dropped. A new attack is
    // first checked on the next call, since attack_steps reads progress before it starts anything.
    if (!layer || !zed.attack_sequence || layer->sequence != *zed.attack_sequence) {
        end_layered(zed);
        return std::nullopt;
    }
    return layer->frame / frames_of(zed_class, layer->sequence);
}

// The muzzle of a husk: its barrel bone as last posed.
Muzzle muzzle_of(const Zed& zed, const ZedClass& zed_class)
{
    return bone_muzzle(zed, zed_class, zed_class.barrel_bone);
}

void scream(Zed& zed, const ZedClass& zed_class, ThinkFrame& frame)
{
    // Dereferenced without a check, so callers must first make sure that the class has scream
    // parameters.
    const ScreamParams& params = *zed_class.scream;
    AttackOut& out = frame.out;
    if (zed_class.scream_shake && out.shakes) {
        const ScreamShake& s = *zed_class.scream_shake;
        out.shakes->write({zed.position, params.radius, s.rot_mag, s.rot_rate, s.offset_mag, s.offset_rate,
                           s.shake_time, s.shake_fade_time, s.shake_effect_scalar, s.min_shake_effect_scale,
                           s.scream_blur_scale});
    }
    for (const Target& target : frame.targets)
        if (target.alive)
            siren_scream(zed, {params.damage, params.radius, params.force, target.feet, remote_of(target)},
                         frame.physics, out);
    if (out.door_blasts) {
        world::door::DoorBlast blast;
        blast.by = {world::door::DoorDamageBy::Kind::Zed, zed.id};
        blast.source = "siren_scream";
        // The blast point is converted to served units, while the shake message above carries the
        // engine position.
        blast.at = served_point(zed.position);
        blast.radius = params.radius;
        blast.damage = params.damage;
        out.door_blasts->write(blast);
    }
}

void ranged_fire(Zed& zed, const ZedClass& zed_class, ThinkFrame& frame, const Target& target)
{
    if (zed_class.scream) {
        // A siren zapped in mid-attack still uses up this fire time, but nothing is screamed.
        if (!zapped(zed))
            scream(zed, zed_class, frame);
        return;
    }
    if (zed_class.kind == ZedKind::Husk) {
        ranged_shot(zed, muzzle_of(zed, zed_class), false, target.feet, served_point(target.velocity), frame.physics,
                    frame.out.fireballs);
        return;
    }
    if (frame.out.vomit)
        render::particles::beam::bloat_shots({zed.id, zed.position, zed.yaw}, zed_class.draw_scale,
                                             zed_class.collision_radius, target.feet, *frame.out.vomit);
}

// 2: notifies and fire times of a ranged attack.
void ranged_progress(Zed& zed, const ZedClass& zed_class, ThinkFrame& frame, const Target& target, float progress)
{
    const auto& effects = zed_class.special_attack_effects;
    // notify_mask is handled as eight bits, one per effect, so effects from the ninth on are not
    // queued.
    for (std::size_t i = 0; i < effects.size() && i < 8; ++i) {
        const auto bit = static_cast<std::uint8_t>(1u << i);
        if (progress >= effects[i].time && (zed.notify_mask & bit) == 0) {
            zed.notify_mask |= bit;
            // Only queued here; queue_notify_effects later turns the entry into an effect request
            // and empties the list.
            zed.pending_notifies.push_back({zed.attack_sequence.value_or(0), i});
        }
    }
    const auto& times = zed_class.special_attack_times;
    const NewHits fired = count_new_hits(times, times.size(), progress, zed.hit_mask);
    zed.hit_mask = fired.mask;
    // Capped at 8 to match the mask: with ten times, a count of ten set bits could never be
    // reached. A class with no times is done at once.
    zed.attack_hits_done = std::popcount(zed.hit_mask) >= static_cast<int>(std::min<std::size_t>(times.size(), 8));
    // One shot per time passed, so a long frame that crosses two fire times fires twice.
    for (std::size_t i = 0; i < fired.passed.size(); ++i)
        ranged_fire(zed, zed_class, frame, target);
}

void grab(Zed& zed, const ZedClass& zed_class, ThinkFrame& frame, const Target& target)
{
    // A grapple_duration of zero or less means the class does not grab at all.
    if (zed_class.grapple_duration <= 0.0f || zed.decapitated || !target.present)
        return;
    AttackOut& out = frame.out;
    // A remote grab goes out as a message before the perk test, because the veterancy at hand is
    // the local player's.
    if (const auto remote = remote_of(target)) {
        if (out.grabs)
            out.grabs->write({*remote, zed.id, zed_class.grapple_duration});
        return;
    }
    if (out.veterancy && out.veterancy->perk == BERSERKER) {
        havenrun::write_event("perk_mod", fmt::format("kind=no_clot_grab perk={} zed={}",
                                                      game::perks::perk_label(*out.veterancy), zed.id));
        return;
    }
    if (out.pinned)
        pin_player(*out.pinned, zed_class.grapple_duration, zed.id);
}

// Call this once per landed hit and only after the hit is certain: it draws a random roll and ends
// a fleshpound's rage.
float hit_damage(Zed& zed, const ZedClass& zed_class)
{
    // Spreads the damage around its base value: a roll of 0 gives 95 percent and a roll of 0.5
    // gives exactly the base.
    float damage = zed.melee_damage * (0.95f + roll(zed) * 0.1f);
    const std::string sequence = name_of(zed_class, zed.attack_sequence);
    if (zed_class.kind == ZedKind::Fleshpound) {
        if (pkg_assets::properties::eq_ignore_case(sequence, "PoundAttack1"))
            damage *= 0.5f;
        else if (pkg_assets::properties::eq_ignore_case(sequence, "PoundAttack2"))
            damage *= 0.25f;
    }
    if (zed.rage) {
        // The fraction is cut off before the rage factor, so 35.6 becomes 35 and then 61.25. The
        // pound factors above come first: a base of 40 in PoundAttack1 at a roll of 0.5 gives 20,
        // then 35.
        damage = std::trunc(damage) * 1.75f;
        // Rage is spent on the first hit that lands, so later hits of the same attack do plain
        // damage. Clearing frustrated as well lets a later rage run out by time again.
        zed.rage.reset();
        zed.frustrated = false;
        zed.look_changed = true;
        havenrun::write_event("fleshpound_rage", fmt::format("id={} end reason=hit", zed.id));
    }
    return damage;
}

// One hit moment of the running attack: index counts from 0 and is logged from 1, while time and
// progress are fractions of the sequence.
struct HitMoment {
    std::size_t index = 0;
    std::size_t count = 0;
    float time = 0.0f;
    float progress = 0.0f;
};

void melee_hit(Zed& zed, const ZedClass& zed_class, ThinkFrame& frame, const Target& target, const HitMoment& hit)
{
    const float d2 = flat_distance(zed.position, target.feet);
    // Wider than the starting reach, so a target that steps back a little is still hit: with a
    // melee_range of 50 and a radius of 26, an attack starts within 96 and lands within 116.
    const bool in_range = zed.melee_range * 1.4f + zed_class.collision_radius + 20.0f >= d2;
    const float gap = std::abs(target.feet.y - zed.position.y) / UNIT;
    const float h = zed_class.collision_height;
    // The height gap allowed is the larger of the zed's height and 50 plus half of the smaller: a
    // height of 44 allows 50 + 22 = 72, a height of 60 allows 60 + 25 = 85.
    const bool level = gap <= std::max(h, 50.0f) + 0.5f * std::min(h, 50.0f);
    const bool stunned = zed.stun_time > 0.0f;
    const bool dazed = zed.dazed && *zed.dazed < 2.0f;
    const std::string sequence = name_of(zed_class, zed.attack_sequence);
    // A miss is final for this hit moment, because melee_progress has already stored its bit. It
    // also leaves a fleshpound's rage untouched, as hit_damage is not reached.
    if (!in_range || !level || stunned || dazed) {
        havenrun::write_event("zed_attack_missed",
                              fmt::format("id={} sequence={} hit={}/{} notify_at={:.3f} progress={:.3f} in_range={} "
                                          "level={} stunned={} dazed={}",
                                          zed.id, sequence, hit.index + 1, hit.count, hit.time, hit.progress, in_range,
                                          level, stunned, dazed));
        return;
    }
    const float damage = hit_damage(zed, zed_class);
    if (frame.out.damage)
        frame.out.damage->write({remote_of(target), zed.position, zed.id, std::nullopt, damage, true,
                                 game::combat::DamageKind::Plain, hurt_type(zed_class.melee_dam_type)});
    zed.sound_requests.push_back(SoundRequest{.value = 1.0f, .kind = 6});
    grab(zed, zed_class, frame, target);
    const auto* played = render::skinned::sequence_at(zed_class.model, zed.attack_sequence);
    // The fallback of 30 only keeps the logged seconds from dividing by zero; it does not affect
    // the hit.
    const float rate = played && played->rate > 0.0f ? played->rate : 30.0f;
    const float frame_at = hit.progress * frames_of(zed_class, zed.attack_sequence);
    havenrun::write_event("zed_melee_hit",
                          fmt::format("id={} sequence={} hit={}/{} notify_at={:.3f} progress={:.3f} anim_seconds={:.3f} "
                                      "damage={:.1f} distance_gu={:.0f} target={}",
                                      zed.id, sequence, hit.index + 1, hit.count, hit.time, hit.progress,
                                      frame_at / rate, damage, d2, target_text(target)));
}

// 3: the hit moments of a melee attack.
void melee_progress(Zed& zed, const ZedClass& zed_class, ThinkFrame& frame, const Target& target, float progress)
{
    const std::vector<float> times = hit_notify_times(zed_class, zed.attack_sequence);
    if (times.empty()) {
        havenrun::write_event("zed_melee_no_notify",
                              fmt::format("id={} sequence={}", zed.id, name_of(zed_class, zed.attack_sequence)));
        // Marked done so that attack_steps stops calling in, and the event is logged once per
        // attack instead of every frame. Such an attack does no damage.
        zed.attack_hits_done = true;
        return;
    }
    const std::size_t count = std::min<std::size_t>(times.size(), 8);
    const NewHits fired = count_new_hits(times, count, progress, zed.hit_mask);
    // Stored before the hits are dealt, so no hit moment can count twice, whether it lands or
    // misses.
    zed.hit_mask = fired.mask;
    for (const std::size_t i : fired.passed)
        melee_hit(zed, zed_class, frame, target, {i, count, times[i], progress});
    zed.attack_hits_done = std::popcount(zed.hit_mask) >= static_cast<int>(count);
}

// 4 and 5: a clot that lost its grip, and the end of a full-body attack.
void attack_end(Zed& zed, const ZedClass& zed_class, float d2)
{
    if (zed.attack_phase == 2)
        return;
    // Only a layered clot attack is cut short by distance; other attacks play on and let melee_hit
    // decide whether they miss.
    if (zed_class.kind == ZedKind::Clot && zed.layered_attack && reach(zed, zed_class) < d2) {
        zed.attack_phase = 2;
        zed.anim_request.reset();
        havenrun::write_event("zed_grab_broken", fmt::format("id={} distance_gu={:.0f}", zed.id, d2));
        return;
    }
    // Full-body attacks end on their last frame or when body_anim is gone; layered ones end in
    // attack_progress. Progress is read earlier in the same frame, so hit moments crossed by the
    // final step still land.
    if (!zed.layered_attack && (!zed.body_anim || zed.body_anim_time >= last_frame_of(zed_class, zed.body_anim)))
        zed.attack_phase = 2;
}

// 6: the crawler's leap at a target ahead.
void pounce(Zed& zed, const ZedClass& zed_class, ThinkFrame& frame, const Target& target, float d2)
{
    // The clock runs even while a pounce is impossible, and the cap keeps it from growing without
    // end.
    zed.since_pounce = std::min(zed.since_pounce + frame.dt, CLOCK_CAP);
    if (zed_class.pounce_speed <= 0.0f || zed.attack_phase != 2 || d2 <= reach(zed, zed_class) ||
        zed.state != ZedState::Chase || zed.decapitated || zapped(zed))
        return;
    // Drawn afresh on each frame that gets this far, so the wait is not a fixed delay: a roll of 0
    // asks for 4.5 seconds, a roll of 0.5 for 3.
    const float wait = 4.5f - 3.0f * roll(zed);
    const float g = gravity_at_zed(zed, frame.volumes);
    const glm::vec3 self = served_point(zed.position);
    const glm::vec3 feet = served_point(target.feet);
    const glm::vec3 offset = feet - self;
    const glm::vec2 flat_offset(offset.x, offset.y);
    const float a = zed.yaw * 2.0f * std::numbers::pi_v<float> / 65536.0f;
    const glm::vec2 ahead(std::cos(a), std::sin(a)); // served axes
    // A target straight above or below has no flat direction; the zero avoids dividing by its
    // length and then fails the facing test.
    const float along =
        glm::length(flat_offset) > 0.0f ? glm::dot(flat_offset / glm::length(flat_offset), ahead) : 0.0f;
    // The cosine of the angle to the target must exceed 0.85, so the target has to lie within
    // about 32 degrees of the facing.
    if (along <= 0.85f || zed.since_pounce <= wait)
        return;
    // Flight time from the flat distance: 300 units at a speed of 600 take 0.5 seconds. The next
    // line finds how far above or below the target's feet the zed would be by then, with gravity
    // added as a signed value.
    const float t = d2 / zed_class.pounce_speed;
    const float landing = self.z + t * zed_class.jump_z + 0.5f * g * t * t - feet.z;
    const float d3 = glm::length(offset);
    if (std::abs(landing) >= zed_class.collision_height + 50.0f || d3 >= zed.melee_range * 5.0f || d3 <= 0.0f)
        return;
    // Divided by the full 3D distance, so the flat speed shrinks when the target is higher or
    // lower: with 300 across and 400 up it is 0.6 of pounce_speed. The height part is dropped
    // below because jump_z sets the vertical speed.
    const glm::vec3 direction(offset.y / d3, offset.z / d3, -offset.x / d3); // engine axes
    zed.state = ZedState::Falling;
    zed.fall_velocity = glm::vec3(direction.x, 0.0f, direction.z) * (zed_class.pounce_speed * UNIT);
    zed.vertical_speed = zed_class.jump_z * UNIT;
    zed.air_accel = facing(zed.yaw) * (2048.0f * UNIT);
    zed.jump_target.reset();
    // Arms pounce_hit. The Falling state set above also keeps frustration and ranged_start idle
    // for the rest of this frame, and melee_start sees the same distance beyond reach.
    zed.pouncing = true;
    zed.since_pounce = 0.0f;
    zed.body_anim.reset();
    animate::play_sequence(zed, zed_class.air, false);
    havenrun::write_event("crawler_pounce", fmt::format("id={} distance_gu={:.0f} wait={:.1f}", zed.id, d2, wait));
}

// 7: the scrake stops sawing when its target got away, and rages below half health.
void scrake(Zed& zed, const ZedClass& zed_class, float d2)
{
    if (zed_class.kind != ZedKind::Scrake)
        return;
    if (zed.sawing && zed.attack_phase == 2 && d2 > reach(zed, zed_class)) {
        zed.sawing = false;
        zed.charging = false;
        // Undoes the reduced damage that saw sets while sawing.
        zed.melee_damage = zed_class.melee_damage;
        havenrun::write_event("scrake_sawing", fmt::format("id={} sawing=false distance_gu={:.0f}", zed.id, d2));
    }
    // The limit is strict: 500 of 1000 health does not trigger it, 499 does. The raged flag keeps
    // it to one event until saw clears it at the start of the next sawing.
    if (!zed.raged && !zapped(zed) && !zed.sawing && zed.attack_phase == 2 && !zed.decapitated &&
        zed.health_max > 0.0f && zed.health / zed.health_max < 0.5f) {
        zed.raged = true;
        havenrun::write_event("scrake_rage", fmt::format("id={} health={:.0f}", zed.id, zed.health));
    }
}

// 8: a fleshpound that cannot land an attack for too long grows frustrated.
void frustration(Zed& zed, const ZedClass& zed_class, float dt)
{
    if (!zed_class.pound_rage || zed.rage || zed.state != ZedState::Chase)
        return;
    if (zed.attack_phase != 2) {
        // Any running attack, hit or miss, restarts the clock; only unbroken chasing adds up.
        zed.frustration_time = 0.0f;
        return;
    }
    zed.frustration_time += dt;
    if (zed.frustration_time >= zed.frustration_limit && !zed.decapitated && !zapped(zed)) {
        zed.frustration_time = 0.0f;
        zed.frustrated = true;
        // Only a request: fleshpound_rage consumes it and changes the state. The frustrated flag
        // stops that rage from ending by time.
        zed.rage_trigger = true;
    }
}

// 9: a ranged attack at a target in range and in sight.
void ranged_start(Zed& zed, const ZedClass& zed_class, ThinkFrame& frame, const Target& target, float d2)
{
    if (!zed_class.special_attack)
        return;
    // Clamped to exactly zero, which the comparison with 0.0f below relies on.
    zed.ranged_cooldown = std::max(0.0f, zed.ranged_cooldown - frame.dt);
    // The maximum range uses this 3D distance, while the minimum uses the flat d2 that melee also
    // uses.
    const float d3 = glm::length(target.feet - zed.position) / UNIT;
    if ((zed_class.scream && zapped(zed)) || zed.attack_phase != 2 || zed.stun_time > 0.0f || zed.decapitated ||
        zed.state != ZedState::Chase || d2 <= reach(zed, zed_class) || zed.ranged_cooldown != 0.0f ||
        zed_class.ranged_range < d3)
        return;
    // Without a physics world the line of sight counts as clear.
    if (frame.physics && !boss_ai::clear_line(*frame.physics, zed.position, target.feet))
        return;
    // Set only once every test has passed, so a blocked attempt costs no wait. An interval of 5
    // with a roll of 0.5 gives 6 seconds.
    if (zed_class.projectile_fire_interval > 0.0f)
        zed.ranged_cooldown = zed_class.projectile_fire_interval + 2.0f * roll(zed);
    const std::size_t sequence = *zed_class.special_attack;
    // The roll is drawn only for classes with a layer bone; without one the attack is always
    // full-body.
    const bool moving = may_layer(zed_class) && roll(zed) < zed_class.ranged_chance;
    if (moving)
        ask_layer(zed, sequence, zed_class.fire_root_bone ? zed_class.fire_root_bone : zed_class.spine_bone);
    else
        play_full_body(zed, sequence);
    zed.attack_sequence = sequence;
    // Both masks must be cleared, or bits of the previous attack would swallow this one's effects
    // and shots.
    zed.notify_mask = zed.hit_mask = 0;
    zed.layered_attack = moving;
    zed.attack_hits_done = false;
    // Phase 1 sends the coming frames to ranged_progress and makes melee_start return in this one.
    zed.attack_phase = 1;
    havenrun::write_event("zed_ranged_attack", fmt::format("id={} sequence={} moving={} distance_gu={:.0f}", zed.id,
                                                           name_of(zed_class, sequence), moving, d3));
}

void uncloak_for_attack(Zed& zed)
{
    zed.since_glow_change = 0.0f;
    if (zed.glowing) {
        zed.glowing = false;
        zed.look_changed = true;
        havenrun::write_event("stalker_glow", fmt::format("id={} on=false reason=attack", zed.id));
    }
    if (zed.cloaked) {
        zed.cloaked = false;
        zed.look_changed = true;
        havenrun::write_event("stalker_uncloak", fmt::format("id={} reason=attack", zed.id));
    }
}

std::size_t melee_choice(Zed& zed, const ZedClass& zed_class)
{
    // The list must not be empty, since the remainder by zero is undefined; melee_start checks
    // this first.
    const std::size_t index = next_random(zed) % zed_class.melee.size();
    const std::size_t sequence = zed_class.melee[index];
    if (!zed.decapitated || !is_claw3(name_of(zed_class, sequence)))
        return sequence;
    // A decapitated zed swaps Claw3 for another claw, chosen by its place in the list, and keeps
    // the original when the model lacks the substitute.
    const auto other = animate::sequence_index(zed_class.model, index == 2 ? "Claw2" : "Claw1");
    return other.value_or(sequence);
}

// 10.4: the scrake's saw: the loop while it saws, else a fresh saw with a charge roll.
std::size_t saw(Zed& zed, const ZedClass& zed_class, std::size_t sequence)
{
    if (zed.sawing) {
        // Computed from the class value, not the zed's own, so repeated loops do not compound: a
        // class damage of 20 stays at 12.
        zed.melee_damage = zed_class.melee_damage * 0.6f;
        return zed_class.impale_loop.value_or(sequence);
    }
    zed.sawing = true;
    zed.raged = false;
    const float first = roll(zed);
    const float second = roll(zed);
    const bool hurt = zed.health_max > 0.0f && zed.health / zed.health_max < 0.5f;
    // With even rolls from 0 to 1, a healthy scrake charges half the time; below half health it
    // fails only if both tests fail, 0.3 * 0.5, so it charges 85 percent of the time.
    zed.charging = (first <= 0.7f && hurt) || second <= 0.5f;
    havenrun::write_event("scrake_sawing", fmt::format("id={} sawing=true charging={}", zed.id, zed.charging));
    return sequence;
}

// 10: a melee attack at a target within reach.
void melee_start(Zed& zed, const ZedClass& zed_class, float d2)
{
    // The last condition leaves decapitated zeds without melee if their class has a special
    // attack.
    if (zed.attack_phase != 2 || reach(zed, zed_class) < d2 || zed_class.melee.empty() || zed.stun_time > 0.0f ||
        (zed_class.special_attack && zed.decapitated))
        return;
    std::size_t sequence = melee_choice(zed, zed_class);
    bool moving = false;
    if (zed.running && may_layer(zed_class)) {
        // A running zed keeps running through the attack when the roll is below 0.2; otherwise it
        // stops and attacks in place unless the sequence itself belongs to the upper body.
        if (roll(zed) < 0.2f) {
            moving = true;
            zed.run_attack_time = zed_class.gore_attack_seconds;
        } else {
            zed.running = false;
            havenrun::write_event("gorefast_run", fmt::format("id={} running=false reason=full_body_attack "
                                                              "distance_gu={:.0f}",
                                                              zed.id, d2));
        }
    }
    // These overrides come after the random choice and before the layer decision, which must judge
    // the sequence that will really play.
    if (zed.rage && zed_class.rage_attack)
        sequence = *zed_class.rage_attack;
    if (zed_class.kind == ZedKind::Scrake)
        sequence = saw(zed, zed_class, sequence);
    const bool layered = (moving || upper_body_attack(zed_class, sequence)) && may_layer(zed_class);
    if (layered)
        ask_layer(zed, sequence, zed_class.spine_bone);
    else
        play_full_body(zed, sequence);
    zed.attack_sequence = sequence;
    zed.notify_mask = zed.hit_mask = 0;
    zed.layered_attack = layered;
    zed.attack_hits_done = false;
    // Phase 0 sends the coming frames to the melee hit moments.
    zed.attack_phase = 0;
    if (zed_class.kind == ZedKind::Stalker)
        uncloak_for_attack(zed);
    const auto* played = render::skinned::sequence_at(zed_class.model, sequence);
    havenrun::write_event("zed_attack", fmt::format("id={} sequence={} layered={} charge={} length_frames={} rate={}",
                                                    zed.id, name_of(zed_class, sequence), layered, moving,
                                                    played ? played->frame_count : 0u, played ? played->rate : 0.0f));
}

// 11: the gorefast starts and stops running.
void gorefast_run(Zed& zed, float d2, float dt)
{
    // Runs after melee_start, so an attack begun in this frame already counts as attacking.
    if (const auto change = gorefast_run_step(zed, d2, zed.attack_phase != 2, dt))
        havenrun::write_event("gorefast_run", fmt::format("id={} running={} reason={} distance_gu={:.0f}", zed.id,
                                                          zed.running, *change, d2));
}

} // namespace

// Falls back to the first target when the zed's own is not in the list; null only for an empty
// list. The pointer refers into frame.targets, so that list must not change while it is in use.
const Target* target_of(const Zed& zed, const ThinkFrame& frame)
{
    for (const Target& target : frame.targets)
        if (target.ref == zed.target)
            return &target;
    return frame.targets.empty() ? nullptr : &frame.targets.front();
}

// Runs the zed's attacks for one frame in a fixed order: hits of the running attack, its end, then
// new starts. An attack that ends here can therefore be followed by a new one in the same frame,
// and a new one deals no hits before the next call. All steps share one distance, measured at the
// top.
void attack_steps(Zed& zed, const ZedClass& zed_class, ThinkFrame& frame)
{
    const Target* target = target_of(zed, frame);
    if (!target)
        return;
    const float d2 = flat_distance(zed.position, target->feet);
    if (const auto progress = attack_progress(zed, zed_class)) {
        if (zed.attack_phase == 1)
            ranged_progress(zed, zed_class, frame, *target, *progress);
        else if (zed.attack_phase == 0 && !zed.attack_hits_done &&
                 !boss_ai::boss_melee_hits(zed, zed_class, frame, *target, *progress))
            melee_progress(zed, zed_class, frame, *target, *progress);
    }
    attack_end(zed, zed_class, d2);
    if (zed.boss || zed_class.boss) {
        // The boss starts its melee by its own rules; its other attacks come from its brain.
        boss_ai::boss_melee_start(zed, zed_class, *target, d2);
        return;
    }
    pounce(zed, zed_class, frame, *target, d2);
    scrake(zed, zed_class, d2);
    frustration(zed, zed_class, frame.dt);
    ranged_start(zed, zed_class, frame, *target, d2);
    melee_start(zed, zed_class, d2);
    gorefast_run(zed, d2, frame.dt);
}

void pounce_hit(Zed& zed, const ZedClass& zed_class, ThinkFrame& frame)
{
    // Contact counts only during the leap itself; an ordinary fall does no damage.
    if (!zed.pouncing || zed.state != ZedState::Falling)
        return;
    const Target* target = target_of(zed, frame);
    if (!target || !target->present)
        return;
    const float d2 = flat_distance(zed.position, target->feet);
    const float gap = std::abs(target->feet.y - zed.position.y) / UNIT;
    // Much tighter than melee reach: a radius of 26 allows 48 units of flat distance.
    if (d2 > zed_class.collision_radius + 22.0f || gap > zed_class.collision_height + 50.0f)
        return;
    const float damage = zed.melee_damage * (0.95f + roll(zed) * 0.1f);
    if (frame.out.damage)
        frame.out.damage->write({remote_of(*target), zed.position, zed.id, std::nullopt, damage, true,
                                 game::combat::DamageKind::Plain, game::combat::HurtType::ZombieMelee});
    // One hit per leap, as the zed may stay in contact for several more frames of the fall.
    zed.pouncing = false;
    havenrun::write_event("crawler_pounce_hit", fmt::format("id={} damage={:.1f}", zed.id, damage));
}

void fleshpound_rage(Zed& zed, const ZedClass& zed_class, float dt)
{
    if (!zed_class.pound_rage)
        return;
    const bool asked = zed.rage_trigger;
    // The request is used up even when the state forbids rage, so one made during a fall is lost
    // rather than delayed.
    zed.rage_trigger = false;
    if (asked && !zed.rage && zed.state != ZedState::Falling && zed.state != ZedState::Enraging &&
        zed.state != ZedState::Dead) {
        // Cancels whatever attack is running, so its remaining hit moments do not land during the
        // rage animation.
        zed.attack_phase = 2;
        zed.anim_request.reset();
        zed.state = ZedState::Enraging;
        zed.body_anim.reset();
        animate::play_sequence(zed, zed_class.pound_rage, false);
        zed.look_changed = true;
        havenrun::write_event("fleshpound_rage", fmt::format("id={} start two_sec_damage={} frustrated={}", zed.id,
                                                             zed.two_sec_damage, zed.frustrated));
    }
    if (!zed.rage)
        return;
    *zed.rage -= dt;
    // The timer may run below zero: rage then lasts until the current attack is over. While
    // frustrated is set, time alone never ends it; the hit in hit_damage does.
    if (*zed.rage <= 0.0f && zed.attack_phase == 2 && !zed.frustrated) {
        zed.rage.reset();
        zed.look_changed = true;
        havenrun::write_event("fleshpound_rage", fmt::format("id={} end reason=time", zed.id));
    }
}

Muzzle bone_muzzle(const Zed& zed, const ZedClass& zed_class, Bone bone)
{
    const auto& bones = zed.anim.bone_pose;
    // Covers both a class without the bone and a pose with too few bones, for example before the
    // first one exists; the empty muzzle makes the caller fall back.
    if (!bone || *bone >= bones.size())
        return {};
    core::Transform transform;
    transform.translation = zed.position;
    // Only yaw is applied; pitch and roll stay zero.
    transform.rotation = world::map::rotator_to_quat(0, pkg_assets::saturating_cast<std::int32_t>(zed.yaw), 0);
    const ragdoll::MeshPlacement placement = mesh_to_world(zed_mesh_pose(zed_class, transform));
    const glm::vec3 at(bones[*bone].translation.x, bones[*bone].translation.y, bones[*bone].translation.z);
    // The order matters: the bone point is scaled, turned by the basis and moved to the origin,
    // and only then converted to served units.
    return {served_point(placement.basis * (at * placement.scale) + placement.origin)};
}

// Turns the entries queued by ranged_progress into effect requests for the animation side, then
// empties the queue so that each is passed on once.
void queue_notify_effects(Zed& zed, const ZedClass& zed_class)
{
    for (const PendingNotify& pending : zed.pending_notifies) {
        if (pending.notify >= zed_class.special_attack_effects.size())
            continue;
        const pkg_assets::skeletal::NotifyEffect& effect = zed_class.special_attack_effects[pending.notify].effect;
        zed.anim.notify_effects.push_back(
            {effect.class_path, effect.bone, effect.offset_location, effect.offset_rotation, effect.attach});
    }
    zed.pending_notifies.clear();
}

} // namespace zeds::zed::think

// The boss's melee: which of its two attacks it starts at a target close by,
// and what each hit time of those attacks does to the target, a charge and a sneak.
#include <fmt/format.h>

#include <algorithm>
#include <bit>
#include <cmath>

#include "base/event_log.hpp"
#include "pkg_assets/properties.hpp"
#include "render/skinned/queries.hpp"
#include "world/map.hpp"
#include "zeds/zed/boss_ai_frame.hpp"
#include "zeds/zed/think_attack.hpp"

namespace zeds::zed::boss_ai {
namespace {

constexpr float UNIT = world::map::unit_scale;
constexpr float STRONG_HEALTH = 1500.0f;
constexpr float PUSH = 170000.0f;

// A missing sequence, or one the model does not have, gives "?", so callers can log the name or
// compare it without checking first.
std::string name_of(const ZedClass& zed_class, std::optional<std::size_t> sequence)
{
    const auto* found = render::skinned::sequence_at(zed_class.model, sequence);
    return found ? found->name : std::string("?");
}

// Only the vertical distance counts, whichever of the two stands higher. Dividing by UNIT brings
// it to the scale of the class's collision sizes, which it is compared with.
float height_gap(const Zed& zed, const think::Target& target)
{
    return std::abs(target.feet.y - zed.position.y) / UNIT;
}

// A sneak value of 2 means no sneak is under way; end_sneak_on_hit writes that value when a melee
// hit time ends one.
bool fighting_openly(const BossBrain& brain)
{
    return brain.boss_mode == BossMode::Fight && brain.sneak == 2;
}

const render::skinned::MeleeHits& choose_attack(Zed& zed, const BossAnims& anims)
{
    // The roll is drawn before any branch, so every choice uses up one random number even when the
    // claw is certain. Impale needs health above 1500 and a roll below 0.5: at exactly 1500 health
    // the boss always claws.
    const float r = roll(zed);
    if (!zed.boss || fighting_openly(*zed.boss))
        return zed.health > STRONG_HEALTH && r < 0.5f ? anims.impale : anims.claw;
    // A boss that is sneaking, or in a mode other than Fight, shows itself as the attack starts.
    // Only the cloak goes here; the sneak itself lasts until the first hit time, in
    // end_sneak_on_hit. Setting look_changed is what gets the body's materials changed.
    zed.boss->sneak_cloak = false;
    zed.cloaked = false;
    zed.look_changed = true;
    havenrun::write_event("boss_sneak", fmt::format("id={} uncloak reason=attack", zed.id));
    return anims.claw;
}

std::optional<std::uint64_t> remote_of(const think::Target& target)
{
    if (target.ref.tag == TargetRef::Tag::Remote)
        return target.ref.player;
    return std::nullopt;
}

struct HitCheck {
    float d2 = 0.0f;
    float reach = 0.0f;
    bool in_range = false;
    bool level = false;
    bool lands = false;
};

HitCheck check_hit(const Zed& zed, const ZedClass& zed_class, const think::Target& target,
                   const render::skinned::MeleeHits& record)
{
    HitCheck check;
    check.d2 = think::flat_distance(zed.position, target.feet);
    // The attack's own value is stretched by 1.4 and added to the body's radius and a margin of
    // 20. With a value of 50 and a radius of 25 the reach is 70 + 25 + 20 = 115, and a target at
    // exactly 115 is in range.
    check.reach = record.value * 1.4f + zed_class.collision_radius + 20.0f;
    const float h = zed_class.collision_height;
    check.in_range = check.reach >= check.d2;
    // The allowed height gap is the larger of the class height and 50, plus half the smaller. A
    // height of 44 allows 50 + 22 = 72, and a height of 80 allows 80 + 25 = 105.
    check.level = height_gap(zed, target) <= std::max(h, 50.0f) + 0.5f * std::min(h, 50.0f);
    check.lands = check.in_range && check.level;
    return check;
}

// A charge, a sneak or any mode but Fight pushes half as hard again. The plain factor is left for
// an open fight and for a zed with no boss brain.
float push_factor(const std::optional<BossBrain>& brain)
{
    if (!brain)
        return 1.0f;
    if (brain->charging)
        return 1.5f;
    return fighting_openly(*brain) ? 1.0f : 1.5f;
}

// The first hit time ends the sneak whether or not it lands; `landed` is only logged. Once sneak
// is 2 the early return keeps later hit times from resetting since_sneak.
void end_sneak_on_hit(Zed& zed, bool landed)
{
    if (!zed.boss || zed.boss->sneak == 2)
        return;
    BossBrain& brain = *zed.boss;
    brain.sneak = 2;
    brain.sneak_cloak = false;
    brain.since_sneak = 0.0f;
    zed.cloaked = false;
    zed.look_changed = true;
    havenrun::write_event("boss_sneak", fmt::format("id={} end reason=melee landed={}", zed.id, landed));
}

void count_charge_attack(Zed& zed, bool landed)
{
    if (!zed.boss || !zed.boss->charging)
        return;
    BossBrain& brain = *zed.boss;
    // The count stops at zero instead of going below it. A miss uses up one attack but leaves the
    // boss charging; only a hit that lands ends the charge here.
    brain.charge_attacks_left = brain.charge_attacks_left > 0 ? brain.charge_attacks_left - 1 : 0;
    if (!landed) {
        havenrun::write_event("boss_charge_attack", fmt::format("id={} landed=false attacks_left={} ended=false",
                                                                zed.id, brain.charge_attacks_left));
        return;
    }
    brain.charging = false;
    brain.since_charge = 0.0f;
    havenrun::write_event("boss_charge_attack", fmt::format("id={} landed=true attacks_left=0 ended=true", zed.id));
    havenrun::write_event("boss_charge", fmt::format("id={} end reason=hit", zed.id));
}

void land_hit(Zed& zed, const ZedClass& zed_class, think::ThinkFrame& frame, const think::Target& target,
              const HitCheck& check, std::size_t index, float push)
{
    const float r = roll(zed);
    // Damage spreads evenly around the zed's melee damage: for 100, a roll of 0 gives 95 and a
    // roll of 0.5 gives 100.
    const float damage = zed.melee_damage * 0.95f + r * zed.melee_damage * 0.1f;
    if (frame.out.damage)
        frame.out.damage->write({remote_of(target), zed.position, zed.id, std::nullopt, damage, true,
                                 game::combat::DamageKind::Plain,
                                 static_cast<game::combat::HurtType>(zed_class.melee_dam_type)});
    const std::string sequence = name_of(zed_class, zed.attack_sequence);
    // The impale has its own sound kind; any other name, "?" included, gets the claw's.
    zed.sound_requests.push_back(SoundRequest{.value = 1.0f, .kind = static_cast<std::uint8_t>(sequence == "MeleeImpale" ? 11 : 6)});
    const glm::vec3 offset = world::map::served_point(target.feet) - world::map::served_point(zed.position);
    const float length = glm::length(offset);
    // A target at the very same point has no direction, and dividing by a zero length would spoil
    // the push, so it takes damage without one. Otherwise the push has a fixed strength whatever
    // the distance: 170000, or 255000 at a factor of 1.5.
    if (frame.out.push && length > 0.0f)
        frame.out.push->write({remote_of(target), offset / length * (PUSH * push)});
    havenrun::write_event("boss_melee_hit",
                          fmt::format("id={} sequence={} hit={} damage={:.1f} distance_gu={:.0f} reach_gu={:.0f}",
                                      zed.id, sequence, index, damage, check.d2, check.reach));
}

void one_hit(Zed& zed, const ZedClass& zed_class, think::ThinkFrame& frame, const think::Target& target,
             const render::skinned::MeleeHits& record, std::size_t index)
{
    const HitCheck check = check_hit(zed, zed_class, target, record);
    // The push is as hard as the boss's mode was when the hit came.
    const float push = push_factor(zed.boss);
    // These two calls clear the sneak and the charge that push_factor reads, so the push must be
    // worked out before them. After them, a charging boss in Fight mode would push at 1.0 instead
    // of 1.5. They run on a miss as well, because a miss also ends a sneak and uses up a charge
    // attack.
    end_sneak_on_hit(zed, check.lands);
    count_charge_attack(zed, check.lands);
    if (check.lands) {
        land_hit(zed, zed_class, frame, target, check, index, push);
        return;
    }
    havenrun::write_event("zed_attack_missed", fmt::format("id={} in_range={} level={} distance_gu={:.0f}", zed.id,
                                                           check.in_range, check.level, check.d2));
}

} // namespace

// True means the running attack is one of the boss's two and was handled here, even if no hit time
// came this frame. False means it is not a boss class, no attack is set, or the sequence is
// neither claw nor impale.
bool boss_melee_hits(Zed& zed, const ZedClass& zed_class, think::ThinkFrame& frame, const think::Target& target,
                     float progress)
{
    if (!zed_class.boss || !zed.attack_sequence)
        return false;
    const BossAnims& anims = *zed_class.boss;
    const render::skinned::MeleeHits* record = *zed.attack_sequence == anims.claw.sequence    ? &anims.claw
                                               : *zed.attack_sequence == anims.impale.sequence ? &anims.impale
                                                                                                : nullptr;
    if (!record)
        return false;
    // At most eight hit times are used, and the same count decides below when the attack is done,
    // so times past the eighth cannot hold it open.
    const std::size_t count = std::min<std::size_t>(record->times.size(), 8);
    const think::NewHits fired = think::count_new_hits(record->times, count, progress, zed.hit_mask);
    zed.hit_mask = fired.mask;
    // The mask gathers one bit for each hit time passed. A record with no hit times is done at
    // once, since zero bits already meet a count of zero.
    zed.attack_hits_done = std::popcount(zed.hit_mask) >= static_cast<int>(count);
    for (const std::size_t i : fired.passed)
        one_hit(zed, zed_class, frame, target, *record, i);
    return true;
}

// An attack starts only from a chase with attack_phase at 2, and setting the phase to 0 below
// blocks another start until it is 2 again. With a collision radius of 25 the target must be
// nearer than 70; exactly 70 is refused.
bool boss_melee_start(Zed& zed, const ZedClass& zed_class, const think::Target& target, float d2)
{
    if (!zed_class.boss || !zed_class.spine_bone || zed.attack_phase != 2 || zed.state != ZedState::Chase)
        return false;
    if (height_gap(zed, target) > zed_class.collision_height + 50.0f || d2 >= zed_class.collision_radius + 45.0f)
        return false;
    // Choosing an attack draws a random number and may uncloak the boss, so it comes only after
    // every check that could refuse the attack.
    const render::skinned::MeleeHits& attack = choose_attack(zed, *zed_class.boss);
    zed.anim_request = AnimRequest{attack.sequence, 0.0f, zed_class.spine_bone};
    zed.anim.request_seen.reset(); // the same attack again starts the layer afresh
    zed.attack_sequence = attack.sequence;
    zed.notify_mask = 0;
    // Bits left from the last attack would make this one's hit times count as already passed.
    zed.hit_mask = 0;
    zed.layered_attack = true;
    zed.attack_hits_done = false;
    zed.attack_phase = 0;
    const auto* played = render::skinned::sequence_at(zed_class.model, attack.sequence);
    havenrun::write_event("zed_attack",
                          fmt::format("id={} sequence={} layered=true charge=false length_frames={} rate={} "
                                      "health={:.0f} distance_gu={:.0f}",
                                      zed.id, name_of(zed_class, attack.sequence), played ? played->frame_count : 0u,
                                      played ? played->rate : 0.0f, zed.health, d2));
    return true;
}

} // namespace zeds::zed::boss_ai

// The two animation channels of a body: the base channel's decisions and
// pose, and the upper channel of firing, reloading and switching, with the
// cross-fades between their sequences.
#include "player/body/animate.hpp"

#include "base/random.hpp"
#include "base/event_log.hpp"
#include "render/skinned/queries.hpp"
#include "zeds/zed/animate.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

namespace player::body::animate {
namespace {

// Chooses the sequences for a body's two channels and turns them into a pose. Within a frame,
// motion_of and update_turn_rate supply the inputs, decide_base picks the base slot and starts
// firing or reloading, base_pose samples the base channel, and step_upper advances the upper one
// and blends it over that pose. New clips enter through set_base, which cross-fades from the last
// base pose, and start_upper, which takes over at full strength. Slot times are in frames, and
// everything remembered between frames lives in PawnBody.
constexpr float PI = 3.14159265f;
constexpr float TWO_PI = 6.2831853f;
// World units in one gu, so 4 units per second are 200 gu per second. The speed limits of 10, 50
// and 200 used here are in gu per second.
constexpr float UNITS_PER_GU = 0.02f;
// A full turn is 65536 of these units, so this is about 22 degrees per second.
constexpr float FAST_TURN = 4000.0f; // rotator units per second

// v turned by -yaw about the vertical.
glm::vec3 unturned(glm::vec3 v, float yaw)
{
    const float c = std::cos(-yaw), s = std::sin(-yaw);
    return {v.x * c + v.z * s, v.y, -v.x * s + v.z * c};
}

std::string_view sequence_name(const SkinnedModel& model, const std::optional<SequenceSlot>& slot,
                               std::string_view none)
{
    if (!slot || !model.animation || slot->sequence >= model.animation->sequences.size())
        return none;
    return model.animation->sequences[slot->sequence].name;
}

// An empty or unknown name gives no slot; otherwise the slot starts at frame 0 and normal rate.
std::optional<SequenceSlot> slot_of(const SkinnedModel& model, std::string_view name, bool looping)
{
    const std::optional<std::size_t> sequence = find_sequence(model, name);
    if (!sequence)
        return std::nullopt;
    return SequenceSlot{*sequence, 0.0f, 1.0f, looping};
}

// Is the transition kind's sequence still playing?
bool transition_running(const PawnBody& body, const SkinnedModel& model)
{
    if (body.kind != BaseKind::Takeoff && body.kind != BaseKind::Land && body.kind != BaseKind::Hit)
        return false;
    if (!body.base)
        return false;
    // advance stops a one-time clip exactly at its last frame, so this turns false as soon as the
    // clip is done.
    return body.base->looping || body.base->time < render::skinned::anim_last_frame(model, body.base->sequence);
}

// The speed is scaled to the present strength so that the fade takes 0.12 seconds from wherever it
// starts: an alpha of 0.6 falls by 5 per second. The floor keeps the speed above zero.
// upper_ending keeps step_upper from calling end_upper again while the finished clip fades.
void fade_out(PawnBody& body)
{
    body.fade = {true, 0.0f, std::max(body.upper_alpha, 0.001f) / 0.12f};
    body.upper_ending = true;
}

// The direction of travel outranks the direction of the hit, and with neither the body falls as
// DeathB. Dividing by the speed gives a unit vector, so both sources are compared with the same
// limits; 0.7 is roughly 45 degrees from straight ahead. A standing pawn hit from the front has y
// = 1 and gets DeathB.
std::string_view death_sequence(const Motion& motion)
{
    std::optional<glm::vec2> direction;
    if (motion.speed > 1.0f)
        direction = glm::vec2(motion.right, motion.forward) / motion.speed;
    else
        direction = motion.hit;
    if (!direction)
        return "DeathB";
    if (direction->y > 0.7f)
        return "DeathB";
    if (direction->y < -0.7f)
        return "DeathF";
    return direction->x > 0.0f ? "DeathL" : "DeathR";
}

// Index into anims.hit in the order front, back, left, right, the same order as motion.direction.
// Without a known direction the front is used.
std::size_t hit_index(const Motion& motion)
{
    if (!motion.hit || motion.hit->y > 0.7f)
        return 0;
    if (motion.hit->y < -0.7f)
        return 1;
    return motion.hit->x > 0.0f ? 3 : 2;
}

void on_ground_decision(PawnBody& body, const AnimSource& source, const Motion& motion, float dt)
{
    const SkinnedModel& model = source.body.model;
    const load::AnimSet& anims = source.active();
    if (motion.speed >= 10.0f) {
        // Splits the motion into forward, back, left and right shares that add up to 1. Forward
        // 300 with right -100 gives 0.75, 0, 0.25, 0.
        const std::array<float, 4> raw = {std::max(motion.forward, 0.0f), std::max(-motion.forward, 0.0f),
                                          std::max(-motion.right, 0.0f), std::max(motion.right, 0.0f)};
        const float sum = raw[0] + raw[1] + raw[2] + raw[3];
        body.weights = sum <= 0.000001f ? std::array<float, 4>{1.0f, 0.0f, 0.0f, 0.0f}
                                        : std::array<float, 4>{raw[0] / sum, raw[1] / sum, raw[2] / sum, raw[3] / sum};
        // Move carries no slot because movement_pose works from the weights and the shared phase.
        set_base(body, model, BaseKind::Move, std::nullopt, 0.25f, "moving");
        return;
    }
    const float rate = body.turn_rate;
    // Each fast frame renews the hold, so a brief slowdown in the middle of a turn does not drop
    // the body back to idle.
    if (std::abs(rate) > FAST_TURN)
        body.turn_hold = 0.2f;
    body.turn_hold -= dt;
    const bool turning = body.kind == BaseKind::TurnLeft || body.kind == BaseKind::TurnRight;
    // While the hold lasts, a slow rate keeps the side already playing. A body in TurnLeft whose
    // rate drops to -500 goes on turning left instead of flickering between the two clips.
    const bool left = std::abs(rate) > FAST_TURN || !turning ? rate > 0.0f : body.kind == BaseKind::TurnLeft;
    std::optional<SequenceSlot> turn = slot_of(model, left ? anims.turn_left : anims.turn_right, true);
    if (body.turn_hold > 0.0f && turn) {
        // A quarter turn per second, 16384 units, plays at normal speed; 4096 would give 0.25 and
        // is raised to 0.5.
        const float speed = std::clamp(std::abs(rate) / 16384.0f, 0.5f, 2.0f);
        turn->rate = speed;
        set_base(body, model, left ? BaseKind::TurnLeft : BaseKind::TurnRight, turn, 0.25f, "turning");
        // set_base leaves a running clip alone when kind and sequence match, so the new speed has
        // to be written to the live slot here.
        if (body.base)
            body.base->rate = speed;
        return;
    }
    set_base(body, model, BaseKind::Idle, slot_of(model, anims.idle_weapon, true), 0.25f, "standing");
}

// Advances a once or looping slot; true when a looping slot wrapped.
bool advance(SequenceSlot& slot, const SkinnedModel& model, float dt)
{
    // Time counts frames: 30 frames per second over 0.1 seconds at rate 1 adds 3.
    slot.time += render::skinned::anim_rate(model, slot.sequence) * dt * slot.rate;
    if (slot.looping) {
        // A step longer than the loop still counts as a wrap.
        const float modulus = std::max(render::skinned::anim_frame_count(model, slot.sequence), 0.001f);
        // Tested before the modulo, which would wipe out the evidence of the wrap.
        const bool wrapped = slot.time >= modulus || slot.time < 0.0f;
        slot.time = std::fmod(slot.time, modulus);
        if (slot.time < 0.0f)
            slot.time += modulus;
        return wrapped;
    }
    // A one-time clip holds its last frame; step_upper and transition_running recognise the end by
    // that.
    slot.time = std::min(slot.time, render::skinned::anim_last_frame(model, slot.sequence));
    return false;
}

Pose sampled(const SkinnedModel& model, std::optional<std::size_t> sequence, float time)
{
    return render::skinned::collect_bone_entries(model, render::skinned::PoseChoice{sequence, time});
}

// The directions share one phase from 0 to 1 instead of separate times, so clips of different
// lengths stay in step while they are mixed and when the weights change.
Pose movement_pose(PawnBody& body, const AnimSource& source, const Motion& motion, float dt)
{
    const SkinnedModel& model = source.body.model;
    const auto sequences = movement_sequences(model, source.active());
    std::optional<std::size_t> dominant;
    // Only directions that have a sequence compete, and on equal weights the later one wins. The
    // winner's length sets the pace for all.
    for (std::size_t i = 0; i < 4; ++i)
        if (sequences[i] && (!dominant || body.weights[i] >= body.weights[*dominant]))
            dominant = i;
    if (dominant) {
        const std::size_t seq = *sequences[*dominant];
        const float frames = render::skinned::anim_frame_count(model, seq);
        const float rate = render::skinned::anim_rate(model, seq);
        // Adds the share of the cycle covered this frame. At speed 200, a clip of 30 frames at 30
        // per second and a dt of 0.1 add 0.1. The clamp keeps slow steps from crawling and fast
        // ones from racing.
        body.phase += std::clamp(motion.speed / 200.0f, 0.4f, 1.5f) * dt /
                      std::max(frames / std::max(rate, 0.001f), 0.001f);
        body.phase -= std::floor(body.phase);
    }
    Pose pose;
    float taken = 0.0f;
    for (std::size_t i = 0; i < 4; ++i) {
        if (!sequences[i] || !(body.weights[i] > 0.0f))
            continue;
        const Pose sample =
            sampled(model, sequences[i], body.phase * render::skinned::anim_frame_count(model, *sequences[i]));
        // Dividing by the weight taken so far gives each sample its proper share: 0.75 then 0.25
        // blends the second at 0.25. Directions without a sequence are left out, and the others
        // make up the whole.
        taken += body.weights[i];
        if (pose.empty())
            pose = sample;
        else
            render::skinned::blend_rotations(model, pose, sample, body.weights[i] / taken, false, 0);
    }
    return pose.empty() ? sampled(model, std::nullopt, 0.0f) : pose;
}

} // namespace

// An attachment's set replaces the body's set entirely; a name left empty in it is not looked up
// in the body's.
const load::AnimSet& AnimSource::active() const
{
    return attachment && attachment->anims ? *attachment->anims : body.anims;
}

// Brings velocity and hit direction into the body's own frame, where forward is -z. At a yaw of 90
// degrees a velocity of (-4, 0, 0) becomes forward 200 and right 0.
Motion motion_of(const PawnState& state)
{
    Motion motion;
    const glm::vec3 local = unturned(state.velocity, state.yaw);
    motion.forward = -local.z / UNITS_PER_GU;
    motion.right = local.x / UNITS_PER_GU;
    motion.speed = std::hypot(motion.forward, motion.right);
    // Picks 0 to 3 for forward, back, left and right. Forward or back wins a tie, so a body at
    // rest gets 0.
    if (std::abs(motion.right) <= std::abs(motion.forward))
        motion.direction = motion.forward >= 0.0f ? 0 : 1;
    else
        motion.direction = motion.right < 0.0f ? 2 : 3;
    if (state.hurt_from) {
        const glm::vec3 towards = unturned(*state.hurt_from - state.location, state.yaw);
        const glm::vec2 flat(towards.x, -towards.z);
        const float length = glm::length(flat);
        // The hit points from the body towards its source, flattened to the ground. A source
        // straight above or below leaves it unset.
        if (length > 0.0001f)
            motion.hit = flat / length;
    }
    return motion;
}

void update_turn_rate(PawnBody& body, float yaw, float dt)
{
    if (dt > 0.0f) {
        // Takes the short way round. From 3.1 to -3.1 the raw difference is -6.2, but the result
        // is about +0.083, a small turn to the left.
        float delta = std::fmod(yaw - body.last_yaw + PI, TWO_PI);
        if (delta < 0.0f)
            delta += TWO_PI;
        delta -= PI;
        body.turn_rate = delta / dt * 65536.0f / TWO_PI;
    }
    // Recorded even when dt is zero; the rate then keeps its earlier value and that frame's turn
    // is not counted later.
    body.last_yaw = yaw;
}

std::optional<std::size_t> find_sequence(const SkinnedModel& model, std::string_view name)
{
    // An empty name in an animation set means there is no such clip, so it never reaches the
    // lookup.
    if (name.empty())
        return std::nullopt;
    return zeds::zed::animate::sequence_index(model, name);
}

std::string_view kind_text(BaseKind kind)
{
    switch (kind) {
    case BaseKind::Idle: return "Idle";
    case BaseKind::Move: return "Move";
    case BaseKind::TurnLeft: return "Turn(true)";
    case BaseKind::TurnRight: return "Turn(false)";
    case BaseKind::Takeoff: return "Takeoff";
    case BaseKind::Air: return "Air";
    case BaseKind::Land: return "Land";
    case BaseKind::Hit: return "Hit";
    case BaseKind::Death: return "Death";
    }
    return "?";
}

std::string_view fire_state_text(FireState state)
{
    switch (state) {
    case FireState::None: return "None";
    case FireState::PlayOnce: return "PlayOnce";
    case FireState::Looping: return "Looping";
    case FireState::Ready: return "Ready";
    }
    return "?";
}

// May be called each frame with the same choice: an unchanged kind and sequence returns early and
// the clip plays on. Two empty slots count as the same sequence, and Move is compared by kind
// alone.
void set_base(PawnBody& body, const SkinnedModel& model, BaseKind kind, std::optional<SequenceSlot> slot, float tween,
              std::string_view reason)
{
    const auto same_sequence = [&] {
        return (!slot && !body.base) || (slot && body.base && slot->sequence == body.base->sequence);
    };
    if (kind == body.kind && (kind == BaseKind::Move || same_sequence()))
        return;
    // The fade starts from the pose last produced, which may itself be halfway through a fade, so
    // an interrupted change does not jump. Before the first pose exists there is nothing to fade
    // from.
    if (tween > 0.0f && !body.base_pose.empty())
        body.tween = {body.base_pose, tween, tween};
    else
        body.tween = {};
    havenrun::write_event("body_anim", fmt::format("who={} channel=0 kind={} sequence={} tween={} reason={}", body.who,
                                                   kind_text(kind), sequence_name(model, slot, "-"), tween, reason));
    body.kind = kind;
    body.base = slot;
}

// The clip shows at full strength at once. Clearing the fade and the ending mark matters, since
// otherwise the fade of the previous clip would carry on and remove this one. Callers set
// fire_state beforehand because it goes into the event.
void start_upper(PawnBody& body, const SkinnedModel& model, std::size_t sequence, bool looping,
                 std::string_view reason)
{
    body.upper = SequenceSlot{sequence, 0.0f, 1.0f, looping};
    body.upper_alpha = 1.0f;
    body.fade = {};
    body.upper_ending = false;
    havenrun::write_event("body_anim",
                          fmt::format("who={} channel=1 sequence={} looping={} fire_state={} reason={}", body.who,
                                      sequence_name(model, body.upper, "?"), looping,
                                      fire_state_text(body.fire_state), reason));
}

void start_fire_anim(PawnBody& body, const AnimSource& source, bool alternate, bool rapid)
{
    body.rng = base::random::xorshift32(body.rng);
    const std::uint32_t x = body.rng;
    const load::AnimSet& anims = source.active();
    // The low two bits choose one of four names: a draw of 13 gives index 1. The new random state
    // was stored first, so the next shot draws again.
    const std::string& name = (alternate ? anims.fire_alt : anims.fire)[x & 3u];
    const std::optional<std::size_t> sequence = find_sequence(source.body.model, name);
    if (!sequence)
        return;
    if (rapid) {
        // Later shots of a rapid weapon leave the running loop alone instead of restarting it.
        if (body.fire_state == FireState::Looping)
            return;
        body.fire_state = FireState::Looping;
        start_upper(body, source.body.model, *sequence, true, "fire_rapid");
        return;
    }
    body.fire_state = FireState::PlayOnce;
    start_upper(body, source.body.model, *sequence, false, "fire");
}

// Called when an upper clip has finished. A single shot moves to Ready and plays the blend clip if
// there is one; when that ends, Ready fades the channel out and returns to None. Reloads are
// started in Ready too, so they go straight to the fade.
void end_upper(PawnBody& body, const AnimSource& source)
{
    switch (body.fire_state) {
    case FireState::PlayOnce: {
        body.fire_state = FireState::Ready;
        const auto blend = find_sequence(source.body.model, source.active().post_fire_blend_stand);
        if (blend)
            start_upper(body, source.body.model, *blend, false, "post_fire_blend");
        else
            fade_out(body);
        return;
    }
    case FireState::Ready:
        fade_out(body);
        body.fire_state = FireState::None;
        return;
    case FireState::None:
    case FireState::Looping:
        fade_out(body);
        return;
    }
}

std::array<std::optional<std::size_t>, 4> movement_sequences(const SkinnedModel& model, const load::AnimSet& anims)
{
    std::array<std::optional<std::size_t>, 4> out;
    for (std::size_t i = 0; i < 4; ++i)
        out[i] = find_sequence(model, anims.movement[i]);
    return out;
}

// Earlier checks outrank later ones: death, then the upper channel's shots and reloads, then
// landing or takeoff, a hit, the air, a transition still playing, and last moving, turning or
// idling on the ground.
void decide_base(PawnBody& body, const PawnState& state, const AnimSource& source, const Motion& motion, float dt)
{
    const SkinnedModel& model = source.body.model;
    const load::AnimSet& anims = source.active();
    if (state.dead) {
        // Death is chosen once, so its direction stays as it was on the first dead frame, and the
        // clip rests on its last frame.
        if (body.kind == BaseKind::Death)
            return;
        body.upper.reset();
        body.upper_alpha = 0.0f;
        body.fire_state = FireState::None;
        const std::string_view death = death_sequence(motion);
        set_base(body, model, BaseKind::Death, slot_of(model, death, false), 0.2f, death);
        return;
    }
    if (body.kind == BaseKind::Death) {
        // With the death slot dropped, the next set_base sees a change and starts a living pose.
        body.kind = BaseKind::Idle;
        body.base.reset();
        havenrun::write_event("body_anim", fmt::format("who={} channel=0 kind=Idle reason=revived", body.who));
    }
    // The counter is compared only for a difference, so several shots between two frames start one
    // animation.
    if (state.flashes != body.last_flashes) {
        body.last_flashes = state.flashes;
        const bool rapid = source.attachment && (state.alt_fire ? source.attachment->alt_rapid : source.attachment->rapid);
        start_fire_anim(body, source, state.alt_fire, rapid);
    }
    // With the trigger released, the loop runs on to its next wrap, where step_upper sees that the
    // state is no longer Looping and ends it.
    if (!state.firing && body.fire_state == FireState::Looping)
        body.fire_state = FireState::PlayOnce;
    // Handled after the shots, so a reload in the same frame replaces the firing clip.
    if (state.reloads != body.last_reloads) {
        body.last_reloads = state.reloads;
        const auto reload = source.attachment ? find_sequence(model, source.attachment->reload_anim) : std::nullopt;
        if (reload) {
            body.fire_state = FireState::Ready;
            // A switch timer still running would otherwise fade the reload out partway.
            body.switch_timer.on = false;
            start_upper(body, model, *reload, false, "reload");
        }
    }
    const bool new_hurt = state.hurts != body.last_hurts;
    // Recorded before any return below, so a hurt taken in the air is not played late on landing.
    body.last_hurts = state.hurts;
    const std::size_t direction = static_cast<std::size_t>(motion.direction);
    if (state.on_ground) {
        // Time off the ground of 0.3 seconds or less, as on steps and small bumps, plays no
        // landing.
        if (!body.was_on_ground && body.air_time > 0.3f)
            set_base(body, model, BaseKind::Land,
                     slot_of(model, motion.speed < 50.0f ? anims.land[0] : anims.land[direction], false), 0.1f,
                     "landed");
        body.air_time = 0.0f;
    } else {
        body.air_time += dt;
        // Only an upward start counts as a jump; walking off a ledge goes to the falling clip
        // below.
        if (body.was_on_ground && state.velocity.y > 0.0f)
            set_base(body, model, BaseKind::Takeoff,
                     slot_of(model, motion.speed < 50.0f ? anims.takeoff_still : anims.takeoff[direction], false),
                     0.1f, "jump");
    }
    body.was_on_ground = state.on_ground;
    // Read after the landing and takeoff choices so that a clip started this frame already counts.
    const bool transition = transition_running(body, model);
    if (new_hurt && state.on_ground && motion.speed < 10.0f) {
        if (const auto hit = slot_of(model, anims.hit[hit_index(motion)], false)) {
            // Leaving the Hit kind first makes set_base see a change, so a second hit from the
            // same side restarts its clip.
            body.kind = BaseKind::Idle;
            set_base(body, model, BaseKind::Hit, hit, 0.1f, "hit");
        }
        return;
    }
    if (!state.on_ground) {
        // The takeoff clip is played to its end before the falling loop takes over.
        if (body.kind == BaseKind::Takeoff && transition)
            return;
        set_base(body, model, BaseKind::Air,
                 slot_of(model, motion.speed < 50.0f ? anims.air_still : anims.air[direction], true), 0.25f,
                 "falling");
        return;
    }
    // A hit plays out even if the body starts to move, while a landing gives way once the speed
    // reaches 10.
    if (transition && (body.kind == BaseKind::Hit || motion.speed < 10.0f))
        return;
    on_ground_decision(body, source, motion, dt);
}

Pose base_pose(PawnBody& body, const AnimSource& source, const Motion& motion, float dt)
{
    const SkinnedModel& model = source.body.model;
    Pose pose;
    if (body.kind == BaseKind::Move) {
        pose = movement_pose(body, source, motion, dt);
    } else {
        if (body.base)
            advance(*body.base, model, dt);
        pose = body.base ? sampled(model, body.base->sequence, body.base->time) : sampled(model, std::nullopt, 0.0f);
    }
    // Blending needs the same number of bones in both poses. The old pose is copied, not changed,
    // so each frame blends from the same start: with 0.1 of 0.25 seconds left the new pose has a
    // share of 0.6.
    if (body.tween.left > 0.0f && body.tween.pose.size() == pose.size()) {
        Pose from = body.tween.pose;
        render::skinned::blend_rotations(model, from, pose,
                                         1.0f - body.tween.left / std::max(body.tween.length, 0.001f), false, 0);
        pose = std::move(from);
        body.tween.left -= dt;
    }
    // Stored before the upper channel is added, so later cross-fades of the base do not pick up
    // firing or reloading.
    body.base_pose = pose;
    return pose;
}

void step_upper(PawnBody& body, const AnimSource& source, Pose& pose, float dt)
{
    const SkinnedModel& model = source.body.model;
    if (body.upper) {
        SequenceSlot& slot = *body.upper;
        const bool wrapped = advance(slot, model, dt);
        const float last = render::skinned::anim_last_frame(model, slot.sequence);
        // A loop ends only at a wrap and only after firing has left Looping; a one-time clip ends
        // on reaching its last frame.
        const bool ended = slot.looping ? wrapped && body.fire_state != FireState::Looping : slot.time >= last;
        if (ended) {
            // Holds the last frame for the fade. Both writes come before end_upper, which may put
            // a new clip in the same slot.
            slot.time = last;
            slot.looping = false;
            if (!body.upper_ending)
                end_upper(body, source);
        }
    }
    if (body.fade.on) {
        const float step = body.fade.speed * dt;
        const float gap = body.fade.target - body.upper_alpha;
        // Steps towards the target without passing it: from 1.0 at 8.33 per second, a dt of 0.03
        // gives about 0.75.
        body.upper_alpha = std::abs(gap) <= step ? body.fade.target : body.upper_alpha + std::copysign(step, gap);
        if (std::abs(body.upper_alpha - body.fade.target) < 0.0001f) {
            body.fade.on = false;
            // The clip is dropped only once fully faded; until then it still adds to the pose.
            if (body.fade.target <= 0.0f) {
                body.upper.reset();
                body.upper_ending = false;
            }
        }
    }
    if (body.switch_timer.on) {
        body.switch_timer.seconds -= dt;
        if (body.switch_timer.seconds <= 0.0f) {
            body.switch_timer.on = false;
            fade_out(body);
        }
    }
    // A model without a fire root shows no upper clips, though their timing and states still
    // advance above.
    if (body.upper && source.body.fire_root && body.upper_alpha > 0.0f)
        render::skinned::blend_rotations(model, pose, sampled(model, body.upper->sequence, body.upper->time),
                                         body.upper_alpha, true, *source.body.fire_root);
}

} // namespace player::body::animate

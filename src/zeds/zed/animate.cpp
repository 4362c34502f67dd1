/*
 * Advances a zed's animation by one frame and builds the blended local pose from it. The body
 * sequence moves first, then a partial-body layer on top of it; both give up the notifies they
 * passed, and a finished layer leaves a fade behind. Posing then reads the resulting frames,
 * tweens and fade: body, fade and layer are blended in that order into the channel's pose. A tween
 * begun while stepping copies that stored pose, so the pose left by the previous evaluation is
 * what the next blend starts from.
 */
#include "zeds/zed/animate.hpp"

#include "zeds/zed.hpp"

#include "base/event_log.hpp"
#include "render/skinned/pose.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <bit>
#include <cmath>

namespace zeds::zed::animate {

namespace {

using pkg_assets::skeletal::AnimSequence;

constexpr float TWEEN_SECONDS = 0.1f;
constexpr float LAYER_TWEEN_SECONDS = 0.1f;
constexpr float LAYER_FADE_SECONDS = 0.12f;

bool has_animation(const ZedClass& zed_class)
{
    return zed_class.model.animation.has_value();
}

// The sequence record, or null without an animation set or for an index past the list.
const AnimSequence* sequence_of(const ZedClass& zed_class, std::optional<std::size_t> sequence)
{
    const auto& animation = zed_class.model.animation;
    if (!sequence || !animation || *sequence >= animation->sequences.size())
        return nullptr;
    return &animation->sequences[*sequence];
}

// Indexes from outside (the AI, puppets) count as none when the class lacks them.
bool usable_sequence(const ZedClass& zed_class, std::size_t sequence)
{
    // A class without an animation set accepts an index of any size; `sequence_of` then yields
    // null and the fallback rate and lengths apply. The order of the two tests also keeps the
    // empty optional from being dereferenced.
    return !has_animation(zed_class) || sequence < zed_class.model.animation->sequences.size();
}

bool usable_mask(const ZedClass& zed_class, std::size_t mask)
{
    // A mask is the index of the bone that roots the layer's subtree, so it must lie inside the
    // mesh's bone list.
    return mask < zed_class.model.mesh.bones.size();
}

std::string sequence_name(const ZedClass& zed_class, std::optional<std::size_t> sequence)
{
    const AnimSequence* found = sequence_of(zed_class, sequence);
    return found ? found->name : std::string("none");
}

float rate_of(const AnimSequence* sequence)
{
    // Frames per second: seconds times this value give frames. A missing record runs at 30.
    return sequence ? sequence->rate : 30.0f;
}

float length_of(const AnimSequence* sequence)
{
    // The floor keeps the divisor of the looping `fmod` above zero, since a zero divisor would
    // turn the frame into NaN.
    return sequence ? std::max(sequence->track_length, 0.001f) : 1.0f;
}

float notify_length_of(const AnimSequence* sequence)
{
    // No floor here, unlike `length_of`: notify times are scaled by the raw track length, and the
    // window's end has to match that scale.
    return sequence ? sequence->track_length : 1.0f;
}

float last_frame_of(const AnimSequence* sequence)
{
    if (!sequence || sequence->frame_count == 0)
        return 0.0f;
    // Frames count from 0, so 30 frames end at 29; the test above keeps an empty sequence at 0.
    return static_cast<float>(sequence->frame_count - 1);
}

// One frame of a tween: the step the frame advances by (0 while blending, the
// overshoot on the frame it ends); true in `ended` on that frame.
float tween_step(std::optional<Tween>& tween, float dt, bool& ended)
{
    ended = false;
    if (!tween)
        return dt;
    // The first call only marks the tween and uses up no time, so its snapshot is shown at weight
    // 0 for one frame.
    if (!tween->started) {
        tween->started = true;
        return 0.0f;
    }
    tween->left -= dt;
    if (tween->left > 0.0f)
        return 0.0f;
    // The time left over after the blend goes to the animation. With 0.02 s left and a dt of 0.05
    // s, `left` becomes -0.03 and the frame advances by 0.03 s. It has to be read before the
    // reset.
    const float overshoot = -tween->left;
    tween.reset();
    ended = true;
    return overshoot;
}

float tween_weight(const Tween& tween)
{
    // Rises from 0 to 1 as the time runs out: 0.06 s left of 0.1 s gives 0.4. The small floor
    // prevents a division by zero.
    return std::clamp(1.0f - tween.left / std::max(tween.total, 1e-6f), 0.0f, 1.0f);
}

void take_tween_request(Zed& zed, const ZedClass& zed_class)
{
    if (!zed.tween)
        return;
    const float t = *zed.tween;
    // The request is consumed before it is judged, so a refused one is not tried again next frame.
    zed.tween.reset();
    AnimChannel& channel = zed.anim;
    // Written as a negation so that NaN is refused too. An empty pose gives nothing to blend from.
    // Either case also cancels a tween already running, which makes the change a hard cut.
    if (!(t > 0.0f) || channel.pose.empty()) {
        channel.tween.reset();
        return;
    }
    // The snapshot is a copy of the pose as last blended, so a tween begun in the middle of
    // another continues from the mixed pose.
    channel.tween = Tween{channel.pose, t, t, false};
    havenrun::write_event("zed_anim_tween", fmt::format("id={} sequence={} tween={} start", zed.id,
                                                        sequence_name(zed_class, zed.body_anim), t));
}

void advance_frame(Zed& zed, const ZedClass& zed_class, float step)
{
    if (!zed.body_anim)
        return;
    const AnimSequence* sequence = sequence_of(zed_class, zed.body_anim);
    // The step is in seconds and is 0 while a tween holds the frame; the sequence's rate turns it
    // into frames.
    zed.body_anim_time += step * rate_of(sequence) * zed.body_anim_rate;
    if (zed.anim.looping)
        zed.body_anim_time = std::fmod(zed.body_anim_time, length_of(sequence));
    else
        zed.body_anim_time = std::min(zed.body_anim_time, last_frame_of(sequence));
    if (zed.health <= 0.0f && zed_class.death && zed.body_anim == zed_class.death)
        zed.body_anim_time = std::min(zed.body_anim_time, zed_class.death_hold_frame);
}

// Finds the frames passed since the mark. `body_anim` must be set, because it is dereferenced
// here.
Window primary_window(const Zed& zed, const AnimSequence* sequence)
{
    const float frame = zed.body_anim_time;
    const auto& mark = zed.anim.notify_mark;
    if (!mark || mark->sequence != *zed.body_anim)
        return {0.0f, frame, 0.0f, 0.0f};
    const float p = mark->frame;
    // The lower bound is exclusive, so a notify exactly on the mark, fired last time, does not
    // fire twice.
    if (frame >= p)
        return {p, frame, 0.0f, 0.0f};
    // A looping frame behind the mark has wrapped. With a mark at 28, a length of 30 and a frame
    // of 2, the windows are (28, 30] and (0, 2].
    if (zed.anim.looping)
        return {p, notify_length_of(sequence), 0.0f, frame};
    // Without looping, a frame behind the mark means the sequence began again, so the window opens
    // at 0.
    return {0.0f, frame, 0.0f, 0.0f};
}

void collect_fired(std::vector<FiredNotify>& out, std::size_t index, const AnimSequence* sequence,
                   const Window& window)
{
    if (!sequence)
        return;
    for (const std::size_t n : notify_indexes_in_window(sequence->notifies, sequence->track_length, window))
        out.push_back({index, n});
}

// The AI's layer request becomes the layer when it changes; dropping it stops that layer.
void take_layer_request(Zed& zed, const ZedClass& zed_class)
{
    AnimChannel& channel = zed.anim;
    if (!zed.anim_request) {
        // Only a layer on the requested sequence is stopped, so a hit reaction playing another one
        // survives. It is cut without a fade, since only a layer that reaches its end creates one.
        if (channel.request_seen && channel.layer && channel.layer->sequence == channel.request_seen->sequence)
            channel.layer.reset();
        channel.request_seen.reset();
        return;
    }
    const AnimRequest& request = *zed.anim_request;
    const std::optional<std::size_t> mask = request.layer_bone ? request.layer_bone : zed_class.spine_bone;
    // The 0 merely fills the field for the comparison below; without a mask the layer is refused
    // further down.
    const LayerPlay asked{request.sequence, request.start_frame, mask.value_or(0)};
    if (channel.request_seen == asked)
        return;
    // Remembered even if it turns out unplayable. An unchanged request therefore neither restarts
    // a finished layer nor is tried again each frame.
    channel.request_seen = asked;
    if (mask && usable_sequence(zed_class, asked.sequence) && usable_mask(zed_class, *mask))
        channel.layer = asked;
}

void fade_layer(Zed& zed, float dt)
{
    auto& fade = zed.anim.layer_fade;
    if (!fade)
        return;
    if (dt > 0.0f) {
        // Taking dt's share of the remaining time makes the fade linear. From weight 1 with 0.12 s
        // left, steps of 0.03 s give 0.75, 0.5, 0.25 and 0. The cap at 1 lands the last step
        // exactly on the target and avoids dividing by zero.
        const float f = fade->left > 0.0f && dt / fade->left < 1.0f ? dt / fade->left : 1.0f;
        fade->weight += (fade->target - fade->weight) * f;
        fade->left = std::max(fade->left - dt, 0.0f);
    }
    if (fade->left <= 0.0f) {
        fade.reset();
        havenrun::write_event("zed_layer_fade_done", fmt::format("id={}", zed.id));
    }
}

// A layer the class cannot play counts as none.
void check_layer(Zed& zed, const ZedClass& zed_class)
{
    auto& layer = zed.anim.layer;
    if (layer && (!usable_sequence(zed_class, layer->sequence) || !usable_mask(zed_class, layer->mask)))
        layer.reset();
}

void start_layer(Zed& zed, const ZedClass& zed_class)
{
    AnimChannel& channel = zed.anim;
    // `layer_prev` was stored after the last advance, so normal playback compares equal and only a
    // value set since then counts as a change.
    if (channel.layer == channel.layer_prev)
        return;
    channel.layer_fade.reset();
    // The whole pose is copied, though only the masked subtree is used later. If the change
    // removed the layer, `advance_layer` drops this tween again.
    channel.layer_tween = Tween{channel.pose, LAYER_TWEEN_SECONDS, LAYER_TWEEN_SECONDS, false};
    if (channel.layer)
        havenrun::write_event("zed_layer_start", fmt::format("id={} sequence={} tween={}", zed.id,
                                                             sequence_name(zed_class, channel.layer->sequence),
                                                             LAYER_TWEEN_SECONDS));
}

void advance_layer(Zed& zed, const ZedClass& zed_class, float dt, std::vector<FiredNotify>& fired)
{
    AnimChannel& channel = zed.anim;
    if (!channel.layer) {
        channel.layer_tween.reset();
        return;
    }
    bool ended = false;
    const float step = tween_step(channel.layer_tween, dt, ended);
    // Copied because the optional may be reset below while its sequence and mask are still needed.
    const LayerPlay layer = *channel.layer;
    const AnimSequence* sequence = sequence_of(zed_class, layer.sequence);
    const float last = last_frame_of(sequence);
    const float next = layer.frame + step * rate_of(sequence);
    // The layer ends on reaching its last frame. A missing or single-frame sequence has a last
    // frame of 0 and so ends on its first step.
    if (last > next) {
        channel.layer->frame = next;
    } else {
        channel.layer.reset();
        channel.layer_tween.reset();
        channel.layer_fade = LayerFade{layer.sequence, layer.mask, last, 1.0f, 0.0f, LAYER_FADE_SECONDS};
        havenrun::write_event("zed_layer_end", fmt::format("id={} sequence={} fade_out={}", zed.id,
                                                           sequence_name(zed_class, layer.sequence),
                                                           LAYER_FADE_SECONDS));
    }
    const float top = std::min(next, last);
    const auto& mark = channel.layer_notify_mark;
    // A mark at 8 with the top at 10 gives (8, 10]. A mark of 28 left by an earlier run, with the
    // top at 2, is ignored and the window opens at 0.
    const float low = mark && mark->sequence == layer.sequence && mark->frame <= top ? mark->frame : 0.0f;
    collect_fired(fired, layer.sequence, sequence, {low, top, 0.0f, 0.0f});
    channel.layer_notify_mark = NotifyMark{layer.sequence, top};
}

// The local pose of a sequence at a frame, for every bone or only those under
// `subtree`; reused when the last one asked had the same key.
const Pose& sampled(SampledPose& slot, const render::skinned::SkinnedModel& model,
                    render::skinned::PoseChoice choice, std::size_t subtree)
{
    const std::uint32_t bits = std::bit_cast<std::uint32_t>(choice.frame);
    // The frame is compared bit for bit, so the slot is reused only for exactly the same frame.
    // The returned reference points into the slot and its contents change with the next different
    // request on it.
    if (slot.valid && slot.model == &model && slot.sequence == choice.sequence && slot.frame_bits == bits &&
        slot.subtree == subtree && slot.pose.size() == model.mesh.bones.size())
        return slot.pose;
    const std::vector<std::uint8_t> only =
        subtree == SIZE_MAX ? std::vector<std::uint8_t>()
                            : render::skinned::subtree_of(model.mesh.bones, subtree, model.mesh.bones.size());
    render::skinned::collect_bone_entries_into(model, choice, only, slot.pose);
    slot.model = &model;
    slot.sequence = choice.sequence;
    slot.frame_bits = bits;
    slot.subtree = subtree;
    slot.valid = true;
    return slot.pose;
}

} // namespace

void play_sequence(Zed& zed, std::optional<std::size_t> sequence, bool looping)
{
    if (zed.body_anim != sequence) {
        zed.body_anim = sequence;
        zed.body_anim_time = 0.0f;
        // The old tween goes at once; the request set below is taken by the next `step_channels`,
        // which snapshots the pose then.
        zed.anim.tween.reset();
        zed.tween = TWEEN_SECONDS;
    }
    zed.anim.looping = looping;
    zed.body_anim_rate = 1.0f;
}

void take_hit_reaction(Zed& zed, const ZedClass& zed_class)
{
    const std::uint8_t pending = zed.pending_reaction;
    // A knock-down stays pending, as this function leaves it untouched.
    if (pending == NO_REACTION || pending == static_cast<std::uint8_t>(HitReaction::KnockDown))
        return;
    // Cleared before the lookup, so a reaction without a playable sequence or bone is dropped, not
    // retried.
    zed.pending_reaction = NO_REACTION;
    std::optional<std::size_t> sequence;
    if (pending < zed_class.hit_reactions.size()) {
        sequence = zed_class.hit_reactions[pending];
    } else if (pending == static_cast<std::uint8_t>(HitReaction::Stun) && !zed_class.hit_anims.empty()) {
        // The modulo picks one of the stun sequences and needs a non-empty list, which the
        // condition above ensures. Only this branch advances the zed's random state.
        sequence = zed_class.hit_anims[next_random(zed) % zed_class.hit_anims.size()];
    }
    const std::optional<std::size_t> mask = zed_class.neck_bone ? zed_class.neck_bone : zed_class.spine_bone;
    if (!sequence || !mask || !usable_sequence(zed_class, *sequence) || !usable_mask(zed_class, *mask))
        return;
    zed.anim.layer = LayerPlay{*sequence, 0.0f, *mask};
    static constexpr std::array<std::string_view, 5> names{"Front", "Back", "Left", "Right", "Stun"};
    havenrun::write_event("zed_hit_reaction", fmt::format("id={} reaction={} sequence={} stunned={:.1f}", zed.id,
                                                          names[pending], sequence_name(zed_class, sequence),
                                                          zed.stun_time));
}

std::vector<FiredNotify> step_channels(Zed& zed, const ZedClass& zed_class, float dt)
{
    std::vector<FiredNotify> fired;
    if (zed.body_anim && !usable_sequence(zed_class, *zed.body_anim))
        zed.body_anim.reset();
    take_tween_request(zed, zed_class);
    bool ended = false;
    // Read ahead of `tween_step`, which destroys the tween on the frame it ends, while the event
    // still reports its length.
    const float total = zed.anim.tween ? zed.anim.tween->total : 0.0f;
    const float step = tween_step(zed.anim.tween, dt, ended);
    if (ended)
        havenrun::write_event("zed_anim_tween", fmt::format("id={} sequence={} tween={} end", zed.id,
                                                            sequence_name(zed_class, zed.body_anim), total));
    advance_frame(zed, zed_class, step);
    if (zed.body_anim) {
        const AnimSequence* sequence = sequence_of(zed_class, zed.body_anim);
        collect_fired(fired, *zed.body_anim, sequence, primary_window(zed, sequence));
        // Moved only after the window is built; moving it earlier would leave the window empty.
        zed.anim.notify_mark = NotifyMark{*zed.body_anim, zed.body_anim_time};
    }
    take_layer_request(zed, zed_class);
    // Runs after the AI's request so that a flinch in the same frame replaces that layer.
    take_hit_reaction(zed, zed_class);
    check_layer(zed, zed_class);
    // Runs before the layer advances, so a fade created this frame keeps its full weight until the
    // next one.
    fade_layer(zed, dt);
    start_layer(zed, zed_class);
    advance_layer(zed, zed_class, dt, fired);
    // A layer that just ended is stored as empty, which stops `start_layer` from seeing a change
    // next frame and cancelling the new fade.
    zed.anim.layer_prev = zed.anim.layer;
    return fired;
}

void evaluate_pose(Zed& zed, const ZedClass& zed_class)
{
    const render::skinned::SkinnedModel& model = zed_class.model;
    AnimChannel& channel = zed.anim;
    PoseCache& cache = channel.pose_cache;
    const std::size_t bones = model.mesh.bones.size();
    Pose& pose = channel.pose;
    // A snapshot with a different bone count cannot be blended bone by bone, so it is ignored and
    // the sequence shows at full weight.
    const Tween* tween = channel.tween && channel.tween->from.size() == bones ? &*channel.tween : nullptr;
    const float tween_w = tween ? tween_weight(*tween) : 1.0f;
    if (tween)
        pose = tween->from;
    // A tween at weight 0 shows only its snapshot.
    if (!tween || tween_w > 0.0f) {
        const Pose& base = sampled(cache.base, model, {zed.body_anim, zed.body_anim_time}, SIZE_MAX);
        if (tween)
            render::skinned::blend_rotations(model, pose, base, tween_w, false, 0);
        else
            pose = base;
    }
    if (channel.layer_fade) {
        const LayerFade& fade = *channel.layer_fade;
        const Pose& faded = sampled(cache.fade, model, {fade.sequence, fade.frame}, fade.mask);
        // Blended before the layer, and only below the fade's mask, so a layer covering the same
        // bones ends up on top.
        render::skinned::blend_rotations(model, pose, faded, fade.weight, true, fade.mask);
    }
    if (channel.layer) {
        const LayerPlay& play = *channel.layer;
        const Tween* layer_tween =
            channel.layer_tween && channel.layer_tween->from.size() == bones ? &*channel.layer_tween : nullptr;
        const float layer_w = layer_tween ? tween_weight(*layer_tween) : 1.0f;
        // Only the layer's subtree is blended into the pose, so only it is sampled and tweened.
        const Pose* layer = nullptr;
        // May stay null only while a tween is at weight 0, and then the work pose takes its place
        // below.
        if (!layer_tween || layer_w > 0.0f)
            layer = &sampled(cache.layer, model, {play.sequence, play.frame}, play.mask);
        if (layer_tween) {
            // Blending happens in a work copy because the snapshot is needed unchanged on the
            // following frames.
            cache.layer_work = layer_tween->from;
            if (layer)
                render::skinned::blend_rotations(model, cache.layer_work, *layer, layer_w, true, play.mask);
            layer = &cache.layer_work;
        }
        // Full weight, as the blend-in was already done in the work pose.
        render::skinned::blend_rotations(model, pose, *layer, 1.0f, true, play.mask);
    }
}

} // namespace zeds::zed::animate

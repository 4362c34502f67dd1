/*
 * Runs keyframed movers as a state machine held in MoverState. Triggers, bumps, standers and
 * damage turn into an open or close request, which sets the phase; tick_mover then advances that
 * phase's delays, and step_mover carries the pose towards the current key. The two halves meet in
 * the moving flag: starting a move sets it, arriving at the last key clears it, and the next
 * tick_mover takes that as opened or closed. A blocked step goes through mover_encroached, which
 * can stop the mover or send it back. Sounds and named events are queued on the state as the
 * phases change.
 */
#include "world/door/mover_machine.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "base/event_log.hpp"
#include "pkg_assets/numeric.hpp"
#include "pkg_assets/text_format.hpp"

namespace world::door {
namespace {

// Floor for the divisor of the move rate: a move_time of 0 gives a rate of 200 per second instead
// of a division by zero.
constexpr float MIN_MOVE_TIME = 0.005f;
// Bounds the legs one step_mover call can run through, so a long dt with very short moves cannot
// loop on; time left after the last pass is dropped.
constexpr int MAX_PASSES = 24;

std::string three_decimals(float value) { return fmt::format("{:.3f}", value); }

// after("move", 1.25f) gives "move after=1.250", used as the reason text in the log.
std::string after(std::string_view what, float clock) { return std::string(what) + " after=" + three_decimals(clock); }

std::uint8_t capped_key(std::size_t key) { return static_cast<std::uint8_t>(std::min<std::size_t>(key, LAST_KEY)); }

// Nearest integer, halves away from zero, saturating; NaN gives 0.
std::int32_t rounded(float value) { return pkg_assets::saturating_cast<std::int32_t>(std::round(value)); }

void queue_sound(MoverState& mover, std::uint8_t slot) { mover.sound_queue.push_back({MoverSound::Kind::Slot, slot}); }

std::string_view word(const MoverState& mover) { return mover.record.plain_mover ? "mover" : "door"; }
std::string_view first_key(const MoverState& mover) { return mover.record.plain_mover ? "name" : "door"; }

void write_encroach(const MoverState& mover, std::string_view result, bool with_keys)
{
    std::string fields = fmt::format("{}={} result={}", first_key(mover), havenrun::field_value(mover.record.object_name),
                                     result);
    if (with_keys)
        fields += fmt::format(" key={} prev_key={}", mover.key, mover.prev_key);
    havenrun::write_event(fmt::format("{}_encroach", word(mover)), fields);
}

// Shared start of every opening. It moves nothing itself: tick_opening waits out delay_time and
// then starts the move. Without a key, has_target is false and the stored key numbers stay as they
// were, since they are then not read.
void open_request(MoverState& mover, bool has_key, std::uint8_t key, bool from_network_or_use, std::string_view by)
{
    mover.phase_clock = 0.0f;
    mover.closed = false;
    mover.pending_open = has_key;
    if (from_network_or_use)
        mover.pending_open_key = key;
    mover.phase = MoverPhase::Opening;
    mover.move_started = false;
    mover.has_target = has_key;
    if (from_network_or_use)
        mover.target_key = key;
    mover.phase_time_left = mover.record.delay_time;
    log_mover_event(mover, "open", by);
}

// Standers who stayed on through a whole cycle are not arrivals for update_standers, so they have
// to be looked at again here once the wait after closing is over.
void stand_retrigger(MoverState& mover)
{
    if (mover.host_driven || mover.kind != MoverKind::StandOpenTimed)
        return;
    // A nonzero bump_type accepts any stander; with 0 at least one must be marked not_zed.
    const bool someone = !mover.standers.empty() && mover.record.bump_type != 0;
    const bool not_zed = std::ranges::any_of(mover.standers, [](const Stander& s) { return s.not_zed; });
    if (someone || not_zed) {
        mover.armed = false;
        begin_open(mover, "stand_retrigger");
    }
}

void tick_opening(MoverState& mover, float dt)
{
    if (!mover.move_started) {
        // The tick that uses up the delay does not start the move. With 0.1 left and a dt of 0.25
        // the timer goes to -0.15 and the move starts on the next tick.
        if (mover.phase_time_left > 0.0f) {
            mover.phase_time_left -= dt;
            return;
        }
        const std::uint8_t target = mover.has_target ? capped_key(mover.target_key) : 1;
        // A held mover keeps its pose and only notes the wish to be open. The phase still runs on,
        // but without sounds or events.
        if (is_held(mover)) {
            mover.should_be_open = true;
        } else {
            start_move_to_key(mover, target, mover.record.move_time);
            mover.open_engaged = true;
            queue_sound(mover, 0);
            name_unless_none(mover.fired_events, mover.record.opening_event, true);
        }
        mover.move_started = true;
        mover.phase_time_left = 0.0f;
        return;
    }
    // step_mover clears moving on arrival. With passes_keys set it stays true through the keys
    // between, so the mover counts as opened only at the last one.
    if (mover.moving)
        return;
    mover.phase = MoverPhase::Idle;
    log_mover_event(mover, "opened", after("move", mover.phase_clock));
    if (!is_held(mover)) {
        queue_sound(mover, 1);
        name_unless_none(mover.fired_events, mover.record.event, true);
        name_unless_none(mover.fired_events, mover.record.opened_event, true);
    }
    if (is_open_timed(mover.kind)) {
        mover.phase = MoverPhase::StayOpen;
        mover.phase_time_left = mover.record.stay_open_time;
    } else if (mover.kind == MoverKind::TriggerControl && mover.record.trigger_once_only) {
        // The new kind is handled by neither trigger_mover nor untrigger_mover, so the mover stays
        // open from here on.
        mover.kind = MoverKind::WasTriggerControl;
    }
}

void tick_stay_open(MoverState& mover, float dt)
{
    // A host-driven mover does not count down here; it remains in StayOpen until something else
    // changes its phase.
    if (mover.host_driven)
        return;
    const float left = mover.phase_time_left - dt;
    if (left > 0.0f) {
        mover.phase_time_left = left;
    } else if (mover.record.trigger_once_only) {
        mover.kind = MoverKind::WasOpenTimedMover;
        mover.phase = MoverPhase::Idle;
        log_mover_event(mover, "stays_open", after("once_only", mover.phase_clock));
    } else {
        start_closing(mover, false, after("stay_open_time", mover.phase_clock));
    }
}

// Waits for the closing move to end. A closing that started no move, as for a held mover, finishes
// on the next tick.
void tick_closing(MoverState& mover)
{
    if (mover.moving)
        return;
    mover.closed = true;
    mover.phase = MoverPhase::Idle;
    log_mover_event(mover, "closed", after("move", mover.phase_clock));
    if (!is_held(mover)) {
        queue_sound(mover, 3);
        name_unless_none(mover.fired_events, mover.record.closed_event, true);
        // Counterpart of the opening_event sent with true when the opening move began.
        name_unless_none(mover.fired_events, mover.record.opening_event, false);
    }
    if (is_open_timed(mover.kind)) {
        // Armed before the AfterClose wait, so a new trigger, bump or arrival can reopen the mover
        // during it; the wait only delays the second look at those still standing there.
        mover.armed = true;
        mover.phase = MoverPhase::AfterClose;
        mover.phase_time_left = mover.record.stay_open_time;
    }
}

void tick_after_close(MoverState& mover, float dt)
{
    const float left = mover.phase_time_left - dt;
    if (left > 0.0f) {
        mover.phase_time_left = left;
        return;
    }
    mover.phase = MoverPhase::Idle;
    stand_retrigger(mover);
}

// Picks the next key of an endless loop. Unlike other kinds, prev_key and alpha are left alone on
// arrival: with two keys the next target is then prev_key, and start_move_to_key turns alpha from
// 1 into 0 for the way back.
void arrive_looping(MoverState& mover)
{
    // At least 1, because n is a divisor below.
    const std::uint32_t n = mover.record.number_of_keys == 0 ? 1u : mover.record.number_of_keys;
    if (mover.loop_count < 5 || mover.traced)
        log_mover_event(mover, "loop_key", fmt::format("reached={}", mover.loop_count));
    if (mover.record.oscillating_loop) {
        // The direction flips at both ends before the next key is worked out. With three keys the
        // order is 0, 1, 2, 1, 0, and the loop event fires at 0 and at 2.
        if (mover.key == 0 || mover.key == n - 1) {
            mover.loop_dir = -mover.loop_dir;
            name_unless_none(mover.fired_events, mover.record.loop_event, true);
        }
        // With fewer than two keys there is nothing to swing between: the
        // loop stays on key 0 instead of walking off to the last key slot.
        const std::size_t next =
            n < 2 ? 0u : static_cast<std::size_t>((static_cast<std::int32_t>(mover.key) + mover.loop_dir) & 0xFF);
        start_move_to_key(mover, next, mover.record.move_time);
        return;
    }
    const std::size_t next = (mover.key + 1u) % n;
    start_move_to_key(mover, next, mover.record.move_time);
    if (next == 0)
        name_unless_none(mover.fired_events, mover.record.loop_event, true);
}

// Called by step_mover when a leg is complete. It either leaves the mover at rest with prev_key
// equal to key, or starts the next leg with moving set again, so that the rest of the step's time
// can be spent on it.
void arrive(MoverState& mover)
{
    mover.moving = false;
    mover.loop_count += 1;
    if (mover.kind == MoverKind::ConstantLoop) {
        arrive_looping(mover);
        return;
    }
    const std::uint8_t came_from = mover.prev_key;
    mover.prev_key = mover.key;
    mover.alpha = 0.0f;
    if (!mover.passes_keys)
        return;
    // Carries on in the direction of travel. Closing from 3 to 2 goes on to 1 and then 0; opening
    // from 0 to 1 goes on to 2 while such a key exists. At either end next stays empty and the
    // mover rests.
    std::optional<std::size_t> next;
    if (mover.key != 0 && mover.key < came_from)
        next = mover.key - 1u;
    else if (mover.key > came_from && mover.key + 1u < mover.record.number_of_keys)
        next = mover.key + 1u;
    if (!next)
        return;
    mover.from_pos = mover.pos;
    mover.from_rot = mover.rot;
    mover.alpha = 0.0f;
    mover.moving = true;
    mover.prev_key = mover.key;
    mover.key = capped_key(*next);
    mover.rate = 1.0f / std::max(mover.record.move_time, MIN_MOVE_TIME);
}

glm::vec3 lerp(glm::vec3 from, glm::vec3 to, float g)
{
    return {from.x + g * (to.x - from.x), from.y + g * (to.y - from.y), from.z + g * (to.z - from.z)};
}

} // namespace

glm::vec3 key_position(const MoverState& mover, std::size_t k)
{
    // A key beyond the stored list counts as a zero offset, which is the base position itself.
    const glm::vec3 offset = k < mover.record.key_positions.size() ? mover.record.key_positions[k] : glm::vec3(0.0f);
    return mover.record.base_position + offset;
}

// The sums are not wrapped to one turn, so the move between two keys runs through the full numeric
// difference: from 0 to 49152 it counts up all the way instead of going back by 16384.
glm::vec3 key_rotation(const MoverState& mover, std::size_t k)
{
    pkg_assets::level::Rotation offset{};
    if (k < mover.record.key_rotations.size())
        offset = mover.record.key_rotations[k];
    const auto& base = mover.record.base_rotation;
    // The sums in integers first, as the level stores them.
    return {static_cast<float>(std::int64_t{base.pitch} + offset.pitch),
            static_cast<float>(std::int64_t{base.yaw} + offset.yaw),
            static_cast<float>(std::int64_t{base.roll} + offset.roll)};
}

bool is_held(const MoverState& mover) { return mover.holdable && (mover.sealed || mover.hidden); }

// Sets up one leg from the current pose to a key. The pose itself does not change here; step_mover
// reads from_pos, alpha and rate later.
void start_move_to_key(MoverState& mover, std::size_t key, float move_time)
{
    const std::uint8_t target = capped_key(key);
    // At rest after an ordinary arrival prev_key equals key, so this holds only for a leg under
    // way or a loop at its end. Turning back at alpha 0.25 between 0 and 1 gives 0.75 between 1
    // and 0, which is the same point, also with the glide curve, as that is symmetric.
    if (target == mover.prev_key && target != mover.key) {
        // Turning round in mid-move: back along the same path.
        mover.alpha = 1.0f - mover.alpha;
        mover.from_pos = key_position(mover, mover.key);
        mover.from_rot = key_rotation(mover, mover.key);
    } else {
        mover.from_pos = mover.pos;
        mover.from_rot = mover.rot;
        mover.alpha = 0.0f;
    }
    mover.prev_key = mover.key;
    mover.key = target;
    mover.moving = true;
    mover.rate = 1.0f / std::max(move_time, MIN_MOVE_TIME);
}

void begin_open(MoverState& mover, std::string_view by) { open_request(mover, false, 0, false, by); }

void open_to_key(MoverState& mover, bool has_key, std::uint8_t key, std::string_view by)
{
    open_request(mover, has_key, key, true, by);
}

// Closing from here goes straight to key 0, while trigger_mover closes by one key at a time. Kinds
// other than TriggerToggle ignore the key and are handled as a plain trigger.
void toggle_to_key(MoverState& mover, std::uint8_t key, std::string_view by)
{
    if (mover.kind != MoverKind::TriggerToggle) {
        trigger_mover(mover, by);
        return;
    }
    if (mover.key != 0)
        start_closing(mover, true, by);
    else
        open_to_key(mover, true, key, by);
}

// Starts the move at once, with no delay as for opening. Without to_zero the target is one key
// lower, and arrive goes on from there if passes_keys is set.
void start_closing(MoverState& mover, bool to_zero, std::string_view by)
{
    mover.phase_clock = 0.0f;
    if (is_held(mover)) {
        mover.should_be_open = false;
    } else {
        const std::uint8_t target = to_zero || mover.key == 0 ? 0 : capped_key(mover.key - 1u);
        start_move_to_key(mover, target, mover.record.move_time);
        mover.open_engaged = false;
        queue_sound(mover, 2);
        name_unless_none(mover.fired_events, mover.record.event, false);
        name_unless_none(mover.fired_events, mover.record.closing_event, true);
    }
    mover.phase = MoverPhase::Closing;
    log_mover_event(mover, "close", by);
}

void start_loop(MoverState& mover)
{
    start_move_to_key(mover, 1, mover.record.move_time);
    log_mover_event(mover, "loop_start", "begin_play");
}

void trigger_mover(MoverState& mover, std::string_view by)
{
    switch (mover.kind) {
    case MoverKind::TriggerOpenTimed:
        // armed is cleared by the first trigger and set again in tick_closing, so triggers during
        // the opening, open and closing phases are logged as ignored.
        if (mover.armed) {
            mover.armed = false;
            begin_open(mover, by);
        } else {
            log_mover_event(mover, "trigger_ignored", std::string(by) + " reason=trigger_disabled");
        }
        break;
    case MoverKind::TriggerToggle:
        // key is the target and prev_key the key left behind. Open or opening gives key >=
        // prev_key and closes; closed or on the way down opens, so a trigger in mid-move reverses
        // it.
        if (mover.key != 0 && mover.key >= mover.prev_key)
            start_closing(mover, false, by);
        else
            begin_open(mover, by);
        break;
    case MoverKind::TriggerControl:
        mover.trigger_count += 1;
        // open_engaged is set when the move starts, not at the request, so another trigger during
        // the delay starts the delay again.
        if (!mover.open_engaged)
            begin_open(mover, by);
        break;
    case MoverKind::NotSimulated:
        havenrun::write_event(fmt::format("{}_not_simulated", word(mover)),
                              fmt::format("{}={} state={} by={}", first_key(mover), havenrun::field_value(mover.record.object_name),
                                          havenrun::field_value(mover.record.initial_state), by));
        break;
    default:
        break;
    }
}

// Counterpart of trigger_mover for TriggerControl. After two triggers the first untrigger only
// lowers the count to 1; the second closes the mover. The count never stays below 0.
void untrigger_mover(MoverState& mover, std::string_view by)
{
    if (mover.kind != MoverKind::TriggerControl)
        return;
    const std::int32_t before = mover.trigger_count;
    mover.trigger_count -= 1;
    if (before > 1)
        return;
    mover.trigger_count = 0;
    if (mover.open_engaged) {
        start_closing(mover, false, by);
        return;
    }
    // The opening move had not started, so there is nothing to move back. Leaving the Opening
    // phase cancels it, and tick_closing ends the closing on the next tick.
    mover.phase_clock = 0.0f;
    mover.phase = MoverPhase::Closing;
    log_mover_event(mover, "close", by);
}

// Damage equal to the threshold is enough: with 50, a hit of 50 triggers and 49 does not. The
// result says that the trigger was passed on, not that the mover reacted; a disarmed one may still
// ignore it.
std::string damage_mover(MoverState& mover, std::int32_t damage, std::string_view by)
{
    if (!mover.record.damage_triggered)
        return "ignored reason=not_damage_triggered";
    const float threshold = mover.record.damage_threshold;
    if (threshold > static_cast<float>(damage))
        return "ignored reason=below_threshold threshold=" + pkg_assets::text::plain(threshold);
    const std::string_view label = kind_label(mover.kind);
    std::string result = fmt::format("triggered state={} threshold={}", label, pkg_assets::text::plain(threshold));
    trigger_mover(mover, std::string("damage/") + std::string(by));
    return result;
}

// Returns true only if this bump started an opening. Disarming first keeps repeated bumps from
// restarting the delay while the mover is busy.
bool bump_mover(MoverState& mover, const events::Instigator& instigator, bool not_zed)
{
    if (mover.kind != MoverKind::BumpOpenTimed || !mover.armed || !(not_zed || mover.record.bump_type != 0))
        return false;
    mover.armed = false;
    begin_open(mover, "bump/" + events::instigator_text(instigator));
    return true;
}

// Takes the full list of current standers and reacts only to those absent from the last one. The
// list is stored for every kind, since stand_retrigger reads it later.
void update_standers(MoverState& mover, const std::vector<Stander>& standers)
{
    std::vector<Stander> arrivals;
    for (const Stander& s : standers) {
        const bool known = std::ranges::any_of(mover.standers,
                                               [&](const Stander& old) { return old.instigator == s.instigator; });
        if (!known)
            arrivals.push_back(s);
    }
    mover.standers = standers;
    if (mover.kind != MoverKind::StandOpenTimed)
        return;
    for (const Stander& s : arrivals) {
        // The first accepted arrival clears armed, so several arriving together cause one opening.
        if (mover.armed && (mover.record.bump_type != 0 || s.not_zed)) {
            mover.armed = false;
            begin_open(mover, "stand/" + events::instigator_text(s.instigator));
        }
    }
}

void tick_mover(MoverState& mover, float dt)
{
    mover.phase_clock += dt;
    switch (mover.phase) {
    case MoverPhase::Idle:
        break;
    case MoverPhase::Opening:
        tick_opening(mover, dt);
        break;
    case MoverPhase::StayOpen:
        tick_stay_open(mover, dt);
        break;
    case MoverPhase::Closing:
        tick_closing(mover);
        break;
    case MoverPhase::AfterClose:
        tick_after_close(mover, dt);
        break;
    }
}

// Advances the pose by dt, using time left over at a key for the next leg. The hooks report
// obstacles: check is asked before the pose changes, apply after it.
void step_mover(MoverState& mover, float dt, const MotionHooks& hooks)
{
    // Written as a negation so that a NaN dt is turned away too.
    if (!(dt > 0.0f) || !mover.moving)
        return;
    for (int pass = 0; pass < MAX_PASSES; ++pass) {
        const float a0 = mover.alpha;
        const float c = a0 + mover.rate * dt;
        const float f = std::min(c, 1.0f);
        // Glide eases in and out: at f 0.25 the pose is at 0.15625, at 0.5 it is halfway. alpha
        // keeps the linear f, so the timing is the same either way.
        const float g = mover.record.glide_type == 1 ? 3.0f * f * f - 2.0f * f * f * f : f;
        const MoverPose next{lerp(mover.from_pos, key_position(mover, mover.key), g),
                             lerp(mover.from_rot, key_rotation(mover, mover.key), g)};
        bool moved = false;
        // The order matters: mover_encroached runs only when check reports an obstacle, and it
        // changes the mover's state. If it returns false, the move goes ahead in spite of the
        // obstacle.
        if (!(hooks.check && hooks.check(next.pos, next.rot) && mover_encroached(mover))) {
            const MoverPose old{mover.pos, mover.rot};
            mover.pos = next.pos;
            mover.rot = next.rot;
            bool carried = true;
            if (hooks.apply && hooks.apply(old, next)) {
                if (mover.record.encroach_type <= 1) {
                    // The old pose must be back before mover_encroached runs, because the move it
                    // may start can take the current pose as its starting point.
                    mover.pos = old.pos;
                    mover.rot = old.rot;
                    if (hooks.undo)
                        hooks.undo(next.pos - old.pos);
                    mover_encroached(mover);
                    carried = false;
                } else {
                    mover_encroached(mover);
                }
            }
            moved = carried;
        }
        if (moved) {
            mover.alpha = f;
            if (f >= 1.0f)
                arrive(mover);
        }
        if (!(mover.moving && c > 1.0f))
            return;
        // Share of dt beyond the end of the leg. From alpha 0.5 at rate 2, a dt of 0.5 gives c
        // 1.5, so half of it, 0.25, is left for the next leg.
        dt = dt * (c - 1.0f) / (c - a0);
    }
}

// Endless turning at a fixed rate, separate from the key moves and skipped while one is under way.
void step_rotating_mover(MoverState& mover, float dt, const MotionHooks& hooks)
{
    const auto& rate = mover.record.rotation_rate;
    if (mover.moving || (rate.pitch == 0 && rate.yaw == 0 && rate.roll == 0) ||
        !mover.record.fixed_rotation_direction)
        return;
    // Works in whole units and wraps at 65536: 65000 plus 1000 gives 464. The remainder keeps the
    // sign of the sum, so 10 minus 20 gives -10. The 64-bit sum cannot overflow even with
    // saturated inputs.
    const auto turned = [dt](float current, std::int32_t per_second) {
        const std::int32_t cur = rounded(current);
        const std::int32_t d = pkg_assets::saturating_cast<std::int32_t>(static_cast<float>(per_second) * dt);
        if (d == 0)
            return static_cast<float>(cur);
        const std::int64_t sum = (std::int64_t{cur} + d) % 65536;
        return static_cast<float>(sum);
    };
    const glm::vec3 next{turned(mover.rot.x, rate.pitch), turned(mover.rot.y, rate.yaw),
                         turned(mover.rot.z, rate.roll)};
    const glm::vec3 current{static_cast<float>(rounded(mover.rot.x)), static_cast<float>(rounded(mover.rot.y)),
                            static_cast<float>(rounded(mover.rot.z))};
    // A turn too small to change a whole unit ends here, before any hook is called.
    if (next == current)
        return;
    if (hooks.check && hooks.check(mover.pos, next) && mover_encroached(mover))
        return;
    const MoverPose old{mover.pos, mover.rot};
    mover.rot = next;
    if (hooks.apply && hooks.apply(old, MoverPose{mover.pos, next})) {
        if (mover.record.encroach_type <= 1) {
            mover.rot = old.rot;
            if (hooks.undo)
                hooks.undo(glm::vec3(0.0f));
        }
        mover_encroached(mover);
    }
}

// Decides what an obstacle does to the mover. True means that the step must not be carried out;
// false lets it go ahead.
bool mover_encroached(MoverState& mover)
{
    const std::uint8_t type = mover.record.encroach_type;
    if (type == 2) {
        write_encroach(mover, "crush_not_simulated", false);
        return false;
    }
    if (type != 0 && type != 1)
        return false;
    // A holdable mover of type 0 does not stop here but falls through to the return handling of
    // type 1.
    if (type == 0 && !mover.holdable) {
        write_encroach(mover, "stop", true);
        // key, prev_key and alpha are kept, so a later close can still run back along the
        // interrupted leg.
        mover.moving = false;
        mover.phase = MoverPhase::Idle;
        log_mover_event(mover, "stopped", "encroach");
        if (mover.kind == MoverKind::ConstantLoop)
            start_loop(mover);
        return true;
    }
    // Logged before the reversal, so that key and prev_key show the leg that was blocked.
    write_encroach(mover, "return", true);
    mover.moving = false;
    switch (mover.kind) {
    case MoverKind::WasTriggerControl:
    case MoverKind::WasOpenTimedMover:
    case MoverKind::ConstantLoop:
    case MoverKind::NotSimulated:
        mover.phase = MoverPhase::Idle;
        log_mover_event(mover, "stopped", "encroach");
        break;
    default:
        // A lower target means it was closing, so it opens again, after the usual delay; otherwise
        // it closes at once. Timed kinds are disarmed, as for a normal opening, until they have
        // closed again.
        if (mover.key < mover.prev_key) {
            if (is_open_timed(mover.kind))
                mover.armed = false;
            begin_open(mover, "encroach");
        } else {
            start_closing(mover, false, "encroach");
        }
        break;
    }
    return true;
}

} // namespace world::door

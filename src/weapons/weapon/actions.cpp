// The action of the weapon in hand and the first-person animations it plays.
#include "weapons/weapon/input.hpp"
#include "weapons/weapon/tools.hpp"

#include "core/siphash.hpp"
#include "base/event_log.hpp"
#include "pkg_assets/properties.hpp"
#include "pkg_assets/text_format.hpp"
#include "zeds/zed/animate.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <vector>

namespace weapons::weapon::input {

namespace {

namespace text = pkg_assets::text;
using havenrun::field_value;
using havenrun::write_event;

// Frames per second assumed when a name resolves to no sequence; play_weapon_anim then still gives
// the missing animation a speed.
constexpr float DEFAULT_SEQUENCE_RATE = 30.0f;
constexpr float ACTION_SOUND_RADIUS = 300.0f;

// The checked at() throws std::out_of_range for an index outside the list, so callers need a
// weapon in hand. current_weapon_has_anim tests the range itself and also works on an empty list.
WeaponDef& current_weapon(Weapons& weapons)
{
    return weapons.weapons.at(weapons.current);
}

// Null stands for no index, a mesh without animation or an index past the end; sequence_rate and
// sequence_frames accept that null. The pointer goes into the weapon's mesh, so it lives no longer
// than the weapon definition.
const pkg_assets::skeletal::AnimSequence* sequence_of(const WeaponDef& weapon, std::optional<std::size_t> index)
{
    if (!index || !weapon.mesh.animation || *index >= weapon.mesh.animation->sequences.size())
        return nullptr;
    return &weapon.mesh.animation->sequences[*index];
}

float sequence_rate(const pkg_assets::skeletal::AnimSequence* sequence)
{
    return sequence ? sequence->rate : DEFAULT_SEQUENCE_RATE;
}

// One frame stands in for a missing sequence, so a duration worked out from it is short but not
// zero.
float sequence_frames(const pkg_assets::skeletal::AnimSequence* sequence)
{
    return sequence ? static_cast<float>(sequence->frame_count) : 1.0f;
}

// A rate that fits `full` seconds of animation into `fitted` ones; a time that
// is not above 0 (bad data) leaves the rate as it is rather than unbounded.
float fitted_rate(float rate, float full, float fitted)
{
    // The negated comparisons also catch NaN, which a plain `<= 0` would let through. With rate 1,
    // full 0.6 and fitted 0.3 the result is 2, twice as fast.
    if (!(full > 0.0f) || !(fitted > 0.0f))
        return rate;
    return rate * full / fitted;
}

// An action sound: at the listener under the weapon's key, in slot 3.
void queue_action_sound(Weapons& weapons, const WeaponDef& weapon, const std::string& sound, float volume)
{
    QueuedSound queued;
    queued.sound = sound;
    queued.pos = audio::SoundPos::global();
    queued.owner = sound_key(weapon.class_path);
    queued.volume = volume;
    queued.radius = ACTION_SOUND_RADIUS;
    queued.pitch = 1.0f;
    queued.if_slot_free = false;
    queued.slot = audio::SoundSlot::Interact;
    weapons.sounds.push_back(std::move(queued));
}

void log_action(const Weapons& weapons, std::string_view anim)
{
    write_event("weapon_action", fmt::format("weapon={} action={} anim={}",
                                             field_value(weapons.weapons[weapons.current].class_path),
                                             action_text(weapons.action), field_value(anim)));
}

// The timer set here is what advance_action counts down before it moves on to Idle. The animation
// runs separately and may end earlier or later.
void start_select(Weapons& weapons)
{
    const WeaponDef& weapon = current_weapon(weapons);
    weapons.action_timer = weapon.bring_up_time;
    if (weapon.select_sound)
        queue_action_sound(weapons, weapon, *weapon.select_sound, weapon.transient_volume);
    play_weapon_anim(weapons, weapon.select_anim, weapon.select_anim_rate, false, 0.0f);
    log_action(weapons, weapon.select_anim);
}

// A put-down may have to wait for a recent shot. Each mode holds it back until half its fire_rate
// remains on its timer: with 0.8 s left and a fire_rate of 1.0 the delay is 0.8 - 0.5 = 0.3 s. The
// longer of the two delays counts, and a negative one becomes 0.
void start_put_down(Weapons& weapons)
{
    const WeaponDef& weapon = current_weapon(weapons);
    const float down_delay =
        std::max({0.0f, weapons.fire_timers[0] - 0.5f * weapon.fire_modes[0].fire_rate,
                  weapons.fire_timers[1] - 0.5f * weapon.fire_modes[1].fire_rate});
    // While delayed no put-down animation plays. The flag tells put_down_ends that this first
    // timer was just the wait and that the real put-down still has to start.
    if (down_delay > 0.0f) {
        weapons.action_timer = down_delay;
        weapons.put_down_delayed = true;
        write_event("weapon_action", fmt::format("weapon={} action={} down_delay={:.3f}", field_value(weapon.class_path),
                                                 action_text(weapons.action), down_delay));
        return;
    }
    weapons.action_timer = weapon.put_down_time;
    play_weapon_anim(weapons, weapon.put_down_anim, weapon.put_down_anim_rate, false, 0.0f);
    log_action(weapons, weapon.put_down_anim);
}

// The old weapon is down and the grenade comes into hand. The weapon at g must have toss data and
// a first fire mode, as both are used without a check.
void toss_down_ends(Weapons& weapons, ActionGrenade& grenade, std::size_t g)
{
    // The switch has to come before the animation, because play_weapon_anim looks the name up on
    // the current weapon.
    weapons.current = g;
    const WeaponDef& weapon = weapons.weapons[g];
    play_weapon_anim(weapons, weapon.toss->toss_anim, 1.0f, false, 0.0f);
    if (const auto& sound = weapon.fire_modes[0].sounds.fire_sound)
        queue_action_sound(weapons, weapon, *sound, 2.0f);
    // The first part of the toss ends when the grenade leaves the hand; false records that this
    // has not happened yet.
    weapons.action_timer = weapon.toss->toss_spawn_time;
    grenade.phase = GrenadeToss{false};
}

void toss_release(Weapons& weapons, ActionGrenade& grenade, std::size_t g)
{
    WeaponDef& weapon = weapons.weapons[g];
    if (weapon.throw_sound)
        queue_action_sound(weapons, weapon, *weapon.throw_sound, 2.0f);
    // One grenade is taken from the magazine, or from the spare ammo when the magazine is empty.
    // The tests keep the unsigned counts from wrapping below 0.
    if (weapon.ammo) {
        if (weapon.ammo->mag > 0)
            --weapon.ammo->mag;
        else if (weapon.ammo->spare > 0)
            --weapon.ammo->spare;
    }
    // Just the rest of the toss is left to wait: a toss_time of 1.0 with a toss_spawn_time of 0.4
    // gives 0.6 s. A spawn time later than the toss time gives 0, and the phase ends at the next
    // advance.
    weapons.action_timer = std::max(weapon.toss->toss_time - weapon.toss->toss_spawn_time, 0.0f);
    grenade.phase = GrenadeToss{true};
}

// Returns to the weapon held before the toss. Its select animation is sped up so that
// bring_up_time fits into quick_bring_up_time, matching the shortened timer.
void toss_bring_back(Weapons& weapons, ActionGrenade& grenade)
{
    weapons.current = grenade.back_to;
    const WeaponDef& weapon = weapons.weapons[weapons.current];
    play_weapon_anim(weapons, weapon.select_anim,
                     fitted_rate(weapon.select_anim_rate, weapon.bring_up_time, weapon.quick_bring_up_time), false,
                     0.0f);
    weapons.action_timer = weapon.quick_bring_up_time;
    grenade.phase = GrenadeUp{};
}

// Steps the toss through GrenadeDown, GrenadeToss{false}, GrenadeToss{true} and GrenadeUp, then
// Idle. The grenade is taken by value because it comes out of weapons.action, which is overwritten
// here; the helpers change the copy and the last line stores it back.
void grenade_phase_ends(Weapons& weapons, ActionGrenade grenade)
{
    const std::optional<std::size_t> g = grenade_weapon(weapons);
    // Idle is also the way out when no grenade weapon is found, since the later phases need its
    // index.
    if (std::holds_alternative<GrenadeUp>(grenade.phase) || !g) {
        start_weapon_action(weapons, ActionIdle{});
        return;
    }
    if (std::holds_alternative<GrenadeDown>(grenade.phase))
        toss_down_ends(weapons, grenade, *g);
    else if (!std::get<GrenadeToss>(grenade.phase).spawned)
        toss_release(weapons, grenade, *g);
    else
        toss_bring_back(weapons, grenade);
    weapons.action = grenade;
}

// Runs once for a plain put-down and twice for a delayed one: the first time it starts the
// animation and the full put_down_time, the second time it changes weapons.
void put_down_ends(Weapons& weapons, std::size_t next)
{
    if (weapons.put_down_delayed) {
        weapons.put_down_delayed = false;
        const WeaponDef& weapon = current_weapon(weapons);
        play_weapon_anim(weapons, weapon.put_down_anim, weapon.put_down_anim_rate, false, 0.0f);
        weapons.action_timer = weapon.put_down_time;
        return;
    }
    // The index must change before Select starts, as start_select takes its timer, sound and
    // animation from the current weapon.
    weapons.current = next;
    start_weapon_action(weapons, ActionSelect{});
}

// The actions that action_timer ends. Idle has no end of its own, and Reload is timed by
// reload_elapsed in advance_reload.
bool timed_action(const WeaponAction& action)
{
    return std::holds_alternative<ActionSelect>(action) || std::holds_alternative<ActionPutDown>(action) ||
           std::holds_alternative<ActionGrenade>(action);
}

} // namespace

// Hashes the path's bytes plus a closing 0xFF. Setting the lowest bit makes the key odd and so
// never 0, at the price that two hashes differing in that bit alone share a key.
std::uint64_t sound_key(std::string_view class_path)
{
    std::vector<std::uint8_t> bytes(class_path.begin(), class_path.end());
    bytes.push_back(0xFF);
    return core::siphash13(bytes) | 1u;
}

// Starts an animation on the current weapon. `rate` is a multiplier on the sequence's own rate, so
// rate 2 on a 30 frame sequence stores an anim_speed of 60 frames per second. A tween above 0 asks
// for a blend from the pose last drawn.
void play_weapon_anim(Weapons& weapons, std::string_view name, float rate, bool looping, float tween)
{
    const WeaponDef& weapon = current_weapon(weapons);
    const std::optional<std::size_t> found = zeds::zed::animate::sequence_index(weapon.mesh, name);
    const auto* sequence = sequence_of(weapon, found);
    // A loop that is already running just takes the new rate. Without this, repeated idle requests
    // would set it back to frame 0 and start the blend again.
    if (looping && weapons.anim_looping && found && weapons.anim == found) {
        weapons.anim_speed = rate * sequence_rate(sequence);
        return;
    }
    // The stored pose is usable as a blend source only if it was made for this same weapon;
    // another weapon's bones would not match.
    if (weapons.pose_weapon == weapons.current && tween > 0.0f && !weapons.pose.empty())
        weapons.tween_pose = weapons.pose;
    else
        weapons.tween_pose.reset();
    weapons.tween_left = tween;
    weapons.tween_time = tween;
    // Cleared so that the first tween_advance call draws the old pose for one frame before the
    // blend time starts to run.
    weapons.tween_started = false;
    weapons.anim = found;
    weapons.anim_name = pkg_assets::properties::lower_ascii(name);
    weapons.anim_frame = 0.0f;
    weapons.anim_prev_frame = 0.0f;
    weapons.anim_looping = looping;
    // The state has already been reset, so a missing name leaves no sequence selected instead of
    // the previous one. Speed falls back to the default rate.
    if (!found) {
        weapons.anim_speed = rate * DEFAULT_SEQUENCE_RATE;
        write_event("weapon_anim_missing",
                    fmt::format("weapon={} anim={}", field_value(weapon.class_path), field_value(name)));
        return;
    }
    weapons.anim_speed = rate * sequence_rate(sequence);
    // Idle loops start too often to be worth an event.
    if (looping && name == "idle")
        return;
    write_event("weapon_anim", fmt::format("weapon={} anim={} rate={} looping={} tween={}",
                                           field_value(weapon.item_name), field_value(weapons.anim_name),
                                           text::plain(rate), bool_word(looping), text::plain(tween)));
}

bool current_weapon_has_anim(const Weapons& weapons, std::string_view name)
{
    return weapons.current < weapons.weapons.size() &&
           zeds::zed::animate::sequence_index(weapons.weapons[weapons.current].mesh, name).has_value();
}

// Picks the aimed or the hip idle from `aiming`, so callers must update that flag first. The 0.2 s
// tween softens the change between the two; asking again for the loop already playing does nothing
// visible.
void play_idle_anim(Weapons& weapons)
{
    const WeaponDef& weapon = current_weapon(weapons);
    const std::string name = weapons.aiming && weapon.iron_sights
                                 ? pkg_assets::properties::lower_ascii(weapon.iron_sights->idle_anim)
                                 : weapon.idle_anim;
    play_weapon_anim(weapons, name, 1.0f, true, 0.2f);
}

// The action is stored first because the start functions log weapons.action. ActionGrenade has no
// branch here: start_grenade_toss sets that action and its animation itself.
void start_weapon_action(Weapons& weapons, WeaponAction action)
{
    weapons.action = action;
    if (std::holds_alternative<ActionSelect>(action)) {
        start_select(weapons);
    } else if (std::holds_alternative<ActionIdle>(action)) {
        play_idle_anim(weapons);
    } else if (std::holds_alternative<ActionReload>(action)) {
        const WeaponDef& weapon = current_weapon(weapons);
        play_weapon_anim(weapons, weapon.reload_anim, weapon.reload_anim_rate, false, 0.1f);
        log_action(weapons, weapon.reload_anim);
    } else if (std::holds_alternative<ActionPutDown>(action)) {
        start_put_down(weapons);
    }
}

// An explicit ask may break off a reload and logs its refusal; any other call gives up silently
// and leaves the reload alone.
void enter_iron_sights(Weapons& weapons, bool in_air, std::string_view reason, std::string_view mode, bool explicit_ask)
{
    // Reads the weapon and action when called, so a refusal after interrupt_reload reports the
    // action as it is by then.
    const auto refuse = [&] {
        const WeaponDef& weapon = current_weapon(weapons);
        write_event("iron_sights_refused",
                    fmt::format("weapon={} has_iron_sights={} action={} in_air={} mode={}",
                                field_value(weapon.class_path), bool_word(weapon.iron_sights.has_value()),
                                action_text(weapons.action), bool_word(in_air), field_value(mode)));
    };
    const WeaponDef& weapon = current_weapon(weapons);
    if (!weapon.iron_sights || in_air || weapon.removed) {
        if (explicit_ask)
            refuse();
        return;
    }
    // Must precede the Idle test: a hold_to_reload reload turns into Idle here and aiming goes
    // ahead, while another reload keeps running and is refused below.
    if (explicit_ask)
        interrupt_reload(weapons, "aim");
    if (!std::holds_alternative<ActionIdle>(weapons.action)) {
        if (explicit_ask)
            refuse();
        return;
    }
    weapons.zoom_time = weapon.iron_sights->zoom_time;
    weapons.aiming = true;
    if (weapon.is_dualies && current_weapon_has_anim(weapons, "goto_iron"))
        play_weapon_anim(weapons, "goto_iron", 1.0f, false, 0.0f);
    write_event("iron_sights", fmt::format("weapon={} aiming=true reason={} mode={}", field_value(weapon.class_path),
                                           field_value(reason), field_value(mode)));
}

// Does nothing when not aiming, so reload, switch and toss can call it unconditionally. `fast`
// picks the shorter path: fast_zoom_out_time and no goto_hip animation.
void leave_iron_sights(Weapons& weapons, bool fast, std::string_view reason)
{
    if (!weapons.aiming)
        return;
    weapons.aiming = false;
    const WeaponDef& weapon = current_weapon(weapons);
    if (weapon.iron_sights)
        weapons.zoom_time = fast ? weapon.iron_sights->fast_zoom_out_time : weapon.iron_sights->zoom_time;
    if (!fast && weapon.is_dualies) {
        const std::optional<std::size_t> hip = zeds::zed::animate::sequence_index(weapon.mesh, "goto_hip");
        if (hip) {
            const auto* sequence = sequence_of(weapon, hip);
            const float seconds = sequence_frames(sequence) / std::max(sequence_rate(sequence), 0.001f);
            // Fits the animation to the zoom: 12 frames at 30 per second last 0.4 s, so a
            // zoom_time of 0.2 needs rate 2. A zoom_time of 0 plays it at its own rate.
            const float rate = seconds > 0.0f && weapons.zoom_time > 0.0f ? seconds / weapons.zoom_time : 1.0f;
            play_weapon_anim(weapons, "goto_hip", rate, false, 0.0f);
        }
    }
    write_event("iron_sights",
                fmt::format("weapon={} aiming=false reason={}", field_value(weapon.class_path), field_value(reason)));
}

void start_reload(Weapons& weapons, std::string_view reason)
{
    // Done before the action changes, so that the reload starts from the hip.
    leave_iron_sights(weapons, true, "reload");
    weapons.reload_elapsed = 0.0f;
    start_weapon_action(weapons, ActionReload{});
    const WeaponDef& weapon = current_weapon(weapons);
    // Used for the log alone; the ammo arrives by reload_rate in advance_reload. anim_speed was
    // just set by play_weapon_anim and already includes the rate: 60 frames at 30 per second give
    // 2.00.
    const float seconds =
        weapons.anim ? sequence_frames(sequence_of(weapon, weapons.anim)) / std::max(weapons.anim_speed, 0.001f)
                     : 0.0f;
    write_event("reload_start", fmt::format("weapon={} reason={} reload_rate={} hold_to_reload={} anim={} "
                                            "anim_seconds={:.2f}",
                                            field_value(weapon.item_name), field_value(reason),
                                            text::plain(weapon.reload_rate), bool_word(weapon.hold_to_reload),
                                            field_value(weapon.reload_anim), seconds));
}

// Affects hold_to_reload weapons, which load round by round and keep what is already in. Other
// reloads run to their end, and callers test the action afterwards to find out.
void interrupt_reload(Weapons& weapons, std::string_view reason)
{
    const WeaponDef& weapon = current_weapon(weapons);
    if (!std::holds_alternative<ActionReload>(weapons.action) || !weapon.hold_to_reload)
        return;
    write_event("reload_interrupted",
                fmt::format("weapon={} reason={}", field_value(weapon.item_name), field_value(reason)));
    start_weapon_action(weapons, ActionIdle{});
}

void switch_weapon(Weapons& weapons, std::size_t target)
{
    // A put-down in progress is redirected and keeps its timer. This comes before the same-weapon
    // test, so choosing the current weapon again changes the target back to it.
    if (auto* put_down = std::get_if<ActionPutDown>(&weapons.action)) {
        put_down->next = target;
        return;
    }
    if (std::holds_alternative<ActionGrenade>(weapons.action) || target == weapons.current)
        return;
    interrupt_reload(weapons, "switch");
    // Still reloading after the interrupt means a reload that cannot be broken off, so the switch
    // is dropped rather than queued.
    if (std::holds_alternative<ActionReload>(weapons.action)) {
        write_event("switch_refused",
                    fmt::format("weapon={} reason=reloading", field_value(current_weapon(weapons).item_name)));
        return;
    }
    leave_iron_sights(weapons, true, "switch");
    // Pending swings and held triggers belong to the old weapon and must not carry over to the
    // next.
    weapons.delayed_swings.clear();
    weapons.fire_held = {false, false};
    start_weapon_action(weapons, ActionPutDown{target});
}

// The aimed end animation wins while aiming if the mesh has it, then the hip one; with neither,
// the current animation goes on. A mode outside the weapon's fire modes throws.
void play_fire_end_anim(Weapons& weapons, std::uint8_t mode)
{
    const FireMode& fire = current_weapon(weapons).fire_modes.at(mode);
    if (fire.looping && fire.wait_for_release)
        return;
    std::optional<std::string> name;
    if (weapons.aiming && current_weapon_has_anim(weapons, fire.end_aimed_anim))
        name = fire.end_aimed_anim;
    else if (current_weapon_has_anim(weapons, fire.end_anim))
        name = fire.end_anim;
    if (name)
        play_weapon_anim(weapons, *name, fire.end_anim_rate, false, fire.tween_time);
}

// The put-down is squeezed into quick_put_down_time. weapons.current is saved as the weapon to
// come back to now, because toss_down_ends replaces it with the grenade.
void start_grenade_toss(Weapons& weapons)
{
    leave_iron_sights(weapons, true, "grenade");
    const WeaponDef& weapon = current_weapon(weapons);
    play_weapon_anim(weapons, weapon.put_down_anim,
                     fitted_rate(weapon.put_down_anim_rate, weapon.put_down_time, weapon.quick_put_down_time), false,
                     0.0f);
    weapons.action_timer = weapon.quick_put_down_time;
    weapons.action = ActionGrenade{GrenadeDown{}, weapons.current};
}

// Ends at most one phase per call. Overshoot is dropped: 0.01 s left and a dt of 0.03 end the
// phase, and the next one still gets its full time.
void advance_action(Weapons& weapons, float dt)
{
    if (!timed_action(weapons.action))
        return;
    weapons.action_timer -= dt;
    if (weapons.action_timer > 0.0f)
        return;
    if (std::holds_alternative<ActionSelect>(weapons.action))
        start_weapon_action(weapons, ActionIdle{});
    else if (const auto* put_down = std::get_if<ActionPutDown>(&weapons.action))
        put_down_ends(weapons, put_down->next);
    else
        grenade_phase_ends(weapons, std::get<ActionGrenade>(weapons.action));
}

void advance_reload(Weapons& weapons, float dt)
{
    if (!std::holds_alternative<ActionReload>(weapons.action))
        return;
    weapons.reload_elapsed += dt;
    WeaponDef& weapon = current_weapon(weapons);
    if (weapons.reload_elapsed < weapon.reload_rate || !weapon.ammo)
        return;
    Ammo& ammo = *weapon.ammo;
    std::uint32_t added = 0;
    // A held reload adds one round per reload_rate. Otherwise the magazine is filled as far as the
    // spare ammo goes: capacity 30, mag 12 and spare 10 add min(18, 10) = 10, leaving 22 and 0.
    // The capacity test avoids unsigned wrap when mag is above capacity.
    if (weapon.hold_to_reload)
        added = ammo.spare != 0 ? 1 : 0;
    else
        added = std::min(ammo.capacity > ammo.mag ? ammo.capacity - ammo.mag : 0u, ammo.spare);
    added = std::min(added, ammo.spare);
    ammo.mag += added;
    ammo.spare -= added;
    const bool done = !weapon.hold_to_reload || ammo.spare == 0 || ammo.mag >= ammo.capacity;
    write_event("reloaded", fmt::format("weapon={} added={} mag={} spare={} done={}", field_value(weapon.item_name),
                                        added, ammo.mag, ammo.spare, bool_word(done)));
    // An unfinished held reload stays in the action and waits a full reload_rate for the next
    // round; its animation is not started again here.
    if (done)
        start_weapon_action(weapons, ActionIdle{});
    else
        weapons.reload_elapsed = 0.0f;
}

} // namespace weapons::weapon::input

// The weapon controller: one frame of the local player's weapon, from keys,
// mouse and scripted input to selection, iron sights, the fire modes, the
// reload key and what the HUD and the walk read back.
#include "weapons/weapon/input.hpp"

#include "weapons/weapon/sounds.hpp"
#include "weapons/weapon/tools.hpp"
#include "weapons/weapon/torch.hpp"

#include "game/hud.hpp"
#include "base/event_log.hpp"
#include "pkg_assets/numeric.hpp"
#include "pkg_assets/properties.hpp"
#include "pkg_assets/text_format.hpp"
#include "pkg_assets/text_read.hpp"
#include "render/gpu/presses.hpp"

#include <SDL2/SDL_mouse.h>
#include <SDL2/SDL_scancode.h>
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

namespace weapons::weapon::input {

namespace {

using havenrun::field_value;
using havenrun::write_event;
using pkg_assets::text::equals_ignoring_ascii_case;
namespace text = pkg_assets::text;

// Upper bound of a healer's charge: regenerate stops here, and ammo_display divides by it, so a
// charge of 250 shows as 50 percent.
constexpr std::uint32_t FULL_CHARGE = 500;
constexpr std::uint8_t FIELD_MEDIC = 0;
// Indexed by group minus one, so slot group 1 reads the first entry and group 5 the last.
constexpr std::array<int, 5> SLOT_KEYS = {SDL_SCANCODE_1, SDL_SCANCODE_2, SDL_SCANCODE_3, SDL_SCANCODE_4,
                                          SDL_SCANCODE_5};

// The index goes through at(), which throws when current is out of range. weapon_input returns
// early in that case, before living_frame gets here.
WeaponDef& current_weapon(Weapons& weapons)
{
    return weapons.weapons.at(weapons.current);
}

bool is_idle(const Weapons& weapons)
{
    return std::holds_alternative<ActionIdle>(weapons.action);
}

// The bit of a mouse button (SDL button number 1 to 8) in a button mask.
constexpr std::uint8_t button_bit(int button)
{
    // SDL numbers buttons from 1, so the right button, number 3, gives bit value 4. A number
    // outside 1 to 8 gives 0, which matches no mask, so such a button can never count as
    // swallowed.
    return button >= 1 && button <= 8 ? static_cast<std::uint8_t>(1u << (button - 1)) : 0;
}

// What one frame of input says, devices and scripted actions together.
struct FrameInput {
    float dt = 0.0f;
    float now = 0.0f;
    std::vector<std::string_view> actions;
    const render::gpu::Keyboard* keys = nullptr;
    const render::gpu::MouseButtons* mouse = nullptr; // null unless the cursor is grabbed
    std::uint8_t swallowed = 0;                        // buttons of the click that captured the cursor
    float wheel = 0.0f;
    bool hold_aim = false;
    bool menu_open = false;
    bool buy_menu_open = false;

    bool action(std::string_view name) const { return std::ranges::find(actions, name) != actions.end(); }
    // Without a keyboard, no key counts as pressed, and scripted actions still work through
    // action().
    bool key(int code) const { return keys && keys->just_pressed(code); }
    // Gate shared by both button tests: a button speaks to the weapon only while the cursor is
    // grabbed and the button is not part of the capturing click.
    bool counts(int button) const { return mouse && !(swallowed & button_bit(button)); }
    // Down at some time of the frame: a click within one frame holds the trigger for that frame.
    bool button_held(int button) const { return counts(button) && render::gpu::is_down(*mouse, button); }
    bool button_pressed(int button) const { return counts(button) && mouse->just_pressed(button); }
};

// The buttons the controller reads: left, middle, right.
constexpr std::array<int, 3> TRIGGER_BUTTONS = {SDL_BUTTON_LEFT, SDL_BUTTON_MIDDLE, SDL_BUTTON_RIGHT};

// A click that captures the cursor into the window is the window's, not a
// shot: the buttons down when the capture came stay away from the weapon
// until they are released.
std::uint8_t swallowed_buttons(ControllerMemory& memory, const render::gpu::MouseButtons* mouse, bool grabbed)
{
    // Only the frame in which the grab begins marks buttons. A button pressed later, while the
    // cursor is already grabbed, is an ordinary press and is never added to the mask.
    if (grabbed && !memory.grabbed && mouse)
        for (const int button : TRIGGER_BUTTONS)
            if (render::gpu::is_down(*mouse, button))
                memory.swallowed |= button_bit(button);
    memory.grabbed = grabbed;
    // The mask is copied before released buttons are cleared from it. A click that goes down and
    // up within the capturing frame sets its bit and loses it again below, yet the returned copy
    // still hides it for this frame.
    const std::uint8_t now = memory.swallowed;
    // A button becomes usable again in the frame after its release is seen. Without a mouse
    // resource every bit is cleared, so no stale swallow can remain.
    for (const int button : TRIGGER_BUTTONS)
        if (!mouse || !mouse->is_held(button))
            memory.swallowed &= static_cast<std::uint8_t>(~button_bit(button));
    return now;
}

// ---- selection

void log_slot_key(const Weapons& weapons, std::uint8_t group, std::optional<std::size_t> choice)
{
    const std::optional<std::string> name =
        choice ? std::optional<std::string>(text::quoted(weapons.weapons[*choice].item_name)) : std::nullopt;
    write_event("weapon_slot_key", fmt::format("group={} choice={}", group, text::optional(name)));
}

// Groups are tried from 1 to 5 and a later one overrides an earlier one: with 2 and 4 pressed in
// one frame, group 4 wins. A group without a usable weapon is logged but leaves an earlier request
// in place.
std::optional<std::size_t> slot_keys(const Weapons& weapons, const FrameInput& input)
{
    std::optional<std::size_t> request;
    for (std::uint8_t group = 1; group <= SLOT_KEYS.size(); ++group) {
        if (!input.key(SLOT_KEYS[group - 1]) && !input.action(std::to_string(group)))
            continue;
        const std::optional<std::size_t> choice = slot_choice(weapons, group);
        log_slot_key(weapons, group, choice);
        if (choice)
            request = choice;
    }
    return request;
}

void drive_weapon_bar(Weapons& weapons, weapon_bar::WeaponBar& bar, const FrameInput& input)
{
    // Entries are rebuilt before scrolling, so the scroll works on the weapons as they are this
    // frame. Forward is tested first: a "next" action beats a backward wheel step in the same
    // frame, and the bar moves at most once.
    bar.entries = weapon_bar::bar_entries(weapons.weapons);
    const std::string& path = current_weapon(weapons).class_path;
    if (input.wheel > 0.0f || input.action("next"))
        weapon_bar::scroll_weapon_bar(bar, input.now, path, true);
    else if (input.wheel < 0.0f || input.action("prev"))
        weapon_bar::scroll_weapon_bar(bar, input.now, path, false);
}

// ---- iron sights

bool in_air(const firing::FireContext& context)
{
    // A context without walk state counts as standing on the ground.
    return context.walk && !context.walk->on_ground;
}

void iron_sights(Weapons& weapons, const FrameInput& input, const ControllerMemory& memory,
                 const firing::FireContext& context)
{
    // The two flags differ on purpose. "aim" is a press and a hold for this one frame, while
    // "aim_down" is only the press; its hold comes from scripted_aim_held, which
    // apply_scripted_aim must have updated before this call.
    const bool pressed = input.button_pressed(SDL_BUTTON_RIGHT) || input.action("aim") || input.action("aim_down");
    const bool held = input.button_held(SDL_BUTTON_RIGHT) || input.action("aim") || memory.scripted_aim_held;
    // The buy menu drops the aim in both modes. Another open menu drops it only in hold mode, so a
    // toggled aim survives the menu. Either way the presses of the frame are ignored.
    if (input.buy_menu_open) {
        leave_iron_sights(weapons, true, "buy_menu");
        return;
    }
    if (input.menu_open) {
        if (input.hold_aim)
            leave_iron_sights(weapons, true, "menu");
        return;
    }
    const WeaponDef& weapon = current_weapon(weapons);
    // The weapon may have been switched earlier in the same frame, so an aim carried over to one
    // without sights, or to a removed one, ends before the buttons are looked at.
    if (weapons.aiming && (!weapon.iron_sights || weapon.removed))
        leave_iron_sights(weapons, true, "no_sights");
    // Hold mode compares the button with the aiming state every frame rather than waiting for an
    // edge. If an attempt to enter does not take, the next frame tries again as "hold_retry", with
    // the explicit flag false because nothing new was pressed.
    if (input.hold_aim) {
        if (held && !weapons.aiming)
            enter_iron_sights(weapons, in_air(context), pressed ? "hold_press" : "hold_retry", "hold", pressed);
        else if (!held && weapons.aiming)
            leave_iron_sights(weapons, false, "hold_release");
    } else if (pressed) {
        if (weapons.aiming)
            leave_iron_sights(weapons, false, "toggle");
        else
            enter_iron_sights(weapons, in_air(context), "toggle", "toggle", true);
    }
}

// ---- triggers

void apply_scripted_holds(ControllerMemory& memory, const FrameInput& input)
{
    // Within a frame "up" is applied after "down", so when both arrive together the hold ends
    // released.
    if (input.action("fire_down"))
        memory.scripted_fire_held = true;
    if (input.action("fire_up"))
        memory.scripted_fire_held = false;
    if (input.action("altfire_down"))
        memory.scripted_alt_fire_held = true;
    if (input.action("altfire_up"))
        memory.scripted_alt_fire_held = false;
}

void apply_scripted_aim(ControllerMemory& memory, const FrameInput& input)
{
    if (input.action("aim_down"))
        memory.scripted_aim_held = true;
    if (input.action("aim_up"))
        memory.scripted_aim_held = false;
}

// Index 0 is the primary trigger on the left button, index 1 the alternate on the middle one. The
// one-frame actions "fire" and "altfire" set both held and pressed; the scripted holds set held
// alone, so they keep a trigger down without counting as a new press.
std::array<firing::Trigger, 2> triggers_of(const FrameInput& input, const ControllerMemory& memory)
{
    const bool fire = input.action("fire");
    const bool alt = input.action("altfire");
    return {firing::Trigger{input.button_held(SDL_BUTTON_LEFT) || fire || memory.scripted_fire_held,
                            input.button_pressed(SDL_BUTTON_LEFT) || fire},
            firing::Trigger{input.button_held(SDL_BUTTON_MIDDLE) || alt || memory.scripted_alt_fire_held,
                            input.button_pressed(SDL_BUTTON_MIDDLE) || alt}};
}

// A fire press on the shown bar picks from it; the press stays swallowed until released.
firing::Trigger confirm_weapon_bar(Weapons& weapons, weapon_bar::WeaponBar& bar, firing::Trigger fire, float now)
{
    // The pick comes first, then the filter sees the bar as the pick left it. The filter runs
    // every frame, even with the bar hidden, because a swallowed press has to be followed until
    // its release.
    if (fire.pressed && bar.shown)
        weapon_bar::pick_from_bar(bar, weapons, now);
    const weapon_bar::FireButton filtered = weapon_bar::filter_fire(bar, {fire.held, fire.pressed});
    return {filtered.held, filtered.pressed};
}

// With one shell left, the boomstick's alternate fire fires the primary.
void boomstick_one_shell(const Weapons& weapons, std::array<firing::Trigger, 2>& triggers)
{
    const WeaponDef& weapon = weapons.weapons[weapons.current];
    if (!weapon.boomstick_reload || !weapon.ammo || weapon.ammo->mag != 1 || !triggers[1].held)
        return;
    // The alternate press is moved, not copied: holding only the alternate with mag at 1 yields a
    // held primary and an empty alternate, so the two fire modes cannot both act on that last
    // shell.
    triggers[0] = {true, triggers[0].pressed || triggers[1].pressed};
    triggers[1] = {};
}

void cancel_charge(Weapons& weapons)
{
    // A charge lives only while the weapon is idle. Once another action such as a reload or a
    // switch has begun, the charge is dropped without a shot and the primary hold is cleared,
    // before fire_mode runs for this frame.
    if (!weapons.charge || is_idle(weapons))
        return;
    write_event("charge_cancelled", fmt::format("weapon={} action={}", field_value(current_weapon(weapons).item_name),
                                                action_text(weapons.action)));
    weapons.charge.reset();
    weapons.fire_held[0] = false;
}

// A toss whose grenade has not left the hand yet.
bool grenade_about_to_leave(const WeaponAction& action)
{
    // Any other action, or a grenade action in another phase, gives a null pointer here and
    // therefore false.
    const auto* grenade = std::get_if<ActionGrenade>(&action);
    const auto* toss = grenade ? std::get_if<GrenadeToss>(&grenade->phase) : nullptr;
    return toss && !toss->spawned;
}

// The flashlight key: the torch in hand toggles through its alternate fire
// (held and pressed this frame, true), or the frame's switch request goes to
// a weapon with one, overriding a slot key of the same frame.
bool flashlight_key(Weapons& weapons, std::optional<std::size_t>& request)
{
    const torch::KeyAnswer answer = torch::flashlight_key(weapons);
    if (answer.result == torch::KeyResult::Switch && answer.weapon != weapons.current)
        request = answer.weapon;
    return answer.result == torch::KeyResult::AltFire;
}

// ---- the frame

// Steps 3 to 24 of a living player's frame.
void living_frame(Weapons& weapons, weapon_bar::WeaponBar& bar, firing::Recoil& recoil, const FrameInput& input,
                  ControllerMemory& memory, std::optional<std::uint32_t> life, const firing::FireContext& context,
                  firing::FireOutput& out)
{
    // Timers run below zero but stop at -1, so a long pause cannot build up an ever larger
    // negative value. A timer of 0.05 after a frame of 0.1 seconds stands at -0.05.
    for (float& timer : weapons.fire_timers)
        timer = std::max(timer - input.dt, -1.0f);
    regenerate(weapons, input.dt, input.now);
    land_injection(weapons, context, out);
    // Slot keys, quick heal and the flashlight share this one request, and the later source
    // overwrites the earlier. The switch therefore happens at most once here, after all three have
    // spoken. Quick heal is told whether a slot key already asked.
    std::optional<std::size_t> request = slot_keys(weapons, input);
    drive_weapon_bar(weapons, bar, input);
    const QuickHealTurn quick =
        quick_heal(weapons, input.key(SDL_SCANCODE_Q) || input.action("quickheal"), request.has_value(), context);
    if (quick.switch_to)
        request = quick.switch_to;
    // The short circuit matters: flashlight_key can overwrite the request, so it must be called
    // only when the key or its action came.
    const bool torch_fire = (input.key(SDL_SCANCODE_F) || input.action("flashlight")) && flashlight_key(weapons, request);
    if (request)
        switch_weapon(weapons, *request);
    if (input.key(SDL_SCANCODE_G) || input.action("nade"))
        grenade_key(weapons);
    // The life is the death count, so a change means that the player died since the last living
    // frame. The memory starts empty, so the first frame with a known count also passes here. This
    // precedes iron_sights, which may raise the sights again if aim is held.
    if (life != memory.last_life) {
        memory.last_life = life;
        leave_iron_sights(weapons, true, "death");
    }
    apply_scripted_aim(memory, input);
    iron_sights(weapons, input, memory, context);
    apply_scripted_holds(memory, input);
    std::array<firing::Trigger, 2> triggers = triggers_of(input, memory);
    // The forced alternate fire replaces whatever the middle button said, so it has to follow
    // triggers_of, which would otherwise overwrite it.
    if (quick.alt_fire || torch_fire)
        triggers[1] = {true, true};
    // The bar works on the weapons themselves, so it goes before boomstick_one_shell, which reads
    // the current weapon's magazine. Only the primary trigger can confirm a pick.
    triggers[0] = confirm_weapon_bar(weapons, bar, triggers[0], input.now);
    boomstick_one_shell(weapons, triggers);
    cancel_charge(weapons);
    firing::fire_mode(weapons, recoil, 0, triggers[0], context, out);
    firing::fire_mode(weapons, recoil, 1, triggers[1], context, out);
    firing::land_delayed_swings(weapons, context, out);
    land_delayed_welds(weapons, context, out);
    land_pipe_bomb(weapons, context, out);
    boomstick_refill(weapons, input.dt);
    // The state is taken before the action advances and compared afterwards. The change from true
    // to false happens in one frame only, so a toss spawns a single grenade.
    const bool releasing = grenade_about_to_leave(weapons.action);
    advance_action(weapons, input.dt);
    if (releasing && !grenade_about_to_leave(weapons.action))
        spawn_grenade(weapons, context, out);
    // The key is handled after both fire modes, so reload_allowed judges the holds and timers as
    // they left them. advance_reload follows, so a reload started by the key already moves forward
    // by this frame's time.
    if (input.key(SDL_SCANCODE_R) || input.action("reload"))
        reload_key(weapons);
    advance_reload(weapons, input.dt);
}

// Replaces the whole living frame: no timer, regeneration or action advances while dead. Clearing
// the fire holds keeps a trigger held at death from still counting as held when the next life
// starts.
void dead_frame(Weapons& weapons, weapon_bar::WeaponBar& bar, float now)
{
    weapon_bar::hide_weapon_bar(bar, now, "death");
    weapons.fire_held = {false, false};
    leave_iron_sights(weapons, true, "death");
}

// Each value is compared before it is written, so a frame that changes nothing writes nothing to
// the shared resources. A weapon without a speed bonus publishes 0, which clears the bonus of the
// weapon held before.
void publish(const Weapons& weapons, std::optional<core::ResMut<game::combat::AmmoDisplay>>& ammo,
             std::optional<core::ResMut<projectile::BoltRoom>>& room,
             std::optional<core::ResMut<WeaponEffects>>& effects)
{
    const WeaponDef& weapon = weapons.weapons[weapons.current];
    if (effects) {
        const float bonus = weapon.speed_bonus.value_or(0.0f);
        if ((*effects)->weapon_speed_bonus != bonus)
            (*effects)->weapon_speed_bonus = bonus;
        if ((*effects)->aiming != weapons.aiming)
            (*effects)->aiming = weapons.aiming;
    }
    if (ammo) {
        game::combat::AmmoDisplay line = ammo_display(weapons);
        if ((*ammo).read() != line)
            **ammo = std::move(line);
    }
    // Without a crossbow bolt_room gives no answer, and the published flag keeps its last value.
    if (room)
        if (const std::optional<bool> has_room = bolt_room(weapons); has_room && (*room).read().room != *has_room)
            (*room)->room = *has_room;
}

bool is_crossbow(const WeaponDef& weapon)
{
    return !weapon.removed && equals_ignoring_ascii_case(weapon.class_path, "BHMod.Crossbow");
}

// The product is formed in 64 bits so that a large value cannot wrap, and a full amount of 0 is
// treated as 1 to avoid dividing by zero. The result is rounded down: 499 of 500 gives 99, so 100
// appears only when really full.
std::optional<std::uint32_t> percent(std::uint32_t value, std::uint32_t full)
{
    return static_cast<std::uint32_t>(std::uint64_t{value} * 100 / std::max(full, 1u));
}

// The tag follows the state that toggle_fire_mode flips, so it changes as soon as the display is
// next built. Weapons with a fixed mode have no tag.
std::optional<std::string> fire_mode_tag(const WeaponDef& weapon)
{
    switch (weapon.fire_switch) {
    case FireSwitch::AutoSemi: return weapon.fire_modes[0].wait_for_release ? "SEMI" : "AUTO";
    case FireSwitch::Spread: return weapon.wide_spread ? "WIDE" : "NARROW";
    case FireSwitch::Fixed: break;
    }
    return std::nullopt;
}

} // namespace

// ---- the pieces

void fire_weapon_mode(Weapons& weapons, std::uint8_t m, bool last)
{
    // The sound is queued first because the last-shot branch below returns early.
    sounds::queue_fire_sound(weapons, m);
    const WeaponDef& weapon = current_weapon(weapons);
    // A copy, since the second-hand animations are written into it below and must not stay in the
    // weapon's definition.
    FireMode mode = weapon.fire_modes.at(m);
    // The shot that empties the magazine prefers the aimed last animation, then the plain last
    // one. If the weapon has neither, it falls through to the ordinary choice below.
    if (last) {
        const std::string& name =
            weapons.aiming && current_weapon_has_anim(weapons, mode.last_aimed_anim) ? mode.last_aimed_anim
                                                                                     : mode.last_anim;
        if (current_weapon_has_anim(weapons, name)) {
            play_weapon_anim(weapons, name, mode.anim_rate, false, mode.tween_time);
            return;
        }
    }
    // The two flags are independent: the first swaps the hip animations for the second hand's, the
    // second swaps the aimed one.
    if (m == 0 && weapon.is_dualies) {
        if (weapons.dual_hand[0])
            mode.fire_anims = {mode.anim2};
        if (weapons.dual_hand[1])
            mode.aimed_anim = mode.aimed_anim2;
    }
    // Shots walk through the list in turn: with three animations and a counter of 7, the index is
    // 1. The empty list must be caught first, as the remainder by its size would divide by zero.
    const std::string plain =
        mode.fire_anims.empty()
            ? std::string("fire")
            : pkg_assets::properties::lower_ascii(mode.fire_anims[weapons.shot_counter % mode.fire_anims.size()]);
    // True from the second shot of one press on. Loop animations start with no tween, so repeated
    // shots join directly. When aiming, the order is aimed loop, aimed, then plain; the hip loop
    // is skipped even if the weapon has no aimed animation.
    const bool repeat = weapons.shots_in_press[m] != 0;
    if (repeat && weapons.aiming && current_weapon_has_anim(weapons, mode.loop_aimed_anim))
        play_weapon_anim(weapons, mode.loop_aimed_anim, mode.loop_anim_rate, false, 0.0f);
    else if (weapons.aiming && current_weapon_has_anim(weapons, mode.aimed_anim))
        play_weapon_anim(weapons, mode.aimed_anim, mode.anim_rate, false, mode.tween_time);
    else if (repeat && !weapons.aiming && current_weapon_has_anim(weapons, mode.loop_anim))
        play_weapon_anim(weapons, mode.loop_anim, mode.loop_anim_rate, false, 0.0f);
    else
        play_weapon_anim(weapons, plain, mode.anim_rate, false, mode.tween_time);
}

bool reload_allowed(const Weapons& weapons)
{
    const WeaponDef& weapon = weapons.weapons.at(weapons.current);
    if (!weapon.ammo)
        return false;
    const Ammo& ammo = *weapon.ammo;
    // A boomstick with one shell in the magazine may not reload, and neither may a full magazine
    // or one without spare rounds. Both triggers must be up and the action idle, but the primary
    // timer may still have 0.1 seconds to run, so a key pressed slightly early is accepted.
    return !(weapon.boomstick_reload && ammo.mag == 1) && ammo.mag < ammo.capacity && ammo.spare != 0 &&
           !weapons.fire_held[0] && !weapons.fire_held[1] && is_idle(weapons) && weapons.fire_timers[0] <= 0.1f;
}

void reload_key(Weapons& weapons)
{
    if (reload_allowed(weapons)) {
        start_reload(weapons, "key");
        return;
    }
    write_event("reload_refused", fmt::format("weapon={} action={} firing=[{}, {}]",
                                              field_value(current_weapon(weapons).item_name),
                                              action_text(weapons.action), bool_word(weapons.fire_held[0]),
                                              bool_word(weapons.fire_held[1])));
}

void toggle_fire_mode(Weapons& weapons)
{
    WeaponDef& weapon = current_weapon(weapons);
    // A weapon without ammo data never counts as empty and can still be toggled.
    const bool empty = weapon.ammo && weapon.ammo->mag == 0;
    if (!is_idle(weapons) || empty || weapons.fire_timers[0] > 0.0f || weapons.fire_held[0]) {
        write_event("fire_mode_toggle_refused", fmt::format("weapon={} action={}", field_value(weapon.item_name),
                                                            action_text(weapons.action)));
        return;
    }
    std::string_view mode_name;
    game::hud::LocalMessage message;
    if (weapon.fire_switch == FireSwitch::Spread) {
        weapon.wide_spread = !weapon.wide_spread;
        write_event("fire_mode_toggle", fmt::format("weapon={} wide_spread={}", field_value(weapon.item_name),
                                                    bool_word(weapon.wide_spread)));
        mode_name = weapon.wide_spread ? "wide" : "tight";
        // The state has been flipped by now, and the message takes the opposite of it: switching
        // to wide passes false. The other branch does the same, so switching to semi-automatic
        // also passes false.
        message = game::hud::fire_mode_message(game::hud::MessageClass::KsgSwitch, !weapon.wide_spread);
    } else {
        // A reference, so the flip lands in the weapon itself, where fire_mode_tag reads it.
        bool& semi = weapon.fire_modes[0].wait_for_release;
        semi = !semi;
        write_event("fire_mode_toggle",
                    fmt::format("weapon={} semi_auto={}", field_value(weapon.item_name), bool_word(semi)));
        mode_name = semi ? "single" : "auto";
        message = game::hud::fire_mode_message(game::hud::MessageClass::BullpupSwitch, !semi);
    }
    // The style looked up here only supplies the text for the log line; the HUD gets the message
    // pushed below.
    const std::optional<game::hud::MessageStyle> style = game::hud::fire_mode_message(message);
    weapons.messages.push_back(message);
    if (weapon.toggle_sound) {
        QueuedSound sound;
        sound.sound = *weapon.toggle_sound;
        sound.pos = audio::SoundPos::global();
        sound.volume = 2.0f;
        sound.radius = 300.0f;
        weapons.sounds.push_back(std::move(sound));
    }
    write_event("fire_mode_switch",
                fmt::format("weapon={} mode={} sound={} message={}", field_value(weapon.item_name), mode_name,
                            weapon.toggle_sound ? field_value(*weapon.toggle_sound) : std::string("none"),
                            text::quoted(style ? style->text : std::string())));
}

std::optional<std::size_t> slot_choice(const Weapons& weapons, std::uint8_t group)
{
    const std::size_t count = weapons.weapons.size();
    // The search starts behind the current weapon and wraps round, so pressing the same key again
    // cycles through the group. With five weapons and current at 3, the order is 4, 0, 1, 2. An
    // empty list never enters the loop, so the remainder by count cannot divide by zero.
    for (std::size_t step = 1; step < count; ++step) {
        const std::size_t i = (weapons.current + step) % count;
        const WeaponSortKey key = weapon_sort_key(weapons.weapons[i]);
        if (key.inventory_group == group && key.usable)
            return i;
    }
    // The current weapon comes last, chosen only when no other usable one shares the group.
    if (weapons.current < count) {
        const WeaponSortKey own = weapon_sort_key(weapons.weapons[weapons.current]);
        if (own.inventory_group == group && own.usable)
            return weapons.current;
    }
    return std::nullopt;
}

std::uint32_t charge_per_tick(std::uint8_t perk, std::uint8_t level)
{
    if (perk != FIELD_MEDIC)
        return 10;
    if (level == 0)
        return 11;
    // Levels 1 to 4 give 15, 17, 20 and 22: level 2 works out as 1.75 times 10, or 17.5, and the
    // cast drops the fraction.
    if (level <= 4)
        return static_cast<std::uint32_t>((0.25f * static_cast<float>(level) + 1.25f) * 10.0f);
    return level == 5 ? 25 : 30;
}

void regenerate(Weapons& weapons, float dt, float now)
{
    const std::uint32_t tick = charge_per_tick(weapons.perk, weapons.perk_level);
    for (WeaponDef& weapon : weapons.weapons) {
        // At most one tick is added per call, and the next time is counted from now, so a long
        // frame is not made up for with several ticks. At 495 a tick of 10 stops at 500.
        if (HealerSettings* healer = weapon.healer ? &*weapon.healer : nullptr;
            healer && healer->charge < FULL_CHARGE && healer->next_regen < now) {
            healer->next_regen = now + healer->regen_interval;
            healer->charge = std::min(healer->charge + tick, FULL_CHARGE);
        }
        if (WelderSettings* welder = weapon.welder ? &*weapon.welder : nullptr;
            welder && welder->fuel < welder->max_fuel) {
            // Fuel is whole units, so the fraction is carried over. At 10 units a second and 0.016
            // seconds a frame, each frame adds 0.16; the seventh reaches 1.12, adds one unit and
            // keeps 0.12. Without the remainder, short frames would never add anything.
            const float a = dt * welder->regen_per_second + welder->regen_remainder;
            const float w = std::floor(a);
            if (w > 0.0f) {
                // The sum is 64 bits wide so that it cannot wrap before it is limited to max_fuel.
                const std::uint64_t fuel = welder->fuel + pkg_assets::saturating_cast<std::uint64_t>(w);
                welder->fuel = static_cast<std::uint32_t>(std::min<std::uint64_t>(fuel, welder->max_fuel));
            }
            welder->regen_remainder = a - w;
        }
    }
}

game::combat::AmmoDisplay ammo_display(const Weapons& weapons)
{
    const WeaponDef& weapon = weapons.weapons.at(weapons.current);
    game::combat::AmmoDisplay line;
    line.class_path = weapon.class_path;
    line.weapon = weapon.item_name;
    line.capacity = weapon.ammo ? weapon.ammo->capacity : 0;
    line.counts_rounds = weapon.hold_to_reload;
    // Without ammo data the pair keeps its default, while the capacity above is set to 0.
    if (weapon.ammo)
        line.ammo = std::pair{weapon.ammo->mag, weapon.ammo->spare};
    // An alternate ammo with a maximum of 0 is treated like none at all.
    if (weapon.alt_ammo && weapon.alt_ammo->max != 0)
        line.alt_ammo = weapon.alt_ammo->count;
    // Weapons marked removed are gone from the inventory and count for nothing.
    const std::optional<std::size_t> grenade = grenade_weapon(weapons);
    if (grenade && weapons.weapons[*grenade].ammo)
        line.grenades = weapons.weapons[*grenade].ammo->mag + weapons.weapons[*grenade].ammo->spare;
    // The syringe's charge is shown whichever weapon is in hand, so it is searched for among all
    // carried weapons. Darts and welder fuel below come from the current weapon only.
    const auto syringe = std::ranges::find_if(weapons.weapons, [](const WeaponDef& w) {
        return !w.removed && w.healer && w.healer->kind == HealerKind::Syringe;
    });
    if (syringe != weapons.weapons.end())
        line.syringe = percent(syringe->healer->charge, FULL_CHARGE);
    if (weapon.healer && weapon.healer->kind == HealerKind::MedicGun)
        line.darts = percent(weapon.healer->charge, FULL_CHARGE);
    if (weapon.welder)
        line.welder = percent(weapon.welder->fuel, weapon.welder->max_fuel);
    line.tag = fire_mode_tag(weapon);
    return line;
}

std::optional<bool> bolt_room(const Weapons& weapons)
{
    const auto crossbow = std::ranges::find_if(weapons.weapons, is_crossbow);
    if (crossbow == weapons.weapons.end())
        return std::nullopt;
    // Magazine and spare bolts count together against max_total, added in 64 bits so that the sum
    // cannot wrap. A crossbow without ammo data answers false, which differs from the empty answer
    // for no crossbow.
    return crossbow->ammo && std::uint64_t{crossbow->ammo->mag} + crossbow->ammo->spare < crossbow->ammo->max_total;
}

void add_picked_bolt(Weapons& weapons)
{
    const auto crossbow =
        std::ranges::find_if(weapons.weapons, [](const WeaponDef& w) { return is_crossbow(w) && w.ammo; });
    if (crossbow == weapons.weapons.end())
        return;
    Ammo& ammo = *crossbow->ammo;
    // The room is checked again for each bolt, so when several arrive in one frame, those beyond
    // max_total are dropped. With 1 loaded, 7 spare and a maximum of 9, the first fits and the
    // second does not.
    if (std::uint64_t{ammo.mag} + ammo.spare < ammo.max_total)
        ++ammo.spare;
}

// ---- the system

namespace {

FrameInput frame_input(WeaponControls& controls, ControllerMemory& memory)
{
    FrameInput input;
    input.dt = controls.time->delta_seconds();
    input.now = controls.time->elapsed_seconds();
    if (controls.script)
        input.actions = havenrun::actions_at(**controls.script, controls.frame->value);
    input.keys = controls.keyboard ? &**controls.keyboard : nullptr;
    const auto window = controls.windows.single();
    const bool grabbed = window && *window && (**window).grab != render::gpu::CursorGrab::None;
    const render::gpu::MouseButtons* buttons = controls.buttons ? &**controls.buttons : nullptr;
    // The weapon sees the mouse only while the cursor is grabbed, but swallowed_buttons gets the
    // ungated buttons and must run on every living frame to notice when the grab begins and when
    // buttons are released.
    input.mouse = grabbed ? buttons : nullptr;
    input.swallowed = swallowed_buttons(memory, buttons, grabbed);
    input.wheel = controls.wheel ? (*controls.wheel)->steps : 0.0f;
    input.hold_aim = controls.aim && (*controls.aim)->aim_mode == aim::AimMode::Hold;
    input.menu_open = controls.menus && !(*controls.menus)->pages.empty();
    input.buy_menu_open = controls.buy_menu && (*controls.buy_menu)->open;
    return input;
}

// The context holds plain pointers into the shooter's resources, so it is valid for this frame
// only. Without a single matching camera, its pose and walk state stay unset; without a health
// resource, health is taken as 100.
firing::FireContext fire_context(const FrameInput& input, ShooterView& shooter,
                                 std::optional<core::ResMut<WeaponEffects>>& effects)
{
    firing::FireContext context;
    context.dt = input.dt;
    context.now = input.now;
    if (const auto camera = shooter.cameras.single()) {
        const auto& [transform, walker] = *camera;
        context.camera = firing::CameraPose{transform.translation, transform.rotation};
        if (walker)
            context.walk = firing::WalkState{walker->velocity, walker->on_ground, walker->center};
    }
    context.teammates = shooter.teammates ? &**shooter.teammates : nullptr;
    context.weld_view = shooter.weld_view ? &**shooter.weld_view : nullptr;
    context.health = shooter.health ? (*shooter.health)->health : 100.0f;
    context.effects = effects ? &**effects : nullptr;
    return context;
}

// Most of the messages are moved out, so the output is spent after this call and must not be sent
// again.
void send(firing::FireOutput& out, FireEffects& effects)
{
    for (game::combat::ShotFired& shot : out.shots)
        effects.shots.write(std::move(shot));
    for (game::combat::MeleeSwing& swing : out.swings)
        effects.swings.write(std::move(swing));
    for (projectile::SpawnPlayerProjectile& spawn : out.projectiles)
        effects.projectiles.write(std::move(spawn));
    for (const projectile::BeamZap& beam : out.beams)
        effects.beams.write(beam);
    for (const player::walk::PlayerAddVelocity& kick : out.kicks)
        effects.kicks.write(kick);
    for (game::combat::GiveHealth& heal : out.heals)
        effects.heals.write(std::move(heal));
    for (game::combat::HealTeammate& heal : out.teammate_heals)
        effects.teammate_heals.write(std::move(heal));
    for (const world::door::WeldHit& weld : out.welds)
        effects.welds.write(weld);
}

} // namespace

void weapon_input(WeaponControls controls, ShooterView shooter, WeaponState weapons,
                  core::MessageReader<projectile::BoltPickedUp> bolts, FireEffects effects,
                  core::Local<ControllerMemory> memory)
{
    // Pickups are read before the early returns, so bolts reported while the player is dead or the
    // match is over are consumed there and not credited later.
    const std::size_t picked_bolts = bolts.read().size();
    const auto& match_over = shooter.match_over;
    // The index check also covers an empty weapon list. The direct indexing of the current weapon
    // in the helpers relies on it.
    if ((match_over && (*match_over)->over) || !weapons.weapons ||
        (*weapons.weapons)->current >= (*weapons.weapons)->weapons.size())
        return;
    Weapons& state = **weapons.weapons;
    const auto& health = shooter.health;
    // Without a health resource the player counts as alive. A dead frame leaves the controller
    // memory untouched, so a cursor captured meanwhile is first noticed in the next living frame.
    if (health && ((*health)->dead || (*health)->health <= 0.0f)) {
        dead_frame(state, *weapons.bar, controls.time->elapsed_seconds());
        return;
    }

    const FrameInput input = frame_input(controls, *memory);
    const firing::FireContext context = fire_context(input, shooter, weapons.effects);
    const std::optional<std::uint32_t> life = health ? std::optional((*health)->deaths) : std::nullopt;

    firing::FireOutput out;
    living_frame(state, *weapons.bar, *weapons.recoil, input, *memory, life, context, out);
    send(out, effects);
    // Publishing follows the whole frame, so the HUD and the walk see its final state. The bolts
    // are added afterwards and show up in the values published next frame.
    publish(state, weapons.ammo, weapons.bolt_room, weapons.effects);
    for (std::size_t i = 0; i < picked_bolts; ++i)
        add_picked_bolt(state);
}

} // namespace weapons::weapon::input

// The syringe, the quick heal, the welder, the grenade toss, the pipe bomb and
// the boomstick refill: the controller's steps for the weapons that are not guns.
#include "weapons/weapon/tools.hpp"

#include "weapons/weapon/input.hpp"
#include "weapons/weapon/inventory.hpp"
#include "weapons/weapon/perk.hpp"

#include "game/perks.hpp"
#include "base/event_log.hpp"
#include "pkg_assets/text_format.hpp"
#include "world/map.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

namespace weapons::weapon::input {

namespace {

using havenrun::field_value;
using havenrun::write_event;
namespace text = pkg_assets::text;

// Healing is refused from this health up, and the value also goes out with the syringe's self
// heal.
constexpr float FULL_HEALTH = 100.0f;
// The charge the quick heal key asks for. It is a gate of its own: the healer's self_cost is
// tested separately before the injection starts.
constexpr std::uint32_t QUICK_HEAL_CHARGE = 475;
// With the syringe in hand and health below full, a charge under this gives up, while one from
// here up tries again.
constexpr std::uint32_t QUICK_HEAL_KEEP_TRYING = 375;
constexpr float MESSAGE_GAP = 0.5f; // seconds between two repeats of a refusal text

// The at call throws if current is not a valid index, so the steps that begin with this need a
// weapon in hand.
WeaponDef& current_weapon(Weapons& weapons)
{
    return weapons.weapons.at(weapons.current);
}

bool is_idle(const Weapons& weapons)
{
    return std::holds_alternative<ActionIdle>(weapons.action);
}

// Subtraction that stops at zero: take(100, 250) is 0, where the plain unsigned form would wrap
// round to a huge charge.
std::uint32_t take(std::uint32_t from, std::uint32_t amount)
{
    return amount >= from ? 0 : from - amount;
}

// ---- the syringe

std::optional<std::size_t> find_syringe(const Weapons& weapons)
{
    for (std::size_t i = 0; i < weapons.weapons.size(); ++i) {
        // Used-up weapons keep their place in the vector, so each search has to skip them by the
        // removed flag.
        const WeaponDef& weapon = weapons.weapons[i];
        if (!weapon.removed && weapon.healer && weapon.healer->kind == HealerKind::Syringe)
            return i;
    }
    return std::nullopt;
}

// The teammate aimed at this frame: none without a camera or teammates.
std::optional<std::size_t> aimed_teammate(const firing::FireContext& context)
{
    if (!context.camera || !context.teammates)
        return std::nullopt;
    // The reach is measured from the player's position, not from the eye. Without a walk state
    // that point is taken as 0.88 below the camera.
    const glm::vec3 player = context.walk ? context.walk->position
                                          : context.camera->position - glm::vec3(0.0f, 0.88f, 0.0f);
    return heal_target(context.teammates->players, player, context.camera->forward());
}

// Starts the animation and the timer now and leaves the heal to land_injection, alt_inject_delay
// later. The press matters only to the refusal, so a call without a fresh one can still start a
// heal.
void heal_self(Weapons& weapons, const HealerSettings& healer, firing::Trigger trigger,
               const firing::FireContext& context)
{
    if (weapons.fire_held[0])
        return;
    if (context.health >= FULL_HEALTH || healer.charge < healer.self_cost) {
        // Logged on the press alone, or a held trigger would repeat the line on each call.
        if (trigger.pressed)
            write_event("syringe_refused", fmt::format("health={:.0f} charge={}", context.health, healer.charge));
        return;
    }
    const float rate = current_weapon(weapons).fire_modes[1].fire_rate;
    // While either fire timer is above zero, syringe_fire turns both modes away.
    weapons.fire_timers[1] = rate;
    weapons.fire_held[1] = true;
    // Holds the weapon's index, since another weapon may be in hand when the needle lands. Mode 1
    // with no target marks a self heal.
    weapons.pending_injection = PendingInjection{weapons.current, healer.alt_inject_delay, 1, std::nullopt};
    fire_weapon_mode(weapons, 1, false);
    write_event("syringe_self_heal", fmt::format("health={:.0f} charge={} inject_delay={} fire_rate={}", context.health,
                                                 healer.charge, text::plain(healer.alt_inject_delay),
                                                 text::plain(rate)));
}

// Unlike the self heal this needs a fresh press. The teammate is kept by peer, not by index,
// because the list may have changed by the time the injection lands.
void heal_other(Weapons& weapons, const HealerSettings& healer, firing::Trigger trigger,
                const firing::FireContext& context)
{
    if (!trigger.pressed || weapons.fire_held[1])
        return;
    const std::optional<std::size_t> target = aimed_teammate(context);
    // An index comes back only when context.teammates is set, so the pointer may be followed here.
    const game::combat::Teammate* mate = target ? &context.teammates->players[*target] : nullptr;
    if (mate && healer.charge >= healer.heal_other_cost) {
        const float rate = current_weapon(weapons).fire_modes[0].fire_rate;
        weapons.fire_timers[0] = rate;
        weapons.fire_held[0] = true;
        weapons.pending_injection = PendingInjection{weapons.current, healer.inject_delay, 0, mate->peer};
        fire_weapon_mode(weapons, 0, false);
        write_event("syringe_heal_other",
                    fmt::format("peer={} name={} charge={} inject_delay={} fire_rate={}", mate->peer,
                                text::quoted(mate->name), healer.charge, text::plain(healer.inject_delay),
                                text::plain(rate)));
        return;
    }
    // A teammate in reach but too little charge also ends here; the healee in the event tells that
    // case from no target at all. After a message at 10.0 seconds, a press at 10.5 is still
    // dropped and one at 10.75 gets through.
    if (context.now - weapons.last_no_target_message <= MESSAGE_GAP)
        return;
    weapons.last_no_target_message = context.now;
    const std::optional<std::string> healee = mate ? std::optional(std::to_string(mate->peer)) : std::nullopt;
    write_event("syringe_no_target", fmt::format("message={} charge={} healee={}",
                                                 text::quoted("You must be near another player to heal them!"),
                                                 healer.charge, text::optional(healee)));
}

// Lets quick_heal tell its own switch to the syringe, still under way, from a switch to some other
// weapon.
bool putting_down_towards(const Weapons& weapons, std::size_t target)
{
    const auto* put_down = std::get_if<ActionPutDown>(&weapons.action);
    return put_down && put_down->next == target;
}

// The key's own part of the quick heal.
void quick_heal_key(Weapons& weapons, std::optional<std::size_t> syringe, float health, QuickHealTurn& turn)
{
    if (health >= FULL_HEALTH) {
        write_event("quick_heal_refused", "reason=full_health");
        return;
    }
    if (!syringe)
        return;
    const std::uint32_t charge = weapons.weapons[*syringe].healer->charge;
    if (charge < QUICK_HEAL_CHARGE) {
        write_event("quick_heal_refused", fmt::format("reason=charge charge={}", charge));
        return;
    }
    if (*syringe != weapons.current) {
        // State 1 means waiting to inject. The weapon in hand is remembered for the way back, and
        // the zero timer lets the first ready frame act at once.
        weapons.quick_heal = QuickHeal{1, 0.0f, weapons.current};
        write_event("quick_heal", fmt::format("syringe_in_hand=false back={}",
                                              field_value(current_weapon(weapons).item_name)));
        turn.switch_to = *syringe;
        return;
    }
    // The syringe is already out, so there is nothing to return to and no sequence is begun; the
    // caller gets a plain alternate fire.
    turn.alt_fire = true;
    write_event("quick_heal", "syringe_in_hand=true");
}

// The syringe in hand and ready brings the sequence on.
void quick_heal_in_hand(Weapons& weapons, const HealerSettings& healer, float health, float dt, QuickHealTurn& turn)
{
    QuickHeal& quick = weapons.quick_heal;
    // Runs only while the syringe is current and idle, because quick_heal calls this function
    // under just those conditions.
    quick.timer -= dt;
    if (quick.timer > 0.0f)
        return;
    if (quick.state == 1) {
        const bool can_inject = health < FULL_HEALTH && healer.charge >= healer.self_cost &&
                                weapons.fire_timers[0] <= 0.0f && weapons.fire_timers[1] <= 0.0f;
        if (can_inject) {
            // Moves on in the same step that asks for the alternate fire, so it is asked for once.
            // The wait before switching back is the fire time and half a second more: a fire_rate
            // of 1.5 gives 2.0 seconds.
            quick.state = 2;
            quick.timer = current_weapon(weapons).fire_modes[1].fire_rate + 0.5f;
            turn.alt_fire = true;
        } else {
            // If a fire timer blocks the injection, a charge of 400 at health 60 stays in state 1
            // and looks again 0.2 seconds later. A charge of 300, or full health, goes to state 2,
            // which leads back to the old weapon without a heal.
            quick.state = healer.charge < QUICK_HEAL_KEEP_TRYING || health >= FULL_HEALTH ? 2 : 1;
            quick.timer = 0.2f;
        }
        return;
    }
    // State 2 has waited long enough. The state is cleared before the index is checked, so the
    // sequence ends even if there is no weapon to go back to.
    quick.state = 0;
    const std::size_t back = quick.back_to;
    if (back >= weapons.weapons.size())
        return;
    // A weapon used up meanwhile is not taken out again; the syringe then stays in hand.
    if (!weapons.weapons[back].removed && back != weapons.current)
        turn.switch_to = back;
    write_event("quick_heal_done", fmt::format("back={}", field_value(weapons.weapons[back].item_name)));
}

// ---- the welder

void weld_refusal(Weapons& weapons, std::uint8_t target, float now)
{
    // The same gap as for the syringe's refusal but with its own time stamp, so one text does not
    // hold back the other.
    if (now - weapons.last_weld_message <= MESSAGE_GAP)
        return;
    weapons.last_weld_message = now;
    const std::string_view message = target == 1 ? "You cannot weld this door."
                                                 : "You must be near a weldable door to use the welder.";
    write_event("message", fmt::format("text={}", text::quoted(message)));
}

// 0 a weldable door within reach, 1 one that cannot be welded, 2 none.
std::uint8_t weld_target(const world::door::WeldView* view, float range)
{
    // The negated comparison also turns away a NaN distance. A result of 0 or 1 thus means that
    // view is set and a door is aimed at, which weld_fire relies on.
    if (!view || !view->aimed || !(view->distance <= range))
        return 2;
    return *view->aimed == world::door::WeldView::Aim::Weldable ? 0 : 1;
}

// ---- grenades and pipe bombs

void queue_pipe_bomb_sound(Weapons& weapons, const WeaponDef& weapon, const FireMode& mode)
{
    if (!mode.sounds.pipe_bomb_sound)
        return;
    QueuedSound sound;
    sound.sound = *mode.sounds.pipe_bomb_sound;
    sound.pos = audio::SoundPos::global();
    // Taken from the weapon that threw, which need not be the one in hand when the delay ends.
    sound.owner = sound_key(weapon.class_path);
    sound.volume = mode.sounds.transient_volume;
    sound.radius = mode.sounds.transient_radius;
    sound.pitch = 1.0f;
    sound.if_slot_free = false;
    sound.slot = audio::SoundSlot::Interact;
    weapons.sounds.push_back(std::move(sound));
}

// The magazine pays first: 0 and 2 become 0 and 1. With both at zero nothing changes, so neither
// count can wrap.
void take_one(Ammo& ammo)
{
    if (ammo.mag > 0)
        --ammo.mag;
    else if (ammo.spare > 0)
        --ammo.spare;
}

// A used-up weapon leaves; the one in hand gives way to the weapon before it.
void use_up(Weapons& weapons, std::size_t index, const firing::FireContext& context)
{
    WeaponDef& weapon = weapons.weapons[index];
    // Marked, not erased: current, quick_heal.back_to and the pending shots hold indices into this
    // vector, and erasing would shift them. It is set first so that the weight and the next weapon
    // are worked out from the updated list.
    weapon.removed = true;
    write_event("weapon_gone", fmt::format("weapon={}", field_value(weapon.item_name)));
    // A lighter load walks faster, as after any other change to what is carried.
    if (context.effects)
        context.effects->weight_speed =
            inventory::weight_speed(inventory::carried_weight(weapons),
                                    inventory::max_carry_weight(weapons.perk, weapons.perk_level));
    // Any other action, such as a put-down or a grenade toss already under way, is not replaced by
    // a switch here.
    const bool settled = std::holds_alternative<ActionSelect>(weapons.action) || is_idle(weapons) ||
                         std::holds_alternative<ActionReload>(weapons.action);
    if (index != weapons.current || !settled)
        return;
    const std::optional<std::size_t> before = inventory::cycle_weapon(inventory::sort_keys(weapons), index);
    if (!before)
        return;
    // Held triggers of the used-up weapon must not carry over to the next one.
    weapons.fire_held = {false, false};
    start_weapon_action(weapons, ActionPutDown{*before});
}

} // namespace

// ---- the syringe and the quick heal

float heal_potency(std::uint8_t perk, std::uint8_t level)
{
    // Other perks heal at the base amount. For the medic, level 0 gives 1.1, levels 1 and 2 give
    // 1.25, levels 3 to 5 give 1.5 and higher ones 1.75.
    if (perk != perk::MEDIC)
        return 1.0f;
    if (level == 0)
        return 1.1f;
    if (level <= 2)
        return 1.25f;
    return level <= 5 ? 1.5f : 1.75f;
}

// Picks the hurt teammate nearest to the line of sight, not the nearest in distance. The view must
// have unit length for the dot product to be a cosine; the starting 0.7 limits the angle to about
// 45 degrees.
std::optional<std::size_t> heal_target(const std::vector<game::combat::Teammate>& teammates, glm::vec3 player,
                                       glm::vec3 view)
{
    std::optional<std::size_t> best;
    float best_cosine = 0.7f;
    for (std::size_t i = 0; i < teammates.size(); ++i) {
        const game::combat::Teammate& mate = teammates[i];
        // Skips the dead and those at full health; written as negations, the tests skip a NaN
        // health as well.
        if (!mate.valid || !(mate.health > 0.0f) || !(mate.health < FULL_HEALTH))
            continue;
        const glm::vec3 to = mate.position - player;
        const float distance = glm::length(to);
        // Works in map units and takes 20 off before comparing, so the limit between the two
        // points is 100: a distance of 95 leaves 75 and passes, 110 leaves 90 and fails.
        if (!(distance / world::map::unit_scale - 20.0f <= 80.0f))
            continue;
        const float cosine = glm::dot(view, to / distance);
        // The bar rises with each find, and of two equal angles the earlier teammate stays.
        if (cosine > best_cosine) {
            best = i;
            best_cosine = cosine;
        }
    }
    return best;
}

void syringe_fire(Weapons& weapons, std::uint8_t mode, firing::Trigger trigger, const firing::FireContext& context)
{
    const WeaponDef& weapon = current_weapon(weapons);
    if (!weapon.healer || !is_idle(weapons) || weapons.fire_timers[0] > 0.0f || weapons.fire_timers[1] > 0.0f)
        return;
    const HealerSettings healer = *weapon.healer;
    if (mode == 1)
        heal_self(weapons, healer, trigger, context);
    else
        heal_other(weapons, healer, trigger, context);
}

void land_injection(Weapons& weapons, const firing::FireContext& context, firing::FireOutput& out)
{
    if (!weapons.pending_injection)
        return;
    weapons.pending_injection->delay -= context.dt;
    if (weapons.pending_injection->delay > 0.0f)
        return;
    // The slot is emptied before the checks below, so an injection lands at most once and is
    // dropped if its weapon is no longer valid.
    const PendingInjection injection = *std::exchange(weapons.pending_injection, std::nullopt);
    if (injection.weapon >= weapons.weapons.size() || !weapons.weapons[injection.weapon].healer)
        return;
    HealerSettings& healer = *weapons.weapons[injection.weapon].healer;
    // A missing list counts as alone, just like an empty one, and selects solo_heal.
    const bool alone = !context.teammates || context.teammates->players.empty();
    const float base = alone ? healer.solo_heal : healer.heal;
    const float potency = heal_potency(weapons.perk, weapons.perk_level);
    // The fraction is cut off, not rounded: a base of 50 at a potency of 1.25 is 62.5 and heals
    // 62.
    const float amount = std::trunc(base * potency);
    if (injection.mode == 1) {
        if (healer.charge >= healer.self_cost)
            healer.charge -= healer.self_cost;
        out.heals.push_back({"syringe", amount, FULL_HEALTH});
        write_event("syringe_inject", fmt::format("heal={} base_heal={} heal_potency={} charge_left={} "
                                                  "charge_per_tick={}",
                                                  text::plain(amount), text::plain(base), text::plain(potency),
                                                  healer.charge, charge_per_tick(weapons.perk, weapons.perk_level)));
        return;
    }
    if (!context.teammates || !injection.target)
        return;
    const auto& players = context.teammates->players;
    // Looks the teammate up again by peer. One who has left or died since the press is not found,
    // and the return below comes before any charge is taken.
    const auto mate = std::ranges::find_if(players, [&](const game::combat::Teammate& t) {
        return t.valid && t.peer == *injection.target && t.health > 0.0f;
    });
    if (mate == players.end())
        return;
    // The charge was tested at the press, not now, so the subtraction stops at zero.
    healer.charge = take(healer.charge, healer.heal_other_cost);
    out.teammate_heals.push_back({"syringe", mate->peer, amount});
    write_event("syringe_inject_other", fmt::format("peer={} heal={} base_heal={} heal_potency={} charge_left={}",
                                                    mate->peer, text::plain(amount), text::plain(base),
                                                    text::plain(potency), healer.charge));
}

// Handles the key first, then moves a running sequence on. It switches and fires nothing itself:
// both requests go back to the caller in the turn.
QuickHealTurn quick_heal(Weapons& weapons, bool key, bool switch_requested, const firing::FireContext& context)
{
    QuickHealTurn turn;
    const std::optional<std::size_t> syringe = find_syringe(weapons);
    if (key)
        quick_heal_key(weapons, syringe, context.health, turn);
    if (weapons.quick_heal.state == 0)
        return turn;
    // The sequence lives while the syringe is in hand or on its way there. On the frame of the key
    // press neither is true yet, so turn.switch_to must count too. Otherwise the sequence is
    // dropped and no switch back follows.
    const bool goes_on = syringe && (switch_requested || turn.switch_to || *syringe == weapons.current ||
                                     putting_down_towards(weapons, *syringe));
    if (!goes_on) {
        weapons.quick_heal.state = 0;
        return turn;
    }
    if (*syringe == weapons.current && is_idle(weapons))
        quick_heal_in_hand(weapons, *weapons.weapons[*syringe].healer, context.health, context.dt, turn);
    return turn;
}

// ---- the welder

float weld_speed(std::uint8_t perk, std::uint8_t level)
{
    // Levels 0 to 3 rise by a quarter each, from 1.0 to 1.75; from level 4 on the speed is 2.5.
    if (perk != perk::SUPPORT)
        return 1.0f;
    return level < 4 ? 1.0f + 0.25f * static_cast<float>(level) : 2.5f;
}

// Mode 0 welds and mode 1 unwelds. The shot is paid for and animated here, and the effect on the
// door is queued for land_delayed_welds.
void weld_fire(Weapons& weapons, std::uint8_t m, const firing::FireContext& context)
{
    WeaponDef& weapon = current_weapon(weapons);
    if (!weapon.welder || !is_idle(weapons) || !firing::other_mode_leaves_free(weapons, m) ||
        weapons.fire_timers[m] > 0.0f)
        return;
    const FireMode mode = weapon.fire_modes[m];
    const world::door::WeldView* view = context.weld_view;
    const std::uint8_t target = weld_target(view, mode.combat.range);
    // The target is tested first because 2 includes a missing view, which must not be read. A door
    // that cannot be welded may still be unwelded if it has some weld left.
    if (m == 1 && (target == 2 || !(view->weld > 0.0f)))
        return;
    // Past this point view is set for both modes.
    if (m == 0 && target != 0) {
        weld_refusal(weapons, target, context.now);
        return;
    }
    WelderSettings& welder = *weapon.welder;
    const std::uint32_t cost = m == 0 ? welder.fire_cost : welder.alt_fire_cost;
    // Too little fuel ends the call without a message, and the test keeps the unsigned subtraction
    // below from wrapping.
    if (welder.fuel < cost)
        return;
    // The first shot of a press starts its count and timer from zero; later shots of the same
    // press keep both.
    if (!weapons.fire_held[m]) {
        weapons.fire_held[m] = true;
        weapons.shots_in_press[m] = 0;
        weapons.fire_timers[m] = 0.0f;
    }
    welder.fuel -= cost;
    // Adds to what the timer holds, so an overshoot shortens the next wait: -0.25 with a fire_rate
    // of 1 leaves 0.75.
    weapons.fire_timers[m] = std::max(0.0f, weapons.fire_timers[m] + mode.fire_rate);
    fire_weapon_mode(weapons, m, false);
    ++weapons.shots_in_press[m];
    ++weapons.shot_counter;
    weapons.fired_modes.push_back(m == 1);
    const float speed = weld_speed(weapons.perk, weapons.perk_level);
    // Cut to a whole number: a base of 10 at speed 1.25 is 12.5 and counts as 12.
    const float damage = std::trunc(speed * mode.combat.damage_min);
    // The door is not stored, only reach and damage; what is hit depends on the aim when the delay
    // ends.
    weapons.delayed_welds.push_back({mode.combat.damage_delay, damage, mode.combat.range, m == 1});
    // A door with no maximum reports 0 percent instead of dividing by zero.
    const float percent = view->max_weld > 0.0f ? view->weld / view->max_weld * 100.0f : 0.0f;
    write_event("weld_fire", fmt::format("mode={} door={} distance={:.0f} screen_percent={:.0f} fuel={} damage={} "
                                         "weld_speed={} base_damage={} delay={}",
                                         m == 1 ? "unweld" : "weld", view->door, view->distance, percent,
                                         welder.fuel, text::plain(damage), text::plain(speed),
                                         text::plain(mode.combat.damage_min), text::plain(mode.combat.damage_delay)));
}

// Counts each queued weld down and sends the due ones out from the camera's present position and
// direction. Those still waiting keep their order for the next call.
void land_delayed_welds(Weapons& weapons, const firing::FireContext& context, firing::FireOutput& out)
{
    std::vector<DelayedWeld> waiting;
    for (DelayedWeld& weld : weapons.delayed_welds) {
        weld.delay -= context.dt;
        if (weld.delay > 0.0f) {
            waiting.push_back(weld);
            continue;
        }
        // Without a camera a due weld is dropped, not kept for later.
        if (context.camera)
            out.welds.push_back({context.camera->position, context.camera->forward(), weld.range, weld.damage,
                                 weld.unweld});
    }
    weapons.delayed_welds = std::move(waiting);
}

// ---- grenades, pipe bombs and the boomstick

std::optional<std::size_t> grenade_weapon(const Weapons& weapons)
{
    for (std::size_t i = 0; i < weapons.weapons.size(); ++i)
        if (weapons.weapons[i].toss && !weapons.weapons[i].removed)
            return i;
    return std::nullopt;
}

// shot.thrown must be set, as it is the fallback for both perk grenades. The returned pointer
// points into shot, so shot must outlive it. The name is the class the perk asks for, even when
// the fallback is thrown: a firebug at level 3 without a flame_nade gets that name with the plain
// grenade.
PerkGrenade perk_grenade(const ProjectileShot& shot, std::uint8_t perk, std::uint8_t level)
{
    if (perk == perk::MEDIC)
        return {"BHMod.MedicNade", shot.medic_nade ? &*shot.medic_nade : &*shot.thrown};
    if (perk == perk::FIREBUG && level >= 3)
        return {"BHMod.FlameNade", shot.flame_nade ? &*shot.flame_nade : &*shot.thrown};
    return {"BHMod.Nade", &*shot.thrown};
}

void grenade_key(Weapons& weapons)
{
    const std::optional<std::size_t> grenade = grenade_weapon(weapons);
    const WeaponDef* frag = grenade ? &weapons.weapons[*grenade] : nullptr;
    // Widened before the sum, so two large counts cannot wrap to zero. A grenade weapon without an
    // ammo record counts as having none.
    const std::uint64_t count = frag && frag->ammo ? std::uint64_t{frag->ammo->mag} + frag->ammo->spare : 0;
    // Comes before the idle test so that the test sees the action as this call leaves it, and it
    // runs even when the toss is then refused.
    interrupt_reload(weapons, "grenade");
    // Up to a tenth of a second left on the timer of mode 0 does not block the toss.
    const bool free = is_idle(weapons) && weapons.fire_timers[0] <= 0.1f && !weapons.fire_held[0] &&
                      !weapons.fire_held[1];
    if (!frag || count == 0 || !free) {
        write_event("grenade_throw_refused", fmt::format("frags={} action={} cooldown={:.2f}", count,
                                                         action_text(weapons.action), weapons.fire_timers[0]));
        return;
    }
    // Taken before the toss starts, so the event names the weapon that was in hand at the key
    // press.
    const std::string from = current_weapon(weapons).item_name;
    start_grenade_toss(weapons);
    write_event("grenade_throw_start",
                fmt::format("weapon={} frags={} frag_index={}", field_value(from), count, *grenade));
}

void spawn_grenade(Weapons& weapons, const firing::FireContext& context, firing::FireOutput& out)
{
    const auto* toss = std::get_if<ActionGrenade>(&weapons.action);
    // If no grenade weapon is left by now, the weapon the toss returns to stands in, and without a
    // toss the one in hand. The checks below end the call if that has nothing to throw.
    const std::size_t g = grenade_weapon(weapons).value_or(toss ? toss->back_to : weapons.current);
    if (g >= weapons.weapons.size())
        return;
    const WeaponDef& weapon = weapons.weapons[g];
    // choice.thrown points into this copy, so it must live until the projectile has been filled.
    const FireMode mode = weapon.fire_modes[0];
    if (!mode.shot || !mode.shot->thrown || !context.camera)
        return;
    const PerkGrenade choice = perk_grenade(*mode.shot, weapons.perk, weapons.perk_level);
    write_event("perk_effect", fmt::format("perk={} effect=nade_type wanted={} thrown={} damage={} radius={} fire={}",
                                           game::perks::perk_label({weapons.perk, weapons.perk_level}), choice.wanted,
                                           field_value(choice.thrown->class_path), text::plain(choice.thrown->damage),
                                           text::plain(choice.thrown->damage_radius),
                                           optional_burn_text(choice.thrown->burn)));
    const firing::CameraPose& camera = *context.camera;
    const std::array<float, 3>& offset = mode.shot->spawn_offset;
    const glm::vec3 forward = camera.forward();
    projectile::SpawnPlayerProjectile spawn;
    spawn.thrown = *choice.thrown;
    spawn.weapon = weapon.item_name;
    // The offset is turned with the camera, so the grenade leaves from the same place in view
    // wherever the player looks.
    spawn.start = world::map::served_point(
        camera.position + camera.rotation * world::map::engine_point({offset[0], offset[1], offset[2]}));
    spawn.eye = world::map::served_point(camera.position);
    spawn.direction = firing::served_direction(forward);
    // Only the part of the player's velocity along the view counts: running forward adds speed,
    // moving back takes some away and a pure sidestep adds nothing.
    spawn.extra_speed = context.walk ? glm::dot(context.walk->velocity, forward) / world::map::unit_scale : 0.0f;
    out.projectiles.push_back(std::move(spawn));
}

void land_pipe_bomb(Weapons& weapons, const firing::FireContext& context, firing::FireOutput& out)
{
    if (!weapons.pending_projectile)
        return;
    weapons.pending_projectile->delay -= context.dt;
    if (weapons.pending_projectile->delay > 0.0f)
        return;
    // Emptied before the checks, so one press gives at most one bomb.
    const PendingProjectile pending = *std::exchange(weapons.pending_projectile, std::nullopt);
    if (pending.weapon >= weapons.weapons.size() || pending.mode > 1)
        return;
    WeaponDef& weapon = weapons.weapons[pending.weapon];
    const FireMode mode = weapon.fire_modes[pending.mode];
    queue_pipe_bomb_sound(weapons, weapon, mode);
    // Paid for before the spawn, and also when there is no camera to throw from.
    if (weapon.ammo)
        take_one(*weapon.ammo);
    if (context.camera && mode.shot) {
        const firing::Rotator turn = firing::draw_rotator(weapons, mode.shot->spread);
        out.projectiles.push_back(firing::shot_projectile(weapons, *mode.shot, weapon.item_name, *context.camera, turn));
    }
    // A weapon without an ammo record is used up by its first throw. The sum is made in 64 bits so
    // that it cannot wrap to zero.
    if (!weapon.ammo || weapon.ammo->mag + std::uint64_t{weapon.ammo->spare} == 0)
        use_up(weapons, pending.weapon, context);
}

void boomstick_refill(Weapons& weapons, float dt)
{
    WeaponDef& weapon = current_weapon(weapons);
    // Looks at the weapon in hand only. With one that has no boomstick_reload the timer stands
    // still.
    if (!weapons.boomstick_timer || !weapon.boomstick_reload)
        return;
    *weapons.boomstick_timer -= dt;
    if (*weapons.boomstick_timer > 0.0f)
        return;
    // Cleared before the ammo is looked at, so each timer leads to one refill at most.
    weapons.boomstick_timer.reset();
    if (!weapon.ammo)
        return;
    Ammo& ammo = *weapon.ammo;
    // With capacity 2, an empty magazine and 1 spare, 1 is added. A magazine at or above its
    // capacity takes 0, where the bare subtraction could wrap and move all the spare rounds.
    const std::uint32_t added = std::min(ammo.spare, ammo.capacity > ammo.mag ? ammo.capacity - ammo.mag : 0u);
    ammo.mag += added;
    ammo.spare -= added;
    write_event("boomstick_loaded", fmt::format("mag={} spare={}", ammo.mag, ammo.spare));
}

} // namespace weapons::weapon::input

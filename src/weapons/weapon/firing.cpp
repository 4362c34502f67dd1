/*
 * Turns the trigger state of one fire mode into shots, pellets, beams, kicks and melee swings.
 * fire_mode routes the trigger: special tools and the beam take their own paths, and the rest
 * reaches regular_fire, which starts or continues a sequence and may end in one_shot. There
 * ammunition is taken, the timer set and the shot handed to the code for its kind. Results for the
 * world are gathered in FireOutput, while timers, held flags and spread stay in Weapons between
 * frames. Melee swings first wait in a queue that land_delayed_swings must be called to work off.
 */
#include "weapons/weapon/firing.hpp"

#include "weapons/weapon/input.hpp"
#include "weapons/weapon/sounds.hpp"
#include "weapons/weapon/tools.hpp"
#include "weapons/weapon/torch.hpp"

#include "game/perks.hpp"
#include "base/event_log.hpp"
#include "pkg_assets/numeric.hpp"
#include "pkg_assets/properties.hpp"
#include "pkg_assets/text_format.hpp"
#include "world/map.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <string_view>

namespace weapons::firing {

namespace {

using havenrun::field_value;
using havenrun::write_event;
using weapon::FireKind;
using weapon::FireMode;
using weapon::Weapons;
using weapon::WeaponDef;
using weapon::input::current_weapon_has_anim;
using weapon::input::play_weapon_anim;
namespace text = pkg_assets::text;

constexpr std::uint8_t FIREBUG = 5;
// Stands in a shot's damage_class for "no burn source", so no BurnSource may take the value 255.
constexpr std::uint8_t NO_BURN = 255;

// The checked access throws if the index is out of range. fire_mode tests the index first, so the
// helpers below it can rely on a valid weapon.
WeaponDef& current(Weapons& weapons)
{
    return weapons.weapons.at(weapons.current);
}

bool is_idle(const Weapons& weapons)
{
    return std::holds_alternative<weapon::ActionIdle>(weapons.action);
}

bool is_reloading(const Weapons& weapons)
{
    return std::holds_alternative<weapon::ActionReload>(weapons.action);
}

std::uint32_t magazine(const WeaponDef& weapon)
{
    return weapon.ammo ? weapon.ammo->mag : 0;
}

// Added in 64 bits so that a large magazine plus a large spare count can't wrap round.
std::uint64_t ammo_held(const WeaponDef& weapon)
{
    return weapon.ammo ? std::uint64_t{weapon.ammo->mag} + weapon.ammo->spare : 0;
}

// Subtracts but stops at zero: take(10, 4) is 6 and take(3, 5) is 0. The cast loses nothing
// because amount is smaller than a 32-bit number by then.
std::uint32_t take(std::uint32_t from, std::uint64_t amount)
{
    return amount >= from ? 0 : from - static_cast<std::uint32_t>(amount);
}

bool on_ground(const FireContext& context)
{
    return context.walk && context.walk->on_ground;
}

// Divides by the unit scale to get game units per second, and counts a missing walk state as
// standing still.
float speed_gu(const FireContext& context)
{
    return context.walk ? glm::length(context.walk->velocity) / world::map::unit_scale : 0.0f;
}

glm::vec3 served(glm::vec3 engine_point)
{
    return world::map::served_point(engine_point);
}

// ---- the pool and whether the mode can fire

struct Pool {
    std::uint32_t per_shot = 0;
    bool own = false; // mode 1's own pool: alternate ammunition or the medic gun's charge
};

// A mode with a projectile costs at least 1 even if its class says 0. Without one, mode 0 costs 1
// and mode 1 costs nothing, so an alternate melee attack passes the ammunition checks with an
// empty magazine.
Pool pool_of(const WeaponDef& weapon, std::uint8_t m)
{
    const FireMode& mode = weapon.fire_modes[m];
    Pool pool;
    pool.per_shot = mode.shot ? std::max(mode.shot->ammo_per_fire, 1u) : (m == 0 ? 1u : 0u);
    const bool medic_gun = weapon.healer && weapon.healer->kind == weapon::HealerKind::MedicGun;
    pool.own = m == 1 && (medic_gun || weapon.alt_ammo);
    return pool;
}

// Tests ammunition, reload state and aiming, but not timers or the other mode; callers check
// those.
bool can_fire(const Weapons& weapons, const WeaponDef& weapon, std::uint8_t m, const Pool& pool)
{
    const FireMode& mode = weapon.fire_modes[m];
    // A LAW fires only when aimed and fully zoomed in, not while the zoom is still moving.
    if (mode.law && !(weapons.aiming && weapons.zoom >= 1.0f))
        return false;
    if (pool.own) {
        // Alternate ammunition ignores a running reload, whereas the medic gun's charge doesn't.
        // The healer can be read without a test below because an own pool without alternate
        // ammunition means a medic gun.
        if (weapon.alt_ammo)
            return weapon.alt_ammo->count >= pool.per_shot;
        return weapon.healer->charge >= pool.per_shot && !is_reloading(weapons);
    }
    // Counts magazine and spare together and ignores reloading, so a launcher with 0 loaded and 3
    // spare can still fire.
    if (mode.single_shot_launcher)
        return !weapon.ammo || ammo_held(weapon) >= pool.per_shot;
    // A rifle or shotgun may break its reload with at least 2 rounds loaded; with 1 round the
    // reload has to go on. Weapons without ammunition data can't fire while reloading.
    const bool reload_allows =
        !is_reloading(weapons) || (weapon.ammo && weapon.ammo->mag >= 2 && mode.rifle_or_shotgun);
    return reload_allows && (!weapon.ammo || weapon.ammo->mag >= pool.per_shot);
}

// The other mode leaves this one free to start.
bool other_mode_free(const Weapons& weapons, const WeaponDef& weapon, std::uint8_t m)
{
    // One exclusive mode is enough to bring in the strict rule, under which the other mode must be
    // neither held nor still waiting on its timer.
    const std::uint8_t other = m == 0 ? 1 : 0;
    if (!weapon.fire_modes[m].mode_exclusive && !weapon.fire_modes[other].mode_exclusive)
        return true;
    return !weapons.fire_held[other] && weapons.fire_timers[other] <= 0.0f;
}

// A sound with the controller's defaults: at the listener, volume 2, radius 300.
void queue_plain_sound(Weapons& weapons, const std::string& sound)
{
    weapon::QueuedSound queued;
    queued.sound = sound;
    queued.pos = audio::SoundPos::global();
    queued.volume = 2.0f;
    queued.radius = 300.0f;
    weapons.sounds.push_back(std::move(queued));
}

std::string perk_text(const Weapons& weapons)
{
    return game::perks::perk_label(game::perks::Veterancy{weapons.perk, weapons.perk_level});
}

float perk_factor(const Weapons& weapons, const WeaponDef& weapon, const FireMode& mode)
{
    return mode.perk_recoil_spread ? recoil_spread_factor(weapons.perk, weapons.perk_level, weapon.class_chain) : 1.0f;
}

// Gives no point when the hand has no muzzle entry or the entry is marked absent; the shot is then
// made without a tracer start.
std::optional<glm::vec3> muzzle_of(const Weapons& weapons, std::uint64_t hand)
{
    if (hand < weapons.muzzles.size() && weapons.muzzles[hand].present)
        return served(weapons.muzzles[hand].position);
    return std::nullopt;
}

// Only the primary fire of a dual weapon can give hand 1. Aimed and unaimed fire keep separate
// flags, so switching between them picks up each one's own turn.
std::uint64_t hand_of(const Weapons& weapons, const WeaponDef& weapon, std::uint8_t m)
{
    return m == 0 && weapon.is_dualies && weapons.dual_hand[weapons.aiming ? 1 : 0] ? 1 : 0;
}

// ---- recoil and movement effects shared by the kinds

RecoilKick add_shot_recoil(Weapons& weapons, Recoil& recoil, const FireMode& mode, const FireContext& context,
                           float k)
{
    const RecoilKick kick = shot_kick(weapons, mode, speed_gu(context), context.health, k);
    add_recoil(recoil, kick, context.now, recoil_window(mode));
    return kick;
}

// Writes nothing in the air or for modes that don't affect movement. Slow weapons get 0.1 and fast
// ones 0.5: a rate of 0.9 seconds gives 0.1, and one of exactly 0.25 gives 0.5.
void slow_for_shot(const FireMode& mode, const FireContext& context)
{
    if (mode.affects_movement && on_ground(context) && context.effects)
        context.effects->firing_slow = mode.fire_rate > 0.25f ? 0.1f : 0.5f;
}

// ---- the kinds

void melee_shot(Weapons& weapons, const FireMode& mode, std::uint8_t m, const FireContext& context)
{
    const WeaponDef& weapon = current(weapons);
    game::combat::MeleeSwing swing;
    // A copy, because the chainsaw changes the delay and angle for this swing and must not alter
    // the mode.
    weapon::CombatStats stats = mode.combat;
    float damage = stats.damage_max;
    if (mode.chainsaw) {
        stats.damage_delay = 0.0f;
        stats.min_dot = 0.0f;
        const float u = weapon::draw_fraction(weapons);
        const std::uint32_t extra_max = mode.max_additional_damage;
        // Draws a whole extra from 0 up to one less than the maximum. With damage_min 20 and a
        // maximum extra of 10, a draw of 0.57 gives 25, and the cap keeps a draw of 1.0 at 29. A
        // maximum of 0 gives no extra and avoids 0 - 1 wrapping.
        const auto drawn = pkg_assets::saturating_cast<std::uint32_t>(std::floor(u * static_cast<float>(extra_max)));
        damage = stats.damage_min + static_cast<float>(std::min(drawn, extra_max > 0 ? extra_max - 1 : 0u));
    }
    if (weapon.chop_slow_rate < 1.0f && on_ground(context) && context.effects)
        context.effects->firing_slow = weapon.chop_slow_rate;
    write_event("melee_swing", fmt::format("weapon={} mode={} class={} damage={} range={} delay={} min_dot={} "
                                           "chop_slow={}",
                                           field_value(weapon.item_name), m, field_value(mode.class_path),
                                           text::plain(damage), text::plain(stats.range),
                                           text::plain(stats.damage_delay), text::plain(stats.min_dot),
                                           text::plain(weapon.chop_slow_rate)));
    swing.weapon = weapon.item_name;
    swing.hit_sounds = mode.sounds.melee_hit_sounds;
    if (stats.dam)
        swing.damage_type = game::combat::DamageType(stats.dam->names, stats.dam->flag);
    swing.damage = damage;
    swing.range = stats.range;
    swing.min_dot = stats.min_dot;
    swing.head_mult = stats.headshot_mult;
    swing.hit_volume = mode.sounds.melee_hit_volume;
    // The swing hits nothing yet. It waits here with its delay, and its origin and direction are
    // filled in when it lands. A delay of 0 lands at the next call of land_delayed_swings.
    weapons.delayed_swings.push_back({stats.damage_delay, m, weapons.current, std::move(swing)});
}

void instant_shot(Weapons& weapons, Recoil& recoil, const FireMode& mode, std::uint8_t m, std::uint64_t hand,
                  const FireContext& context, FireOutput& out)
{
    const WeaponDef& weapon = current(weapons);
    // Advances the burst state as well as reading it, so it must be called exactly once for each
    // shot.
    const float spread = grown_spread(weapons.spread_state[m], mode, context.now);
    // Aiming halves the spread and the semi-automatic bonus takes off another 15 percent, so both
    // together give 0.425.
    float factor = weapons.aiming ? 0.5f : 1.0f;
    if (mode.wait_for_release && mode.semi_auto_bonus)
        factor *= 0.85f;
    const float k = perk_factor(weapons, weapon, mode);
    const float s = k * spread * factor;
    // Without a camera a fixed forward keeps the scatter code and its random draws running. The
    // recoil and the log still follow, but no shot is added.
    const glm::vec3 forward = context.camera ? context.camera->forward() : glm::vec3(0.0f, 0.0f, -1.0f);
    const glm::vec3 direction = scattered_direction(weapons, forward, s);

    // Takes both the second damage type and the fire perk. The two then replace the damage type
    // and the burn source together, so they can't get out of step.
    const bool incendiary = mode.incendiary_dam && weapons.perk == FIREBUG;
    const weapon::DamageTypeRef dam = incendiary ? mode.incendiary_dam : mode.combat.dam;
    const std::optional<weapon::BurnSource> burn = incendiary ? weapon::BurnSource::Mac10 : mode.burn;
    if (context.camera) {
        game::combat::ShotFired shot;
        shot.tracer_start = muzzle_of(weapons, hand);
        shot.weapon = weapon.item_name;
        if (dam)
            shot.damage_type = game::combat::DamageType(dam->names, dam->flag);
        shot.origin = context.camera->position;
        shot.dir = direction;
        shot.damage = mode.combat.damage_max;
        shot.head_mult = mode.combat.headshot_mult;
        shot.penetrations = mode.pistol_hits;
        shot.damage_class = burn ? static_cast<std::uint8_t>(*burn) : NO_BURN;
        out.shots.push_back(std::move(shot));
    }
    const RecoilKick kick = add_shot_recoil(weapons, recoil, mode, context, k);
    if (k != 1.0f)
        write_event("perk_mod", fmt::format("kind=recoil_spread perk={} weapon={} mult={} spread={:.4f} "
                                            "recoil_pitch={:.0f}",
                                            perk_text(weapons), field_value(weapon.item_name), text::plain(k), s,
                                            kick.pitch));
    slow_for_shot(mode, context);
    write_event("gun_shot", fmt::format("weapon={} hand={} anim={} shot_in_press={} semi_auto={} aiming={} "
                                        "spread={:.4f} burst={} recoil_pitch={:.0f} recoil_yaw={:.0f} speed_gu={:.0f} "
                                        "mag_left={}",
                                        field_value(weapon.item_name), hand, field_value(weapons.anim_name),
                                        weapons.shots_in_press[m], weapon::bool_word(mode.wait_for_release),
                                        weapon::bool_word(weapons.aiming), s, weapons.spread_state[m].burst,
                                        kick.pitch, kick.yaw, speed_gu(context), magazine(weapon)));
}

// Returns a point in engine space. When aiming, the side and height offsets are dropped and the
// forward one kept, so the shot starts on the line of sight.
glm::vec3 spawn_point(const Weapons& weapons, const std::array<float, 3>& offset, const CameraPose& camera)
{
    glm::vec3 served_offset(offset[0], offset[1], offset[2]);
    if (weapons.aiming)
        served_offset = {offset[0], 0.0f, 0.0f};
    return camera.position + camera.rotation * world::map::engine_point(served_offset);
}

// Centres the draw, so the full spread is the width from edge to edge: spread 1000 with a draw of
// 0.75 gives 250, and a draw of 0.5 gives 0.
std::int32_t pellet_angle(float spread, float u)
{
    return pkg_assets::saturating_cast<std::int32_t>(spread * (u - 0.5f));
}

void pellet_shot(Weapons& weapons, Recoil& recoil, const FireMode& mode, std::uint8_t m, std::uint64_t hand,
                 std::optional<float> released, std::uint64_t used, bool emptied, bool last, const FireContext& context,
                 FireOutput& out)
{
    const WeaponDef& weapon = current(weapons);
    // A delayed spawn only notes the weapon, delay and mode and returns, before recoil, slowing or
    // projectiles. This must stay first, as ammo_taken charges nothing for such a shot.
    if (mode.spawn_delay) {
        weapons.pending_projectile = weapon::PendingProjectile{weapons.current, *mode.spawn_delay, m};
        write_event("projectile_spawn_delayed", fmt::format("weapon={} delay={}", field_value(weapon.item_name),
                                                            text::plain(*mode.spawn_delay)));
        return;
    }
    if (!mode.shot)
        return;
    const weapon::ProjectileShot& shot = *mode.shot;
    std::optional<weapon::ExplosiveSpec> explosive = shot.explosive;
    // Swaps in the explosive built from the hold time. The shot's own explosive is left as it was,
    // so the next charge starts from clean values.
    if (released && mode.husk_charge) {
        explosive = charged_explosive(*mode.husk_charge, *released);
        write_event("charge_fired", fmt::format("weapon={} hold={:.2f} class={} ammo={} damage={:.1f} radius={:.0f} "
                                                "impact={:.0f}",
                                                field_value(weapon.item_name), *released,
                                                field_value(explosive->class_path), used, explosive->damage,
                                                explosive->damage_radius, explosive->momentum));
        // The button is already up, so the sequence ends here; left set, the next press would not
        // start a new charge.
        weapons.fire_held[m] = false;
    }
    const float k = perk_factor(weapons, weapon, mode);
    // The perk factor and the wide setting multiply: factor 0.5, spread 1000 and wide give 1025.
    const float spread = k * shot.spread * (weapon.wide_spread ? 2.05f : 1.0f);
    const std::uint32_t count = pellet_count(shot);
    const bool bullet_like = !shot.flame && !explosive && !shot.thrown && !shot.dart;
    for (std::uint32_t i = 0; i < count; ++i) {
        // Drawn before the camera test so that a missing camera doesn't change how many random
        // numbers the shot uses.
        const Rotator turn = draw_rotator(weapons, spread);
        if (!context.camera)
            continue;
        projectile::SpawnPlayerProjectile spawn = shot_projectile(weapons, shot, weapon.item_name, *context.camera, turn);
        // Only plain bullets get a tracer start; flames, explosives, thrown items and darts don't.
        if (bullet_like)
            spawn.tracer_start = muzzle_of(weapons, hand);
        // Must follow shot_projectile, which fills in the uncharged explosive; this puts the
        // charged one in its place.
        spawn.explosive = explosive;
        out.projectiles.push_back(std::move(spawn));
    }
    const std::array<float, 3>& kick = shot.kick_momentum;
    // The push is given only on the ground. Its vector belongs to the view, so it is turned with
    // the camera and then put in served axes.
    if (on_ground(context) && context.camera && (kick[0] != 0.0f || kick[1] != 0.0f || kick[2] != 0.0f)) {
        const glm::vec3 turned =
            context.camera->rotation * world::map::engine_direction(glm::vec3(kick[0], kick[1], kick[2]));
        out.kicks.push_back({served_direction(turned)});
    }
    slow_for_shot(mode, context);
    const RecoilKick recoil_kick = add_shot_recoil(weapons, recoil, mode, context, k);
    if (k != 1.0f)
        write_event("perk_mod", fmt::format("kind=recoil_spread perk={} weapon={} mult={} spread={:.0f} "
                                            "recoil_pitch={:.0f}",
                                            perk_text(weapons), field_value(weapon.item_name), text::plain(k), spread,
                                            recoil_kick.pitch));
    write_event("pellet_shot", fmt::format("weapon={} mode={} anim={} pellets={} damage={} spread={:.0f} wide={} "
                                           "kick_gu=({:.0f}, {:.0f}, {:.0f}) recoil_pitch={:.0f} mag_left={} "
                                           "emptied={} last_anim={}",
                                           field_value(weapon.item_name), m, field_value(weapons.anim_name), count,
                                           text::plain(shot.bullet.damage), spread,
                                           weapon::bool_word(weapon.wide_spread), kick[0], kick[1], kick[2],
                                           recoil_kick.pitch, magazine(weapon), weapon::bool_word(emptied),
                                           weapon::bool_word(last)));
}

// ---- one shot

// The ammunition one shot takes: the ammunition per fire, none for a delayed
// spawn, and the charge level for a released husk charge.
std::uint64_t ammo_taken(const WeaponDef& weapon, const FireMode& mode, const Pool& pool, std::optional<float> released)
{
    if (mode.spawn_delay)
        return 0;
    if (released && mode.husk_charge) {
        if (!weapon.ammo)
            return 0;
        // The charge level is the price, limited to what is left: level 7 with 4 rounds held takes
        // 4. The blast itself is still built from the hold time.
        return std::min<std::uint64_t>(ammo_held(weapon), charge_level(*released, mode.husk_charge->max_charge_time));
    }
    return pool.per_shot;
}

// Takes from the mode's own pool or from the magazine, never both. Callers must have checked
// can_fire, because a shortage is cut off at zero without notice.
void take_ammo(WeaponDef& weapon, const FireMode& mode, const Pool& pool, std::uint64_t used)
{
    if (used == 0)
        return;
    if (pool.own) {
        if (weapon.healer && weapon.healer->kind == weapon::HealerKind::MedicGun)
            weapon.healer->charge = take(weapon.healer->charge, used);
        else if (weapon.alt_ammo)
            weapon.alt_ammo->count = take(weapon.alt_ammo->count, used);
        return;
    }
    if (!weapon.ammo)
        return;
    const std::uint64_t from_mag = std::min<std::uint64_t>(weapon.ammo->mag, used);
    weapon.ammo->mag -= static_cast<std::uint32_t>(from_mag);
    // Only launchers take the rest from the spare count: 1 loaded, 5 spare and 4 used leave 0
    // loaded and 2 spare.
    if (mode.single_shot_launcher)
        weapon.ammo->spare = take(weapon.ammo->spare, used - from_mag);
}

void one_shot(Weapons& weapons, Recoil& recoil, std::uint8_t m, const Pool& pool, std::optional<float> released,
              const FireContext& context, FireOutput& out)
{
    WeaponDef& weapon = current(weapons);
    // A copy, so the mode stays the same for the whole shot while the calls below change the
    // weapons state.
    const FireMode mode = weapon.fire_modes[m];
    // Must be read before take_ammo, since the test for the whole load compares the amount used
    // with what was held before the shot.
    const std::uint64_t before = ammo_held(weapon);
    const std::uint64_t used = ammo_taken(weapon, mode, pool, released);
    take_ammo(weapon, mode, pool, used);
    const bool emptied = weapon.ammo && weapon.ammo->mag == 0;
    const bool whole_load = used >= before || !weapon.ammo;
    // For boomstick 2 the last shot is one that used everything held. For boomstick 1 it is one
    // that emptied the magazine while more was held: 1 loaded and 6 spare with 1 used counts, but
    // 1 loaded and none spare doesn't. Other weapons never set it.
    const bool last = mode.boomstick == 2 ? whole_load : (mode.boomstick == 1 && emptied && !whole_load);
    const float rate = emptied && mode.last_rate ? *mode.last_rate : mode.fire_rate;
    // Adding instead of assigning carries over any overshoot: a timer at -0.02 with a rate of 0.10
    // waits 0.08, so the average rate doesn't depend on frame length.
    weapons.fire_timers[m] = std::max(0.0f, weapons.fire_timers[m] + rate);
    if (emptied && weapon.boomstick_reload)
        weapons.boomstick_timer = *weapon.boomstick_reload;
    ++weapons.shot_counter;
    weapons.fired_modes.push_back(m == 1);
    // Read before the flag is flipped below, so the muzzle, the log and the fired hand agree on
    // this shot's gun.
    const std::uint64_t hand = hand_of(weapons, weapon, m);
    if (m == 0 || mode.kind == FireKind::Pellets)
        weapons.fired_hands.push_back(hand);
    // Automatic looping modes already play their loop from start_sequence; starting an animation
    // for each shot would cut it off.
    if (!(mode.looping && !mode.wait_for_release))
        weapon::input::fire_weapon_mode(weapons, m, last);
    if (m == 0 && weapon.is_dualies) {
        bool& flag = weapons.dual_hand[weapons.aiming ? 1 : 0];
        flag = !flag;
    }
    // Raised before the shot is made, so the first shot of a press is logged as 1. It also blocks
    // a second shot in modes that wait for release.
    ++weapons.shots_in_press[m];
    switch (mode.kind) {
    case FireKind::Melee: melee_shot(weapons, mode, m, context); break;
    case FireKind::Instant: instant_shot(weapons, recoil, mode, m, hand, context, out); break;
    case FireKind::Pellets:
        pellet_shot(weapons, recoil, mode, m, hand, released, used, emptied, last, context, out);
        break;
    // These kinds add nothing to the output, though ammunition, timer and animation have already
    // been dealt with above.
    case FireKind::Projectile:
    case FireKind::None:
        write_event("fire_not_implemented",
                    fmt::format("weapon={} fire_kind={} fire_class={}", field_value(weapon.item_name),
                                weapon::fire_kind_name(mode.kind), field_value(mode.class_path)));
        break;
    }
}

// ---- regular fire

void play_loop_start(Weapons& weapons, const FireMode& mode)
{
    const std::string& name = weapons.aiming && current_weapon_has_anim(weapons, mode.loop_aimed_anim)
                                  ? mode.loop_aimed_anim
                                  : mode.loop_anim;
    play_weapon_anim(weapons, name, mode.loop_anim_rate, true, mode.tween_time);
}

void queue_flame_burst_sound(Weapons& weapons, const WeaponDef& weapon, const FireMode& mode, float now)
{
    // Lets the sound through at most once per fire_rate seconds while the trigger is held. The
    // time is noted even if the mode has no such sound.
    if (now - weapons.last_ambient_fire <= mode.fire_rate)
        return;
    weapons.last_ambient_fire = now;
    if (!mode.sounds.no_ammo_sound)
        return;
    weapon::QueuedSound queued;
    queued.sound = *mode.sounds.no_ammo_sound;
    queued.pos = audio::SoundPos::global();
    queued.owner = weapon::input::sound_key(weapon.class_path);
    queued.volume = mode.sounds.transient_volume;
    queued.radius = 300.0f;
    queued.slot = audio::SoundSlot::Interact;
    weapons.sounds.push_back(std::move(queued));
}

// A new fire sequence of mode m: false when nothing more happens this frame.
bool start_sequence(Weapons& weapons, std::uint8_t m, Trigger trigger, const Pool& pool, const FireContext& context)
{
    WeaponDef& weapon = current(weapons);
    const FireMode& mode = weapon.fire_modes[m];
    // Modes that wait for release need a fresh press. It stays pending while the button is held,
    // so a press made slightly too early fires as soon as the weapon is ready.
    if (mode.wait_for_release && !weapons.press_pending[m])
        return false;
    const bool empty = weapon.ammo && weapon.ammo->mag == 0;
    // A press on an empty magazine never starts a sequence, even while the timer runs; the timer
    // only decides whether the dry-fire event happens. Launchers are left out because they can
    // fire from spare ammunition.
    if (m == 0 && trigger.pressed && empty && !is_reloading(weapons) && !mode.single_shot_launcher) {
        if (weapons.fire_timers[0] <= 0.0f) {
            write_event("dry_fire", fmt::format("weapon={} auto_reload={}", field_value(weapon.item_name),
                                                weapon::bool_word(weapon.mode_zero_can_dry_fire)));
            if (weapon.mode_zero_can_dry_fire) {
                if (mode.sounds.no_ammo_sound)
                    queue_plain_sound(weapons, *mode.sounds.no_ammo_sound);
                if (weapon::input::reload_allowed(weapons))
                    weapon::input::start_reload(weapons, "dry_fire");
            }
        }
        return false;
    }
    // This only adds a sound and carries on; with the magazine empty, can_fire below then settles
    // whether the mode starts.
    if (mode.sounds.flame_burst && empty && !is_reloading(weapons) && trigger.held)
        queue_flame_burst_sound(weapons, weapon, mode, context.now);
    if (!(is_idle(weapons) || is_reloading(weapons)) || !other_mode_free(weapons, weapon, m))
        return false;
    if (weapons.fire_timers[m] > 0.0f || !can_fire(weapons, weapon, m, pool))
        return false;
    // Uses up the press and resets the shot count together. Nothing above this point changes them,
    // so a refused start leaves the press pending.
    weapons.fire_held[m] = true;
    weapons.press_pending[m] = false;
    weapons.shots_in_press[m] = 0;
    // A charging gun fires on release, so the press only starts the clock. Returning false keeps
    // this frame's time from being added.
    if (m == 0 && mode.husk_charge) {
        weapons.charge = 0.0f;
        play_weapon_anim(weapons, weapons.aiming ? "Charge_Iron" : "Charge", 1.0f, false, 0.0f);
        write_event("charge_start", fmt::format("weapon={}", field_value(weapon.item_name)));
        return false;
    }
    // Clears a timer left below zero, so idle time can't shorten the wait after the first shot.
    weapons.fire_timers[m] = 0.0f;
    // Only reached once can_fire has agreed, so a trigger pull that can't fire doesn't break the
    // reload.
    weapon::input::interrupt_reload(weapons, "fire");
    if (mode.looping && !mode.wait_for_release)
        play_loop_start(weapons, mode);
    return true;
}

void continue_sequence(Weapons& weapons, Recoil& recoil, std::uint8_t m, const Pool& pool,
                       std::optional<float> released, const FireContext& context, FireOutput& out)
{
    const WeaponDef& weapon = current(weapons);
    const FireMode& mode = weapon.fire_modes[m];
    // While a charge is held this just adds time. The empty test matters because the primary
    // button can count as held when no charge is running.
    if (mode.husk_charge && m == 0 && !released) {
        if (weapons.charge)
            *weapons.charge += context.dt;
        return;
    }
    const bool able = can_fire(weapons, weapon, m, pool);
    // Not ready yet, unable to fire, or a one-shot press that has already fired.
    if (weapons.fire_timers[m] > 0.0f || !able || (mode.wait_for_release && weapons.shots_in_press[m] != 0)) {
        // The charge is gone by the time of the release, so a shot that can't be made now is lost
        // rather than kept; ending the hold allows a new charge to begin.
        if (released) {
            weapons.fire_held[m] = false;
            write_event("charge_dropped", fmt::format("weapon={} allow_fire={}", field_value(weapon.item_name),
                                                      weapon::bool_word(able)));
        }
        // An automatic mode that can no longer fire, for instance with an empty magazine, ends its
        // loop itself. Clearing the hold makes this happen once and sends the next frame back
        // through start_sequence.
        if (mode.looping && !mode.wait_for_release && !able && weapons.anim_looping && weapons.fire_held[m]) {
            weapons.fire_held[m] = false;
            weapon::input::play_fire_end_anim(weapons, m);
        }
        return;
    }
    one_shot(weapons, recoil, m, pool, released, context, out);
}

void regular_fire(Weapons& weapons, Recoil& recoil, std::uint8_t m, Trigger trigger, std::optional<float> released,
                  const FireContext& context, FireOutput& out)
{
    const Pool pool = pool_of(current(weapons), m);
    // A release skips the start, since its sequence began with the press. When a start succeeds,
    // the first shot can follow in the same call.
    if (!released && !weapons.fire_held[m] && !start_sequence(weapons, m, trigger, pool, context))
        return;
    continue_sequence(weapons, recoil, m, pool, released, context, out);
}

// ---- the zed gun's charge beam

bool beam_has_ammo(const WeaponDef& weapon)
{
    return !weapon.ammo || weapon.ammo->mag > 0;
}

// Puts back the off state, which is 2; a running beam is 1. The hold and the charging flag are
// cleared with it, because charge_beam and trigger_up go by that number.
void beam_off(Weapons& weapons, std::uint8_t m, std::string_view reason)
{
    weapons.beam.on = 2;
    weapons.fire_held[m] = false;
    weapons.charging = false;
    play_weapon_anim(weapons, "ChargeDown", 1.0f, false, 0.0f);
    weapon::sounds::queue_fire_sound(weapons, m);
    write_event("beam_stop", fmt::format("weapon={} reason={}", field_value(current(weapons).item_name), reason));
}

// Works on a copy so that kick to the right only and the speed part are switched off for the beam
// without touching the mode. Speed is passed as 0, and the perk factor as 1.
void beam_recoil(Weapons& weapons, Recoil& recoil, const FireMode& mode, const FireContext& context)
{
    FireMode plain = mode;
    plain.recoil_right_only = false;
    plain.recoil_velocity_scale = 0.0f;
    add_recoil(recoil, shot_kick(weapons, plain, 0.0f, context.health, 1.0f), context.now, mode.recoil_rate);
}

void charge_beam(Weapons& weapons, Recoil& recoil, std::uint8_t m, const FireContext& context, FireOutput& out)
{
    WeaponDef& weapon = current(weapons);
    const FireMode mode = weapon.fire_modes[m];
    weapon::BeamState& beam = weapons.beam;
    // From the off state a start needs an idle weapon, a free other mode, a finished timer and
    // ammunition. Reloading doesn't count as idle here, so unlike regular fire the beam can't
    // break a reload.
    if (beam.on == 2) {
        if (!is_idle(weapons) || !other_mode_free(weapons, weapon, m) || weapons.fire_timers[m] > 0.0f ||
            !beam_has_ammo(weapon))
            return;
        weapons.fire_held[m] = true;
        weapons.fire_timers[m] = 0.0f;
        beam.held = 0.0f;
        beam.next_zap = 0.0f;
    }
    bool zap = false;
    // The timer is at zero when the beam starts, so the first frame already zaps; later zaps
    // follow one per fire_rate seconds.
    if (!is_reloading(weapons) && beam_has_ammo(weapon) && weapons.fire_timers[m] <= 0.0f) {
        weapons.fire_timers[m] += mode.fire_rate;
        // Sets how long the beam may live without another zap: one fire interval plus 0.1 seconds
        // of slack. If it runs out, the beam is switched off below.
        beam.next_zap = mode.fire_rate + 0.1f;
        zap = true;
    }
    // Also catches the frame after the last round was spent, so the beam stops even though the
    // trigger is still held. The negated test treats a NaN as run out.
    if (is_reloading(weapons) || !beam_has_ammo(weapon) || !(beam.next_zap > 0.0f)) {
        beam_off(weapons, m, "cannot_fire");
        return;
    }
    // A held time of exactly 0 marks the first frame, before time is added at the end, so the
    // animation and the event come once per beam.
    if (beam.held == 0.0f) {
        play_weapon_anim(weapons, "Charge", 1.0f, false, 0.0f);
        write_event("beam_start", fmt::format("weapon={}", field_value(weapon.item_name)));
    }
    if (zap) {
        if (weapon.ammo)
            weapon.ammo->mag = take(weapon.ammo->mag, 1);
        beam_recoil(weapons, recoil, mode, context);
    }
    if (context.camera && mode.zed_sphere) {
        const weapon::ZedSphereFire& sphere = *mode.zed_sphere;
        // A charge time of zero or less becomes 1 second, which avoids dividing by zero.
        const float charge_time = sphere.max_charge_time > 0.0f ? sphere.max_charge_time : 1.0f;
        projectile::BeamZap shot;
        shot.origin = served(spawn_point(weapons, sphere.spawn_offset, *context.camera));
        shot.direction = served_direction(context.camera->forward());
        shot.range = sphere.trace_range;
        // Zap strength rises with the time held: 1.5 of 3 seconds gives 0.5 * 250 = 125, and from
        // 3 seconds on it stays at 250. Frames between zaps still send the beam, with strength 0
        // and no splash.
        shot.zap = zap ? std::min((beam.held + context.dt) / charge_time, 1.0f) * 250.0f : 0.0f;
        shot.splash = zap;
        out.beams.push_back(shot);
    }
    beam.held += context.dt;
    beam.next_zap -= context.dt;
    beam.on = 1;
    weapons.charging = true;
}

// ---- the trigger going up

void trigger_up(Weapons& weapons, std::uint8_t m)
{
    const FireMode& mode = current(weapons).fire_modes[m];
    // A running beam has its own ending and must be tested first, since it also sets the hold that
    // the second branch looks at.
    if (mode.zed_sphere && weapons.beam.on != 2) {
        beam_off(weapons, m, "released");
    } else if (weapons.fire_held[m]) {
        weapons.fire_held[m] = false;
        // The end animation is played only when idle or reloading, so letting go doesn't cut off
        // some other action's animation.
        if (is_idle(weapons) || is_reloading(weapons))
            weapon::input::play_fire_end_anim(weapons, m);
    }
    // A press that never led to a shot is forgotten on release and can't fire later by itself.
    weapons.press_pending[m] = false;
}

} // namespace

// Applies the same rule as regular fire to the weapon in hand. It doesn't check the index, so an
// invalid one throws.
bool other_mode_leaves_free(const Weapons& weapons, std::uint8_t m)
{
    return other_mode_free(weapons, weapons.weapons.at(weapons.current), m);
}

// Takes three draws in the order yaw, pitch, roll. Changing the order would give other pellets
// from the same run of random numbers.
Rotator draw_rotator(Weapons& weapons, float spread)
{
    Rotator turn;
    turn.yaw = pellet_angle(spread, weapon::draw_fraction(weapons));
    turn.pitch = pellet_angle(spread, weapon::draw_fraction(weapons));
    turn.roll = pellet_angle(spread, weapon::draw_fraction(weapons));
    return turn;
}

projectile::SpawnPlayerProjectile shot_projectile(const Weapons& weapons, const weapon::ProjectileShot& shot,
                                                  const std::string& weapon_name, const CameraPose& camera,
                                                  Rotator turn)
{
    // The turn is applied in the camera's own frame, so the spread goes round the line of sight
    // wherever the player looks. Only the direction uses it; the start point does not.
    const glm::quat rotation = camera.rotation * world::map::rotator_to_quat(turn.pitch, turn.yaw, turn.roll);
    projectile::SpawnPlayerProjectile spawn;
    spawn.flame = shot.flame;
    spawn.explosive = shot.explosive;
    spawn.thrown = shot.thrown;
    spawn.projectile = shot.bullet;
    spawn.weapon = weapon_name;
    spawn.dart = shot.dart;
    spawn.start = served(spawn_point(weapons, shot.spawn_offset, camera));
    spawn.eye = served(camera.position);
    spawn.direction = served_direction(rotation * glm::vec3(0.0f, 0.0f, -1.0f));
    return spawn;
}

// Swaps axes without scaling, for directions rather than points: the engine's forward (0, 0, -1)
// becomes (1, 0, 0).
glm::vec3 served_direction(glm::vec3 engine)
{
    return {-engine.z, engine.x, engine.y};
}

// Bullet shots multiply by the ammunition used: 7 per fire with 2 rounds gives 14. The product is
// made in 64 bits so it can't wrap before the clamp, which guarantees at least one pellet and at
// most MAX_PELLETS.
std::uint32_t pellet_count(const weapon::ProjectileShot& shot)
{
    std::uint64_t count = shot.proj_per_fire;
    if (shot.uses_bullet)
        count *= std::max(shot.ammo_per_fire, 1u);
    return static_cast<std::uint32_t>(std::clamp<std::uint64_t>(count, 1, MAX_PELLETS));
}

// Splits the charge time into nine steps and keeps level 10 for a full charge. With 3 seconds,
// holding 1.5 gives floor(4.5 + 1) = 5. A charge time that isn't positive, NaN included, counts as
// full.
std::uint32_t charge_level(float held, float max_charge_time)
{
    if (!(max_charge_time > 0.0f) || held >= max_charge_time)
        return 10;
    return std::clamp(pkg_assets::saturating_cast<std::uint32_t>(std::floor(held / (max_charge_time / 9.0f) + 1.0f)),
                      1u, 10u);
}

weapon::ExplosiveSpec charged_explosive(const weapon::HuskCharge& husk, float held)
{
    const float t = husk.max_charge_time;
    const bool full = !(t > 0.0f);
    // The hold picks the base explosive in thirds: below 0.33 of the charge time weak, from 0.66
    // strong, between them normal. The scaling then comes on top: 1.5 of 3 seconds gives the
    // normal one with damage times 1.5, radius times 2 and momentum times 3.75.
    weapon::ExplosiveSpec spec = full || held >= 0.66f * t ? husk.strong : held < 0.33f * t ? husk.weak : husk.normal;
    // Capped so that holding past the full time adds nothing; the ratio never exceeds 1 and damage
    // at most doubles.
    const float capped = full ? 0.0f : std::min(held, t);
    const float ratio = full ? 1.0f : capped / t;
    spec.damage *= 1.0f + ratio;
    spec.damage_radius *= 1.0f + 2.0f * ratio;
    spec.momentum *= capped * 2.5f;
    return spec;
}

// Shots no more than 0.5 seconds apart build up a burst, each adding a sixth of the maximum. With
// base 0.01 and maximum 0.06 the first shot has 0.01, the second 0.02, and from the sixth on it
// stays at 0.06. A longer pause starts over at the base.
float grown_spread(weapon::SpreadState& state, const FireMode& mode, float now)
{
    float spread = mode.base_spread;
    if (state.active && now - state.last_shot <= 0.5f) {
        ++state.burst;
        const float grown = mode.base_spread + mode.max_spread / 6.0f * static_cast<float>(state.burst);
        spread = std::isnan(mode.max_spread) ? grown : std::min(grown, mode.max_spread);
    } else {
        state.burst = 0;
    }
    state.active = true;
    state.last_shot = now;
    return spread;
}

glm::vec3 scattered_direction(Weapons& weapons, glm::vec3 forward, float spread)
{
    glm::vec3 v(0.0f);
    float length2 = 0.0f;
    // Draws points in a cube until one lies inside the unit sphere, which makes the directions
    // even; keeping the corners would favour the diagonals. Points almost at the centre are
    // refused too, as dividing by their length would be unstable. The number of draws therefore
    // varies.
    do {
        v.x = 2.0f * weapon::draw_fraction(weapons) - 1.0f;
        v.y = 2.0f * weapon::draw_fraction(weapons) - 1.0f;
        v.z = 2.0f * weapon::draw_fraction(weapons) - 1.0f;
        length2 = glm::dot(v, v);
    } while (!(length2 > 0.0001f && length2 <= 1.0f));
    // A separate draw sets how far the shot strays, so the offset lies between nothing and the
    // full spread before the result is brought back to length 1.
    const float r = weapon::draw_fraction(weapons);
    return glm::normalize(forward + v / std::sqrt(length2) * r * spread);
}

// Gives a multiplier for spread and recoil where smaller is steadier, and 1 when perk and weapon
// don't match. A weapon matches if any name in its class chain is listed.
float recoil_spread_factor(std::uint8_t perk, std::uint8_t level, const std::vector<std::string>& class_chain)
{
    static const std::vector<std::string_view> COMMANDO = {
        "bullpup",      "ak47assaultrifle", "scarmk17assaultrifle", "m4assaultrifle", "fnfal_acog_assaultrifle",
        "mkb42assaultrifle", "thompsonsmg", "thompsondrumsmg", "spthompsonsmg"};
    static const std::vector<std::string_view> SHARPSHOOTER = {
        "crossbow", "winchester", "single", "dualies", "deagle", "dualdeagle", "m14ebrbattlerifle", "m99sniperrifle",
        "spsniperrifle"};
    const auto matches = [&](const std::vector<std::string_view>& list) {
        return std::ranges::any_of(class_chain, [&](const std::string& name) {
            return std::ranges::any_of(list, [&](std::string_view entry) {
                // Only the class name is lowered here, so new list entries must be written in
                // lower case or they will never match.
                return pkg_assets::properties::lower_ascii(name) == entry;
            });
        });
    };
    // Levels up to 3 take 0.05 each from 0.95, so level 2 gives 0.85; levels 4 and 5 give 0.7 and
    // higher ones 0.6.
    if (perk == 3 && matches(COMMANDO))
        return level <= 3 ? 0.95f - 0.05f * static_cast<float>(level) : level <= 5 ? 0.7f : 0.6f;
    if (perk == 2 && matches(SHARPSHOOTER))
        return level == 1 ? 0.75f : level == 2 ? 0.5f : 0.25f;
    return 1.0f;
}

// To be called with the state of each mode's button, held or not, since the release is noticed
// only through a call with held false. A wrong weapon index or a mode above 1 is ignored.
void fire_mode(Weapons& weapons, Recoil& recoil, std::uint8_t m, Trigger trigger, const FireContext& context,
               FireOutput& out)
{
    if (weapons.current >= weapons.weapons.size() || m > 1)
        return;
    WeaponDef& weapon = current(weapons);
    if (!trigger.held) {
        // A running charge turns the release into a shot and must be tested before trigger_up. The
        // exchange empties the charge first, so it can be released only once.
        if (m == 0 && weapons.charge) {
            const float released = *std::exchange(weapons.charge, std::nullopt);
            regular_fire(weapons, recoil, m, trigger, released, context, out);
            return;
        }
        trigger_up(weapons, m);
        return;
    }
    if (trigger.pressed)
        weapons.press_pending[m] = true;
    // On weapons with a fire switch the alternate button never shoots: a press toggles the mode,
    // and holding it does nothing more.
    if (m == 1 && weapon.fire_switch != weapon::FireSwitch::Fixed) {
        if (trigger.pressed)
            weapon::input::toggle_fire_mode(weapons);
        return;
    }
    const FireMode& mode = weapon.fire_modes[m];
    // From here the special paths are tried before regular fire, and each returns, so a weapon
    // never takes two paths in one call.
    if (mode.zed_sphere) {
        charge_beam(weapons, recoil, m, context, out);
        return;
    }
    if (mode.weld) {
        weapon::input::weld_fire(weapons, m, context);
        return;
    }
    if (weapon.healer && weapon.healer->kind == weapon::HealerKind::Syringe) {
        weapon::input::syringe_fire(weapons, m, trigger, context);
        return;
    }
    // The flashlight mount's alternate fire toggles the flashlight.
    if (m == 1 && weapon.torch) {
        weapon::torch::alt_fire_shot(weapons);
        return;
    }
    // Of the alternate modes only melee and pellets go on to regular fire. The event is written on
    // the press alone, so holding the button doesn't fill the log.
    if (m == 1 && (mode.kind == FireKind::Instant || mode.kind == FireKind::Projectile || mode.kind == FireKind::None)) {
        if (trigger.pressed)
            write_event("alt_fire_not_implemented",
                        fmt::format("weapon={} fire_kind={} fire_class={}", field_value(weapon.item_name),
                                    weapon::fire_kind_name(mode.kind), field_value(mode.class_path)));
        return;
    }
    regular_fire(weapons, recoil, m, trigger, std::nullopt, context, out);
}

// Counts the queued swings down and moves the due ones to the output. Those still waiting go into
// a new list in their old order, which avoids erasing from the queue while walking it.
void land_delayed_swings(Weapons& weapons, const FireContext& context, FireOutput& out)
{
    std::vector<weapon::DelayedSwing> waiting;
    for (weapon::DelayedSwing& swing : weapons.delayed_swings) {
        swing.delay -= context.dt;
        if (swing.delay > 0.0f) {
            waiting.push_back(std::move(swing));
            continue;
        }
        // A swing that falls due without a camera is dropped, not put off.
        if (!context.camera)
            continue;
        // Taken from the camera at landing, not at the trigger pull, so the blow goes where the
        // player looks when it hits.
        swing.swing.origin = context.camera->position;
        swing.swing.dir = context.camera->forward();
        out.swings.push_back(std::move(swing.swing));
    }
    weapons.delayed_swings = std::move(waiting);
}

} // namespace weapons::firing

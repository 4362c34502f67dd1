// The damage step of the local player and the two burns that feed it.
#include "game/combat.hpp"
#include "game/combat_systems.hpp"

#include <fmt/format.h>

#include <cmath>

#include "audio/player_sound.hpp"
#include "core/time.hpp"
#include "core/transform.hpp"
#include "engine/camera.hpp"
#include "game/perks.hpp"
#include "game/waves.hpp"
#include "base/event_log.hpp"
#include "base/options.hpp"
#include "pkg_assets/numeric.hpp"
#include "pkg_assets/text_format.hpp"
#include "player/armour.hpp"
#include "player/walk.hpp"
#include "world/events.hpp"
#include "world/map.hpp"
#include "zeds/zed/think.hpp"

namespace game::combat {
namespace {

using pkg_assets::saturating_cast;
using pkg_assets::text::plain;

// Applies queued damage messages to the local player and feeds itself through two timed burns.
// apply_one takes a hit through the perk rule, the self-inflicted rule and armour, then lowers
// health and may light a fire, start bile or end in death. Fire and bile live in the Burning and
// BileBurn resources; fire_burn and bile_burn turn them into new PlayerDamaged messages, which
// pass through the same step as plain hits. CombatPlugin::build chains the burns before
// apply_player_damage and the healing after it.
constexpr float EYE_ABOVE_CENTER = 0.88f; // engine units: a walker's centre below the eye
constexpr float BURN_PERIOD = 1.5f;
constexpr float BILE_PERIOD = 0.5f;
constexpr std::uint8_t MEDIC = 0;

const char* bool_text(bool value)
{
    return value ? "true" : "false";
}

std::string attacker_text(std::uint64_t zed)
{
    if (zed == SELF_INFLICTED)
        return "self";
    if (zed == LEVEL_DAMAGE)
        return "level";
    return std::to_string(zed);
}

// The medic's share of a hit that armour takes on.
float armour_factor(const perks::Veterancy& perk)
{
    // The factor is 1.0 for other perks, then falls by 0.1 per medic level to 0.5 at level 5, and
    // is a flat 0.25 above that. A level 3 medic gets 0.7.
    if (perk.perk != MEDIC)
        return 1.0f;
    return perk.level <= 5 ? 1.0f - 0.1f * static_cast<float>(perk.level) : 0.25f;
}

using Cameras = core::Query<core::Transform&, core::Maybe<player::walk::Walker&>, core::With<engine::camera::FlyCamera>>;

// What the damage step reads and writes besides the messages.
struct DamageState {
    // The references reach into the resources, so one hit's changes are seen by the next; perk,
    // waves and now are copies that hold for all messages of the frame.
    PlayerHealth& health;
    PlayerPinned& pinned;
    BileBurn& bile;
    Burning& burning;
    player::armour::Armour& armour;
    perks::Veterancy perk;
    bool waves = false;
    float now = 0.0f;
};

// The damage after the perk's rule; none when the perk takes all of it.
std::optional<float> after_perk(const DamageState& s, const PlayerDamaged& hit, bool self_inflicted)
{
    // Truncated, saturating at the 32-bit range; NaN counts 0.
    const std::int32_t whole = saturating_cast<std::int32_t>(hit.amount);
    // Without a perk the truncated amount goes on as it is, even 0, so such a hit is still logged
    // and still costs pending healing.
    if (s.perk.perk == perks::NO_PERK)
        return static_cast<float>(whole);
    const std::int32_t d = perk_reduce_damage(s.perk.perk, s.perk.level, whole, self_inflicted, hit.damage_type);
    if (d != whole)
        havenrun::write_event("perk_mod", fmt::format("kind=reduce_damage perk={} dam_type={} self={} damage={}->{}",
                                                      perks::perk_label(s.perk), damage_type_text(hit.damage_type),
                                                      bool_text(self_inflicted), plain(hit.amount), d));
    // With a perk, 0 or less ends the hit here: apply_one returns at once, so there is no
    // player_hit line, no loss of pending healing and no new burn.
    if (d <= 0) {
        havenrun::write_event("player_hit_ignored",
                              fmt::format("reason=perk_reduce_damage kind={} dam_type={} damage={}", kind_name(hit.kind),
                                          damage_type_text(hit.damage_type), plain(hit.amount)));
        return std::nullopt;
    }
    return static_cast<float>(d);
}

float armour_takes(DamageState& s, const PlayerDamaged& hit, float d)
{
    // Damage passes unchanged when no points are left, when the hit ignores armour or when there
    // is nothing to absorb. The negated comparisons send a NaN the same way.
    if (!(s.armour.points > 0.0f) || !hit.armour_applies || !(d > 0.0f))
        return d;
    const float factor = armour_factor(s.perk);
    if (factor != 1.0f)
        havenrun::write_event("perk_mod", fmt::format("kind=body_armor perk={} mult={} damage={}",
                                                      perks::perk_label(s.perk), plain(factor), plain(d)));
    // Truncated again because absorbing with a factor may leave a fraction, while the damage here
    // is kept in whole points.
    return std::trunc(absorb_with_armour(s.armour, d, factor));
}

void start_burning(Burning& burning, float damage, std::uint64_t zed, float now)
{
    // A stronger hit on a burning player refills the ticks; it is compared with the damage as
    // already halved by earlier ticks. The new damage replaces the old one in either case.
    if (burning.ticks_left != 0 && damage > burning.damage)
        burning.ticks_left = 5;
    burning.damage = damage;
    // Only a fresh fire sets the clock. A hit on a burning player keeps the tick already due, so
    // repeated hits cannot push it back.
    if (burning.ticks_left == 0) {
        burning.ticks_left = 5;
        burning.next_tick = now + BURN_PERIOD;
    }
    burning.by_zed = zed;
}

void start_bile(BileBurn& bile, std::uint64_t zed, float now)
{
    // New bile refills the count to 7 and does not add to what was left.
    bile.ticks_left = 7;
    bile.by_zed = zed;
    // Mixes the time in milliseconds into the generator. The low bit is set so that the mix
    // changes the state even at time 0, when a state of 0 becomes 1.
    bile.rng ^= saturating_cast<std::uint32_t>(now * 1000.0f) | 1u;
    // A due time still ahead is kept, so being hit again while bile runs does not delay the next
    // tick.
    if (now > bile.next_tick)
        bile.next_tick = now + BILE_PERIOD;
}

// Debug mode: the player is back at the spawn point at once.
void respawn(DamageState& s, const world::map::SpawnPoint& spawn, Cameras& cameras,
             core::MessageWriter<world::events::PlayerSpawned>& spawned)
{
    // The dead flag needs no reset: die sets it in waves mode and calls this only in the other
    // mode.
    s.health.health = 100.0f;
    s.health.to_give = 0.0f;
    s.armour = player::armour::Armour{};
    zeds::zed::think::release_player(s.pinned, "player_died");
    for (auto [transform, walker] : cameras) {
        transform.translation = spawn.position;
        if (walker) {
            // The spawn position is the eye's, so the walker's centre goes 0.88 below it and the
            // two agree again.
            walker->center = spawn.position - glm::vec3(0.0f, EYE_ABOVE_CENTER, 0.0f);
            // Drops the speed the player had at death, which would otherwise carry over to the
            // spawn point.
            walker->velocity = glm::vec3(0.0f);
            walker->time = 0.0f;
        }
        break;
    }
    world::events::PlayerSpawned event;
    event.reason = "respawn";
    event.pawn = world::events::Instigator{};
    event.location = world::map::served_point(spawn.position);
    spawned.write(std::move(event));
}

// Waves mode leaves the player dead, and apply_player_damage then drops the remaining messages.
// Otherwise respawn restores 100 health within this call, so later messages of the same frame hit
// the new life.
void die(DamageState& s, const world::map::SpawnPoint& spawn, Cameras& cameras,
         core::MessageWriter<audio::PlayerSoundEvent>& sounds,
         core::MessageWriter<world::events::PlayerSpawned>& spawned)
{
    sounds.write(audio::PlayerSoundEvent::Death);
    // Both burns end with the life they hurt, including one that the killing hit has just started;
    // otherwise their ticks would go on against the respawned player.
    s.bile.ticks_left = 0;
    s.burning.ticks_left = 0;
    ++s.health.deaths;
    if (s.waves) {
        s.health.health = 0.0f;
        s.health.to_give = 0.0f;
        s.health.dead = true;
        zeds::zed::think::release_player(s.pinned, "player_died");
    } else {
        respawn(s, spawn, cameras, spawned);
    }
    havenrun::write_event("player_died",
                          fmt::format("deaths={} respawned={}", s.health.deaths, bool_text(!s.waves)));
}

// What a hit tells: the player's sounds, the hurt it shows and a debug respawn.
struct Writers {
    static constexpr bool param_group = true;
    core::MessageWriter<audio::PlayerSoundEvent> sounds;
    core::MessageWriter<PlayerHurt> hurts;
    core::MessageWriter<world::events::PlayerSpawned> spawned;
};

// The local player's state a hit changes; the armour only with its module.
struct DamagedPlayer {
    static constexpr bool param_group = true;
    core::ResMut<PlayerHealth> health;
    core::ResMut<PlayerPinned> pinned;
    core::ResMut<BileBurn> bile;
    core::ResMut<Burning> burning;
    std::optional<core::ResMut<player::armour::Armour>> armour;
};

// Three amounts are kept apart: the damage after the perk, which decides and feeds a fire; the
// damage after the self-inflicted rule, logged as before armour; and the damage that gets through
// armour, which health loses.
void apply_one(DamageState& s, const PlayerDamaged& hit, const world::map::SpawnPoint& spawn, Cameras& cameras,
               Writers& out)
{
    const bool self_inflicted = hit.zed == SELF_INFLICTED;
    const std::optional<float> perk_damage = after_perk(s, hit, self_inflicted);
    if (!perk_damage)
        return;
    float d = *perk_damage;
    // Halved twice, rounding down each time: 10 becomes 5, then 2, and 3 becomes 1, then 0.
    if (self_inflicted)
        d = std::floor(std::floor(std::floor(d) * 0.5f) * 0.5f);
    const float before_armour = d;
    const float armour_before = s.armour.points;
    // God mode skips armour, health loss, sound and hurt message, yet the hit still costs pending
    // healing, is logged and can start a burn.
    if (!s.health.god) {
        d = armour_takes(s, hit, d);
        s.health.health -= d;
        // A fully absorbed hit is silent, and a fatal one leaves the sound to die.
        if (d > 0.0f && s.health.health > 0.0f) {
            out.sounds.write(audio::PlayerSoundEvent::Hurt);
            out.hurts.write(PlayerHurt{hit.from, d, hit.hurt_type == HurtType::Vomit && hit.kind == DamageKind::Plain,
                                       hit.hurt_type});
        }
    }
    // Being hit costs 5 points of healing still to come, whatever got through. The result may be
    // negative until heal_step sets it back to 0.
    s.health.to_give -= 5.0f;
    havenrun::write_event(
        "player_hit",
        fmt::format("zed={} damage={} damage_before_armour={} kind={} type={} health_left={:.0f} armour_before={:.2f} "
                    "armour={:.2f} god={}",
                    attacker_text(hit.zed), plain(d), plain(before_armour), kind_name(hit.kind),
                    hurt_type_name(hit.hurt_type), std::max(s.health.health, 0.0f), armour_before, s.armour.points,
                    bool_text(s.health.god)));
    // Uses the damage before the self rule and armour, so armour does not stop a fire. Both burns
    // start before the death check so that die can clear them.
    if (*perk_damage > 2.0f && hit.kind == DamageKind::Fire)
        start_burning(s.burning, *perk_damage, hit.zed, s.now);
    if (hit.kind == DamageKind::Vomit)
        start_bile(s.bile, hit.zed, s.now);
    if (!(s.health.health > 0.0f))
        die(s, spawn, cameras, out.sounds, out.spawned);
}

// Applies every damage message to the local player, in order.
void apply_player_damage(core::Res<core::Time<core::Virtual>> time, core::MessageReader<PlayerDamaged> damages,
                         DamagedPlayer player, std::optional<core::Res<world::map::SpawnPoint>> spawn,
                         std::optional<core::Res<waves::GameOptions>> options,
                         std::optional<core::Res<perks::Veterancy>> veterancy, Cameras cameras, Writers out)
{
    auto& [health, pinned, bile, burning, armour] = player;
    // Without the armour module the player wears none; the debug respawn's reset then has nothing to clear.
    player::armour::Armour no_armour;
    const world::map::SpawnPoint spawn_point = spawn ? **spawn : world::map::SpawnPoint{};
    std::optional<DamageState> state;
    for (const PlayerDamaged& hit : damages.read()) {
        // Checked for each message, since an earlier one in this loop may have killed the player.
        if (hit.remote || health->dead)
            continue;
        // Built at the first hit that counts and kept for the rest of the loop. The state holds a
        // reference to the armour, so no_armour has to live outside the loop.
        if (!state)
            state.emplace(DamageState{*health, *pinned, *bile, *burning, armour ? **armour : no_armour,
                                      veterancy ? **veterancy : perks::Veterancy{},
                                      (options ? (*options)->mode : waves::GameOptions{}.mode) == havenrun::MODE_WAVES,
                                      time->elapsed_seconds()});
        apply_one(*state, hit, spawn_point, cameras, out);
    }
}

// A burn halves its damage before each tick, one tick every 1.5 s.
void fire_burn(core::Res<core::Time<core::Virtual>> time, core::ResMut<Burning> burning,
               core::MessageWriter<PlayerDamaged> damages)
{
    const float now = time->elapsed_seconds();
    if (burning->ticks_left == 0 || now < burning->next_tick)
        return;
    Burning& b = *burning;
    // Stepped from the due time and not from now, so a late frame does not stretch the rhythm;
    // after a long one the missed ticks follow one per frame.
    b.next_tick += BURN_PERIOD;
    // A fire of 20 deals 10, 5, 2 and 1, then goes out when the next halving gives 0. One of 32 or
    // more uses all five ticks.
    b.damage = std::floor(b.damage * 0.5f);
    if (!(b.damage > 0.0f)) {
        b.ticks_left = 0;
        havenrun::write_event("player_burn", "out=true");
        return;
    }
    --b.ticks_left;
    havenrun::write_event("player_burn", fmt::format("damage={} left={}", plain(b.damage), b.ticks_left));
    PlayerDamaged hit;
    // The kind stays Plain, so the tick cannot relight the fire it came from. The perk rule, the
    // self rule and armour apply to the tick as to any hit.
    hit.zed = b.by_zed;
    hit.damage_type = classify_damage_type("DamTypeBurned");
    hit.amount = b.damage;
    hit.armour_applies = true;
    damages.write(std::move(hit));
}

// Bile deals 2 to 4 every half second; at most one tick a frame.
void bile_burn(core::Res<core::Time<core::Virtual>> time, core::ResMut<BileBurn> bile,
               core::MessageWriter<PlayerDamaged> damages)
{
    if (bile->ticks_left == 0 || !(time->elapsed_seconds() > bile->next_tick))
        return;
    BileBurn& b = *bile;
    --b.ticks_left;
    b.next_tick += BILE_PERIOD;
    // A linear congruential step that wraps at 32 bits; the damage comes from the high half, as
    // the low bits of such a generator repeat quickly. State 1 becomes 1103527590, whose high half
    // 16838 leaves 2 modulo 3, so the damage is 4.
    b.rng = b.rng * 1103515245u + 12345u;
    const float damage = static_cast<float>((b.rng >> 16) % 3 + 2);
    havenrun::write_event("player_bile", fmt::format("damage={} left={}", plain(damage), b.ticks_left));
    PlayerDamaged hit;
    hit.zed = b.by_zed;
    hit.damage_type = classify_damage_type("DamTypeVomit");
    hit.amount = damage;
    hit.armour_applies = true;
    // Together with the Plain kind this marks the hit as a bile tick, and that kind keeps it from
    // restarting the bile.
    hit.hurt_type = HurtType::Vomit;
    damages.write(std::move(hit));
}

} // namespace

void CombatPlugin::build(core::App& app) const
{
    app.add_message<ShotFired>()
        .add_message<MeleeSwing>()
        .add_message<PlayerDamaged>()
        .add_message<PlayerHurt>()
        .add_message<GiveHealth>()
        .add_message<RemoteGrab>();
    // What the combat systems write besides their own messages.
    app.add_message<audio::PlayerSoundEvent>()
        .add_message<world::events::PlayerSpawned>()
        .add_message<audio::PlaySound>()
        .add_message<weapons::bullet_fx::BulletFx>()
        .add_message<world::glass::GlassDamage>()
        .add_message<world::shootable::MapShot>();
    // Each only where absent: a PlayerHealth from the command line keeps its god mode.
    app.init_resource<AmmoDisplay>()
        .init_resource<PlayerHealth>()
        .init_resource<PlayerPinned>()
        .init_resource<RemotePlayers>()
        .init_resource<Burning>()
        .init_resource<BileBurn>()
        .init_resource<KillCount>();
    app.add_systems(core::Startup, spawn_hud);
    app.add_systems(core::Update, core::systems(toggle_god, toggle_debug_line));
    // The order carries state through one frame: the burns write their ticks before damage is
    // applied, heals are judged by the health that damage left, and the HUD is updated last.
    app.add_systems(core::Update,
                    core::chain(resolve_shots, resolve_swings, bile_burn, fire_burn,
                                core::systems(apply_player_damage).in_set(PlayerDamageSet{}), give_health, add_health,
                                update_hud)
                        .after(zeds::zed::ZedSystems{}));
    app.add_systems(core::PostUpdate, draw_hud_text);
}

} // namespace game::combat

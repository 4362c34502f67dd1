// A client's hits on its puppets go to the host, which applies them to its
// own zeds with the one damage step; the host credits a client's kill back to
// the client, which counts it and takes its money.
#include "net/zeds/systems.hpp"

#include "game/difficulty.hpp"
#include "base/event_log.hpp"
#include "net/pawns.hpp"
#include "net/player_messages.hpp"
#include "net/protocol/debug_text.hpp"
#include "net/protocol/stamp.hpp"
#include "pkg_assets/text_read.hpp"
#include "weapons/weapon/perk.hpp"
#include "world/collision.hpp"
#include "world/map.hpp"
#include "zeds/zed/damage.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace net::zeds {
namespace {

using ::zeds::zed::TargetRef;
using ::zeds::zed::Zed;
using ::zeds::zed::ZedState;

// Codes 0 to 6 pass clamp_hit_codes; anything from 7 up is treated as no perk.
constexpr std::uint8_t PERK_CODES = 7;
// Codes 0 to 5 pass. hit_kind_damage casts the code to a BurnSource and relies on this bound.
constexpr std::uint8_t FIRE_CODES = 6;
constexpr std::uint8_t TOP_PERK_LEVEL = 6;

// Null when no zed has the id, which is normal for a hit sent just before the zed was removed. The
// pointer refers into the query and is meant for use at once.
Zed* zed_with_id(core::Query<Zed&>& zeds, std::uint32_t id)
{
    for (Zed& zed : zeds)
        if (static_cast<std::uint32_t>(zed.id) == id)
            return &zed;
    return nullptr;
}

::zeds::zed::ZedHit damage_step_hit(const protocol::NetHit& hit, const std::optional<game::combat::DamageType>& type)
{
    ::zeds::zed::ZedHit out;
    out.scale_override = hit.damage_scale;
    out.damage_type = type ? type->info() : nullptr;
    out.point = hit.hit_location;
    out.origin = hit.instigator;
    // Here 255 stands for no perk and NO_FIRE for no fire, where the message has empty optionals.
    // net_hit makes the same translation the other way, so the two must change together.
    out.perk = hit.perk.value_or(255);
    out.perk_level = hit.perk_level;
    out.melee = hit.hit_flag ? 1 : 0;
    out.burn = hit.fire.value_or(::zeds::zed::NO_FIRE);
    return out;
}

// The peer's damage type as one of ours; a stranger once per link in the log.
std::optional<game::combat::DamageType> hit_damage_type(const protocol::NetHit& hit, std::uint64_t peer,
                                                        std::vector<std::uint64_t>& told)
{
    // A hit that names no damage type is allowed and is not logged as unknown.
    if (!hit.dam)
        return std::nullopt;
    std::optional<game::combat::DamageType> type = install_damage_type(*hit.dam);
    if (!type && std::ranges::find(told, peer) == told.end()) {
        told.push_back(peer);
        std::string dam = protocol::debug_text(*hit.dam);
        // The names come from the peer and can be long, so the log line takes a limited part of
        // them and marks the cut.
        if (dam.size() > 4 * havenrun::PEER_TEXT_BYTES)
            dam = dam.substr(0, 4 * havenrun::PEER_TEXT_BYTES) + "...";
        havenrun::write_event("net_damage_type_unknown", fmt::format("peer={} zed={} weapon={} dam={}", peer,
                                                                     hit.zed_id, havenrun::peer_field_value(hit.weapon),
                                                                     dam));
    }
    return type;
}

// The burn a client's puppet ticks: fair while the host's zed burns too, at
// most the burn's own damage with its fire bonus.
bool fair_burn(const Zed& zed, const protocol::NetHit& hit)
{
    constexpr float FIRE_BONUS = 1.5f;
    // With a burn damage of 10 the bound is 15 times HIT_DAMAGE_SLACK, plus 1. The flat 1 leaves
    // room where the damage is small, and a damage that is not a number fails the comparison.
    return zed.burn_ticks > 0 && hit.damage <= zed.burn_damage * FIRE_BONUS * HIT_DAMAGE_SLACK + 1.0f;
}

// The slack on every distance the host measures of a client's hit.
float hit_slack()
{
    // The second part is the distance a zed and a player can close during the delay, since the
    // host measures from where both stand now and not from where the client saw them.
    return HIT_REACH_SLACK + HIT_DELAY * HIT_CLOSING_SPEED;
}

// Reached only after the hit has been judged. It swaps in the host's perk record, limits the
// codes, notes the hit and the peer on the zed, and then runs the same damage step as local hits,
// which also counts a kill.
void apply_hit(Zed& zed, const protocol::NetHit& sent, const HostShooter& shooter, std::uint64_t peer,
               std::uint32_t& kills, std::vector<std::uint64_t>& told)
{
    // The perk is the host's record of the player's, not the hit's claim.
    protocol::NetHit mine = sent;
    mine.perk = shooter.perk;
    mine.perk_level = shooter.perk_level;
    // Comes after the perk is replaced, so the host's record passes through the same limits as the
    // fire code.
    const protocol::NetHit hit = clamp_hit_codes(mine);
    const std::optional<game::combat::DamageType> type = hit_damage_type(hit, peer, told);
    // Both notes must be on the zed before damage_zed runs, so that they belong to this hit and
    // not to the one before. credit_kills later goes by the remote attacker the zed carries.
    zed.last_hit = ::zeds::zed::LastHit{hit.hit_location, hit.zed_vector};
    zed.pending_attacker = TargetRef::remote(peer);
    const float before = zed.health;
    ::zeds::zed::damage_zed(zed, hit.damage, hit.headshot, hit.head_mult, hit.weapon, hit.distance,
                            damage_step_hit(hit, type), kills);
    havenrun::write_event("net_zed_hit_applied",
                          fmt::format("peer={} zed={} weapon={} damage={:.1f} headshot={} health={:.1f}->{:.1f} "
                                      "killed={} decapitated={}",
                                      peer, hit.zed_id, havenrun::peer_field_value(hit.weapon), hit.damage,
                                      hit.headshot, before, std::max(zed.health, 0.0f), zed.is_dead(),
                                      zed.decapitated));
}

// Everything the host judges a client's hits by, gathered for one frame.
struct HitJudge {
    // Mostly references to resources and locals of receive_hits, so the struct must not be kept
    // past that call.
    core::Query<const protocol::NetPawn&>& pawns;
    const carried::CarriedWeapons* carried;
    const SightLine& sight;
    // Kept by link peer, as are the log lines, while carried weapons and counted rounds go by the
    // player's own peer number. receive_hit is handed both numbers and must not swap them.
    std::map<std::uint64_t, HitBudget>& budgets;
    server::PeerLines& lines;
    double now = 0.0;
    rounds::RoundBook& counted;
    rounds::RoundSources sources;
};

// Perk and level come from the host's player entry, and life and place from the pawn record.
// Without an active, living pawn the shooter is not marked alive, and judge_hit then refuses
// whatever it sent.
HostShooter shooter_of(HitJudge& judge, const NetPlayer& player, const server::PlayerSlot& slot)
{
    HostShooter shooter;
    shooter.perk = player.perk;
    shooter.perk_level = player.level;
    const protocol::NetPawn* record = slot.pawn ? judge.pawns.get(*slot.pawn) : nullptr;
    if (record && record->pawn.active && !record->pawn.dead) {
        shooter.alive = true;
        shooter.loc = record->pawn.loc;
    }
    return shooter;
}

// First drops hits that can no longer matter or make no sense, then judges the rest by one of
// three ways: a burn tick, a hit with a carried weapon, or a hit with no usable weapon, which
// judge_hit refuses. Only a hit without a refusal changes the zed. The dropped hits are logged
// through take_peer_line, so a peer that sends many cannot fill the log.
void receive_hit(HitJudge& judge, const protocol::NetHit& hit, const HostShooter& shooter, std::uint64_t link_peer,
                 std::uint64_t peer, core::Query<Zed&>& zeds, std::uint32_t& kills, std::vector<std::uint64_t>& told)
{
    Zed* zed = zed_with_id(zeds, hit.zed_id);
    if (!zed) {
        if (server::take_peer_line(judge.lines, link_peer))
            havenrun::write_event("net_zed_hit_dropped",
                                  fmt::format("peer={} zed={} reason=no_such_zed", peer, hit.zed_id));
        return;
    }
    // Usual when several hits are under way at once: the first kills and the rest find a dead zed.
    // The negated test also stops at a health that is not a number.
    if (!(zed->health > 0.0f)) {
        if (server::take_peer_line(judge.lines, link_peer))
            havenrun::write_event("net_zed_hit_dropped",
                                  fmt::format("peer={} zed={} reason=already_dead weapon={}", peer, hit.zed_id,
                                              havenrun::peer_field_value(hit.weapon)));
        return;
    }
    // Damage below zero would heal the zed.
    if (hit.damage < 0.0f) {
        if (server::take_peer_line(judge.lines, link_peer))
            havenrun::write_event("net_zed_hit_dropped",
                                  fmt::format("peer={} zed={} reason=bad_damage weapon={}", peer, hit.zed_id,
                                              havenrun::peer_field_value(hit.weapon)));
        return;
    }
    // Looked up in what the host knows the player to carry, by the name in the hit. Null means no
    // weapon to judge by.
    const weapons::weapon::WeaponLimits* weapon =
        judge.carried ? carried::usable_weapon(*judge.carried, peer, hit.weapon) : nullptr;
    std::optional<std::string_view> refusal;
    // A burn goes on ticking after the shot, wherever the player has gone and whatever is in hand,
    // so its ticks are judged by the host's own burn on the zed and not by reach, sight or hit
    // rate.
    if (!weapon && hit.weapon == "fire" && shooter.alive)
        refusal = fair_burn(*zed, hit) ? std::nullopt : std::optional<std::string_view>("damage");
    else if (weapon) {
        // The count refers to the player's round book, and judging may write to it: a new blast
        // uses up a round there.
        rounds::RoundCount count = rounds::round_count(judge.counted, peer, *weapon, judge.sources);
        refusal = judge_hit(shooter, weapon, *zed, hit, judge.budgets[link_peer], judge.now, judge.sight, &count);
    } else
        refusal = judge_hit(shooter, weapon, *zed, hit, judge.budgets[link_peer], judge.now, judge.sight);
    if (refusal) {
        server::refuse(judge.lines, link_peer, "net_zed_hit_refused", *refusal,
                       fmt::format("zed={} weapon={} dam={} fire={} damage={:.1f} shooter_gu={}", hit.zed_id,
                                   havenrun::peer_field_value(hit.weapon), hit_type_text(hit),
                                   clamp_hit_codes(hit).fire ? fmt::format("{}", *clamp_hit_codes(hit).fire)
                                                             : std::string("none"),
                                   hit.damage,
                                   shooter.alive ? fmt::format("{:.0f}", served_distance(shooter.loc, zed->position))
                                                 : std::string("none")));
        return;
    }
    apply_hit(*zed, hit, shooter, peer, kills, told);
}

} // namespace

// The client's side of the exchange; damage_step_hit rebuilds the ZedHit from this on the host.
// Note the renamed fields: the hit's origin travels as instigator, melee as hit_flag and momentum
// as zed_vector.
protocol::NetHit net_hit(std::uint32_t zed, const ::zeds::zed::PuppetHit& taken)
{
    const ::zeds::zed::ZedHit& hit = taken.hit;
    protocol::NetHit out;
    out.zed_id = zed;
    out.damage = taken.damage;
    out.headshot = taken.headshot;
    out.head_mult = taken.headshot_mult;
    out.weapon = taken.source;
    out.distance = taken.distance;
    out.hit_location = hit.point;
    out.instigator = hit.origin;
    out.zed_vector = taken.momentum;
    out.hit_flag = hit.melee != 0;
    out.damage_scale = hit.scale_override;
    // The local marks for no fire and no perk stay off the wire; the optional is left empty
    // instead.
    if (hit.burn != ::zeds::zed::NO_FIRE)
        out.fire = hit.burn;
    if (hit.damage_type)
        out.dam = protocol::DamageTypeNames{hit.damage_type->names, hit.damage_type->flag};
    if (hit.perk != 255)
        out.perk = hit.perk;
    out.perk_level = hit.perk_level;
    return out;
}

// Turns names into a type only if this install knows them, so the damage step works with local
// types and not with what a peer describes.
std::optional<game::combat::DamageType> install_damage_type(const protocol::DamageTypeNames& names)
{
    return game::combat::DamageType::known(names.classes, names.melee);
}

// Works on a copy and leaves the caller's hit as it was. A perk of 7 and a fire code of 6 become
// empty, and a level of 9 becomes 6.
protocol::NetHit clamp_hit_codes(protocol::NetHit hit)
{
    if (hit.perk && *hit.perk >= PERK_CODES)
        hit.perk.reset();
    if (hit.fire && *hit.fire >= FIRE_CODES)
        hit.fire.reset();
    hit.perk_level = std::min(hit.perk_level, TOP_PERK_LEVEL);
    return hit;
}

// The most damage the weapon can deal with this damage type and fire. An empty result means it
// does not deal that kind at all, which judge_hit refuses as "weapon". A hit that names no type
// passes a null type on to kind_damage.
std::optional<float> hit_kind_damage(const weapons::weapon::WeaponLimits& weapon, const protocol::NetHit& hit)
{
    weapons::weapon::DamageTypeRef dam = nullptr;
    if (hit.dam) {
        const std::optional<game::combat::DamageType> type = install_damage_type(*hit.dam);
        if (!type)
            return std::nullopt; // no weapon of this install deals it
        dam = type->info();
    }
    const std::optional<std::uint8_t> fire = clamp_hit_codes(hit).fire;
    const std::optional<weapons::weapon::BurnSource> burn =
        fire ? std::optional(static_cast<weapons::weapon::BurnSource>(*fire)) : std::nullopt;
    return weapons::weapon::kind_damage(weapon, dam, burn);
}

// For the log: "none" when the hit named no type, "unknown" when it named one this install lacks.
// The peer's own text is not repeated.
std::string hit_type_text(const protocol::NetHit& hit)
{
    if (!hit.dam)
        return "none";
    const std::optional<game::combat::DamageType> type = install_damage_type(*hit.dam);
    if (type)
        return game::combat::damage_type_text(type);
    return "unknown";
}

SightLine level_sight(const world::physics::PhysicsWorld& level)
{
    // A hit on a body's surface beside a wall is not behind the wall.
    constexpr float SURFACE_SLACK = 1.0f; // engine units
    // The function refers to the physics world and must not outlive it. The ray stops one unit
    // short of its target: for points 5 apart it covers 4, and points at most 1 apart count as in
    // sight with no ray cast.
    return [&level](glm::vec3 from, glm::vec3 to) {
        const glm::vec3 line = to - from;
        const float length = glm::length(line);
        if (!(length > SURFACE_SLACK))
            return true;
        return !level.cast_ray(from, line / length, length - SURFACE_SLACK, world::collision::level_trace_filter(),
                               world::physics::RayMode::Solid);
    };
}

float served_distance(glm::vec3 a, glm::vec3 b)
{
    // Positions here are in engine units, while weapon reach, blast radius and collision sizes are
    // in served-game units; dividing by the scale makes them comparable.
    return glm::length(a - b) / world::map::unit_scale;
}

namespace {

// A blast's point lies on the surface it went off against; its sight starts
// a little off it.
constexpr float BLAST_LIFT = 0.2f; // engine units

glm::vec3 eye_of(const HostShooter& shooter)
{
    return shooter.loc + glm::vec3(0.0f, HIT_EYE_HEIGHT, 0.0f);
}

// A hit that struck the zed itself: its point on the zed, in sight of the eye.
std::optional<std::string_view> judge_strike(const HostShooter& shooter, const Zed& zed, const protocol::NetHit& hit,
                                             const SightLine& sight)
{
    // Radius plus height reaches at least as far as any point of the zed's cylinder from its
    // centre, so the bound is generous. The test is written negated so that a position that is not
    // a number is refused.
    const float body = zed.collision_radius + zed.collision_height;
    if (!(served_distance(hit.hit_location, zed.position) <= body + hit_slack()))
        return "range";
    const glm::vec3 eye = eye_of(shooter);
    // One clear line is enough, to the hit point or to the zed's centre, so a zed partly behind
    // cover can still be hit. An empty sight function skips the test.
    if (sight && !sight(eye, hit.hit_location) && !sight(eye, zed.position))
        return "sight";
    return std::nullopt;
}

// A hit out of a blast, cloud or flame burst: the blast's point within the
// weapon's reach of the shooter and in its sight, the zed within the blast's
// radius of that point and in its sight.
std::optional<std::string_view> judge_blast(const HostShooter& shooter, const weapons::weapon::WeaponLimits& weapon,
                                            const Zed& zed, const protocol::NetHit& hit, const SightLine& sight)
{
    const float slack = hit_slack();
    const float body = zed.collision_radius + zed.collision_height;
    // For a hit of this kind the instigator field holds the point of the blast, not the shooter's
    // place.
    const glm::vec3 blast = hit.instigator;
    // Three distances must hold: shooter to blast, blast to zed and hit point to zed. With a blast
    // radius of 300 and a zed body of 70, the blast may lie up to 370 from the zed's centre, plus
    // the slack.
    if (!(served_distance(shooter.loc, blast) <= weapon.reach + slack) ||
        !(served_distance(blast, zed.position) <= weapon.blast_radius + body + slack) ||
        !(served_distance(hit.hit_location, zed.position) <= body + slack))
        return "range";
    if (!sight)
        return std::nullopt;
    const glm::vec3 from = blast + glm::vec3(0.0f, BLAST_LIFT, 0.0f);
    // Tried with the blast's own point and with the lifted one, as a ray can be stopped by the
    // very surface the blast lies on. Past this, the zed needs one clear line from the lifted
    // point.
    if (!sight(eye_of(shooter), blast) && !sight(eye_of(shooter), from))
        return "sight";
    if (!sight(from, hit.hit_location) && !sight(from, zed.position))
        return "sight";
    return std::nullopt;
}

// Where the hit came from, as the weapon's hits can come: none when fair,
// with `blast` set when it came out of a blast.
std::optional<std::string_view> judge_place(const HostShooter& shooter, const weapons::weapon::WeaponLimits& weapon,
                                            const Zed& zed, const protocol::NetHit& hit, const SightLine& sight,
                                            bool& blast)
{
    blast = false;
    // A traced weapon's hit must fit as a direct strike; it is not tried as a blast.
    if (weapon.traced)
        return judge_strike(shooter, zed, hit, sight);
    // The starting refusal stands for a weapon with neither impacts nor a blast radius. A
    // projectile that can do both is tried as a strike first, and as a blast only if that fails.
    std::optional<std::string_view> refusal = "range";
    if (weapon.impacts)
        refusal = judge_strike(shooter, zed, hit, sight);
    if (!refusal || !(weapon.blast_radius > 0.0f))
        return refusal;
    // Set only on this path, so judge_hit counts rounds for hits that were judged as a blast and
    // not for direct strikes.
    blast = true;
    return judge_blast(shooter, weapon, zed, hit, sight);
}

rounds::BlastSeen* blast_at(rounds::WeaponRounds& weapon_rounds, glm::vec3 at)
{
    // Every hit of one blast names its point exactly.
    constexpr float SAME_POINT = 1e-3f; // engine units
    // A hit matches a blast by place alone, within the few blasts kept, and so joins it without
    // taking another round.
    for (rounds::BlastSeen& seen : weapon_rounds.latest)
        if (glm::length(seen.at - at) <= SAME_POINT)
            return &seen;
    return nullptr;
}

// A new blast takes a round, and a blast strikes each zed at most as often as
// it can. A medic's grenade turns into its healing cloud where it blasts.
std::optional<std::string_view> count_blast(rounds::RoundCount& count, const weapons::weapon::WeaponLimits& weapon,
                                            const protocol::NetHit& hit, const HostShooter& shooter, double now)
{
    rounds::WeaponRounds& weapon_rounds = count.rounds;
    if (rounds::BlastSeen* seen = blast_at(weapon_rounds, hit.instigator)) {
        auto struck = std::ranges::find(seen->struck, hit.zed_id, &std::pair<std::uint32_t, std::uint32_t>::first);
        if (struck == seen->struck.end()) {
            seen->struck.emplace_back(hit.zed_id, 1);
            return std::nullopt;
        }
        // The first strike on a zed is entered as 1 above. With 3 pulses the second and third
        // pass, and the fourth is refused because 3 is not below 3.
        if (!(static_cast<float>(struck->second) < weapon.blast_pulses))
            return "rounds";
        ++struck->second;
        return std::nullopt;
    }
    const bool heals = shooter.perk == weapons::weapon::perk::MEDIC;
    // Refused here, the blast is not entered in the list, so the next hit from the same point is
    // tested as a new one.
    if (const auto refusal = rounds::count_new_blast(count, weapon, hit.instigator, heals, now))
        return refusal;
    weapon_rounds.latest.push_back({hit.instigator, {{hit.zed_id, 1}}});
    // Drops the oldest blast. A late hit from a dropped one would count as a new blast and need a
    // round of its own.
    if (weapon_rounds.latest.size() > rounds::BLASTS_KEPT)
        weapon_rounds.latest.pop_front();
    return std::nullopt;
}

// Refills the budget to `now`; whether a hit may be spent from it.
bool budget_has_hit(HitBudget& budget, const weapons::weapon::WeaponLimits& weapon, double now)
{
    // With both slacks and the burst seconds taken as 1 for the sum, a weapon with 10 hits a
    // second and a burst of 8 can save up 18 hits, and an empty budget holds 5 again after half a
    // second.
    const float rate = weapon.hits_per_second * HIT_RATE_SLACK;
    const float most = weapon.burst_hits * HIT_RATE_SLACK + rate * HIT_BURST_SECONDS;
    // A player's first hit finds the budget full, so an opening burst is not refused.
    if (!budget.started)
        budget = HitBudget{now, most, true};
    const double since = std::max(now - budget.last, 0.0);
    budget.hits = std::min(most, budget.hits + static_cast<float>(since) * rate);
    budget.last = now;
    // Only tells whether a hit is left. The caller takes it off after its last check, so a refused
    // hit costs nothing.
    return budget.hits >= 1.0f;
}

} // namespace

// Gives the reason for a refusal, or nothing when the hit is fair. The tests that only read come
// first, and the budget and round count, which change state, come last, so a hit refused for its
// damage or place uses up neither. A null count leaves the rounds out.
std::optional<std::string_view> judge_hit(const HostShooter& shooter, const weapons::weapon::WeaponLimits* weapon,
                                          const Zed& zed, const protocol::NetHit& hit, HitBudget& budget, double now,
                                          const SightLine& sight, rounds::RoundCount* count)
{
    if (!shooter.alive || !weapon)
        return "weapon";
    // The damage type and fire must be ones the weapon deals; the bound is that kind's.
    const std::optional<float> kind_most = hit_kind_damage(*weapon, hit);
    if (!kind_most)
        return "weapon";
    // Each bound is negated so that a value that is not a number is refused. The small margins
    // absorb rounding: with a headshot multiplier of 2, up to 2.03 passes. A hit without a damage
    // scale skips that bound.
    const bool over_damage = !(hit.damage <= *kind_most * HIT_DAMAGE_SLACK + 1.0f) ||
                             !(hit.head_mult <= weapon->headshot_mult * 1.01f + 0.01f) ||
                             (hit.damage_scale && !(*hit.damage_scale <= weapon->most_scale));
    if (over_damage)
        return "damage";
    if (!(served_distance(shooter.loc, zed.position) <= weapon->reach + hit_slack()))
        return "range";
    bool blast = false;
    if (const auto refusal = judge_place(shooter, *weapon, zed, hit, sight, blast))
        return refusal;
    // Must come before count_blast, or a hit refused for its rate would already have taken a
    // round.
    if (!budget_has_hit(budget, *weapon, now))
        return "rate";
    if (blast && count)
        if (const auto refusal = count_blast(*count, *weapon, hit, shooter, now))
            return refusal;
    budget.hits -= 1.0f;
    return std::nullopt;
}

// The same order of tests for a shot at a target that is not a zed. The bound is the weapon's
// plain damage, the target's extent widens the reach, sight is tested to one point, and no rounds
// are counted. It spends from a HitBudget just as judge_hit does.
std::optional<std::string_view> judge_map_shot(const HostShooter& shooter,
                                               const weapons::weapon::WeaponLimits* weapon, const ShotTarget& target,
                                               float damage, HitBudget& budget, double now, const SightLine& sight)
{
    if (!shooter.alive || !weapon)
        return "weapon";
    if (!(damage <= weapon->damage * HIT_DAMAGE_SLACK + 1.0f))
        return "damage";
    if (!(served_distance(shooter.loc, target.at) <= weapon->reach + target.extent + hit_slack()))
        return "range";
    if (sight && !sight(eye_of(shooter), target.at))
        return "sight";
    if (!budget_has_hit(budget, *weapon, now))
        return "rate";
    budget.hits -= 1.0f;
    return std::nullopt;
}

std::uint32_t credit_amount(float scoring_value, std::uint8_t game_length)
{
    return game::difficulty::kill_reward(scoring_value, game_length);
}

// The upper bound for a credit's amount. Values that are not finite are passed over, since one
// infinite class would lift the bound altogether; no classes, or an empty list, give 0.
float most_scoring_value(const ::zeds::zed::ZedClasses* classes)
{
    float most = 0.0f;
    if (classes)
        for (const ::zeds::zed::ZedClass& zed_class : classes->list)
            if (std::isfinite(zed_class.scoring_value))
                most = std::max(most, zed_class.scoring_value);
    return most;
}

void send_hits(std::optional<core::Res<protocol::NetLink>> net, core::Res<NetTravel> travel,
               links::HostConnection connection, core::Query<Zed&> zeds)
{
    // Leaves before the hits are taken out, so they stay on the zeds while there is no connection
    // to the host.
    if (!net || !(*net)->end || !links::one_connection(connection))
        return;
    for (Zed& zed : zeds) {
        if (zed.outgoing_hits.empty())
            continue;
        // Emptied as they are taken, so each hit is sent once.
        const std::vector<::zeds::zed::PuppetHit> hits = std::exchange(zed.outgoing_hits, {});
        for (const ::zeds::zed::PuppetHit& taken : hits) {
            const protocol::NetHit hit = net_hit(static_cast<std::uint32_t>(zed.id), taken);
            havenrun::write_event("net_zed_hit_sent",
                                  fmt::format("zed={} weapon={} damage={:.1f} headshot={} puppet_health_now={:.1f}",
                                              hit.zed_id, havenrun::field_value(hit.weapon), hit.damage, hit.headshot,
                                              std::max(zed.health, 0.0f)));
            protocol::send(*(*net)->end, link::HOST_PEER, stamp_message(*travel, hit));
        }
    }
}

void receive_hits(std::optional<core::Res<protocol::NetLink>> net, core::Res<NetTravel> travel,
                  links::PlayerLinks players, core::Query<Zed&> zeds,
                  std::optional<core::ResMut<game::combat::KillCount>> kills,
                  core::Local<std::vector<std::uint64_t>> told_unknown, core::Query<const protocol::NetPawn&> pawns,
                  std::optional<core::Res<carried::CarriedWeapons>> carried,
                  std::optional<core::Res<world::physics::PhysicsWorld>> physics, core::ResMut<server::PeerLines> lines,
                  core::Res<core::Time<core::Real>> real, HitBooks books)
{
    if (!net)
        return;
    // Without a KillCount the damage step still needs somewhere to count, so kills go to a local
    // that is thrown away.
    std::uint32_t spare_kills = 0;
    std::uint32_t& kill_count = kills ? (*kills)->kills : spare_kills;
    // With no collision world the function stays empty, and the judges skip their sight tests.
    const SightLine sight = physics ? level_sight(**physics) : SightLine{};
    // The books change with almost any hit, and going around change detection keeps that from
    // marking the resources as changed.
    HitJudge judge{pawns,
                   carried ? &**carried : nullptr,
                   sight,
                   *books.budgets,
                   lines.bypass_change_detection(),
                   real->elapsed_seconds_f64(),
                   books.counted.bypass_change_detection(),
                   {carried ? &**carried : nullptr, books.ledger ? &books.ledger->bypass_change_detection() : nullptr,
                    books.catalogue ? &**books.catalogue : nullptr}};
    take_from_players<protocol::NetHit>(
        **net, *travel, players, "zed_hit", judge.lines, Playerless::Quiet,
        [&](std::uint64_t link_peer, std::uint64_t peer, const protocol::NetHit& hit) {
            // The shooter is gathered anew for each hit from the player entry with this peer
            // number; a hit whose player has no entry does nothing.
            for (auto [player, slot] : players)
                if (player.peer == peer)
                    receive_hit(judge, hit, shooter_of(judge, player, slot), link_peer, peer, zeds, kill_count,
                                *told_unknown);
        });
}

// Spends one credited kill of the peer if one is recent enough. With kills at 10 and 14, now at 16
// and a window of 5, the one at 10 is dropped, the one at 14 is used and the answer is true; a
// second call then answers false.
bool take_credit(CreditedKills& credits, std::uint64_t peer, double now, double within)
{
    const auto found = credits.at.find(peer);
    if (found == credits.at.end())
        return false;
    std::deque<double>& times = found->second;
    while (!times.empty() && !(times.front() >= now - within))
        times.pop_front();
    if (times.empty())
        return false;
    times.pop_front();
    return true;
}

void credit_kills(std::optional<core::Res<protocol::NetLink>> net, core::Res<NetTravel> travel,
                  links::PlayerLinks players, links::ClientLinks links, core::Query<Zed&> zeds,
                  core::ResMut<CreditedKills> credited, core::Res<core::Time<core::Real>> real)
{
    for (Zed& zed : zeds) {
        // Passes over zeds that did not die by a remote player's hit and those already credited.
        if (zed.last_attacker.tag != TargetRef::Tag::Remote || zed.state != ZedState::Dead || !zed.killed ||
            zed.kill_credited)
            continue;
        // Marked before sending, so a dead zed that stays in the world for more frames is not
        // credited again.
        zed.kill_credited = true;
        const std::uint64_t peer = zed.last_attacker.player;
        // The time is kept under the player's number for take_credit, whether or not the message
        // can be sent. The list is capped, with the oldest going first.
        std::deque<double>& times = credited->at[peer];
        times.push_back(real->elapsed_seconds_f64());
        if (times.size() > CREDITS_KEPT)
            times.pop_front();
        bool sent = false;
        const std::optional<core::Entity> link = links::player_link(players, peer);
        if (link && net && (*net)->end)
            for (const links::LinkTarget& client : links::remote_clients(links))
                if (client.link == *link) {
                    // The credit carries the zed's scoring value, not money; the client works out
                    // the money from it and its own game length.
                    const protocol::KillCredit credit{static_cast<std::uint32_t>(zed.id), zed.scoring_value,
                                                      zed.killed_by_headshot};
                    sent = protocol::send(*(*net)->end, client.peer, stamp_message(*travel, credit));
                }
        havenrun::write_event("net_kill_credit", fmt::format("peer={} zed={} scoring_value={} sent={}", peer, zed.id,
                                                             zed.scoring_value, sent));
    }
}

void receive_kill_credits(std::optional<core::Res<protocol::NetLink>> net, core::Res<NetTravel> travel,
                          std::optional<core::Res<game::waves::GameOptions>> options,
                          std::optional<core::ResMut<game::combat::KillCount>> kills,
                          std::optional<core::ResMut<game::dosh::Dosh>> dosh,
                          std::optional<core::Res<::zeds::zed::ZedClasses>> classes)
{
    if (!net)
        return;
    const std::uint8_t length = options ? (*options)->length : game::waves::GameOptions{}.length;
    // A world without the zeds' module has no classes to bound the credits by.
    const float most = classes ? most_scoring_value(&**classes) : std::numeric_limits<float>::max();
    for (const link::LinkEvent& event : (*net)->events) {
        std::optional<protocol::Stamped<protocol::KillCredit>> stamped =
            protocol::read<protocol::Stamped<protocol::KillCredit>>(event);
        if (!stamped)
            continue;
        // Credits stamped for another map are dropped here, so a kill from the map just left pays
        // nothing on the new one.
        std::optional<protocol::KillCredit> credit =
            drop_other_map_message(*travel, std::move(*stamped), "kill_credit", link::Side::Client);
        if (!credit)
            continue;
        // Even the host's word pays no more than a zed of this install is worth.
        if (!std::isfinite(credit->amount)) {
            havenrun::write_event("net_kill_credit_refused",
                                  fmt::format("reason=invalid zed={} amount={}", credit->zed_id, credit->amount));
            continue;
        }
        // Relies on the test for finite values above, as a NaN would fail both comparisons and go
        // through. With a most of 200, an amount of 500 becomes 200 and one of -5 becomes 0.
        if (credit->amount > most || credit->amount < 0.0f) {
            havenrun::write_event("net_kill_credit_clamped", fmt::format("reason=amount zed={} amount={} most={}",
                                                                         credit->zed_id, credit->amount, most));
            credit->amount = std::clamp(credit->amount, 0.0f, most);
        }
        std::uint32_t count = 0;
        if (kills)
            count = (*kills)->kills += 1;
        const float amount = static_cast<float>(credit_amount(credit->amount, length));
        // Worked out on a copy, so the log line can be written even in a world without Dosh; the
        // copy goes back only when the resource exists. The reward is added to the player's total
        // and to the team figure alike.
        game::dosh::Dosh money = dosh ? **dosh : game::dosh::Dosh{};
        money.total += amount;
        money.team += amount;
        if (dosh)
            **dosh = money;
        havenrun::write_event("dosh",
                              fmt::format("reason=kill_credit zed={} amount={:.0f} total={:.0f} team={:.0f} "
                                          "kills={} headshot={}",
                                          credit->zed_id, amount, money.total, money.team, count, credit->headshot));
    }
}

} // namespace net::zeds

// Every machine's remote pawns: one entity per other player's NetPawn record,
// which buffers the newer records and plays them back 0.1 s late,
// interpolated, into its PawnState for the body systems.
#include "net/pawns/systems.hpp"

#include "base/event_log.hpp"
#include "pkg_assets/numeric.hpp"
#include "player/body/mod.hpp"
#include "player/walk.hpp"

#include <fmt/format.h>

#include <glm/geometric.hpp>

#include <cmath>
#include <numbers>
#include <set>

namespace net::pawns {
namespace {

// Used here only to turn world lengths into the units of the log figures: a step of 0.1 divided by
// it is logged as 5.
constexpr float SERVED_UNIT = 0.02f;
constexpr float DEGREES = 57.29578f;
constexpr double OFFSET_DRIFT = 0.001; // seconds the offset may rise per newer record

std::int64_t whole_second(double now)
{
    return pkg_assets::saturating_cast<std::int64_t>(now);
}

const NetPlayer* player_of(const core::Query<const NetPlayer&>& players, std::uint64_t peer)
{
    for (const NetPlayer& player : players)
        if (player.peer == peer)
            return &player;
    return nullptr;
}

// Counts one accepted record. The total moves to updates_per_s only when a record arrives in a
// different second, so that figure describes the last second that had records and stays put while
// none arrive.
void count_rate(RemotePawn& pawn, double now)
{
    const std::int64_t second = whole_second(now);
    if (pawn.rate_second != second) {
        pawn.updates_per_s = pawn.rate_count;
        pawn.rate_count = 0;
        pawn.rate_second = second;
    }
    pawn.rate_count += 1;
}

// Turns the short way round. From 3.0 to -3.0 at alpha 0.5, b - a + pi is -2.858, which wraps to
// 3.425; less pi that is a turn of 0.283, so the result is 3.142 and not 0. The result itself is
// not wrapped back into a fixed range.
float yaw_between(float a, float b, float alpha)
{
    constexpr float pi = std::numbers::pi_v<float>;
    float d = std::fmod(b - a + pi, 2.0f * pi);
    // std::fmod keeps the sign of its first argument, so a negative remainder is lifted into 0 to
    // 2 pi before pi is taken off again.
    if (d < 0.0f)
        d += 2.0f * pi;
    return a + alpha * (d - pi);
}

protocol::PawnUpdate blend(const protocol::PawnUpdate& a, const protocol::PawnUpdate& b, float alpha)
{
    // Fields that cannot be mixed, such as the weapon, the flags and the counters, keep the older
    // record's values until playback moves on to the next pair.
    protocol::PawnUpdate shown = a;
    shown.loc = a.loc * (1.0f - alpha) + b.loc * alpha;
    shown.speed = a.speed * (1.0f - alpha) + b.speed * alpha;
    shown.yaw = yaw_between(a.yaw, b.yaw, alpha);
    shown.pitch = a.pitch + alpha * (b.pitch - a.pitch);
    return shown;
}

// The record around playback time t, or none when t lies past the newest one.
std::optional<protocol::PawnUpdate> enclosed(const std::deque<PawnSample>& samples, double t)
{
    // With fewer than two samples there is no pair and the loop does not run, which leaves the
    // caller to extrapolate.
    for (std::size_t i = 0; i + 1 < samples.size(); ++i) {
        const protocol::PawnUpdate& a = samples[i].pawn;
        const protocol::PawnUpdate& b = samples[i + 1].pawn;
        if (!(a.send_t <= t && t <= b.send_t))
            continue;
        // Two records with the same send time would divide by zero; alpha 1 picks the newer one.
        const float alpha = b.send_t > a.send_t ? static_cast<float>((t - a.send_t) / (b.send_t - a.send_t)) : 1.0f;
        // Blending across a teleport or a change of active would slide the pawn through places it
        // never was. Such a pair switches at its midpoint instead: alpha 0.4 shows a, 0.5 shows b.
        if (a.active && b.active && glm::distance(a.loc, b.loc) <= TELEPORT_DISTANCE)
            return blend(a, b, alpha);
        return alpha < 0.5f ? a : b;
    }
    return std::nullopt;
}

void log_spawned(std::uint64_t peer, const NetPlayer* player, const std::string& character, core::Entity entity,
                 glm::vec3 loc)
{
    havenrun::write_event("net_remote_pawn_spawned",
                          fmt::format("peer={} name={} character={} entity={} loc_gu={}", peer,
                                      havenrun::field_value(player ? player->name : "?"),
                                      havenrun::field_value(character), entity, served_position(loc)));
}

void log_shown(RemotePawn& pawn, const player::pawn::PawnState& state, double now, double t, float speed)
{
    // Needs at least one buffered sample. drive_remote_pawns calls this only after shown_record
    // returned a record, which implies one.
    const PawnSample& newest = pawn.samples.back();
    havenrun::write_event(
        "net_remote_pawn",
        fmt::format("peer={} wall={:.3f} at={:.3f} game_speed={:.2f} shown_gu={} speed={:.0f} yaw_deg={:.1f} "
                    "pitch_deg={:.1f} active={} on_ground={} weapon={} flash={} reloads={} dead={} newest_seq={} "
                    "newest_age_ms={:.0f} buffered={} updates_per_s={} late_frames={} max_step_uu={:.2f}",
                    pawn.peer, wall_seconds(), t, speed, served_position(state.location),
                    glm::length(state.velocity) / SERVED_UNIT, state.yaw * DEGREES, state.pitch * DEGREES,
                    state.active, state.on_ground, havenrun::field_value(state.weapon.value_or("none")),
                    state.flashes, state.reloads, state.dead, newest.pawn.seq, (now - newest.received_at) * 1000.0,
                    pawn.samples.size(), pawn.updates_per_s, pawn.late_frames, pawn.max_step));
    // Both figures start over here, so each line reports only the time since the pawn's previous
    // line.
    pawn.late_frames = 0;
    pawn.max_step = 0.0f;
}

void follow_character(std::uint64_t peer, player::pawn::PawnCharacter& shown, const std::string& character)
{
    if (shown.name == character)
        return;
    havenrun::write_event("net_remote_pawn_character",
                          fmt::format("peer={} from={} to={}", peer, havenrun::field_value(shown.name),
                                      havenrun::field_value(character)));
    shown.name = character;
}

// A record as this machine plays it back: whoever relayed it, its speed is
// one a pawn can move at, so its extrapolation stays near where it was.
protocol::PawnUpdate sound_record(const protocol::PawnUpdate& record)
{
    protocol::PawnUpdate sound = record;
    sound.speed = movable_speed(record.speed);
    return sound;
}

} // namespace

// Accepts null for a peer whose player record is not there; that case and an empty character both
// give the fallback.
std::string pawn_character(const NetPlayer* player)
{
    return player && !player->character.empty() ? player->character : std::string(FALLBACK_CHARACTER);
}

RemotePawn first_remote_pawn(std::uint64_t peer, const protocol::PawnUpdate& record, double now)
{
    RemotePawn pawn;
    pawn.peer = peer;
    pawn.rate_second = whole_second(now);
    // The sequence number is kept even when the record is refused below, so take_record does not
    // accept this same record on the next pass.
    pawn.last_seq = record.seq;
    pawn.rate_count = 1;
    // A record with a non-finite time or place leaves both offset and samples empty, and
    // shown_record then gives nothing until take_record accepts a sound one.
    if (std::isfinite(record.send_t) && player::walk::finite_vector(record.loc)) {
        pawn.offset = now - record.send_t;
        pawn.samples.push_back({sound_record(record), now});
    }
    return pawn;
}

bool take_record(RemotePawn& pawn, const protocol::PawnUpdate& record, double now)
{
    // track_remote_pawns offers the current record on every pass, so the sequence test is what
    // keeps one record from being buffered repeatedly. A non-finite record is refused without
    // advancing last_seq.
    if (record.seq <= pawn.last_seq || !std::isfinite(record.send_t) || !player::walk::finite_vector(record.loc))
        return false;
    pawn.last_seq = record.seq;
    const double d = now - record.send_t;
    // The offset maps the sender's clock to this one and follows the least delayed record: it
    // drops at once but rises by at most 1 ms a record. From 5.000, a record with d 5.040 gives
    // 5.001, and one with d 4.990 gives 4.990. Late records therefore hardly disturb playback.
    pawn.offset = !pawn.offset ? d : (std::isnan(d) ? *pawn.offset + OFFSET_DRIFT : std::min(*pawn.offset + OFFSET_DRIFT, d));
    pawn.samples.push_back({sound_record(record), now});
    while (pawn.samples.size() > SAMPLE_LIMIT)
        pawn.samples.pop_front();
    count_rate(pawn, now);
    return true;
}

std::optional<protocol::PawnUpdate> shown_record(RemotePawn& pawn, double now, float speed)
{
    if (!pawn.offset)
        return std::nullopt;
    // Playback time on the sender's clock: with now 100.0, an offset of 40.0 and a delay of 0.1,
    // it is 59.9.
    const double t = now - *pawn.offset - PLAYBACK_DELAY;
    // Drops samples that playback has passed but keeps at least two, so the front one remains the
    // older end of the pair enclosing t.
    while (pawn.samples.size() >= 3 && t >= pawn.samples[1].pawn.send_t)
        pawn.samples.pop_front();
    if (pawn.samples.empty())
        return std::nullopt;
    // Playback has not reached the oldest sample, as just after the first record, so the pawn is
    // held there.
    if (pawn.samples.front().pawn.send_t >= t)
        return pawn.samples.front().pawn;
    if (std::optional<protocol::PawnUpdate> between = enclosed(pawn.samples, t))
        return between;
    protocol::PawnUpdate newest = pawn.samples.back().pawn;
    // Past the newest record the pawn coasts at its last speed, scaled by the game speed and for
    // no longer than EXTRAPOLATION_LIMIT. A dead or inactive pawn stays where it was.
    if (newest.active && !newest.dead)
        newest.loc += newest.speed * static_cast<float>(std::min(EXTRAPOLATION_LIMIT, std::max(0.0, t - newest.send_t))) *
                      speed;
    pawn.late_frames += 1;
    return newest;
}

void show_record(player::pawn::PawnState& state, const protocol::PawnUpdate& shown)
{
    state.active = shown.active;
    state.location = shown.loc;
    state.velocity = shown.speed;
    state.on_ground = shown.on_ground;
    state.yaw = shown.yaw;
    state.pitch = shown.pitch;
    state.flashes = shown.flash;
    state.firing = shown.weapon_flag;
    state.alt_fire = shown.fire_mode != 0;
    state.reloads = shown.reloads;
    state.hurts = shown.hurts;
    state.hurt_from = shown.hurt_source;
    state.dead = shown.dead;
    // The weapon is written only when it differs, unlike the plain values above.
    if (state.weapon != shown.weapon)
        state.weapon = shown.weapon;
}

void track_remote_pawns(core::Commands commands, core::Res<core::Time<core::Real>> real, core::Res<NetLobby> lobby,
                        core::Query<const protocol::NetPawn&> records, core::Query<const NetPlayer&> players,
                        core::ResMut<RemotePawns> remote,
                        core::Query<RemotePawn&, player::pawn::PawnCharacter&> pawns,
                        core::Query<const player::pawn::PawnBody&> bodies)
{
    // Without its own peer id this machine could not tell its own record from the others and would
    // spawn a remote pawn for itself.
    if (!lobby->my_peer)
        return;
    const std::uint64_t own = *lobby->my_peer;
    const double now = real->elapsed_seconds_f64();
    std::set<std::uint64_t> present;
    for (const protocol::NetPawn& record : records) {
        present.insert(record.peer);
        if (record.peer == own)
            continue;
        const NetPlayer* player = player_of(players, record.peer);
        const std::string character = pawn_character(player);
        if (const auto entry = remote->pawns.find(record.peer); entry != remote->pawns.end()) {
            // The map can name an entity the query does not return; its record is then skipped for
            // this pass, and the continue below still prevents a second spawn.
            if (auto found = pawns.get(entry->second)) {
                auto [pawn, shown] = *found;
                take_record(pawn, record.pawn, now);
                follow_character(record.peer, shown, character);
            }
            continue;
        }
        const core::Entity entity =
            commands
                .spawn(core::Name{fmt::format("RemotePawn {}", record.peer)},
                       core::Transform::from_translation(record.pawn.loc), player::pawn::remote_pawn_state(),
                       player::pawn::PawnCharacter{character}, first_remote_pawn(record.peer, record.pawn, now))
                .id();
        // Entered at once, so a later look-up of this peer finds the entity and does not spawn
        // another.
        remote->pawns[record.peer] = entity;
        log_spawned(record.peer, player, character, entity, record.pawn.loc);
    }
    for (auto entry = remote->pawns.begin(); entry != remote->pawns.end();) {
        if (present.contains(entry->first)) {
            ++entry;
            continue;
        }
        // The body is removed separately and before its pawn, since despawn_body is given the
        // pawn's entity. A pawn without a body skips this.
        if (const player::pawn::PawnBody* body = bodies.get(entry->second))
            player::body::despawn_body(*body, commands, entry->second);
        commands.entity(entry->second).despawn();
        havenrun::write_event("net_remote_pawn_removed",
                              fmt::format("peer={} entity={}", entry->first, entry->second));
        // Erased last because the steps above still read the entry; erase returns the next one,
        // which keeps the loop valid.
        entry = remote->pawns.erase(entry);
    }
}

void drive_remote_pawns(core::Res<core::Time<core::Real>> real,
                        std::optional<core::Res<game::zed_time::ZedTime>> zed_time,
                        core::Query<player::pawn::PawnState&, RemotePawn&, core::Transform&> pawns)
{
    const double now = real->elapsed_seconds_f64();
    // Without a ZedTime resource the game runs at normal speed.
    const float speed = zed_time ? (*zed_time)->speed : 1.0f;
    for (auto [state, pawn, transform] : pawns) {
        const std::optional<protocol::PawnUpdate> shown = shown_record(pawn, now, speed);
        // A pawn with no usable record yet keeps its spawned state and transform.
        if (!shown)
            continue;
        show_record(state, *shown);
        transform.translation = shown->loc;
        // The first shown position has no predecessor, so it counts as no step.
        if (pawn.last_pos) {
            const float step = glm::distance(shown->loc, *pawn.last_pos) / SERVED_UNIT;
            if (step > pawn.max_step)
                pawn.max_step = step;
        }
        pawn.last_pos = shown->loc;
        if (now - pawn.last_log >= LOG_PERIOD) {
            pawn.last_log = now;
            // Reading the offset is valid here because shown_record returns nothing while it is
            // unset.
            log_shown(pawn, state, now, now - *pawn.offset - PLAYBACK_DELAY, speed);
        }
    }
}

} // namespace net::pawns

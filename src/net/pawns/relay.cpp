// The host's relay: the newest update of each client link and the host's own
// become the players' NetPawn records, which replication brings to every client.
#include "net/pawns/systems.hpp"

#include "base/event_log.hpp"
#include "net/protocol/registration.hpp"
#include "net/protocol/wire.hpp"
#include "pkg_assets/numeric.hpp"
#include "player/walk.hpp"
#include "world/collision.hpp"
#include "world/nav_sweep.hpp"
#include "world/physics.hpp"

#include <fmt/format.h>

#include <glm/geometric.hpp>

#include <algorithm>
#include <cmath>
#include <functional>
#include <span>
#include <set>
#include <utility>
#include <vector>

namespace net::pawns {
namespace {

constexpr float FLOOR_SEARCH = 20000.0f; // engine units: a million served-game units down
constexpr float SERVED_UNIT = 0.02f;      // engine units per served-game unit

// A speed's length in served-game units a second, or "invalid".
std::string speed_text(glm::vec3 speed)
{
    const float length = glm::length(speed) / SERVED_UNIT;
    return std::isfinite(length) ? fmt::format("{:.0f}", length) : std::string("invalid");
}

// The pawn's body as the host sweeps it from place to place: the walker's
// cylinder less a skin for rounding, its bottom raised over the highest step
// it climbs, so that stairs, slopes and a lift's floor never stop it while
// walls and closed doors do.
constexpr float WAY_RADIUS = 0.32f;  // 16 served-game units, the walker's 20 less 4
constexpr float WAY_BOTTOM = -0.2f;  // 10 below the centre: the walker's feet are 50 below, its step 35
constexpr float WAY_TOP = 0.9f;      // 45 above the centre, the walker's head 50
constexpr float WAY_LEAST = 0.0001f; // engine units a segment must move to be swept
constexpr std::size_t PATH_LIMIT = 32; // earlier places of one frame kept on the way

// A client's earlier update of the same frame: its sequence and place.
struct Place {
    std::uint32_t seq = 0;
    glm::vec3 loc{0.0f};
};

struct Arrived {
    std::optional<core::Entity> link; // none: the host's own update
    protocol::PawnUpdate update;
    std::uint64_t peer = 0; // the sending link's peer
    std::vector<Place> earlier; // the link's older updates of the frame, oldest first
};

using Players = core::Query<const NetPlayer&, server::PlayerSlot&>;

// An update message of a peer, with the sequence number its bytes start with.
struct Candidate {
    std::uint64_t peer = 0;
    std::size_t event = 0;
    std::uint32_t seq = 0;
};

// The sequence number a pawn update starts with; nothing when the message is
// another one or its first field does not read (then the whole cannot).
std::optional<std::uint32_t> leading_seq(const link::LinkEvent& event)
{
    if (event.kind != link::LinkEvent::Kind::Message || event.type != protocol::message_type<protocol::PawnUpdate>)
        return std::nullopt;
    protocol::ByteReader reader(event.payload);
    const auto seq = static_cast<std::uint32_t>(reader.varint(32));
    return reader.failed() ? std::nullopt : std::optional(seq);
}

// The first of `candidates` (in that order) that reads in full, with its event.
std::optional<std::pair<std::size_t, protocol::PawnUpdate>> first_read(std::span<const link::LinkEvent> events,
                                                                      std::span<const Candidate> candidates)
{
    for (const Candidate& candidate : candidates)
        if (std::optional<protocol::PawnUpdate> update = protocol::read<protocol::PawnUpdate>(events[candidate.event]))
            return std::pair{candidate.event, std::move(*update)};
    return std::nullopt;
}

// The first of a peer's candidates (in arrival order) that reads in full,
// where the one at event `readable` is known to.
std::size_t first_readable(std::span<const link::LinkEvent> events, std::span<const Candidate> candidates,
                           std::size_t readable)
{
    for (const Candidate& candidate : candidates)
        if (candidate.event == readable || protocol::read<protocol::PawnUpdate>(events[candidate.event]))
            return candidate.event;
    return readable;
}

// The places of a peer's updates of the frame numbered below `newest`,
// oldest first: the way its pawn went, a twentieth of a second apart, which
// the host sweeps instead of a straight line that cuts the corners it walked
// round. At most PATH_LIMIT, the latest.
std::vector<Place> earlier_places(std::span<const link::LinkEvent> events, std::uint64_t peer, std::uint32_t newest)
{
    std::vector<std::pair<std::uint32_t, std::size_t>> older; // sequence, event
    for (std::size_t i = 0; i < events.size(); ++i)
        if (events[i].peer == peer)
            if (const std::optional<std::uint32_t> seq = leading_seq(events[i]); seq && *seq < newest)
                older.push_back({*seq, i});
    std::ranges::sort(older, std::greater<>{});
    std::vector<Place> places;
    for (const auto& [seq, event] : older) {
        if (places.size() == PATH_LIMIT)
            break;
        if (const std::optional<protocol::PawnUpdate> update = protocol::read<protocol::PawnUpdate>(events[event]))
            places.push_back({update->seq, update->loc});
    }
    std::ranges::reverse(places);
    return places;
}

// The newest update of every client link that sent any this frame, in the
// order the links' first updates arrived, with the places of its older ones.
std::vector<Arrived> client_updates(const protocol::NetLink& net)
{
    std::vector<Arrived> out;
    for (auto& [peer, update] : newest_updates(net.events)) {
        const auto link = net.links.find(peer);
        std::vector<Place> earlier = earlier_places(net.events, peer, update.seq);
        out.push_back({link == net.links.end() ? std::optional<core::Entity>{} : link->second, std::move(update), peer,
                       std::move(earlier)});
    }
    return out;
}

struct Owner {
    const NetPlayer* player = nullptr;
    server::PlayerSlot* slot = nullptr;
};

Owner owner_of(Players& players, const std::optional<core::Entity>& link, bool own)
{
    for (auto [player, slot] : players)
        if (own ? slot.host : (link && slot.link == *link))
            return {&player, &slot};
    return {};
}

void create_record(core::Commands& commands, const Owner& owner, const protocol::PawnUpdate& update)
{
    const protocol::NetPawn record{owner.player->peer, update};
    const core::Entity entity =
        commands.spawn(core::Name{fmt::format("NetPawn {}", owner.player->peer)}, record, protocol::Replicated{}).id();
    owner.slot->pawn = entity;
    havenrun::write_event("net_pawn_created",
                          fmt::format("peer={} name={} entity={} loc_gu={}", owner.player->peer,
                                      havenrun::field_value(owner.player->name), entity, served_position(update.loc)));
}

// What the host judges a client's update by.
struct Judge {
    PawnChecks& checks;
    PawnLedger& ledger;
    server::PeerLines& lines;
    const world::physics::PhysicsWorld* physics = nullptr;
    bool match_running = false;
    double now = 0.0;
};

// Whether the level lies beneath an engine point; without a level, nothing
// says it does not.
bool floor_below(const world::physics::PhysicsWorld* physics, glm::vec3 at)
{
    if (!physics)
        return true;
    return physics
        ->cast_ray(at, glm::vec3(0.0f, -1.0f, 0.0f), FLOOR_SEARCH, world::collision::level_trace_filter(),
                   world::physics::RayMode::Hollow)
        .has_value();
}

// Whether the pawn's body gets straight from `from` to `to` through the
// level's colliders as they stand, closed doors and movers included. A
// segment that starts where the body is already inside something (a door
// shut on it, a mover run into it) is left to the speed budget: the body
// must be able to leave.
bool segment_clear(const world::physics::PhysicsWorld& physics, glm::vec3 from, glm::vec3 to)
{
    const world::physics::Cylinder body{WAY_RADIUS, (WAY_TOP - WAY_BOTTOM) / 2.0f};
    const glm::vec3 start = from + glm::vec3(0.0f, (WAY_TOP + WAY_BOTTOM) / 2.0f, 0.0f);
    const world::physics::QueryFilter filter{world::nav::WALKER_LAYERS, {}};
    const glm::vec3 step = to - from;
    const float length = glm::length(step);
    if (!(length > WAY_LEAST) || physics.cylinder_overlaps(body, start, filter))
        return true;
    return !physics.cast_cylinder(body, start, step / length, length, filter);
}

// Whether the pawn's body gets from the first place of `path` to its last
// through the places between, at most a second of the fastest motion in
// all. A place between that the body cannot reach from the last one reached
// is passed over, as the host would have refused its update: the last place
// must be reached from one that was.
bool way_clear(const world::physics::PhysicsWorld* physics, std::span<const glm::vec3> path)
{
    if (!physics || path.size() < 2)
        return true;
    // A way longer than a second's move is no honest one, and sweeping it
    // would cost the host traces across the level.
    const MoveLimits limits;
    const float most = (limits.across + limits.vertical) * limits.burst * SERVED_UNIT;
    glm::vec3 at = path.front();
    float length = 0.0f;
    for (std::size_t i = 1; i + 1 < path.size(); ++i) {
        const float step = glm::distance(at, path[i]);
        if (length + step + glm::distance(path[i], path.back()) <= most && segment_clear(*physics, at, path[i])) {
            at = path[i];
            length += step;
        }
    }
    return length + glm::distance(at, path.back()) <= most && segment_clear(*physics, at, path.back());
}

// The way from the last accepted place through the frame's newer earlier
// updates to the judged one.
std::vector<glm::vec3> way_of(const PawnTrack& track, std::span<const Place> earlier, std::uint32_t accepted_seq,
                              glm::vec3 to)
{
    std::vector<glm::vec3> path;
    if (!track.loc || !player::walk::finite_vector(to))
        return path;
    path.push_back(*track.loc);
    for (const Place& place : earlier)
        if (place.seq > accepted_seq && player::walk::finite_vector(place.loc))
            path.push_back(place.loc);
    path.push_back(to);
    return path;
}

// A client's update as the host lets others see it, or nothing when its
// position is refused: the record keeps the last accepted one and the
// client's pawn is told back there.
std::optional<protocol::PawnUpdate> judged(Judge& judge, std::uint64_t peer, const protocol::PawnUpdate& update,
                                           std::span<const Place> earlier, std::uint32_t accepted_seq)
{
    PawnTrack& track = judge.checks.tracks[peer];
    MoveWorld world{judge.match_running,
                    player::walk::finite_vector(update.loc) && floor_below(judge.physics, update.loc)};
    if (judge.match_running)
        world.way_clear = way_clear(judge.physics, way_of(track, earlier, accepted_seq, update.loc));
    if (const std::optional<std::string_view> reason = judge_move(track, update.loc, judge.now, world)) {
        server::refuse(judge.lines, peer, "net_pawn_refused", *reason, refused_update_fields(update, track));
        if (judge.match_running && track.loc && judge.now - track.corrected_at >= MoveLimits{}.correct_gap) {
            track.corrected_at = judge.now;
            judge.checks.corrections.push_back({peer, start_location_of(*track.loc)});
        }
        return std::nullopt;
    }
    const PlayerLedger& ledger = judge.ledger.players.try_emplace(peer, fresh_ledger()).first->second;
    const protocol::PawnUpdate shown = ledger_view(update, ledger);
    // The speed only animates and carries the pawn on past its newest record:
    // one no pawn can move at is shown at the most one can.
    if (shown.speed != update.speed)
        server::refuse(judge.lines, peer, "net_pawn_speed_refused", "too_fast",
                       fmt::format("seq={} speed_gu={} shown_gu={:.0f}", update.seq, speed_text(update.speed),
                                   glm::length(shown.speed) / SERVED_UNIT));
    return shown;
}

void relay(core::Commands& commands, Players& players, core::Query<protocol::NetPawn&>& records, RelayStats& stats,
           Judge& judge, const Arrived& arrived, bool own)
{
    const Owner owner = owner_of(players, arrived.link, own);
    if (!owner.player) {
        if (!own && !server::take_peer_line(judge.lines, arrived.peer))
            return;
        havenrun::write_event("net_pawn_dropped",
                              fmt::format("link={} reason=no_player",
                                          own || !arrived.link ? std::string("None")
                                                               : fmt::format("Some({})", *arrived.link)));
        return;
    }
    stats.updates[owner.player->peer] += 1;
    protocol::NetPawn* held = owner.slot->pawn ? records.get(*owner.slot->pawn) : nullptr;
    if (held && !replaces(*held, arrived.update))
        return;
    // The host's own update is the host's own word; a client's is a request.
    std::optional<protocol::PawnUpdate> update = arrived.update;
    if (!own)
        update = judged(judge, owner.player->peer, arrived.update, arrived.earlier, held ? held->pawn.seq : 0);
    if (!update)
        return;
    if (held)
        held->pawn = *update;
    else
        create_record(commands, owner, *update);
}

} // namespace

std::optional<protocol::PawnUpdate> newest_update(std::span<const protocol::PawnUpdate> updates)
{
    const protocol::PawnUpdate* newest = nullptr;
    for (const protocol::PawnUpdate& update : updates)
        if (!newest || update.seq >= newest->seq)
            newest = &update;
    return newest ? std::optional{*newest} : std::nullopt;
}

std::vector<std::pair<std::uint64_t, protocol::PawnUpdate>> newest_updates(std::span<const link::LinkEvent> events)
{
    std::vector<Candidate> candidates;
    for (std::size_t i = 0; i < events.size(); ++i)
        if (const std::optional<std::uint32_t> seq = leading_seq(events[i]))
            candidates.push_back({events[i].peer, i, *seq});
    // By peer, and within a peer newest first: the highest sequence number,
    // of equal ones the later message. Only the updates that can be the
    // answer are read in full: a link sends many between two frames of a
    // busy host, and reading is most of the cost.
    std::ranges::sort(candidates, [](const Candidate& a, const Candidate& b) {
        if (a.peer != b.peer)
            return a.peer < b.peer;
        return a.seq != b.seq ? a.seq > b.seq : a.event > b.event;
    });
    std::vector<std::pair<std::size_t, std::pair<std::uint64_t, protocol::PawnUpdate>>> found; // first event's index
    for (auto begin = candidates.begin(); begin != candidates.end();) {
        const auto end = std::ranges::find_if(begin, candidates.end(),
                                              [&](const Candidate& c) { return c.peer != begin->peer; });
        const std::span<Candidate> peer(begin, end);
        if (auto newest = first_read(events, peer)) {
            // The peer's place: its first readable update in arrival order.
            std::ranges::sort(peer, {}, &Candidate::event);
            found.push_back({first_readable(events, peer, newest->first), {begin->peer, std::move(newest->second)}});
        }
        begin = end;
    }
    std::ranges::sort(found, {}, &decltype(found)::value_type::first);
    std::vector<std::pair<std::uint64_t, protocol::PawnUpdate>> out;
    out.reserve(found.size());
    for (auto& [event, update] : found)
        out.push_back(std::move(update));
    return out;
}

bool replaces(const protocol::NetPawn& record, const protocol::PawnUpdate& update)
{
    return update.seq > record.pawn.seq;
}

std::optional<std::string> relay_report(RelayStats& stats, double now)
{
    const auto second = pkg_assets::saturating_cast<std::int64_t>(static_cast<float>(now));
    if (second == stats.last_second)
        return std::nullopt;
    stats.last_second = second;
    if (stats.updates.empty())
        return std::nullopt;
    std::string fields;
    for (const auto& [peer, count] : std::exchange(stats.updates, {}))
        fields += fmt::format("{}peer={}:updates={}", fields.empty() ? "" : " ", peer, count);
    return fields;
}

void receive_pawn_updates(core::Commands commands, core::Res<core::Time<core::Real>> real,
                          std::optional<core::Res<protocol::NetLink>> net, core::ResMut<HostOutbox> outbox,
                          Players players, core::Query<protocol::NetPawn&> records, core::ResMut<RelayStats> stats,
                          core::ResMut<PawnChecks> checks, core::ResMut<PawnLedger> ledger,
                          std::optional<core::Res<world::physics::PhysicsWorld>> physics,
                          core::Query<const protocol::NetGame&> games, core::ResMut<server::PeerLines> lines)
{
    std::vector<Arrived> arrived;
    if (net)
        arrived = client_updates(**net);
    const std::size_t clients = arrived.size();
    if (outbox->update)
        arrived.push_back({std::nullopt, *std::exchange(outbox->update, std::nullopt), 0, {}});
    bool running = false;
    for (const protocol::NetGame& game : games)
        running = running || (game.match_started && !game.match_over);
    Judge judge{*checks, *ledger, lines.bypass_change_detection(), physics ? &**physics : nullptr, running,
                real->elapsed_seconds_f64()};
    for (std::size_t i = 0; i < arrived.size(); ++i)
        relay(commands, players, records, *stats, judge, arrived[i], i >= clients);
    if (const std::optional<std::string> report = relay_report(*stats, real->elapsed_seconds_f64()))
        havenrun::write_event("net_pawn_relay", *report);
}

} // namespace net::pawns

namespace net::pawns {

// A client whose link is interrupted sends nothing: its pawn stands where the
// host last had it, neither moving nor firing on anyone's screen, until it is
// heard again or its link closes. The held record counts as one newer update
// so that every body takes it; the client, which numbered its updates on
// through the silence, replaces it with its first one heard.
void hold_interrupted_pawns(core::Query<const NetPlayer&, const server::PlayerSlot&> players,
                            core::Query<const protocol::LinkState&> links, core::Query<protocol::NetPawn&> records,
                            core::Local<std::set<std::uint64_t>> held)
{
    std::set<std::uint64_t> now_held;
    for (auto [player, slot] : players) {
        const protocol::LinkState* link = links.get(slot.link);
        protocol::NetPawn* record = slot.pawn ? records.get(*slot.pawn) : nullptr;
        if (slot.host || !link || !link->interrupted || !record)
            continue;
        now_held.insert(player.peer);
        if (held->contains(player.peer))
            continue;
        record->pawn.speed = glm::vec3(0.0f);
        record->pawn.weapon_flag = false;
        record->pawn.seq += 1;
        havenrun::write_event("net_pawn_held", fmt::format("peer={} name={} loc_gu={}", player.peer,
                                                           havenrun::field_value(player.name),
                                                           served_position(record->pawn.loc)));
    }
    for (const std::uint64_t peer : *held)
        if (!now_held.contains(peer))
            havenrun::write_event("net_pawn_released", fmt::format("peer={}", peer));
    *held = std::move(now_held);
}

} // namespace net::pawns

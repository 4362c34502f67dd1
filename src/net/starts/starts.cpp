// The start systems: the host's assignment and respawn checks, the client's
// received starts, and on every machine the move to a start and the dead
// player's behind view.
#include "net/starts.hpp"

#include "core/query.hpp"
#include "core/system.hpp"
#include "core/transform.hpp"
#include "engine/camera.hpp"
#include "engine/view_target.hpp"
#include "game/combat.hpp"
#include "game/difficulty.hpp"
#include "game/dosh.hpp"
#include "game/perks.hpp"
#include "game/waves.hpp"
#include "base/event_log.hpp"
#include "net/links/links.hpp"
#include "net/pawns.hpp"
#include "net/protocol/debug_text.hpp"
#include "net/protocol/registration.hpp"
#include "net/protocol/replicated.hpp"
#include "net/protocol/stamp.hpp"
#include "net/starts/kept.hpp"
#include "player/armour.hpp"
#include "player/walk.hpp"
#include "world/collision.hpp"
#include "world/events.hpp"
#include "world/map_change.hpp"
#include "world/physics.hpp"

#include <fmt/format.h>

#include <glm/glm.hpp>
#include <glm/gtc/constants.hpp>

#include <algorithm>
#include <cmath>
#include <vector>

namespace net::starts {
namespace {

using game::waves::WavePhase;
using Cameras = core::Query<const core::Transform&, core::Maybe<const player::walk::Walker&>,
                            core::With<engine::camera::FlyCamera>>;
using MovableCameras =
    core::Query<core::Transform&, engine::camera::FlyCamera&, core::Maybe<player::walk::Walker&>>;

// What the host knows of a player's body for placing the others.
struct Whereabouts {
    // A peer with no entry counts as alive: other_positions leaves out a player only on an entry
    // that says dead, and check_respawns goes through the entries alone.
    std::map<std::uint64_t, bool> dead;
    // Kept in served-game units because the values are compared with PlayerStartEntry locations. A
    // player whose place is not known has no entry, which lets add_handed_out_starts put the
    // handed-out start there instead.
    std::map<std::uint64_t, glm::vec3> at; // served-game units
};

// The host's own player's position: that of the one local camera.
std::optional<glm::vec3> own_position(const Cameras& cameras)
{
    // The walker's centre wins over the camera's translation, since the camera sits at the eye,
    // 0.88 above the centre.
    std::optional<glm::vec3> at;
    std::size_t count = 0;
    for (auto [transform, walker] : cameras) {
        ++count;
        at = walker ? walker->center : transform.translation;
    }
    // With no camera, or with several, there is no telling which one is the player, so the host's
    // own player gets no position for this check.
    if (count != 1 || !at)
        return std::nullopt;
    return world::map::served_point(*at);
}

// The host's own player has no pawn record to read here, so its state comes from the local health
// and camera. The others are matched to their NetPawn by peer number, and one without a record
// ends up in neither map.
Whereabouts whereabouts(const links::PlayerLinks& players, const core::Query<const protocol::NetPawn&>& pawns,
                        const game::combat::PlayerHealth* health, const Cameras& cameras)
{
    Whereabouts out;
    for (auto [player, slot] : players) {
        if (slot.host) {
            // A world without PlayerHealth counts the host's player as alive, so it is never put
            // up for a respawn.
            out.dead[player.peer] = health && health->dead;
            if (const std::optional<glm::vec3> at = own_position(cameras))
                out.at[player.peer] = *at;
            continue;
        }
        for (const protocol::NetPawn& pawn : pawns)
            if (pawn.peer == player.peer) {
                // The dead flag is taken from an inactive pawn too, but its position is not, so it
                // does not push others away from a start.
                out.dead[player.peer] = pawn.pawn.dead;
                if (pawn.pawn.active)
                    out.at[player.peer] = world::map::served_point(pawn.pawn.loc);
            }
    }
    return out;
}

// A player placed a moment ago has no pawn record at its start yet: it stands
// at the start it was handed, so that a player placed next avoids that start.
void add_handed_out_starts(Whereabouts& where, const StartState& state,
                           std::span<const world::map::PlayerStartEntry> starts)
{
    // Runs after whereabouts, so a real position from a pawn record wins over the handed-out
    // start. The index is checked against the list because last_start holds bare indices into it.
    for (const std::uint64_t peer : state.assigned) {
        const auto last = state.last_start.find(peer);
        if (!where.at.contains(peer) && last != state.last_start.end() && last->second < starts.size())
            where.at[peer] = starts[last->second].location;
    }
}

// The reason of this run's placements; a restart forgets who was placed.
std::string_view placement_reason(StartState& state, const game::waves::WaveGame& game)
{
    // On the first call this records the restart and wave counts and answers "match_start", as it
    // does on later calls while the restart count stays the same; a player who joins late is
    // therefore placed under that reason too. "restart" is the answer only on the call that sees
    // the count change.
    std::string_view reason = "match_start";
    if (state.started && state.restarts == game.restarts)
        return reason;
    if (state.started) {
        state.assigned.clear();
        state.respawn.clear();
        reason = "restart";
    }
    // Taking over the current wave count here keeps respawns_due quiet on this call. If a restart
    // brings the count from 7 back to 0, the difference would otherwise look like a wave that
    // ended.
    state.started = true;
    state.restarts = game.restarts;
    state.waves_ended = game.waves_done;
    return reason;
}

bool boss_wave_begun(const StartState& state, const game::waves::WaveGame& game)
{
    // True only on the change into the boss wave: assign_starts stores the phase after this check,
    // so the next frame compares equal. While last_phase is 255 no change is reported, so a boss
    // wave already running at that point does not count as begun.
    return game.phase == WavePhase::BossWave && state.last_phase != 255 &&
           state.last_phase != static_cast<std::uint8_t>(WavePhase::BossWave);
}

// A wave has ended or the boss wave begun since the last check.
bool respawns_due(const StartState& state, const game::waves::WaveGame& game)
{
    return boss_wave_begun(state, game) || game.waves_done != state.waves_ended;
}

// At a wave end or the boss wave's start the dead wait for a respawn start.
void check_respawns(StartState& state, const game::waves::WaveGame& game, const Whereabouts& where)
{
    // Read before anything is stored, and used only for the log: when a wave end and the boss
    // wave's start fall in one check, the line says boss_wave_start.
    const bool boss_begun = boss_wave_begun(state, game);
    state.waves_ended = game.waves_done;
    std::vector<std::uint64_t> dead;
    for (const auto& [peer, is_dead] : where.dead)
        if (is_dead)
            dead.push_back(peer);
    havenrun::write_event("net_respawn_check",
                          fmt::format("event={} waves_ended={} dead=[{}]", boss_begun ? "boss_wave_start" : "wave_end",
                                      game.waves_done, fmt::join(dead, ", ")));
    // Both steps are needed. Losing the assigned mark makes players_to_place pick the player up
    // again, and the respawn mark tells assign_starts to send a start that revives. A player who
    // dies in mid-wave keeps the assigned mark and so waits for this check.
    for (const std::uint64_t peer : dead) {
        state.respawn.insert(peer);
        state.assigned.erase(peer);
    }
}

// A copy of what placing needs from the player query, so the list can be sorted and walked by
// itself. The own flag picks the local message instead of the link.
struct Waiting {
    std::uint64_t peer = 0;
    std::string name;
    core::Entity link;
    bool own = false;
};

std::vector<Waiting> players_to_place(const links::PlayerLinks& players, const StartState& state)
{
    std::vector<Waiting> out;
    for (auto [player, slot] : players)
        if (player.ready && !state.assigned.contains(player.peer))
            out.push_back({player.peer, player.name, slot.link, slot.host});
    // Each placement changes the ratings for the next player and moves the random state on, so the
    // order matters. Sorting by peer makes it independent of the order in which the query yields
    // players.
    std::ranges::stable_sort(out, {}, &Waiting::peer);
    return out;
}

// Gives the positions choose_start should keep away from. With peers 1, 2 and 3 known, 2 dead and
// 3 being placed, the result is the position of 1 alone. Players not assigned yet are left out, as
// they are still to be moved.
std::vector<glm::vec3> other_positions(const Whereabouts& where, const StartState& state, std::uint64_t peer)
{
    std::vector<glm::vec3> out;
    for (const auto& [other, at] : where.at) {
        const auto dead = where.dead.find(other);
        if (other != peer && state.assigned.contains(other) && !(dead != where.dead.end() && dead->second))
            out.push_back(at);
    }
    return out;
}

// The returned function keeps the bare pointer, so it must not outlive the physics world;
// assign_starts uses it within the one call. Without physics each line counts as clear, and
// rate_start then rates by distance as if the players could see the start.
SightClear sight_of(const world::physics::PhysicsWorld* physics)
{
    return [physics](glm::vec3 from, glm::vec3 to) {
        if (!physics)
            return true;
        const glm::vec3 a = world::map::engine_point(from);
        const glm::vec3 line = world::map::engine_point(to) - a;
        const float length = glm::length(line);
        // Two equal points would mean a division by zero below, and the negated comparison also
        // catches a length that is not a number.
        if (!(length > 0.0f) || !std::isfinite(length))
            return true;
        return !physics->cast_ray(a, line / length, length, {world::collision::sight_layers, {}},
                                  world::physics::RayMode::Solid);
    };
}

// Sends a client its start on its link; false when the link cannot take it.
bool send_start(const protocol::NetLink* net, const links::ClientLinks& links, const NetTravel& travel,
                core::Entity link, const protocol::PlayerStartMsg& message)
{
    // Finds the link by its entity and sends only while it is connected. The message is stamped
    // with the host's travel state, which the client's receive_start compares with its own. The
    // result ends up in the sent field of the log line.
    if (!net || !net->end)
        return false;
    for (auto [entity, client, state] : links)
        if (entity == link && state.connected())
            return protocol::send(*net->end, client.peer, stamp_message(travel, message));
    return false;
}

// The level's player starts and the collision that judges whether one is clear.
struct StartLevel {
    static constexpr bool param_group = true;
    std::optional<core::Res<world::map::PlayerStarts>> level_starts;
    std::optional<core::Res<world::physics::PhysicsWorld>> physics;
};

// What an assignment sends: each player's move to its start, and the spawn it announces.
struct StartsGiven {
    static constexpr bool param_group = true;
    core::MessageWriter<MoveToStart> moves;
    core::MessageWriter<world::events::PlayerSpawned> spawned;
};

// Runs each frame but places only players who are ready and have no start. The order is fixed:
// placement_reason settles the counts after a first call or restart, respawns_due compares against
// them, and only then is last_phase overwritten. Placements are made one after another, each
// entered in the shared whereabouts so that the next player is rated against it.
void assign_starts(StartLevel level, std::optional<core::Res<game::waves::WaveGame>> wave,
                   std::optional<core::Res<game::combat::PlayerHealth>> health, core::Res<NetTravel> travel,
                   core::Query<const protocol::NetGame&> games, links::PlayerLinks players,
                   core::Query<const protocol::NetPawn&> pawns, Cameras cameras,
                   std::optional<core::Res<protocol::NetLink>> net, links::ClientLinks links,
                   core::ResMut<StartState> state, StartsGiven given)
{
    const auto& [level_starts, physics] = level;
    auto& [moves, spawned] = given;
    bool started = false;
    for (const protocol::NetGame& game : games)
        started = started || game.match_started;
    // Leaving here before placement_reason keeps the state untouched until the match runs. It also
    // guarantees a non-empty list for choose_start, whose result is used as an index below.
    if (!started || !level_starts || (*level_starts)->starts.empty())
        return;
    const game::waves::WaveGame game = wave ? **wave : game::waves::WaveGame{};
    // Where everyone is matters only on the frames that check or place someone.
    std::optional<Whereabouts> known;
    // Built on first use and then kept for the frame. It hands out a reference because the loop
    // below writes new placements into it.
    const auto where = [&]() -> Whereabouts& {
        if (!known) {
            known = whereabouts(players, pawns, health ? &**health : nullptr, cameras);
            add_handed_out_starts(*known, *state, (*level_starts)->starts);
        }
        return *known;
    };
    const std::string reason(placement_reason(*state, game));
    if (respawns_due(*state, game))
        check_respawns(*state, game, where());
    // Stored before the return for a finished game, so that the Won and Lost phases are remembered
    // as well.
    state->last_phase = static_cast<std::uint8_t>(game.phase);
    if (game.phase == WavePhase::Won || game.phase == WavePhase::Lost)
        return;
    const std::vector<world::map::PlayerStartEntry>& starts = (*level_starts)->starts;
    const SightClear clear = sight_of(physics ? &**physics : nullptr);
    // Counts all players, ready or not. Exactly two switches other_player_term to its two-player
    // rule, in which a start gains rating with its distance from the other player.
    std::size_t player_count = 0;
    for ([[maybe_unused]] auto pair : players)
        ++player_count;
    for (const Waiting& player : players_to_place(players, *state)) {
        const std::vector<glm::vec3> others = other_positions(where(), *state, player.peer);
        // With nobody near, the primary start a player had last rates 9,990,000 and another
        // primary one between 10,000,000 and 10,003,000, so the old start is reused only when
        // nothing of its kind is free. It still beats a secondary start, at about 5,000,000.
        const auto last = state->last_start.find(player.peer);
        const ChosenStart chosen =
            choose_start(starts, last == state->last_start.end() ? std::nullopt : std::optional(last->second), others,
                         player_count, state->rng, clear);
        const world::map::PlayerStartEntry& start = starts[chosen.index];
        // The erase reads the mark and uses it up in one step, so one death brings one respawn
        // start.
        const bool respawn = state->respawn.erase(player.peer) > 0;
        const std::string why = respawn ? "respawn" : reason;
        bool sent = true;
        if (player.own)
            moves.write(MoveToStart{why, start.location, start.yaw, respawn});
        else
            sent = send_start(net ? &**net : nullptr, links, *travel, player.link,
                              protocol::PlayerStartMsg{start.location, start.yaw, respawn, why});
        // Written for the host's own player and for remote ones; the pawn is filled in only for a
        // remote peer. move_to_start leaves the event out on the host, so a placement is announced
        // once there.
        world::events::PlayerSpawned event;
        event.start = chosen.index;
        event.reason = why;
        if (!player.own)
            event.pawn = world::events::Instigator{world::events::Instigator::Kind::Peer, player.peer};
        event.location = start.location;
        spawned.write(std::move(event));
        // The assigned mark keeps the player out of the next frame's list. last_start outlives it,
        // both for the lower rating of a repeated start and for add_handed_out_starts.
        state->assigned.insert(player.peer);
        state->last_start[player.peer] = chosen.index;
        where().at[player.peer] = start.location;
        where().dead[player.peer] = false;
        havenrun::write_event(
            "net_start_assigned",
            fmt::format("peer={} name={} start={} of={} at_gu=({:.0f},{:.0f},{:.0f}) yaw={} score={:.0f} respawn={} "
                        "reason={} others={} sent={}",
                        player.peer, havenrun::field_value(player.name), chosen.index, starts.size(),
                        start.location.x, start.location.y, start.location.z, start.yaw, chosen.rating, respawn, why,
                        others.size(), sent));
    }
}

// Why a start's location (served-game units) cannot be taken, whoever sent
// it: one that is not a number would leave the camera, and every pawn update
// after, not a number; one past any level's reach has no level around it.
std::optional<std::string_view> unusable_start(glm::vec3 location)
{
    constexpr float LEVEL_LIMIT = 524288.0f; // served-game units: no level reaches further from its origin
    // Checked first because a NaN compares false with the limit and would pass the range test
    // below.
    if (!player::walk::finite_vector(location))
        return "invalid";
    // The limit itself is still accepted: an x of 524288 passes, one of 600000 is refused as
    // outside_level.
    if (std::abs(location.x) > LEVEL_LIMIT || std::abs(location.y) > LEVEL_LIMIT || std::abs(location.z) > LEVEL_LIMIT)
        return "outside_level";
    return std::nullopt;
}

// Hands a start the client takes to the move, unless its place is nowhere.
void use_start(const protocol::PlayerStartMsg& start, core::MessageWriter<MoveToStart>& moves)
{
    // Logged before the check, so that a refused start shows up with its contents too.
    havenrun::write_event("net_start_received", protocol::debug_text(start));
    if (const std::optional<std::string_view> refused = unusable_start(start.location)) {
        havenrun::write_event("net_start_refused", fmt::format("reason={} reason_sent={}", *refused,
                                                               havenrun::field_value(start.reason)));
        return;
    }
    moves.write(MoveToStart{start.reason, start.location, start.yaw, start.respawn});
}

// The host sends a start once: one that comes before the client can take it
// is kept until it can (kept.hpp), and taken before what comes this frame,
// which is newer.
void receive_starts(std::optional<core::Res<protocol::NetLink>> net, core::Res<NetTravel> travel,
                    core::ResMut<KeptStart> kept, core::MessageWriter<MoveToStart> moves)
{
    // Needs no link, hence its place before the check of net. Messages are read in the order
    // written and queue_start lets the last one win, so a start arriving this frame replaces this
    // one but inherits its respawn flag.
    if (const std::optional<protocol::PlayerStartMsg> start = take_kept_start(*kept, *travel))
        use_start(*start, moves);
    if (!net)
        return;
    for (const link::LinkEvent& event : (*net)->events) {
        std::optional<protocol::Stamped<protocol::PlayerStartMsg>> stamped =
            protocol::read<protocol::Stamped<protocol::PlayerStartMsg>>(event);
        if (!stamped)
            continue;
        if (const std::optional<protocol::PlayerStartMsg> start = receive_start(*kept, *travel, std::move(*stamped)))
            use_start(*start, moves);
    }
}

// Puts camera and body at the start together. The body's centre lies 0.88 below the eye, and the
// velocity is cleared so that a fall or a run from the old place does not carry on at the new one.
void place_camera(core::Transform& transform, engine::camera::FlyCamera& camera, player::walk::Walker* walker,
                  glm::vec3 eye, float angle)
{
    transform.translation = eye;
    // The camera turns the opposite way to the start's angle, and atan2 wraps the result into one
    // turn around zero: an angle of three quarter turns gives a yaw of plus a quarter turn.
    camera.yaw = std::atan2(-std::sin(angle), std::cos(angle));
    camera.pitch = 0.0f;
    transform.rotation = engine::camera::camera_rotation(camera.yaw, 0.0f);
    if (walker) {
        walker->center = eye - glm::vec3(0.0f, 0.88f, 0.0f);
        walker->velocity = glm::vec3(0.0f);
    }
}

// Borrowed pointers into the world's resources, valid for the one call. Null means the world has
// no such resource; without health there is no revival, while the others are simply passed over.
struct Revival {
    game::combat::PlayerHealth* health = nullptr;
    player::armour::Armour* armour = nullptr;
    game::dosh::Dosh* dosh = nullptr;
    engine::view_target::ViewTarget* view = nullptr;
    const game::perks::Veterancy* veterancy = nullptr;
};

// Brings a dead player back at its respawn start; false when it was alive.
bool revive(const Revival& r, core::MessageWriter<game::combat::RespawnPawn>& respawn)
{
    // The check makes revival happen once per death: a respawn start that reaches a living player
    // moves it but leaves its health, armour and dosh alone.
    if (!r.health || !r.health->dead)
        return false;
    r.health->dead = false;
    r.health->health = 100.0f;
    r.health->to_give = 0.0f;
    if (r.armour)
        r.armour->points = 0.0f;
    const float before = r.dosh ? r.dosh->total : 0.0f;
    // The respawn cash is a floor and not a gift: with a floor of 200, a player holding 50 goes to
    // 200 and one holding 350 keeps 350.
    if (r.dosh)
        r.dosh->total = std::max(r.dosh->total, respawn_cash(game::difficulty::difficulty_level()));
    respawn.write({});
    // Ends the behind view that dead_view switched on at the death; dead_view itself does not
    // switch it off.
    if (r.view)
        engine::view_target::set_behind_self(*r.view, false);
    const game::perks::Veterancy perk = r.veterancy ? *r.veterancy : game::perks::Veterancy{};
    havenrun::write_event("net_respawned", fmt::format("health={} dosh={:.0f}->{:.0f} perk={}", r.health->health,
                                                       before, r.dosh ? r.dosh->total : before,
                                                       game::perks::perk_label(perk)));
    return true;
}

// The host refused where the pawn went and has it back where it last
// accepted it: the body moves there, still facing where it faced.
void take_correction(MovableCameras& cameras, const MoveToStart& correction)
{
    const glm::vec3 eye = start_eye(correction.location);
    // Only the first camera is corrected. Its yaw and pitch stay as they are, unlike in
    // place_camera, so the player's aim is not disturbed.
    for (auto [transform, camera, walker] : cameras) {
        transform.translation = eye;
        if (walker) {
            walker->center = eye - glm::vec3(0.0f, 0.88f, 0.0f);
            walker->velocity = glm::vec3(0.0f);
        }
        havenrun::write_event("net_pawn_corrected",
                              fmt::format("at_gu=({:.0f},{:.0f},{:.0f})", correction.location.x,
                                          correction.location.y, correction.location.z));
        return;
    }
}

// The local player a start revives: its health, armour, dosh and perk.
struct RevivedPlayer {
    static constexpr bool param_group = true;
    std::optional<core::ResMut<game::combat::PlayerHealth>> health;
    std::optional<core::ResMut<player::armour::Armour>> armour;
    std::optional<core::ResMut<game::dosh::Dosh>> dosh;
    std::optional<core::Res<game::perks::Veterancy>> veterancy;
};

// Collects this frame's moves into the one pending start, then carries it out once the local match
// has started and, for a respawn, the wave is over. Until then the start stays in PendingStart and
// is tried again next frame. Corrections skip this queue and act at once.
void move_to_start(core::MessageReader<MoveToStart> moves, core::Res<NetLobby> lobby, core::Res<NetMode> mode,
                   std::optional<core::Res<game::waves::WaveGame>> wave, core::ResMut<PendingStart> pending,
                   std::optional<core::ResMut<world::map::SpawnPoint>> spawn, MovableCameras cameras,
                   RevivedPlayer player, std::optional<core::ResMut<engine::view_target::ViewTarget>> view,
                   core::MessageWriter<game::combat::RespawnPawn> respawn,
                   core::MessageWriter<world::events::PlayerSpawned> spawned)
{
    auto& [health, armour, dosh, veterancy] = player;
    for (const MoveToStart& move : moves.read()) {
        // A correction is no start: it neither waits for the wave's end nor
        // takes the place of a start still to come.
        if (move.reason == pawns::CORRECTION) {
            // A correction that comes before the local match has started is dropped, not saved for
            // later.
            if (lobby->local_match_started)
                take_correction(cameras, move);
            continue;
        }
        // A newer start replaces the waiting one, but the respawn flag survives: a plain start
        // that follows a respawn start still revives the player.
        queue_start(*pending, move);
    }
    if (!pending->start || !lobby->local_match_started)
        return;
    // The dead come back only once the wave is over.
    if (pending->start->respawn && wave && (*wave)->phase == WavePhase::Wave)
        return;
    // Taken out of the resource as it is used, so one start moves the player once.
    const MoveToStart start = *std::exchange(pending->start, std::nullopt);
    const glm::vec3 eye = start_eye(start.location);
    // The start's yaw counts 65536 steps to a full turn, so 16384 is a quarter turn.
    const float angle = static_cast<float>(start.yaw) * glm::two_pi<float>() / 65536.0f;
    bool placed = false;
    for (auto [transform, camera, walker] : cameras) {
        place_camera(transform, camera, walker, eye, angle);
        placed = true;
        break;
    }
    if (!placed)
        return;
    // The spawn point follows the start, with the same facing: angle zero looks along -z, a
    // quarter turn along +x.
    if (spawn)
        **spawn = world::map::SpawnPoint{eye, {std::sin(angle), 0.0f, -std::cos(angle)}};
    const Revival revival{health ? &**health : nullptr, armour ? &**armour : nullptr, dosh ? &**dosh : nullptr,
                          view ? &**view : nullptr, veterancy ? &**veterancy : nullptr};
    // Only a respawn start may revive, and revive still answers false when the player was alive,
    // so the log can show respawn and revived differing.
    const bool revived = start.respawn && revive(revival, respawn);
    if (mode->is_client()) {
        world::events::PlayerSpawned event;
        event.reason = start.reason;
        event.location = start.location;
        spawned.write(std::move(event));
    }
    havenrun::write_event("net_moved_to_start",
                          fmt::format("reason={} respawn={} revived={} at_gu=({:.0f},{:.0f},{:.0f}) yaw={} eye=[{}, {}, {}]",
                                      start.reason, start.respawn, revived, start.location.x, start.location.y,
                                      start.location.z, start.yaw, eye.x, eye.y, eye.z));
}

void dead_view(std::optional<core::Res<game::combat::PlayerHealth>> health,
               std::optional<core::ResMut<engine::view_target::ViewTarget>> view, core::Local<bool> seen_dead)
{
    // Acts only when the dead flag differs from the one remembered, so the view is set and the
    // line written once per death and once per revival, not each frame.
    if (!health || (*health)->dead == *seen_dead)
        return;
    *seen_dead = (*health)->dead;
    if (*seen_dead && view)
        engine::view_target::set_behind_self(**view, true);
    havenrun::write_event("net_dead_state", fmt::format("dead={} deaths={} (no moving or firing until the wave ends)",
                                                        (*health)->dead, (*health)->deaths));
}

} // namespace

void build(core::App& app, const NetMode& mode)
{
    if (mode.role == NetMode::Role::Off)
        return;
    app.add_message<MoveToStart>()
        .add_message<world::events::PlayerSpawned>()
        .add_message<game::combat::RespawnPawn>()
        .init_resource<PendingStart>();
    // A start still waiting when its map is unloaded must not move the player on the next map.
    world::map_change::reset_on_map_unload<PendingStart>(app);
    app.add_systems(core::Update, dead_view);
    if (mode.is_host()) {
        // Reset with the map, so that players are placed afresh and the indices in last_start are
        // not used with another map's list of starts.
        app.init_resource<StartState>();
        world::map_change::reset_on_map_unload<StartState>(app);
        // The chain lets move_to_start read the host's own start in the frame it was assigned.
        // Running after the wave timer means the phase and wave count are this frame's.
        app.add_systems(core::Update, core::chain(assign_starts, move_to_start)
                                          .after(game::waves::WaveTimerSet{})
                                          .after(game::dosh::DoshSystems{}));
        return;
    }
    // Not reset with the map: a kept start waits through its map's load.
    app.init_resource<KeptStart>();
    // Same order as on the host: a start taken from the link reaches move_to_start in the same
    // frame.
    app.add_systems(core::Update, core::chain(receive_starts, move_to_start)
                                      .after(game::waves::WaveTimerSet{})
                                      .after(game::dosh::DoshSystems{}));
}

} // namespace net::starts

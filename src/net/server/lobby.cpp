// The host session's lobby: the players' requests, the countdown, travel
// announcements and the end of the match.
#include "game/waves.hpp"
#include "base/event_log.hpp"
#include "net/protocol/registration.hpp"
#include "net/server/server_systems.hpp"

#include <fmt/format.h>

#include <map>

namespace net::server {
namespace {

using protocol::NetGame;

// The travel number requests are judged by (the one game record's, else 0)
// and whether a game record has its match started.
std::pair<std::uint32_t, bool> judged_by(const GameRecords& games)
{
    // With no game record, or with several, the travel number is 0, while the flag below still
    // becomes true if one of several records has its match started.
    const NetGame* game = games.single();
    bool started = false;
    for (const NetGame& any : games)
        started = started || any.match_started;
    return {game ? game->travel : 0, started};
}

void apply_to(core::Mut<NetPlayer>& record, const LobbyRequest& request, std::pair<std::uint32_t, bool> game,
              std::string_view from)
{
    // The request is tried on a copy, and the record is written through its Mut after a real
    // change. A request that repeats what the record holds leaves it untouched and unmarked by
    // change detection.
    NetPlayer player = record.read();
    if (apply_lobby_request(player, request, game.first, game.second, from))
        *record = std::move(player);
}

// What the host's wave game says of perk changes now.
PerkRules perk_rules(bool started, const game::waves::WaveGame* wave, const game::waves::GameOptions* options)
{
    PerkRules rules;
    rules.started = started;
    if (wave) {
        using game::waves::WavePhase;
        // A boss wave counts as a running wave too. Without a wave game both fields keep their
        // defaults.
        rules.wave_running = wave->phase == WavePhase::Wave || wave->phase == WavePhase::BossWave;
        rules.waves_done = wave->waves_done;
    }
    // Without options, the mode of default-constructed options decides.
    rules.once_per_wave = (options ? options->mode : game::waves::GameOptions{}.mode) == havenrun::MODE_WAVES;
    return rules;
}

// Gives the refusal line its fields, such as perk=3 level=5, or perk=none level=0 for a request
// without a perk.
std::string perk_asked(const LobbyRequest& request)
{
    return fmt::format("perk={} level={}", request.perk ? fmt::format("{}", *request.perk) : std::string("none"),
                       request.level);
}

// The request as the host allows it: a change of perk or level the rules
// refuse keeps the player's perk and level, and the rest of it stands.
LobbyRequest allowed_request(const NetPlayer& player, const LobbyRequest& request, const PerkRules& rules,
                             std::map<std::uint64_t, std::uint32_t>& changes, PeerLines& lines)
{
    // A request that leaves perk and level as they are isn't judged, so repeating one neither
    // draws a refusal nor uses up the wave's one change.
    if (!changes_perk(player, request))
        return request;
    const auto noted = changes.find(player.peer);
    // judge_perk_change gets a copy of the noted number of finished waves and may replace it; the
    // map takes it back below once the change is allowed.
    std::optional<std::uint32_t> changed_at =
        noted != changes.end() ? std::optional<std::uint32_t>(noted->second) : std::nullopt;
    if (const auto reason = judge_perk_change(rules, changed_at)) {
        refuse(lines, player.peer, "net_perk_change_refused", *reason, perk_asked(request));
        LobbyRequest kept = request;
        kept.perk = player.perk;
        kept.level = player.level;
        return kept;
    }
    if (changed_at)
        changes[player.peer] = *changed_at;
    return request;
}

// A client's request, logged while its link's line budget lasts.
void apply_client_request(core::Mut<NetPlayer>& record, const LobbyRequest& request,
                          std::pair<std::uint32_t, bool> game, PeerLines& lines, double now)
{
    NetPlayer quiet = record.read();
    // A dry run on the copy, without logging, tells whether the request changes anything before a
    // line is taken from the peer's budget.
    const bool changed = apply_lobby_request(quiet, request, game.first, game.second, "client", false);
    // Readiness for another travel isn't granted, yet apply_lobby_request has a line for it, so it
    // counts as something to log. A player who is ready already gets no such line.
    const bool ready_ignored = request.ready && request.travel != game.first && !record.read().ready;
    if (!changed && !ready_ignored)
        return;
    // Over the budget the change still takes effect, from the quiet copy and without its line.
    if (!take_peer_line(lines, record.read().peer, now)) {
        if (changed)
            *record = std::move(quiet);
        return;
    }
    // The record is still unchanged here, so this second pass finds the same changes again and can
    // list them in its line.
    apply_to(record, request, game, "client");
}

// An event names its sender by peer number while a player slot holds a link entity; this leads
// from one to the other, passing over local links.
std::optional<core::Entity> link_of_peer(const core::Query<core::Entity, const protocol::Link&>& links,
                                         std::uint64_t peer)
{
    for (auto [entity, link] : links)
        if (!link.local && link.peer == peer)
            return entity;
    return std::nullopt;
}

// Peers 3 and 7 give 3,7, and no peers give an empty text.
std::string peer_list(const std::vector<std::uint64_t>& peers)
{
    std::string out;
    for (const std::uint64_t peer : peers)
        out += fmt::format("{}{}", out.empty() ? "" : ",", peer);
    return out;
}

} // namespace

// Takes each lobby request among the link events to its sender's player record: allowed_request
// settles perk and level first, then apply_client_request writes and logs the rest. The Local map
// outlives a run and holds, per peer, how many waves were finished at the last perk change that
// counted.
void receive_requests(std::optional<core::Res<protocol::NetLink>> net,
                      core::Query<core::Entity, const protocol::Link&> links, GameRecords games, PlayerRecords players,
                      core::ResMut<PeerLines> lines, core::Res<core::Time<core::Real>> real, WaveRules waves,
                      core::Local<std::map<std::uint64_t, std::uint32_t>> perk_changes)
{
    if (!net)
        return;
    const double now = real->elapsed_seconds_f64();
    // Game and rules are read once, so requests of one run are judged alike. The record and the
    // noted perk change are updated at once, so a peer's second request in the same run sees the
    // effect of its first.
    const auto game = judged_by(games);
    const PerkRules rules = perk_rules(game.second, waves.wave ? &**waves.wave : nullptr,
                                       waves.options ? &**waves.options : nullptr);
    for (const link::LinkEvent& event : (*net)->events) {
        const std::optional<LobbyRequest> request = protocol::read<LobbyRequest>(event);
        if (!request)
            continue;
        const std::optional<core::Entity> link = link_of_peer(links, event.peer);
        bool applied = false;
        for (auto [entity, slot, record] : players) {
            if (!link || slot.link != *link)
                continue;
            // The line budgets are written past change detection, so counting a line doesn't mark
            // the resource as changed.
            const LobbyRequest allowed =
                allowed_request(record.read(), *request, rules, *perk_changes, lines.bypass_change_detection());
            apply_client_request(record, allowed, game, lines.bypass_change_detection(), now);
            applied = true;
            break;
        }
        // A request without a matching player is dropped. Its line names the link entity if one
        // was found, else the peer number, and comes out of the same budget as the peer's other
        // lines.
        if (!applied && take_peer_line(lines.bypass_change_detection(), event.peer, now))
            havenrun::write_event("net_request_dropped",
                                  fmt::format("link={} reason=no_player",
                                              link ? fmt::format("{}", *link) : fmt::format("peer:{}", event.peer)));
    }
}

// The host's request goes straight to the host slot's record: it isn't put to the perk rules and
// takes nothing from a line budget.
void apply_host_request(core::Res<NetLobby> lobby, GameRecords games, PlayerRecords players)
{
    if (!lobby->request)
        return;
    const auto game = judged_by(games);
    for (auto [entity, slot, record] : players)
        if (slot.host)
            apply_to(record, *lobby->request, game, "host");
}

// Runs the lobby clock until the match starts: frame time adds up, each full second goes to
// lobby_second with the player counts, and its decision is carried into the game record.
void pending_match(core::Res<core::Time<core::Real>> real, core::ResMut<PendingMatchTimer> timer,
                   core::ResMut<NetLobby> lobby, core::Query<core::Mut<NetPlayer>, core::With<PlayerSlot>> players,
                   core::Query<core::Mut<NetGame>> games)
{
    std::optional<core::Mut<NetGame>> game = games.single();
    if (!game || game->read().match_started)
        return;
    timer->tick += real->delta_seconds();
    if (!(timer->tick >= 1.0f))
        return;
    // The remainder is kept, so a tick of 1.02 goes on from 0.02. A run handles one second at
    // most: a tick of 2.5 leaves 1.5 for the next runs.
    timer->tick -= 1.0f;
    std::size_t count = 0;
    std::size_t ready = 0;
    for (const core::Mut<NetPlayer>& player : players) {
        ++count;
        ready += player.read().ready;
    }
    // An empty lobby comes back undecided, so zero ready out of zero players can't start a match.
    const LobbyStep step = lobby_second(*timer, count, ready);
    if (!step.decided)
        return;
    if (step.wait_over)
        havenrun::write_event("net_wait_over", fmt::format("elapsed={} players={}", timer->elapsed, count));
    // step.all_ready was judged by the counts taken before this, so players made ready here start
    // the match one lobby second later.
    if (step.timed_out) {
        for (core::Mut<NetPlayer> player : players)
            if (!player.read().ready)
                player->ready = true;
        // The host's own request is applied again every frame: unless it
        // says ready too, it would take the host's readiness back at once
        // and the countdown would never start the match.
        lobby->ready_request = true;
        havenrun::write_event("net_lobby_timeout", "event=everyone_made_ready");
    }
    if (step.show != game->read().lobby_timeout) {
        (*game)->lobby_timeout = step.show;
        havenrun::write_event("net_lobby_countdown", fmt::format("lobby_timeout={}", step.show));
    }
    if (step.all_ready) {
        (*game)->match_started = true;
        (*game)->lobby_timeout = -1;
        havenrun::write_event("net_match_start", fmt::format("players={} elapsed={}", count, timer->elapsed));
    }
}

void announce_travel(core::MessageReader<game::travel::TravelStarted> travels, core::Query<core::Mut<NetGame>> games,
                     core::Query<core::Mut<NetPlayer>, core::With<PlayerSlot>> players,
                     core::ResMut<PendingMatchTimer> timer, core::ResMut<NetLobby> lobby,
                     core::ResMut<NetTravel> travel, core::Res<NetPlayers> admitted)
{
    // Several travels since the last run count as one: the last gives map and reason, and the
    // travel number rises once.
    std::optional<game::travel::TravelStarted> last;
    for (const game::travel::TravelStarted& started : travels.read())
        last = started;
    std::optional<core::Mut<NetGame>> game = games.single();
    if (!last || !game)
        return;
    NetGame& record = **game;
    // From here a ready request naming the previous number no longer counts, so one sent before
    // the travel can't make its player ready for the new map.
    ++record.travel;
    record.map = last->map;
    record.match_started = false;
    record.match_over = false;
    record.lobby_timeout = -1;
    std::vector<std::uint64_t> unready;
    for (core::Mut<NetPlayer> player : players)
        if (player.read().ready) {
            player->ready = false;
            unready.push_back(player.read().peer);
        }
    *timer = PendingMatchTimer{.game_port = timer->game_port};
    // A timeout may have set this for the old map; left true, it would carry over into the next
    // lobby.
    lobby->ready_request = false;
    lobby->local_match_started = false;
    if (lobby->request)
        lobby->request->ready = false;
    // While this is set, share_match_over holds match_over at false; a MatchOver still true from
    // the old map would otherwise undo the reset above.
    travel->pending = record.travel;
    havenrun::write_event("net_travel_announce",
                          fmt::format("travel={} map={} reason={} players={} unready=[{}] clients_stay_connected=true",
                                      record.travel, havenrun::field_value(record.map),
                                      havenrun::field_value(last->reason), admitted->size(), peer_list(unready)));
}

void share_match_over(std::optional<core::Res<game::end_game::MatchOver>> over, core::Res<NetTravel> travel,
                      core::Query<core::Mut<NetGame>> games)
{
    const bool ended = over && (*over)->over && !travel->pending;
    std::optional<core::Mut<NetGame>> game = games.single();
    // The record follows in both directions, back to false as well, and the event is written once
    // per switch.
    if (!game || game->read().match_over == ended)
        return;
    (*game)->match_over = ended;
    havenrun::write_event("net_match_over", fmt::format("match_over={} travel={}", ended, game->read().travel));
}

} // namespace net::server

// The lobby records: the own request, the rows and match flags from the
// host's records, the local match start and leaving.
#include "net/lobby/lobby.hpp"

#include "game/menus.hpp"
#include "game/menus/menu_data.hpp"
#include "game/perks.hpp"
#include "base/event_log.hpp"
#include "net/client/client.hpp"
#include "net/protocol/links.hpp"
#include "net/protocol/replicated.hpp"
#include "net/protocol/messages.hpp"
#include "net/server/server.hpp"
#include "pkg_assets/text_format.hpp"
#include "player/character.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace net::lobby {
namespace {

using protocol::NetGame;

// Pre-update builds the local player's request from the menus, perk and character choice; update
// rebuilds the lobby view from the players' records, logs it and announces the local match.
// Leaving comes after the records in the same chain and spreads over frames: one call ends the
// connections, later ones count up to the exit. The systems meet in NetLobby, while the last log
// line, the readied map and the frame count stay in system locals. Rows, log line and own ready
// flag all come from one sorted copy of the records.
std::string peer_text(const std::optional<std::uint64_t>& peer)
{
    return peer ? fmt::format("Some({})", *peer) : std::string("None");
}

// A number without a class name logs as "none", so the perk part of a row is not left blank.
std::string perk_name(std::uint8_t perk)
{
    const std::string_view name = game::perks::perk_class(perk);
    return name.empty() ? std::string("none") : std::string(name);
}

// Where no lobby page takes the player's Ready (an app without the menus),
// the player is ready on every map, once per loaded travel (a travel clears
// the request).
void ready_on_every_map(std::optional<core::Res<game::menus::MenuState>> menus, core::Res<NetTravel> travel,
                        core::ResMut<NetLobby> lobby, core::Local<std::optional<std::uint32_t>> readied_on)
{
    // An empty optional equals no number, so the first loaded travel passes this test too, even
    // travel 0.
    if (menus || *readied_on == travel->loaded)
        return;
    *readied_on = travel->loaded;
    lobby->ready_request = true;
}

void local_request(std::optional<core::Res<game::menus::MenuData>> menus,
                   std::optional<core::Res<game::perks::Veterancy>> veterancy,
                   std::optional<core::Res<player::CharacterChoice>> choice, core::Res<NetTravel> travel,
                   core::ResMut<NetLobby> lobby)
{
    const game::perks::Veterancy perk = veterancy ? **veterancy : game::perks::Veterancy{};
    LobbyRequest request;
    request.name = menus && !(*menus)->player_name.empty() ? (*menus)->player_name : std::string(server::DEFAULT_NAME);
    // Without a perk the request keeps its own default for the field, but the level is copied
    // either way.
    if (perk.perk != game::perks::NO_PERK)
        request.perk = perk.perk;
    request.level = perk.level;
    request.ready = lobby.read().ready_request;
    request.character = choice && (*choice)->local ? *(*choice)->local : std::string(DEFAULT_CHARACTER);
    // The travel is part of the comparison below, so a new map gives a new request even when
    // nothing else differs.
    request.travel = travel->loaded;
    if (lobby.read().request != request)
        lobby->request = std::move(request);
}

// Relies on read_records having just refreshed my_ready and the match flags. A player who becomes
// ready after the match began still starts then, as long as it is not over.
void start_local_match(NetLobby& lobby, core::MessageWriter<StartLocalMatch>& start)
{
    if (!lobby.match_started || lobby.match_over || !lobby.my_ready || lobby.local_match_started)
        return;
    lobby.local_match_started = true;
    start.write(StartLocalMatch{});
    havenrun::write_event("net_local_match_start", fmt::format("my_peer={}", peer_text(lobby.my_peer)));
}

// What the lobby line is made of: while it stays, so does the line.
struct LobbyLineInputs {
    std::vector<std::uint64_t> peers;
    std::vector<LobbyRow> rows;
    bool match_started = false;
    bool match_over = false;
    std::int32_t lobby_timeout = -1;
    std::optional<std::uint64_t> my_peer;
    // The defaulted comparison covers each member: a new field in lobby_text needs a member here
    // too, or its change alone is not logged.
    friend bool operator==(const LobbyLineInputs&, const LobbyLineInputs&) = default;
};

// Rows hold no peer ids, so these are gathered beside them. Otherwise a player replaced by another
// with the same name, perk, level and ready flag would look like no change.
LobbyLineInputs line_inputs(std::span<const NetPlayer> sorted, const NetLobby& view)
{
    LobbyLineInputs inputs{{}, view.rows, view.match_started, view.match_over, view.lobby_timeout, view.my_peer};
    for (const NetPlayer& record : sorted)
        inputs.peers.push_back(record.peer);
    return inputs;
}

struct LastLobbyLine {
    // Empty until the first call, which therefore gets past the comparison and logs even a lobby
    // without players.
    std::optional<LobbyLineInputs> inputs;
    std::string text;
};

// Logs the lobby line when it differs from the last one; it is built only
// when what it is made of has changed.
void log_lobby_line(std::span<const NetPlayer> sorted, const NetLobby& view, LastLobbyLine& last)
{
    LobbyLineInputs inputs = line_inputs(sorted, view);
    if (last.inputs == inputs)
        return;
    last.inputs = std::move(inputs);
    std::string text = lobby_text(sorted, view);
    if (text != last.text) {
        havenrun::write_event("net_lobby", text);
        last.text = std::move(text);
    }
}

void read_records(core::Query<const NetPlayer&> records, core::Query<const NetGame&> games,
                  core::ResMut<NetLobby> lobby, core::MessageWriter<StartLocalMatch> start,
                  core::Local<LastLobbyLine> last_line)
{
    std::vector<NetPlayer> all;
    for (const NetPlayer& record : records)
        all.push_back(record);
    const std::vector<NetPlayer> sorted = sorted_records(all);
    NetLobby& view = *lobby;
    view.rows.clear();
    for (const NetPlayer& record : sorted)
        view.rows.push_back(row_of(record));
    // An empty my_peer equals no record's id, so my_ready stays false until the own id is known
    // and its record is there.
    const auto mine = std::ranges::find_if(sorted, [&](const NetPlayer& p) { return view.my_peer == p.peer; });
    view.my_ready = view.my_peer && mine != sorted.end() && mine->ready;
    // When single() gives no record, the flags keep their last values.
    if (const NetGame* game = games.single()) {
        view.match_started = game->match_started;
        view.match_over = game->match_over;
        view.lobby_timeout = game->lobby_timeout;
    }
    log_lobby_line(sorted, view, *last_line);
    start_local_match(view, start);
}

void begin_leaving(const std::optional<core::Res<server::ServerEntity>>& server,
                   core::Query<core::Mut<protocol::LinkState>, core::With<client::ClientEnd>>& clients,
                   std::optional<core::ResMut<protocol::NetLink>>& net)
{
    if (server)
        havenrun::write_event("net_leave", "side=host action=stop_server");
    for (core::Mut<protocol::LinkState> state : clients) {
        *state = protocol::LinkState{protocol::LinkState::Stage::Disconnected, "left"};
        havenrun::write_event("net_leave", "side=client action=disconnect");
    }
    // Ending the link end sends its disconnect notices: the peers see an orderly leave.
    if (net && (server || !clients.empty())) {
        (*net)->end.reset();
        (*net)->events.clear();
    }
}

// Counts calls while a leave is requested. With LEAVE_FRAMES at 10, call 1 ends the connections
// and sets 0, calls 2 to 11 count up to 10, and call 12 asks for the exit and moves on to 11,
// where neither branch applies.
void leave(core::Res<NetLobby> lobby, std::optional<core::Res<server::ServerEntity>> server,
           core::Query<core::Mut<protocol::LinkState>, core::With<client::ClientEnd>> clients,
           std::optional<core::ResMut<protocol::NetLink>> net, core::MessageWriter<core::AppExit> exit,
           core::Local<std::optional<std::uint32_t>> frames)
{
    if (!lobby->leave_requested)
        return;
    if (!*frames) {
        begin_leaving(server, clients, net);
        *frames = 0;
        return;
    }
    if (**frames < LEAVE_FRAMES)
        ++**frames;
    else if (**frames == LEAVE_FRAMES) {
        exit.write(core::AppExit::success());
        ++**frames; // once
    }
}

} // namespace

// Sorting a copy gives rows and log line an order that does not depend on the query's, so a mere
// reordering of records is not logged.
std::vector<NetPlayer> sorted_records(std::span<const NetPlayer> records)
{
    std::vector<NetPlayer> sorted(records.begin(), records.end());
    std::ranges::stable_sort(sorted, {}, &NetPlayer::peer);
    return sorted;
}

LobbyRow row_of(const NetPlayer& record)
{
    // Rows carry 0 to 6 or NO_PERK_ROW: a record with perk 7 shows the same as one without a perk.
    const std::uint8_t perk = record.perk && *record.perk <= 6 ? *record.perk : NO_PERK_ROW;
    return LobbyRow{record.name, record.ready, perk, record.level};
}

std::string lobby_text(std::span<const NetPlayer> sorted, const NetLobby& lobby)
{
    std::string rows;
    // A ready player with peer id 3 and level 5 gives 3, the quoted name, the perk name, L5 and
    // ready, joined by colons. The perk goes through row_of so that the text agrees with the row.
    for (const NetPlayer& record : sorted)
        rows += fmt::format("{}{}:{}:{}:L{}:{}", rows.empty() ? "" : ",", record.peer,
                            pkg_assets::text::quoted(record.name), perk_name(row_of(record).perk), record.level,
                            record.ready ? "ready" : "not_ready");
    return fmt::format("players={} match_started={} match_over={} lobby_timeout={} my_peer={} rows=[{}]",
                       sorted.size(), lobby.match_started, lobby.match_over, lobby.lobby_timeout,
                       peer_text(lobby.my_peer), rows);
}

void build(core::App& app)
{
    app.add_message<StartLocalMatch>();
    // The chain sets ready_request first, so the request built in the same pre-update already
    // carries it.
    app.add_systems(core::PreUpdate, core::chain(ready_on_every_map, local_request));
    app.add_systems(core::Update, core::chain(read_records, leave).in_set(LobbySystems{}));
}

} // namespace net::lobby

// The client session: connecting, watching the link, following the host's
// game and sending the lobby request.
#include "net/client/client.hpp"

#include "game/map_rotation.hpp"
#include "game/travel.hpp"
#include "game/waves.hpp"
#include "base/event_log.hpp"
#include "base/options.hpp"
#include "net/net.hpp"
#include "base/net_protocol.hpp"
#include "net/protocol/registration.hpp"
#include "net/protocol/replicated.hpp"
#include "net/protocol/links.hpp"
#include "net/protocol/messages.hpp"
#include "pkg_assets/text_format.hpp"
#include "world/map.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <chrono>

namespace net::client {
namespace {

using protocol::LinkState;
using protocol::NetGame;
using protocol::NetLink;
using game::travel::BeginTravel;
using game::travel::TravelStarted;

// Flushes after each line, so that a message is out before the exit its callers often ask for
// next.
void say(std::FILE* err, const std::string& line)
{
    fmt::print(err, "{}\n", line);
    std::fflush(err);
}

// Gives log fields a visible empty case: 7 becomes "Some(7)", no value becomes "None".
template <class T>
std::string some_or_none(const std::optional<T>& value)
{
    return value ? fmt::format("Some({})", *value) : std::string("None");
}

link::LinkSettings client_link_settings(const ClientLink& client, const link::ConnectionKey& key,
                                        const link::Registry& registry)
{
    link::LinkSettings settings;
    settings.side = link::Side::Client;
    settings.address = client.server;
    settings.key = key;
    settings.protocol = PROTOCOL_ID;
    settings.client_id = client.client_id;
    settings.registry = registry;
    // This limit belongs to the link itself. watch_connection counts its own,
    // FIRST_CONNECTION_LIMIT, separately.
    settings.connect_timeout = std::chrono::milliseconds(20000);
    return settings;
}

// A missing key is returned as an error just like a failed start, so connect has a single failure
// path to handle.
std::expected<std::unique_ptr<link::LinkHost>, std::string> start_link(const ClientLink& client,
                                                                      const std::optional<core::Res<NetKey>>& key,
                                                                      const protocol::Protocol& protocol)
{
    if (!key)
        return std::unexpected(std::string("the connection key file cannot be used"));
    return link::LinkHost::start(client_link_settings(client, (*key)->loaded.key, protocol.registry));
}

// Startup step with two outcomes. On success there is a NetLink resource and one entity with
// ClientEnd and LinkState, which watch_connection follows. On failure neither exists, the attempt
// is marked settled and the application is asked to exit with code 1.
void connect(core::ResMut<ClientLink> client, std::optional<core::Res<NetKey>> key,
             core::Res<protocol::Protocol> protocol, core::Commands commands,
             core::MessageWriter<core::AppExit> exit)
{
    // The id must be made before start_link, which puts it into the link settings.
    // watch_connection later takes the same id as my_peer.
    client->client_id = make_client_id();
    const std::string server = to_text(client->server);
    auto started = start_link(*client, key, *protocol);
    if (!started) {
        havenrun::write_event("net_connect_failed", fmt::format("server={} reason={}", server,
                                                                pkg_assets::text::quoted(started.error())));
        say(client->err, fmt::format("error: cannot set up the connection to {}: {}", server, started.error()));
        client->settled = true;
        exit.write(core::AppExit::error(1));
        return;
    }
    NetLink net;
    net.end = std::move(*started);
    commands.insert_resource(std::move(net));
    commands.spawn(core::Name{"Client"}, ClientEnd{}, LinkState{});
    havenrun::write_event("net_connecting", fmt::format("server={} client_id={} protocol={:#x}", server,
                                                        client->client_id, PROTOCOL_ID));
}

// The link's connections and closings of this frame, onto the client entity.
void follow_link_events(const NetLink* net, core::Mut<LinkState>& state)
{
    if (!net)
        return;
    for (const link::LinkEvent& event : net->events) {
        // A disconnection is final for this entity: a later Connected event does not revive it.
        // Events apply in order, so Connected followed by Disconnected within one frame leaves the
        // state disconnected, and watch_connection treats it as a failed first attempt rather than
        // a lost game.
        if (event.kind == link::LinkEvent::Kind::Connected && !state->disconnected())
            state->stage = LinkState::Stage::Connected;
        else if (event.kind == link::LinkEvent::Kind::Disconnected)
            *state = LinkState{LinkState::Stage::Disconnected, event.reason};
        else if (event.kind == link::LinkEvent::Kind::Interrupted || event.kind == link::LinkEvent::Kind::Resumed)
            state->interrupted = event.kind == link::LinkEvent::Kind::Interrupted && !state->disconnected();
    }
}

// Ends the attempt with exit code 1. Setting settled stops the waiting clock and keeps the next
// frame from reporting the same failure again. The reason goes into the log line as it stands, so
// a caller can append further fields to it, as the timeout does with "seconds=".
void give_up(ClientLink& client, std::string_view reason_field, const std::string& message,
             core::MessageWriter<core::AppExit>& exit)
{
    havenrun::write_event("net_connect_failed", fmt::format("server={} reason={}", to_text(client.server), reason_field));
    say(client.err, message);
    client.settled = true;
    exit.write(core::AppExit::error(1));
}

// Compares the link's present state with client->connected, which holds what an earlier frame saw,
// so that each change is acted on once. The first connection, a late "server_full" and a loss are
// such changes; below them comes the wait for a first answer, which ends in a refusal or a
// timeout.
void watch_connection(core::Res<core::Time<core::Real>> real, core::ResMut<ClientLink> client,
                      std::optional<core::Res<NetLink>> net, core::Query<core::Mut<LinkState>, core::With<ClientEnd>> ends,
                      core::ResMut<NetLobby> lobby, core::MessageWriter<core::AppExit> exit)
{
    // After a failed connect there is no client entity, and the exit is already on its way.
    if (ends.count() != 1)
        return;
    for (core::Mut<LinkState> state : ends) {
        follow_link_events(net ? &**net : nullptr, state);
        // A closed link is not shown as interrupted: the flag holds only while the link still
        // counts as connected.
        lobby->link_interrupted = state->connected() && state->interrupted;
        const std::string server = to_text(client->server);
        // True only in the first frame that sees the connection. Setting settled here also ends
        // the waiting clock, so the time limit cannot strike a client that got in.
        if (state->connected() && !client->connected) {
            client->connected = true;
            client->settled = true;
            // A remote client's peer id on the host is its client id.
            lobby->my_peer = client->client_id;
            havenrun::write_event("net_connected", fmt::format("server={} my_peer={} after_s={:.2f}", server,
                                                               some_or_none(lobby->my_peer), client->waited));
        } else if (!state->connected() && client->connected && state->cause == "server_full") {
            // Admitted by the link but not by the game: the host is full.
            client->connected = false;
            // This case has to come before the general loss below, whose condition it also meets.
            // There the run would end with success and speak of a lost connection; here it ends
            // with code 1 and says that the host is full.
            give_up(*client, state->cause, refusal_message(client->server, state->cause), exit);
            continue;
        } else if (!state->connected() && client->connected) {
            client->connected = false;
            const std::string reason = disconnect_reason(state->cause);
            havenrun::write_event("net_disconnected", fmt::format("server={} reason={} we_left={}", server,
                                                                  havenrun::field_value(reason),
                                                                  lobby->leave_requested));
            // A departure this side asked for is logged but gets no message and no exit from here.
            // quit_for_missing_map relies on that: it has already written its own exit with code
            // 1.
            if (!lobby->leave_requested) {
                say(client->err, fmt::format("Lost the connection to the host {} ({}).", server, reason));
                exit.write(core::AppExit::success());
            }
        }
        // The rest concerns the first attempt only; once it has succeeded or failed, neither
        // refusals nor the time limit apply.
        if (client->settled)
            continue;
        // Only the reasons listed in handshake_refusal end the attempt at once. After a closing
        // with another cause, the clock below runs on until the limit.
        if (state->disconnected() && handshake_refusal(state->cause)) {
            give_up(*client, state->cause, refusal_message(client->server, state->cause), exit);
            continue;
        }
        client->waited += real->delta_seconds();
        if (client->waited > FIRST_CONNECTION_LIMIT)
            give_up(*client, fmt::format("timeout seconds={}", FIRST_CONNECTION_LIMIT),
                    fmt::format("error: no answer from a host at {} after {} s (is it started with --host? same port?)",
                                server, FIRST_CONNECTION_LIMIT),
                    exit);
    }
}

// Holds references only, so it must not outlive the check_game call that makes it.
struct GameSeen {
    const NetGame& host;
    const std::string& my_map;
};

// The host's map among the maps installed here, its letter case ignored.
bool installed_here(const world::map::MapRequest& request, const std::string& map)
{
    return game::map_rotation::find_installed_map(map, game::map_rotation::installed_maps(request.root)).has_value();
}

// leave_requested makes watch_connection keep quiet when the link closes, so the player reads only
// the message about the map, and the exit code stays an error.
void quit_for_missing_map(ClientLink& client, NetLobby& lobby, const std::string& message,
                          core::MessageWriter<core::AppExit>& exit)
{
    say(client.err, message);
    // The coming disconnection is ours, not a loss.
    lobby.leave_requested = true;
    exit.write(core::AppExit::error(1));
}

// Runs once per client, because game_compared is set at the start. It ends in one of three ways:
// the maps match and nothing moves, the host's map is installed and a travel begins, or it is
// missing and the run quits.
void first_look(const GameSeen& seen, const world::map::MapRequest& request, const game::waves::GameOptions& options,
                ClientLink& client, NetLobby& lobby, NetTravel& travel, core::MessageWriter<BeginTravel>& begin,
                core::MessageWriter<core::AppExit>& exit)
{
    client.game_compared = true;
    const bool same_map = seen.host.map == seen.my_map;
    const auto field = havenrun::field_value;
    // The modes, lengths and difficulties are only logged side by side; the map alone decides what
    // happens next.
    havenrun::write_event(
        "net_game_info",
        fmt::format("host_map={} my_map={} same_map={} host_travel={} host_mode={} host_length={} "
                    "host_difficulty={} my_mode={} my_length={} my_difficulty={} match_started={}",
                    field(seen.host.map), field(seen.my_map), same_map, seen.host.travel, field(seen.host.mode),
                    field(seen.host.length), field(seen.host.difficulty), havenrun::mode_word(options.mode),
                    havenrun::length_word(options.length), havenrun::difficulty_word(options.difficulty),
                    seen.host.match_started));
    // Stored before the branches, so that whichever way this ends, check_game reacts only to a
    // later change of the number.
    travel.host_seen = true;
    travel.host_travel = seen.host.travel;
    if (same_map) {
        // The right map is already loaded, so the host's number counts as reached without a
        // travel: with the host at travel 3, host_travel and loaded both become 3.
        travel.loaded = seen.host.travel;
        return;
    }
    const bool installed = installed_here(request, seen.host.map);
    havenrun::write_event("net_map_mismatch", fmt::format("host_map={} my_map={} installed={} action={}",
                                                          field(seen.host.map), field(seen.my_map), installed,
                                                          installed ? "travel" : "quit"));
    if (installed) {
        // The loaded map is not the host's, so no host number may count as loaded yet. The host's
        // number goes along in BeginTravel instead.
        travel.loaded = NO_HOST_MAP_LOADED;
        begin.write(BeginTravel{seen.host.map, "join", seen.host.travel});
        return;
    }
    quit_for_missing_map(client,
                         lobby,
                         fmt::format("error: the host plays {}, which is not installed here (this game loaded {}).",
                                     field(seen.host.map), field(seen.my_map)),
                         exit);
}

// Follows the host when its travel number changes after the first look. Since the number counts
// and not the map's name, a host going from travel 3 to 4 on the same map still starts a travel
// here.
void follow_travel(const GameSeen& seen, const world::map::MapRequest& request, ClientLink& client, NetLobby& lobby,
                   NetTravel& travel, core::MessageWriter<BeginTravel>& begin, core::MessageWriter<core::AppExit>& exit)
{
    const auto field = havenrun::field_value;
    havenrun::write_event("net_travel_received", fmt::format("travel={} was={} map={} my_map={} my_peer={}",
                                                             seen.host.travel, travel.host_travel,
                                                             field(seen.host.map), field(seen.my_map),
                                                             some_or_none(lobby.my_peer)));
    // Overwritten only after the log line above has printed the old value as "was". Without this
    // the change would be found again in the next frame.
    travel.host_travel = seen.host.travel;
    // Being ready belongs to the game just left. If the stored request was ready, clearing it
    // makes it differ from the last one sent, so send_request, next in the chain, tells the host
    // at once.
    lobby.ready_request = false;
    lobby.local_match_started = false;
    if (lobby.request)
        lobby.request->ready = false;
    if (installed_here(request, seen.host.map)) {
        begin.write(BeginTravel{seen.host.map, "host", seen.host.travel});
        return;
    }
    havenrun::write_event("net_map_missing", fmt::format("host_map={} my_map={} when=travel action=quit",
                                                         field(seen.host.map), field(seen.my_map)));
    quit_for_missing_map(client,
                         lobby,
                         fmt::format("error: the host went to {}, which is not installed here (this game is on {}).",
                                     field(seen.host.map), field(seen.my_map)),
                         exit);
}

void check_game(core::Query<const NetGame&> games, core::Res<world::map::MapRequest> request,
                std::optional<core::Res<game::waves::GameOptions>> options, core::ResMut<ClientLink> client,
                core::ResMut<NetLobby> lobby, core::ResMut<NetTravel> travel, core::MessageWriter<BeginTravel> begin,
                core::MessageWriter<core::AppExit> exit)
{
    // Until there is a single NetGame to look at, game_compared stays false and the first look
    // waits for a later frame.
    const NetGame* host = games.single();
    if (!host)
        return;
    const GameSeen seen{*host, request->map};
    // The first look and a followed travel exclude each other within a frame. Missing options are
    // replaced by defaults, which reach only the log line of the first look.
    if (!client->game_compared)
        first_look(seen, *request, options ? **options : game::waves::GameOptions{}, *client, *lobby, *travel, begin,
                   exit);
    else if (host->travel != travel->host_travel)
        follow_travel(seen, *request, *client, *lobby, *travel, begin, exit);
}

// Sends the lobby request when it differs from the last one that went out, so an unchanged request
// costs no message each frame.
void send_request(std::optional<core::Res<NetLink>> net, core::Res<NetLobby> lobby, core::Res<ClientLink> client,
                  core::Local<std::optional<LobbyRequest>> last_sent)
{
    if (!lobby->request)
        return;
    if (!client->connected) {
        // Forgets the last request while there is no connection, so that the first connected frame
        // sends it even if nothing in it changed.
        last_sent->reset();
        return;
    }
    const LobbyRequest& request = *lobby->request;
    if (*last_sent == request || !net || !(*net)->end)
        return;
    // A failed send returns before last_sent is updated, so the same request is tried again in the
    // next frame.
    if (!protocol::send(*(*net)->end, link::HOST_PEER, request))
        return;
    havenrun::write_event("net_request_sent",
                          fmt::format("name={} perk={} level={} ready={} character={}",
                                      pkg_assets::text::quoted(request.name), some_or_none(request.perk),
                                      request.level, request.ready, havenrun::field_value(request.character)));
    *last_sent = request;
}

void take_travel_number(core::MessageReader<TravelStarted> started, core::ResMut<NetTravel> travel)
{
    for (const TravelStarted& travel_start : started.read()) {
        // A travel without a host number did not come from following the host and leaves pending
        // alone.
        if (!travel_start.host_travel)
            continue;
        havenrun::write_event("net_travel_started",
                              fmt::format("travel={} map={} loaded={} was_pending={}", *travel_start.host_travel,
                                          havenrun::field_value(travel_start.map), travel->loaded,
                                          some_or_none(travel->pending)));
        // With several starts in one frame the last number wins; the log line above shows the one
        // it replaces.
        travel->pending = *travel_start.host_travel;
    }
}

} // namespace

// Matches whole words with exact letter case. A new refusal reason needs an entry here, or
// watch_connection waits for the time limit instead of giving up at once, and a branch in
// refusal_message, or the player sees only the bare word.
bool handshake_refusal(std::string_view reason)
{
    constexpr std::array<std::string_view, 5> refusals{"bad_key", "protocol_mismatch", "bad_client_id",
                                                       "duplicate_client_id", "server_full"};
    return std::ranges::find(refusals, reason) != refusals.end();
}

// An unknown reason stands in for its own explanation, so the line is never left without one:
// "other" gives "refused the connection (other): other".
std::string refusal_message(const Ipv4SocketAddress& server, std::string_view reason)
{
    std::string why;
    if (reason == "bad_key")
        why = fmt::format("the host uses another connection key; both sides need the same key file ({} beside the "
                          "settings file)",
                          link::KEY_FILE_NAME);
    else if (reason == "protocol_mismatch")
        why = "the host runs a build that speaks another protocol";
    else if (reason == "server_full")
        why = "the host is full: it has all the players it takes; try again when one leaves";
    else if (reason == "duplicate_client_id" || reason == "bad_client_id")
        why = "the host already has a player with this client's id; start the client again";
    else
        why = std::string(reason);
    return fmt::format("error: the host at {} refused the connection ({}): {}", to_text(server), reason, why);
}

// Makes the cause a single word for the log, and the console message uses the same text: "link
// closed" becomes "link_closed", an empty cause "unknown".
std::string disconnect_reason(std::string_view cause)
{
    if (cause.empty())
        return "unknown";
    std::string reason(cause);
    std::ranges::replace(reason, ' ', '_');
    return reason;
}

void build(core::App& app, const Ipv4SocketAddress& server, std::FILE* err)
{
    app.insert_resource(ClientLink{.server = server, .err = err});
    app.add_message<BeginTravel>();
    app.add_message<TravelStarted>();
    app.add_systems(core::Startup, connect);
    // The order matters within a frame: watch_connection sets the connected flag that send_request
    // tests, and check_game may clear the ready flag before the request is compared and sent.
    // Running before LobbySystems lets those see this frame's link and lobby state.
    app.add_systems(core::Update,
                    core::chain(watch_connection, check_game, send_request).before(LobbySystems{}));
    // Placed after the travel systems so that a TravelStarted they write is read in the same
    // frame.
    app.add_systems(core::Update, core::systems(take_travel_number).after(game::travel::TravelSystems{}));
}

} // namespace net::client

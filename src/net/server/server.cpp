// The host session's start, admission and leaving players.
#include "net/server/server.hpp"

#include "game/waves.hpp"
#include "base/event_log.hpp"
#include "base/options.hpp"
#include "net/net.hpp"
#include "base/net_protocol.hpp"
#include "net/protocol/registration.hpp"
#include "net/protocol/replicated.hpp"
#include "net/server/server_systems.hpp"
#include "pkg_assets/text_format.hpp"
#include "world/map.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstdio>

namespace net::server {
namespace {

using protocol::Link;
using protocol::LinkState;
using protocol::NetGame;
using protocol::NetLink;

// The game port, the shared key, PROTOCOL_ID and the registry meet in one settings object here,
// which start_link hands straight to the link host.
link::LinkSettings host_link_settings(std::uint16_t game_port, const link::ConnectionKey& key,
                                      const link::Registry& registry)
{
    link::LinkSettings settings;
    settings.side = link::Side::Host;
    settings.address = {{0, 0, 0, 0}, game_port};
    settings.key = key;
    settings.protocol = PROTOCOL_ID;
    settings.registry = registry;
    // One slot beyond the five remote players, so a player who comes when the
    // game is full finishes the handshake and is told why instead of hearing nothing.
    settings.max_links = REMOTE_LINKS + 1;
    return settings;
}

NetGame first_game(const world::map::MapRequest& request, const game::waves::GameOptions& options)
{
    NetGame game;
    game.map = request.map;
    game.mode = std::string(havenrun::mode_word(options.mode));
    game.length = std::string(havenrun::length_word(options.length));
    game.difficulty = std::string(havenrun::difficulty_word(options.difficulty));
    return game;
}

std::expected<std::unique_ptr<link::LinkHost>, std::string> start_link(std::uint16_t game_port,
                                                                      const std::optional<core::Res<NetKey>>& key,
                                                                      const protocol::Protocol& protocol)
{
    // A missing key resource becomes an ordinary start error, so start_server handles it on the
    // same path as a failure inside LinkHost::start.
    if (!key)
        return std::unexpected(std::string("the connection key file cannot be used"));
    return link::LinkHost::start(host_link_settings(game_port, (*key)->loaded.key, protocol.registry));
}

// Whether a player's link is gone, and the reason "net_player_left" gives.
std::optional<std::string> left_reason(const core::World& world, core::Entity link)
{
    // A despawned link is tested first, because it has no LinkState left that could give a cause.
    if (!world.is_alive(link))
        return std::string("link_removed");
    // A live link entity without a LinkState gives no reason, so its player stays for now.
    const LinkState* state = world.get<LinkState>(link);
    if (state && state->disconnected())
        return leave_reason(state->cause.empty() ? "unknown" : state->cause);
    return std::nullopt;
}

} // namespace

// A linear search is enough for a list this short, and a vector keeps the order of arrival, which
// a map by peer id would lose.
std::optional<core::Entity> NetPlayers::find(std::uint64_t peer) const
{
    const auto found = std::ranges::find(players, peer, &std::pair<std::uint64_t, core::Entity>::first);
    return found == players.end() ? std::nullopt : std::optional(found->second);
}

// Keeps at most one entry per peer: a returning peer's entry is pointed at the new entity in
// place, so it also keeps its position in the list.
void NetPlayers::insert(std::uint64_t peer, core::Entity player)
{
    const auto found = std::ranges::find(players, peer, &std::pair<std::uint64_t, core::Entity>::first);
    if (found != players.end())
        found->second = player;
    else
        players.emplace_back(peer, player);
}

// Matches by entity, not by peer. If peer 7 comes back before its old record is dropped, insert
// has already put the new entity in its entry, so erasing the old entity removes nothing and the
// new record stays findable.
void NetPlayers::erase_player(core::Entity player)
{
    std::erase_if(players, [player](const auto& entry) { return entry.second == player; });
}

// Opens the host's link end and spawns the session's entities. A failed link is reported but does
// not stop the rest: the local link and the NetGame record are spawned either way, so the host can
// still play alone.
void start_server(core::Res<NetMode> mode, core::Res<world::map::MapRequest> request,
                  std::optional<core::Res<game::waves::GameOptions>> options, std::optional<core::Res<NetKey>> key,
                  core::Res<protocol::Protocol> protocol, core::Commands commands)
{
    if (!mode->is_host())
        return;
    const std::uint16_t port = mode->game_port;
    const Ipv4SocketAddress bind{{0, 0, 0, 0}, port};
    auto started = start_link(port, key, *protocol);
    // Spawned before the result is looked at, so ServerEntity is there even when no link could be
    // opened.
    const core::Entity server = commands.spawn(core::Name{"Server"}, protocol::Server{port}).id();
    commands.insert_resource(ServerEntity{server});
    if (started) {
        NetLink net;
        // Moving the link host out leaves `started` still holding a value, so the test at the end
        // of this function still tells success from failure.
        net.end = std::move(*started);
        commands.insert_resource(std::move(net));
    } else {
        havenrun::write_event("net_server_failed", fmt::format("addr={} reason={}", to_text(bind),
                                                               pkg_assets::text::quoted(started.error())));
        fmt::print(stderr, "warning: cannot host a network game on UDP port {} ({}); nobody can join\n", port,
                   started.error());
        std::fflush(stderr);
    }
    // The host's own player gets a link entity like a remote one, but marked local: on_new_link
    // sends it nothing, and on_connected copies the mark into PlayerSlot::host.
    commands.spawn(core::Name{"HostClient"}, Link{link::HOST_PEER, true}, LinkState{});
    // Without a GameOptions resource the game is described by the default options.
    const NetGame game = first_game(*request, options ? **options : game::waves::GameOptions{});
    commands.spawn(core::Name{"NetGame"}, game, protocol::Replicated{});
    havenrun::write_event("net_server_starting", fmt::format("addr={} map={} max_players={} protocol={:#x}",
                                                             to_text(bind), game.map, PLAYER_LIMIT, PROTOCOL_ID));
    // The event is raised only for an opened link, so after a failure the log has
    // net_server_starting without a net_server_started caused from here.
    if (started)
        commands.trigger(protocol::ServerStarted{server});
}

void on_server_started(core::Trigger<protocol::ServerStarted> started, core::Res<PendingMatchTimer> timer)
{
    havenrun::write_event("net_server_started", fmt::format("entity={} port={}", started->server, timer->game_port));
}

// Every record the host has reaches the new link, and its changes after.
void on_new_link(core::Trigger<protocol::NewLink> added, core::Query<const Link&> links,
                 std::optional<core::ResMut<NetLink>> net)
{
    // The local link shares the host's world and needs no copy of the records, and without an open
    // network end there is nobody to send them to.
    const Link* link = links.get(added->link);
    if (!link || link->local || !net || !(*net)->end)
        return;
    (*net)->sender.welcome(*(*net)->end, link->peer);
}

// The admitted players whose links are still up: a record whose link went in
// this frame is not dropped yet, and its player may already be back. A
// record spawned in this frame (no slot yet) counts.
std::size_t live_records(const NetPlayers& players, const core::Query<const PlayerSlot&>& slots,
                         const core::Query<const LinkState&>& states)
{
    // Counts by link state instead of list size, since an entry stays in NetPlayers until
    // drop_left_players runs.
    std::size_t live = 0;
    for (const auto& [peer, player] : players.players) {
        const PlayerSlot* slot = slots.get(player);
        const LinkState* state = slot ? states.get(slot->link) : nullptr;
        // The whole `||` expression is the condition of `?:`. An entry without a slot adds 1, one
        // with a connected link adds 1, and one whose link is despawned, stateless or disconnected
        // adds 0.
        live += !slot || (state && !state->disconnected()) ? 1 : 0;
    }
    return live;
}

// Either refuses the link or gives it a player record, a PlayerSlot and an entry in NetPlayers.
// The slot is what later ties the player entity to its link.
void on_connected(core::Trigger<protocol::LinkConnected> connected, core::Query<const Link&> links,
                  core::Query<const PlayerSlot&> slots, core::Query<const LinkState&> states,
                  core::ResMut<NetPlayers> players, std::optional<core::ResMut<NetLink>> net,
                  core::Commands commands)
{
    const Link* link = links.get(connected->link);
    if (!link)
        return;
    // With six entries of which one link has just gone, five are live and a newcomer is admitted,
    // though the list briefly holds seven. With six live ones the newcomer is turned away over the
    // spare link slot and gets no record.
    if (live_records(*players, slots, states) >= PLAYER_LIMIT) {
        havenrun::write_event("net_player_refused", fmt::format("peer={} reason=server_full", link->peer));
        if (net && (*net)->end && !link->local)
            (*net)->end->disconnect(link->peer, link::Refusal::ServerFull);
        return;
    }
    const NetPlayer record{link->peer, std::string(DEFAULT_NAME), std::nullopt, 0, false, ""};
    // The id is usable at once, while the components may arrive later in the frame. That is why an
    // entry without a slot counts as live: if five are live and two links connect together, the
    // first makes it six and the second is refused.
    const core::Entity player = commands
                                    .spawn(core::Name{fmt::format("NetPlayer {}", link->peer)}, record,
                                           PlayerSlot{connected->link, std::nullopt, link->local},
                                           protocol::Replicated{})
                                    .id();
    // A returning peer's new record takes the old one's place at once; the
    // old record goes when its link's end is seen.
    players->insert(link->peer, player);
    // Counted after the insert, so the number includes the newcomer but not players whose links
    // have already ended.
    havenrun::write_event("net_player_joined", fmt::format("peer={} host={} link={} players={}", link->peer,
                                                           link->local, connected->link, live_records(*players, slots, states)));
}

// Removes each player whose link has ended, together with its pawn, its NetPlayers entry and its
// log budgets. It works on the world directly, so the changes hold for the systems chained after
// it.
void drop_left_players(core::World& world)
{
    // Collected first and removed in a second loop, so that no entity is despawned while the
    // entities are being walked.
    std::vector<std::pair<core::Entity, std::string>> left;
    for (const core::Entity player : world.entities_with<PlayerSlot>())
        if (auto reason = left_reason(world, world.get<PlayerSlot>(player)->link))
            left.emplace_back(player, std::move(*reason));
    for (auto& [player, reason] : left) {
        // A copy, because the peer id and the name are still needed after the entity and its
        // components are gone.
        const NetPlayer record = world.has<NetPlayer>(player) ? *world.get<NetPlayer>(player) : NetPlayer{};
        if (const std::optional<core::Entity> pawn = world.get<PlayerSlot>(player)->pawn)
            world.despawn(*pawn);
        world.despawn(player);
        NetPlayers& players = world.resource_mut<NetPlayers>();
        players.erase_player(player);
        forget_peer(world.resource_mut<PeerLines>(), record.peer);
        // The count is taken after the erase, so it no longer includes the player that left.
        havenrun::write_event("net_player_left",
                              fmt::format("peer={} name={} reason={} players={}", record.peer,
                                          pkg_assets::text::quoted(record.name), reason, players.size()));
    }
}

namespace {

// The line budgets' clock, and what they left unlogged in the last second.
void keep_peer_lines(core::Res<core::Time<core::Real>> real, core::ResMut<PeerLines> lines)
{
    // The clock is written every frame; going past change detection keeps that from marking
    // PeerLines as changed each time.
    flush_peer_lines(lines.bypass_change_detection(), real->elapsed_seconds_f64());
}

} // namespace

void build(core::App& app, std::uint16_t game_port)
{
    // Only the port is set. The timer otherwise starts from its defaults, waiting for the first
    // players with the full countdown.
    app.insert_resource(PendingMatchTimer{.game_port = game_port});
    app.init_resource<NetPlayers>();
    app.init_resource<PeerLines>();
    app.add_message<game::travel::TravelStarted>();
    app.add_observer(on_new_link).add_observer(on_connected).add_observer(on_server_started);
    app.add_systems(core::Startup, start_server);
    // PreUpdate comes before Update, so lines and refusals written by the request systems are
    // budgeted by this frame's clock.
    app.add_systems(core::PreUpdate, keep_peer_lines);
    // The order matters: requests are applied before the lobby is counted, and departed players
    // are dropped before pending_match runs, so a player who has left cannot hold up or complete
    // the ready count.
    app.add_systems(core::Update,
                    core::chain(receive_requests, apply_host_request, drop_left_players, pending_match)
                        .before(LobbySystems{}));
    // Placed after both the travel systems and pending_match, so a travel started by either in
    // this frame can be announced in the same frame.
    app.add_systems(core::Update, core::systems(announce_travel)
                                      .after(game::travel::TravelSystems{})
                                      .after(pending_match)
                                      .before(LobbySystems{}));
    app.add_systems(core::Update, core::systems(share_match_over).after(announce_travel).before(LobbySystems{}));
}

} // namespace net::server

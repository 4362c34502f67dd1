/*
 * Declares the steps that carry a host session from start-up through lobby, travel and match end.
 * Start-up opens the link and spawns the session's entities, and observers then send records to
 * new links and admit connected players. In each Update, client requests come first, then the
 * host's own, the removal of departed players, the lobby clock, travel and finally the match's
 * end. The steps hand results on through shared resources such as NetPlayers, PendingMatchTimer,
 * NetLobby and NetTravel, so their order is part of the contract.
 */
#pragma once
// The host session's systems and observers, as build() registers them.
#include "core/app.hpp"
#include "game/end_game.hpp"
#include "game/travel.hpp"
#include "net/protocol/links.hpp"
#include "net/protocol/messages.hpp"
#include "net/protocol/replicated.hpp"
#include "net/server/server.hpp"

#include <map>
#include <optional>

namespace net {
// Forward declarations are enough for the signatures below; a source file that reads the members
// must include the full definitions.
struct NetKey;
}
namespace world::map {
struct MapRequest;
}
namespace game::waves {
struct GameOptions;
struct WaveGame;
}

namespace net::server {

void start_server(core::Res<NetMode> mode, core::Res<world::map::MapRequest> request,
                  std::optional<core::Res<game::waves::GameOptions>> options, std::optional<core::Res<NetKey>> key,
                  core::Res<protocol::Protocol> protocol, core::Commands commands);
void on_server_started(core::Trigger<protocol::ServerStarted> started, core::Res<PendingMatchTimer> timer);
void on_new_link(core::Trigger<protocol::NewLink> added, core::Query<const protocol::Link&> links,
                 std::optional<core::ResMut<protocol::NetLink>> net);
// Admits a connected link's player while fewer than six admitted players
// have live links.
void on_connected(core::Trigger<protocol::LinkConnected> connected, core::Query<const protocol::Link&> links,
                  core::Query<const PlayerSlot&> slots, core::Query<const protocol::LinkState&> states,
                  core::ResMut<NetPlayers> players, std::optional<core::ResMut<protocol::NetLink>> net,
                  core::Commands commands);

using GameRecords = core::Query<const protocol::NetGame&>;
using PlayerRecords = core::Query<core::Entity, const PlayerSlot&, core::Mut<NetPlayer>>;

// What a client's change of perk is judged by: the wave game and its options.
struct WaveRules {
    // Lets receive_requests take the two resources as a single parameter. Both are optional, so
    // the system does not depend on a wave game being present.
    static constexpr bool param_group = true;
    std::optional<core::Res<game::waves::WaveGame>> wave;
    std::optional<core::Res<game::waves::GameOptions>> options;
};

void receive_requests(std::optional<core::Res<protocol::NetLink>> net, core::Query<core::Entity, const protocol::Link&> links,
                      GameRecords games, PlayerRecords players, core::ResMut<PeerLines> lines,
                      core::Res<core::Time<core::Real>> real, WaveRules waves,
                      core::Local<std::map<std::uint64_t, std::uint32_t>> perk_changes);
void apply_host_request(core::Res<NetLobby> lobby, GameRecords games, PlayerRecords players);
// Takes the whole world instead of queries, because it despawns entities and then edits resources
// within one run.
void drop_left_players(core::World& world);
void pending_match(core::Res<core::Time<core::Real>> real, core::ResMut<PendingMatchTimer> timer,
                   core::ResMut<NetLobby> lobby, core::Query<core::Mut<NetPlayer>, core::With<PlayerSlot>> players,
                   core::Query<core::Mut<protocol::NetGame>> games);
// Writes the timer and the lobby that pending_match also writes, so the two need a fixed order.
void announce_travel(core::MessageReader<game::travel::TravelStarted> travels,
                     core::Query<core::Mut<protocol::NetGame>> games,
                     core::Query<core::Mut<NetPlayer>, core::With<PlayerSlot>> players,
                     core::ResMut<PendingMatchTimer> timer, core::ResMut<NetLobby> lobby,
                     core::ResMut<NetTravel> travel, core::Res<NetPlayers> admitted);
// Only reads NetTravel, which announce_travel writes, and therefore runs after it.
void share_match_over(std::optional<core::Res<game::end_game::MatchOver>> over, core::Res<NetTravel> travel,
                      core::Query<core::Mut<protocol::NetGame>> games);

} // namespace net::server

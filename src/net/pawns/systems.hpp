#pragma once
// The pawn chain's systems.
#include "net/pawns.hpp"

#include "core/query.hpp"
#include "core/system.hpp"
#include "core/time.hpp"
#include "core/transform.hpp"
#include "game/combat.hpp"
#include "game/dosh.hpp"
#include "game/waves.hpp"
#include "game/zed_time.hpp"
#include "net/client/client.hpp"
#include "net/links/links.hpp"
#include "net/protocol/links.hpp"
#include "net/protocol/replicated.hpp"
#include "net/server/peer_log.hpp"
#include "net/server/server.hpp"
#include "player/pawn.hpp"
#include "world/events.hpp"
#include "world/physics.hpp"
#include "zeds/zed.hpp"

#include <set>

namespace net::pawns {

// Wall clock seconds since 1970, 0 when the clock is earlier.
double wall_seconds();

// The own pawn's send state, for the whole process.
struct OwnSend {
    float accumulator = 0.0f;
    std::uint32_t seq = 0;
    bool started = false;
};

void send_own_pawn(core::Res<core::Time<core::Real>> real, core::Res<NetMode> mode, core::Res<NetLobby> lobby,
                   core::Query<const player::pawn::PawnState&> pawns,
                   std::optional<core::Res<game::combat::KillCount>> kills,
                   std::optional<core::Res<game::dosh::Dosh>> dosh,
                   std::optional<core::Res<game::combat::PlayerHealth>> health, core::ResMut<HostOutbox> outbox,
                   std::optional<core::Res<protocol::NetLink>> net, links::HostConnection connection,
                   core::Local<OwnSend> own);

void receive_pawn_updates(core::Commands commands, core::Res<core::Time<core::Real>> real,
                          std::optional<core::Res<protocol::NetLink>> net, core::ResMut<HostOutbox> outbox,
                          core::Query<const NetPlayer&, server::PlayerSlot&> players,
                          core::Query<protocol::NetPawn&> records, core::ResMut<RelayStats> stats,
                          core::ResMut<PawnChecks> checks, core::ResMut<PawnLedger> ledger,
                          std::optional<core::Res<world::physics::PhysicsWorld>> physics,
                          core::Query<const protocol::NetGame&> games, core::ResMut<server::PeerLines> lines);

// Host: the pawns of players whose links are interrupted stand still
// ("net_pawn_held", "net_pawn_released" once heard again or gone).
void hold_interrupted_pawns(core::Query<const NetPlayer&, const server::PlayerSlot&> players,
                            core::Query<const protocol::LinkState&> links, core::Query<protocol::NetPawn&> records,
                            core::Local<std::set<std::uint64_t>> held);

// Host: the kills the host credited its clients and the money that pays,
// the starts it sent them, the start weapons of their new pawns and perks
// that they may sell, and a new game's fresh money.
void keep_ledger(core::Query<const ::zeds::zed::Zed&> zeds, core::MessageReader<world::events::PlayerSpawned> spawned,
                 std::optional<core::Res<game::waves::WaveGame>> wave, core::ResMut<PawnLedger> ledger,
                 core::ResMut<PawnChecks> checks, core::Query<const NetPlayer&> players,
                 core::Query<const protocol::NetGame&> games);
// Host, at a map unload: the kills counted are the old map's.
void forget_map_kills(core::ResMut<PawnLedger> ledger);
// Host: tells each corrected client's pawn where the host has it.
void send_corrections(std::optional<core::Res<protocol::NetLink>> net, core::Res<NetTravel> travel,
                      links::PlayerLinks players, links::ClientLinks links, core::ResMut<PawnChecks> checks,
                      core::ResMut<server::PeerLines> lines);

void track_remote_pawns(core::Commands commands, core::Res<core::Time<core::Real>> real, core::Res<NetLobby> lobby,
                        core::Query<const protocol::NetPawn&> records, core::Query<const NetPlayer&> players,
                        core::ResMut<RemotePawns> remote,
                        core::Query<RemotePawn&, player::pawn::PawnCharacter&> pawns,
                        core::Query<const player::pawn::PawnBody&> bodies);

void drive_remote_pawns(core::Res<core::Time<core::Real>> real,
                        std::optional<core::Res<game::zed_time::ZedTime>> zed_time,
                        core::Query<player::pawn::PawnState&, RemotePawn&, core::Transform&> pawns);

} // namespace net::pawns

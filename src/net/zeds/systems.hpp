/*
 * Declares the systems that carry zeds, hits, projectiles, wave state and player events between
 * the host and its clients, most of them in pairs with one end on each side. Snapshots go from
 * send_snapshots to receive_snapshots, which fills the SnapshotBuffer that feed_puppets plays into
 * the puppets' feed. Hits run the other way, from send_hits to receive_hits, and kills come back
 * through credit_kills and receive_kill_credits. The wave is not sent as a message: share_wave
 * keeps a replicated record that follow_wave copies. Map-bound messages are stamped with
 * NetTravel, so both ends must agree on the map loaded.
 */
#pragma once
// The zed exchange's systems.
#include "net/zeds/zeds.hpp"

#include "core/query.hpp"
#include "core/system.hpp"
#include "core/time.hpp"
#include "game/buy_menu.hpp"
#include "game/combat.hpp"
#include "game/dosh.hpp"
#include "game/healing.hpp"
#include "game/perks.hpp"
#include "game/trader.hpp"
#include "game/waves.hpp"
#include "game/zed_time.hpp"
#include "net/carried.hpp"
#include "net/client/client.hpp"
#include "net/links/links.hpp"
#include "net/protocol/links.hpp"
#include "net/protocol/registration.hpp"
#include "net/protocol/replicated.hpp"
#include "net/pawns.hpp"
#include "net/server/server.hpp"
#include "player/walk.hpp"
#include "world/physics.hpp"
#include "zeds/fireball.hpp"
#include "zeds/vomit.hpp"

namespace net::zeds {

// Sends encoded bytes of message type `type` on its channel.
inline bool send_bytes(link::LinkHost& end, std::uint64_t peer, std::uint32_t type, protocol::Bytes bytes)
{
    // The type both selects the channel and labels the bytes. The bytes are taken by value and
    // moved on, so a caller that passes a variable, as send_snapshots does in its loop, keeps its
    // own for the next client.
    return end.send(peer, protocol::message_place(type).channel, type, std::move(bytes));
}

// ---- host

// What the host counts of its clients' hits: each link's hit budget, each
// player's rounds, and the ledger and trader that say what rounds it could buy.
struct HitBooks {
    // Marks the struct as a group of system parameters, which is how receive_hits can take all of
    // these as its single last argument.
    static constexpr bool param_group = true;
    // Local state lasts from one run of receive_hits to the next and is seen by no other system; a
    // budget that began anew each run would limit nothing.
    core::Local<std::map<std::uint64_t, HitBudget>> budgets;
    core::ResMut<rounds::RoundBook> counted;
    std::optional<core::ResMut<pawns::PawnLedger>> ledger;
    std::optional<core::Res<game::buy_menu::ShopCatalogue>> catalogue;
};

void share_wave(core::Commands commands, std::optional<core::Res<game::waves::WaveGame>> game,
                std::optional<core::Res<game::trader::Shops>> shops, core::Query<const protocol::NetGame&> games,
                core::Query<core::Mut<protocol::NetWave>> shared);
// The zeds are mutable because a client's hits are applied here to the host's real zeds. The level
// and the carried weapons are optional, so the system can also run while either is absent.
void receive_hits(std::optional<core::Res<protocol::NetLink>> net, core::Res<NetTravel> travel,
                  links::PlayerLinks players, core::Query<::zeds::zed::Zed&> zeds,
                  std::optional<core::ResMut<game::combat::KillCount>> kills,
                  core::Local<std::vector<std::uint64_t>> told_unknown, core::Query<const protocol::NetPawn&> pawns,
                  std::optional<core::Res<carried::CarriedWeapons>> carried,
                  std::optional<core::Res<world::physics::PhysicsWorld>> physics, core::ResMut<server::PeerLines> lines,
                  core::Res<core::Time<core::Real>> real, HitBooks books);
// CreditedKills is shared state: the times of credits kept in it are what take_credit later
// spends, so they must be on the same real clock as the time passed there.
void credit_kills(std::optional<core::Res<protocol::NetLink>> net, core::Res<NetTravel> travel,
                  links::PlayerLinks players, links::ClientLinks links, core::Query<::zeds::zed::Zed&> zeds,
                  core::ResMut<CreditedKills> credited, core::Res<core::Time<core::Real>> real);
// Runs on real time, so a slowed game clock does not lower the snapshot rate. SendStats is a
// resource that carries the timer, sequence and times of death between runs.
void send_snapshots(core::Res<core::Time<core::Real>> real, core::Res<NetTravel> travel, core::ResMut<SendStats> stats,
                    core::Query<const ::zeds::zed::Zed&> zeds, std::optional<core::Res<protocol::NetLink>> net,
                    links::ClientLinks links);
// Reads the message types that receive_projectiles writes, so the two belong on different
// machines. One that ran both would take the projectiles it had just received for new ones from
// its own zeds.
void forward_projectiles(core::MessageReader<::zeds::vomit::SpawnVomit> vomit,
                         core::MessageReader<::zeds::fireball::SpawnFireball> fireballs,
                         std::optional<core::Res<protocol::NetLink>> net, core::Res<NetTravel> travel,
                         links::ClientLinks links);

void feed_remote_players(core::Query<const pawns::RemotePawn&, const player::pawn::PawnState&> pawns,
                         core::ResMut<game::combat::RemotePlayers> remote);
// Needs both link parameters: PlayerLinks leads from a player's peer id to a link, and ClientLinks
// lists the remote clients that can be sent to.
void forward_player_events(core::MessageReader<game::combat::PlayerDamaged> damage,
                           core::MessageReader<player::walk::PlayerPush> pushes,
                           core::MessageReader<game::combat::RemoteGrab> grabs,
                           std::optional<core::Res<protocol::NetLink>> net, core::Res<NetTravel> travel,
                           links::PlayerLinks players, links::ClientLinks links);

// ---- client
void receive_player_events(std::optional<core::Res<protocol::NetLink>> net, core::Res<NetTravel> travel,
                           std::optional<core::Res<game::perks::Veterancy>> veterancy,
                           std::optional<core::ResMut<game::combat::PlayerPinned>> pinned,
                           core::MessageWriter<game::combat::PlayerDamaged> damage,
                           core::MessageWriter<player::walk::PlayerPush> pushes,
                           core::MessageWriter<game::healing::HealedByTeammate> heals);
// Held by receive_snapshots as a Local, so the count lasts between its runs and belongs to that
// system alone.
struct DropCount {
    std::uint32_t travel = 0;
    std::uint32_t dropped = 0;
};
void follow_wave(core::Query<const protocol::NetWave&> records, core::ResMut<game::waves::RemoteWave> remote);
// Uses the real clock because the host stamps send_t with its own real time, and the buffer's
// offset is the difference between the two.
void receive_snapshots(std::optional<core::Res<protocol::NetLink>> net, core::Res<core::Time<core::Real>> real,
                       core::Res<NetTravel> travel, core::ResMut<SnapshotBuffer> buffer, core::Local<DropCount> drops);
// Must use the same clock as receive_snapshots, since the buffer's offset is measured on it. The
// zed time resource is optional.
void feed_puppets(core::Res<core::Time<core::Real>> real, std::optional<core::Res<game::zed_time::ZedTime>> zed_time,
                  core::ResMut<SnapshotBuffer> buffer, core::ResMut<::zeds::zed::net::PuppetFeed> feed);
// Takes the buffer as well as the feed: play_back makes the feed from the queued snapshots, so any
// left in the queue could bring the old map's zeds back.
void forget_old_map_zeds(core::ResMut<SnapshotBuffer> buffer, core::ResMut<::zeds::zed::net::PuppetFeed> feed);
// On a client the zeds in this query are puppets; the hits they took are sent to the host, which
// decides what they do.
void send_hits(std::optional<core::Res<protocol::NetLink>> net, core::Res<NetTravel> travel,
               links::HostConnection connection, core::Query<::zeds::zed::Zed&> zeds);
// The classes matter for the bound on a credit: most_scoring_value gives 0 when there are none.
void receive_kill_credits(std::optional<core::Res<protocol::NetLink>> net, core::Res<NetTravel> travel,
                          std::optional<core::Res<game::waves::GameOptions>> options,
                          std::optional<core::ResMut<game::combat::KillCount>> kills,
                          std::optional<core::ResMut<game::dosh::Dosh>> dosh,
                          std::optional<core::Res<::zeds::zed::ZedClasses>> classes);
void receive_projectiles(std::optional<core::Res<protocol::NetLink>> net, core::Res<NetTravel> travel,
                         core::MessageWriter<::zeds::vomit::SpawnVomit> vomit,
                         core::MessageWriter<::zeds::fireball::SpawnFireball> fireballs);

} // namespace net::zeds

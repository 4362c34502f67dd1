// What a host and a client add for the pawns.
#include "net/pawns/systems.hpp"

#include "player/body/mod.hpp"
#include "world/map_change.hpp"

namespace net::pawns {

void build(core::App& app, const NetMode& mode)
{
    if (mode.role == NetMode::Role::Off)
        return;
    app.init_resource<RemotePawns>().init_resource<HostOutbox>();
    // The bodies of a frame show that frame's pawn states.
    if (mode.is_host()) {
        app.init_resource<RelayStats>().init_resource<PawnChecks>().init_resource<PawnLedger>();
        app.add_message<world::events::PlayerSpawned>();
        // Tracks hold places on the current map, so they go when it unloads. The ledger is not
        // reset with them because its cash outlives the map; forget_map_kills clears only its
        // per-map part.
        world::map_change::reset_on_map_unload<PawnChecks>(app);
        app.add_systems(world::map_change::MapUnload, forget_map_kills);
        // The host's own update must be in HostOutbox before that frame's relay, and keep_ledger
        // must note a new start on the track before the clients' updates are received.
        app.add_systems(core::Update,
                        core::chain(send_own_pawn, keep_ledger, receive_pawn_updates, hold_interrupted_pawns,
                                    send_corrections, track_remote_pawns, drive_remote_pawns)
                            .before(player::body::BodySystems{}));
        return;
    }
    app.add_systems(core::Update, core::chain(send_own_pawn, track_remote_pawns, drive_remote_pawns)
                                      .before(player::body::BodySystems{}));
}

} // namespace net::pawns

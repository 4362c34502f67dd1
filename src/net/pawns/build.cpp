// What a host and a client add for the pawns.
#include "net/pawns/systems.hpp"

#include "player/body/mod.hpp"

namespace net::pawns {

void build(core::App& app, const NetMode& mode)
{
    if (mode.role == NetMode::Role::Off)
        return;
    app.init_resource<RemotePawns>().init_resource<HostOutbox>();
    // The bodies of a frame show that frame's pawn states.
    if (mode.is_host()) {
        app.init_resource<RelayStats>();
        app.add_systems(core::Update,
                        core::chain(send_own_pawn, receive_pawn_updates, track_remote_pawns, drive_remote_pawns)
                            .before(player::body::BodySystems{}));
        return;
    }
    app.add_systems(core::Update, core::chain(send_own_pawn, track_remote_pawns, drive_remote_pawns)
                                      .before(player::body::BodySystems{}));
}

} // namespace net::pawns

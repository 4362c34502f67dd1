// What a host and a client add for the zed exchange.
#include "net/zeds/systems.hpp"

#include "world/map_change.hpp"

namespace net::zeds {

void build(core::App& app, const NetMode& mode)
{
    if (mode.role == NetMode::Role::Off)
        return;
    app.add_message<::zeds::vomit::SpawnVomit>()
        .add_message<::zeds::fireball::SpawnFireball>()
        .add_message<game::combat::PlayerDamaged>()
        .add_message<player::walk::PlayerPush>()
        .add_message<game::combat::RemoteGrab>()
        .add_message<game::healing::HealedByTeammate>();
    if (mode.is_host()) {
        app.insert_resource(SendStats{});
        app.init_resource<game::combat::RemotePlayers>().init_resource<CreditedKills>();
        // The snapshot shows the zeds as the last frame's AI left them, and a
        // client's killing hit is credited in the frame it arrives. The
        // remote players' feed for the zeds belongs right after the wave, and
        // their events (the AI's of the frame before, which messages keep for
        // two frames) right before the snapshot.
        app.add_systems(core::Update, core::chain(share_wave, feed_remote_players, receive_hits, credit_kills,
                                                  forward_player_events, send_snapshots)
                                          .before(::zeds::zed::ZedSystems{})
                                          .before(game::waves::WaveTimerSet{}));
        // What this frame's AI spawned leaves this frame.
        app.add_systems(core::Update, core::systems(forward_projectiles).after(::zeds::zed::ZedSystems{}));
        return;
    }
    app.insert_resource(SnapshotBuffer{});
    app.init_resource<::zeds::zed::net::PuppetFeed>().init_resource<game::waves::RemoteWave>();
    app.add_systems(world::map_change::MapUnload, forget_old_map_zeds);
    // The puppets and the wave rules use what arrived in the same frame; the
    // player's own events from the host belong before the kill credits.
    app.add_systems(core::Update, core::chain(follow_wave, receive_snapshots, feed_puppets, send_hits,
                                              receive_player_events, receive_kill_credits, receive_projectiles)
                                      .before(::zeds::zed::ZedSystems{})
                                      .before(game::waves::WaveTimerSet{}));
}

} // namespace net::zeds

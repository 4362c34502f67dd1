// The zeds' bile, fireballs and rockets, forwarded from the host's zed AI to
// every client as they are spawned, and the host's wave record, which the
// clients' wave rules follow.
#include "net/zeds/systems.hpp"

#include "base/event_log.hpp"
#include "core/hierarchy.hpp"
#include "net/protocol/debug_text.hpp"
#include "net/protocol/stamp.hpp"
#include "pkg_assets/numeric.hpp"

#include <fmt/format.h>

namespace net::zeds {
namespace {

using ::zeds::fireball::FireballKind;
using ::zeds::fireball::SpawnFireball;
using ::zeds::vomit::SpawnVomit;

// The reader comes by reference because it belongs to forward_projectiles. The result is a fresh
// list, to which the caller adds the fireballs, so within one run all bile goes out before any
// fireball.
std::vector<protocol::ProjectileFx> collect_bile_fx(core::MessageReader<SpawnVomit>& vomit)
{
    std::vector<protocol::ProjectileFx> out;
    for (const SpawnVomit& glob : vomit.read())
        out.emplace_back(
            protocol::projectile_fx::Bile{glob.origin, glob.velocity, static_cast<std::uint32_t>(glob.zed)});
    return out;
}

// Picks the changes worth a log line. A countdown going from 10 to 9 is shared silently, while a
// wave number going from 2 to 3 is shared and logged.
bool differs_in_kind(const protocol::WaveShare& a, const protocol::WaveShare& b)
{
    return a.started != b.started || a.phase != b.phase || a.wave_num != b.wave_num;
}

} // namespace

protocol::WaveShare wave_share(const game::waves::WaveGame& game, const game::trader::Shops* shops)
{
    using pkg_assets::saturating_cast;
    protocol::WaveShare share;
    share.started = game.started.has_value();
    share.phase = static_cast<std::uint8_t>(game.phase);
    // The narrow fields saturate: a wave number of 70000 would travel as 65535, not as the 4464
    // that plain truncation gives.
    share.wave_num = saturating_cast<std::uint16_t>(game.wave);
    share.final_wave = saturating_cast<std::uint16_t>(game.final_wave);
    share.countdown = game.countdown;
    share.total_max_monsters = game.zeds_left;
    share.living = saturating_cast<std::uint16_t>(game.living);
    share.waves_ended = game.waves_done;
    share.restarts = game.restarts;
    // The shop is named only while the shops are open and one is selected. A null pointer means no
    // shops, which leaves the shop at its default and the doors closed.
    if (shops && shops->open && shops->selected)
        share.shop = saturating_cast<std::uint8_t>(*shops->selected);
    share.doors_open = shops && shops->open;
    return share;
}

void forward_projectiles(core::MessageReader<SpawnVomit> vomit, core::MessageReader<SpawnFireball> fireballs,
                         std::optional<core::Res<protocol::NetLink>> net, core::Res<NetTravel> travel,
                         links::ClientLinks links)
{
    std::vector<protocol::ProjectileFx> all = collect_bile_fx(vomit);
    // The kind shrinks to one flag, rocket or not. The receiver turns it back into BossRocket or
    // HuskFire, so a new fireball kind would arrive as HuskFire until the message carries more.
    for (const SpawnFireball& shot : fireballs.read())
        all.emplace_back(protocol::projectile_fx::Fireball{shot.origin, shot.dir, static_cast<std::uint32_t>(shot.zed),
                                                           shot.kind == FireballKind::BossRocket});
    if (all.empty())
        return;
    // Without a network end the list is empty, the send loop does nothing, and each projectile is
    // still logged with clients=0. The loop may dereference the end only because of this test.
    const std::vector<links::LinkTarget> clients =
        net && (*net)->end ? links::remote_clients(links) : std::vector<links::LinkTarget>{};
    for (const protocol::ProjectileFx& fx : all) {
        std::size_t sent = 0;
        for (const links::LinkTarget& client : clients)
            sent += protocol::send(*(*net)->end, client.peer, stamp_message(*travel, fx)) ? 1 : 0;
        havenrun::write_event("net_projectile_sent", fmt::format("clients={} {}", sent, protocol::debug_text(fx)));
    }
}

void receive_projectiles(std::optional<core::Res<protocol::NetLink>> net, core::Res<NetTravel> travel,
                         core::MessageWriter<SpawnVomit> vomit, core::MessageWriter<SpawnFireball> fireballs)
{
    if (!net)
        return;
    for (const link::LinkEvent& event : (*net)->events) {
        std::optional<protocol::Stamped<protocol::ProjectileFx>> stamped =
            protocol::read<protocol::Stamped<protocol::ProjectileFx>>(event);
        if (!stamped)
            continue;
        // The stamp is checked before anything is spawned, so a projectile from another map does
        // not fly through this one.
        const std::optional<protocol::ProjectileFx> fx =
            drop_other_map_message(*travel, std::move(*stamped), "projectile", link::Side::Client);
        if (!fx)
            continue;
        havenrun::write_event("net_projectile", protocol::debug_text(*fx));
        // Both branches write the same spawn messages that forward_projectiles reads on the host,
        // so the client's projectile code needs no network case of its own.
        if (const auto* bile = std::get_if<protocol::projectile_fx::Bile>(&*fx))
            vomit.write(SpawnVomit{bile->zed_id, bile->at, bile->velocity});
        else if (const auto* fire = std::get_if<protocol::projectile_fx::Fireball>(&*fx))
            fireballs.write(SpawnFireball{fire->rocket ? FireballKind::BossRocket : FireballKind::HuskFire,
                                          fire->zed_id, fire->at, fire->dir});
    }
}

// Without a wave game nothing is shared. The record is spawned only when none exists and a NetGame
// does, and it starts with the current share; later runs update it in place.
void share_wave(core::Commands commands, std::optional<core::Res<game::waves::WaveGame>> game,
                std::optional<core::Res<game::trader::Shops>> shops, core::Query<const protocol::NetGame&> games,
                core::Query<core::Mut<protocol::NetWave>> shared)
{
    if (!game)
        return;
    const protocol::WaveShare share = wave_share(**game, shops ? &**shops : nullptr);
    // A replicated entity carries one record: the wave has its own beside the game's.
    if (shared.empty() && !games.empty())
        commands.spawn(core::Name{"NetWave"}, protocol::NetWave{share}, protocol::Replicated{});
    for (core::Mut<protocol::NetWave> wave : shared) {
        // This is a reference into the record, not a copy. The comparison and the log test must
        // come before the assignment below, or the share would be compared with itself and no
        // change would be logged.
        const protocol::WaveShare& was = wave.read().share;
        if (was == share)
            continue;
        if (differs_in_kind(was, share))
            havenrun::write_event("net_wave_shared", protocol::debug_text(share));
        wave->share = share;
    }
}

// Copies only on a difference, so a record that stays the same leaves the resource untouched. With
// no record yet, the remote wave keeps what it last held.
void follow_wave(core::Query<const protocol::NetWave&> records, core::ResMut<game::waves::RemoteWave> remote)
{
    for (const protocol::NetWave& record : records) {
        if (remote.read().record != record.share)
            remote->record = record.share;
        // Ends the loop after the first record, since there is one wave record for the game.
        return;
    }
}

} // namespace net::zeds

// What the host's zeds and match rules do to a remote player is carried out on
// that player's machine: the host forwards damage, pushes and grabs aimed at a
// remote player to its client link as player events, and the client turns
// each back into the local message. The host's zeds see the remote players
// through the remote pawns.
#include "net/zeds/systems.hpp"

#include "game/healing.hpp"
#include "game/perks.hpp"
#include "base/event_log.hpp"
#include "net/pawns.hpp"
#include "net/protocol/debug_text.hpp"
#include "net/protocol/stamp.hpp"
#include "pkg_assets/numeric.hpp"
#include "player/pawn.hpp"
#include "zeds/zed/think.hpp"

#include <fmt/format.h>

namespace net::zeds {
namespace {

// receive_player_events compares this with the local player's own perk: on a match, a grab is only
// logged and the player is not pinned.
constexpr std::uint8_t BERSERKER = 4; // a perk index

// One event and the peer id of the player it is for. The three message readers are emptied into a
// list of these first, so the client list is built once, and only when there is something to send.
struct Outgoing {
    std::uint64_t peer = 0;
    protocol::PlayerEvent event;
};

// Zed ids are 64 bits on the host and 32 in an event. The cast saturates, so an id above
// 4294967295 becomes 4294967295 instead of wrapping round to the low id of some other zed.
std::uint32_t zed_code(std::uint64_t zed)
{
    return pkg_assets::saturating_cast<std::uint32_t>(zed);
}

} // namespace

protocol::PlayerEvent hurt_event(const game::combat::PlayerDamaged& damage)
{
    protocol::player_event::Hurt hurt;
    hurt.amount = damage.amount;
    hurt.zed_id = zed_code(damage.zed);
    hurt.kind = damage.kind;
    hurt.armor_stops = damage.armour_applies;
    hurt.dam_type = damage.hurt_type;
    hurt.source = damage.from;
    // The type travels as its class names and melee flag, which the other machine looks up among
    // its own types. Damage without a type leaves the field empty.
    if (damage.damage_type)
        hurt.dam = protocol::DamageTypeNames{damage.damage_type->classes(), damage.damage_type->melee()};
    return hurt;
}

game::combat::PlayerDamaged local_damage(const protocol::player_event::Hurt& hurt)
{
    // The remote field is not filled in, because this damage is for the player of this machine;
    // forward_player_events picks up only damage that names a remote player.
    game::combat::PlayerDamaged damage;
    damage.from = hurt.source;
    damage.zed = hurt.zed_id;
    // The names come from the network, so they pass through install_damage_type. When it knows no
    // such type the damage still counts, with its amount, kind and armour rule, but carries no
    // type.
    if (hurt.dam)
        damage.damage_type = install_damage_type(*hurt.dam);
    damage.amount = hurt.amount;
    damage.armour_applies = hurt.armor_stops;
    damage.kind = hurt.kind;
    damage.hurt_type = hurt.dam_type;
    return damage;
}

void feed_remote_players(
    core::Query<const pawns::RemotePawn&, const player::pawn::PawnState&> pawns,
    core::ResMut<game::combat::RemotePlayers> remote)
{
    // The list is rebuilt from nothing each run, so a player whose pawn has gone or is inactive
    // drops out by itself. A dead but active pawn stays in, marked as not alive.
    remote->players.clear();
    for (auto [pawn, state] : pawns)
        if (state.active)
            remote->players.push_back({pawn.peer, state.location, !state.dead, state.velocity});
}

// Events go out grouped by sort: all damage, then pushes, then grabs. The order in which messages
// of different sorts were raised is not kept.
void forward_player_events(core::MessageReader<game::combat::PlayerDamaged> damage,
                           core::MessageReader<player::walk::PlayerPush> pushes,
                           core::MessageReader<game::combat::RemoteGrab> grabs,
                           std::optional<core::Res<protocol::NetLink>> net, core::Res<NetTravel> travel,
                           links::PlayerLinks players, links::ClientLinks links)
{
    std::vector<Outgoing> out;
    for (const game::combat::PlayerDamaged& hurt : damage.read())
        if (hurt.remote)
            out.push_back({*hurt.remote, hurt_event(hurt)});
    for (const player::walk::PlayerPush& push : pushes.read())
        if (push.target)
            out.push_back({*push.target, protocol::player_event::Push{push.momentum}});
    for (const game::combat::RemoteGrab& grab : grabs.read())
        out.push_back({grab.player, protocol::player_event::Grab{grab.seconds, zed_code(grab.zed)}});
    if (out.empty())
        return;
    const std::vector<links::LinkTarget> clients = links::remote_clients(links);
    for (const Outgoing& item : out) {
        bool sent = false;
        // The peer id leads to a link entity, and the event goes to the remote client on that same
        // link. With no link or no network end, the event is logged with sent=false and not tried
        // again.
        const std::optional<core::Entity> link = links::player_link(players, item.peer);
        if (link && net && (*net)->end)
            for (const links::LinkTarget& client : clients)
                if (client.link == *link)
                    sent = protocol::send(*(*net)->end, client.peer, stamp_message(*travel, item.event));
        havenrun::write_event("net_player_event_sent", fmt::format("peer={} sent={} event={}", item.peer, sent,
                                                                   protocol::debug_text(item.event)));
    }
}

void receive_player_events(std::optional<core::Res<protocol::NetLink>> net, core::Res<NetTravel> travel,
                           std::optional<core::Res<game::perks::Veterancy>> veterancy,
                           std::optional<core::ResMut<game::combat::PlayerPinned>> pinned,
                           core::MessageWriter<game::combat::PlayerDamaged> damage,
                           core::MessageWriter<player::walk::PlayerPush> pushes,
                           core::MessageWriter<game::healing::HealedByTeammate> heals)
{
    if (!net)
        return;
    // The events are read in place and not taken out, since receive_projectiles goes through the
    // same list. Messages of another type fail the read and are passed over.
    for (const link::LinkEvent& message : (*net)->events) {
        std::optional<protocol::Stamped<protocol::PlayerEvent>> stamped =
            protocol::read<protocol::Stamped<protocol::PlayerEvent>>(message);
        if (!stamped)
            continue;
        // An event stamped for another map ends here, so a hit or push from the map before does
        // not strike the player on this one.
        const std::optional<protocol::PlayerEvent> event =
            drop_other_map_message(*travel, std::move(*stamped), "player_event", link::Side::Client);
        if (!event)
            continue;
        havenrun::write_event("net_player_event", protocol::debug_text(*event));
        // Each event becomes the message that the local rules read. A push is written without a
        // target, which is also what keeps forward_player_events from taking it for a remote
        // player's.
        if (const auto* hurt = std::get_if<protocol::player_event::Hurt>(&*event)) {
            damage.write(local_damage(*hurt));
        } else if (const auto* push = std::get_if<protocol::player_event::Push>(&*event)) {
            pushes.write(player::walk::PlayerPush{std::nullopt, push->momentum});
        } else if (const auto* grab = std::get_if<protocol::player_event::Grab>(&*event)) {
            // Without a Veterancy resource the perk is a default one. The perk is checked here, on
            // the player's own machine, because the host forwards grabs without looking at perks.
            const game::perks::Veterancy perk = veterancy ? **veterancy : game::perks::Veterancy{};
            if (perk.perk == BERSERKER)
                havenrun::write_event("perk_mod", fmt::format("kind=no_clot_grab perk={} zed={}",
                                                              game::perks::perk_label(perk), grab->zed_id));
            else if (pinned)
                ::zeds::zed::think::pin_player(**pinned, grab->seconds, grab->zed_id);
        } else if (const auto* healed = std::get_if<protocol::player_event::Healed>(&*event)) {
            heals.write(game::healing::HealedByTeammate{healed->healer, healed->source, healed->amount});
        }
    }
}

} // namespace net::zeds

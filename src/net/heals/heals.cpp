// A client's heals of a teammate travel to the host as heal requests; the
// host routes its own and its clients' heals to the healed player: its own
// player locally, a client's as the Healed player event on that client's link.
#include "net/heals.hpp"

#include "game/combat.hpp"
#include "game/healing.hpp"
#include "main/event_log.hpp"
#include "net/protocol/registration.hpp"
#include "net/protocol/stamp.hpp"
#include "net/zeds/systems.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <vector>

namespace net::heals {
namespace {

using Players = core::Query<const NetPlayer&>;

struct Routed {
    std::string healer;
    std::uint64_t target = 0;
    float amount = 0.0f;
    std::string source;
};

// The peer id of the player behind a client link's peer, if admitted.
std::optional<std::uint64_t> healer_of(const protocol::NetLink& net, const zeds::PlayerLinks& slots, std::uint64_t peer)
{
    const auto link = net.links.find(peer);
    if (link == net.links.end())
        return std::nullopt;
    for (auto [player, slot] : slots)
        if (slot.link == link->second)
            return player.peer;
    return std::nullopt;
}

void send_heals(core::MessageReader<game::combat::HealTeammate> heals, std::optional<core::Res<protocol::NetLink>> net,
                core::Res<NetTravel> travel, zeds::HostConnection connection)
{
    for (const game::combat::HealTeammate& heal : heals.read()) {
        bool sent = false;
        if (net && (*net)->end && zeds::one_connection(connection))
            sent = protocol::send(*(*net)->end, link::HOST_PEER,
                                  stamp_message(*travel, protocol::HealRequest{heal.peer, heal.amount, heal.source}));
        havenrun::write_event("net_heal_sent", fmt::format("target={} amount={} source={} sent={}", heal.peer,
                                                           heal.amount, havenrun::field_value(heal.source), sent));
    }
}

// The client links' requests that belong to this map and come from a player,
// who does not heal itself.
void collect_requests(const protocol::NetLink& net, const NetTravel& travel, const zeds::PlayerLinks& slots,
                      const Players& players, std::vector<Routed>& out)
{
    for (const link::LinkEvent& event : net.events) {
        std::optional<protocol::Stamped<protocol::HealRequest>> stamped =
            protocol::read<protocol::Stamped<protocol::HealRequest>>(event);
        if (!stamped)
            continue;
        const std::optional<protocol::HealRequest> request =
            drop_other_map_message(travel, std::move(*stamped), "heal_request", link::Side::Host);
        const std::optional<std::uint64_t> healer = request ? healer_of(net, slots, event.peer) : std::nullopt;
        if (!healer)
            continue;
        // A heal of oneself would come back as healing without end.
        if (request->target == *healer) {
            havenrun::write_event("net_heal_dropped", fmt::format("peer={} reason=self_target", *healer));
            continue;
        }
        out.push_back({player_name(players, *healer), request->target, clamp_heal(request->amount), request->source});
    }
}

bool send_healed(const protocol::NetLink* net, const NetTravel& travel, const zeds::PlayerLinks& slots,
                 const zeds::ClientLinks& links, const Routed& heal)
{
    const std::optional<core::Entity> link = zeds::player_link(slots, heal.target);
    if (!link || !net || !net->end)
        return false;
    for (const zeds::LinkTarget& client : zeds::remote_clients(links))
        if (client.link == *link) {
            const protocol::PlayerEvent event = protocol::player_event::Healed{heal.amount, heal.healer, heal.source};
            return protocol::send(*net->end, client.peer, stamp_message(travel, event));
        }
    return false;
}

void route_heals(core::MessageReader<game::combat::HealTeammate> own_heals,
                 std::optional<core::Res<protocol::NetLink>> net, core::Res<NetTravel> travel,
                 core::Res<NetLobby> lobby, zeds::PlayerLinks slots, Players players, zeds::ClientLinks links,
                 core::MessageWriter<game::healing::HealedByTeammate> healed)
{
    const std::uint64_t own = lobby->my_peer.value_or(0);
    std::vector<Routed> heals;
    for (const game::combat::HealTeammate& heal : own_heals.read())
        heals.push_back({player_name(players, own), heal.peer, heal.amount, heal.source});
    if (net)
        collect_requests(**net, *travel, slots, players, heals);
    for (const Routed& heal : heals) {
        if (heal.target == own) {
            healed.write(game::healing::HealedByTeammate{heal.healer, heal.source, heal.amount});
            havenrun::write_event("net_heal_routed",
                                  fmt::format("target={} (host) amount={} healer={} source={}", heal.target,
                                              heal.amount, havenrun::field_value(heal.healer),
                                              havenrun::field_value(heal.source)));
            continue;
        }
        const bool sent = send_healed(net ? &**net : nullptr, *travel, slots, links, heal);
        havenrun::write_event("net_heal_routed",
                              fmt::format("target={} amount={} healer={} source={} sent={}", heal.target, heal.amount,
                                          havenrun::field_value(heal.healer), havenrun::field_value(heal.source),
                                          sent));
    }
}

void fill_teammates(core::Query<const protocol::NetPawn&> records, Players players, core::Res<NetLobby> lobby,
                    core::ResMut<game::combat::Teammates> teammates)
{
    teammates->players.clear();
    for (const protocol::NetPawn& record : records) {
        if (lobby->my_peer && record.peer == *lobby->my_peer)
            continue;
        teammates->players.push_back({player_name(players, record.peer), record.peer, record.pawn.loc,
                                      static_cast<float>(record.pawn.health), record.pawn.active && !record.pawn.dead});
    }
}

} // namespace

std::string player_name(const Players& players, std::uint64_t peer)
{
    for (const NetPlayer& player : players)
        if (player.peer == peer)
            return player.name;
    return "Player";
}

float clamp_heal(float amount)
{
    return std::clamp(amount, 0.0f, MOST_HEALED);
}

void build(core::App& app, const NetMode& mode)
{
    if (mode.role == NetMode::Role::Off)
        return;
    app.init_resource<game::combat::Teammates>()
        .add_message<game::combat::HealTeammate>()
        .add_message<game::healing::HealedByTeammate>();
    if (mode.is_host())
        app.add_systems(core::Update, core::systems(route_heals, fill_teammates));
    else
        app.add_systems(core::Update, core::systems(send_heals, fill_teammates));
}

} // namespace net::heals

/*
 * Turns link events into link entities, with `net.links` as the map from peer to entity.
 * sync_links first despawns what its previous call closed, then connects waiting local links, then
 * takes the events in order, so a connection followed by a closing in one batch ends up
 * disconnected. Closed entities wait in `net.closed` between two calls.
 */
#include "net/protocol/links.hpp"

#include "net/protocol/replicated.hpp"

#include <fmt/format.h>

namespace net::protocol {
namespace {

void announce(core::World& world, core::Entity link)
{
    world.trigger(NewLink{link});
    // An observer of NewLink may despawn the link, in which case LinkConnected is not sent.
    if (world.is_alive(link))
        world.trigger(LinkConnected{link});
}

// The host's own player needs no handshake: its link connects once the server runs.
void connect_local_links(core::World& world)
{
    // Gathered first and changed afterwards, because announce runs observers that may spawn or
    // despawn entities, which must not happen during the walk over the world.
    std::vector<core::Entity> waiting;
    for (const core::Entity entity : world.entities_with<Link>()) {
        const LinkState* state = world.get<LinkState>(entity);
        if (world.get<Link>(entity)->local && state && state->stage == LinkState::Stage::Connecting)
            waiting.push_back(entity);
    }
    for (const core::Entity entity : waiting) {
        world.get_mut<LinkState>(entity)->stage = LinkState::Stage::Connected;
        announce(world, entity);
    }
}

void close_link(core::World& world, NetLink& net, const link::LinkEvent& event)
{
    const auto found = net.links.find(event.peer);
    if (found == net.links.end())
        return;
    // An entity without a LinkState is not queued for despawning; its peer still leaves the map.
    if (LinkState* state = world.get_mut<LinkState>(found->second)) {
        state->stage = LinkState::Stage::Disconnected;
        state->cause = event.reason;
        net.closed.push_back(found->second);
    }
    net.links.erase(found);
}

void mark_interrupted(core::World& world, const NetLink& net, std::uint64_t peer, bool interrupted)
{
    const auto found = net.links.find(peer);
    if (found == net.links.end())
        return;
    if (LinkState* state = world.get_mut<LinkState>(found->second))
        state->interrupted = interrupted;
}

} // namespace

core::Entity spawn_remote_link(core::World& world, std::uint64_t peer)
{
    return world.spawn(core::Name{fmt::format("Link {}", peer)}, Link{peer, false},
                       LinkState{LinkState::Stage::Connected, {}});
}

void sync_links(core::World& world, NetLink& net, const std::vector<link::LinkEvent>& events)
{
    // Must come before the events: a link closed below would otherwise vanish in the same call,
    // before other systems could read its cause.
    for (const core::Entity entity : net.closed)
        world.despawn(entity);
    net.closed.clear();
    connect_local_links(world);
    for (const link::LinkEvent& event : events) {
        if (event.kind == link::LinkEvent::Kind::Connected) {
            const core::Entity entity = spawn_remote_link(world, event.peer);
            net.links[event.peer] = entity;
            announce(world, entity);
        } else if (event.kind == link::LinkEvent::Kind::Disconnected) {
            close_link(world, net, event);
        } else if (event.kind == link::LinkEvent::Kind::Interrupted || event.kind == link::LinkEvent::Kind::Resumed) {
            mark_interrupted(world, net, event.peer, event.kind == link::LinkEvent::Kind::Interrupted);
        }
    }
}

} // namespace net::protocol

/*
 * Carries the replicated records from the host's world to each client's. On the host,
 * publish_records encodes the marked entities into a batch and hands it to the sender; on a
 * client, pump_link passes replication messages to apply_replica, which runs them through
 * `net.store` and mirrors each change on local entities. `net.replicas` maps the host's ids to
 * those entities. The remaining events stay in `net.events`, from which the host also updates its
 * links.
 */
#include "net/protocol/replicated.hpp"

#include "base/event_log.hpp"
#include "net/protocol/links.hpp"
#include "net/protocol/registration.hpp"

#include <fmt/format.h>

namespace net::protocol {
namespace {

template <class R>
void collect(core::World& world, link::ReplicaBatch& batch)
{
    // An entity needs both the record and the Replicated marker to be sent; its bits serve as the
    // id that clients know it by.
    for (const core::Entity entity : world.entities_with<R>())
        if (world.has<Replicated>(entity))
            batch.add(entity.to_bits(), record_kind<R>, [&](Bytes& out) { encode(*world.get<R>(entity), out); });
}

template <class R>
void put_if(core::World& world, core::Entity entity, std::uint32_t kind, std::span<const std::uint8_t> bytes)
{
    if (kind != record_kind<R>)
        return;
    // Bytes that do not decode, or that leave some over, insert nothing, so the entity keeps the
    // value it had.
    if (auto value = read_record<R>(bytes))
        world.insert(entity, std::move(*value));
}

// Puts the record of `kind` from `bytes` (read once already by the store) on `entity`.
void put_record(core::World& world, core::Entity entity, std::uint32_t kind, std::span<const std::uint8_t> bytes)
{
    // Record kinds are distinct, so at most one of these calls acts. A record type added to
    // Records needs a line here and in collect_records.
    put_if<NetPlayer>(world, entity, kind, bytes);
    put_if<NetGame>(world, entity, kind, bytes);
    put_if<NetPawn>(world, entity, kind, bytes);
    put_if<NetWave>(world, entity, kind, bytes);
}

bool is_client(const NetLink& net)
{
    // Without a link end this is false, so callers test `net.end` themselves before treating the
    // process as a host.
    return net.end && net.end->side() == link::Side::Client;
}

} // namespace

void collect_records(core::World& world, link::ReplicaBatch& batch)
{
    // The batch lives in NetLink and is reused, so the previous contents must go first.
    batch.clear();
    collect<NetPlayer>(world, batch);
    collect<NetGame>(world, batch);
    collect<NetPawn>(world, batch);
    collect<NetWave>(world, batch);
}

namespace {

// Puts one change of the store on the client's replica entities.
void show_change(core::World& world, NetLink& net, const link::ReplicaChange& change)
{
    using Kind = link::ReplicaChange::Kind;
    switch (change.kind) {
    case Kind::Spawned: {
        const core::Entity entity = world.spawn(ReplicaOf{change.id});
        net.replicas[change.id] = entity;
        // The bytes come from the store and not from the change, so this has to run while the
        // store still holds the id.
        put_record(world, entity, change.record, net.store.records().at(change.id).bytes);
        break;
    }
    case Kind::Updated:
        if (const auto found = net.replicas.find(change.id); found != net.replicas.end())
            put_record(world, found->second, change.record, net.store.records().at(change.id).bytes);
        break;
    case Kind::Despawned:
        if (const auto found = net.replicas.find(change.id); found != net.replicas.end()) {
            world.despawn(found->second);
            net.replicas.erase(found);
        }
        break;
    case Kind::Kept:
        havenrun::write_event("net_record_kept",
                              fmt::format("id={} record={} reason=undecodable", change.id, change.record));
        break;
    case Kind::Ignored:
        havenrun::write_event("net_record_dropped",
                              fmt::format("id={} record={} reason=unknown", change.id, change.record));
        break;
    case Kind::OverLimit:
        // insert reports true only for a kind not yet in the set, so a host that keeps sending too
        // many is logged once per record kind.
        if (net.over_limit_told.insert(change.record).second)
            havenrun::write_event("net_record_dropped",
                                  fmt::format("id={} record={} reason=over_limit", change.id, change.record));
        break;
    }
}

} // namespace

void apply_replica(core::World& world, NetLink& net, const link::LinkEvent& event)
{
    const link::Registry& registry = world.resource<Protocol>().registry;
    const auto ops = link::unpack_ops(event.type, event.payload);
    // If the payload cannot be unpacked, the store stays untouched and a default change is shown
    // instead.
    if (!ops)
        return show_change(world, net, link::ReplicaChange{});
    // One op at a time: each change is shown from the store as that op left it.
    for (const link::ReplicaOp& op : *ops)
        show_change(world, net, net.store.apply(registry, op.type, op.payload));
}

void pump_link(core::World& world)
{
    NetLink* net = world.get_resource_mut<NetLink>();
    if (!net || !net->end)
        return;
    net->events.clear();
    for (link::LinkEvent& event : net->end->take_events()) {
        // Replication messages never reach `net->events`; on a host they are dropped here without
        // being applied.
        if (event.kind == link::LinkEvent::Kind::Message && event.channel == link::Channel::Replication) {
            if (is_client(*net))
                apply_replica(world, *net, event);
            continue;
        }
        net->events.push_back(std::move(event));
    }
    // Runs after the loop, since sync_links needs the complete list of this pump's events.
    if (!is_client(*net))
        sync_links(world, *net, net->events);
}

void publish_records(core::World& world)
{
    NetLink* net = world.get_resource_mut<NetLink>();
    if (!net || !net->end || is_client(*net))
        return;
    collect_records(world, net->batch);
    net->sender.publish(*net->end, net->batch);
}

void add_link_systems(core::App& app)
{
    // Received events and records are applied in PreUpdate and the host's records collected in
    // PostUpdate, so what systems change between the two goes out in the same frame.
    app.add_systems(core::PreUpdate, pump_link);
    app.add_systems(core::PostUpdate, publish_records);
}

} // namespace net::protocol

#pragma once
// The four records on the engine's side: a host entity marked Replicated
// with a NetPlayer, NetGame, NetPawn or NetWave reaches every client, which
// holds it on an entity of its own (ReplicaOf) with the same component.
//
// pump_link runs in pre-update, before the session systems: it takes what the
// link thread received, keeps a host's link entities (links.hpp, whose
// NewLink observer welcomes a link with the whole set), and on a client
// applies the records (a record that does not read keeps its old
// value, "net_record_kept"; a spawn beyond its kind's limit is refused,
// "net_record_dropped" once per kind). The rest of the frame's events wait in
// NetLink::events for the session systems. publish_records, in post-update,
// sends a host's changes.
#include "core/app.hpp"
#include "net/link/link_host.hpp"
#include "net/link/replication.hpp"

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <vector>

namespace net::protocol {

// Marks a host entity whose record replicates.
struct Replicated {};

// A client entity that holds the host's record of this replica id.
struct ReplicaOf {
    std::uint64_t id = 0;
};

// The process's link end once a session has started one.
struct NetLink {
    std::unique_ptr<link::LinkHost> end;
    link::ReplicaSender sender;                      // host
    link::ReplicaBatch batch;                        // host: the frame's records, buffers kept
    link::ReplicaStore store;                        // client
    std::map<std::uint64_t, core::Entity> replicas;  // client: replica id to entity
    std::map<std::uint64_t, core::Entity> links;     // host: peer id to link entity
    std::vector<core::Entity> closed;                // host: links to despawn at the next pump
    std::vector<link::LinkEvent> events;             // this frame's, replication taken out
    std::set<std::uint32_t> over_limit_told;         // client: record kinds refused over their limit
};

// The host's replicated records, by entity, into `batch` (cleared first).
void collect_records(core::World& world, link::ReplicaBatch& batch);

// A client applies one message of the replication channel to its entities.
void apply_replica(core::World& world, NetLink& net, const link::LinkEvent& event);

void pump_link(core::World& world);
void publish_records(core::World& world);

// Adds pump_link to pre-update and publish_records to post-update.
void add_link_systems(core::App& app);

} // namespace net::protocol

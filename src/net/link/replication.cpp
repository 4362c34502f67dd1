#include "net/link/replication.hpp"

#include "net/link/link_host.hpp"
#include "net/protocol/wire.hpp"

namespace net::link {
namespace {

ReplicaOp record_op(std::uint32_t type, std::uint64_t id, const ReplicaRecord& record)
{
    ReplicaOp op{type, {}};
    op.payload.reserve(12 + record.bytes.size());
    protocol::put_varint(op.payload, record.kind);
    protocol::put_varint(op.payload, id);
    op.payload.insert(op.payload.end(), record.bytes.begin(), record.bytes.end());
    return op;
}

ReplicaOp despawn_op(std::uint64_t id)
{
    ReplicaOp op{REPLICA_DESPAWN, {}};
    protocol::put_varint(op.payload, id);
    return op;
}

} // namespace

std::vector<ReplicaOp> replica_diff(const ReplicaSet& before, const ReplicaSet& after)
{
    std::vector<ReplicaOp> ops;
    for (const auto& [id, record] : before)
        if (!after.contains(id))
            ops.push_back(despawn_op(id));
    for (const auto& [id, record] : after) {
        const auto old = before.find(id);
        if (old == before.end())
            ops.push_back(record_op(REPLICA_SPAWN, id, record));
        else if (old->second != record)
            ops.push_back(record_op(REPLICA_UPDATE, id, record));
    }
    return ops;
}

std::vector<ReplicaOp> replica_spawns(const ReplicaSet& set)
{
    return replica_diff({}, set);
}

void ReplicaSender::publish(LinkHost& link, ReplicaSet now)
{
    for (ReplicaOp& op : replica_diff(published_, now))
        link.send_to_all(Channel::Replication, op.type, std::move(op.payload));
    published_ = std::move(now);
}

void ReplicaSender::welcome(LinkHost& link, std::uint64_t peer) const
{
    for (ReplicaOp& op : replica_spawns(published_))
        link.send(peer, Channel::Replication, op.type, std::move(op.payload));
}

ReplicaChange ReplicaStore::apply(const Registry& registry, std::uint32_t type, std::span<const std::uint8_t> payload)
{
    protocol::ByteReader reader(payload);
    if (type == REPLICA_DESPAWN) {
        const std::uint64_t id = reader.varint(64);
        const auto found = records_.find(id);
        if (reader.failed() || reader.remaining() != 0 || found == records_.end())
            return {ReplicaChange::Kind::Ignored, id, 0};
        const std::uint32_t kind = found->second.kind;
        records_.erase(found);
        counts_[kind] -= 1;
        return {ReplicaChange::Kind::Despawned, id, kind};
    }
    if (type != REPLICA_SPAWN && type != REPLICA_UPDATE)
        return {};
    const auto kind = static_cast<std::uint32_t>(reader.varint(32));
    const std::uint64_t id = reader.varint(64);
    if (reader.failed())
        return {};
    const auto bytes = payload.subspan(reader.used());
    const RecordRule* rule = registry.record(kind);
    const auto found = records_.find(id);
    const bool reads = rule && (!rule->check || rule->check(bytes, Side::Host));
    // An id keeps its kind: a record cannot turn into another one.
    if (!reads || (found != records_.end() && found->second.kind != kind))
        return {found == records_.end() ? ReplicaChange::Kind::Ignored : ReplicaChange::Kind::Kept, id, kind};
    const bool existed = found != records_.end();
    if (!existed && rule->limit != 0 && counts_[kind] >= rule->limit)
        return {ReplicaChange::Kind::OverLimit, id, kind};
    if (!existed)
        counts_[kind] += 1;
    records_[id] = ReplicaRecord{kind, Bytes(bytes.begin(), bytes.end())};
    return {existed ? ReplicaChange::Kind::Updated : ReplicaChange::Kind::Spawned, id, kind};
}

} // namespace net::link

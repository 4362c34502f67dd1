/*
 * Turns the host's successive record sets into spawn, update and despawn messages, and rebuilds
 * the set from them on a client. ReplicaSender diffs each new batch against published_, packs the
 * ops into messages for the links, and then makes published_ equal to the batch; welcome() replays
 * published_ as spawns to one link. On the client apply_all() splits a message back into ops, and
 * apply() checks each one against the registry before it touches records_. Order matters from end
 * to end: diffing walks both sides by ascending id, and packing and unpacking keep the ops in
 * sequence.
 */
#include "net/link/replication.hpp"

#include "net/link/link_host.hpp"
#include "net/protocol/wire.hpp"

#include <algorithm>
#include <ranges>

namespace net::link {
namespace {

ReplicaOp record_op(std::uint32_t type, std::uint64_t id, std::uint32_t kind, std::span<const std::uint8_t> bytes)
{
    ReplicaOp op{type, {}};
    op.payload.reserve(12 + bytes.size());
    protocol::put_varint(op.payload, kind);
    protocol::put_varint(op.payload, id);
    op.payload.insert(op.payload.end(), bytes.begin(), bytes.end());
    return op;
}

ReplicaOp despawn_op(std::uint64_t id)
{
    ReplicaOp op{REPLICA_DESPAWN, {}};
    protocol::put_varint(op.payload, id);
    return op;
}

bool same_record(const ReplicaRecord& record, std::uint32_t kind, std::span<const std::uint8_t> bytes)
{
    return record.kind == kind && std::ranges::equal(record.bytes, bytes);
}

// Counts what append_packed() will write for this op by encoding the same varints, so the two must
// change together or the cap in pack_ops() no longer measures the batch.
std::size_t packed_size(const ReplicaOp& op)
{
    Bytes prefix;
    protocol::put_varint(prefix, op.type);
    protocol::put_varint(prefix, op.payload.size());
    return prefix.size() + op.payload.size();
}

void append_packed(Bytes& batch, const ReplicaOp& op)
{
    protocol::put_varint(batch, op.type);
    protocol::put_varint(batch, op.payload.size());
    batch.insert(batch.end(), op.payload.begin(), op.payload.end());
}

// A run of ops as one message: the op itself when it is alone.
ReplicaOp run_message(std::vector<ReplicaOp>& ops, std::size_t begin, std::size_t end)
{
    // Moving out of `ops` is fine because pack_ops() hands over runs that do not overlap and never
    // looks at an earlier op again.
    if (end - begin == 1)
        return std::move(ops[begin]);
    ReplicaOp batch{REPLICA_BATCH, {}};
    for (std::size_t i = begin; i < end; ++i)
        append_packed(batch.payload, ops[i]);
    return batch;
}

} // namespace

std::vector<ReplicaOp> pack_ops(std::vector<ReplicaOp> ops, std::size_t cap)
{
    std::vector<ReplicaOp> messages;
    std::size_t begin = 0, bytes = 0;
    for (std::size_t i = 0; i < ops.size(); ++i) {
        const std::size_t size = packed_size(ops[i]);
        // Requiring i > begin keeps an op above the cap from closing an empty run. With a cap of
        // 1200 and packed sizes 500, 600 and 300, the third would make 1400, so the first two
        // leave as a batch of 1100 and the third starts a new run.
        if (i > begin && bytes + size > cap) {
            messages.push_back(run_message(ops, begin, i));
            begin = i;
            bytes = 0;
        }
        bytes += size;
    }
    if (begin < ops.size())
        messages.push_back(run_message(ops, begin, ops.size()));
    return messages;
}

std::optional<std::vector<ReplicaOp>> unpack_ops(std::uint32_t type, std::span<const std::uint8_t> payload)
{
    if (type != REPLICA_BATCH)
        return std::vector<ReplicaOp>{{type, Bytes(payload.begin(), payload.end())}};
    std::vector<ReplicaOp> ops;
    // An empty batch payload skips the loop and gives an empty list, which is not the same as the
    // nullopt of an unreadable one.
    for (std::span<const std::uint8_t> rest = payload; !rest.empty();) {
        protocol::ByteReader reader(rest);
        const auto op_type = static_cast<std::uint32_t>(reader.varint(32));
        const std::uint64_t length = reader.varint(64);
        // The length is compared with what remains before it is used, since subspan() past the end
        // is undefined. Refusing a batch inside a batch keeps unpacking one level deep. Ops
        // already read are thrown away as well.
        if (reader.failed() || op_type == REPLICA_BATCH || length > reader.remaining())
            return std::nullopt;
        const auto bytes = rest.subspan(reader.used(), static_cast<std::size_t>(length));
        ops.push_back({op_type, Bytes(bytes.begin(), bytes.end())});
        rest = rest.subspan(reader.used() + bytes.size());
    }
    return ops;
}

void ReplicaBatch::clear()
{
    entries_.clear();
    bytes_.clear();
    sorted_ = true;
}

// The span points into entries_, so a later add() or clear() makes it stale. Sorting moves only
// the entries; their offsets into bytes_ stay right, and the bytes of superseded records stay
// there unused until clear().
std::span<const ReplicaBatch::Entry> ReplicaBatch::entries()
{
    if (!sorted_) {
        // The sort must be stable: among equal ids, the order of adding is all that tells which is
        // the later one.
        std::ranges::stable_sort(entries_, {}, &Entry::id);
        // The last of equal ids stays.
        const auto kept = std::ranges::unique(std::views::reverse(entries_), {}, &Entry::id);
        // Working on the reversed view gathers the survivors at the back, so the leftovers to
        // erase lie at the front and end at kept.begin().base(). Adding ids 5, 3, 5 sorts to 3, 5,
        // 5; the 3 and the later 5 end up in the last two places and one entry is erased.
        entries_.erase(entries_.begin(), kept.begin().base());
        sorted_ = true;
    }
    return entries_;
}

std::span<const std::uint8_t> ReplicaBatch::bytes(const Entry& entry) const
{
    return std::span(bytes_).subspan(entry.begin, entry.end - entry.begin);
}

ReplicaBatch batch_of(const ReplicaSet& set)
{
    ReplicaBatch batch;
    for (const auto& [id, record] : set)
        batch.add(id, record.kind, [&](Bytes& out) { out.insert(out.end(), record.bytes.begin(), record.bytes.end()); });
    return batch;
}

// Two linear merges that rely on both sides being sorted by id. Despawns come first so that a
// client holding a kind at its limit frees a place before the replacement spawns. Going from {1,
// 2, 3} to {2 with new bytes, 3, 4} gives despawn 1, update 2, spawn 4.
std::vector<ReplicaOp> replica_diff(const ReplicaSet& before, ReplicaBatch& after)
{
    const std::span<const ReplicaBatch::Entry> entries = after.entries();
    std::vector<ReplicaOp> ops;
    auto next = entries.begin();
    for (const auto& [id, record] : before) {
        while (next != entries.end() && next->id < id)
            ++next;
        if (next == entries.end() || next->id != id)
            ops.push_back(despawn_op(id));
    }
    auto old = before.begin();
    for (const ReplicaBatch::Entry& entry : entries) {
        while (old != before.end() && old->first < entry.id)
            ++old;
        const std::span<const std::uint8_t> bytes = after.bytes(entry);
        if (old == before.end() || old->first != entry.id)
            ops.push_back(record_op(REPLICA_SPAWN, entry.id, entry.kind, bytes));
        else if (!same_record(old->second, entry.kind, bytes))
            ops.push_back(record_op(REPLICA_UPDATE, entry.id, entry.kind, bytes));
    }
    return ops;
}

std::vector<ReplicaOp> replica_diff(const ReplicaSet& before, const ReplicaSet& after)
{
    ReplicaBatch batch = batch_of(after);
    return replica_diff(before, batch);
}

std::vector<ReplicaOp> replica_spawns(const ReplicaSet& set)
{
    return replica_diff({}, set);
}

void ReplicaSender::publish(LinkHost& link, const ReplicaSet& now)
{
    ReplicaBatch batch = batch_of(now);
    publish(link, batch);
}

void ReplicaSender::publish(LinkHost& link, ReplicaBatch& now)
{
    // The diff has to be taken before published_ is changed below, or there would be no difference
    // left to send.
    for (ReplicaOp& message : pack_ops(replica_diff(published_, now)))
        link.send_to_all(Channel::Replication, message.type, std::move(message.payload));
    // The published set becomes `now`, its unchanged records left as they are.
    const std::span<const ReplicaBatch::Entry> entries = now.entries();
    auto next = entries.begin();
    for (auto old = published_.begin(); old != published_.end();) {
        while (next != entries.end() && next->id < old->first)
            ++next;
        // erase() hands back the following iterator, which keeps the loop valid while it removes
        // records.
        old = next != entries.end() && next->id == old->first ? std::next(old) : published_.erase(old);
    }
    for (const ReplicaBatch::Entry& entry : entries) {
        const std::span<const std::uint8_t> bytes = now.bytes(entry);
        // For a new id this makes an empty record of kind 0. If the entry is itself kind 0 without
        // bytes, the two already match and nothing needs copying.
        ReplicaRecord& record = published_[entry.id];
        if (!same_record(record, entry.kind, bytes)) {
            record.kind = entry.kind;
            record.bytes.assign(bytes.begin(), bytes.end());
        }
    }
}

// Brings a link to the state that the next publish() diffs against; records that then stay
// unchanged would otherwise not reach it. A record the link already holds does no harm, as apply()
// takes a spawn of a known id as an update.
void ReplicaSender::welcome(LinkHost& link, std::uint64_t peer) const
{
    for (ReplicaOp& message : pack_ops(replica_spawns(published_)))
        link.send(peer, Channel::Replication, message.type, std::move(message.payload));
}

std::vector<ReplicaChange> ReplicaStore::apply_all(const Registry& registry, std::uint32_t type,
                                                   std::span<const std::uint8_t> payload)
{
    const auto ops = unpack_ops(type, payload);
    // No op is applied until the whole message has been split, so an unreadable batch leaves
    // records_ untouched. After that the ops stand alone: one that is refused does not stop those
    // behind it.
    if (!ops)
        return {ReplicaChange{}};
    std::vector<ReplicaChange> changes;
    for (const ReplicaOp& op : *ops)
        changes.push_back(apply(registry, op.type, op.payload));
    return changes;
}

// counts_ must match the number of records held of each kind, so a path that adds or erases a
// record adjusts both. Spawn and update are treated alike: whether the id is already held decides
// the outcome, not the message type.
ReplicaChange ReplicaStore::apply(const Registry& registry, std::uint32_t type, std::span<const std::uint8_t> payload)
{
    protocol::ByteReader reader(payload);
    if (type == REPLICA_DESPAWN) {
        const std::uint64_t id = reader.varint(64);
        const auto found = records_.find(id);
        if (reader.failed() || reader.remaining() != 0 || found == records_.end())
            return {ReplicaChange::Kind::Ignored, id, 0};
        // Read before erase(), which invalidates `found`.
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
    // A kind without a rule is refused, while a rule without a check accepts any bytes.
    const bool reads = rule && (!rule->check || rule->check(bytes, Side::Host));
    // An id keeps its kind: a record cannot turn into another one.
    if (!reads || (found != records_.end() && found->second.kind != kind))
        return {found == records_.end() ? ReplicaChange::Kind::Ignored : ReplicaChange::Kind::Kept, id, kind};
    const bool existed = found != records_.end();
    // A limit of 0 means no limit, and only new ids are held to it: with a limit of 2 and two
    // records held, a third id is OverLimit while updates to the two still pass.
    if (!existed && rule->limit != 0 && counts_[kind] >= rule->limit)
        return {ReplicaChange::Kind::OverLimit, id, kind};
    if (!existed)
        counts_[kind] += 1;
    records_[id] = ReplicaRecord{kind, Bytes(bytes.begin(), bytes.end())};
    return {existed ? ReplicaChange::Kind::Updated : ReplicaChange::Kind::Spawned, id, kind};
}

} // namespace net::link

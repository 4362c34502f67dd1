#pragma once
// The host's replicated records on every remote link. The host publishes its
// whole set each frame; a record new to the set spawns on every link, one
// whose bytes changed updates, one gone despawns, and a link that has just
// finished its handshake gets the whole set. Clients keep what they were
// sent; a record whose bytes do not read keeps its old value.
//
// On the replication channel:
//   spawn / update = record kind (varint), replica id (varint), record bytes
//   despawn        = replica id (varint)
//   batch          = ops, each its type (varint), its length (varint) and its
//                    bytes as above
// A frame's changes to a link go as batches that fit a datagram each: one
// seal and one ENet command for them all instead of 31 bytes of them a
// record, which with six players' pawn records twenty times a second was
// about a tenth of what a client got.
#include "net/link/channels.hpp"
#include "net/link/seal.hpp"

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <vector>

namespace net::link {

class LinkHost;

inline constexpr std::uint32_t REPLICA_SPAWN = 64;
inline constexpr std::uint32_t REPLICA_UPDATE = 65;
inline constexpr std::uint32_t REPLICA_DESPAWN = 66;
inline constexpr std::uint32_t REPLICA_BATCH = 67;
// Most bytes of ops in one batch: with the seal and ENet's headers it stays
// within one datagram of ENet's default MTU.
inline constexpr std::size_t REPLICA_BATCH_CAP = 1200;

struct ReplicaRecord {
    std::uint32_t kind = 0;
    Bytes bytes;
    friend bool operator==(const ReplicaRecord&, const ReplicaRecord&) = default;
};

// Records by replica id (the host's entity, say).
using ReplicaSet = std::map<std::uint64_t, ReplicaRecord>;

// One replication message.
struct ReplicaOp {
    std::uint32_t type = REPLICA_SPAWN;
    Bytes payload;
};

// A set of records written flat, their bytes end to end in one buffer: the
// host writes its whole set every frame, and a batch keeps its buffers'
// capacity from one frame to the next. Of two records with one id, the later
// one counts (as when a set's entry is assigned twice).
class ReplicaBatch {
public:
    struct Entry {
        std::uint64_t id = 0;
        std::uint32_t kind = 0;
        std::size_t begin = 0;
        std::size_t end = 0;
    };

    void clear();
    // Adds the record of `id` whose bytes `write` appends to the Bytes it is given.
    template <class Write>
    void add(std::uint64_t id, std::uint32_t kind, Write&& write)
    {
        const std::size_t begin = bytes_.size();
        write(bytes_);
        entries_.push_back({id, kind, begin, bytes_.size()});
        sorted_ = false;
    }
    // The records by id, one per id.
    std::span<const Entry> entries();
    std::span<const std::uint8_t> bytes(const Entry& entry) const;

private:
    std::vector<Entry> entries_;
    Bytes bytes_;
    bool sorted_ = true;
};

ReplicaBatch batch_of(const ReplicaSet& set);

// What turns `before` into `after`: despawns first, then spawns and updates by id.
std::vector<ReplicaOp> replica_diff(const ReplicaSet& before, const ReplicaSet& after);
std::vector<ReplicaOp> replica_diff(const ReplicaSet& before, ReplicaBatch& after);
// Spawns of every record of `set`.
std::vector<ReplicaOp> replica_spawns(const ReplicaSet& set);
// The ops as messages: runs of them packed into batches of at most `cap`
// bytes of ops, in order; an op alone, or too big for a batch, goes as itself.
std::vector<ReplicaOp> pack_ops(std::vector<ReplicaOp> ops, std::size_t cap = REPLICA_BATCH_CAP);
// The ops one message carries: a batch's, or the message itself. Nothing
// when a batch does not read to its end or holds a batch.
std::optional<std::vector<ReplicaOp>> unpack_ops(std::uint32_t type, std::span<const std::uint8_t> payload);

// The host's side: remembers what every link has been sent.
class ReplicaSender {
public:
    // Sends the changes since the last publish to every connected link; `now`
    // becomes the published set.
    void publish(LinkHost& link, const ReplicaSet& now);
    void publish(LinkHost& link, ReplicaBatch& now);
    // Sends the whole last published set to a link that has just connected.
    void welcome(LinkHost& link, std::uint64_t peer) const;
    const ReplicaSet& published() const { return published_; }

private:
    ReplicaSet published_;
};

// What one replication message did on a client.
struct ReplicaChange {
    enum class Kind : std::uint8_t { Spawned, Updated, Despawned, Kept, Ignored, OverLimit };
    Kind kind = Kind::Ignored;
    std::uint64_t id = 0;
    std::uint32_t record = 0;
};

// A client's copy of the host's records.
class ReplicaStore {
public:
    // Applies one message from the replication channel. A record whose bytes
    // do not read under `registry` leaves the old value (Kept) or spawns
    // nothing (Ignored); a message that does not read at all is Ignored. A
    // spawn beyond its kind's limit is refused before it is stored (OverLimit).
    ReplicaChange apply(const Registry& registry, std::uint32_t type, std::span<const std::uint8_t> payload);
    // Applies every op of a message (a batch's in order); a batch that does
    // not read is one Ignored change.
    std::vector<ReplicaChange> apply_all(const Registry& registry, std::uint32_t type,
                                         std::span<const std::uint8_t> payload);
    const ReplicaSet& records() const { return records_; }

private:
    ReplicaSet records_;
    std::map<std::uint32_t, std::size_t> counts_; // records held, by kind
};

} // namespace net::link

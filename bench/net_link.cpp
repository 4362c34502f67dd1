// A host's network frame for five clients as the link thread does it: the
// changed records and a 40-zed snapshot sealed once per client, and one pawn
// update from each client opened and checked. Goal: under 0.2 ms of a core.
#include <benchmark/benchmark.h>

#include "net/link/replication.hpp"
#include "net/link/seal.hpp"
#include "base/net_protocol.hpp"
#include "net/protocol/registration.hpp"

#include <vector>

namespace {

using namespace net;
using namespace net::link;

constexpr int CLIENTS = 5;
constexpr std::size_t BATCH = 1024; // pawn updates sealed ahead per client

// Fills forty zeds by arithmetic on their index, so the snapshot has varied values yet is the same
// in every run.
protocol::ZedSnapshot snapshot_of_forty()
{
    protocol::ZedSnapshot snapshot{9000, 2, 1234.5, {}};
    for (std::uint32_t i = 0; i < 40; ++i) {
        protocol::ZedEntry zed;
        zed.id = 10 + i;
        zed.kind = static_cast<std::uint8_t>(i % 9);
        // The index is unsigned, so each product is cast to int before the subtraction; otherwise
        // negative positions would wrap round. For i = 20, x is 18340 % 15000 - 7500 = -4160.
        zed.pos = {static_cast<int>(i * 917 % 15000) - 7500, static_cast<int>(i * 31 % 900), 4000 - static_cast<int>(i * 211)};
        // The largest, 39 * 1601 = 62439, still fits 16 bits.
        zed.yaw = static_cast<std::uint16_t>(i * 1601);
        zed.anim = static_cast<std::uint16_t>(1 + i % 50);
        zed.anim_time = i * 7;
        zed.health = 1200 + i;
        zed.head_health = 600 + i;
        // Zeds 0, 3, 6 and so on to 39 get a layer, 14 of the 40, so the encoding meets both
        // kinds.
        if (i % 3 == 0)
            zed.layer = protocol::ZedLayer{static_cast<std::uint16_t>(55 + i % 4), 20, 14};
        snapshot.zeds.push_back(zed);
    }
    return snapshot;
}

// Only the sequence number and the send time vary; 64 updates make one second, so update 128 is
// sent at 2.0.
protocol::PawnUpdate pawn_of(std::uint32_t seq)
{
    protocol::PawnUpdate pawn;
    pawn.seq = seq;
    pawn.send_t = seq / 64.0;
    pawn.active = true;
    pawn.loc = {12.5f, 1.0f, -40.25f};
    pawn.speed = {3.0f, 0.0f, -1.5f};
    pawn.yaw = 1.25f;
    pawn.weapon = "Bullpup";
    pawn.health = 100;
    return pawn;
}

// `keys` must stay declared before `host_end`, whose initializer reads it. That first seal is made
// from keys not yet derived and is replaced during set-up.
struct Client {
    SessionKeys keys;
    LinkSeal host_end{keys, Side::Host};
    std::vector<Bytes> pawns; // sealed by the client, in order
};

void BM_HostFrameFiveClients(benchmark::State& state)
{
    const Registry registry = protocol::protocol_registry();
    const MessageRule& pawn_rule = *registry.message(protocol::message_type<protocol::PawnUpdate>);
    std::vector<Client> clients(CLIENTS);
    for (int c = 0; c < CLIENTS; ++c) {
        Hello hello{PROTOCOL_ID, static_cast<std::uint64_t>(c + 1), {}};
        random_bytes(hello.client_nonce);
        Nonce32 host_nonce{};
        random_bytes(host_nonce);
        // Fresh nonces give each client its own session keys. Both ends are then built from the
        // same keys with opposite sides, and only after the keys are stored.
        clients[c].keys = derive_session_keys(built_in_key(), hello, host_nonce);
        clients[c].host_end = LinkSeal(clients[c].keys, Side::Host);
        LinkSeal client_end(clients[c].keys, Side::Client);
        for (std::uint32_t i = 0; i < BATCH; ++i) {
            Bytes sealed;
            // Sealed here, before the timed loop, so the clients' work stays out of the host's
            // figure.
            client_end.seal(Channel::Pawn, protocol::message_type<protocol::PawnUpdate>,
                            protocol::encode(pawn_of(i + 1)), sealed);
            clients[c].pawns.push_back(std::move(sealed));
        }
    }
    const protocol::ZedSnapshot snapshot = snapshot_of_forty();
    protocol::NetGame game{"KF-Farm", 1, "Survival", "Long", "Hard", true, false, -1};
    NetPlayer player{3, "Ana", 2, 4, true, "Corporal"};
    ReplicaSet before{{1, {protocol::record_kind<protocol::NetGame>, protocol::encode(game)}},
                      {2, {protocol::record_kind<NetPlayer>, protocol::encode(player)}}};
    std::size_t next = 0;
    Bytes sealed;
    std::size_t bytes_out = 0;
    for (auto _ : state) {
        // When the batch is used up, the same sealed updates are opened again from the first. The
        // host's ends are made anew to match, as they stood at the start. This is timed, but comes
        // only once in 1024 frames.
        if (next == BATCH) {
            for (Client& client : clients)
                client.host_end = LinkSeal(client.keys, Side::Host);
            next = 0;
        }
        // The records that changed this frame, and the snapshot, encoded once.
        game.lobby_timeout = static_cast<std::int32_t>(next % 20);
        // `before` is never updated, so each frame compares with the same starting records, not
        // with the last frame's.
        ReplicaSet after = before;
        after[1].bytes = protocol::encode(game);
        const std::vector<ReplicaOp> ops = replica_diff(before, after);
        const Bytes zeds = protocol::encode(snapshot);
        for (Client& client : clients) {
            for (const ReplicaOp& op : ops) {
                // One buffer serves every seal, so its size is added straight after each call.
                client.host_end.seal(Channel::Replication, op.type, op.payload, sealed);
                bytes_out += sealed.size();
            }
            client.host_end.seal(Channel::Zed, protocol::message_type<protocol::ZedSnapshot>, zeds, sealed);
            bytes_out += sealed.size();
            auto opened = client.host_end.open(Channel::Pawn, client.pawns[next]);
            // Throws if the update did not open, so a failure ends the run instead of being timed.
            // `message` refers into `opened`, which must outlive the check.
            auto& message = std::get<LinkSeal::Opened>(opened);
            benchmark::DoNotOptimize(pawn_rule.check(message.payload, Side::Client));
        }
        ++next;
    }
    // Counts what the host sealed for all five clients together; the pawn updates it opened are
    // not in it.
    state.counters["bytes_out_per_frame"] =
        benchmark::Counter(static_cast<double>(bytes_out) / static_cast<double>(state.iterations()));
}
BENCHMARK(BM_HostFrameFiveClients)->Unit(benchmark::kMicrosecond);

} // namespace

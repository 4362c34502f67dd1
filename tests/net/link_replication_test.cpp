// The host's records on real links: spawn, update and despawn on every link,
// the whole set for a late joiner, and a record that does not read.
#include "link_support.hpp"

#include "net/link/replication.hpp"
#include "net/protocol/replicated.hpp"
#include "net/server/server_systems.hpp"

#include "base/event_log.hpp"

#include <algorithm>

namespace net::link {
namespace {

using namespace testing;
using protocol::record_kind;

// A client end with its copy of the host's records.
struct Replica {
    // Owns the client end. `events.link` is a raw pointer to the same object, so the two are set
    // together in `connect` and live and die with this struct.
    std::unique_ptr<LinkHost> link;
    Gathered events;
    ReplicaStore store;
    std::vector<ReplicaChange> changes;
    Registry registry = protocol::protocol_registry();

    // Feeds every gathered replication event to the store and then empties the queue, so an event
    // is applied once even though this runs on each turn of a wait. Events of other channels are
    // dropped here as well.
    void apply()
    {
        for (const LinkEvent& event : events.events)
            if (event.channel == Channel::Replication)
                for (const ReplicaChange& change : store.apply_all(registry, event.type, event.payload))
                    changes.push_back(change);
        events.events.clear();
    }
};

ReplicaRecord game_record(const protocol::NetGame& game)
{
    return {record_kind<protocol::NetGame>, protocol::encode(game)};
}

ReplicaRecord player_record(const NetPlayer& player)
{
    return {record_kind<NetPlayer>, protocol::encode(player)};
}

template <class R>
R value_of(const ReplicaStore& store, std::uint64_t id)
{
    // Both lookups are unguarded: `at` throws for an id the store lacks, and the read result is
    // dereferenced unchecked. Call it only for an id that is present with bytes that read as R.
    return *protocol::read_record<R>(store.records().at(id).bytes);
}

TEST(LinkReplication, RecordsFollowTheHostOnEveryLinkAndLateJoinersGetTheWholeSet)
{
    auto host = start(host_settings());
    Gathered host_events{host.get()};
    ReplicaSender sender;
    protocol::NetGame game{"KF-Farm", 0, "Survival", "Short", "Normal", false, false, -1};
    NetPlayer host_player{0, "Host", {}, 0, false, ""};
    ReplicaSet set{{1, game_record(game)}, {2, player_record(host_player)}};
    // No client is connected yet. What is published here reaches a client through the `welcome` in
    // `connect`.
    sender.publish(*host, set);

    // Both ends have to be polled for the handshake to be seen, and `welcome` waits for the host's
    // own Connected event for this id. `host_events` is never cleared, so each client needs an id
    // of its own or an older event would match.
    auto connect = [&](std::uint64_t id) {
        auto replica = std::make_unique<Replica>();
        replica->link = start(client_settings(host->port(), id));
        replica->events.link = replica->link.get();
        EXPECT_TRUE(wait_until({&host_events, &replica->events}, [&] {
            for (const LinkEvent& event : host_events.events)
                if (event.kind == LinkEvent::Kind::Connected && event.peer == id)
                    return true;
            return false;
        }));
        sender.welcome(*host, id);
        return replica;
    };
    auto early = connect(11);
    // The early client must hold records 1 and 2 before the host changes anything; otherwise the
    // sequence of changes checked at the end would not start from a known state.
    ASSERT_TRUE(wait_until({&early->events}, [&] {
        early->apply();
        return early->store.records().size() == 2;
    }));
    EXPECT_EQ(value_of<protocol::NetGame>(early->store, 1), game);

    // The match changes, a player joins, and someone comes late.
    game.lobby_timeout = 12;
    NetPlayer joined{11, "Ana", 2, 3, true, "Corporal"};
    set[1] = game_record(game);
    set[3] = player_record(joined);
    sender.publish(*host, set);
    sender.publish(*host, set); // nothing changed: nothing sent
    auto late = connect(12);
    set.erase(2);
    sender.publish(*host, set);

    for (Replica* replica : {early.get(), late.get()}) {
        // The size alone would not do for the early client: it already holds two records, 1 and 2,
        // before it reads the later changes. Asking that id 2 is gone makes the wait last until
        // the despawn, the last thing sent.
        ASSERT_TRUE(wait_until({&replica->events}, [&] {
            replica->apply();
            return replica->store.records().size() == 2 && !replica->store.records().contains(2);
        }));
        EXPECT_EQ(value_of<protocol::NetGame>(replica->store, 1), game);
        EXPECT_EQ(value_of<NetPlayer>(replica->store, 3), joined);
    }
    using K = ReplicaChange::Kind;
    auto kinds = [](const Replica& r) {
        std::vector<K> out;
        for (const ReplicaChange& change : r.changes)
            out.push_back(change.kind);
        return out;
    };
    // Spawns of 1 and 2 from the welcome, then the update of 1 and the spawn of 3 from one
    // publish, then the despawn of 2. The repeated publish would show up here as an extra entry.
    EXPECT_EQ(kinds(*early), (std::vector<K>{K::Spawned, K::Spawned, K::Updated, K::Spawned, K::Despawned}));
    // The late client was welcomed with records 1, 2 and 3 as they stood, so it sees three spawns
    // and no update, and then the despawn of 2.
    EXPECT_EQ(kinds(*late), (std::vector<K>{K::Spawned, K::Spawned, K::Spawned, K::Despawned}));
}

TEST(LinkReplication, ARecordThatDoesNotReadKeepsTheOldValue)
{
    const Registry registry = protocol::protocol_registry();
    ReplicaStore store;
    const protocol::NetGame game{"KF-Farm", 2, "Survival", "Short", "Normal", true, false, -1};
    const auto ops = replica_spawns({{5, game_record(game)}});
    ASSERT_EQ(ops.size(), 1u);
    EXPECT_EQ(store.apply(registry, ops[0].type, ops[0].payload).kind, ReplicaChange::Kind::Spawned);

    struct Case {
        const char* name;
        ReplicaSet next;
        ReplicaChange::Kind want;
    };
    // Each case goes against a store that holds game 5. In the first, the text length says 7 but
    // only two characters follow. A failed read of a known id gives Kept, while an unknown kind
    // under a new id gives Ignored, as there is no old value to keep.
    const Case cases[] = {
        {"bytes cut short", {{5, {record_kind<protocol::NetGame>, Bytes{7, 'K', 'F'}}}}, ReplicaChange::Kind::Kept},
        {"a bad boolean", {{5, {record_kind<protocol::NetGame>, [&] {
                                    Bytes b = protocol::encode(game);
                                    // The second byte from the end is a boolean because the
                                    // trailing -1 takes a single byte. A game with a wider last
                                    // value would need another offset.
                                    b[b.size() - 2] = 7;
                                    return b;
                                }()}}},
         ReplicaChange::Kind::Kept},
        {"another record kind for the same id", {{5, player_record(NetPlayer{})}}, ReplicaChange::Kind::Kept},
        {"an unknown record kind", {{6, {99, Bytes{0}}}}, ReplicaChange::Kind::Ignored},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The last case has only id 6 in its next set, so the diff also holds a despawn of 5.
        // Applying that would remove the record that the check after the loop reads, hence the
        // skip.
        for (const ReplicaOp& op : replica_diff({{5, game_record(game)}}, c.next))
            if (op.type != REPLICA_DESPAWN)
                EXPECT_EQ(store.apply(registry, op.type, op.payload).kind, c.want);
        EXPECT_EQ(value_of<protocol::NetGame>(store, 5), game);
    }
    // Ids travel as varints, where 0xFF asks for a further byte that is not there, so no id is
    // read and nothing is removed. The single byte 5 is a whole id.
    EXPECT_EQ(store.apply(registry, REPLICA_DESPAWN, Bytes{0xFF}).kind, ReplicaChange::Kind::Ignored);
    EXPECT_EQ(store.apply(registry, REPLICA_DESPAWN, Bytes{5}).kind, ReplicaChange::Kind::Despawned);
    EXPECT_TRUE(store.records().empty());
}

TEST(LinkReplication, ABatchInAnyOrderDiffsAsTheSetOfItsLastRecordPerId)
{
    const ReplicaSet before{{2, {1, Bytes{1}}}, {4, {1, Bytes{4}}}, {6, {1, Bytes{6}}}};
    const ReplicaSet after{{3, {1, Bytes{3}}}, {4, {1, Bytes{4}}}, {6, {2, Bytes{7}}}};
    ReplicaBatch batch;
    // The batch takes a record's bytes through a callback that appends to the buffer it is handed.
    const auto add = [&](std::uint64_t id, std::uint32_t kind, std::uint8_t byte) {
        batch.add(id, kind, [&](Bytes& out) { out.push_back(byte); });
    };
    add(6, 1, 6);
    add(4, 1, 4);
    add(3, 1, 9);
    add(6, 2, 7); // the later record of id 6 counts
    add(3, 1, 3);
    const auto wire = [](const std::vector<ReplicaOp>& ops) {
        // Reduces ops to type and payload, so the two diffs are compared by what would be sent,
        // order included.
        std::vector<std::pair<std::uint32_t, Bytes>> out;
        for (const ReplicaOp& op : ops)
            out.emplace_back(op.type, op.payload);
        return out;
    };
    const auto ops = replica_diff(before, batch);
    EXPECT_EQ(wire(ops), wire(replica_diff(before, after)));
    ASSERT_EQ(ops.size(), 3u); // id 2 goes, 3 comes, 6 changes
    // Five adds leave three entries, ordered by id: 3, 4 and 6. The first is id 3 with byte 3,
    // since its later add replaced the 9.
    ASSERT_EQ(batch.entries().size(), 3u);
    EXPECT_TRUE(std::ranges::equal(batch.bytes(batch.entries()[0]), Bytes{3}));
}

TEST(LinkReplication, AFramesChangesTravelAsBatchesThatFitADatagramAndReadBackInOrder)
{
    // The payloads are filler, not records: packing looks at type and size only. Different fill
    // values in a case show whether a payload ended up under the wrong op.
    const auto op = [](std::uint32_t type, std::size_t size, std::uint8_t fill) {
        return ReplicaOp{type, Bytes(size, fill)};
    };
    const auto types = [](const std::vector<ReplicaOp>& messages) {
        std::vector<std::uint32_t> out;
        for (const ReplicaOp& message : messages)
            out.push_back(message.type);
        return out;
    };
    struct Case {
        const char* name;
        std::vector<ReplicaOp> ops;
        std::vector<std::uint32_t> want;
    };
    // Twenty updates of 90 bytes make 1800, too much for one batch but not for two. In the last
    // case the 5000-byte spawn ends the run before it, so the first update is left alone and goes
    // unwrapped, and the two after the spawn share a batch. Order is never traded for a fuller
    // batch.
    const Case cases[] = {
        {"nothing changed", {}, {}},
        {"one change goes as itself", {op(REPLICA_UPDATE, 90, 1)}, {REPLICA_UPDATE}},
        {"six pawn updates share one message",
         std::vector<ReplicaOp>(6, op(REPLICA_UPDATE, 90, 2)), {REPLICA_BATCH}},
        {"a despawn and a spawn share one", {op(REPLICA_DESPAWN, 1, 3), op(REPLICA_SPAWN, 40, 4)}, {REPLICA_BATCH}},
        {"past the cap a second batch starts",
         std::vector<ReplicaOp>(20, op(REPLICA_UPDATE, 90, 5)), {REPLICA_BATCH, REPLICA_BATCH}},
        {"a change too big for a batch goes alone",
         {op(REPLICA_UPDATE, 10, 6), op(REPLICA_SPAWN, 5000, 7), op(REPLICA_UPDATE, 10, 8), op(REPLICA_UPDATE, 10, 9)},
         {REPLICA_UPDATE, REPLICA_SPAWN, REPLICA_BATCH}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto messages = pack_ops(c.ops);
        EXPECT_EQ(types(messages), c.want);
        std::vector<ReplicaOp> read;
        for (const ReplicaOp& message : messages) {
            // The size limit, with 8 bytes of slack, holds for batches only. An op that goes alone
            // may be larger, as the 5000-byte spawn is.
            EXPECT_TRUE(message.type != REPLICA_BATCH || message.payload.size() <= REPLICA_BATCH_CAP + 8);
            // A message that is not a batch unpacks to itself as one op, so the loop treats both
            // forms alike.
            const auto ops = unpack_ops(message.type, message.payload);
            ASSERT_TRUE(ops);
            read.insert(read.end(), ops->begin(), ops->end());
        }
        EXPECT_EQ(types(read), types(c.ops));
        // Bounded by both sizes because the type check above does not stop the test when the
        // counts differ.
        for (std::size_t i = 0; i < read.size() && i < c.ops.size(); ++i)
            EXPECT_EQ(read[i].payload, c.ops[i].payload);
    }
}

TEST(LinkReplication, ABatchThatDoesNotReadChangesNothing)
{
    const Registry registry = protocol::protocol_registry();
    ReplicaStore store;
    const protocol::NetGame game{"KF-Farm", 2, "Survival", "Short", "Normal", true, false, -1};
    // Taking element 0 relies on both spawns fitting in one batch.
    Bytes whole = pack_ops(replica_spawns({{5, game_record(game)}, {6, player_record(NetPlayer{})}}))[0].payload;
    struct Case {
        const char* name;
        Bytes payload;
    };
    // Inside a batch each op is its type, its length and its bytes. The second case claims 9 bytes
    // where one is left; the third is well formed in its lengths but nests a batch.
    const Case cases[] = {
        {"cut short", Bytes(whole.begin(), whole.end() - 1)},
        {"a length past its end", Bytes{REPLICA_DESPAWN, 9, 5}},
        {"a batch inside a batch", Bytes{REPLICA_BATCH, 2, REPLICA_DESPAWN, 5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A batch is read whole before any of it is applied. In the cut case the first spawn is
        // intact, yet the store stays empty and a single Ignored stands for the entire message.
        const auto changes = store.apply_all(registry, REPLICA_BATCH, c.payload);
        ASSERT_EQ(changes.size(), 1u);
        EXPECT_EQ(changes[0].kind, ReplicaChange::Kind::Ignored);
        EXPECT_TRUE(store.records().empty());
    }
    const auto changes = store.apply_all(registry, REPLICA_BATCH, whole);
    ASSERT_EQ(changes.size(), 2u);
    EXPECT_EQ(changes[0].kind, ReplicaChange::Kind::Spawned);
    EXPECT_EQ(changes[1].kind, ReplicaChange::Kind::Spawned);
    EXPECT_EQ(value_of<protocol::NetGame>(store, 5), game);
}

} // namespace
} // namespace net::link

namespace net::protocol {
namespace {

using namespace link::testing;

// A program's world with the protocol registered, its link systems and a started link end.
core::App networked_app(link::LinkSettings settings)
{
    core::App app;
    register_protocol(app);
    NetLink net;
    net.end = start(std::move(settings));
    app.insert_resource(std::move(net));
    add_link_systems(app);
    app.add_observer(server::on_new_link); // a host welcomes each new link with its records
    return app;
}

// Copies the R of each entity that also carries ReplicaOf, which leaves out entities that did not
// come from a host.
template <class R>
std::vector<R> records_in(core::World& world)
{
    std::vector<R> out;
    for (const core::Entity entity : world.entities_with<R>())
        if (world.has<ReplicaOf>(entity))
            out.push_back(*world.get<R>(entity));
    return out;
}

// Steps both worlds in turn, host first, so that what the host sends can be read in the same
// round. It gives up after 2000 rounds, at least four seconds with the 2 ms sleeps.
bool step_until(core::App& host, core::App& client, const std::function<bool()>& done)
{
    for (int frame = 0; frame < 2000; ++frame) {
        host.update();
        client.update();
        if (done())
            return true;
        std::this_thread::sleep_for(2ms);
    }
    return false;
}

TEST(ReplicatedRecords, ClientEntitiesFollowTheHostsInPreUpdate)
{
    core::App host = networked_app(host_settings());
    const std::uint16_t port = host.world().resource<NetLink>().end->port();
    NetGame game{"KF-Manor", 0, "Survival", "Short", "Normal", false, false, -1};
    host.world().spawn(Replicated{}, game);
    const core::Entity player = host.world().spawn(Replicated{}, NetPlayer{0, "Host", {}, 0, false, ""});
    host.world().spawn(NetGame{"not replicated"});
    host.update();

    core::App client = networked_app(client_settings(port, 21));
    core::World& seen = client.world();
    ASSERT_TRUE(step_until(host, client, [&] { return records_in<NetPlayer>(seen).size() == 1; }));
    // Only the player was waited for; the game has to have come with it. Exact equality also shows
    // that the entity spawned without Replicated stayed on the host.
    EXPECT_EQ(records_in<NetGame>(seen), std::vector<NetGame>{game});

    // The host holds two NetGame entities. `front()` has to be the one with Replicated, spawned
    // first, or the change would never reach the client.
    game.match_started = true;
    *host.world().get_mut<NetGame>(host.world().entities_with<NetGame>().front()) = game;
    host.world().despawn(player);
    ASSERT_TRUE(step_until(host, client, [&] {
        return records_in<NetPlayer>(seen).empty() && records_in<NetGame>(seen) == std::vector<NetGame>{game};
    }));

    // A record from the host that does not read leaves the old value.
    const auto log = havenrun::capture_events();
    NetLink& net = seen.resource_mut<NetLink>();
    link::Bytes bad;
    put_varint(bad, record_kind<NetGame>);
    // With the player despawned, the game is the only replica left, so the first key is its id.
    // The update must name a known id to test that an old value is kept.
    put_varint(bad, net.replicas.begin()->first);
    bad.push_back(200); // a text length beyond the bytes
    // Called directly rather than sent, so no frame runs between the bad update and the checks.
    apply_replica(seen, net, {link::LinkEvent::Kind::Message, 0, link::Channel::Replication, link::REPLICA_UPDATE, bad, {}});
    EXPECT_EQ(records_in<NetGame>(seen), std::vector<NetGame>{game});
    EXPECT_EQ(log.count("net_record_kept"), 1u);
}

} // namespace
} // namespace net::protocol

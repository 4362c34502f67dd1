// Pickups across machines: a client's requests reach the host once it is
// connected, the host's notices reach the players concerned, and its list of
// shown pickups goes out on a change, to a new client and every two seconds.
#include "client_support.hpp"

#include "game/pickups.hpp"
#include "base/event_log.hpp"
#include "net/pickups.hpp"
#include "net/protocol/stamp.hpp"
#include "net/server/peer_log.hpp"

#include <gmock/gmock.h>

namespace net::pickups {
namespace {

using namespace net::server::testing;
using namespace net::client::testing;
using game::pickups::PickupNet;
using game::pickups::ShownPickup;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::SizeIs;
using ::testing::StartsWith;
namespace queued = game::pickups::queued;
namespace notice = game::pickups::notice;

// Everything beyond id, class path and the 50 points of armour stays at its default, so two calls
// with the same arguments compare equal. The list test relies on that when it matches a received
// entry against a freshly built one.
ShownPickup vest(std::uint32_t id, const char* path = "BHMod.Vest")
{
    ShownPickup pickup;
    pickup.id = id;
    pickup.class_path = path;
    pickup.item = game::pickups::item::Armour{50.0f};
    return pickup;
}

// The same resource type serves both ends: a client's world fills requests and drop_requests and
// finds received and states there, while the host's world finds incoming and incoming_drops and
// fills notices. What comes back is a reference into the world, so tests may hold on to one of its
// queues across frames.
PickupNet& queues(core::World& world)
{
    return world.resource_mut<PickupNet>();
}

TEST(PickupExchange, RequestsWaitForTheConnectionAndOtherMapsAreDropped)
{
    const auto log = havenrun::capture_events();
    // The client before its host (see host_support.hpp): it cannot be connected yet.
    const std::uint16_t port = test_ports::free_game_port();
    // The port is chosen first so that the client can be given an address where nobody listens
    // yet.
    Joiner client(port);
    queues(client.world()).requests.push_back({7, "BHMod.Vest"});
    queues(client.world()).requests.push_back({8, "BHMod.Cash"});
    client.frame();
    // One frame has run the client's systems without a connection. Both requests must still be
    // queued, since clearing them here would lose them before the host exists.
    EXPECT_THAT(queues(client.world()).requests, SizeIs(2)) << "kept until connected";
    Host host(port);
    ASSERT_TRUE(run_both(&host, {&client}, [&] { return queues(host.world()).incoming.size() == 2; }));
    const auto& incoming = queues(host.world()).incoming;
    EXPECT_EQ(incoming[0].id, 7u);
    EXPECT_EQ(incoming[1].class_path, "BHMod.Cash");
    // The sender comes from the connection. The request itself names only the pickup and its
    // class.
    EXPECT_EQ(incoming[0].link, client.link().client_id);
    EXPECT_THAT(log.fields_of("net_pickup_request_sent"),
                ElementsAre("id=7 class=BHMod.Vest travel=0", "id=8 class=BHMod.Cash travel=0"));

    // An old map's request is dropped, the next one of the frame kept.
    queues(host.world()).incoming.clear();
    // Sending through the end directly goes around the request queue, so the test can choose the
    // stamp itself, including one that doesn't match the loaded map.
    auto& end = *client.world().resource<protocol::NetLink>().end;
    // The stale request goes first on purpose: if the host accepted it, entry 0 below would have
    // id 1, and if dropping it ended the reading, id 2 would not arrive.
    ASSERT_TRUE(protocol::send(end, link::HOST_PEER, protocol::Stamped<game::pickups::PickupRequest>{5, {1, "Old"}}));
    ASSERT_TRUE(protocol::send(end, link::HOST_PEER, protocol::Stamped<game::pickups::PickupRequest>{0, {2, "New"}}));
    ASSERT_TRUE(run_both(&host, {&client}, [&] { return !queues(host.world()).incoming.empty(); }));
    EXPECT_THAT(log.fields_of("net_other_map_dropped"), Contains("what=pickup_request from=client travel=5 loaded=0"));
    EXPECT_EQ(queues(host.world()).incoming.at(0).id, 2u);

    // A drop goes out whole and reaches the host with the dropper's relayed money.
    game::pickups::DropRequest drop;
    drop.class_path = "BHMod.CashPickup";
    drop.item = game::pickups::item::Cash{50};
    drop.token = 3;
    queues(client.world()).drop_requests.push_back(drop);
    ASSERT_TRUE(run_both(&host, {&client}, [&] { return !queues(host.world()).incoming_drops.empty(); }));
    // The whole request is compared, so a field lost on the way fails here even if no other line
    // of the test names it.
    EXPECT_EQ(queues(host.world()).incoming_drops[0].request, drop);
    // This amount is separate from the 50 the request gives: it is the dropper's money as relayed
    // with its pawn, hence 0 here.
    EXPECT_EQ(queues(host.world()).incoming_drops[0].dosh, 0) << "no pawn relayed";
    EXPECT_THAT(log.fields_of("net_drop_request_sent"), ElementsAre(StartsWith("token=3 why=Toss class=BHMod.CashPickup gives=")));
}

TEST(PickupExchange, NoticesReachThePlayersConcerned)
{
    const auto log = havenrun::capture_events();
    Host host;
    Joiner first(host.port), second(host.port);
    // Both directions have to be up before notices are queued: the host counts its own player and
    // the two joiners, three in all, and each client must have heard from the host.
    ASSERT_TRUE(run_both(&host, {&first, &second}, [&] {
        return host.players() == 3 && first.world().resource<NetTravel>().host_seen &&
               second.world().resource<NetTravel>().host_seen;
    }));
    const std::uint64_t a = first.link().client_id, b = second.link().client_id;
    auto& notices = queues(host.world()).notices;
    // A Taken notice is meant for both clients and differs only in its yours flag, while Denied
    // and DropAnswer go to the one peer they name. An empty taker stands for the host's own
    // player, and no connected client has the id 999.
    notices.push_back(queued::Taken{a, "BHMod.Vest", game::pickups::item::Armour{50.0f}, 100000, {1.0f, 2.0f, 3.0f}});
    notices.push_back(queued::Taken{std::nullopt, "BHMod.Cash", game::pickups::item::Cash{5}, 100001, {}});
    notices.push_back(queued::Denied{b, 100002, "taken"});
    notices.push_back(queued::Denied{999, 100003, "taken"});
    notices.push_back(queued::DropAnswer{a, 4, std::nullopt, "too_far"});
    ASSERT_TRUE(run_both(&host, {&first, &second}, [&] {
        // Each client expects three notices: the first gets two Taken and its DropAnswer, the
        // second two Taken and its Denied.
        return queues(first.world()).received.size() == 3 && queues(second.world()).received.size() == 3;
    }));
    // The queue is emptied even though the notice for 999 could not be delivered, so an
    // undeliverable notice is not tried again.
    EXPECT_TRUE(notices.empty());
    const auto& got_a = queues(first.world()).received;
    const auto& got_b = queues(second.world()).received;
    EXPECT_TRUE(std::get<notice::Taken>(got_a[0]).yours);
    EXPECT_FALSE(std::get<notice::Taken>(got_b[0]).yours);
    EXPECT_FALSE(std::get<notice::Taken>(got_a[1]).yours) << "the host's own player took it";
    // Index 2 is right only because each client receives its notices in the order they were
    // queued.
    EXPECT_EQ(std::get<notice::DropAnswer>(got_a[2]).token, 4u);
    EXPECT_EQ(std::get<notice::Denied>(got_b[2]).id, 100002u);
    const auto taken = log.fields_of("net_pickup_notice_sent");
    // A Taken notice logs one line however many clients it goes to, with the recipients listed
    // inside it.
    ASSERT_THAT(taken, SizeIs(2));
    // Substrings are matched so that the order in which the two recipients are listed doesn't
    // matter.
    EXPECT_THAT(taken[0], HasSubstr(fmt::format(" taker={} to=[", a)));
    EXPECT_THAT(taken[0], HasSubstr(fmt::format("{}:true", a)));
    EXPECT_THAT(taken[0], HasSubstr(fmt::format("{}:false", b)));
    EXPECT_THAT(taken[1], StartsWith("id=100001 class=BHMod.Cash travel=0 taker=host to=["));
    EXPECT_THAT(log.fields_of("net_pickup_denied_sent"),
                ElementsAre(fmt::format("peer={} id=100002 reason=taken sent=true", b),
                            "peer=999 id=100003 reason=taken sent=false"));
    EXPECT_THAT(log.fields_of("net_drop_answer_sent"),
                ElementsAre(fmt::format("peer={} token=4 id=none reason=too_far sent=true", a)));

    // However many requests of a peer the host refuses, their answers' lines
    // stay within the peer's line budget, the rest counted.
    host.frame(1.5);
    host.frame();
    const std::size_t before = log.count("net_pickup_denied_sent") + log.count("net_drop_answer_sent");
    // Both kinds of answer go to the same peer and draw on one budget: 40 rounds queue 80 answers.
    for (std::uint32_t i = 0; i < 40; ++i) {
        notices.push_back(queued::Denied{999, 200000 + i, "taken"});
        notices.push_back(queued::DropAnswer{999, i, std::nullopt, "too_far"});
    }
    host.frame();
    EXPECT_EQ(log.count("net_pickup_denied_sent") + log.count("net_drop_answer_sent") - before,
              server::PEER_LINES_PER_SECOND);
    host.frame(1.5);
    host.frame();
    // The count of withheld lines appears once the second is over. 80 answers less 60 unlogged
    // leaves a budget of 20, so changing PEER_LINES_PER_SECOND means changing this number too.
    EXPECT_THAT(log.fields_of("net_peer_lines_unlogged"), Contains("peer=999 lines=60"));
}

// Counts what has arrived since the client was created, because the events are never cleared here.
// An event that doesn't read as PickupStates adds 0.
std::size_t states_received(const Client& client)
{
    std::size_t n = 0;
    for (const link::LinkEvent& event : client.events.events)
        n += protocol::read<game::pickups::PickupStates>(event).has_value();
    return n;
}

TEST(PickupExchange, TheListGoesOutOnAChangeToANewClientAndEveryTwoSeconds)
{
    const auto log = havenrun::capture_events();
    Host host;
    game::pickups::Pickups pickups;
    // The higher id is inserted first to show that the log line lists pickups by ascending id.
    pickups.shown[100001] = vest(100001, "Vest");
    pickups.shown[100000] = vest(100000);
    host.world().insert_resource(std::move(pickups));
    host.frame();
    // The first list counts as a change even with no client to send it to.
    EXPECT_THAT(log.fields_of("net_pickups_sent"), ElementsAre("clients=0 shown=2 travel=0 [100000:Vest 100001:Vest]"));
    // The first client gets it when it is counted, without a line.
    auto clients = join(host, 1, 71);
    // The vector holds pointers, so this reference survives the push_back of the second client
    // further down.
    Client& first = *clients[0];
    ASSERT_TRUE(run_until(host, [&] { return states_received(first) == 1; }, {&first}));

    // Unchanged: silent, and again only after two seconds.
    for (int i = 0; i < 20; ++i) {
        host.frame(0.05);
        first.events.poll();
    }
    EXPECT_EQ(states_received(first), 1u);
    // Together with the second above this passes the two-second mark, and the repeat goes out
    // without a log line.
    host.frame(1.5);
    ASSERT_TRUE(run_until(host, [&] { return states_received(first) == 2; }, {&first}));
    EXPECT_THAT(log.fields_of("net_pickups_sent"), SizeIs(1));

    // A new client gets the list at once.
    clients.push_back(std::make_unique<Client>(host.port, 72));
    Client& second = *clients[1];
    ASSERT_TRUE(run_until(host, [&] { return host.players() == 3 && states_received(second) == 1; }, {&first, &second}));
    EXPECT_THAT(log.fields_of("net_pickups_sent"), SizeIs(1));

    // An empty list is a list.
    host.world().resource_mut<game::pickups::Pickups>().shown.clear();
    ASSERT_TRUE(run_until(host, [&] { return log.fields_of("net_pickups_sent").size() == 2; }, {&first, &second}));
    EXPECT_EQ(log.fields_of("net_pickups_sent").back(), "clients=2 shown=0 travel=0 []");
}

TEST(PickupExchange, AClientTakesTheHostsListOfThisMapOnly)
{
    const auto log = havenrun::capture_events();
    Host host;
    Joiner client(host.port);
    ASSERT_TRUE(run_both(&host, {&client}, [&] { return client.world().resource<NetTravel>().host_seen; }));
    game::pickups::Pickups pickups;
    pickups.shown[100000] = vest(100000);
    host.world().insert_resource(std::move(pickups));
    // An empty list also has a value, so the wait asks for a list with something in it.
    ASSERT_TRUE(run_both(&host, {&client}, [&] {
        return queues(client.world()).states.has_value() && !queues(client.world()).states->empty();
    }));
    EXPECT_THAT(*queues(client.world()).states, ElementsAre(vest(100000)));
    EXPECT_THAT(log.fields_of("net_pickups_received"), ElementsAre("shown=1 travel=0"));
    // Another map's list is counted and dropped.
    queues(client.world()).states.reset();
    // PickupStates carries its map number as its own first field, without the Stamped wrapper the
    // requests use.
    ASSERT_TRUE(protocol::send(*host.net().end, client.link().client_id, game::pickups::PickupStates{9, {}}));
    ASSERT_TRUE(run_both(&host, {&client}, [&] { return log.has("net_pickups_dropped"); }));
    EXPECT_THAT(log.fields_of("net_pickups_dropped"), ElementsAre("travel=9 loaded=0 dropped=1"));
}

TEST(PickupExchange, ItemsNameTheClassAfterItsLastDot)
{
    EXPECT_EQ(shown_items({vest(1, "BHMod.Vest"), vest(2, "Plain"), vest(3, "A.B.C")}), "1:Vest 2:Plain 3:C");
    EXPECT_EQ(shown_items({}), "");
    // Sent at 10.0 to one client. At 11.9 only 1.9 s have passed, and 12.0 is due exactly on the
    // limit. At 10.5 either a second client or a different list is enough on its own.
    const LastSentPickups last{{vest(1)}, 10.0, 1};
    EXPECT_FALSE(states_due(last, {vest(1)}, 1, 11.9));
    EXPECT_TRUE(states_due(last, {vest(1)}, 1, 12.0));
    EXPECT_TRUE(states_due(last, {vest(1)}, 2, 10.5));
    EXPECT_TRUE(states_due(last, {}, 1, 10.5));
}

} // namespace
} // namespace net::pickups

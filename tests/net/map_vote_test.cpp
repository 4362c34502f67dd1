// The map vote across the network: when the host sends its vote, what its
// lines say, a client following the host's vote, and a client's votes
// counted by the host, between real host and client worlds over loopback.
#include "client_support.hpp"

#include "game/map_vote.hpp"
#include "base/event_log.hpp"
#include "net/map_vote/map_vote.hpp"

#include <gmock/gmock.h>

namespace net::map_vote {
namespace {

using namespace net::server::testing;
using namespace net::client::testing;
using game::map_vote::MapVote;
using game::map_vote::MapVoteEntry;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::SizeIs;

// The base for the tests' views: two candidate maps, no ballots, no winner and the page shown.
// Tests copy it and change one thing at a time, so a field altered here also alters the expected
// lines, such as maps=2 and voters=0.
MapVoteView open_vote(std::int32_t time_left = 30)
{
    MapVoteView view;
    view.maps = {{"BH-Farm", 1, 1, 0, false}, {"BH-Hall", 0, 0, 0, true}};
    view.current = "BH-Farm";
    view.players = 2;
    view.seconds_left = time_left;
    view.shown = true;
    return view;
}

// Starts from open_vote(0), so the view still has its two maps and is still shown. That is why a
// decided vote is logged with open=true and time_left=0 beside its winner.
MapVoteView won(std::string map)
{
    MapVoteView view = open_vote(0);
    view.winner = std::move(map);
    view.reason = game::map_vote::VoteEndReason::all_voted;
    return view;
}

// ---- on plain data

TEST(MapVoteSend, WhenTheHostSendsItsVote)
{
    // `later` differs from `vote` by a single second, which is enough for Send::Changed. The
    // summary lines ignore that difference, so sending and logging follow separate rules.
    const MapVoteView vote = open_vote();
    MapVoteView later = vote;
    later.seconds_left = 29;
    // `last` holds, in order, the view last sent, the time it was sent and the number of clients
    // at that time.
    struct Case {
        const char* name;
        std::optional<MapVoteView> published;
        LastSentVote last;
        std::uint64_t clients;
        float now;
        Send expected;
    };
    // The repeat is due at exactly 2.0 s: sent at 1.0, the vote is skipped at 2.9 and goes out
    // again at 3.0. It is not repeated while there is no vote, even at 50 s, but a rise in clients
    // sends the present state at once. A change is reported with zero clients too.
    const Case cases[] = {
        {"no vote, no clients: nothing", std::nullopt, {}, 0, 5.0f, Send::Skip},
        {"no vote, the first client: one state", std::nullopt, {}, 1, 5.0f, Send::Unchanged},
        {"no vote, as many clients as before", std::nullopt, {std::nullopt, 0.0f, 1}, 1, 50.0f, Send::Skip},
        {"a new vote", vote, {}, 0, 0.0f, Send::Changed},
        {"a countdown step", later, {vote, 1.0f, 1}, 1, 1.5f, Send::Changed},
        {"the vote cleared", std::nullopt, {vote, 1.0f, 1}, 1, 1.5f, Send::Changed},
        {"unchanged after 1.9 s", vote, {vote, 1.0f, 1}, 1, 2.9f, Send::Skip},
        {"unchanged after 2.0 s", vote, {vote, 1.0f, 1}, 1, 3.0f, Send::Unchanged},
        {"unchanged, a second client", vote, {vote, 1.0f, 1}, 2, 1.1f, Send::Unchanged},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(send_decision(c.published, c.last, c.clients, c.now), c.expected);
    }
}

// The lines are made of key=value pairs, so a map name holding a space or an equals sign is put in
// quotes, while BH-Farm stays bare. The host's line counts the voters; the client's line lists
// them in the order of `votes`, here 7 before 0. Without a vote, time_left is -1 and the winner is
// none.
TEST(MapVoteSend, LinesTellOnlyWhatThePlayersSeeApartAndQuoteMapNames)
{
    EXPECT_EQ(sent_fields(1, std::nullopt), "clients=1 open=false time_left=-1 voters=0 winner=none");
    EXPECT_EQ(received_fields(std::nullopt), "maps=0 open=false time_left=-1 voters=[] winner=none");
    MapVoteView odd = won("BH Big=Hall");
    odd.votes = {{7, "BH Big=Hall"}, {0, "BH-Farm"}};
    EXPECT_EQ(sent_fields(2, odd), "clients=2 open=true time_left=0 voters=2 winner=\"BH Big=Hall\"");
    EXPECT_EQ(received_fields(odd),
              "maps=2 open=true time_left=0 voters=[7:\"BH Big=Hall\",0:BH-Farm] winner=\"BH Big=Hall\"");

    const MapVoteView base = open_vote();
    struct Case {
        const char* name;
        void (*change)(MapVoteView&);
        bool same;
    };
    // `same` is the answer expected of same_summary, the comparison behind the log lines.
    // same_vote must see a difference in all of these cases, since players need the new state even
    // when no line is written. The lambdas capture nothing, so they convert to the plain function
    // pointer.
    const Case cases[] = {
        {"time_left", [](MapVoteView& v) { v.seconds_left = 3; }, true},
        {"opens_in", [](MapVoteView& v) { v.delay_left = 2; }, true},
        {"players", [](MapVoteView& v) { v.players = 5; }, true},
        {"current", [](MapVoteView& v) { v.current = "BH-Hall"; }, true},
        {"a candidate's counts", [](MapVoteView& v) { v.maps[1].votes = 1; }, true},
        {"open", [](MapVoteView& v) { v.shown = false; }, false},
        {"a voter", [](MapVoteView& v) { v.votes.push_back({3, "BH-Hall"}); }, false},
        {"the winner", [](MapVoteView& v) { v.winner = "BH-Hall"; }, false},
        {"the number of maps", [](MapVoteView& v) { v.maps.pop_back(); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh copy for each case keeps the changes from adding up.
        MapVoteView changed = base;
        c.change(changed);
        EXPECT_FALSE(same_vote(base, changed));
        EXPECT_EQ(same_summary(base, changed), c.same);
    }
    EXPECT_FALSE(same_summary(base, std::nullopt));
}

// The arguments are the old vote and the new one. A new vote begins when the new one has no winner
// and the old one is missing or already had a winner. A vote that is decided or cleared is
// therefore not a beginning.
TEST(MapVoteSend, ANewVoteBeginsAfterNoneOrAfterAWinner)
{
    EXPECT_TRUE(new_vote_begins(std::nullopt, open_vote()));
    EXPECT_TRUE(new_vote_begins(won("BH-Hall"), open_vote()));
    EXPECT_FALSE(new_vote_begins(won("BH-Hall"), won("BH-Farm"))) << "a second winner is no new vote";
    EXPECT_FALSE(new_vote_begins(open_vote(), won("BH-Hall")));
    EXPECT_FALSE(new_vote_begins(open_vote(), std::nullopt));
}

// ---- the host and raw client links

std::size_t states_seen(const Client& client)
{
    // Counts over all the events the client has gathered so far, so the tests expect running
    // totals and not the states since the last check.
    std::size_t n = 0;
    for (const link::LinkEvent& event : client.events.events)
        n += event.type == protocol::message_type<protocol::MapVoteState>;
    return n;
}

// Searches from the newest event backwards. The outer optional is empty when no state has come;
// the `vote` inside a state is empty when the host says there is no vote. Callers dereference the
// result, so they first wait for a state to arrive.
std::optional<protocol::MapVoteState> last_state(const Client& client)
{
    for (auto it = client.events.events.rbegin(); it != client.events.events.rend(); ++it)
        if (auto state = protocol::read<protocol::MapVoteState>(*it))
            return state;
    return std::nullopt;
}

// A host whose MapVote is filled in by hand, which lets a test choose the view and the moment it
// changes. The clients used with it are bare links that just collect events.
struct VoteHost {
    Host host;
    VoteHost()
    {
        host.app.init_resource<MapVote>();
        vote().role = game::map_vote::VoteRole::Host;
    }
    MapVote& vote() { return host.world().resource_mut<MapVote>(); }
    void publish(std::optional<MapVoteView> view)
    {
        vote().view = std::move(view);
        // Marks the view as changed; the sender clears the flag when it has taken the change,
        // which the first network test checks.
        vote().dirty = true;
    }
};

// Lets the links carry what was sent, with no real time passing.
void settle(Host& host, const std::vector<Client*>& clients)
{
    // Forty rounds of 2 ms give the datagrams at least 80 ms of wall time to cross the loopback.
    // This is how a test shows that nothing more arrives, which waiting for a count to be reached
    // cannot show.
    for (int i = 0; i < 40; ++i) {
        host.frame();
        for (Client* client : clients)
            client->events.poll();
        std::this_thread::sleep_for(2ms);
    }
}

TEST(MapVoteNet, TheHostSendsChangesAtOnceRepeatsTheVoteAndGreetsNewClients)
{
    const auto log = havenrun::capture_events();
    VoteHost vote_host;
    Host& host = vote_host.host;
    // Ten frames of half a second make 5 s, well past the 2 s repeat, so the silence is not due to
    // too short a wait.
    for (int i = 0; i < 10; ++i)
        host.frame(0.5);
    EXPECT_FALSE(log.has("net_map_vote_sent")) << "no vote, no clients: nothing";

    auto first = join(host, 1, 61);
    Client& one = *first[0];
    ASSERT_TRUE(run_until(host, [&] { return states_seen(one) == 1; }, {&one}));
    settle(host, {&one});
    EXPECT_EQ(states_seen(one), 1u) << "the first client: one state";
    // The greeting is a real message with an empty vote in it, and it writes no line on the host.
    EXPECT_FALSE(last_state(one)->vote);
    EXPECT_FALSE(log.has("net_map_vote_sent"));

    vote_host.publish(open_vote(30));
    ASSERT_TRUE(run_until(host, [&] { return states_seen(one) == 2; }, {&one}));
    EXPECT_THAT(log.fields_of("net_map_vote_sent"),
                ElementsAre("clients=1 open=true time_left=30 voters=0 winner=none"));
    EXPECT_FALSE(vote_host.vote().dirty) << "the sender has taken the change";

    // A countdown: a state a second, no line.
    for (std::int32_t left = 29; left > 26; --left) {
        // Each step is one second, below the 2 s repeat, so the three states for 29, 28 and 27
        // come from the changes alone. With the two before them they make five.
        vote_host.publish(open_vote(left));
        host.frame(1.0);
    }
    ASSERT_TRUE(run_until(host, [&] { return states_seen(one) == 5; }, {&one}));
    EXPECT_EQ(last_state(one)->vote->seconds_left, 27);
    EXPECT_THAT(log.fields_of("net_map_vote_sent"), SizeIs(1));

    // Unchanged: again after 2.0 s, not before.
    host.frame(0.5), host.frame(0.5), host.frame(0.5);
    // Three half seconds make 1.5 s since the last state, so the count must stay at five. Settling
    // passes no game time and does not bring the repeat nearer.
    settle(host, {&one});
    EXPECT_EQ(states_seen(one), 5u);
    // The fourth half second reaches 2.0 s and the repeat goes out.
    host.frame(0.5);
    ASSERT_TRUE(run_until(host, [&] { return states_seen(one) == 6; }, {&one}));

    // A second client: sent to both at once, silently.
    auto second = join(host, 1, 62);
    Client& two = *second[0];
    // The first client's count rises from 6 to 7 as well, which shows that a newcomer makes the
    // host send to all its clients and not just to the new one.
    ASSERT_TRUE(run_until(host, [&] { return states_seen(two) == 1 && states_seen(one) == 7; }, {&one, &two}));
    EXPECT_TRUE(last_state(two)->vote);
    EXPECT_THAT(log.fields_of("net_map_vote_sent"), SizeIs(1));

    vote_host.publish(std::nullopt);
    ASSERT_TRUE(run_until(host, [&] { return states_seen(two) == 2; }, {&one, &two}));
    EXPECT_FALSE(last_state(two)->vote);
    EXPECT_EQ(log.fields_of("net_map_vote_sent").back(), "clients=2 open=false time_left=-1 voters=0 winner=none");
}

TEST(MapVoteNet, AClientsRequestsQueueForTheVoteWithTheirPlayerAndQuotedNames)
{
    const auto log = havenrun::capture_events();
    VoteHost vote_host;
    Host& host = vote_host.host;
    auto clients = join(host, 1, 71);
    // The request goes straight over the link, without a client world. The peer in the host's
    // queue is the id 71 given to join. The queue keeps the name as it was sent; the quotes appear
    // in the log line alone.
    ASSERT_TRUE(protocol::send(*clients[0]->link, link::HOST_PEER, protocol::MapVoteRequest{"BH Big=Hall"}));
    ASSERT_TRUE(run_until(host, [&] { return log.has("net_map_vote_request"); }, {clients[0].get()}));
    EXPECT_THAT(log.fields_of("net_map_vote_request"), ElementsAre("peer=Some(71) map=\"BH Big=Hall\""));
    EXPECT_THAT(vote_host.vote().pending_votes, ElementsAre(std::pair<std::uint64_t, std::string>{71, "BH Big=Hall"}));
}

// ---- a real client

void add_vote(core::App& app)
{
    app.add_plugins(game::map_vote::MapVotePlugin{});
}

// A host and a client world, both with the vote plugin. `host` must be declared before `client`,
// because members are built in that order and the client needs the host's port. The constructor
// returns once the client has seen the host and the host counts two players, itself and the
// client.
struct VotePair {
    Host host{add_vote};
    Joiner client{host.port, nullptr, add_vote};
    VotePair()
    {
        host.world().resource_mut<MapVote>().role = game::map_vote::VoteRole::Host;
        client.world().resource_mut<MapVote>().role = game::map_vote::VoteRole::Client;
        EXPECT_TRUE(run_both(&host, {&client}, [&] {
            return client.world().resource<NetTravel>().host_seen && host.players() == 2;
        }));
    }
    MapVote& host_vote() { return host.world().resource_mut<MapVote>(); }
    MapVote& client_vote() { return client.world().resource_mut<MapVote>(); }
    bool run(const std::function<bool()>& done) { return run_both(&host, {&client}, done); }
    // The host publishes `view` as if its vote had changed to it.
    void publish(std::optional<MapVoteView> view)
    {
        // Drops the ballot so that the view stands by itself. `dirty` is left false here, unlike
        // in VoteHost, and the view still goes out: send_decision compares it with the last one
        // sent and takes no flag.
        host_vote().ballot.reset();
        host_vote().view = std::move(view);
        host_vote().dirty = false;
    }
    // Both run a while with no real time passing.
    void settle()
    {
        for (int i = 0; i < 40; ++i) {
            host.frame();
            client.frame();
            std::this_thread::sleep_for(2ms);
        }
    }
    bool client_sees(const std::function<bool(const MapVoteView&)>& seen)
    {
        // The client has no view before the first state or after a cleared vote, so that is tested
        // before `seen` gets a reference to it.
        return run([&] { return client_vote().view && seen(*client_vote().view); });
    }
};

TEST(MapVoteNet, TheClientFollowsTheHostsVoteAndResetsItsPageOnlyForANewVote)
{
    // Both worlds run in this process, so this one log holds the host's sent lines and the
    // client's received lines.
    const auto log = havenrun::capture_events();
    VotePair pair;
    pair.publish(open_vote(30));
    ASSERT_TRUE(pair.client_sees([](const MapVoteView& v) { return v.seconds_left == 30; }));
    EXPECT_THAT(log.fields_of("net_map_vote_received"),
                ElementsAre("maps=2 open=true time_left=30 voters=[] winner=none"));

    pair.publish(open_vote(12));
    ASSERT_TRUE(pair.client_sees([](const MapVoteView& v) { return v.seconds_left == 12; }));
    EXPECT_THAT(log.fields_of("net_map_vote_received"), SizeIs(1)) << "time_left alone is applied silently";

    // The winner; the player closes the page after the announcement.
    pair.publish(won("BH-Hall"));
    ASSERT_TRUE(pair.client_sees([](const MapVoteView& v) { return v.winner.has_value(); }));
    // The client sets `announced` itself after the winner has arrived, so the view alone is not
    // enough to wait for. Closing the page before that would not match what the test describes.
    ASSERT_TRUE(pair.run([&] { return pair.client_vote().announced; }));
    pair.client_vote().page_closed = true;
    pair.publish(won("BH-Farm"));
    ASSERT_TRUE(pair.client_sees([](const MapVoteView& v) { return v.winner == "BH-Farm"; }));
    EXPECT_TRUE(pair.client_vote().page_closed) << "a second winner does not reset the page";
    EXPECT_TRUE(pair.client_vote().announced);

    // The client still holds a winner, so an open vote counts as new and clears page_closed,
    // announced and announced_at together.
    pair.publish(open_vote(30));
    ASSERT_TRUE(pair.client_sees([](const MapVoteView& v) { return !v.winner; }));
    EXPECT_FALSE(pair.client_vote().page_closed) << "a new vote after a winner opens its page again";
    EXPECT_FALSE(pair.client_vote().announced);
    EXPECT_FALSE(pair.client_vote().announced_at);

    pair.publish(std::nullopt);
    ASSERT_TRUE(pair.run([&] { return !pair.client_vote().view; }));
    EXPECT_EQ(log.fields_of("net_map_vote_received").back(), "maps=0 open=false time_left=-1 voters=[] winner=none");
    EXPECT_EQ(log.fields_of("net_map_vote_sent").back(), "clients=1 open=false time_left=-1 voters=0 winner=none");
}

TEST(MapVoteNet, StatesOfAnotherTravelAreCountedAndLoggedOnlyWithAVote)
{
    const auto log = havenrun::capture_events();
    VotePair pair;
    // The host now stands at travel 7 while the client stays at 0, so the client drops the host's
    // states instead of showing them.
    pair.host.world().resource_mut<NetTravel>().loaded = 7;
    pair.publish(open_vote(30));
    ASSERT_TRUE(pair.run([&] { return log.has("net_map_vote_dropped"); }));
    EXPECT_THAT(log.fields_of("net_map_vote_dropped"), ElementsAre("travel=7 loaded=0 dropped=1"));
    EXPECT_FALSE(pair.client_vote().view);
    pair.publish(std::nullopt);
    pair.settle();
    EXPECT_THAT(log.fields_of("net_map_vote_dropped"), SizeIs(1)) << "a state without a vote is dropped silently";
    pair.publish(open_vote(20));
    ASSERT_TRUE(pair.run([&] { return log.fields_of("net_map_vote_dropped").size() == 2; }));
    // The three are the first vote, the cleared one and this one. Settling passes no game time, so
    // the 2 s repeat does not add to the count.
    EXPECT_EQ(log.fields_of("net_map_vote_dropped").back(), "travel=7 loaded=0 dropped=3")
        << "the cleared vote's state was counted";
}

TEST(MapVoteNet, AClientsTwoVotesReachTheHostAndOnlyTheLaterCounts)
{
    const auto log = havenrun::capture_events();
    VotePair pair;
    game::map_vote::VoteConfig& config = pair.host.world().resource_mut<game::map_vote::VoteConfig>();
    config.enabled = true;
    config.scoreboard_delay = 0;
    // Here the plugin runs the vote itself, with real ballots, in place of a view set by publish.
    pair.host.world().write_message(game::map_vote::StartMapVote{{"BH-Farm", "BH-Hall"}, "Sample"});
    ASSERT_TRUE(pair.client_sees([](const MapVoteView& v) { return v.maps.size() == 2; }));
    const std::uint64_t peer = pair.client.link().client_id;
    pair.client.world().write_message(game::map_vote::CastMapVote{"BH-Farm"});
    // A frame between the two casts sends the first request before the second is written, so the
    // host gets BH-Farm and then BH-Hall.
    pair.client.frame();
    pair.client.world().write_message(game::map_vote::CastMapVote{"BH-Hall"});
    ASSERT_TRUE(pair.run([&] { return log.fields_of("map_vote_cast").size() == 2; }));
    EXPECT_THAT(log.fields_of("net_map_vote_request_sent"), ElementsAre("map=BH-Farm", "map=BH-Hall"));
    EXPECT_THAT(log.fields_of("net_map_vote_request"),
                ElementsAre(fmt::format("peer=Some({}) map=BH-Farm", peer), fmt::format("peer=Some({}) map=BH-Hall", peer)));
    // The later vote replaces the earlier one: BH-Farm has gone from the counts, and one of the
    // two players has voted.
    EXPECT_EQ(log.fields_of("map_vote_cast").back(),
              fmt::format("peer={} map=BH-Hall counts=[BH-Hall:1] voted=1/2", peer));
    ASSERT_TRUE(pair.client_sees([](const MapVoteView& v) { return v.votes.size() == 1; }));
    EXPECT_EQ(pair.client_vote().view->votes[0].map, "BH-Hall");

    // This name is not one of the two maps the vote was started with, so it is refused as
    // unknown_map.
    pair.client.world().write_message(game::map_vote::CastMapVote{"BH Big=Hall"});
    ASSERT_TRUE(pair.run([&] { return log.has("map_vote_refused"); }));
    EXPECT_THAT(log.fields_of("map_vote_refused"),
                ElementsAre(fmt::format("peer={} map=\"BH Big=Hall\" reason=unknown_map", peer)));
}

TEST(MapVoteNet, AClientWithoutAHostReportsItsQueuedVotesOnceAndDropsThem)
{
    const auto log = havenrun::capture_events();
    Joiner lonely(test_ports::free_game_port());
    lonely.app.init_resource<MapVote>();
    // The queue is filled directly, as this client has the resource but was not given the plugin.
    // A single frame must empty it and write one line with the count, not one for each of the
    // three votes.
    lonely.world().resource_mut<MapVote>().vote_requests = {"BH-Farm", "BH-Hall", "BH Big=Hall"};
    lonely.frame();
    EXPECT_THAT(log.fields_of("map_vote_refused"), ElementsAre("count=3 reason=not_connected"));
    EXPECT_THAT(lonely.world().resource<MapVote>().vote_requests, IsEmpty());
    EXPECT_FALSE(log.has("net_map_vote_request_sent"));
}

} // namespace
} // namespace net::map_vote

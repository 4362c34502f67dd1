// Zed time across machines: a client's dramatic moments reach the host's
// rolls as bounded events, and the host's commands reach every client.
#include "client_support.hpp"

#include "game/zed_time.hpp"
#include "base/event_log.hpp"
#include "net/zeds/zeds.hpp"
#include "net/zedtime.hpp"

#include <gmock/gmock.h>

namespace net::zedtime {
namespace {

using namespace net::server::testing;
using namespace net::client::testing;
using game::zed_time::DramaticEvent;
using game::zed_time::ZedTimeCommand;
using game::zed_time::ZedTimeNet;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::SizeIs;
using ::testing::StartsWith;

// Runs a real host and a joining client side by side and checks what crosses between them.
// Requests put into the client's `ZedTimeNet` come out on the host as `DramaticEvent` messages,
// which `note_events` copies into `Rolled`; commands put into the host's `ZedTimeNet` come out in
// the client's `incoming`. `Pair` sets up both ends, and its `run` steps them until a condition
// holds, so the tests wait on counts and sizes, not on a number of frames. The captured event log
// is the second witness, for refusals and drops that leave no other trace.
struct Rolled {
    std::vector<DramaticEvent> events;
};

// Copies the messages into a resource because a run may span many frames, and the test looks at
// them only after it ends.
void note_events(core::MessageReader<DramaticEvent> events, core::ResMut<Rolled> seen)
{
    for (const DramaticEvent& event : events.read())
        seen->events.push_back(event);
}

// `host` must stay declared before `client`: members are initialised in declaration order, and the
// client's initialiser reads `host.port`.
struct Pair {
    Host host;
    Joiner client{host.port};
    Pair()
    {
        host.app.init_resource<Rolled>();
        host.app.add_systems(core::Update, note_events);
        // The host counts its own player, so one joined client makes two. This is an EXPECT
        // because gtest's fatal assertions cannot be used in a constructor; a failed join is
        // reported, but the test body still runs.
        EXPECT_TRUE(run([&] { return client.world().resource<NetTravel>().host_seen && host.players() == 2; }));
    }
    bool run(const std::function<bool()>& done) { return run_both(&host, {&client}, done); }
    ZedTimeNet& net(core::World& world) { return world.resource_mut<ZedTimeNet>(); }
};

TEST(ZedTimeShare, AClientsRequestCountsOnlyForAKillTheHostCreditedAndTakesTheHostsOdds)
{
    const auto log = havenrun::capture_events();
    Pair pair;
    EXPECT_EQ(pair.net(pair.host.world()).role, game::zed_time::ZedTimeRole::Host);
    EXPECT_EQ(pair.net(pair.client.world()).role, game::zed_time::ZedTimeRole::Client);
    const std::uint64_t peer = pair.client.link().client_id;
    // The count is kept per peer, event and reason and grows through the whole test, so later
    // waits compare it with the running total.
    const auto refused = [&] {
        return server::refused_count(pair.host.world().resource<server::PeerLines>(), peer,
                                     "net_zed_time_request_refused", "no_kill");
    };
    // Without a kill nothing reaches the rolls.
    auto& requests = pair.net(pair.client.world()).requests;
    // Asks for a certain roll and 30 seconds, to show that high numbers don't help when the host
    // has credited no kill.
    requests.push_back({std::nullopt, "hotkey", 1.0f, 30.0f});
    ASSERT_TRUE(pair.run([&] { return refused() == 1; }));
    EXPECT_TRUE(pair.host.world().resource<Rolled>().events.empty());
    EXPECT_THAT(log.fields_of("net_zed_time_request_refused"),
                ElementsAre(fmt::format("peer={} reason=no_kill asked=hotkey", peer)));

    // Two kills the host credited: two requests count, with the host's own
    // odds and length; the third finds no kill left.
    pair.host.world().resource_mut<zeds::CreditedKills>().at[peer] = {0.0, 0.0};
    // The asked numbers differ from what the host will use: 0.05 here becomes 0.025, and 2.5 on
    // the next line becomes 0.03.
    requests.push_back({std::nullopt, "kill", 0.05f, 3.0f});
    requests.push_back({std::nullopt, "headshot_kill", 2.5f, 99.0f});
    // The quotes and negative numbers are there for the log line checked at the end; with both
    // kills used up, this request never becomes an event.
    requests.push_back({std::nullopt, "a \"b\"", -1.0f, -4.0f});
    // Two refusals in total: the hotkey request from before and the third one here.
    ASSERT_TRUE(pair.run([&] { return pair.host.world().resource<Rolled>().events.size() == 2 && refused() == 2; }));
    EXPECT_TRUE(pair.net(pair.client.world()).requests.empty());
    const auto& events = pair.host.world().resource<Rolled>().events;
    struct Expected {
        const char* reason;
        float chance, duration;
    };
    // A plain "kill" is rolled under the reason "remote", while "headshot_kill" keeps its name. A
    // duration of 0 replaces both the 3 and the 99 asked for.
    const Expected expected[] = {{"remote", 0.025f, 0.0f}, {"headshot_kill", 0.03f, 0.0f}};
    for (std::size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        // The client sent no killer; the host fills in the peer the request came from.
        EXPECT_EQ(events[i].killer, peer);
        EXPECT_EQ(events[i].reason, expected[i].reason);
        EXPECT_EQ(events[i].chance, expected[i].chance);
        EXPECT_EQ(events[i].duration, expected[i].duration);
    }
    // Refused requests are logged here too: index 0 is the hotkey, 1 to 3 are the later three. The
    // lines show the numbers as asked, before the host's odds replace them.
    const auto lines = log.fields_of("net_zed_time_request");
    ASSERT_THAT(lines, SizeIs(4));
    EXPECT_THAT(lines[1], StartsWith(fmt::format("peer=Some({}) reason=kill chance=0.05 duration=3 wall=", peer)));
    EXPECT_THAT(lines[3], HasSubstr(" reason=\"a \\\"b\\\"\" chance=-1 duration=-4 "));
}

TEST(ZedTimeShare, TheHostsCommandsReachTheClientInOrder)
{
    const auto log = havenrun::capture_events();
    Pair pair;
    auto& commands = pair.net(pair.host.world()).commands;
    commands.push_back(game::zed_time::command::Start{2.5f, "test"});
    commands.push_back(game::zed_time::command::SpeedUp{0.5f});
    commands.push_back(game::zed_time::command::End{});
    // All three must be held at the same moment, so this wait relies on nothing emptying the
    // client's `incoming` meanwhile.
    ASSERT_TRUE(pair.run([&] { return pair.net(pair.client.world()).incoming.size() == 3; }));
    const auto sent = log.fields_of("net_zed_time_sent");
    ASSERT_THAT(sent, SizeIs(3));
    // Counts the remote client alone, although `players()` is 2 on this host.
    EXPECT_THAT(sent[0], StartsWith("clients=1 wall="));
    EXPECT_THAT(sent[0], HasSubstr(" Start { left: 2.5, reason: \"test\" }"));
    EXPECT_THAT(sent[2], HasSubstr(" End"));
    const auto got = log.fields_of("net_zed_time");
    ASSERT_THAT(got, SizeIs(3));
    EXPECT_THAT(got[1], HasSubstr(" SpeedUp { left: 0.5 }"));
    EXPECT_EQ(pair.net(pair.client.world()).incoming[0],
              ZedTimeCommand(game::zed_time::command::Start{2.5f, "test"}));

    // An End after the client's own countdown ran out changes nothing there.
    game::zed_time::ZedTime state;
    // A copy, so the step below leaves the client's world as it was but still runs with the
    // client's role.
    ZedTimeNet client_net = pair.net(pair.client.world());
    client_net.incoming = {game::zed_time::command::End{}};
    game::zed_time::step_zed_time(state, client_net, {}, {});
    EXPECT_FALSE(state.active);
    EXPECT_EQ(state.speed, 1.0f);
}

TEST(ZedTimeShare, NobodyToSendToIsCountedAndSaid)
{
    const auto log = havenrun::capture_events();
    {
        Host host;
        host.world().resource_mut<ZedTimeNet>().commands.push_back(game::zed_time::command::End{});
        // One frame is enough: the command is handled and logged even with no client to receive
        // it.
        host.frame();
        EXPECT_THAT(log.fields_of("net_zed_time_sent"), ElementsAre(StartsWith("clients=0 wall=")));
    }
    // A client with no host to talk to drops what it would ask.
    Joiner alone(test_ports::free_game_port());
    alone.world().resource_mut<ZedTimeNet>().requests.push_back({std::nullopt, "kill", 1.0f, 1.0f});
    alone.world().resource_mut<ZedTimeNet>().requests.push_back({std::nullopt, "test", 1.0f, 1.0f});
    alone.frame();
    // Both requests share one line with a count, not a line apiece.
    EXPECT_THAT(log.fields_of("net_zed_time_request_dropped"), ElementsAre("count=2 reason=not_connected"));
    // They are discarded, not queued, so a later connection would not send stale requests.
    EXPECT_TRUE(alone.world().resource<ZedTimeNet>().requests.empty());
}

// The mapping comes first and the odds are looked up from its result: "kill" turns into "remote",
// which has a chance of 0.025. An empty reason takes the same path.
TEST(ZedTimeShare, ReasonsAndBounds)
{
    EXPECT_EQ(host_reason("kill"), "remote");
    EXPECT_EQ(host_reason("headshot_kill"), "headshot_kill");
    EXPECT_EQ(host_reason("blast_4"), "blast_4");
    EXPECT_EQ(host_chance("blast_4"), 0.05f);
    EXPECT_EQ(host_chance("remote"), 0.025f);
    EXPECT_EQ(host_reason(""), "remote");
    EXPECT_EQ(clamp_chance(2.5f), 1.0f);
    EXPECT_EQ(clamp_chance(-0.5f), 0.0f);
    EXPECT_EQ(clamp_duration(99.0f), 30.0f);
    EXPECT_EQ(clamp_duration(-1.0f), 0.0f);
    // NaN needs its own handling, since it compares false with both bounds and a plain clamp would
    // pass it through.
    EXPECT_EQ(clamp_duration(std::nanf("")), 0.0f);
}

} // namespace
} // namespace net::zedtime

// The client session over real loopback links to a host with hand-driven
// clocks: connecting, the game check, travels followed, the lobby request,
// and the ways a client ends.
#include "client_support.hpp"

#include "game/menus/menu_data.hpp"
#include "game/travel.hpp"
#include "base/event_log.hpp"
#include "net/client/client.hpp"
#include "net/lobby/lobby.hpp"

#include <gmock/gmock.h>

#include <fstream>

namespace net::client {
namespace {

using namespace net::server::testing;
using namespace net::client::testing;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::StartsWith;

// Hands out the host world's first NetGame for a test to change in place. The list of entities
// must not be empty, since front() is called unchecked. A change reaches the clients only after
// the host's next frames, so a test steps the host before it expects anything.
protocol::NetGame& host_game(Host& host)
{
    return *host.world().get_mut<protocol::NetGame>(host.world().entities_with<protocol::NetGame>().front());
}

// Runs one client through a whole session in order. The request count carries over from step to
// step (two, then three, then four lines), so a step put in between shifts the counts after it.
TEST(ClientSession, JoinsSendsItsRequestOnChangesAndFollowsAHostTravel)
{
    // Capturing starts before the Joiner is built, because its constructor already runs one update
    // and can log.
    const auto log = havenrun::capture_events();
    // The client before its host, so that its first request follows the
    // tests' own ready wish (see host_support.hpp).
    const std::uint16_t port = test_ports::free_game_port();
    Joiner client(port);
    Host host(port);
    const std::string server = fmt::format("127.0.0.1:{}", host.port);
    // Two rows are the host's own player, peer 0, and this client.
    ASSERT_TRUE(run_both(&host, {&client}, [&] { return client.lobby().rows.size() == 2; }));
    const std::uint64_t id = client.link().client_id;
    EXPECT_THAT(log.fields_of("net_connecting"),
                ElementsAre(fmt::format("server={} client_id={} protocol=0x485652000010", server, id)));
    // The time reads 0.00 however long the real handshake took, because run_both steps both clocks
    // by zero seconds.
    EXPECT_THAT(log.fields_of("net_connected"),
                ElementsAre(fmt::format("server={} my_peer=Some({}) after_s=0.00", server, id)));
    EXPECT_THAT(log.fields_of("net_game_info"),
                ElementsAre("host_map=KF-Test my_map=KF-Test same_map=true host_travel=0 host_mode=Waves "
                            "host_length=Short host_difficulty=Normal my_mode=Waves my_length=Short "
                            "my_difficulty=Normal match_started=false"));
    // The space after each number keeps a peer id from matching a longer one that begins with the
    // same digits.
    EXPECT_THAT(log.fields_of("net_player_joined"), ElementsAre(HasSubstr("peer=0 "), HasSubstr(fmt::format("peer={} ", id))));

    // The request goes out once connected, named "Player" until the menus know the name, and again on
    // every change only.
    client.name("Ann \"A\"");
    // Record 0 is the host's own, so record 1 is the client's. Its name changes once the second
    // request has arrived.
    ASSERT_TRUE(run_both(&host, {&client}, [&] { return host.records()[1].name != "Player"; }));
    // Five frames with nothing changed. A request sent on each frame would add lines to the exact
    // list checked next.
    for (int i = 0; i < 5; ++i)
        client.frame();
    EXPECT_THAT(log.fields_of("net_request_sent"),
                ElementsAre("name=\"Player\" perk=None level=0 ready=false character=Veverede_Rariv",
                            "name=\"Ann \\\"A\\\"\" perk=None level=0 ready=false character=Veverede_Rariv"));
    client.lobby().ready_request = true;
    ASSERT_TRUE(run_both(&host, {&client}, [&] { return client.lobby().my_ready; }));
    EXPECT_EQ(log.fields_of("net_request_sent").size(), 3u);

    // A host travel clears the ready wish and the request says so again.
    host_game(host).travel = 1;
    // The third request was the ready wish, so the fourth can only come from the travel clearing
    // it.
    ASSERT_TRUE(run_both(&host, {&client}, [&] { return log.fields_of("net_request_sent").size() == 4; }));
    // Both map names are still KF-Test. The raised travel number alone starts the travel, from 0
    // to 1.
    EXPECT_THAT(log.fields_of("net_travel_received"),
                ElementsAre(fmt::format("travel=1 was=0 map=KF-Test my_map=KF-Test my_peer=Some({})", id)));
    EXPECT_FALSE(client.lobby().ready_request);
    EXPECT_THAT(log.fields_of("net_request_sent").back(), HasSubstr(" ready=false "));
    const auto& travels = client.world().resource<Seen>().travels;
    ASSERT_EQ(travels.size(), 1u);
    EXPECT_EQ(travels[0].map, "KF-Test");
    EXPECT_EQ(travels[0].reason, "host");
    EXPECT_EQ(travels[0].host_travel, 1u);
    EXPECT_FALSE(client.exit());
}

// Two host and client pairs, one after the other. In the first the map differs from the client's
// by letter case only, in the second the client has no such map.
TEST(ClientSession, AHostMapInOtherLetterCaseTravelsAndAMissingOneEndsTheClient)
{
    const auto log = havenrun::capture_events();
    {
        // The inner scope closes the first host and client before the second pair starts, while
        // the log runs on through both.
        Host host;
        host_game(host).map = "kf-test";
        host.frame(); // published before any client can be welcomed with the start-up map
        Joiner client(host.port);
        ASSERT_TRUE(run_both(&host, {&client}, [&] { return client.link().game_compared; }));
        // The comparison with the loaded map minds letter case, so kf-test is not KF-Test. The
        // search for an installed map does not, so it finds KF-Test.rom and the client travels
        // instead of ending.
        EXPECT_THAT(log.fields_of("net_game_info").back(), StartsWith("host_map=kf-test my_map=KF-Test same_map=false "));
        EXPECT_THAT(log.fields_of("net_map_mismatch"),
                    ElementsAre("host_map=kf-test my_map=KF-Test installed=true action=travel"));
        EXPECT_EQ(client.world().resource<NetTravel>().loaded, 4294967295u);
        const auto& travels = client.world().resource<Seen>().travels;
        ASSERT_EQ(travels.size(), 1u);
        EXPECT_EQ(travels[0].map, "kf-test");
        // A travel begun by the comparison at joining carries the reason "join"; one begun by a
        // raised travel number carries "host".
        EXPECT_EQ(travels[0].reason, "join");
        EXPECT_FALSE(client.exit());
    }
    Host host;
    host_game(host).map = "KF-Gone";
    host.frame(); // published before any client can be welcomed with the start-up map
    Joiner client(host.port);
    ASSERT_TRUE(run_both(&host, {&client}, [&] { return client.exit().has_value(); }));
    EXPECT_EQ(client.exit(), core::AppExit::error(1));
    // said() reads the error file from its start, so the equality also shows that nothing else was
    // printed. A plain map name stands without quotes.
    EXPECT_EQ(client.said(), "error: the host plays KF-Gone, which is not installed here (this game loaded KF-Test).\n");
    EXPECT_TRUE(client.lobby().leave_requested);
}

// Printed raw, the escape byte, "]0;owned" and the bell byte would set the title of the user's
// terminal. The name comes from the other machine, so the client has to quote it and write its
// control bytes in another form.
TEST(ClientSession, AHostsMapNameReachesTheTerminalQuoted)
{
    Host host;
    host_game(host).map = "KF-\x1b]0;owned\x07 Gone";
    host.frame(); // published before any client can be welcomed with the start-up map
    Joiner client(host.port);
    ASSERT_TRUE(run_both(&host, {&client}, [&] { return client.exit().has_value(); }));
    const std::string said = client.said();
    EXPECT_THAT(said, StartsWith("error: the host plays \"KF-"));
    EXPECT_EQ(said.find('\x1b'), std::string::npos) << said;
    EXPECT_EQ(said.find('\x07'), std::string::npos) << said;
}

TEST(ClientSession, AHostWithAnotherKeyRefusesTheFirstConnectionAtOnce)
{
    const auto log = havenrun::capture_events();
    Host host;
    // The key text goes into the Joiner's settings folder before its network plugin is added, so
    // the first connection already uses it.
    Joiner client(host.port, "00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff\n");
    ASSERT_TRUE(run_both(&host, {&client}, [&] { return client.exit().has_value(); }));
    EXPECT_EQ(client.exit(), core::AppExit::error(1));
    EXPECT_THAT(log.fields_of("net_connect_failed"),
                ElementsAre(fmt::format("server=127.0.0.1:{} reason=bad_key", host.port)));
    EXPECT_THAT(client.said(), HasSubstr("both sides need the same key file"));
    // The host did answer, so the hint about the port that belongs to a timeout would mislead
    // here.
    EXPECT_THAT(client.said(), Not(HasSubstr("port")));
    // No clock moves in run_both, so a wait of zero shows that the refusal ended the client and
    // not the time limit.
    EXPECT_EQ(client.link().waited, 0.0f);
}

TEST(ClientSession, AFullHostSaysSoAtOnce)
{
    const auto log = havenrun::capture_events();
    Host host;
    auto five = join(host, 5, 601);
    // The count includes the host's own player: one and the five joined make six, and the next
    // client is the seventh.
    ASSERT_EQ(host.players(), 6u);
    Joiner seventh(host.port);
    ASSERT_TRUE(run_both(&host, {&seventh}, [&] { return seventh.exit().has_value(); }));
    EXPECT_EQ(seventh.exit(), core::AppExit::error(1));
    EXPECT_THAT(log.fields_of("net_connect_failed"),
                ElementsAre(fmt::format("server=127.0.0.1:{} reason=server_full", host.port)));
    EXPECT_THAT(seventh.said(), HasSubstr("the host is full"));
    EXPECT_THAT(seventh.said(), Not(HasSubstr("is it started with --host?")));
    EXPECT_LT(seventh.link().waited, 1.0f) << "no wait for an answer that came";
}

TEST(ClientSession, TheFirstConnectionWaitsFifteenSecondsAndNoMore)
{
    const auto log = havenrun::capture_events();
    {
        Joiner nobody(test_ports::free_game_port());
        // Three steps of five seconds make exactly 15, which is still within the limit. The client
        // gives up only when the 0.01 after them takes it past 15.
        for (int i = 0; i < 3; ++i)
            nobody.frame(5.0);
        EXPECT_FALSE(nobody.exit());
        nobody.frame(0.01);
        EXPECT_EQ(nobody.exit(), core::AppExit::error(1));
        EXPECT_THAT(log.fields_of("net_connect_failed"), ElementsAre(HasSubstr(" reason=timeout seconds=15")));
        EXPECT_THAT(nobody.said(), HasSubstr("after 15 s (is it started with --host? same port?)\n"));
    }
    // The host comes after the client's first frame: up before it, the link
    // threads could connect the client in the background first.
    const std::uint16_t port = test_ports::free_game_port();
    Joiner late(port);
    late.frame(14.9);
    Host host(port);
    // The host appears with 0.1 seconds left. Since run_both adds no time, the connection is
    // logged at 14.90 and the limit is never reached.
    ASSERT_TRUE(run_both(&host, {&late}, [&] { return late.link().connected; }));
    EXPECT_THAT(log.fields_of("net_connected"), ElementsAre(HasSubstr(" after_s=14.90")));
    EXPECT_FALSE(late.exit());
}

TEST(ClientSession, ALostLinkEndsWithSuccessAndALeaveEndsElevenFramesLaterQuietly)
{
    const auto log = havenrun::capture_events();
    // Held by pointer so that the host can be destroyed halfway through while both clients live
    // on.
    auto host = std::make_unique<Host>();
    Joiner lost(host->port);
    Joiner leaving(host->port);
    // The host can admit a client a frame before that client hears it is connected.
    ASSERT_TRUE(run_both(host.get(), {&lost, &leaving},
                         [&] { return host->players() == 3 && lost.link().connected && leaving.link().connected; }));

    leaving.lobby().leave_requested = true;
    leaving.frame();
    EXPECT_THAT(log.fields_of("net_leave"), ElementsAre("side=client action=disconnect"));
    // The leave is counted in frames, as no time passes here. After the frame that logs it come
    // ten without an exit, and the eleventh ends the client.
    for (int i = 0; i < 10; ++i) {
        leaving.frame();
        EXPECT_FALSE(leaving.exit()) << i;
    }
    leaving.frame();
    EXPECT_EQ(leaving.exit(), core::AppExit::success());
    EXPECT_THAT(log.fields_of("net_disconnected"), ElementsAre(HasSubstr(" we_left=true")));
    EXPECT_THAT(leaving.said(), IsEmpty());
    // The host was not stepped while the client left, so it hears of it only now and drops from
    // three players to two.
    ASSERT_TRUE(run_both(host.get(), {&lost}, [&] { return host->players() == 2; }));

    host.reset();
    // With the host gone, run_both gets a null host and steps the client alone.
    ASSERT_TRUE(run_both(nullptr, {&lost}, [&] { return lost.exit().has_value(); }));
    EXPECT_EQ(lost.exit(), core::AppExit::success());
    EXPECT_THAT(log.fields_of("net_disconnected").back(), HasSubstr(" we_left=false"));
    // Losing the host exits with success like a leave does, but tells the player why, where a
    // leave prints nothing.
    EXPECT_THAT(lost.said(), StartsWith(fmt::format("Lost the connection to the host 127.0.0.1:{} (", lost.link().server.port)));
}

} // namespace
} // namespace net::client

// "Check host" against a responder of this test on 127.0.0.1: the answer's
// line and event, another protocol, an unusable port, a blank address and an
// address edited while the check asks.
#include "launcher/host_check.hpp"
#include "base/event_log.hpp"
#include "base/net_protocol.hpp"
#include "support/udp_ports.hpp"

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace launcher {
namespace {

using ::testing::HasSubstr;

// The answer is the same for each case but for the protocol number, so a differing line or event
// comes from the version check alone.
net::query::HostInfo farm(std::uint64_t protocol)
{
    net::query::HostInfo info;
    info.map = "BH-Farm";
    info.mode = "waves";
    info.length = "normal";
    info.difficulty = "hoe";
    info.protocol = protocol;
    info.players = 2;
    info.max_players = 6;
    info.match_started = true;
    return info;
}

// Polls, bounded, until the check has ended.
void wait_for_result(Launcher& l)
{
    // At most 1000 rounds of 10 ms, about ten seconds; a check that never ends fails the caller's
    // assertion instead of hanging the test.
    for (int i = 0; i < 1000 && l.host_check; ++i) {
        take_host_check(l);
        if (l.host_check)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

TEST(LauncherHostCheck, AnswerLinesAndTheirEvents)
{
    EXPECT_EQ(host_answer_text(farm(net::PROTOCOL_ID)), "BH-Farm - waves normal Hell on Earth - 2/6 players - started");
    // With a foreign protocol number the map and the players give way to the version message.
    EXPECT_EQ(host_answer_text(farm(1)), "The host runs a different version of Havenrun.");
    struct Case {
        const char* name;
        std::uint64_t protocol;
        std::string line, event;
    };
    // The first event spells the protocol number out, so a change of net::PROTOCOL_ID fails here
    // until this text is changed too.
    const Case cases[] = {
        {"same version", net::PROTOCOL_ID, "BH-Farm - waves normal Hell on Earth - 2/6 players - started",
         "protocol=0x485652000010 same_version=true"},
        {"another protocol", 0x1234, "The host runs a different version of Havenrun.", "protocol=0x1234 same_version=false"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The host is asked on the port after its game port, so the responder listens on port + 1
        // while the address names the game port.
        const std::uint16_t port = test_ports::free_game_port();
        auto responder = net::query::start_query_responder(
            net::Ipv4SocketAddress{{127, 0, 0, 1}, static_cast<std::uint16_t>(port + 1)}, farm(c.protocol));
        ASSERT_TRUE(responder) << responder.error();
        const std::string address = "127.0.0.1:" + std::to_string(port);
        const auto events = havenrun::capture_events();
        Launcher l;
        // The blanks must be trimmed: the line and the events below carry the bare address.
        l.choices.address = " " + address + " ";
        start_host_check(l);
        ASSERT_TRUE(l.host_check);
        EXPECT_EQ(l.host_info, (std::pair{address, "Asking " + address + "..."}));
        wait_for_result(l);
        ASSERT_FALSE(l.host_check);
        ASSERT_TRUE(l.host_info);
        EXPECT_EQ(l.host_info->second, c.line);
        const auto lines = events.fields_of("launcher_host_check");
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_EQ(lines[0], "address=" + address + " state=asking");
        // The event lists the host's whole answer for another protocol too, although the screen's
        // line hides it.
        EXPECT_EQ(lines[1], fmt::format("address={} state=answer query_port={} map=BH-Farm mode=waves length=normal "
                                        "difficulty=hoe players=2 max_players=6 match_started=true {}",
                                        address, port + 1, c.event))
            << lines[1];
    }
}

TEST(LauncherHostCheck, RefusalsAndEdits)
{
    Launcher blank;
    blank.choices.address = "   ";
    // A blank address starts no check and leaves no line, just a status.
    start_host_check(blank);
    EXPECT_EQ(blank.status, "Type the host's address first.");
    EXPECT_FALSE(blank.host_check);
    EXPECT_FALSE(blank.host_info);

    Launcher last_port;
    // The query port would be 65535 + 1 = 65536, which does not fit in 16 bits, so the check has
    // to end without an answer.
    last_port.choices.address = "127.0.0.1:65535";
    start_host_check(last_port);
    wait_for_result(last_port);
    ASSERT_TRUE(last_port.host_info);
    EXPECT_EQ(last_port.host_info->second, "No answer (the port has no query port after it).");

    // A silent host: the address changes while it is asked, and nothing of it shows.
    const std::uint16_t port = test_ports::free_game_port();
    Launcher edited;
    edited.choices.address = "127.0.0.1:" + std::to_string(port);
    start_host_check(edited);
    // One more digit makes it another address than the one asked; the next take_host_check drops
    // both the check and its "Asking" line.
    edited.choices.address += "1";
    take_host_check(edited);
    EXPECT_FALSE(edited.host_check);
    EXPECT_FALSE(edited.host_info);
}

} // namespace
} // namespace launcher

/*
 * Checks how the text of a join option becomes an IPv4 address and port, or an error sentence.
 * Tables of inputs go through parse_join_address and are compared with whole results, so the
 * wording of the errors is tested too. Cases with different kinds of failure are kept in separate
 * tests.
 */
#include "base/join_address.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace net {
namespace {

// Only literals and localhost: the tests run without a network.
TEST(ParseJoinAddress, LiteralsPortsAndRefusals)
{
    struct Case {
        const char* name;
        std::string_view text;
        std::expected<Ipv4SocketAddress, std::string> want;
    };
    // A port may carry a plus sign, and text without a port gets 7707.
    const Case cases[] = {
        {"literal gets the default port", "127.0.0.1", Ipv4SocketAddress{{127, 0, 0, 1}, 7707}},
        {"literal keeps its port", "127.0.0.1:9000", Ipv4SocketAddress{{127, 0, 0, 1}, 9000}},
        {"port with plus", "10.1.2.3:+80", Ipv4SocketAddress{{10, 1, 2, 3}, 80}},
        {"localhost without a port", "localhost", Ipv4SocketAddress{{127, 0, 0, 1}, 7707}},
        {"localhost with a port", "localhost:7000", Ipv4SocketAddress{{127, 0, 0, 1}, 7000}},
        {"IPv6 only", "::1", std::unexpected("--join address ::1 has no IPv4 address")},
        {"IPv6 in brackets with a port", "[::1]:9000", std::unexpected("--join address [::1]:9000 has no IPv4 address")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(parse_join_address(c.text), c.want);
    }
}

TEST(ParseJoinAddress, UnresolvableTextsQuoteTheValueAsTyped)
{
    const char* texts[] = {"127.0.0.1:70000", "", "1.2.3.4:port"};
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        const auto got = parse_join_address(text);
        ASSERT_FALSE(got.has_value());
        // rfind with start 0 can match at the front alone, so this checks the prefix and leaves
        // the wording after the colon open.
        EXPECT_EQ(got.error().rfind(std::string("cannot resolve --join address ") + text + ": ", 0), 0u) << got.error();
    }
}

// A port too big for 16 bits is named as the fault, not resolved as part of the host name.
TEST(ParseJoinAddress, AnOutOfRangePortIsBlamedNotTheName)
{
    struct Case { const char* text; const char* port; };
    // The last port is 2^64 + 1: arithmetic wrapping at 64 bits would turn it into 1 and accept
    // it. 65536 is the first value past the range.
    const Case cases[] = {
        {"localhost:70000", "70000"}, {"127.0.0.1:65536", "65536"}, {"example.invalid:+99999", "+99999"},
        {"[::1]:100000", "100000"}, {"localhost:18446744073709551617", "18446744073709551617"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parse_join_address(c.text),
                  std::unexpected(fmt::format("cannot resolve --join address {}: port {} is not between 0 and 65535",
                                              c.text, c.port)));
    }
}

TEST(ParseJoinAddress, TextForm)
{
    EXPECT_EQ(to_text(Ipv4SocketAddress{{192, 168, 1, 20}, 7707}), "192.168.1.20:7707");
}

} // namespace
} // namespace net

#include "net/join_address.hpp"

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
        EXPECT_EQ(got.error().rfind(std::string("cannot resolve --join address ") + text + ": ", 0), 0u) << got.error();
    }
}

TEST(ParseJoinAddress, TextForm)
{
    EXPECT_EQ(to_text(Ipv4SocketAddress{{192, 168, 1, 20}, 7707}), "192.168.1.20:7707");
}

} // namespace
} // namespace net

#pragma once
// The host address typed after --join (or into the launcher): a host name or
// IPv4 address with an optional port, resolved to one IPv4 socket address.
#include <array>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace net {

// The game port a host listens on when none is given.
inline constexpr std::uint16_t DEFAULT_GAME_PORT = 7707;

struct Ipv4SocketAddress {
    std::array<std::uint8_t, 4> ip{};
    std::uint16_t port = 0;

    bool operator==(const Ipv4SocketAddress&) const = default;
};

// "1.2.3.4:7707".
std::string to_text(const Ipv4SocketAddress& address);

// Adds ":7707" when the text carries no port, resolves it through the system's
// host-name resolution and takes the first IPv4 address. Errors:
// "cannot resolve --join address TEXT: REASON" (REASON "port P is not between
// 0 and 65535" for a decimal port that does not fit) and
// "--join address TEXT has no IPv4 address", TEXT as typed.
std::expected<Ipv4SocketAddress, std::string> parse_join_address(std::string_view text);

} // namespace net

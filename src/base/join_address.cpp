#include "base/join_address.hpp"

#include "net/sockets.hpp"
#include "pkg_assets/text_read.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>

namespace net {
namespace {

bool is_port(std::string_view text) { return pkg_assets::text::read_u16(text).has_value(); }

bool is_ipv4(std::string_view text)
{
    in_addr address{};
    return inet_pton(AF_INET, std::string(text).c_str(), &address) == 1;
}

bool is_ipv6(std::string_view text)
{
    in6_addr address{};
    return inet_pton(AF_INET6, std::string(text).c_str(), &address) == 1;
}

// "1.2.3.4:80" or "[::1]:80": a literal address with a port, used unchanged.
bool is_socket_address(std::string_view text)
{
    const std::size_t colon = text.rfind(':');
    if (colon == std::string_view::npos || !is_port(text.substr(colon + 1)))
        return false;
    const std::string_view host = text.substr(0, colon);
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
        return is_ipv6(host.substr(1, host.size() - 2));
    return is_ipv4(host);
}

std::string with_port(std::string_view text)
{
    if (is_socket_address(text))
        return std::string(text);
    const std::size_t colon = text.rfind(':');
    const bool lacks_port = colon == std::string_view::npos || text.find("::") != std::string_view::npos ||
        !is_port(text.substr(colon + 1));
    if (lacks_port)
        return fmt::format("{}:{}", text, DEFAULT_GAME_PORT);
    return std::string(text);
}

bool is_decimal(std::string_view text)
{
    if (text.starts_with('+'))
        text.remove_prefix(1);
    return !text.empty() && std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; });
}

// The typed port when the text ends in one that no port can be ("host:70000"):
// it would otherwise be taken for part of the host name and the name blamed.
std::optional<std::string_view> out_of_range_port(std::string_view text)
{
    const std::size_t colon = text.rfind(':');
    if (colon == std::string_view::npos)
        return std::nullopt;
    const bool bracketed = colon > 0 && text[colon - 1] == ']';
    if (!bracketed && text.find("::") != std::string_view::npos)
        return std::nullopt;
    const std::string_view port = text.substr(colon + 1);
    if (!is_decimal(port) || is_port(port))
        return std::nullopt;
    return port;
}

// "host:" with nothing after the colon: a port was meant but left out. A bare IPv6
// address such as "fe80::" ends in a colon too and is not one of these.
bool ends_in_empty_port(std::string_view text)
{
    if (!text.ends_with(':'))
        return false;
    const bool bracketed = text.size() >= 2 && text[text.size() - 2] == ']';
    return bracketed || text.find("::") == std::string_view::npos;
}

struct HostAndPort {
    std::string host;
    std::uint16_t port;
};

// Splits "host:port" at the last colon; "[v6]" loses its brackets.
std::optional<HostAndPort> split_host_and_port(std::string_view text)
{
    const std::size_t colon = text.rfind(':');
    if (colon == std::string_view::npos)
        return std::nullopt;
    const std::optional<std::uint16_t> port = pkg_assets::text::read_u16(text.substr(colon + 1));
    if (!port)
        return std::nullopt;
    std::string_view host = text.substr(0, colon);
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
        host = host.substr(1, host.size() - 2);
    return HostAndPort{std::string(host), *port};
}

struct AddrInfoFree {
    void operator()(addrinfo* list) const { freeaddrinfo(list); }
};

} // namespace

std::string to_text(const Ipv4SocketAddress& address)
{
    return fmt::format("{}.{}.{}.{}:{}", address.ip[0], address.ip[1], address.ip[2], address.ip[3], address.port);
}

std::expected<Ipv4SocketAddress, std::string> parse_join_address(std::string_view text)
{
    if (ends_in_empty_port(text))
        return std::unexpected(fmt::format("--join address {} has no port after the \":\"", text));
    if (const auto port = out_of_range_port(text))
        return std::unexpected(
            fmt::format("cannot resolve --join address {}: port {} is not between 0 and 65535", text, *port));
    const std::optional<HostAndPort> target = split_host_and_port(with_port(text));
    if (!target)
        return std::unexpected(fmt::format("cannot resolve --join address {}: invalid socket address", text));
    // A text holding a NUL byte cannot name a host; the resolver would read only its start.
    // Nor can an empty one: Windows' resolver answers it with this machine's addresses.
    if (target->host.empty() || target->host.find('\0') != std::string::npos)
        return std::unexpected(fmt::format("cannot resolve --join address {}: invalid host name", text));
    if (!start_sockets())
        return std::unexpected(fmt::format("cannot resolve --join address {}: sockets unavailable", text));
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* found = nullptr;
    const int status = getaddrinfo(target->host.c_str(), nullptr, &hints, &found);
    if (status != 0)
        return std::unexpected(fmt::format("cannot resolve --join address {}: {}", text, gai_strerror(status)));
    const std::unique_ptr<addrinfo, AddrInfoFree> answers(found);
    for (const addrinfo* entry = answers.get(); entry != nullptr; entry = entry->ai_next) {
        if (entry->ai_family != AF_INET || entry->ai_addr == nullptr)
            continue;
        sockaddr_in ipv4{};
        std::memcpy(&ipv4, entry->ai_addr, sizeof ipv4);
        Ipv4SocketAddress address;
        std::memcpy(address.ip.data(), &ipv4.sin_addr.s_addr, 4);
        address.port = target->port;
        return address;
    }
    return std::unexpected(fmt::format("--join address {} has no IPv4 address", text));
}

} // namespace net


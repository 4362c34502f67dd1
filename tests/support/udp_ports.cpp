#include "support/udp_ports.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>

namespace test_ports {
namespace {

// A socket bound to 0.0.0.0:port (0: the system picks), or -1.
int bound_socket(std::uint16_t port)
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in in{};
    in.sin_family = AF_INET;
    in.sin_addr.s_addr = htonl(INADDR_ANY);
    in.sin_port = htons(port);
    if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&in), sizeof in) == 0)
        return fd;
    if (fd >= 0)
        ::close(fd);
    return -1;
}

std::uint16_t port_of(int fd)
{
    sockaddr_in in{};
    socklen_t length = sizeof in;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&in), &length);
    return ntohs(in.sin_port);
}

} // namespace

std::uint16_t free_game_port()
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        const int game = bound_socket(0);
        const std::uint16_t port = game >= 0 ? port_of(game) : 0;
        const int query = port > 0 && port < 65535 ? bound_socket(static_cast<std::uint16_t>(port + 1)) : -1;
        if (game >= 0)
            ::close(game);
        if (query >= 0) {
            ::close(query);
            return port;
        }
    }
    std::abort();
}

} // namespace test_ports

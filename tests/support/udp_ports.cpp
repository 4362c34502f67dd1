#include "support/udp_ports.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <random>
#include <string>

namespace test_ports {
namespace {

// Below the system's ephemeral range (32768 and up on Linux), so that no
// socket bound to port 0, such as a joining client's in another test running
// at the same time, can be handed a game port between its pick and its use.
constexpr int FIRST_PORT = 20000;
constexpr int PORT_PAIRS = 6000;

// Whether 0.0.0.0:port is free now.
bool free_now(std::uint16_t port)
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0)
        return false;
    sockaddr_in in{};
    in.sin_family = AF_INET;
    in.sin_addr.s_addr = htonl(INADDR_ANY);
    in.sin_port = htons(port);
    const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&in), sizeof in) == 0;
    ::close(fd);
    return bound;
}

// Claims the port for this process until it ends, against every other test
// process of this machine. Being free is not enough: a port is free between
// its pick and the host's bind (and all the while a client made before its
// host tries it), and another process could pick it then; its client would
// then join the wrong test's host. The lock goes with the process, however
// it ends. Gives the claim's descriptor, or -1 when another process holds it.
int claim(std::uint16_t port)
{
    const std::string folder = "/tmp/havenrun-test-ports";
    ::mkdir(folder.c_str(), 01777);
    const std::string path = folder + "/" + std::to_string(port);
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

} // namespace

std::uint16_t free_game_port()
{
    // Tests run in many processes at once: each starts at a place of its own.
    static std::minstd_rand pick(std::random_device{}());
    const int start = static_cast<int>(pick() % PORT_PAIRS);
    for (int step = 0; step < PORT_PAIRS; ++step) {
        const auto port = static_cast<std::uint16_t>(FIRST_PORT + 2 * ((start + step) % PORT_PAIRS));
        const int claimed = claim(port);
        if (claimed < 0)
            continue;
        if (free_now(port) && free_now(static_cast<std::uint16_t>(port + 1)))
            return port; // the claim stays open: it lasts as long as the process
        ::close(claimed);
    }
    std::abort();
}

} // namespace test_ports

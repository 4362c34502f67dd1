/*
 * Gives the network code one set of socket calls for every platform, with the POSIX forms defined
 * here. After a failed call, last_socket_error must be read before another call can overwrite
 * errno; its code then goes to the classifiers or the text function.
 */
#include "net/sockets.hpp"

#ifndef _WIN32
#include <algorithm>
#include <cerrno>
#include <system_error>
#include <unistd.h>
#endif

namespace net {

bool start_sockets()
{
#ifdef _WIN32
    // Never cleaned up: other threads may still hold sockets while the process exits.
    static const bool started = [] {
        WSADATA data{};
        return WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    return started;
#else
    return true;
#endif
}

#ifndef _WIN32
// The Windows forms are in sockets_windows.cpp.
SocketFd open_udp_socket(int family)
{
    // SOCK_CLOEXEC sets the flag as the socket is created, leaving no gap in which another
    // thread's fork and exec could inherit it.
    return ::socket(family, SOCK_DGRAM | SOCK_CLOEXEC, 0);
}

void close_socket(SocketFd socket)
{
    ::close(socket);
}

int last_socket_error()
{
    return errno;
}

bool is_timeout(int code)
{
    return code == EAGAIN || code == EWOULDBLOCK || code == ETIMEDOUT;
}

bool is_interrupted(int code)
{
    return code == EINTR;
}

std::string socket_error_text(int code)
{
    return std::system_category().message(code);
}

void set_receive_timeout(SocketFd socket, std::chrono::nanoseconds left)
{
    // 400 ns truncates to 0 µs and is raised to 1.
    const auto micros = std::max<std::int64_t>(1, std::chrono::duration_cast<std::chrono::microseconds>(left).count());
    timeval tv{};
    // 1,500,000 µs becomes 1 s and 500,000 µs, as tv_usec must stay below a million.
    tv.tv_sec = static_cast<time_t>(micros / 1'000'000);
    tv.tv_usec = static_cast<suseconds_t>(micros % 1'000'000);
    ::setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
}
#endif

} // namespace net

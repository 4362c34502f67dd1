#pragma once
// The system's socket and host-name resolution headers, and their start-up
// (Windows wants its socket library started before the first call).
#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#endif

#include <chrono>
#include <string>

namespace net {

// Starts the socket library once per process; true when sockets can be used.
bool start_sockets();

#ifdef _WIN32
using SocketFd = SOCKET;
inline constexpr SocketFd NO_SOCKET = INVALID_SOCKET;
inline constexpr int SEND_FLAGS = 0; // a gone peer raises no signal here
#else
using SocketFd = int;
inline constexpr SocketFd NO_SOCKET = -1;
inline constexpr int SEND_FLAGS = MSG_NOSIGNAL;
#endif

// A datagram socket of the family that child processes do not inherit; NO_SOCKET on failure.
SocketFd open_udp_socket(int family);
void close_socket(SocketFd socket);
// The error code of the last failed socket call on this thread.
int last_socket_error();
// The code means a receive found nothing before its time-out.
bool is_timeout(int code);
bool is_interrupted(int code);
std::string socket_error_text(int code);
// Receives give up after this long (at least a microsecond: zero would mean never).
void set_receive_timeout(SocketFd socket, std::chrono::nanoseconds left);

} // namespace net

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

namespace net {

// Starts the socket library once per process; true when sockets can be used.
bool start_sockets();

} // namespace net

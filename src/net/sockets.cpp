#include "net/sockets.hpp"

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

} // namespace net

// The socket helpers on Windows: WinSock's handles, error codes and time-outs.
#ifdef _WIN32
#include "net/sockets.hpp"

#include <pkg_assets/platform.hpp>

#include <algorithm>
#include <cstdint>
#include <string>

namespace net {

SocketFd open_udp_socket(int family)
{
    // WSA_FLAG_NO_HANDLE_INHERIT: child processes do not inherit it.
    return WSASocketW(family, SOCK_DGRAM, IPPROTO_UDP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
}

void close_socket(SocketFd socket)
{
    closesocket(socket);
}

int last_socket_error()
{
    // WinSock keeps its error code per thread and does not report it through errno.
    return WSAGetLastError();
}

bool is_timeout(int code)
{
    return code == WSAETIMEDOUT || code == WSAEWOULDBLOCK;
}

bool is_interrupted(int code)
{
    return code == WSAEINTR;
}

std::string socket_error_text(int code)
{
    // FormatMessageW allocates this buffer itself and the caller owns it. It stays null when no
    // message is found, which LocalFree accepts.
    wchar_t* text = nullptr;
    const DWORD length =
        FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, static_cast<DWORD>(code), 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    // The text is converted into its own string before the buffer is freed. An unknown code still
    // gives a usable text with its number.
    std::string out = length > 0 ? pkg_assets::platform::path_to_utf8(std::wstring(text, length))
                                 : "socket error " + std::to_string(code);
    LocalFree(text);
    // System messages usually end in a full stop and a line break, which would split a log line.
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r' || out.back() == ' ' || out.back() == '.'))
        out.pop_back();
    return out;
}

// Windows takes the time-out in whole milliseconds.
void set_receive_timeout(SocketFd socket, std::chrono::nanoseconds left)
{
    // Rounded down, then kept in range: 2.9 ms becomes 2, and 0.4 ms becomes 1 instead of 0, which
    // would wait forever.
    const auto millis = std::clamp<std::int64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(left).count(), 1,
                                                 INT32_MAX);
    const DWORD value = static_cast<DWORD>(millis);
    ::setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&value), sizeof value);
}

} // namespace net
#endif

#pragma once
// The host query: a small plain-text UDP exchange on the game port plus one,
// through which a player learns what a host plays before joining it. The host
// answers from its own thread "net-query"; askers block for one call.
#include "base/join_address.hpp"

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace net::query {

inline constexpr std::uint32_t FORMAT_VERSION = 1;
inline constexpr std::string_view MAGIC = "HAVENRUN-QUERY";
// Requests are padded to this size and answers are never larger than the
// request, so the query cannot amplify traffic towards a forged sender.
inline constexpr std::size_t REQUEST_SIZE = 512;
inline constexpr std::size_t RECEIVE_BUFFER_SIZE = 2048;

struct Ipv6SocketAddress {
    std::array<std::uint8_t, 16> ip{};
    std::uint16_t port = 0;

    bool operator==(const Ipv6SocketAddress&) const = default;
};

// A UDP end point of either family.
using SocketAddress = std::variant<Ipv4SocketAddress, Ipv6SocketAddress>;

// "1.2.3.4:7708" or "[::1]:7708".
std::string to_text(const SocketAddress& address);

// What a host tells about its game.
struct HostInfo {
    std::string map;
    std::string mode;
    std::string length;
    std::string difficulty;
    std::uint64_t protocol = 0;
    std::uint32_t players = 0;
    std::uint32_t max_players = 0;
    std::uint16_t game_port = 0;
    bool match_started = false;

    bool operator==(const HostInfo&) const = default;
};

// The host's game information, shared between the game's schedules and the
// responder thread; whoever holds `lock` may read or write `info`.
struct SharedHostInfo {
    std::mutex lock;
    HostInfo info;
};

// Resource on a host whose responder runs: the game's handle to the shared info.
struct QueryInfo {
    std::shared_ptr<SharedHostInfo> shared;
};

// One query message: its format version and the key/value pairs of the lines
// after the first, in order.
struct QueryMessage {
    std::uint32_t version = 0;
    std::vector<std::pair<std::string, std::string>> pairs;
};

// Reads a datagram. Errors: "not text", "not an Havenrun query message".
std::expected<QueryMessage, std::string> parse_query_message(std::string_view datagram);

// True for a datagram of at least REQUEST_SIZE bytes, format version 1, holding ask=info.
bool is_info_request(std::string_view datagram);

// "HAVENRUN-QUERY 1\nask=info\n" padded with zero bytes to REQUEST_SIZE.
std::string make_info_request();

// The answer text for the host's information.
std::string format_info_answer(const HostInfo& info);

// Zero bytes, line feeds and carriage returns become spaces, so a value stays on its line.
std::string clean_value(std::string_view text);

// The end of the refusal of a map name that is not a plain file name: the same
// host will answer the same way on every try, so an asker stops at once.
inline constexpr std::string_view NOT_A_PLAIN_MAP = "is not a plain file name";
// The start of an asker's error for a datagram from the host that was refused.
inline constexpr std::string_view UNREADABLE_ANSWER = "unreadable answer from ";

// Reads an answer datagram into the host's information, or the refusal text:
// the reader's error, a wrong version, no answer=info pair, no map, or a map
// name that is not a plain file name.
std::expected<HostInfo, std::string> read_info_answer(std::string_view datagram);

struct QueryResponder {
    SocketAddress local;                     // the address the socket is bound to
    std::shared_ptr<SharedHostInfo> shared;  // the game's handle
};

// Binds a UDP socket to `bind_address` and starts the detached thread
// "net-query" answering info requests from `initial`. Error: the system's text.
std::expected<QueryResponder, std::string> start_query_responder(const SocketAddress& bind_address,
                                                                 HostInfo initial);

// The responder loop on an already bound socket; never returns.
[[noreturn]] void answer_server_query(int socket, std::shared_ptr<SharedHostInfo> shared);

struct HostAnswer {
    SocketAddress from;
    std::chrono::nanoseconds elapsed{}; // from just before the first send to the answer
    HostInfo info;
};

// Asks the host at `host` (its query port) for its information: up to `tries`
// sends (0 counts as 1), waiting `per_try` after each. Only a datagram from
// `host` itself is read as its answer. Error texts: "cannot open a UDP socket:
// ...", or after the last try the last of "no answer", "cannot send: ...",
// a receive error, "unreadable answer from ADDR: ...". When `stopped` is given
// and turns true (a stop signal cuts the wait short), the asking ends at once
// with ASKING_STOPPED.
inline constexpr std::string_view ASKING_STOPPED = "stopped before an answer";
std::expected<HostAnswer, std::string> ask_host(const SocketAddress& host, std::uint32_t tries,
                                                std::chrono::nanoseconds per_try, bool (*stopped)() = nullptr);

// The launcher's host check: the answer with the query port asked, or an error text.
struct HostCheckAnswer {
    HostAnswer answer;
    std::uint16_t query_port = 0;
};
using HostCheckOutcome = std::expected<HostCheckAnswer, std::string>;

// Written by the host-check thread, read by the launcher.
struct HostCheckSlot {
    std::mutex lock;
    std::optional<HostCheckOutcome> outcome;
};

// Body of the launcher's host-check thread: reads the typed address, asks the
// host at its port plus one (3 tries of 0.5 s) and replaces the slot's content.
void run_host_check(std::string_view typed, HostCheckSlot& slot);

} // namespace net::query

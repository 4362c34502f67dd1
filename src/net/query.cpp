/*
 * Answers and asks one small question over UDP: what a host is playing. The host side binds a
 * socket, hands it to a detached thread and answers from a HostInfo behind a lock, which the
 * returned QueryResponder shares. On the client side run_host_check works out the query port, has
 * ask_host send the request and retry, and stores the outcome in a locked slot. Both sides read
 * through parse_query_message, so what one formats the other must be able to parse. The log
 * budgets belong to the responder's thread alone and need no lock.
 */
#include "net/query.hpp"

#include "base/event_log.hpp"
#include "base/net_protocol.hpp"
#include "pkg_assets/text_format.hpp"
#include "pkg_assets/text_read.hpp"

#include <fmt/format.h>

#include "net/sockets.hpp"

#ifndef _WIN32
#include <pthread.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>
#include <thread>

namespace net::query {
namespace {

using Clock = std::chrono::steady_clock;

std::string system_error_text(int code)
{
    return socket_error_text(code);
}

// Closes the socket unless released.
class SocketHandle {
public:
    explicit SocketHandle(SocketFd fd) : fd_(fd) {}
    ~SocketHandle()
    {
        if (fd_ != NO_SOCKET)
            close_socket(fd_);
    }
    // Empties the source, so just one handle closes the descriptor when a socket moves out of
    // bind_udp.
    SocketHandle(SocketHandle&& other) noexcept : fd_(other.release()) {}
    SocketHandle(const SocketHandle&) = delete;
    SocketHandle& operator=(const SocketHandle&) = delete;
    SocketHandle& operator=(SocketHandle&&) = delete;
    SocketFd get() const { return fd_; }
    SocketFd release() { return std::exchange(fd_, NO_SOCKET); }

private:
    SocketFd fd_;
};

struct RawAddress {
    sockaddr_storage storage{};
    socklen_t length = 0;

    const sockaddr* get() const { return reinterpret_cast<const sockaddr*>(&storage); }
    int family() const { return storage.ss_family; }
};

// Fills the family's own struct and copies it over the storage bytes, which avoids writing through
// a pointer of another type. The port goes to network byte order; the address bytes are copied as
// they stand.
RawAddress to_raw(const SocketAddress& address)
{
    RawAddress raw;
    if (const auto* v4 = std::get_if<Ipv4SocketAddress>(&address)) {
        sockaddr_in in{};
        in.sin_family = AF_INET;
        in.sin_port = htons(v4->port);
        std::memcpy(&in.sin_addr, v4->ip.data(), 4);
        std::memcpy(&raw.storage, &in, sizeof in);
        raw.length = sizeof in;
    } else {
        const auto& v6 = std::get<Ipv6SocketAddress>(address);
        sockaddr_in6 in6{};
        in6.sin6_family = AF_INET6;
        in6.sin6_port = htons(v6.port);
        std::memcpy(&in6.sin6_addr, v6.ip.data(), 16);
        std::memcpy(&raw.storage, &in6, sizeof in6);
        raw.length = sizeof in6;
    }
    return raw;
}

// The reverse of to_raw, with the port back in host byte order. A family other than IPv4 or IPv6
// gives nothing, which raw_to_text prints as "unknown" and ask_host treats as a stranger.
std::optional<SocketAddress> from_raw(const sockaddr_storage& storage)
{
    if (storage.ss_family == AF_INET) {
        sockaddr_in in{};
        std::memcpy(&in, &storage, sizeof in);
        Ipv4SocketAddress v4;
        std::memcpy(v4.ip.data(), &in.sin_addr, 4);
        v4.port = ntohs(in.sin_port);
        return v4;
    }
    if (storage.ss_family == AF_INET6) {
        sockaddr_in6 in6{};
        std::memcpy(&in6, &storage, sizeof in6);
        Ipv6SocketAddress v6;
        std::memcpy(v6.ip.data(), &in6.sin6_addr, 16);
        v6.port = ntohs(in6.sin6_port);
        return v6;
    }
    return std::nullopt;
}

std::string raw_to_text(const sockaddr_storage& storage)
{
    const auto address = from_raw(storage);
    return address ? to_text(*address) : std::string("unknown");
}

// Only the family is taken from the argument, because a socket opened for one family cannot send
// to an address of the other.
SocketAddress any_address_like(const SocketAddress& address)
{
    if (std::holds_alternative<Ipv4SocketAddress>(address))
        return Ipv4SocketAddress{};
    return Ipv6SocketAddress{};
}

std::expected<SocketHandle, int> bind_udp(const SocketAddress& address)
{
    if (!start_sockets())
        return std::unexpected(last_socket_error());
    const RawAddress raw = to_raw(address);
    SocketHandle socket(open_udp_socket(raw.family()));
    if (socket.get() == NO_SOCKET)
        return std::unexpected(last_socket_error());
    // The error code is read while the return value is built, before the handle's destructor
    // closes the socket and could change it.
    if (::bind(socket.get(), raw.get(), raw.length) != 0)
        return std::unexpected(last_socket_error());
    return std::expected<SocketHandle, int>(std::move(socket));
}

std::expected<SocketAddress, int> local_address(SocketFd socket)
{
    sockaddr_storage storage{};
    socklen_t length = sizeof storage;
    if (::getsockname(socket, reinterpret_cast<sockaddr*>(&storage), &length) != 0)
        return std::unexpected(last_socket_error());
    const auto address = from_raw(storage);
    if (!address)
        return std::unexpected(EAFNOSUPPORT);
    return *address;
}

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool is_utf8(std::string_view text)
{
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        std::size_t extra = 0;
        std::uint32_t code = 0;
        std::uint32_t least = 0;
        if (lead < 0x80) {
            ++i;
            continue;
        }
        // Each lead form gives the number of bytes to follow, the first bits of the code and the
        // smallest code that needs this length. E2 82 AC starts with 2 and grows to 0x82, then
        // 0x20AC.
        if ((lead & 0xe0) == 0xc0) {
            extra = 1, code = lead & 0x1f, least = 0x80;
        } else if ((lead & 0xf0) == 0xe0) {
            extra = 2, code = lead & 0x0f, least = 0x800;
        } else if ((lead & 0xf8) == 0xf0) {
            extra = 3, code = lead & 0x07, least = 0x10000;
        } else {
            return false;
        }
        if (text.size() - i - 1 < extra)
            return false;
        for (std::size_t k = 1; k <= extra; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xc0) != 0x80)
                return false;
            code = (code << 6) | (next & 0x3f);
        }
        // C0 80 would decode to 0, below the 0x80 that two bytes must reach, so it is refused as
        // overlong.
        if (code < least || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff))
            return false;
        i += extra + 1;
    }
    return true;
}

std::optional<std::uint32_t> read_version(std::string_view rest)
{
    return pkg_assets::text::read_u32(pkg_assets::text::trim(rest));
}

// Cuts the first line off text, which moves on past the newline; a last line without one empties
// text, and that ends the caller's loop. One trailing carriage return is dropped, so "a\r\n" gives
// "a".
std::string_view next_line(std::string_view& text)
{
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    if (!line.empty() && line.back() == '\r')
        line.remove_suffix(1);
    return line;
}

// The value of the last pair with this key.
const std::string* find_value(const QueryMessage& message, std::string_view key)
{
    // Points into message, so it lasts no longer than that object does; null when the key is
    // absent.
    const std::string* found = nullptr;
    for (const auto& [k, v] : message.pairs)
        if (k == key)
            found = &v;
    return found;
}

// Unlike find_value, any pair may match: with ask=other before or after ask=info the test still
// holds.
bool has_pair(const QueryMessage& message, std::string_view key, std::string_view value)
{
    return std::ranges::any_of(message.pairs, [&](const auto& pair) { return pair.first == key && pair.second == value; });
}

// Hexadecimal with an optional "+", after every leading "0x" is removed; 0 when unreadable.
std::uint64_t read_protocol(std::string_view text)
{
    while (text.starts_with("0x"))
        text.remove_prefix(2);
    if (text.starts_with('+'))
        text.remove_prefix(1);
    if (text.empty())
        return 0;
    std::uint64_t value = 0;
    for (const char c : text) {
        std::uint64_t digit = 0;
        if (c >= '0' && c <= '9')
            digit = static_cast<std::uint64_t>(c - '0');
        else if (c >= 'a' && c <= 'f')
            digit = static_cast<std::uint64_t>(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F')
            digit = static_cast<std::uint64_t>(c - 'A' + 10);
        else
            return 0;
        // The next shift would push the top four bits out, so they must be zero. Sixteen digits
        // fit, and leading zeros do not count against them.
        if (value >> 60 != 0)
            return 0; // beyond 64 bits
        value = (value << 4) | digit;
    }
    return value;
}

// Int follows from the reader passed in. A missing key and an unreadable number both become 0, so
// a bad count does not reject the answer.
template <typename Int>
Int number_or_zero(const std::string* text, std::optional<Int> (*read)(std::string_view))
{
    return text ? read(*text).value_or(0) : 0;
}

std::string text_or_empty(const std::string* text)
{
    return text ? *text : std::string{};
}

// Anyone who can reach the query port can send it datagrams, junk or valid
// requests alike: each kind is logged one line per datagram only up to a small
// budget, which refills slowly; the rest are counted and reported in one
// summary line.
struct LineBudget {
    static constexpr double burst = 10.0;
    // Time to earn one token, so an empty budget is full again after 100 seconds.
    static constexpr std::chrono::seconds refill_every{10};

    std::string_view summary_event;
    double tokens = burst;
    Clock::time_point refilled = Clock::now();
    std::uint64_t suppressed = 0;
    Clock::time_point suppressed_since;
    std::string last_from;
    std::size_t last_bytes = 0;
};

// The responder's two budgets: ignored datagrams and answered requests, so a
// flood of one kind never silences the other.
struct ResponderLog {
    LineBudget ignored{"net_query_ignored_summary"};
    LineBudget answered{"net_query_answered_summary"};
};

// Earns tokens for the time since the last refill, then spends one if a whole one is there.
// Fractions are kept: two calls, each 5 seconds after the one before, earn 0.5 each, so calling
// often loses no credit.
bool take_log_token(LineBudget& log, Clock::time_point now)
{
    const double earned = std::chrono::duration<double>(now - log.refilled) /
                          std::chrono::duration<double>(LineBudget::refill_every);
    if (earned > 0.0) {
        log.tokens = std::min(LineBudget::burst, log.tokens + earned);
        log.refilled = now;
    }
    if (log.tokens < 1.0)
        return false;
    log.tokens -= 1.0;
    return true;
}

void flush_summary(LineBudget& log, Clock::time_point now)
{
    if (log.suppressed == 0)
        return;
    havenrun::write_event(log.summary_event,
                          fmt::format("count={} seconds={:.1f} last_from={} last_bytes={}", log.suppressed,
                                      std::chrono::duration<double>(now - log.suppressed_since).count(),
                                      log.last_from, log.last_bytes));
    log.suppressed = 0;
}

void flush_summaries(ResponderLog& log, Clock::time_point now)
{
    flush_summary(log.ignored, now);
    flush_summary(log.answered, now);
}

// Writes the line while the budget lasts, else counts the datagram for the summary.
void log_within_budget(LineBudget& log, std::string_view event, const std::string& sender, std::size_t bytes,
                       std::string_view fields)
{
    const Clock::time_point now = Clock::now();
    if (!take_log_token(log, now)) {
        if (log.suppressed++ == 0)
            log.suppressed_since = now;
        log.last_from = sender;
        log.last_bytes = bytes;
        return;
    }
    // A token is back, so the datagrams skipped before this one are reported first and the log
    // keeps their order.
    flush_summary(log, now);
    havenrun::write_event(event, fields);
}

void log_ignored(LineBudget& log, const std::string& sender, std::size_t bytes, std::string_view extra)
{
    log_within_budget(log, "net_query_ignored", sender, bytes, fmt::format("from={} bytes={}{}", sender, bytes, extra));
}

void answer_one(SocketFd socket, std::string_view datagram, const sockaddr_storage& from, socklen_t from_length,
                SharedHostInfo& shared, ResponderLog& log)
{
    const std::string sender = raw_to_text(from);
    if (!is_info_request(datagram)) {
        log_ignored(log.ignored, sender, datagram.size(), "");
        return;
    }
    std::string answer;
    HostInfo logged;
    {
        // Held just to format and copy, so the send and the log writing below do not keep other
        // users of the info waiting. The copy makes the logged fields match the answer sent.
        const std::lock_guard hold(shared.lock);
        answer = format_info_answer(shared.info);
        logged = shared.info;
    }
    // Keeps a reply from outgrowing its request, so the port never sends more bytes to an address
    // than came in under its name.
    if (answer.size() > datagram.size()) {
        log_ignored(log.ignored, sender, datagram.size(),
                    fmt::format(" reason=answer_bigger_than_request answer_bytes={}", answer.size()));
        return;
    }
    const bool ok = ::sendto(socket, answer.data(), answer.size(), SEND_FLAGS,
                             reinterpret_cast<const sockaddr*>(&from), from_length) >= 0;
    log_within_budget(log.answered, "net_query_answered", sender, answer.size(),
                      fmt::format("from={} bytes={} ok={} map={} mode={} length={} players={} match_started={}",
                                  sender, answer.size(), ok, logged.map, logged.mode, logged.length, logged.players,
                                  logged.match_started));
}

} // namespace

std::string to_text(const SocketAddress& address)
{
    if (const auto* v4 = std::get_if<Ipv4SocketAddress>(&address))
        return net::to_text(*v4);
    const auto& v6 = std::get<Ipv6SocketAddress>(address);
    std::array<char, INET6_ADDRSTRLEN> text{};
    ::inet_ntop(AF_INET6, v6.ip.data(), text.data(), text.size());
    // The brackets keep the port's colon apart from those of the address, as in [::1]:7778.
    return fmt::format("[{}]:{}", text.data(), v6.port);
}

std::expected<QueryMessage, std::string> parse_query_message(std::string_view datagram)
{
    // Padding starts at the first zero byte, so it is cut off before the text check and the lines.
    std::string_view text = datagram.substr(0, datagram.find('\0'));
    if (!is_utf8(text))
        return std::unexpected("not text");
    const std::string_view first = next_line(text);
    if (!first.starts_with(MAGIC))
        return std::unexpected("not an Havenrun query message");
    const auto version = read_version(first.substr(MAGIC.size()));
    if (!version)
        return std::unexpected("not an Havenrun query message");

    QueryMessage message{*version, {}};
    while (!text.empty()) {
        const std::string_view line = next_line(text);
        // Split at the first equals sign, so a=b=c gives the key a and the value b=c; a line
        // without one is passed over and does not spoil the message.
        const std::size_t equals = line.find('=');
        if (equals == std::string_view::npos)
            continue;
        message.pairs.emplace_back(pkg_assets::text::trim(line.substr(0, equals)),
                                   pkg_assets::text::trim(line.substr(equals + 1)));
    }
    return message;
}

bool is_info_request(std::string_view datagram)
{
    // Measures the whole datagram, padding included, so an accepted request leaves room for an
    // answer of at least REQUEST_SIZE bytes.
    if (datagram.size() < REQUEST_SIZE)
        return false;
    const auto message = parse_query_message(datagram);
    return message && message->version == FORMAT_VERSION && has_pair(*message, "ask", "info");
}

std::string make_info_request()
{
    std::string request = fmt::format("{} {}\nask=info\n", MAGIC, FORMAT_VERSION);
    // Zero bytes fill the request up to the size is_info_request demands. The call would cut a
    // longer text, so the lines above must fit.
    request.resize(REQUEST_SIZE, '\0');
    return request;
}

// Swaps line breaks and zero bytes for blanks, since a newline or zero byte would end the value
// early on the reading side: a map called "a\nplayers=9" would otherwise add a pair of its own.
std::string clean_value(std::string_view text)
{
    std::string cleaned(text);
    std::ranges::replace_if(cleaned, [](char c) { return c == '\0' || c == '\n' || c == '\r'; }, ' ');
    return cleaned;
}

std::string format_info_answer(const HostInfo& info)
{
    return fmt::format("{} {}\nanswer=info\nprotocol={:#x}\ngame_port={}\nmap={}\nmode={}\nlength={}\n"
                       "difficulty={}\nplayers={}\nmax_players={}\nmatch_started={}\n",
                       MAGIC, FORMAT_VERSION, info.protocol, info.game_port, clean_value(info.map),
                       clean_value(info.mode), clean_value(info.length), clean_value(info.difficulty), info.players,
                       info.max_players, info.match_started);
}

std::expected<HostInfo, std::string> read_info_answer(std::string_view datagram)
{
    const auto message = parse_query_message(datagram);
    if (!message)
        return std::unexpected(message.error());
    // Comes before the pair tests, so a host of another version is reported as such and not as a
    // bad answer.
    if (message->version != FORMAT_VERSION)
        return std::unexpected(
            fmt::format("query format version {}, this game reads {}", message->version, FORMAT_VERSION));
    if (!has_pair(*message, "answer", "info"))
        return std::unexpected("not a host-info answer");
    const std::string* map = find_value(*message, "map");
    if (!map || map->empty())
        return std::unexpected("the answer has no map");
    // The map name becomes part of a file path on this machine.
    if (!is_plain_map_name(*map))
        return std::unexpected(
            fmt::format("the answer's map {} {}", pkg_assets::text::quoted(*map), NOT_A_PLAIN_MAP));

    HostInfo info;
    info.map = *map;
    info.mode = text_or_empty(find_value(*message, "mode"));
    info.length = text_or_empty(find_value(*message, "length"));
    info.difficulty = text_or_empty(find_value(*message, "difficulty"));
    const std::string* protocol = find_value(*message, "protocol");
    info.protocol = protocol ? read_protocol(*protocol) : 0;
    info.game_port = number_or_zero(find_value(*message, "game_port"), &pkg_assets::text::read_u16);
    info.players = number_or_zero(find_value(*message, "players"), &pkg_assets::text::read_u32);
    info.max_players = number_or_zero(find_value(*message, "max_players"), &pkg_assets::text::read_u32);
    const std::string* started = find_value(*message, "match_started");
    info.match_started = started && *started == "true";
    return info;
}

// Body of the responder thread. It never returns, so the log and buffer live on its stack and the
// socket stays open with it.
void answer_server_query(SocketFd socket, std::shared_ptr<SharedHostInfo> shared)
{
    std::array<char, RECEIVE_BUFFER_SIZE> buffer{};
    ResponderLog log;
    // Wakes up now and then while quiet, so counted datagrams get their summary.
    set_receive_timeout(socket, std::chrono::seconds(1));
    for (;;) {
        sockaddr_storage from{};
        // Set again each time round, because recvfrom replaces it with the size of the sender's
        // address.
        socklen_t from_length = sizeof from;
        const ssize_t received =
            ::recvfrom(socket, buffer.data(), buffer.size(), 0, reinterpret_cast<sockaddr*>(&from), &from_length);
        if (received < 0) {
            if (is_timeout(last_socket_error())) {
                flush_summaries(log, Clock::now());
                continue;
            }
            // A lasting error would otherwise make this loop spin; the pause limits it to about
            // 100 rounds a second.
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            continue;
        }
        answer_one(socket, std::string_view(buffer.data(), static_cast<std::size_t>(received)), from, from_length,
                   *shared, log);
    }
}

std::expected<QueryResponder, std::string> start_query_responder(const SocketAddress& bind_address, HostInfo initial)
{
    auto socket = bind_udp(bind_address);
    if (!socket)
        return std::unexpected(system_error_text(socket.error()));
    const auto local = local_address(socket->get());
    if (!local)
        return std::unexpected(system_error_text(local.error()));

    // Owned by the thread and the returned QueryResponder together, so the thread's info stays
    // valid even if the caller lets go of the responder.
    auto shared = std::make_shared<SharedHostInfo>();
    shared->info = std::move(initial);
    try {
        // Takes the bare descriptor while socket still owns it: if the thread cannot start, the
        // handle closes it on the way out.
        std::thread responder([fd = socket->get(), shared] {
#ifndef _WIN32
            ::pthread_setname_np(::pthread_self(), "net-query");
#endif
            answer_server_query(fd, shared);
        });
        responder.detach();
    } catch (const std::system_error& error) {
        return std::unexpected(system_error_text(error.code().value()));
    }
    socket->release(); // the thread owns it now, for the life of the process
    return QueryResponder{*local, std::move(shared)};
}

std::expected<HostAnswer, std::string> ask_host(const SocketAddress& host, std::uint32_t tries,
                                                std::chrono::nanoseconds per_try, bool (*stopped)())
{
    // A null stopped means the asking cannot be called off. It is asked before each try and when a
    // receive is interrupted, so otherwise a stop waits for the current try to end.
    const auto stop_asked = [stopped] { return stopped != nullptr && stopped(); };
    auto socket = bind_udp(any_address_like(host));
    if (!socket)
        return std::unexpected("cannot open a UDP socket: " + system_error_text(socket.error()));

    const Clock::time_point start = Clock::now();
    const std::string request = make_info_request();
    const RawAddress target = to_raw(host);
    const std::string target_text = to_text(host);
    std::string last_error = "no answer";
    std::array<char, RECEIVE_BUFFER_SIZE> buffer{};

    // A count of 0 still asks once.
    for (std::uint32_t attempt = 1; attempt <= std::max<std::uint32_t>(tries, 1); ++attempt) {
        if (stop_asked())
            return std::unexpected(std::string(ASKING_STOPPED));
        const Clock::time_point try_start = Clock::now();
        // One socket serves all tries, so a late reply to an earlier request is still accepted.
        // After a failed send the wait goes on as usual, which keeps the tries apart.
        if (::sendto(socket->get(), request.data(), request.size(), SEND_FLAGS, target.get(), target.length) >= 0)
            havenrun::write_event("net_query_sent",
                                  fmt::format("to={} attempt={} bytes={}", target_text, attempt, request.size()));
        else
            last_error = "cannot send: " + system_error_text(last_socket_error());

        for (;;) {
            const auto left = per_try - (Clock::now() - try_start);
            if (left <= std::chrono::nanoseconds::zero())
                break;
            // The wait shrinks with each datagram: if a stranger's arrives after 200 of 500
            // milliseconds, the next receive gets the remaining 300, so strays cannot stretch a
            // try.
            set_receive_timeout(socket->get(), left);
            sockaddr_storage from{};
            socklen_t from_length = sizeof from;
            const ssize_t received = ::recvfrom(socket->get(), buffer.data(), buffer.size(), 0,
                                                reinterpret_cast<sockaddr*>(&from), &from_length);
            if (received < 0) {
                const int code = last_socket_error();
                if (is_timeout(code))
                    break;
                if (is_interrupted(code) && stop_asked())
                    return std::unexpected(std::string(ASKING_STOPPED));
                if (is_interrupted(code))
                    continue;
                last_error = system_error_text(code);
                // Sits out the rest of the try, so an error that returns at once does not use up
                // all tries in a moment; a time already past does not sleep.
                std::this_thread::sleep_for(per_try - (Clock::now() - try_start));
                break;
            }
            const std::string_view datagram(buffer.data(), static_cast<std::size_t>(received));
            const auto sender = from_raw(from);
            // Anyone can send to our port: only the host we asked may answer.
            if (!sender || *sender != host) {
                havenrun::write_event("net_query_ignored", fmt::format("from={} bytes={} reason=not_the_host_asked",
                                                                       raw_to_text(from), datagram.size()));
                continue;
            }
            auto info = read_info_answer(datagram);
            if (!info) {
                last_error = fmt::format("{}{}: {}", UNREADABLE_ANSWER, to_text(*sender), info.error());
                // read_info_answer puts this text at the end of its message, and the match depends
                // on that. Such a map name ends the asking at once, while other unreadable answers
                // leave the try running.
                if (info.error().ends_with(NOT_A_PLAIN_MAP))
                    return std::unexpected(last_error);
                continue;
            }
            // Time counts from before the first try, so an answer 30 milliseconds into a second
            // try of 500 each gives about 530.
            return HostAnswer{*sender, std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start),
                              std::move(*info)};
        }
    }
    return std::unexpected(last_error);
}

void run_host_check(std::string_view typed, HostCheckSlot& slot)
{
    // The lambda gives the early returns one way out, so slot.lock is taken only to store the
    // outcome and not during the asking, which can last about 1.5 seconds.
    HostCheckOutcome outcome = [&]() -> HostCheckOutcome {
        const auto address = parse_join_address(typed);
        if (!address)
            return std::unexpected(address.error());
        // The query port is the game port plus one, 7777 giving 7778; 65535 would wrap round to 0
        // in 16 bits.
        if (address->port == 65535)
            return std::unexpected("the port has no query port after it");
        const auto query_port = static_cast<std::uint16_t>(address->port + 1);
        auto answer = ask_host(Ipv4SocketAddress{address->ip, query_port}, 3, std::chrono::milliseconds(500));
        if (!answer)
            return std::unexpected(answer.error());
        return HostCheckAnswer{std::move(*answer), query_port};
    }();
    const std::lock_guard hold(slot.lock);
    slot.outcome = std::move(outcome);
}

} // namespace net::query

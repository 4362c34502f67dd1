#pragma once
// The host's log lines about its peers' messages, under one budget per peer.
//
// Every host-side line caused by what a client sent (its requests, hits,
// heals, votes, pickups, doors, pawn updates, other-map drops) goes through
// here, so no client can flood the log:
//   if (server::take_peer_line(lines, peer, "net_heal_routed"))
//       havenrun::write_event("net_heal_routed", ...);
// and every refused request through `refuse`, which counts it by reason and
// writes at most one line a second per peer and kind:
//   server::refuse(lines, peer, "net_zed_hit_refused", "range", "zed=3 ...");
// Texts a client chose enter such lines through havenrun::peer_field_value.
// `flush_peer_lines` (registered by the server's build) keeps the clock and
// reports, once a second, what the budgets left unlogged.
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <string>
#include <string_view>
#include <utility>

namespace net::server {

// How many log lines each link's messages may cause: a flood of requests
// writes a few lines and then one count a second of what went unlogged.
inline constexpr std::uint32_t PEER_LINES_PER_SECOND = 20;

struct PeerLineBudget {
    double window_start = 0.0; // real seconds
    std::uint32_t spent = 0;
    std::uint64_t unlogged = 0;
};

// The refusals of one kind from one peer: all of them by reason, and those
// since the last line that were not written.
struct RefusalTally {
    double last_line = -std::numeric_limits<double>::infinity(); // real seconds
    std::map<std::string, std::uint64_t, std::less<>> total;
    std::map<std::string, std::uint64_t, std::less<>> unlogged;
};

struct PeerLines {
    std::map<std::uint64_t, PeerLineBudget> peers; // by peer id
    std::map<std::pair<std::uint64_t, std::string>, RefusalTally> refusals; // by peer id and event
    double now = 0.0; // the real clock's seconds, as flush_peer_lines last saw it
};

// Whether a line about the peer's messages may be written at `now`; a new
// second first reports what the last one left unlogged
// ("net_peer_lines_unlogged peer=P lines=N").
bool take_peer_line(PeerLines& lines, std::uint64_t peer, double now);
// The same at the clock flush_peer_lines last saw.
inline bool take_peer_line(PeerLines& lines, std::uint64_t peer)
{
    return take_peer_line(lines, peer, lines.now);
}

// Counts one refused message of the peer. The event (a name ending in
// "_refused") is written as "peer=P reason=R FIELDS" when none was written
// for this peer and event in the last second and the peer's budget allows;
// otherwise the refusal is only counted, and the next flush after the second
// reports the counts ("net_refusals_unlogged peer=P what=EVENT count=N
// reasons=[R:n, ...]"). Refused messages are never applied: the caller drops it.
void refuse(PeerLines& lines, std::uint64_t peer, std::string_view event, std::string_view reason,
            std::string_view fields);

// How many of the peer's messages were refused for the event and reason.
std::uint64_t refused_count(const PeerLines& lines, std::uint64_t peer, std::string_view event,
                            std::string_view reason);

// Sets the clock and writes the counts of the budgets and tallies whose
// second is over.
void flush_peer_lines(PeerLines& lines, double now);

// Forgets a peer that has left.
void forget_peer(PeerLines& lines, std::uint64_t peer);

} // namespace net::server

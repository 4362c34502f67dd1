// The per-peer budget of log lines and the tallies of refused messages.
#include "net/server/peer_log.hpp"

#include "base/event_log.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <numeric>
#include <vector>

namespace net::server {
namespace {

constexpr double SECOND = 1.0;

void report_unlogged(std::uint64_t peer, PeerLineBudget& budget)
{
    if (budget.unlogged > 0)
        havenrun::write_event("net_peer_lines_unlogged", fmt::format("peer={} lines={}", peer, budget.unlogged));
    budget.unlogged = 0;
}

// Writes the tallied refusals as one line, such as count=5 reasons=[a:3,b:2], and clears them so
// none is reported twice.
void report_refusals(std::uint64_t peer, std::string_view event, RefusalTally& tally)
{
    if (tally.unlogged.empty())
        return;
    std::uint64_t count = 0;
    std::vector<std::string> reasons;
    for (const auto& [reason, n] : tally.unlogged) {
        count += n;
        reasons.push_back(fmt::format("{}:{}", reason, n));
    }
    havenrun::write_event("net_refusals_unlogged", fmt::format("peer={} what={} count={} reasons=[{}]", peer, event,
                                                               count, fmt::join(reasons, ",")));
    tally.unlogged.clear();
}

} // namespace

// Gives each peer a fixed window of one second that opens with the first request for a line after
// the last window ended. A peer not seen before gets its budget here.
bool take_peer_line(PeerLines& lines, std::uint64_t peer, double now)
{
    PeerLineBudget& budget = lines.peers[peer];
    if (!(now < budget.window_start + SECOND)) {
        // Must come before the reset, which would lose the count of unlogged lines.
        report_unlogged(peer, budget);
        budget = PeerLineBudget{.window_start = now};
    }
    if (budget.spent < PEER_LINES_PER_SECOND) {
        ++budget.spent;
        return true;
    }
    ++budget.unlogged;
    return false;
}

void refuse(PeerLines& lines, std::uint64_t peer, std::string_view event, std::string_view reason,
            std::string_view fields)
{
    // The total counts each refusal, logged or not, and refused_count reads it; the unlogged tally
    // holds those still waiting for a report.
    RefusalTally& tally = lines.refusals[{peer, std::string(event)}];
    auto total = tally.total.find(reason);
    if (total == tally.total.end())
        total = tally.total.emplace(std::string(reason), 0).first;
    ++total->second;
    const bool second_over = !(lines.now < tally.last_line + SECOND);
    // The budget is asked after the tally's own second is over, so a burst of one kind of refusal
    // doesn't eat up the peer's other lines.
    if (second_over && take_peer_line(lines, peer)) {
        // Earlier refusals are reported ahead of the present one, which gets its own line and
        // stays out of the tally.
        report_refusals(peer, event, tally);
        tally.last_line = lines.now;
        havenrun::write_event(event, fmt::format("peer={} reason={}{}{}", peer, reason, fields.empty() ? "" : " ",
                                                 fields));
        return;
    }
    auto unlogged = tally.unlogged.find(reason);
    if (unlogged == tally.unlogged.end())
        unlogged = tally.unlogged.emplace(std::string(reason), 0).first;
    ++unlogged->second;
}

std::uint64_t refused_count(const PeerLines& lines, std::uint64_t peer, std::string_view event,
                            std::string_view reason)
{
    const auto found = lines.refusals.find({peer, std::string(event)});
    if (found == lines.refusals.end())
        return 0;
    const auto count = found->second.total.find(reason);
    return count == found->second.total.end() ? 0 : count->second;
}

// Reports what is left over from peers that have gone quiet; otherwise their counts would wait for
// a next line. It also sets the clock that refuse measures by.
void flush_peer_lines(PeerLines& lines, double now)
{
    lines.now = now;
    for (auto& [peer, budget] : lines.peers)
        if (!(now < budget.window_start + SECOND) && budget.unlogged > 0) {
            report_unlogged(peer, budget);
            budget = PeerLineBudget{.window_start = now};
        }
    for (auto& [key, tally] : lines.refusals)
        if (!(now < tally.last_line + SECOND) && !tally.unlogged.empty()) {
            report_refusals(key.first, key.second, tally);
            tally.last_line = now;
        }
}

// Drops the totals too, so refused_count gives 0 afterwards, and counts not yet reported go
// without a line.
void forget_peer(PeerLines& lines, std::uint64_t peer)
{
    lines.peers.erase(peer);
    std::erase_if(lines.refusals, [peer](const auto& entry) { return entry.first.first == peer; });
}

} // namespace net::server

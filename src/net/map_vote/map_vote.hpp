#pragma once
// The map vote across the network. Only the host runs the vote: a client's
// votes travel to it as requests, which it counts as that player's votes, and
// it sends its published vote to every connected client, which shows the
// host's vote in place of one of its own.
#include "core/app.hpp"
#include "game/map_vote.hpp"
#include "base/net_session.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace net::map_vote {

using game::map_vote::MapVoteView;

inline constexpr float REPEAT_PERIOD = 2.0f; // real seconds between repeats of an unchanged vote

// What the host's sender sent last.
struct LastSentVote {
    std::optional<MapVoteView> vote;
    float sent_at = 0.0f; // real seconds
    std::uint64_t clients = 0;
};

// The host's receivers before the vote's systems and its sender after them;
// a client's the other way round. Nothing when networking is off.
void build(core::App& app, const NetMode& mode);

// Whether the host sends this frame, and whether the vote changed.
enum class Send : std::uint8_t { Skip, Unchanged, Changed };
Send send_decision(const std::optional<MapVoteView>& published, const LastSentVote& last, std::uint64_t clients,
                   float now);

// Two votes as the log tells them apart: present, open, the voters, the
// winner (map, tie, reason) and the number of candidates.
bool same_summary(const std::optional<MapVoteView>& a, const std::optional<MapVoteView>& b);

// Whether two votes are equal in every field (both absent counts).
bool same_vote(const std::optional<MapVoteView>& a, const std::optional<MapVoteView>& b);

// The fields of "net_map_vote_sent" and "net_map_vote_received".
std::string sent_fields(std::uint64_t clients, const std::optional<MapVoteView>& vote);
std::string received_fields(const std::optional<MapVoteView>& vote);

// Whether the host's vote begins a new vote here: none was shown, or the one
// shown has a winner and the host's has none.
bool new_vote_begins(const std::optional<MapVoteView>& local, const std::optional<MapVoteView>& incoming);

} // namespace net::map_vote

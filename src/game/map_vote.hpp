#pragma once
// The map vote as the running program holds it: the MapVote resource, the
// messages that ask for a vote, carry a choice and report the winner, and the
// systems that run the rules once a frame.
#include "core/app.hpp"
#include "game/map_vote/rules.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace game::map_vote {

struct MapVoteEntry {
    std::string name;
    std::uint32_t plays = 0;
    std::uint32_t maps_ago = 0;
    std::uint32_t votes = 0;
    bool eligible = true;
    bool operator==(const MapVoteEntry&) const = default;
};

struct PlayerVote {
    std::uint64_t peer = 0;
    std::string map;
    bool operator==(const PlayerVote&) const = default;
};

// The published state that clients and the vote page read.
struct MapVoteView {
    std::vector<MapVoteEntry> maps;
    std::string current;
    std::vector<PlayerVote> votes;
    std::optional<std::string> winner;
    bool tie = false;
    VoteEndReason reason = VoteEndReason::all_voted;
    std::uint64_t players = 0;
    std::int32_t seconds_left = -1; // -1 unless the vote runs or has a winner; else never below 0
    std::uint32_t delay_left = 0;   // seconds until it opens, plus one, while it waits to open
    bool shown = false;             // open for votes
};
bool same_view(const MapVoteView& a, const MapVoteView& b);

struct MapVote {
    VoteRandom rng;
    std::vector<PlayedMap> history;
    std::vector<std::pair<std::uint64_t, std::string>> pending_votes; // from the network
    std::vector<std::string> vote_requests;                            // a client's choices to send
    std::optional<Ballot> ballot;
    std::optional<MapVoteView> view;
    std::optional<float> announced_at;
    float tick_carry = 0.0f;
    bool dirty = false;
    bool page_closed = false;
    bool announced = false;
    VoteRole role = VoteRole::Local;
};

// Drops the ballot and its view for the next map; history, generator and queues stay.
void reset_vote(MapVote& vote);

struct StartMapVote {
    std::vector<std::string> maps;
    std::string current;
};
struct CastMapVote {
    std::string map;
};
struct MapVoteFinished {
    std::string map;
    VoteEndReason reason = VoteEndReason::all_voted;
};

// The frame of --vote-test.
struct MapVoteTest {
    std::optional<std::uint32_t> test_frame;
};

// The vote's per-frame systems run in this set; travel runs after it.
struct MapVoteSystems {};

MapVoteView build_view(const Ballot& ballot);

struct MapVotePlugin {
    void build(core::App& app) const;
};

} // namespace game::map_vote

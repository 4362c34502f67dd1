#pragma once
// The map vote's rules over one ballot: who may vote, how votes count, when the
// vote ends and who wins. Plain functions that return what happened as outcomes;
// the vote's systems apply them.
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace game::map_vote {

struct VoteConfig {
    std::uint32_t time_limit = 30;      // seconds of countdown once the page is open
    std::uint32_t scoreboard_delay = 5; // seconds before the page opens
    std::uint32_t repeat_limit = 1;     // most recently played maps that may not win
    std::uint32_t mid_game_percent = 50;
    bool enabled = false;
    bool single_player = false;
    bool auto_open = true;
};

enum class VoteRole : std::uint8_t { Local = 0, Host = 1, Client = 2 };
std::string_view role_name(VoteRole role);

struct PlayedMap {
    std::string name;
    std::uint32_t plays = 0;
    std::uint32_t maps_ago = 0; // 1 for the last one recorded; 0 not counted
};

struct VoteCandidate {
    std::string name;
    std::uint32_t plays = 0;
    std::uint32_t maps_ago = 0;
    bool eligible = true;
};

enum class VoteEndReason : std::uint8_t { all_voted = 0, majority = 1, time_up = 2, no_votes_random = 3 };
enum class VoteRefusal : std::uint8_t { finished, not_a_player, unknown_map, wrong_prefix, disabled, same_vote };
std::string_view reason_name(VoteEndReason reason);
std::string_view refusal_name(VoteRefusal refusal);

struct Ballot {
    std::vector<VoteCandidate> candidates;
    std::string current;
    std::optional<std::string> winner;
    bool tie = false;
    VoteEndReason reason = VoteEndReason::all_voted;
    VoteConfig config;
    std::map<std::uint64_t, std::size_t> votes; // peer -> candidate index
    std::set<std::uint64_t> players;
    std::int32_t delay = -1;
    std::int32_t seconds_left = 0;
    bool running = false;
    bool shown = false;
};

namespace outcome {
struct Opened {};
struct Countdown {
    std::uint32_t seconds_left = 0;
};
struct Ended {
    std::string winner;
    bool tie = false;
    VoteEndReason reason = VoteEndReason::all_voted;
};
struct NoMapCanWin {};
} // namespace outcome
using VoteOutcome = std::variant<outcome::Opened, outcome::Countdown, outcome::Ended, outcome::NoMapCanWin>;
using Outcomes = std::vector<VoteOutcome>;

// The vote's random generator: xorshift64, seeded once from the wall clock.
using VoteRandom = std::optional<std::uint64_t>;
std::uint64_t seed_from_clock();
// A value below n (0 when n is 0); seeds an empty state from the clock first.
std::uint64_t next_random(VoteRandom& state, std::uint64_t n);

bool same_name(std::string_view a, std::string_view b);
bool has_map_prefix(std::string_view name);

Ballot new_ballot(const VoteConfig& config, const std::vector<std::string>& offered,
                  const std::vector<PlayedMap>& history, std::string_view current);
// Sets the timers when the ballot's copied config lets it start.
bool start_ballot(Ballot& ballot);
struct CastResult {
    std::optional<VoteRefusal> refusal;
    Outcomes outcomes;
};
CastResult cast_vote(Ballot& ballot, std::uint64_t peer, std::string_view map, VoteRandom& random);
Outcomes set_players(Ballot& ballot, const std::vector<std::uint64_t>& present, VoteRandom& random);
std::vector<std::uint32_t> count_votes(const Ballot& ballot);
Outcomes evaluate(Ballot& ballot, bool time_up, VoteRandom& random);
Outcomes tick_second(Ballot& ballot, VoteRandom& random);
void record_played(std::vector<PlayedMap>& history, std::string_view map);

} // namespace game::map_vote

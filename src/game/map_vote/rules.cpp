/*
 * Runs one map vote from the list of offered maps to a winner, without touching anything outside
 * its arguments. A ballot is built by new_ballot and armed by start_ballot; after that tick_second
 * moves its timers, while cast_vote and set_players change who has voted for what. All three hand
 * the decision to evaluate, the one place that sets a winner. Once a winner is set, votes are
 * refused and further ticks or evaluations return nothing. Votes hold indices into the candidate
 * list, so that list must not be reordered or shortened after voting starts.
 */
#include "game/map_vote/rules.hpp"

#include <algorithm>
#include <chrono>

#include "base/random.hpp"
#include "pkg_assets/text_read.hpp"

namespace game::map_vote {

// The default branch serves Local and any value outside the enum, so a new role prints as "Local"
// until it gets a case of its own.
std::string_view role_name(VoteRole role)
{
    switch (role) {
    case VoteRole::Host: return "Host";
    case VoteRole::Client: return "Client";
    default: return "Local";
    }
}

std::string_view reason_name(VoteEndReason reason)
{
    switch (reason) {
    case VoteEndReason::majority: return "majority";
    case VoteEndReason::time_up: return "time_up";
    case VoteEndReason::no_votes_random: return "no_votes_random";
    // Also the answer for a value outside the enum, as same_vote is in refusal_name.
    default: return "all_voted";
    }
}

std::string_view refusal_name(VoteRefusal refusal)
{
    switch (refusal) {
    case VoteRefusal::finished: return "finished";
    case VoteRefusal::not_a_player: return "not_a_player";
    case VoteRefusal::unknown_map: return "unknown_map";
    case VoteRefusal::wrong_prefix: return "wrong_prefix";
    case VoteRefusal::disabled: return "disabled";
    default: return "same_vote";
    }
}

std::uint64_t seed_from_clock()
{
    const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
    // A clock set before the epoch gives a negative count, so a fixed nonzero seed stands in.
    if (since_epoch.count() < 0)
        return 0x2545F4914F6CDD1Dull;
    // The low bit is forced on because xorshift64 started from zero yields zero forever.
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch).count()) | 1u;
}

std::uint64_t next_random(VoteRandom& state, std::uint64_t n)
{
    if (!state)
        state = seed_from_clock();
    // The state advances even when n is 0, so such a call still shifts every later draw.
    const std::uint64_t x = base::random::xorshift64(*state);
    state = x;
    return n == 0 ? 0 : x % n;
}

namespace {

// A map never counted (0) may always win; otherwise repeat_limit maps must have been recorded
// ahead of it. With a limit of 1, maps_ago 1 gives 0 >= 1 and is barred, while maps_ago 2 gives 1
// >= 1 and is allowed. A limit of 0 bars nothing.
bool eligible_after(std::uint32_t maps_ago, std::uint32_t repeat_limit)
{
    return maps_ago == 0 || maps_ago - 1u >= repeat_limit;
}

std::optional<std::size_t> candidate_named(const Ballot& ballot, std::string_view map)
{
    for (std::size_t i = 0; i < ballot.candidates.size(); ++i)
        if (same_name(ballot.candidates[i].name, map))
            return i;
    return std::nullopt;
}

bool can_win_draw(const VoteCandidate& candidate)
{
    return candidate.eligible && has_map_prefix(candidate.name);
}

// The winner when nobody's vote counts: random draws, then list order.
std::optional<std::size_t> draw_without_votes(const Ballot& ballot, VoteRandom& random)
{
    // Must not be zero: next_random would return 0 and index an empty list. Evaluate returns early
    // for a ballot without candidates.
    const std::size_t count = ballot.candidates.size();
    // The draws are capped so that a list with few or no maps able to win cannot loop forever.
    for (int draw = 0; draw < 102; ++draw) {
        const auto i = static_cast<std::size_t>(next_random(random, count));
        if (can_win_draw(ballot.candidates[i]))
            return i;
    }
    const auto prefixed = std::ranges::find_if(ballot.candidates, can_win_draw);
    if (prefixed != ballot.candidates.end())
        return static_cast<std::size_t>(prefixed - ballot.candidates.begin());
    // Last resort: the prefix is given up, but a map barred by the repeat limit still cannot win.
    const auto eligible = std::ranges::find_if(ballot.candidates, &VoteCandidate::eligible);
    if (eligible != ballot.candidates.end())
        return static_cast<std::size_t>(eligible - ballot.candidates.begin());
    return std::nullopt;
}

// Candidates with votes, highest count first, by the vote's own exchange sort.
std::vector<std::size_t> sorted_by_votes(const std::vector<std::uint32_t>& counts)
{
    std::vector<std::size_t> voted;
    for (std::size_t i = 0; i < counts.size(); ++i)
        if (counts[i] > 0)
            voted.push_back(i);
    // Not stable: counts {1, 1, 2} come out as indices 2, 1, 0, with the two equal ones reversed.
    // A tie draw indexes into this order, so another sort could turn the same random number into
    // another winner.
    for (std::size_t p = 0; p + 1 < voted.size(); ++p)
        for (std::size_t q = p + 1; q < voted.size(); ++q)
            if (counts[voted[p]] < counts[voted[q]])
                std::swap(voted[p], voted[q]);
    return voted;
}

struct Win {
    std::size_t index;
    bool tie;
};

// Expects at least one entry in voted, sorted by falling count, so that maps tied for the lead sit
// at the front.
Win pick_among_voted(const Ballot& ballot, const std::vector<std::size_t>& voted,
                     const std::vector<std::uint32_t>& counts, VoteRandom& random)
{
    if (voted.size() == 1 || counts[voted[0]] != counts[voted[1]])
        return {voted[0], false};
    // Counts the leaders besides the first. Counts 3, 3, 1 give equal = 1, and the draw picks
    // among the first two entries.
    std::size_t equal = 0;
    for (std::size_t k = 1; k < voted.size() && counts[voted[k]] == counts[voted[0]]; ++k)
        ++equal;
    auto draw = [&] { return voted[static_cast<std::size_t>(next_random(random, equal + 1))]; };
    std::size_t pick = draw();
    // A tie leans away from the map just played by drawing again, but only 102 times, so the
    // current map can still win when every draw lands on it.
    for (int again = 1; again <= 102 && same_name(ballot.candidates[pick].name, ballot.current); ++again)
        pick = draw();
    return {pick, true};
}

} // namespace

bool same_name(std::string_view a, std::string_view b)
{
    return pkg_assets::text::equals_ignoring_ascii_case(a, b);
}

bool has_map_prefix(std::string_view name)
{
    // A name shorter than two characters is compared whole and so fails, without substr throwing.
    return pkg_assets::text::equals_ignoring_ascii_case(name.substr(0, 2), "bh");
}

Ballot new_ballot(const VoteConfig& config, const std::vector<std::string>& offered,
                  const std::vector<PlayedMap>& history, std::string_view current)
{
    Ballot ballot;
    ballot.config = config;
    ballot.current = std::string(current);
    for (const std::string& name : offered) {
        // Duplicates are found without regard to case, and the first spelling offered is the one
        // kept and later announced.
        if (name.empty() || candidate_named(ballot, name))
            continue;
        VoteCandidate candidate{name};
        const auto played = std::ranges::find_if(history, [&](const PlayedMap& p) { return same_name(p.name, name); });
        if (played != history.end()) {
            candidate.plays = played->plays;
            candidate.maps_ago = played->maps_ago;
        }
        // Fixed here for the life of the ballot; later changes to the history do not reach it.
        candidate.eligible = eligible_after(candidate.maps_ago, config.repeat_limit);
        ballot.candidates.push_back(std::move(candidate));
    }
    return ballot;
}

bool start_ballot(Ballot& ballot)
{
    if (!ballot.config.enabled || !ballot.config.auto_open)
        return false;
    ballot.running = true;
    // Capped before the cast, since a larger value would turn negative, and a negative delay means
    // the page has already opened.
    ballot.delay = static_cast<std::int32_t>(std::min<std::uint32_t>(ballot.config.scoreboard_delay, INT32_MAX));
    ballot.seconds_left = static_cast<std::int32_t>(std::min<std::uint32_t>(ballot.config.time_limit, INT32_MAX));
    return true;
}

// Checks run in a fixed order and the first that fails names the refusal. An accepted vote is
// evaluated at once, so the returned outcomes may already hold the end of the vote.
CastResult cast_vote(Ballot& ballot, std::uint64_t peer, std::string_view map, VoteRandom& random)
{
    if (ballot.winner)
        return {VoteRefusal::finished, {}};
    const std::optional<std::size_t> index = candidate_named(ballot, map);
    if (!index)
        return {VoteRefusal::unknown_map, {}};
    const VoteCandidate& candidate = ballot.candidates[*index];
    if (!has_map_prefix(candidate.name))
        return {VoteRefusal::wrong_prefix, {}};
    if (!ballot.players.contains(peer))
        return {VoteRefusal::not_a_player, {}};
    if (const auto earlier = ballot.votes.find(peer); earlier != ballot.votes.end() && earlier->second == *index)
        return {VoteRefusal::same_vote, {}};
    if (!candidate.eligible)
        return {VoteRefusal::disabled, {}};
    // One entry per peer: a changed mind replaces the earlier choice instead of adding to it.
    ballot.votes[peer] = *index;
    return {std::nullopt, evaluate(ballot, false, random)};
}

// A departure can end the vote: with three players and two votes cast, the third leaving makes two
// of two. A join alone triggers no evaluation.
Outcomes set_players(Ballot& ballot, const std::vector<std::uint64_t>& present, VoteRandom& random)
{
    const std::set<std::uint64_t> now(present.begin(), present.end());
    if (now == ballot.players)
        return {};
    bool someone_left = false;
    for (const std::uint64_t peer : ballot.players) {
        if (!now.contains(peer)) {
            someone_left = true;
            ballot.votes.erase(peer);
        }
    }
    // Must come before evaluate, which measures the votes against this set.
    ballot.players = now;
    return someone_left ? evaluate(ballot, false, random) : Outcomes{};
}

std::vector<std::uint32_t> count_votes(const Ballot& ballot)
{
    std::vector<std::uint32_t> counts(ballot.candidates.size(), 0);
    for (const auto& [peer, index] : ballot.votes)
        if (ballot.players.contains(peer) && index < counts.size())
            ++counts[index];
    return counts;
}

Outcomes evaluate(Ballot& ballot, bool time_up, VoteRandom& random)
{
    if (ballot.winner || ballot.candidates.empty())
        return {};
    const std::size_t present = ballot.players.size();
    const std::vector<std::uint32_t> counts = count_votes(ballot);
    std::uint32_t cast = 0;
    for (const std::uint32_t count : counts)
        cast += count;
    // Needs more than half of those present, and at least three of them: 2 of 3 passes, 2 of 4 is
    // exactly 0.5 and does not.
    const bool majority = present >= 3 && std::ranges::any_of(counts, [&](std::uint32_t count) {
                              return static_cast<float>(count) / static_cast<float>(present) > 0.5f;
                          });
    const bool all_voted = present != 0 && cast == present;
    if (!all_voted && !majority && !time_up)
        return {};
    // The first match wins, so a last vote that also makes a majority is reported as all_voted.
    // The two remaining reasons arise only when time is up.
    const VoteEndReason reason = all_voted  ? VoteEndReason::all_voted
                                 : majority ? VoteEndReason::majority
                                 : cast == 0 ? VoteEndReason::no_votes_random
                                             : VoteEndReason::time_up;
    const std::vector<std::size_t> voted = sorted_by_votes(counts);
    std::optional<Win> win;
    if (cast >= 2 && !voted.empty())
        win = pick_among_voted(ballot, voted, counts, random);
    else if (cast == 1 && !voted.empty())
        win = Win{voted[0], false};
    else if (const auto drawn = draw_without_votes(ballot, random))
        win = Win{*drawn, false};
    // No candidate is eligible. The ballot is left as it was, and tick_second stops it.
    if (!win)
        return {};
    ballot.winner = ballot.candidates[win->index].name;
    ballot.tie = win->tie;
    ballot.reason = reason;
    ballot.running = false;
    return {outcome::Ended{*ballot.winner, win->tie, reason}};
}

// Each call is one second. The delay runs from its start value down through 0, so a delay of 5
// opens the page on the sixth call, and the countdown first drops on the seventh.
Outcomes tick_second(Ballot& ballot, VoteRandom& random)
{
    if (ballot.winner || !ballot.running)
        return {};
    Outcomes outcomes;
    if (ballot.delay >= 0) {
        if (ballot.delay == 0) {
            ballot.shown = true;
            outcomes.push_back(outcome::Opened{});
        }
        --ballot.delay;
        return outcomes;
    }
    --ballot.seconds_left;
    const std::int32_t left = ballot.seconds_left;
    // The decrement comes first, so a limit of 30 starts at 29 and reports only 20 and 10.
    if (left == 60 || left == 30 || left == 20 || left == 10)
        outcomes.push_back(outcome::Countdown{static_cast<std::uint32_t>(left)});
    if (left <= 0) {
        Outcomes ended = evaluate(ballot, true, random);
        outcomes.insert(outcomes.end(), ended.begin(), ended.end());
        if (!ballot.winner) {
            // Without this, the ballot would report NoMapCanWin again every second.
            ballot.running = false;
            outcomes.push_back(outcome::NoMapCanWin{});
        }
    }
    return outcomes;
}

// Recording B over A (1 ago) and B (2 ago) leaves A at 2 and B at 1. A new map is appended after
// the loop, so it is not aged by its own recording.
void record_played(std::vector<PlayedMap>& history, std::string_view map)
{
    if (map.empty())
        return;
    bool matched = false;
    for (PlayedMap& played : history) {
        if (same_name(played.name, map)) {
            played.maps_ago = 1;
            ++played.plays;
            matched = true;
        } else if (played.maps_ago != 0) {
            ++played.maps_ago;
        }
    }
    if (!matched)
        history.push_back(PlayedMap{std::string(map), 1, 1});
}

} // namespace game::map_vote

/*
 * Checks the map vote's rules as plain calls on a Ballot value, with no app or window behind them.
 * A ballot is built from candidate names and play history, started, given its players, and then
 * moved on by votes, by changes to the player list or by one-second ticks. Those calls return a
 * list of outcomes and also leave the winner and the reason in the ballot, so the tests read
 * either side. The random state is passed in by the caller, so a fixed seed repeats a run.
 */
#include "game/map_vote/rules.hpp"

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace game::map_vote {
namespace {

using ::testing::ElementsAre;

// Only enabled is set; the tests lean on the defaults for the rest, such as the BH- prefix, a
// repeat limit of 1 and the delay and voting time that the tick test spells out.
VoteConfig enabled_config()
{
    VoteConfig config;
    config.enabled = true;
    return config;
}

// Gives back a running ballot with players but no votes. A refused start is recorded as a failure
// without stopping the test. The default current map is in none of the candidate lists that rely
// on it, which keeps the current-map rule out of those tests.
Ballot started(std::vector<std::string> maps, std::vector<std::uint64_t> players,
               const std::vector<PlayedMap>& history = {}, std::string current = "BH-Now")
{
    Ballot ballot = new_ballot(enabled_config(), maps, history, current);
    EXPECT_TRUE(start_ballot(ballot));
    VoteRandom random = 1;
    set_players(ballot, players, random);
    return ballot;
}

// An empty result means that no Ended outcome was reported, so comparing it with a map name also
// fails when the vote is still running.
std::optional<std::string> winner_of(const Outcomes& outcomes)
{
    for (const VoteOutcome& o : outcomes)
        if (const auto* ended = std::get_if<outcome::Ended>(&o))
            return ended->winner;
    return std::nullopt;
}

TEST(VoteRandom, XorshiftWithoutMultiplication)
{
    VoteRandom state = 1;
    // 1 -> x ^= x<<13 (0x2001) -> x ^= x>>7 (0x2001 ^ 0x40 = 0x2041) -> x ^= x<<17.
    const std::uint64_t want = 0x2041ull ^ (0x2041ull << 17);
    // A bound of 0 gives 0 rather than a division by zero, and the state still moves on by one
    // step.
    EXPECT_EQ(next_random(state, 0), 0u);
    EXPECT_EQ(*state, want);
    VoteRandom again = 1;
    // The result is the new state modulo the bound: want is 1082269761, so a bound of 1000 gives
    // 761.
    EXPECT_EQ(next_random(again, 1000), want % 1000);
    VoteRandom unseeded;
    // An empty state gets its seed on first use, so only its presence is checked, not its value.
    next_random(unseeded, 5);
    EXPECT_TRUE(unseeded.has_value());
}

TEST(NewBallot, CandidatesHistoryAndEligibility)
{
    const std::vector<PlayedMap> history{{"bh-farm", 3, 1}, {"BH-Manor", 1, 2}};
    VoteConfig config = enabled_config();
    // Five names leave three candidates: the empty one is dropped, and bh-FARM repeats BH-Farm
    // when case is ignored, so the first spelling stays. History is matched without case too,
    // which is how bh-farm brings its 3 plays.
    Ballot ballot = new_ballot(config, {"BH-Farm", "", "bh-FARM", "BH-Manor", "BH-New"}, history, "BH-Farm");
    ASSERT_EQ(ballot.candidates.size(), 3u);
    EXPECT_EQ(ballot.candidates[0].name, "BH-Farm");
    EXPECT_EQ(ballot.candidates[0].plays, 3u);
    EXPECT_FALSE(ballot.candidates[0].eligible) << "played last, repeat limit 1";
    // BH-Manor was played 2 maps ago, beyond the limit of 1, and BH-New has no history at all.
    EXPECT_TRUE(ballot.candidates[1].eligible);
    EXPECT_TRUE(ballot.candidates[2].eligible);
    // A limit of 0 switches the repeat rule off, so even the map played last may come up again.
    config.repeat_limit = 0;
    EXPECT_TRUE(new_ballot(config, {"BH-Farm"}, history, "x").candidates[0].eligible);
    config.auto_open = false;
    Ballot closed = new_ballot(config, {"BH-Farm"}, history, "x");
    EXPECT_FALSE(start_ballot(closed));
}

TEST(CastVote, RefusalsInOrder)
{
    // All rows share this ballot, so their order matters: the accepted vote must come before the
    // row that repeats it. Two players keep that single vote from ending the ballot.
    Ballot ballot = started({"BH-Farm", "Plain", "BH-Last"}, {0, 1}, {{"BH-Last", 1, 1}});
    VoteRandom random = 1;
    struct Case { const char* name; std::uint64_t peer; const char* map; std::optional<VoteRefusal> want; };
    const Case cases[] = {
        {"not a candidate", 0, "BH-Other", VoteRefusal::unknown_map},
        {"no prefix", 0, "Plain", VoteRefusal::wrong_prefix},
        {"not present", 7, "BH-Farm", VoteRefusal::not_a_player},
        {"played last", 0, "BH-Last", VoteRefusal::disabled},
        {"accepted, name case folded", 0, "bh-farm", std::nullopt},
        {"the same again", 0, "BH-Farm", VoteRefusal::same_vote},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(cast_vote(ballot, c.peer, c.map, random).refusal, c.want);
    }
    cast_vote(ballot, 1, "BH-Farm", random);
    EXPECT_EQ(ballot.winner, "BH-Farm");
    // Player 1 repeats an earlier vote here, yet the answer is finished, so the check for an ended
    // ballot comes before the one for the same vote.
    EXPECT_EQ(cast_vote(ballot, 1, "BH-Farm", random).refusal, VoteRefusal::finished);
}

TEST(Evaluate, EndReasonsAndWinners)
{
    VoteRandom random = 99;
    {
        SCOPED_TRACE("one local player: all voted at once");
        Ballot ballot = started({"BH-A", "BH-B"}, {0});
        EXPECT_EQ(winner_of(cast_vote(ballot, 0, "BH-B", random).outcomes), "BH-B");
        EXPECT_EQ(ballot.reason, VoteEndReason::all_voted);
        EXPECT_FALSE(ballot.running);
    }
    {
        SCOPED_TRACE("two of three: majority");
        Ballot ballot = started({"BH-A", "BH-B"}, {1, 2, 3});
        cast_vote(ballot, 1, "BH-A", random);
        EXPECT_FALSE(ballot.winner);
        // A majority is more than half of the players present, not of the votes cast: 2 of 3 is
        // enough, while 2 of 4 below is exactly half and is not.
        cast_vote(ballot, 2, "BH-A", random);
        EXPECT_EQ(ballot.winner, "BH-A");
        EXPECT_EQ(ballot.reason, VoteEndReason::majority);
    }
    {
        SCOPED_TRACE("two of four is no majority");
        Ballot ballot = started({"BH-A", "BH-B"}, {1, 2, 3, 4});
        cast_vote(ballot, 1, "BH-A", random);
        cast_vote(ballot, 2, "BH-A", random);
        EXPECT_FALSE(ballot.winner);
        // Passing true means the time is up, which ends the ballot on the most votes without a
        // majority.
        EXPECT_EQ(winner_of(evaluate(ballot, true, random)), "BH-A");
        EXPECT_EQ(ballot.reason, VoteEndReason::time_up);
        EXPECT_FALSE(ballot.tie);
    }
    {
        SCOPED_TRACE("a tie is drawn, never the current map while another can come up");
        // Many seeds are tried because a single one could draw BH-B by luck even if the current
        // map were in the draw.
        for (std::uint64_t seed = 1; seed < 40; ++seed) {
            VoteRandom r = seed;
            // The third player never votes, so the 1 to 1 tie stays open until evaluate is told
            // that time is up.
            Ballot ballot = started({"BH-Now", "BH-B"}, {1, 2, 3}, {}, "BH-Now");
            cast_vote(ballot, 1, "BH-Now", r);
            cast_vote(ballot, 2, "BH-B", r);
            evaluate(ballot, true, r);
            EXPECT_EQ(ballot.winner, "BH-B");
            EXPECT_TRUE(ballot.tie);
        }
    }
    {
        SCOPED_TRACE("nobody votes: a random eligible map with the prefix");
        // Plain lacks the prefix and BH-Last was played last, which leaves one map to draw, so the
        // result does not depend on the random state.
        Ballot ballot = started({"Plain", "BH-Last", "BH-Ok"}, {0}, {{"BH-Last", 1, 1}});
        EXPECT_EQ(winner_of(evaluate(ballot, true, random)), "BH-Ok");
        EXPECT_EQ(ballot.reason, VoteEndReason::no_votes_random);
    }
    {
        SCOPED_TRACE("a player leaving takes the vote away, the rest have voted");
        Ballot ballot = started({"BH-A", "BH-B"}, {1, 2});
        cast_vote(ballot, 1, "BH-A", random);
        // Player 1's vote for BH-A goes with the player. Had it stayed, it would be one vote for
        // one player and would end the ballot here.
        const Outcomes left = set_players(ballot, {2}, random);
        EXPECT_TRUE(left.empty()) << "player 2 has not voted";
        cast_vote(ballot, 2, "BH-B", random);
        EXPECT_EQ(ballot.winner, "BH-B");
        EXPECT_THAT(count_votes(ballot), ElementsAre(0, 1));
    }
}

TEST(TickSecond, DelayCountdownAndEnd)
{
    Ballot ballot = started({"BH-A"}, {0});
    VoteRandom random = 5;
    std::vector<std::string> seen;
    // The bound of 40 stops the loop if the ballot never ends; a correct run leaves it after
    // second 35.
    for (int second = 0; second < 40 && ballot.running; ++second) {
        for (const VoteOutcome& o : tick_second(ballot, random)) {
            if (std::holds_alternative<outcome::Opened>(o))
                seen.push_back(fmt::format("{}:open", second));
            else if (const auto* c = std::get_if<outcome::Countdown>(&o))
                seen.push_back(fmt::format("{}:{}", second, c->seconds_left));
            else if (const auto* e = std::get_if<outcome::Ended>(&o))
                seen.push_back(fmt::format("{}:end {}", second, reason_name(e->reason)));
        }
    }
    // Each entry is the loop's second and what was reported: opening at 5, then 30 seconds of
    // voting with a notice at 20 and at 10 seconds left, so 5 + 10 gives 15:20.
    EXPECT_THAT(seen, ElementsAre("5:open", "15:20", "25:10", "35:end no_votes_random"));
}

TEST(TickSecond, NoMapCanWin)
{
    Ballot ballot = started({"BH-Last"}, {0}, {{"BH-Last", 1, 1}});
    // This skips the opening delay and leaves one second of voting, so a single tick reaches the
    // end and no Opened outcome is mixed in.
    ballot.delay = -1;
    ballot.seconds_left = 1;
    VoteRandom random = 5;
    const Outcomes outcomes = tick_second(ballot, random);
    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<outcome::NoMapCanWin>(outcomes[0]));
    EXPECT_FALSE(ballot.running);
}

TEST(RecordPlayed, AgesTheOthers)
{
    std::vector<PlayedMap> history;
    record_played(history, "A");
    record_played(history, "B");
    // The lower-case name counts as a second play of A, which returns to 1 map ago while B moves
    // from 1 to 2.
    record_played(history, "a");
    // An empty name is ignored entirely: it adds no entry and does not age the others.
    record_played(history, "");
    ASSERT_EQ(history.size(), 2u);
    EXPECT_EQ(history[0].plays, 2u);
    EXPECT_EQ(history[0].maps_ago, 1u);
    EXPECT_EQ(history[1].maps_ago, 2u);
}

} // namespace
} // namespace game::map_vote

/*
 * Runs the map vote as a chain of systems around the shared MapVote resource. A StartMapVote
 * message becomes a ballot; player changes, cast votes and elapsed seconds then act on it and
 * return outcomes, which apply_outcomes logs and mirrors into the resource. publish derives the
 * view from the ballot, and announce works from the view alone. A client starts no ballot here:
 * its casts are queued as requests, and publish leaves its view untouched.
 */
#include "game/map_vote.hpp"

#include "game/hud.hpp"
#include "game/map_rotation.hpp"
#include "base/event_log.hpp"
#include "base/net_session.hpp"
#include "pkg_assets/text_format.hpp"
#include "world/map.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

namespace game::map_vote {
namespace {

using havenrun::write_event;

std::string view_votes_text(const Ballot& ballot, const std::vector<std::uint32_t>& counts)
{
    std::vector<std::string> entries;
    // `counts` runs parallel to the candidates, so index i means the same map in both. Counts of
    // 2, 0 and 1 for A, B and C give "A:2,C:1".
    for (std::size_t i = 0; i < counts.size(); ++i)
        if (counts[i] > 0)
            entries.push_back(fmt::format("{}:{}", havenrun::field_value(ballot.candidates[i].name), counts[i]));
    return fmt::format("{}", fmt::join(entries, ","));
}

// Writes each outcome's line and keeps the vote's own state in step with it.
void apply_outcomes(MapVote& vote, const Outcomes& outcomes)
{
    // Handles outcomes in the order they happened. The caller's ballot may be gone afterwards, so
    // it has to be checked again before further use.
    for (const VoteOutcome& happened : outcomes) {
        if (std::holds_alternative<outcome::Opened>(happened)) {
            write_event("map_vote_open", fmt::format("time_left={}", vote.ballot ? vote.ballot->seconds_left : 0));
        } else if (const auto* countdown = std::get_if<outcome::Countdown>(&happened)) {
            write_event("map_vote_countdown", fmt::format("time_left={}", countdown->seconds_left));
        } else if (const auto* ended = std::get_if<outcome::Ended>(&happened)) {
            // Puts the winner into the history that start_vote hands to the next ballot. The
            // ballot itself stays, so that build_view can still show the result.
            record_played(vote.history, ended->winner);
            write_event("map_vote_end", fmt::format("winner={} reason={} tie={}", havenrun::field_value(ended->winner),
                                                    reason_name(ended->reason), ended->tie));
        } else {
            write_event("map_vote_end", "winner=none reason=no_map_can_win");
            // With no winner to show, ballot and view both go, which also leaves announce nothing
            // to report.
            vote.ballot.reset();
            vote.view.reset();
            vote.dirty = true;
        }
    }
}

VoteRole role_of(const std::optional<core::Res<net::NetMode>>& mode)
{
    // Without a NetMode resource the game counts as local, as it does when the mode is neither
    // host nor client.
    if (!mode)
        return VoteRole::Local;
    if ((*mode)->is_host())
        return VoteRole::Host;
    return (*mode)->is_client() ? VoteRole::Client : VoteRole::Local;
}

std::string optional_frame(const std::optional<std::uint32_t>& frame)
{
    return frame ? fmt::format("Some({})", *frame) : "None";
}

} // namespace

void reset_vote(MapVote& vote)
{
    // Clears the vote and its result but keeps the history, role and random state, which outlast a
    // single vote.
    vote.ballot.reset();
    vote.view.reset();
    vote.announced_at.reset();
    vote.announced = false;
    vote.page_closed = false;
    vote.dirty = true;
}

MapVoteView build_view(const Ballot& ballot)
{
    MapVoteView view;
    const std::vector<std::uint32_t> counts = count_votes(ballot);
    for (std::size_t i = 0; i < ballot.candidates.size(); ++i) {
        const VoteCandidate& c = ballot.candidates[i];
        view.maps.push_back({c.name, c.plays, c.maps_ago, counts[i], c.eligible});
    }
    view.current = ballot.current;
    // Leaves out votes of peers no longer among the players and votes whose index lies outside the
    // candidates, so the name lookup stays within bounds.
    for (const auto& [peer, index] : ballot.votes)
        if (ballot.players.contains(peer) && index < ballot.candidates.size())
            view.votes.push_back({peer, ballot.candidates[index].name});
    view.winner = ballot.winner;
    view.tie = ballot.tie;
    view.reason = ballot.reason;
    view.players = ballot.players.size();
    // -1 means there is no clock to show: the vote is neither running nor won. Otherwise a
    // negative count is raised to 0.
    view.seconds_left = ballot.running || ballot.winner ? std::max(ballot.seconds_left, 0) : -1;
    // Shifted by one so that 0 can mean "no delay": a delay of 4 gives 5, 0 gives 1 and -1 gives
    // 0.
    view.delay_left = ballot.running && ballot.delay >= 0 ? static_cast<std::uint32_t>(ballot.delay) + 1 : 0;
    view.shown = ballot.shown;
    return view;
}

bool same_view(const MapVoteView& a, const MapVoteView& b)
{
    // Tie and reason count only when there is a winner. The first test makes sure that b has one
    // whenever a does, so both can be dereferenced.
    const bool same_result = a.winner.has_value() == b.winner.has_value() &&
                             (!a.winner || (*a.winner == *b.winner && a.tie == b.tie && a.reason == b.reason));
    return a.maps == b.maps && a.current == b.current && a.votes == b.votes && same_result &&
           a.players == b.players && a.seconds_left == b.seconds_left && a.delay_left == b.delay_left &&
           a.shown == b.shown;
}

void setup(core::ResMut<MapVote> vote, core::ResMut<VoteConfig> config, std::optional<core::Res<net::NetMode>> mode,
           core::Res<MapVoteTest> test)
{
    // The role is read once at startup, and the other systems rely on this stored value.
    vote->role = role_of(mode);
    vote->rng = seed_from_clock();
    // A test frame switches voting on for single player too; otherwise start_vote would turn the
    // test down in a local game. This comes before the log line, which therefore shows the forced
    // values.
    if (test->test_frame) {
        config->enabled = true;
        config->single_player = true;
    }
    write_event("map_vote_settings",
                fmt::format("role={} enabled={} single_player={} auto_open={} time_limit={} scoreboard_delay={} "
                            "repeat_limit={} mid_game_percent={} test_frame={}",
                            role_name(vote->role), config->enabled, config->single_player, config->auto_open,
                            config->time_limit, config->scoreboard_delay, config->repeat_limit,
                            config->mid_game_percent, optional_frame(test->test_frame)));
}

void vote_test(core::ResMut<MapVote> vote, core::Res<MapVoteTest> test, core::Res<core::FrameCount> frames,
               core::Res<world::map::MapRequest> request, core::MessageWriter<StartMapVote> starts)
{
    // Equality with the frame counter makes the test fire in a single frame.
    if (!test->test_frame || *test->test_frame != frames->value || vote->role == VoteRole::Client)
        return;
    // Recorded before the start message goes out, so the ballot is built from a history that
    // already holds the current map.
    record_played(vote->history, request->map);
    write_event("map_vote_test", fmt::format("frame={} history_seeded={}", frames->value, havenrun::field_value(request->map)));
    starts.write(StartMapVote{installed_maps(request->root), request->map});
}

void start_vote(core::ResMut<MapVote> vote, core::Res<VoteConfig> config, core::MessageReader<StartMapVote> starts)
{
    for (const StartMapVote& start : starts.read()) {
        if (vote->role == VoteRole::Client) {
            write_event("map_vote_skipped", "reason=client (the host runs the vote)");
            continue;
        }
        // The single_player setting matters to a local game alone; a host passes this check either
        // way.
        if (vote->role == VoteRole::Local && !config->single_player) {
            write_event("map_vote_skipped", "reason=single_player");
            continue;
        }
        // Built as a local value, so a refused start leaves a vote already under way unchanged.
        Ballot ballot = new_ballot(*config, start.maps, vote->history, start.current);
        if (!start_ballot(ballot)) {
            write_event("map_vote_skipped",
                        fmt::format("reason={}", ballot.config.enabled ? "auto_open_off" : "disabled"));
            continue;
        }
        std::vector<std::string> disabled;
        for (const VoteCandidate& candidate : ballot.candidates)
            if (!candidate.eligible)
                disabled.push_back(candidate.name);
        write_event("map_vote_start",
                    fmt::format("maps={} disabled=[{}] current={} time_limit={} scoreboard_delay={}",
                                ballot.candidates.size(), havenrun::joined_field_values(disabled, ","),
                                havenrun::field_value(ballot.current),
                                ballot.seconds_left, ballot.delay));
        // Moved after the log line above, which still reads from `ballot`.
        vote->ballot = std::move(ballot);
        write_event("map_vote_holds_travel", "holds_travel=true");
        vote->page_closed = false;
        // Lets announce report this vote's winner as well. The view may still hold the previous
        // winner here; setting `dirty` has publish replace it before announce runs.
        vote->announced = false;
        vote->announced_at.reset();
        // Drops the fraction of a second left from an earlier vote, which would shorten the first
        // second of this one.
        vote->tick_carry = 0.0f;
        vote->dirty = true;
    }
}

void follow_players(core::ResMut<MapVote> vote, core::Query<const net::NetPlayer&> players)
{
    if (!vote->ballot)
        return;
    std::vector<std::uint64_t> present;
    if (vote->role == VoteRole::Host)
        for (const net::NetPlayer& player : players)
            present.push_back(player.peer);
    else
        present.push_back(0);
    // Copied because set_players changes the set. Comparing whole sets notices one player
    // replacing another, while the log line above that test appears only when the number changes.
    const std::set<std::uint64_t> before = vote->ballot->players;
    const Outcomes outcomes = set_players(*vote->ballot, present, vote->rng);
    if (vote->ballot->players.size() != before.size())
        write_event("map_vote_players", fmt::format("players={}", vote->ballot->players.size()));
    if (vote->ballot->players != before)
        vote->dirty = true;
    // Comes last because an outcome may reset the ballot that the lines above dereference.
    apply_outcomes(*vote, outcomes);
}

void cast_votes(core::ResMut<MapVote> vote, core::MessageReader<CastMapVote> casts,
                std::optional<core::Res<net::NetLobby>> lobby)
{
    const std::uint64_t own = lobby && (*lobby)->my_peer ? *(*lobby)->my_peer : 0;
    // Takes the pending votes and leaves the queue empty, so each is handled once. They come ahead
    // of this frame's own casts.
    std::vector<std::pair<std::uint64_t, std::string>> taken = std::exchange(vote->pending_votes, {});
    for (const CastMapVote& cast : casts.read()) {
        // A client does not count votes; its choice goes into `vote_requests` instead of the
        // ballot.
        if (vote->role == VoteRole::Client) {
            write_event("map_vote_request", fmt::format("peer={} map={}", own, havenrun::field_value(cast.map)));
            vote->vote_requests.push_back(cast.map);
        } else {
            taken.emplace_back(own, cast.map);
        }
    }
    for (const auto& [peer, map] : taken) {
        // Checked for each vote, since the outcomes of the one before may have removed the ballot.
        if (!vote->ballot) {
            write_event("map_vote_refused", fmt::format("peer={} map={} reason=no_vote", peer, havenrun::field_value(map)));
            continue;
        }
        CastResult result = cast_vote(*vote->ballot, peer, map, vote->rng);
        if (result.refusal) {
            write_event("map_vote_refused",
                        fmt::format("peer={} map={} reason={}", peer, havenrun::field_value(map), refusal_name(*result.refusal)));
            continue;
        }
        // Logged before the outcomes are applied, while the ballot is certain to exist.
        write_event("map_vote_cast",
                    fmt::format("peer={} map={} counts=[{}] voted={}/{}", peer, havenrun::field_value(map),
                                view_votes_text(*vote->ballot, count_votes(*vote->ballot)),
                                vote->ballot->votes.size(), vote->ballot->players.size()));
        vote->dirty = true;
        apply_outcomes(*vote, result.outcomes);
    }
}

void tick(core::ResMut<MapVote> vote, core::Res<core::Time<core::Real>> time)
{
    if (!vote->ballot)
        return;
    // A ballot that is not running gathers no time, so waiting does not count against the vote
    // once it runs.
    if (!vote->ballot->running) {
        vote->tick_carry = 0.0f;
        return;
    }
    vote->tick_carry += time->delta_seconds();
    // Turns frame time into whole seconds: a carry of 0.5 plus a slow frame of 2.75 makes three
    // ticks and leaves 0.25. The ballot is tested each round because an outcome may remove it.
    while (vote->tick_carry >= 1.0f && vote->ballot) {
        vote->tick_carry -= 1.0f;
        const Outcomes outcomes = tick_second(*vote->ballot, vote->rng);
        vote->dirty = true;
        apply_outcomes(*vote, outcomes);
    }
}

void publish(core::ResMut<MapVote> vote)
{
    if (vote->role == VoteRole::Client || !vote->dirty)
        return;
    std::optional<MapVoteView> fresh;
    if (vote->ballot)
        fresh = build_view(*vote->ballot);
    // Two absent views are equal, and contents are compared only when both exist. An equal view is
    // left in place.
    const bool same = fresh.has_value() == vote->view.has_value() && (!fresh || same_view(*fresh, *vote->view));
    if (!same)
        vote->view = std::move(fresh);
}

void announce(core::ResMut<MapVote> vote, core::Res<core::Time<core::Real>> time,
              core::MessageWriter<MapVoteFinished> finished, core::MessageWriter<hud::LocalMessage> messages)
{
    // Goes by the view, not the ballot, so the same code serves every role. `announced` limits it
    // to one report per vote.
    if (!vote->view || !vote->view->winner || vote->announced)
        return;
    vote->announced = true;
    vote->announced_at = time->elapsed_seconds();
    const std::string& winner = *vote->view->winner;
    // For the winner "BH-Farm" the line reads "BH-Farm(BH) has won !".
    const std::string line = fmt::format("{}({}) has won !", winner, "BH");
    messages.write(hud::LocalMessage{line, hud::MessageClass::Critical, 0});
    write_event("map_vote_won", fmt::format("text={} role={}", pkg_assets::text::quoted(line), role_name(vote->role)));
    // A client shows the message but does not send MapVoteFinished; that is left to the side that
    // ran the ballot.
    if (vote->role != VoteRole::Client)
        finished.write(MapVoteFinished{winner, vote->view->reason});
}

// The chain order matters: votes are cast after the player set is updated, and publish follows
// everything that changes the ballot, so announce sees a winner in the frame it is decided.
void MapVotePlugin::build(core::App& app) const
{
    app.init_resource<MapVote>()
        .init_resource<VoteConfig>()
        .init_resource<MapVoteTest>()
        .add_message<StartMapVote>()
        .add_message<CastMapVote>()
        .add_message<MapVoteFinished>()
        .add_message<hud::LocalMessage>()
        .add_systems(core::Startup, setup)
        .add_systems(core::Update, core::chain(vote_test, start_vote, follow_players, cast_votes, tick, publish,
                                               announce)
                                       .in_set(MapVoteSystems{}));
}

} // namespace game::map_vote

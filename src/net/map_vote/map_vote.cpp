// The host sends its published vote to its clients when it changes, when a
// client joins and every 2.0 s while a vote shows; clients send the local
// player's votes to the host, which queues them for the vote's own counting.
#include "net/map_vote/map_vote.hpp"

#include "core/query.hpp"
#include "core/system.hpp"
#include "core/time.hpp"
#include "base/event_log.hpp"
#include "net/client/client.hpp"
#include "net/links/links.hpp"
#include "net/protocol/links.hpp"
#include "net/protocol/registration.hpp"
#include "net/protocol/replicated.hpp"
#include "net/server/server.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <map>
#include <vector>

namespace net::map_vote {
namespace {

using game::map_vote::MapVote;
using game::map_vote::MapVoteSystems;
using havenrun::field_value;
using havenrun::write_event;

// Carries the vote between host and clients through the link's event list. On the host, requests
// are checked and queued in pending_votes before the vote's systems run, and the published view
// goes out after them. On a client the host's state replaces the local view before those systems,
// and the votes queued in vote_requests leave after them. LastSentVote tells the sender whether to
// send a change, repeat the same vote or stay quiet, and a VoteWindow for each peer limits how
// fast its votes get through.
std::string winner_text(const std::optional<MapVoteView>& vote)
{
    return vote && vote->winner ? field_value(*vote->winner) : std::string("none");
}

void send_state(core::Res<core::Time<core::Real>> real, std::optional<core::ResMut<MapVote>> vote_res,
                core::Res<NetTravel> travel, std::optional<core::Res<protocol::NetLink>> net, links::ClientLinks links,
                core::Local<LastSentVote> last)
{
    if (!vote_res)
        return;
    core::ResMut<MapVote>& vote = *vote_res;
    // The list is empty without a link end, so the send loop below dereferences the end just when
    // there is one. The bookkeeping runs even with no clients.
    const std::vector<links::LinkTarget> clients =
        net && (*net)->end ? links::remote_clients(links) : std::vector<links::LinkTarget>{};
    const float now = real->elapsed_seconds();
    const Send decision = send_decision(vote->view, *last, clients.size(), now);
    if (decision == Send::Skip) {
        // The count must follow clients down as well: when 3 drop to 2 on a skipped frame, a third
        // one joining later counts as more clients again and gets the vote at once.
        last->clients = clients.size();
        return;
    }
    const protocol::MapVoteState state{travel->loaded, vote->view};
    for (const links::LinkTarget& client : clients)
        protocol::send(*(*net)->end, client.peer, state);
    // A change of seconds_left alone is sent but not logged, since same_summary leaves it out; the
    // countdown would otherwise fill the log.
    if (decision == Send::Changed && !same_summary(vote->view, last->vote))
        write_event("net_map_vote_sent", sent_fields(clients.size(), vote->view));
    last->vote = vote->view;
    last->sent_at = now;
    last->clients = clients.size();
    vote->dirty = false;
}

// Whether a host's state is for the map loaded here. A state that belongs to
// the map a pending travel leaves still counts: the winner's own state must
// reach a client that is already on its way.
bool state_belongs(const NetTravel& travel, const protocol::MapVoteState& state)
{
    // Until host_seen is set a state is turned away even if its travel number happens to match.
    return travel.host_seen && state.travel == travel.loaded;
}

void take_state(MapVote& vote, protocol::MapVoteState state)
{
    if (same_vote(state.vote, vote.view))
        return;
    if (!same_summary(state.vote, vote.view))
        write_event("net_map_vote_received", received_fields(state.vote));
    // This must compare with the old view, and the reset must come before the new view is stored,
    // or it could undo what has just arrived.
    if (new_vote_begins(vote.view, state.vote))
        game::map_vote::reset_vote(vote);
    vote.view = std::move(state.vote);
}

void receive_state(std::optional<core::Res<protocol::NetLink>> net, std::optional<core::ResMut<MapVote>> vote,
                   core::Res<NetTravel> travel, core::Local<std::uint32_t> dropped)
{
    if (!net || !vote)
        return;
    for (const link::LinkEvent& event : (*net)->events) {
        if (event.peer != link::HOST_PEER)
            continue;
        // The list holds messages of other kinds too, for which this gives nothing. It is read
        // without being emptied.
        std::optional<protocol::MapVoteState> state = protocol::read<protocol::MapVoteState>(event);
        if (!state)
            continue;
        if (!state_belongs(*travel, *state)) {
            // Counts dropped empty votes as well, though they write no line: two of those followed
            // by a real vote log dropped=3.
            ++*dropped;
            if (state->vote)
                write_event("net_map_vote_dropped",
                            fmt::format("travel={} loaded={} dropped={}", state->travel, travel->loaded, *dropped));
            continue;
        }
        take_state(**vote, std::move(*state));
    }
}

void send_requests(std::optional<core::ResMut<MapVote>> vote_res, std::optional<core::Res<protocol::NetLink>> net,
                   links::HostConnection connection)
{
    if (!vote_res || (*vote_res)->vote_requests.empty())
        return;
    core::ResMut<MapVote>& vote = *vote_res;
    // The queue is emptied before the connection is checked, so votes cast while not connected are
    // refused here and do not go out once a link is up.
    const std::vector<std::string> queued = std::exchange(vote->vote_requests, {});
    bool connected = false;
    for (const protocol::LinkState& state : connection)
        connected = connected || state.connected();
    if (!connected || !net || !(*net)->end) {
        write_event("map_vote_refused", fmt::format("count={} reason=not_connected", queued.size()));
        return;
    }
    for (const std::string& map : queued) {
        write_event("net_map_vote_request_sent", fmt::format("map={}", field_value(map)));
        protocol::send(*(*net)->end, link::HOST_PEER, protocol::MapVoteRequest{map});
    }
}

// The admitted player behind a host's link, if any.
std::optional<std::uint64_t> voter_of(const links::PlayerLinks& players, core::Entity link)
{
    // The reverse of links::player_link: from the link to the player's peer id.
    for (auto [player, slot] : players)
        if (slot.link == link)
            return player.peer;
    return std::nullopt;
}

// A player's votes a second that reach the ballot, and the longest map name
// one may carry: the vote's own lines (which name the map) stay few and short.
constexpr std::uint32_t VOTES_PER_SECOND = 4;
// Measured in bytes by size(), so 128 letters of two bytes each make 256 and are refused.
constexpr std::size_t MAP_NAME_LIMIT = 255;

// Counts one peer's accepted votes. A window opens with a vote that finds the previous one run
// out, not on whole seconds of the clock.
struct VoteWindow {
    // Puts the end of the initial window at 0.0, so the first vote at any time from 0 on opens a
    // new one.
    double start = -1.0;
    std::uint32_t votes = 0;
};

// Why a player's vote does not reach the ballot, if it does not.
std::optional<std::string_view> vote_refusal(VoteWindow& window, const std::string& map, double now)
{
    // Tested before the window is touched, so an overlong name uses up none of the peer's votes.
    if (map.size() > MAP_NAME_LIMIT)
        return "map_name";
    // With a window opened at 10.0, four votes up to 10.3 pass, a fifth at 10.9 is refused, and
    // one at 11.0 opens the next window. Refused votes neither count nor prolong it.
    if (!(now < window.start + 1.0))
        window = VoteWindow{now, 0};
    if (window.votes >= VOTES_PER_SECOND)
        return "rate";
    ++window.votes;
    return std::nullopt;
}

void receive_requests(std::optional<core::Res<protocol::NetLink>> net, links::PlayerLinks players,
                      std::optional<core::ResMut<MapVote>> vote, core::ResMut<server::PeerLines> lines,
                      core::Res<core::Time<core::Real>> real, core::Local<std::map<std::uint64_t, VoteWindow>> windows)
{
    if (!net || !vote)
        return;
    for (const link::LinkEvent& event : (*net)->events) {
        std::optional<protocol::MapVoteRequest> request = protocol::read<protocol::MapVoteRequest>(event);
        if (!request)
            continue;
        // The voter is found from the link the request came in on, by way of the link's entity and
        // the player slot, and not from anything in the request.
        const auto link = (*net)->links.find(event.peer);
        const std::optional<std::uint64_t> voter =
            link == (*net)->links.end() ? std::nullopt : voter_of(players, link->second);
        // Taken once for each request and used for both lines below, so a request and its
        // no_player refusal are logged or left out together.
        const bool logged = server::take_peer_line(lines.bypass_change_detection(), event.peer);
        if (logged)
            write_event("net_map_vote_request",
                        fmt::format("peer={} map={}", voter ? fmt::format("Some({})", *voter) : std::string("None"),
                                    havenrun::peer_field_value(request->map)));
        if (!voter) {
            const std::string link_text =
                link == (*net)->links.end() ? std::string("none") : fmt::format("{}", link->second);
            if (logged)
                write_event("map_vote_refused", fmt::format("link={} map={} reason=no_player", link_text,
                                                            havenrun::peer_field_value(request->map)));
            continue;
        }
        // The index creates a window on a peer's first vote. Requests without a player have left
        // the loop by now and add no entry.
        if (const auto refusal = vote_refusal((*windows)[event.peer], request->map, real->elapsed_seconds_f64())) {
            server::refuse(lines.bypass_change_detection(), event.peer, "net_map_vote_refused", *refusal,
                           fmt::format("map={}", havenrun::peer_field_value(request->map)));
            continue;
        }
        (*vote)->pending_votes.emplace_back(*voter, std::move(request->map));
    }
}

} // namespace

Send send_decision(const std::optional<MapVoteView>& published, const LastSentVote& last, std::uint64_t clients,
                   float now)
{
    const bool more_clients = clients > last.clients;
    // With no vote now or before, a joining client is still sent the empty state, but there are no
    // timed repeats.
    if (!published && !last.vote)
        return more_clients ? Send::Unchanged : Send::Skip;
    // Tested before the client count, so a change in the same frame as a join is still reported as
    // a change.
    if (!same_vote(published, last.vote))
        return Send::Changed;
    if (more_clients)
        return Send::Unchanged;
    // After a send at 10.0 this skips at 11.5 and repeats at 12.0. Any send moves sent_at, so a
    // change or a join puts the next repeat off.
    return now - last.sent_at < REPEAT_PERIOD ? Send::Skip : Send::Unchanged;
}

bool same_vote(const std::optional<MapVoteView>& a, const std::optional<MapVoteView>& b)
{
    if (!a || !b)
        return a.has_value() == b.has_value();
    return game::map_vote::same_view(*a, *b);
}

bool same_summary(const std::optional<MapVoteView>& a, const std::optional<MapVoteView>& b)
{
    if (!a || !b)
        return a.has_value() == b.has_value();
    // Tie and reason count just when there is a winner. The equal has_value() tested first means
    // that b's winner is present whenever a's is.
    const bool same_winner = a->winner.has_value() == b->winner.has_value() &&
                             (!a->winner || (*a->winner == *b->winner && a->tie == b->tie && a->reason == b->reason));
    return a->shown == b->shown && a->votes == b->votes && same_winner && a->maps.size() == b->maps.size();
}

std::string sent_fields(std::uint64_t clients, const std::optional<MapVoteView>& vote)
{
    // Without a vote this reads open=false, time_left=-1, voters=0 and winner=none, so the line
    // keeps its fields.
    return fmt::format("clients={} open={} time_left={} voters={} winner={}", clients, vote && vote->shown,
                       vote ? vote->seconds_left : -1, vote ? vote->votes.size() : 0, winner_text(vote));
}

std::string received_fields(const std::optional<MapVoteView>& vote)
{
    std::vector<std::string> voters;
    if (vote)
        for (const game::map_vote::PlayerVote& voter : vote->votes)
            voters.push_back(fmt::format("{}:{}", voter.peer, field_value(voter.map)));
    return fmt::format("maps={} open={} time_left={} voters=[{}] winner={}", vote ? vote->maps.size() : 0,
                       vote && vote->shown, vote ? vote->seconds_left : -1, fmt::join(voters, ","),
                       winner_text(vote));
}

bool new_vote_begins(const std::optional<MapVoteView>& local, const std::optional<MapVoteView>& incoming)
{
    if (!incoming)
        return false;
    // Both with a winner or both without one counts as the same vote going on. An absent incoming
    // vote clears the view in take_state without a reset.
    return !local || (local->winner && !incoming->winner);
}

void build(core::App& app, const NetMode& mode)
{
    if (mode.role == NetMode::Role::Off)
        return;
    if (mode.is_host()) {
        // The host gets no receive_state, so no message can replace the vote it runs itself.
        app.add_systems(core::Update, core::systems(receive_requests).before(MapVoteSystems{}));
        app.add_systems(core::Update, core::systems(send_state).after(MapVoteSystems{}));
        return;
    }
    app.add_systems(core::Update, core::systems(receive_state).before(MapVoteSystems{}));
    app.add_systems(core::Update, core::systems(send_requests).after(MapVoteSystems{}));
}

} // namespace net::map_vote

// The map vote view on the wire: candidates, the current map, ballots, the
// player count, whether the vote is open, its two countdowns and the winner.
#include "net/protocol/codec.hpp"

#include "pkg_assets/numeric.hpp"

namespace net::protocol {

using pkg_assets::saturating_cast;

void write_vote_view(Bytes& out, const game::map_vote::MapVoteView& view)
{
    Writer w(out);
    w(view.maps), w(view.current), w(view.votes);
    w(saturating_cast<std::uint32_t>(view.players));
    w(view.shown);
    w(view.seconds_left);
    w(saturating_cast<std::int32_t>(view.delay_left));
    w(view.winner.has_value());
    if (view.winner)
        w(*view.winner), w(view.reason), w(view.tie);
}

void read_vote_view(Reader& r, game::map_vote::MapVoteView& view)
{
    std::uint32_t players = 0;
    bool open = false;
    std::int32_t time_left = 0;
    std::int32_t opens_in = 0;
    r(view.maps), r(view.current), r(view.votes), r(players), r(open), r(time_left), r(opens_in);
    view.players = players;
    view.seconds_left = time_left;
    view.delay_left = saturating_cast<std::uint32_t>(opens_in);
    view.shown = open;
    view.winner.reset();
    view.reason = game::map_vote::VoteEndReason::all_voted;
    view.tie = false;
    if (r.bytes().option_tag()) {
        std::string winner;
        r(winner), r(view.reason), r(view.tie);
        view.winner = std::move(winner);
    }
}

} // namespace net::protocol

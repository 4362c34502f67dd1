#pragma once
// The end of a match as travel meets it: the request to restart and the
// match-over state.
namespace game::end_game {

// Asks for the next match: travel decides the next map on it.
struct RestartGame {};

struct MatchOver {
    bool over = false;         // the match has ended
    bool restart_sent = false; // RestartGame was written for this end
};

} // namespace game::end_game

#pragma once
// The host's side of a network game: the server with a local link for the
// host's own player, admission of up to six players, one replicated NetPlayer
// record per player and one NetGame for the game, the players' lobby choices,
// the lobby countdown, travel announcements, the end of the match and the
// removal of players whose links are gone.
#include "core/app.hpp"
#include "net/protocol/links.hpp"
#include "net/server/peer_log.hpp"
#include "base/net_session.hpp"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace net::server {

inline constexpr std::size_t PLAYER_LIMIT = 6; // the host's own player and five remote ones
inline constexpr std::size_t REMOTE_LINKS = PLAYER_LIMIT - 1;
inline constexpr std::int32_t LOBBY_COUNTDOWN = 20;  // seconds
inline constexpr std::uint32_t FIRST_PLAYER_WAIT = 6; // seconds
inline constexpr std::uint32_t LOBBY_PATIENCE = 300;  // seconds in the lobby before the countdown runs anyway
inline constexpr std::size_t COUNTDOWN_PLAYERS = 3;   // fewer count nothing down
inline constexpr std::size_t NAME_LIMIT = 20;         // characters of a player name
inline constexpr std::size_t CHARACTER_LIMIT = 64;    // characters of a character name
inline constexpr std::string_view DEFAULT_NAME = "Player";

// The connected players, the host's own included, in the order they came.
struct NetPlayers {
    std::vector<std::pair<std::uint64_t, core::Entity>> players; // peer id, player entity

    std::size_t size() const { return players.size(); }
    std::optional<core::Entity> find(std::uint64_t peer) const;
    void insert(std::uint64_t peer, core::Entity player);
    // Forgets the player entity (not a newer record of the same peer).
    void erase_player(core::Entity player);
};

// The host's own bookkeeping beside a player's record; not replicated.
struct PlayerSlot {
    core::Entity link;
    std::optional<core::Entity> pawn;
    bool host = false;
};


// The lobby's one-second clock.
struct PendingMatchTimer {
    float tick = 0.0f;          // seconds gathered towards the next step
    std::uint32_t elapsed = 0;  // seconds counted in the lobby
    std::int32_t countdown = LOBBY_COUNTDOWN;
    bool waiting = true; // the first players are still being waited for
    std::uint16_t game_port = 0;
};

struct ServerEntity {
    core::Entity entity;
};

// Registers the host session for a server on `game_port`.
void build(core::App& app, std::uint16_t game_port);

// ---- the rules, on plain data

// A requested name as the lobby shows it: trimmed, without control
// characters, at most 20 characters (never a broken UTF-8 sequence), and
// "Player" when nothing is left.
std::string clean_name(std::string_view requested);
// A requested character as every client loads it: without control
// characters and at most 64 characters.
std::string clean_character(std::string_view requested);

// Applies one lobby request to a player's record and logs what changed
// ("net_ready_ignored", "net_lobby_update"); `from` is "client" or "host".
// True when the record changed.
bool apply_lobby_request(NetPlayer& player, const LobbyRequest& request, std::uint32_t travel, bool started,
                         std::string_view from, bool log = true);

// What the host's game says of a change of perk or level a client asks for.
struct PerkRules {
    bool started = false;       // the match runs: before it a perk is only a lobby choice
    bool wave_running = false;  // a wave or the boss wave is in progress
    bool once_per_wave = false; // the wave game: one change between two wave ends
    std::uint32_t waves_done = 0;
};

// Whether applying the request would change the player's perk or level.
bool changes_perk(const NetPlayer& player, const LobbyRequest& request);

// Why the host refuses a client's change of perk or level
// ("wave_in_progress", "once_per_wave"), or none. A change allowed in the
// wave game's match is noted in `changed_at` as the wave ends counted then.
std::optional<std::string_view> judge_perk_change(const PerkRules& rules, std::optional<std::uint32_t>& changed_at);

// What one second of the lobby decided.
// Nothing but the timer changes unless `decided` (no player, or the first
// players are still awaited).
struct LobbyStep {
    bool decided = false;
    bool waited = false;    // the first players were awaited before this step
    bool wait_over = false; // ... and no longer are
    std::int32_t show = -1; // the countdown to show
    bool timed_out = false; // the countdown reached 0: everyone is made ready
    bool all_ready = false; // every player is ready: the match starts
};
// One second of the lobby with `players` players of whom `ready` are ready.
LobbyStep lobby_second(PendingMatchTimer& timer, std::size_t players, std::size_t ready);

// The reason "net_player_left" gives for a link's disconnect cause.
std::string leave_reason(std::string_view cause);

} // namespace net::server

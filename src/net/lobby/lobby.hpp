#pragma once
// The lobby as the menus see it, the same on host and clients: the rows of
// the players' records, the host's match flags, the local player's own
// request, the start of the local match and leaving in order.
#include "core/app.hpp"
#include "base/net_session.hpp"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace net::lobby {

inline constexpr std::uint8_t NO_PERK_ROW = 255;
inline constexpr std::string_view DEFAULT_CHARACTER = "Veverede_Rariv";
inline constexpr std::uint32_t LEAVE_FRAMES = 10; // frames between the leave and the exit

// The host has started the match and the local player takes part.
struct StartLocalMatch {};

// Adds the own request to pre-update (named after MenuData's player, else
// "Player", and ready once on every map until a lobby page takes the
// player's Ready) and the records and leaving to update, in LobbySystems.
void build(core::App& app);

// ---- the rules, on plain data

// The records sorted by peer id (equal ids keep their order).
std::vector<NetPlayer> sorted_records(std::span<const NetPlayer> records);
LobbyRow row_of(const NetPlayer& record);
// "players=.. match_started=.. match_over=.. lobby_timeout=.. my_peer=.. rows=[..]" of sorted records.
std::string lobby_text(std::span<const NetPlayer> sorted, const NetLobby& lobby);

} // namespace net::lobby

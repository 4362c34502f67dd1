#pragma once
// The zed AI's services to other modules.
#include <string_view>

#include "game/combat.hpp"

namespace zeds::zed::think {

// Lets go of the local player: logs "player_released" when a zed held it,
// then clears the pin.
void release_player(game::combat::PlayerPinned& pinned, std::string_view reason);

} // namespace zeds::zed::think

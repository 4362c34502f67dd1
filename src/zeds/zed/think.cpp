#include "zeds/zed/think.hpp"

#include <fmt/format.h>

#include "main/event_log.hpp"

namespace zeds::zed::think {

void release_player(game::combat::PlayerPinned& pinned, std::string_view reason)
{
    if (pinned.by_zed)
        havenrun::write_event("player_released", fmt::format("by_zed={} reason={}", *pinned.by_zed, reason));
    pinned.by_zed.reset();
    pinned.seconds = 0.0f;
}

} // namespace zeds::zed::think

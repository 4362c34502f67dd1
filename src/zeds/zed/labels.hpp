#pragma once
// The zed AI's log labels for who acted and what was struck, and the split of
// named entries by an event name.
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "pkg_assets/text_read.hpp"

namespace zeds::zed {

// Who did something, in logs: "player", "peer3", "zed12", "actor7".
struct ActorLabel {
    enum class Kind : std::uint8_t { Player, Peer, Zed, Actor };
    Kind kind = Kind::Player;
    std::uint64_t number = 0;
};
std::string label_text(const ActorLabel& label);

// What was struck, in logs: "door2", "mover0", "trigger5", "smashable1".
struct HitTargetLabel {
    enum class Kind : std::uint8_t { Door, Mover, Trigger, Smashable };
    Kind kind = Kind::Door;
    std::uint64_t number = 0;
};
std::string label_text(const HitTargetLabel& label);

// The entries whose name (`name_of(entry)`) equals the event name, ASCII case
// ignored, and the others; both keep their order.
template <typename Entry, typename NameOf>
std::pair<std::vector<Entry>, std::vector<Entry>> split_by_event_name(std::vector<Entry> entries,
                                                                     std::string_view event, NameOf name_of)
{
    std::pair<std::vector<Entry>, std::vector<Entry>> split;
    for (Entry& entry : entries)
        (pkg_assets::text::equals_ignoring_ascii_case(name_of(entry), event) ? split.first : split.second)
            .push_back(std::move(entry));
    return split;
}

} // namespace zeds::zed

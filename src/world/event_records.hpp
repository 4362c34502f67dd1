#pragma once
// The two records every part of the trigger graph passes around: who set an
// event off, and one event waiting for dispatch.
#include <cstdint>
#include <optional>
#include <string>

namespace world::events {

// Who caused a map event: the local player, a peer (client id), a zed (zed id)
// or a thrown or flying actor (object number).
struct Instigator {
    enum class Kind : std::uint8_t { Player, Peer, Zed, Actor };
    Kind kind = Kind::Player;
    std::uint64_t number = 0;
    friend bool operator==(const Instigator&, const Instigator&) = default;
};
// "player", "peer7", "zed12", "actor3"; "none" without an instigator.
std::string instigator_text(const std::optional<Instigator>& instigator);

// One event waiting for dispatch.
struct PendingEvent {
    std::string event;  // as its source wrote it; matched ignoring ASCII case
    std::string sender; // trigger, use trigger, script, relay, player start, mover or "test_input"
    std::optional<Instigator> instigator;
    bool trigger = true;          // false for an untrigger
    bool scripts_at_once = false; // the script runner has already handed it to the scripts
};

} // namespace world::events

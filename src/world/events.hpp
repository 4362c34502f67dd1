#pragma once
// The level's trigger graph (touch, use, shoot and damage triggers, counters,
// relays, scripted sequences) as the level loader hands it over.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "pkg_assets/class_defaults.hpp"
#include "pkg_assets/level_actors.hpp"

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

// One dispatched map event (or one replayed on a client).
struct MapEventFired {
    std::string name;
    std::optional<Instigator> instigator; // none for events from the host
    bool trigger = true;                  // false for an untrigger
    bool sounds_only = false;             // a client's own player-start event, whose effects the host runs
    bool from_host = false;               // received from the host
};

// Per map: inserted by the level loader. The trigger systems fill in the graph
// once they exist; until then a level's graph is empty.
struct MapEvents {};

// The level's trigger graph. Nothing is read yet: an empty graph.
MapEvents load_map_events(const pkg_assets::package::SharedPackage& level,
                          const pkg_assets::class_defaults::ClassIndex& classes,
                          std::span<const pkg_assets::level::PlayerStartActor> player_starts);

// The mover classes, compared exactly: Mover, BHDoorMover, BHTraderDoor, BHElevator, ClientMover.
bool is_mover_class(std::string_view class_name);

} // namespace world::events

#pragma once
// The level's trigger graph (touch, use, shoot and damage triggers, counters,
// relays, scripted sequences) as the level loader hands it over.
#include <span>
#include <string_view>

#include "pkg_assets/class_defaults.hpp"
#include "pkg_assets/level_actors.hpp"

namespace world::events {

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

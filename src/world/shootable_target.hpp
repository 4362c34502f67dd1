#pragma once
// Which shootable map actor a hit is for: a door, a mover, a shoot trigger or
// a smashable prop, by its index in the list that holds it. Shots travel with
// it from the shooter to the map's actors and, on a client, to the host.
#include <cstdint>
#include <string>

namespace world::shootable {

struct MapShotTarget {
    enum class Kind : std::uint16_t { Door = 0, Mover = 1, Trigger = 2, Smashable = 3 };
    Kind kind = Kind::Door;
    std::uint16_t index = 0; // into Doors::doors, Doors::movers, MapEvents::triggers or Smashables
    friend bool operator==(const MapShotTarget&, const MapShotTarget&) = default;
};

// "door3", "mover0", "trigger12", "smashable1".
std::string target_text(const MapShotTarget& target);

} // namespace world::shootable

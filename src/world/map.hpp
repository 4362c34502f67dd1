#pragma once
// The map to load: which install it comes from and its name. The level loader
// reads it; the map change writes the new name before each load.
#include <filesystem>
#include <string>

namespace world::map {

struct MapRequest {
    std::filesystem::path install; // the served game's install folder
    std::string map;               // the current map's name, without ".rom"
};

} // namespace world::map

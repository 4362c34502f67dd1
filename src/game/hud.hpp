#pragma once
// Class names as the HUD and the command line give them.
#include <string>
#include <vector>

namespace game::hud {

// Puts "BHMod." before every name without a "." (the served game's main script
// package); names holding a "." stay as they are.
std::vector<std::string> qualify_class_names(std::vector<std::string> names);

} // namespace game::hud

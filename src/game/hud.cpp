#include "game/hud.hpp"

namespace game::hud {

std::vector<std::string> qualify_class_names(std::vector<std::string> names)
{
    for (std::string& name : names)
        if (name.find('.') == std::string::npos)
            name.insert(0, "BHMod.");
    return names;
}

} // namespace game::hud

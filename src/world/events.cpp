#include "world/events.hpp"

#include <array>

namespace world::events {

MapEvents load_map_events(const pkg_assets::package::SharedPackage&, const pkg_assets::class_defaults::ClassIndex&,
                          std::span<const pkg_assets::level::PlayerStartActor>)
{
    return {};
}

bool is_mover_class(std::string_view class_name)
{
    constexpr std::array<std::string_view, 5> movers{"Mover", "BHDoorMover", "BHTraderDoor", "BHElevator",
                                                     "ClientMover"};
    for (std::string_view mover : movers)
        if (class_name == mover)
            return true;
    return false;
}

} // namespace world::events

#include "world/events.hpp"

#include <array>

namespace world::events {

std::string instigator_text(const std::optional<Instigator>& instigator)
{
    if (!instigator)
        return "none";
    switch (instigator->kind) {
    case Instigator::Kind::Player: return "player";
    case Instigator::Kind::Peer: return "peer" + std::to_string(instigator->number);
    case Instigator::Kind::Zed: return "zed" + std::to_string(instigator->number);
    case Instigator::Kind::Actor: return "actor" + std::to_string(instigator->number);
    }
    return "none";
}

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

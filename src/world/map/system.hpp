#pragma once
// The load pass as an ECS system; it runs in MapLoad, once per map change.
#include <optional>

#include "core/system.hpp"
#include "main/args.hpp"
#include "world/map.hpp"

namespace world::door {
struct DoorSetup;
}

namespace world::map {

void load_map(core::Commands commands, core::Res<MapRequest> request, core::ResMut<SpawnPoint> spawn,
              core::ResMut<SkyInfo> sky, std::optional<core::ResMut<world::door::DoorSetup>> doors,
              std::optional<core::Res<havenrun::Args>> args);

} // namespace world::map

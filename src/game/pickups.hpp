#pragma once
// The level's pickups: placements, their per-phase rules and the pickups in the world.
#include <span>

#include "pkg_assets/class_defaults.hpp"
#include "pkg_assets/level_actors.hpp"

namespace game::pickups {

// Per map: filled by the level loader, reset at unload. The pickup systems
// give it their fields once they exist.
struct Pickups {};

namespace rules {

// The level's pickup spots and rules; none until the pickups exist.
Pickups load_random_spawns(const pkg_assets::package_set::PackageSet& set,
                           const pkg_assets::class_defaults::ClassIndex& classes,
                           const pkg_assets::package::SharedPackage& level,
                           std::span<const pkg_assets::level::PickupActor> pickups);

} // namespace rules
} // namespace game::pickups

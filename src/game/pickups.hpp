#pragma once
// The level's pickups: placements, their per-phase rules and the pickups in the world.
#include <glm/vec3.hpp>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "pkg_assets/class_defaults.hpp"
#include "pkg_assets/level_actors.hpp"

namespace game::pickups {

// One recorded point of a thrown pickup's flight (engine clock seconds,
// served-game units).
struct FlightPoint {
    double time = 0.0;
    glm::vec3 position{0.0f};
};

// A pickup lying where it was placed or where it came to rest.
struct Resting {};
// Dosh a player threw, with its flight as recorded.
struct ThrownCash {
    std::vector<FlightPoint> flight; // in time order
};
using PickupState = std::variant<Resting, ThrownCash>;

struct Pickup {
    std::uint32_t number = 0;
    std::string class_name; // "Package.Class"
    glm::vec3 position{0.0f}; // served-game units, while resting
    PickupState state;
};

// The collision cylinder of a pickup class (served-game units).
struct PickupClass {
    std::string name; // "Package.Class"
    float collision_radius = 0.0f;
    float collision_height = 0.0f;
};

// Per map: filled by the level loader, reset at unload. The pickup systems
// give it the rest of their fields once they exist.
struct Pickups {
    std::vector<Pickup> pickups;
    std::vector<PickupClass> classes;
};

// The pickup's position at `time`: a thrown pickup follows its flight
// (straight between recorded points, held before the first and after the
// last); any other rests at its position.
glm::vec3 pickup_position(const Pickups& pickups, const Pickup& pickup, double time);

// The class of that name, compared ignoring ASCII case; none when unknown.
const PickupClass* find_pickup_class(const Pickups& pickups, std::string_view name);

namespace rules {

// The level's pickup spots and rules; none until the pickups exist.
Pickups load_random_spawns(const pkg_assets::package_set::PackageSet& set,
                           const pkg_assets::class_defaults::ClassIndex& classes,
                           const pkg_assets::package::SharedPackage& level,
                           std::span<const pkg_assets::level::PickupActor> pickups);

} // namespace rules
} // namespace game::pickups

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

// ---- What pickups give and how they travel between host and clients
// (positions in served-game units, rotations in rotator units).

// The state a weapon keeps when a player drops it.
struct WeaponDrop {
    std::optional<float> sell;             // its sell value
    std::optional<std::uint32_t> alt_ammo; // ammunition of the second fire mode
    std::uint32_t mag = 0;                 // rounds in the magazine
    std::uint32_t total = 0;               // all rounds
    bool thrown = false;                   // thrown away by its owner, not left by a dying one
    friend bool operator==(const WeaponDrop&, const WeaponDrop&) = default;
};

namespace item {
struct Weapon {
    std::string inventory; // object path of the weapon class
    std::optional<WeaponDrop> drop; // only for a weapon a player dropped
    float weight = 0.0f;
    friend bool operator==(const Weapon&, const Weapon&) = default;
};
struct Ammo {
    friend bool operator==(const Ammo&, const Ammo&) = default;
};
struct Armour {
    float amount = 0.0f;
    friend bool operator==(const Armour&, const Armour&) = default;
};
struct Cash {
    std::int32_t amount = 0;
    friend bool operator==(const Cash&, const Cash&) = default;
};
} // namespace item

// What a pickup gives.
using PickupItem = std::variant<item::Weapon, item::Ammo, item::Armour, item::Cash>;

// The flight of a dropped pickup: one point every 1/30 s from the start, and
// whether it ends on walkable ground.
struct DropArc {
    std::vector<glm::vec3> points;
    bool lands = false;
    friend bool operator==(const DropArc&, const DropArc&) = default;
};

// A pickup that is in the world.
struct ShownPickup {
    std::string class_path;    // as the class was asked for
    std::optional<DropArc> arc; // none for a level pickup and after landing
    PickupItem item;
    std::uint32_t id = 0;
    glm::vec3 position{0.0f}; // resting position (a dropped one: where its flight ends)
    glm::ivec3 rotation{0};   // pitch, yaw, roll
    bool fading = false;      // in its last second before it disappears
    friend bool operator==(const ShownPickup&, const ShownPickup&) = default;
};

enum class DropReason : std::uint8_t { Toss = 0, Throw = 1, Perk = 2, Death = 3 };

// Drop an item into the world; on a client it travels to the host as the drop request.
struct DropItem {
    std::string class_path; // the pickup class to spawn
    PickupItem item;
    std::uint32_t token = 0; // the writer's number, returned in the answer
    glm::vec3 from{0.0f};     // the thrower's position
    glm::vec3 start{0.0f};    // where the item leaves the hand
    glm::vec3 velocity{0.0f}; // served units per second
    std::int32_t yaw = 0;
    DropReason why = DropReason::Toss;
    friend bool operator==(const DropItem&, const DropItem&) = default;
};
using DropRequest = DropItem;

// A client asks the host to take a pickup.
struct PickupRequest {
    std::uint32_t id = 0;
    std::string class_path; // as the client saw it
    friend bool operator==(const PickupRequest&, const PickupRequest&) = default;
};

namespace notice {
// A pickup was taken; `yours` only in the copy for the player who took it.
struct Taken {
    std::uint32_t id = 0;
    std::string class_path;
    glm::vec3 position{0.0f};
    PickupItem item;
    bool yours = false;
    friend bool operator==(const Taken&, const Taken&) = default;
};
struct Denied {
    std::uint32_t id = 0;
    std::string reason;
    friend bool operator==(const Denied&, const Denied&) = default;
};
// The host's answer to the drop request numbered `token`.
struct DropAnswer {
    std::uint32_t token = 0;
    std::optional<std::uint32_t> id; // the new pickup, when the drop was accepted
    std::string reason;
    friend bool operator==(const DropAnswer&, const DropAnswer&) = default;
};
} // namespace notice

// The host's word on one pickup event, to a client.
using PickupNotice = std::variant<notice::Taken, notice::Denied, notice::DropAnswer>;

// The host's full list of the pickups in the world.
struct PickupStates {
    std::uint32_t travel = 0; // the host's map epoch
    std::vector<ShownPickup> pickups;
    friend bool operator==(const PickupStates&, const PickupStates&) = default;
};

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

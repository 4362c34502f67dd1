#pragma once
// Welded doors look expensive to zeds: the navigation point beside each door
// costs more while the door is sealed, the more the stronger its weld.
#include <optional>
#include <vector>

#include "core/app.hpp"
#include "core/time.hpp"
#include "world/door.hpp"
#include "world/map_change.hpp"
#include "world/nav.hpp"
#include "world/physics.hpp"

namespace world::door {

// What door_path_costs keeps between frames.
struct PathCostState {
    std::optional<std::uint32_t> associated_for; // the map load the doors were given their points for
    std::vector<float> next_update;              // per door, seconds of the frame clock
};

// Gives every door with a collider the navigation point beside it: the nearer
// end of the first link near the door whose line passes through its collider.
// `door_hit` tells whether a ray from a point meets the door's collider.
void associate_path_nodes(Doors& doors, const nav::NavNetwork& network,
                          const std::function<bool(const MoverState&, glm::vec3, glm::vec3)>& door_hit);

// The extra cost a door puts on its point: 500 + 6 x weld while sealed, else 0.
float door_path_cost(const Doors& doors, const DoorEntry& door);

// Keeps each door point's extra cost in step with its door, every half
// second; true when a cost changed.
bool update_path_costs(Doors& doors, nav::NavNetwork& network, std::vector<float>& next_update, float now);

void door_path_costs(core::Res<physics::PhysicsWorld> physics, core::Res<core::Time<core::Virtual>> time,
                     core::Res<core::FrameCount> frames, core::ResMut<Doors> doors,
                     std::optional<core::Res<map_change::MapEpoch>> epoch, std::optional<core::ResMut<nav::NavNetwork>> network,
                     core::Query<const physics::Collider&> colliders, core::Local<PathCostState> state);

} // namespace world::door

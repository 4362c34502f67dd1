#pragma once
// The level's movers and doors as the level loader hands them over. The door
// systems turn DoorSetup into their run-time state once per map.
#include <glm/vec3.hpp>

#include <array>
#include <cstdint>
#include <vector>

#include "core/entity.hpp"
#include "pkg_assets/level_actors.hpp"

namespace world::door {

// One mover with its collision (engine units, relative to the mover's pivot)
// and the entity of its visible mesh. No triangles: the mover has no collision.
struct MoverSetup {
    pkg_assets::level::MoverInfo record;
    std::vector<glm::vec3> collision_vertices;
    std::vector<std::array<std::uint32_t, 3>> collision_triangles;
    core::Entity entity;
};

// Per map: filled by the level loader in MapLoad, emptied by the door spawner.
struct DoorSetup {
    std::vector<MoverSetup> movers;
    std::vector<pkg_assets::level::UseTriggerActor> use_triggers;
};

} // namespace world::door

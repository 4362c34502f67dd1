#pragma once
// Zed ragdolls as other modules see them: the bodies of a ragdoll and the
// entity that owns them.
#include <cstddef>
#include <string>
#include <vector>

#include "core/entity.hpp"

namespace zeds::ragdoll {

// One joint of a ragdoll: its part, its limits and the largest angles it
// reached (radians).
struct RagdollJoint {
    std::size_t part = 0; // into the ragdoll's parts
    float swing_limit = 0.0f;
    float twist_limit = 0.0f;
    float max_swing = 0.0f;
    float max_twist = 0.0f;
};

// One part (body) of a ragdoll.
struct RagdollPart {
    std::string name;
};

// Component of each physics body of a zed ragdoll.
struct RagdollBody {};

// Component of the entity that owns a ragdoll: its body entities.
struct RagdollState {
    std::vector<core::Entity> bodies;
};

} // namespace zeds::ragdoll

#pragma once
// Zed ragdolls as other modules see them: the bodies of a ragdoll and the
// entity that owns them.
#include <vector>

#include "core/entity.hpp"

namespace zeds::ragdoll {

// Component of each physics body of a zed ragdoll.
struct RagdollBody {};

// Component of the entity that owns a ragdoll: its body entities.
struct RagdollState {
    std::vector<core::Entity> bodies;
};

} // namespace zeds::ragdoll

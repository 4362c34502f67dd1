#pragma once
// Small collision worlds built in code: boxes and quads as triangle soups.
#include <glm/glm.hpp>

#include "world/physics.hpp"

namespace test_worlds {

struct SoupBuilder {
    world::physics::TriangleSoup soup;

    // A closed axis-aligned box, twelve triangles.
    SoupBuilder& box(glm::vec3 min, glm::vec3 max);
    // A flat quad a-b-c-d, two triangles.
    SoupBuilder& quad(glm::vec3 a, glm::vec3 b, glm::vec3 c, glm::vec3 d);
    // Adds the soup to the world as one static mesh on `layers`.
    world::physics::ColliderId add_to(world::physics::PhysicsWorld& physics,
                                      world::physics::LayerMask layers = 1) const;
};

// The floor every world stands on: a slab whose top is y = 0, 40 m wide.
SoupBuilder& floor_slab(SoupBuilder& builder);

} // namespace test_worlds

#pragma once
// Local and world transforms. GlobalTransform is recomputed for every entity with a Transform in
// every frame's PostUpdate (set TransformSystems::Propagate), not only on change: views that sit
// behind or beside a moving entity rely on an up-to-date world pose each frame. It is marked changed
// only when the pose moved. Systems that need world poses of this frame go
// `.after(TransformSystems::Propagate)` in PostUpdate.
#include <tuple>

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include "core/world.hpp"

namespace core {

struct GlobalTransform {
    glm::mat4 matrix{1.0f};
    glm::vec3 translation() const { return glm::vec3(matrix[3]); }
    friend bool operator==(const GlobalTransform&, const GlobalTransform&) = default;
};

struct Transform {
    using required_components = std::tuple<GlobalTransform>;

    glm::vec3 translation{0.0f};
    glm::quat rotation{1.0f, 0.0f, 0.0f, 0.0f};
    glm::vec3 scale{1.0f};

    static Transform from_translation(glm::vec3 t) { return Transform{t}; }
    glm::mat4 compute_matrix() const;
    friend bool operator==(const Transform&, const Transform&) = default;
};

enum class TransformSystems { Propagate };

// World poses from local ones, down the parent/child hierarchy (exclusive system).
void propagate_transforms(World& world);

} // namespace core

#pragma once
// The physics layer: a collision world of static shapes, each on a set of
// collision layers (bit n = layer n), with the queries the game needs. Bullet
// stays behind this interface; level collision, walking and the zeds add their
// shapes and queries here.
#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include <cstdint>
#include <memory>
#include <optional>

namespace world::physics {

// Collision layer bits.
using LayerMask = std::uint32_t;
inline constexpr LayerMask ALL_LAYERS = 0xFFFFFFFFu;

// A shape in the world, valid until removed or the world is cleared.
struct ColliderId {
    std::uint32_t value = 0;
    friend bool operator==(ColliderId, ColliderId) = default;
};

struct ShapeHit {
    ColliderId collider;
    float distance = 0.0f; // along the cast direction, engine units
    glm::vec3 normal{0.0f};
};

// Resource: the world's static colliders.
class PhysicsWorld {
public:
    PhysicsWorld();
    ~PhysicsWorld();
    PhysicsWorld(PhysicsWorld&&) noexcept;
    PhysicsWorld& operator=(PhysicsWorld&&) noexcept;

    // A box with these half extents, centred at `center` and turned by `rotation`.
    ColliderId add_static_box(glm::vec3 center, glm::vec3 half_extents, glm::quat rotation, LayerMask layers);
    bool remove(ColliderId id);
    void clear();
    std::size_t collider_count() const;

    // Sweeps an axis-aligned box (no rotation) from `origin` along the unit
    // vector `direction` up to `max_distance`, against colliders on a layer of
    // `mask`. Colliders that already overlap the box at the origin are ignored,
    // so a cast that starts inside geometry still finds what lies beyond.
    std::optional<ShapeHit> cast_box(glm::vec3 origin, glm::vec3 half_extents, glm::vec3 direction, float max_distance,
                                     LayerMask mask) const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace world::physics

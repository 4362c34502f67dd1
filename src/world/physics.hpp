#pragma once
// The physics layer: the collision world every spatial query runs against.
// Colliders are boxes and triangle meshes, static or kinematic, each with a
// 32-bit membership mask (bit n = layer n), a filter mask and the entity it
// stands for. Queries select colliders by a layer mask and a list of excluded
// entities, and report the entity behind every hit. Bullet stays behind this
// interface: it gathers candidates (broad phase, triangle trees) and answers
// the distance questions; the rules of each query are ours.
#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

#include "core/entity.hpp"

namespace world::physics {

// Collision layer bits.
using LayerMask = std::uint32_t;
inline constexpr LayerMask ALL_LAYERS = 0xFFFFFFFFu;

// How close a cast shape comes to what it hits: casts stop this far short.
inline constexpr float CAST_SKIN = 0.01f;

// A collider in the world, valid until removed or the world is cleared.
struct ColliderId {
    std::uint32_t value = 0;
    friend bool operator==(ColliderId, ColliderId) = default;
};

// Component: the collider that stands for this entity.
struct Collider {
    ColliderId id;
};

// Which colliders a collider belongs to and which it cares about. Queries
// test the membership; the filter is kept for the collider's owner.
struct Layers {
    LayerMask membership = 1;
    LayerMask filter = ALL_LAYERS;
    friend bool operator==(const Layers&, const Layers&) = default;
};

enum class Motion : std::uint8_t { Static, Kinematic };
enum class ShapeKind : std::uint8_t { Box, TriangleMesh };

// Rotation and translation of a collider; colliders carry no scale.
struct Pose {
    glm::vec3 translation{0.0f};
    glm::quat rotation{1.0f, 0.0f, 0.0f, 0.0f};
    friend bool operator==(const Pose&, const Pose&) = default;
};

// A triangle soup in the collider's own frame. Both faces of every triangle
// collide; triangles with an index outside `vertices` are left out.
struct TriangleSoup {
    std::vector<glm::vec3> vertices;
    std::vector<glm::uvec3> triangles;
};

struct MeshCollider {
    TriangleSoup soup;
    Motion motion = Motion::Static;
    Pose pose;
    Layers layers;
    core::Entity entity = core::Entity::placeholder();
};

// What a collider is, for the systems that keep the world in step.
struct ColliderInfo {
    core::Entity entity;
    Layers layers;
    ShapeKind shape = ShapeKind::Box;
    Motion motion = Motion::Static;
    Pose pose;
    std::size_t triangles = 0; // triangles kept by a triangle mesh
};

// Which colliders a query sees: those on a layer of `mask` whose entity is
// not excluded.
struct QueryFilter {
    LayerMask mask = ALL_LAYERS;
    std::vector<core::Entity> excluded;
};

struct RayHit {
    ColliderId collider;
    core::Entity entity;
    float distance = 0.0f;  // in lengths of the ray's direction
    glm::vec3 point{0.0f};  // where the ray meets the surface
    glm::vec3 normal{0.0f}; // the surface normal facing the ray's origin; zero for a start inside
    std::optional<std::uint32_t> triangle; // the triangle hit, front or back, on a triangle mesh
};

// Solid rays that start inside a box hit at distance 0; triangle meshes have
// no inside, so every ray treats them as hollow surfaces.
enum class RayMode : std::uint8_t { Hollow, Solid };

// A vertical cylinder around its centre: never turned.
struct Cylinder {
    float radius = 0.0f;
    float half_height = 0.0f; // centre to the flat top and bottom
};

// An axis-aligned box in world space.
struct Bounds {
    glm::vec3 min{0.0f};
    glm::vec3 max{0.0f};
};

struct ShapeHit {
    ColliderId collider;
    core::Entity entity = core::Entity::placeholder();
    float distance = 0.0f;  // how far the shape travels along the unit direction
    glm::vec3 point{0.0f};  // the contact point on the cast shape, at the end pose
    glm::vec3 normal{0.0f}; // the hit surface's normal, facing the cast shape
};

// The dynamic bodies and joints (physics_dynamics.hpp).
struct BodySetup;
struct BodyMotion;
struct CompoundCollider;
struct HingeJoint;
struct SphericalJoint;
struct JointDamping;
struct StepContacts;
using JointSetup = std::variant<HingeJoint, SphericalJoint>;

// Resource: the world's colliders, and the dynamic bodies and joints that
// move among them.
class PhysicsWorld {
public:
    PhysicsWorld();
    ~PhysicsWorld();
    PhysicsWorld(PhysicsWorld&&) noexcept;
    PhysicsWorld& operator=(PhysicsWorld&&) noexcept;

    // A box with these half extents, centred at `center` and turned by `rotation`.
    ColliderId add_static_box(glm::vec3 center, glm::vec3 half_extents, glm::quat rotation, LayerMask layers);
    ColliderId add_triangle_mesh(MeshCollider mesh);
    bool remove(ColliderId id);
    void clear();
    std::size_t collider_count() const;
    std::optional<ColliderInfo> info(ColliderId id) const;

    void set_entity(ColliderId id, core::Entity entity);
    void set_layers(ColliderId id, Layers layers);
    // Moves a kinematic collider; the next query sees it there. Static
    // colliders stay put (false).
    bool set_pose(ColliderId id, const Pose& pose);
    // Removes the colliders whose entity is no longer alive; colliders without
    // an entity stay. Returns how many went.
    std::size_t remove_dead(const std::function<bool(core::Entity)>& alive);

    // The nearest surface along the ray origin + t·direction, 0 ≤ t ≤ max_distance.
    std::optional<RayHit> cast_ray(glm::vec3 origin, glm::vec3 direction, float max_distance, const QueryFilter& filter,
                                   RayMode mode) const;
    // The nearest surface of every collider along the ray, nearest first.
    std::vector<RayHit> cast_ray_all(glm::vec3 origin, glm::vec3 direction, float max_distance,
                                     const QueryFilter& filter, RayMode mode) const;
    // The ray against one collider's shape in the collider's own frame (its
    // pose not applied), whatever its layers.
    std::optional<RayHit> cast_ray_shape(ColliderId id, glm::vec3 origin, glm::vec3 direction, float max_distance,
                                         RayMode mode) const;

    // Sweeps the cylinder from `origin` along the unit `direction` up to
    // `max_distance` and stops CAST_SKIN short of the first surface it would
    // touch. A surface the cylinder already touches or penetrates at the
    // origin is a hit at distance 0 when the motion goes into it, and is
    // ignored when the motion leaves it or runs along it.
    std::optional<ShapeHit> cast_cylinder(Cylinder cylinder, glm::vec3 origin, glm::vec3 direction,
                                          float max_distance, const QueryFilter& filter) const;
    // Whether the cylinder at `center` penetrates any collider.
    bool cylinder_overlaps(Cylinder cylinder, glm::vec3 center, const QueryFilter& filter) const;
    // The colliders the cylinder at `center` penetrates.
    std::vector<ColliderId> cylinder_overlapping(Cylinder cylinder, glm::vec3 center, const QueryFilter& filter) const;

    // The same questions asked of one collider alone as if it stood at
    // `pose` (whatever its layers), so a mover can test a pose before taking it.
    std::optional<Bounds> bounds_at(ColliderId id, const Pose& pose) const;
    bool cylinder_overlaps_at(ColliderId id, const Pose& pose, Cylinder cylinder, glm::vec3 center) const;
    std::optional<ShapeHit> cast_cylinder_at(ColliderId id, const Pose& pose, Cylinder cylinder, glm::vec3 origin,
                                             glm::vec3 direction, float max_distance) const;

    // Sweeps an axis-aligned box (no rotation) from `origin` along the unit
    // vector `direction` up to `max_distance`, against colliders on a layer of
    // `mask`. Colliders that already overlap the box at the origin are ignored,
    // so a cast that starts inside geometry still finds what lies beyond.
    std::optional<ShapeHit> cast_box(glm::vec3 origin, glm::vec3 half_extents, glm::vec3 direction, float max_distance,
                                     LayerMask mask) const;
    // The same sweep for a sphere of `radius`.
    std::optional<ShapeHit> cast_sphere(glm::vec3 origin, float radius, glm::vec3 direction, float max_distance,
                                        LayerMask mask) const;

    // Dynamic bodies and joints, each known by its entity. A body or joint
    // whose entity is already known, or whose setup is unusable (a joint
    // between missing bodies, a body with a non-finite frame), is refused.
    bool add_body(core::Entity entity, const BodySetup& setup);
    bool set_body_collider(core::Entity entity, const CompoundCollider& collider);
    bool remove_body(core::Entity entity); // with the joints on it
    bool add_joint(core::Entity entity, const JointSetup& setup, const JointDamping& damping);
    bool remove_joint(core::Entity entity);
    std::vector<core::Entity> body_entities() const;
    std::vector<core::Entity> joint_entities() const;
    std::optional<BodyMotion> body_motion(core::Entity entity) const;
    // Moves the bodies `seconds` forward under `gravity` (engine units per
    // second squared) against the colliders as they stand now.
    StepContacts step(float seconds, glm::vec3 gravity);

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

} // namespace world::physics

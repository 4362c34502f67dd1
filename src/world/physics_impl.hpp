#pragma once
// Inside the physics layer: the per-collider record and the Bullet shapes it
// owns. Only physics*.cpp include this.
#include "world/physics.hpp"

#include <btBulletCollisionCommon.h>

#include <map>

namespace world::physics {

inline btVector3 to_bt(glm::vec3 v)
{
    return {v.x, v.y, v.z};
}

inline glm::vec3 from_bt(const btVector3& v)
{
    return {v.x(), v.y(), v.z()};
}

inline btTransform to_bt(const Pose& pose)
{
    return btTransform(btQuaternion(pose.rotation.x, pose.rotation.y, pose.rotation.z, pose.rotation.w),
                       to_bt(pose.translation));
}

inline bool finite(glm::vec3 v)
{
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

struct Aabb {
    glm::vec3 min{0.0f};
    glm::vec3 max{0.0f};
};

inline bool overlaps(const Aabb& a, const Aabb& b)
{
    return a.min.x <= b.max.x && b.min.x <= a.max.x && a.min.y <= b.max.y && b.min.y <= a.max.y &&
           a.min.z <= b.max.z && b.min.z <= a.max.z;
}

// Where the ray origin + t·direction is inside the box, as [enter, exit];
// none when it never is.
std::optional<std::pair<float, float>> ray_box_span(glm::vec3 origin, glm::vec3 direction, const Aabb& box);

// A collider's stand-in among the dynamic bodies: a Bullet object sharing its
// shape, taken out of the dynamics world before the shape goes.
struct DynamicsMirror {
    btCollisionWorld* world = nullptr;
    std::unique_ptr<btCollisionObject> object;
    DynamicsMirror() = default;
    DynamicsMirror(const DynamicsMirror&) = delete;
    DynamicsMirror& operator=(const DynamicsMirror&) = delete;
    ~DynamicsMirror()
    {
        if (!world || !object)
            return;
        // Bodies asleep on it fall once it is gone.
        btOverlappingPairCache* pairs = world->getPairCache();
        const btBroadphaseProxy* own = object->getBroadphaseHandle();
        for (int i = 0; i < pairs->getNumOverlappingPairs(); ++i) {
            const btBroadphasePair& pair = pairs->getOverlappingPairArray()[i];
            if (pair.m_pProxy0 == own || pair.m_pProxy1 == own) {
                const btBroadphaseProxy* other = pair.m_pProxy0 == own ? pair.m_pProxy1 : pair.m_pProxy0;
                static_cast<btCollisionObject*>(other->m_clientObject)->activate(true);
            }
        }
        world->removeCollisionObject(object.get());
    }
};

struct Dynamics;

struct ColliderRecord {
    ColliderId id;
    core::Entity entity = core::Entity::placeholder();
    Layers layers;
    ShapeKind kind = ShapeKind::Box;
    Motion motion = Motion::Static;
    Pose pose;
    btTransform transform = btTransform::getIdentity();
    Aabb bounds; // world space; empty meshes have none worth testing
    bool empty = false;

    std::unique_ptr<btBoxShape> box;
    std::vector<glm::vec3> vertices;
    std::vector<glm::uvec3> triangles;
    // The soup's number of each kept triangle; empty when every one was kept.
    std::vector<std::uint32_t> soup_index;
    std::unique_ptr<btTriangleIndexVertexArray> mesh_data;
    std::unique_ptr<btBvhTriangleMeshShape> mesh;
    DynamicsMirror mirror; // last, so it goes before the shapes

    const btCollisionShape* shape() const
    {
        return kind == ShapeKind::Box ? static_cast<const btCollisionShape*>(box.get()) : mesh.get();
    }
    void update_bounds();
};

bool passes(const ColliderRecord& record, const QueryFilter& filter);

struct PhysicsWorld::Impl {
    Impl();
    ~Impl();
    // Before the records, so their mirrors leave it before it goes.
    std::unique_ptr<Dynamics> dynamics;
    std::map<std::uint32_t, ColliderRecord> records; // by id, so queries visit them in a fixed order
    std::uint32_t next_id = 1;

    ColliderRecord* find(ColliderId id)
    {
        const auto it = records.find(id.value);
        return it == records.end() ? nullptr : &it->second;
    }
    const ColliderRecord* find(ColliderId id) const
    {
        const auto it = records.find(id.value);
        return it == records.end() ? nullptr : &it->second;
    }
};

} // namespace world::physics

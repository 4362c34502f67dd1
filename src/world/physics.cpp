#include "world/physics.hpp"

#include <btBulletCollisionCommon.h>

#include <unordered_map>
#include <unordered_set>
#include <utility>

namespace world::physics {
namespace {

btVector3 to_bt(glm::vec3 v)
{
    return {v.x, v.y, v.z};
}

glm::vec3 from_bt(const btVector3& v)
{
    return {v.x(), v.y(), v.z()};
}

btQuaternion to_bt(glm::quat q)
{
    return {q.x, q.y, q.z, q.w};
}

bool on_mask(const btBroadphaseProxy* proxy, LayerMask mask)
{
    return (static_cast<LayerMask>(proxy->m_collisionFilterGroup) & mask) != 0;
}

// Collects the colliders on the mask that the probe already penetrates.
struct OverlapCollector final : btCollisionWorld::ContactResultCallback {
    LayerMask mask = 0;
    const btCollisionObject* probe = nullptr;
    std::unordered_set<const btCollisionObject*> found;

    bool needsCollision(btBroadphaseProxy* proxy) const override { return on_mask(proxy, mask); }
    btScalar addSingleResult(btManifoldPoint& point, const btCollisionObjectWrapper* a, int, int,
                             const btCollisionObjectWrapper* b, int, int) override
    {
        if (point.getDistance() < 0.0f) {
            const btCollisionObject* other = a->getCollisionObject() == probe ? b->getCollisionObject() : a->getCollisionObject();
            found.insert(other);
        }
        return 0.0f;
    }
};

// The nearest hit of a sweep, skipping the colliders it started in.
struct ClosestSweep final : btCollisionWorld::ConvexResultCallback {
    LayerMask mask = 0;
    const std::unordered_set<const btCollisionObject*>* ignored = nullptr;
    const btCollisionObject* hit = nullptr;
    btVector3 normal{0, 0, 0};

    bool needsCollision(btBroadphaseProxy* proxy) const override
    {
        return on_mask(proxy, mask) && !ignored->contains(static_cast<const btCollisionObject*>(proxy->m_clientObject));
    }
    btScalar addSingleResult(btCollisionWorld::LocalConvexResult& result, bool normal_in_world) override
    {
        if (result.m_hitFraction < m_closestHitFraction) {
            m_closestHitFraction = result.m_hitFraction;
            hit = result.m_hitCollisionObject;
            normal = normal_in_world ? result.m_hitNormalLocal
                                     : hit->getWorldTransform().getBasis() * result.m_hitNormalLocal;
        }
        return m_closestHitFraction;
    }
};

} // namespace

struct PhysicsWorld::Impl {
    struct Collider {
        std::unique_ptr<btCollisionShape> shape;
        std::unique_ptr<btCollisionObject> object;
    };

    btDefaultCollisionConfiguration config;
    btCollisionDispatcher dispatcher{&config};
    btDbvtBroadphase broadphase;
    btCollisionWorld world{&dispatcher, &broadphase, &config};
    std::unordered_map<std::uint32_t, Collider> colliders;
    std::uint32_t next_id = 1;

    ~Impl() { clear(); }

    void clear()
    {
        for (auto& [id, collider] : colliders)
            world.removeCollisionObject(collider.object.get());
        colliders.clear();
    }
};

PhysicsWorld::PhysicsWorld() : impl_(std::make_unique<Impl>()) {}
PhysicsWorld::~PhysicsWorld() = default;
PhysicsWorld::PhysicsWorld(PhysicsWorld&&) noexcept = default;
PhysicsWorld& PhysicsWorld::operator=(PhysicsWorld&&) noexcept = default;

ColliderId PhysicsWorld::add_static_box(glm::vec3 center, glm::vec3 half_extents, glm::quat rotation, LayerMask layers)
{
    Impl::Collider collider;
    collider.shape = std::make_unique<btBoxShape>(to_bt(half_extents));
    collider.object = std::make_unique<btCollisionObject>();
    collider.object->setCollisionShape(collider.shape.get());
    collider.object->setWorldTransform(btTransform(to_bt(rotation), to_bt(center)));
    const ColliderId id{impl_->next_id++};
    collider.object->setUserIndex(static_cast<int>(id.value));
    impl_->world.addCollisionObject(collider.object.get(), static_cast<int>(layers), btBroadphaseProxy::AllFilter);
    impl_->colliders.emplace(id.value, std::move(collider));
    return id;
}

bool PhysicsWorld::remove(ColliderId id)
{
    const auto it = impl_->colliders.find(id.value);
    if (it == impl_->colliders.end())
        return false;
    impl_->world.removeCollisionObject(it->second.object.get());
    impl_->colliders.erase(it);
    return true;
}

void PhysicsWorld::clear()
{
    impl_->clear();
}

std::size_t PhysicsWorld::collider_count() const
{
    return impl_->colliders.size();
}

std::optional<ShapeHit> PhysicsWorld::cast_box(glm::vec3 origin, glm::vec3 half_extents, glm::vec3 direction,
                                               float max_distance, LayerMask mask) const
{
    if (!(max_distance > 0.0f) || impl_->colliders.empty())
        return std::nullopt;
    btBoxShape box(to_bt(half_extents));
    const btTransform from(btQuaternion::getIdentity(), to_bt(origin));
    const btTransform to(btQuaternion::getIdentity(), to_bt(origin + direction * max_distance));

    btCollisionObject probe;
    probe.setCollisionShape(&box);
    probe.setWorldTransform(from);
    OverlapCollector overlaps;
    overlaps.mask = mask;
    overlaps.probe = &probe;
    impl_->world.contactTest(&probe, overlaps);

    ClosestSweep sweep;
    sweep.mask = mask;
    sweep.ignored = &overlaps.found;
    impl_->world.convexSweepTest(&box, from, to, sweep);
    if (!sweep.hit)
        return std::nullopt;
    return ShapeHit{ColliderId{static_cast<std::uint32_t>(sweep.hit->getUserIndex())}, sweep.m_closestHitFraction * max_distance,
                    from_bt(sweep.normal)};
}

} // namespace world::physics

/*
 * Stores boxes and triangle meshes as records keyed by id and answers ray queries against them. A
 * world query visits the records one by one, drops those the filter or the bounding box rules out,
 * turns the ray into the record's own frame, and turns the hit's normal back. Boxes are solved
 * directly, while meshes go through Bullet's triangle tree. Bounds are derived from shape and
 * transform, so whatever changes either must refresh them before the next query.
 */
#include "world/physics.hpp"

#include "world/physics_impl.hpp"

#include <BulletCollision/NarrowPhaseCollision/btRaycastCallback.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace world::physics {

// Cuts the ray by the box's pair of planes on each axis and keeps the stretch common to all three.
// From x = -3 along +x, a box from -1 to 1 gives 2 and 4. The start is negative when the origin is
// inside, and both are negative when the box lies behind, which callers must test for.
std::optional<std::pair<float, float>> ray_box_span(glm::vec3 origin, glm::vec3 direction, const Aabb& box)
{
    float enter = -std::numeric_limits<float>::infinity();
    float exit = std::numeric_limits<float>::infinity();
    for (int axis = 0; axis < 3; ++axis) {
        // A ray parallel to these planes never crosses them, so the origin must already lie
        // between them; this also avoids dividing by zero.
        if (direction[axis] == 0.0f) {
            if (origin[axis] < box.min[axis] || origin[axis] > box.max[axis])
                return std::nullopt;
            continue;
        }
        const float inverse = 1.0f / direction[axis];
        float near = (box.min[axis] - origin[axis]) * inverse;
        float far = (box.max[axis] - origin[axis]) * inverse;
        // A ray going the negative way meets the max plane first.
        if (near > far)
            std::swap(near, far);
        enter = std::max(enter, near);
        exit = std::min(exit, far);
    }
    if (enter > exit)
        return std::nullopt;
    return std::pair{enter, exit};
}

// Must run after the transform or shape is set, since ray_in_world rejects on these bounds before
// it looks at the shape. An empty record has no shape to ask.
void ColliderRecord::update_bounds()
{
    if (empty)
        return;
    btVector3 low, high;
    shape()->getAabb(transform, low, high);
    bounds = {from_bt(low), from_bt(high)};
}

// One shared bit between membership and mask is enough; a mask of zero matches nothing.
bool passes(const ColliderRecord& record, const QueryFilter& filter)
{
    if (record.empty || (record.layers.membership & filter.mask) == 0)
        return false;
    return std::find(filter.excluded.begin(), filter.excluded.end(), record.entity) == filter.excluded.end();
}

namespace {

// The indices are checked before any vertex is read, and the && order keeps it so.
bool usable(const TriangleSoup& soup, const glm::uvec3& t)
{
    const std::size_t count = soup.vertices.size();
    return t.x < count && t.y < count && t.z < count && finite(soup.vertices[t.x]) && finite(soup.vertices[t.y]) &&
           finite(soup.vertices[t.z]);
}

// Keeps the triangles with indices inside the vertex list and finite corners,
// remembering their numbers in the soup when some are left out.
void keep_usable_triangles(ColliderRecord& record, TriangleSoup& soup)
{
    // With nothing to drop, the list is moved whole and soup_index stays empty, which means that
    // triangle numbers already match the soup's.
    if (std::all_of(soup.triangles.begin(), soup.triangles.end(), [&](const glm::uvec3& t) { return usable(soup, t); })) {
        record.triangles = std::move(soup.triangles);
        return;
    }
    // If triangle 1 of four is bad, soup_index becomes {0, 2, 3}, and a later hit on kept triangle
    // 1 is reported as 2.
    for (std::size_t i = 0; i < soup.triangles.size(); ++i) {
        if (usable(soup, soup.triangles[i])) {
            record.triangles.push_back(soup.triangles[i]);
            record.soup_index.push_back(static_cast<std::uint32_t>(i));
        }
    }
}

// Bullet's compressed triangle tree numbers at most 2^21 triangles in a part,
// so a larger soup is handed over in parts.
constexpr std::size_t TRIANGLES_PER_PART = (std::size_t{1} << 21) - 1;

// Bullet reads the record's own triangle and vertex arrays through pointers and copies neither, so
// both must be in place before this call and must not be resized while the mesh exists.
void build_mesh(ColliderRecord& record)
{
    // Bullet's index arrays are signed ints; a soup that large is not a level.
    if (record.triangles.empty() || record.vertices.size() > static_cast<std::size_t>(std::numeric_limits<int>::max()) ||
        record.triangles.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
        // The record stays, so its id remains valid for info() and remove(), but the empty flag
        // keeps queries away from the mesh that was never built.
        record.triangles.clear();
        record.soup_index.clear();
        record.empty = true;
        return;
    }
    record.mesh_data = std::make_unique<btTriangleIndexVertexArray>();
    // 5,000,000 triangles become parts of 2,097,151, 2,097,151 and 805,698.
    for (std::size_t first = 0; first < record.triangles.size(); first += TRIANGLES_PER_PART) {
        btIndexedMesh part;
        part.m_numTriangles = static_cast<int>(std::min(TRIANGLES_PER_PART, record.triangles.size() - first));
        part.m_triangleIndexBase = reinterpret_cast<const unsigned char*>(record.triangles.data() + first);
        part.m_triangleIndexStride = static_cast<int>(sizeof(glm::uvec3));
        // Each part is given the whole vertex list, so its indices need no shifting.
        part.m_numVertices = static_cast<int>(record.vertices.size());
        part.m_vertexBase = reinterpret_cast<const unsigned char*>(record.vertices.data());
        part.m_vertexStride = static_cast<int>(sizeof(glm::vec3));
        part.m_indexType = PHY_INTEGER;
        part.m_vertexType = PHY_FLOAT;
        record.mesh_data->addIndexedMesh(part, PHY_INTEGER);
    }
    // The two flags ask for the compressed tree and for building it now. The shape does not own
    // mesh_data, which therefore has to live in the record beside it.
    record.mesh = std::make_unique<btBvhTriangleMeshShape>(record.mesh_data.get(), true, true);
    record.mesh->setMargin(0.0f);
}

// The nearest triangle a ray meets, both faces counted.
struct NearestTriangle final : btTriangleRaycastCallback {
    using btTriangleRaycastCallback::btTriangleRaycastCallback;
    std::optional<std::uint32_t> triangle;
    btVector3 normal{0, 0, 0};

    // Returning the shortened fraction lets Bullet skip triangles farther away. The part and index
    // are joined back into one number: part 1, index 5 is triangle 2,097,156.
    btScalar reportHit(const btVector3& normal_local, btScalar fraction, int part, int index) override
    {
        if (fraction < m_hitFraction) {
            triangle = static_cast<std::uint32_t>(static_cast<std::size_t>(part) * TRIANGLES_PER_PART +
                                                  static_cast<std::size_t>(index));
            normal = normal_local;
            m_hitFraction = fraction;
        }
        return m_hitFraction;
    }
};

// A normal without a usable length becomes zero instead of NaN.
glm::vec3 unit_or_zero(glm::vec3 v)
{
    const float length = glm::length(v);
    return length > 0.0f && std::isfinite(length) ? v / length : glm::vec3(0.0f);
}

// The ray in the record's own frame; the result's point and normal are in
// that frame too.
std::optional<RayHit> ray_in_shape(const ColliderRecord& record, glm::vec3 origin, glm::vec3 direction,
                                   float max_distance, RayMode mode)
{
    if (record.empty)
        return std::nullopt;
    if (record.kind == ShapeKind::Box) {
        const glm::vec3 half = from_bt(record.box->getHalfExtentsWithMargin());
        const auto span = ray_box_span(origin, direction, Aabb{-half, half});
        // The box reaches the ray only behind its origin.
        if (!span || span->second < 0.0f)
            return std::nullopt;
        const auto [enter, exit] = *span;
        // An origin on the surface where the ray enters counts as inside too. From the centre of a
        // box of half size 1 along +x, the span is -1 to 1: solid mode answers distance 0 with a
        // zero normal, the other mode distance 1 at the far face.
        const bool inside = enter <= 0.0f;
        if (inside && mode == RayMode::Solid)
            return RayHit{{}, {}, 0.0f, origin, glm::vec3(0.0f), std::nullopt};
        const float t = inside ? exit : enter;
        if (t > max_distance)
            return std::nullopt;
        const glm::vec3 point = origin + direction * t;
        // The face is the axis where the point sits on the box's side.
        glm::vec3 normal(0.0f);
        float best = -1.0f;
        for (int axis = 0; axis < 3; ++axis) {
            // Each coordinate is compared with its own half size, so long boxes work: with half
            // sizes (2, 1, 1), the point (2, 0.5, 0) scores 1, 0.5 and 0, and the x face wins.
            const float closeness = std::abs(point[axis]) / std::max(half[axis], 1e-12f);
            if (closeness > best) {
                best = closeness;
                normal = glm::vec3(0.0f);
                normal[axis] = point[axis] < 0.0f ? -1.0f : 1.0f;
            }
        }
        // A ray leaving from inside would get the outward normal, so it is turned to face the ray.
        if (glm::dot(normal, direction) > 0.0f)
            normal = -normal;
        return RayHit{{}, {}, t, point, normal, std::nullopt};
    }
    const btVector3 from = to_bt(origin);
    const btVector3 to = to_bt(origin + direction * max_distance);
    NearestTriangle nearest(from, to);
    record.mesh->performRaycast(&nearest, from, to);
    if (!nearest.triangle)
        return std::nullopt;
    // Numbers from Bullet count the kept triangles; callers get the numbers of the soup they
    // handed in.
    if (!record.soup_index.empty() && *nearest.triangle < record.soup_index.size())
        nearest.triangle = record.soup_index[*nearest.triangle];
    // Bullet reports a fraction of the segment: 0.25 of a reach of 40 is a distance of 10.
    const float t = nearest.m_hitFraction * max_distance;
    glm::vec3 normal = unit_or_zero(from_bt(nearest.normal));
    if (glm::dot(normal, direction) > 0.0f)
        normal = -normal;
    return RayHit{{}, {}, t, origin + direction * t, normal, nearest.triangle};
}

// The ray against one collider in world space.
std::optional<RayHit> ray_in_world(const ColliderRecord& record, glm::vec3 origin, glm::vec3 direction,
                                   float max_distance, RayMode mode)
{
    // A cheap test in world space that spares most of the work for colliders off the ray or beyond
    // its reach.
    const auto span = ray_box_span(origin, direction, record.bounds);
    if (!span || span->second < 0.0f || span->first > max_distance)
        return std::nullopt;
    const btTransform inverse = record.transform.inverse();
    const glm::vec3 local_origin = from_bt(inverse * to_bt(origin));
    // Only the rotation applies to a direction; adding the translation would bend it. Since the
    // transform turns and moves but does not scale, the distance found in the local frame holds in
    // the world as well.
    const glm::vec3 local_direction = from_bt(inverse.getBasis() * to_bt(direction));
    auto hit = ray_in_shape(record, local_origin, local_direction, max_distance, mode);
    if (!hit)
        return std::nullopt;
    // ray_in_shape leaves the ids blank, and its point and normal are local, so all four are
    // filled in here.
    hit->collider = record.id;
    hit->entity = record.entity;
    hit->point = origin + direction * hit->distance;
    hit->normal = from_bt(record.transform.getBasis() * to_bt(hit->normal));
    return hit;
}

// The direction need not have unit length, but hit distances are then multiples of its length.
bool usable_ray(glm::vec3 origin, glm::vec3 direction, float max_distance)
{
    return finite(origin) && finite(direction) && direction != glm::vec3(0.0f) && std::isfinite(max_distance) &&
           max_distance >= 0.0f;
}

} // namespace

PhysicsWorld::PhysicsWorld() : impl_(std::make_unique<Impl>()) {}
// The destructor and moves are defined here, where Impl is a complete type, as unique_ptr needs
// that to delete it.
PhysicsWorld::~PhysicsWorld() = default;
PhysicsWorld::PhysicsWorld(PhysicsWorld&&) noexcept = default;
PhysicsWorld& PhysicsWorld::operator=(PhysicsWorld&&) noexcept = default;

// The record's entity is left at its default until set_entity is called. Negative half extents are
// accepted by taking their absolute value, and the bounds come last because they need both
// transform and shape.
ColliderId PhysicsWorld::add_static_box(glm::vec3 center, glm::vec3 half_extents, glm::quat rotation, LayerMask layers)
{
    const ColliderId id{impl_->next_id++};
    ColliderRecord& record = impl_->records[id.value];
    record.id = id;
    record.kind = ShapeKind::Box;
    record.layers = Layers{layers, ALL_LAYERS};
    record.pose = Pose{center, rotation};
    record.transform = to_bt(record.pose);
    record.box = std::make_unique<btBoxShape>(to_bt(glm::abs(half_extents)));
    record.box->setMargin(0.0f);
    record.update_bounds();
    return id;
}

ColliderId PhysicsWorld::add_triangle_mesh(MeshCollider mesh)
{
    const ColliderId id{impl_->next_id++};
    ColliderRecord& record = impl_->records[id.value];
    record.id = id;
    record.entity = mesh.entity;
    record.kind = ShapeKind::TriangleMesh;
    record.motion = mesh.motion;
    record.layers = mesh.layers;
    record.pose = mesh.pose;
    record.transform = to_bt(mesh.pose);
    // Has to come before the vertices are moved out, as it checks the triangles against the soup's
    // vertex list.
    keep_usable_triangles(record, mesh.soup);
    record.vertices = std::move(mesh.soup.vertices);
    build_mesh(record);
    record.update_bounds();
    return id;
}

bool PhysicsWorld::remove(ColliderId id)
{
    return impl_->records.erase(id.value) != 0;
}

// The id counter is not reset, so an id from before the clear cannot match a collider added later.
void PhysicsWorld::clear()
{
    impl_->records.clear();
}

std::size_t PhysicsWorld::collider_count() const
{
    return impl_->records.size();
}

std::optional<ColliderInfo> PhysicsWorld::info(ColliderId id) const
{
    const ColliderRecord* record = impl_->find(id);
    if (!record)
        return std::nullopt;
    // The count is of the triangles kept, which can be lower than the soup's; a box has 0.
    return ColliderInfo{record->entity, record->layers, record->kind, record->motion, record->pose,
                        record->triangles.size()};
}

void PhysicsWorld::set_entity(ColliderId id, core::Entity entity)
{
    if (ColliderRecord* record = impl_->find(id))
        record->entity = entity;
}

void PhysicsWorld::set_layers(ColliderId id, Layers layers)
{
    if (ColliderRecord* record = impl_->find(id))
        record->layers = layers;
}

// Refuses an unknown id, a collider that is not kinematic, and a translation that is not finite,
// and leaves the record unchanged in each case.
bool PhysicsWorld::set_pose(ColliderId id, const Pose& pose)
{
    ColliderRecord* record = impl_->find(id);
    if (!record || record->motion != Motion::Kinematic || !finite(pose.translation))
        return false;
    record->pose = pose;
    record->transform = to_bt(pose);
    record->update_bounds();
    return true;
}

std::size_t PhysicsWorld::remove_dead(const std::function<bool(core::Entity)>& alive)
{
    return std::erase_if(impl_->records, [&](const auto& entry) {
        const core::Entity entity = entry.second.entity;
        // Colliders without an entity of their own carry the placeholder and are kept without
        // asking `alive`.
        return entity != core::Entity::placeholder() && !alive(entity);
    });
}

std::optional<RayHit> PhysicsWorld::cast_ray(glm::vec3 origin, glm::vec3 direction, float max_distance,
                                             const QueryFilter& filter, RayMode mode) const
{
    if (!usable_ray(origin, direction, max_distance))
        return std::nullopt;
    std::optional<RayHit> nearest;
    for (const auto& [key, record] : impl_->records) {
        if (!passes(record, filter))
            continue;
        // Each hit shortens the reach for the remaining records, so colliders behind it drop out
        // at the bounds test. On equal distances the one visited first stays.
        const float reach = nearest ? nearest->distance : max_distance;
        auto hit = ray_in_world(record, origin, direction, reach, mode);
        if (hit && (!nearest || hit->distance < nearest->distance))
            nearest = std::move(hit);
    }
    return nearest;
}

std::vector<RayHit> PhysicsWorld::cast_ray_all(glm::vec3 origin, glm::vec3 direction, float max_distance,
                                               const QueryFilter& filter, RayMode mode) const
{
    std::vector<RayHit> hits;
    if (!usable_ray(origin, direction, max_distance))
        return hits;
    // Each collider gives at most one hit, its nearest in this mode, and the full distance is
    // searched for each one before sorting.
    for (const auto& [key, record] : impl_->records)
        if (passes(record, filter))
            if (auto hit = ray_in_world(record, origin, direction, max_distance, mode))
                hits.push_back(std::move(*hit));
    std::stable_sort(hits.begin(), hits.end(), [](const RayHit& a, const RayHit& b) { return a.distance < b.distance; });
    return hits;
}

std::optional<RayHit> PhysicsWorld::cast_ray_shape(ColliderId id, glm::vec3 origin, glm::vec3 direction,
                                                   float max_distance, RayMode mode) const
{
    const ColliderRecord* record = impl_->find(id);
    if (!record || !usable_ray(origin, direction, max_distance))
        return std::nullopt;
    // The ray is taken in the collider's own frame, so its pose, layers and bounds play no part,
    // and the returned point and normal are local too.
    auto hit = ray_in_shape(*record, origin, direction, max_distance, mode);
    if (hit) {
        hit->collider = record->id;
        hit->entity = record->entity;
    }
    return hit;
}

} // namespace world::physics

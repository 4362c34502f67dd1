// Shape casts and overlap tests. Bullet gathers the candidate triangles and
// measures the distance between two convex shapes (GJK, EPA when they
// penetrate); the cast itself advances the shape towards each candidate by
// what that distance allows, so it can stop a skin short of the surface and
// report the contact point on the cast shape.
#include "world/physics.hpp"

#include "world/physics_impl.hpp"

#include <BulletCollision/CollisionShapes/btSphereShape.h>
#include <BulletCollision/CollisionShapes/btTriangleShape.h>
#include <BulletCollision/NarrowPhaseCollision/btGjkEpa2.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace world::physics {
namespace {

// How near the skin the advance must come before it counts as contact.
constexpr float CONTACT_TOLERANCE = 1e-4f;
// Below this closing speed (per unit of travel) the shape runs along a surface.
constexpr float CLOSING_EPSILON = 1e-6f;
constexpr int MAX_ADVANCES = 32;

// The cast shape's extents around its centre.
struct CastShape {
    const btConvexShape* shape = nullptr;
    glm::vec3 half_extents{0.0f};
    bool round = false; // a vertical cylinder, else an axis-aligned box
    bool ball = false;  // a sphere of radius half_extents.x (round is false)

    // How far the shape reaches from its centre along the unit vector `n`.
    float reach_along(glm::vec3 n) const
    {
        if (ball)
            return half_extents.x;
        if (round)
            return half_extents.x * std::sqrt(n.x * n.x + n.z * n.z) + half_extents.y * std::abs(n.y);
        return glm::dot(half_extents, glm::abs(n));
    }
};

struct Separation {
    float distance = 0.0f;   // negative when penetrating
    glm::vec3 point{0.0f};   // on the cast shape
    glm::vec3 normal{0.0f};  // from the other shape towards the cast shape
    bool on_face = false;    // the normal is the other shape's face normal
};

// GJK's normal of a face contact wobbles by some 1e-5; a surface the shape
// rests on or slides along must read as exactly flat, or every move along it
// would seem to close on it.
std::optional<glm::vec3> snapped_to_face(glm::vec3 normal, const btConvexShape& other,
                                         const btTransform& other_transform)
{
    constexpr float SAME_DIRECTION = 1.0f - 1e-6f;
    const auto snap = [&](glm::vec3 face) {
        const float length = glm::length(face);
        if (!(length > 0.0f))
            return false;
        face /= length;
        const float cosine = glm::dot(normal, face);
        if (std::abs(cosine) < SAME_DIRECTION)
            return false;
        normal = cosine < 0.0f ? -face : face;
        return true;
    };
    if (other.getShapeType() == TRIANGLE_SHAPE_PROXYTYPE) {
        const auto& triangle = static_cast<const btTriangleShape&>(other);
        const btVector3 face = (triangle.m_vertices1[1] - triangle.m_vertices1[0]).cross(triangle.m_vertices1[2] - triangle.m_vertices1[0]);
        if (snap(from_bt(other_transform.getBasis() * face)))
            return normal;
    } else if (other.getShapeType() == BOX_SHAPE_PROXYTYPE) {
        for (int axis = 0; axis < 3; ++axis)
            if (snap(from_bt(other_transform.getBasis().getColumn(axis))))
                return normal;
    }
    return std::nullopt;
}

// A triangle whose plane the shape comes as near as it comes to the triangle
// is met on its face. Where the shape lies flat over the triangle's edge (a
// foot over the seam of two floor triangles) GJK's closest points are not
// unique and its normal leans; the face normal is the contact's.
std::optional<glm::vec3> face_met(const CastShape& cast, glm::vec3 at, float distance, const btConvexShape& other,
                                  const btTransform& other_transform)
{
    if (other.getShapeType() != TRIANGLE_SHAPE_PROXYTYPE)
        return std::nullopt;
    const auto& corners = static_cast<const btTriangleShape&>(other).m_vertices1;
    const glm::vec3 a = from_bt(other_transform * corners[0]);
    const glm::vec3 face = glm::cross(from_bt(other_transform * corners[1]) - a, from_bt(other_transform * corners[2]) - a);
    const float length = glm::length(face);
    if (!(length > 1e-12f) || !std::isfinite(length))
        return std::nullopt;
    glm::vec3 n = face / length;
    if (glm::dot(n, at - a) < 0.0f)
        n = -n;
    const float plane_gap = glm::dot(n, at - a) - cast.reach_along(n);
    if (std::abs(plane_gap - distance) > CONTACT_TOLERANCE)
        return std::nullopt;
    return n;
}

// One convex piece a cast may hit: a triangle of a mesh, or a whole box.
struct Candidate {
    const ColliderRecord* record = nullptr;
    btTransform transform = btTransform::getIdentity(); // where a box stands
    Aabb bounds;                       // world space, for a box
    glm::vec3 corners[3]{};            // world space, for a triangle
    float earliest = 0.0f;             // no contact can happen before this distance
    std::optional<Separation> face;    // the contact there, when it is on the triangle's face
};

std::optional<Separation> separation(const CastShape& cast, glm::vec3 at, const btConvexShape& other,
                                     const btTransform& other_transform)
{
    const btTransform placed(btQuaternion::getIdentity(), to_bt(at));
    btGjkEpaSolver2::sResults results;
    btVector3 middle = other_transform.getOrigin();
    if (other.getShapeType() == TRIANGLE_SHAPE_PROXYTYPE) {
        const auto& corners = static_cast<const btTriangleShape&>(other).m_vertices1;
        middle = other_transform * ((corners[0] + corners[1] + corners[2]) / 3.0f);
    }
    // GJK searches from an estimate of the closest point of (cast - other).
    const btVector3 guess = placed.getOrigin() - middle;
    if (!btGjkEpaSolver2::SignedDistance(cast.shape, placed, &other, other_transform,
                                         guess.fuzzyZero() ? btVector3(1, 0, 0) : guess, results))
        return std::nullopt;
    Separation s;
    s.distance = results.distance;
    s.point = from_bt(results.witnesses[0]);
    const glm::vec3 normal = from_bt(results.normal);
    const float length = glm::length(normal);
    s.normal = length > 0.0f && std::isfinite(length) ? normal / length : glm::vec3(0.0f);
    if (cast.ball) {
        // GJK leaves margins out, and a sphere is all margin: it measured from
        // the centre, so the surface lies one radius nearer.
        const glm::vec3 gap = from_bt(results.witnesses[1]) - s.point;
        const float gap_length = glm::length(gap);
        const glm::vec3 towards = gap_length > 1e-9f && std::isfinite(gap_length) ? gap / gap_length : s.normal;
        s.distance -= cast.half_extents.x;
        s.point += towards * cast.half_extents.x;
    }
    std::optional<glm::vec3> face = face_met(cast, at, s.distance, other, other_transform);
    if (!face)
        face = snapped_to_face(s.normal, other, other_transform);
    if (face) {
        s.normal = *face;
        s.on_face = true;
    }
    return s;
}

// Sweeps `cast` against one convex piece. A piece within the skin is a hit
// only when the motion closes on it. The advance starts at `t`, a
// distance before which no contact can happen, and gives up past `limit`.
std::optional<Separation> advance(const CastShape& cast, glm::vec3 origin, glm::vec3 direction, float limit,
                                  float skin, const btConvexShape& other, const btTransform& other_transform,
                                  float& t)
{
    for (int step = 0; step < MAX_ADVANCES; ++step) {
        const auto s = separation(cast, origin + direction * t, other, other_transform);
        if (!s)
            return std::nullopt;
        const float closing = -glm::dot(s->normal, direction);
        if (s->distance <= skin + CONTACT_TOLERANCE) {
            // A surface the motion runs along or leaves is no obstacle.
            if (closing <= CLOSING_EPSILON)
                return std::nullopt;
            return s;
        }
        if (closing <= CLOSING_EPSILON)
            return std::nullopt;
        t += (s->distance - skin) / closing;
        if (!(t <= limit))
            return std::nullopt;
    }
    return separation(cast, origin + direction * t, other, other_transform);
}

Aabb around(glm::vec3 center, glm::vec3 half)
{
    return {center - half, center + half};
}

Aabb swept(glm::vec3 origin, glm::vec3 end, glm::vec3 half)
{
    return {glm::min(origin, end) - half, glm::max(origin, end) + half};
}

// The world box `box` seen from a collider's frame at `transform`, as a box there.
Aabb to_local(const btTransform& transform, const Aabb& box)
{
    const btTransform inverse = transform.inverse();
    const glm::vec3 center = from_bt(inverse * to_bt((box.min + box.max) * 0.5f));
    const glm::vec3 half = (box.max - box.min) * 0.5f;
    const btMatrix3x3 basis = inverse.getBasis().absolute();
    const glm::vec3 local_half = from_bt(basis * to_bt(half));
    return {center - local_half, center + local_half};
}

struct TriangleGatherer final : btTriangleCallback {
    const ColliderRecord* record = nullptr;
    btTransform transform = btTransform::getIdentity();
    std::vector<Candidate>* out = nullptr;

    void processTriangle(btVector3* corners, int, int) override
    {
        Candidate c;
        c.record = record;
        for (int i = 0; i < 3; ++i)
            c.corners[i] = from_bt(transform * corners[i]);
        out->push_back(c);
    }
};

// The convex pieces of one collider standing at `transform` that meet `region`.
void gather_placed(const ColliderRecord& record, const btTransform& transform, const Aabb& bounds, const Aabb& region,
                   std::vector<Candidate>& out)
{
    if (!overlaps(bounds, region))
        return;
    if (record.kind == ShapeKind::Box) {
        Candidate c;
        c.record = &record;
        c.transform = transform;
        c.bounds = bounds;
        out.push_back(c);
        return;
    }
    TriangleGatherer gatherer;
    gatherer.record = &record;
    gatherer.transform = transform;
    gatherer.out = &out;
    const Aabb local = to_local(transform, region);
    record.mesh->processAllTriangles(&gatherer, to_bt(local.min), to_bt(local.max));
}

// Every convex piece of the colliders on the filter whose box meets `region`.
void gather(const PhysicsWorld::Impl& impl, const Aabb& region, const QueryFilter& filter, std::vector<Candidate>& out)
{
    for (const auto& [key, record] : impl.records)
        if (passes(record, filter))
            gather_placed(record, record.transform, record.bounds, region, out);
}

// The world bounds of a collider if it stood at `transform`.
Aabb bounds_of(const ColliderRecord& record, const btTransform& transform)
{
    btVector3 low, high;
    record.shape()->getAabb(transform, low, high);
    return {from_bt(low), from_bt(high)};
}

Aabb piece_bounds(const Candidate& c)
{
    if (c.record->kind == ShapeKind::Box)
        return c.bounds;
    return {glm::min(glm::min(c.corners[0], c.corners[1]), c.corners[2]),
            glm::max(glm::max(c.corners[0], c.corners[1]), c.corners[2])};
}

// Runs `f(shape, transform)` with the candidate as a Bullet convex shape.
template <class F>
auto with_piece(const Candidate& c, F&& f)
{
    if (c.record->kind == ShapeKind::Box)
        return f(static_cast<const btConvexShape&>(*c.record->box), c.transform);
    btTriangleShape triangle(to_bt(c.corners[0]), to_bt(c.corners[1]), to_bt(c.corners[2]));
    triangle.setMargin(0.0f);
    return f(static_cast<const btConvexShape&>(triangle), btTransform::getIdentity());
}

struct CastRequest {
    CastShape shape;
    glm::vec3 origin{0.0f};
    glm::vec3 direction{0.0f};
    float max_distance = 0.0f;
    float skin = 0.0f;
};

// A triangle's plane as the cast meets it.
struct PlaneApproach {
    glm::vec3 normal{0.0f}; // unit, towards the cast shape's side
    float offset = 0.0f;    // of the shape's centre at the origin, along `normal`
    float closing = 0.0f;   // how fast the centre nears the plane per unit of travel
    float reach = 0.0f;     // how far the shape reaches towards the plane
};

std::optional<PlaneApproach> approach(const CastRequest& request, const Candidate& c)
{
    const glm::vec3 face = glm::cross(c.corners[1] - c.corners[0], c.corners[2] - c.corners[0]);
    const float length = glm::length(face);
    if (!(length > 1e-12f) || !std::isfinite(length))
        return std::nullopt;
    glm::vec3 n = face / length;
    float offset = glm::dot(n, request.origin - c.corners[0]);
    if (offset < 0.0f) {
        n = -n;
        offset = -offset;
    }
    return PlaneApproach{n, offset, -glm::dot(n, request.direction), request.shape.reach_along(n)};
}

// The distance at which the shape comes within `margin` of the plane: 0 when
// it starts that near, none when it never gets there on this cast.
std::optional<float> plane_entry(const CastRequest& request, const PlaneApproach& plane, float margin)
{
    const float gap = plane.offset - plane.reach - margin;
    if (gap <= 0.0f)
        return 0.0f;
    if (!(plane.closing > 0.0f) || gap > plane.closing * request.max_distance)
        return std::nullopt;
    return gap / plane.closing;
}

// A point of the cast shape nearest the plane, as an offset from its
// centre. Where a whole cap, side or face is nearest, the point of it nearest
// `target` (an offset from the centre too).
glm::vec3 nearest_point(const CastShape& shape, glm::vec3 towards, glm::vec3 target)
{
    constexpr float FLAT = 1e-6f;
    const glm::vec3 half = shape.half_extents;
    const auto along = [&](int axis) {
        return std::abs(towards[axis]) < FLAT ? std::clamp(target[axis], -half[axis], half[axis])
                                              : std::copysign(half[axis], towards[axis]);
    };
    if (shape.ball)
        return towards * (half.x / std::max(glm::length(towards), FLAT));
    if (!shape.round)
        return {along(0), along(1), along(2)};
    const float flat = std::sqrt(towards.x * towards.x + towards.z * towards.z);
    if (flat >= FLAT)
        return {towards.x * half.x / flat, along(1), towards.z * half.x / flat};
    // A cap lies flat on the plane: the point of the disk nearest the target.
    glm::vec2 across(target.x, target.z);
    const float length = glm::length(across);
    if (length > half.x)
        across *= half.x / length;
    return {across.x, along(1), across.y};
}

bool inside_triangle(glm::vec3 p, const Candidate& c)
{
    const glm::vec3 e0 = c.corners[1] - c.corners[0];
    const glm::vec3 e1 = c.corners[2] - c.corners[0];
    const glm::vec3 w = p - c.corners[0];
    const float d00 = glm::dot(e0, e0), d01 = glm::dot(e0, e1), d11 = glm::dot(e1, e1);
    const float d20 = glm::dot(w, e0), d21 = glm::dot(w, e1);
    const float denominator = d00 * d11 - d01 * d01;
    if (!(denominator > 0.0f))
        return false;
    const float v = (d11 * d20 - d01 * d21) / denominator;
    const float u = (d00 * d21 - d01 * d20) / denominator;
    constexpr float EDGE = 1e-4f;
    return v > EDGE && u > EDGE && v + u < 1.0f - EDGE;
}

// The contact when the shape meets the triangle's face before any edge: it
// touches the plane at a point inside the triangle. Nothing can touch the
// triangle before its plane, so that contact is exact.
std::optional<Separation> face_contact(const CastRequest& request, const Candidate& c, const PlaneApproach& plane,
                                       float t)
{
    const glm::vec3 centre = request.origin + request.direction * t;
    const glm::vec3 middle = (c.corners[0] + c.corners[1] + c.corners[2]) / 3.0f;
    // A flat cap or side meets a triangle only partly under it somewhere
    // inside, near a corner or under the shape's centre.
    const auto inward = [&](int corner) { return c.corners[corner] + (middle - c.corners[corner]) * 0.05f; };
    for (const glm::vec3 target : {middle, c.corners[0], c.corners[1], c.corners[2], inward(0), inward(1), inward(2),
                                   centre}) {
        const glm::vec3 point = centre + nearest_point(request.shape, -plane.normal, target - centre);
        const float above = glm::dot(plane.normal, point - c.corners[0]);
        if (inside_triangle(point - plane.normal * above, c))
            return Separation{above, point, plane.normal, true};
    }
    return std::nullopt;
}

// Seen from above (x and z): whether a point lies over a triangle, and how
// far a point lies from a segment.
bool over_triangle(const glm::vec2 (&t)[3], glm::vec2 p)
{
    const auto side = [](glm::vec2 from, glm::vec2 to, glm::vec2 q) {
        return (to.x - from.x) * (q.y - from.y) - (to.y - from.y) * (q.x - from.x);
    };
    const float s0 = side(t[0], t[1], p), s1 = side(t[1], t[2], p), s2 = side(t[2], t[0], p);
    return (s0 >= 0.0f && s1 >= 0.0f && s2 >= 0.0f) || (s0 <= 0.0f && s1 <= 0.0f && s2 <= 0.0f);
}

float to_segment(glm::vec2 p, glm::vec2 from, glm::vec2 to)
{
    const glm::vec2 along = to - from;
    const float length_squared = glm::dot(along, along);
    const float t = length_squared > 0.0f ? std::clamp(glm::dot(p - from, along) / length_squared, 0.0f, 1.0f) : 0.0f;
    return glm::distance(p, from + along * t);
}

bool segments_cross(glm::vec2 a, glm::vec2 b, glm::vec2 c, glm::vec2 d)
{
    const auto cross = [](glm::vec2 u, glm::vec2 v) { return u.x * v.y - u.y * v.x; };
    const float d1 = cross(b - a, c - a), d2 = cross(b - a, d - a);
    const float d3 = cross(d - c, a - c), d4 = cross(d - c, b - c);
    return ((d1 > 0.0f && d2 < 0.0f) || (d1 < 0.0f && d2 > 0.0f)) && ((d3 > 0.0f && d4 < 0.0f) || (d3 < 0.0f && d4 > 0.0f));
}

// How far, seen from above, a triangle lies from the segment a-b: 0 when they meet.
float distance_from_above(const Candidate& c, glm::vec2 a, glm::vec2 b)
{
    const glm::vec2 t[3] = {{c.corners[0].x, c.corners[0].z}, {c.corners[1].x, c.corners[1].z},
                            {c.corners[2].x, c.corners[2].z}};
    if (over_triangle(t, a) || over_triangle(t, b))
        return 0.0f;
    float nearest = std::numeric_limits<float>::infinity();
    for (int i = 0; i < 3; ++i) {
        const glm::vec2 from = t[i], to = t[(i + 1) % 3];
        if (segments_cross(a, b, from, to))
            return 0.0f;
        nearest = std::min({nearest, to_segment(a, from, to), to_segment(b, from, to), to_segment(from, a, b)});
    }
    return nearest;
}

// Seen from above, an upright cylinder sweeps the band of its radius around
// the path of its centre, whatever the cast does up and down: a triangle
// wholly outside that band (and the skin around it) can never be touched.
bool outside_footprint(const CastRequest& request, const Candidate& c)
{
    if (!request.shape.round)
        return false;
    const glm::vec3 end = request.origin + request.direction * request.max_distance;
    const float reach = request.shape.half_extents.x + request.skin + 2.0f * CONTACT_TOLERANCE;
    return distance_from_above(c, {request.origin.x, request.origin.z}, {end.x, end.z}) > reach;
}

// The first contact over the candidates, nearest possible first.
std::optional<ShapeHit> first_contact(const CastRequest& request, std::vector<Candidate>& candidates,
                                      const std::vector<const ColliderRecord*>& skipped)
{
    const glm::vec3 reach = request.shape.half_extents + glm::vec3(request.skin + CONTACT_TOLERANCE);
    std::erase_if(candidates, [&](Candidate& c) {
        if (std::find(skipped.begin(), skipped.end(), c.record) != skipped.end())
            return true;
        const Aabb box = piece_bounds(c);
        const auto span = ray_box_span(request.origin, request.direction, {box.min - reach, box.max + reach});
        if (!span || span->second < 0.0f || span->first > request.max_distance)
            return true;
        c.earliest = std::max(span->first, 0.0f);
        c.face = std::nullopt;
        if (c.record->kind != ShapeKind::TriangleMesh)
            return false;
        if (outside_footprint(request, c))
            return true;
        const auto plane = approach(request, c);
        if (!plane)
            return false;
        // Kept level with or moving away from the triangle's plane, wholly on
        // one side of it, the shape can never be stopped by it; its edges
        // would only catch a shape gliding over the seams of a flat floor.
        if (plane->closing <= CLOSING_EPSILON && plane->offset - plane->reach >= -CONTACT_TOLERANCE)
            return true;
        const auto entry = plane_entry(request, *plane, request.skin + CONTACT_TOLERANCE);
        if (!entry)
            return true;
        c.earliest = std::max(c.earliest, *entry);
        if (*entry > 0.0f) {
            const float touch = *plane_entry(request, *plane, request.skin);
            if (const auto face = face_contact(request, c, *plane, touch)) {
                c.face = *face;
                c.earliest = touch;
            }
        } else if (plane->offset - plane->reach >= 0.0f) {
            // Resting within the skin of the plane, closing on it, and above
            // the triangle itself: met at once, on its face.
            if (const auto face = face_contact(request, c, *plane, 0.0f)) {
                c.face = *face;
                c.earliest = 0.0f;
            }
        }
        return false;
    });
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const Candidate& a, const Candidate& b) { return a.earliest < b.earliest; });

    std::optional<ShapeHit> best;
    bool best_on_face = false;
    for (const Candidate& c : candidates) {
        if (best && c.earliest > best->distance + CONTACT_TOLERANCE)
            break;
        // Contact comes no sooner than `earliest`: from there on a candidate
        // could only take the place of a hit by tying with it on a face, which
        // a face hit never gives up.
        if (best && best_on_face && c.earliest >= best->distance - CONTACT_TOLERANCE)
            continue;
        float t = c.earliest;
        std::optional<Separation> contact = c.face;
        if (!contact) {
            const float limit =
                best ? std::min(request.max_distance, best->distance + CONTACT_TOLERANCE) : request.max_distance;
            contact = with_piece(c, [&](const btConvexShape& piece, const btTransform& transform) {
                return advance(request.shape, request.origin, request.direction, limit, request.skin, piece, transform,
                               t);
            });
        }
        if (!contact)
            continue;
        // Where a face and the edge beside it are touched at once (a wall's
        // top edge), the face tells which way the surface stands.
        const bool tied = best && std::abs(t - best->distance) <= CONTACT_TOLERANCE;
        if (!best || (tied ? contact->on_face && !best_on_face : t < best->distance)) {
            const float distance = best && tied ? std::min(t, best->distance) : t;
            best = ShapeHit{c.record->id, c.record->entity, distance, contact->point, contact->normal};
            best_on_face = contact->on_face;
        }
    }
    return best;
}

// Whether the shape at `center` penetrates the candidate.
bool penetrates(const CastShape& shape, glm::vec3 center, const Candidate& c)
{
    return with_piece(c, [&](const btConvexShape& piece, const btTransform& transform) {
        const auto s = separation(shape, center, piece, transform);
        return s && s->distance < 0.0f;
    });
}

bool usable_cast(glm::vec3 origin, glm::vec3 direction, float max_distance)
{
    return finite(origin) && finite(direction) && std::isfinite(max_distance) && max_distance >= 0.0f &&
           std::abs(glm::length(direction) - 1.0f) < 1e-3f;
}

// Bullet's cylinder along Y with no rounding margin.
struct CylinderShape {
    btCylinderShape shape;
    explicit CylinderShape(Cylinder cylinder) : shape(btVector3(cylinder.radius, cylinder.half_height, cylinder.radius))
    {
        shape.setMargin(0.0f);
    }
};

bool usable(Cylinder cylinder)
{
    return std::isfinite(cylinder.radius) && std::isfinite(cylinder.half_height) && cylinder.radius > 0.0f &&
           cylinder.half_height > 0.0f;
}

glm::vec3 extents(Cylinder cylinder)
{
    return {cylinder.radius, cylinder.half_height, cylinder.radius};
}

} // namespace

std::optional<ShapeHit> PhysicsWorld::cast_cylinder(Cylinder cylinder, glm::vec3 origin, glm::vec3 direction,
                                                    float max_distance, const QueryFilter& filter) const
{
    if (!usable(cylinder) || !usable_cast(origin, direction, max_distance))
        return std::nullopt;
    const CylinderShape shape(cylinder);
    const CastRequest request{{&shape.shape, extents(cylinder), true}, origin, direction, max_distance, CAST_SKIN};
    const glm::vec3 reach = extents(cylinder) + glm::vec3(CAST_SKIN + CONTACT_TOLERANCE);
    thread_local std::vector<Candidate> candidates;
    candidates.clear();
    gather(*impl_, swept(origin, origin + direction * max_distance, reach), filter, candidates);
    return first_contact(request, candidates, {});
}

std::vector<ColliderId> PhysicsWorld::cylinder_overlapping(Cylinder cylinder, glm::vec3 center,
                                                           const QueryFilter& filter) const
{
    std::vector<ColliderId> found;
    if (!usable(cylinder) || !finite(center))
        return found;
    const CylinderShape cylinder_shape(cylinder);
    const btCylinderShape& shape = cylinder_shape.shape;
    std::vector<Candidate> candidates;
    gather(*impl_, around(center, extents(cylinder)), filter, candidates);
    for (const Candidate& c : candidates) {
        if (std::find(found.begin(), found.end(), c.record->id) != found.end())
            continue;
        if (penetrates({&shape, extents(cylinder)}, center, c))
            found.push_back(c.record->id);
    }
    return found;
}

bool PhysicsWorld::cylinder_overlaps(Cylinder cylinder, glm::vec3 center, const QueryFilter& filter) const
{
    if (!usable(cylinder) || !finite(center))
        return false;
    const CylinderShape cylinder_shape(cylinder);
    const btCylinderShape& shape = cylinder_shape.shape;
    thread_local std::vector<Candidate> candidates;
    candidates.clear();
    gather(*impl_, around(center, extents(cylinder)), filter, candidates);
    return std::any_of(candidates.begin(), candidates.end(),
                       [&](const Candidate& c) { return penetrates({&shape, extents(cylinder)}, center, c); });
}

namespace {

// A box or ball swept from `origin`; colliders it already overlaps there are
// not hits, so a cast that starts inside geometry still finds what lies beyond.
std::optional<ShapeHit> sweep_ignoring_start(const PhysicsWorld::Impl& impl, const CastShape& shape, glm::vec3 origin,
                                             glm::vec3 direction, float max_distance, LayerMask mask)
{
    const QueryFilter filter{mask, {}};
    std::vector<Candidate> at_start;
    gather(impl, around(origin, shape.half_extents), filter, at_start);
    std::vector<const ColliderRecord*> skipped;
    for (const Candidate& c : at_start)
        if (std::find(skipped.begin(), skipped.end(), c.record) == skipped.end() && penetrates(shape, origin, c))
            skipped.push_back(c.record);

    std::vector<Candidate> candidates;
    gather(impl, swept(origin, origin + direction * max_distance, shape.half_extents + glm::vec3(CONTACT_TOLERANCE)),
           filter, candidates);
    return first_contact({shape, origin, direction, max_distance, 0.0f}, candidates, skipped);
}

} // namespace

std::optional<ShapeHit> PhysicsWorld::cast_box(glm::vec3 origin, glm::vec3 half_extents, glm::vec3 direction,
                                               float max_distance, LayerMask mask) const
{
    if (!(max_distance > 0.0f) || !usable_cast(origin, direction, max_distance))
        return std::nullopt;
    half_extents = glm::abs(half_extents);
    btBoxShape box(to_bt(half_extents));
    box.setMargin(0.0f);
    return sweep_ignoring_start(*impl_, CastShape{&box, half_extents}, origin, direction, max_distance, mask);
}

std::optional<ShapeHit> PhysicsWorld::cast_sphere(glm::vec3 origin, float radius, glm::vec3 direction,
                                                  float max_distance, LayerMask mask) const
{
    if (!(max_distance > 0.0f) || !(radius > 0.0f) || !std::isfinite(radius) ||
        !usable_cast(origin, direction, max_distance))
        return std::nullopt;
    // A sphere shape is all margin: its margin is its radius.
    btSphereShape sphere(radius);
    return sweep_ignoring_start(*impl_, CastShape{&sphere, glm::vec3(radius), false, true}, origin, direction,
                                max_distance, mask);
}

std::optional<Bounds> PhysicsWorld::bounds_at(ColliderId id, const Pose& pose) const
{
    const ColliderRecord* record = impl_->find(id);
    if (!record || record->empty || !finite(pose.translation))
        return std::nullopt;
    const Aabb box = bounds_of(*record, to_bt(pose));
    return Bounds{box.min, box.max};
}

bool PhysicsWorld::cylinder_overlaps_at(ColliderId id, const Pose& pose, Cylinder cylinder, glm::vec3 center) const
{
    const ColliderRecord* record = impl_->find(id);
    if (!record || record->empty || !usable(cylinder) || !finite(center) || !finite(pose.translation))
        return false;
    const CylinderShape cylinder_shape(cylinder);
    const CastShape shape{&cylinder_shape.shape, extents(cylinder), true};
    const btTransform transform = to_bt(pose);
    std::vector<Candidate> candidates;
    gather_placed(*record, transform, bounds_of(*record, transform), around(center, extents(cylinder)), candidates);
    return std::any_of(candidates.begin(), candidates.end(),
                       [&](const Candidate& c) { return penetrates(shape, center, c); });
}

std::optional<ShapeHit> PhysicsWorld::cast_cylinder_at(ColliderId id, const Pose& pose, Cylinder cylinder,
                                                       glm::vec3 origin, glm::vec3 direction, float max_distance) const
{
    const ColliderRecord* record = impl_->find(id);
    if (!record || record->empty || !usable(cylinder) || !usable_cast(origin, direction, max_distance) ||
        !finite(pose.translation))
        return std::nullopt;
    const CylinderShape shape(cylinder);
    const CastRequest request{{&shape.shape, extents(cylinder), true}, origin, direction, max_distance, CAST_SKIN};
    const glm::vec3 reach = extents(cylinder) + glm::vec3(CAST_SKIN + CONTACT_TOLERANCE);
    const btTransform transform = to_bt(pose);
    std::vector<Candidate> candidates;
    gather_placed(*record, transform, bounds_of(*record, transform), swept(origin, origin + direction * max_distance, reach),
                  candidates);
    return first_contact(request, candidates, {});
}

} // namespace world::physics

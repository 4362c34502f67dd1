// Dynamic bodies and joints on Bullet's discrete dynamics world. The level's
// colliders take part through stand-in objects that share their shapes, made
// when a step first sees them; the rules of which pairs collide are ours.
#include "world/physics_dynamics.hpp"

#include "world/physics_impl.hpp"

#include <btBulletDynamicsCommon.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <utility>

namespace world::physics {
namespace {

// User-index tags that say what an object's user pointer refers to: a ColliderRecord for
// LEVEL_OBJECT, a BodyRecord for BODY_OBJECT. The filter and the contact code cast by this tag, so
// the index and the pointer must be set together.
constexpr int LEVEL_OBJECT = 1;
constexpr int BODY_OBJECT = 2;

btQuaternion to_bt_quat(glm::quat q)
{
    // Bullet takes the scalar part last, while glm's four-float constructor takes it first, so the
    // order changes between this function and from_bt_quat.
    return {q.x, q.y, q.z, q.w};
}

glm::quat from_bt_quat(const btQuaternion& q)
{
    return glm::quat(q.w(), q.x(), q.y(), q.z());
}

btTransform to_bt_transform(glm::vec3 translation, glm::quat rotation)
{
    return btTransform(to_bt_quat(rotation), physics::to_bt(translation));
}

bool finite_quat(glm::quat q)
{
    return std::isfinite(q.x) && std::isfinite(q.y) && std::isfinite(q.z) && std::isfinite(q.w);
}

} // namespace

// ---- mass properties

namespace {

// Mass data of one primitive before density. Moments are per unit mass, so multiplying them by
// volume times density gives the child's real moments.
struct ChildMass {
    float volume = 0.0f;
    glm::vec3 moments{0.0f}; // per unit mass, in the child's frame
};

constexpr float PI = 3.14159265f;

ChildMass child_mass(const ChildGeometry& geometry)
{
    if (const Ball* ball = std::get_if<Ball>(&geometry)) {
        const float r = ball->radius;
        // A solid ball has moment 2/5 r² about any axis: radius 1 gives volume 4.19 and moments of
        // 0.4.
        return {4.0f / 3.0f * PI * r * r * r, glm::vec3(0.4f * r * r)};
    }
    if (const Capsule* capsule = std::get_if<Capsule>(&geometry)) {
        // A cylinder of length h and two half balls whose centres sit h/2 + 3r/8 off the middle.
        const float r = capsule->radius;
        // The capsule's axis is y, matching btCapsuleShape; h is the cylinder part alone, without
        // the caps.
        const float h = 2.0f * capsule->half_length;
        const float cylinder = PI * r * r * h;
        const float balls = 4.0f / 3.0f * PI * r * r * r;
        const float total = cylinder + balls;
        // Guards the division by total below. The negated test also catches NaN, which `total <=
        // 0` would let through.
        if (!(total > 0.0f))
            return {};
        const float axial = cylinder * r * r / 2.0f + balls * 0.4f * r * r;
        // The caps' share shifts each half ball from its own centre to the capsule's middle. With
        // radius 1 and half_length 1, h is 2, the volumes are 6.28 and 4.19, and the moments per
        // unit mass come to about 0.46 along y and 1.21 across.
        const float across =
            cylinder * (r * r / 4.0f + h * h / 12.0f) + balls * (0.4f * r * r + h * h / 4.0f + 3.0f * h * r / 8.0f);
        return {total, glm::vec3(across, axial, across) / total};
    }
    const glm::vec3 e = std::get<Cuboid>(geometry).half_extents;
    // Squares of the full edge lengths, since (2e)² = 4e². Half extents of 1 give s = 4 and
    // moments of 8/12 = 0.67 on each axis.
    const glm::vec3 s = 4.0f * e * e;
    return {8.0f * e.x * e.y * e.z, glm::vec3(s.y + s.z, s.x + s.z, s.x + s.y) / 12.0f};
}

} // namespace

// Works in two passes, because the tensor must be taken about the common centre of mass, which is
// known only once all children are summed. Overlapping children count their shared volume once
// each.
MassProperties mass_properties(std::span<const ChildShape> children, float density)
{
    MassProperties out;
    glm::vec3 weighted(0.0f);
    for (const ChildShape& child : children) {
        const float m = child_mass(child.geometry).volume * density;
        out.mass += m;
        weighted += m * child.offset;
    }
    // No children, zero density or a NaN mass ends here with the default result, before anything
    // is divided by the mass.
    if (!(out.mass > 0.0f))
        return MassProperties{};
    out.centre_of_mass = weighted / out.mass;
    glm::mat3 tensor(0.0f);
    for (const ChildShape& child : children) {
        const ChildMass part = child_mass(child.geometry);
        const float m = part.volume * density;
        const glm::mat3 turn = glm::mat3_cast(child.rotation);
        // Turns the child's diagonal tensor into the parent's axes as R·D·Rᵀ.
        const glm::mat3 own = turn *
                              glm::mat3(glm::vec3(m * part.moments.x, 0, 0), glm::vec3(0, m * part.moments.y, 0),
                                        glm::vec3(0, 0, m * part.moments.z)) *
                              glm::transpose(turn);
        const glm::vec3 d = child.offset - out.centre_of_mass;
        // Parallel-axis term: a mass of 2 at d = (3, 0, 0) adds 18 to the y and z moments and
        // nothing to x.
        tensor += own + m * (glm::dot(d, d) * glm::mat3(1.0f) - glm::outerProduct(d, d));
    }
    // glm indexes by column first, while btMatrix3x3 takes its values row by row, hence the
    // swapped indices.
    btMatrix3x3 inertia(tensor[0][0], tensor[1][0], tensor[2][0], tensor[0][1], tensor[1][1], tensor[2][1],
                        tensor[0][2], tensor[1][2], tensor[2][2]);
    btMatrix3x3 axes;
    axes.setIdentity();
    // Rewrites `inertia` in place to its diagonal form and stores the matching rotation in `axes`,
    // so the moments read below belong to that frame's x, y and z in order.
    inertia.diagonalize(axes, btScalar(1e-5), 32);
    // The columns of `axes` are the principal axes; they make a right-handed frame.
    btMatrix3x3 frame = axes;
    // Negating the third axis mends the handedness without changing its moment, since a principal
    // axis has no preferred sign. getRotation needs a pure rotation to yield a meaningful
    // quaternion.
    if (frame.determinant() < 0)
        frame[0][2] = -frame[0][2], frame[1][2] = -frame[1][2], frame[2][2] = -frame[2][2];
    btQuaternion q;
    frame.getRotation(q);
    out.inertia_frame = glm::normalize(from_bt_quat(q));
    out.principal_inertia = glm::vec3(inertia[0][0], inertia[1][1], inertia[2][2]);
    return out;
}

// ---- the Bullet side

namespace {

// Bullet keeps raw pointers to this record, its shape and its body, so the record must not move
// once the body is made; std::map nodes meet that. Members are destroyed in reverse order, so the
// body goes before its shape, and the compound before the children it points to.
struct BodyRecord {
    core::Entity entity;
    DynamicBody spec;
    btTransform local = btTransform::getIdentity(); // Bullet's body frame in the entity's frame
    std::vector<std::unique_ptr<btCollisionShape>> children;
    std::unique_ptr<btCollisionShape> shape;
    std::unique_ptr<btRigidBody> body;
    // When false, the body carries an empty shape and LayerFilter refuses every pair it is in; it
    // still moves and can be jointed.
    bool has_collider = false;
};

struct JointRecord {
    core::Entity body1;
    core::Entity body2;
    JointDamping damping;
    std::unique_ptr<btTypedConstraint> constraint;
    // Tells which concrete type `constraint` has. The cast to btHingeConstraint in step() relies
    // on it.
    bool hinge = false;
};

// Only pairs with a dynamic body collide, and only when each side's
// membership meets the other's filter.
struct LayerFilter final : btOverlapFilterCallback {
    // Fills in one side's layers and whether it is dynamic. A false result means the object
    // collides with nothing: it is untagged, or is a body without a collider.
    static bool side(const btCollisionObject* object, Layers& layers, bool& dynamic)
    {
        if (object->getUserIndex() == LEVEL_OBJECT) {
            const auto* record = static_cast<const ColliderRecord*>(object->getUserPointer());
            layers = record->layers;
            dynamic = false;
            return true;
        }
        if (object->getUserIndex() == BODY_OBJECT) {
            const auto* record = static_cast<const BodyRecord*>(object->getUserPointer());
            layers = record->spec.layers;
            dynamic = true;
            return record->has_collider;
        }
        return false;
    }
    bool needBroadphaseCollision(btBroadphaseProxy* a, btBroadphaseProxy* b) const override
    {
        // With a callback installed, Bullet's pair cache uses this answer instead of its own group
        // and mask test. Example: a with membership 1, filter 2 and b with membership 2, filter 1
        // collide; change b's filter to 2 and 1 & 2 is 0, so they don't.
        Layers la, lb;
        bool da = false, db = false;
        if (!side(static_cast<const btCollisionObject*>(a->m_clientObject), la, da) ||
            !side(static_cast<const btCollisionObject*>(b->m_clientObject), lb, db) || (!da && !db))
            return false;
        return (la.membership & lb.filter) != 0 && (lb.membership & la.filter) != 0;
    }
};

// Bullet multiplies the two sides' friction and restitution; ours are averaged.
class AveragingWorld final : public btDiscreteDynamicsWorld {
public:
    using btDiscreteDynamicsWorld::btDiscreteDynamicsWorld;

protected:
    // Runs after collision detection has filled the manifolds and before the solver reads them, so
    // the values written here are the ones solved with. Friction of 1.0 against 0.5 gives 0.75,
    // where the product would be 0.5.
    void solveConstraints(btContactSolverInfo& info) override
    {
        btDispatcher* dispatcher = getDispatcher();
        for (int i = 0; i < dispatcher->getNumManifolds(); ++i) {
            btPersistentManifold* manifold = dispatcher->getManifoldByIndexInternal(i);
            const btCollisionObject* a = manifold->getBody0();
            const btCollisionObject* b = manifold->getBody1();
            const btScalar friction = (a->getFriction() + b->getFriction()) * btScalar(0.5);
            const btScalar restitution = (a->getRestitution() + b->getRestitution()) * btScalar(0.5);
            for (int j = 0; j < manifold->getNumContacts(); ++j) {
                btManifoldPoint& point = manifold->getContactPoint(j);
                point.m_combinedFriction = friction;
                point.m_combinedRestitution = restitution;
            }
        }
        btDiscreteDynamicsWorld::solveConstraints(info);
    }
};

} // namespace

// Member order matters: the world is built after the dispatcher, broadphase, solver and
// configuration it points to, and destroyed before them. The bodies and joints come later still,
// so they die while the world is alive and must be taken out of it first.
struct Dynamics {
    btDefaultCollisionConfiguration config;
    btCollisionDispatcher dispatcher{&config};
    btDbvtBroadphase broadphase;
    btSequentialImpulseConstraintSolver solver;
    LayerFilter filter;
    AveragingWorld world{&dispatcher, &broadphase, &solver, &config};
    std::map<core::Entity, BodyRecord> bodies;
    std::map<core::Entity, JointRecord> joints;
    std::uint32_t mirrored_below = 1; // colliders with smaller ids have their stand-ins
    std::vector<ColliderId> kinematic;
    // Pairs in contact at the end of the last step, lower entity first. collect_contacts compares
    // against it to tell a new contact from a lasting one.
    std::set<std::pair<core::Entity, core::Entity>> touching;

    Dynamics()
    {
        world.getPairCache()->setOverlapFilterCallback(&filter);
        world.setForceUpdateAllAabbs(false);
    }
    // Constraints go first: removing one also unlinks it from its two bodies, which must still
    // exist. The maps free the objects afterwards.
    ~Dynamics()
    {
        for (auto& [entity, joint] : joints)
            world.removeConstraint(joint.constraint.get());
        for (auto& [entity, body] : bodies)
            world.removeRigidBody(body.body.get());
    }
    Dynamics(const Dynamics&) = delete;
    Dynamics& operator=(const Dynamics&) = delete;
};

// Defined here because destroying the owned Dynamics needs its complete type, which exists only
// above.
PhysicsWorld::Impl::Impl() = default;
PhysicsWorld::Impl::~Impl() = default;

namespace {

Dynamics& dynamics_of(PhysicsWorld::Impl& impl)
{
    // The Bullet world is made on first need, by add_body. Until then the lookups find nothing and
    // step() returns at once.
    if (!impl.dynamics)
        impl.dynamics = std::make_unique<Dynamics>();
    return *impl.dynamics;
}

std::unique_ptr<btCollisionShape> child_shape(const ChildGeometry& geometry)
{
    // Sizes are held to at least 1e-4 so that Bullet never gets a flat or negative shape;
    // mass_properties uses the sizes as given.
    if (const Ball* ball = std::get_if<Ball>(&geometry))
        return std::make_unique<btSphereShape>(std::max(ball->radius, 1e-4f));
    // Bullet's height is the distance between the cap centres, hence twice half_length without the
    // radii.
    if (const Capsule* capsule = std::get_if<Capsule>(&geometry))
        return std::make_unique<btCapsuleShape>(std::max(capsule->radius, 1e-4f),
                                                std::max(2.0f * capsule->half_length, 0.0f));
    const glm::vec3 half = glm::max(glm::abs(std::get<Cuboid>(geometry).half_extents), glm::vec3(1e-4f));
    auto box = std::make_unique<btBoxShape>(physics::to_bt(half));
    // The margin is at most half the thinnest half extent, so it can't swallow a thin box: half
    // extents (1, 0.01, 1) get 0.005, while a box of half extent 1 gets 0.01.
    box->setMargin(std::min(0.01f, 0.5f * std::min({half.x, half.y, half.z})));
    return box;
}

// The body's shape, its children placed in Bullet's body frame.
void build_shape(BodyRecord& record, const CompoundCollider* collider)
{
    // This frees the old child shapes, so a caller whose body still uses them must move them out
    // beforehand, as set_body_collider does.
    record.children.clear();
    record.has_collider = collider && !collider->children.empty();
    if (!record.has_collider) {
        record.shape = std::make_unique<btEmptyShape>();
        return;
    }
    auto compound = std::make_unique<btCompoundShape>(false, static_cast<int>(collider->children.size()));
    // Children are given in the entity's frame, but Bullet's body origin is the centre of mass.
    // With that at (0, 1, 0) and no inertia turn, a child at (0, 1.5, 0) lands at (0, 0.5, 0).
    const btTransform to_body = record.local.inverse();
    for (const ChildShape& child : collider->children) {
        record.children.push_back(child_shape(child.geometry));
        // The compound stores a bare pointer. Growing `children` moves the unique_ptrs but not the
        // shapes they own, so earlier pointers stay good.
        compound->addChildShape(to_body * to_bt_transform(child.offset, child.rotation), record.children.back().get());
    }
    record.shape = std::move(compound);
}

bool usable(const BodySetup& setup)
{
    // Non-finite values would spread through the solver to other bodies. Mass must be above zero
    // because Bullet treats a zero mass as a static object.
    const DynamicBody& b = setup.body;
    return physics::finite(setup.pose.translation) && finite_quat(setup.pose.rotation) && std::isfinite(b.mass) &&
           b.mass > 0.0f && physics::finite(b.principal_inertia) && finite_quat(b.inertia_frame) &&
           physics::finite(b.centre_of_mass) && physics::finite(setup.linear_velocity) &&
           physics::finite(setup.angular_velocity);
}

// Stand-ins for the colliders added since the last step; kinematic ones
// follow their colliders' poses.
void mirror_colliders(PhysicsWorld::Impl& impl, Dynamics& dynamics)
{
    // Ids below mirrored_below were handled by an earlier step, so the walk covers just the newer
    // colliders.
    for (auto it = impl.records.lower_bound(dynamics.mirrored_below); it != impl.records.end(); ++it) {
        ColliderRecord& record = it->second;
        if (record.empty || record.mirror.object)
            continue;
        auto object = std::make_unique<btCollisionObject>();
        object->setCollisionShape(const_cast<btCollisionShape*>(record.shape()));
        object->setWorldTransform(record.transform);
        object->setUserIndex(LEVEL_OBJECT);
        object->setUserPointer(&record);
        const bool kinematic = record.motion == Motion::Kinematic;
        object->setCollisionFlags(kinematic ? btCollisionObject::CF_KINEMATIC_OBJECT
                                            : btCollisionObject::CF_STATIC_OBJECT);
        object->setActivationState(kinematic ? DISABLE_DEACTIVATION : ISLAND_SLEEPING);
        dynamics.world.addCollisionObject(object.get(), btBroadphaseProxy::StaticFilter,
                                          btBroadphaseProxy::AllFilter ^ btBroadphaseProxy::StaticFilter);
        record.mirror.world = &dynamics.world;
        record.mirror.object = std::move(object);
        if (kinematic)
            dynamics.kinematic.push_back(record.id);
    }
    // Set only after the walk, so the next call starts at the first id not yet given out.
    dynamics.mirrored_below = impl.next_id;
    std::erase_if(dynamics.kinematic, [&](ColliderId id) {
        ColliderRecord* record = impl.find(id);
        if (!record || !record->mirror.object)
            return true;
        record->mirror.object->setWorldTransform(record->transform);
        return false;
    });
}

// Null when the entity has no record. The pointer stays valid until that entry is erased, as map
// nodes don't move.
template <class Record>
Record* find_in(std::map<core::Entity, Record>& records, core::Entity entity)
{
    const auto it = records.find(entity);
    return it == records.end() ? nullptr : &it->second;
}

BodyRecord* find_body(PhysicsWorld::Impl& impl, core::Entity entity)
{
    return impl.dynamics ? find_in(impl.dynamics->bodies, entity) : nullptr;
}

JointRecord* find_joint(PhysicsWorld::Impl& impl, core::Entity entity)
{
    return impl.dynamics ? find_in(impl.dynamics->joints, entity) : nullptr;
}

void wake(Dynamics& dynamics, core::Entity entity)
{
    if (BodyRecord* record = find_in(dynamics.bodies, entity))
        record->body->activate(true);
}

// A frame F turned by this (F·X_TO_Z) has F's x axis as its z axis: Bullet's
// hinges turn about z. It is the turn x -> y -> z -> x.
const btQuaternion X_TO_Z(btScalar(0.5), btScalar(0.5), btScalar(0.5), btScalar(0.5));

// Takes an anchor and frame given in the entity's frame into Bullet's body frame, the one its
// constraints expect.
btTransform joint_frame(const BodyRecord& record, glm::vec3 anchor, glm::quat frame)
{
    return record.local.inverse() * to_bt_transform(anchor, frame);
}

// Viscous damping of two bodies' relative turning, taken implicitly so that
// light bodies stay stable: the impulse J solves (1 + h·K)·J = h·w.
void damp_relative_turning(btRigidBody& a, btRigidBody& b, float damping, float seconds)
{
    // Nothing is done when damping is zero, negative or NaN, or when both bodies are asleep.
    if (!(damping > 0.0f) || (!a.isActive() && !b.isActive()))
        return;
    const btVector3 w = b.getAngularVelocity() - a.getAngularVelocity();
    const btScalar h = damping * seconds;
    // K in the formula above: how much relative turning speed a unit impulse changes.
    btMatrix3x3 system = a.getInvInertiaTensorWorld() + b.getInvInertiaTensorWorld();
    system = system.scaled(btVector3(h, h, h));
    system[0][0] += 1, system[1][1] += 1, system[2][2] += 1;
    if (std::abs(system.determinant()) < btScalar(1e-12))
        return;
    // With inverse inertias of 1 on each side, K is 2; for h = 0.5 and w = 3 this gives J = 1.5 /
    // 2 = 0.75, and the relative speed falls to 1.5. Because the new speed is what sets the
    // impulse, strong damping can't reverse the motion.
    const btVector3 impulse = system.inverse() * (w * h);
    a.applyTorqueImpulse(impulse);
    b.applyTorqueImpulse(-impulse);
}

// A hinge's damping as a motor holding zero relative speed about its axis,
// no stronger than the damping's torque at the present speed.
void damp_hinge(btHingeConstraint& hinge, float damping, float seconds)
{
    btRigidBody& a = hinge.getRigidBodyA();
    btRigidBody& b = hinge.getRigidBodyB();
    // The motor must be switched off explicitly, since it keeps its setting from one step to the
    // next.
    if (!(damping > 0.0f)) {
        hinge.enableMotor(false);
        return;
    }
    // The hinge axis is the z column of its frame in body A, here brought into world space.
    const btVector3 axis = a.getWorldTransform().getBasis() * hinge.getFrameOffsetA().getBasis().getColumn(2);
    const btScalar speed = (b.getAngularVelocity() - a.getAngularVelocity()).dot(axis);
    // The last argument is an impulse, torque times time: damping 0.5 at speed 4 over 0.01 s
    // allows 0.02. The zero target means the motor can slow the hinge but not drive it.
    hinge.enableAngularMotor(true, 0, damping * std::abs(speed) * seconds);
}

core::Entity entity_of(const btCollisionObject* object)
{
    if (object->getUserIndex() == LEVEL_OBJECT)
        return static_cast<const ColliderRecord*>(object->getUserPointer())->entity;
    if (object->getUserIndex() == BODY_OBJECT)
        return static_cast<const BodyRecord*>(object->getUserPointer())->entity;
    return core::Entity::placeholder();
}

bool reports_events(const btCollisionObject* object)
{
    return object->getUserIndex() == BODY_OBJECT &&
           static_cast<const BodyRecord*>(object->getUserPointer())->spec.collision_events;
}

// Turns Bullet's manifolds into one entry per entity pair and finds the pairs that began touching
// in this step. It replaces dynamics.touching, so it must run exactly once after each simulation
// step.
StepContacts collect_contacts(Dynamics& dynamics)
{
    StepContacts out;
    std::set<std::pair<core::Entity, core::Entity>> touching;
    // Index of each pair's entry in out.touching, so that several manifolds between the same two
    // entities are gathered in one.
    std::map<std::pair<core::Entity, core::Entity>, std::size_t> slot;
    btDispatcher& dispatcher = dynamics.dispatcher;
    for (int i = 0; i < dispatcher.getNumManifolds(); ++i) {
        const btPersistentManifold* manifold = dispatcher.getManifoldByIndexInternal(i);
        // Bullet keeps a manifold while the bounding boxes overlap, even when nothing touches.
        if (manifold->getNumContacts() == 0)
            continue;
        const core::Entity first = entity_of(manifold->getBody0());
        const core::Entity second = entity_of(manifold->getBody1());
        ContactManifold contact;
        // Bullet's normal points from the second object towards the first.
        contact.normal = -physics::from_bt(manifold->getContactPoint(0).m_normalWorldOnB);
        for (int j = 0; j < manifold->getNumContacts(); ++j) {
            const btManifoldPoint& point = manifold->getContactPoint(j);
            // The midpoint of the two surface points, which differ when the shapes overlap or are
            // slightly apart.
            contact.points.push_back(
                physics::from_bt((point.getPositionWorldOnA() + point.getPositionWorldOnB()) * btScalar(0.5)));
        }
        // Sorting makes (a, b) and (b, a) the same key. minmax returns references to `first` and
        // `second`, which outlive `key`; the containers store copies.
        const auto key = std::minmax(first, second);
        const auto [at, fresh] = slot.try_emplace(key, out.touching.size());
        if (fresh)
            out.touching.push_back(ContactGraph::Pair{first, second, {}});
        ContactGraph::Pair& pair = out.touching[at->second];
        // A later manifold may list the two entities the other way round; its normal is flipped so
        // all of a pair's normals run from pair.first to pair.second.
        if (pair.first != first)
            contact.normal = -contact.normal;
        pair.manifolds.push_back(std::move(contact));
        // The insert comes first so that every touching pair is recorded, including those that
        // report no events. It fails for a pair's second manifold, so a pair starts at most once
        // per step, and starts again only after a step without contact.
        if (touching.insert(key).second && !dynamics.touching.contains(key) &&
            (reports_events(manifold->getBody0()) || reports_events(manifold->getBody1())))
            out.started.push_back(CollisionStarted{first, second});
    }
    dynamics.touching = std::move(touching);
    return out;
}

} // namespace

bool PhysicsWorld::add_body(core::Entity entity, const BodySetup& setup)
{
    if (!usable(setup))
        return false;
    Dynamics& dynamics = dynamics_of(*impl_);
    // An entity that already has a body keeps it unchanged, and the call returns false.
    const auto [it, fresh] = dynamics.bodies.try_emplace(entity);
    if (!fresh)
        return false;
    BodyRecord& record = it->second;
    record.entity = entity;
    record.spec = setup.body;
    record.local = to_bt_transform(setup.body.centre_of_mass, glm::normalize(setup.body.inertia_frame));
    build_shape(record, setup.collider ? &*setup.collider : nullptr);
    // Bullet reads a zero moment as an axis that can't turn, so each one is raised to at least a
    // tiny positive value.
    const glm::vec3 inertia = glm::max(setup.body.principal_inertia, glm::vec3(1e-9f));
    btRigidBody::btRigidBodyConstructionInfo info(setup.body.mass, nullptr, record.shape.get(),
                                                  physics::to_bt(inertia));
    // Bullet's pose is the entity's pose times `local`; body_motion undoes this with the inverse.
    info.m_startWorldTransform =
        to_bt_transform(setup.pose.translation, glm::normalize(setup.pose.rotation)) * record.local;
    info.m_linearDamping = std::clamp(setup.body.linear_damping, 0.0f, 1.0f);
    info.m_angularDamping = std::clamp(setup.body.angular_damping, 0.0f, 1.0f);
    info.m_friction = setup.body.friction;
    info.m_restitution = setup.body.restitution;
    info.m_linearSleepingThreshold = setup.body.sleep_linear;
    info.m_angularSleepingThreshold = setup.body.sleep_angular;
    record.body = std::make_unique<btRigidBody>(info);
    record.body->setLinearVelocity(physics::to_bt(setup.linear_velocity));
    record.body->setAngularVelocity(physics::to_bt(setup.angular_velocity));
    record.body->setUserIndex(BODY_OBJECT);
    // The tag and pointer must be in place before addRigidBody, because entering the broadphase
    // can already call the layer filter on this body.
    record.body->setUserPointer(&record);
    dynamics.world.addRigidBody(record.body.get());
    return true;
}

bool PhysicsWorld::set_body_collider(core::Entity entity, const CompoundCollider& collider)
{
    BodyRecord* record = find_body(*impl_, entity);
    if (!record)
        return false;
    Dynamics& dynamics = *impl_->dynamics;
    // Taking the body out and adding it again discards its old pairs and contacts and makes the
    // filter see the new has_collider. Its mass, inertia, velocity and joints are kept.
    dynamics.world.removeRigidBody(record->body.get());
    // The old shapes stay until the body holds the new one.
    const auto old_shape = std::move(record->shape);
    const auto old_children = std::move(record->children);
    build_shape(*record, &collider);
    record->body->setCollisionShape(record->shape.get());
    dynamics.world.addRigidBody(record->body.get());
    // A sleeping body may have lost its support or now overlap something, so it has to be
    // simulated again.
    record->body->activate(true);
    return true;
}

bool PhysicsWorld::remove_body(core::Entity entity)
{
    BodyRecord* record = find_body(*impl_, entity);
    if (!record)
        return false;
    Dynamics& dynamics = *impl_->dynamics;
    // Joints on this body go first, since their constraints hold references to it and would dangle
    // once it is erased.
    std::erase_if(dynamics.joints, [&](const auto& entry) {
        const JointRecord& joint = entry.second;
        if (joint.body1 != entity && joint.body2 != entity)
            return false;
        dynamics.world.removeConstraint(joint.constraint.get());
        return true;
    });
    dynamics.world.removeRigidBody(record->body.get());
    dynamics.bodies.erase(entity);
    return true;
}

bool PhysicsWorld::add_joint(core::Entity entity, const JointSetup& setup, const JointDamping& damping)
{
    const JointEnds& ends = std::visit([](const auto& j) -> const JointEnds& { return j.ends; }, setup);
    const core::Entity body1 = ends.body1;
    const core::Entity body2 = ends.body2;
    BodyRecord* a = find_body(*impl_, body1);
    BodyRecord* b = find_body(*impl_, body2);
    // Both bodies must already exist and differ, and the entity must not hold a joint. A found
    // body also proves that impl_->dynamics is set, which the next line depends on.
    if (!a || !b || body1 == body2 || find_joint(*impl_, entity))
        return false;
    Dynamics& dynamics = *impl_->dynamics;
    JointRecord record{body1, body2, damping, nullptr, false};
    if (const HingeJoint* hinge = std::get_if<HingeJoint>(&setup)) {
        btTransform frame_a = joint_frame(*a, ends.anchor1, ends.frame1);
        btTransform frame_b = joint_frame(*b, ends.anchor2, ends.frame2);
        // The joint frame's x axis is the hinge axis, so each frame is turned to put it on
        // Bullet's z.
        frame_a.setRotation(frame_a.getRotation() * X_TO_Z);
        frame_b.setRotation(frame_b.getRotation() * X_TO_Z);
        auto constraint = std::make_unique<btHingeConstraint>(*a->body, *b->body, frame_a, frame_b);
        // Bullet measures body 1 against body 2, the other way round.
        if (hinge->limit)
            constraint->setLimit(-hinge->limit->high, -hinge->limit->low);
        record.constraint = std::move(constraint);
        record.hinge = true;
    } else {
        // No X_TO_Z turn here, as the cone-twist constraint already twists about its frame's x
        // axis. Equal swing spans make the cone round.
        const SphericalJoint& ball = std::get<SphericalJoint>(setup);
        auto constraint = std::make_unique<btConeTwistConstraint>(*a->body, *b->body,
                                                                  joint_frame(*a, ends.anchor1, ends.frame1),
                                                                  joint_frame(*b, ends.anchor2, ends.frame2));
        constraint->setLimit(ball.swing_limit, ball.swing_limit, ball.twist_limit);
        record.constraint = std::move(constraint);
    }
    // `true` stops the two joined bodies from colliding with each other. The world keeps a raw
    // pointer, which survives the move into the map because the constraint itself stays on the
    // heap.
    dynamics.world.addConstraint(record.constraint.get(), true);
    dynamics.joints.emplace(entity, std::move(record));
    return true;
}

bool PhysicsWorld::remove_joint(core::Entity entity)
{
    JointRecord* joint = find_joint(*impl_, entity);
    if (!joint)
        return false;
    Dynamics& dynamics = *impl_->dynamics;
    dynamics.world.removeConstraint(joint->constraint.get());
    // Bodies resting on the joint may be asleep and would hang in place if not woken. This comes
    // before the erase, which destroys the record `joint` points to.
    wake(dynamics, joint->body1);
    wake(dynamics, joint->body2);
    dynamics.joints.erase(entity);
    return true;
}

std::vector<core::Entity> PhysicsWorld::body_entities() const
{
    std::vector<core::Entity> out;
    if (impl_->dynamics)
        for (const auto& [entity, body] : impl_->dynamics->bodies)
            out.push_back(entity);
    return out;
}

std::vector<core::Entity> PhysicsWorld::joint_entities() const
{
    std::vector<core::Entity> out;
    if (impl_->dynamics)
        for (const auto& [entity, joint] : impl_->dynamics->joints)
            out.push_back(entity);
    return out;
}

std::optional<BodyMotion> PhysicsWorld::body_motion(core::Entity entity) const
{
    if (!impl_->dynamics)
        return std::nullopt;
    const auto it = impl_->dynamics->bodies.find(entity);
    if (it == impl_->dynamics->bodies.end())
        return std::nullopt;
    const btRigidBody& body = *it->second.body;
    // Takes Bullet's centre-of-mass frame back to the entity's frame.
    const btTransform frame = body.getWorldTransform() * it->second.local.inverse();
    BodyMotion motion;
    motion.pose = Pose{physics::from_bt(frame.getOrigin()), glm::normalize(from_bt_quat(frame.getRotation()))};
    // The velocity of the centre of mass, which differs from that of the entity's origin when the
    // body spins and the two points are apart.
    motion.linear_velocity = physics::from_bt(body.getLinearVelocity());
    motion.angular_velocity = physics::from_bt(body.getAngularVelocity());
    motion.sleeping = body.getActivationState() == ISLAND_SLEEPING;
    return motion;
}

StepContacts PhysicsWorld::step(float seconds, glm::vec3 gravity)
{
    // Without any body added yet, or with a zero, negative or non-finite time, nothing moves and
    // the remembered contacts are left as they were.
    if (!impl_->dynamics || !(seconds > 0.0f) || !std::isfinite(seconds))
        return {};
    // The order is fixed: collider poses and gravity first, then damping from the speeds before
    // the step, then the simulation, and last the contacts it produced.
    Dynamics& dynamics = *impl_->dynamics;
    mirror_colliders(*impl_, dynamics);
    dynamics.world.setGravity(physics::to_bt(gravity));
    for (auto& [entity, joint] : dynamics.joints) {
        if (joint.hinge)
            damp_hinge(static_cast<btHingeConstraint&>(*joint.constraint), joint.damping.angular, seconds);
        else
            damp_relative_turning(joint.constraint->getRigidBodyA(), joint.constraint->getRigidBodyB(),
                                  joint.damping.angular, seconds);
    }
    // Zero substeps makes Bullet advance by exactly one step of `seconds`, with no leftover time
    // carried over. The damping impulses above are sized for that same single step.
    dynamics.world.stepSimulation(seconds, 0, seconds);
    return collect_contacts(dynamics);
}

} // namespace world::physics

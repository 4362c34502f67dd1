// Blood streaks of ragdolls: a ragdoll body that strikes the level after
// moving far enough plays the body-impact sound and leaves a streak where it
// touched.
#include "render/decals.hpp"

#include <algorithm>
#include <cmath>

namespace render::decals {
namespace {

// Squared served-game distance a ragdoll must move between contacts.
constexpr float MIN_MOVE2 = 1400.0f;
// Seconds between two sounds, and between two streaks, of one ragdoll.
constexpr float GAP = 0.25f;
// The streak trace starts this far out of the surface and looks twice as far.
constexpr float TRACE_OUT = 16.0f;

struct Contact {
    core::Entity body;
    core::Entity owner;
    glm::vec3 normal; // engine axes, from the obstacle towards the body
    glm::vec3 point;  // engine units
};

// Keeps a collision only when exactly one side is a ragdoll body; two bodies touching, or none,
// give nullopt. It then finds the ragdoll that lists the body and takes the contact's normal and
// point from the physics contact graph.
std::optional<Contact> ragdoll_contact(const world::physics::CollisionStarted& started, const RagdollBodies& bodies,
                                       const Ragdolls& ragdolls, const world::physics::ContactGraph* contacts)
{
    const bool first_is_body = bodies.get(started.first).has_value();
    const bool second_is_body = bodies.get(started.second).has_value();
    if (first_is_body == second_is_body || !contacts)
        return std::nullopt;
    const core::Entity body = first_is_body ? started.first : started.second;
    const core::Entity obstacle = first_is_body ? started.second : started.first;
    std::optional<core::Entity> owner;
    // The owner is found by searching each ragdoll's body list; a body that no ragdoll lists is
    // ignored.
    for (auto [entity, state] : ragdolls)
        if (std::find(state.bodies.begin(), state.bodies.end(), body) != state.bodies.end()) {
            owner = entity;
            break;
        }
    if (!owner)
        return std::nullopt;
    const world::physics::ContactGraph::Pair* pair = contacts->pair_of(body, obstacle);
    if (!pair)
        return std::nullopt;
    // The first manifold that has a point decides, and only its first point is used. The pair may
    // hold the two entities in either order, so the normal is negated when the body comes first,
    // to keep it running from the obstacle to the body.
    for (const world::physics::ContactManifold& manifold : pair->manifolds)
        if (!manifold.points.empty())
            return Contact{body, *owner, pair->first == body ? -manifold.normal : manifold.normal,
                           manifold.points.front()};
    return std::nullopt;
}

// The surface behind the contact: the hit point and the direction into the
// surface, served-game units and axes.
std::optional<SpawnDecal> streak_at(const world::physics::PhysicsWorld& physics, const Contact& contact)
{
    const float length = glm::length(contact.normal);
    // Written as a negated comparison so that a NaN length is rejected along with zero.
    if (!(length > 0.0f) || !std::isfinite(length))
        return std::nullopt;
    const glm::vec3 n = contact.normal / length;
    // The ray starts 16 served-game units out and runs 32 back, so it reaches 16 units past the
    // contact point. Both lengths are scaled because the ray is cast in engine units.
    const glm::vec3 from = contact.point + n * (TRACE_OUT * world::map::unit_scale);
    const auto hit = physics.cast_ray(from, -n, 2.0f * TRACE_OUT * world::map::unit_scale,
                                      world::collision::level_trace_filter(), world::physics::RayMode::Solid);
    if (!hit)
        return std::nullopt;
    glm::vec3 h = hit->normal;
    // The hit normal is turned against the ray, so that into always points into the surface.
    if (glm::dot(h, -n) > 0.0f)
        h = -h;
    const glm::vec3 into = -h;
    // The last field turns tracing off: the point already lies on the surface, so place_decal
    // neither searches again nor scatters it. Engine down, (0, -1, 0), becomes (0, 0, -1) in
    // served-game axes.
    return SpawnDecal{world::map::served_point(hit->point), glm::vec3(-into.z, into.x, into.y), DecalKind::Streak,
                      false};
}

} // namespace

// Decides what one contact of a ragdoll sets off. The zero vector stands for no contact yet, so
// the first contact is only remembered. The stored point moves on with every call, so short moves
// do not add up: 30 units give 900 and do nothing, 40 give 1600 and pass the limit of 1400.
StreakStep step_streak(StreakState& state, glm::vec3 contact, float t)
{
    if (state.last_contact == glm::vec3(0.0f)) {
        state.last_contact = contact;
        return {};
    }
    const glm::vec3 moved = contact - state.last_contact;
    state.last_contact = contact;
    if (glm::dot(moved, moved) < MIN_MOVE2)
        return {};
    StreakStep step;
    if (t > state.last_sound + GAP) {
        state.last_sound = t;
        step.sound = true;
    }
    // This only gives leave to try. The caller sets last_streak once a surface is found, so a
    // failed trace does not start the gap, whereas last_sound is set here at once.
    step.try_streak = t > state.last_streak + GAP;
    return step;
}

// The volume grows with the square of the speed in served-game units per second: 100 gives 0.25,
// 200 gives 1, and from about 283 on it stays at 2.
float impact_volume(glm::vec3 velocity)
{
    const float speed = glm::length(velocity) / world::map::unit_scale;
    const float ratio = speed / 200.0f;
    return std::min(ratio * ratio, 2.0f);
}

void ragdoll_streaks(core::MessageReader<world::physics::CollisionStarted> collisions, RagdollBodies bodies,
                     Ragdolls ragdolls,
                     std::optional<core::Res<world::physics::ContactGraph>> contacts,
                     std::optional<core::Res<world::physics::PhysicsWorld>> physics, core::Res<core::Time<>> time,
                     core::MessageWriter<SpawnDecal> decals, core::MessageWriter<audio::PlaySound> sounds,
                     core::ResMut<RagdollStreaks> streaks)
{
    const float t = time->elapsed_seconds();
    for (const world::physics::CollisionStarted& started : collisions.read()) {
        const std::optional<Contact> contact = ragdoll_contact(started, bodies, ragdolls, contacts ? &**contacts : nullptr);
        if (!contact)
            continue;
        // The index operator creates a fresh state the first time a ragdoll is met;
        // forget_gone_ragdolls removes it later.
        StreakState& state = streaks->by_owner[contact->owner];
        const StreakStep step = step_streak(state, world::map::served_point(contact->point), t);
        if (step.sound) {
            // The velocity stays zero when the body has none to read; the sound is then still
            // sent, at volume 0.
            glm::vec3 velocity(0.0f);
            if (const auto body = bodies.get(contact->body); body && std::get<1>(*body))
                velocity = std::get<1>(*body)->value;
            audio::PlaySound sound;
            sound.sound = "BH_EnemyGlobalSnd.Zomb_BodyImpact";
            sound.pos = audio::SoundPos::at_point(contact->point);
            sound.volume = impact_volume(velocity);
            sound.radius = 500.0f;
            sound.pitch = 1.0f;
            sounds.write(sound);
        }
        // The physics world is needed only for the streak's trace, so the sound above plays
        // without it.
        if (!step.try_streak || !physics)
            continue;
        if (const std::optional<SpawnDecal> streak = streak_at(**physics, *contact)) {
            state.last_streak = t;
            decals.write(*streak);
        }
    }
}

void forget_gone_ragdolls(core::ResMut<RagdollStreaks> streaks, Ragdolls ragdolls)
{
    if (streaks->by_owner.empty())
        return;
    // Drops the state of ragdolls the query no longer finds, so the map does not grow with each
    // ragdoll that comes and goes.
    std::erase_if(streaks->by_owner, [&](const auto& entry) { return !ragdolls.get(entry.first).has_value(); });
}

} // namespace render::decals

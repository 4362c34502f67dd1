// Flying gore: severed heads and limbs and brain gibs thrown from zeds, flown
// by our own integration (the physics world only answers the casts), and the
// stump meshes shown where a part was torn off.
#include "zeds/gore.hpp"

#include "base/random.hpp"
#include "base/event_log.hpp"
#include "pkg_assets/numeric.hpp"
#include "render/actor_light.hpp"
#include "render/particles/particle.hpp"
#include "world/map_change.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

namespace zeds::gore {

namespace {

// Motion, spin and age advance by at most this many seconds a frame, so after a hitch a piece lags
// instead of leaping. A frame of 0.25 s counts as 0.1 s.
constexpr float MAX_STEP = 0.1f;
// Both speeds are in served units per second, taken after the bounce loss. A severed piece that
// leaves a hit at 20 to 33.3 goes on flying without leaving a decal.
constexpr float REST_SPEED = 20.0f;
constexpr float SPLAT_SPEED = 33.333332f;
constexpr world::physics::LayerMask PIECE_MASK = 0x245;

// Advances the caller's state in place, so successive calls draw successive numbers from one
// stream.
std::uint32_t step_rng(std::uint32_t& x)
{
    x = base::random::xorshift32(x);
    return x;
}

// Gives 0 to 0.9999 in steps of 0.0001 and never reaches 1. For example 123456 leaves 3456, which
// becomes 0.3456.
float fraction(std::uint32_t x)
{
    return static_cast<float>(x % 10000u) / 10000.0f;
}

std::int32_t whole(float units)
{
    return pkg_assets::saturating_cast<std::int32_t>(units);
}

// Angles are in units of 65536 to a turn. They stay floats in the piece and are made whole only
// here, so small spin steps are not lost from frame to frame.
glm::quat piece_rotation(const glm::vec3& rotation)
{
    return world::map::rotator_to_quat(whole(rotation.x), whole(rotation.y), whole(rotation.z));
}

std::string served_text(const glm::vec3& v)
{
    // Adding zero turns a negative zero positive, so it prints as 0.
    return fmt::format("({:.0f}, {:.0f}, {:.0f})", v.x + 0.0f, v.y + 0.0f, v.z + 0.0f);
}

glm::vec3 served_of(const core::Transform& transform)
{
    return world::map::served_point(transform.translation);
}

void spawn_parts(PieceSpawner& spawner, const ActorModel& model, core::Entity piece, std::uint64_t number)
{
    // The light sits on the piece itself, and each child part points back to it through LitPart.
    if (model.skeletal) {
        // Lighting writes vertex colours, so every lit piece draws its own copy.
        render::actor_light::ActorLight light;
        light.name = fmt::format("piece_{}", number);
        spawner.commands.entity(piece).insert(std::move(light));
    }
    for (const ModelPart& part : model.parts) {
        core::Handle<render::gpu::Mesh> mesh = part.mesh;
        if (model.skeletal) {
            const render::gpu::Mesh* original = spawner.meshes.get(part.mesh);
            // A lit part whose mesh is not in the store is left out, and the remaining parts still
            // spawn. Parts of a model that is not skeletal share the model's mesh handle and skip
            // this lookup.
            if (!original)
                continue;
            mesh = spawner.meshes.add(*original);
        }
        core::EntityCommands child = spawner.commands.spawn(
            core::Transform{}, render::gpu::Mesh3d{mesh},
            render::gpu::MeshMaterial3d<render::gpu::StandardMaterial>{part.material});
        if (model.skeletal)
            child.insert(render::actor_light::LitPart{piece});
        child.set_parent(piece);
    }
}

} // namespace

// Position, rotation and velocity come in served units and axes. The caller's rng advances by
// exactly three draws, with or without effects, so the numbers that later pieces get do not depend
// on whether effects are loaded.
void spawn_piece(PieceSpawner& spawner, const ActorModel& model, float scale, const PieceSpec& spec,
                 glm::vec3 position, glm::vec3 rotation, glm::vec3 velocity, std::uint64_t number,
                 std::uint32_t& rng)
{
    const std::uint32_t a = step_rng(rng);
    const std::uint32_t b = step_rng(rng);
    const std::uint32_t c = step_rng(rng);
    Piece piece;
    piece.number = number;
    piece.rotation = rotation;
    // Each axis spins at -64000 to just under 64000 units a second, a little less than one turn. A
    // fraction of 0.75 gives 32000, about half a turn a second.
    piece.spin = {fraction(a) * 128000.0f - 64000.0f, fraction(b) * 128000.0f - 64000.0f,
                  fraction(c) * 128000.0f - 64000.0f};
    // The piece gets a stream of its own, so later bounces draw nothing from the caller's rng.
    piece.rng = c ^ 0x5bd1e995u;
    piece.bounce = spec.bounce;
    piece.life = spec.life;
    piece.radius = spec.radius;
    piece.severed = spec.severed;
    if (spawner.effects) {
        render::particles::SpawnOptions options;
        // The spurt on a severed part is given the same life span as the piece it follows, while
        // the trail of other pieces has a fixed one.
        options.life_span = spec.severed ? spec.life : 1.8f;
        const auto axes = render::particles::rotator_axes({whole(rotation.x), whole(rotation.y), whole(rotation.z)});
        piece.effect = render::particles::spawn_effect(spawner.commands, *spawner.effects, spawner.meshes,
                                                       spec.severed ? "QVEffects.QVBloodSpurt" : "QVEffects.BloodTrail",
                                                       position, axes, c, options);
    }
    // From here on velocity is held in engine axes and units, while rotation and spin stay in
    // served angles.
    piece.velocity = world::map::engine_point(velocity);
    const core::Transform transform{world::map::engine_point(position), piece_rotation(rotation), glm::vec3(scale)};
    // The piece is moved into the entity here, so every field, the effect included, has to be set
    // before this. The code below uses the number parameter instead of the moved piece.
    const core::Entity entity =
        spawner.commands.spawn(transform, render::gpu::Visibility::Visible, world::map_change::MapScoped{}, std::move(piece))
            .id();
    spawn_parts(spawner, model, entity, number);
    havenrun::write_event("piece_spawned",
                          fmt::format("piece={} class={} at_gu={} velocity_gu={} speed_gu={:.0f} scale={:.3f}", number,
                                      havenrun::field_value(model.name), served_text(position), served_text(velocity),
                                      glm::length(velocity), scale));
}

namespace {

std::optional<world::physics::ShapeHit> cast_piece(const world::physics::PhysicsWorld& physics, glm::vec3 from,
                                                   glm::vec3 direction, float distance, float radius)
{
    return physics.cast_sphere(from, radius, direction, distance, PIECE_MASK);
}

// Turns the normal against the direction of travel, so that the reflection leads back off the
// surface. A normal without a usable length becomes zero, and the bounce then only scales the
// velocity without turning it.
glm::vec3 bounce_normal(glm::vec3 normal, glm::vec3 direction)
{
    glm::vec3 n = glm::dot(normal, direction) > 0.0f ? -normal : normal;
    const float length = glm::length(n);
    return length > 0.0f && std::isfinite(length) ? n / length : glm::vec3(0.0f);
}

// Replaces the old spin instead of adding to it, with a wider range than at spawn: up to 100000
// units a second either way.
void new_bounce_spin(Piece& piece)
{
    const float a = fraction(step_rng(piece.rng));
    const float b = fraction(step_rng(piece.rng));
    const float c = fraction(step_rng(piece.rng));
    piece.spin = {a * 200000.0f - 100000.0f, b * 200000.0f - 100000.0f, c * 200000.0f - 100000.0f};
}

// The hit: reflect, spin anew, maybe splash, maybe rest. True when it rests.
bool bounce_piece(Piece& piece, core::Transform& transform, const world::physics::ShapeHit& hit,
                  glm::vec3 direction, PieceStep& out)
{
    // The piece stops at the contact, and the rest of this frame's travel is dropped.
    transform.translation += direction * hit.distance;
    const glm::vec3 n = bounce_normal(hit.normal, direction);
    // Mirrors the velocity about the surface, then scales all of it by the bounce factor. With
    // velocity (3, -4, 0), normal (0, 1, 0) and bounce 0.5 the result is (1.5, 2, 0).
    piece.velocity = (piece.velocity - 2.0f * glm::dot(piece.velocity, n) * n) * piece.bounce;
    new_bounce_spin(piece);
    piece.bounces += 1;
    // One served unit is 0.02 engine units, so an engine speed of 0.5 reads as 25 here.
    const float speed = glm::length(piece.velocity) / 0.02f;
    const glm::vec3 at = served_of(transform);
    // The vector is the reversed normal in served axes, pointing into the surface: a floor normal
    // (0, 1, 0) becomes (0, 0, -1).
    if (piece.severed && (speed > SPLAT_SPEED || speed < REST_SPEED))
        out.decal = render::decals::SpawnDecal{at, glm::vec3(n.z, -n.x, -n.y), render::decals::DecalKind::Drip, false};
    if (!piece.severed && speed < REST_SPEED) {
        // The roll uses a copy of the state, so whether a splat is left does not change the
        // piece's own stream. About one piece in five passes.
        std::uint32_t look = piece.rng ^ 0x2545f491u;
        if (fraction(step_rng(look)) <= 0.2f)
            out.decal = render::decals::SpawnDecal{at, glm::vec3(0.0f, 0.0f, -1.0f),
                                                   render::decals::DecalKind::FloorSplat, true};
    }
    if (speed >= REST_SPEED) {
        havenrun::write_event("piece_bounce", fmt::format("piece={} age={:.2f} speed_after_gu={:.0f} normal_up={:.2f}",
                                                          piece.number, piece.age, speed, n.y));
        return false;
    }
    piece.resting = true;
    if (piece.severed) {
        out.drop_effect = true;
        // The factor turns radians into served angle units. A floor (n.y = 1) gives a pitch of
        // 32768 and a wall (n.y = 0) gives 16384. The clamp keeps a rounding excess over 1 from
        // making asin return NaN.
        piece.rotation.x = std::asin(std::clamp(n.y, -1.0f, 1.0f)) * 10430.378f + 16384.0f;
        transform.rotation = piece_rotation(piece.rotation);
    }
    return true;
}

} // namespace

// Moves the piece and its transform directly but only reports decals, effect drops and removal,
// which move_pieces carries out.
PieceStep step_piece(Piece& piece, core::Transform& transform, float frame_seconds, const PieceWorld& world)
{
    PieceStep out;
    const float dt = std::min(frame_seconds, MAX_STEP);
    const glm::vec3 start = served_of(transform);
    piece.age += dt;
    // Age is tested before the resting state, so a piece lying still expires too.
    if (piece.age > piece.life) {
        out.remove = true;
        havenrun::write_event("piece_removed", fmt::format("piece={} at_gu={} bounces={} resting={}", piece.number,
                                                           served_text(start), piece.bounces, piece.resting));
        return out;
    }
    if (piece.resting)
        return out;
    const world::physvol::VolumeMotion motion = world::physvol::motion_at(world.volumes, transform.translation);
    piece.velocity += motion.gravity * dt;
    // The zone's velocity carries the piece along but is not stored in it, so it does not build up
    // over frames or count in the bounce speed.
    const glm::vec3 d = (piece.velocity + motion.zone_velocity) * dt;
    const float length = glm::length(d);
    bool rested = false;
    // A zero step has no direction to divide out, and a non-finite one would spoil the transform.
    // Either way the piece keeps its place for this frame and only turns.
    if (length > 0.0f && std::isfinite(length)) {
        const glm::vec3 direction = d / length;
        // Without a physics world nothing is hit and the piece flies freely.
        const auto hit = world.physics ? cast_piece(*world.physics, transform.translation, direction, length,
                                                    piece.radius * 0.02f)
                                       : std::nullopt;
        if (hit)
            rested = bounce_piece(piece, transform, *hit, direction, out);
        else
            transform.translation += d;
    }
    // Leaves before the spin is applied, which would otherwise turn a severed part out of the pose
    // it was just laid in.
    if (rested) {
        havenrun::write_event("piece_rest", fmt::format("piece={} age={:.2f} at_gu={} bounces={}", piece.number,
                                                        piece.age, served_text(start), piece.bounces));
        return out;
    }
    piece.rotation += piece.spin * dt;
    transform.rotation = piece_rotation(piece.rotation);
    return out;
}

void move_pieces(core::Commands commands, core::Res<core::Time<core::Virtual>> time,
                 core::Query<core::Entity, Piece&, core::Transform&> pieces,
                 core::Query<render::particles::ParticleEffect&> effects,
                 std::optional<core::Res<world::physics::PhysicsWorld>> physics,
                 core::MessageWriter<render::decals::SpawnDecal> decals,
                 std::optional<core::Res<world::physvol::PhysicsVolumes>> volumes)
{
    const PieceWorld world{physics ? &**physics : nullptr, volumes ? &**volumes : nullptr};
    const float dt = time->delta_seconds();
    for (auto [entity, piece, transform] : pieces) {
        // The effect gets the position from before this frame's step. The lookup is tested because
        // the effect entity may be gone before the piece.
        if (piece.effect) {
            if (auto effect = effects.get(*piece.effect))
                effect->transform.location = served_of(transform);
        }
        const bool severed = piece.severed;
        const std::optional<core::Entity> effect = piece.effect;
        const PieceStep step = step_piece(piece, transform, dt, world);
        if (step.decal)
            decals.write(*step.decal);
        // An expired piece returns from its step before it can hit anything, so a drop and a
        // removal do not come together. Clearing the field keeps a later removal from despawning
        // the same effect again.
        if (step.drop_effect && effect) {
            commands.entity(*effect).despawn();
            piece.effect.reset();
        }
        if (!step.remove)
            continue;
        // A severed part takes its effect with it at once, while the trail of other pieces goes
        // through kill_effect if it can still be found.
        if (effect && severed) {
            commands.entity(*effect).despawn();
        } else if (effect) {
            if (auto live = effects.get(*effect))
                render::particles::kill_effect(*live);
        }
        commands.entity(entity).despawn();
    }
}

// Hangs one lit child under the parent for each part of the stump and returns the copied mesh
// handles. The list is empty when the kind is out of range or has no stump model.
std::vector<core::Handle<render::gpu::Mesh>> spawn_stump_meshes(core::Commands& commands,
                                                                core::Assets<render::gpu::Mesh>& meshes,
                                                                const GoreAssets& gore, std::size_t kind,
                                                                core::Entity parent)
{
    std::vector<core::Handle<render::gpu::Mesh>> copies;
    if (kind >= gore.stumps.size() || !gore.stumps[kind])
        return copies;
    const render::skinned::SkinnedModel& model = gore.stumps[kind]->model;
    copies = render::skinned::copy_part_meshes(model, meshes);
    const std::size_t count = std::min(copies.size(), model.parts.size());
    for (std::size_t i = 0; i < count; ++i) {
        // A missing copy gets no child, but its handle stays in the returned list, so later
        // entries keep their index.
        if (!meshes.get(copies[i]))
            continue;
        commands
            .spawn(core::Transform{}, render::gpu::Mesh3d{copies[i]},
                   render::gpu::MeshMaterial3d<render::gpu::StandardMaterial>{model.parts[i].material},
                   render::actor_light::LitPart{parent})
            .set_parent(parent);
    }
    return copies;
}

} // namespace zeds::gore

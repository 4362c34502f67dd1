/*
 * Advances particle effects once per frame and registers the particle systems with the app.
 * update_effects gathers the camera, clock and physics world into one SimulationView, passes it to
 * simulate_effect for each queried effect, and applies the visibility and removal that come back.
 * The simulation works in served-game units, so camera data is converted on the way in, while
 * trace_segment converts its end points to engine units for the ray cast and turns the normal
 * back.
 */
#include "render/particles/plugin.hpp"

#include "render/particles/library.hpp"
#include "render/particles/map_emitters.hpp"
#include "render/particles/materials.hpp"

#include <glm/geometric.hpp>
#include <glm/gtc/quaternion.hpp>

#include <cmath>
#include <cstdlib>

namespace render::particles {

namespace {

// Level geometry, blocking volumes and the other layers world traces see.
constexpr world::physics::LayerMask world_trace_layers = (1u << 0) | (1u << 5) | (1u << 7) | (1u << 9) | (1u << 10);

// Undoes the axis swap of to_engine without its scale, so lengths are kept and it suits normals
// and unit vectors.
glm::vec3 served_direction(glm::vec3 engine)
{
    return {-engine.z, engine.x, engine.y};
}

// The engine camera looks along -z. An unrotated one gives right (0, 1, 0), up (0, 0, 1) and
// forward (1, 0, 0), the defaults of CameraBasis.
CameraBasis camera_basis(const glm::quat& rotation)
{
    return {served_direction(rotation * glm::vec3(1, 0, 0)), served_direction(rotation * glm::vec3(0, 1, 0)),
            served_direction(rotation * glm::vec3(0, 0, -1))};
}

} // namespace

glm::vec3 to_served(glm::vec3 engine)
{
    return served_direction(engine) / 0.02f;
}

std::optional<TraceHit> trace_segment(const world::physics::PhysicsWorld& physics, glm::vec3 start, glm::vec3 end)
{
    const glm::vec3 from = to_engine(start);
    const glm::vec3 direction = to_engine(end) - from;
    const float length = glm::length(direction);
    // The negated comparison also catches NaN. A segment without length has no direction to divide
    // out, so it counts as no hit.
    if (!(length > 0.0f) || !std::isfinite(length))
        return std::nullopt;
    const world::physics::QueryFilter filter{world_trace_layers, {}};
    const std::optional<world::physics::RayHit> hit =
        physics.cast_ray(from, direction / length, length, filter, world::physics::RayMode::Solid);
    if (!hit)
        return std::nullopt;
    const glm::vec3 normal = served_direction(hit->normal);
    const float n = glm::length(normal);
    // The distance becomes a fraction of the segment, which needs no unit conversion: a hit at 2
    // on a length of 8 gives 0.25. A normal that cannot be normalised is returned as zero.
    return TraceHit{hit->distance / length, n > 0.0f && std::isfinite(n) ? normal / n : glm::vec3(0.0f)};
}

void update_effects(core::Commands commands, core::Res<core::Time<core::Virtual>> time,
                    core::Query<core::Entity, ParticleEffect&, render::gpu::Visibility&> effects,
                    core::Query<const engine::camera::FlyCamera&, const core::Transform&> cameras,
                    core::Query<const engine::camera::SkyCamera&, const core::GlobalTransform&> sky_cameras,
                    std::optional<core::Res<engine::camera::ViewFov>> fov,
                    std::optional<core::Res<world::physics::PhysicsWorld>> physics,
                    core::ResMut<core::Assets<render::gpu::Mesh>> meshes)
{
    // Without a camera the whole step is skipped, so no effect is simulated or removed in that
    // frame.
    const auto camera = cameras.single();
    if (!camera)
        return;
    const auto& [fly, transform] = *camera;
    (void)fly;
    SimulationView view;
    view.viewer = to_served(transform.translation);
    if (const auto sky = sky_cameras.single())
        view.sky_viewer = to_served(std::get<1>(*sky).translation());
    view.fov_factor = fov_factor(fov ? (*fov)->degrees : 90.0f);
    view.camera = camera_basis(transform.rotation);
    // Only the presence of the variable counts, so setting it to 0 also turns culling off.
    view.cull = std::getenv("BH_NO_CULL_DISTANCE") == nullptr;
    view.beams = std::getenv("BH_NO_BEAMS") == nullptr;
    // A long frame is cut short: after a 0.5 second stall the effects move on by 0.1.
    view.dt = std::min(time->delta_seconds(), 0.1f);
    // Declared outside the branch because the view keeps its address, which must stay valid
    // through the loop below.
    TraceSegment trace;
    if (physics) {
        const world::physics::PhysicsWorld* world = &**physics;
        trace = [world](glm::vec3 start, glm::vec3 end) { return trace_segment(*world, start, end); };
        view.trace = &trace;
    }
    core::Assets<render::gpu::Mesh>& store = *meshes;
    for (auto [entity, effect, visibility] : effects) {
        const EffectFrame frame = simulate_effect(effect, view, &store);
        // An empty value means no change, which differs from a value of false, which hides the
        // effect.
        if (frame.visible_change) {
            const render::gpu::Visibility wanted =
                *frame.visible_change ? render::gpu::Visibility::Visible : render::gpu::Visibility::Hidden;
            if (visibility != wanted)
                visibility = wanted;
        }
        if (frame.removal)
            commands.entity(entity).despawn();
    }
}


void ParticlePlugin::build(core::App& app) const
{
    add_particle_materials(app);
    app.init_resource<EffectLibrary>()
        .init_asset<render::gpu::Mesh>()
        .init_asset<render::gpu::Image>()
        .init_asset<render::gpu::StandardMaterial>()
        .add_systems(core::PostStartup, load_library)
        .add_systems(core::PostUpdate, update_effects);
    // The level's own emitters: loaded after each map load, spawned once per
    // load, triggered by the map's events, forgotten at the unload.
    app.init_resource<world::events::MapEffectNet>().add_message<world::events::MapEventFired>();
    world::map_change::remove_on_map_unload<MapEmitters>(app);
    world::map_change::reset_on_map_unload<world::events::MapEffectNet>(app);
    app.add_systems(world::map_change::MapUnload, forget_map_emitters)
        .add_systems(world::map_change::PostMapLoad, load_map_emitters)
        .add_systems(core::Update, core::chain(spawn_map_emitters, trigger_map_emitters));
}

} // namespace render::particles

/*
 * Renders a magnified second view of the level into an offscreen picture and shows it on a flat
 * lens material. At startup spawn_scope makes the picture, its cameras and the reticle, and stores
 * the shared handles in ScopeView. After a map load, rebuild_scope_sky adds a sky camera for that
 * map on the same target and corrects the drawing order. update_scope then follows ScopeRequest,
 * copying the main camera's pose and setting the field of view before transforms propagate, so the
 * scope view does not lag behind.
 */
#include "weapons/scope.hpp"

#include "engine/camera.hpp"
#include "base/event_log.hpp"
#include "render/gpu/plugin.hpp"
#include "render/gpu/renderer.hpp"
#include "render/gpu/quad_mesh.hpp"
#include "world/map.hpp"
#include "world/map_change.hpp"

#include <fmt/format.h>

#include <cmath>

namespace weapons::scope {

namespace {

namespace gpu = render::gpu;
using havenrun::write_event;

constexpr float DEG_TO_RAD = 0.01745329f;

bool has_sky_zone(const world::map::SkyInfo* sky)
{
    return sky && sky->location.has_value();
}

// The near plane at 0.01 must stay closer than the reticle, which hangs 0.02 in front of the
// camera, or the reticle would be clipped away.
gpu::Perspective scope_projection()
{
    return gpu::Perspective{SCOPE_START_FOV, 0.01f, 1000.0f};
}

// Cameras start inactive, so nothing is rendered for the scope until aim_cameras switches them on.
gpu::Camera scope_camera(const std::optional<gpu::TargetId>& target, int order)
{
    gpu::Camera camera;
    camera.order = order;
    camera.active = false;
    camera.projection = scope_projection();
    camera.target.image = target;
    return camera;
}

// Gives none without a renderer or when the renderer refuses the target. The rest of the scope is
// still built, but aim_cameras then keeps its cameras off.
std::optional<gpu::TargetId> new_target(std::optional<core::NonSendMut<gpu::GpuContext>>& context)
{
    if (!context || !(*context)->renderer)
        return std::nullopt;
    auto target = (*context)->renderer->create_offscreen_target(SCOPE_SIZE, SCOPE_SIZE);
    if (!target) {
        write_event("scope_target_refused", fmt::format("reason={}", havenrun::field_value(target.error().message)));
        return std::nullopt;
    }
    return *target;
}

gpu::Image scope_image(const std::optional<gpu::TargetId>& target)
{
    gpu::Image image;
    image.data.width = SCOPE_SIZE;
    image.data.height = SCOPE_SIZE;
    image.data.srgb = true;
    // Four zero bytes for each pixel. The cast comes first so that the product is worked out in
    // size_t.
    image.data.bytes.assign(static_cast<std::size_t>(SCOPE_SIZE) * SCOPE_SIZE * 4, 0);
    // Clamping keeps the opposite edge of the picture from bleeding in at the rim of the lens.
    image.sampler.address_u = gpu::AddressMode::ClampToEdge;
    image.sampler.address_v = gpu::AddressMode::ClampToEdge;
    image.render_target = target;
    return image;
}

// The picture already holds the lighting and fog of the scene, so the surface showing it adds
// neither. Without culling it is visible from both sides.
gpu::StandardMaterial flat_material(core::Handle<gpu::Image> texture, gpu::BlendMode blend)
{
    gpu::StandardMaterial material;
    material.base_color_texture = texture;
    material.unlit = true;
    material.fog = false;
    material.alpha_mode = blend;
    material.cull = gpu::CullMode::None;
    return material;
}

// Gives the level camera the main camera's whole pose and the sky camera only its rotation. While
// the scope is inactive they are switched off and keep their last pose.
void aim_cameras(const ScopeRequest& request, const world::map::SkyInfo* sky, const core::Transform& main,
                 ScopeCameras& scope_cameras, ScopeSkyCameras& sky_cameras, float fov)
{
    const auto set_fov = [fov](gpu::Camera& camera) {
        if (auto* perspective = std::get_if<gpu::Perspective>(&camera.projection); perspective && perspective->fov_y != fov)
            perspective->fov_y = fov;
    };
    // A camera without its picture would draw into the window.
    for (auto [camera, transform] : scope_cameras) {
        camera.active = request.active && camera.target.image.has_value();
        if (!request.active)
            continue;
        transform = main;
        set_fov(camera);
    }
    const glm::quat sky_rotation = sky ? sky->rotation : glm::quat{1.0f, 0.0f, 0.0f, 0.0f};
    for (auto [camera, transform] : sky_cameras) {
        camera.active = request.active && camera.target.image.has_value();
        if (!request.active)
            continue;
        // The position is left at the sky zone's own location, so walking does not shift the sky;
        // only turning does, after the zone's rotation is applied.
        transform.rotation = sky_rotation * main.rotation;
        set_fov(camera);
    }
}

void update_reticle(const ScopeRequest& request, Reticles& reticles,
                    core::Assets<gpu::StandardMaterial>* materials, float fov)
{
    auto reticle = reticles.single();
    if (!reticle)
        return;
    auto& [transform, visibility, material] = *reticle;
    // The reticle shows only while the scope is active and the request names an image.
    visibility = request.active && request.reticle ? gpu::Visibility::Inherited : gpu::Visibility::Hidden;
    const float scale = reticle_scale(fov);
    transform.scale = glm::vec3{scale, scale, 1.0f};
    if (!materials)
        return;
    gpu::StandardMaterial* stored = materials->get_mut(material.material);
    if (!stored)
        return;
    // No requested reticle means an empty handle, which clears the old texture. The comparison
    // below keeps the material from being marked as modified on frames where nothing changed.
    const core::Handle<gpu::Image> wanted = request.reticle.value_or(core::Handle<gpu::Image>{});
    if (stored->base_color_texture == wanted)
        return;
    stored->base_color_texture = wanted;
    stored->modified();
}

} // namespace

// Gives 12 with a sky zone and 10 without. The sky camera uses 10, so the level's camera comes
// after it in the same picture.
int scope_camera_order(bool sky_zone)
{
    return 10 + 2 * (sky_zone ? 1 : 0);
}

// At distance 0.02 the view is 2 * 0.02 * tan(fov / 2) high, so a quad of side one scaled by this
// fills it at any zoom. At 90 degrees the scale is 0.04.
float reticle_scale(float fov_radians)
{
    return std::tan(fov_radians / 2.0f) * 0.04f;
}

// Does nothing for a map without a sky zone. The camera is tagged as belonging to the map, since
// each map load spawns one anew and nothing here removes the last.
void spawn_sky_camera(core::Commands& commands, const world::map::SkyInfo* sky,
                      const std::optional<gpu::TargetId>& target)
{
    if (!has_sky_zone(sky))
        return;
    core::Transform transform = core::Transform::from_translation(*sky->location);
    auto entity = commands.spawn(scope_camera(target, 10), transform, gpu::RenderLayers::layer(gpu::SKY_LAYER),
                                 ScopeSkyCamera{}, world::map_change::MapScoped{});
    if (sky->fog)
        entity.insert(engine::camera::sky_fog(*sky->fog));
}

void spawn_scope(core::Commands commands, std::optional<core::Res<world::map::SkyInfo>> sky,
                 std::optional<core::ResMut<core::Assets<gpu::Image>>> images,
                 std::optional<core::ResMut<core::Assets<gpu::StandardMaterial>>> materials,
                 std::optional<core::ResMut<core::Assets<gpu::Mesh>>> meshes,
                 std::optional<core::NonSendMut<gpu::GpuContext>> context)
{
    // Without all three stores nothing is spawned and no ScopeView is inserted, which also makes
    // rebuild_scope_sky do nothing.
    if (!images || !materials || !meshes)
        return;
    const world::map::SkyInfo* sky_info = sky ? &**sky : nullptr;
    // One target serves the sky camera, the level camera and the image, which is how both views
    // end up in the lens picture.
    const std::optional<gpu::TargetId> target = new_target(context);
    const core::Handle<gpu::Image> picture = (*images)->add(scope_image(target));
    spawn_sky_camera(commands, sky_info, target);
    const gpu::RenderLayers layers{(1u << gpu::DEFAULT_LAYER) | (1u << gpu::RETICLE_LAYER)};
    const core::Entity camera =
        commands.spawn(scope_camera(target, scope_camera_order(has_sky_zone(sky_info))), core::Transform{}, layers,
                       ScopeCamera{})
            .id();
    const auto reticle_material = (*materials)->add(flat_material({}, gpu::BlendMode::Blend));
    const auto quad = (*meshes)->add(gpu::Mesh{gpu::unit_quad()});
    // As a child of the scope camera the reticle follows its pose. It sits on its own layer, which
    // the scope camera's mask includes, and stays hidden until update_reticle shows it.
    commands
        .spawn(core::Transform::from_translation({0.0f, 0.0f, -0.02f}), gpu::Mesh3d{quad},
               gpu::MeshMaterial3d<gpu::StandardMaterial>{reticle_material},
               gpu::RenderLayers::layer(gpu::RETICLE_LAYER), gpu::Visibility::Hidden, gpu::NoFrustumCulling{},
               ScopeReticle{})
        .set_parent(camera);
    const auto lens = (*materials)->add(flat_material(picture, gpu::BlendMode::Opaque));
    commands.insert_resource(ScopeView{lens, picture, target});
    write_event("scope_ready", fmt::format("size={} sky_camera={}", SCOPE_SIZE,
                                           has_sky_zone(sky_info) ? "true" : "false"));
}

void rebuild_scope_sky(core::Commands commands, std::optional<core::Res<world::map::SkyInfo>> sky,
                       std::optional<core::Res<ScopeView>> view,
                       core::Query<gpu::Camera&, core::With<ScopeCamera>> cameras)
{
    if (!view)
        return;
    const world::map::SkyInfo* sky_info = sky ? &**sky : nullptr;
    // The target from startup is used again, so lens materials that hold the picture stay valid
    // across maps.
    spawn_sky_camera(commands, sky_info, (*view)->render_target);
    // The new map may have gained or lost a sky zone, and the level camera's order depends on
    // that.
    for (gpu::Camera& camera : cameras)
        camera.order = scope_camera_order(has_sky_zone(sky_info));
    write_event("scope_sky", fmt::format("sky_camera={}", has_sky_zone(sky_info) ? "true" : "false"));
}

void update_scope(core::Res<ScopeRequest> request, std::optional<core::Res<world::map::SkyInfo>> sky,
                  ScopeMainCameras main_cameras, ScopeCameras scope_cameras, ScopeSkyCameras sky_cameras,
                  Reticles reticles, std::optional<core::ResMut<core::Assets<gpu::StandardMaterial>>> materials,
                  core::Local<bool> was_active)
{
    const core::Transform* main = main_cameras.single();
    if (!main)
        return;
    // At least one degree: a field of view of zero would give a projection without width and
    // shrink the reticle to nothing.
    const float fov = std::max(request->fov, 1.0f) * DEG_TO_RAD;
    aim_cameras(*request, sky ? &**sky : nullptr, *main, scope_cameras, sky_cameras, fov);
    update_reticle(*request, reticles, materials ? &**materials : nullptr, fov);
    // Everything above runs on each update, but the event is written only when the scope is
    // switched on or off.
    if (request->active == *was_active)
        return;
    *was_active = request->active;
    write_event("scope_portal", fmt::format("active={} fov_deg={:.2f} reticle={}", request->active ? "true" : "false",
                                            request->fov, request->reticle ? "true" : "false"));
}

void ScopePlugin::build(core::App& app) const
{
    app.init_resource<ScopeRequest>()
        .add_systems(core::PostStartup, spawn_scope)
        .add_systems(world::map_change::PostMapLoad, rebuild_scope_sky)
        .add_systems(core::PostUpdate, core::systems(update_scope).before(core::TransformSystems::Propagate));
}

} // namespace weapons::scope

/*
 * Turns each slot's request into a posed model in front of that slot's own offscreen camera. The
 * cameras are spawned once at startup, inactive; from then on update_previews drives everything
 * each frame: it sizes the picture, ensures the model is loaded, rebuilds the slot's entities when
 * the model changes, then poses, places and reveals them. What must last between frames is kept in
 * SlotState, while the requests and pictures are shared through CharacterPreview. The projection
 * and frame helpers are pure arithmetic and touch no state.
 */
#include "player/body/preview.hpp"

#include "base/event_log.hpp"
#include "pkg_assets/numeric.hpp"
#include "pkg_assets/text_format.hpp"
#include "player/body/animate.hpp"
#include "render/skinned/queries.hpp"
#include "render/skinned/write.hpp"
#include "world/map.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

namespace player::body::preview {
namespace {

constexpr float PI = 3.14159265f;

render::gpu::Perspective slot_perspective(float fov_y)
{
    render::gpu::Perspective p;
    p.fov_y = fov_y;
    p.near = 0.05f;
    p.far = 1000.0f;
    return p;
}

// Gives nothing without a context or renderer, or when the target can't be created. Callers store
// that result as it is, and update_previews keeps a camera without a picture inactive.
std::optional<render::gpu::TargetId> new_target(render::gpu::GpuContext* gpu, std::uint32_t w, std::uint32_t h)
{
    if (!gpu || !gpu->renderer)
        return std::nullopt;
    auto target = gpu->renderer->create_offscreen_target(w, h);
    if (!target)
        return std::nullopt;
    return *target;
}

// Runs every frame while a slot has no request; the `shown` flag limits the event to the first of
// them. The root, meshes and picture are kept, so asking for the same character again needs no
// rebuild and the idle goes on from its last frame.
void hide_slot(SlotState& slot, std::uint32_t index, render::gpu::Camera& camera,
               core::Query<core::Transform&, render::gpu::Visibility&>& roots)
{
    camera.active = false;
    if (slot.root)
        if (auto root = roots.get(*slot.root))
            std::get<1>(*root) = render::gpu::Visibility::Hidden;
    if (slot.shown) {
        slot.shown = false;
        havenrun::write_event("preview_hidden", fmt::format("slot={}", index));
    }
}

// Spawns the slot's model root (hidden) and its parts on the slot's layer.
void build_model(SlotState& slot, std::uint32_t index, std::size_t model_index, const load::BodyModel& model,
                 const PreviewRequest& request, core::Commands& commands,
                 core::Assets<render::gpu::Mesh>& meshes)
{
    if (slot.root)
        commands.entity(*slot.root).despawn();
    // Root, parts and camera of a slot share one layer, 6 for slot 0 and 7 for slot 1, so neither
    // camera draws the other slot's model.
    const render::gpu::RenderLayers layer = render::gpu::RenderLayers::layer(FIRST_LAYER + index);
    auto root = commands.spawn(core::Transform{}, render::gpu::Visibility::Hidden, layer);
    // The slot needs its own mesh copies because pose_model rewrites their points every frame;
    // writing to shared meshes would pose other users of the model too.
    slot.meshes = render::skinned::copy_part_meshes(model.model, meshes);
    for (std::size_t i = 0; i < slot.meshes.size(); ++i) {
        // An invalid handle gets no entity but stays in the list, so that index i still means part
        // i here and in write_engine_points.
        if (!slot.meshes[i].valid())
            continue;
        commands
            .spawn(core::Transform{}, render::gpu::Mesh3d{slot.meshes[i]},
                   render::gpu::MeshMaterial3d<render::gpu::StandardMaterial>{model.model.parts[i].material},
                   render::gpu::NoFrustumCulling{}, layer)
            .set_parent(root.id());
    }
    slot.root = root.id();
    slot.model = model_index;
    // The old frame number belongs to the previous model's sequence, so the idle starts over.
    // Clearing `error_name` lets a later failure be reported again, even for the same name.
    slot.frame = 0.0f;
    slot.error_name.reset();
    const auto idle = animate::find_sequence(model.model, IDLE);
    havenrun::write_event(
        "preview_character",
        fmt::format("slot={} character={} wanted={} anim={} anim_found={} anim_frames={:.0f} anim_rate={:.1f} "
                    "parts={} draw_scale={} fov_deg={} offset={} box={}x{}",
                    index, havenrun::field_value(model.name), havenrun::field_value(request.character), IDLE,
                    idle.has_value(),
                    idle ? render::skinned::anim_frame_count(model.model, *idle) : 0.0f,
                    idle ? render::skinned::anim_rate(model.model, *idle) : 0.0f, model.model.parts.size(),
                    pkg_assets::text::plain(request.draw_scale), pkg_assets::text::plain(request.fov),
                    pkg_assets::text::vec3(request.offset.x, request.offset.y, request.offset.z), slot.size[0],
                    slot.size[1]));
}

// Poses and skins the slot's model; returns its points in the world.
std::vector<glm::vec3> pose_model(SlotState& slot, const load::BodyModel& model, const PreviewRequest& request,
                                  const core::Transform& placement, float dt, core::Assets<render::gpu::Mesh>& meshes)
{
    const auto idle = animate::find_sequence(model.model, IDLE);
    // A model without the idle sequence keeps its frame and is posed with no sequence.
    if (idle)
        slot.frame = advance_frame(slot.frame, render::skinned::anim_rate(model.model, *idle), dt,
                                   render::skinned::anim_frame_count(model.model, *idle));
    const auto posed = render::skinned::pose_skeleton(model.model, {idle, slot.frame}, {});
    // Only the draw scale goes into the mesh points, around a zero origin. Yaw and position come
    // from the root's transform, so including them here would apply them twice.
    const render::skinned::FullMeshToEngine to_engine{
        render::skinned::rotator_transform(model.model, glm::vec3(0.0f), request.draw_scale)};
    const std::vector<glm::vec3> points = render::skinned::engine_points(std::span(posed.points), to_engine);
    render::skinned::write_engine_points(model.model, slot.meshes, points, meshes);
    std::vector<glm::vec3> world;
    world.reserve(points.size());
    // The meshes keep the root-local points; these world copies only serve the pixel box in
    // log_state.
    const glm::mat4 matrix = placement.compute_matrix();
    for (const glm::vec3& p : points)
        world.push_back(glm::vec3(matrix * glm::vec4(p, 1.0f)));
    return world;
}

void log_state(SlotState& slot, std::uint32_t index, const load::BodyModel& model, const PreviewRequest& request,
               std::span<const glm::vec3> world, const Projection& projection, double elapsed)
{
    // Whole seconds divided by 5 give the period: 12.7 s falls in period 2 and 15 s starts period
    // 3. An event is written only when the number changes or after `period` was reset.
    const std::int64_t period = pkg_assets::saturating_cast<std::int64_t>(elapsed) / 5;
    if (slot.period == period)
        return;
    slot.period = period;
    const auto box = project_points(world, stage_position(index), projection);
    // With no point in front of the camera the event still goes out, with a box of zeros.
    const PixelBox b = box.value_or(PixelBox{});
    havenrun::write_event(
        "preview_state",
        fmt::format("slot={} character={} frame={:.1f} yaw={} box={}x{} model_px=({:.0f},{:.0f})-({:.0f},{:.0f}) "
                    "model_height_units={:.1f} model_z=({:.1f},{:.1f})",
                    index, havenrun::field_value(model.name), slot.frame, request.yaw, projection.width, projection.height, b.min.x,
                    b.min.y, b.max.x, b.max.y, b.height, b.near, b.far));
}

} // namespace

Projection preview_projection(std::uint32_t width, std::uint32_t height, float fov_degrees)
{
    Projection p;
    p.width = std::max<std::uint32_t>(width, 1);
    p.height = std::max<std::uint32_t>(height, 1);
    p.aspect = static_cast<float>(p.width) / static_cast<float>(p.height);
    p.fov_y = 2.0f * std::atan(std::tan(fov_degrees * PI / 180.0f / 2.0f) / p.aspect);
    return p;
}

// Slot 0 stands at x = 0 and slot 1 at x = 100, both at the same depth.
glm::vec3 stage_position(std::uint32_t slot)
{
    return {100.0f * static_cast<float>(slot), STAGE_DEPTH, 0.0f};
}

// Maps the request's axes to the engine's: offset x is the distance ahead of the camera, which
// looks along -z, y goes to the right and z goes up. For slot 1 an offset of (50, 10, -5) gives x
// = 100 + 10u, y = STAGE_DEPTH - 5u and z = -50u, where u is the unit scale.
core::Transform model_placement(std::uint32_t slot, const PreviewRequest& request)
{
    const float u = world::map::unit_scale;
    core::Transform t = core::Transform::from_translation(
        {100.0f * static_cast<float>(slot) + request.offset.y * u, STAGE_DEPTH + request.offset.z * u,
         -request.offset.x * u});
    t.rotation = world::map::rotator_to_quat(0, request.yaw, 0);
    return t;
}

float advance_frame(float frame, float rate, float dt, float frames)
{
    // At least 1, because fmod by zero would give NaN and spoil every later frame.
    const float modulus = std::max(frames, 1.0f);
    // Frame 28.5 at rate 30 after 0.1 s of a 30-frame sequence reaches 31.5 and wraps to 1.5. fmod
    // keeps the sign of its first argument, so a negative rate can leave -2.5, which the next step
    // lifts to 27.5.
    float next = std::fmod(frame + rate * dt, modulus);
    if (next < 0.0f)
        next += modulus;
    return next;
}

// Assumes an unrotated camera looking along -z, as the slot cameras are spawned. The box isn't
// clipped to the picture, so it can have negative corners or reach past the width and height.
std::optional<PixelBox> project_points(std::span<const glm::vec3> world_points, glm::vec3 camera,
                                       const Projection& projection)
{
    const float ty = std::tan(projection.fov_y / 2.0f);
    const float tx = ty * projection.aspect;
    std::optional<PixelBox> box;
    float low_y = 0.0f, high_y = 0.0f;
    for (const glm::vec3& w : world_points) {
        const glm::vec3 v = w - camera;
        const float depth = -v.z;
        // Drops points beside or behind the camera, which would divide by zero or come out
        // mirrored, and also a NaN depth.
        if (!(depth > 0.0f))
            continue;
        const glm::vec2 ndc(v.x / depth / tx, v.y / depth / ty);
        // Maps -1..1 to pixels, with y flipped because rows count downwards. In a 400x200 picture
        // ndc (0.5, 0.5) lands on pixel (300, 50).
        const glm::vec2 px((ndc.x + 1.0f) / 2.0f * static_cast<float>(projection.width),
                           (1.0f - ndc.y) / 2.0f * static_cast<float>(projection.height));
        const float served_depth = depth / world::map::unit_scale;
        // The first visible point seeds the box; starting from zeros would stretch it to the
        // picture's top left corner.
        if (!box) {
            box = PixelBox{px, px, served_depth, served_depth, 0.0f};
            low_y = high_y = w.y;
        }
        box->min = glm::min(box->min, px);
        box->max = glm::max(box->max, px);
        box->near = std::min(box->near, served_depth);
        box->far = std::max(box->far, served_depth);
        low_y = std::min(low_y, w.y);
        high_y = std::max(high_y, w.y);
    }
    // Height is the vertical extent in the world, not in pixels, and covers only the points in
    // front of the camera.
    if (box)
        box->height = (high_y - low_y) / world::map::unit_scale;
    return box;
}

void spawn_preview_cameras(core::Commands commands, core::ResMut<CharacterPreview> preview,
                           std::optional<core::NonSendMut<render::gpu::GpuContext>> gpu)
{
    for (std::uint32_t slot = 0; slot < 2; ++slot) {
        // A small first picture. SlotState::size starts at 0x0 and a projection is never below
        // 1x1, so the first request always replaces it.
        preview->images[slot] = new_target(gpu ? &**gpu : nullptr, 16, 16);
        render::gpu::Camera camera;
        camera.order = -10 + static_cast<int>(slot);
        // Stays off until update_previews has a model to show and a picture to draw into.
        camera.active = false;
        camera.target.image = preview->images[slot];
        // Only a starting angle; update_previews overwrites it from the request's field of view.
        camera.projection = slot_perspective(0.2618f);
        camera.clear = render::gpu::ClearColorConfig::custom({0.0f, 0.0f, 0.0f, 0.0f});
        commands.spawn(camera, core::Transform::from_translation(stage_position(slot)),
                       render::gpu::RenderLayers::layer(FIRST_LAYER + slot), render::gpu::Msaa{1},
                       PreviewCamera{slot});
    }
}

void update_previews(core::Commands commands, core::Res<core::Time<core::Real>> time,
                     core::ResMut<load::BodyModels> bodies, core::ResMut<CharacterPreview> preview,
                     core::NonSend<load::BodyPackages> packages,
                     std::optional<core::Res<world::map::MapRequest>> request,
                     core::NonSendMut<PreviewState> state,
                     std::optional<core::NonSendMut<render::gpu::GpuContext>> gpu,
                     PreviewStores assets, core::Query<render::gpu::Camera&, const PreviewCamera&> cameras,
                     core::Query<core::Transform&, render::gpu::Visibility&> roots)
{
    auto& [meshes, images, materials] = assets;
    for (auto [camera, marker] : cameras) {
        // Clamped to stay inside the two-element slot arrays.
        const std::uint32_t index = std::min<std::uint32_t>(marker.slot, 1);
        SlotState& slot = state->slots[index];
        const std::optional<PreviewRequest>& wanted = preview->slots[index];
        if (!wanted) {
            hide_slot(slot, index, camera, roots);
            continue;
        }
        const Projection projection = preview_projection(wanted->width, wanted->height, wanted->fov);
        // Compares the projection's size, not the request's: a requested 0x0 is stored as 1x1 and
        // would otherwise differ every frame and recreate the picture each time.
        if (slot.size != std::array<std::uint32_t, 2>{projection.width, projection.height}) {
            render::gpu::GpuContext* context = gpu ? &**gpu : nullptr;
            if (preview->images[index] && context && context->renderer)
                context->renderer->destroy_target(*preview->images[index]);
            // The camera must be pointed at the new picture, since its old target has just been
            // destroyed. The size is recorded even if creation fails, so the next attempt comes
            // with the next change of size.
            preview->images[index] = new_target(context, projection.width, projection.height);
            camera.target.image = preview->images[index];
            slot.size = {projection.width, projection.height};
        }
        // Set every frame because the field of view can change while the size stays the same.
        if (auto* perspective = std::get_if<render::gpu::Perspective>(&camera.projection))
            perspective->fov_y = projection.fov_y;
        // Building needs the packages and all three asset stores; until they exist the slot only
        // has its picture and projection kept up to date.
        if (!packages->set || !meshes || !images || !materials)
            continue;
        const render::skinned::PartStores stores{**meshes, **images, **materials};
        const load::EnsuredModel ensured =
            load::ensure_body_model(*packages->set, *bodies, request ? (*request)->root : std::filesystem::path{},
                                    wanted->character, stores);
        if (!ensured.loaded || ensured.index >= bodies->models.size()) {
            camera.active = false;
            // The failing name is remembered, so a character that can't be loaded is reported once
            // and not every frame.
            if (slot.error_name != wanted->character) {
                havenrun::write_event("preview_error", fmt::format("slot={} character={} reason=not_loaded", index,
                                                                   havenrun::field_value(wanted->character)));
                slot.error_name = wanted->character;
            }
            continue;
        }
        // Looked up by index after ensure_body_model, which is handed the body list itself, rather
        // than held across that call.
        const load::BodyModel& model = bodies->models[ensured.index];
        // Only a different model index causes a rebuild. Changes of yaw, offset and draw scale
        // take effect through the posing and placement below.
        if (!slot.root || slot.model != ensured.index)
            build_model(slot, index, ensured.index, model, *wanted, commands, **meshes);
        // Without its own picture the camera would draw into the window.
        camera.active = preview->images[index].has_value();
        const core::Transform placement = model_placement(index, *wanted);
        const std::vector<glm::vec3> world =
            pose_model(slot, model, *wanted, placement, time->delta_seconds(), **meshes);
        // A root spawned in this run is still only queued, so the query finds it in a later frame;
        // until then it stays hidden.
        if (auto root = roots.get(*slot.root)) {
            auto [transform, visibility] = *root;
            transform = placement;
            visibility = render::gpu::Visibility::Inherited;
        }
        if (!slot.shown) {
            slot.shown = true;
            // Forces a "preview_state" event right away, whatever five-second period the last one
            // fell in.
            slot.period.reset();
            havenrun::write_event("preview_shown", fmt::format("slot={} character={} box={}x{}", index,
                                                               havenrun::field_value(wanted->character),
                                                               projection.width,
                                                               projection.height));
        }
        log_state(slot, index, model, *wanted, world, projection, time->elapsed_seconds_f64());
    }
}

} // namespace player::body::preview

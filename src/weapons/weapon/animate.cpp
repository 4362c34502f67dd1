/*
 * Turns the weapon state into what is drawn in first person, once per frame through
 * animate_weapon. Zoom is stepped first, because the fields of view and the view offset depend on
 * it; then the animation advances and the current mesh is posed and written out. The sockets come
 * last, as they need the finished pose and the same offset that placed the weapon parts. The
 * functions share the Weapons state, and those that start a follow-up animation do so through
 * input::play_weapon_anim, which resets frame, speed and tween together.
 */
#include "weapons/weapon/animate.hpp"

#include "engine/camera.hpp"
#include "engine/graphics.hpp"
#include "base/event_log.hpp"
#include "pkg_assets/properties.hpp"
#include "pkg_assets/text_format.hpp"
#include "player/walk.hpp"
#include "render/skinned/pose.hpp"
#include "render/skinned/write.hpp"
#include "weapons/scope.hpp"
#include "weapons/weapon/input.hpp"
#include "weapons/weapon/mod.hpp"
#include "weapons/weapon/sounds.hpp"

#include <fmt/format.h>
#include <glm/geometric.hpp>
#include <glm/gtc/quaternion.hpp>

#include <algorithm>
#include <cmath>
#include <limits>

namespace weapons::weapon::animate {

namespace {

using havenrun::field_value;
using havenrun::write_event;
using pkg_assets::properties::lower_ascii;
using render::skinned::BonePose;
using render::skinned::SkinnedModel;

constexpr float UNITS = 0.02f; // engine units per served-game unit

// Null when the index is outside the list, for example with no weapons at all. The other functions
// here rely on this test before touching the weapon.
const WeaponDef* current_def(const Weapons& weapons)
{
    return weapons.current < weapons.weapons.size() ? &weapons.weapons[weapons.current] : nullptr;
}

const pkg_assets::skeletal::AnimSequence* current_sequence(const Weapons& weapons)
{
    const WeaponDef* weapon = current_def(weapons);
    if (!weapon || !weapons.anim || !weapon->mesh.animation)
        return nullptr;
    const auto& sequences = weapon->mesh.animation->sequences;
    return *weapons.anim < sequences.size() ? &sequences[*weapons.anim] : nullptr;
}

// The frame count and the frame a one-shot ends on (step 5 of the view model).
struct SequenceLength {
    float frames = 1.0f;
    float end = 0.0f;
};

// `frames` is where a loop wraps and `end` where a one-shot stops: 20 frames give {20, 20} looping
// and {20, 19} otherwise. A missing sequence gives a one-shot an end of 0, so it is over at once
// and cannot block the follow-up.
SequenceLength sequence_length(const Weapons& weapons)
{
    const auto* sequence = current_sequence(weapons);
    if (!sequence)
        return {1.0f, weapons.anim_looping ? 1.0f : 0.0f};
    const float frames = static_cast<float>(sequence->frame_count);
    // Signed arithmetic keeps a frame_count of 0 from wrapping to a huge last frame; it becomes 0.
    const float last = static_cast<float>(std::max<std::int64_t>(static_cast<std::int64_t>(sequence->frame_count) - 1, 0));
    return {frames, weapons.anim_looping ? frames : last};
}

// In these actions a finished one-shot is followed by another animation; in the others it holds
// its last frame until the action itself moves on.
bool is_idle_or_reload(const WeaponAction& action)
{
    return std::holds_alternative<ActionIdle>(action) || std::holds_alternative<ActionReload>(action);
}

// Lower-cased because play_weapon_anim stores anim_name that way, and the two are compared
// directly.
std::string first_fire_anim(const FireMode& mode)
{
    return mode.fire_anims.empty() ? std::string() : lower_ascii(mode.fire_anims.front());
}

struct FollowUp {
    std::string name;
    float rate = 1.0f;
};

// Finds the fire mode whose first fire animation just ended and offers its end animation if the
// mesh has one. Modes are tried in order, so the first match wins when two share a fire animation.
std::optional<FollowUp> fire_end_follow_up(const Weapons& weapons, const WeaponDef& weapon)
{
    for (const FireMode& mode : weapon.fire_modes)
        if (first_fire_anim(mode) == weapons.anim_name && input::current_weapon_has_anim(weapons, mode.end_anim))
            return FollowUp{mode.end_anim, mode.end_anim_rate};
    return std::nullopt;
}

// Applies to the first fire mode when it has a spawn delay and ammo remains. The sum is made in 64
// bits so that two large 32-bit counts cannot wrap to 0 and look empty.
bool reselect_after_delayed_shot(const Weapons& weapons, const WeaponDef& weapon)
{
    const FireMode& mode = weapon.fire_modes[0];
    return mode.spawn_delay && first_fire_anim(mode) == weapons.anim_name && weapon.ammo &&
           (static_cast<std::uint64_t>(weapon.ammo->mag) + weapon.ammo->spare) != 0;
}

// Step 7's choices for an Idle or Reload animation standing at its end.
void follow_up(Weapons& weapons, float end_frame)
{
    // Requires a current weapon; advance_animation has checked for one. The order below is the
    // priority: reselect, fire end, charge loop, held trigger, idle.
    const WeaponDef& weapon = *current_def(weapons);
    const std::optional<FollowUp> next = fire_end_follow_up(weapons, weapon);
    if (reselect_after_delayed_shot(weapons, weapon)) {
        input::play_weapon_anim(weapons, weapon.select_anim, weapon.select_anim_rate, false, 0.0f);
    } else if (next) {
        input::play_weapon_anim(weapons, next->name, next->rate, false, 0.0f);
    } else if (weapons.charging) {
        input::play_weapon_anim(weapons, weapons.aiming ? "ChargeLoop_Iron" : "ChargeLoop", 1.0f, true, 0.0f);
    } else if (weapons.fire_held[0] || weapons.fire_held[1]) {
        // With the trigger held the last frame stays, and this choice is made again on later
        // frames until the trigger is released or another animation starts.
        weapons.anim_frame = end_frame;
    } else {
        input::play_idle_anim(weapons);
    }
}

std::string one_decimal(float value)
{
    return fmt::format("{:.1f}", value);
}

std::string vec_gu(glm::vec3 v)
{
    return fmt::format("({:.1f},{:.1f},{:.1f})", v.x, v.y, v.z);
}

// Swaps axes without scaling: engine (1, 2, 3) becomes served (-3, 1, 2). served_to_engine_axes is
// the exact inverse; positions also need dividing by UNITS.
glm::vec3 engine_to_served(glm::vec3 e)
{
    return glm::vec3{-e.z, e.x, e.y};
}

glm::vec3 served_to_engine_axes(glm::vec3 s)
{
    return glm::vec3{s.y, s.z, -s.x};
}

// A zero, infinite or NaN length gives the zero vector, so a collapsed bone axis does not spread
// NaN into the sockets.
glm::vec3 unit_or_zero(glm::vec3 v)
{
    const float length = glm::length(v);
    if (!(length > 0.0f) || !std::isfinite(length))
        return glm::vec3{0.0f};
    return v / length;
}

// The bone's point in camera space (engine units): draw-scaled about the mesh origin, plus the offset.
glm::vec3 camera_space_point(const SkinnedModel& model, const BonePose& bone, const glm::vec3& offset)
{
    return render::skinned::to_engine((bone.translation - model.mesh.origin) * model.mesh.scale) + offset;
}

// Camera space to world space in the order scale, rotate, translate; the result is still in engine
// units.
glm::vec3 through_camera(const core::Transform& camera, glm::vec3 local)
{
    return camera.translation + camera.rotation * (camera.scale * local);
}

// The bone's model axes, draw-scaled, in engine axes (not normalised).
std::array<glm::vec3, 3> engine_axes(const SkinnedModel& model, const BonePose& bone)
{
    std::array<glm::vec3, 3> axes;
    const glm::vec3 units[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    for (int i = 0; i < 3; ++i)
        axes[i] = served_to_engine_axes(render::skinned::rotate(bone.rotation, units[i]) * model.mesh.scale);
    return axes;
}

// A bone that is not set or has no pose gives no frame. With an empty pose list that holds for any
// bone.
std::optional<SocketFrame> bone_frame(const SkinnedModel& model, std::span<const BonePose> poses,
                                      std::optional<std::size_t> bone, const glm::vec3& offset,
                                      const core::Transform& camera)
{
    if (!bone || *bone >= poses.size())
        return std::nullopt;
    return socket_frame(model, poses[*bone], offset, camera);
}

// Gives the light's frame twice: in the world, in served units, and relative to the camera, in
// engine units. Without a torch, a light bone or a pose for it, the default socket comes back and
// `present` is not set.
LightSocket light_socket(const WeaponDef& weapon, std::span<const BonePose> poses, const glm::vec3& offset,
                         const core::Transform& camera)
{
    LightSocket socket;
    if (!weapon.torch || !weapon.torch->light_bone || *weapon.torch->light_bone >= poses.size())
        return socket;
    const BonePose& bone = poses[*weapon.torch->light_bone];
    const SocketFrame world = socket_frame(weapon.mesh, bone, offset, camera);
    socket.present = 1;
    socket.position = world.position;
    socket.axes = {world.x_axis, world.y_axis, world.z_axis};
    socket.view_origin = engine_to_served(through_camera(camera, offset)) / UNITS;
    socket.camera_position = camera_space_point(weapon.mesh, bone, offset);
    const auto axes = engine_axes(weapon.mesh, bone);
    // These axes leave out the camera's rotation, which socket_frame applied to the world axes
    // above.
    for (int i = 0; i < 3; ++i)
        socket.camera_axes[i] = unit_or_zero(axes[i]);
    return socket;
}

// The first weapon camera copies the main camera's transform but gets its own field of view, so
// the weapon can be drawn with display_fov while the world uses the view one.
void place_weapon_camera(WeaponCameras& weapon_cameras, const core::Transform* main, float display_fov)
{
    auto camera = weapon_cameras.begin();
    if (camera == weapon_cameras.end() || !main)
        return;
    auto [transform, settings] = *camera;
    transform = *main;
    if (auto* perspective = std::get_if<render::gpu::Perspective>(&settings.projection))
        perspective->fov_y = weapon_camera_fov_y(display_fov);
}

// Walks every weapon's parts, since a switch must hide the old weapon as well as show the new one.
// Entities the query does not find are skipped. The translation is the camera-space offset, not a
// world position.
void place_parts(const Weapons& weapons, WeaponParts& parts, const core::Transform* main, const glm::vec3& offset)
{
    for (std::size_t w = 0; w < weapons.weapons.size(); ++w) {
        const bool current = w == weapons.current;
        for (const core::Entity entity : weapons.weapons[w].entities) {
            auto part = parts.get(entity);
            if (!part)
                continue;
            auto& [transform, visibility, material] = *part;
            visibility.set_if_neq(current ? render::gpu::Visibility::Visible : render::gpu::Visibility::Hidden);
            if (current && main)
                transform.translation = offset;
        }
    }
}

// Needs both aiming and a scoped weapon. Must run before set_lens_materials, which reads `active`.
void request_scope(const Weapons& weapons, scope::ScopeRequest& request)
{
    const WeaponDef* weapon = current_def(weapons);
    if (weapons.aiming && weapon && weapon->scope) {
        request.active = true;
        request.fov = weapon->scope->portal_fov;
        request.reticle = weapon->scope->reticle;
    } else {
        request.active = false;
    }
}

// Goes through the weapons that are not in hand too, so that a lens gets its own material back
// after a switch or when aiming ends.
void set_lens_materials(const Weapons& weapons, WeaponParts& parts, const scope::ScopeRequest& request,
                        const scope::ScopeView& view)
{
    for (std::size_t w = 0; w < weapons.weapons.size(); ++w) {
        const WeaponDef& weapon = weapons.weapons[w];
        // lens_part indexes both the entities and the mesh parts, so it must fit within both
        // lists.
        if (!weapon.scope || weapon.scope->lens_part >= weapon.entities.size() ||
            weapon.scope->lens_part >= weapon.mesh.parts.size())
            continue;
        auto part = parts.get(weapon.entities[weapon.scope->lens_part]);
        if (!part)
            continue;
        auto& material = std::get<2>(*part);
        const auto wanted = request.active && w == weapons.current ? view.material
                                                                    : weapon.mesh.parts[weapon.scope->lens_part].material;
        // Compares through the const view first, so mutable access to the component is taken only
        // when the material really changes.
        if (!(std::as_const(material)->material == wanted))
            material->material = wanted;
    }
}

void log_pose(const Weapons& weapons, const ViewFovs& fovs, std::span<const glm::vec3> points)
{
    glm::vec3 low{0.0f};
    glm::vec3 high{0.0f};
    if (!points.empty()) {
        // Starting from the opposite extremes lets the first point set both bounds. An empty pose
        // skips this and logs zeros.
        low = glm::vec3{std::numeric_limits<float>::max()};
        high = -low;
        for (const glm::vec3& p : points) {
            low = glm::min(low, p);
            high = glm::max(high, p);
        }
    }
    const WeaponDef* weapon = current_def(weapons);
    write_event("weapon_pose",
                fmt::format("weapon={} action={} frame={} aiming={} zoom={:.2f} view_fov={} display_fov={} "
                            "skinned_bounds_gu={}..{}",
                            field_value(weapon ? weapon->item_name : "none"),
                            field_value(action_text(weapons.action)), one_decimal(weapons.anim_frame),
                            bool_word(weapons.aiming), weapons.zoom, one_decimal(fovs.view),
                            one_decimal(fovs.display), vec_gu(low), vec_gu(high)));
}

} // namespace

// Moves zoom towards 1 while aiming and 0 otherwise, and returns true just on the step that
// arrives. With a zoom_time of 0.25 and a dt of 0.05 a step is 0.2, so a full zoom takes five
// steps.
bool step_zoom(Weapons& weapons, float dt)
{
    const float target = weapons.aiming ? 1.0f : 0.0f;
    if (weapons.zoom == target)
        return false;
    const float step = dt / std::max(weapons.zoom_time, 0.001f);
    // Clamping to the target makes zoom land on it exactly, which the equality tests before and
    // after depend on.
    weapons.zoom = weapons.zoom < target ? std::min(weapons.zoom + step, target) : std::max(weapons.zoom - step, target);
    weapons.zoom = std::clamp(weapons.zoom, 0.0f, 1.0f);
    if (weapons.zoom != target)
        return false;
    write_event("iron_sights_zoom_done", fmt::format("aiming={}", bool_word(weapons.aiming)));
    // Once the zoom is done, the running idle loop is exchanged for the aimed or hip one.
    // One-shots, other actions and held fire are left undisturbed.
    const bool idle_loop = std::holds_alternative<ActionIdle>(weapons.action) && weapons.anim_looping &&
                           !weapons.fire_held[0] && !weapons.fire_held[1];
    if (idle_loop && current_def(weapons))
        input::play_idle_anim(weapons);
    return true;
}

// Blends from the hip values to the iron sight ones by zoom: a setting of 90 and a player_fov of
// 60 give 75 at zoom 0.5. Weapons without iron sights keep their hip values.
ViewFovs view_fovs(const Weapons& weapons, float settings_fov)
{
    const WeaponDef* weapon = current_def(weapons);
    ViewFovs fovs{settings_fov, weapon ? weapon->display_fov : 90.0f};
    if (weapon && weapon->iron_sights) {
        fovs.view += (weapon->iron_sights->player_fov - fovs.view) * weapons.zoom;
        fovs.display += (weapon->iron_sights->display_fov - fovs.display) * weapons.zoom;
    }
    return fovs;
}

float weapon_camera_fov_y(float display_fov)
{
    return 2.0f * std::atan(0.75f * std::tan(display_fov * 0.017453292f / 2.0f));
}

// Returns how much of dt the animation may use. While a blend runs that is 0, so the new animation
// waits on its first frame.
float tween_advance(Weapons& weapons, float dt)
{
    if (!weapons.tween_pose)
        return dt;
    // The first call spends no blend time, so the old pose is shown once at full weight.
    if (!weapons.tween_started) {
        weapons.tween_started = true;
        return 0.0f;
    }
    weapons.tween_left -= dt;
    if (weapons.tween_left > 0.0f)
        return 0.0f;
    // The overshoot goes to the animation so that no time is lost: 0.02 s left and a dt of 0.05
    // return 0.03.
    weapons.tween_pose.reset();
    return -weapons.tween_left;
}

// Advances the frame, queues the sounds passed on the way and handles the end. anim_speed is in
// frames per second, so 30 over 0.05 s is 1.5 frames.
void advance_animation(Weapons& weapons, float advance)
{
    if (!current_def(weapons))
        return;
    const float step = weapons.anim_speed * advance;
    weapons.anim_frame += step;
    const SequenceLength length = sequence_length(weapons);
    // Covers the stretch from the last frame handled, cut off at the end so that an overshoot does
    // not reach beyond the sequence.
    sounds::queue_notify_sounds(weapons, weapons.anim_prev_frame, std::min(weapons.anim_frame, length.end));
    // A 20 frame loop at 19.5 that steps 1.5 reaches 21 and wraps to 1. The stretch from 0 to 1
    // then needs its own sound pass, because the first one stopped at 20.
    if (weapons.anim_looping && weapons.anim_frame >= length.frames) {
        weapons.anim_frame = std::fmod(weapons.anim_frame, std::max(length.frames, 0.001f));
        sounds::queue_notify_sounds(weapons, 0.0f, weapons.anim_frame);
    }
    weapons.anim_prev_frame = weapons.anim_frame;
    if (weapons.anim_looping || weapons.anim_frame < length.end)
        return;
    // True just on the step that crosses the end, so an animation held there does not log its end
    // again on later frames.
    if (weapons.anim_frame - step < length.end)
        write_event("weapon_anim_end",
                    fmt::format("weapon={} anim={} action={} held_frame={} frames={}",
                                field_value(current_def(weapons)->item_name), field_value(weapons.anim_name),
                                field_value(action_text(weapons.action)), one_decimal(length.end),
                                pkg_assets::text::plain(length.frames)));
    // Timed actions hold the last frame, because advance_action decides when they are over.
    if (!is_idle_or_reload(weapons.action)) {
        weapons.anim_frame = length.end;
        return;
    }
    follow_up(weapons, length.end);
}

// The offset grows as the field of view shrinks: display_fov 90 gives a scale of 1, 60 gives 1.5.
// It fades to zero at full zoom, which brings the weapon to the camera's origin. display_fov is a
// divisor and must not be 0.
glm::vec3 view_offset(const WeaponDef& weapon, float zoom, float display_fov)
{
    const float scale = 0.9f / display_fov * 100.0f;
    const glm::vec3 offset{weapon.view_offset[0], weapon.view_offset[1], weapon.view_offset[2]};
    return offset * scale * (1.0f - zoom);
}

// Combines the walk's sway, step and landing into one offset in world axes with y up. At damping 1
// both the side and the up factor are -1; at damping 2 the side factor is 0 and the up factor
// -0.45. `lift` is added undamped.
glm::vec3 bob_vector(const glm::vec3& side, float up, float lift, float damping)
{
    const float d = damping;
    return {(d - 2.0f) * side.x, (d - 2.0f) * side.y + (0.55f * d + 0.45f - 2.0f) * up + lift, (d - 2.0f) * side.z};
}

// Returns the posed points and fills model_space with the bone poses that the sockets need.
// Without a weapon or a valid pose list both stay empty.
std::vector<glm::vec3> pose_current_weapon(Weapons& weapons, std::vector<BonePose>& model_space)
{
    model_space.clear();
    const WeaponDef* weapon = current_def(weapons);
    if (!weapon)
        return {};
    const SkinnedModel& model = weapon->mesh;
    std::vector<BonePose> local = render::skinned::collect_bone_entries(model, {weapons.anim, weapons.anim_frame});
    // The size test guards against blending poses with different bone counts. With 0.05 of 0.2 s
    // left w is 0.75, and the blend call gets 0.25.
    if (weapons.tween_pose && weapons.tween_pose->size() == local.size()) {
        const float w = std::clamp(1.0f - weapons.tween_left / std::max(weapons.tween_time, 1e-6f), 0.0f, 1.0f);
        render::skinned::blend_rotations(model, local, *weapons.tween_pose, 1.0f - w, false, 0);
    }
    auto poses = render::skinned::bone_pose_list(model, local, {});
    // Kept even if the steps below fail, as play_weapon_anim takes its next blend source from
    // here. It holds the blended pose, so a tween that interrupts another starts from what was
    // last posed. pose_weapon must be set along with it.
    weapons.pose = std::move(local);
    weapons.pose_weapon = weapons.current;
    if (!poses)
        return {};
    auto points = render::skinned::posed_points(model, *poses, {});
    // Moved out only after posed_points has read the list.
    model_space = std::move(*poses);
    return points ? std::move(*points) : std::vector<glm::vec3>{};
}

// Carries a bone from model space through the camera into the world. The position is converted to
// served units, where one engine unit is 50; the axes get the camera's rotation but not its
// position or scale, and are unit length or zero.
SocketFrame socket_frame(const SkinnedModel& model, const BonePose& bone, const glm::vec3& offset,
                         const core::Transform& camera)
{
    SocketFrame frame;
    frame.position = engine_to_served(through_camera(camera, camera_space_point(model, bone, offset))) / UNITS;
    const auto axes = engine_axes(model, bone);
    frame.x_axis = unit_or_zero(engine_to_served(camera.rotation * axes[0]));
    frame.y_axis = unit_or_zero(engine_to_served(camera.rotation * axes[1]));
    frame.z_axis = unit_or_zero(engine_to_served(camera.rotation * axes[2]));
    return frame;
}

// Adds one entry per muzzle bone even if its frames are missing, so an index here stays the same
// as in weapon.muzzle.bones.
std::vector<WeaponSocket> hand_sockets(const WeaponDef& weapon, std::span<const BonePose> poses,
                                       const glm::vec3& offset, const core::Transform& camera)
{
    std::vector<WeaponSocket> sockets;
    for (const MuzzleBone& hand : weapon.muzzle.bones)
        sockets.push_back({bone_frame(weapon.mesh, poses, hand.flash_bone, offset, camera),
                           bone_frame(weapon.mesh, poses, hand.shell_bone, offset, camera)});
    return sockets;
}

std::string format_socket(const std::optional<SocketFrame>& frame)
{
    if (!frame)
        return "none";
    return fmt::format("({:.1f}, {:.1f}, {:.1f}) x_axis=({:.2f}, {:.2f}, {:.2f})", frame->position.x,
                       frame->position.y, frame->position.z, frame->x_axis.x, frame->x_axis.y, frame->x_axis.z);
}

void animate_weapon(core::Res<core::Time<core::Virtual>> time, std::optional<core::ResMut<Weapons>> weapons,
                    std::optional<core::ResMut<core::Assets<render::gpu::Mesh>>> meshes, MainCameras main_cameras,
                    WeaponCameras weapon_cameras, WeaponParts parts,
                    std::optional<core::Res<player::walk::ViewBob>> bob,
                    std::optional<core::ResMut<engine::camera::ViewFov>> view_fov,
                    std::optional<core::Res<engine::graphics::GraphicsSettings>> settings, core::Local<float> log_timer,
                    std::optional<core::ResMut<scope::ScopeRequest>> scope_request,
                    std::optional<core::Res<scope::ScopeView>> scope_view)
{
    if (!weapons)
        return;
    Weapons& state = **weapons;
    const float dt = time->delta_seconds();
    // Zoom has to move before view_fovs and view_offset read it, or the picture would lag a frame
    // behind.
    step_zoom(state, dt);
    const ViewFovs fovs = view_fovs(state, settings ? (*settings)->fov : 90.0f);
    // Written only on a real change, so the resource is not touched on frames with a steady view.
    if (view_fov && (*view_fov)->degrees != fovs.view)
        (*view_fov)->degrees = fovs.view;
    const core::Transform* main = main_cameras.single();
    place_weapon_camera(weapon_cameras, main, fovs.display);
    advance_animation(state, tween_advance(state, dt));

    // Fetched once for the rest of the frame; the calls above may change the animation but not
    // which weapon is current.
    const WeaponDef* weapon = current_def(state);
    glm::vec3 offset = weapon ? view_offset(*weapon, state.zoom, fovs.display) : glm::vec3{0.0f};
    if (main && weapon) {
        const player::walk::ViewBob still;
        const player::walk::ViewBob& b = bob ? **bob : still;
        // The bob is in world axes while the offset is in camera space, so it is turned by the
        // inverse of the camera's rotation. Without a ViewBob resource a default one is used.
        offset += glm::inverse(main->rotation) * bob_vector(b.side, b.up, b.landing, weapon->bob_damping);
    }
    place_parts(state, parts, main, offset);
    if (scope_request) {
        request_scope(state, **scope_request);
        if (scope_view)
            set_lens_materials(state, parts, **scope_request, **scope_view);
    }

    std::vector<BonePose> model_space;
    const std::vector<glm::vec3> points = pose_current_weapon(state, model_space);
    // Without points the vertices written earlier stay in the mesh.
    if (weapon && meshes && !points.empty())
        render::skinned::write_skinned_vertices(weapon->mesh, points,
                                                render::skinned::OriginScaleToEngine{weapon->mesh.mesh.origin,
                                                                                     weapon->mesh.mesh.scale},
                                                **meshes);
    // Cleared each frame first, so that losing the camera or the weapon leaves no sockets from an
    // earlier frame behind.
    state.hand_sockets.clear();
    state.light_socket = {};
    state.view_origin.reset();
    if (main && weapon) {
        // Uses this frame's pose and the offset that placed the parts, so the muzzle and the light
        // stay attached to the drawn weapon.
        state.hand_sockets = hand_sockets(*weapon, model_space, offset, *main);
        state.light_socket = light_socket(*weapon, model_space, offset, *main);
        // In engine units, unlike light_socket.view_origin, which holds the same point in served
        // units.
        state.view_origin = through_camera(*main, offset);
    }
    *log_timer += dt;
    // Logs the pose about once per second instead of every frame.
    if (*log_timer >= 1.0f) {
        *log_timer = 0.0f;
        log_pose(state, fovs, points);
    }
}

} // namespace weapons::weapon::animate

// Points on the posed zed in the world, effects spawned at and kept on its
// bones, the boss's machine-gun flash, notify sounds, skinning and the head
// and extended cylinder that the hit tests read.
#include "zeds/zed/animate_system.hpp"

#include "base/event_log.hpp"
#include "pkg_assets/properties.hpp"
#include "render/particles/particle.hpp"
#include "world/map_change.hpp"

#include <fmt/format.h>
#include <glm/gtc/quaternion.hpp>

#include <algorithm>
#include <cmath>

namespace zeds::zed::animate {

namespace {

glm::vec3 unit_or_zero(glm::vec3 v)
{
    const float length = glm::length(v);
    // A zero, infinite or NaN length gives the zero vector, so no division spoils the axes built
    // from it.
    return length > 0.0f && std::isfinite(length) ? v / length : glm::vec3(0.0f);
}

glm::vec3 served_direction(glm::vec3 engine)
{
    // Turns an engine direction into served axes: (1, 2, 3) becomes (-3, 1, 2).
    return {-engine.z, engine.x, engine.y};
}

// A served-unit point and axes of the zed's mesh space, carried into the world.
WorldFrame frame_to_world(const ZedClass& zed_class, const core::Transform& transform, glm::vec3 origin,
                          const std::array<glm::vec3, 3>& axes)
{
    const render::skinned::MeshTransform m = mesh_transform(zed_class);
    const glm::vec3 served = render::skinned::transform_point(m, origin);
    const glm::vec3 local = world::map::engine_point(served);
    // Scale, then rotation, then translation, all in engine axes, which is why the point is
    // converted from served units first and back again afterwards.
    const glm::vec3 world = transform.translation + transform.rotation * (local * transform.scale);
    WorldFrame out;
    out.position = world::map::served_point(world);
    for (int k = 0; k < 3; ++k) {
        // Each axis is the difference of two transformed points, so the mesh transform's
        // translation cancels out. Normalizing then removes its scale and leaves a pure direction.
        const glm::vec3 axis = unit_or_zero(render::skinned::transform_point(m, origin + axes[static_cast<std::size_t>(k)]) - served);
        out.rotation[k] = served_direction(transform.rotation * world::map::engine_direction(axis));
    }
    return out;
}

std::array<glm::vec3, 3> bone_axes(const BonePose& bone)
{
    return {render::skinned::rotate(bone.rotation, {1, 0, 0}), render::skinned::rotate(bone.rotation, {0, 1, 0}),
            render::skinned::rotate(bone.rotation, {0, 0, 1})};
}

std::array<glm::vec3, 3> columns(const glm::mat3& m)
{
    // Indexing a glm matrix yields columns, so element k is the k-th axis.
    return {m[0], m[1], m[2]};
}

std::optional<std::size_t> bone_by_name(const render::skinned::SkinnedModel& model, std::string_view name)
{
    const auto& bones = model.mesh.bones;
    // The first match wins when several bones share a name; case is ignored.
    for (std::size_t b = 0; b < bones.size(); ++b)
        if (pkg_assets::properties::eq_ignore_case(bones[b].name, name))
            return b;
    return std::nullopt;
}

std::optional<core::Entity> spawn_at(BodyFrame& frame, std::string_view effect, const WorldFrame& at,
                                     std::uint32_t seed)
{
    // Without loaded effect assets nothing is spawned, and callers get an empty result to test.
    if (!frame.effects)
        return std::nullopt;
    return render::particles::spawn_effect(frame.commands, *frame.effects, frame.meshes, effect, at.position,
                                           columns(at.rotation), seed);
}

glm::mat3 rotator_matrix(const std::array<std::int32_t, 3>& rotator)
{
    const auto axes = render::particles::rotator_axes(rotator);
    // The three axes become the columns, matching how `columns` takes them apart.
    return glm::mat3(axes[0], axes[1], axes[2]);
}

std::string served_text(glm::vec3 v)
{
    // Adding zero turns a negative zero positive, so it prints as 0.
    return fmt::format("({:.0f}, {:.0f}, {:.0f})", v.x + 0.0f, v.y + 0.0f, v.z + 0.0f);
}

} // namespace

render::skinned::MeshTransform mesh_transform(const ZedClass& zed_class)
{
    // Placement, skinning and the hit shapes all use this one transform, which keeps effects and
    // the head point aligned with the drawn mesh.
    return render::skinned::rotator_transform(zed_class.model, zed_class.pre_pivot, zed_class.draw_scale);
}

WorldFrame mesh_local_point(const ZedClass& zed_class, const core::Transform& transform, const BonePose& bone)
{
    return frame_to_world(zed_class, transform, bone.translation, bone_axes(bone));
}

std::optional<BonePose> tag_transform(const render::skinned::SkinnedModel& model, std::span<const BonePose> poses,
                                      std::string_view tag)
{
    const std::optional<SocketFrame> socket = socket_frame(model, poses, tag);
    if (!socket)
        return std::nullopt;
    // The conversion to a quaternion expects a pure rotation, so the scale of the socket's axes is
    // removed first.
    const glm::quat q = glm::quat_cast(glm::mat3(unit_or_zero(socket->axes[0]), unit_or_zero(socket->axes[1]),
                                                 unit_or_zero(socket->axes[2])));
    // The components are passed by name in x, y, z, w order.
    return BonePose{render::skinned::normalized({q.x, q.y, q.z, q.w}), socket->origin};
}

std::optional<std::size_t> tag_bone_index(const render::skinned::SkinnedModel& model, std::string_view tag)
{
    return socket_bone(model, tag);
}

std::optional<WorldFrame> socket_transform(const ZedClass& zed_class, std::span<const BonePose> bone_pose,
                                           const core::Transform& transform, const Socket& socket)
{
    // A socket without a bone is looked up by its tag, and the offset and rotation stored in it
    // are not applied.
    if (!socket.bone) {
        const std::optional<SocketFrame> tag = socket_frame(zed_class.model, bone_pose, socket.tag);
        if (!tag)
            return std::nullopt;
        return frame_to_world(zed_class, transform, tag->origin, tag->axes);
    }
    // The pose can hold fewer bones than the index asks for, for instance when it is still empty.
    if (*socket.bone >= bone_pose.size())
        return std::nullopt;
    WorldFrame at = mesh_local_point(zed_class, transform, bone_pose[*socket.bone]);
    // The offset runs along the bone's own axes, so it must be added before the socket's rotation
    // changes them. An offset of (10, 0, 0) at a draw scale of 1.5 moves the point 15 units along
    // the bone's x axis.
    at.position += at.rotation * (socket.offset * zed_class.draw_scale);
    at.rotation = at.rotation * socket.rotation;
    return at;
}

void attach_effect_at_bone(BodyFrame& frame, ZedBody& body, std::string_view effect, std::string_view tag,
                           std::uint32_t seed)
{
    Socket socket;
    // `bone` stays empty, so `follow_attached_effects` resolves the tag anew against each pose.
    socket.tag = std::string(tag);
    const auto at = socket_transform(body.zed_class, body.zed.anim.bone_pose, body.transform, socket);
    if (!at)
        return;
    // The socket is stored only with an effect that was really spawned; a failed spawn leaves no
    // entry to follow.
    if (const auto spawned = spawn_at(frame, effect, *at, seed))
        body.zed.anim.attached_effects.push_back({*spawned, std::move(socket)});
}

void notify_effects(BodyFrame& frame, ZedBody& body)
{
    Zed& zed = body.zed;
    std::vector<NotifyEffect> queue = std::move(zed.anim.notify_effects);
    // A moved-from vector has no guaranteed contents, so it is emptied explicitly. The queue is
    // dropped even when no effect can be spawned.
    zed.anim.notify_effects.clear();
    if (queue.empty() || !frame.effects)
        return;
    // One seed serves the whole batch, and the random state advances only when there is something
    // to spawn.
    const std::uint32_t seed = next_random(zed);
    for (const NotifyEffect& entry : queue) {
        const std::optional<std::size_t> bone = bone_by_name(body.zed_class.model, entry.bone);
        if (!bone) {
            havenrun::write_event("notify_effect_error", fmt::format("id={} class={} bone={} error=\"no bone\"", zed.id,
                                                                     havenrun::field_value(entry.effect_class), havenrun::field_value(entry.bone)));
            // An unknown bone costs only its own entry; the rest of the queue still runs.
            continue;
        }
        const Socket socket{bone, entry.offset, rotator_matrix(entry.rotation), {}};
        const auto at = socket_transform(body.zed_class, zed.anim.bone_pose, body.transform, socket);
        if (!at)
            continue;
        const std::optional<core::Entity> spawned = spawn_at(frame, entry.effect_class, *at, seed);
        havenrun::write_event("notify_effect", fmt::format("id={} class={} bone={} at_gu={} spawned={}", zed.id,
                                                           havenrun::field_value(entry.effect_class), havenrun::field_value(entry.bone),
                                                           served_text(at->position),
                                                           spawned.has_value()));
        // Effects that do not attach stay where they were spawned, since only listed ones are
        // moved later.
        if (spawned && entry.attach)
            zed.anim.attached_effects.push_back({*spawned, socket});
    }
}

void notify_sounds(BodyFrame& frame, ZedBody& body, std::span<const FiredNotify> fired)
{
    const auto& animation = body.zed_class.model.animation;
    if (!animation)
        return;
    for (const FiredNotify& f : fired) {
        // Both indexes are checked against this class's sequences, and a pair that does not fit is
        // passed over.
        if (f.sequence >= animation->sequences.size() || f.notify >= animation->sequences[f.sequence].notifies.size())
            continue;
        const pkg_assets::skeletal::AnimNotify& notify = animation->sequences[f.sequence].notifies[f.notify];
        if (notify.sound) {
            audio::PlaySound sound;
            sound.sound = notify.sound->path;
            sound.pos = audio::SoundPos::at_entity(body.entity);
            sound.owner = body.entity.to_bits();
            sound.volume = notify.sound->volume;
            // A radius of zero or below falls back to 300.
            sound.radius = notify.sound->radius > 0.0f ? notify.sound->radius : 300.0f;
            frame.out.sounds.push_back(std::move(sound));
        }
        // Decided by the notify's name and independent of the sound above, so one notify can
        // produce both.
        if (body.zed_class.boss)
            if (auto line = boss_voice_line(notify.notify_name))
                body.zed.sound_requests.push_back(std::move(*line));
    }
}

void muzzle_flash(BodyFrame& frame, ZedBody& body)
{
    Zed& zed = body.zed;
    AnimChannel& channel = zed.anim;
    if (!body.zed_class.boss)
        return;
    if (zed.is_dead() && channel.muzzle_flash) {
        if (auto* live = frame.live ? frame.live(*channel.muzzle_flash) : nullptr)
            render::particles::kill_effect(*live);
        // The handle is cleared even if the effect is already gone, so a dead zed does not keep a
        // stale one.
        channel.muzzle_flash.reset();
    }
    // Without effect assets the shots stay counted and wait for a later call.
    if (channel.muzzle_shots == 0 || !frame.effects)
        return;
    // A flash that is still live is reused: three waiting shots add three bursts to every emitter,
    // and clearing `finished` lets an emitter that had run out go on.
    if (auto* live = channel.muzzle_flash && frame.live ? frame.live(*channel.muzzle_flash) : nullptr) {
        for (auto& emitter : live->emitters) {
            // Clamped before the cast, because a negative count would wrap to a huge unsigned
            // number.
            emitter.pending_burst += static_cast<std::uint32_t>(std::max(channel.muzzle_shots, 0));
            emitter.finished = false;
        }
        channel.muzzle_shots = 0;
        return;
    }
    // A new flash accounts for one shot. Of three waiting, two remain and are added as bursts once
    // the effect can be found live. The shot is used up even if there is no gun tip.
    channel.muzzle_shots -= 1;
    const std::optional<std::size_t> gun_tip = body.zed_class.boss->gun_tip;
    if (!gun_tip)
        return;
    const Socket socket{gun_tip, glm::vec3(0.0f), glm::mat3(1.0f), {}};
    WorldFrame at;
    // The zed's own position is the fallback when the gun tip has no pose.
    at.position = world::map::served_point(zed.position);
    if (const auto placed = socket_transform(body.zed_class, channel.bone_pose, body.transform, socket))
        at = *placed;
    // The random state is only read as a seed here, not advanced.
    if (const auto spawned = spawn_at(frame, "QVEffects.MuzzleFlash3rdMG", at, zed.rng)) {
        frame.commands.entity(*spawned).insert(world::map_change::MapScoped{});
        // Kept twice: the handle lets later shots reuse the flash, and the attached entry makes it
        // follow the gun.
        channel.muzzle_flash = *spawned;
        channel.attached_effects.push_back({*spawned, socket});
    }
}

void follow_attached_effects(BodyFrame& frame, ZedBody& body)
{
    if (!frame.live)
        return;
    for (const AttachedEffect& attached : body.zed.anim.attached_effects) {
        render::particles::ParticleEffect* live = frame.live(attached.effect);
        // An effect that is no longer live is skipped, but its entry stays in the list.
        if (!live)
            continue;
        const auto at = socket_transform(body.zed_class, body.zed.anim.bone_pose, body.transform, attached.socket);
        if (!at)
            continue;
        // Overwrites the effect's placement with the socket's current one, so `bone_pose` should
        // already hold this frame's pose.
        live->transform.location = at->position;
        live->transform.axes = columns(at->rotation);
    }
}

void skin_zed(BodyFrame& frame, ZedBody& body, std::span<const std::size_t> hidden)
{
    skin_zed(frame.meshes, frame.gore, body, hidden, frame.skin);
}

void skin_zed(core::Assets<render::gpu::Mesh>& meshes, const gore::GoreAssets* gore, ZedBody& body,
              std::span<const std::size_t> hidden, render::skinned::lanes::Scratch& scratch)
{
    const ZedClass& zed_class = body.zed_class;
    const Zed& zed = body.zed;
    const render::skinned::MeshTransform m = mesh_transform(zed_class);
    // When skinning reports failure, the stumps are left alone as well.
    if (!render::skinned::skin_into(zed_class.model, zed.meshes, zed.anim.bone_pose, hidden, m, meshes, scratch))
        return;
    if (!gore)
        return;
    for (const Attachment& attachment : zed.anim.attachments) {
        // `kind` indexes the stump models; one outside the list or without a model is passed over.
        if (attachment.kind >= gore->stumps.size() || !gore->stumps[attachment.kind])
            continue;
        const gore::StumpModel& stump = *gore->stumps[attachment.kind];
        // Uses the same transform as the body, so the stump meets the torn part at its tag.
        render::skinned::attach_model_at_socket(stump.model, stump.reference_points, zed_class.model,
                                                zed.anim.bone_pose, m, attachment.tag, attachment.scale,
                                                attachment.meshes, meshes, scratch);
    }
}

void place_hit_shapes(ZedBody& body)
{
    const ZedClass& zed_class = body.zed_class;
    Zed& zed = body.zed;
    const core::Transform& t = body.transform;
    if (zed_class.ext_collision) {
        const ExtCollision& ext = *zed_class.ext_collision;
        // The offset is turned into engine axes, then scaled and rotated with the zed. Radius and
        // height are handed on unscaled.
        const glm::vec3 centre = t.translation + t.rotation * (world::map::engine_point(ext.offset) * t.scale);
        zed.extended = ZedCylinder{centre, ext.radius, ext.height};
    } else {
        // Without this, a cylinder from an earlier call would remain in place for the hit tests.
        zed.extended.reset();
    }
    // No head bone, or a pose too short to contain it, clears the head point so that no stale one
    // is read.
    if (!zed_class.head_bone || *zed_class.head_bone >= zed.anim.bone_pose.size()) {
        zed.head_point.reset();
        return;
    }
    const BonePose& head = zed.anim.bone_pose[*zed_class.head_bone];
    const render::skinned::MeshTransform m = mesh_transform(zed_class);
    const glm::vec3 at = render::skinned::transform_point(m, head.translation);
    // The direction of the bone's x axis after the mesh transform, again taken as a difference of
    // two points.
    const glm::vec3 axis = unit_or_zero(
        render::skinned::transform_point(m, head.translation + render::skinned::rotate(head.rotation, {1, 0, 0})) - at);
    // Moves from the bone's origin along that axis while still in served units: a head height of 5
    // shifts the centre by 5.
    const glm::vec3 centre = at + axis * zed_class.head_height;
    // The centre takes scale, rotation and translation, while the axis takes rotation only,
    // because a direction has no position.
    zed.head_point = HeadPoint{t.translation + t.rotation * (world::map::engine_point(centre) * t.scale),
                               t.rotation * world::map::engine_direction(axis)};
}

} // namespace zeds::zed::animate

#include "zeds/zed/animate.hpp"

#include "zeds/zed.hpp"

#include "pkg_assets/properties.hpp"
#include "render/skinned/pose.hpp"

#include <algorithm>
#include <cmath>

namespace zeds::zed::animate {

std::optional<std::size_t> sequence_index(const render::skinned::SkinnedModel& model, std::string_view name)
{
    const auto found = model.sequence_index.find(pkg_assets::properties::lower_ascii(name));
    if (found == model.sequence_index.end())
        return std::nullopt;
    return found->second;
}

void play_sequence(Zed& zed, std::optional<std::size_t> sequence, bool looping)
{
    if (zed.body_anim != sequence) {
        zed.body_anim = sequence;
        zed.body_anim_time = 0.0f;
        zed.tween = 0.1f;
    }
    zed.anim.looping = looping;
    zed.body_anim_rate = 1.0f;
}

void advance_body(Zed& zed, const ZedClass& zed_class, float dt)
{
    zed.tween.reset();
    if (!zed.body_anim)
        return;
    const auto& animation = zed_class.model.animation;
    const render::skinned::AnimSequence* sequence =
        animation && *zed.body_anim < animation->sequences.size() ? &animation->sequences[*zed.body_anim] : nullptr;
    const float rate = sequence ? sequence->rate : 30.0f;
    const float length = sequence ? std::max(sequence->track_length, 0.001f) : 1.0f;
    const float last = sequence && sequence->frame_count > 0 ? static_cast<float>(sequence->frame_count - 1) : 0.0f;
    zed.body_anim_time += dt * rate * zed.body_anim_rate;
    zed.body_anim_time = zed.anim.looping ? std::fmod(zed.body_anim_time, length) : std::min(zed.body_anim_time, last);
    if (zed.health <= 0.0f && zed_class.death && zed.body_anim == zed_class.death)
        zed.body_anim_time = std::min(zed.body_anim_time, zed_class.death_hold_frame);
}

void animate_zeds(core::Res<core::Time<core::Virtual>> time, std::optional<core::Res<ZedClasses>> classes,
                  core::Query<Zed&> zeds)
{
    if (!classes)
        return;
    const float dt = time->delta_seconds();
    for (Zed& zed : zeds) {
        if (!zed.received_hits.empty())
            zed.since_hit_effect = 0.0f;
        zed.sound_requests.clear();
        zed.received_hits.clear();
        zed.pending_notifies.clear();
        if (zed.class_index < (*classes)->list.size())
            advance_body(zed, (*classes)->list[zed.class_index], dt);
    }
}

std::optional<SocketFrame> socket_frame(const render::skinned::SkinnedModel& model,
                                        std::span<const render::skinned::BonePose> poses, std::string_view alias)
{
    using pkg_assets::properties::eq_ignore_case;
    const auto& sockets = model.mesh.sockets;
    const auto socket = std::ranges::find_if(sockets, [&](const auto& s) { return eq_ignore_case(s.alias, alias); });
    if (socket == sockets.end())
        return std::nullopt;
    const auto& bones = model.mesh.bones;
    const auto bone = std::ranges::find_if(bones, [&](const auto& b) { return eq_ignore_case(b.name, socket->bone_name); });
    const auto index = static_cast<std::size_t>(bone - bones.begin());
    if (bone == bones.end() || index >= poses.size())
        return std::nullopt;
    const render::skinned::BonePose& pose = poses[index];
    SocketFrame frame;
    frame.origin = render::skinned::rotate(pose.rotation, socket->origin) + pose.translation;
    frame.axes = {render::skinned::rotate(pose.rotation, socket->x_axis),
                  render::skinned::rotate(pose.rotation, socket->y_axis),
                  render::skinned::rotate(pose.rotation, socket->z_axis)};
    return frame;
}

} // namespace zeds::zed::animate

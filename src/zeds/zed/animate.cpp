#include "zeds/zed/animate.hpp"

#include "pkg_assets/properties.hpp"
#include "render/skinned/pose.hpp"

#include <algorithm>

namespace zeds::zed::animate {

std::optional<std::size_t> sequence_index(const render::skinned::SkinnedModel& model, std::string_view name)
{
    const auto found = model.sequence_index.find(pkg_assets::properties::lower_ascii(name));
    if (found == model.sequence_index.end())
        return std::nullopt;
    return found->second;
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

#pragma once
// Zed animation helpers that skinned-mesh users share: sequence lookup by
// name and the frame of an attachment socket in a posed skeleton.
#include "render/skinned/model.hpp"

#include <glm/vec3.hpp>

#include <array>
#include <optional>
#include <span>
#include <string_view>

namespace zeds::zed::animate {

// The sequence the model's index maps the name to, ignoring ASCII case.
std::optional<std::size_t> sequence_index(const render::skinned::SkinnedModel& model, std::string_view name);

// A socket's origin and x, y, z axes in the posed skeleton's model space.
struct SocketFrame {
    glm::vec3 origin{0.0f};
    std::array<glm::vec3, 3> axes{};
};

// The first socket whose alias matches (ASCII case ignored), carried by the
// first bone named like the socket's bone; nothing when either is missing or
// the bone has no pose.
std::optional<SocketFrame> socket_frame(const render::skinned::SkinnedModel& model,
                                        std::span<const render::skinned::BonePose> poses, std::string_view alias);

} // namespace zeds::zed::animate

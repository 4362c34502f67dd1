#pragma once
// Zed animation: the body channel the AI starts sequences on, its frame step,
// and the helpers skinned-mesh users share: sequence lookup by name and the
// frame of an attachment socket in a posed skeleton.
#include "core/query.hpp"
#include "core/system.hpp"
#include "core/time.hpp"
#include "render/skinned/model.hpp"

#include <glm/vec3.hpp>

#include <array>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace zeds::zed {
struct Zed;
struct ZedClass;
struct ZedClasses;
}

namespace zeds::zed::animate {

// A partial-body layer: its sequence, frame and the root bone of the posed subtree.
struct LayerPlay {
    std::size_t sequence = 0;
    float frame = 0.0f;
    std::size_t mask = 0;
    friend bool operator==(const LayerPlay&, const LayerPlay&) = default;
};

// Where a sequence's notifies have fired up to.
struct NotifyMark {
    std::size_t sequence = 0;
    float frame = 0.0f;
};

// A zed body's animation state beside its body channel (`Zed::body_anim`):
// whether the body sequence loops, the upper-body layer, the notify marks
// and the last frame's pose.
struct AnimChannel {
    bool looping = false;
    std::optional<LayerPlay> layer;
    std::optional<NotifyMark> notify_mark;
    std::optional<NotifyMark> layer_notify_mark;
    std::vector<render::skinned::BonePose> pose; // local, one per bone
};

// Starts a sequence on the zed's body channel with a 0.1 s blend; asking for
// the one playing only resets its rate and looping.
void play_sequence(Zed& zed, std::optional<std::size_t> sequence, bool looping);

// A zed's body channel one frame on: the frame advances by the sequence's
// rate and loops or holds its last frame; the death sequence holds at the
// class's hold frame.
void advance_body(Zed& zed, const ZedClass& zed_class, float dt);

// Every zed's body one frame on; the frame's sounds, hits and notifies are
// taken and emptied.
void animate_zeds(core::Res<core::Time<core::Virtual>> time, std::optional<core::Res<ZedClasses>> classes,
                  core::Query<Zed&> zeds);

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

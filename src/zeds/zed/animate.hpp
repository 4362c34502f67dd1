#pragma once
// Zed bodies: the body channel the AI starts sequences on, the partial-body
// layer with its blend-in and fade-out, the pose that blends them, skinning,
// and the per-frame work on the body (hit reactions, notifies, effects on
// bones, gore, sounds and ragdoll reports), all run by `animate_zeds`.
#include "core/commands.hpp"
#include "core/entity.hpp"
#include "core/query.hpp"
#include "core/system.hpp"
#include "core/time.hpp"
#include "render/skinned/model.hpp"

#include <glm/mat3x3.hpp>
#include <glm/vec3.hpp>

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zeds::ragdoll {
struct JointTracker;
struct RagdollPart;
}

namespace zeds::zed {
struct Zed;
struct ZedClass;
struct ZedClasses;
}

namespace zeds::zed::animate {

using render::skinned::BonePose;
using Pose = std::vector<BonePose>;

// A partial-body layer: its sequence, frame and the root bone of the posed subtree.
struct LayerPlay {
    std::size_t sequence = 0;
    float frame = 0.0f;
    std::size_t mask = 0;
    friend bool operator==(const LayerPlay&, const LayerPlay&) = default;
};

// A finished layer blending out, frozen at its last frame.
struct LayerFade {
    std::size_t sequence = 0;
    std::size_t mask = 0;
    float frame = 0.0f;
    float weight = 1.0f;
    float target = 0.0f;
    float left = 0.0f;
};

// Where a sequence's notifies have fired up to.
struct NotifyMark {
    std::size_t sequence = 0;
    float frame = 0.0f;
};

// A cross-fade from a snapshot of the pose.
struct Tween {
    Pose from;
    float left = 0.0f;
    float total = 0.0f;
    bool started = false;
};

// An effect the AI asks to spawn at a bone (served units, rotation units).
struct NotifyEffect {
    std::string effect_class;
    std::string bone;
    glm::vec3 offset{0.0f};
    std::array<std::int32_t, 3> rotation{}; // pitch, yaw, roll
    bool attach = false;
};

// Where on the body something sits: a bone with a local offset (served
// units, scaled by the class's draw scale) and rotation, or a mesh tag by name.
struct Socket {
    std::optional<std::size_t> bone;
    glm::vec3 offset{0.0f};
    glm::mat3 rotation{1.0f};
    std::string tag; // used when `bone` is empty
};

struct AttachedEffect {
    core::Entity effect;
    Socket socket;
};

// A stump shown where a part was torn off: at a mesh tag, in its own meshes.
struct Attachment {
    std::string tag;
    float scale = 1.0f;
    std::uint8_t kind = 0; // 0 neck, 1 arm, 2 leg
    std::vector<core::Handle<render::gpu::Mesh>> meshes;
};

// A sampled local pose kept for the next frame: sampling is the costly part of
// posing, and a channel held by a tween or a fade asks for the same one again.
struct SampledPose {
    const render::skinned::SkinnedModel* model = nullptr;
    std::optional<std::size_t> sequence;
    std::uint32_t frame_bits = 0;   // the frame's bit pattern
    std::size_t subtree = SIZE_MAX; // the bones sampled: under this one, or all
    bool valid = false;
    Pose pose;
};

struct PoseCache {
    SampledPose base, fade, layer;
    Pose layer_work;
};

// The body's animation and gore state beside `Zed::body_anim` (its sequence),
// `body_anim_time` (frame), `body_anim_rate` and `tween` (the asked cross-fade).
struct AnimChannel {
    bool looping = false;
    std::optional<Tween> tween;
    std::optional<NotifyMark> notify_mark;

    std::optional<LayerPlay> layer;      // a new value is a request
    std::optional<LayerPlay> layer_prev; // as it stood at the end of the last frame
    std::optional<Tween> layer_tween;
    std::optional<LayerFade> layer_fade;
    std::optional<NotifyMark> layer_notify_mark;
    std::optional<LayerPlay> request_seen; // the AI's `anim_request` last turned into a layer

    Pose pose;      // local, one per bone: the last frame's result
    Pose bone_pose; // model space, one per bone
    PoseCache pose_cache;

    std::vector<NotifyEffect> notify_effects; // drained every frame
    std::vector<AttachedEffect> attached_effects;
    std::vector<Attachment> attachments;
    std::vector<std::string> severed;
    std::uint64_t piece_counter = 0;
    std::optional<core::Entity> muzzle_flash;
    std::int32_t muzzle_shots = 0; // machine-gun shots not yet flashed
    bool burst_done = false, burst_blocked = false;
    std::optional<std::string> ambient_playing;
};

// Starts a sequence on the zed's body channel with a 0.1 s blend; asking for
// the one playing only resets its rate and looping.
void play_sequence(Zed& zed, std::optional<std::size_t> sequence, bool looping);

// A notify window: (a0, a1] and (b0, b1], in frames.
struct Window {
    float a0 = 0.0f, a1 = 0.0f, b0 = 0.0f, b1 = 0.0f;
};

// A notify of a sequence that a window passed.
struct FiredNotify {
    std::size_t sequence = 0;
    std::size_t notify = 0;
};

// The channel steps of one frame, in order: tween request and progress,
// frame advance and death hold, the notify window, a pending hit reaction or
// the AI's layer request, the layer's fade, start and advance. Returns the
// notifies the primary and layer windows passed.
std::vector<FiredNotify> step_channels(Zed& zed, const ZedClass& zed_class, float dt);

// The zed's pending flinch as a layer (all but a knock-down, which the AI keeps).
void take_hit_reaction(Zed& zed, const ZedClass& zed_class);

// The blended local pose of the channels; stored in the channel's `pose`.
void evaluate_pose(Zed& zed, const ZedClass& zed_class);

// ---- skeleton and animation lookups

// The sequence the model's index maps the name to, ignoring ASCII case.
std::optional<std::size_t> sequence_index(const render::skinned::SkinnedModel& model, std::string_view name);

// A socket's origin and x, y, z axes in the posed skeleton's model space.
struct SocketFrame {
    glm::vec3 origin{0.0f};
    std::array<glm::vec3, 3> axes{};
};

// The bone of the first socket whose alias matches (ASCII case ignored): the
// first bone named like the socket's bone.
std::optional<std::size_t> socket_bone(const render::skinned::SkinnedModel& model, std::string_view alias);

// The socket's frame in the pose; nothing when the socket or bone is missing
// or the bone has no pose.
std::optional<SocketFrame> socket_frame(const render::skinned::SkinnedModel& model,
                                        std::span<const BonePose> poses, std::string_view alias);

// A mesh frame: axes, uniform scale and origin; pre-pivot and 3-D scale for points.
struct MeshFrame {
    std::array<glm::vec3, 3> axes{glm::vec3(1, 0, 0), glm::vec3(0, 1, 0), glm::vec3(0, 0, 1)};
    float scale = 1.0f;
    glm::vec3 origin{0.0f};
    glm::vec3 pre_pivot{0.0f};
    glm::vec3 scale3{1.0f};
};

struct LocalFrame {
    render::skinned::Quat rotation;
    glm::vec3 point{0.0f};
};

// A world rotation and point expressed in the frame, the rotation turned from
// served to engine axes for an attached entity.
LocalFrame rotate_frame(const MeshFrame& frame, const render::skinned::Quat& rotation, glm::vec3 point);

// Copies of the notifies whose time x `length` lies in the window.
std::vector<pkg_assets::skeletal::AnimNotify>
notifies_in_window(std::span<const pkg_assets::skeletal::AnimNotify> notifies, float length, const Window& window);

// The indexes of the same notifies.
std::vector<std::size_t> notify_indexes_in_window(std::span<const pkg_assets::skeletal::AnimNotify> notifies,
                                                  float length, const Window& window);

// (x mod 10000) / 10000 of the next xorshift32 step of a caller's state.
float draw(std::uint32_t& state);

// A rotator (pitch, yaw, 0; rotation units) from start toward target, with a
// random spread and a strong upward bias.
glm::vec3 launch_rotator(glm::vec3 start, glm::vec3 target, std::uint32_t& state);

// The up axis of a rotator (radians), served axes.
glm::vec3 rotator_up(float pitch, float yaw, float roll);

// "spine2=12,lthigh=-3,neck=40" from the ragdoll's tracked joints.
std::string twist_list(std::span<const ragdoll::JointTracker> trackers,
                       std::span<const ragdoll::RagdollPart> parts);

} // namespace zeds::zed::animate

#pragma once
// The zed body system and the steps it runs per zed: sounds, gore on hits,
// notify effects, the boss's muzzle flash, the bloat burst, the channels and
// pose (or the ragdoll), skinning and the hit shapes the damage step tests.
#include "audio/mixer.hpp"
#include "render/skinned/lanes.hpp"
#include "render/skinned/workers.hpp"
#include "audio/sound_bank.hpp"
#include "render/decals.hpp"
#include "render/particles/effect.hpp"
#include "world/physics_dynamics.hpp"
#include "world/physics_plugin.hpp"
#include "zeds/gore.hpp"
#include "zeds/ragdoll.hpp"
#include "zeds/vomit.hpp"
#include "zeds/zed.hpp"

#include <functional>

namespace zeds::zed::animate {

// Resource: the process id the gore frame seed mixes in (set at start-up).
struct GoreSeed {
    std::uint32_t process = 0;
};

// (process id XOR the elapsed whole milliseconds) x 0x9E3779B1, 32 bits.
std::uint32_t frame_seed(std::uint32_t process, double elapsed_seconds);

// What the body work of one frame writes; the system sends it on.
struct BodyOut {
    std::vector<audio::PlaySound> sounds;
    std::vector<render::decals::SpawnDecal> decals;
    std::vector<vomit::SpawnVomit> vomit;
};

using EffectLookup = std::function<render::particles::ParticleEffect*(core::Entity)>;

// One ragdoll body as the measures see it.
struct BodyView {
    const core::Transform* transform = nullptr;
    glm::vec3 linear{0.0f};  // engine units per second
    glm::vec3 angular{0.0f}; // radians per second
    bool sleeping = false;
};
using BodyLookup = std::function<std::optional<BodyView>(core::Entity)>;

struct BodyFrame {
    core::Commands& commands;
    core::Assets<render::gpu::Mesh>& meshes;
    const render::particles::EffectLibrary* effects = nullptr; // absent until loaded
    const gore::GoreAssets* gore = nullptr;                    // absent until loaded
    EffectLookup live;                                         // live effects by entity
    BodyLookup bodies;                                         // ragdoll bodies by entity
    float dt = 0.0f;
    std::uint32_t seed = 0; // the frame seed of gore
    bool always_sever = false;
    bool report = false; // the once-a-second ragdoll report frame
    BodyOut out;
    render::skinned::lanes::Scratch skin; // reused by every zed's skinning
};

struct ZedBody {
    core::Entity entity;
    Zed& zed;
    const core::Transform& transform;
    const ZedClass& zed_class;
};

// All of one zed's frame, in order: start_zed, then pose_zed and
// follow_attached_effects when the zed is posed from its channels.
void animate_zed(BodyFrame& frame, ZedBody& body, ragdoll::RagdollState* ragdoll);

// The steps up to the pose: sounds, gore, notify effects, the muzzle flash,
// the bloat burst and then all of a ragdoll's frame, or the channels one step
// on. Fills the bones to hide; true when the zed is still to be posed.
bool start_zed(BodyFrame& frame, ZedBody& body, ragdoll::RagdollState* ragdoll, std::vector<std::size_t>& hidden);
// The channels' pose, skinned in `scratch`, and the hit shapes. It reads and
// writes only the zed's own state and meshes (the store is only searched),
// so zeds are posed side by side.
void pose_zed(core::Assets<render::gpu::Mesh>& meshes, const gore::GoreAssets* gore, ZedBody& body,
              std::span<const std::size_t> hidden, render::skinned::lanes::Scratch& scratch);

struct BatchZed {
    ZedBody body;
    ragdoll::RagdollState* ragdoll = nullptr;
};
// Every zed's frame: each zed's start in turn, the poses and skinning on the
// workers, then the effects on them followed. The same results as
// animate_zed on each in turn, whatever the number of threads.
void animate_zed_batch(BodyFrame& frame, std::span<BatchZed> zeds, render::skinned::SkinWorkers& workers);

// ---- placement on the posed body

// The class's mesh-to-served transform (mesh rotation, pre-pivot, draw scale).
render::skinned::MeshTransform mesh_transform(const ZedClass& zed_class);

// A world transform in served units: position and rotation (rows are the axes).
struct WorldFrame {
    glm::vec3 position{0.0f};
    glm::mat3 rotation{1.0f};
};

// A model-space bone carried through the mesh and zed transforms into the world.
WorldFrame mesh_local_point(const ZedClass& zed_class, const core::Transform& transform, const BonePose& bone);

std::optional<WorldFrame> socket_transform(const ZedClass& zed_class, std::span<const BonePose> bone_pose,
                                           const core::Transform& transform, const Socket& socket);

// The posed frame of a mesh tag: its bone's pose with the tag's offset and axes.
std::optional<BonePose> tag_transform(const render::skinned::SkinnedModel& model, std::span<const BonePose> poses,
                                      std::string_view tag);
std::optional<std::size_t> tag_bone_index(const render::skinned::SkinnedModel& model, std::string_view tag);

// Spawns an effect at a mesh tag and keeps it on the tag.
void attach_effect_at_bone(BodyFrame& frame, ZedBody& body, std::string_view effect, std::string_view tag,
                           std::uint32_t seed);

// ---- per-frame steps

void notify_effects(BodyFrame& frame, ZedBody& body);
void notify_sounds(BodyFrame& frame, ZedBody& body, std::span<const FiredNotify> fired);
void muzzle_flash(BodyFrame& frame, ZedBody& body);
void follow_attached_effects(BodyFrame& frame, ZedBody& body);

// One sound a request plays: the class's sound, volume, radius and slot.
struct SoundPlay {
    std::string sound;
    float volume = 1.0f;
    float radius = 0.0f;
    std::uint8_t slot = 0;
    bool keep = false; // a busy slot keeps its sound
};
std::vector<SoundPlay> sound_plays(const SoundRequest& request, const ZedClass& zed_class, Zed& zed);
std::optional<SoundRequest> boss_voice_line(std::string_view notify);
void zed_sounds(BodyFrame& frame, ZedBody& body);
// The sounds every class may play, one preload per class.
std::vector<audio::PreloadSounds> class_preloads(const ZedClasses& classes);

float line_segment_distance(glm::vec3 p, glm::vec3 d, glm::vec3 a, glm::vec3 b);
void gore_hits(BodyFrame& frame, ZedBody& body);
void bloat_burst(BodyFrame& frame, ZedBody& body);

// Gore pieces from the zed: one severed part, or a burst of gibs.
void launch_piece(BodyFrame& frame, const gore::ActorModel& model, glm::vec3 start, glm::vec3 rotation,
                  glm::vec3 launch, float spread, glm::vec3 base_velocity, bool lift, std::uint64_t& counter,
                  std::uint32_t& rng);
std::size_t burst_pieces(BodyFrame& frame, std::size_t count, std::span<const gore::ActorModel> models,
                         glm::vec3 start, glm::vec3 rotation, float spread, float speed, glm::vec3 base_velocity,
                         float size, std::uint64_t& counter, std::uint32_t& rng);

// Skins the zed's meshes (and stumps) to its `bone_pose`, hidden bones collapsed.
void skin_zed(BodyFrame& frame, ZedBody& body, std::span<const std::size_t> hidden);
void skin_zed(core::Assets<render::gpu::Mesh>& meshes, const gore::GoreAssets* gore, ZedBody& body,
              std::span<const std::size_t> hidden, render::skinned::lanes::Scratch& scratch);
// The head sphere and extended cylinder from the pose.
void place_hit_shapes(ZedBody& body);

void ragdoll_branch(BodyFrame& frame, ZedBody& body, ragdoll::RagdollState& state,
                    std::span<const std::size_t> hidden);
// The pose of the skeleton from the ragdoll's bodies, model space; none when a body is gone.
std::optional<Pose> ragdoll_pose(const ragdoll::RagdollState& state, const ragdoll::RagdollDesc& desc,
                                 const BodyLookup& bodies);

// The system state kept between runs.
struct AnimateLocals {
    bool preloaded = false;
    float report_clock = 0.0f;
    render::skinned::lanes::Scratch skin; // lent to each frame's BodyFrame, kept to spare reallocating it
};

using AnimateZedQuery = core::Query<core::Entity, Zed&, const core::Transform&, core::Maybe<ragdoll::RagdollState&>>;
using RagdollBodyQuery =
    core::Query<const core::Transform&, core::Maybe<const world::physics::LinearVelocity&>,
                core::Maybe<const world::physics::AngularVelocity&>, core::Maybe<const world::physics::Sleeping&>,
                core::With<ragdoll::RagdollBody>>;

// What the bodies' effects and gore are made from, and the process's gore seed.
struct GoreKit {
    static constexpr bool param_group = true;
    std::optional<core::Res<render::particles::EffectLibrary>> effects;
    std::optional<core::Res<gore::GoreAssets>> gore;
    std::optional<core::Res<GoreSeed>> seed;
};

// What the bodies tell: their sounds (and the classes' sounds to preload), blood decals and vomit.
struct BodyReports {
    static constexpr bool param_group = true;
    core::MessageWriter<audio::PlaySound> sounds;
    core::MessageWriter<audio::PreloadSounds> preloads;
    core::MessageWriter<render::decals::SpawnDecal> decals;
    core::MessageWriter<vomit::SpawnVomit> vomit;
};

// Every zed's body one frame on.
void animate_zeds(core::Commands commands, core::Res<core::Time<core::Virtual>> time,
                  std::optional<core::Res<ZedSettings>> settings, std::optional<core::Res<ZedClasses>> classes,
                  GoreKit kit, core::ResMut<core::Assets<render::gpu::Mesh>> meshes,
                  core::Query<render::particles::ParticleEffect&> live, AnimateZedQuery zeds,
                  RagdollBodyQuery bodies, BodyReports reports,
                  std::optional<core::ResMut<render::skinned::SkinWorkers>> workers, core::Local<AnimateLocals> locals);

} // namespace zeds::zed::animate

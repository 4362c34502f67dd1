#pragma once
// Third-person bodies in motion: their two animation channels (the whole body, and firing, reloading and switching
// over the upper body), the spine bent by the view pitch, the held weapon
// and its tip, and the CPU skinning. Also the helpers other modules use: how
// far a ragdoll joint is bent, the joints as one log text, squad codes, and
// how far a player-sized shape can be moved from a point while every spot
// stays free.
#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "core/app.hpp"
#include "engine/view_target.hpp"
#include "player/body/animate_spawn.hpp"
#include "player/body/load.hpp"
#include "player/pawn.hpp"
#include "render/skinned/workers.hpp"
#include "render/skinned/write.hpp"
#include "world/physics.hpp"
#include "world/zvolume.hpp"
#include "zeds/ragdoll.hpp"

namespace player::body::animate {

using pawn::BaseKind;
using pawn::FireState;
using pawn::PawnBody;
using pawn::PawnState;
using pawn::Pose;
using pawn::SequenceSlot;
using render::skinned::SkinnedModel;

// ---- one body's animation, as pure steps over its state

// What a pawn moves like this frame, seen in its own frame (served-game units per second).
struct Motion {
    float forward = 0.0f;
    float right = 0.0f;
    float speed = 0.0f;
    int direction = 0;                // 0 forward, 1 backward, 2 left, 3 right
    std::optional<glm::vec2> hit;     // unit (right, forward) towards the last hurt
};
Motion motion_of(const PawnState& state);
// The yaw rate since the last frame (rotator units per second); remembers the yaw.
void update_turn_rate(PawnBody& body, float yaw, float dt);

// Swaps the held weapon's parts when the pawn's weapon or its attachment
// changes; a switch between two weapons plays "Weapon_Switch".
void hold_weapon(PawnBody& body, const PawnState& state, const load::BodyModels& bodies, const load::BodyModel& model,
                 core::Commands& commands, core::Assets<render::gpu::Mesh>& meshes);

// What the channels play from: the body model and the held attachment.
struct AnimSource {
    const load::BodyModel& body;
    const load::WeaponAttachment* attachment = nullptr;
    // The held attachment's names when it has them, else the model's.
    const load::AnimSet& active() const;
};

// The sequence of a name in the model; none for an empty or unknown name.
std::optional<std::size_t> find_sequence(const SkinnedModel& model, std::string_view name);
std::string_view kind_text(BaseKind kind);
std::string_view fire_state_text(FireState state);

void set_base(PawnBody& body, const SkinnedModel& model, BaseKind kind, std::optional<SequenceSlot> slot, float tween,
              std::string_view reason);
void start_upper(PawnBody& body, const SkinnedModel& model, std::size_t sequence, bool looping,
                 std::string_view reason);
void start_fire_anim(PawnBody& body, const AnimSource& source, bool alternate, bool rapid);
void end_upper(PawnBody& body, const AnimSource& source);
std::array<std::optional<std::size_t>, 4> movement_sequences(const SkinnedModel& model, const load::AnimSet& anims);

// The base channel's decisions of one frame.
void decide_base(PawnBody& body, const PawnState& state, const AnimSource& source, const Motion& motion, float dt);
// The base channel's local pose of this frame (also kept as `body.base_pose`).
Pose base_pose(PawnBody& body, const AnimSource& source, const Motion& motion, float dt);
// Advances the upper channel and lays it over `pose` below the fire root bone.
void step_upper(PawnBody& body, const AnimSource& source, Pose& pose, float dt);

// The view pitch carried into the mesh's frame: the turn of one aim bone by
// `radians`, mirrored axes counted, scale sizes not.
render::skinned::Quat aim_rotation(const SkinnedModel& model, float radians);
// The model-space pose with the spine bent by the view pitch.
Pose final_pose(const load::BodyModel& body, const PawnState& state, const Pose& local);

// A frame in actor space (served-game units and axes).
struct Placement {
    glm::vec3 origin{0.0f};
    std::array<glm::vec3, 3> axes{};
};
// The body model's mesh-to-actor transform.
render::skinned::MeshTransform body_transform(const load::BodyModel& body);
// The weapon bone of the final (model-space) pose in actor space.
std::optional<Placement> weapon_placement(const load::BodyModel& body, const Pose& pose);
// Where the held weapon's points go: its own placement, then the weapon bone.
struct AttachmentTransform {
    Placement bone;
    render::skinned::MeshTransform own;
    glm::vec3 operator()(glm::vec3 q) const;
};
std::optional<AttachmentTransform> attachment_transform(const std::optional<Placement>& bone,
                                                        const load::WeaponAttachment* attachment);
// The tip of the held weapon in the world: served-game units and axes.
std::optional<pawn::Grip> grip_of(const std::optional<AttachmentTransform>& transform,
                                  const load::WeaponAttachment* attachment, const PawnState& state);
// Writes the body's and the held weapon's skinned points into their own mesh
// copies, working in `scratch`. It only searches the mesh store, so bodies
// are skinned side by side.
void skin_body(const PawnBody& body, const load::BodyModel& model, const load::WeaponAttachment* attachment,
               const std::optional<AttachmentTransform>& weapon, core::Assets<render::gpu::Mesh>& meshes,
               render::skinned::lanes::Scratch& scratch);

// ---- the system

void animate_bodies(core::Commands commands, core::Res<core::Time<>> time, core::Res<load::BodyModels> bodies,
                    std::optional<core::Res<engine::view_target::ViewTarget>> view,
                    std::optional<core::ResMut<core::Assets<render::gpu::Mesh>>> meshes,
                    core::Query<core::Entity, const PawnState&, PawnBody&> pawns,
                    core::Query<core::Transform&, render::gpu::Visibility&, core::With<BodyRoot>,
                                core::Without<PawnState>>
                        roots,
                    std::optional<core::ResMut<render::skinned::SkinWorkers>> workers);

// The swing and twist (radians, both in 0..pi) between the joint frames of two
// bodies; the joint's own axis is y.
std::pair<float, float> rotation_angle(glm::quat body_a, glm::quat frame_a, glm::quat body_b, glm::quat frame_b);

// The shortest-arc rotation from unit `from` to unit `to`.
glm::quat shortest_arc(glm::vec3 from, glm::vec3 to);

// "part:swing=S/L,twist=T/L" per tracked joint in degrees, joined by blanks.
std::string joined_names(std::span<const zeds::ragdoll::JointTracker> joints,
                         std::span<const zeds::ragdoll::RagdollPart> parts);

// A key of the squad table (normally one letter) and the zed class it stands for.
struct SquadKey {
    std::string key;
    std::optional<std::string> zed_class;
};
struct SquadEntry {
    std::optional<std::string> zed_class; // none for a count of 0
    std::uint64_t count = 0;
};
// A squad code such as "4A1B": counts before letters, in the code's order.
std::vector<SquadEntry> parse_squad(std::string_view code, std::span<const SquadKey> table);

// What the clear-distance probe tests with. Points are served-game units and axes.
struct ProbeContext {
    const world::physics::PhysicsWorld& physics;
    world::physics::Cylinder shape; // engine units
    world::physics::QueryFilter filter;
    const world::zvolume::VolumeBrush& brush;
};

// The first free spot at `point` raised by 0, 2, ... 44 units, when the brush holds it.
std::optional<glm::vec3> spot_free_above(const ProbeContext& context, glm::vec3 point);
// 0, 100, ... 1000: how far along `direction` (per served unit) the spots stay free.
float clear_distance(const ProbeContext& context, glm::vec3 start, glm::vec3 direction);

} // namespace player::body::animate

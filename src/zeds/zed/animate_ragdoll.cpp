// A dead zed lying as a ragdoll: its skeleton posed from the physics bodies,
// and the reports that tune the ragdolls (limits, gaps, parts, rest).
#include "zeds/zed/animate_system.hpp"

#include "base/event_log.hpp"
#include "player/body/animate.hpp"

#include <fmt/format.h>
#include <glm/gtc/quaternion.hpp>

#include <algorithm>
#include <cmath>

namespace zeds::zed::animate {

namespace {

// Engine axes to served axes, the inverse of (x, y, z) -> (y, z, -x).
const glm::mat3 ENGINE_TO_SERVED(glm::vec3(0, 1, 0), glm::vec3(0, 0, 1), glm::vec3(-1, 0, 0));
// The transpose undoes the mapping because its columns are perpendicular unit vectors. It must
// stay below ENGINE_TO_SERVED, since these constants are initialised in the order they are
// defined.
const glm::mat3 SERVED_TO_ENGINE = glm::transpose(ENGINE_TO_SERVED);

// Adapts the body lookup to one that returns just the transform, or null for an unset lookup or an
// unknown entity. The result refers to bodies and must not outlive it.
ragdoll::BodyLookup transform_lookup(const BodyLookup& bodies)
{
    return [&bodies](core::Entity entity) -> const core::Transform* {
        const auto view = bodies ? bodies(entity) : std::nullopt;
        return view ? view->transform : nullptr;
    };
}

// A bone's world transform back into the class's mesh space through the zed's
// transform and the mesh transform, so the body skins like a living one.
BonePose to_mesh_space(const ZedClass& zed_class, const core::Transform& zed, const glm::vec3& translation,
                       const glm::quat& rotation)
{
    const render::skinned::MeshTransform m = mesh_transform(zed_class);
    const glm::mat3 rows(m.rows[0], m.rows[1], m.rows[2]); // columns: the served axes of mesh x, y, z
    const glm::quat inverse = glm::inverse(zed.rotation);
    // A zero scale would divide by zero, so it counts as 1. Only x is read, so the scale is taken
    // to be uniform.
    const float scale = zed.scale.x != 0.0f ? zed.scale.x : 1.0f;
    const glm::vec3 local = inverse * (translation - zed.translation) / scale;
    const glm::vec3 served = world::map::served_point(local);
    // Undoes the mesh transform from the outside in: location, draw scale, rotation, mesh scale,
    // then origin.
    const glm::vec3 mesh = glm::transpose(rows) * ((served - m.location) / m.draw_scale) / m.scale + m.origin;
    // Read from right to left: served axes to engine axes, the bone's world rotation, out of the
    // zed's rotation, back to served axes, and into mesh axes.
    const glm::mat3 r = glm::transpose(rows) * ENGINE_TO_SERVED * glm::mat3_cast(inverse) *
                        glm::mat3_cast(rotation) * SERVED_TO_ENGINE;
    const glm::quat q = glm::normalize(glm::quat_cast(r));
    return BonePose{{q.x, q.y, q.z, q.w}, mesh};
}

struct Measures {
    // Starts below any real speed, so the first body found wins even at rest. It stays at -1 if no
    // body is found, which the report prints as 0.
    float fastest = -1.0f; // served units per second
    std::size_t fastest_part = 0;
    float spin = -1.0f;
    std::size_t spin_part = 0;
    std::size_t sleeping = 0;
    // Empty when the root part's body or its transform cannot be found; the periodic report is
    // then left out.
    std::optional<glm::vec3> root; // served units
};

Measures measure(const ragdoll::RagdollState& state, const ragdoll::RagdollDesc& desc, const BodyLookup& bodies)
{
    Measures out;
    for (std::size_t i = 0; i < state.bodies.size(); ++i) {
        const auto view = bodies(state.bodies[i]);
        if (!view)
            continue;
        // One served unit is 0.02 engine units, so a speed of 0.1 becomes 5.
        const float speed = glm::length(view->linear) / 0.02f;
        if (speed > out.fastest) {
            out.fastest = speed;
            out.fastest_part = i;
        }
        const float spin = glm::length(view->angular);
        if (spin > out.spin) {
            out.spin = spin;
            out.spin_part = i;
        }
        if (view->sleeping)
            out.sleeping += 1;
        // The bodies are in the same order as the parts, so desc.root can be compared with the
        // body index.
        if (i == desc.root && view->transform)
            out.root = world::map::served_point(view->transform->translation);
    }
    return out;
}

// A part's name from the ragdoll file as a log field value.
std::string part_name(const ragdoll::RagdollDesc& desc, std::size_t part)
{
    // An index outside the parts list is logged as a question mark rather than read out of bounds.
    return part < desc.parts.size() ? havenrun::field_value(desc.parts[part].name) : std::string("?");
}

// A ragdoll without tracked joints has no limits to report.
bool no_limits_yet(const ragdoll::RagdollState& state)
{
    // Limits that are all still zero mean that no joint angle has been recorded yet.
    return !state.trackers.empty() && std::ranges::all_of(state.trackers, [](const ragdoll::JointTracker& t) {
        return t.max_swing == 0.0f && t.max_twist == 0.0f;
    });
}

void joint_limits(ragdoll::RagdollState& state, const ragdoll::RagdollDesc& desc, const ragdoll::BodyLookup& lookup,
                  const Zed& zed, float dt)
{
    // Must be read before track_joint_angles fills in the trackers, or the first set of angles
    // could not be told apart from later ones.
    const bool fresh = no_limits_yet(state);
    ragdoll::track_joint_angles(state, lookup);
    if (fresh)
        havenrun::write_event("ragdoll_limits_at_death",
                              fmt::format("id={} deg {}", zed.id, player::body::animate::joined_names(state.trackers, desc.parts)));
    // True only in the step that crosses 5 seconds: with a dt of 0.1, age 5.05 passes because the
    // previous age was 4.95.
    if (state.age >= 5.0f && state.age - dt < 5.0f)
        havenrun::write_event("ragdoll_limits", fmt::format("id={} largest_seen_deg {}", zed.id,
                                                            player::body::animate::joined_names(state.trackers, desc.parts)));
}

void part_report(const ragdoll::RagdollState& state, const ragdoll::RagdollDesc& desc, const BodyLookup& bodies,
                 const Measures& measures, const Zed& zed)
{
    std::string parts;
    for (std::size_t i = 0; i < state.bodies.size(); ++i) {
        const auto view = bodies(state.bodies[i]);
        if (!view || !view->transform)
            continue;
        const glm::vec3 p = world::map::served_point(view->transform->translation);
        // Without a root each part is measured against itself, so its distance and height print as
        // 0.
        const glm::vec3 root = measures.root.value_or(p);
        if (!parts.empty())
            parts += ' ';
        parts += fmt::format("{}:dist={:.0f},up={:.0f},speed={:.0f}", part_name(desc, i), glm::length(p - root),
                             p.z - root.z, glm::length(view->linear) / 0.02f);
    }
    havenrun::write_event("ragdoll_parts", fmt::format("id={} {}", zed.id, parts));
    std::string gaps;
    const ragdoll::BodyLookup lookup = transform_lookup(bodies);
    for (const ragdoll::AnchorPair& pair : state.anchors) {
        // A joint for which no gap can be formatted is left out of the line.
        if (const auto gap = ragdoll::format_joint_gap(pair, state, desc.parts, lookup)) {
            if (!gaps.empty())
                gaps += ' ';
            gaps += *gap;
        }
    }
    havenrun::write_event("ragdoll_joint_gaps", fmt::format("id={} {}", zed.id, gaps));
}

} // namespace

// Builds the pose in world space, bone by bone. It is all or nothing: one missing body gives an
// empty result, so no half-updated skeleton reaches the skinning.
std::optional<Pose> ragdoll_pose(const ragdoll::RagdollState& state, const ragdoll::RagdollDesc& desc,
                                 const BodyLookup& bodies)
{
    Pose pose;
    pose.reserve(state.bone_offsets.size());
    for (std::size_t b = 0; b < state.bone_offsets.size(); ++b) {
        // Bones beyond the end of the bone_parts list follow the root part.
        const std::size_t part = b < desc.bone_parts.size() ? desc.bone_parts[b] : desc.root;
        if (part >= state.bodies.size())
            return std::nullopt;
        const auto view = bodies(state.bodies[part]);
        if (!view || !view->transform)
            return std::nullopt;
        const ragdoll::BoneOffset& offset = state.bone_offsets[b];
        const core::Transform& t = *view->transform;
        // World pose of the bone: its part's body carried by the offset at death.
        const glm::quat rotation = t.rotation * offset.rotation;
        // The offset is turned with the body before it is added: an unrotated body at (1, 0, 0)
        // with an offset of (0, 2, 0) puts the bone at (1, 2, 0).
        const glm::vec3 translation = t.translation + t.rotation * offset.translation;
        pose.push_back(BonePose{{rotation.x, rotation.y, rotation.z, rotation.w}, translation});
    }
    return pose;
}

// Poses and skins the body first, then writes the reports. The class must have a ragdoll
// description, which is dereferenced without a check.
void ragdoll_branch(BodyFrame& frame, ZedBody& body, ragdoll::RagdollState& state,
                    std::span<const std::size_t> hidden)
{
    const ZedClass& zed_class = body.zed_class;
    const ragdoll::RagdollDesc& desc = *zed_class.ragdoll;
    Zed& zed = body.zed;
    const float dt = frame.dt;
    // Age advances before the pose is tried, so it also counts steps in which a body is missing.
    state.age += dt;
    const std::optional<Pose> world_pose = ragdoll_pose(state, desc, frame.bodies);
    // Leaves the last bone_pose in place when the skeleton cannot be built.
    if (!world_pose)
        return;
    const ragdoll::BodyLookup lookup = transform_lookup(frame.bodies);
    joint_limits(state, desc, lookup, zed, dt);

    Pose mesh_pose;
    mesh_pose.reserve(world_pose->size());
    for (const BonePose& bone : *world_pose)
        mesh_pose.push_back(to_mesh_space(
            zed_class, body.transform, bone.translation,
            glm::quat(bone.rotation.w, bone.rotation.x, bone.rotation.y, bone.rotation.z)));
    // The new pose is stored before skinning and attached effects run, so both work with this
    // step's pose.
    zed.anim.bone_pose = std::move(mesh_pose);
    skin_zed(frame, body, hidden);
    follow_attached_effects(frame, body);

    const Measures measures = measure(state, desc, frame.bodies);
    // Logged at every step for the first 0.3 seconds, then only on reporting frames.
    if (frame.report || state.age < 0.3f) {
        if (const auto gap = ragdoll::worst_joint_gap(state, desc.parts, lookup))
            havenrun::write_event("ragdoll_joint_gap", fmt::format("id={} age={:.2f} worst_joint={} gap_gu={:.1f}",
                                                                   zed.id, state.age, havenrun::field_value(gap->first),
                                                                   gap->second));
    }
    if (state.age >= 2.0f && state.age - dt < 2.0f)
        part_report(state, desc, frame.bodies, measures, zed);
    // Waits half a second so that a slow start does not count as rest, and then records the time
    // once. The limit of 5 served units per second equals 0.1 engine units.
    if (!state.rested_at && state.age > 0.5f && measures.fastest < 5.0f) {
        state.rested_at = state.age;
        havenrun::write_event("ragdoll_rested", fmt::format("id={} seconds={:.2f}", zed.id, state.age));
    }
    if (frame.report && measures.root) {
        const glm::vec3 root = *measures.root;
        // The death spot is the zed's position lowered by its collision height. With a position at
        // z 100, a height of 44 and the root at 66, the root is logged as 10 above it.
        const float death_spot = world::map::served_point(zed.position).z - zed_class.collision_height;
        havenrun::write_event(
            "ragdoll",
            fmt::format("id={} age={:.1f} root_gu=({:.0f}, {:.0f}, {:.0f}) root_height_above_death_spot_gu={:.0f} "
                        "max_body_speed_gu={:.0f} fastest={} max_spin_rad_s={:.2f} spinning={} twist_now_deg=[{}] "
                        "sleeping_bodies={}",
                        zed.id, state.age, root.x + 0.0f, root.y + 0.0f, root.z + 0.0f, root.z - death_spot,
                        std::max(measures.fastest, 0.0f), part_name(desc, measures.fastest_part),
                        std::max(measures.spin, 0.0f), part_name(desc, measures.spin_part),
                        twist_list(state.trackers, desc.parts), measures.sleeping));
    }
}

} // namespace zeds::zed::animate

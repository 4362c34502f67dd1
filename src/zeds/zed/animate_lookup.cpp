// Pure lookups over skinned meshes and poses, shared by zeds, bodies,
// weapons, decorations and the trader: sequences by name, sockets, frames,
// notify windows and the random launch direction of gore pieces.
#include "zeds/zed/animate.hpp"

#include "base/random.hpp"
#include "pkg_assets/properties.hpp"
#include "render/skinned/pose.hpp"
#include "zeds/ragdoll.hpp"

#include <glm/gtc/quaternion.hpp>
#include <glm/mat3x3.hpp>

#include <algorithm>
#include <cmath>

namespace zeds::zed::animate {

namespace {

constexpr float UNITS_PER_RADIAN = 10430.378f;

glm::vec3 unit_or_zero(glm::vec3 v)
{
    const float length = glm::length(v);
    if (!(length > 0.0f) || !std::isfinite(length))
        return glm::vec3(0.0f);
    return v / length;
}

// glm's constructor takes w first, while the skinned quaternion stores it last, so the components
// are passed by name.
glm::quat glm_quat(const render::skinned::Quat& q)
{
    return glm::quat(q.w, q.x, q.y, q.z);
}

} // namespace

// The name is lower-cased before the lookup, so the keys of model.sequence_index must be lower
// case too.
std::optional<std::size_t> sequence_index(const render::skinned::SkinnedModel& model, std::string_view name)
{
    if (model.sequence_index.empty())
        return std::nullopt;
    const auto found = model.sequence_index.find(pkg_assets::properties::lower_ascii(name));
    if (found == model.sequence_index.end())
        return std::nullopt;
    return found->second;
}

namespace {

// Returns the first socket with the alias, ignoring case, or null. The pointer leads into the
// model's own socket list and lasts only as long as that list is unchanged.
const pkg_assets::skeletal::MeshSocket* find_socket(const render::skinned::SkinnedModel& model, std::string_view alias)
{
    using pkg_assets::properties::eq_ignore_case;
    const auto& sockets = model.mesh.sockets;
    const auto socket = std::ranges::find_if(sockets, [&](const auto& s) { return eq_ignore_case(s.alias, alias); });
    return socket == sockets.end() ? nullptr : &*socket;
}

std::optional<std::size_t> bone_named(const render::skinned::SkinnedModel& model, std::string_view name)
{
    using pkg_assets::properties::eq_ignore_case;
    const auto& bones = model.mesh.bones;
    const auto bone = std::ranges::find_if(bones, [&](const auto& b) { return eq_ignore_case(b.name, name); });
    if (bone == bones.end())
        return std::nullopt;
    return static_cast<std::size_t>(bone - bones.begin());
}

} // namespace

// Goes from alias to socket to bone index. A socket that names a bone the mesh lacks gives an
// empty result, just like an unknown alias.
std::optional<std::size_t> socket_bone(const render::skinned::SkinnedModel& model, std::string_view alias)
{
    const auto* socket = find_socket(model, alias);
    return socket ? bone_named(model, socket->bone_name) : std::nullopt;
}

std::optional<SocketFrame> socket_frame(const render::skinned::SkinnedModel& model,
                                        std::span<const BonePose> poses, std::string_view alias)
{
    const auto* socket = find_socket(model, alias);
    if (!socket)
        return std::nullopt;
    const std::optional<std::size_t> bone = bone_named(model, socket->bone_name);
    // The pose may hold fewer bones than the mesh, so the index is checked against it as well.
    if (!bone || *bone >= poses.size())
        return std::nullopt;
    const BonePose& pose = poses[*bone];
    SocketFrame frame;
    // The socket is stored relative to its bone. Its origin is turned and then moved with the
    // bone, while the axes are directions and are only turned. The result is in the same space as
    // the poses.
    frame.origin = render::skinned::rotate(pose.rotation, socket->origin) + pose.translation;
    frame.axes = {render::skinned::rotate(pose.rotation, socket->x_axis),
                  render::skinned::rotate(pose.rotation, socket->y_axis),
                  render::skinned::rotate(pose.rotation, socket->z_axis)};
    return frame;
}

// Expresses a world point and rotation in the frame's own coordinates. The frame's axes must be
// perpendicular unit vectors and its scale nonzero.
LocalFrame rotate_frame(const MeshFrame& frame, const render::skinned::Quat& rotation, glm::vec3 point)
{
    LocalFrame out;
    const glm::vec3 d = point - frame.origin;
    for (int i = 0; i < 3; ++i)
        out.point[i] = glm::dot(d, frame.axes[static_cast<std::size_t>(i)]) / frame.scale;
    // For perpendicular unit axes the transpose is the inverse, so a takes world directions into
    // the frame.
    const glm::mat3 a = glm::transpose(glm::mat3(frame.axes[0], frame.axes[1], frame.axes[2]));
    const glm::mat3 p = a * glm::mat3_cast(glm_quat(rotation));
    // Reorders the columns to change axes on the input side: m applied to (x, y, z) equals p
    // applied to (y, z, -x).
    const glm::mat3 m(-p[2], p[0], p[1]);
    float t = 0.0f;
    glm::vec4 q;
    // Turns the matrix into a quaternion. Each branch computes t as four times the square of one
    // component, and its conditions keep t at 1 or more for a rotation, so the division by its
    // root stays accurate. The identity takes the last branch with t = 4 and yields (0, 0, 0, 1).
    if (m[2][2] <= 0.0f && m[1][1] - m[0][0] <= 0.0f) {
        t = 1.0f - m[2][2] - (m[1][1] - m[0][0]);
        q = {t, m[0][1] + m[1][0], m[0][2] + m[2][0], m[1][2] - m[2][1]};
    } else if (m[2][2] <= 0.0f) {
        t = 1.0f - m[2][2] + (m[1][1] - m[0][0]);
        q = {m[0][1] + m[1][0], t, m[1][2] + m[2][1], m[2][0] - m[0][2]};
    } else if (m[1][1] + m[0][0] <= 0.0f) {
        t = 1.0f + m[2][2] - (m[1][1] + m[0][0]);
        q = {m[0][2] + m[2][0], m[1][2] + m[2][1], t, m[0][1] - m[1][0]};
    } else {
        t = 1.0f + m[2][2] + (m[1][1] + m[0][0]);
        q = {m[1][2] - m[2][1], m[2][0] - m[0][2], m[0][1] - m[1][0], t};
    }
    q *= 0.5f / std::sqrt(t);
    // Removes the small length error left by rounding, unless the length is unusable.
    const float length = glm::length(q);
    if (length > 0.0f && std::isfinite(length))
        q /= length;
    out.rotation = {q.x, q.y, q.z, q.w};
    return out;
}

std::vector<std::size_t> notify_indexes_in_window(std::span<const pkg_assets::skeletal::AnimNotify> notifies,
                                                  float length, const Window& window)
{
    std::vector<std::size_t> out;
    for (std::size_t i = 0; i < notifies.size(); ++i) {
        const float s = notifies[i].time * length;
        // Notify times are fractions of the sequence length. Each range excludes its start and
        // includes its end, so back-to-back windows report a boundary notify once: time 0.25 of
        // length 2 falls at 0.5, inside (0.4, 0.5] but not (0.5, 0.6]. An index in both ranges is
        // still added once.
        if ((window.a0 < s && s <= window.a1) || (window.b0 < s && s <= window.b1))
            out.push_back(i);
    }
    return out;
}

std::vector<pkg_assets::skeletal::AnimNotify>
notifies_in_window(std::span<const pkg_assets::skeletal::AnimNotify> notifies, float length, const Window& window)
{
    std::vector<pkg_assets::skeletal::AnimNotify> out;
    for (const std::size_t i : notify_indexes_in_window(notifies, length, window))
        out.push_back(notifies[i]);
    return out;
}

// Advances the state and returns one of 10000 steps from 0 to 0.9999, never 1. A state of
// 123456789 after the step gives 0.6789.
float draw(std::uint32_t& state)
{
    state = base::random::xorshift32(state);
    return static_cast<float>(state % 10000u) / 10000.0f;
}

glm::vec3 launch_rotator(glm::vec3 start, glm::vec3 target, std::uint32_t& state)
{
    // A zero state never leaves zero; its candidates would never be accepted.
    if (state == 0)
        state = 0x9E3779B9u;
    glm::vec3 candidate(0.0f, 0.0f, 1.0f);
    for (;;) {
        glm::vec3 c;
        for (int i = 0; i < 3; ++i) {
            state = base::random::xorshift32(state);
            c[i] = 2.0f * static_cast<float>(state % 10000u) / 10000.0f - 1.0f;
        }
        const float s = glm::dot(c, c);
        // Points outside the unit ball are rejected so that directions do not favour the cube's
        // corners, and points near the centre because they normalise badly.
        if (0.0001f < s && s <= 1.0f) {
            candidate = c;
            break;
        }
    }
    const glm::vec3 r = candidate / std::sqrt(glm::dot(candidate, candidate));
    const glm::vec3 n = unit_or_zero(target - start);
    // n has length 1, or 0 when start and target coincide, and the random part adds 0.2. The large
    // upward push therefore dominates: for n = (1, 0, 0), leaving out the random part, w is (1, 0,
    // 2.8), about 70 degrees up.
    glm::vec3 w = n + 0.2f * r;
    w.z += 2.8f;
    w = unit_or_zero(w);
    const float pitch = std::asin(std::clamp(w.z, -1.0f, 1.0f)) * UNITS_PER_RADIAN;
    const float yaw = std::atan2(w.y, w.x) * UNITS_PER_RADIAN;
    // Returned in rotator units, not radians; the callers add jitter in those units and convert
    // afterwards.
    return {pitch, yaw, 0.0f};
}

// The up axis of a rotator given in radians. With no rotation it is (0, 0, 1); a quarter turn of
// pitch alone tips it back to (-1, 0, 0).
glm::vec3 rotator_up(float pitch, float yaw, float roll)
{
    const float sp = std::sin(pitch), cp = std::cos(pitch);
    const float sy = std::sin(yaw), cy = std::cos(yaw);
    const float sr = std::sin(roll), cr = std::cos(roll);
    return {-(sy * sr + cy * sp * cr), cy * sr - sy * sp * cr, cr * cp};
}

std::string twist_list(std::span<const ragdoll::JointTracker> trackers, std::span<const ragdoll::RagdollPart> parts)
{
    std::string out;
    for (const std::string& entry : ragdoll::format_named_twists(trackers, parts)) {
        if (!out.empty())
            out += ',';
        out += entry;
    }
    return out;
}

} // namespace zeds::zed::animate

// The collider children of a ragdoll part from its Karma geometries, and each
// bone's place relative to the bone of the part that carries it.
#include "zeds/ragdoll.hpp"

#include <cmath>
#include <variant>

#include "player/body/animate.hpp"

namespace zeds::ragdoll {
namespace {

// The Karma vector (x, y, z) in engine axes: (y, z, -x).
glm::vec3 engine_axes(float x, float y, float z)
{
    return {y, z, -x};
}

// A zero or non-finite vector gives zero where a plain division would spread NaN into the shape's
// rotation.
glm::vec3 unit_or_zero(glm::vec3 v)
{
    const float length = glm::length(v);
    return length > 0.0f && std::isfinite(length) ? v / length : glm::vec3(0.0f);
}

} // namespace

// k turns Karma lengths into world lengths. tm holds the geometry's axes in elements 0 to 2, 4 to
// 6 and 8 to 10 and its place in 12 to 14; the axes are made unit length, so k alone sets the
// size.
std::vector<world::physics::ChildShape> part_shapes(std::span<const KarmaPrimitive> geometries, float k)
{
    using namespace world::physics;
    std::vector<ChildShape> out;
    for (const KarmaPrimitive& geometry : geometries) {
        const std::array<float, 16>& tm = geometry.tm;
        ChildShape shape;
        shape.offset = engine_axes(tm[12], tm[13], tm[14]) * k;
        if (const auto* sphere = std::get_if<pkg_assets::karma::Sphere>(&geometry.shape)) {
            shape.geometry = Ball{sphere->radius * k};
        } else if (const auto* sphyl = std::get_if<pkg_assets::karma::Sphyl>(&geometry.shape)) {
            // The height is halved: 10 with k = 0.02 gives 0.1. The capsule stands along its local
            // y, so it is turned from there onto the geometry's third axis.
            shape.geometry = Capsule{sphyl->radius * k, sphyl->height * k * 0.5f};
            shape.rotation =
                player::body::animate::shortest_arc(glm::vec3(0.0f, 1.0f, 0.0f), unit_or_zero(engine_axes(tm[8], tm[9], tm[10])));
        } else {
            const auto& box = std::get<pkg_assets::karma::Box>(geometry.shape);
            shape.geometry = Cuboid{glm::vec3(box.dims[0], box.dims[1], box.dims[2]) * k * 0.5f};
            const glm::vec3 a = unit_or_zero(engine_axes(tm[0], tm[1], tm[2]));
            const glm::vec3 b = unit_or_zero(engine_axes(tm[4], tm[5], tm[6]));
            // engine_axes mirrors space, and a quaternion cannot hold a mirrored matrix. The third
            // axis is therefore rebuilt by the cross product instead of read from tm; a box looks
            // the same if that axis is flipped.
            shape.rotation = glm::normalize(glm::quat_cast(glm::mat3(a, b, glm::cross(a, b))));
        }
        out.push_back(shape);
    }
    return out;
}

// Both bones and desc.bone_parts are indexed by bone from first up to end, with no clipping, and
// the carrier's bone must lie in bones as well.
std::vector<BoneOffset> bone_offsets(std::span<const BoneTransform> bones, const RagdollDesc& desc, std::size_t first,
                                     std::size_t end)
{
    std::vector<BoneOffset> out;
    for (std::size_t i = first; i < end; ++i) {
        const BoneTransform& own = bones[i];
        const BoneTransform& carrier = bones[desc.parts[desc.bone_parts[i]].bone];
        const glm::quat back = glm::conjugate(carrier.rotation);
        // Expressed in the carrier's frame, so turning by the carrier's rotation and adding its
        // place gives the bone back. A bone that carries its own part gets no turn and no shift.
        out.push_back(BoneOffset{back * own.rotation, back * (own.translation - carrier.translation)});
    }
    return out;
}

} // namespace zeds::ragdoll

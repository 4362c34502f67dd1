#pragma once
// Skinned models: a served-game skeletal mesh with its animation, ready for
// posing on the CPU, and one engine mesh and unlit standard material per material
// index (its parts). Loading spawns nothing; the caller keeps the model and
// spawns the entities that show its parts. Everything stays in served-game
// units and axes until vertices are written.
#include "core/asset.hpp"
#include "pkg_assets/material.hpp"
#include "pkg_assets/package_set.hpp"
#include "pkg_assets/skeletal.hpp"
#include "render/gpu/components.hpp"
#include "render/gpu/standard.hpp"

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

#include <array>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace render::skinned {

using pkg_assets::package::ObjectRef;
using pkg_assets::package::PackageObject;
using pkg_assets::package::SharedPackage;
using pkg_assets::skeletal::AnimSequence;
using pkg_assets::skeletal::MeshAnimationData;
using pkg_assets::skeletal::MeshBone;
using pkg_assets::skeletal::SkeletalMeshData;
using Vec3 = glm::vec3;

struct Quat {
    float x = 0, y = 0, z = 0, w = 1;
    friend bool operator==(const Quat&, const Quat&) = default;
};

// One bone's rotation (unit quaternion) and translation. Local poses are
// relative to the parent bone, model-space poses to the mesh.
struct BonePose {
    Quat rotation;
    Vec3 translation{0.0f};
};

inline Quat stored_quat(const pkg_assets::skeletal::Quat& q)
{
    return {q[0], q[1], q[2], q[3]};
}

// One material index's faces as an engine mesh.
struct SkinnedPart {
    std::vector<std::uint64_t> vertex_points; // the mesh point each vertex shows
    std::vector<std::uint32_t> indices;       // three per face, stored winding
    // Per vertex v, the triangles of its corners in index order:
    // corner_triangles[corner_start[v] .. corner_start[v + 1]] (see index_corners).
    std::vector<std::uint32_t> corner_start;
    std::vector<std::uint32_t> corner_triangles;
    // The same lists four vertices at a time, for the first vertices in whole
    // fours: group g's rows are corner_rows[group_start[g] .. group_start[g + 1]],
    // one triangle per vertex of the group, a vertex out of corners padded with
    // the triangle count (an entry that adds nothing to a sum). Triangles and
    // vertices in these rows and in corner_bytes are byte offsets into arrays
    // of four floats each (16 per entry): the loops read them without scaling.
    std::vector<std::uint32_t> group_start;
    std::vector<std::array<std::uint32_t, 4>> corner_rows;
    std::vector<std::uint32_t> corner_bytes; // per index, its vertex's offset
    core::Handle<gpu::Mesh> mesh;
    core::Handle<gpu::StandardMaterial> material;
    std::uint32_t part = 0; // the material index
};

// The angle between a rotation key and the key after it (both at unit length,
// the second on the first's side) and its sine, for interpolating between
// them without working them out again every frame. Zero for keys too close to
// interpolate along the arc.
struct KeyTurn {
    float angle = 0, sine = 0;
};

struct SkinnedAnimation {
    std::vector<std::string> bone_names;
    std::vector<AnimSequence> sequences;
    // Per sequence, per track, per key time: its turn towards the next key
    // (see key_turns). A list whose length is not the track's key times is
    // passed over, as are missing lists.
    std::vector<std::vector<std::vector<KeyTurn>>> turns;
};

// Points whose influences name the same bones in the same order, moved
// eight at a time by each bone's matrix. Lane k of an influence's lanes is
// the offset and weight of the group's point k; lanes past `used` are zero.
struct InfluenceLanes {
    alignas(32) std::array<float, 8> x{}, y{}, z{}, weight{};
};
struct InfluenceGroup {
    std::uint32_t first = 0;      // its bones and lanes: [first, first + influences)
    std::uint32_t influences = 0;
    std::uint32_t used = 0;       // points in the group, 4 to 8
    bool consecutive = false;     // points[k] is points[0] + k for all eight
    std::array<std::uint32_t, 8> points{};
};
struct InfluenceGroups {
    std::vector<InfluenceGroup> groups;
    std::vector<std::uint32_t> bones;  // per group influence
    std::vector<InfluenceLanes> lanes; // per group influence
    // The influences of the points in no group (too few share their bones),
    // in influence order.
    std::vector<std::uint32_t> ungrouped;
};

// Never changed after loading.
struct SkinnedModel {
    SkeletalMeshData mesh;
    // Per mesh bone: its track index in every sequence (the animation bone of
    // the same name), or none.
    std::vector<std::optional<std::uint32_t>> bone_tracks;
    // Per influence: its point in the reference-pose frame of its bone.
    std::vector<Vec3> influence_offsets;
    // The counts build_skinned_model found every influence's point and bone
    // inside: while the model has them, posing skips those tests per
    // influence. A model made by hand keeps them.
    struct CheckedCounts {
        std::size_t influences = 0, points = 0, bones = 0;
        friend bool operator==(const CheckedCounts&, const CheckedCounts&) = default;
    };
    std::optional<CheckedCounts> influences_checked;
    // The checked influences as groups (see influence_groups); posing reads
    // them in place of the influence list while the counts above hold.
    InfluenceGroups influence_groups;
    std::vector<SkinnedPart> parts; // increasing material index
    std::optional<SkinnedAnimation> animation;
    std::unordered_map<std::string, std::size_t> sequence_index; // lower-case name -> sequence
    float orientation = 1.0f; // +1 or -1; recomputed normals are multiplied by its negation
    bool with_normals = true;
};

// Skins that replace a mesh's own materials, by material index.
struct SkinOverrides {
    std::vector<ObjectRef> skins;          // resolved in `skins_package`
    std::vector<PackageObject> resolved;   // found by the caller; a null package is an empty entry
    SharedPackage skins_package;           // may be null
};

// The engine stores the parts go into.
struct PartStores {
    core::Assets<gpu::Mesh>& meshes;
    core::Assets<gpu::Image>& images;
    core::Assets<gpu::StandardMaterial>& materials;
};

// ---- loading from a package

// Decodes the mesh (and the animation given, else the mesh's default one)
// and builds the model. The error is the decoder's text.
std::expected<SkinnedModel, std::string> load_skinned_model(const pkg_assets::package_set::PackageSet& set,
                                                            const PackageObject& mesh,
                                                            const std::optional<PackageObject>& animation,
                                                            const SkinOverrides& skins, bool with_normals,
                                                            const PartStores& stores);

// The alpha mode the part's material draws with.
gpu::BlendMode part_alpha_mode(pkg_assets::material::MaterialBlend blend);

// The object whose material part `part` gets: the caller's resolved skin, the
// skin reference, else the mesh's own material reference (possibly null).
struct MaterialSource {
    SharedPackage package;
    ObjectRef ref;
};
MaterialSource part_material_source(const SkeletalMeshData& mesh, const SharedPackage& mesh_package,
                                    const SkinOverrides& skins, std::uint32_t part);

// ---- building from plain records

// Vertices and triangles of one material index, before they become a mesh.
struct PartGeometry {
    std::uint32_t part = 0;
    std::vector<std::uint64_t> vertex_points;
    std::vector<glm::vec2> uvs;
    std::vector<std::uint32_t> indices;
};

// Fills the part's corner lists from its indices and vertex count (left empty
// when an index is past the vertices). Writing normals trusts lists of the
// right sizes, so a part whose indices change needs this again.
void index_corners(SkinnedPart& part);

// Why a mesh cannot be posed (a bone parent not below the bone, or outside the
// list; an index past its list), or nothing.
std::optional<std::string> check_skeleton(const SkeletalMeshData& mesh);
// Why an animation cannot drive posing (a track without rotation or position
// keys, a sequence whose track count is not the bone count), or nothing.
std::optional<std::string> check_animation(const MeshAnimationData& animation);

std::vector<BonePose> reference_local_poses(const SkeletalMeshData& mesh);
std::vector<Vec3> influence_offsets(const SkeletalMeshData& mesh);
// The points with influences gathered into groups by their bone lists, in
// order of each list's first point, a list's points eight to a group; a last
// group of fewer than four leaves its points' influences ungrouped. Nothing
// when an influence is off the points or bones, or the offsets are not one per influence.
InfluenceGroups influence_groups(const SkeletalMeshData& mesh, std::span<const Vec3> offsets);
std::vector<std::optional<std::uint32_t>> bone_tracks(const SkeletalMeshData& mesh,
                                                      const MeshAnimationData* animation);
std::unordered_map<std::string, std::size_t> sequence_index(const MeshAnimationData* animation);
float mesh_orientation(const SkeletalMeshData& mesh);
std::vector<PartGeometry> part_geometry(const SkeletalMeshData& mesh);
// The engine mesh of a part: zero positions, the wedges' UVs, (0, 1, 0)
// normals when asked for.
gpu::Mesh part_mesh(const PartGeometry& geometry, bool with_normals);

// Makes the material of one part (called in part order).
using PartMaterialMaker =
    std::function<core::Handle<gpu::StandardMaterial>(const SkeletalMeshData& mesh, std::uint32_t part)>;

// Builds the model from decoded records. An animation that cannot drive the
// skeleton is left out (logged under `label`); a mesh that cannot be posed is
// refused with the reason.
std::expected<SkinnedModel, std::string> build_skinned_model(SkeletalMeshData mesh,
                                                             std::optional<MeshAnimationData> animation,
                                                             bool with_normals, std::string_view label,
                                                             core::Assets<gpu::Mesh>& meshes,
                                                             const PartMaterialMaker& make_material);

} // namespace render::skinned

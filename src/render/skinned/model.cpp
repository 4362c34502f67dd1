/*
 * Turns a decoded skeletal mesh, and an animation if there is one, into a SkinnedModel whose
 * lookup tables are worked out once instead of at every pose. load_skinned_model reads the package
 * objects and passes them to build_skinned_model, which checks them before deriving offsets,
 * influence groups, name lookups and one part per material index in use. The checks must come
 * first, since later steps index bones and points without range tests. A refused mesh ends the
 * build with an error, while a refused animation is logged and dropped. The tables are derived
 * from the mesh, so it is moved into the model last.
 */
#include "render/skinned/model.hpp"

#include "base/event_log.hpp"
#include "pkg_assets/material.hpp"
#include "pkg_assets/properties.hpp"
#include "pkg_assets/text_format.hpp"
#include "render/skinned/pose.hpp"
#include "world/map/textures.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>

namespace render::skinned {
namespace {

// Marks a wedge that has no vertex yet in the part being gathered.
constexpr std::uint32_t no_vertex = std::numeric_limits<std::uint32_t>::max();

// +1 for +0 and above, -1 for -0 and below, NaN for NaN.
float sign_of(float d)
{
    // Tested first because signbit also answers for a NaN and would turn it into an ordinary vote
    // of +1 or -1.
    if (std::isnan(d))
        return d;
    return std::signbit(d) ? -1.0f : 1.0f;
}

// Faces of one material index as vertices shared per wedge.
PartGeometry geometry_of(const SkeletalMeshData& mesh, std::uint32_t part, std::vector<std::uint32_t>& vertex_of_wedge)
{
    PartGeometry geometry;
    geometry.part = part;
    // The table is shared by all parts, so marks left by the previous part must go, or this part
    // would reuse vertex numbers that belong to another.
    std::fill(vertex_of_wedge.begin(), vertex_of_wedge.end(), no_vertex);
    for (const auto& face : mesh.faces) {
        if (face.material != part)
            continue;
        for (const std::uint32_t wedge : face.wedges) {
            std::uint32_t& vertex = vertex_of_wedge[wedge];
            // A wedge gets its vertex on first use and is shared afterwards. Faces with wedges (5,
            // 7, 9) and (7, 5, 11) give indices 0 1 2 1 0 3 and four vertices. Wedges that share a
            // point but differ in number stay separate, as each carries its own texture
            // coordinates.
            if (vertex == no_vertex) {
                vertex = static_cast<std::uint32_t>(geometry.vertex_points.size());
                geometry.vertex_points.push_back(mesh.wedges[wedge].point);
                geometry.uvs.push_back({mesh.wedges[wedge].u, mesh.wedges[wedge].v});
            }
            geometry.indices.push_back(vertex);
        }
    }
    return geometry;
}

void log_part_material(std::string_view mesh_path, std::uint32_t part, const pkg_assets::material::MaterialDesc& desc)
{
    namespace text = pkg_assets::text;
    std::vector<std::string> chain;
    chain.reserve(desc.chain.size());
    for (const std::string& link : desc.chain)
        chain.push_back(text::quoted(link));
    std::optional<std::string> texture;
    if (desc.texture)
        texture = text::quoted(pkg_assets::package::object_path(*desc.texture));
    havenrun::write_event("skinned_material", fmt::format("mesh={} part={} chain={} texture={} blend={}", havenrun::field_value(mesh_path),
                                                          part, text::list(chain), text::optional(texture),
                                                          pkg_assets::material::blend_name(desc.blend)));
}

// Describes, logs and makes the unlit material of one part.
core::Handle<gpu::StandardMaterial> make_part_material(const pkg_assets::package_set::PackageSet& set,
                                               const SkeletalMeshData& mesh, const PackageObject& mesh_object,
                                               std::string_view mesh_path, const SkinOverrides& skins,
                                               const PartStores& stores, std::uint32_t part)
{
    const MaterialSource source = part_material_source(mesh, mesh_object.package, skins, part);
    const pkg_assets::material::MaterialDesc desc =
        pkg_assets::material::resolve_material_with(set, source.package, source.ref);
    log_part_material(mesh_path, part, desc);
    gpu::StandardMaterial material;
    if (desc.texture)
        material.base_color_texture =
            world::map::load_texture_image(desc.texture->package, desc.texture->index, stores.images)
                .value_or(core::Handle<gpu::Image>{});
    material.alpha_mode = part_alpha_mode(desc.blend);
    material.alpha_cutoff = 0.5f;
    material.perceptual_roughness = 0.9f;
    material.reflectance = 0.1f;
    material.unlit = true; // bodies take their light from the vertex colours
    material.double_sided = true;
    material.cull = gpu::CullMode::None;
    material.fog = true;
    return stores.materials.add(std::move(material));
}

std::optional<MeshAnimationData> decode_animation(const pkg_assets::package_set::PackageSet& set,
                                                  const PackageObject& mesh_object, const SkeletalMeshData& mesh,
                                                  const std::optional<PackageObject>& explicit_animation)
{
    // An explicit animation replaces the mesh's own reference altogether: if it cannot be decoded,
    // the mesh's animation is not tried. Failures here end in nullopt, so the caller goes on with
    // an unanimated model and no error.
    std::optional<PackageObject> object = explicit_animation;
    if (!object)
        object = pkg_assets::package_set::resolve_object(set, mesh_object.package, mesh.animation);
    if (!object || !object->package)
        return std::nullopt;
    auto decoded = pkg_assets::skeletal::read_mesh_animation(*object->package, object->index);
    if (!decoded)
        return std::nullopt;
    return std::move(*decoded);
}

} // namespace

gpu::BlendMode part_alpha_mode(pkg_assets::material::MaterialBlend blend)
{
    using pkg_assets::material::MaterialBlend;
    switch (blend) {
    case MaterialBlend::Masked: return gpu::BlendMode::Mask;
    case MaterialBlend::AlphaBlend: return gpu::BlendMode::Blend;
    case MaterialBlend::Additive: return gpu::BlendMode::Additive;
    case MaterialBlend::Opaque:
    case MaterialBlend::Invisible: return gpu::BlendMode::Opaque;
    }
    // Reached only when the value is none of the enumerators listed above.
    return gpu::BlendMode::Opaque;
}

std::optional<std::string> check_skeleton(const SkeletalMeshData& mesh)
{
    // The root's parent is never followed, whatever it holds.
    const std::size_t bones = mesh.bones.size();
    // Requiring a lower parent index rules out cycles and lets one pass in index order meet each
    // parent before its children. Among 5 bones, bone 2 with parent 7 fails the first test and
    // with parent 4 the second; the first exists to give the more exact message.
    for (std::size_t b = 1; b < bones; ++b) {
        const std::uint32_t parent = mesh.bones[b].parent;
        if (parent >= bones)
            return fmt::format("bone {} parent {} is outside the {} bones", b, parent, bones);
        if (parent >= b)
            return fmt::format("bone {} parent {} is not a lower index", b, parent);
    }
    return pkg_assets::skeletal::check_mesh_indices(mesh);
}

std::optional<std::string> check_animation(const MeshAnimationData& animation)
{
    for (const AnimSequence& sequence : animation.sequences) {
        // bone_tracks hands out positions in bone_names as track numbers, so each sequence needs
        // exactly one track per name.
        if (sequence.tracks.size() != animation.bone_names.size())
            return fmt::format("sequence {} has {} tracks for {} bones", pkg_assets::text::quoted(sequence.name),
                               sequence.tracks.size(), animation.bone_names.size());
        for (std::size_t t = 0; t < sequence.tracks.size(); ++t) {
            const auto& track = sequence.tracks[t];
            // With both lists non-empty, a track has at least one key of each kind to read at any
            // time.
            if (track.rotation_keys.empty() || track.position_keys.empty())
                return fmt::format("sequence {} track {} has no rotation or no position key",
                                   pkg_assets::text::quoted(sequence.name), t);
        }
    }
    return std::nullopt;
}

std::vector<BonePose> reference_local_poses(const SkeletalMeshData& mesh)
{
    std::vector<BonePose> local(mesh.bones.size());
    for (std::size_t b = 0; b < mesh.bones.size(); ++b) {
        const Quat rotation = normalized(stored_quat(mesh.bones[b].orientation));
        // Orientations other than the root's are stored the opposite way round and are turned back
        // here. The conjugate equals the inverse only for a unit quaternion, hence the normalizing
        // first.
        local[b] = {b == 0 ? rotation : conjugate(rotation), mesh.bones[b].position};
    }
    return local;
}

std::vector<Vec3> influence_offsets(const SkeletalMeshData& mesh)
{
    const auto reference = to_model_space(mesh.bones, reference_local_poses(mesh));
    std::vector<Vec3> offsets;
    // An empty result no longer matches the influence count, which makes influence_groups return
    // no groups for a mesh that has influences.
    if (!reference)
        return offsets;
    offsets.reserve(mesh.influences.size());
    for (const auto& influence : mesh.influences) {
        // A zero entry keeps the list parallel to mesh.influences; skipping it would shift the
        // offset of each later influence.
        if (influence.bone >= reference->size() || influence.point >= mesh.points.size()) {
            offsets.push_back(Vec3{0.0f});
            continue;
        }
        const BonePose& bone = (*reference)[influence.bone];
        // This is the point in the bone's own frame, so rotating it by the bone and adding the
        // translation gives the reference point back. For an unrotated bone at (0, 0, 10), the
        // point (0, 0, 12) becomes (0, 0, 2).
        offsets.push_back(rotate(conjugate(bone.rotation), mesh.points[influence.point] - bone.translation));
    }
    return offsets;
}

namespace {

// Fewer points than this sharing a bone list are posed one influence at a time:
// a group's lanes cost the same however few of them are used.
constexpr std::uint32_t least_group = 4;
// The most points one group takes; add_group fills one lane per point, so a longer span would
// write past the lanes.
constexpr std::uint32_t group_width = 8;

// Per point, its influences in influence order: of[start[p] .. start[p + 1]].
struct PointInfluences {
    // start has one entry more than there are points, so the last point's range has an end too; of
    // holds indices into mesh.influences.
    std::vector<std::uint32_t> start, of;
};

// A counting sort that needs each influence's point to be in range, which influence_groups tests
// beforehand. Counts go one slot up so that the running sum turns them into starts. Influences on
// points 2, 0, 2 of a three-point mesh count as 0 1 0 2, become starts 0 1 1 3, and fill of with 1
// 0 2.
PointInfluences influences_by_point(const SkeletalMeshData& mesh)
{
    PointInfluences by_point;
    by_point.start.assign(mesh.points.size() + 1, 0);
    for (const auto& influence : mesh.influences)
        ++by_point.start[influence.point + 1];
    for (std::size_t p = 0; p < mesh.points.size(); ++p)
        by_point.start[p + 1] += by_point.start[p];
    by_point.of.resize(mesh.influences.size());
    // The write positions advance in a copy, because start itself has to keep the beginnings of
    // the ranges.
    std::vector<std::uint32_t> next(by_point.start.begin(), by_point.start.end() - 1);
    for (std::uint32_t i = 0; i < mesh.influences.size(); ++i)
        by_point.of[next[mesh.influences[i].point]++] = i;
    return by_point;
}

// The points with influences, by their bone lists in order of each list's first point.
std::vector<std::vector<std::uint32_t>> points_by_bone_list(const SkeletalMeshData& mesh,
                                                            const PointInfluences& by_point)
{
    // The key is the bone list in influence order, so bones (3, 5) and (5, 3) make separate lists.
    // They have to, since a group stores a single bone for each influence position.
    std::map<std::vector<std::uint32_t>, std::size_t> list_index;
    std::vector<std::vector<std::uint32_t>> lists;
    std::vector<std::uint32_t> bones;
    for (std::uint32_t p = 0; p < mesh.points.size(); ++p) {
        if (by_point.start[p] == by_point.start[p + 1])
            continue;
        bones.clear();
        for (std::uint32_t k = by_point.start[p]; k < by_point.start[p + 1]; ++k)
            bones.push_back(mesh.influences[by_point.of[k]].bone);
        // The size is taken before emplace_back, so a new key is given the index of the list about
        // to be added.
        const auto [at, added] = list_index.try_emplace(bones, lists.size());
        if (added)
            lists.emplace_back();
        lists[at->second].push_back(p);
    }
    return lists;
}

// Expects one to group_width points that share a bone list; the first point therefore stands for
// all of them when the influence count and the bones are read.
void add_group(const SkeletalMeshData& mesh, std::span<const Vec3> offsets, const PointInfluences& by_point,
               std::span<const std::uint32_t> points, InfluenceGroups& groups)
{
    InfluenceGroup group;
    group.first = static_cast<std::uint32_t>(groups.bones.size());
    group.influences = by_point.start[points[0] + 1] - by_point.start[points[0]];
    group.used = static_cast<std::uint32_t>(points.size());
    // Only a full group can be consecutive: points 40 to 47 qualify, while 40 to 46 followed by 48
    // do not, and neither does a run of seven.
    group.consecutive = points.size() == group_width;
    for (std::uint32_t k = 0; k < points.size(); ++k) {
        group.points[k] = points[k];
        group.consecutive = group.consecutive && points[k] == points[0] + k;
    }
    // bones and lanes grow by the same number of entries per group, which is why group.first
    // serves as the start in both.
    groups.lanes.resize(groups.lanes.size() + group.influences);
    for (std::uint32_t j = 0; j < group.influences; ++j) {
        groups.bones.push_back(mesh.influences[by_point.of[by_point.start[points[0]] + j]].bone);
        InfluenceLanes& lanes = groups.lanes[group.first + j];
        // Lane k belongs to the group's k-th point, and entry j holds every point's offset and
        // weight for the j-th bone, so one bone's transform can be applied across the lanes.
        for (std::uint32_t k = 0; k < points.size(); ++k) {
            const std::uint32_t i = by_point.of[by_point.start[points[k]] + j];
            lanes.x[k] = offsets[i].x;
            lanes.y[k] = offsets[i].y;
            lanes.z[k] = offsets[i].z;
            lanes.weight[k] = mesh.influences[i].weight;
        }
    }
    groups.groups.push_back(group);
}

// Every track's key turns, sequence by sequence.
std::vector<std::vector<std::vector<KeyTurn>>> turns_of(const std::vector<AnimSequence>& sequences)
{
    std::vector<std::vector<std::vector<KeyTurn>>> turns;
    turns.reserve(sequences.size());
    for (const AnimSequence& sequence : sequences) {
        auto& tracks = turns.emplace_back();
        tracks.reserve(sequence.tracks.size());
        for (const auto& track : sequence.tracks)
            tracks.push_back(key_turns(track));
    }
    return turns;
}

} // namespace

std::vector<std::optional<std::uint32_t>> bone_tracks(const SkeletalMeshData& mesh, const MeshAnimationData* animation)
{
    std::vector<std::optional<std::uint32_t>> tracks(mesh.bones.size());
    if (!animation)
        return tracks;
    // The keys only view the names held in the animation, which outlives this local map. Names are
    // compared exactly, case included, and a bone without a match keeps nullopt.
    std::unordered_map<std::string_view, std::uint32_t> by_name;
    for (std::size_t i = 0; i < animation->bone_names.size(); ++i)
        by_name[animation->bone_names[i]] = static_cast<std::uint32_t>(i); // a later duplicate wins
    for (std::size_t b = 0; b < mesh.bones.size(); ++b)
        if (const auto found = by_name.find(mesh.bones[b].name); found != by_name.end())
            tracks[b] = found->second;
    return tracks;
}

std::unordered_map<std::string, std::size_t> sequence_index(const MeshAnimationData* animation)
{
    std::unordered_map<std::string, std::size_t> index;
    if (!animation)
        return index;
    // Keys are lower case, so a lookup has to lower its name too. Names differing only in case
    // collide and the later one wins: "Walk" at 0 and "WALK" at 3 leave "walk" at 3.
    for (std::size_t i = 0; i < animation->sequences.size(); ++i)
        index[pkg_assets::properties::lower_ascii(animation->sequences[i].name)] = i;
    return index;
}

// Finds out whether the winding makes face normals point away from the middle of the mesh (+1) or
// towards it (-1). It takes a vote over the faces, so a few odd ones do not matter.
float mesh_orientation(const SkeletalMeshData& mesh)
{
    Vec3 mean{0.0f};
    for (const Vec3& p : mesh.points)
        mean += p;
    // The lower bound of 1 avoids dividing by zero for a mesh without points.
    mean /= static_cast<float>(std::max<std::size_t>(mesh.points.size(), 1));
    float sum = 0.0f;
    for (const auto& face : mesh.faces) {
        const Vec3 p0 = mesh.points[mesh.wedges[face.wedges[0]].point];
        const Vec3 p1 = mesh.points[mesh.wedges[face.wedges[1]].point];
        const Vec3 p2 = mesh.points[mesh.wedges[face.wedges[2]].point];
        const Vec3 centre = (p0 + p1 + p2) / 3.0f;
        // Each face counts once whatever its size. With 60 faces voting -1 and 40 voting +1 the
        // sum is -20 and the result -1.
        sum += sign_of(glm::dot(centre - mean, glm::cross(p1 - p0, p2 - p0)));
    }
    // A tie, a mesh without faces and a NaN sum all fail the comparison and give +1.
    return sum < 0.0f ? -1.0f : 1.0f;
}

namespace {

// Corner lists hold byte offsets into arrays of four floats.
constexpr std::uint32_t offset_bytes = 16;
// Comes to 268435455 entries; the last index times 16 still fits in 32 bits.
constexpr std::size_t max_offset_entries = std::numeric_limits<std::uint32_t>::max() / offset_bytes;

// Rows of four corner triangles, one per vertex of each group of four, so the
// four sums add side by side without tests for a vertex that has run out.
void group_corners(SkinnedPart& part)
{
    // Only whole groups of four get rows. With 10 vertices there are two groups, and vertices 8
    // and 9 are found through corner_start alone.
    const std::size_t groups = part.vertex_points.size() / 4;
    // Padding names the entry one past the last triangle. An array read through these rows needs
    // that extra entry, holding zero, for the padded sums to come out right.
    const auto padding = static_cast<std::uint32_t>(part.indices.size() / 3);
    const std::vector<std::uint32_t>& start = part.corner_start;
    part.group_start.assign(1, 0);
    part.group_start.reserve(groups + 1);
    for (std::size_t g = 0; g < groups; ++g) {
        const std::size_t v = 4 * g;
        std::uint32_t rows = 0;
        // The longest of the four lists sets the row count: 5, 3, 6 and 4 corners make 6 rows, in
        // which 6 of the 24 entries are padding.
        for (std::size_t k = 0; k < 4; ++k)
            rows = std::max(rows, start[v + k + 1] - start[v + k]);
        for (std::uint32_t row = 0; row < rows; ++row) {
            std::array<std::uint32_t, 4> corners{};
            for (std::size_t k = 0; k < 4; ++k) {
                const std::uint32_t at = start[v + k] + row;
                // Stored as a byte offset, so triangle 5 becomes 80.
                corners[k] = offset_bytes * (at < start[v + k + 1] ? part.corner_triangles[at] : padding);
            }
            part.corner_rows.push_back(corners);
        }
        part.group_start.push_back(static_cast<std::uint32_t>(part.corner_rows.size()));
    }
}

} // namespace

void index_corners(SkinnedPart& part)
{
    // Cleared before the checks, so that an early return leaves all the lists empty and none from
    // an earlier call.
    part.corner_start.clear();
    part.corner_triangles.clear();
    part.group_start.clear();
    part.corner_rows.clear();
    part.corner_bytes.clear();
    const std::size_t vertices = part.vertex_points.size();
    // Drops an incomplete triangle at the end: 14 indices count as 12 corners.
    const std::size_t corners = part.indices.size() / 3 * 3;
    // A vertex number out of range would make the counting below write outside start.
    if (std::any_of(part.indices.begin(), part.indices.begin() + static_cast<std::ptrdiff_t>(corners),
                    [vertices](std::uint32_t v) { return v >= vertices; }))
        return;
    // The extra 1 is the padding entry that group_corners refers to after the last triangle.
    if (std::max(vertices, corners / 3 + 1) > max_offset_entries)
        return; // past what byte offsets in 32 bits reach: normals are summed without the lists
    // A counting sort of the corners by vertex keeps each vertex's triangles in index order.
    std::vector<std::uint32_t> start(vertices + 1, 0);
    for (std::size_t c = 0; c < corners; ++c)
        ++start[part.indices[c] + 1];
    for (std::size_t v = 0; v < vertices; ++v)
        start[v + 1] += start[v];
    std::vector<std::uint32_t> triangles(corners);
    std::vector<std::uint32_t> next(start.begin(), start.end() - 1);
    // Corner c belongs to triangle c / 3. A triangle that names the same vertex twice appears
    // twice in that vertex's list.
    for (std::size_t c = 0; c < corners; ++c)
        triangles[next[part.indices[c]]++] = static_cast<std::uint32_t>(c / 3);
    part.corner_start = std::move(start);
    part.corner_triangles = std::move(triangles);
    group_corners(part);
    part.corner_bytes.reserve(corners);
    for (std::size_t c = 0; c < corners; ++c)
        part.corner_bytes.push_back(offset_bytes * part.indices[c]);
}

std::vector<PartGeometry> part_geometry(const SkeletalMeshData& mesh)
{
    std::vector<PartGeometry> parts;
    std::vector<std::uint32_t> vertex_of_wedge(mesh.wedges.size());
    // A mesh that lists no material slots is still searched for faces of part 0.
    const std::size_t count = std::max<std::size_t>(mesh.material_textures.size(), 1);
    for (std::size_t i = 0; i < count; ++i) {
        PartGeometry geometry = geometry_of(mesh, static_cast<std::uint32_t>(i), vertex_of_wedge);
        // Parts without faces are left out, so a position in this list is not the material index;
        // geometry.part keeps that. Faces using only materials 0 and 2 give two entries, with
        // parts 0 and 2.
        if (!geometry.indices.empty())
            parts.push_back(std::move(geometry));
    }
    return parts;
}

gpu::Mesh part_mesh(const PartGeometry& geometry, bool with_normals)
{
    gpu::Mesh mesh;
    const std::size_t n = geometry.vertex_points.size();
    // The geometry holds point numbers, not positions, so positions and normals are placeholders
    // of the right length until a pose is written.
    mesh.data.positions.assign(n, glm::vec3{0.0f});
    mesh.data.uv0 = geometry.uvs;
    mesh.data.indices = geometry.indices;
    if (with_normals)
        mesh.data.normals.assign(n, glm::vec3{0.0f, 1.0f, 0.0f});
    return mesh;
}

MaterialSource part_material_source(const SkeletalMeshData& mesh, const SharedPackage& mesh_package,
                                    const SkinOverrides& skins, std::uint32_t part)
{
    // Sources are tried from the most specific: a resolved skin, then a non-null skin reference,
    // then the mesh's own texture. Each reference is returned with the package it belongs to,
    // because it has meaning only there.
    if (part < skins.resolved.size() && skins.resolved[part].package)
        return {skins.resolved[part].package, ObjectRef::export_at(skins.resolved[part].index)};
    if (part < skins.skins.size() && skins.skins_package && !skins.skins[part].is_null())
        return {skins.skins_package, skins.skins[part]};
    // material_textures maps a part to a texture slot: with {2, 0}, part 1 uses textures[0]. A
    // part beyond that list uses its own number as the slot, and a slot beyond the textures gives
    // a null reference.
    const std::size_t slot = part < mesh.material_textures.size() ? mesh.material_textures[part] : part;
    return {mesh_package, slot < mesh.textures.size() ? mesh.textures[slot] : ObjectRef::null()};
}

InfluenceGroups influence_groups(const SkeletalMeshData& mesh, std::span<const Vec3> offsets)
{
    InfluenceGroups groups;
    const auto off_the_mesh = [&mesh](const pkg_assets::skeletal::BoneInfluence& influence) {
        return influence.point >= mesh.points.size() || influence.bone >= mesh.bones.size();
    };
    // The helpers index without checks, so a mismatched offset list or a single influence off the
    // mesh yields no groups at all.
    if (offsets.size() != mesh.influences.size() || std::ranges::any_of(mesh.influences, off_the_mesh))
        return groups;
    const PointInfluences by_point = influences_by_point(mesh);
    std::vector<std::uint32_t> ungrouped_points;
    for (const std::vector<std::uint32_t>& points : points_by_bone_list(mesh, by_point))
        for (std::size_t at = 0; at < points.size(); at += group_width) {
            // Points sharing a list are cut into eights: 21 points make groups of 8, 8 and 5,
            // while 18 make two groups of 8 and leave 2 points ungrouped.
            const auto chunk = std::span(points).subspan(at, std::min<std::size_t>(group_width, points.size() - at));
            if (chunk.size() >= least_group)
                add_group(mesh, offsets, by_point, chunk, groups);
            else
                ungrouped_points.insert(ungrouped_points.end(), chunk.begin(), chunk.end());
        }
    for (const std::uint32_t p : ungrouped_points)
        for (std::uint32_t k = by_point.start[p]; k < by_point.start[p + 1]; ++k)
            groups.ungrouped.push_back(by_point.of[k]);
    // The points were collected list by list, so sorting puts their influences back in mesh order.
    std::sort(groups.ungrouped.begin(), groups.ungrouped.end());
    return groups;
}

std::expected<SkinnedModel, std::string> build_skinned_model(SkeletalMeshData mesh,
                                                             std::optional<MeshAnimationData> animation,
                                                             bool with_normals, std::string_view label,
                                                             core::Assets<gpu::Mesh>& meshes,
                                                             const PartMaterialMaker& make_material)
{
    if (const auto refused = check_skeleton(mesh))
        return std::unexpected(*refused);
    if (animation) {
        if (const auto refused = check_animation(*animation)) {
            havenrun::write_event("skinned_animation_refused",
                                  fmt::format("mesh={} reason={}", havenrun::field_value(label), pkg_assets::text::quoted(*refused)));
            animation.reset();
        }
    }
    SkinnedModel model;
    // Points into the local optional, so it serves only until the animation's contents are moved
    // out below.
    const MeshAnimationData* anim = animation ? &*animation : nullptr;
    model.influence_offsets = influence_offsets(mesh);
    // check_skeleton refused any influence off the points or bones.
    model.influences_checked =
        SkinnedModel::CheckedCounts{mesh.influences.size(), mesh.points.size(), mesh.bones.size()};
    model.influence_groups = influence_groups(mesh, model.influence_offsets);
    model.bone_tracks = bone_tracks(mesh, anim);
    model.sequence_index = sequence_index(anim);
    model.orientation = mesh_orientation(mesh);
    model.with_normals = with_normals;
    for (PartGeometry& geometry : part_geometry(mesh)) {
        SkinnedPart part;
        part.part = geometry.part;
        part.mesh = meshes.add(part_mesh(geometry, with_normals));
        part.material = make_material ? make_material(mesh, geometry.part) : core::Handle<gpu::StandardMaterial>{};
        // Moved only after part_mesh has read the geometry, and both lists must be in place before
        // index_corners derives its tables from them.
        part.vertex_points = std::move(geometry.vertex_points);
        part.indices = std::move(geometry.indices);
        index_corners(part);
        model.parts.push_back(std::move(part));
    }
    if (animation) {
        // Worked out before the next statement moves the sequences away.
        auto turns = turns_of(animation->sequences);
        model.animation = SkinnedAnimation{std::move(animation->bone_names), std::move(animation->sequences),
                                           std::move(turns)};
    }
    model.mesh = std::move(mesh);
    return model;
}

std::expected<SkinnedModel, std::string> load_skinned_model(const pkg_assets::package_set::PackageSet& set,
                                                            const PackageObject& mesh_object,
                                                            const std::optional<PackageObject>& animation,
                                                            const SkinOverrides& skins, bool with_normals,
                                                            const PartStores& stores)
{
    if (!mesh_object.package)
        return std::unexpected(std::string("no mesh package"));
    auto mesh = pkg_assets::skeletal::read_skeletal_mesh(*mesh_object.package, mesh_object.index);
    if (!mesh)
        return std::unexpected(pkg_assets::reader::format_read_error(mesh.error()));
    std::optional<MeshAnimationData> decoded = decode_animation(set, mesh_object, *mesh, animation);
    const std::string mesh_path = pkg_assets::package::object_path(mesh_object);
    // Capturing by reference is enough because build_skinned_model calls the maker only while it
    // runs and does not keep it.
    const PartMaterialMaker make = [&](const SkeletalMeshData& record, std::uint32_t part) {
        return make_part_material(set, record, mesh_object, mesh_path, skins, stores, part);
    };
    return build_skinned_model(std::move(*mesh), std::move(decoded), with_normals, mesh_path, stores.meshes, make);
}

} // namespace render::skinned

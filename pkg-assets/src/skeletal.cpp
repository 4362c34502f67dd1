/*
 * Decodes a skeletal mesh export in one pass over its header and bones, then finds the rest by
 * searching the bytes. The arrays of points, wedges, faces and influences are located by testing
 * each offset for a chain of end offsets that agree with the file. Sockets are found by looking
 * before that chain for two name lists of equal length, the second made up mostly of known bones.
 * The order matters: bones must be read before the socket search, and the chain's offset both
 * bounds that search and tells where raw reading starts. Cross-references between the arrays are
 * checked last.
 */
#include "pkg_assets/skeletal.hpp"

#include "asset_reads.hpp"
#include "asset_try.hpp"
#include "pkg_assets/properties.hpp"
#include "pkg_assets/text_format.hpp"

#include <fmt/format.h>

#include <cmath>
#include <unordered_set>

namespace pkg_assets::skeletal {
namespace {

using asset_reads::name_index_valid;

// Element sizes in bytes, in stored order. The first four must match what read_raw_arrays consumes
// per element: 12 for a point, 2 + 4 + 4 for a wedge, 6 + 1 + 1 + 4 for a face and 4 + 2 + 2 for
// an influence. The last two arrays take part in locating the chain but are not decoded.
constexpr std::size_t raw_array_sizes[6] = {12, 10, 12, 8, 2, 2};
// Applies to the alias list; the bone list that follows must have the same count.
constexpr std::int32_t max_sockets = 64;

// Keeps the reader aligned over an array whose contents are not kept. A wrong element size would
// shift every later field.
Result<void> skip_counted(ByteReader& reader, std::size_t element_size, std::string_view label)
{
    ASSET_TRY_ASSIGN(const std::size_t count, read_count(reader, element_size, label));
    ASSET_TRY(asset_reads::skip_elements(reader, count, element_size));
    return {};
}

// Reads one bone and checks it against its place in the list. Fields without a destination are
// still read, because the layout has no markers to resynchronize on.
Result<MeshBone> read_bone(ByteReader& reader, const Package& package, std::size_t i)
{
    ASSET_TRY_ASSIGN(const std::int32_t name_index, reader::read_compact_index(reader));
    if (!name_index_valid(package, name_index))
        return std::unexpected(reader.error(fmt::format("bone {} name index {} out of range", i, name_index)));
    MeshBone bone;
    ASSET_TRY(reader::read_u32(reader));
    for (float& q : bone.orientation) {
        ASSET_TRY_ASSIGN(q, reader::read_f32(reader));
    }
    ASSET_TRY_ASSIGN(bone.position, read_vec3(reader));
    ASSET_TRY(reader::read_u32(reader));
    ASSET_TRY(read_vec3(reader));
    ASSET_TRY(reader::read_u32(reader));
    ASSET_TRY_ASSIGN(bone.parent, reader::read_u32(reader));
    const auto parent = static_cast<std::int32_t>(bone.parent);
    // Parents come before their children, so bone 3 may name only 0, 1 or 2. That rules out cycles
    // and lets a consumer build transforms in a single forward pass.
    if (parent < 0 || (i > 0 && static_cast<std::size_t>(parent) >= i))
        return std::unexpected(reader.error(fmt::format("bone {} parent {} not before it", i, parent)));
    // The root's parent is never followed: any non-negative value stands as stored.
    const auto& [x, y, z, w] = bone.orientation;
    const float squared = ((x * x + y * y) + z * z) + w * w;
    // The squared length must lie within 0.99 to 1.01. Writing the test as a negated comparison
    // also rejects NaN, for which any ordered comparison is false.
    if (!(std::fabs(squared - 1.0f) <= 0.01f))
        return std::unexpected(
            reader.error(fmt::format("bone {} rotation not unit length ({})", i, text::plain(squared))));
    bone.name = std::string(package::name_text(package, name_index));
    return bone;
}

// Walks the fixed layout from the end of the property list to the bone count. Only textures,
// placement and materials are kept; the other reads exist to move the reader by the right amount.
Result<void> read_header(ByteReader& reader, SkeletalMeshData& mesh)
{
    ASSET_TRY(reader::read_bytes(reader, 41));
    ASSET_TRY_ASSIGN(const std::int32_t version, reader::read_i32(reader));
    // The offsets and element sizes below are those of this one layout, so any other version stops
    // here.
    if (version != 4)
        return std::unexpected(reader.error(fmt::format("mesh version {}, expected 4", version)));
    ASSET_TRY(reader::read_u32(reader));
    ASSET_TRY(skip_counted(reader, 4, "vertex"));
    // The count is read separately because read_object_refs takes it as an argument; each
    // reference is sized at one byte here.
    ASSET_TRY_ASSIGN(const std::size_t textures, read_count(reader, 1, "texture"));
    ASSET_TRY_ASSIGN(mesh.textures, package::read_object_refs(reader, static_cast<std::int64_t>(textures)));
    ASSET_TRY_ASSIGN(mesh.scale, read_vec3(reader));
    ASSET_TRY_ASSIGN(mesh.origin, read_vec3(reader));
    for (std::int32_t& angle : mesh.origin_rotation) {
        ASSET_TRY_ASSIGN(angle, reader::read_i32(reader));
    }
    ASSET_TRY(skip_counted(reader, 2, "face level"));
    ASSET_TRY(skip_counted(reader, 8, "face"));
    ASSET_TRY(skip_counted(reader, 2, "collapse"));
    ASSET_TRY(skip_counted(reader, 10, "lod wedge"));
    ASSET_TRY_ASSIGN(const std::size_t materials, read_count(reader, 8, "material"));
    mesh.material_textures.reserve(materials);
    for (std::size_t i = 0; i < materials; ++i) {
        ASSET_TRY(reader::read_u32(reader));
        ASSET_TRY_ASSIGN(const std::int32_t texture_index, reader::read_i32(reader));
        // A negative index becomes 0 before the unsigned conversion: -1 would otherwise turn into
        // 4294967295.
        mesh.material_textures.push_back(static_cast<std::uint32_t>(std::max(texture_index, 0)));
    }
    ASSET_TRY(reader::read_bytes(reader, 24));
    ASSET_TRY(reader::read_bytes(reader, 62));
    return {};
}

Result<void> read_bones(ByteReader& reader, const Package& package, SkeletalMeshData& mesh)
{
    // 57 is the smallest size of a bone: one byte for the name index, 16 for the rotation, 24 for
    // two vectors and 16 for four 32-bit fields.
    ASSET_TRY_ASSIGN(const std::size_t count, read_count(reader, 57, "bone"));
    mesh.bones.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        // The index is passed on because a bone's parent is judged by its position in this list.
        ASSET_TRY_ASSIGN(MeshBone bone, read_bone(reader, package, i));
        mesh.bones.push_back(std::move(bone));
    }
    return {};
}

// The reader must stand at an offset accepted by raw_chain_at. That check has already shown the
// counts to be non-negative and the elements to fit in the data, which the unsigned casts and
// reservations below depend on. The arrays follow one another without gaps, so each loop ends at
// the next array's header.
Result<void> read_raw_arrays(ByteReader& reader, SkeletalMeshData& mesh)
{
    ASSET_TRY_ASSIGN(const std::int32_t points, read_lazy_count(reader));
    mesh.points.reserve(static_cast<std::size_t>(points));
    for (std::int32_t i = 0; i < points; ++i) {
        ASSET_TRY_ASSIGN(const Vec3 point, read_vec3(reader));
        mesh.points.push_back(point);
    }
    ASSET_TRY_ASSIGN(const std::int32_t wedges, read_lazy_count(reader));
    mesh.wedges.reserve(static_cast<std::size_t>(wedges));
    for (std::int32_t i = 0; i < wedges; ++i) {
        MeshWedge wedge;
        ASSET_TRY_ASSIGN(wedge.point, reader::read_u16(reader));
        ASSET_TRY_ASSIGN(wedge.u, reader::read_f32(reader));
        ASSET_TRY_ASSIGN(wedge.v, reader::read_f32(reader));
        mesh.wedges.push_back(wedge);
    }
    ASSET_TRY_ASSIGN(const std::int32_t faces, read_lazy_count(reader));
    mesh.faces.reserve(static_cast<std::size_t>(faces));
    for (std::int32_t i = 0; i < faces; ++i) {
        MeshFace face;
        // Stored as 16 bits and widened to 32 in memory.
        for (std::uint32_t& wedge : face.wedges) {
            ASSET_TRY_ASSIGN(wedge, reader::read_u16(reader));
        }
        ASSET_TRY_ASSIGN(face.material, reader::read_u8(reader));
        ASSET_TRY(reader::read_u8(reader));
        ASSET_TRY(reader::read_u32(reader));
        mesh.faces.push_back(face);
    }
    ASSET_TRY_ASSIGN(const std::int32_t influences, read_lazy_count(reader));
    mesh.influences.reserve(static_cast<std::size_t>(influences));
    for (std::int32_t i = 0; i < influences; ++i) {
        BoneInfluence influence;
        ASSET_TRY_ASSIGN(influence.weight, reader::read_f32(reader));
        ASSET_TRY_ASSIGN(influence.point, reader::read_u16(reader));
        ASSET_TRY_ASSIGN(influence.bone, reader::read_u16(reader));
        mesh.influences.push_back(influence);
    }
    return {};
}

// Whether a chain of the six lazy arrays starts at `at` with end offsets that agree with the file.
bool raw_chain_at(std::span<const std::uint8_t> data, std::size_t serial_offset, std::size_t at)
{
    ByteReader reader(data, at);
    for (const std::size_t element_size : raw_array_sizes) {
        const auto end = reader::read_u32(reader);
        if (!end)
            return false;
        const auto count = reader::read_compact_index(reader);
        if (!count)
            return false;
        if (static_cast<std::int32_t>(*end) < 0 || *count < 0)
            return false;
        // The stored end is a position in the whole file, while the reader counts from the start
        // of the export. With serial_offset 1000, a chain at 200, a one-byte count of 3 and
        // 12-byte elements, the array ends at 205 + 36 = 241, so the stored end must be 1241. The
        // product is taken in 64 bits so that a huge count cannot wrap.
        const std::uint64_t after = reader.position() + static_cast<std::uint64_t>(*count) * element_size;
        if (after > data.size() || serial_offset + after != *end)
            return false;
        // The next array's end offset follows directly, so one wrong array breaks the whole chain.
        reader.set_position(static_cast<std::size_t>(after));
    }
    return true;
}

// Names of the socket block at the reader: a count of 1..64 then that many valid name indices.
std::optional<std::vector<std::string>> read_name_run(ByteReader& reader, const Package& package,
                                                      std::optional<std::int32_t> expected_count)
{
    const auto count = reader::read_compact_index(reader);
    if (!count)
        return std::nullopt;
    // Without an expected count this is the first list of a block; with one it is the second,
    // which must match exactly. On success the reader stands behind the last name, where the
    // second list or the frames begin.
    if (expected_count ? *count != *expected_count : (*count < 1 || *count > max_sockets))
        return std::nullopt;
    std::vector<std::string> names;
    names.reserve(static_cast<std::size_t>(*count));
    for (std::int32_t k = 0; k < *count; ++k) {
        const auto index = reader::read_compact_index(reader);
        if (!index || !name_index_valid(package, *index))
            return std::nullopt;
        names.emplace_back(package::name_text(package, *index));
    }
    return names;
}

// Compares the aliases only. Several sockets may sit on the same bone.
bool distinct_ignoring_case(const std::vector<std::pair<std::string, std::string>>& pairs)
{
    std::unordered_set<std::string> seen;
    for (const auto& pair : pairs)
        if (!seen.insert(properties::lower_ascii(pair.first)).second)
            return false;
    return true;
}

// Reads what follows the two name lists: a repeated count, then four vectors per socket. Running
// out of data means that the candidate was a chance match, so the result is empty rather than an
// error.
std::optional<std::vector<MeshSocket>> read_socket_frames(std::span<const std::uint8_t> data,
                                                          const SocketCandidate& candidate)
{
    ByteReader reader(data, candidate.end);
    const auto count = reader::read_compact_index(reader);
    // A negative count turns into a huge unsigned value and fails the comparison too.
    if (!count || static_cast<std::size_t>(*count) != candidate.pairs.size())
        return std::nullopt;
    std::vector<MeshSocket> sockets;
    for (const auto& [alias, bone_name] : candidate.pairs) {
        MeshSocket socket{alias, bone_name, {}, {}, {}, {}};
        for (Vec3* axis : {&socket.origin, &socket.x_axis, &socket.y_axis, &socket.z_axis}) {
            const auto v = read_vec3(reader);
            if (!v)
                return std::nullopt;
            *axis = *v;
        }
        sockets.push_back(std::move(socket));
    }
    return sockets;
}

} // namespace

Result<std::size_t> read_count(ByteReader& reader, std::size_t element_size, std::string_view label)
{
    return asset_reads::read_fitting_count(reader, element_size, label);
}

Result<Vec3> read_vec3(ByteReader& reader)
{
    return asset_reads::read_vec3(reader);
}

// Drops the end offset in front of the count. The sign is not checked here, so the caller must
// already know that the count is valid.
Result<std::int32_t> read_lazy_count(ByteReader& reader)
{
    ASSET_TRY(reader::read_u32(reader));
    return reader::read_compact_index(reader);
}

std::optional<std::size_t> find_raw_arrays(std::span<const std::uint8_t> data, std::size_t serial_offset,
                                           std::size_t start)
{
    // Keeps the subtraction below from wrapping around on short data.
    if (data.size() <= 8)
        return std::nullopt;
    // The first matching offset wins. Six empty arrays already take 30 bytes, so leaving out the
    // last eight offsets cannot miss a chain.
    for (std::size_t p = start; p < data.size() - 8; ++p)
        if (raw_chain_at(data, serial_offset, p))
            return p;
    return std::nullopt;
}

// Tries every byte offset below limit as the start of a block, so results may overlap and can
// include chance matches. find_sockets makes the final choice.
std::vector<SocketCandidate> socket_candidates(const Package& package, std::size_t export_index,
                                               std::span<const MeshBone> bones, std::size_t limit)
{
    const std::span<const std::uint8_t> data = package::export_data(package, export_index);
    const std::span<const std::uint8_t> scanned = data.first(std::min(limit, data.size()));
    std::unordered_set<std::string> bone_names;
    for (const MeshBone& bone : bones)
        bone_names.insert(properties::lower_ascii(bone.name));
    std::vector<SocketCandidate> candidates;
    // With no bone names no target could match, so the scan is skipped.
    if (bone_names.empty())
        return candidates;
    for (std::size_t j = 0; j < scanned.size(); ++j) {
        ByteReader reader(scanned, j);
        const auto aliases = read_name_run(reader, package, std::nullopt);
        if (!aliases)
            continue;
        const auto targets = read_name_run(reader, package, static_cast<std::int32_t>(aliases->size()));
        if (!targets)
            continue;
        std::size_t matching = 0;
        for (const std::string& name : *targets)
            matching += bone_names.contains(properties::lower_ascii(name)) ? 1 : 0;
        // At least three quarters of the targets must be known bones, compared without division.
        // Of four names, three pass (12 < 12 is false) and two fail (8 < 12).
        if (4 * matching < 3 * targets->size())
            continue;
        SocketCandidate candidate{j, reader.position(), {}};
        for (std::size_t k = 0; k < aliases->size(); ++k)
            candidate.pairs.emplace_back((*aliases)[k], (*targets)[k]);
        candidates.push_back(std::move(candidate));
    }
    return candidates;
}

// Picks the candidate with the most sockets whose frames can be read. Finding none is not an error
// and gives an empty list.
std::vector<MeshSocket> find_sockets(const Package& package, std::size_t export_index, std::span<const MeshBone> bones,
                                     std::size_t raw_arrays)
{
    const std::span<const std::uint8_t> data = package::export_data(package, export_index);
    std::vector<MeshSocket> best;
    for (const SocketCandidate& candidate : socket_candidates(package, export_index, bones, raw_arrays)) {
        const std::size_t n = candidate.pairs.size();
        // A block needs at least two pairs with distinct aliases. Requiring more than the current
        // best keeps the earliest of equally large blocks, and spares reading the frames of
        // smaller ones.
        if (n < 2 || n <= best.size() || !distinct_ignoring_case(candidate.pairs))
            continue;
        if (auto sockets = read_socket_frames(data, candidate))
            best = std::move(*sockets);
    }
    return best;
}

// Returns a description of the first bad reference, or nothing if all are in range. Bones and raw
// arrays must both be loaded, since it compares against their sizes.
std::optional<std::string> check_mesh_indices(const SkeletalMeshData& mesh)
{
    for (const MeshWedge& wedge : mesh.wedges)
        if (wedge.point >= mesh.points.size())
            return fmt::format("wedge vertex {} >= {} points", wedge.point, mesh.points.size());
    for (const MeshFace& face : mesh.faces)
        for (const std::uint32_t wedge : face.wedges)
            if (wedge >= mesh.wedges.size())
                return fmt::format("triangle wedge [{}, {}, {}] >= {}", face.wedges[0], face.wedges[1], face.wedges[2],
                                   mesh.wedges.size());
    for (const BoneInfluence& influence : mesh.influences)
        if (influence.point >= mesh.points.size() || influence.bone >= mesh.bones.size())
            return fmt::format("influence point {} bone {} out of range", influence.point, influence.bone);
    return std::nullopt;
}

Result<SkeletalMeshData> read_skeletal_mesh(const Package& package, std::size_t export_index)
{
    ASSET_TRY_ASSIGN(const properties::PropertyList list, properties::export_properties(package, export_index));
    const std::span<const std::uint8_t> data = package::export_data(package, export_index);
    ByteReader reader(data);
    ASSET_TRY(reader::seek(reader, list.end));
    SkeletalMeshData mesh;
    ASSET_TRY(read_header(reader, mesh));
    ASSET_TRY(read_bones(reader, package, mesh));
    ASSET_TRY_ASSIGN(mesh.animation, package::read_object_ref(reader));
    // The search starts behind the animation reference, the last field read in sequence.
    const std::optional<std::size_t> raw = find_raw_arrays(data, package.exports[export_index].serial_offset,
                                                           reader.position());
    if (!raw)
        return std::unexpected(reader.error("raw mesh arrays not found"));
    mesh.sockets = find_sockets(package, export_index, mesh.bones, *raw);
    // The searches use readers of their own, so this one still stands behind the animation
    // reference and has to be moved.
    ASSET_TRY(reader::seek(reader, *raw));
    ASSET_TRY(read_raw_arrays(reader, mesh));
    if (const auto failure = check_mesh_indices(mesh))
        return std::unexpected(reader.error(*failure));
    return mesh;
}

} // namespace pkg_assets::skeletal

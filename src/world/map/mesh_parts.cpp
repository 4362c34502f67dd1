// Level render meshes of static meshes: one section as engine vertices, the
// copies that carry an actor's stored light, and the material twin of unlit actors.
#include <algorithm>
#include <cmath>
#include <limits>

#include "world/map.hpp"
#include "world/map/static_meshes.hpp"
#include "world/map/stored_light.hpp"
#include "world/map/translator.hpp"
#include "world/map/uv_bounds.hpp"

namespace world::map {
namespace {

using pkg_assets::static_mesh::MeshSection;
using pkg_assets::static_mesh::StaticMesh;

// Marks a mesh vertex that has no engine index yet. Section indices are 16 bits wide, so a part
// maps at most 65536 mesh vertices and no real index can reach this value.
constexpr std::uint32_t no_vertex = std::numeric_limits<std::uint32_t>::max();

// Normalises and changes axes in one step: (x, y, z) becomes (y, z, -x) over the length. For (0,
// 0, 2) the factor is 0.5 and the result points along +y as (0, 1, 0).
glm::vec3 part_normal(const glm::vec3& n)
{
    const float s = 1.0f / std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
    // A zero normal makes the factor infinite, and an overflowing length makes it 0; both end as
    // the zero vector instead of spreading NaN.
    if (!std::isfinite(s) || !(s > 0.0f))
        return glm::vec3(0.0f);
    return {s * n.y, s * n.z, -s * n.x};
}

// Compares the face normal given by the corner order with the sum of the three vertex normals. The
// index list must hold three entries from `at` on.
void check_winding(const render::gpu::MeshData& data, std::size_t at, WindingCount& winding)
{
    const std::uint32_t i0 = data.indices[at], i1 = data.indices[at + 1], i2 = data.indices[at + 2];
    const glm::vec3 f = glm::cross(data.positions[i1] - data.positions[i0], data.positions[i2] - data.positions[i0]);
    const glm::vec3 s = data.normals[i0] + data.normals[i1] + data.normals[i2];
    // A triangle without area, or normals that cancel out, gives no direction to compare, so it
    // enters neither count. The negated form catches NaN as well.
    if (!(glm::dot(f, f) > 0.0f) || !(glm::dot(s, s) > 0.0f))
        return;
    ++winding.checked;
    winding.agree += glm::dot(f, s) > 0.0f;
}

bool finite(const glm::vec3& v)
{
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

} // namespace

std::optional<ServedBox> vertex_bounds(const StaticMesh& mesh)
{
    const glm::vec3 low = mesh.bounding_box.min, high = mesh.bounding_box.max;
    // A box whose corners coincide counts as absent, while one that is flat along one or two axes
    // is still accepted. Without a box the caller drops no triangle for its position.
    if (!finite(low) || !finite(high) || glm::any(glm::greaterThan(low, high)) || low == high)
        return std::nullopt;
    // Room for rounding in whatever wrote the box.
    const glm::vec3 margin = (high - low) * 0.01f + glm::vec3(1.0f);
    // An axis 200 units long gains 200 * 0.01 + 1 = 3 units at each end; a flat axis still gains
    // 1.
    return ServedBox{low - margin, high + margin};
}

// Copies just the vertices the section uses, in order of first use, and notes in `remap` which
// mesh vertex each came from, so that per-vertex colours can be found later. Returns nothing when
// no triangle survives.
std::optional<PartGeometry> build_part_geometry(const StaticMesh& mesh, const MeshSection& section, bool mirrored,
                                                WindingCount& winding, std::uint64_t* stray_triangles)
{
    // The shorter array sets the limit, so one range test covers both the position and the normal
    // reads.
    const std::size_t vertices = std::min(mesh.positions.size(), mesh.normals.size());
    const std::vector<std::array<float, 2>>* uvs = mesh.uv_streams.empty() ? nullptr : &mesh.uv_streams.front();
    const std::size_t first = section.first_index;
    // Widening the count before multiplying avoids 32-bit overflow. A section running past the
    // index array is cut there, and the loop condition drops an incomplete last triangle.
    const std::size_t end = std::min(mesh.indices.size(), first + 3 * std::size_t{section.triangle_count});
    PartGeometry part;
    const std::optional<ServedBox> bounds = vertex_bounds(mesh);
    std::vector<std::uint32_t> engine_index(vertices, no_vertex);
    for (std::size_t i = first; i + 3 <= end; i += 3) {
        std::array<std::uint16_t, 3> corners{mesh.indices[i], mesh.indices[i + 1], mesh.indices[i + 2]};
        if (mirrored)
            std::swap(corners[1], corners[2]);
        // A triangle naming a vertex the mesh does not hold is dropped, never read.
        if (corners[0] >= vertices || corners[1] >= vertices || corners[2] >= vertices)
            continue;
        // Tested in the mesh's own coordinates, before engine_point, because the box is given in
        // them. One corner outside drops the whole triangle. It must follow the range test, as it
        // reads the positions.
        if (bounds && !std::ranges::all_of(corners, [&](std::uint16_t v) { return bounds->contains(mesh.positions[v]); })) {
            if (stray_triangles)
                ++*stray_triangles;
            continue;
        }
        for (const std::uint16_t served : corners) {
            // A reference into the table, so the index assigned below is reused by later
            // triangles. Triangles (5, 6, 7) and (7, 6, 9) give indices 0 1 2 2 1 3 and remap 5 6
            // 7 9.
            std::uint32_t& mapped = engine_index[served];
            if (mapped == no_vertex) {
                mapped = static_cast<std::uint32_t>(part.data.positions.size());
                part.data.positions.push_back(engine_point(mesh.positions[served]));
                part.data.normals.push_back(part_normal(mesh.normals[served]));
                // A missing or short uv stream yields (0, 0), which keeps uv0 as long as the
                // positions.
                const bool has_uv = uvs && served < uvs->size();
                part.data.uv0.emplace_back(has_uv ? (*uvs)[served][0] : 0.0f, has_uv ? (*uvs)[served][1] : 0.0f);
                part.remap.push_back(served);
            }
            part.data.indices.push_back(mapped);
        }
        // The corner swap turns the face normal round while the vertex normals stay as they are,
        // so mirrored parts would distort the tally.
        if (!mirrored)
            check_winding(part.data, part.data.indices.size() - 3, winding);
    }
    if (part.data.indices.empty())
        return std::nullopt;
    // The callback repeats the remap entry of the vertex it is given, so that a duplicated vertex
    // still leads to the mesh vertex its light is read from.
    part.uv_clamped = clamp_mesh_uvs(part.data, [&part](std::uint32_t source) { part.remap.push_back(part.remap[source]); });
    return part;
}

// Dividing by the scale, not multiplying, keeps a normal perpendicular to an unevenly scaled
// surface: scale (2, 1, 1) turns (1, 1, 0) into (0.5, 1, 0). The result is not renormalised.
glm::vec3 placed_normal(const ActorTransform& transform, const glm::vec3& normal)
{
    const glm::vec3 scaled = normal / transform.scale;
    if (!std::isfinite(scaled.x) || !std::isfinite(scaled.y) || !std::isfinite(scaled.z))
        return glm::vec3(0.0f);
    return transform.rotation * scaled;
}

// Drops the fourth byte and sets alpha to 1; the inner call picks the three-channel overload.
glm::vec4 stored_light(const std::array<std::uint8_t, 4>& colour)
{
    return {stored_light(std::array<std::uint8_t, 3>{colour[0], colour[1], colour[2]}), 1.0f};
}

// All or nothing: one part without data or one vertex without a colour rejects the whole set. The
// colours are indexed by mesh vertex, hence the way through `remap`.
std::optional<std::vector<render::gpu::MeshData>> baked_part_data(const std::vector<MeshPart>& parts,
                                                                  const std::vector<std::array<std::uint8_t, 4>>& colours)
{
    std::vector<render::gpu::MeshData> baked;
    baked.reserve(parts.size());
    for (const MeshPart& part : parts) {
        if (!part.data || !part.remap)
            return std::nullopt;
        render::gpu::MeshData data = *part.data;
        data.colors.reserve(part.remap->size());
        for (const std::uint16_t served : *part.remap) {
            if (served >= colours.size())
                return std::nullopt;
            data.colors.push_back(stored_light(colours[served]));
        }
        data.uv1.assign(data.positions.size(), glm::vec2(0.5f));
        baked.push_back(std::move(data));
    }
    return baked;
}

// The counters rise on each call, so they count mesh parts, not materials. A twin is returned only
// for an unlit actor whose material has a glow record with a colour modifier.
StandardHandle mesh_material_variant(MaterialTranslator& translator, const StandardHandle& source, bool unlit)
{
    const MaterialKey key = material_key(source);
    if (translator.detail_materials.contains(key))
        ++translator.detail_mesh_parts;
    if (!translator.color_modified.contains(key))
        return source;
    ++translator.color_mod_mesh_parts;
    if (!unlit)
        return source;
    const auto record = translator.glow_index.find(key);
    if (record == translator.glow_index.end() || !translator.glow_records[record->second].cmod)
        return source;
    ++translator.color_mod_unlit_mesh_parts;
    if (const auto known = translator.unlit_twins.find(key); known != translator.unlit_twins.end())
        return known->second;
    render::gpu::StandardMaterial spec;
    if (const render::gpu::StandardMaterial* found = translator.standards->get(source))
        spec = *found;
    spec.version = 0;
    const StandardHandle twin = translator.standards->add(std::move(spec));
    // Unlit actors show a colour modifier at half strength.
    render::glow::GlowEntry halved = translator.glow_records[record->second];
    // Works on a copy, so the record lit actors use keeps its full modifier; 0.8 becomes 0.4 here.
    // The check above has already made sure that the modifier exists.
    for (int c = 0; c < 3; ++c)
        (*halved.cmod)[c] *= 0.5f;
    // Taken before the push, so the size is the position the new record is about to get.
    translator.glow_index[material_key(twin)] = translator.glow_records.size();
    translator.glow_records.push_back(std::move(halved));
    translator.unlit_twins.emplace(key, twin);
    return twin;
}

} // namespace world::map

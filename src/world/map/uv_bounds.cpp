/*
 * Finds triangles whose texture coordinates would overload the sampler and moves them onto
 * vertices of their own that share one coordinate. The test goes from cheap to costly: finite and
 * in range, then how many repeats are spanned, then the stretch of the mapping. The mesh pass
 * appends vertices and redirects indices, leaving the original vertices in place for neighbours
 * that share them.
 */
#include "world/map/uv_bounds.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>

#include "base/event_log.hpp"

namespace world::map {
namespace {

bool usable(glm::vec2 uv)
{
    return std::isfinite(uv.x) && std::isfinite(uv.y) && std::abs(uv.x) <= max_uv_value &&
           std::abs(uv.y) <= max_uv_value;
}

// The wider of the two extents, so (0,0), (20,1), (3,2) gives 20.
float span(const std::array<glm::vec2, 3>& uvs)
{
    const glm::vec2 low = glm::min(glm::min(uvs[0], uvs[1]), uvs[2]);
    const glm::vec2 high = glm::max(glm::max(uvs[0], uvs[1]), uvs[2]);
    return std::max(high.x - low.x, high.y - low.y);
}

// The singular values of the mapping from the triangle's plane to the
// texture, larger first; none for a triangle without area.
std::optional<std::pair<double, double>> stretch(const std::array<glm::vec3, 3>& p, const std::array<glm::vec2, 3>& t)
{
    const glm::dvec3 e1 = glm::dvec3(p[1]) - glm::dvec3(p[0]);
    const glm::dvec3 e2 = glm::dvec3(p[2]) - glm::dvec3(p[0]);
    const double l1 = glm::length(e1);
    // Written as a negated comparison so that a NaN length is rejected as well.
    if (!(l1 > 0.0) || !std::isfinite(l1))
        return std::nullopt;
    const glm::dvec3 a = e1 / l1;
    const glm::dvec3 side = e2 - glm::dot(e2, a) * a;
    const double h = glm::length(side);
    // The height is judged against the first edge, so the test for a sliver does not depend on the
    // size of the triangle.
    if (!(h > l1 * 1e-9) || !std::isfinite(h))
        return std::nullopt;
    // In-plane coordinates: e1 = (l1, 0), e2 = (x2, h).
    const double x2 = glm::dot(e2, a);
    const glm::dvec2 d1 = glm::dvec2(t[1]) - glm::dvec2(t[0]);
    const glm::dvec2 d2 = glm::dvec2(t[2]) - glm::dvec2(t[0]);
    // Columns: the texture's change per unit along the plane's two axes.
    const glm::dvec2 du = d1 / l1;
    const glm::dvec2 dv = (d2 - x2 * du) / h;
    // These are the entries of the mapping's transpose times itself; the roots of its eigenvalues
    // are the singular values. With du = (3,0) and dv = (0,4), mean is 12.5 and spread 3.5, giving
    // 4 and 3. Rounding can push the smaller eigenvalue below zero, hence the clamp.
    const double e = glm::dot(du, du), f = glm::dot(du, dv), g = glm::dot(dv, dv);
    const double mean = (e + g) / 2.0;
    const double spread = std::sqrt(std::max(0.0, (e - g) * (e - g) / 4.0 + f * f));
    return std::pair(std::sqrt(mean + spread), std::sqrt(std::max(0.0, mean - spread)));
}

} // namespace

bool unbounded_uvs(const std::array<glm::vec3, 3>& corners, const std::array<glm::vec2, 3>& uvs)
{
    if (!usable(uvs[0]) || !usable(uvs[1]) || !usable(uvs[2]))
        return true;
    if (span(uvs) <= max_uv_span)
        return false;
    const auto values = stretch(corners, uvs);
    if (!values)
        return false; // nothing of it is drawn
    // Multiplying instead of dividing lets a mapping squashed onto a line, whose smaller value is
    // 0, count as unbounded. Edges of length 1 with 20 repeats along one and 1 along the other
    // give 20 > 16.
    return values->first > max_uv_stretch * values->second;
}

glm::vec2 clamped_uv(glm::vec2 uv)
{
    if (!usable(uv))
        return glm::vec2(0.0f);
    // Floor rather than truncation, so -0.25 becomes 0.75 and not -0.25.
    return uv - glm::floor(uv);
}

namespace {

template <class T>
void copy_vertex(std::vector<T>& values, std::uint32_t source)
{
    // A stream the mesh does not carry is empty and stays empty.
    if (source < values.size())
        values.push_back(values[source]);
}

} // namespace

std::uint64_t clamp_mesh_uvs(render::gpu::MeshData& data, const std::function<void(std::uint32_t)>& copied)
{
    std::uint64_t clamped = 0;
    // Taken before the loop appends anything, so a stray index past the original vertices stays
    // out of range even after the arrays have grown.
    const std::size_t vertices = data.positions.size();
    if (data.uv0.size() != vertices)
        return 0;
    for (std::size_t i = 0; i + 3 <= data.indices.size(); i += 3) {
        const std::array<std::uint32_t, 3> at{data.indices[i], data.indices[i + 1], data.indices[i + 2]};
        if (at[0] >= vertices || at[1] >= vertices || at[2] >= vertices)
            continue;
        if (!unbounded_uvs({data.positions[at[0]], data.positions[at[1]], data.positions[at[2]]},
                           {data.uv0[at[0]], data.uv0[at[1]], data.uv0[at[2]]}))
            continue;
        const glm::vec2 uv = clamped_uv(data.uv0[at[0]]);
        for (std::size_t corner = 0; corner < 3; ++corner) {
            const std::uint32_t source = at[corner];
            // Must be read before positions grows: with 100 vertices the first new corner gets
            // index 100.
            data.indices[i + corner] = static_cast<std::uint32_t>(data.positions.size());
            copy_vertex(data.positions, source);
            copy_vertex(data.normals, source);
            copy_vertex(data.uv1, source);
            copy_vertex(data.colors, source);
            data.uv0.push_back(uv);
            if (copied)
                copied(source);
        }
        ++clamped;
    }
    return clamped;
}

void log_clamped_uvs(std::string_view stage, std::string_view unit, std::uint64_t count)
{
    if (count > 0)
        havenrun::write_event("texture_coords_clamped", fmt::format("stage={} {}={}", stage, unit, count));
}

void log_stray_triangles(std::string_view stage, std::uint64_t count)
{
    if (count > 0)
        havenrun::write_event("mesh_triangles_stray", fmt::format("stage={} triangles={}", stage, count));
}

} // namespace world::map

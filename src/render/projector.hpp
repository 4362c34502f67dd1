#pragma once
// The level's projectors (textures cast onto BSP, meshes and terrain) and the
// projection geometry they share with run-time decals: the served game's
// projector volume, its bounds in engine space, the cell grid that finds the
// triangles near a volume, and the clip of one receiving triangle into a
// painted polygon. Everything here is pure and works on plain records.
#include <glm/glm.hpp>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/asset.hpp"
#include "pkg_assets/level_actors.hpp"
#include "render/gpu/components.hpp"

namespace render::projectors {

// Per map: inserted by the level loader, in the level's order.
struct MapProjectors {
    std::vector<pkg_assets::level::ProjectorActor> projectors;
};

// ---- cells of 4 engine units

// The cell index of a coordinate: floor(c × 0.25), saturating, NaN gives 0.
std::int32_t cell_of(float coordinate);

struct CellKey {
    std::int32_t x = 0, y = 0, z = 0;
    friend bool operator==(const CellKey&, const CellKey&) = default;
};
struct CellKeyHash {
    std::size_t operator()(const CellKey& key) const noexcept;
};

// Every cell from `min` to `max`, both included, on each axis.
struct CellRange {
    CellKey min;
    CellKey max;
};
// The cells an engine-space box touches.
CellRange cell_range(glm::vec3 lo, glm::vec3 hi);
// How many cells the range holds (saturating at the u64 maximum).
std::uint64_t cell_count(const CellRange& range);
bool ranges_meet(const CellRange& a, const CellRange& b);

// Ranges of more cells than this are not filed cell by cell: a huge
// triangle or volume from bad data would otherwise hang a map load or a shot.
inline constexpr std::uint64_t MAX_CELLS_PER_ITEM = 4096;

// Items (triangle or box indices) filed by the cells their box touches.
// Items whose range holds more than MAX_CELLS_PER_ITEM cells are kept in
// `oversized` with their range and searched directly; a query of that many
// cells walks the filed cells instead of its own range.
struct CellGrid {
    std::unordered_map<CellKey, std::vector<std::uint32_t>, CellKeyHash> cells;
    std::vector<std::pair<std::uint32_t, CellRange>> oversized;
};

void file_item(CellGrid& grid, const CellRange& range, std::uint32_t item);
// The items filed in any cell of the range, ascending, each once.
std::vector<std::uint32_t> items_in(const CellGrid& grid, const CellRange& range);
// Calls `visit` with the item list of every filed cell inside the range, and
// with every oversized item whose range meets it (as a list of one).
template <class Visit>
void for_each_cell_list(const CellGrid& grid, const CellRange& range, Visit&& visit);

// ---- the projector volume

// Pitch, yaw and roll (65536 to a turn) as the served game's axes: x the
// direction painted along, y the texture's u direction, z its upward v.
struct ProjectorAxes {
    glm::vec3 x{1, 0, 0};
    glm::vec3 y{0, 1, 0};
    glm::vec3 z{0, 0, 1};
};
ProjectorAxes rotation_axes(std::int32_t pitch, std::int32_t yaw, std::int32_t roll);

// A field of view from data is held below a half turn, so its tangent stays finite.
inline constexpr float MAX_FOV_DEGREES = 170.0f;
// tan(max(fov, 0) × 0.5°): how the half sizes widen per unit of distance.
float spread_of_fov(float degrees);

// The volume a projector paints, in served-game units and axes: 0 <= x <=
// depth, |y| <= half_size.x + spread·x, |z| <= half_size.y + spread·x.
struct ProjectorFrustum {
    glm::vec2 half_size{0.0f};
    glm::vec3 origin{0.0f};
    glm::vec3 x_axis{1, 0, 0};
    glm::vec3 y_axis{0, 1, 0};
    glm::vec3 z_axis{0, 0, 1};
    float depth = 0.0f;
    float spread = 0.0f;
    float mirror = 1.0f;
    std::uint8_t kinds = 0; // 1 BSP, 2 static mesh, 4 terrain
    bool backfaces = false;
};

// A level projector's volume for a texture of w × h texels.
ProjectorFrustum projector_frustum(const pkg_assets::level::ProjectorActor& projector, float width, float height);
// Whether the painted rectangle has a positive, finite size; texture
// coordinates divide by it.
bool has_area(const ProjectorFrustum& frustum);

struct Box {
    glm::vec3 min{0.0f};
    glm::vec3 max{0.0f};
};
// The engine-space box around the volume's eight corners.
Box frustum_bounds(const ProjectorFrustum& frustum);
// Projector-space coordinates (x, y, z) of a served-game point.
glm::vec3 to_projector_space(const ProjectorFrustum& frustum, glm::vec3 served);

// ---- receiving triangles and the painted polygon

struct ReceiverTriangle {
    std::optional<std::uint32_t> material;
    std::array<glm::vec3, 3> positions{}; // engine units
    std::array<glm::vec2, 3> uvs{};
    std::array<glm::vec3, 3> normals{}; // engine axes
    bool unlit = false;
    std::uint8_t kind = 1; // 1 BSP, 2 static mesh, 4 terrain
};

// One polygon vertex in projector space; clipping interpolates every value.
struct ProjectedVertex {
    glm::vec2 surface_uv{0.0f};
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    float strength = 0.0f;
};

// The triangle's corners in projector space, with the facing strength.
std::array<ProjectedVertex, 3> project_triangle(const ProjectorFrustum& frustum, const ReceiverTriangle& triangle);

// The polygon clipped against the volume's six planes; empty when fewer than
// three vertices remain.
std::vector<ProjectedVertex> clip_to_frustum(const ProjectorFrustum& frustum, std::vector<ProjectedVertex> polygon);

// Where a clipped vertex is drawn: 0.4 served-game units in front of the
// surface, towards the projector, in engine units (world space).
glm::vec3 painted_position(const ProjectorFrustum& frustum, const ProjectedVertex& vertex);
// The projected texture coordinates of a vertex at projector-space (x, y, z).
glm::vec2 projected_uv(const ProjectorFrustum& frustum, const ProjectedVertex& vertex);
// The fan (b, b + 1 + k, b + 2 + k) of a convex polygon of n vertices starting at b.
void append_fan(std::vector<std::uint32_t>& indices, std::uint32_t base, std::size_t count);

// ---- what the level loader hands over

struct ReceiverMaterial {
    glm::vec4 tint{1.0f};
    std::string name;
    std::optional<core::Handle<render::gpu::Image>> texture;
    float alpha_test = 0.0f;
    bool from_combiner = false;
};

// Per map: the triangles some projector may reach, gathered by the level
// loader; removed after the projectors are built and at map unload.
struct ProjectorReceivers {
    std::vector<Box> projectors_with_volume; // one box per entered projector
    CellGrid projector_cells;                // box indices by cell
    std::vector<ReceiverTriangle> triangles;
    std::vector<ReceiverMaterial> materials;
    CellGrid grid; // triangle indices by cell
    std::uint64_t triangles_bsp = 0;
    std::uint64_t triangles_meshes = 0;
    std::uint64_t triangles_terrain = 0;
    std::uint64_t mesh_actors_refused = 0;
};

// Files a projector's box so that triangles near it are kept.
void enter_projector_box(ProjectorReceivers& receivers, const Box& box);
// Whether some entered projector box overlaps the box (closed on every axis).
bool box_meets_projector(const ProjectorReceivers& receivers, const Box& box);
// Keeps the triangle when a projector box overlaps its bounds; triangles
// with a corner that is not finite are left out.
void offer_triangle(ProjectorReceivers& receivers, const ReceiverTriangle& triangle);

// ---- template definitions

template <class Visit>
void for_each_cell_list(const CellGrid& grid, const CellRange& range, Visit&& visit)
{
    const std::uint64_t count = cell_count(range);
    if (count == 0)
        return;
    if (count > MAX_CELLS_PER_ITEM || count > grid.cells.size()) {
        for (const auto& [key, list] : grid.cells)
            if (key.x >= range.min.x && key.x <= range.max.x && key.y >= range.min.y && key.y <= range.max.y &&
                key.z >= range.min.z && key.z <= range.max.z)
                visit(list);
    } else {
        for (std::int64_t x = range.min.x; x <= range.max.x; ++x)
            for (std::int64_t y = range.min.y; y <= range.max.y; ++y)
                for (std::int64_t z = range.min.z; z <= range.max.z; ++z) {
                    const auto found = grid.cells.find(CellKey{static_cast<std::int32_t>(x),
                                                               static_cast<std::int32_t>(y),
                                                               static_cast<std::int32_t>(z)});
                    if (found != grid.cells.end())
                        visit(found->second);
                }
    }
    for (const auto& [item, item_range] : grid.oversized)
        if (ranges_meet(item_range, range)) {
            const std::vector<std::uint32_t> one{item};
            visit(one);
        }
}

} // namespace render::projectors

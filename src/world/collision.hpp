#pragma once
// The level's collision as triangle sets: the level loader fills
// CollisionGeometry during MapLoad, the collider spawner and the lighting
// take their groups out of it in PostMapLoad.
#include <glm/vec3.hpp>

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace world::collision {

// Byte 0: the surface kind of the triangle's material; byte 1: that of the
// actor owning it (0 for BSP polygons).
using SurfacePair = std::array<std::uint8_t, 2>;

// One triangle soup in engine units.
struct TriangleGroup {
    std::vector<glm::vec3> vertices;
    std::vector<std::array<std::uint32_t, 3>> triangles;
    std::vector<SurfacePair> surfaces;  // one per triangle
    std::vector<std::uint8_t> undrawn;  // one per triangle; 1 for actors that are not drawn
    SurfacePair current_surface{0, 0};  // stamped on the triangles appended next
    std::uint8_t current_undrawn = 0;
};
using TriangleSoup = TriangleGroup;

// One volume to become a collider.
struct VolumeCollider {
    std::string name; // class name ":" object name
    bool blocks_players = false;
    bool blocks_zeds = false;
    bool blocks_traces = false;
    TriangleGroup brush;
};

// What the lighting keeps of one lit static mesh; the lighting defines its use.
struct LightMeshRecord {
    std::string name;
    std::uint32_t first_triangle = 0;
    std::uint32_t triangle_count = 0;
};

// Per map: reset at every unload.
struct CollisionGeometry {
    TriangleGroup bsp;
    TriangleGroup meshes;
    TriangleGroup mesh_hulls;
    TriangleGroup mesh_traces;
    TriangleGroup mesh_actor_traces;
    TriangleGroup terrain;
    TriangleGroup light_bsp;
    TriangleGroup light_meshes;
    TriangleGroup corona_occluders;
    std::vector<LightMeshRecord> light_mesh_records;
    std::vector<VolumeCollider> volumes;
    std::vector<glm::vec3> path_nodes; // engine units
};

// Appends a convex polygon as the fan (first, k, k+1), stamping the group's
// current surface pair and undrawn flag on each triangle. Fewer than three
// points add nothing.
void add_polygon(TriangleGroup& group, std::span<const glm::vec3> points);

} // namespace world::collision

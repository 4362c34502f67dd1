#pragma once
// A square ground of grid × grid cells, two triangles each, its height given
// by a function of (x, z); corner (0, 0) at the origin.
#include <cstdint>
#include <functional>

#include "world/physics.hpp"

inline world::physics::MeshCollider grid_ground(int grid, float cell, const std::function<float(float, float)>& height)
{
    world::physics::MeshCollider mesh;
    for (int i = 0; i <= grid; ++i)
        for (int j = 0; j <= grid; ++j) {
            const float x = static_cast<float>(i) * cell;
            const float z = static_cast<float>(j) * cell;
            mesh.soup.vertices.emplace_back(x, height(x, z), z);
        }
    const auto at = [grid](int i, int j) { return static_cast<std::uint32_t>(i * (grid + 1) + j); };
    for (int i = 0; i < grid; ++i)
        for (int j = 0; j < grid; ++j) {
            mesh.soup.triangles.emplace_back(at(i, j), at(i + 1, j), at(i + 1, j + 1));
            mesh.soup.triangles.emplace_back(at(i, j), at(i + 1, j + 1), at(i, j + 1));
        }
    return mesh;
}

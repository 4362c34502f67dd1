#pragma once
// The unit quad: a mesh made in code for the things drawn as one textured square.
#include "render/gpu/types.hpp"

namespace render::gpu {

// A square of side 1 about the origin in the XY plane, facing +Z, its
// texture upright (the scope's picture, the zed gun's beam).
inline MeshData unit_quad()
{
    MeshData quad;
    quad.positions = {{-0.5f, -0.5f, 0.0f}, {0.5f, -0.5f, 0.0f}, {0.5f, 0.5f, 0.0f}, {-0.5f, 0.5f, 0.0f}};
    quad.normals.assign(4, glm::vec3{0.0f, 0.0f, 1.0f});
    quad.uv0 = {{0.0f, 1.0f}, {1.0f, 1.0f}, {1.0f, 0.0f}, {0.0f, 0.0f}};
    quad.indices = {0, 1, 2, 0, 2, 3};
    return quad;
}

} // namespace render::gpu

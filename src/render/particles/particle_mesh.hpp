#pragma once
// Particle meshes: camera-facing sprite quads with sheet frames, colours and
// fades, the bounds vertices, and the one writer into a CPU-editable mesh.
#include "render/gpu/components.hpp"
#include "render/particles/particle.hpp"

#include <glm/vec2.hpp>
#include <glm/vec4.hpp>

#include <array>
#include <span>
#include <vector>

namespace render::particles {

struct CameraBasis {
    glm::vec3 right{0, 1, 0};
    glm::vec3 up{0, 0, 1};
    glm::vec3 forward{1, 0, 0};
};

// Vertex lists of a particle mesh (positions in engine units; uv1 unused).
using MeshLists = render::gpu::MeshData;

// Served-game point to engine units: 0.02 * (y, z, -x).
glm::vec3 to_engine(glm::vec3 served);

std::vector<Particle> live_particles(std::span<const Particle> particles);

std::array<glm::vec3, 4> sprite_corners(const std::array<glm::vec2, 4>& offsets, glm::vec3 centre, glm::vec3 axis_x,
                                        float width, glm::vec3 axis_y, float height);

float size_scale_at(const EmitterRecord& record, float t);
glm::vec4 particle_colour(const EmitterRecord& record, const Particle& particle, float relative_age);

// One quad per live particle (bounds vertices included), ready for the writer.
MeshLists sprite_lists(const EmitterRecord& record, const EffectTransform& effect,
                       std::span<const Particle> live, const CameraBasis& camera, glm::vec3 centre);

void add_bounds_vertices(std::vector<glm::vec3>& positions, glm::vec3 centre);

// Installs the lists in the mesh: an empty index list becomes one degenerate
// triangle; the other attributes are padded or cut to the position count.
void write_particle_mesh(render::gpu::Mesh& mesh, MeshLists lists);

} // namespace render::particles

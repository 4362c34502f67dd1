#pragma once
// Mesh emitters: every live particle drawn as a copy of its static mesh's
// sections, sized, spun and placed by the particle.
#include "render/particles/effect.hpp"

#include <span>

namespace render::particles {

// The rotation rows of a particle's spin (turns): yaw from the first
// component, pitch from the second, roll from the third.
std::array<glm::vec3, 3> spin_rotation(glm::vec3 spin);

// One section's copies for the live particles, in engine units, bounds included.
MeshLists mesh_instance_lists(bool local, const MeshSection& section, const EffectTransform& effect,
                              std::span<const Particle> live, glm::vec3 centre);

// Rewrites every section mesh the store still holds (the common prefix of
// sections and handles).
void build_mesh_instances(bool local, std::span<const MeshSection> sections, const EffectTransform& effect,
                          std::span<const Particle> live, std::span<const core::Handle<render::gpu::Mesh>> handles,
                          core::Assets<render::gpu::Mesh>& meshes, glm::vec3 centre);

} // namespace render::particles

/*
 * Bakes the live particles of a mesh emitter into one vertex list per mesh section, so all copies
 * of a section share a mesh. Each rebuild computes positions and normals in served-game axes,
 * converts them to engine axes and overwrites the previous contents.
 */
#include "render/particles/mesh_instances.hpp"

#include "pkg_assets/numeric.hpp"

#include <glm/geometric.hpp>

#include <cmath>

namespace render::particles {

namespace {

std::int32_t rotator_units(float turns)
{
    // A quarter turn, 0.25, becomes 16384; the cast saturates because a long-lived spin can leave
    // the integer range.
    return pkg_assets::saturating_cast<std::int32_t>(turns * 65536.0f);
}

glm::vec3 engine_direction(glm::vec3 served)
{
    // Axis swap only, with no scale or offset, so unit normals stay unit length.
    return {served.y, served.z, -served.x};
}

glm::vec3 unit_or_zero(glm::vec3 v)
{
    const float length = glm::length(v);
    // A NaN length fails the first comparison, so it also yields zero.
    return length > 0.0f && std::isfinite(length) ? v / length : glm::vec3(0.0f);
}

} // namespace

std::array<glm::vec3, 3> spin_rotation(glm::vec3 spin)
{
    return rotator_axes({rotator_units(spin.y), rotator_units(spin.x), rotator_units(spin.z)});
}

MeshLists mesh_instance_lists(bool local, const MeshSection& section, const EffectTransform& effect,
                              std::span<const Particle> live, glm::vec3 centre)
{
    MeshLists lists;
    const std::size_t vertices = std::min(section.positions.size(), section.normals.size());
    for (const Particle& particle : live) {
        const glm::vec3 at = local ? effect.location + rotate_by(effect.axes, particle.location) : particle.location;
        const std::array<glm::vec3, 3> rows = spin_rotation(particle.spin);
        // Taken before this copy's vertices are added: with a 4-vertex section the second
        // particle's indices are shifted by 4.
        const std::uint32_t base = std::uint32_t(lists.positions.size());
        for (std::size_t j = 0; j < vertices; ++j) {
            lists.positions.push_back(to_engine(at + rotate_by(rows, section.positions[j] * particle.size)));
            lists.normals.push_back(engine_direction(unit_or_zero(rotate_by(rows, section.normals[j]))));
        }
        lists.uv0.insert(lists.uv0.end(), section.uvs.begin(), section.uvs.end());
        for (const std::uint32_t index : section.indices)
            lists.indices.push_back(index + base);
    }
    // Added after the copies, so no index offset is disturbed.
    add_bounds_vertices(lists.positions, centre);
    return lists;
}

void build_mesh_instances(bool local, std::span<const MeshSection> sections, const EffectTransform& effect,
                          std::span<const Particle> live, std::span<const core::Handle<render::gpu::Mesh>> handles,
                          core::Assets<render::gpu::Mesh>& meshes, glm::vec3 centre)
{
    const std::size_t count = std::min(sections.size(), handles.size());
    for (std::size_t i = 0; i < count; ++i)
        if (render::gpu::Mesh* mesh = meshes.get_mut(handles[i]))
            write_particle_mesh(*mesh, mesh_instance_lists(local, sections[i], effect, live, centre));
}

} // namespace render::particles

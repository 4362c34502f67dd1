// Vertex lighting: the vertex colours of lit actors' mesh parts from their
// zone ambient and used lights, Lambert per vertex with the served game's
// falloff, spot cones and sunlight, through a table into linear light.
#include "render/actor_light.hpp"
#include "render/srgb.hpp"

#include "pkg_assets/platform.hpp"
#include "render/glow.hpp"

#include <algorithm>
#include <bit>
#include <chrono>
#include <cmath>
#include <span>
#include <unordered_map>

namespace render::actor_light {
namespace {

glm::vec4 table_colour(glm::vec3 c)
{
    return {table_light(c.r), table_light(c.g), table_light(c.b), 1.0f};
}

using MeshKey = std::uint64_t;
MeshKey mesh_key(const core::Handle<gpu::Mesh>& mesh)
{
    const auto id = mesh.id();
    return (MeshKey{id.generation} << 32) | id.index;
}

// The mesh a part may write its colours into: its own, or a fresh copy when
// another lit actor's part already writes into the same mesh.
std::optional<core::Handle<gpu::Mesh>> writable_mesh(core::Entity entity, const LitPart& part,
                                                     const gpu::Mesh3d& mesh3d, core::Assets<gpu::Mesh>& meshes,
                                                     std::unordered_map<MeshKey, core::Entity>& writers,
                                                     core::Commands& commands)
{
    const gpu::Mesh* mesh = meshes.get(mesh3d.mesh);
    if (!mesh)
        return std::nullopt;
    const auto [writer, fresh] = writers.try_emplace(mesh_key(mesh3d.mesh), part.owner);
    if (fresh || writer->second == part.owner)
        return mesh3d.mesh;
    gpu::Mesh copy{mesh->data};
    core::Handle<gpu::Mesh> handle = meshes.add(std::move(copy));
    writers.emplace(mesh_key(handle), part.owner);
    commands.entity(entity).insert(gpu::Mesh3d{handle});
    return handle;
}

// The rotation of an affine transform without shear: its axes made unit.
glm::mat3 rotation_of(const glm::mat4& m)
{
    glm::mat3 r(m);
    for (int i = 0; i < 3; ++i)
        if (const float length = glm::length(r[i]); length > 0.0f)
            r[i] /= length;
    return r;
}

bool mask_switch()
{
    return pkg_assets::platform::env_var("BH_ACTOR_MASK").has_value();
}

} // namespace

const LinearTable& linear_table()
{
    static const LinearTable table = [] {
        LinearTable t{};
        const float scale = std::bit_cast<float>(0x4093088Du);
        for (std::size_t i = 0; i < t.size(); ++i)
            t[i] = render::srgb_to_linear(static_cast<float>(i) / 1024.0f) * scale;
        return t;
    }();
    return table;
}

float unit_channel(float v)
{
    return v > 0.0f ? std::min(v, 1.0f) : 0.0f;
}

float table_light(float v)
{
    return linear_table()[static_cast<std::size_t>(unit_channel(v) * 1024.0f + 0.5f)];
}

namespace {

// A used light with what its contribution repeats at every point worked out
// once: a part's vertices all share it.
struct ReadyLight {
    const LightRecord* light = nullptr;
    glm::vec3 colour{0.0f}; // times the scale, and times 2 for a light with a position
    float visibility = 0.0f;
};

ReadyLight ready(const LightRecord& light, float visibility)
{
    const glm::vec3 scaled = light.colour * init_light_scale();
    return {&light, light.kind == LightKind::Directional ? scaled : scaled * 2.0f, visibility};
}

glm::vec3 contribution(const ReadyLight& ready, glm::vec3 p, glm::vec3 n)
{
    const LightRecord& light = *ready.light;
    if (light.kind == LightKind::Directional)
        return ready.colour * std::max(glm::dot(light.direction, n), 0.0f) * 1.75f;
    const float d = glm::distance(light.position, p);
    if (d >= light.radius)
        return glm::vec3{0.0f};
    const glm::vec3 l = (light.position - p) / std::max(d, 0.0001f);
    float f = falloff_value(light.falloff, d / light.radius);
    if (light.kind == LightKind::Spot)
        f *= spot_factor(light, p);
    return ready.colour * f * std::max(glm::dot(l, n), 0.0f);
}

glm::vec3 light_from(glm::vec3 ambient, std::span<const ReadyLight> lights, glm::vec3 p, glm::vec3 n)
{
    glm::vec3 c = ambient;
    for (const ReadyLight& light : lights)
        c += light.visibility * contribution(light, p, n);
    return c;
}

} // namespace

glm::vec3 light_contribution(const LightRecord& light, glm::vec3 p, glm::vec3 n)
{
    return contribution(ready(light, 1.0f), p, n);
}

glm::vec3 light_at(const ActorLight& actor, glm::vec3 p, glm::vec3 n)
{
    glm::vec3 c = actor.ambient;
    for (const UsedLight& used : actor.used)
        c += used.visibility * light_contribution(used.light, p, n);
    return c;
}

double shade_into(std::span<glm::vec4> colours, const std::vector<glm::vec3>& normals,
                  const std::vector<glm::vec3>& positions, const glm::mat4& transform, const glm::mat3& rotation,
                  const ActorLight& actor, bool mask)
{
    std::vector<ReadyLight> lights;
    lights.reserve(actor.used.size());
    for (const UsedLight& used : actor.used)
        lights.push_back(ready(used.light, used.visibility));
    double peak_sum = 0.0;
    for (std::size_t i = 0; i < colours.size(); ++i) {
        const glm::vec3 normal = rotation * normals[i];
        const glm::vec3 position = glm::vec3(transform * glm::vec4(positions[i], 1.0f));
        const glm::vec3 c = light_from(actor.ambient, lights, position, normal);
        peak_sum += std::max({unit_channel(c.r), unit_channel(c.g), unit_channel(c.b)});
        colours[i] = mask ? glm::vec4{64.0f, 0.0f, 64.0f, 1.0f} : table_colour(c);
    }
    return peak_sum;
}

ShadedVertices shade_vertices(const std::vector<glm::vec3>& normals, const std::vector<glm::vec3>& positions,
                              const glm::mat4& transform, const glm::mat3& rotation, const ActorLight& actor,
                              bool mask)
{
    ShadedVertices out;
    out.colours.resize(std::min(normals.size(), positions.size()));
    out.peak_sum = shade_into(out.colours, normals, positions, transform, rotation, actor, mask);
    return out;
}

namespace {

// One part's colours to write: found in the parts' order on the calling
// thread, written on the workers (a mesh's jobs by one of them), counted in
// that order again.
struct PartJob {
    core::Entity owner = core::Entity::placeholder();
    core::Handle<gpu::Mesh> handle;
    gpu::Mesh* mesh = nullptr;           // found once every copy is made
    const ActorLight* actor = nullptr;   // none: the part is plain white
    const glm::mat4* transform = nullptr;
    double peak_sum = 0.0;
    std::uint64_t vertices = 0;
};

// The jobs by the mesh they write, each mesh's in the parts' order (one
// actor's parts may share a mesh: the last in that order wins).
std::vector<std::vector<std::size_t>> by_mesh(const std::vector<PartJob>& jobs)
{
    std::vector<std::vector<std::size_t>> groups;
    std::unordered_map<const gpu::Mesh*, std::size_t> group_of;
    for (std::size_t i = 0; i < jobs.size(); ++i) {
        const auto [group, fresh] = group_of.try_emplace(jobs[i].mesh, groups.size());
        if (fresh)
            groups.emplace_back();
        groups[group->second].push_back(i);
    }
    return groups;
}

void write_part(PartJob& job, bool mask)
{
    gpu::MeshData& data = job.mesh->data;
    if (!job.actor) {
        data.colors.assign(data.positions.size(), glm::vec4{1.0f});
        return;
    }
    // The renderer needs one colour per position: vertices without a normal stay white.
    const std::size_t shaded = std::min(data.normals.size(), data.positions.size());
    data.colors.resize(data.positions.size());
    std::fill(data.colors.begin() + static_cast<std::ptrdiff_t>(shaded), data.colors.end(), glm::vec4{1.0f});
    const glm::mat4& m = *job.transform;
    job.peak_sum = shade_into(std::span(data.colors).first(shaded), data.normals, data.positions, m, rotation_of(m),
                              *job.actor, mask);
    job.vertices = shaded;
}

} // namespace

void apply_vertex_light(core::Query<core::Entity, const ActorLight&> actors,
                        core::Query<core::Entity, const LitPart&, const gpu::Mesh3d&, const core::GlobalTransform&,
                                    const gpu::ViewVisibility&, core::Maybe<LitVersion&>,
                                    core::Maybe<const gpu::MeshMaterial3d<gpu::StandardMaterial>&>>
                            parts,
                        core::ResMut<core::Assets<gpu::Mesh>> meshes, core::ResMut<LightStats> stats,
                        core::Commands commands, core::ResMut<VertexLightWriters> writers,
                        std::optional<core::ResMut<skinned::SkinWorkers>> workers)
{
    const auto start = std::chrono::steady_clock::now();
    const bool mask = mask_switch();
    std::vector<PartJob> jobs;
    for (auto [entity, part, mesh3d, global, view, version, material] : parts) {
        if (!view.visible)
            continue;
        if (part.lit_material &&
            (!material || *part.lit_material != glow::material_key(material->material.id()))) {
            if (meshes->get(mesh3d.mesh))
                jobs.push_back({part.owner, mesh3d.mesh});
            continue;
        }
        const auto owner = actors.get(part.owner);
        if (!owner)
            continue;
        const ActorLight& actor = std::get<1>(*owner);
        if (!version)
            commands.entity(entity).insert(LitVersion{actor.version});
        else if (!part.always && version->version == actor.version)
            continue;
        else
            version->version = actor.version;
        if (const auto handle = writable_mesh(entity, part, mesh3d, *meshes, writers->by_mesh, commands))
            jobs.push_back({part.owner, *handle, nullptr, &actor, &global.matrix});
    }
    // Every copy is made: the store holds still until the jobs are done.
    for (PartJob& job : jobs)
        job.mesh = meshes->get_mut(job.handle);
    const std::vector<std::vector<std::size_t>> groups = by_mesh(jobs);
    const auto write = [&](std::size_t group, skinned::lanes::Scratch&) {
        for (const std::size_t i : groups[group])
            write_part(jobs[i], mask);
    };
    skinned::SkinWorkers caller_only(0);
    (workers ? **workers : caller_only).run(groups.size(), write);
    for (const PartJob& job : jobs) {
        job.mesh->modified(gpu::mesh_part::colors);
        if (!job.actor)
            continue;
        auto& [peaks, vertices] = stats->per_actor[job.owner];
        peaks += job.peak_sum;
        vertices += job.vertices;
        stats->vertices += job.vertices;
        ++stats->parts;
    }
    stats->vertex_micros +=
        std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
    ++stats->runs;
}

} // namespace render::actor_light

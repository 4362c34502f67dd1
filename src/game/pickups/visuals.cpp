// Building and keeping the pickups' models.
#include "game/pickups/visuals.hpp"

#include "engine/camera.hpp"
#include "main/event_log.hpp"
#include "pkg_assets/material.hpp"
#include "pkg_assets/numeric.hpp"
#include "pkg_assets/static_mesh.hpp"
#include "pkg_assets/text_format.hpp"
#include "pkg_assets/text_read.hpp"
#include "world/map.hpp"
#include "world/map/textures.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

namespace game::pickups {

namespace {

namespace text = pkg_assets::text;

glm::vec3 engine_normal(const pkg_assets::static_mesh::Vec3& n)
{
    const glm::vec3 v(n.x, n.y, n.z);
    const float length = glm::length(v);
    if (!(length > 0.0f) || !std::isfinite(length))
        return glm::vec3(0.0f);
    const glm::vec3 unit = v / length;
    return {unit.y, unit.z, -unit.x};
}

render::gpu::Mesh section_mesh(const pkg_assets::static_mesh::StaticMesh& mesh, std::vector<std::uint32_t> indices)
{
    render::gpu::Mesh out;
    const bool has_uvs = !mesh.uv_streams.empty();
    for (std::size_t i = 0; i < mesh.positions.size(); ++i) {
        const auto& p = mesh.positions[i];
        out.data.positions.push_back(world::map::engine_point(glm::vec3(p.x, p.y, p.z)));
        out.data.normals.push_back(i < mesh.normals.size() ? engine_normal(mesh.normals[i]) : glm::vec3(0.0f));
        const bool uv = has_uvs && i < mesh.uv_streams.front().size();
        out.data.uv0.push_back(uv ? glm::vec2(mesh.uv_streams.front()[i][0], mesh.uv_streams.front()[i][1])
                                  : glm::vec2(0.0f));
    }
    out.data.indices = std::move(indices);
    return out;
}

core::Handle<render::gpu::StandardMaterial> section_material(const pkg_assets::package_set::PackageSet& set,
                                                             const pkg_assets::package::PackageObject& object,
                                                             const pkg_assets::static_mesh::StaticMesh& mesh,
                                                             std::size_t section,
                                                             const render::skinned::PartStores& stores)
{
    render::gpu::StandardMaterial material;
    if (section < mesh.materials.size()) {
        const auto description = pkg_assets::material::resolve_material(set, object.package, mesh.materials[section]);
        if (description.texture)
            if (const auto image = world::map::load_texture_image(description.texture->package,
                                                                  description.texture->index, stores.images))
                material.base_color_texture = *image;
    }
    return stores.materials.add(std::move(material));
}

std::string bounds_text(const pkg_assets::static_mesh::BoundingBox& box)
{
    return fmt::format("({:.1f}, {:.1f}, {:.1f})..({:.1f}, {:.1f}, {:.1f})", box.min.x, box.min.y, box.min.z, box.max.x,
                       box.max.y, box.max.z);
}

} // namespace

ModelLook model_look(const Pickups& pickups, const ShownPickup& pickup, const PickupClass& cls)
{
    ModelLook look{cls.mesh, cls.draw_scale, cls.draw_scale3d, cls.cull_distance};
    if (pickup.id >= FIRST_DROPPED_ID || pickup.id >= pickups.spots.size())
        return look;
    const PickupSpot& spot = pickups.spots[pickup.id];
    if (spot.mesh)
        look.mesh = spot.mesh;
    if (spot.draw_scale)
        look.draw_scale = *spot.draw_scale;
    if (spot.draw_scale3d)
        look.scale3d = *spot.draw_scale3d;
    if (spot.cull_distance)
        look.cull_distance = *spot.cull_distance;
    return look;
}

glm::vec3 engine_scale(const ModelLook& look)
{
    const glm::vec3 s = look.draw_scale * look.scale3d;
    return {s.y, s.z, s.x};
}

std::vector<std::uint32_t> stale_models(const Pickups& pickups, const PickupModels& models)
{
    std::vector<std::uint32_t> stale;
    for (const auto& [id, model] : models.spawned) {
        const auto shown = pickups.shown.find(id);
        if (shown == pickups.shown.end() || !text::equals_ignoring_ascii_case(shown->second.class_path, model.class_path))
            stale.push_back(id);
    }
    std::ranges::sort(stale);
    return stale;
}

FadePose fade_pose(const SpawnedPickup& model, float t)
{
    const float f = std::max(1.0f - t, 0.01f);
    const std::int32_t turn = pkg_assets::saturating_cast<std::int32_t>(t * 60000.0f);
    const std::int32_t yaw = static_cast<std::int32_t>(static_cast<std::int64_t>(model.rotation.y) + turn);
    return {model.scale * f, world::map::rotator_to_quat(model.rotation.x, yaw, model.rotation.z)};
}

bool culled(float cull_distance, glm::vec3 camera, glm::vec3 position)
{
    return cull_distance > 0.0f && glm::distance(camera, position) > cull_distance;
}

std::optional<std::vector<ModelPart>> build_model(const pkg_assets::package_set::PackageSet& set,
                                                  std::string_view mesh_path, const render::skinned::PartStores& stores)
{
    const auto object = pkg_assets::package_set::find_object_by_path(set, mesh_path, "StaticMesh");
    if (!object)
        return std::nullopt;
    const auto mesh = pkg_assets::static_mesh::read_static_mesh(*object->package, object->index);
    if (!mesh)
        return std::nullopt;
    std::vector<ModelPart> parts;
    for (std::size_t s = 0; s < mesh->sections.size(); ++s) {
        const auto& section = mesh->sections[s];
        const std::size_t first = section.first_index;
        const std::size_t count = std::size_t{3} * section.triangle_count;
        if (count == 0 || first + count > mesh->indices.size())
            continue;
        std::vector<std::uint32_t> indices(mesh->indices.begin() + static_cast<std::ptrdiff_t>(first),
                                           mesh->indices.begin() + static_cast<std::ptrdiff_t>(first + count));
        parts.push_back({stores.meshes.add(section_mesh(*mesh, std::move(indices))),
                         section_material(set, *object, *mesh, s, stores)});
    }
    havenrun::write_event("pickup_model", fmt::format("mesh={} parts={} bounds_gu={}", havenrun::field_value(mesh_path),
                                                      parts.size(), bounds_text(mesh->bounding_box)));
    if (parts.empty())
        return std::nullopt;
    return parts;
}

} // namespace game::pickups

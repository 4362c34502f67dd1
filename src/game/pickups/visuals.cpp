// Building and keeping the pickups' models.
#include "game/pickups/visuals.hpp"

#include "engine/camera.hpp"
#include "base/event_log.hpp"
#include "pkg_assets/material.hpp"
#include "pkg_assets/numeric.hpp"
#include "pkg_assets/static_mesh.hpp"
#include "pkg_assets/text_format.hpp"
#include "pkg_assets/text_read.hpp"
#include "world/map.hpp"
#include "world/map/static_meshes.hpp"
#include "world/map/textures.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

namespace game::pickups {

namespace {

namespace text = pkg_assets::text;

// Mesh materials are indexed by section number. A section past the end of that list, or one whose
// texture does not resolve or load, still gets a handle, to a material without a base colour
// texture from here.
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
    // Spot ids index the spots vector directly, so both tests must come before that access.
    // Dropped pickups and ids without a spot keep the class values.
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
    // With draw scale 2 and 3D scale (1, 2, 3), s is (2, 4, 6) and the result is (4, 6, 2): served
    // y, z, x become engine x, y, z.
    const glm::vec3 s = look.draw_scale * look.scale3d;
    return {s.y, s.z, s.x};
}

std::vector<std::uint32_t> stale_models(const Pickups& pickups, const PickupModels& models)
{
    std::vector<std::uint32_t> stale;
    for (const auto& [id, model] : models.spawned) {
        const auto shown = pickups.shown.find(id);
        // The class comparison ignores ASCII case, so a path that differs only in letter case does
        // not make the model stale.
        if (shown == pickups.shown.end() || !text::equals_ignoring_ascii_case(shown->second.class_path, model.class_path))
            stale.push_back(id);
    }
    // An unordered_map has no fixed iteration order; sorting gives the caller the same id order
    // for the same set of models.
    std::ranges::sort(stale);
    return stale;
}

FadePose fade_pose(const SpawnedPickup& model, float t)
{
    // The size falls linearly and stops at one hundredth, so it never reaches zero or turns
    // negative when t passes 1. At t = 0.5 the factor is 0.5 and the turn is 30000 rotation units.
    const float f = std::max(1.0f - t, 0.01f);
    const std::int32_t turn = pkg_assets::saturating_cast<std::int32_t>(t * 60000.0f);
    // The addition runs in 64 bits because two 32-bit values could overflow, which is undefined
    // for signed integers. Only yaw changes; the other two angles stay as spawned.
    const std::int32_t yaw = static_cast<std::int32_t>(static_cast<std::int64_t>(model.rotation.y) + turn);
    return {model.scale * f, world::map::rotator_to_quat(model.rotation.x, yaw, model.rotation.z)};
}

bool culled(float cull_distance, glm::vec3 camera, glm::vec3 position)
{
    // A model exactly at the cull distance is still shown.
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
        world::map::WindingCount winding;
        // A section without geometry is left out, so there can be fewer parts than sections. The
        // material is therefore looked up by s, not by the position in parts.
        std::optional<world::map::PartGeometry> geometry =
            world::map::build_part_geometry(*mesh, mesh->sections[s], false, winding);
        if (!geometry)
            continue;
        render::gpu::Mesh part;
        part.data = std::move(geometry->data);
        parts.push_back({stores.meshes.add(std::move(part)),
                         section_material(set, *object, *mesh, s, stores)});
    }
    // Written before the empty check, so a mesh that was read but gave no parts still leaves a
    // record with parts=0. A mesh that is not found or not readable returns earlier, without this
    // event.
    havenrun::write_event("pickup_model", fmt::format("mesh={} parts={} bounds_gu={}", havenrun::field_value(mesh_path),
                                                      parts.size(), bounds_text(mesh->bounding_box)));
    if (parts.empty())
        return std::nullopt;
    return parts;
}

} // namespace game::pickups

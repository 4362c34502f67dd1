#include "zeds/fireball.hpp"

#include "pkg_assets/properties.hpp"
#include "render/gpu/components.hpp"
#include "world/map.hpp"

namespace zeds::fireball {

std::expected<gore::ActorModel, std::string> class_static_mesh(const gore::PackageSet& set,
                                                               const gore::ClassIndex& classes,
                                                               const gore::PackageObject& cls,
                                                               std::optional<std::string_view> mesh_path,
                                                               std::string label,
                                                               const render::skinned::PartStores& stores)
{
    const auto found = pkg_assets::class_defaults::default_property(classes, cls, "DrawScale");
    const auto* scale = found ? std::get_if<pkg_assets::properties::Float>(&found->value) : nullptr;
    const float draw_scale = scale ? scale->value : 1.0f;
    const std::vector<gore::PackageObject> skins = gore::read_skins(classes, cls);
    std::optional<gore::PackageObject> mesh;
    if (mesh_path)
        mesh = pkg_assets::package_set::find_object_by_path(set, *mesh_path);
    else if (auto by_default = gore::object_default(set, classes, cls, "StaticMesh", "static mesh not found"))
        mesh = std::move(*by_default);
    if (!mesh)
        return std::unexpected(std::string("static mesh not found"));
    return gore::build_piece_mesh(set, *mesh, skins, std::move(label), draw_scale, stores);
}

void model_material_handles(const gore::ActorModel& model, core::Commands& commands, core::Entity parent)
{
    for (const gore::ModelPart& part : model.parts)
        commands
            .spawn(core::Transform{}, render::gpu::Mesh3d{part.mesh},
                   render::gpu::MeshMaterial3d<render::gpu::StandardMaterial>{part.material})
            .set_parent(parent);
}

std::vector<HitCandidate> hit_candidates(const std::optional<HitCandidate>& first,
                                         const game::combat::RemotePlayers& remote)
{
    std::vector<HitCandidate> out;
    if (first)
        out.push_back(*first);
    for (const game::combat::RemotePlayer& player : remote.players)
        if (player.alive)
            out.push_back({HitCandidate::Kind::RemotePlayer, player.client, world::map::served_point(player.position), 0});
    return out;
}

void FireballPlugin::build(core::App& app) const
{
    app.add_message<SpawnFireball>().init_resource<FireballModel>();
}

} // namespace zeds::fireball

#pragma once
// The level's projectors built once per map as ordinary meshes: every
// projector's paint on each receiving material becomes one mesh drawn with a
// ProjectorMaterial.
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "core/app.hpp"
#include "render/projector.hpp"
#include "render/projector_material.hpp"
#include "world/map.hpp"

namespace render::projectors {

// A projector's texture: its object path and, when it loaded, the image with
// the size of its first mip.
struct ProjectorTexture {
    std::string path;
    std::optional<core::Handle<render::gpu::Image>> image;
    glm::vec2 size{0.0f};
};
// The texture of a projector, or none when it has no texture reference.
using TextureOf = std::function<std::optional<ProjectorTexture>(const pkg_assets::level::ProjectorActor&)>;

// One projector's paint on one receiving material, ready to spawn.
struct PaintedPiece {
    std::size_t projector = 0; // index into MapProjectors
    render::gpu::Mesh mesh;    // positions relative to the projector
    core::Handle<ProjectorMaterial> material;
};

// Builds the pieces of every projector, writing "map_decal", "map_decal_piece"
// (with `piece_log`) and "map_decals".
std::vector<PaintedPiece> paint_projectors(const MapProjectors& projectors, const ProjectorReceivers& receivers,
                                           const TextureOf& texture_of, core::Assets<ProjectorMaterial>& materials,
                                           bool piece_log);

// "projector_receivers" fields of the loader's hand-over.
std::string receivers_fields(const ProjectorReceivers& receivers);

// Spawns one map-scoped entity per piece at its projector's place.
void spawn_pieces(core::Commands& commands, const MapProjectors& projectors, std::vector<PaintedPiece> pieces,
                  core::Assets<render::gpu::Mesh>& meshes);

// Builds the map's projectors after its load and drops the receivers.
void spawn_map_projectors(core::Commands commands, core::Res<world::map::MapRequest> request,
                          core::Res<MapProjectors> projectors, std::optional<core::Res<ProjectorReceivers>> receivers,
                          core::ResMut<core::Assets<render::gpu::Image>> images,
                          core::ResMut<core::Assets<render::gpu::Mesh>> meshes,
                          core::ResMut<core::Assets<ProjectorMaterial>> materials);

struct ProjectorPlugin {
    void build(core::App& app) const;
};

} // namespace render::projectors

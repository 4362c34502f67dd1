// The projector receivers the load gathers: the level's projectors entered by
// the bounds of their volumes, then the BSP polygons and terrain triangles
// near them, handed over after the terrain.
#include "world/map/load.hpp"

#include "pkg_assets/material.hpp"
#include "pkg_assets/package.hpp"
#include "pkg_assets/texture.hpp"
#include "world/map/translator.hpp"

#include <cmath>

namespace world::map {
namespace {

namespace proj = render::projectors;

// The size of a projector's texture: the base texture of the material its
// ProjTexture names, by its first mip.
std::optional<glm::vec2> texture_size(const LoadPass& pass, const pkg_assets::package::ObjectRef& ref)
{
    const pkg_assets::material::MaterialDesc desc = pkg_assets::material::resolve_material(pass.set, pass.level, ref);
    if (!desc.texture)
        return std::nullopt;
    const auto texture = pkg_assets::texture::read_texture(*desc.texture->package, desc.texture->index);
    // A texture that cannot be read, or has no mips, gives no size, and enter_projectors then
    // leaves its projector out.
    if (!texture || texture->mips.empty())
        return std::nullopt;
    return glm::vec2(static_cast<float>(texture->mips.front().width), static_cast<float>(texture->mips.front().height));
}

// The first image of the combiner build the material's glow record draws as its base.
std::optional<core::Handle<render::gpu::Image>> combiner_stage_image(const MaterialTranslator& translator,
                                                                    MaterialKey key)
{
    const auto record = translator.glow_index.find(key);
    if (record == translator.glow_index.end())
        return std::nullopt;
    const auto& comb = translator.glow_records[record->second].comb;
    if (!comb)
        return std::nullopt;
    // Empty slots are passed over; if no slot holds an image, the receiver is left without a
    // texture.
    for (const auto& image : comb->textures)
        if (image.valid())
            return image;
    return std::nullopt;
}

// Zero, overflowing and NaN lengths all give the zero vector, so no division by zero reaches the
// normals.
glm::vec3 unit_or_zero(glm::vec3 v)
{
    const float length = glm::length(v);
    return length > 0.0f && std::isfinite(length) ? v / length : glm::vec3(0.0f);
}

} // namespace

// Starts the receivers afresh, so it has to run before receiver_material and the offers. A later
// run would discard the gathered triangles and the materials that cached indices point at.
void enter_projectors(LoadPass& pass)
{
    pass.receivers = {};
    std::map<std::string, std::optional<glm::vec2>> sizes;
    for (const pkg_assets::level::ProjectorActor& projector : pass.actors.projectors) {
        if (!projector.texture)
            continue;
        const std::string path = pkg_assets::package::write_object_path(*pass.level, *projector.texture);
        // An empty size is stored too, so projectors sharing an unreadable texture cost one
        // attempt, not one each.
        auto [size, fresh] = sizes.try_emplace(path);
        if (fresh)
            size->second = texture_size(pass, *projector.texture);
        if (!size->second)
            continue;
        const proj::ProjectorFrustum frustum = proj::projector_frustum(projector, size->second->x, size->second->y);
        proj::enter_projector_box(pass.receivers, proj::frustum_bounds(frustum));
    }
}

// Gives the material's position in the receiver list, adding it on first sight. The cache goes by
// material key, so later calls with another name return the first entry and its name.
std::uint32_t receiver_material(LoadPass& pass, const MaterialTranslator& translator, const StandardHandle& material,
                                std::string name)
{
    const MaterialKey key = material_key(material);
    const auto known = pass.receiver_materials.find(key);
    if (known != pass.receiver_materials.end())
        return known->second;
    proj::ReceiverMaterial entry;
    entry.name = std::move(name);
    // A material the store does not hold still gets an entry with its name and default look, and
    // that entry is cached like the others.
    if (const render::gpu::StandardMaterial* standard = translator.standards->get(material)) {
        entry.tint = standard->base_color;
        // The material's own texture wins; combiner stages are consulted only when it has none.
        if (standard->base_color_texture.valid())
            entry.texture = standard->base_color_texture;
        else if (const auto stage = combiner_stage_image(translator, key)) {
            // The surface's look comes from its combiner stages: their first image, untinted.
            entry.texture = *stage;
            entry.tint = glm::vec4(1.0f);
            entry.from_combiner = true;
        }
        // The cutoff counts for masked materials alone; any other blend mode passes 0.
        entry.alpha_test = standard->alpha_mode == render::gpu::BlendMode::Mask ? standard->alpha_cutoff : 0.0f;
    }
    // Read before the push, so it is the new entry's index.
    const auto index = static_cast<std::uint32_t>(pass.receivers.materials.size());
    pass.receivers.materials.push_back(std::move(entry));
    pass.receiver_materials.emplace(key, index);
    return index;
}

// Splits the polygon into a fan around its first corner: four corners give (0, 1, 2) and (0, 2,
// 3). Fewer than three corners offer nothing. `uvs` needs an entry for each corner, as it is read
// with the same indices.
void offer_polygon(LoadPass& pass, std::span<const glm::vec3> corners, std::span<const glm::vec2> uvs, glm::vec3 normal,
                   std::optional<std::uint32_t> material, bool unlit, std::uint8_t kind)
{
    for (std::size_t i = 1; i + 1 < corners.size(); ++i) {
        proj::ReceiverTriangle triangle;
        triangle.material = material;
        triangle.positions = {corners[0], corners[i], corners[i + 1]};
        triangle.uvs = {uvs[0], uvs[i], uvs[i + 1]};
        // The polygon is flat, so its corners share one normal.
        triangle.normals.fill(normal);
        triangle.unlit = unlit;
        triangle.kind = kind;
        proj::offer_triangle(pass.receivers, triangle);
    }
}

// Has to come last: it adds the terrain and then moves the receivers out of the pass, so anything
// offered afterwards misses the inserted resource.
void hand_over_receivers(LoadPass& pass, const world::collision::CollisionGeometry& collision, core::Commands& commands)
{
    const world::collision::TriangleGroup& terrain = collision.terrain;
    const std::size_t points = terrain.vertices.size();
    for (const auto& [a, b, c] : terrain.triangles) {
        // A triangle naming a vertex outside the terrain's list is skipped before its positions
        // are read.
        if (a >= points || b >= points || c >= points)
            continue;
        proj::ReceiverTriangle triangle;
        triangle.positions = {terrain.vertices[a], terrain.vertices[b], terrain.vertices[c]};
        // The direction follows the corner order. A triangle without area gets a zero normal and
        // is still offered.
        const glm::vec3 normal = unit_or_zero(glm::cross(triangle.positions[1] - triangle.positions[0],
                                                         triangle.positions[2] - triangle.positions[0]));
        triangle.normals.fill(normal);
        triangle.kind = 4;
        proj::offer_triangle(pass.receivers, triangle);
    }
    commands.insert_resource(std::move(pass.receivers));
    // A moved-from object has unspecified contents; the assignment leaves the pass with a properly
    // empty set.
    pass.receivers = {};
}

} // namespace world::map

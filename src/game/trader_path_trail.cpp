// The whisps' trail: every sprite of every whisp as a camera-facing quad of
// one additive mesh, rebuilt each frame from the whisps' sprites.
#include "game/trader_path.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "core/transform.hpp"
#include "engine/camera.hpp"
#include "base/event_log.hpp"
#include "pkg_assets/class_defaults.hpp"
#include "pkg_assets/material.hpp"
#include "pkg_assets/package_set.hpp"
#include "pkg_assets/text_format.hpp"
#include "render/gpu/components.hpp"
#include "render/gpu/standard.hpp"
#include "render/particles/library.hpp"
#include "world/map.hpp"

namespace game::trader_path {
namespace {

namespace gpu = render::gpu;
namespace cd = pkg_assets::class_defaults;
namespace pset = pkg_assets::package_set;
namespace props = pkg_assets::properties;

// The class whose default Skins entry supplies the trail's material and texture.
constexpr const char* WHISP_CLASS = "BHMod.RedWhisp";

// What the whisp's skin lookup yielded. The fields fill in step by step, so a material without a
// texture is a valid result; textured turns true only once an image has loaded, and until then
// image is a default handle and name stays "-".
struct WhispSkin {
    std::optional<pkg_assets::material::MaterialDesc> material;
    core::Handle<gpu::Image> image;
    bool textured = false;
    std::string name = "-";
};

// Goes from the class to its default Skins array, the first reference in it, the material and then
// the texture. Any step that fails returns what has been gathered so far, so the caller can still
// log how far the lookup came.
WhispSkin read_whisp_skin(const pset::PackageSet& set, const cd::ClassIndex& classes, core::Assets<gpu::Image>& images)
{
    WhispSkin skin;
    const auto whisp = pset::lookup_object_path(set, WHISP_CLASS);
    const auto skins = whisp ? cd::default_property(classes, *whisp, "Skins") : std::nullopt;
    const auto* array = skins ? std::get_if<props::Array>(&skins->value) : nullptr;
    if (!array || array->bytes.empty())
        return skin;
    // The array is held as raw bytes, and just one reference is read from its start; later skins
    // are not looked at.
    pkg_assets::reader::ByteReader reader(array->bytes);
    const auto ref = pkg_assets::package::read_object_ref(reader);
    if (!ref)
        return skin;
    // Resolved against the package the default was found in, because that is where the reference
    // was stored.
    skin.material = pkg_assets::material::resolve_material(set, skins->found_in.package, *ref);
    if (!skin.material->texture)
        return skin;
    if (const auto image = render::particles::load_texture_image(set, *skin.material->texture, false, false, images)) {
        skin.image = *image;
        skin.textured = true;
        skin.name = pkg_assets::package::object_path(*skin.material->texture);
    }
    return skin;
}

// Log form of the material's chain: "None" when no material was resolved, otherwise the quoted
// steps as one list.
std::string chain_text(const WhispSkin& skin)
{
    if (!skin.material)
        return "None";
    std::vector<std::string> steps;
    for (const std::string& step : skin.material->chain)
        steps.push_back(pkg_assets::text::quoted(step));
    return pkg_assets::text::optional(pkg_assets::text::list(steps));
}

// Creates the single trail entity with an empty mesh, which draw_trail refills later. With no map
// request there are no packages to open, so the entity is still made, but with the default skin.
void spawn_trail_mesh(core::Commands commands, std::optional<core::Res<world::map::MapRequest>> request,
                      std::optional<core::ResMut<core::Assets<gpu::Image>>> images,
                      std::optional<core::ResMut<core::Assets<gpu::StandardMaterial>>> materials,
                      std::optional<core::ResMut<core::Assets<gpu::Mesh>>> meshes)
{
    if (!images || !materials || !meshes)
        return;
    WhispSkin skin;
    if (request) {
        const pset::PackageSet set = pset::open((*request)->root);
        const cd::ClassIndex classes = cd::build_class_index(set);
        skin = read_whisp_skin(set, classes, **images);
    }
    havenrun::write_event("trader_whisp_ready", fmt::format("chain={} texture={} name={}", chain_text(skin),
                                                            skin.textured, havenrun::field_value(skin.name)));
    gpu::StandardMaterial material;
    material.base_color = glm::vec4(1.0f);
    material.base_color_texture = skin.image;
    material.unlit = true;
    // Both faces are drawn, so the winding of the quads does not matter.
    material.double_sided = true;
    material.cull = gpu::CullMode::None;
    // Additive blending makes black invisible, which is why trail_geometry fades sprites by
    // darkening their colour and leaves alpha at 1.
    material.alpha_mode = gpu::BlendMode::Additive;
    // The transform is the identity because the vertices are already world positions. Culling is
    // off since the mesh's extent changes with every rebuild, and the entity starts hidden because
    // its mesh is empty.
    commands.spawn(core::Transform{}, gpu::Mesh3d{(*meshes)->add(gpu::Mesh{})},
                   gpu::MeshMaterial3d<gpu::StandardMaterial>{(*materials)->add(material)}, gpu::Visibility::Hidden,
                   gpu::NoFrustumCulling{}, TrailMesh{});
}

void draw_trail(core::Res<TraderPath> path,
                core::Query<const core::Transform&, core::With<engine::camera::FlyCamera>, core::Without<TrailMesh>>
                    cameras,
                core::Query<const gpu::Mesh3d&, gpu::Visibility&, core::With<TrailMesh>> trails,
                std::optional<core::ResMut<core::Assets<gpu::Mesh>>> meshes)
{
    const auto camera = cameras.single();
    auto trail = trails.single();
    if (!camera || !trail || !meshes)
        return;
    auto& [mesh3d, visibility] = *trail;
    // Counted before touching the mesh: with no sprites the entity is only hidden, and the old
    // vertices stay in the mesh until the next rebuild.
    std::size_t sprites = 0;
    for (const Whisp& whisp : path->whisps)
        sprites += whisp.sprites.size();
    if (sprites == 0) {
        if (visibility != gpu::Visibility::Hidden)
            visibility = gpu::Visibility::Hidden;
        return;
    }
    gpu::Mesh* mesh = (*meshes)->get_mut(mesh3d.mesh);
    if (!mesh)
        return;
    TrailGeometry geometry = trail_geometry(*path, camera->rotation);
    mesh->data.positions = std::move(geometry.positions);
    mesh->data.uv0 = std::move(geometry.uvs);
    mesh->data.colors = std::move(geometry.colours);
    mesh->data.indices = std::move(geometry.indices);
    // Reports the edit once all four arrays have been replaced and match each other again.
    mesh->modified();
    visibility = gpu::Visibility::Visible;
}

} // namespace

// Builds 4 vertices and 6 indices per sprite, so 10 sprites give 40 positions, UVs and colours and
// 60 indices. It depends on nothing but its arguments.
TrailGeometry trail_geometry(const TraderPath& path, const glm::quat& camera_rotation)
{
    TrailGeometry out;
    std::size_t sprites = 0;
    for (const Whisp& whisp : path.whisps)
        sprites += whisp.sprites.size();
    out.positions.reserve(4 * sprites);
    out.uvs.reserve(4 * sprites);
    out.colours.reserve(4 * sprites);
    out.indices.reserve(6 * sprites);
    // The camera's right and up axes in world space; quads spanned by them face the camera.
    const glm::vec3 right = camera_rotation * glm::vec3(1.0f, 0.0f, 0.0f);
    const glm::vec3 up = camera_rotation * glm::vec3(0.0f, 1.0f, 0.0f);
    for (const Whisp& whisp : path.whisps) {
        for (const WhispSprite& s : whisp.sprites) {
            // Index of this sprite's first vertex, taken before its corners are added. The third
            // sprite has base 8 and indices 8, 9, 10 and 8, 10, 11.
            const auto base = static_cast<std::uint32_t>(out.positions.size());
            const float t = std::clamp(s.age / SPRITE_LIFE, 0.0f, 1.0f);
            // Brightness rises over the first fifth of the life while a linear fade runs
            // throughout: t = 0.1 gives 0.5 * 0.9 = 0.45, t = 0.2 the peak of 0.8, t = 1 gives 0.
            // A sprite older than SPRITE_LIFE is clamped to 1 and so adds no light.
            const float a = std::min(t / 0.2f, 1.0f) * (1.0f - t);
            const glm::vec3 c = world::map::engine_point(s.position);
            // Half the edge length after scaling by 0.02: a size of 50 gives 0.5.
            const float h = s.size * 0.5f * 0.02f;
            const float sn = std::sin(s.angle), cs = std::cos(s.angle);
            // p and q are perpendicular half-edges turned by the sprite's angle within the camera
            // plane; at angle 0 they are plain right and up, each h long.
            const glm::vec3 p = (right * cs + up * sn) * h;
            const glm::vec3 q = (up * cs - right * sn) * h;
            // The texture is a 4 by 4 grid: the low two bits pick the column, the rest the row.
            // Frame 6 is column 2, row 1, so u runs from 0.5 to 0.75 and v from 0.25 to 0.5.
            // Frames 0 to 15 stay inside the grid.
            const float col = static_cast<float>(s.frame & 3u), row = static_cast<float>(s.frame >> 2);
            const glm::vec4 colour(a, a * 40.0f / 255.0f, a * 40.0f / 255.0f, 1.0f);
            out.positions.insert(out.positions.end(), {c - p - q, c + p - q, c + p + q, c - p + q});
            // Same corner order as the positions. The two corners on the -q side take the larger
            // v, so the picture stands upright.
            out.uvs.insert(out.uvs.end(), {{col / 4.0f, (row + 1.0f) / 4.0f},
                                           {(col + 1.0f) / 4.0f, (row + 1.0f) / 4.0f},
                                           {(col + 1.0f) / 4.0f, row / 4.0f},
                                           {col / 4.0f, row / 4.0f}});
            out.colours.insert(out.colours.end(), 4, colour);
            out.indices.insert(out.indices.end(), {base, base + 1, base + 2, base, base + 2, base + 3});
        }
    }
    return out;
}

void add_trail_systems(core::App& app)
{
    app.add_systems(core::PostStartup, spawn_trail_mesh);
    // The camera's own Transform is read, not a propagated one, so the rebuild can run ahead of
    // propagation.
    app.add_systems(core::PostUpdate, core::systems(draw_trail).before(core::TransformSystems::Propagate));
}

} // namespace game::trader_path

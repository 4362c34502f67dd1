/*
 * Shows the beam as a single quad entity that is created once at startup and then moved, never
 * respawned. Startup reads the look from the beam class's default skin and spawns the strip
 * hidden. After that, a system in each PostUpdate reads the traced beam ends and the camera, and
 * either hides the strip or gives it the transform computed by strip_placement. The BeamStrip
 * marker ties the two systems together.
 */
#include "weapons/zed_beam.hpp"

#include <fmt/format.h>

#include <cmath>

#include "core/asset.hpp"
#include "core/commands.hpp"
#include "core/query.hpp"
#include "core/schedule.hpp"
#include "core/system.hpp"
#include "engine/camera.hpp"
#include "base/event_log.hpp"
#include "pkg_assets/class_defaults.hpp"
#include "pkg_assets/material.hpp"
#include "pkg_assets/package.hpp"
#include "pkg_assets/package_set.hpp"
#include "pkg_assets/properties.hpp"
#include "pkg_assets/reader.hpp"
#include "pkg_assets/text_format.hpp"
#include "render/gpu/components.hpp"
#include "render/gpu/quad_mesh.hpp"
#include "render/gpu/standard.hpp"
#include "render/particles/library.hpp"
#include "weapons/projectile.hpp"
#include "world/map.hpp"

namespace weapons::zed_beam {
namespace {

namespace gpu = render::gpu;
namespace cd = pkg_assets::class_defaults;
namespace props = pkg_assets::properties;
namespace pset = pkg_assets::package_set;

constexpr std::string_view BEAM_CLASS = "BHMod.ZEDBeamEffect";

// An empty material means no usable skin reference was found. The texture handle is meaningful
// only when textured is true.
struct BeamLook {
    std::optional<pkg_assets::material::MaterialDesc> material;
    core::Handle<gpu::Image> texture;
    bool textured = false;
};

// Each failed step returns the look gathered so far, so a missing class, skin or image costs only
// the texture and not the beam.
BeamLook read_beam_look(const pset::PackageSet& set, const cd::ClassIndex& classes, core::Assets<gpu::Image>& images)
{
    BeamLook look;
    const auto beam = pset::lookup_object_path(set, BEAM_CLASS);
    if (!beam)
        return look;
    const auto skins = cd::default_property(classes, *beam, "Skins");
    const auto* array = skins ? std::get_if<props::Array>(&skins->value) : nullptr;
    // The array holds raw serialized bytes, so both the count and the bytes must be non-empty
    // before an element is read. Only the first skin is used.
    if (!array || array->count == 0 || array->bytes.empty())
        return look;
    pkg_assets::reader::ByteReader reader(array->bytes);
    const auto ref = pkg_assets::package::read_object_ref(reader);
    if (!ref)
        return look;
    // The reference is resolved in the package where the default was found, which need not be the
    // beam class's own, because a reference only has meaning inside its package.
    look.material = pkg_assets::material::resolve_material(set, skins->found_in.package, *ref);
    if (look.material->texture)
        if (const auto image = render::particles::load_texture_image(set, *look.material->texture, true, false, images)) {
            look.texture = *image;
            look.textured = true;
        }
    return look;
}

// Keeps two cases apart in the log: "None" when no skin was resolved, otherwise the quoted names
// of the material chain.
std::string chain_text(const BeamLook& look)
{
    if (!look.material)
        return "None";
    std::vector<std::string> names;
    for (const std::string& name : look.material->chain)
        names.push_back(pkg_assets::text::quoted(name));
    return pkg_assets::text::optional(pkg_assets::text::list(names));
}

void spawn_beam(core::Commands commands, std::optional<core::Res<world::map::MapRequest>> request,
                std::optional<core::ResMut<core::Assets<gpu::Image>>> images,
                std::optional<core::ResMut<core::Assets<gpu::StandardMaterial>>> materials,
                std::optional<core::ResMut<core::Assets<gpu::Mesh>>> meshes)
{
    // The strip can't be built without all three asset stores, so nothing is spawned and
    // place_beam later finds no strip.
    if (!images || !materials || !meshes)
        return;
    BeamLook look;
    // Without a map request there is no package root to open; the strip is still spawned, in plain
    // white.
    if (request) {
        const pset::PackageSet set = pset::open((*request)->root);
        const cd::ClassIndex classes = cd::build_class_index(set);
        look = read_beam_look(set, classes, **images);
    }
    havenrun::write_event("zed_beam_ready",
                          fmt::format("chain={} texture={}", chain_text(look), look.textured ? "true" : "false"));
    gpu::StandardMaterial material;
    material.base_color = glm::vec4(1.0f);
    material.base_color_texture = look.texture;
    // Additive blending adds the strip's colour to what lies behind it, so black parts of the
    // texture leave the background unchanged.
    material.alpha_mode = gpu::BlendMode::Additive;
    material.unlit = true;
    material.double_sided = true;
    // Both faces are drawn, because strip_placement doesn't promise which side of the quad is
    // turned to the camera.
    material.cull = gpu::CullMode::None;
    // Hidden at first, as no beam has been traced yet; place_beam makes it visible.
    commands.spawn(core::Transform{}, gpu::Mesh3d{(*meshes)->add(gpu::Mesh{gpu::unit_quad()})},
                   gpu::MeshMaterial3d<gpu::StandardMaterial>{(*materials)->add(material)}, gpu::Visibility::Hidden,
                   BeamStrip{});
}

// Excluding BeamStrip from the camera query keeps the two queries disjoint: one reads transforms
// while the other writes them.
void place_beam(std::optional<core::Res<projectile::BeamView>> view,
                core::Query<const core::Transform&, core::With<engine::camera::FlyCamera>, core::Without<BeamStrip>>
                    cameras,
                core::Query<core::Transform&, gpu::Visibility&, core::With<BeamStrip>> strips)
{
    const auto camera = cameras.single();
    auto strip = strips.single();
    if (!camera || !strip)
        return;
    auto& [transform, visibility] = *strip;
    // Both ends are converted to engine units first, to match the camera's translation. No view, a
    // beam not shown and a beam too short all end up as "not placed".
    const std::optional<core::Transform> placed =
        view && (*view)->shown ? strip_placement(world::map::engine_point((*view)->origin),
                                                 world::map::engine_point((*view)->end), camera->translation)
                               : std::nullopt;
    if (!placed) {
        if (visibility != gpu::Visibility::Hidden)
            visibility = gpu::Visibility::Hidden;
        return;
    }
    transform = *placed;
    visibility = gpu::Visibility::Visible;
}

} // namespace

std::optional<core::Transform> strip_placement(glm::vec3 start, glm::vec3 end, glm::vec3 camera)
{
    const float length = glm::distance(start, end);
    // Avoids dividing by a length near zero. The negated form also turns away NaN ends.
    if (!(length >= 0.001f))
        return std::nullopt;
    const glm::vec3 x = (end - start) / length;
    const glm::vec3 middle = (start + end) * 0.5f;
    // Perpendicular to both the beam and the line to the camera, so the strip's width lies across
    // the view. For a beam along x with the camera at +z from its middle this gives (0, -1, 0).
    // The result is zero when the camera lies on the beam's own line.
    glm::vec3 y = projectile::unit_or_zero(glm::cross(x, camera - middle));
    // Seen along its own line the strip lies across the world's up, kept
    // square to the beam; a vertical beam takes the world's x instead.
    if (y == glm::vec3(0.0f))
        y = projectile::unit_or_zero(glm::vec3(0, 1, 0) - x * x.y);
    // Reached only when the world's up had no part square to the beam: for x = (0, 1, 0) the step
    // above leaves zero, and this one gives (1, 0, 0).
    if (y == glm::vec3(0.0f))
        y = projectile::unit_or_zero(glm::vec3(1, 0, 0) - x * x.x);
    // Completes a right-handed set of unit axes, which the conversion to a quaternion needs. This
    // z points away from the camera.
    const glm::vec3 z = glm::cross(x, y);
    core::Transform out;
    out.translation = middle;
    out.rotation = glm::quat_cast(glm::mat3(x, y, z));
    // Stretches the unit quad: a beam from (0, 0, 0) to (4, 0, 0) is centred at (2, 0, 0) with
    // scale (4, 0.24, 1).
    out.scale = {length, STRIP_WIDTH, 1.0f};
    return out;
}

void ZedBeamPlugin::build(core::App& app) const
{
    app.add_systems(core::PostStartup, spawn_beam);
    // Must run before transforms are propagated, or the strip would be drawn with the previous
    // frame's placement.
    app.add_systems(core::PostUpdate, core::systems(place_beam).before(core::TransformSystems::Propagate));
}

} // namespace weapons::zed_beam

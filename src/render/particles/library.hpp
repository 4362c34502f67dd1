#pragma once
// The effect library: effect templates built from served-game emitter
// classes, with their materials and texture images.
#include "core/system.hpp"
#include "pkg_assets/class_defaults.hpp"
#include "pkg_assets/material.hpp"
#include "pkg_assets/package_set.hpp"
#include "render/particles/effect.hpp"
#include "render/particles/effect_classes.hpp"
#include "world/map.hpp"

#include <array>
#include <map>
#include <string>
#include <string_view>

namespace render::particles {

// The stores a template's images and materials go into.
struct MaterialStores {
    core::Assets<render::gpu::Image>* images = nullptr;
    core::Assets<render::gpu::StandardMaterial>* standard = nullptr;
    core::Assets<ModulateMaterial>* modulate = nullptr;
    core::Assets<BlendMaterial>* blend = nullptr;
    // The regular and alpha-blended styles' sprites; without it they take
    // unlit standard materials.
    core::Assets<SpriteMaterial>* sprite = nullptr;
};

// Pixel switches for the blend a texture is drawn with: opaque alpha sets
// every alpha to 255; doubling makes each colour byte 2c below 128, else 255.
void adjust_pixels(std::vector<std::uint8_t>& rgba, bool opaque_alpha, bool double_colour);

// The blend mode of a material description as the logs name it.
std::string_view blend_word(pkg_assets::material::MaterialBlend blend);

// A mesh section's triangles as 32-bit indices: whole triangles inside the
// index list whose corners all lie below `vertices` (the vertices a copy
// writes); `dropped` counts the triangles left out for their corners.
std::vector<std::uint32_t> mesh_section_indices(std::span<const std::uint16_t> indices, std::size_t first,
                                                std::size_t triangles, std::size_t vertices, std::size_t& dropped);

// The first mip of a texture as an sRGB RGBA8 image; none on any failure.
std::optional<core::Handle<render::gpu::Image>> load_texture_image(const pkg_assets::package_set::PackageSet& set,
                                                                   const pkg_assets::package::PackageObject& texture,
                                                                   bool opaque_alpha, bool double_colour,
                                                                   core::Assets<render::gpu::Image>& images);

struct EmitterMaterial {
    ParticleMaterial material;
    std::string label;
};
EmitterMaterial emitter_material(const EmitterRecord& record, const pkg_assets::package_set::PackageSet& set,
                                 const MaterialStores& stores);

std::vector<ResolvedEndPoint> resolve_end_points(std::span<const pkg_assets::emitter::BeamEndPointDesc> end_points,
                                                 const std::map<std::string, glm::vec3>& tags);

// The emitter's spawning settings on one line, for the level's emitter log.
std::string describe_emitter(const EmitterRecord& record);

EffectTemplate build_effect_template(std::string_view class_name, const pkg_assets::emitter::EmitterDesc& defaults,
                                     const std::map<std::string, glm::vec3>& tags,
                                     const pkg_assets::package_set::PackageSet& set, const MaterialStores& stores);

// Fills the library from the class table once after start-up, and draws each
// of its materials once out of sight (spawn_warm_ups).
void load_library(std::optional<core::Res<world::map::MapRequest>> request, core::ResMut<EffectLibrary> library,
                  core::ResMut<core::Assets<render::gpu::Image>> images,
                  core::ResMut<core::Assets<render::gpu::StandardMaterial>> standard,
                  core::ResMut<core::Assets<ModulateMaterial>> modulate,
                  core::ResMut<core::Assets<BlendMaterial>> blend, core::ResMut<core::Assets<SpriteMaterial>> sprite,
                  core::ResMut<core::Assets<render::gpu::Mesh>> meshes, core::Commands commands);

} // namespace render::particles

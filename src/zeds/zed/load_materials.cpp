// The kind-specific materials of zed classes: the stalker's cloak, the
// Patriarch's translucent copies and the fleshpound's rage glow.
#include "zeds/zed/load.hpp"

#include "pkg_assets/material.hpp"
#include "pkg_assets/properties.hpp"
#include "render/srgb.hpp"
#include "world/map/textures.hpp"

namespace zeds::zed::load {

// Takes over the source's base texture and nothing else, so its other settings fall back to the
// material defaults. A null source gives an untextured tint. The source itself is not changed.
MaterialHandle translucent_copy(const render::gpu::StandardMaterial* source,
                                core::Assets<render::gpu::StandardMaterial>& materials)
{
    render::gpu::StandardMaterial copy;
    if (source)
        copy.base_color_texture = source->base_color_texture;
    // The tint is given as sRGB values and converted to linear for the material. Alpha is plain
    // coverage and is not converted: 0.15 lets 85 percent of the background through.
    copy.base_color = glm::vec4(render::srgb_to_linear(0.85f), render::srgb_to_linear(0.9f), 1.0f, 0.15f);
    copy.alpha_mode = render::gpu::BlendMode::Blend;
    return materials.add(std::move(copy));
}

MaterialHandle make_cloak_material(const SkinnedModel& model, core::Assets<render::gpu::StandardMaterial>& materials)
{
    // Only the first part's material lends its texture, so one cloak material stands for the whole
    // model. The check keeps an empty part list from being indexed.
    const render::gpu::StandardMaterial* first = model.parts.empty() ? nullptr : materials.get(model.parts[0].material);
    return translucent_copy(first, materials);
}

// The first export with a matching name, ignoring case, decides the outcome: if its texture is
// missing or does not load, the result is empty and no later export is tried.
std::optional<MaterialHandle> load_rage_material(const PackageSet& set, const render::skinned::PartStores& stores)
{
    const auto package = pkg_assets::package_set::load_package(set, "BHCharacters");
    if (!package)
        return std::nullopt;
    for (std::size_t i = 0; i < package->exports.size(); ++i) {
        if (!pkg_assets::properties::eq_ignore_case(pkg_assets::package::export_name(*package, i), "FPRedBloomShader"))
            continue;
        const auto description =
            pkg_assets::material::resolve_material(set, package, pkg_assets::package::ObjectRef::export_at(i));
        if (!description.texture)
            return std::nullopt;
        const auto image =
            world::map::load_texture_image(description.texture->package, description.texture->index, stores.images);
        if (!image)
            return std::nullopt;
        render::gpu::StandardMaterial material;
        material.base_color_texture = *image;
        using pkg_assets::material::MaterialBlend;
        // Any other blend keeps the material's default alpha mode.
        if (description.blend == MaterialBlend::Masked)
            material.alpha_mode = render::gpu::BlendMode::Mask;
        else if (description.blend == MaterialBlend::Additive)
            material.alpha_mode = render::gpu::BlendMode::Additive;
        return stores.materials.add(std::move(material));
    }
    return std::nullopt;
}

} // namespace zeds::zed::load

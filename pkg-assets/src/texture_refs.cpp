// The first mip of a referenced texture, for callers that only need one image.
#include "pkg_assets/texture.hpp"

#include "pkg_assets/package_set.hpp"

namespace pkg_assets::texture {

// Gives nullopt for a null or unresolvable reference, a texture that fails to read, or one without
// mips; the error text is dropped.
std::optional<TopMip> read_top_mip(const package_set::PackageSet& set, const package::SharedPackage& package,
                                   ObjectRef ref)
{
    if (ref.is_null())
        return std::nullopt;
    const auto object = package_set::resolve_object(set, package, ref);
    if (!object)
        return std::nullopt;
    auto texture = read_texture(*object->package, object->index);
    if (!texture || texture->mips.empty())
        return std::nullopt;
    TopMip top;
    // The palette reference is resolved from the package that holds the texture, which may differ
    // from the caller's. A palette that can't be resolved or read doesn't fail the call:
    // top.palette just isn't assigned.
    if (texture->format == TextureFormat::P8 && !texture->palette.is_null())
        if (const auto palette_object = package_set::resolve_object(set, object->package, texture->palette))
            if (auto palette = read_palette(*palette_object->package, palette_object->index))
                top.palette = std::move(*palette);
    // The texture is local, so its pixels can be moved out instead of copied.
    Mip& first = texture->mips.front();
    top.data = std::move(first.data);
    top.width = first.width;
    top.height = first.height;
    top.format = texture->format;
    return top;
}

std::array<std::optional<TopMip>, 3> deco_layer_maps(const package_set::PackageSet& set,
                                                     const package::SharedPackage& package, ObjectRef density_map,
                                                     ObjectRef scale_map, ObjectRef color_map)
{
    // Each map is read on its own, so one failure leaves the other two intact.
    return {read_top_mip(set, package, density_map), read_top_mip(set, package, scale_map),
            read_top_mip(set, package, color_map)};
}

} // namespace pkg_assets::texture

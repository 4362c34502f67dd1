/*
 * Resolves dotted paths and object references to indices in the borrowed texture table.
 * texture_by_path finds the object and hands it on to texture_image, which checks the key map
 * before decoding and stores the outcome. An index is a position in the table, so entries must not
 * be removed or reordered while indices are in use.
 */
#include "game/menus/gui_texture.hpp"

#include "render/particles/library.hpp"

#include <pkg_assets/material.hpp>

namespace game::hud {
namespace {

// The base texture of the material the reference names, decoded; none on any failure.
std::optional<menus::gui::GuiTexture> decode_texture(TextureCache& cache,
                                                     const pkg_assets::package::SharedPackage& package,
                                                     pkg_assets::package::ObjectRef ref)
{
    const pkg_assets::material::MaterialDesc material = pkg_assets::material::resolve_material(cache.set, package, ref);
    if (!material.texture)
        return std::nullopt;
    const auto handle = render::particles::load_texture_image(cache.set, *material.texture, false, false, cache.images);
    if (!handle)
        return std::nullopt;
    // The loader returns only a handle; the image is fetched to record its size, which the drawing
    // code uses as texel coordinates.
    const render::gpu::Image* image = cache.images.get(*handle);
    if (!image)
        return std::nullopt;
    return menus::gui::GuiTexture{*handle, static_cast<float>(image->data.width),
                                  static_cast<float>(image->data.height)};
}

} // namespace

std::optional<std::uint64_t> texture_by_path(TextureCache& cache, std::string_view path)
{
    const auto object = pkg_assets::package_set::find_object_by_path(cache.set, path);
    if (!object) {
        // Nothing goes into by_path here, so a repeated request adds the path to the list again.
        cache.missing.emplace_back(path);
        return std::nullopt;
    }
    return texture_image(cache, object->package, pkg_assets::package::ObjectRef::export_at(object->index));
}

std::optional<std::uint64_t> texture_image(TextureCache& cache, const pkg_assets::package::SharedPackage& package,
                                           pkg_assets::package::ObjectRef ref)
{
    // A null reference is not a failure: it is not listed as missing.
    if (ref.is_null())
        return std::nullopt;
    const auto resolved = pkg_assets::package_set::resolve_object(cache.set, package, ref);
    // Keying by the resolved object's path lets references from different packages share one
    // entry.
    const std::string key =
        resolved ? pkg_assets::package::object_path(*resolved) : pkg_assets::package::debug_text(ref);
    if (const auto known = cache.by_path.find(key); known != cache.by_path.end())
        return known->second.found ? std::optional(known->second.index) : std::nullopt;
    CachedTexture entry;
    if (const auto texture = decode_texture(cache, package, ref)) {
        // The index is the table's size before the append, so it must be read first: with three
        // textures stored, the new one gets index 3.
        entry = {true, cache.textures.size()};
        cache.textures.push_back(*texture);
    } else {
        cache.missing.push_back(key);
    }
    // Failures are stored too, so a bad object is decoded and listed only once.
    cache.by_path.emplace(key, entry);
    return entry.found ? std::optional(entry.index) : std::nullopt;
}

} // namespace game::hud

#pragma once
// Pictures of the served game's packages for the 2D screens, by dotted path or
// object reference: each object is decoded once per cache into the cache's
// texture table, and failures are remembered (paths that name no object are
// searched again).
#include "game/menus/gui.hpp"

#include <pkg_assets/package_set.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace game::hud {

// A looked-up key: the table index when it decoded.
struct CachedTexture {
    bool found = false;
    std::uint64_t index = 0;
};

// A loader's cache while it loads: everything is borrowed, so the loader keeps
// the table and the key map between loads.
struct TextureCache {
    std::vector<menus::gui::GuiTexture>& textures;
    std::vector<std::string>& missing; // paths and keys that did not load, in order
    const pkg_assets::package_set::PackageSet& set;
    core::Assets<render::gpu::Image>& images;
    // Full dotted path of the resolved object, or the reference's text form.
    std::unordered_map<std::string, CachedTexture>& by_path;
};

// The picture of a dotted path ("Package.Object" or "Package.Group.Object").
std::optional<std::uint64_t> texture_by_path(TextureCache& cache, std::string_view path);

// The picture of an object reference of `package`: the base texture of the
// material it names, decoded as stored (alpha kept, colours not doubled).
std::optional<std::uint64_t> texture_image(TextureCache& cache, const pkg_assets::package::SharedPackage& package,
                                           pkg_assets::package::ObjectRef ref);

} // namespace game::hud

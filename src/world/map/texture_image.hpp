#pragma once
// One served-game texture as one engine image: its largest level decoded to
// RGBA8, without a cache; callers keep their own.
#include "core/asset.hpp"
#include "pkg_assets/package.hpp"
#include "render/gpu/components.hpp"

#include <optional>

namespace world::map {

// The image of the texture's first mip level, or nothing when the texture
// cannot be read, has no level, or its first level does not decode (palette
// textures included: no palette is looked up here).
std::optional<core::Handle<render::gpu::Image>> load_texture_image(const pkg_assets::package::PackageObject& texture,
                                                                    core::Assets<render::gpu::Image>& images);

// The sampler of such images: linear, nearest between mip levels, repeating
// in u and v, clamped in w.
render::gpu::SamplerDesc single_texture_sampler();

} // namespace world::map

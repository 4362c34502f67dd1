#pragma once
// Level textures: served-game textures as engine images, cached per object
// path for one load pass; images combined on the CPU; the single-image loader
// other subsystems use; the texture statistics.
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/asset.hpp"
#include "pkg_assets/package_set.hpp"
#include "render/gpu/components.hpp"

namespace world::map {

using ImageHandle = core::Handle<render::gpu::Image>;

// What the pass's textures are made with.
struct TextureSettings {
    std::uint16_t anisotropy = 8;
    bool bc_supported = false; // the GPU takes BC1-BC3 images
    // Block textures go decoded while the pass's texture bytes stay within
    // decoded_budget (a processor device).
    bool prefer_decoded = false;
};

inline constexpr std::size_t decoded_budget = std::size_t{256} << 20;

struct FetchedTexture {
    ImageHandle image;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};
// None: the texture did not decode.
using FetchResult = std::optional<FetchedTexture>;

// One image combined on the CPU: its source key, "opacity" or "blend", its level count.
struct CombinedImage {
    std::string key;
    std::string kind;
    std::uint32_t levels = 0;
};

// A texture's levels decoded to RGBA8, with its address modes.
struct DecodedMips {
    std::vector<std::vector<std::uint8_t>> levels;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    render::gpu::AddressMode address_u = render::gpu::AddressMode::Repeat;
    render::gpu::AddressMode address_v = render::gpu::AddressMode::Repeat;
};

// The pass's texture side: settings, the cache by object path (also of the
// tinted and opacity images under their own keys) and the counters.
struct TextureFetch {
    const pkg_assets::package_set::PackageSet* set = nullptr;
    core::Assets<render::gpu::Image>* images = nullptr;
    TextureSettings settings;
    std::unordered_map<std::string, FetchResult> cache;
    std::uint64_t uploaded = 0;
    std::uint64_t compressed = 0;
    std::uint64_t failed = 0;
    std::uint64_t bytes = 0;
    std::vector<std::string> clamped; // "path:u", "path:v" or "path:uv"
    std::vector<CombinedImage> combined;
};

// The texture as an engine image, decoded once per path and pass.
FetchResult fetch_texture(TextureFetch& fetch, const pkg_assets::package::PackageObject& texture);
// Every usable level decoded to RGBA8, without cache or counting.
std::optional<DecodedMips> decoded_mips(const pkg_assets::package_set::PackageSet& set,
                                        const pkg_assets::package::PackageObject& texture);
// Uploads decoded levels (RGBA8, sRGB) with the pass's sampler settings and counts their bytes.
ImageHandle upload_levels(TextureFetch& fetch, const DecodedMips& mips);
// Uploads levels combined on the CPU (RGBA8, sRGB) and records them under `key` as `kind`.
ImageHandle upload_combined(TextureFetch& fetch, const DecodedMips& mips, const std::string& key,
                            const std::string& kind);
// The first level of one texture as an RGBA8 image; none on any failure. No palette is used.
std::optional<ImageHandle> load_texture_image(const pkg_assets::package::SharedPackage& package,
                                              std::size_t export_index, core::Assets<render::gpu::Image>& images);

// The texture settings from the graphics settings (anisotropy, 8 without) and
// whether the GPU takes BC images (and would rather have them decoded).
TextureSettings texture_settings(std::optional<std::uint16_t> anisotropy, bool bc_supported,
                                 bool prefer_decoded = false);

// The first level of a texture decoded to RGBA8 (with its palette) and its size.
struct FirstLevel {
    std::vector<std::uint8_t> pixels;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};
std::optional<FirstLevel> first_level(const pkg_assets::package_set::PackageSet& set,
                                      const pkg_assets::package::PackageObject& texture);
// The first level of a texture decoded to RGBA8 (with its palette), or none.
std::optional<std::vector<std::uint8_t>> first_level_pixels(const pkg_assets::package_set::PackageSet& set,
                                                            const pkg_assets::package::PackageObject& texture);

// "textures_clamped" and the two "texture_mips" events.
void log_texture_lists(const TextureFetch& fetch, const std::string& map);

} // namespace world::map

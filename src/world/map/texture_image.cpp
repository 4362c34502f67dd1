/*
 * Turns the first stored level of a package texture into a one-level sRGB engine image, leaving
 * with nullopt at the first step that fails, so the image store gains an entry only once the
 * pixels are ready.
 */
#include "world/map/texture_image.hpp"

#include "pkg_assets/texture.hpp"

namespace world::map {

render::gpu::SamplerDesc single_texture_sampler()
{
    using render::gpu::AddressMode;
    using render::gpu::Filter;
    render::gpu::SamplerDesc sampler;
    sampler.address_u = AddressMode::Repeat;
    sampler.address_v = AddressMode::Repeat;
    sampler.address_w = AddressMode::ClampToEdge;
    sampler.mag = Filter::Linear;
    sampler.min = Filter::Linear;
    // The images built below hold a single level, so there is no second one to blend with.
    sampler.mip = Filter::Nearest;
    sampler.anisotropy = 1;
    return sampler;
}

std::optional<core::Handle<render::gpu::Image>> load_texture_image(const pkg_assets::package::PackageObject& texture,
                                                                    core::Assets<render::gpu::Image>& images)
{
    // The package pointer is dereferenced by the read below, so an object without one has to leave
    // here.
    if (!texture.package)
        return std::nullopt;
    const auto read = pkg_assets::texture::read_texture(*texture.package, texture.index);
    if (!read || read->mips.empty())
        return std::nullopt;
    const pkg_assets::texture::Mip& top = read->mips.front();
    auto pixels = pkg_assets::texture::decode_mip(read->format, top, std::nullopt);
    // A zero side is refused even when decoding succeeds, which keeps empty images out of the
    // store.
    if (!pixels || top.width == 0 || top.height == 0)
        return std::nullopt;
    render::gpu::Image image;
    image.data.width = top.width;
    image.data.height = top.height;
    image.data.layers = 1;
    image.data.mip_levels = 1;
    image.data.srgb = true;
    image.data.bytes = std::move(*pixels);
    image.sampler = single_texture_sampler();
    return images.add(std::move(image));
}

} // namespace world::map

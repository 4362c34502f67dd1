// The stalker's glow: the served game's final blend around a shader whose
// self-illumination is a combiner and whose mask is a second texture, reduced
// to one masked image and one additive engine material.
#include <fmt/format.h>

#include "base/event_log.hpp"
#include "pkg_assets/properties.hpp"
#include "pkg_assets/text_format.hpp"
#include "pkg_assets/texture.hpp"
#include "zeds/zed/load.hpp"

namespace zeds::zed::load {
namespace {

namespace props = pkg_assets::properties;
namespace text = pkg_assets::text;
namespace tex = pkg_assets::texture;
using pkg_assets::package::object_class_name;
using pkg_assets::package::object_path;

// Upper bound on the objects find_texture examines, the start included. It ends the walk when
// materials refer to each other in a loop.
constexpr std::size_t MAX_CHAIN = 8;

// Reads the properties stored on the object itself. The error text starts with the object's path,
// so a failure deep in the chain still says which object it came from.
std::expected<props::PropertyList, std::string> properties_of(const PackageObject& object)
{
    auto list = props::export_properties(*object.package, object.index);
    if (!list)
        return std::unexpected(object_path(object) + ": " + pkg_assets::reader::read_error_kind_text(list.error()));
    return std::move(*list);
}

// Returns 0 when the property is missing or is not a byte, so a caller cannot tell those cases
// from a stored 0.
std::uint8_t byte_property(const props::PropertyList& list, const PackageObject& object, std::string_view name)
{
    const props::Property* found = props::find_property(list, *object.package, name);
    const auto* value = found ? std::get_if<props::Byte>(&found->value) : nullptr;
    return value ? value->value : 0;
}

// The masked pixels and their summed colour.
struct Masked {
    // RGBA bytes at the colour texture's size, with the mask already multiplied in.
    std::vector<std::uint8_t> pixels;
    // Red, green and blue totals, taken after masking. They are 64-bit because a 32-bit total
    // could overflow beyond about 16.8 million pixels of value 255.
    std::array<std::uint64_t, 3> sums{};
};

// Scales each colour pixel by the alpha of the matching mask pixel. The textures may differ in
// size; the result has the colour's. Both must hold width * height * 4 bytes and the mask must not
// be empty, which load_texture_pixels ensures for its callers.
Masked apply_mask(const TexturePixels& colour, const TexturePixels& mask)
{
    Masked out;
    out.pixels = colour.pixels;
    for (std::uint32_t y = 0; y < colour.height; ++y)
        for (std::uint32_t x = 0; x < colour.width; ++x) {
            // Picks the nearest mask row at or below the scaled position. With a colour height of
            // 256 and a mask height of 64, row 255 maps to 255 * 64 / 256 = 63. Since y is less
            // than colour.height, the result stays below mask.height. The 64-bit product cannot
            // overflow.
            const std::uint64_t my = std::uint64_t{y} * mask.height / colour.height;
            const std::uint64_t mx = std::uint64_t{x} * mask.width / colour.width;
            // The mask's strength is its alpha byte, at offset 3 of the pixel; its red, green and
            // blue are ignored.
            const std::uint32_t a = mask.pixels[(my * mask.width + mx) * 4 + 3];
            const std::size_t at = (std::size_t{y} * colour.width + x) * 4;
            for (std::size_t c = 0; c < 3; ++c) {
                // Integer division rounds down: a colour of 200 under a mask of 128 gives 200 *
                // 128 / 255 = 100. Mask 255 keeps the colour and mask 0 makes it black.
                out.pixels[at + c] = static_cast<std::uint8_t>(out.pixels[at + c] * a / 255u);
                out.sums[c] += out.pixels[at + c];
            }
            // The mask now lives in the colour, so alpha is set to opaque; otherwise the colour
            // texture's own alpha would be carried along.
            out.pixels[at + 3] = 255;
        }
    return out;
}

// Takes the first export whose name matches, ignoring case. A package that does not load and a
// missing export both give an empty result, so follow_chain reports the same error for either.
std::optional<PackageObject> find_final_blend(const PackageSet& set)
{
    const auto package = pkg_assets::package_set::load_package(set, "BHX");
    if (!package)
        return std::nullopt;
    for (std::size_t i = 0; i < package->exports.size(); ++i)
        if (props::eq_ignore_case(pkg_assets::package::export_name(*package, i), "StalkerGlow"))
            return PackageObject{package, i};
    return std::nullopt;
}

// The objects met on the way from the final blend to its two textures. Pixels are read from colour
// and mask; the other members serve the log event.
struct GlowChain {
    PackageObject final_blend, shader, combiner, colour, mask;
    std::uint8_t blending = 0;
};

// The texture at the end of the chain a property starts.
std::expected<PackageObject, std::string> texture_from(const PackageSet& set, const PackageObject& object,
                                                       std::string_view property)
{
    // The property may name a texture directly or a material wrapped around one; find_texture
    // handles both.
    const auto start = resolve_object_property(set, object, property);
    if (!start)
        return std::unexpected(start.error());
    return find_texture(set, *start);
}

// Walks final blend, Material, shader, then splits: SelfIllumination leads to the combiner and its
// Material1 to the colour, while SelfIlluminationMask leads from the shader to the mask. The first
// link that fails ends the walk with its own error text.
std::expected<GlowChain, std::string> follow_chain(const PackageSet& set)
{
    const auto final_blend = find_final_blend(set);
    if (!final_blend)
        return std::unexpected("BHX.StalkerGlow not found");
    const auto list = properties_of(*final_blend);
    if (!list)
        return std::unexpected(list.error());
    GlowChain chain{.final_blend = *final_blend};
    // Kept for the log event; make_glow uses additive blending whatever this value is.
    chain.blending = byte_property(*list, *final_blend, "FrameBufferBlending");
    auto shader = resolve_object_property(set, *final_blend, "Material");
    if (!shader)
        return std::unexpected(shader.error());
    chain.shader = *shader;
    auto combiner = resolve_object_property(set, chain.shader, "SelfIllumination");
    if (!combiner)
        return std::unexpected(combiner.error());
    chain.combiner = *combiner;
    auto colour = texture_from(set, chain.combiner, "Material1");
    if (!colour)
        return std::unexpected(colour.error());
    chain.colour = *colour;
    auto mask = texture_from(set, chain.shader, "SelfIlluminationMask");
    if (!mask)
        return std::unexpected(mask.error());
    chain.mask = *mask;
    return chain;
}

// Takes ownership of the masked pixels; colour supplies the dimensions alone. The pixels must
// therefore have the size of that same colour texture, as apply_mask's output does.
MaterialHandle make_glow(const TexturePixels& colour, std::vector<std::uint8_t> pixels,
                         core::Assets<render::gpu::Image>& images,
                         core::Assets<render::gpu::StandardMaterial>& materials)
{
    render::gpu::Image image;
    image.data.width = colour.width;
    image.data.height = colour.height;
    image.data.srgb = true;
    image.data.format = render::gpu::PixelFormat::Rgba8;
    image.data.bytes = std::move(pixels);
    image.sampler.address_u = render::gpu::AddressMode::Repeat;
    image.sampler.address_v = render::gpu::AddressMode::Repeat;
    render::gpu::StandardMaterial material;
    material.base_color = glm::vec4(1.0f);
    // The image is stored first because the material needs its handle.
    material.base_color_texture = images.add(std::move(image));
    // Additive blending adds the texture to what is behind it, so pixels the mask turned black
    // leave the background unchanged.
    material.alpha_mode = render::gpu::BlendMode::Additive;
    material.unlit = true;
    return materials.add(std::move(material));
}

} // namespace

// Looks at the object's own stored properties and does not consult class defaults. A property that
// is absent or is not an object reference gives "has no", while a reference that leads nowhere
// gives "does not resolve".
std::expected<PackageObject, std::string> resolve_object_property(const PackageSet& set, const PackageObject& object,
                                                                  std::string_view name)
{
    const auto list = properties_of(object);
    if (!list)
        return std::unexpected(list.error());
    const props::Property* found = props::find_property(*list, *object.package, name);
    const auto* ref = found ? std::get_if<props::Object>(&found->value) : nullptr;
    if (!ref)
        return std::unexpected(object_path(object) + " has no " + std::string(name));
    // The reference is read relative to the package that holds the object, even when the target
    // lies in another package.
    auto resolved = pkg_assets::package_set::resolve_object(set, object.package, ref->ref);
    if (!resolved)
        return std::unexpected(object_path(object) + "." + std::string(name) + " does not resolve");
    return std::move(*resolved);
}

// Follows Material links until an object's class is exactly Texture. A start that is already a
// texture is returned at once, and an object without a Material link ends the walk with that
// link's error.
std::expected<PackageObject, std::string> find_texture(const PackageSet& set, const PackageObject& start)
{
    PackageObject current = start;
    for (std::size_t examined = 0; examined < MAX_CHAIN; ++examined) {
        if (object_class_name(current) == "Texture")
            return current;
        auto next = resolve_object_property(set, current, "Material");
        if (!next)
            return std::unexpected(next.error());
        current = std::move(*next);
    }
    // Reached after eight objects without a texture. The path in the message is that of the ninth
    // object, which was fetched but not examined.
    return std::unexpected(object_path(current) + ": no texture");
}

// Decodes the first mip into four bytes per pixel. On success both dimensions are above zero and
// the buffer holds at least width * height * 4 bytes; apply_mask and the averages in
// stalker_glow_material rely on this.
std::expected<TexturePixels, std::string> load_texture_pixels(const PackageObject& texture)
{
    const std::string path = object_path(texture);
    const auto read = tex::read_texture(*texture.package, texture.index);
    if (!read)
        return std::unexpected(path + ": " + pkg_assets::reader::read_error_kind_text(read.error()));
    if (read->mips.empty())
        return std::unexpected(path + ": no mips");
    const tex::Mip& first = read->mips.front();
    auto pixels = tex::decode_mip(read->format, first, std::nullopt);
    // A zero-sized image has no pixels to average.
    if (!pixels || first.width == 0 || first.height == 0 ||
        pixels->size() < std::uint64_t{first.width} * first.height * 4)
        return std::unexpected(path + ": cannot decode");
    return TexturePixels{first.width, first.height, std::move(*pixels)};
}

// A failure is not fatal: it is written as an event and the caller gets no material. Nothing is
// added to either store until both textures have loaded, so a failed attempt leaves no image
// behind.
std::optional<MaterialHandle> stalker_glow_material(const PackageSet& set, core::Assets<render::gpu::Image>& images,
                                                    core::Assets<render::gpu::StandardMaterial>& materials)
{
    const auto fail = [](const std::string& error) {
        havenrun::write_event("stalker_glow_error", fmt::format("error={}", text::quoted(error)));
        return std::nullopt;
    };
    const auto chain = follow_chain(set);
    if (!chain)
        return fail(chain.error());
    const auto colour = load_texture_pixels(chain->colour);
    if (!colour)
        return fail(colour.error());
    const auto mask = load_texture_pixels(chain->mask);
    if (!mask)
        return fail(mask.error());
    Masked masked = apply_mask(*colour, *mask);
    // Never zero, because load_texture_pixels rejects empty images, so the divisions for the
    // average are defined. The average covers all pixels, masked ones too: one red 200 among four
    // pixels, the rest black, is logged as 50.
    const std::uint64_t count = std::uint64_t{colour->width} * colour->height;
    havenrun::write_event(
        "stalker_glow_loaded",
        fmt::format("final_blend={} frame_buffer_blending={} shader={} combiner={} colour={} mask={} size={}x{} "
                    "average_rgb=({},{},{})",
                    havenrun::field_value(object_path(chain->final_blend)), chain->blending,
                    havenrun::field_value(object_path(chain->shader)), havenrun::field_value(object_path(chain->combiner)),
                    havenrun::field_value(object_path(chain->colour)), havenrun::field_value(object_path(chain->mask)),
                    colour->width,
                    colour->height, masked.sums[0] / count, masked.sums[1] / count, masked.sums[2] / count));
    return make_glow(*colour, std::move(masked.pixels), images, materials);
}

} // namespace zeds::zed::load

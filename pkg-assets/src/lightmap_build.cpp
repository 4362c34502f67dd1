// CPU rebuild of lightmap pages: ambient fill, then each light through its
// filtered shadow mask with table attenuation, spot cones, a directional
// (sun) mode and a subtractive mode.
#include "pkg_assets/lightmap_build.hpp"
#include "pkg_assets/numeric.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

namespace pkg_assets::lightmap_build {
namespace {

// Effect codes the builder treats specially. The two spot codes share one path, and subtract uses
// the ordinary point-light shading with its result taken away in apply_light. Codes not listed
// here are shaded like a plain point light.
constexpr std::uint8_t effect_spot = 8;
constexpr std::uint8_t effect_spot_alt = 12;
constexpr std::uint8_t effect_subtract = 19;
constexpr std::uint8_t effect_directional = 20;
// Surface flag consulted for directional lights alone; point and spot lights use the absolute
// distance to the plane and so do not depend on the side.
constexpr std::uint32_t flag_two_sided = 0x100;

// Affects the statistics, not the shading: a light with another effect is still applied, and
// build_rows counts it under effects_approximated.
bool effect_is_exact(std::uint8_t effect)
{
    return effect == 0 || effect == effect_spot || effect == effect_spot_alt || effect == effect_subtract
           || effect == effect_directional;
}

// Dot product summed x, then y, then z: the order matters for exact results.
float dot3(const glm::vec3& a, const glm::vec3& b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

std::uint8_t clamp_intensity(float value)
{
    // Converts with saturation before clamping, because a plain cast of a float outside the int
    // range is undefined. A value of 300 becomes 255 and -5 becomes 0.
    const std::int32_t whole = saturating_cast<std::int32_t>(value);
    return static_cast<std::uint8_t>(std::clamp(whole, 0, 255));
}

// Computes (2d³ - 3d² + 1) / d with d = sqrt((i + 1) / 4096). The + 1 keeps d above zero for entry
// 0, which comes out near 64; entry 1023 has d = 0.5 and gives 1. The curve reaches 0 at d = 1.
// Keep the float operations in this order, as regrouping them can change the last bits.
float compute_falloff(std::size_t i)
{
    const float d = static_cast<float>(std::sqrt(static_cast<double>(i + 1) / 4096.0));
    return ((d * -3.0f) * d + ((d + d) * d) * d + 1.0f) / d;
}

// One bit of the shadow mask; coordinates outside the mask repeat its edge,
// bits past the stored bytes are dark.
bool mask_bit(const bsp::LightmapLight& light, std::int64_t x, std::int64_t y)
{
    // Needs row_bytes and mask_rows above zero, or the clamp ranges would be reversed;
    // visibility_at checks both first.
    const std::int64_t columns = std::int64_t{light.row_bytes} * 8;
    x = std::clamp<std::int64_t>(x, 0, columns - 1);
    y = std::clamp<std::int64_t>(y, 0, std::int64_t{light.mask_rows} - 1);
    // Bits are stored lowest first within each byte. With 4 bytes per row, x = 10 and y = 2 select
    // byte 2 * 4 + 1 = 9 and bit 2.
    const std::uint64_t index = static_cast<std::uint64_t>(y) * static_cast<std::uint64_t>(light.row_bytes)
                                + static_cast<std::uint64_t>(x / 8);
    if (index >= light.shadow_bits.size())
        return false;
    return ((light.shadow_bits[index] >> (x % 8)) & 1u) != 0;
}

// The rows of a lightmap that are built: all of them, or for a lightmap taller than a page the
// ones that land on it.
struct RowWindow {
    // Counted in rows of the lightmap, not of the page. Row 0 of a texel buffer built for this
    // window holds lightmap row first, so writer and copier must use the same window.
    std::int64_t first = 0;
    std::int64_t count = 0;
};

// Per-light values that stay the same for every texel.
struct LitSurface {
    // The lightmap and the light are held by reference, so this value must not outlive them;
    // build_rows uses it within a single call.
    const bsp::Lightmap& lightmap;
    const BakedLight& light;
    glm::vec3 normal;
    std::uint32_t flags;
    float cone_sine;  // s = 1 - cone / 256
    // Turns a squared distance into an index of the falloff table.
    float falloff_scale;
    // Distance of the light from the surface plane in units of its radius, without sign. It is
    // measured once at the lightmap origin, which is enough for a flat surface.
    float facing;
};

LitSurface prepare_light(const bsp::Lightmap& lightmap, const BakedLight& light, const glm::vec3& normal,
                         std::uint32_t flags)
{
    // Radii under 1 count as 1 for the falloff scale, which keeps the quotient below finite. A
    // texel one full radius away then gets index 4093, and one at half the radius about 1023.
    const float reach = std::max(light.radius, 1.0f);
    const float facing = std::fabs(dot3(light.position - lightmap.origin, normal) / light.radius);
    return {lightmap,
            light,
            normal,
            flags,
            1.0f - static_cast<float>(light.cone) / 256.0f,
            4093.0f / (reach * reach),
            facing};
}

// A directional light has no position, so neither falloff nor facing takes part. A negative dot
// product means the light runs against the normal and hits the front; a two-sided surface takes
// light from both sides. Visibility 254 with a dot product of -0.5 gives 127.
std::uint8_t directional_intensity(const LitSurface& lit, float vis)
{
    const float c = dot3(lit.light.direction, lit.normal);
    float f = 0.0f;
    if ((lit.flags & flag_two_sided) != 0)
        f = std::fabs(c);
    else if (c < 0.0f)
        f = -c;
    return clamp_intensity(std::floor(vis * f));
}

std::uint8_t point_intensity(const LitSurface& lit, std::int32_t x, std::int32_t y, float vis)
{
    const bsp::Lightmap& lm = lit.lightmap;
    // Samples the centre of the texel, hence the half step along both axes.
    const float fx = static_cast<float>(x) + 0.5f;
    const float fy = static_cast<float>(y) + 0.5f;
    const glm::vec3 texel{lm.origin.x + fx * lm.axis_x.x + fy * lm.axis_y.x,
                          lm.origin.y + fx * lm.axis_x.y + fy * lm.axis_y.y,
                          lm.origin.z + fx * lm.axis_x.z + fy * lm.axis_y.z};
    const glm::vec3 v = texel - lit.light.position;
    const float d2 = dot3(v, v);
    // Rounds to the nearest table entry. The upper bound is tested while the index is still a
    // float, so a huge distance never reaches the integer cast.
    const float index = std::floor(lit.falloff_scale * d2 + 0.5f);
    if (index >= static_cast<float>(falloff_size))
        return 0;
    const std::size_t h = index > 0.0f ? static_cast<std::size_t>(index) : 0;  // NaN and negatives: 0
    // The table value already contains a division by the relative distance. Multiplied by facing,
    // it gives plane distance over real distance, the cosine of the angle of incidence for a unit
    // normal, so no separate cosine is computed.
    const float falloff = falloff_table()[h];

    if (lit.light.effect == effect_spot || lit.light.effect == effect_spot_alt) {
        const float t = dot3(v, lit.light.direction);
        const float s = lit.cone_sine;
        // Compares squares to test the cone without a square root. The check for t > 0 is needed
        // because squaring would also accept texels behind the light. The negated form rejects NaN
        // too.
        if (!(t > 0.0f && s * d2 * s < t * t))
            return 0;
        // Runs from 0 at the rim of the cone to 1 on its axis and is then squared. A cone of 128
        // gives s = 0.5, so a texel at cosine 0.75 has g = 0.5 and a quarter of the light.
        const float g = (t / std::sqrt(d2) - s) / (1.0f - s);
        return clamp_intensity(std::floor((vis * ((g * g) * falloff)) * lit.facing));
    }
    // Rounds to the nearest whole number, whereas the spot path above rounds down; the two must
    // not be merged into one formula.
    return clamp_intensity(std::nearbyint((falloff * vis) * lit.facing));
}

// Dark texels leave early, before any distance work. Only the directional effect has its own path
// here; spot, subtract and unlisted effects go on to point_intensity.
std::uint8_t texel_intensity(const LitSurface& lit, std::int32_t x, std::int32_t y, std::uint8_t vis)
{
    if (vis == 0)
        return 0;
    const float fvis = static_cast<float>(vis);
    if (lit.light.effect == effect_directional)
        return directional_intensity(lit, fvis);
    return point_intensity(lit, x, y, fvis);
}

bool light_is_black(const glm::vec3& color)
{
    // A NaN channel counts as lit.
    return color.r <= 0.0f && color.g <= 0.0f && color.b <= 0.0f;
}

// Bounds are inclusive, so a lightmap 16 wide allows a max_x of at most 15. apply_light writes
// without further checks and relies on this. An empty lightmap fails as well, since no rectangle
// fits into zero width.
bool rectangle_fits(const bsp::LightmapLight& light, const bsp::Lightmap& lightmap)
{
    return 0 <= light.min_x && light.min_x <= light.max_x && light.max_x < lightmap.width && 0 <= light.min_y
           && light.min_y <= light.max_y && light.max_y < lightmap.height;
}

// Changes the texels in place and clamps after each light. The order of the lights can matter when
// a subtractive one is among them: 250 + 20 - 30 ends at 225, but 250 - 30 + 20 at 240.
void apply_light(std::vector<std::uint8_t>& texels, const LitSurface& lit, const bsp::LightmapLight& mask,
                 RowWindow window)
{
    const auto tables = intensity_tables(lit.light.color);
    const bool subtract = lit.light.effect == effect_subtract;
    const std::int32_t columns = mask.max_x - mask.min_x + 1;
    // Rectangle rows outside the built window are not visited at all.
    const auto first_row = static_cast<std::int32_t>(std::max<std::int64_t>(window.first - mask.min_y, 0));
    // Relative to the rectangle, like first_row. With a window starting at row 100 and a min_y of
    // 90, the loop starts at r = 10. A rectangle wholly outside the window gives an empty range,
    // possibly with a negative end.
    const auto end_row = static_cast<std::int32_t>(
        std::min<std::int64_t>(std::int64_t{mask.max_y} + 1, window.first + window.count) - mask.min_y);
    for (std::int32_t r = first_row; r < end_row; ++r) {
        for (std::int32_t c = 0; c < columns; ++c) {
            // The mask is addressed relative to the rectangle, not the lightmap. No value means
            // the mask does not cover this texel, which then keeps its colour.
            const auto vis = visibility_at(mask, c, r);
            if (!vis)
                continue;
            const std::int32_t x = mask.min_x + c;
            const std::int32_t y = mask.min_y + r;
            const std::uint8_t intensity = texel_intensity(lit, x, y, *vis);
            // The buffer starts at the first row of the window, so that row is subtracted; x stays
            // a full lightmap column because windows cut rows only.
            const std::size_t at = (static_cast<std::size_t>(y - window.first)
                                        * static_cast<std::size_t>(lit.lightmap.width)
                                    + static_cast<std::size_t>(x))
                                   * 4;
            // Three channels only: alpha keeps the 255 set by build_rows.
            for (int channel = 0; channel < 3; ++channel) {
                const int add = tables[channel][intensity];
                const int now = texels[at + channel];
                texels[at + channel] =
                    static_cast<std::uint8_t>(subtract ? std::max(now - add, 0) : std::min(now + add, 255));
            }
        }
    }
}

// Compares sizes alone. A lightmap that passes may still hang over the edge of the page through
// its offset, which copy_into_page handles.
bool lightmap_fits_page(const bsp::Lightmap& lightmap)
{
    return lightmap.width <= page_size && lightmap.height <= page_size;
}

// The lowest byte becomes the first channel: 0x00332211 gives 0x11, 0x22, 0x33. The top byte is
// ignored.
AmbientColour unpack_ambient(std::uint32_t packed)
{
    return {static_cast<std::uint8_t>(packed & 0xFF), static_cast<std::uint8_t>((packed >> 8) & 0xFF),
            static_cast<std::uint8_t>((packed >> 16) & 0xFF)};
}

bool columns_fit_page(const bsp::Lightmap& lightmap)
{
    // Widened to 64 bits so that offset plus width cannot overflow.
    const std::int64_t x0 = lightmap.offset_x;
    return lightmap.width >= 1 && x0 >= 0 && x0 + lightmap.width <= page_size;
}

// The rows of a lightmap taller than a page that land on it; none when no row can be copied.
std::optional<RowWindow> rows_reaching_page(const bsp::Lightmap& lightmap)
{
    if (!columns_fit_page(lightmap))
        return std::nullopt;
    // A negative offset puts the first rows above the page. With an offset_y of -100, lightmap row
    // 100 lands on page row 0, and the end is at most page_size + 100.
    const std::int64_t first = std::max<std::int64_t>(-std::int64_t{lightmap.offset_y}, 0);
    const std::int64_t end = std::min<std::int64_t>(lightmap.height, page_size - std::int64_t{lightmap.offset_y});
    if (first >= end)
        return std::nullopt;
    return RowWindow{first, end - first};
}

// Copies the window's rows to the page; a row lands whole or not at all.
void copy_into_page(std::vector<std::uint8_t>& page, const bsp::Lightmap& lightmap,
                    const std::vector<std::uint8_t>& texels, RowWindow window)
{
    if (!columns_fit_page(lightmap))
        return;
    const std::int64_t x0 = lightmap.offset_x;
    const std::size_t row_bytes = static_cast<std::size_t>(lightmap.width) * 4;
    for (std::int64_t r = 0; r < window.count; ++r) {
        // Translates a buffer row into a page row. With an offset_y of -3 and a window from 0,
        // rows 0 to 2 are skipped and row 3 lands on page row 0.
        const std::int64_t y = std::int64_t{lightmap.offset_y} + window.first + r;
        if (y < 0 || y >= page_size)
            continue;
        // Overwrites instead of blending, so where lightmaps overlap on a page the one copied last
        // remains.
        std::memcpy(page.data() + (static_cast<std::size_t>(y) * page_size + static_cast<std::size_t>(x0)) * 4,
                    texels.data() + static_cast<std::size_t>(r) * row_bytes, row_bytes);
    }
}

// Texels of the window's rows: ambient colour plus the lights, as for a whole lightmap.
std::vector<std::uint8_t> build_rows(const bsp::BspModel& model, const bsp::Lightmap& lightmap,
                                     const LightLookup& lights, AmbientColour ambient, LightBuildStats& stats,
                                     RowWindow window)
{
    // A negative width counts as zero and gives an empty buffer. The window's count must not be
    // negative, which the callers ensure.
    std::vector<std::uint8_t> texels(static_cast<std::size_t>(std::max(lightmap.width, 0))
                                     * static_cast<std::size_t>(window.count) * 4);
    for (std::size_t i = 0; i < texels.size(); i += 4) {
        texels[i] = ambient[0];
        texels[i + 1] = ambient[1];
        texels[i + 2] = ambient[2];
        texels[i + 3] = 255;
    }
    ++stats.lightmaps;

    // Without a valid surface there is no normal to light with, so the result is the plain ambient
    // fill; the lightmap has already been counted.
    if (lightmap.surface < 0 || static_cast<std::size_t>(lightmap.surface) >= model.surfaces.size())
        return texels;
    const bsp::BspSurface& surface = model.surfaces[static_cast<std::size_t>(lightmap.surface)];
    // An index outside the vector table falls back to the positive z axis, so the lights are still
    // applied.
    const glm::vec3 normal =
        surface.normal < model.vectors.size() ? model.vectors[surface.normal] : glm::vec3{0.0f, 0.0f, 1.0f};

    for (const bsp::LightmapLight& mask : lightmap.lights) {
        // An empty lookup is allowed and makes each light count as missing. The checks below run
        // in a fixed order, so a skipped light is counted under its first failing reason alone.
        const std::optional<BakedLight> light = lights ? lights(mask.actor) : std::nullopt;
        if (!light) {
            ++stats.lights_missing;
            continue;
        }
        if (light_is_black(light->color)) {
            ++stats.lights_black;
            continue;
        }
        if (!rectangle_fits(mask, lightmap)) {
            ++stats.lights_bad_box;
            continue;
        }
        ++stats.lights_used;
        if (!effect_is_exact(light->effect))
            ++stats.effects_approximated[light->effect];
        apply_light(texels, prepare_light(lightmap, *light, normal, surface.flags), mask, window);
    }
    return texels;
}

} // namespace

const std::array<float, falloff_size>& falloff_table()
{
    // Built on the first call and shared afterwards; the language guarantees that a local static
    // is initialised once, even with several threads.
    static const std::array<float, falloff_size> table = [] {
        std::array<float, falloff_size> built{};
        for (std::size_t i = 0; i < falloff_size; ++i)
            built[i] = compute_falloff(i);
        return built;
    }();
    return table;
}

std::array<std::array<std::uint8_t, 256>, 3> intensity_tables(const glm::vec3& color)
{
    std::array<std::array<std::uint8_t, 256>, 3> tables{};
    for (int channel = 0; channel < 3; ++channel) {
        const float v = color[channel];
        // Written as a negation so that NaN is rejected too. Such a channel keeps a table of zeros
        // and the light leaves it unchanged.
        if (!(v >= 2.0f / 256.0f))
            continue;
        // 2 * i * v is exact in double for every float v and byte i.
        for (int i = 1; i < 256; ++i) {
            // Doubles the intensity before scaling: with v = 0.5 the table returns the index
            // itself, and with v = 1 index 100 gives 200 and indices from 128 up give 255. Entry 0
            // stays 0.
            const double value = 2.0 * i * static_cast<double>(v);
            tables[channel][i] = value >= 255.0 ? 255 : static_cast<std::uint8_t>(std::floor(value));
        }
    }
    return tables;
}

std::optional<std::uint8_t> visibility_at(const bsp::LightmapLight& light, int column, int row)
{
    // Without stored bits, or with a rectangle one row high, the texel counts as fully lit and no
    // mask is read.
    if (light.max_y == light.min_y || light.shadow_bits.empty())
        return 255;
    if (light.row_bytes <= 0 || light.mask_rows <= 0)
        return std::nullopt;
    if (column < 0 || row < 0 || std::int64_t{column} >= std::int64_t{light.row_bytes} * 8
        || row >= light.mask_rows)
        return std::nullopt;
    // The nine weights add up to 320, with row sums of 88, 144 and 88.
    static constexpr int weights[3][3] = {{24, 40, 24}, {40, 64, 40}, {24, 40, 24}};
    int value = 0;
    for (int dy = -1; dy <= 1; ++dy) {
        int weight = 0;
        for (int dx = -1; dx <= 1; ++dx)
            if (mask_bit(light, std::int64_t{column} + dx, std::int64_t{row} + dy))
                weight += weights[dy + 1][dx + 1];
        // Divides row by row, dropping the fraction each time: a fully lit neighbourhood gives 70
        // + 114 + 70 = 254, not 255. Dividing once at the end would change the results.
        value += 255 * weight / 320;
    }
    return static_cast<std::uint8_t>(value);
}

// Builds the whole lightmap without placing it on a page. An empty result together with the
// lightmaps_too_large counter means it was refused, though a lightmap with no area is empty as
// well.
std::vector<std::uint8_t> build_lightmap(const bsp::BspModel& model, const bsp::Lightmap& lightmap,
                                         const LightLookup& lights, AmbientColour ambient,
                                         LightBuildStats& stats)
{
    if (!lightmap_fits_page(lightmap)) {
        ++stats.lightmaps_too_large;
        return {};
    }
    return build_rows(model, lightmap, lights, ambient, stats, RowWindow{0, std::max(lightmap.height, 0)});
}

std::vector<std::uint8_t> build_chunked(const bsp::BspModel& model, const bsp::BspLighting& lighting,
                                        std::size_t page_index, const LightLookup& lights,
                                        const AmbientLookup& ambient, LightBuildStats& stats)
{
    // Areas that no lightmap covers stay zero, alpha included, while built texels have alpha 255.
    std::vector<std::uint8_t> page(page_bytes, 0);
    if (page_index >= lighting.lightmap_textures.size())
        return page;
    for (const std::int32_t index : lighting.lightmap_textures[page_index].lightmaps) {
        if (index < 0 || static_cast<std::size_t>(index) >= lighting.lightmaps.size())
            continue;
        const bsp::Lightmap& lightmap = lighting.lightmaps[static_cast<std::size_t>(index)];
        // A negative zone is looked up as zone 0, and without a lookup the ambient colour is
        // black.
        const std::uint32_t packed = ambient ? ambient(std::max(lightmap.zone, 0)) : 0;
        // Lightmaps within the page size are built in full, even if part of them falls off the
        // page. Larger ones are cut to the rows that land on it, and count as too large when no
        // row does. The same window goes to the builder and the copier.
        if (lightmap_fits_page(lightmap)) {
            const RowWindow all{0, std::max(lightmap.height, 0)};
            copy_into_page(page, lightmap, build_rows(model, lightmap, lights, unpack_ambient(packed), stats, all),
                           all);
        } else if (const auto window = rows_reaching_page(lightmap)) {
            copy_into_page(page, lightmap,
                           build_rows(model, lightmap, lights, unpack_ambient(packed), stats, *window), *window);
        } else {
            ++stats.lightmaps_too_large;
        }
    }
    return page;
}

// Writes one byte per texel, with 1 where a listed lightmap lies. It uses offsets and sizes alone
// and does no lighting, so it can be called without building the page.
std::vector<std::uint8_t> page_coverage(const bsp::BspLighting& lighting, std::size_t page_index)
{
    std::vector<std::uint8_t> mask(coverage_bytes, 0);
    if (page_index >= lighting.lightmap_textures.size())
        return mask;
    for (const std::int32_t index : lighting.lightmap_textures[page_index].lightmaps) {
        if (index < 0 || static_cast<std::size_t>(index) >= lighting.lightmaps.size())
            continue;
        const bsp::Lightmap& lm = lighting.lightmaps[static_cast<std::size_t>(index)];
        // Only texels inside the page can be marked, so the loops are clipped to it.
        const std::int64_t x_begin = std::max<std::int64_t>(lm.offset_x, 0);
        // Widened before adding so that the sum cannot overflow. A lightmap wholly outside the
        // page, or with a negative size, gives an end not above the begin and marks nothing.
        const std::int64_t x_end = std::min<std::int64_t>(std::int64_t{lm.offset_x} + lm.width, page_size);
        const std::int64_t y_begin = std::max<std::int64_t>(lm.offset_y, 0);
        const std::int64_t y_end = std::min<std::int64_t>(std::int64_t{lm.offset_y} + lm.height, page_size);
        for (std::int64_t y = y_begin; y < y_end; ++y)
            for (std::int64_t x = x_begin; x < x_end; ++x)
                mask[static_cast<std::size_t>(y * page_size + x)] = 1;
    }
    return mask;
}

} // namespace pkg_assets::lightmap_build

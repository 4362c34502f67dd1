// Reproducible decoration scatter: the same seed, maps and terrain always give
// the same instances, in the same order, as the served game derives them.
#include "pkg_assets/numeric.hpp"
#include "pkg_assets/terrain.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <numbers>

namespace pkg_assets::terrain {
namespace {

using texture::TextureFormat;
using texture::TopMip;

constexpr float one_255th = 1.0f / 255.0f;  // 0x3B808081
constexpr double rotator_per_radian = 65535.0 / (2.0 * std::numbers::pi);
// Total attempts of one layer, so that a hostile layer over a huge grid stays finite.
constexpr std::uint64_t max_attempts_per_layer = std::uint64_t{1} << 26;

// Width and height count vertices, not quads: a grid of 128 vertices has 127 quads along that
// side. The terrain is held by reference, so a Grid must not outlive it.
struct Grid {
    const TerrainData& terrain;
    std::uint32_t width;
    std::uint32_t height;
};

// The caller must have checked that heights holds width * height entries, as the index is not
// checked here. Columns and rows are measured from half the vertex count, so at width 4 column 2
// lies on location.x and the columns run from -2 to 1. A height of 32768 is level with location.z;
// 33024 with scale.z 1 lies one unit above it.
glm::vec3 vertex_position(const Grid& grid, std::uint32_t column, std::uint32_t row)
{
    const TerrainData& t = grid.terrain;
    const float h = static_cast<float>(t.heights[std::size_t{row} * grid.width + column]);
    return {(static_cast<float>(column) - static_cast<float>(grid.width) * 0.5f) * t.scale.x + t.location.x,
            (static_cast<float>(row) - static_cast<float>(grid.height) * 0.5f) * t.scale.y + t.location.y,
            (h - 32768.0f) * t.scale.z / 256.0f + t.location.z};
}

// One bit per quad, lowest bit first: index 37 is bit 5 of word 1. A quad past the end of the bits
// counts as shown, so terrain without visibility data is shown whole.
bool quad_shown(const TerrainData& terrain, std::uint64_t index)
{
    const std::uint64_t word = index / 32;
    if (word >= terrain.quad_visibility.size())
        return true;
    return ((terrain.quad_visibility[word] >> (index % 32)) & 1u) != 0;
}

// Texel of a map that covers the whole grid, by integer scaling of the quad position.
std::uint64_t map_texel(const TopMip& map, const Grid& grid, std::uint32_t x, std::uint32_t y)
{
    // Multiplying before dividing keeps the fraction until the end, and 64 bits hold the product.
    // With a map 256 wide over a grid of 128, x = 5 reads column 10; with a map 64 wide it reads
    // column 2. As x is below grid.width, the column stays below map.width.
    const std::uint64_t column = std::uint64_t{x} * map.width / grid.width;
    const std::uint64_t row = std::uint64_t{y} * map.height / grid.height;
    return row * map.width + column;
}

std::uint8_t byte_at(const std::vector<std::uint8_t>& data, std::uint64_t index)
{
    return index < data.size() ? data[index] : 0;
}

// The density comes from the first palette component in P8, the fourth byte in Rgba8 and the byte
// itself in L8. Another format, or a texel outside the data, gives 0, which makes the chance of an
// instance 0 as well.
std::uint8_t sample_density(const TopMip& map, const Grid& grid, std::uint32_t x, std::uint32_t y)
{
    const std::uint64_t index = map_texel(map, grid, x, y);
    switch (map.format) {
    case TextureFormat::P8: {
        if (index >= map.data.size())
            return 0;
        const std::uint8_t entry = map.data[index];
        return entry < map.palette.size() ? map.palette[entry][0] : 0;
    }
    case TextureFormat::Rgba8:
        // Comparing with the number of whole texels also keeps index * 4 + 3 inside the data.
        return index < map.data.size() / 4 ? map.data[index * 4 + 3] : 0;
    case TextureFormat::L8:
        return byte_at(map.data, index);
    default:
        return 0;
    }
}

// Blue, green, red bytes of an Rgba8 texel, when the map has one there.
std::optional<std::array<std::uint8_t, 3>> rgba8_texel(const TopMip& map, const Grid& grid, std::uint32_t x,
                                                       std::uint32_t y)
{
    if (map.format != TextureFormat::Rgba8)
        return std::nullopt;
    const std::uint64_t column = std::uint64_t{x} * map.width / grid.width;
    const std::uint64_t row = std::uint64_t{y} * map.height / grid.height;
    if (column >= map.width || row >= map.height)
        return std::nullopt;
    const std::uint64_t at = (row * map.width + column) * 4;
    // Three bytes are enough here: a last texel that lacks its fourth byte is still read.
    if (at + 2 >= map.data.size())
        return std::nullopt;
    return std::array<std::uint8_t, 3>{map.data[at], map.data[at + 1], map.data[at + 2]};
}

glm::vec3 cross3(const glm::vec3& a, const glm::vec3& b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

// The triangle is p00, p11 and base. Its winding depends on which corner base is, so the normal is
// turned to point upwards afterwards. A triangle with almost no area gives the zero vector, and
// the offset along it then moves nothing.
glm::vec3 surface_normal(const glm::vec3& p00, const glm::vec3& p11, const glm::vec3& base)
{
    glm::vec3 n = cross3(p00 - base, p11 - base);
    const float length2 = n.x * n.x + n.y * n.y + n.z * n.z;
    if (length2 < 1e-8f)
        return {};
    const float length = std::sqrt(length2);
    n = {n.x / length, n.y / length, n.z / length};
    if (n.z < 0.0f)
        n = -n;
    return n;
}

// A whole turn is 65535 here, not 65536, so a quarter turn comes to 16383.75 before the
// conversion.
std::int32_t to_rotator(double radians)
{
    return saturating_cast<std::int32_t>(radians * rotator_per_radian);
}

// Gives pitch, yaw and roll in that order. Pitch is the elevation of up less a quarter turn,
// because the model's own up axis, not its forward axis, has to follow the vector; roll stays 0.
glm::ivec3 up_rotation(const glm::vec3& up)
{
    const double x = up.x;
    const double y = up.y;
    const double z = up.z;
    const std::int32_t yaw = to_rotator(std::atan2(y, x));
    const std::int32_t pitch = to_rotator(std::atan2(z, std::sqrt(x * x + y * y)));
    // Subtracting as unsigned wraps where a signed subtraction could overflow. A level direction,
    // pitch 0, becomes -16384.
    const auto lowered = static_cast<std::int32_t>(static_cast<std::uint32_t>(pitch) - 16384u);
    return {lowered, yaw, 0};
}

// Runs backwards: r = 0 gives max, and r near 1 comes close to min. For a range of 0.5 to 2, r =
// 0.25 gives 1.625. Swapping the ends would change the instances a seed produces.
float lerp_range(const FloatRange& range, float r)
{
    return range.max + (range.min - range.max) * r;
}

// The map byte acts as a factor from 0 to 1: channel 127 with byte 128 comes to about 63.75 before
// the conversion. The clamp makes the result fit a byte.
std::uint8_t tint_channel(float channel, std::uint8_t map_byte)
{
    const float value = std::clamp(channel * (static_cast<float>(map_byte) * one_255th), 0.0f, 255.0f);
    return static_cast<std::uint8_t>(saturating_cast<std::int32_t>(value));
}

// base is the corner of the chosen triangle that is not on the p00 to p11 diagonal; surface_normal
// needs it to take the slope of the same triangle.
struct Placement {
    glm::vec3 point;
    glm::vec3 base;
};

// Point inside the quad's triangle chosen by u and v.
Placement place_in_quad(const glm::vec3& p00, const glm::vec3& p10, const glm::vec3& p01, const glm::vec3& p11,
                        float u, float v)
{
    // The diagonal p00 to p11 splits the quad. For u = 0.75, v = 0.25 the weights are 0.25 for
    // p00, 0.25 for p11 and 0.5 for p10. The test keeps the base corner's weight, u - v or v - u,
    // from going negative; equal values land on the diagonal.
    if (v < u)
        return {p10 + (1.0f - u) * (p00 - p10) + v * (p11 - p10), p10};
    return {p01 + u * (p00 - p01) + (1.0f - v) * (p11 - p01), p01};
}

// Holds references to the caller's maps, so it must not outlive them. Scale and colour may be
// absent; density is already unwrapped, which needs the check at the start of scatter_decorations.
struct LayerMaps {
    const TopMip& density;
    const std::optional<TopMip>& scale;
    const std::optional<TopMip>& colour;
};

// The order of draws is part of the result: u, v, the yaw when random_yaw is set, then three for
// the scale. One draw more or less here changes what follows in the same sector. The caller fills
// in the sector.
DecoInstance make_instance(const Grid& grid, const DecoLayer& layer, const LayerMaps& maps, DecoRandom& random,
                           std::uint32_t x, std::uint32_t y, float offset)
{
    const float u = random.next();
    const float v = random.next();
    const glm::vec3 p00 = vertex_position(grid, x, y);
    const glm::vec3 p10 = vertex_position(grid, x + 1, y);
    const glm::vec3 p01 = vertex_position(grid, x, y + 1);
    const glm::vec3 p11 = vertex_position(grid, x + 1, y + 1);
    const Placement placed = place_in_quad(p00, p10, p01, p11, u, v);

    glm::vec3 up = layer.align_to_terrain ? surface_normal(p00, p11, placed.base) : glm::vec3{0.0f, 0.0f, 1.0f};
    // Flipping up on inverted terrain turns both the rotation and the direction of the offset.
    if (grid.terrain.inverted)
        up = -up;

    DecoInstance instance;
    instance.rotation = up_rotation(up);
    // Replaces the yaw taken from the slope but keeps the pitch. Without random_yaw no number is
    // drawn, so the flag also shifts the later draws.
    if (layer.random_yaw)
        instance.rotation.y = saturating_cast<std::int32_t>(random.next() * 65535.0f);

    // Named draws pin the order, which is not the order of the axes: the first goes to Y, the
    // second to X and the third to Z.
    const float ra = random.next();
    const float rb = random.next();
    const float rc = random.next();
    instance.scale = {lerp_range(layer.scale_multiplier[0], rb), lerp_range(layer.scale_multiplier[1], ra),
                      lerp_range(layer.scale_multiplier[2], rc)};
    if (maps.scale) {
        const auto texel = rgba8_texel(*maps.scale, grid, x, y);
        if (texel) {
            // The texel is stored blue, green, red, so byte 2 scales X and byte 0 scales Z.
            instance.scale.x = instance.scale.x * (static_cast<float>((*texel)[2]) * one_255th);
            instance.scale.y = instance.scale.y * (static_cast<float>((*texel)[1]) * one_255th);
            instance.scale.z = instance.scale.z * (static_cast<float>((*texel)[0]) * one_255th);
        } else {
            // A scale map that is present but has no usable texel shrinks the instance to nothing,
            // while an absent map leaves the scale alone. The instance still counts towards the
            // layer's limit.
            instance.scale = instance.scale * 0.0f;
        }
    }

    Colour3 colour{255, 255, 255};
    // The colour is that of the quad's p00 corner, without blending between corners. Without a
    // vertex colour there it stays white, and the lighting flag takes precedence over both.
    const std::uint64_t vertex = std::uint64_t{y} * grid.width + x;
    if (layer.disregard_terrain_lighting)
        colour = {127, 127, 127};
    else if (vertex < grid.terrain.vertex_colours.size())
        colour = grid.terrain.vertex_colours[vertex];
    if (maps.colour) {
        const auto texel = rgba8_texel(*maps.colour, grid, x, y);
        if (texel)
            colour = {tint_channel(colour[0], (*texel)[2]), tint_channel(colour[1], (*texel)[1]),
                      tint_channel(colour[2], (*texel)[0])};
        else
            colour = {0, 0, 0};
    }
    instance.colour = {colour[0], colour[1], colour[2], 255};
    instance.position = placed.point + up * offset;
    return instance;
}

} // namespace

// A linear congruential step modulo 2^32. The low 23 bits become the mantissa of a float in [1,
// 2), and taking off 1 gives [0, 1). From state 0 the next state is 907633515, whose low 23 bits
// are 1663851, so the draw is about 0.198.
float DecoRandom::next()
{
    state = state * 196314165u + 907633515u;
    return std::bit_cast<float>(0x3F800000u | (state & 0x7FFFFFu)) - 1.0f;
}

// Sectors come row by row, and their index feeds the seed in scatter_decorations, so the order
// must not change. For 128 vertices and size 16 there are 8 across; the last starts at 112 and is
// 15 wide, ending at quad 126. Vertices left over by the division get no sector.
std::vector<TerrainSector> split_sectors(std::uint32_t grid_width, std::uint32_t grid_height,
                                         std::int32_t sector_size)
{
    // The lower bound of 2 also keeps the last sector, which is one shorter, from becoming empty.
    const std::uint32_t s = static_cast<std::uint32_t>(std::clamp(sector_size, 2, 64));
    const std::uint32_t across = grid_width / s;
    const std::uint32_t down = grid_height / s;
    std::vector<TerrainSector> sectors;
    if (across == 0 || down == 0 || grid_width > max_grid_side || grid_height > max_grid_side)
        return sectors;
    sectors.reserve(std::size_t{across} * down);
    for (std::uint32_t t = 0; t < down; ++t)
        for (std::uint32_t i = 0; i < across; ++i)
            sectors.push_back({i * s, t * s, i + 1 == across ? s - 1 : s, t + 1 == down ? s - 1 : s});
    return sectors;
}

std::vector<DecoInstance> scatter_decorations(const TerrainData& terrain, const DecoLayer& layer,
                                              const std::optional<TopMip>& density_map,
                                              const std::optional<TopMip>& scale_map,
                                              const std::optional<TopMip>& color_map, float offset)
{
    std::vector<DecoInstance> instances;
    const Grid grid{terrain, terrain.grid_width, terrain.grid_height};
    // Multiplied in 64 bits so that the product cannot wrap and match a short height list.
    const bool heights_complete = terrain.heights.size() == std::uint64_t{grid.width} * grid.height;
    if (!density_map || layer.static_mesh.kind == ObjectRef::Kind::Null || grid.width < 2 || grid.height < 2
        || !heights_complete || layer.max_per_quad <= 0)
        return instances;
    const std::int32_t attempts = std::min(layer.max_per_quad, max_attempts_per_quad);
    const LayerMaps maps{*density_map, scale_map, color_map};
    const float density_min = layer.density_multiplier.min;
    const float density_max = layer.density_multiplier.max;
    std::uint64_t attempts_made = 0;

    const std::vector<TerrainSector> sectors = split_sectors(grid.width, grid.height, terrain.sector_size);
    for (std::size_t k = 0; k < sectors.size(); ++k) {
        const TerrainSector& sector = sectors[k];
        if (sector.width == 0 || sector.height == 0)
            continue;
        // Seeding per sector, modulo 2^32, means that the number of draws made in one sector does
        // not shift the next.
        DecoRandom random{static_cast<std::uint32_t>(layer.seed) + static_cast<std::uint32_t>(k)};
        for (std::uint32_t y = sector.y; y < sector.y + sector.height; ++y) {
            for (std::uint32_t x = sector.x; x < sector.x + sector.width; ++x) {
                // make_instance reads the vertices at x + 1 and y + 1 without a check of its own.
                if (y + 1 >= grid.height || x + 1 >= grid.width)
                    continue;
                // A hidden quad is skipped before anything is drawn, so changing visibility shifts
                // the draws of the later quads in its sector.
                if (!layer.show_on_invisible_terrain && !quad_shown(terrain, std::uint64_t{y} * grid.width + x))
                    continue;
                const float density = static_cast<float>(sample_density(*density_map, grid, x, y));
                for (std::int32_t attempt = 0; attempt < attempts; ++attempt) {
                    // Rejected attempts count too, so sparse layers also end. Reaching either
                    // limit stops the whole layer and returns what has been placed so far.
                    if (++attempts_made > max_attempts_per_layer || instances.size() >= max_instances_per_layer)
                        return instances;
                    // Both numbers are drawn before the decision, so a rejected attempt still uses
                    // two.
                    const float r1 = random.next();
                    const float r2 = random.next();
                    // With a multiplier of 0.2 to 0.8 and r1 = 0.5 the factor is 0.5; a density
                    // byte of 51 turns that into a chance of 0.1. A chance of 0 rejects even r2 =
                    // 0, and a chance of 1 accepts whatever is drawn.
                    const float chance = (density_max + (density_min - density_max) * r1) * (density * one_255th);
                    if (r2 >= chance)
                        continue;
                    DecoInstance instance = make_instance(grid, layer, maps, random, x, y, offset);
                    instance.sector = k;
                    instances.push_back(instance);
                }
            }
        }
    }
    return instances;
}

} // namespace pkg_assets::terrain

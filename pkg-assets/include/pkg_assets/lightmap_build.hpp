#pragma once
// Rebuilding stale lightmap pages on the CPU, and the lighting inputs it
// needs: the level brightness, the baked light table and the zone ambient
// colours. Float work keeps a fixed operation order so that pages come out
// the same on every machine.
#include "pkg_assets/bsp.hpp"
#include "pkg_assets/level_actors.hpp"
#include "pkg_assets/package.hpp"

#include <glm/vec3.hpp>

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

namespace pkg_assets::class_defaults {
struct ClassIndex;
}

namespace pkg_assets::lightmap_build {

inline constexpr int page_size = 512;
inline constexpr std::size_t page_bytes = std::size_t{page_size} * page_size * 4;
inline constexpr std::size_t coverage_bytes = std::size_t{page_size} * page_size;
inline constexpr std::size_t falloff_size = 4096;

struct BakedLight {
    glm::vec3 position{};
    glm::vec3 direction{};
    float radius = 0.0f;
    glm::vec3 color{};  // linear factors, may exceed 1
    std::uint8_t effect = 0;
    std::uint8_t cone = 0;
};

using LightTable = std::unordered_map<std::string, BakedLight>;
using AmbientColour = std::array<std::uint8_t, 3>;

struct LightBuildStats {
    std::uint64_t lightmaps = 0;
    std::uint64_t lights_used = 0;
    std::uint64_t lights_missing = 0;
    std::uint64_t lights_black = 0;
    std::uint64_t lights_bad_box = 0;
    // Lightmaps larger than a page that are not built: alone, or on a page none of their rows reach.
    std::uint64_t lightmaps_too_large = 0;
    std::map<std::uint8_t, std::uint64_t> effects_approximated;
};

// Base colour of a hue byte on the red-green-blue wheel.
glm::vec3 hue_base(std::uint8_t hue);
// Colour factor of a light type byte (0 and 6 give 0).
float light_type_factor(std::uint8_t light_type);
// Zone ambient colour from the ambient brightness, hue and saturation bytes.
AmbientColour ambient_color(std::uint8_t brightness, std::uint8_t hue, std::uint8_t saturation);
// One light prepared for baking.
BakedLight bake_light(const level::LightActor& light, float brightness_factor);
// Baked lights by object name; a later light of the same name replaces the earlier.
LightTable scale_lights(std::span<const level::LightActor> lights, float brightness_factor);

// "Brightness" of the first LevelInfo export, 1.0 when there is none.
float level_brightness(const package::SharedPackage& package, const class_defaults::ClassIndex& classes);
// One ambient colour per zone, for zones 0 to max(zone_count, 1) - 1.
std::vector<AmbientColour> zone_ambient_colors(const package::SharedPackage& package, const class_defaults::ClassIndex& classes,
                                               const bsp::BspModel& model);

// Attenuation by squared-distance index, (1 - 3d^2 + 2d^3) / d; built once per process.
const std::array<float, falloff_size>& falloff_table();
// Byte added to each of R, G, B for a light intensity 0 to 255.
std::array<std::array<std::uint8_t, 256>, 3> intensity_tables(const glm::vec3& color);

// Filtered shadow mask value (0 to 254, or 255 for an unmasked light) of
// rectangle texel (column, row); nullopt when the texel lies outside the mask.
std::optional<std::uint8_t> visibility_at(const bsp::LightmapLight& light, int column, int row);

using LightLookup = std::function<std::optional<BakedLight>(const package::ObjectRef& actor)>;
// Packed R | G << 8 | B << 16 of a zone number.
using AmbientLookup = std::function<std::uint32_t(std::int32_t zone)>;

// Texels (RGBA8, row by row) of one lightmap: ambient colour plus its lights. A lightmap larger
// than a page is not built alone; a page builds the rows of a tall one that land on it.
std::vector<std::uint8_t> build_lightmap(const bsp::BspModel& model, const bsp::Lightmap& lightmap,
                                         const LightLookup& lights, AmbientColour ambient,
                                         LightBuildStats& stats);
// One 512 x 512 RGBA8 page with every lightmap packed into it.
std::vector<std::uint8_t> build_chunked(const bsp::BspModel& model, const bsp::BspLighting& lighting,
                                        std::size_t page_index, const LightLookup& lights,
                                        const AmbientLookup& ambient, LightBuildStats& stats);
// 1 where a lightmap texel of the page lands, else 0.
std::vector<std::uint8_t> page_coverage(const bsp::BspLighting& lighting, std::size_t page_index);

} // namespace pkg_assets::lightmap_build

// Lighting inputs read from the map: the level brightness and the ambient
// colour of each zone, both taken from the LevelInfo and zone info actors.
#include "pkg_assets/class_defaults.hpp"
#include "pkg_assets/lightmap_build.hpp"
#include "pkg_assets/properties.hpp"

namespace pkg_assets::lightmap_build {
namespace {

// Reads the level brightness and a per-zone list of ambient colours from actor properties, with a
// fixed fallback for each value that cannot be read. Both public functions locate the LevelInfo
// export first; zone_ambient_colors then lets a zone's own actor take its place as the source.
// Values pass through default_of, which checks the type, and ambient_color does the final colour
// arithmetic.
constexpr std::string_view level_info_suffix = "LevelInfo";

// The first export whose class name ends in "LevelInfo" (case-sensitive).
std::optional<std::size_t> find_level_info(const package::Package& package)
{
    for (std::size_t index = 0; index < package.exports.size(); ++index) {
        if (package.exports[index].class_ref.is_null())
            continue;
        if (package::export_class_name(package, index).ends_with(level_info_suffix))
            return index;
    }
    return std::nullopt;
}

// An empty result means either that no value was found or that the value holds another type than
// Kind, so callers apply one fallback to both cases.
template <typename Kind>
std::optional<Kind> default_of(const class_defaults::ClassIndex& classes, const package::SharedPackage& package,
                               std::size_t export_index, const properties::PropertyList& list, std::string_view name)
{
    const auto value = class_defaults::typed_default(classes, package, export_index, list, name);
    if (!value)
        return std::nullopt;
    if (const auto* kind = std::get_if<Kind>(&*value))
        return *kind;
    return std::nullopt;
}

std::uint8_t byte_default(const class_defaults::ClassIndex& classes, const package::SharedPackage& package,
                          std::size_t export_index, const properties::PropertyList& list, std::string_view name,
                          std::uint8_t fallback)
{
    const auto value = default_of<properties::Byte>(classes, package, export_index, list, name);
    return value ? value->value : fallback;
}

AmbientColour zone_colour(const class_defaults::ClassIndex& classes, const package::SharedPackage& package,
                          std::optional<std::size_t> source)
{
    if (!source)
        return {0, 0, 0};
    const auto list = properties::export_properties(*package, *source);
    if (!list)
        return {0, 0, 0};
    // With none of the three values set, brightness 0 yields black. Saturation falls back to 255,
    // which is white, so a zone that sets just its brightness gets a grey light.
    return ambient_color(byte_default(classes, package, *source, *list, "AmbientBrightness", 0),
                         byte_default(classes, package, *source, *list, "AmbientHue", 0),
                         byte_default(classes, package, *source, *list, "AmbientSaturation", 255));
}

} // namespace

float level_brightness(const package::SharedPackage& package, const class_defaults::ClassIndex& classes)
{
    const auto level_info = find_level_info(*package);
    if (!level_info)
        return 1.0f;
    const auto list = properties::export_properties(*package, *level_info);
    if (!list)
        return 1.0f;
    const auto brightness = default_of<properties::Float>(classes, package, *level_info, *list, "Brightness");
    return brightness ? brightness->value : 1.0f;
}

std::vector<AmbientColour> zone_ambient_colors(const package::SharedPackage& package,
                                               const class_defaults::ClassIndex& classes, const bsp::BspModel& model)
{
    const auto level_info = find_level_info(*package);
    // A model that reports no zones still gets one colour, taken from LevelInfo unless zone 0
    // names its own export.
    const std::uint32_t zones = std::max<std::uint32_t>(model.zone_count, 1);
    std::vector<AmbientColour> colours;
    colours.reserve(zones);
    for (std::uint32_t zone = 0; zone < zones; ++zone) {
        std::optional<std::size_t> source = level_info;
        // The range test guards the later property read. A zone whose reference is not an export
        // of this package keeps LevelInfo as its source.
        if (zone < model.zones.size() && model.zones[zone].is_export()
            && model.zones[zone].index < package->exports.size())
            source = model.zones[zone].index;
        // One colour is pushed per pass, black if need be, so the position in the result equals
        // the zone number.
        colours.push_back(zone_colour(classes, package, source));
    }
    return colours;
}

} // namespace pkg_assets::lightmap_build

// TerrainInfo actors: the height grid from the TerrainMap texture, texture
// layers, bitmaps, baked vertex colours and decoration layers.
#include "pkg_assets/terrain.hpp"
#include "pkg_assets/properties.hpp"

#include <algorithm>

namespace pkg_assets::terrain {
namespace {

using properties::PropertyList;
using properties::PropertyValue;

// Looks only at array element 0. Properties that spread over several elements, such as the texture
// layers, need a scan of the list instead.
const PropertyValue* find(const PropertyList& list, const Package& package, std::string_view name)
{
    const properties::Property* found = properties::find_property_at(list, package, name, 0);
    return found ? &found->value : nullptr;
}

// A property of another kind counts as missing: std::get_if gives null for it, just as for an
// absent name. Callers thus need a single null test.
template <typename Kind>
const Kind* find_as(const PropertyList& list, const Package& package, std::string_view name)
{
    const PropertyValue* value = find(list, package, name);
    return value ? std::get_if<Kind>(value) : nullptr;
}

ObjectRef object_or_null(const PropertyList& list, const Package& package, std::string_view name)
{
    const auto* object = find_as<properties::Object>(list, package, name);
    return object ? object->ref : ObjectRef{};
}

float float_member(const PropertyList& list, const Package& package, std::string_view name)
{
    const auto* value = find_as<properties::Float>(list, package, name);
    return value ? value->value : 0.0f;
}

// A struct held as a nested list, by name.
const PropertyList* struct_members(const PropertyList& list, const Package& package, std::string_view name)
{
    const auto* value = find_as<properties::StructProps>(list, package, name);
    return value ? &value->list : nullptr;
}

// Takes a pointer so that the result of struct_members can be passed straight in; null gives a
// default range. If only one bound is present, the other becomes 0.
FloatRange range_of(const PropertyList* members, const Package& package)
{
    if (!members)
        return {};
    return {float_member(*members, package, "min"), float_member(*members, package, "max")};
}

// Byte, Bool or Int as an integer; none for any other kind.
std::optional<std::int32_t> integer_of(const PropertyList& list, const Package& package, std::string_view name)
{
    const PropertyValue* value = find(list, package, name);
    if (!value)
        return std::nullopt;
    // The kinds are tried in turn because the same setting may be held as any of the three. A Bool
    // becomes 0 or 1.
    if (const auto* b = std::get_if<properties::Byte>(value))
        return b->value;
    if (const auto* b = std::get_if<properties::Bool>(value))
        return b->value ? 1 : 0;
    if (const auto* i = std::get_if<properties::Int>(value))
        return i->value;
    return std::nullopt;
}

// Any nonzero number counts as set, so an Int of 2 is true; a missing property is false.
bool flag_of(const PropertyList& list, const Package& package, std::string_view name)
{
    return integer_of(list, package, name).value_or(0) != 0;
}

// Keeps the low eight bits without clamping: 300 becomes 44 and -1 becomes 255.
std::uint8_t low_byte_of(const PropertyList& list, const Package& package, std::string_view name)
{
    return static_cast<std::uint8_t>(integer_of(list, package, name).value_or(0) & 0xFF);
}

// Each plane fills one row of four, x to w, so the z of YPlane lands at 1 * 4 + 2 = 6. A missing
// plane leaves its row zero, and a missing matrix gives all zeros, not an identity.
std::array<float, 16> terrain_matrix(const PropertyList& layer, const Package& package)
{
    std::array<float, 16> matrix{};
    const PropertyList* members = struct_members(layer, package, "TerrainMatrix");
    if (!members)
        return matrix;
    static constexpr std::string_view planes[] = {"XPlane", "YPlane", "ZPlane", "WPlane"};
    static constexpr std::string_view axes[] = {"x", "y", "z", "w"};
    for (std::size_t p = 0; p < 4; ++p) {
        const PropertyList* plane = struct_members(*members, package, planes[p]);
        if (!plane)
            continue;
        for (std::size_t a = 0; a < 4; ++a)
            matrix[p * 4 + a] = float_member(*plane, package, axes[a]);
    }
    return matrix;
}

// Each layer is a property of its own with the same name and its own array_index, so the whole
// list is scanned. Entries without a texture are dropped, which closes gaps: layers 0, 2 and 5
// come back at positions 0, 1 and 2.
std::vector<TerrainLayer> read_layers(const PropertyList& list, const Package& package)
{
    // Carries the array index along only for the sort.
    struct Indexed {
        std::uint32_t index;
        TerrainLayer layer;
    };
    std::vector<Indexed> layers;
    for (const properties::Property& property : list.properties) {
        if (!properties::eq_ignore_case(package::name_text(package, property.name), "layers"))
            continue;
        const auto* members = std::get_if<properties::StructProps>(&property.value);
        if (!members)
            continue;
        const auto* texture = find_as<properties::Object>(members->list, package, "Texture");
        if (!texture || texture->ref.is_null())
            continue;
        layers.push_back({property.array_index,
                          {texture->ref, object_or_null(members->list, package, "AlphaMap"),
                           terrain_matrix(members->list, package)}});
    }
    // Properties need not be stored in index order. The stable sort keeps entries with the same
    // index in the order of the list.
    std::stable_sort(layers.begin(), layers.end(),
                     [](const Indexed& a, const Indexed& b) { return a.index < b.index; });
    std::vector<TerrainLayer> sorted;
    sorted.reserve(layers.size());
    for (Indexed& layer : layers)
        sorted.push_back(std::move(layer.layer));
    return sorted;
}

// An absent array, or one whose bytes can't hold its count, gives an empty list and no error. The
// count is widened before it is multiplied, so a huge one can't wrap and pass the test.
std::vector<std::uint32_t> bitmap_words(const PropertyList& list, const Package& package, std::string_view name)
{
    const auto* array = find_as<properties::Array>(list, package, name);
    if (!array || std::uint64_t{array->count} * 4 > array->bytes.size())
        return {};
    std::vector<std::uint32_t> words(array->count);
    for (std::size_t i = 0; i < words.size(); ++i) {
        const std::uint8_t* b = array->bytes.data() + 4 * i;
        // The top byte is cast before the shift, because as an int it could run into the sign bit.
        // Bytes 01 00 00 80 give 0x80000001.
        words[i] = b[0] | b[1] << 8 | b[2] << 16 | static_cast<std::uint32_t>(b[3]) << 24;
    }
    return words;
}

// The value comes either as elements already split into property lists or as a raw array that
// array_items has to decode. Both end in read_deco_layer; any other kind gives an empty list.
std::vector<DecoLayer> read_deco_layers(const PropertyList& list, const Package& package)
{
    const properties::Property* found = properties::find_property_at(list, package, "DecoLayers", 0);
    if (!found)
        return {};
    std::vector<DecoLayer> layers;
    if (const auto* elements = std::get_if<properties::StructArray>(&found->value)) {
        for (const PropertyList& element : elements->elements)
            layers.push_back(read_deco_layer(package, element));
    } else if (std::holds_alternative<properties::Array>(found->value)) {
        for (const PropertyList& element : properties::array_items(package, *found))
            layers.push_back(read_deco_layer(package, element));
    }
    return layers;
}

// heights holds exactly width * height samples, in the order the texture stores them.
struct HeightGrid {
    std::vector<std::uint16_t> heights;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

// Holds the grid on success and otherwise a message for the user. read_terrain passes that message
// on as its own result.
std::variant<HeightGrid, std::string> read_height_grid(const package_set::PackageSet& packages,
                                                       const package::SharedPackage& package,
                                                       const PropertyList& list)
{
    const auto* map = find_as<properties::Object>(list, *package, "TerrainMap");
    if (!map)
        return std::string("no TerrainMap");
    // The texture may live in another package, so what follows must use the package and index of
    // the resolved object, not those of the terrain.
    const auto object = package_set::resolve_object(packages, package, map->ref);
    if (!object)
        return std::string("TerrainMap not found");
    const auto texture = texture::read_texture(*object->package, object->index);
    if (!texture)
        return reader::format_read_error(texture.error());
    // The loop below takes two bytes as one height, which holds only for this format.
    if (texture->format != texture::TextureFormat::G16)
        return "TerrainMap format " + texture::format_text(texture->format) + ", expected G16";
    if (texture->mips.empty())
        return std::string("TerrainMap has no data");
    const texture::Mip& mip = texture->mips.front();
    // Multiplied in 64 bits, as 65536 * 65536 would be 0 in 32. A 256 by 256 map needs 131072
    // bytes; this test is what keeps the copy loop in bounds.
    const std::uint64_t samples = std::uint64_t{mip.width} * mip.height;
    if (samples * 2 > mip.data.size())
        return std::string("TerrainMap data too short");
    HeightGrid grid;
    grid.width = mip.width;
    grid.height = mip.height;
    grid.heights.resize(static_cast<std::size_t>(samples));
    // The low byte comes first: 34 12 gives 0x1234.
    for (std::size_t i = 0; i < grid.heights.size(); ++i)
        grid.heights[i] = static_cast<std::uint16_t>(mip.data[2 * i] | mip.data[2 * i + 1] << 8);
    return grid;
}

} // namespace

// Never fails: a missing member becomes a null reference, a zero, a default range or false.
// read_deco_layers calls it for each element, whichever way the array was stored.
DecoLayer read_deco_layer(const Package& package, const PropertyList& element)
{
    DecoLayer layer;
    layer.scale_map = object_or_null(element, package, "scalemap");
    layer.density_map = object_or_null(element, package, "densitymap");
    layer.color_map = object_or_null(element, package, "colormap");
    layer.static_mesh = object_or_null(element, package, "staticmesh");
    // Without this struct the layer keeps the scale_multiplier that DecoLayer starts with. If the
    // struct is there but lacks an axis, that axis gets a default range.
    if (const PropertyList* scale = struct_members(element, package, "scalemultiplier")) {
        layer.scale_multiplier = {range_of(struct_members(*scale, package, "x"), package),
                                  range_of(struct_members(*scale, package, "y"), package),
                                  range_of(struct_members(*scale, package, "z"), package)};
    }
    // Unlike the scale above, these ranges are overwritten even when the property is missing.
    layer.fadeout_radius = range_of(struct_members(element, package, "fadeoutradius"), package);
    layer.density_multiplier = range_of(struct_members(element, package, "DensityMultiplier"), package);
    layer.max_per_quad = integer_of(element, package, "maxperquad").value_or(0);
    layer.seed = integer_of(element, package, "seed").value_or(0);
    layer.show_on_terrain = flag_of(element, package, "showonterrain");
    layer.align_to_terrain = flag_of(element, package, "aligntoterrain");
    layer.show_on_invisible_terrain = flag_of(element, package, "ShowOnInvisibleTerrain");
    layer.lit_directional = flag_of(element, package, "litdirectional");
    layer.disregard_terrain_lighting = flag_of(element, package, "DisregardTerrainLighting");
    layer.random_yaw = flag_of(element, package, "randomyaw");
    layer.force_draw = flag_of(element, package, "forcedraw");
    layer.draw_order = low_byte_of(element, package, "draworder");
    layer.detail_mode = low_byte_of(element, package, "detailmode");
    return layer;
}

// Only unreadable properties or an unusable height map end in a message. Everything else is
// optional and leaves the default from TerrainData in place when absent.
TerrainResult read_terrain(const package_set::PackageSet& packages, const package::SharedPackage& package,
                           std::size_t export_index)
{
    const auto list = properties::export_properties(*package, export_index);
    if (!list)
        return reader::format_read_error(list.error());
    auto grid = read_height_grid(packages, package, *list);
    // From here on the variant is known to hold a grid, so the std::get below can't throw.
    if (auto* message = std::get_if<std::string>(&grid))
        return std::move(*message);
    HeightGrid& heights = std::get<HeightGrid>(grid);

    TerrainData t;
    t.heights = std::move(heights.heights);
    t.grid_width = heights.width;
    t.grid_height = heights.height;
    t.export_index = export_index;
    t.layers = read_layers(*list, *package);
    if (const PropertyList* region = struct_members(*list, *package, "Region")) {
        if (const auto* zone = find_as<properties::Byte>(*region, *package, "ZoneNumber"))
            t.zone_number = zone->value;
    }
    // The colour array has no property to announce its length, so the search needs the vertex
    // count, and the height grid must be read before it.
    const std::uint64_t vertices = std::uint64_t{t.grid_width} * t.grid_height;
    // Finding no colours is not an error; the terrain is returned without them.
    if (auto colours = read_vertex_colours(package::export_data(*package, export_index), vertices)) {
        t.vertex_colours = std::move(colours->colours);
        t.colour_array_length = colours->array_length;
    }
    if (const auto* location = find_as<properties::Vector>(*list, *package, "Location"))
        t.location = {location->x, location->y, location->z};
    if (const auto* scale = find_as<properties::Vector>(*list, *package, "TerrainScale"))
        t.scale = {scale->x, scale->y, scale->z};
    // Both bitmaps are handed on as found. Their length is not compared with the grid, so an index
    // must be checked against the size before use.
    t.quad_visibility = bitmap_words(*list, *package, "QuadVisibilityBitmap");
    t.edge_turn = bitmap_words(*list, *package, "EdgeTurnBitmap");
    if (const auto* inverted = find_as<properties::Bool>(*list, *package, "Inverted"))
        t.inverted = inverted->value;
    if (const auto* sector = find_as<properties::Int>(*list, *package, "TerrainSectorSize"))
        t.sector_size = sector->value;
    t.deco_layers = read_deco_layers(*list, *package);
    if (const auto* offset = find_as<properties::Float>(*list, *package, "DecoLayerOffset"))
        t.deco_offset = offset->value;
    return t;
}

// Keeps the order of the level's actor list. A terrain that can't be read still takes its place,
// as a message, and does not stop the others.
std::vector<TerrainResult> terrain_actors(const package_set::PackageSet& packages, const package::SharedPackage& package)
{
    std::vector<TerrainResult> terrains;
    for (const std::size_t index : package::level_actors(*package)) {
        // The range test has to come first, since the second test already indexes the exports. An
        // export with a null class reference is no terrain.
        if (index >= package->exports.size() || package->exports[index].class_ref.is_null())
            continue;
        // An exact name match: actors of a derived class with another name are not picked up.
        if (package::export_class_name(*package, index) == "TerrainInfo")
            terrains.push_back(read_terrain(packages, package, index));
    }
    return terrains;
}

} // namespace pkg_assets::terrain

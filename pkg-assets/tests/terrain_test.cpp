/*
 * Builds levels holding terrain actors and checks what terrain_actors returns for them: a
 * TerrainData for a usable terrain or a message saying why there is none. build_terrains writes
 * the textures first and then actors that refer to them by the returned numbers, so the order of
 * its calls fixes both the export indices and the result positions that the first test expects.
 * The second test feeds altered copies of a small level through the same reader and passes each
 * terrain that survives on to scattering.
 */
#include "pkg_assets/terrain.hpp"
#include "pkg_assets_testing/asset_builders.hpp"
#include "pkg_assets_testing/fixtures.hpp"
#include "pkg_assets_testing/level_fixture.hpp"
#include "pkg_assets_testing/mutation.hpp"

#include <gtest/gtest.h>

namespace pkg_assets::terrain {
namespace {

using namespace pkg_assets::testing;

// The properties come first and the mip list follows directly, which is the layout of the texture
// export. The mip bytes are taken as given, so a caller can pass too few for the stated size.
ByteVec texture_data(PackageWriter& w, std::uint8_t format, ByteVec mip, std::uint32_t width, std::uint32_t height)
{
    PropertyWriter p(w);
    p.add_byte("Format", format);
    ByteVec data = p.bytes();
    const ByteVec mips = mip_list({MipSpec{std::move(mip), width, height}});
    data.insert(data.end(), mips.begin(), mips.end());
    return data;
}

// The samples rise by one from 32768, so a value tells its position: sample 5 is 32773.
ByteVec heights_4x4()
{
    ByteWriter w;
    for (std::uint16_t i = 0; i < 16; ++i)
        w.u16(static_cast<std::uint16_t>(32768 + i));
    return w.take();
}

// Nested structs are built from the inside out. Just x and w of the first plane are written, so
// the matrix reads 1 at index 0 and 4 at index 3, and the unset entries are 0.
PropertyWriter layer(PackageWriter& w, std::int32_t texture, std::int32_t alpha)
{
    PropertyWriter plane(w), matrix(w), element(w);
    plane.add_float("x", 1.0f).add_float("w", 4.0f);
    matrix.add_struct_props("XPlane", "Plane", plane);
    element.add_object("Texture", texture).add_object("AlphaMap", alpha).add_struct_props("TerrainMatrix", "Matrix",
                                                                                        matrix);
    return element;
}

// Mixes plain values with awkward ones. Member names match whatever their case ("MIN"), DrawOrder
// 258 keeps its low byte and reads as 2, and RandomYaw stored as the integer 2 reads as true. The
// Y range is left out and reads as {0, 0}.
PropertyWriter deco_element(PackageWriter& w, std::int32_t mesh, std::int32_t density)
{
    PropertyWriter range_x(w), range_z(w), scale(w), element(w);
    range_x.add_float("Min", 0.5f).add_float("Max", 1.5f);
    range_z.add_float("MIN", 2.0f).add_int("max", 3);
    scale.add_struct_props("X", "Range", range_x).add_struct_props("Z", "Range", range_z);
    element.add_object("StaticMesh", mesh).add_object("DensityMap", density).add_int("Seed", -5);
    element.add_int("DrawOrder", 258).add_struct_props("ScaleMultiplier", "RangeVector", scale);
    element.add_byte("MaxPerQuad", 4).add_bool("ShowOnTerrain", true).add_int("RandomYaw", 2);
    return element;
}

void build_terrains(LevelBuilder& level)
{
    PackageWriter& w = level.writer();
    // These five objects become exports 0 to 4 in this order, which the expectations name by
    // index. Inserting one here shifts them.
    const std::int32_t heights = level.object("Texture", "Heights", texture_data(w, 10, heights_4x4(), 4, 4));
    const std::int32_t dxt = level.object("Texture", "Dxt", texture_data(w, 3, ByteVec(8), 4, 4));
    const std::int32_t odd = level.object("Texture", "Odd", texture_data(w, 200, ByteVec(8), 4, 4));
    // 4 x 4 heights of two bytes need 32 bytes; 31 is one short and leads to the "too short"
    // message.
    const std::int32_t short_map = level.object("Texture", "Short", texture_data(w, 10, ByteVec(31), 4, 4));
    const std::int32_t grass = level.object("StaticMesh", "Grass", ByteVec{0});

    PropertyWriter main(w);
    main.add_object("TerrainMap", heights).add_vector("Location", 10, 20, 30).add_float("DecoLayerOffset", 2.5f);
    // The last argument is the array index. Elements are written as 3, 0, 1 but come back ordered
    // by index, and element 1 is left out because it has no texture, so the result is elements 0
    // and 3.
    main.add_struct_props("Layers", "TerrainLayer", layer(w, heights, dxt), 0, 3);
    main.add_struct_props("Layers", "TerrainLayer", layer(w, dxt, 0), 0, 0);
    main.add_struct_props("Layers", "TerrainLayer", layer(w, 0, 0), 0, 1);
    PropertyWriter region(w);
    region.add_byte("ZoneNumber", 2);
    main.add_struct_props("Region", "PointRegion", region);
    // The four bytes form one little-endian word: FF FE 00 00 reads as 0xFEFF.
    main.add_array("QuadVisibilityBitmap", 1, ByteVec{0xFF, 0xFE, 0, 0});
    // Ten words need 40 bytes, but 39 are stored, so the whole array reads as empty.
    main.add_array("EdgeTurnBitmap", 10, ByteVec(39, 1));
    main.add_bool("Inverted", true).add_byte("TerrainSectorSize", 4);
    main.add_struct_array("DecoLayers", {deco_element(w, grass, heights), PropertyWriter(w)});
    ByteWriter colours;
    // The count equals the 4 x 4 samples, so the colours are used as stored; entry 3 becomes {3,
    // 6, 9}.
    colours.compact(16);
    for (std::uint8_t i = 0; i < 16; ++i)
        colours.u8(i).u8(2 * i).u8(3 * i).u8(255);
    level.actor("TerrainInfo", "Main", main, colours.take());

    auto with_map = [&](std::int32_t map) {
        PropertyWriter p(w);
        p.add_object("TerrainMap", map);
        return p;
    };
    level.actor("TerrainInfo", "DxtMap", with_map(dxt));
    level.actor("TerrainInfo", "OddMap", with_map(odd));
    level.actor("TerrainInfo", "NoMap", PropertyWriter(w));
    // The reference is well formed but names a package that the install does not have, which gives
    // "not found" and not "no TerrainMap".
    level.actor("TerrainInfo", "LostMap", with_map(w.import_class("Nowhere", "Texture")));
    level.actor("TerrainInfo", "ShortMap", with_map(short_map));
    level.actor("MyTerrain", "Derived", with_map(heights));
    level.actor("TerrainInfo", "Defaults", with_map(heights));
    level.level();
}

std::vector<ScriptClass> classes_with_derived_terrain()
{
    std::vector<ScriptClass> classes = level_script_classes();
    // Registers MyTerrain as a child of TerrainInfo, so that the level contains an actor whose
    // class is derived and not TerrainInfo itself.
    classes.push_back({"MyTerrain", "TerrainInfo", nullptr});
    return classes;
}

TEST(Terrain, ReadsEveryTerrainActorInLevelOrder)
{
    const LevelInstall install(build_terrains, classes_with_derived_terrain());
    const auto terrains = terrain_actors(install.set, install.map);
    // Eight actors are written and seven come back: the one of the derived class is left out.
    // Result 6 is therefore Defaults.
    ASSERT_EQ(terrains.size(), 7u);
    const std::string messages[] = {"TerrainMap format Dxt1, expected G16", "TerrainMap format Unknown(200), expected G16",
                                    "no TerrainMap", "TerrainMap not found", "TerrainMap data too short"};
    // Result 0 is the usable Main terrain, so message i belongs to result i + 1.
    for (std::size_t i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        ASSERT_TRUE(std::holds_alternative<std::string>(terrains[i + 1]));
        EXPECT_EQ(std::get<std::string>(terrains[i + 1]), messages[i]);
    }

    ASSERT_TRUE(std::holds_alternative<TerrainData>(terrains[0]));
    const TerrainData& t = std::get<TerrainData>(terrains[0]);
    EXPECT_EQ(t.grid_width, 4u);
    EXPECT_EQ(t.grid_height, 4u);
    ASSERT_EQ(t.heights.size(), 16u);
    EXPECT_EQ(t.heights[5], 32773);
    ASSERT_EQ(t.layers.size(), 2u);
    EXPECT_EQ(t.layers[0].texture, package::ObjectRef::export_at(1));
    EXPECT_TRUE(t.layers[0].alpha_map.is_null());
    EXPECT_EQ(t.layers[1].alpha_map, package::ObjectRef::export_at(1));
    EXPECT_EQ(t.layers[1].matrix[0], 1.0f);
    EXPECT_EQ(t.layers[1].matrix[3], 4.0f);
    EXPECT_EQ(t.layers[1].matrix[4], 0.0f);
    EXPECT_EQ(t.zone_number, std::optional<std::uint8_t>(2));
    EXPECT_EQ(t.quad_visibility, (std::vector<std::uint32_t>{0xFEFF}));
    EXPECT_TRUE(t.edge_turn.empty());
    EXPECT_TRUE(t.inverted);
    EXPECT_EQ(t.sector_size, 16);  // stored as a byte
    EXPECT_EQ(t.location, glm::vec3(10, 20, 30));
    EXPECT_EQ(t.scale, glm::vec3(64, 64, 64));
    EXPECT_EQ(t.deco_offset, 2.5f);
    EXPECT_EQ(t.colour_array_length, 16u);
    ASSERT_EQ(t.vertex_colours.size(), 16u);
    EXPECT_EQ(t.vertex_colours[3], (Colour3{3, 6, 9}));

    ASSERT_EQ(t.deco_layers.size(), 2u);
    const DecoLayer& deco = t.deco_layers[0];
    EXPECT_EQ(deco.static_mesh, package::ObjectRef::export_at(4));
    EXPECT_EQ(deco.density_map, package::ObjectRef::export_at(0));
    EXPECT_EQ(deco.seed, -5);
    EXPECT_EQ(deco.draw_order, 2);
    EXPECT_EQ(deco.max_per_quad, 4);
    EXPECT_TRUE(deco.show_on_terrain);
    EXPECT_TRUE(deco.random_yaw);
    EXPECT_EQ(deco.scale_multiplier[0], (FloatRange{0.5f, 1.5f}));
    EXPECT_EQ(deco.scale_multiplier[1], (FloatRange{0.0f, 0.0f}));
    EXPECT_EQ(deco.scale_multiplier[2], (FloatRange{2.0f, 0.0f}));  // an Int member reads as 0
    EXPECT_EQ(t.deco_layers[1].seed, 0);

    ASSERT_TRUE(std::holds_alternative<TerrainData>(terrains[6]));
    // With just a TerrainMap given, the remaining fields have to show their defaults.
    const TerrainData& defaults = std::get<TerrainData>(terrains[6]);
    EXPECT_EQ(defaults.location, glm::vec3(0, 0, 0));
    EXPECT_EQ(defaults.sector_size, 16);
    EXPECT_FALSE(defaults.inverted);
    EXPECT_EQ(defaults.deco_offset, 0.0f);
    EXPECT_FALSE(defaults.zone_number);
    EXPECT_TRUE(defaults.vertex_colours.empty());
}

TEST(Terrain, HostileExportsEndInARecordOrAMessage)
{
    PackageWriter writer;
    LevelBuilder level(writer);
    PropertyWriter format(writer);
    format.add_byte("Format", 10);
    ByteVec texture = format.bytes();
    // Four heights of two bytes fill the 2 x 2 map exactly, so the level is valid before it is
    // altered.
    const ByteVec mips = mip_list({MipSpec{ByteVec(8, 0x80), 2, 2}});
    texture.insert(texture.end(), mips.begin(), mips.end());
    const std::int32_t heights = level.object("Texture", "Heights", texture);
    PropertyWriter element(writer), props(writer);
    element.add_object("StaticMesh", heights).add_int("MaxPerQuad", 3);
    props.add_object("TerrainMap", heights).add_struct_array("DecoLayers", {element});
    props.add_array("QuadVisibilityBitmap", 1, ByteVec{1, 2, 3, 4});
    ByteWriter tail;
    // Four colours of four bytes match the four samples, which gives the unaltered level a usable
    // colour array too.
    tail.compact(4).zeros(16);
    level.actor("TerrainInfo", "T", props, tail.take());
    level.level();
    const ByteVec map = writer.build();

    TempDir dir;
    InstallWriter install(dir.path());
    const package_set::PackageSet set = package_set::open(dir.path());
    // The run must reach the terrain decoder and the scatter, not stop at the header.
    std::size_t terrains = 0;
    std::size_t scattered_layers = 0;
    for_each_mutation(map, 5, 1500, [&](std::span<const std::uint8_t> mutant) {
        // A copy that no longer loads as a package is a fine outcome and ends here.
        auto package = load_bytes(ByteVec(mutant.begin(), mutant.end()));
        if (!package)
            return;
        for (const auto& result : terrain_actors(set, *package)) {
            // A message is as acceptable as a record; the run checks that reading ends in one of
            // the two, not which one.
            const auto* terrain = std::get_if<TerrainData>(&result);
            if (!terrain)
                continue;
            ++terrains;
            scattered_layers += terrain->deco_layers.size();
            // This map is made here and not from the altered bytes. Full density keeps scattering
            // busy, so the altered terrain and layer values are what it has to cope with.
            texture::TopMip density;
            density.format = texture::TextureFormat::L8;
            density.width = density.height = 1;
            density.data = {255};
            for (const DecoLayer& layer : terrain->deco_layers)
                (void)scatter_decorations(*terrain, layer, density, density, density, 1.0f);
        }
    });
    EXPECT_GT(terrains, 150u);
    EXPECT_GT(scattered_layers, 50u);
}

} // namespace
} // namespace pkg_assets::terrain

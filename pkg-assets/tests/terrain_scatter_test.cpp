// Scatter golden values come from an independent float32 re-computation of the
// documented generator and placement rules (Python, struct-packed float32
// rounding after each operation), not from this code: reference/terrain_scatter.py
// prints the first case's instances.
#include "pkg_assets/terrain.hpp"
#include "pkg_assets_testing/bytes.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace pkg_assets::terrain {
namespace {

using texture::TextureFormat;
using texture::TopMip;

// The values are compared exactly. Scattering draws from this generator in sequence, so a changed
// draw would shift the placements that follow it.
TEST(DecoRandom, DrawsTheDocumentedSequence)
{
    DecoRandom random{0};
    EXPECT_EQ(random.next(), 0.19834649562835693f);
    EXPECT_EQ(random.next(), 0.8683035373687744f);
    EXPECT_EQ(random.next(), 0.10344374179840088f);
    EXPECT_EQ(random.next(), 0.9939751625061035f);
}

TEST(SplitSectors, ClampsTheSizeAndShortensTheLastRowAndColumn)
{
    // 256 samples per side make 255 quads. Sixteen sectors of 16 would need 256, so the last one
    // starts at 240 and has 255 - 240 = 15 quads each way.
    const auto big = split_sectors(256, 256, 16);
    ASSERT_EQ(big.size(), 256u);
    EXPECT_EQ(big.back(), (TerrainSector{240, 240, 15, 15}));
    // Sectors are listed along x first, so entry 1 is the neighbour in x and not the next row.
    EXPECT_EQ(big[1], (TerrainSector{16, 0, 16, 16}));

    struct Case { const char* name; std::uint32_t w, h; std::int32_t size; std::vector<TerrainSector> want; };
    // A 6 x 4 grid has 5 x 3 quads. At size 2 the columns start at 0, 2 and 4 and the last is 1
    // wide; the rows start at 0 and 2 and the last is 1 high.
    const std::vector<TerrainSector> twos{{0, 0, 2, 2}, {2, 0, 2, 2}, {4, 0, 1, 2},
                                          {0, 2, 2, 1}, {2, 2, 2, 1}, {4, 2, 1, 1}};
    // The size is held between 2 and 64. The number of sectors per axis matches samples divided by
    // size, rounded down: 20 / 32 gives none, while 64 / 64 gives one sector of 63 quads.
    const Case cases[] = {
        {"size 0 acts as 2", 6, 4, 0, twos},
        {"size 1 acts as 2", 6, 4, 1, twos},
        {"size -5 acts as 2", 6, 4, -5, twos},
        {"too small for one sector", 20, 20, 32, {}},
        {"size 200 acts as 64", 128, 64, 200, {{0, 0, 64, 63}, {64, 0, 63, 63}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(split_sectors(c.w, c.h, c.size), c.want);
    }
}

// Shared base terrain: 4 x 4 samples give 3 x 3 quads, and sector size 2 gives four sectors.
// Sector 0 holds four quads, sectors 1 and 2 two each, and sector 3 one. The reference values
// depend on these numbers, so changing one invalidates both golden tables.
TerrainData small_terrain()
{
    TerrainData t;
    t.grid_width = 4;
    t.grid_height = 4;
    t.heights = {32768, 33000, 32000, 32768, 32900, 34000, 32768, 31000,
                 32768, 32768, 33500, 32768, 30000, 32768, 32768, 36000};
    t.scale = {64.0f, 64.0f, 32.5f};
    t.location = {100.0f, -50.0f, 10.0f};
    t.sector_size = 2;
    // Each sample gets its own colour, so an instance's colour shows which sample it was taken
    // from; sample 5 is {50, 25, 195}.
    for (int i = 0; i < 16; ++i)
        t.vertex_colours.push_back({static_cast<std::uint8_t>(10 * i), static_cast<std::uint8_t>(20 + i),
                                    static_cast<std::uint8_t>(200 - i)});
    return t;
}

// Base layer for the scatter tests. The reference matters only in not being null, since a null
// mesh yields no instances; a test overrides the settings it does not want.
DecoLayer grass_layer()
{
    DecoLayer layer;
    layer.static_mesh.kind = package::ObjectRef::Kind::Export;
    layer.max_per_quad = 3;
    layer.seed = 7;
    layer.density_multiplier = {0.5f, 1.0f};
    layer.align_to_terrain = true;
    layer.random_yaw = true;
    layer.scale_multiplier = {FloatRange{0.5f, 1.5f}, FloatRange{1.0f, 2.0f}, FloatRange{0.8f, 1.2f}};
    return layer;
}

// Wraps raw bytes as a map without checking that their number suits the format and size, so the
// caller has to pass matching data.
TopMip map_of(TextureFormat format, std::uint32_t width, std::uint32_t height, std::vector<std::uint8_t> data)
{
    TopMip map;
    map.format = format;
    map.width = width;
    map.height = height;
    map.data = std::move(data);
    return map;
}

// The fields of a DecoInstance that the reference tables pin down, in the order in which the table
// rows list them.
struct Want {
    std::uint64_t sector;
    glm::vec3 position;
    glm::ivec3 rotation;
    glm::vec3 scale;
    std::array<std::uint8_t, 4> colour;
};

// Compares in order and without tolerance, so both the sequence of instances and the float
// rounding have to match.
void expect_instances(const std::vector<DecoInstance>& got, const std::vector<Want>& want)
{
    // A different count ends this helper here, which keeps the loop from indexing past the end of
    // want. The calling test itself carries on.
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(got[i].sector, want[i].sector);
        EXPECT_EQ(got[i].position, want[i].position);
        EXPECT_EQ(got[i].rotation, want[i].rotation);
        EXPECT_EQ(got[i].scale, want[i].scale);
        EXPECT_EQ(got[i].colour, want[i].colour);
    }
}

// Uses the three maps together with slope alignment and random yaw. Nine quads with 3 attempts
// each make 27 attempts, of which 14 place an instance; sector 2 ends up with none.
TEST(ScatterDecorations, AlignedRandomYawWithAllMapsMatchesReference)
{
    const TerrainData terrain = small_terrain();
    const auto density = map_of(TextureFormat::L8, 2, 2, {255, 128, 0, 200});
    // Four texels of four bytes, of which the third byte scales x and the first scales z. For the
    // first instance x is drawn from 0.5 to 1.5 and multiplied by 64 / 255, which allows 0.125 to
    // 0.376; the table has 0.284. The last texel has a value in its second byte alone, so the
    // instance in sector 3 has scale 0 in x and z.
    const auto scale = map_of(TextureFormat::Rgba8, 2, 2,
                              {255, 128, 64, 0, 10, 20, 30, 0, 200, 200, 200, 0, 0, 255, 0, 0});
    // The map is multiplied into the vertex colour, with the first byte as blue and the third as
    // red, and rounded down. Sample 5, {50, 25, 195}, becomes 50 * 250 / 255 = 49, 25 * 150 / 255
    // = 14 and 195 * 100 / 255 = 76. The map's alpha of 0 is not carried over: instances have 255.
    const auto colour = map_of(TextureFormat::Rgba8, 1, 1, {100, 150, 250, 0});
    const std::vector<Want> want = {
        {0, {-2.841433525085449f, -173.5166015625f, 41.81463623046875f}, {-11623, 50289, 0}, {0.2839837968349457f, 0.5549610257148743f, 1.1511895656585693f}, {0, 11, 78, 255}},
        {0, {3.6104207038879395f, -134.88873291015625f, 102.33484649658203f}, {-11931, 64516, 0}, {0.3507392704486847f, 0.8554546236991882f, 0.9973621964454651f}, {0, 11, 78, 255}},
        {0, {-31.73925018310547f, -119.74791717529297f, 29.16610336303711f}, {-11931, 4710, 0}, {0.179879829287529f, 0.9821277260780334f, 0.9850022196769714f}, {0, 11, 78, 255}},
        {0, {97.2330551147461f, -121.06607055664062f, 19.25847625732422f}, {-13176, 15061, 0}, {0.18586629629135132f, 0.6286077499389648f, 0.923093855381012f}, {9, 12, 78, 255}},
        {0, {1.2994461059570312f, -55.027835845947266f, 16.48505210876465f}, {-2672, 36290, 0}, {0.3175625801086426f, 0.8090260028839111f, 1.1193839311599731f}, {39, 14, 76, 255}},
        {0, {48.381553649902344f, -61.69300079345703f, 71.62141418457031f}, {-12856, 10487, 0}, {0.19382265210151672f, 0.8231644034385681f, 1.1674225330352783f}, {49, 14, 76, 255}},
        {0, {47.77727508544922f, -112.74297332763672f, 154.5167694091797f}, {-12856, 64030, 0}, {0.1890554428100586f, 0.5674998164176941f, 1.0471646785736084f}, {49, 14, 76, 255}},
        {0, {75.75838470458984f, -66.20240020751953f, 122.39358520507812f}, {-12856, 58771, 0}, {0.22951649129390717f, 0.9821324944496155f, 0.959780216217041f}, {49, 14, 76, 255}},
        {1, {154.4673309326172f, -145.10206604003906f, -100.13674926757812f}, {-13716, 26986, 0}, {0.13267943263053894f, 0.09297496825456619f, 0.032557856291532516f}, {19, 12, 77, 255}},
        {1, {115.47679901123047f, -119.13204193115234f, -32.33533477783203f}, {-13716, 34410, 0}, {0.1091691106557846f, 0.11335793882608414f, 0.045201994478702545f}, {19, 12, 77, 255}},
        {1, {104.82366180419922f, -137.41676330566406f, -22.829570770263672f}, {-13716, 42017, 0}, {0.17526200413703918f, 0.13445179164409637f, 0.04643423482775688f}, {19, 12, 77, 255}},
        {1, {110.44559478759766f, -89.48997497558594f, 41.84203338623047f}, {-11658, 46286, 0}, {0.08084318786859512f, 0.1442314088344574f, 0.04132503643631935f}, {58, 15, 76, 255}},
        {1, {152.14028930664062f, -98.09385681152344f, -91.77819061279297f}, {-14309, 29455, 0}, {0.12253623455762863f, 0.07913611829280853f, 0.036411598324775696f}, {58, 15, 76, 255}},
        {3, {145.93075561523438f, -12.908674240112305f, 307.28009033203125f}, {-14810, 24881, 0}, {0.0f, 1.47074294090271f, 0.0f}, {98, 17, 74, 255}},
    };
    expect_instances(scatter_decorations(terrain, grass_layer(), density, scale, colour, 5.0f), want);
}

// With the random scale and density ranges narrowed to 1, what varies is where instances land and
// which quads take part. Two of the nine quads have density 0 and one is hidden, which leaves 6
// quads with 2 instances each, the 12 rows below.
TEST(ScatterDecorations, InvertedUnalignedWithHiddenQuadMatchesReference)
{
    TerrainData terrain = small_terrain();
    terrain.inverted = true;
    // Visibility bits are numbered by sample, four to a row, so bit 5 is the quad at column 1, row
    // 1, which belongs to sector 0.
    terrain.quad_visibility = {0xFFFFu & ~(1u << 5)};
    // Without vertex colours and without a colour map the instances come out white.
    terrain.vertex_colours.clear();
    DecoLayer layer = grass_layer();
    layer.align_to_terrain = false;
    layer.random_yaw = false;
    layer.max_per_quad = 2;
    layer.seed = -3;
    layer.scale_multiplier = {FloatRange{1.0f, 1.0f}, FloatRange{1.0f, 1.0f}, FloatRange{1.0f, 1.0f}};
    layer.density_multiplier = {1.0f, 1.0f};
    // The bytes are palette indices: 0 selects the entry with no density and 1 the entry with full
    // density. Of the samples that start a quad, index 0 (column 0, row 0) and index 9 (column 1,
    // row 2) hold 0.
    TopMip density = map_of(TextureFormat::P8, 4, 4, {0, 1, 1, 0, 1, 1, 1, 1, 1, 0, 1, 1, 1, 1, 1, 1});
    density.palette = {{0, 0, 0, 0}, {255, 1, 2, 3}};
    // Upside down: pitch -32767; negating +Z also gives a yaw of -32767 (atan2 of -0, -0).
    const std::vector<Want> want = {
        {0, {57.20155334472656f, -171.73287963867188f, 4.944397926330566f}, {-32767, -32767, 0}, {1.0f, 1.0f, 1.0f}, {255, 255, 255, 255}},
        {0, {81.2257308959961f, -151.9436492919922f, -12.563339233398438f}, {-32767, -32767, 0}, {1.0f, 1.0f, 1.0f}, {255, 255, 255, 255}},
        {0, {-3.6925888061523438f, -74.2664794921875f, 14.353954315185547f}, {-32767, -32767, 0}, {1.0f, 1.0f, 1.0f}, {255, 255, 255, 255}},
        {0, {6.22784423828125f, -65.80438995361328f, 12.138235092163086f}, {-32767, -32767, 0}, {1.0f, 1.0f, 1.0f}, {255, 255, 255, 255}},
        {1, {139.59727478027344f, -124.17684173583984f, -146.37460327148438f}, {-32767, -32767, 0}, {1.0f, 1.0f, 1.0f}, {255, 255, 255, 255}},
        {1, {117.3777847290039f, -124.50689697265625f, -68.9518814086914f}, {-32767, -32767, 0}, {1.0f, 1.0f, 1.0f}, {255, 255, 255, 255}},
        {1, {112.9229736328125f, -63.80188751220703f, 62.124488830566406f}, {-32767, -32767, 0}, {1.0f, 1.0f, 1.0f}, {255, 255, 255, 255}},
        {1, {129.62725830078125f, -51.06144714355469f, 56.3688850402832f}, {-32767, -32767, 0}, {1.0f, 1.0f, 1.0f}, {255, 255, 255, 255}},
        {2, {-8.008567810058594f, -26.39862060546875f, -11.821212768554688f}, {-32767, -32767, 0}, {1.0f, 1.0f, 1.0f}, {255, 255, 255, 255}},
        {2, {34.43921661376953f, -20.51953125f, 8.0f}, {-32767, -32767, 0}, {1.0f, 1.0f, 1.0f}, {255, 255, 255, 255}},
        {3, {100.38558959960938f, 7.379600524902344f, 20.08506202697754f}, {-32767, -32767, 0}, {1.0f, 1.0f, 1.0f}, {255, 255, 255, 255}},
        {3, {150.3715362548828f, -37.661277770996094f, 106.89407348632812f}, {-32767, -32767, 0}, {1.0f, 1.0f, 1.0f}, {255, 255, 255, 255}},
    };
    expect_instances(scatter_decorations(terrain, layer, density, std::nullopt, std::nullopt, 2.0f), want);
}

TEST(ScatterDecorations, FlatUprightFullDensityAndFallbacks)
{
    TerrainData terrain = small_terrain();
    // 32768 is height zero, so z is the location's 10 plus the offset of 3 passed below, which is
    // the 13 checked for every instance.
    terrain.heights.assign(16, 32768);
    terrain.vertex_colours.clear();
    DecoLayer layer = grass_layer();
    layer.align_to_terrain = false;
    layer.random_yaw = false;
    layer.density_multiplier = {1.0f, 1.0f};
    // For this format density is taken from the fourth byte; the zeros in the colour bytes do not
    // reduce it.
    const auto full = map_of(TextureFormat::Rgba8, 1, 1, {0, 0, 0, 255});
    const auto all = scatter_decorations(terrain, layer, full, std::nullopt, std::nullopt, 3.0f);
    ASSERT_EQ(all.size(), 9u * 3u);  // p is exactly 1: every attempt places
    for (const DecoInstance& instance : all) {
        EXPECT_EQ(instance.rotation, glm::ivec3(-1, 0, 0));
        EXPECT_EQ(instance.position.z, 13.0f);
        EXPECT_EQ(instance.colour, (std::array<std::uint8_t, 4>{255, 255, 255, 255}));
    }

    // With terrain lighting disregarded the starting colour is mid grey, 127, where it was white
    // before.
    layer.disregard_terrain_lighting = true;
    const auto grey = scatter_decorations(terrain, layer, full, std::nullopt, std::nullopt, 0.0f);
    EXPECT_EQ(grey.front().colour, (std::array<std::uint8_t, 4>{127, 127, 127, 255}));
    // A missing scale or colour map leaves the value as it is, but a map in a format that cannot
    // supply it counts as zero: the scale collapses to 0 and the colour to black, with alpha still
    // 255.
    const auto not_rgba = map_of(TextureFormat::L8, 1, 1, {255});
    const auto zeroed = scatter_decorations(terrain, layer, full, not_rgba, not_rgba, 0.0f);
    EXPECT_EQ(zeroed.front().scale, glm::vec3(0.0f));
    EXPECT_EQ(zeroed.front().colour, (std::array<std::uint8_t, 4>{0, 0, 0, 255}));

    // Each case takes away one thing scattering needs and leaves the rest usable, so an empty
    // result can be put down to that one condition.
    struct Case { const char* name; std::optional<TopMip> density; DecoLayer layer; };
    DecoLayer no_mesh = layer;
    no_mesh.static_mesh = {};
    DecoLayer no_attempts = layer;
    no_attempts.max_per_quad = 0;
    const Case empty_cases[] = {
        {"no density map", std::nullopt, layer},
        {"density format without densities", map_of(TextureFormat::Dxt1, 1, 1, {255, 255, 255, 255}), layer},
        {"null static mesh", full, no_mesh},
        {"no attempts", full, no_attempts},
    };
    for (const Case& c : empty_cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(scatter_decorations(terrain, c.layer, c.density, std::nullopt, std::nullopt, 0.0f).empty());
    }
}

TEST(ScatterDecorations, HostileSizesStayBounded)
{
    TerrainData terrain = small_terrain();
    // The grid still claims 16 samples. The result has to be empty rather than come from reads
    // past the third height.
    terrain.heights.resize(3);  // fewer samples than the grid claims
    const auto full = map_of(TextureFormat::L8, 1, 1, {255});
    EXPECT_TRUE(scatter_decorations(terrain, grass_layer(), full, std::nullopt, std::nullopt, 0.0f).empty());

    TerrainData flat = small_terrain();
    DecoLayer many = grass_layer();
    // The largest signed 32-bit count must be cut to max_attempts_per_quad, or the loop would run
    // about two billion times per quad. Density 255 with a multiplier of 1 places at each attempt,
    // so the cap can be read straight off the result size.
    many.max_per_quad = 0x7FFFFFFF;
    many.density_multiplier = {1.0f, 1.0f};
    const auto bounded = scatter_decorations(flat, many, full, std::nullopt, std::nullopt, 0.0f);
    EXPECT_EQ(bounded.size(), 9u * static_cast<std::size_t>(max_attempts_per_quad));
}

// The colour array sits at the very end of the data as a compact count followed by four bytes per
// entry. It is found by working back from the end, so these cases vary what comes before it and
// whether the count fits its position.
TEST(VertexColours, FindsTheTrailingArray)
{
    auto with_array = [](std::vector<std::uint8_t> prefix, std::uint32_t count, std::array<std::uint8_t, 4> entry) {
        const auto encoded = pkg_assets::testing::compact(static_cast<std::int32_t>(count));
        prefix.insert(prefix.end(), encoded.begin(), encoded.end());
        for (std::uint32_t i = 0; i < count; ++i)
            prefix.insert(prefix.end(), entry.begin(), entry.end());
        return prefix;
    };
    // The first byte holds the low 6 bits, with 0x40 meaning more follows; later bytes hold 7
    // bits, with 0x80 for the same. 65536 has 0 in its low 6 bits, giving 0x40; the remaining 1024
    // is 0 in its low 7 bits, giving 0x80, and then 8. The limit for one byte is 63.
    EXPECT_EQ(compact_index_bytes(65536), (std::vector<std::uint8_t>{0x40, 0x80, 0x08}));
    EXPECT_EQ(compact_index_bytes(63), (std::vector<std::uint8_t>{0x3F}));
    EXPECT_EQ(compact_index_bytes(64), (std::vector<std::uint8_t>{0x40, 0x01}));

    {
        SCOPED_TRACE("256 x 256 terrain with its full array");
        // The three leading bytes stand for unrelated data that the search must skip. Entries have
        // four bytes but a Colour3 keeps the first three, so the 4 does not appear in the result.
        const auto data = with_array({9, 9, 9}, 65536, {1, 2, 3, 4});
        const auto found = read_vertex_colours(data, 65536);
        ASSERT_TRUE(found);
        EXPECT_EQ(found->array_length, 65536u);
        ASSERT_EQ(found->colours.size(), 65536u);
        EXPECT_EQ(found->colours.back(), (Colour3{1, 2, 3}));
    }
    {
        SCOPED_TRACE("257 x 257 terrain with a 65536 array gets white");
        // 257 * 257 is 66049 samples, more than the 65536 entries. The stored length is still
        // reported, but the colours are replaced by white at the size of the terrain, not copied
        // in part.
        const auto data = with_array({}, 65536, {10, 20, 30, 40});
        const auto found = read_vertex_colours(data, 257 * 257);
        ASSERT_TRUE(found);
        EXPECT_EQ(found->array_length, 65536u);
        ASSERT_EQ(found->colours.size(), 66049u);
        EXPECT_EQ(found->colours[0], (Colour3{255, 255, 255}));
    }
    {
        SCOPED_TRACE("fifth-last byte 0x01 is the array of one");
        // One entry takes four bytes, so its count of 1 must be the fifth byte from the end. One
        // is not the nine samples asked for, so all nine become white.
        const std::vector<std::uint8_t> data{7, 7, 0x01, 5, 6, 7, 8};
        const auto found = read_vertex_colours(data, 9);
        ASSERT_TRUE(found);
        EXPECT_EQ(found->array_length, 1u);
        EXPECT_EQ(found->colours, std::vector<Colour3>(9, Colour3{255, 255, 255}));
    }
    {
        SCOPED_TRACE("decoy: a count byte one position off");
        // Two entries take 8 bytes, so a count of 2 would have to be the ninth byte from the end.
        // Here that byte is 7 and the 2 lies one earlier, so it must not be accepted.
        const std::vector<std::uint8_t> decoy{0x02, 7, 1, 2, 3, 4, 5, 6, 7, 8};
        EXPECT_FALSE(read_vertex_colours(decoy, 2));
        const std::vector<std::uint8_t> nothing{0x33, 0x33, 0x33};
        EXPECT_FALSE(read_vertex_colours(nothing, 4));
        // With no data there is nothing to find, and the huge sample count must not lead to an
        // allocation of that size.
        EXPECT_FALSE(read_vertex_colours({}, 0x7FFFFFFFFFull));
    }
}

} // namespace
} // namespace pkg_assets::terrain

/*
 * Checks the readers for models, polygon lists, lightmap data and instance colours, and the zone
 * lookup, without any asset files. A test fills in a spec, the builder turns it into export bytes,
 * package_with wraps them in a one-object package, and a reader parses that object as export 0.
 * Lighting takes two calls in order: read_model first, then read_model_tail, which is handed the
 * model. Refusals are checked by comparing error text, so the wording of the reader's messages is
 * part of what these tests fix. The point_zone tests walk a tree that was itself written and read
 * back, then copies of it changed in memory.
 */
#include "pkg_assets/bsp.hpp"
#include "pkg_assets_testing/bsp_builder.hpp"
#include "pkg_assets_testing/fixtures.hpp"
#include "pkg_assets_testing/package_writer.hpp"
#include "pkg_assets_testing/property_writer.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>

namespace pkg_assets::bsp {
namespace {

using namespace pkg_assets::testing;

// A package whose export 0 is of `class_name` and holds the bytes `make` writes.
package::SharedPackage package_with(const std::function<ByteVec(PackageWriter&)>& make,
                                    std::string_view class_name = "Model")
{
    PackageWriter writer;
    const std::int32_t cls = writer.import_class("Engine", class_name);
    ExportSpec spec;
    spec.class_ref = cls;
    spec.name = "Thing";
    // The callback gets the same writer that later builds the package, so names and references it
    // adds while writing the bytes belong to this package's own tables. It therefore has to run
    // before build().
    spec.data = make(writer);
    writer.add_export(spec);
    auto loaded = load_bytes(writer.build());
    EXPECT_TRUE(loaded) << (loaded ? "" : reader::format_read_error(loaded.error()));
    return *loaded;
}

// Leaves out the position, so expected strings in the case tables don't depend on byte offsets,
// which shift whenever a spec changes size.
std::string error_text(const ReadError& error)
{
    return reader::read_error_kind_text(error);
}

// Turns either outcome into one string, so accepted and refused inputs can share a table and a
// single EXPECT_EQ. A case that wants "success" prints the actual error when it fails.
template <typename T>
std::string failure_of(const reader::Result<T>& result)
{
    return result ? std::string("success") : error_text(result.error());
}

reader::Result<BspModel> read_spec(const ModelSpec& spec)
{
    const auto package = package_with([&](PackageWriter& w) { return model_data(w, spec); });
    return read_model(*package, 0);
}

// Each field changed here gets a value that differs from its neighbours, so a reader that swaps
// two fields or is out of step by a few bytes shows up as a wrong number.
TEST(ReadModel, ReadsTheGeometryOfAFrontChain)
{
    ModelSpec spec = front_chain_model(3);
    // Object references are signed: 0 is null, a positive n is export n - 1, and a negative n is
    // import -n - 1. So the 2 here must come back as export_at(1), and the -1 in polys as
    // import_at(0).
    spec.zones = {0, 2};
    spec.polys = -1;
    spec.nodes[1].section = 4;
    spec.nodes[1].first_section_vertex = 9;
    spec.nodes[1].zone_front = 1;
    spec.vertex_pool.back() = -7;  // negative point index is stored as 0
    const auto package = package_with([&](PackageWriter& w) { return model_data(w, spec); });
    const auto model = read_model(*package, 0);
    ASSERT_TRUE(model) << failure_of(model);
    EXPECT_EQ(model->vectors.size(), 3u);
    EXPECT_EQ(model->points[1], glm::vec3(1.0f, 0.0f, 0.0f));
    ASSERT_EQ(model->nodes.size(), 3u);
    EXPECT_EQ(model->nodes[1].plane, glm::vec4(0.0f, 0.0f, 1.0f, -1.0f));
    // The chain gives every node three vertices of its own, so node 1 starts at pool entry 1 * 3 =
    // 3.
    EXPECT_EQ(model->nodes[1].vertex_pool, 3u);
    EXPECT_EQ(model->nodes[1].front, 2);
    EXPECT_EQ(model->nodes[2].front, -1);
    EXPECT_EQ(model->nodes[1].section, 4);
    EXPECT_EQ(model->nodes[1].first_section_vertex, 9);
    EXPECT_EQ(model->nodes[1].zone_front, 1);
    EXPECT_EQ(model->nodes[0].vertex_count, 3u);
    EXPECT_EQ(model->surfaces[0].flags, 0x100u);
    EXPECT_EQ(model->surfaces[0].texture_v, 2u);
    EXPECT_EQ(model->vertices.back(), 0u);
    EXPECT_EQ(model->zone_count, 2u);
    EXPECT_EQ(model->zones[1], package::ObjectRef::export_at(1));
    EXPECT_EQ(model->polys, package::ObjectRef::import_at(0));
    // This spec has no lighting, so the model part must end exactly at the end of the export. An
    // end position that is off would make the reading of anything after the model start at the
    // wrong byte.
    EXPECT_EQ(model->end_position, package::export_data(*package, 0).size());

    const auto empty = read_spec(ModelSpec{});
    ASSERT_TRUE(empty) << failure_of(empty);
    EXPECT_TRUE(empty->nodes.empty());
    EXPECT_TRUE(empty->polys.is_null());
}

// Each case breaks one thing in a two-node chain that is otherwise valid. That chain has 1
// surface, 3 vectors, 3 points and 6 pool vertices, which is where the limits in the expected
// messages come from.
TEST(ReadModel, RefusesBadCountsIndicesAndZones)
{
    struct Case { const char* name; std::function<void(ModelSpec&)> change; std::string want; };
    // Limits are tested from both sides where possible. Node 1 starts at pool entry 3, so 4
    // vertices would end at 7, past 6, while start 6 with 0 vertices ends at 6 and is valid. The
    // count 0x80000001 must be taken as unsigned, since as a signed number it would be negative
    // and pass a plain "greater than 64" test. Zone messages print back before front, and zone 0
    // is accepted even when the model has no zones.
    const Case cases[] = {
        {"zone count 64 is accepted", [](ModelSpec& m) { m.zones.assign(64, 0); }, "success"},
        {"zone count 65", [](ModelSpec& m) { m.zones.assign(65, 0); }, "implausible zone count 65"},
        {"zone count with the top bit set",
         [](ModelSpec& m) { m.zone_count = 0x80000001u; }, "implausible zone count 2147483649"},
        {"negative vertex pool", [](ModelSpec& m) { m.nodes[0].vertex_pool = -2; },
         "node has negative vertex pool -2 or surface 0"},
        {"negative surface index",
         [](ModelSpec& m) { m.surfaces[0].normal = -1; m.surfaces[0].actor = 5; },
         "surface has negative index in [0, -1, 1, 2, 0, 5]"},
        {"node surface out of range", [](ModelSpec& m) { m.nodes[1].surface = 1; }, "node 1 surface 1 >= 1"},
        {"vertices past the pool", [](ModelSpec& m) { m.nodes[1].vertex_count = 4; },
         "node 1 vertices run past the pool"},
        {"empty polygon at the pool's end is valid",
         [](ModelSpec& m) { m.nodes[1].vertex_pool = 6; m.nodes[1].vertex_count = 0; }, "success"},
        {"point out of range", [](ModelSpec& m) { m.vertex_pool[4] = 3; }, "node 1 uses point 3 >= 3"},
        {"zone without zones", [](ModelSpec& m) { m.nodes[0].zone_front = 1; },
         "node 0 zone [0, 1] >= zone count 0"},
        {"zone past the stored count",
         [](ModelSpec& m) { m.zones = {0, 0}; m.nodes[1].zone_back = 2; }, "node 1 zone [2, 0] >= zone count 2"},
        {"surface vector out of range", [](ModelSpec& m) { m.surfaces[0].texture_u = 3; },
         "surface 0 index out of range"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh spec for each case keeps one case's damage out of the next.
        ModelSpec spec = front_chain_model(2);
        c.change(spec);
        EXPECT_EQ(failure_of(read_spec(spec)), c.want);
    }
}

// A count has to be compared with the bytes left before anything is read or allocated for it, so
// the error names the count and not an unexpected end of data.
TEST(ReadModel, CountsAreTestedBeforeReading)
{
    const auto package = package_with([](PackageWriter& w) {
        ByteWriter data;
        data.raw(model_data(w, ModelSpec{}));
        ByteVec bytes = data.take();
        // The vector count sits right after the 41 skipped bytes: claim 10 vectors in 100 bytes.
        const std::size_t at = bytes.size() - 14;
        // Ten vectors of three 4-byte floats need 120 bytes. After the count there are at most 13
        // old and 100 added bytes, 113 in all, so the claim is too large by a small margin and not
        // just against an empty rest.
        bytes[at] = 10;
        bytes.resize(bytes.size() + 100);
        return bytes;
    });
    EXPECT_EQ(failure_of(read_model(*package, 0)), "vector count 10 does not fit");

    // An empty property list followed by 40 bytes, one fewer than the block of 41 that is skipped
    // before the vector count. The error must report 41 wanted and 40 left, which shows the block
    // is asked for as a whole.
    const auto short_data = package_with([](PackageWriter& w) {
        ByteVec bytes = PropertyWriter(w).bytes();
        bytes.resize(bytes.size() + 40);
        return bytes;
    });
    const auto result = read_model(*short_data, 0);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind, (reader::ReadErrorKind{reader::UnexpectedEnd{41, 40}}));
}

// Tries every proper prefix of a model with lighting, from 0 bytes to one byte short of the whole.
// None of them may be accepted by both readers.
TEST(ReadModel, TruncatedDataFailsCleanly)
{
    ModelSpec spec = front_chain_model(2);
    spec.lighting = LightingSpec{};
    // Built only to learn the full length. The cut packages below write the same spec again, each
    // with its own writer.
    const auto whole = package_with([&](PackageWriter& w) { return model_data(w, spec); });
    const std::size_t size = package::export_data(*whole, 0).size();
    for (std::size_t keep = 0; keep < size; ++keep) {
        SCOPED_TRACE(keep);
        const auto cut = package_with([&](PackageWriter& w) {
            ByteVec bytes = model_data(w, spec);
            bytes.resize(keep);
            return bytes;
        });
        const auto model = read_model(*cut, 0);
        // A cut that falls after the model part leaves read_model nothing to object to, so success
        // is allowed here. The missing bytes must then make read_model_tail fail.
        if (model) {
            EXPECT_FALSE(read_model_tail(*cut, 0, *model));
        }
    }
}

TEST(ReadPolys, ReadsPolygonsAndRefusesBadCounts)
{
    // The last member replaces the stored vertex count when it is set. With nullopt the count
    // follows from the vertex list, here 3.
    const PolygonSpec triangle{{0.0f, 0.0f, 1.0f}, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, 7, std::nullopt};
    const auto package = package_with([&](PackageWriter& w) { return polys_data(w, {triangle, triangle}); },
                                      "Polys");
    const auto polygons = read_polys(*package, 0);
    ASSERT_TRUE(polygons) << failure_of(polygons);
    ASSERT_EQ(polygons->size(), 2u);
    EXPECT_EQ((*polygons)[1].vertices[1], glm::vec3(1.0f, 0.0f, 0.0f));
    EXPECT_EQ((*polygons)[0].normal, glm::vec3(0.0f, 0.0f, 1.0f));
    EXPECT_EQ((*polygons)[0].flags, 7u);

    PolygonSpec wide = triangle;
    wide.vertices.assign(64, {1.0f, 2.0f, 3.0f});
    PolygonSpec too_wide = wide;
    too_wide.vertices.push_back({});
    PolygonSpec negative = triangle;
    // Stores -1 as the count while the three vertices are still written, so only the sign of the
    // count can cause the refusal.
    negative.vertex_count = -1;
    struct Case {
        const char* name;
        std::vector<PolygonSpec> polygons;
        std::optional<std::uint32_t> count;
        std::size_t trailing;
        std::string want;
    };
    // The pair of polygon counts shows the order of the tests: neither fits, yet 100001 is refused
    // by the upper limit and 100000, which passes the limit, by the bytes available. The last case
    // adds a single byte, since a polygon list has to use up its export exactly.
    const Case cases[] = {
        {"64 vertices", {wide}, std::nullopt, 0, "success"},
        {"65 vertices", {too_wide}, std::nullopt, 0, "implausible polygon vertex count 65"},
        {"negative vertex count", {negative}, std::nullopt, 0, "implausible polygon vertex count -1"},
        {"100001 polygons", {}, 100001u, 0, "implausible polygon count 100001"},
        {"100000 polygons in too few bytes", {}, 100000u, 0, "polygon count 100000 does not fit"},
        {"trailing byte", {triangle}, std::nullopt, 1, "1 bytes left after polygons"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto p = package_with(
            [&](PackageWriter& w) {
                ByteVec bytes = polys_data(w, c.polygons, c.count);
                bytes.resize(bytes.size() + c.trailing);
                return bytes;
            },
            "Polys");
        EXPECT_EQ(failure_of(read_polys(*p, 0)), c.want);
    }
}

// A valid baseline that the refusal cases change one field at a time. It holds a section with a
// page and one without, and two pages, one whose stamps differ and one whose stamps match. Code
// that uses it relies on these positions, for example textures[1] being the page with data.
LightingSpec sample_lighting()
{
    LightingSpec l;
    // These four counts are not read back by the assertions. They are there so the reader has to
    // get past real entries, as a wrong size for any of them would shift whatever follows.
    l.bounds = 2;
    l.leaf_hulls = 3;
    l.leaves = 2;
    l.lights = 2;
    SectionSpec section;
    section.vertices = {{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}};
    section.material = 1;
    section.kept_value = 77;
    // An index into the pages, so 1 means the second texture below, and the -1 of the other
    // section means no page.
    section.lightmap_texture = 1;
    SectionSpec unlit;
    unlit.lightmap_texture = -1;
    l.sections = {section, unlit};
    LightmapSpec lightmap;
    lightmap.surface = 0;
    lightmap.zone = 3;
    lightmap.offset_x = 5;
    lightmap.width = 4;
    lightmap.height = 2;
    lightmap.origin = {1, 2, 3};
    LightmapLightSpec light;
    light.actor = 1;
    // Two bytes, matching 2 mask rows of 1 byte each.
    light.shadow_bits = {0xFF, 0x0F};
    light.mask_rows = 2;
    light.row_bytes = 1;
    light.max_x = 3;
    light.max_y = 1;
    lightmap.lights = {light};
    l.lightmaps = {lightmap};
    LightmapTextureSpec stale;
    stale.lightmaps = {0};
    stale.width = 5000;  // not checked: the stamps differ
    LightmapTextureSpec current;
    // Equal stamps make the reader keep the mips and check the size. The width of 4096 is the
    // largest accepted, so adding 1 is enough for the refusal case.
    current.stamp = current.data_stamp = 9;
    current.mips = {ByteVec{1, 2, 3}, ByteVec{4}};
    current.width = 4096;
    current.height = 1;
    l.textures = {stale, current};
    return l;
}

// Runs both reading steps and passes on an error from either, so a spec that breaks the model part
// is reported too and not mistaken for a lighting error. The trailing bytes are zeros placed after
// the complete data.
reader::Result<BspLighting> read_lighting(const LightingSpec& lighting, std::size_t trailing = 0)
{
    ModelSpec spec = front_chain_model(1);
    spec.lighting = lighting;
    const auto package = package_with([&](PackageWriter& w) {
        ByteVec bytes = model_data(w, spec);
        bytes.resize(bytes.size() + trailing);
        return bytes;
    });
    const auto model = read_model(*package, 0);
    if (!model)
        return std::unexpected(model.error());
    return read_model_tail(*package, 0, *model);
}

TEST(ReadModelTail, ReadsSectionsLightmapsAndPages)
{
    const auto lighting = read_lighting(sample_lighting());
    ASSERT_TRUE(lighting) << failure_of(lighting);
    ASSERT_EQ(lighting->sections.size(), 2u);
    const BspSection& section = lighting->sections[0];
    EXPECT_EQ(section.material, package::ObjectRef::export_at(0));
    EXPECT_EQ(section.kept_value, 77u);
    EXPECT_EQ(section.lightmap_texture, 1);
    ASSERT_EQ(section.vertices.size(), 1u);
    // The vertex was written as the numbers 1 to 10 in order, so each value tells its place:
    // position is 1 to 3, the lightmap coordinates are 6 and 7, and the trailing vector is 8 to
    // 10.
    EXPECT_EQ(section.vertices[0].position, glm::vec3(1, 2, 3));
    EXPECT_EQ(section.vertices[0].lightmap_coords, glm::vec2(6, 7));
    EXPECT_EQ(section.vertices[0].trailing, glm::vec3(8, 9, 10));

    ASSERT_EQ(lighting->lightmaps.size(), 1u);
    const Lightmap& lightmap = lighting->lightmaps[0];
    EXPECT_EQ(lightmap.zone, 3);
    EXPECT_EQ(lightmap.offset_x, 5);
    EXPECT_EQ(lightmap.width, 4);
    EXPECT_EQ(lightmap.origin, glm::vec3(1, 2, 3));
    ASSERT_EQ(lightmap.lights.size(), 1u);
    EXPECT_EQ(lightmap.lights[0].shadow_bits, (std::vector<std::uint8_t>{0xFF, 0x0F}));
    EXPECT_EQ(lightmap.lights[0].max_y, 1);

    ASSERT_EQ(lighting->lightmap_textures.size(), 2u);
    const LightmapTexture& stale = lighting->lightmap_textures[0];
    // With stamps 1 and 2 the page's picture is dropped: no mips, and width 0 although 5000 was
    // written. Its stamps and its lightmap list are still kept.
    EXPECT_TRUE(stale.mips.empty());
    EXPECT_EQ(stale.width, 0u);
    EXPECT_EQ(stale.stamp, 1u);
    EXPECT_EQ(stale.data_stamp, 2u);
    EXPECT_EQ(stale.lightmaps, (std::vector<std::int32_t>{0}));
    const LightmapTexture& current = lighting->lightmap_textures[1];
    ASSERT_EQ(current.mips.size(), 2u);
    EXPECT_EQ(current.mips[0], (std::vector<std::uint8_t>{1, 2, 3}));
    EXPECT_EQ(current.width, 4096u);
    EXPECT_EQ(current.format, 5);
}

TEST(ReadModelTail, RefusesImplausiblePagesAndLeftovers)
{
    struct Case { const char* name; std::function<void(LightingSpec&)> change; std::size_t trailing; std::string want; };
    // Page sizes are only tested when the stamps match and there are mips, so width 0 is accepted
    // once the mips are gone. Page indices run from 0 to count - 1, which makes 2 the first bad
    // one for two pages. The bounds_count case changes the stored number alone, not the entries
    // written.
    const Case cases[] = {
        {"extra byte", [](LightingSpec&) {}, 1, "1 bytes left after the lightmap textures"},
        {"page width 4097", [](LightingSpec& l) { l.textures[1].width = 4097; }, 0,
         "implausible lightmap size 4097 x 1"},
        {"page height 0", [](LightingSpec& l) { l.textures[1].height = 0; }, 0, "implausible lightmap size 4096 x 0"},
        {"current stamps without data skip the size test",
         [](LightingSpec& l) { l.textures[1].mips = {}; l.textures[1].width = 0; }, 0, "success"},
        {"section page equal to the page count", [](LightingSpec& l) { l.sections[1].lightmap_texture = 2; }, 0,
         "section 1 lightmap texture 2 >= 2"},
        {"too many bounds for the bytes", [](LightingSpec& l) { l.bounds_count = 100000; }, 0,
         "bounds count 100000 does not fit"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LightingSpec lighting = sample_lighting();
        c.change(lighting);
        EXPECT_EQ(failure_of(read_lighting(lighting, c.trailing)), c.want);
    }
}

TEST(PointZone, WalksToTheLeafZone)
{
    const auto tree = read_spec(three_node_tree());
    ASSERT_TRUE(tree) << failure_of(tree);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case { const char* name; glm::vec3 point; std::uint8_t want; };
    // The root splits on x, its front child on y and its back child on z, and the four leaves are
    // zones 1 to 4. For (1, -1, 5) the walk goes front, then back, to zone 2. A distance of
    // exactly 0 counts as front. NaN must end up there too: every ordered comparison with NaN is
    // false, so the walk has to test for "behind" and otherwise take the front.
    const Case cases[] = {
        {"x and y positive", {1, 1, -5}, 1},
        {"x positive, y negative", {1, -1, 5}, 2},
        {"x negative, z positive", {-1, 9, 1}, 3},
        {"x negative, z negative", {-1, 9, -1}, 4},
        {"on both planes goes front", {0, 0, 0}, 1},
        {"NaN goes front", {nan, nan, 0}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(point_zone(*tree, c.point), c.want);
    }

    // The trees from here on are edited after reading, so point_zone can't lean on checks made by
    // read_model. With no zones, no nodes, a child index past the end or a cycle, the answer is
    // zone 0.
    BspModel no_zones = *tree;
    no_zones.zone_count = 0;
    EXPECT_EQ(point_zone(no_zones, {1, 1, 1}), 0);
    EXPECT_EQ(point_zone(BspModel{}, {1, 1, 1}), 0);
    BspModel broken = *tree;
    broken.nodes[0].front = 3;  // equal to the node count
    EXPECT_EQ(point_zone(broken, {1, 1, 1}), 0);
    broken.nodes[0].front = 1;
    // For (1, 1, 1) the walk now goes from node 0 to 1 and back to 0 without reaching a leaf, so
    // it ends only if the number of steps is bounded.
    broken.nodes[1].front = 0;  // a cycle
    EXPECT_EQ(point_zone(broken, {1, 1, 1}), 0);
    BspModel leaf_first = *tree;
    // A child of -1 is a leaf, and the zone then comes from the same side of the node just tested,
    // here zone_back of the root.
    leaf_first.nodes[0].back = -1;
    leaf_first.nodes[0].zone_back = 2;
    EXPECT_EQ(point_zone(leaf_first, {-1, 0, 0}), 2);
}

TEST(InstanceColours, ReadsCountedColours)
{
    const auto package = package_with(
        [](PackageWriter& w) { return instance_colours_data(w, {{1, 2, 3, 4}, {5, 6, 7, 8}}); },
        "StaticMeshInstance");
    const auto colours = read_instance_colors(*package, 0);
    ASSERT_TRUE(colours) << failure_of(colours);
    EXPECT_EQ(*colours, (std::vector<std::array<std::uint8_t, 4>>{{1, 2, 3, 4}, {5, 6, 7, 8}}));

    struct Case { const char* name; std::int32_t count; std::size_t stored; std::string want; };
    // The stored count and the number of colours written are set apart. A count of 1000001 with
    // nothing stored must fail on the limit and not on missing data, so the limit is tested first.
    // Three colours need 3 * 4 = 12 bytes and two give 8, and the error shows they are asked for
    // in one read.
    const Case cases[] = {
        {"none", 0, 0, "success"},
        {"1000000 stored", 1000000, 1000000, "success"},
        {"1000001", 1000001, 0, "implausible colour count 1000001"},
        {"negative", -1, 0, "implausible colour count -1"},
        {"more than stored", 3, 2, "unexpected end of data (wanted 12 bytes, 8 left)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto p = package_with(
            [&](PackageWriter& w) {
                return instance_colours_data(w, std::vector<std::array<std::uint8_t, 4>>(c.stored), c.count);
            },
            "StaticMeshInstance");
        const auto result = read_instance_colors(*p, 0);
        EXPECT_EQ(failure_of(result), c.want);
    }
}

} // namespace
} // namespace pkg_assets::bsp

/*
 * Checks the static mesh reader by writing a small mesh into a package, loading it and comparing
 * what comes back. quad() supplies a valid mesh, a test changes what it needs, and
 * MeshPackage::build wraps the result into a package whose export 0 goes to read_static_mesh. The
 * tests keep two kinds of bad data apart: a bad collision part is dropped while the mesh still
 * reads, whereas a bad stream, section or index refuses the mesh. The collision helpers are then
 * run on the mesh that was read, or on a model filled in by hand.
 */
#include "pkg_assets/static_mesh.hpp"

#include "asset_test_support.hpp"
#include "pkg_assets_testing/asset_builders.hpp"

#include <gtest/gtest.h>

namespace pkg_assets::static_mesh {
namespace {

using namespace asset_tests;
using testing::ExportSpec;
using testing::StaticMeshSpec;

// Four vertices, two sections of one triangle each, one UV stream.
StaticMeshSpec quad()
{
    StaticMeshSpec mesh;
    mesh.box = {-1, -2, -3, 1, 2, 3};
    // A section is a first index and a triangle count: {3, 1} starts at index 3 and takes indices
    // 3 to 5, which name vertices 0, 2 and 3.
    mesh.sections = {{0, 1}, {3, 1}};
    mesh.vertices = {{0, 0, 0, 0, 0, 1}, {1, 0, 0, 0, 0, 1}, {1, 1, 0, 0, 0, 1}, {0, 1, 0, 0, 0, 1}};
    mesh.colours = 4;
    mesh.uv_streams = {{{0, 0}, {1, 0}, {1, 1}, {0, 1}}};
    mesh.indices = {0, 1, 2, 0, 2, 3};
    // References to exports count from 1, so 2 means export 1, the Collision export that build()
    // adds after the mesh.
    mesh.collision_model = 2;
    mesh.collision_nodes = 1;
    // The fourth number of a triangle is its section. With two sections 9 is out of range, which
    // exercises the fallback.
    mesh.collision_triangles = {{0, 1, 2, 0}, {0, 2, 3, 9}};
    mesh.mesh_version = 11;
    return mesh;
}

// Turns a mesh spec into a loaded package. Tests set the fields by position, as in
// MeshPackage{125, false}, so their order matters.
struct MeshPackage {
    std::uint16_t version = 128;
    bool with_materials = true;

    package::SharedPackage build(const StaticMeshSpec& mesh) const
    {
        PackageWriter writer;
        PropertyWriter props(writer);
        // The first element names a material and leaves EnableCollision out, which reads as true;
        // the second names no material and turns collision off. The reader therefore gives
        // materials {import 0, null} and section flags {true, false}.
        if (with_materials) {
            PropertyWriter first(writer);
            first.add_object("Material", -1);
            PropertyWriter second(writer);
            second.add_bool("EnableCollision", false);
            props.add_struct_array("Materials", {first, second});
        }
        props.add_bool("UseSimpleBoxCollision", false);
        const ByteVec properties = props.bytes();
        const std::int32_t cls = writer.import_class("Engine", "StaticMesh");
        // The mesh has to be added before Collision: the tests read export 0, and the spec's
        // collision_model relies on Collision being export 1.
        const std::int32_t ref = writer.add_export(ExportSpec{.class_ref = cls, .name = "Mesh"});
        writer.add_export(ExportSpec{.class_ref = writer.import_class("Engine", "Model"), .name = "Collision"});
        testing::Layout layout;
        layout.version = version;
        // The body depends on the offset handed to the callback and on the size of the properties
        // in front of it, so it is made there and not beforehand.
        return load_bytes(testing::build_two_pass(
            writer, ref,
            [&](std::size_t offset) {
                return join(properties, testing::static_mesh_body(mesh, properties.size(), offset));
            },
            layout));
    }
};

TEST(ReadStaticMesh, ReadsEveryStreamAndTheCollisionPart)
{
    const auto package = MeshPackage{}.build(quad());
    const auto mesh = read_static_mesh(*package, 0);
    ASSERT_TRUE(mesh) << error_text(mesh);
    EXPECT_EQ(mesh->bounding_box.max, (Vec3{1, 2, 3}));
    ASSERT_EQ(mesh->positions.size(), 4u);
    EXPECT_EQ(mesh->positions[2], (Vec3{1, 1, 0}));
    EXPECT_EQ(mesh->normals[3], (Vec3{0, 0, 1}));
    ASSERT_EQ(mesh->uv_streams.size(), 1u);
    EXPECT_EQ(mesh->uv_streams[0][1], (std::array<float, 2>{1, 0}));
    EXPECT_EQ(mesh->indices.size(), 6u);
    EXPECT_EQ(mesh->materials, (std::vector<package::ObjectRef>{package::ObjectRef::import_at(0), package::ObjectRef::null()}));
    EXPECT_EQ(mesh->section_collision, (std::vector<bool>{true, false}));
    EXPECT_FALSE(mesh->simple_box_collision);
    EXPECT_FALSE(mesh->simple_line_collision);
    EXPECT_EQ(mesh->collision_model, package::ObjectRef::export_at(1));
    EXPECT_EQ(mesh->mesh_version, 11);
    ASSERT_TRUE(mesh->collision_triangles);
    const auto lists = section_collision_triangles(*mesh);
    ASSERT_EQ(lists.size(), 2u);
    EXPECT_EQ(lists[0], (std::vector<Triangle>{{0, 1, 2}}));
    EXPECT_EQ(lists[1], (std::vector<Triangle>{{0, 2, 3}})) << "section 9 goes to the last section";
}

TEST(ReadStaticMesh, CollisionPartRules)
{
    struct Case {
        const char* name;
        std::uint16_t version;
        std::function<void(StaticMeshSpec&)> change;
        bool want_triangles;
        std::optional<std::int32_t> want_mesh_version;
        bool want_model;
    };
    // At package version 128, mesh version 10 costs the triangles but keeps the model, and a
    // version that cannot be read leaves the triangles in place. A bad vertex (300 with four
    // vertices) or a node count of -1 loses triangles, version and model together.
    const Case cases[] = {
        {"version 125 never reads the part", 125, [](StaticMeshSpec&) {}, false, std::nullopt, false},
        {"mesh version 10 drops the triangles", 128, [](StaticMeshSpec& m) { m.mesh_version = 10; }, false, 10, true},
        {"mesh version 11 keeps them", 128, [](StaticMeshSpec& m) { m.mesh_version = 11; }, true, 11, true},
        {"offset before the export gives no version", 128, [](StaticMeshSpec& m) { m.version_offset = 3; }, true,
         std::nullopt, true},
        {"offset past the export gives no version", 128, [](StaticMeshSpec& m) { m.mesh_version.reset(); }, true,
         std::nullopt, true},
        {"bad triangle vertex drops the whole part", 128,
         [](StaticMeshSpec& m) { m.collision_triangles[1] = {1, 2, 300, 0}; }, false, std::nullopt, false},
        {"node count that does not fit drops the part", 128, [](StaticMeshSpec& m) { m.collision_nodes = -1; }, false,
         std::nullopt, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StaticMeshSpec spec = quad();
        c.change(spec);
        const auto mesh = read_static_mesh(*MeshPackage{c.version}.build(spec), 0);
        // Losing the collision part must not fail the mesh, so a successful read is required
        // before the optional fields are compared.
        ASSERT_TRUE(mesh) << error_text(mesh);
        EXPECT_EQ(mesh->collision_triangles.has_value(), c.want_triangles);
        EXPECT_EQ(mesh->mesh_version, c.want_mesh_version);
        EXPECT_EQ(!mesh->collision_model.is_null(), c.want_model);
    }
}

TEST(SectionCollisionTriangles, FromSectionsAndMaterialSwitches)
{
    StaticMeshSpec spec = quad();
    // No triangles are stored in this package, so the lists have to be derived from the sections
    // and the material switches.
    spec.collision_part = false;
    {
        SCOPED_TRACE("disabled material keeps its section empty");
        const auto mesh = read_static_mesh(*MeshPackage{125}.build(spec), 0);
        ASSERT_TRUE(mesh) << error_text(mesh);
        const auto lists = section_collision_triangles(*mesh);
        EXPECT_EQ(lists[0], (std::vector<Triangle>{{0, 1, 2}}));
        EXPECT_TRUE(lists[1].empty());
    }
    {
        SCOPED_TRACE("no Materials property: every section collides");
        // Without materials there is no switch to read, and the flags still have one entry per
        // section, set to true.
        const auto mesh = read_static_mesh(*MeshPackage{125, false}.build(spec), 0);
        ASSERT_TRUE(mesh) << error_text(mesh);
        EXPECT_TRUE(mesh->materials.empty());
        EXPECT_EQ(mesh->section_collision, (std::vector<bool>{true, true}));
        EXPECT_EQ(section_collision_triangles(*mesh)[1], (std::vector<Triangle>{{0, 2, 3}}));
    }
}

TEST(ReadStaticMesh, RefusesCountsAndFailsValidation)
{
    struct Case {
        const char* name;
        std::function<void(StaticMeshSpec&)> change;
        std::string want;
    };
    // A section fits when first index + 3 * triangles is at most the index count. With 6 indices,
    // {3, 2} ends at 9 and fails, while {0, 2} ends at 6 and passes. The UV stream limit is
    // likewise tried on both sides, with 8 and 9.
    const Case cases[] = {
        {"8 UV streams accepted",
         [](StaticMeshSpec& m) { m.uv_streams.assign(8, m.uv_streams[0]); }, "ok"},
        {"9 UV streams", [](StaticMeshSpec& m) { m.uv_streams.assign(9, m.uv_streams[0]); },
         "implausible UV stream count 9"},
        {"colour count past the end", [](StaticMeshSpec& m) { m.colours = -5; }, "colour count -5 does not fit"},
        {"index past the vertices", [](StaticMeshSpec& m) { m.indices[4] = 70; }, "index 70 >= vertex count 4"},
        {"section past the indices",
         [](StaticMeshSpec& m) { m.sections[1] = {3, 2}; },
         "section 1 (first index 3, 2 triangles) exceeds 6 indices"},
        {"section ending exactly at the end", [](StaticMeshSpec& m) { m.sections[0] = {0, 2}; }, "ok"},
        {"short UV set", [](StaticMeshSpec& m) { m.uv_streams[0].pop_back(); }, "UV set 0 has 3 entries for 4 vertices"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StaticMeshSpec spec = quad();
        c.change(spec);
        // error_kind gives "ok" for a mesh that reads, so one string comparison covers accepted
        // and refused cases.
        const std::string got = error_kind(read_static_mesh(*MeshPackage{}.build(spec), 0));
        EXPECT_EQ(got, c.want);
    }
}

TEST(CollisionPolygons, OnePolygonPerNodeWithThreeOrMoreVertices)
{
    bsp::BspModel model;
    model.points = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    // Nodes take a start and a count in this shared list. Node 0 uses entries 0 to 3 and node 2
    // uses entries 3 to 5, which are points 3, 2 and 1; the two ranges overlap at entry 3.
    model.vertices = {0, 1, 2, 3, 2, 1};
    model.nodes.resize(3);
    model.nodes[0].vertex_pool = 0;
    model.nodes[0].vertex_count = 4;
    model.nodes[1].vertex_pool = 4;
    model.nodes[1].vertex_count = 2;
    model.nodes[2].vertex_pool = 3;
    model.nodes[2].vertex_count = 3;
    const auto polygons = collision_polygons(model);
    // Node 1 has two vertices and yields nothing, so polygons[1] belongs to node 2: a polygon's
    // position is not its node number.
    ASSERT_EQ(polygons.size(), 2u);
    EXPECT_EQ(polygons[0], (std::vector<Vec3>{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}));
    EXPECT_EQ(polygons[1], (std::vector<Vec3>{{0, 1, 0}, {1, 1, 0}, {1, 0, 0}}));
}

} // namespace
} // namespace pkg_assets::static_mesh

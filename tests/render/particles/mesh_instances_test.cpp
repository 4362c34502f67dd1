/*
 * Checks how mesh particles become drawable geometry. Each live particle gets a transformed copy
 * of a mesh section, the copies go into one vertex list, and that list is written into an existing
 * mesh asset. Later tests cover the step before it, where a static mesh from a package is split
 * into sections and its indices are filtered. Placement is worked out in served-game units and
 * converted with to_engine before comparing.
 */
#include "base/event_log.hpp"
#include "pkg_assets_testing/asset_builders.hpp"
#include "pkg_assets_testing/fixtures.hpp"
#include "pkg_assets_testing/property_writer.hpp"
#include "render/particles/library.hpp"
#include "render/particles/mesh_instances.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <glm/geometric.hpp>

using namespace render::particles;

namespace {

// One corner on each axis, so a wrong rotation or scale moves at least one of them. The third
// normal has length 2 to show that normals are normalised.
MeshSection triangle()
{
    MeshSection section;
    section.positions = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    section.normals = {{1, 0, 0}, {0, 1, 0}, {0, 0, 2}};
    section.uvs = {{0, 0}, {1, 0}, {0, 1}};
    section.indices = {0, 1, 2};
    return section;
}

// Sets alive by hand, since these particles never pass through a spawn step.
Particle at(glm::vec3 location, glm::vec3 spin = {}, glm::vec3 size = glm::vec3(1.0f))
{
    Particle p;
    p.location = location;
    p.spin = spin;
    p.size = size;
    p.alive = 1;
    return p;
}

void expect_near(glm::vec3 got, glm::vec3 want)
{
    EXPECT_NEAR(glm::distance(got, want), 0.0f, 1e-5f) << got.x << "," << got.y << "," << got.z;
}

} // namespace

TEST(MeshInstances, SpinSizeAndPlacement)
{
    struct Case {
        const char* name;
        Particle particle;
        glm::vec3 first; // where the section's (1, 0, 0) lands, served-game units
    };
    // Spin is in whole turns, with yaw in x and pitch in y: 0.25 of yaw carries (1, 0, 0) to (0,
    // 1, 0). Size scales along the section's own axes.
    const Case cases[] = {
        {"no spin", at({10, 0, 0}), {11, 0, 0}},
        {"a quarter turn of yaw", at({0, 0, 0}, {0.25f, 0, 0}), {0, 1, 0}},
        {"a quarter turn of pitch", at({0, 0, 0}, {0, 0.25f, 0}), {0, 0, 1}},
        {"size doubles along the section's x", at({0, 0, 0}, {}, {2, 1, 1}), {2, 0, 0}},
    };
    const EffectTransform effect;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Particle live[] = {c.particle};
        const MeshLists lists = mesh_instance_lists(false, triangle(), effect, live, glm::vec3(0.0f));
        expect_near(lists.positions[0], to_engine(c.first));
    }
    // Placed through the effect when local: the effect stands at (100, 0, 0) turned a quarter about z.
    const EffectTransform turned{{100, 0, 0}, {glm::vec3(0, 1, 0), glm::vec3(-1, 0, 0), glm::vec3(0, 0, 1)}};
    // Only the particle's location goes through the effect: (5, 0, 0) turns to (0, 5, 0) and moves
    // to (100, 5, 0). The section's corner (1, 0, 0) is then added unturned, giving (101, 5, 0).
    const Particle local[] = {at({5, 0, 0})};
    expect_near(mesh_instance_lists(true, triangle(), turned, local, {}).positions[0], to_engine({101, 5, 0}));
}

// Covers the lists first and then the step that writes them into mesh assets, including a dead
// handle, a section without a handle and a frame without particles.
TEST(MeshInstances, CopiesPerParticleWithBoundsAndWhiteColours)
{
    const Particle live[] = {at({0, 0, 0}), at({50, 0, 0})};
    const MeshLists lists = mesh_instance_lists(false, triangle(), EffectTransform{}, live, glm::vec3(1, 2, 3));
    EXPECT_EQ(lists.positions.size(), 8u) << "six copies and two bounds vertices";
    // The indices stop at 5, so the two bounds vertices are never drawn.
    EXPECT_THAT(lists.indices, ::testing::ElementsAre(0, 1, 2, 3, 4, 5));
    expect_near(lists.normals[2], glm::vec3(0, 1, 0)); // served z up is engine y, normalised
    EXPECT_TRUE(lists.colors.empty());

    core::Assets<render::gpu::Mesh> meshes;
    const core::Handle<render::gpu::Mesh> kept = meshes.add(render::gpu::Mesh{});
    const core::Handle<render::gpu::Mesh> gone = meshes.add(render::gpu::Mesh{});
    // The first handle now leads to no mesh; the writer has to skip it and still fill the second.
    meshes.remove(gone.id());
    // Three sections against two handles: the third section has nowhere to go and must not be read
    // past the handles.
    const MeshSection sections[] = {triangle(), triangle(), triangle()};
    const core::Handle<render::gpu::Mesh> handles[] = {gone, kept};
    build_mesh_instances(false, sections, EffectTransform{}, live, handles, meshes, glm::vec3(0.0f));
    const render::gpu::Mesh* mesh = meshes.get(kept);
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(mesh->data.positions.size(), 8u);
    // The lists carry no colours, so the writer fills in white, one for each of the eight
    // vertices.
    ASSERT_EQ(mesh->data.colors.size(), 8u);
    EXPECT_EQ(mesh->data.colors[0], glm::vec4(1.0f));

    // Without live particles the mesh is overwritten rather than left alone, or the last frame's
    // copies would stay visible.
    build_mesh_instances(false, sections, EffectTransform{}, {}, handles, meshes, glm::vec3(0.0f));
    EXPECT_THAT(meshes.get(kept)->data.indices, ::testing::ElementsAre(0, 1, 2)) << "the placeholder triangle";
}

TEST(MeshInstances, ShortNormalListsLimitTheVertices)
{
    MeshSection section = triangle();
    // Two normals allow two vertices, and the two bounds vertices make four.
    section.normals.resize(2);
    // Normalising a zero vector would divide by zero and put NaN into the vertex data.
    section.normals[0] = glm::vec3(0.0f);
    const Particle live[] = {at({0, 0, 0})};
    const MeshLists lists = mesh_instance_lists(false, section, EffectTransform{}, live, glm::vec3(0.0f));
    EXPECT_EQ(lists.positions.size(), 4u);
    EXPECT_EQ(lists.normals[0], glm::vec3(0.0f)) << "a zero normal stays zero";
}

namespace {

// A package holding one static mesh of four vertices without UVs: section 0 has
// no triangles, sections 1 and 2 one each.
pkg_assets::package::SharedPackage mesh_package()
{
    namespace t = pkg_assets::testing;
    t::PackageWriter writer;
    t::PropertyWriter props(writer);
    props.add_bool("UseSimpleBoxCollision", false);
    const t::ByteVec properties = props.bytes();
    // The only export, which is why the emitter test refers to object 0.
    const std::int32_t ref =
        writer.add_export(t::ExportSpec{.class_ref = writer.import_class("Engine", "StaticMesh"), .name = "Rock"});
    t::StaticMeshSpec mesh;
    // Each pair is the first index and the triangle count, so the last section starts at the
    // fourth entry of mesh.indices.
    mesh.sections = {{0, 0}, {0, 1}, {3, 1}};
    // Position first, then the normal, here straight up served z.
    mesh.vertices = {{0, 0, 0, 0, 0, 1}, {1, 0, 0, 0, 0, 1}, {1, 1, 0, 0, 0, 1}, {0, 1, 0, 0, 0, 1}};
    mesh.indices = {0, 1, 2, 1, 2, 3};
    t::Layout layout;
    layout.version = 128;
    // The body is produced by a callback because its bytes depend on the offset at which it is
    // placed. The properties go in front of it, and their size is passed along too.
    auto loaded = t::load_bytes(t::build_two_pass(
        writer, ref,
        [&](std::size_t offset) {
            t::ByteVec bytes = properties;
            const t::ByteVec body = t::static_mesh_body(mesh, properties.size(), offset);
            bytes.insert(bytes.end(), body.begin(), body.end());
            return bytes;
        },
        layout));
    // A failed load becomes null, which the test asserts on before using the package.
    return loaded ? *loaded : nullptr;
}

} // namespace

// Builds a template from the packaged mesh and checks what was kept, capped and logged.
TEST(MeshEmitterTemplate, SectionsFromTheStaticMesh)
{
    const auto package = mesh_package();
    ASSERT_TRUE(package);
    const auto log = havenrun::capture_events();
    pkg_assets::emitter::EmitterDesc desc;
    EmitterRecord record;
    record.name = "Chunks";
    record.kind = pkg_assets::emitter::ParticleEmitterKind::Mesh;
    record.static_mesh = pkg_assets::package::PackageObject{package, 0};
    // Above the cap of 10000, so the template holds the cap and the log records both numbers.
    record.max_particles = 50000;
    desc.emitters = {record};
    const pkg_assets::package_set::PackageSet set;
    core::Assets<render::gpu::Image> images;
    core::Assets<render::gpu::StandardMaterial> standard;
    core::Assets<ModulateMaterial> modulate;
    core::Assets<BlendMaterial> blend;
    const EffectTemplate effect =
        build_effect_template("FX.Rocks", desc, {}, set, MaterialStores{&images, &standard, &modulate, &blend});
    const EmitterTemplate& emitter = effect.emitters.at(0);
    // The section without triangles is skipped, but the material log keeps the mesh's own
    // numbering, 1 and 2.
    ASSERT_EQ(emitter.mesh_sections.size(), 2u);
    EXPECT_THAT(emitter.mesh_sections[0].indices, ::testing::ElementsAre(0, 1, 2));
    EXPECT_THAT(emitter.mesh_sections[1].indices, ::testing::ElementsAre(1, 2, 3)) << "not rebased";
    // Missing UVs are filled with zeros, one for each of the four vertices.
    EXPECT_EQ(emitter.mesh_sections[0].uvs, std::vector<glm::vec2>(4, glm::vec2(0.0f)));
    EXPECT_EQ(emitter.record.max_particles, 10000);
    EXPECT_THAT(log.fields_of("effect_mesh_material"),
                ::testing::ElementsAre("mesh=Rock section=1 texture=None blend=Opaque",
                                       "mesh=Rock section=2 texture=None blend=Opaque"));
    EXPECT_FALSE(log.has("effect_mesh_triangles_dropped"));
    EXPECT_THAT(log.fields_of("effect_capped"),
                ::testing::ElementsAre("class=FX.Rocks emitter=Chunks field=MaxParticles value=50000 cap=10000"));
    EXPECT_THAT(log.fields_of("effect_loaded"),
                ::testing::ElementsAre("class=FX.Rocks life_span=0 emitters=[Chunks:mesh:sections=2]"));
    const core::Handle<render::gpu::StandardMaterial>& material = emitter.mesh_sections[0].material;
    ASSERT_NE(standard.get(material), nullptr);
    EXPECT_FLOAT_EQ(standard.get(material)->perceptual_roughness, 0.6f);
}

TEST(MeshEmitterTemplate, TrianglesPastTheWrittenVerticesAreDropped)
{
    // Read in threes: (0, 1, 2), (0, 2, 9), (3, 2, 1) and a lone 4 that completes no triangle.
    const std::uint16_t indices[] = {0, 1, 2, 0, 2, 9, 3, 2, 1, 4};
    struct Case {
        const char* name;
        std::size_t first, triangles, vertices;
        std::vector<std::uint32_t> want;
        std::size_t dropped;
    };
    // With 4 vertices only (0, 2, 9) goes; with 3, corner 3 is out of range as well and two are
    // dropped. From index 6 only one whole triangle is left of the five asked for, and those cut
    // off by the list's end do not count as dropped.
    const Case cases[] = {
        {"all inside", 0, 1, 4, {0, 1, 2}, 0},
        {"a corner past the vertices", 0, 3, 4, {0, 1, 2, 3, 2, 1}, 1},
        {"fewer normals than positions write fewer vertices", 0, 3, 3, {0, 1, 2}, 2},
        {"the range is cut at the list's end", 6, 5, 10, {3, 2, 1}, 0},
        {"a start past the list", 40, 1, 10, {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A start value no case expects, which proves the function sets the count even when it is
        // zero.
        std::size_t dropped = 99;
        EXPECT_EQ(mesh_section_indices(indices, c.first, c.triangles, c.vertices, dropped), c.want);
        EXPECT_EQ(dropped, c.dropped);
    }
}

// Loading a skinned model from a written package: which object each part's
// material comes from, the "skinned_material" lines, textures, the animation
// choice and decoder errors.
#include "base/event_log.hpp"
#include "pkg_assets/reader.hpp"
#include "pkg_assets_testing/asset_builders.hpp"
#include "pkg_assets_testing/fixtures.hpp"
#include "pkg_assets_testing/property_writer.hpp"
#include "skinned_support.hpp"

namespace render::skinned::testing {
namespace {

namespace pt = pkg_assets::testing;
using pt::ByteVec;

// Used to put an export's property block in front of its body. The first argument is taken by
// value, so it can be extended without touching the caller's bytes.
ByteVec join(ByteVec a, const ByteVec& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// One package "Meshes" with four textures, an animation and the mesh "Body"
// whose two material indices use Own0 and Own1.
struct MeshPackage {
    pt::PackageWriter writer;
    // These are one-based package references, not export indices: 1 stands for export 0, and 0 is
    // the null reference. A field that is never assigned, such as anims without an animation,
    // therefore reads as null.
    std::int32_t own0 = 0, own1 = 0, skin = 0, paletted = 0, anims = 0, mesh = 0;
    pkg_assets::package::SharedPackage package;

    // A 1x1 texture; RGBA8 textures store their texels as blue, green, red, alpha.
    std::int32_t texture(const char* name, std::uint8_t format, std::array<std::uint8_t, 4> stored)
    {
        pt::PropertyWriter props(writer);
        props.add_byte("Format", format).add_int("USize", 1).add_int("VSize", 1);
        const ByteVec pixel(stored.begin(), stored.end());
        return writer.add_export({.class_ref = writer.import_class("Engine", "Texture"), .name = name,
                                  .data = join(props.bytes(), pt::mip_list({pt::MipSpec{pixel, 1, 1}}))});
    }

    // The order matters: the textures and the animation are exported first, because the mesh body
    // stores their reference numbers.
    explicit MeshPackage(bool with_animation = true)
    {
        // Own0 is red, Own1 green and SkinA blue once the stored order is undone, so a swapped
        // channel or a wrong texture shows in the pixel bytes.
        own0 = texture("Own0", 5, {0, 0, 255, 255});
        own1 = texture("Own1", 5, {0, 255, 0, 255});
        skin = texture("SkinA", 5, {255, 0, 0, 255});
        // The properties name no palette for this texture, so it can be found by name but yields
        // no image.
        paletted = texture("Paletted", 0, {1, 0, 0, 0});
        pt::AnimationSpec animation;
        animation.bones = {writer.name("Root"), writer.name("Arm")};
        // One identity rotation and one zero position. Both bones share the track, because a
        // sequence needs a track per bone with at least one key of both kinds, or the whole
        // animation is refused.
        const pt::TrackSpec track{{{0, 0, 0, 1}}, {{0, 0, 0}}, {0}};
        animation.chunks = {pt::ChunkSpec{4, {track, track}, {}}};
        animation.sequences = {pt::SequenceSpec{writer.name("Bend"), 5, {}, 30}};
        if (with_animation)
            anims = writer.add_export({.class_ref = writer.import_class("Engine", "MeshAnimation"), .name = "Anims",
                                       .data = join(pt::PropertyWriter(writer).bytes(), pt::animation_body(animation))});
        pt::SkeletalSpec spec;
        spec.textures = {own0, own1};
        spec.material_textures = {0, 1};
        spec.bones = {pt::BoneSpec{writer.name("Root"), {0, 0, 0, 1}, {0, 0, 0}, 0},
                      pt::BoneSpec{writer.name("Arm"), {0, 0, 0, 1}, {10, 0, 0}, 0}};
        spec.animation = anims;
        // The corners of a 10 unit square. A wedge is a point followed by its UV, and the last
        // number of a face is its material index, so the two triangles land in different parts.
        spec.raw.points = {{0, 0, 0}, {10, 0, 0}, {0, 10, 0}, {10, 10, 0}};
        spec.raw.wedges = {{0, 0, 0}, {1, 1, 0}, {2, 0, 1}, {3, 1, 1}};
        spec.raw.faces = {{0, 1, 2, 0}, {1, 3, 2, 1}};
        // The order here is weight, point, bone. Points 1 and 3, at x = 10, follow the arm, and
        // points 0 and 2 follow the root.
        spec.raw.influences = {{1.0f, 0, 0}, {1.0f, 1, 1}, {1.0f, 2, 0}, {1.0f, 3, 1}};
        pt::PropertyWriter props(writer);
        props.add_int("LODCount", 1);
        const ByteVec properties = props.bytes();
        // The mesh export is added without data, because its body depends on the offset at which
        // it is written. The callback below builds the body once that offset is given to it.
        mesh = writer.add_export({.class_ref = writer.import_class("Engine", "SkeletalMesh"), .name = "Body"});
        auto loaded = pt::load_bytes(pt::build_two_pass(writer, mesh, [&](std::size_t offset) {
            return join(properties, pt::skeletal_body(spec, properties.size(), offset));
        }), "Meshes");
        // A fatal assertion returns from the enclosing function and cannot be used in a
        // constructor, so a failed load is recorded here and leaves the package null.
        EXPECT_TRUE(loaded);
        package = loaded.value_or(nullptr);
    }

    // Turns a one-based reference into a zero-based export index, so reference 3 is export 2. The
    // reference must be positive: 0 would wrap round to a huge index.
    PackageObject object(std::int32_t ref) const { return {package, static_cast<std::size_t>(ref - 1)}; }
    ObjectRef export_ref(std::int32_t ref) const { return ObjectRef::export_at(static_cast<std::size_t>(ref - 1)); }
};

// Asset stores for a single load. Starting from empty ones lets the tests read the lengths as the
// number of assets that load created.
struct Stores {
    core::Assets<gpu::Mesh> meshes;
    core::Assets<gpu::Image> images;
    core::Assets<gpu::StandardMaterial> materials;
    // The loader's additions show up in this object's members afterwards, so it has to outlive the
    // use of the returned value.
    PartStores parts() { return {meshes, images, materials}; }
};

// The choice is made separately for each part. A source that is absent, null or lacks its package
// passes the choice on to the next one and does not end the search.
TEST(SkinnedModelLoad, PartMaterialsFollowResolvedSkinsThenSkinsThenTheMesh)
{
    const MeshPackage f;
    const pkg_assets::package_set::PackageSet set;
    const auto own = [&](std::int32_t ref) { return f.export_ref(ref); };
    struct Case {
        const char* name;
        // Filled in the order skin references, already resolved objects, and the package that the
        // references are counted in.
        SkinOverrides skins;
        std::array<ObjectRef, 2> want;
    };
    // In the case where a resolved skin wins, index 0 has both a reference to SkinA and a resolved
    // Own1 and takes Own1. Index 1 has neither and takes the mesh's own Own1, which is why both
    // results are equal.
    const Case cases[] = {
        {"no skins", {}, {own(f.own0), own(f.own1)}},
        {"a skin replaces its index only", {{own(f.skin)}, {}, f.package}, {own(f.skin), own(f.own1)}},
        {"a null skin falls through", {{ObjectRef::null(), own(f.skin)}, {}, f.package}, {own(f.own0), own(f.skin)}},
        {"skins without their package are unused", {{own(f.skin), own(f.skin)}, {}, nullptr}, {own(f.own0), own(f.own1)}},
        {"a resolved skin wins", {{own(f.skin)}, {f.object(f.own1)}, f.package}, {own(f.own1), own(f.own1)}},
        {"a resolved entry without package falls through", {{own(f.skin)}, {PackageObject{}}, f.package},
         {own(f.skin), own(f.own1)}},
    };
    // The reader takes a zero-based export index, hence the subtraction.
    const auto mesh = pkg_assets::skeletal::read_skeletal_mesh(*f.package, f.mesh - 1);
    ASSERT_TRUE(mesh);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (std::uint32_t part = 0; part < 2; ++part)
            EXPECT_EQ(part_material_source(*mesh, f.package, c.skins, part).ref, c.want[part]) << "part " << part;
    }
    // One slot holding 1, with two texture references: part 0 reads 1 from its slot, part 1 has no
    // slot and uses 1 directly, and part 2 uses 2, which is beyond references 0 and 1.
    SkeletalMeshData shifted = *mesh;
    shifted.material_textures = {1};
    EXPECT_EQ(part_material_source(shifted, f.package, {}, 0).ref, own(f.own1)) << "index through the slot";
    EXPECT_EQ(part_material_source(shifted, f.package, {}, 1).ref, own(f.own1)) << "past the slots: the index itself";
    EXPECT_EQ(part_material_source(shifted, f.package, {}, 2).ref, ObjectRef::null()) << "past the references";
}

TEST(SkinnedModelLoad, MakesOneUnlitPartPerMaterialIndexAndLogsIt)
{
    const MeshPackage f;
    const pkg_assets::package_set::PackageSet set;
    Stores stores;
    // Part 0 has a null skin and falls back to Own0, while part 1 is given the texture that yields
    // no image. One load thus covers both the textured and the untextured result.
    const SkinOverrides skins{{ObjectRef::null(), f.export_ref(f.paletted)}, {}, f.package};
    // The capture is opened before the load so that the lines logged during it are included.
    const auto events = havenrun::capture_events();
    const auto model = load_skinned_model(set, f.object(f.mesh), std::nullopt, skins, true, stores.parts());
    ASSERT_TRUE(model) << model.error();
    // The line for part 1 still names its texture although no image comes of it: the log tells
    // what the material refers to, not what was decoded.
    EXPECT_EQ(events.fields_of("skinned_material"),
              (std::vector<std::string>{
                  R"(mesh=Meshes.Body part=0 chain=["Texture"] texture=Some("Meshes.Own0") blend=Opaque)",
                  R"(mesh=Meshes.Body part=1 chain=["Texture"] texture=Some("Meshes.Paletted") blend=Opaque)"}));
    ASSERT_EQ(model->parts.size(), 2u);
    EXPECT_EQ(stores.meshes.len(), 2u);
    EXPECT_EQ(stores.materials.len(), 2u);
    EXPECT_EQ(stores.images.len(), 1u) << "the palette texture gives no image";

    const gpu::StandardMaterial* first = stores.materials.get(model->parts[0].material);
    ASSERT_TRUE(first);
    const gpu::Image* image = stores.images.get(first->base_color_texture);
    ASSERT_TRUE(image);
    // Stored as 0, 0, 255, 255 in blue, green, red, alpha order, the texel comes out as red in
    // RGBA order.
    EXPECT_EQ(image->data.bytes, (std::vector<std::uint8_t>{255, 0, 0, 255}));
    EXPECT_EQ(image->data.mip_levels, 1u);
    EXPECT_EQ(image->sampler.mip, gpu::Filter::Nearest);
    EXPECT_TRUE(first->unlit);
    EXPECT_TRUE(first->double_sided);
    EXPECT_EQ(first->cull, gpu::CullMode::None);
    EXPECT_TRUE(first->fog);
    EXPECT_EQ(first->perceptual_roughness, 0.9f);
    EXPECT_EQ(first->reflectance, 0.1f);
    EXPECT_EQ(first->base_color, glm::vec4(1.0f));
    EXPECT_EQ(first->alpha_mode, gpu::BlendMode::Opaque);
    // A texture without an image does not cost the part its material. The material is made with an
    // invalid texture handle, so there are two materials but one image.
    const gpu::StandardMaterial* second = stores.materials.get(model->parts[1].material);
    EXPECT_FALSE(second->base_color_texture.valid()) << "white";

    const gpu::Mesh* part_mesh = stores.meshes.get(model->parts[1].mesh);
    ASSERT_TRUE(part_mesh);
    // Part 1 has the face with wedges 1, 3, 2. Its vertices are numbered in the order the face
    // uses them, so the UVs and the points below follow that order and not the wedge list.
    EXPECT_EQ(part_mesh->data.uv0, (std::vector<glm::vec2>{{1, 0}, {1, 1}, {0, 1}}));
    EXPECT_EQ(model->parts[1].vertex_points, (std::vector<std::uint64_t>{1, 3, 2}));
    ASSERT_TRUE(model->animation) << "the mesh's default animation";
    // Sequence names are stored in lower case, so a lookup has to use "bend" although the package
    // says "Bend".
    EXPECT_EQ(model->sequence_index.at("bend"), 0u);
    EXPECT_EQ(model->bone_tracks, (std::vector<std::optional<std::uint32_t>>{0, 1}));
}

TEST(SkinnedModelLoad, BlendModesBecomeAlphaModes)
{
    using pkg_assets::material::MaterialBlend;
    struct Case {
        MaterialBlend blend;
        const char* name;
        gpu::BlendMode mode;
    };
    // Two rows are easy to get wrong: AlphaBlend is logged as "Translucent", and Invisible maps to
    // the Opaque mode, so the alpha mode alone does not tell that a part is invisible.
    const Case cases[] = {
        {MaterialBlend::Opaque, "Opaque", gpu::BlendMode::Opaque},
        {MaterialBlend::Masked, "Masked", gpu::BlendMode::Mask},
        {MaterialBlend::AlphaBlend, "Translucent", gpu::BlendMode::Blend},
        {MaterialBlend::Additive, "Additive", gpu::BlendMode::Additive},
        {MaterialBlend::Invisible, "Invisible", gpu::BlendMode::Opaque},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_STREQ(pkg_assets::material::blend_name(c.blend), c.name);
        EXPECT_EQ(part_alpha_mode(c.blend), c.mode);
    }
}

TEST(SkinnedModelLoad, AnimationChoice)
{
    const MeshPackage f;
    const pkg_assets::package_set::PackageSet set;
    struct Case {
        const char* name;
        std::optional<PackageObject> animation;
        bool want;
    };
    // An empty option asks for the mesh's own animation. Naming one is binding: a texture export
    // in its place fails to decode, and the model then loads without animation, not with the
    // default.
    const Case cases[] = {
        {"the default animation", std::nullopt, true},
        {"an explicit animation", f.object(f.anims), true},
        {"an explicit animation that does not decode: no fallback", f.object(f.own0), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Stores stores;
        const auto model = load_skinned_model(set, f.object(f.mesh), c.animation, {}, false, stores.parts());
        ASSERT_TRUE(model) << model.error();
        EXPECT_EQ(model->animation.has_value(), c.want);
        // The flag passed to the load governs the mesh data too: without normals the vertex data
        // has an empty normal list.
        EXPECT_FALSE(model->with_normals);
        EXPECT_TRUE(stores.meshes.get(model->parts[0].mesh)->data.normals.empty());
    }
    Stores stores;
    // Here anims stays 0, so the mesh is written with a null animation reference. That is no error
    // and gives a model that can't be animated.
    const MeshPackage without(false);
    const auto model = load_skinned_model(set, without.object(without.mesh), std::nullopt, {}, true, stores.parts());
    ASSERT_TRUE(model) << model.error();
    EXPECT_FALSE(model->animation) << "a null default reference";
}

TEST(SkinnedModelLoad, AMeshThatDoesNotDecodeCreatesNothing)
{
    const MeshPackage f;
    const pkg_assets::package_set::PackageSet set;
    Stores stores;
    const auto events = havenrun::capture_events();
    // A texture export is passed as the mesh. Decoding has to fail before any asset is added or
    // any line is logged, so that a failed load leaves nothing half built behind.
    const auto model = load_skinned_model(set, f.object(f.own0), std::nullopt, {}, true, stores.parts());
    ASSERT_FALSE(model);
    EXPECT_TRUE(model.error().starts_with("at byte ")) << model.error();
    // The lengths cannot be negative, so a sum of zero means that all three stores are empty.
    EXPECT_EQ(stores.meshes.len() + stores.images.len() + stores.materials.len(), 0u);
    EXPECT_TRUE(events.events().empty());
}

} // namespace
} // namespace render::skinned::testing

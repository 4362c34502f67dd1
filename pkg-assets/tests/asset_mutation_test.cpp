// Seeded hostile variants of valid asset fixtures through every asset reader:
// each must end in a value or an error. Run under the sanitizers by scripts/test.
#include "pkg_assets/combiner.hpp"
#include "pkg_assets/emitter.hpp"
#include "pkg_assets/karma.hpp"
#include "pkg_assets/material.hpp"
#include "pkg_assets/skeletal.hpp"
#include "pkg_assets/sound.hpp"
#include "pkg_assets/static_mesh.hpp"
#include "pkg_assets/texture.hpp"
#include "pkg_assets_testing/asset_builders.hpp"
#include "pkg_assets_testing/fixtures.hpp"
#include "pkg_assets_testing/install_writer.hpp"
#include "pkg_assets_testing/material_graph.hpp"
#include "pkg_assets_testing/mutation.hpp"
#include "pkg_assets_testing/wav_builder.hpp"

#include <gtest/gtest.h>

namespace pkg_assets::testing {
namespace {

// A value counts as 1 and an error as the length of its message, so the code that formats errors
// runs too.
std::size_t size_of(const auto& result) { return result ? 1 : reader::format_read_error(result.error()).size(); }

// Every asset reader over every export of one package's bytes.
std::size_t read_every_asset(std::span<const std::uint8_t> bytes, const package_set::PackageSet& set,
                             const class_defaults::ClassIndex& index)
{
    // The loader gets its own copy of the bytes. Bytes that don't load give 0, which is how the
    // caller tells them from packages that were read.
    auto loaded = load_bytes(ByteVec(bytes.begin(), bytes.end()), "Mutant");
    if (!loaded)
        return 0;
    const package::SharedPackage& p = *loaded;
    std::size_t touched = 0;
    // Readers aren't matched to the export's class: each one gets every export, so a texture
    // reader also meets sounds, meshes and materials.
    for (std::size_t i = 0; i < p->exports.size(); ++i) {
        if (auto texture = texture::read_texture(*p, i)) {
            // The palette is empty here, so a format that needs one has to cope without colours.
            for (const texture::Mip& mip : texture->mips)
                touched += texture::decode_mip(texture->format, mip, std::span<const texture::PaletteColor>{}).has_value();
        }
        touched += size_of(texture::read_palette(*p, i));
        // Code 65 is the one that content_fixture remaps to glyph 1, so the lookup goes through
        // the remap table.
        if (auto font = texture::read_font(*p, i))
            touched += texture::font_glyph(*font, 65).has_value();
        // The sound's payload goes on to the WAV parser, so damage inside the nested file is
        // covered as well.
        if (auto sound = sound::read_sound(*p, i))
            touched += sound::parse_wav(sound->data).has_value();
        touched += size_of(sound::read_sound_list(*p, i));
        if (auto mesh = static_mesh::read_static_mesh(*p, i))
            touched += static_mesh::section_collision_triangles(*mesh).size();
        touched += size_of(skeletal::read_skeletal_mesh(*p, i));
        touched += size_of(skeletal::read_mesh_animation(*p, i));
        const package::ObjectRef ref = package::ObjectRef::export_at(i);
        const material::MaterialDesc desc = material::material_stages_plain(set, p, ref);
        touched += desc.chain.size() + material::resolve_material_with(set, p, ref).chain.size();
        // Both the stages and the list inside them can be absent, so both are tested before the
        // list is read.
        if (desc.stages && desc.stages->list)
            touched += combiner::stage_list_text(*desc.stages->list).size();
        touched += texture::read_top_mip(set, p, ref).has_value();
        const auto emitter = emitter::read_particle_emitter(set, index, {p, i});
        // These two readers report errors as plain text, so the length is taken directly and not
        // through size_of.
        touched += emitter ? 1 : emitter.error().size();
        const auto actor = emitter::emitter_class_defaults(set, index, p, i);
        touched += actor ? 1 : actor.error().size();
    }
    return touched;
}

// Builds one valid package with textures, a font, sounds, a material graph, an animation, meshes
// and emitters. Refs are plain numbers returned when an object is added, so each object is added
// before those that point to it. The two meshes are added empty and get their data at the end.
ByteVec content_fixture()
{
    PackageWriter w;
    MaterialGraph g(w);
    // Textures, a palette, a font, sounds.
    const std::int32_t palette = w.add_export(
        {.class_ref = w.import_class("Engine", "Palette"), .name = "Pal",
         .data = concat({PropertyWriter(w).bytes(), palette_body({{1, 2, 3, 4}, {5, 6, 7, 8}})})});
    PropertyWriter tex(w);
    // The 2 by 2 image has one byte per pixel, and its values 0 and 1 stay within the two palette
    // entries.
    tex.add_byte("Format", 0).add_object("Palette", palette).add_int("USize", 2).add_int("VSize", 2);
    const std::int32_t texture = w.add_export({.class_ref = w.import_class("Engine", "Texture"), .name = "Tex",
                                               .data = concat({tex.bytes(), mip_list({{{0, 1, 1, 0}, 2, 2}})})});
    PropertyWriter dxt(w);
    dxt.add_byte("Format", 8);
    // A 4 by 4 image is exactly one DXT5 block: 8 bytes of alpha followed by 8 bytes of colour.
    w.add_export({.class_ref = w.import_class("Engine", "Texture"), .name = "Dxt",
                  .data = concat({dxt.bytes(), mip_list({{concat({dxt5_alpha_block(255, 0, 0xFAC688),
                                                                  dxt_colour_block(0xF800, 0x001F, 0xE4E4E4E4)}),
                                                          4, 4}})})});
    FontSpec font;
    font.glyphs = {{0, 0, 4, 4, 0}, {4, 0, 4, 4, 0}};
    font.textures = {texture};
    // Character 65 maps to glyph 1, the second of the two glyphs above.
    font.remap = {{65, 1}};
    font.remapped = 1;
    w.add_export({.class_ref = w.import_class("Engine", "Font"), .name = "Font",
                  .data = concat({PropertyWriter(w).bytes(), font_body(font)})});
    // Three 8-bit mono samples, with a loop from sample 0 to sample 2 that spans them all.
    const ByteVec wav = pkg_assets_testing::WavBuilder().fmt(1, 1, 8000, 8).data({1, 2, 3}).smpl(1, 0, 2).bytes;
    const std::int32_t sound = w.add_export({.class_ref = w.import_class("Engine", "Sound"), .name = "Snd",
                                             .data = concat({PropertyWriter(w).bytes(), sound_body({w.name("WAV"), 1, wav})})});
    // The list declares two entries, the sound and a 0 ref, so a reader also meets an empty slot.
    w.add_export({.class_ref = w.import_class("Engine", "SoundGroup"), .name = "Group",
                  .data = concat({PropertyWriter(w).bytes(), compact(2), compact(sound), compact(0)})});
    // A material graph with every class the walk knows.
    const std::int32_t a = g.texture("A", 16, 16, [&](PropertyWriter& p) { p.add_object("Detail", texture); });
    const std::int32_t b = g.texture("B");
    const std::int32_t panned = g.wrap("TexPanner", "Pan", a);
    const std::int32_t comb = g.combiner("Comb", panned, b, 5, [&](PropertyWriter& p) { p.add_object("Mask", b); });
    const std::int32_t env = g.combiner("EnvComb", g.wrap("TexEnvMap", "Env", g.cubemap("Cube")), b, 5,
                                        [&](PropertyWriter& p) { p.add_object("Mask", a); });
    // The sequence holds both combiners and the switch below lists comb again, so a walk can reach
    // comb by two paths.
    const std::int32_t seq = g.sequence("Seq", {{comb, 1, false}, {env, 1, true}});
    const std::int32_t sw = g.material_switch("Sw", {seq, comb}, 0);
    // Textures a and b are used here directly and again below the switch, so the graph shares
    // nodes and is not a plain tree.
    const std::int32_t shader = g.add("Shader", "Sh", [&](PropertyWriter& p) {
        p.add_object("Diffuse", sw).add_object("Opacity", b).add_object("SelfIllumination", a);
        p.add_object("SelfIlluminationMask", b).add_byte("OutputBlending", 1);
    });
    // The inner wrap is evaluated first, so the chain runs from FinalBlend through ColorModifier
    // to the shader.
    g.wrap("FinalBlend", "FB", g.wrap("ColorModifier", "CM", shader), [](PropertyWriter& p) {
        p.add_byte("FrameBufferBlending", 2);
    });
    // An animation.
    AnimationSpec animation;
    animation.bones = {w.name("Root")};
    // A single track with a single key, to match the one bone listed above.
    animation.chunks = {ChunkSpec{1, {TrackSpec{{{0, 0, 0, 1}}, {{1, 2, 3}}, {0}}}, {}}};
    // The notify's object is the shader, an export of an unrelated class.
    animation.sequences = {SequenceSpec{w.name("Idle"), 2, {{0.5f, w.name("Notify"), shader}}, 30}};
    w.add_export({.class_ref = w.import_class("Engine", "MeshAnimation"), .name = "Anim",
                  .data = concat({PropertyWriter(w).bytes(), animation_body(animation)})});
    // A static mesh.
    StaticMeshSpec mesh;
    mesh.sections = {{0, 1}};
    // One triangle: three corners that all have the normal (0, 0, 1), used for both drawing and
    // collision.
    mesh.vertices = {{0, 0, 0, 0, 0, 1}, {1, 0, 0, 0, 0, 1}, {0, 1, 0, 0, 0, 1}};
    mesh.uv_streams = {{{0, 0}, {1, 0}, {0, 1}}};
    mesh.indices = {0, 1, 2};
    mesh.collision_triangles = {{0, 1, 2, 0}};
    mesh.mesh_version = 12;
    PropertyWriter mesh_props(w);
    PropertyWriter material(w);
    material.add_object("Material", a).add_bool("EnableCollision", true);
    mesh_props.add_struct_array("Materials", {material});
    // Made before the body, because static_mesh_body takes the length of the properties in front
    // of it.
    const ByteVec mesh_properties = mesh_props.bytes();
    const std::int32_t mesh_ref = w.add_export({.class_ref = w.import_class("Engine", "StaticMesh"), .name = "Mesh"});
    // A skeletal mesh with sockets.
    SkeletalSpec skeleton;
    // The second bone hangs from bone 0, one unit along x.
    skeleton.bones = {{w.name("Root")}, {w.name("Hand"), {0, 0, 0, 1}, {1, 0, 0}, 0}};
    skeleton.material_textures = {0};
    // The lists pair up by position: Weapon sits on Hand and Shield on Root.
    skeleton.between = socket_block({w.name("Weapon"), w.name("Shield")}, {w.name("Hand"), w.name("Root")}, 2);
    skeleton.raw.points = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    skeleton.raw.wedges = {{0, 0.0f, 0.0f}, {1, 1.0f, 0.0f}, {2, 0.0f, 1.0f}};
    skeleton.raw.faces = {{0, 1, 2, 0}};
    // Only point 0 is bound, to bone 1; points 1 and 2 have no influence.
    skeleton.raw.influences = {{1.0f, 0, 1}};
    const ByteVec skeleton_properties = PropertyWriter(w).bytes();
    const std::int32_t skeleton_ref = w.add_export({.class_ref = w.import_class("Engine", "SkeletalMesh"), .name = "Skel"});
    // Emitter objects of classes that cannot be resolved here, and an emitter actor.
    PropertyWriter emitter(w);
    // The lambda is called on the spot to build the nested list. It uses the same package w, so
    // its names fit the list around it.
    emitter.add_int("MaxParticles", 3).add_struct_props("LifetimeRange", "Range", [&] {
        PropertyWriter r(w);
        r.add_float("Min", 1).add_float("Max", 2);
        return r;
    }());
    const std::int32_t sprite = w.add_export({.class_ref = w.import_class("Engine", "SpriteEmitter"), .name = "Sprite",
                                              .data = emitter.bytes()});
    PropertyWriter actor(w);
    // Again a count of two with a 0 ref as the second entry, this time for the emitter list.
    actor.add_array("Emitters", 2, concat({compact(sprite), compact(0)})).add_float("LifeSpan", 1);
    w.add_export({.class_ref = w.import_class("Engine", "Emitter"), .name = "Actor", .data = actor.bytes()});

    w.export_spec(mesh_ref).data = concat({mesh_properties, static_mesh_body(mesh, mesh_properties.size(), 0)});
    // The skeletal mesh comes last because its body depends on the offset that build_two_pass
    // passes in.
    return build_two_pass(w, skeleton_ref, [&](std::size_t offset) {
        return concat({skeleton_properties, skeletal_body(skeleton, skeleton_properties.size(), offset)});
    });
}

// Nothing is asserted about a single mutant, since a value and an error are both allowed. What
// fails the run is a crash, an escaping exception or a sanitizer report.
TEST(AssetMutationRun, EveryAssetReaderEndsInAValueOrAnError)
{
    // The package set is opened on an empty directory, so imports find no other package to resolve
    // against.
    TempDir empty;
    const auto set = package_set::open(empty.path());
    const auto index = class_defaults::build_class_index(set);
    const ByteVec bytes = content_fixture();
    // Checks the unchanged fixture first; if it didn't load, the mutants would hardly get past the
    // loader.
    ASSERT_GT(read_every_asset(bytes, set, index), 0u);
    std::size_t parsed = 0;
    for_each_mutation(bytes, 4242, 1500, [&](std::span<const std::uint8_t> mutant) {
        parsed += read_every_asset(mutant, set, index) > 0;
    });
    // At least one mutant must get through loading, or the asset readers would not have been
    // exercised.
    EXPECT_GT(parsed, 0u);
}

TEST(AssetMutationRun, WaveAndKarmaTextsEndInAValueOrAMessage)
{
    // A stereo 16-bit frame takes 4 bytes, so the 5 data bytes hold one whole frame and one byte
    // over. The LIST chunk adds another odd-sized body.
    const ByteVec wav =
        pkg_assets_testing::WavBuilder().fmt(1, 2, 8000, 16).data({1, 2, 3, 4, 5}).smpl(1, 0, 2).chunk("LIST", {1}).bytes;
    std::size_t decoded = 0;
    for_each_mutation(wav, 77, 2000, [&](std::span<const std::uint8_t> mutant) {
        decoded += sound::parse_wav(mutant).has_value();
    });
    EXPECT_GT(decoded, 0u);

    // Small but broad: the one part stands at both ends of the hinge and of the NO_COLLISION pair,
    // and the raw string keeps its line breaks as part of the text.
    const std::string karma = R"(<KARMA><ASSET id="a" scale="2"><GEOMETRY id="g"><PRIMITIVE type="box"><DIMS>1,2,3</DIMS>
<TM>1,0,0,0,0,1,0,0,0,0,1,0,0,0,0,1</TM></PRIMITIVE></GEOMETRY><MODEL id="m" geometry="g"><DYNAMICS><MASS>2</MASS>
</DYNAMICS></MODEL><PART id="p" model="m"/><JOINT type="hinge" part1="p" part2="p"><LOW_LIMIT>0</LOW_LIMIT>
<HIGH_LIMIT>1</HIGH_LIMIT><LIMITED>1</LIMITED><POS1>0,0,0</POS1><POS2>0,0,0</POS2><PRIMARY_AXIS1>1,0,0</PRIMARY_AXIS1>
<PRIMARY_AXIS2>1,0,0</PRIMARY_AXIS2><ORTHOGONAL_AXIS1>0,1,0</ORTHOGONAL_AXIS1><ORTHOGONAL_AXIS2>0,1,0</ORTHOGONAL_AXIS2>
</JOINT><NO_COLLISION part1="p" part2="p"/></ASSET></KARMA>)";
    // The text must parse before it is changed, so that later errors come from the mutations.
    ASSERT_TRUE(karma::parse_karma(karma));
    std::size_t parsed = 0;
    for_each_mutation(ByteVec(karma.begin(), karma.end()), 99, 2000, [&](std::span<const std::uint8_t> mutant) {
        // The length is passed explicitly, because a mutant may contain zero bytes and has no
        // terminator. The view is valid only during the callback's use of the span.
        parsed += karma::parse_karma(std::string_view(reinterpret_cast<const char*>(mutant.data()), mutant.size()))
                      .has_value();
    });
    // Some mutants must still parse, which shows that the changes reach past the first syntax
    // check.
    EXPECT_GT(parsed, 0u);
}

} // namespace
} // namespace pkg_assets::testing

// The stalker's glow material, read from a final blend, shader, combiner and
// texture chain written with the package writer.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <functional>

#include "zed_fixture.hpp"

#include "base/event_log.hpp"
#include "pkg_assets_testing/asset_builders.hpp"
#include "pkg_assets_testing/install_writer.hpp"
#include "pkg_assets_testing/material_graph.hpp"
#include "zeds/zed/load.hpp"

namespace zeds::zed {
namespace {

namespace t = pkg_assets::testing;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::SizeIs;

using Texel = std::array<std::uint8_t, 4>;

// Exports a texture filled with one texel, so its average colour equals that texel. The size is
// written both as properties and in the mip and must agree. A width of 0 gives a mip without
// pixels.
std::int32_t texture(t::PackageWriter& writer, const std::string& name, std::uint32_t width, std::uint32_t height,
                     Texel texel)
{
    t::ByteVec pixels;
    for (std::uint32_t i = 0; i < width * height; ++i)
        pixels.insert(pixels.end(), texel.begin(), texel.end());
    t::PropertyWriter properties(writer);
    properties.add_byte("Format", 5)
        .add_int("USize", static_cast<std::int32_t>(width))
        .add_int("VSize", static_cast<std::int32_t>(height));
    return writer.add_export({.class_ref = writer.import_class("Engine", "Texture"),
                              .name = name,
                              .data = t::concat({properties.bytes(), t::mip_list({{std::move(pixels), width, height}})})});
}

// The defaults describe a chain that loads, so each test overrides just the fields it is about.
struct GlowSpec {
    std::string export_name = "StalkerGlow";
    // Read as red, green, blue this is (200, 100, 50), the order in which the loaded event reports
    // the average.
    Texel colour{50, 100, 200, 255}; // stored blue, green, red, alpha
    std::uint32_t width = 2;
    std::uint8_t mask_alpha = 255;
    // When false the byte is left out of the package altogether, not written as 0.
    bool blending = true;
    bool loop = false; // the colour chain loops through two modifiers
    std::string colour_name = "GlowColour";
    std::string shader_name = "GlowShader";
};

// Writes the chain from its end to its start, since each object needs the reference of the one it
// points to: textures, then combiner, shader and final blend. The colour hangs on the shader's
// SelfIllumination through the combiner, the mask directly on SelfIlluminationMask.
t::ByteVec glow_package(const GlowSpec& spec)
{
    t::PackageWriter writer;
    t::MaterialGraph graph(writer);
    const std::int32_t colour = texture(writer, spec.colour_name, spec.width, 2, spec.colour);
    // The mask's colour bytes are black and its alpha is the part that varies. A glow that keeps
    // its colour at alpha 255 therefore shows that the alpha does the scaling.
    const std::int32_t mask = texture(writer, "GlowMask", 1, 1, {0, 0, 0, spec.mask_alpha});
    std::int32_t start = colour;
    if (spec.loop) {
        // LoopA -> LoopB -> LoopA ...: export refs are index + 1, and B follows A.
        const std::int32_t a = graph.add("TexModifier", "LoopA", [](t::PropertyWriter& p) { p.add_object("Material", 4); });
        graph.add("TexModifier", "LoopB", [a](t::PropertyWriter& p) { p.add_object("Material", a); });
        // The chain now enters the loop and no longer leads to the colour texture, although that
        // is still in the package.
        start = a;
    }
    const std::int32_t combiner = graph.combiner("GlowCombiner", start, 0, 0);
    const std::int32_t shader = graph.add("Shader", spec.shader_name, [&](t::PropertyWriter& p) {
        p.add_object("SelfIllumination", combiner).add_object("SelfIlluminationMask", mask);
    });
    graph.wrap("FinalBlend", spec.export_name, shader, [&](t::PropertyWriter& p) {
        if (spec.blending)
            p.add_byte("FrameBufferBlending", 3);
    });
    return writer.build();
}

// The stores are kept beside the handle because the handle means something only together with the
// store it was added to.
struct Loaded {
    std::optional<MaterialHandle> material;
    core::Assets<render::gpu::Image> images;
    core::Assets<render::gpu::StandardMaterial> materials;
};

// Writes the install, opens it and loads the glow from it. Without a spec the directory gets no
// "BHX.utx", which is the case of a missing package. The directory object ends with this call, so
// whatever a test checks has to be in out.
void load(const std::optional<GlowSpec>& spec, Loaded& out)
{
    const t::TempDir dir;
    t::InstallWriter install(dir.path());
    if (spec)
        install.package("Textures", "BHX.utx", glow_package(*spec));
    const auto set = pkg_assets::package_set::open(dir.path());
    out.material = load::stalker_glow_material(set, out.images, out.materials);
}

TEST(StalkerGlow, MaskScalesTheColourAndTheMaterialAdds)
{
    struct Case {
        const char* name;
        std::uint8_t alpha;
        const char* average;
        std::uint8_t red;
    };
    const Case cases[] = {
        {"alpha 255 keeps the colour", 255, "average_rgb=(200,100,50)", 200},
        {"alpha 0 makes it black", 0, "average_rgb=(0,0,0)", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto events = havenrun::capture_events();
        Loaded loaded;
        load(GlowSpec{.mask_alpha = c.alpha}, loaded);
        ASSERT_TRUE(loaded.material.has_value());
        // The whole text is compared, so a renamed, added or reordered field fails here.
        EXPECT_THAT(events.fields_of("stalker_glow_loaded"),
                    ElementsAre(std::string("final_blend=BHX.StalkerGlow frame_buffer_blending=3 shader=BHX.GlowShader "
                                            "combiner=BHX.GlowCombiner colour=BHX.GlowColour mask=BHX.GlowMask "
                                            "size=2x2 ") +
                                c.average));
        const render::gpu::StandardMaterial* material = loaded.materials.get(*loaded.material);
        ASSERT_NE(material, nullptr);
        EXPECT_EQ(material->alpha_mode, render::gpu::BlendMode::Additive);
        const render::gpu::Image* image = loaded.images.get(material->base_color_texture);
        ASSERT_NE(image, nullptr);
        // 2 x 2 texels of 4 bytes each. A fatal check, because the bytes are indexed next.
        ASSERT_THAT(image->data.bytes, SizeIs(16u));
        // Red is the first byte of the loaded image but the third of the stored texel, so this
        // also checks that the channels are swapped on loading.
        EXPECT_EQ(image->data.bytes[0], c.red);
        EXPECT_EQ(image->data.bytes[3], 255) << "opaque whatever the mask";
    }
}

// The cases break off at three depths: the final blend is not found, the walk to a texture goes
// round in a loop, and the texture found has no pixels. Each must give no material, one error and
// no loaded event.
TEST(StalkerGlow, FailuresAreReportedOnce)
{
    struct Case {
        const char* name;
        std::optional<GlowSpec> spec;
        const char* error;
    };
    const Case cases[] = {
        {"no package", std::nullopt, "error=\"BHX.StalkerGlow not found\""},
        {"a looping chain", GlowSpec{.loop = true}, "error=\"BHX.LoopA: no texture\""},
        {"a colour texture without width", GlowSpec{.width = 0}, "error=\"BHX.GlowColour: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto events = havenrun::capture_events();
        Loaded loaded;
        load(c.spec, loaded);
        EXPECT_FALSE(loaded.material.has_value());
        ASSERT_THAT(events.fields_of("stalker_glow_error"), SizeIs(1));
        // The error names the object where loading stopped. For the empty texture just the start
        // is compared, which leaves the wording of the reason open.
        EXPECT_THAT(events.fields_of("stalker_glow_error")[0], HasSubstr(c.error));
        EXPECT_EQ(events.count("stalker_glow_loaded"), 0u);
    }
}

// The object is found whatever the case of its name, and the event repeats the spelling stored in
// the package. Without the blending byte the glow still loads and reports 0.
TEST(StalkerGlow, AnyLetterCaseAndNoBlendingByte)
{
    const auto events = havenrun::capture_events();
    Loaded loaded;
    load(GlowSpec{.export_name = "stalkerglow", .blending = false}, loaded);
    EXPECT_TRUE(loaded.material.has_value());
    ASSERT_THAT(events.fields_of("stalker_glow_loaded"), SizeIs(1));
    EXPECT_THAT(events.fields_of("stalker_glow_loaded")[0],
                HasSubstr("final_blend=BHX.stalkerglow frame_buffer_blending=0 "));
}

// The chain's names come from the package: each path stays one field.
TEST(StalkerGlow, NamesInThePackageCannotForgeFields)
{
    const auto events = havenrun::capture_events();
    Loaded loaded;
    load(GlowSpec{.colour_name = "Glow event=forged", .shader_name = "Shade event=forged"}, loaded);
    EXPECT_TRUE(loaded.material.has_value());
    ASSERT_THAT(events.fields_of("stalker_glow_loaded"), SizeIs(1));
    // A path with spaces is put in quotes, so "event=forged" stays part of a value and does not
    // read as a field of its own. Paths without spaces stay bare.
    EXPECT_THAT(events.fields_of("stalker_glow_loaded")[0],
                HasSubstr("shader=\"BHX.Shade event=forged\" combiner=BHX.GlowCombiner colour=\"BHX.Glow event=forged\" "
                          "mask=BHX.GlowMask "));
}

TEST(StalkerGlow, OnlyTheStalkerAndThePatriarchGetTheGlow)
{
    testing::ZedInstallSpec spec;
    // The base class alone sets the mesh. The five classes below add no defaults and inherit it.
    spec.classes = {{"ZombieBase", "", [](t::PropertyWriter& p, t::PackageWriter& w) { testing::zed_mesh_default(p, w); }}};
    for (const char* name : {"ZombieClot_STANDARD", "ZombieStalker_STANDARD", "ZombieSiren_STANDARD",
                             "ZombieScrake_STANDARD", "ZombieBoss_STANDARD"})
        spec.classes.push_back({name, "ZombieBase"});
    testing::ZedInstall install(spec);
    // The install's own set was opened before this file was written. That does no harm, because
    // read_zed_classes gets the directory path and not that set.
    t::InstallWriter(install.dir.path()).package("Textures", "BHX.utx", glow_package(GlowSpec{}));
    // The materials go into the install's own stores, so the handles in classes belong to it.
    const ZedClasses classes = load::read_zed_classes(install.dir.path(), 1, install.stores());
    struct Case {
        ZedKind kind;
        bool glows;
    };
    const Case cases[] = {{ZedKind::Clot, false},   {ZedKind::Stalker, true},  {ZedKind::Siren, false},
                          {ZedKind::Scrake, false}, {ZedKind::Patriarch, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.kind));
        const auto slot = class_slot(classes, c.kind);
        ASSERT_TRUE(slot);
        // All five classes share one base, mesh and glow package, so a difference in the result
        // comes from the kind of zed.
        EXPECT_EQ(classes.list[*slot].glow_material.has_value(), c.glows);
    }
}

} // namespace
} // namespace zeds::zed

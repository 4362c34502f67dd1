/*
 * Checks how map materials are turned into drawable ones, and what is logged and remembered on the
 * way. The first tests write material chains into a small install and run translate_material on
 * them, reading results from the translator's memo, drawn_as, uv_anims and glow_index tables. The
 * BlendDecisions tests skip the install and feed hand-built descriptions to the functions that
 * choose alpha mode, blend code and depth use. The rest check the steps that look at texel alpha,
 * either to change a description's blend or to build a combined texture. Much of the translator's
 * state is kept per material, so tests that need a clean count make a fresh one.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/event_log.hpp"
#include "pkg_assets/package_set.hpp"
#include "pkg_assets_testing/asset_builders.hpp"
#include "pkg_assets_testing/install_writer.hpp"
#include "pkg_assets_testing/material_graph.hpp"
#include "world/map/translator.hpp"
#include "world/map_material_fixture.hpp"

namespace world::map {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;
using mat::BlendState;
using mat::MaterialBlend;
using mat::MaterialDesc;
using pkg_assets::package::ObjectRef;
using pkg_assets::package::PackageObject;
using pkg_assets::testing::ByteVec;
using pkg_assets::testing::MaterialGraph;
using pkg_assets::testing::PackageWriter;
using pkg_assets::testing::PropertyWriter;
using render::gpu::BlendMode;
using testing::MaterialInstall;
using testing::ref_of;
using testing::rgba_texture;
using testing::Translation;

TEST(TranslateMaterial, NullReferencesDrawTheDefaultTexture)
{
    MaterialInstall install;
    rgba_texture(install.writer, "Wall", 4, 255);
    // Passing true puts Engine.DefaultTexture in the install, and passing false leaves it out, as
    // the next test needs.
    install.open(true);
    Translation t(install.set);
    havenrun::EventCapture events;
    const TranslatedMaterial first = translate_material(t.translator, install.owner(), ObjectRef::null(), false);
    // The repeat must be answered from the memo: the same material comes back and the default
    // texture is not reported a second time.
    const TranslatedMaterial second = translate_material(t.translator, install.owner(), ObjectRef::null(), false);
    EXPECT_THAT(events.fields_of("default_material"), ElementsAre("texture=Engine.DefaultTexture"));
    ASSERT_TRUE(first.material);
    EXPECT_EQ(*first.material, *second.material);
    EXPECT_EQ(first.width, 4u);
    EXPECT_TRUE(t.spec(first).base_color_texture.valid());
    // Uses are counted even when the memo answers, so two calls give 2 here while the memo holds
    // one entry. The key names the owner and then the empty reference.
    EXPECT_EQ(t.translator.default_uses, (std::map<std::string, std::uint64_t>{{"Mats.Wall:none", 2}}));
    EXPECT_EQ(t.translator.memo.size(), 1u);
}

TEST(TranslateMaterial, WithoutDefaultTextureNullDrawsMidGrey)
{
    MaterialInstall install;
    rgba_texture(install.writer, "Wall", 4, 255);
    install.open(false);
    Translation t(install.set);
    havenrun::EventCapture events;
    const TranslatedMaterial result = translate_material(t.translator, install.owner(), ObjectRef::null(), false);
    // A reference outside the tables has the same empty name, so the same memo entry.
    EXPECT_EQ(translate_material(t.translator, install.owner(), ObjectRef::import_at(40), false).material,
              result.material);
    EXPECT_THAT(events.fields_of("default_material"), ElementsAre("texture=not_found"));
    EXPECT_THAT(events.fields_of("material_no_texture"), ElementsAre("material=\"\" drawn=mid_grey chain=\"\""));
    ASSERT_TRUE(result.material);
    // With no texture to measure, the size falls back to 256, which callers can still divide by.
    EXPECT_EQ(result.width, 256u);
    EXPECT_NEAR(t.spec(result).base_color.r, 0.2140411f, 1e-6f); // sRGB 0.5 in linear light
    // Still 1 after two translations, because the second one found the memo entry and did not
    // count again.
    EXPECT_EQ(t.translator.no_texture, 1u);
}

TEST(TranslateMaterial, SidednessInvisibilityAndMemo)
{
    MaterialInstall install;
    const std::int32_t wall = rgba_texture(install.writer, "Wall", 8, 255);
    // This blending value makes the surface invisible, so the translation has a result but no
    // material.
    const std::int32_t hidden = install.graph.wrap("FinalBlend", "Hidden", wall, [](PropertyWriter& p) {
        p.add_byte("FrameBufferBlending", 7);
    });
    install.open(false);
    Translation t(install.set);
    havenrun::EventCapture events;
    const auto one_sided = translate_material(t.translator, install.owner(), ref_of(wall), false);
    // Sidedness is part of the memo key. Without it the second call would return the one-sided
    // material, and back faces would go on being culled.
    const auto two_sided = translate_material(t.translator, install.owner(), ref_of(wall), true);
    ASSERT_TRUE(one_sided.material && two_sided.material);
    EXPECT_NE(*one_sided.material, *two_sided.material);
    EXPECT_EQ(t.spec(one_sided).cull, render::gpu::CullMode::Back);
    EXPECT_FALSE(t.spec(one_sided).double_sided);
    EXPECT_EQ(t.spec(two_sided).cull, render::gpu::CullMode::None);
    EXPECT_TRUE(t.spec(two_sided).double_sided);
    EXPECT_EQ(t.spec(one_sided).perceptual_roughness, 1.0f);
    EXPECT_EQ(t.spec(one_sided).reflectance, 0.1f);
    EXPECT_EQ(one_sided.width, 8u);

    const auto invisible = translate_material(t.translator, install.owner(), ref_of(hidden), false);
    // Taken after the first translation of Hidden and before the second, so the comparison below
    // proves that a result without a material is memoised too and logs nothing new.
    const std::size_t blend_logs = events.count("material_blend");
    EXPECT_FALSE(invisible.material);
    EXPECT_FALSE(translate_material(t.translator, install.owner(), ref_of(hidden), false).material);
    EXPECT_EQ(events.count("material_blend"), blend_logs);
    EXPECT_THAT(events.fields_of("material_blend").back(), HasSubstr("drawn=not_drawn exact=true why=-"));
    // One entry each for the one-sided wall, the two-sided wall and the hidden surface. The two
    // walls share a single texture upload.
    EXPECT_EQ(t.translator.memo.size(), 3u);
    EXPECT_EQ(t.translator.textures.uploaded, 1u);
}

TEST(TranslateMaterial, ModulatedAndAdditiveSurfacesGetBlendMaterials)
{
    MaterialInstall install;
    const std::int32_t wall = rgba_texture(install.writer, "Wall", 4, 255);
    // Value 1 makes the surface modulate what lies behind it, and value 4, used for Glowing below,
    // makes it additive.
    const std::int32_t modulated = install.graph.wrap("FinalBlend", "Dirt", wall, [](PropertyWriter& p) {
        p.add_byte("FrameBufferBlending", 1);
    });
    const std::int32_t tinted = install.graph.wrap("ColorModifier", "Tinted", wall, [](PropertyWriter& p) {
        p.add_color("Color", 128, 64, 255, 255);
    });
    const std::int32_t glowing = install.graph.wrap("FinalBlend", "Glowing", tinted, [](PropertyWriter& p) {
        p.add_byte("FrameBufferBlending", 4);
    });
    const std::int32_t dirty = install.graph.wrap("FinalBlend", "DirtyTint", tinted, [](PropertyWriter& p) {
        p.add_byte("FrameBufferBlending", 1);
    });
    install.open(false);
    Translation t(install.set);
    havenrun::EventCapture events;
    const auto modulate = translate_material(t.translator, install.owner(), ref_of(modulated), false);
    // The handle that translate_material returns is still the key for such a surface. The drawn_as
    // entry under it gives the kind and the handle of the blend material.
    const auto& entry = t.translator.drawn_as.at(material_key(*modulate.material));
    EXPECT_EQ(entry.kind, DrawnAs::modulate);
    const auto& blend = *t.blends.get(entry.blend);
    // Code 8 is the one blend_code gives for a modulated description, as the table in
    // BlendCodesAndDepth shows.
    EXPECT_EQ(blend.blend, 8);
    EXPECT_EQ(blend.params.y, 1.0f);
    EXPECT_EQ(t.images.get(blend.texture)->data.bytes[3], 255);

    const auto additive = translate_material(t.translator, install.owner(), ref_of(glowing), false);
    EXPECT_EQ(t.translator.drawn_as.at(material_key(*additive.material)).kind, DrawnAs::additive);
    // The result is not needed, only the log line and the color_modified entry that the call
    // leaves behind.
    translate_material(t.translator, install.owner(), ref_of(dirty), false);
    const auto colour_mods = events.fields_of("material_color_mod");
    // Only the two tinted surfaces log a colour modifier; Dirt wraps the plain wall. The lit
    // factor is twice the colour over 255, so 128 gives 1.004 and 64 gives 0.502, while alpha is
    // not doubled and stays 1.
    ASSERT_EQ(colour_mods.size(), 2u);
    EXPECT_THAT(colour_mods[0], StartsWith("material=Glowing drawn=true how=additive_texture color=128,64,255,255 "
                                           "factor_lit=1.004,0.502,2.000,1.000"));
    // A modulated surface does not draw its tint, but the log names the reason and the material is
    // still counted as colour modified.
    EXPECT_THAT(colour_mods[1], StartsWith("material=DirtyTint drawn=false why=modulate "));
    EXPECT_EQ(t.translator.color_modified.size(), 2u);
}

TEST(TranslateMaterial, UvAnimationAliasesAndUnlitCopies)
{
    MaterialInstall install;
    const std::int32_t wall = rgba_texture(install.writer, "Wall", 4, 255);
    const std::int32_t panned = install.graph.wrap("TexPanner", "Panned", wall, [](PropertyWriter& p) {
        p.add_float("PanRate", 0.5f);
    });
    const std::int32_t tinted = install.graph.wrap("ColorModifier", "Tinted", wall, [](PropertyWriter& p) {
        p.add_color("Color", 255, 255, 255, 255);
    });
    install.open(false);
    Translation t(install.set);
    havenrun::EventCapture events;
    const auto moving = translate_material(t.translator, install.owner(), ref_of(panned), false);
    ASSERT_EQ(t.translator.uv_anims.size(), 1u);
    EXPECT_THAT(events.fields_of("material_uv_anim"),
                ElementsAre(::testing::MatchesRegex("material=Panned anims=\\[.+\\] drawn=standard moved=true "
                                                    "chain=TexPanner>Texture")));
    // The copy must follow its source in all that changes over time. If it were not registered
    // with the animation, the unlit version would stand still while the lit one moves.
    const StandardHandle copy = unlit_copy(t.translator, *moving.material);
    EXPECT_EQ(unlit_copy(t.translator, *moving.material), copy);
    EXPECT_TRUE(t.materials.get(copy)->unlit);
    EXPECT_EQ(t.materials.get(copy)->base_color_texture, t.spec(moving).base_color_texture);
    // The source and its copy make two targets. The second unlit_copy call returned the existing
    // handle and must not have added a third.
    EXPECT_EQ(t.translator.uv_anims[0].targets.size(), 2u);

    // A white colour modifier is enough to give the material a glow_index entry, although it has
    // no animation.
    const auto glowing = translate_material(t.translator, install.owner(), ref_of(tinted), false);
    const MaterialKey key = material_key(*glowing.material);
    EXPECT_TRUE(glow_test(t.translator, key));
    const StandardHandle glowing_copy = unlit_copy(t.translator, *glowing.material);
    // Both keys lead to the same glow entry, so a change made through one is seen through the
    // other.
    EXPECT_EQ(t.translator.glow_index.at(material_key(glowing_copy)), t.translator.glow_index.at(key));
    EXPECT_TRUE(glow_test(t.translator, material_key(glowing_copy)));

    // A derived material of a material with neither glow nor animation is dropped.
    const auto plain = translate_material(t.translator, install.owner(), ref_of(wall), false);
    // Read before the copy of the plain material is made, so the check covers unlit_copy as well
    // as the direct alias_material call. Neither may add an entry for a material that does not
    // glow.
    const std::size_t indexed = t.translator.glow_index.size();
    alias_material(t.translator, material_key(*plain.material), {0, unlit_copy(t.translator, *plain.material)});
    EXPECT_EQ(t.translator.glow_index.size(), indexed);
    EXPECT_FALSE(glow_test(t.translator, material_key(*plain.material)));
}

// ---- the blend decisions on hand-built descriptions

BlendState record(std::uint8_t enabled, std::uint8_t alpha_test, std::uint8_t alpha_ref, std::uint8_t src,
                  std::uint8_t dst, std::uint8_t z_write = 1, std::uint8_t z_test = 1)
{
    BlendState state;
    state.enabled = enabled;
    state.alpha_test = alpha_test;
    state.alpha_ref = alpha_ref;
    state.src_factor = src;
    state.dst_factor = dst;
    state.z_write = z_write;
    state.z_test = z_test;
    // Source and mode are the same for all records made here, so rows differ only in the values
    // passed in. Depth write and depth test are on unless a row says otherwise.
    state.source = 2;
    state.mode = 3;
    return state;
}

// Passing no state stands for a material without a blend record, which the decision functions
// treat as a case of its own. No texture is set, so a test that inspects texels must add one.
MaterialDesc described(MaterialBlend blend, std::optional<BlendState> state, bool modulate = false)
{
    MaterialDesc desc;
    desc.blend = blend;
    desc.blend_state = state;
    desc.modulate = modulate;
    // Logged as "FinalBlend>Texture".
    desc.chain = {"FinalBlend", "Texture"};
    return desc;
}

TEST(BlendDecisions, AlphaModeTable)
{
    namespace f = mat::factor;
    struct Case {
        const char* name;
        MaterialDesc desc;
        BlendMode mode;
        float cutoff;
    };
    // The test passes alpha above the reference, so the cutoff lies half a step higher: for 64 it
    // is 64.5 / 255 = 0.2529, which drops 64 (0.2510) and keeps 65 (0.2549). With blending on, a
    // cutoff below 0.5 is raised to 0.5, so 64 gives 0.5 while 200 gives 200.5 / 255 = 0.786.
    // Without a test or a record it is 0.5.
    const Case cases[] = {
        {"translucent blends", described(MaterialBlend::AlphaBlend, std::nullopt), BlendMode::Blend, 0.5f},
        {"additive blends", described(MaterialBlend::Additive, std::nullopt), BlendMode::Blend, 0.5f},
        {"masked without record", described(MaterialBlend::Masked, std::nullopt), BlendMode::Mask, 0.5f},
        {"masked, blending off, test 64", described(MaterialBlend::Masked, record(0, 1, 64, f::one, f::zero)),
         BlendMode::Mask, 64.5f / 255.0f},
        {"masked, blending on, test 64", described(MaterialBlend::Masked, record(1, 1, 64, f::one, f::zero)),
         BlendMode::Mask, 0.5f},
        {"masked, blending on, test 200", described(MaterialBlend::Masked, record(1, 1, 200, f::one, f::zero)),
         BlendMode::Mask, 200.5f / 255.0f},
        {"masked, blending off, no test", described(MaterialBlend::Masked, record(0, 0, 64, f::one, f::zero)),
         BlendMode::Mask, 0.5f},
        {"opaque", described(MaterialBlend::Opaque, std::nullopt), BlendMode::Opaque, 0.5f},
        {"invisible", described(MaterialBlend::Invisible, std::nullopt), BlendMode::Opaque, 0.5f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const AlphaMode got = alpha_mode(c.desc);
        EXPECT_EQ(got.mode, c.mode);
        EXPECT_FLOAT_EQ(got.cutoff, c.cutoff);
    }
    EXPECT_NEAR(64.5f / 255.0f, 0.253f, 1e-3f);
}

TEST(BlendDecisions, BlendCodesAndDepth)
{
    namespace f = mat::factor;
    struct Case {
        const char* name;
        MaterialDesc desc;
        std::uint8_t code;
    };
    // The factor pair of the record decides the code. One with zero has no code of its own and
    // falls back to the rule for a missing record: 3, or 8 when the description is modulated.
    const Case cases[] = {
        {"no record, plain", described(MaterialBlend::Additive, std::nullopt), 3},
        {"no record, modulated", described(MaterialBlend::Additive, std::nullopt, true), 8},
        {"one one", described(MaterialBlend::Additive, record(1, 0, 0, f::one, f::one)), 3},
        {"one inv src alpha", described(MaterialBlend::Additive, record(1, 0, 0, f::one, f::one_minus_src_alpha)), 4},
        {"zero inv src colour", described(MaterialBlend::Additive, record(1, 0, 0, f::zero, f::one_minus_src)), 5},
        {"one inv src colour", described(MaterialBlend::Additive, record(1, 0, 0, f::one, f::one_minus_src)), 6},
        {"src alpha one", described(MaterialBlend::Additive, record(1, 0, 0, f::src_alpha, f::one)), 7},
        {"dest colour src colour", described(MaterialBlend::Additive, record(1, 0, 0, f::dst, f::src)), 8},
        {"one zero, not modulated", described(MaterialBlend::Additive, record(1, 0, 0, f::one, f::zero)), 3},
        {"one zero, modulated", described(MaterialBlend::Additive, record(1, 0, 0, f::one, f::zero), true), 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(blend_code(c.desc), c.code);
    }
    // Without a record the depth values are a fixed default. A record replaces them with its own
    // flags, here depth write on and depth test off.
    EXPECT_EQ(special_depth(described(MaterialBlend::Additive, std::nullopt), false),
              (std::array<std::uint8_t, 3>{0, 1, 1}));
    EXPECT_EQ(special_depth(described(MaterialBlend::Additive, record(1, 0, 0, 1, 1, 1, 0)), false),
              (std::array<std::uint8_t, 3>{1, 0, 0}));
}

TEST(BlendDecisions, TranslucentExactnessRows)
{
    namespace f = mat::factor;
    struct Case {
        const char* name;
        BlendState record;
        bool env;
        bool exact;
        const char* why;
    };
    // A standard alpha blend tests depth and does not write it, so only records asking for just
    // that are exact. Writing depth or not testing it gives one reason each. A masked environment
    // map on a tested record adds alpha_ref, joined with a plus sign when there are two reasons;
    // without such a map the low reference of 10 is not reported.
    const Case cases[] = {
        {"tested, writes depth", record(1, 1, 10, f::src_alpha, f::one_minus_src_alpha, 1, 1), false, false,
         "no_depth_write"},
        {"tested, tests depth only", record(1, 1, 10, f::src_alpha, f::one_minus_src_alpha, 0, 1), false, true, "-"},
        {"tested, no depth", record(1, 1, 10, f::src_alpha, f::one_minus_src_alpha, 0, 0), false, false,
         "depth_test_off"},
        {"tested env, writes depth", record(1, 1, 10, f::src_alpha, f::one_minus_src_alpha, 1, 1), true, false,
         "no_depth_write+alpha_ref"},
        {"tested env, tests depth", record(1, 1, 10, f::src_alpha, f::one_minus_src_alpha, 0, 1), true, false,
         "alpha_ref"},
        {"untested, writes depth", record(1, 0, 0, f::src_alpha, f::one_minus_src_alpha, 1, 1), false, false,
         "no_depth_write"},
        {"untested, tests depth", record(1, 0, 0, f::src_alpha, f::one_minus_src_alpha, 0, 1), false, true, "-"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Outcomes are stored by material name and all rows use "M", so a new translator makes
        // sure the outcome read below belongs to this row.
        MaterialTranslator translator;
        MaterialDesc desc = described(MaterialBlend::AlphaBlend, c.record);
        if (c.env)
            desc.masked_env_map = mat::MaskedEnvMap{};
        havenrun::EventCapture events;
        log_material_blend(translator, "M", std::nullopt, desc, false, false);
        ASSERT_EQ(events.count("material_blend"), 1u);
        // The space after the reason is needed: without it, "no_depth_write" would also match the
        // longer "no_depth_write+alpha_ref".
        EXPECT_THAT(events.fields_of("material_blend")[0],
                    HasSubstr(fmt::format("drawn=standard_alpha_blend exact={} why={} ", c.exact, c.why)));
        EXPECT_EQ(translator.blend_outcomes.at("M").why, c.why);
    }
}

TEST(BlendDecisions, BlendLogFieldsAndKeptOutcomes)
{
    namespace f = mat::factor;
    MaterialTranslator translator;
    // Stands for an outcome recorded earlier for the same name. It must survive the call below,
    // which finds a different reason.
    translator.blend_outcomes["M"] = {"x", "y", "sky_layer_no_depth_write", false};
    // The record tests alpha above 64 but does not write depth. The standard masked material does
    // write it, hence exact=false with depth_written.
    MaterialDesc desc = described(MaterialBlend::Masked, record(0, 1, 64, f::one, f::zero, 0, 1));
    // What the material was before its blend was changed. It appears only in the "was=" field, so
    // two_sided=false and "+two_sided" can stand in the same line.
    desc.described_blend = mat::DescribedBlend{true, MaterialBlend::Opaque, true};
    havenrun::EventCapture events;
    log_material_blend(translator, "M", std::nullopt, desc, false, false);
    EXPECT_THAT(events.fields_of("material_blend"),
                ElementsAre("material=M mode=" + mat::blend_mode_names(*desc.blend_state) +
                            " src=One dst=Zero alpha_test=>64 z_write=false z_test=true two_sided=false "
                            "fog=FogColor drawn=standard_masked exact=false why=depth_written "
                            "was=Opaque+modulate+two_sided chain=FinalBlend>Texture"));
    // The log line reports the new reason, but the stored outcome keeps the sky layer one.
    EXPECT_EQ(translator.blend_outcomes.at("M").why, "sky_layer_no_depth_write");
}

TEST(ColourModifierOpacity, AlphaAndTextures)
{
    MaterialInstall install;
    // Alpha 248 is a little short of full, yet the second case expects this texture to count as
    // opaque, so the check has some tolerance.
    rgba_texture(install.writer, "Solid", 4, 248);
    // The alpha list starts with 0, so at least one texel is fully see-through.
    rgba_texture(install.writer, "Holes", 4, 255, 1, {0});
    install.open(false);
    struct Case {
        const char* name;
        std::uint8_t alpha;
        const char* texture;
        const char* verdict;
        MaterialBlend blend;
    };
    const Case cases[] = {
        {"see-through colour", 200, "Solid", "blended", MaterialBlend::AlphaBlend},
        {"opaque colour, opaque texture", 255, "Solid", "opaque(alpha_always_1)", MaterialBlend::Opaque},
        {"opaque colour, texture with holes", 255, "Holes", "blended", MaterialBlend::AlphaBlend},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Made anew for each case, because the size of opaque_textures is compared at the end and
        // must start at zero.
        Translation t(install.set);
        MaterialDesc desc = described(MaterialBlend::AlphaBlend, std::nullopt);
        desc.texture = PackageObject{install.mats, *pkg_assets::package_set::find_export(*install.mats, c.texture)};
        desc.color_mod = mat::ColorMod{{255, 255, 255, c.alpha}, 1, true, false, true};
        havenrun::EventCapture events;
        // Changes desc.blend in place. It needs the texture and the colour modifier set
        // beforehand, as both go into the decision and the log line.
        color_mod_opacity(t.translator, "M", desc);
        EXPECT_THAT(events.fields_of("color_mod_alpha_blend"),
                    ElementsAre(fmt::format("material=M alpha={} textures=Mats.{} drawn={}", c.alpha, c.texture,
                                            c.verdict)));
        EXPECT_EQ(desc.blend, c.blend);
        // The texture is examined only when the colour's own alpha is 255. At 200 the surface
        // blends whatever the texture holds, so nothing is stored. The answer is stored for Holes
        // too, not just for opaque textures.
        EXPECT_EQ(t.translator.opaque_textures.size(), c.alpha == 255 ? 1u : 0u);
    }
}

TEST(TranslucentMasked, FewerThanOnePercentPartlyTransparent)
{
    MaterialInstall install;
    // 10 x 10 texels: one partly transparent texel is exactly 1 %.
    std::vector<std::uint8_t> one(100, 255);
    // Exactly 1 % is not fewer than 1 %, so this texture must stay alpha blended. It guards the
    // edge of the comparison.
    one[5] = 128;
    // Alpha 0 is fully transparent, not partly, so the share is 0 % and the surface can be drawn
    // masked.
    std::vector<std::uint8_t> none(100, 255);
    none[5] = 0;
    // Writes one level of fixed size, so the list must hold exactly 100 alphas, row by row.
    auto square = [&](std::string_view name, const std::vector<std::uint8_t>& alphas) {
        PropertyWriter p(install.writer);
        p.add_byte("Format", 5);
        ByteVec data = p.bytes();
        ByteVec bytes;
        for (std::uint8_t a : alphas)
            bytes.insert(bytes.end(), {1, 2, 3, a});
        const ByteVec list = pkg_assets::testing::mip_list({{bytes, 10, 10}});
        data.insert(data.end(), list.begin(), list.end());
        install.writer.add_export({.class_ref = install.writer.import_class("Engine", "Texture"),
                                   .name = std::string(name), .data = data});
    };
    square("OnePercent", one);
    square("CutOut", none);
    install.open(false);
    Translation t(install.set);
    for (const auto& [name, want] : {std::pair{"OnePercent", MaterialBlend::AlphaBlend},
                                     std::pair{"CutOut", MaterialBlend::Masked}}) {
        SCOPED_TRACE(name);
        // Starts as an alpha blend in both rounds; translucent_masked either leaves that or turns
        // it into Masked.
        MaterialDesc desc = described(MaterialBlend::AlphaBlend, std::nullopt);
        desc.texture = PackageObject{install.mats, *pkg_assets::package_set::find_export(*install.mats, name)};
        translucent_masked(t.translator, desc);
        EXPECT_EQ(desc.blend, want);
    }
}

TEST(OpacityTexture, AlphaFromTheNearestSmallerLevel)
{
    MaterialInstall install;
    // Four levels of 8, 4, 2 and 1 texels a side. The opacity texture below has a single level, so
    // the larger levels must stretch it and the smallest must shrink it.
    rgba_texture(install.writer, "Base", 8, 255, 4);
    // A 2 x 2 opacity texture: alphas 10, 20 / 30, 40.
    rgba_texture(install.writer, "Alpha", 2, 99, 1, {10, 20, 30, 40});
    install.open(false);
    Translation t(install.set);
    const auto find = [&](const char* name) {
        return PackageObject{install.mats, *pkg_assets::package_set::find_export(*install.mats, name)};
    };
    // The result takes size, levels and colours from the first texture and alpha from the second.
    const FetchResult combined = opacity_texture(t.translator, find("Base"), find("Alpha"));
    ASSERT_TRUE(combined);
    const auto& data = t.images.get(combined->image)->data;
    EXPECT_EQ(data.mip_levels, 4u);
    // Levels lie one after another, so the offset is the texel count of all larger levels. The
    // last 3 picks alpha: texel (7, 7) of the top level is (0 + 7 * 8 + 7) * 4 + 3 = byte 255.
    auto alpha_at = [&](std::size_t offset_texels, std::uint32_t side, std::uint32_t x, std::uint32_t y) {
        return data.bytes[(offset_texels + y * side + x) * 4 + 3];
    };
    EXPECT_EQ(alpha_at(0, 8, 0, 0), 10);
    EXPECT_EQ(alpha_at(0, 8, 7, 0), 20);
    // Each opacity texel covers a 4 x 4 square of the top level. Column 3 is still in the left
    // half and row 4 is the first of the lower half, so the value is 30.
    EXPECT_EQ(alpha_at(0, 8, 3, 4), 30);
    EXPECT_EQ(alpha_at(0, 8, 7, 7), 40);
    EXPECT_EQ(alpha_at(64 + 16 + 4, 1, 0, 0), 10); // the 1 x 1 level takes the top-left texel
    EXPECT_EQ(data.bytes[0], 150);                   // colours stay (stored blue, green, red)
    EXPECT_EQ(t.translator.textures.combined.size(), 1u);
    EXPECT_EQ(t.translator.textures.combined[0].kind, "opacity");
    // The same pair of textures gives the image made before, not a second combined one.
    EXPECT_EQ(opacity_texture(t.translator, find("Base"), find("Alpha"))->image, combined->image);
}

} // namespace
} // namespace world::map

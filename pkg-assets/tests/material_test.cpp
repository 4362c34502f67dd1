/*
 * Builds small material graphs, writes them as a package into a temporary install, reads them back
 * and checks what the resolver reports. Most tests are tables: a case builds its graph and returns
 * the root object, run_cases resolves that root in the chosen mode, and summary flattens the
 * result into one line in which text fragments are looked up. The graph must be complete before
 * finish writes the package, and describe works only after that. The last two tests drive the
 * fixture directly, for sequence choices, surface types and blend names.
 */
#include "pkg_assets/material.hpp"

#include "pkg_assets/combiner.hpp"
#include "pkg_assets/package_set.hpp"
#include "pkg_assets_testing/install_writer.hpp"
#include "pkg_assets_testing/material_graph.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

namespace pkg_assets::material {
namespace {

using testing::Fill;
using testing::MaterialGraph;
using testing::PropertyWriter;

// Selects which resolver entry point describe calls. The same graph can give different results per
// mode, and several neighbouring cases differ in nothing else.
enum class Mode { Plain, WithOpacity, Stages };

// A material package "Mat" in a temporary install, and the description of one of its objects.
struct GraphFixture {
    // Declared first and so destroyed last, after the set and the package that were opened from
    // this directory.
    testing::TempDir dir;
    testing::PackageWriter writer;
    // Members are initialized in declaration order, so writer has to stay above the graph that is
    // constructed from it.
    MaterialGraph graph{writer};
    package_set::PackageSet set;
    package::SharedPackage package;

    // Call once, after the graph is built and before describe. The file holds what the writer had
    // at this moment, so objects added later do not reach the opened package.
    void finish()
    {
        testing::InstallWriter(dir.path()).package("Textures", "Mat.utx", writer.build());
        set = package_set::open(dir.path());
        package = package_set::load_package(set, "Mat");
        // A fatal assertion needs a function returning void, which is why finish reports nothing
        // to its caller.
        ASSERT_TRUE(package);
    }

    // choices matters in Stages mode only; the other two modes ignore it.
    MaterialDesc describe(std::int32_t root, Mode mode, const std::vector<SequenceChoice>& choices = {})
    {
        // Builder results count exports from one while export_at counts from zero, so root 1
        // becomes index 0. The root must be positive: 0 or an import reference would turn into a
        // huge index.
        const package::ObjectRef ref = package::ObjectRef::export_at(static_cast<std::size_t>(root - 1));
        switch (mode) {
        case Mode::Plain: return resolve_material(set, package, ref);
        case Mode::WithOpacity: return resolve_material_with(set, package, ref);
        case Mode::Stages: return material_stages(set, package, ref, choices);
        }
        // Reached only when mode holds none of the enumerators; the empty description gives the
        // function a result on that path too.
        return {};
    }
};

const char* blend_enumerator(MaterialBlend blend)
{
    // Indexed by the enumerator's value, so the order must follow MaterialBlend, and a new
    // enumerator there needs a name here.
    static constexpr const char* names[] = {"Opaque", "Masked", "AlphaBlend", "Additive", "Invisible"};
    return names[static_cast<int>(blend)];
}

// An absent object prints as a dash, which lets a case expect absence with a fragment such as
// "texture=-".
std::string object_name(const std::optional<PackageObject>& object)
{
    return object ? std::string(package::export_name(*object->package, object->index)) : "-";
}

// The observables of a description in one line of key=value words.
std::string summary(const MaterialDesc& d)
{
    std::vector<std::string> mods;
    // Keeps the order of the description, which the two-panner case relies on to see the inner
    // modifier first.
    for (const TexModifier& m : d.modifiers)
        mods.push_back(describe_modifiers(m));
    // Three outcomes stay distinct: a dash when no stages were computed, the list text when they
    // were, and "refused:" plus the error when the list could not be made.
    std::string stages = "-";
    if (d.stages)
        stages = d.stages->list ? combiner::stage_list_text(*d.stages->list) : "refused:" + d.stages->list.error();
    // A found detail prints as name and source, such as "Fine/texture". Otherwise the reason takes
    // its place, and a dash means there is neither.
    std::string detail = d.detail ? object_name(d.detail->texture) + "/" + d.detail->source : d.detail_reason.value_or("-");
    // The mask is appended with a plus sign, so "Glow+Mask" is a masked glow and "Glow" alone an
    // unmasked one.
    std::string glow = d.glow ? object_name(d.glow->glow_texture) + (d.glow->mask_texture ? "+" + object_name(d.glow->mask_texture) : "")
                              : "-";
    // The cases depend on this layout. The space after each value lets a fragment end a match:
    // "chain=MaterialSwitch " fails if the chain goes on, while "texture=D" without the space
    // would also match a longer name. The tripled braces print one literal pair around the stages.
    return fmt::format("chain={} blend={} texture={} opacity={} reason={} detail={} glow={} stages={{{}}} mods=[{}] "
                       "two_sided={} modulate={} sequences={} state={} tint={} constant={} env={}",
                       fmt::join(d.chain, ">"), blend_enumerator(d.blend), object_name(d.texture),
                       object_name(d.opacity_texture), d.reason.value_or("-"), detail, glow, stages,
                       fmt::join(mods, ";"), d.two_sided ? 1 : 0, d.modulate ? 1 : 0, d.sequences.size(),
                       d.blend_state ? blend_mode_names(*d.blend_state) : "-",
                       d.tint ? fmt::format("{},{},{}", d.tint->r, d.tint->g, d.tint->b) : "-",
                       d.constant_color ? fmt::format("{}", fmt::join(*d.constant_color, ",")) : "-",
                       d.masked_env_map ? object_name(d.masked_env_map->mask_texture) : "-");
}

struct WalkCase {
    const char* name;
    // Adds the objects to the graph it is given and returns the reference of the root to resolve.
    std::function<std::int32_t(MaterialGraph&)> build;
    Mode mode;
    std::vector<std::string> expect; // fragments of the summary
};

// Fragments are checked with non-fatal expectations, so one run reports every missing fragment of
// every case, each with the full summary beside it.
void run_cases(std::span<const WalkCase> cases)
{
    for (const WalkCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A new fixture per case gives each its own directory and package, so object names such as
        // "Sh" or "Comb" can repeat between cases.
        GraphFixture f;
        const std::int32_t root = c.build(f.graph);
        f.finish();
        const std::string got = summary(f.describe(root, c.mode));
        for (const std::string& fragment : c.expect)
            EXPECT_NE(got.find(fragment), std::string::npos) << "missing " << fragment << "\n in " << got;
    }
}

// Captures rate by value because the returned Fill runs after this function has ended.
Fill panner(float rate) { return [rate](PropertyWriter& p) { p.add_float("PanRate", rate); }; }

TEST(MaterialWalk, WrappersTexturesAndDepth)
{
    const WalkCase cases[] = {
        {"two panners: inner first",
         [](MaterialGraph& g) {
             const auto tex = g.texture("Base");
             // The chain lists classes from the root inwards, and both are TexPanner, so only the
             // rates tell them apart. The modifiers come out the other way round: 0.5 of the inner
             // panner, then 0.25 of the outer.
             return g.wrap("TexPanner", "Outer", g.wrap("TexPanner", "Inner", tex, panner(0.5f)), panner(0.25f));
         },
         Mode::Plain,
         {"chain=TexPanner>TexPanner>Texture ", "texture=Base",
          "mods=[pan(dir=(1.000,0.000) rate=0.5);pan(dir=(1.000,0.000) rate=0.25)]"}},
        {"ten wrappers: the texture below depth 8 is ignored",
         [](MaterialGraph& g) {
             std::int32_t at = g.texture("Deep");
             // Makes nine scalers, S0 around the texture and S8 as the root. With the root at
             // depth 0, S0 sits at depth 8 and the texture at 9, so the expected chain has nine
             // scalers and no texture.
             for (int i = 0; i < 9; ++i)
                 at = g.wrap("TexScaler", fmt::format("S{}", i), at);
             return at;
         },
         Mode::Plain, {"chain=TexScaler>TexScaler>TexScaler>TexScaler>TexScaler>TexScaler>TexScaler>TexScaler>TexScaler ",
                       "texture=-"}},
        {"texture flags",
         [](MaterialGraph& g) {
             return g.texture("Flags", 8, 8, [](PropertyWriter& p) { p.add_bool("bMasked", true).add_bool("bTwoSided", true); });
         },
         Mode::Plain, {"blend=Masked", "two_sided=1"}},
        {"alpha texture",
         [](MaterialGraph& g) { return g.texture("Alpha", 8, 8, [](PropertyWriter& p) { p.add_bool("bAlphaTexture", true); }); },
         Mode::Plain, {"blend=AlphaBlend"}},
        {"switch with Current -3 follows element 0",
         [](MaterialGraph& g) { return g.material_switch("Sw", {g.texture("First"), g.texture("Second")}, -3); },
         Mode::Plain, {"chain=MaterialSwitch>Texture ", "texture=First"}},
        {"switch past its array follows nothing",
         [](MaterialGraph& g) { return g.material_switch("Sw", {g.texture("First")}, 4); }, Mode::Plain,
         {"chain=MaterialSwitch ", "texture=-"}},
        {"switch over a packed array follows element Current",
         [](MaterialGraph& g) {
             // Uses an index in the middle of three, so following the first or the last element
             // would fail the case.
             return g.packed_material_switch("Sw", {g.texture("First"), g.texture("Second"), g.texture("Third")}, 1);
         },
         Mode::Plain, {"chain=MaterialSwitch>Texture ", "texture=Second"}},
        {"switch past its packed array follows nothing",
         [](MaterialGraph& g) { return g.packed_material_switch("Sw", {g.texture("First")}, 1); }, Mode::Plain,
         {"chain=MaterialSwitch ", "texture=-"}},
        {"constant colour before any texture",
         [](MaterialGraph& g) { return g.add("ConstantColor", "Const", [](PropertyWriter& p) { p.add_color("Color", 1, 2, 3, 4); }); },
         Mode::Plain, {"constant=1,2,3,4"}},
        {"sequence follows its start item",
         [](MaterialGraph& g) {
             // Neither the length nor the fade of the second item affects the start, which is the
             // first item. "sequences=1" counts the sequence, not its two items.
             return g.sequence("Seq", {{g.texture("One"), 1, false}, {g.texture("Two"), 1, true}});
         },
         Mode::Plain, {"chain=MaterialSequence>Texture ", "texture=One", "sequences=1"}},
    };
    run_cases(cases);
}

TEST(MaterialWalk, ShadersFinalBlendsAndColourModifiers)
{
    const WalkCase cases[] = {
        {"opacity that is the diffuse texture",
         [](MaterialGraph& g) {
             const auto tex = g.texture("Diffuse");
             // Both properties refer to one object. The blend becomes AlphaBlend, but no separate
             // opacity texture is reported.
             return g.add("Shader", "Sh", [tex](PropertyWriter& p) { p.add_object("Diffuse", tex).add_object("Opacity", tex); });
         },
         Mode::Plain, {"blend=AlphaBlend", "opacity=-"}},
        {"same under resolve_material_with is masked",
         [](MaterialGraph& g) {
             // The same graph as in the case before; only the mode differs, and it turns
             // AlphaBlend into Masked.
             const auto tex = g.texture("Diffuse");
             return g.add("Shader", "Sh", [tex](PropertyWriter& p) { p.add_object("Diffuse", tex).add_object("Opacity", tex); });
         },
         Mode::WithOpacity, {"blend=Masked"}},
        {"separate opacity texture",
         [](MaterialGraph& g) {
             const auto tex = g.texture("Diffuse");
             // The scaler shows that opacity is followed through a wrapper to its texture. The
             // expected chain has no TexScaler, so the opacity branch is not recorded there.
             const auto alpha = g.wrap("TexScaler", "Scaled", g.texture("Alpha"));
             return g.add("Shader", "Sh", [=](PropertyWriter& p) { p.add_object("Diffuse", tex).add_object("Opacity", alpha); });
         },
         Mode::Plain, {"opacity=Alpha", "chain=Shader>Texture ", "state=-"}},
        {"opacity texture replaces a combined diffuse",
         [](MaterialGraph& g) {
             const auto a = g.texture("A");
             const auto b = g.texture("B");
             // B is both the second input of the combiner and the opacity. The expected texture is
             // B, not A, so the opacity texture has taken the place of the combined diffuse.
             const auto comb = g.combiner("Comb", a, b, 2);
             return g.add("Shader", "Sh", [=](PropertyWriter& p) { p.add_object("Diffuse", comb).add_object("Opacity", b); });
         },
         Mode::WithOpacity, {"texture=B", "blend=AlphaBlend", "OpacityTexture"}},
        {"final blend 4 around a masked shader",
         [](MaterialGraph& g) {
             const auto sh = g.add("Shader", "Sh", [&g](PropertyWriter& p) {
                 // The shader sets its own output blending so that the case can show which one
                 // wins: the expected state carries the FB_ prefix of the outer final blend, not
                 // OB_.
                 p.add_object("Diffuse", g.texture("D")).add_byte("OutputBlending", 1);
             });
             return g.wrap("FinalBlend", "FB", sh, [](PropertyWriter& p) { p.add_byte("FrameBufferBlending", 4); });
         },
         Mode::Stages, {"blend=Additive", "state=FB_Translucent", "chain=FinalBlend>Shader>Texture "}},
        {"final blend 1 modulates",
         [](MaterialGraph& g) {
             // Modulation shares the Additive blend with the translucent case above, so the
             // modulate flag and the state name are what separate the two.
             return g.wrap("FinalBlend", "FB", g.texture("D"), [](PropertyWriter& p) { p.add_byte("FrameBufferBlending", 1); });
         },
         Mode::Stages, {"blend=Additive", "modulate=1", "state=FB_Modulate"}},
        {"shader output blending 3",
         [](MaterialGraph& g) {
             return g.add("Shader", "Sh", [&g](PropertyWriter& p) {
                 // Here 3 gives the Translucent name, while a final blend needs 4 for it. The two
                 // properties number their modes differently, so a value cannot be carried from
                 // one to the other.
                 p.add_object("Diffuse", g.texture("D")).add_byte("OutputBlending", 3).add_bool("TwoSided", true);
             });
         },
         Mode::Stages, {"blend=Additive", "state=OB_Translucent", "two_sided=1"}},
        {"colour modifier blends an opaque texture in stages mode",
         [](MaterialGraph& g) { return g.wrap("ColorModifier", "CM", g.texture("D")); }, Mode::Stages,
         {"blend=AlphaBlend", "ColorModAlphaBlend"}},
        {"colour modifier leaves the plain walk opaque",
         [](MaterialGraph& g) { return g.wrap("ColorModifier", "CM", g.texture("D")); }, Mode::Plain,
         {"blend=Opaque", "two_sided=1"}},
        {"glow without mask follows self-illumination only",
         [](MaterialGraph& g) {
             return g.add("Shader", "Sh", [&g](PropertyWriter& p) {
                 // With no mask, the glow texture replaces the diffuse D as the main texture in
                 // this mode. "reason=-" shows that this counts as a normal result.
                 p.add_object("Diffuse", g.texture("D")).add_object("SelfIllumination", g.texture("Glow"));
             });
         },
         Mode::Stages, {"texture=Glow", "glow=Glow", "reason=-"}},
        {"plain walk ignores glow",
         [](MaterialGraph& g) {
             return g.add("Shader", "Sh", [&g](PropertyWriter& p) {
                 // The same shader as in the case before, resolved in Plain mode: D stays the main
                 // texture and the glow is not reported.
                 p.add_object("Diffuse", g.texture("D")).add_object("SelfIllumination", g.texture("Glow"));
             });
         },
         Mode::Plain, {"texture=D", "glow=-"}},
        {"masked glow",
         [](MaterialGraph& g) {
             return g.add("Shader", "Sh", [&g](PropertyWriter& p) {
                 p.add_object("Diffuse", g.texture("D")).add_object("SelfIllumination", g.texture("Glow"));
                 // Adding a mask changes the outcome: D remains the main texture and the glow is
                 // reported beside it together with its mask.
                 p.add_object("SelfIlluminationMask", g.texture("Mask"));
             });
         },
         Mode::Stages, {"texture=D", "glow=Glow+Mask", "Glow "}},
        {"masked glow whose mask is no texture",
         [](MaterialGraph& g) {
             return g.add("Shader", "Sh", [&g](PropertyWriter& p) {
                 p.add_object("Diffuse", g.texture("D")).add_object("SelfIllumination", g.texture("Glow"));
                 // The mask reference does resolve, but to an object that is no texture, so a
                 // reason is expected.
                 p.add_object("SelfIlluminationMask", g.add("VertexColor", "VC"));
             });
         },
         Mode::Stages, {"reason=mask_without_texture"}},
        {"glowing shader without diffuse",
         [](MaterialGraph& g) {
             return g.add("Shader", "Sh", [&g](PropertyWriter& p) {
                 // With no Diffuse to show, the main texture falls back to the glow, and the
                 // reason records why.
                 p.add_object("SelfIllumination", g.texture("Glow")).add_object("SelfIlluminationMask", g.texture("M"));
             });
         },
         Mode::Stages, {"reason=no_diffuse", "texture=Glow"}},
    };
    run_cases(cases);
}

TEST(MaterialWalk, DetailTextures)
{
    const WalkCase cases[] = {
        {"texture detail through a scaler",
         [](MaterialGraph& g) {
             // The detail is reported as Fine, the texture under the scaler, not as the wrapper DS
             // that the property names.
             const auto detail = g.wrap("TexScaler", "DS", g.texture("Fine"), [](PropertyWriter& p) { p.add_float("UScale", 2); });
             return g.texture("Base", 64, 64, [detail](PropertyWriter& p) { p.add_object("Detail", detail); });
         },
         Mode::Stages, {"detail=Fine/texture"}},
        {"detail under a final blend",
         [](MaterialGraph& g) {
             const auto tex = g.texture("Base", 64, 64, [&g](PropertyWriter& p) { p.add_object("Detail", g.texture("Fine")); });
             // The texture does have a usable detail, but the final blend around it suppresses the
             // detail, and the reason says so.
             return g.wrap("FinalBlend", "FB", tex, [](PropertyWriter& p) { p.add_byte("FrameBufferBlending", 2); });
         },
         Mode::Stages, {"detail=final_blend"}},
        {"detail that does not resolve",
         [](MaterialGraph& g) {
             // The import names an object that the install, with Mat as its only package, does not
             // hold. The reference itself is not null, so this tests a failed lookup, not an
             // absent detail.
             const auto missing = g.writer().add_import({"Engine", "Texture", 0, "Nowhere"});
             return g.texture("Base", 64, 64, [missing](PropertyWriter& p) { p.add_object("Detail", missing); });
         },
         Mode::Stages, {"detail=detail_not_found"}},
        {"detail that is a shader",
         [](MaterialGraph& g) {
             // This detail resolves, unlike the import above, but to the wrong kind of object.
             // Even a shader with a texture beneath it is rejected, with a reason of its own.
             const auto shader = g.add("Shader", "Sh", [&g](PropertyWriter& p) { p.add_object("Diffuse", g.texture("X")); });
             return g.texture("Base", 64, 64, [shader](PropertyWriter& p) { p.add_object("Detail", shader); });
         },
         Mode::Stages, {"detail=detail_not_texture"}},
        {"shader takes its diffuse texture's detail",
         [](MaterialGraph& g) {
             const auto base = g.texture("Base", 64, 64, [&g](PropertyWriter& p) { p.add_object("Detail", g.texture("Fine")); });
             // The shader has no Detail property; the detail comes from Base, so the source is
             // still "texture".
             return g.add("Shader", "Sh", [base](PropertyWriter& p) { p.add_object("Diffuse", base); });
         },
         Mode::Stages, {"detail=Fine/texture"}},
        {"plain walk reads no detail",
         [](MaterialGraph& g) { return g.texture("Base", 64, 64, [&g](PropertyWriter& p) { p.add_object("Detail", g.texture("Fine")); }); },
         Mode::Plain, {"detail=-"}},
    };
    run_cases(cases);
}

TEST(MaterialWalk, CombinersTintsAndEnvironmentMaps)
{
    const WalkCase cases[] = {
        {"modulating combiner of two textures",
         [](MaterialGraph& g) { return g.combiner("Comb", g.texture("A"), g.texture("B"), 2); }, Mode::Stages,
         {"texture=A", "stages={Mat.A:c2(2,1):a2(2,1) | Mat.B:c4(2,1):a2(1,1)}"}},
        {"tint from a constant colour",
         [](MaterialGraph& g) {
             const auto constant = g.add("ConstantColor", "C", [](PropertyWriter& p) { p.add_color("Color", 255, 51, 0, 255); });
             // The colour is scaled by 255 to 1, 0.2 and 0, and Modulate2X doubles it to the
             // expected 2, 0.4 and 0.
             return g.combiner("Comb", g.texture("A"), constant, 2, [](PropertyWriter& p) { p.add_bool("Modulate2X", true); });
         },
         Mode::Plain, {"tint=2,0.4,0", "Tint"}},
        {"outer panner joins the texture stages",
         [](MaterialGraph& g) {
             // A modifier outside the combiner applies to both inputs, so the same pan is expected
             // on A and on B. The expected fragment stops before the end of the second stage and
             // leaves the rest unchecked.
             return g.wrap("TexPanner", "P", g.combiner("Comb", g.texture("A"), g.texture("B"), 3), panner(1));
         },
         Mode::Stages,
         {"stages={Mat.A[pan(dir=(1.000,0.000) rate=1)]:c2(2,1):a2(2,1) | Mat.B[pan(dir=(1.000,0.000) rate=1)]:c7(2,1)"}},
        {"env map around a combiner",
         [](MaterialGraph& g) { return g.wrap("TexEnvMap", "Env", g.combiner("Comb", g.texture("A"), g.texture("B"), 3)); },
         Mode::Stages, {"stages={refused:env_map_around_combiner}"}},
        {"masked environment map",
         [](MaterialGraph& g) {
             const auto env = g.wrap("TexEnvMap", "Env", g.cubemap("Cube"));
             // The two results are independent: the masked environment map is found, with M as its
             // mask, although the stage list is refused.
             return g.combiner("Comb", env, g.texture("B"), 5, [&g](PropertyWriter& p) { p.add_object("Mask", g.texture("M")); });
         },
         Mode::Stages, {"env=M", "stages={refused:env_map_material}"}},
        {"masked environment map with a five-face cubemap is none",
         [](MaterialGraph& g) {
             // Differs from the case before only in the face count. Five faces are too few, so no
             // environment map is reported and the refusal changes to name the missing faces.
             const auto env = g.wrap("TexEnvMap", "Env", g.cubemap("Cube", 5));
             return g.combiner("Comb", env, g.texture("B"), 5, [&g](PropertyWriter& p) { p.add_object("Mask", g.texture("M")); });
         },
         Mode::Stages, {"env=-", "stages={refused:cubemap_faces_missing}"}},
    };
    run_cases(cases);
}

TEST(MaterialWalk, SequenceChoicesPickTheItem)
{
    GraphFixture f;
    const auto root = f.graph.sequence("Seq", {{f.graph.texture("One")}, {f.graph.texture("Two")}});
    f.finish();
    // A choice is keyed by package and object name and holds an item index, so 1 selects Two over
    // the start item.
    EXPECT_NE(summary(f.describe(root, Mode::Stages, {{"Mat.Seq", 1}})).find("texture=Two"), std::string::npos);
    // A choice for another object is ignored, and the sequence shows its start item.
    EXPECT_NE(summary(f.describe(root, Mode::Stages, {{"Mat.Other", 1}})).find("texture=One"), std::string::npos);
}

TEST(MaterialWalk, SurfaceTypeAndBlendNames)
{
    GraphFixture f;
    // The byte is expected back unchanged as the surface type.
    const auto tex = f.graph.texture("T", 8, 8, [](PropertyWriter& p) { p.add_byte("SurfaceType", 7); });
    f.finish();
    EXPECT_EQ(surface_type(f.set, f.package, package::ObjectRef::export_at(static_cast<std::size_t>(tex - 1))), 7);
    // A null reference gives 0 and no failure, so callers can ask about a missing material.
    EXPECT_EQ(surface_type(f.set, f.package, package::ObjectRef::null()), 0);
    BlendState state;
    // Source 2 gives the FB_ prefix and source 1 gives OB_. The source also selects the table of
    // mode names: Brighten is mode 6 in the first and 5 in the second.
    state.source = 2;
    state.mode = 6;
    EXPECT_EQ(blend_mode_names(state), "FB_Brighten");
    // A mode without a name prints its number after the prefix, so an unexpected value stays
    // visible in the text.
    state.mode = 9;
    EXPECT_EQ(blend_mode_names(state), "FB_9");
    state.source = 1;
    state.mode = 5;
    EXPECT_EQ(blend_mode_names(state), "OB_Brighten");
    state.mode = 7;
    EXPECT_EQ(blend_mode_names(state), "OB_7");
}

} // namespace
} // namespace pkg_assets::material

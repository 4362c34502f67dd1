/*
 * Checks how a graph of combiner materials is flattened into a linear list of texture stages or
 * refused with an error name, and how such a list evaluates to a colour. Graph tests record
 * materials through MaterialGraph into a PackageWriter. CombinerFixture then writes that package
 * into a temporary install, opens it again and runs combiner_stages on the root. The graph must
 * therefore be finished before stages_of is called, and object() is usable only after it. Results
 * are mostly compared as compact text, so one string pins stage order, operations and arguments
 * together.
 */
#include "pkg_assets/combiner.hpp"

#include "pkg_assets/material.hpp"
#include "pkg_assets/package_set.hpp"
#include "pkg_assets_testing/install_writer.hpp"
#include "pkg_assets_testing/material_graph.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

namespace pkg_assets::combiner {
namespace {

using testing::MaterialGraph;
using testing::PropertyWriter;

struct CombinerFixture {
    testing::TempDir dir;
    testing::PackageWriter writer;
    // Built from writer, so writer has to stay declared above it: members are initialised in
    // declaration order.
    MaterialGraph graph{writer};
    package_set::PackageSet set;
    package::SharedPackage package;
    // Handed to combiner_stages and later to base_size, so both calls in a test work with the same
    // description.
    material::MaterialDesc desc;

    // Serialises the writer as it stands now, so materials added after this call are not in the
    // package being tested. It also fills set and package, which object() and base_size need.
    StagesOrRefusal stages_of(std::int32_t root)
    {
        testing::InstallWriter(dir.path()).package("Textures", "Mat.utx", writer.build());
        set = package_set::open(dir.path());
        package = package_set::load_package(set, "Mat");
        return combiner_stages(set, object(root), {}, desc);
    }
    // Turns a one-based export reference into a zero-based index: reference 1 is export 0. The
    // reference must be positive, since null (0) and imports (negative) have no export index.
    PackageObject object(std::int32_t ref) const { return {package, static_cast<std::size_t>(ref - 1)}; }
};

std::string text_of(const StagesOrRefusal& result)
{
    // The prefix keeps a refusal distinct from a stage list, so one expected string can describe
    // either outcome.
    return result ? stage_list_text(*result) : "refused:" + result.error();
}

// A chain of `count` textures combined one at a time.
std::int32_t texture_chain(MaterialGraph& g, int count)
{
    // The first combiner takes two textures and later ones add one more, so n textures need n - 1
    // combiners. A count of 8 gives C1 to C7, and a count below 2 still gives two textures.
    std::int32_t at = g.combiner("C1", g.texture("T1"), g.texture("T2"), 2);
    for (int i = 3; i <= count; ++i)
        at = g.combiner(fmt::format("C{}", i - 1), at, g.texture(fmt::format("T{}", i)), 3);
    return at;
}

TEST(CombinerStages, FlattensOrRefuses)
{
    struct Case {
        const char* name;
        std::function<std::int32_t(MaterialGraph&)> build;
        std::string want;
    };
    const Case cases[] = {
        {"modulate of two textures", [](MaterialGraph& g) { return g.combiner("C", g.texture("A"), g.texture("B"), 2); },
         "Mat.A:c2(2,1):a2(2,1) | Mat.B:c4(2,1):a2(1,1)"},
        {"modulate 2x and 4x: 4x wins",
         [](MaterialGraph& g) {
             // With both flags set the second stage gets c6, where the plain modulate above gets
             // c4.
             return g.combiner("C", g.texture("A"), g.texture("B"), 2,
                               [](PropertyWriter& p) { p.add_bool("Modulate2X", true).add_bool("Modulate4X", true); });
         },
         "Mat.A:c2(2,1):a2(2,1) | Mat.B:c6(2,1):a2(1,1)"},
        {"switches pick their inputs, by array index or from a packed array",
         [](MaterialGraph& g) {
             // Index 1 picks the second entry of each switch, so X and Y must not show up in the
             // result. The two switches store their inputs differently but have to resolve alike.
             const auto a = g.material_switch("SwA", {g.texture("X"), g.texture("A")}, 1);
             const auto b = g.packed_material_switch("SwB", {g.texture("Y"), g.texture("B")}, 1);
             return g.combiner("C", a, b, 2);
         },
         "Mat.A:c2(2,1):a2(2,1) | Mat.B:c4(2,1):a2(1,1)"},
        {"nested combiner first, then subtract",
         [](MaterialGraph& g) {
             return g.combiner("Outer", g.combiner("Inner", g.texture("A"), g.texture("B"), 2), g.texture("C"), 4);
         },
         "Mat.A:c2(2,1):a2(2,1) | Mat.B:c4(2,1):a2(1,1) | Mat.C:c10(2,1):a2(1,1)"},
        {"simple first input is swapped to the end",
         [](MaterialGraph& g) {
             // The inner combiner needs the earlier stages, so C moves behind it. The arguments
             // then read (1,2) instead of the (2,1) of the case above, because subtraction depends
             // on operand order.
             return g.combiner("Outer", g.texture("C"), g.combiner("Inner", g.texture("A"), g.texture("B"), 2), 4);
         },
         "Mat.A:c2(2,1):a2(2,1) | Mat.B:c4(2,1):a2(1,1) | Mat.C:c10(1,2):a2(1,1)"},
        {"mask is the second input",
         [](MaterialGraph& g) {
             const auto b = g.texture("B");
             // The mask is the same object as material2, so B's own stage can supply it and two
             // stages are enough.
             return g.combiner("C", g.texture("A"), b, 5, [b](PropertyWriter& p) { p.add_object("Mask", b); });
         },
         "Mat.A:c2(2,1):a2(2,1) | Mat.B:c13(2,1):a2(2,1)"},
        {"inverted mask of the second input swaps it first",
         [](MaterialGraph& g) {
             const auto b = g.texture("B");
             return g.combiner("C", g.texture("A"), b, 5,
                               [b](PropertyWriter& p) { p.add_object("Mask", b).add_bool("InvertMask", true); });
         },
         "Mat.B:c2(2,1):a2(18,1) | Mat.A:c16(1,2):a2(1,1)"},
        {"separate bitmap mask adds a stage",
         [](MaterialGraph& g) {
             // M is neither input, so it takes a stage of its own between A and B: three stages
             // instead of two.
             const auto m = g.texture("M");
             return g.combiner("C", g.texture("A"), g.texture("B"), 5, [m](PropertyWriter& p) { p.add_object("Mask", m); });
         },
         "Mat.A:c2(2,1):a2(2,1) | Mat.M:c3(1,1):a2(2,1) | Mat.B:c16(2,1):a2(1,1)"},
        {"vertex colour mask",
         [](MaterialGraph& g) {
             const auto vc = g.add("VertexColor", "VC");
             return g.combiner("C", g.texture("A"), g.texture("B"), 5, [vc](PropertyWriter& p) { p.add_object("Mask", vc); });
         },
         "Mat.A:c2(2,1):a2(2,1) | Mat.B:c12(2,1):a2(0,1)"},
        {"alpha operation with a foreign mask",
         [](MaterialGraph& g) {
             const auto vc = g.add("VertexColor", "VC");
             // The same vertex colour mask is accepted in the case above; adding an alpha
             // operation is what makes it a refusal.
             return g.combiner("C", g.texture("A"), g.texture("B"), 3,
                               [vc](PropertyWriter& p) { p.add_object("Mask", vc).add_byte("AlphaOperation", 1); });
         },
         "refused:bh_mask_must_be_input_for_alpha_operation"},
        {"alpha operation 3 takes material1's alpha",
         [](MaterialGraph& g) {
             return g.combiner("C", g.texture("A"), g.texture("B"), 3, [](PropertyWriter& p) { p.add_byte("AlphaOperation", 3); });
         },
         "Mat.A:c2(2,1):a2(2,1) | Mat.B:c7(2,1):a3(2,1)"},
        {"two different constant colours",
         [](MaterialGraph& g) {
             const auto red = g.add("ConstantColor", "Red", [](PropertyWriter& p) { p.add_color("Color", 255, 0, 0, 255); });
             const auto blue = g.add("ConstantColor", "Blue", [](PropertyWriter& p) { p.add_color("Color", 0, 0, 255, 255); });
             // Red is used up in the inner combiner, so the blue mask of the outer one would need
             // a second constant.
             const auto inner = g.combiner("Inner", red, g.texture("A"), 2);
             return g.combiner("Outer", inner, g.texture("B"), 5, [blue](PropertyWriter& p) { p.add_object("Mask", blue); });
         },
         "refused:bh_only_one_constant_color"},
        {"the same constant colour twice",
         [](MaterialGraph& g) {
             const auto red = g.add("ConstantColor", "Red", [](PropertyWriter& p) { p.add_color("Color", 255, 0, 0, 255); });
             // A separate object with equal bytes: constants are compared by value, not by
             // identity, so both uses share one constant. Its stage has no texture and prints as
             // "-".
             const auto again = g.add("ConstantColor", "Red2", [](PropertyWriter& p) { p.add_color("Color", 255, 0, 0, 255); });
             const auto inner = g.combiner("Inner", red, g.texture("A"), 2);
             return g.combiner("Outer", inner, g.texture("B"), 5, [again](PropertyWriter& p) { p.add_object("Mask", again); });
         },
         "-:c2(3,1):a2(3,1) | Mat.A:c4(2,1):a2(1,1) | Mat.B:c14(2,1):a2(3,1)"},
        {"eight textures fill the stages", [](MaterialGraph& g) { return texture_chain(g, 8); }, ""},
        {"nine textures", [](MaterialGraph& g) { return texture_chain(g, 9); }, "refused:bh_no_stages_left"},
        {"env map over a 2D texture",
         [](MaterialGraph& g) { return g.combiner("C", g.wrap("TexEnvMap", "E", g.texture("A")), g.texture("B"), 3); },
         "refused:env_map_of_2d_texture"},
        {"cubemap with five faces",
         [](MaterialGraph& g) { return g.combiner("C", g.wrap("TexEnvMap", "E", g.cubemap("Cube", 5)), g.texture("B"), 3); },
         "refused:cubemap_faces_missing"},
        {"cubemap without env map",
         [](MaterialGraph& g) { return g.combiner("C", g.cubemap("Cube"), g.texture("B"), 3); },
         "refused:cubemap_without_env_map"},
        {"no material1", [](MaterialGraph& g) { return g.combiner("C", 0, g.texture("B"), 3); },
         "refused:bh_combiner_must_specify_material1"},
        {"neither input simple",
         [](MaterialGraph& g) {
             // Each input is itself a combiner that needs earlier stages, and swapping the two
             // cannot help.
             return g.combiner("C", g.combiner("X", g.texture("A"), g.texture("B"), 2),
                               g.combiner("Y", g.texture("D"), g.texture("E"), 2), 3);
         },
         "refused:bh_neither_input_simple_bitmap"},
        {"a shader input adds no stage",
         [](MaterialGraph& g) { return g.combiner("C", g.texture("A"), g.add("Shader", "S"), 3); },
         "Mat.A:c7(2,1):a2(1,1)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new fixture per case gives it an empty writer and its own directory, so names such as
        // "A" can be reused.
        CombinerFixture f;
        const std::int32_t root = c.build(f.graph);
        const auto result = f.stages_of(root);
        // This case is picked out by its name and checked by counts, as its expected text is left
        // empty. Renaming it in the table alone would compare the real stage list with "".
        if (std::string_view(c.name) == "eight textures fill the stages") {
            ASSERT_TRUE(result) << result.error();
            EXPECT_EQ(result->stages.size(), 8u);
            EXPECT_EQ(result->combiners.size(), 7u);
            continue;
        }
        EXPECT_EQ(text_of(result), c.want);
    }
}

TEST(CombinerStages, EnvironmentStagesAndBaseSize)
{
    CombinerFixture f;
    MaterialGraph& g = f.graph;
    const auto env = g.wrap("TexEnvMap", "E", g.cubemap("Cube"), [](PropertyWriter& p) { p.add_byte("EnvMapType", 1); });
    // The scaler wraps the environment map but gets no stage of its own; the label checked below
    // is where it can still be seen.
    const auto scaled_env = g.wrap("TexScaler", "S", env);
    const auto root = g.combiner("C", scaled_env, g.texture("B", 128, 32), 3);
    const auto result = f.stages_of(root);
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(stage_list_text(*result), "env(Mat.Cube,camera):c2(2,1):a2(2,1) | Mat.B:c7(2,1):a2(1,1)");
    EXPECT_EQ(env_map_label(*result), "env_map_transform");
    // The base size comes from B, 128 by 32, although the cubemap is the first input.
    EXPECT_EQ(result->base_u, 128u);
    EXPECT_EQ(result->base_v, 32u);
    ASSERT_EQ(result->combiners.size(), 1u);
    EXPECT_EQ(result->combiners[0].path, "Mat.C");
    EXPECT_EQ(result->combiners[0].combine_operation, 3);
}

TEST(CombinerStages, SharedSubgraphsAreSizedOnce)
{
    // Thirteen levels, each combining the level below with itself: 2^13 paths to the texture.
    CombinerFixture f;
    MaterialGraph& g = f.graph;
    std::int32_t at = g.texture("Leaf", 256, 16);
    for (int level = 0; level < 13; ++level)
        at = g.combiner(fmt::format("L{}", level), at, at, 2);
    // The result is ignored on purpose: from L1 upwards both inputs are combiners, which is
    // refused. The call is needed because it writes and loads the package that base_size reads.
    f.stages_of(at);
    EXPECT_EQ(base_size(f.set, f.object(at), f.desc), (std::pair<std::uint32_t, std::uint32_t>{256, 16}));
}

TEST(EvalStages, MatchesHandComputedColours)
{
    CombinerFixture f;
    const auto root = f.graph.combiner("C", f.graph.texture("A"), f.graph.texture("B"), 2);
    const auto result = f.stages_of(root);
    ASSERT_TRUE(result);
    // One colour per stage, in stage order. Red is 1 * 0.5, green 0.5 * 0.5 and blue 0, while B's
    // alpha of 0.25 must not reach the result.
    const Rgba textures[] = {{1, 0.5f, 0, 1}, {0.5f, 0.5f, 0.5f, 0.25f}};
    // Stage 1 selects A; stage 2 multiplies B into the colour and keeps A's alpha.
    EXPECT_EQ(eval_stages(*result, textures, {0, 0, 0, 0}), (Rgba{0.5f, 0.25f, 0, 1}));

    CombinerStageList list;
    list.constant_color = material::ColorBytes{255, 0, 0, 128};
    // The fields run colour arguments, alpha arguments, colour operation, alpha operation. No
    // stage reads a texture, which is why eval_stages can be given an empty texture list.
    list.stages.push_back({{}, arg::tfactor, arg::current, arg::diffuse | arg::complement, arg::current,
                           op::blend_factor_alpha, op::select_arg1});
    list.stages.push_back({{}, arg::current, arg::current, arg::current, arg::diffuse, op::add, op::subtract});
    // Stage 1: factor*a + diffuse*(1-a) with a = 128/255; alpha 1 - 0.25. Stage 2 doubles the colour (clamped)
    // and takes 0.25 from the alpha.
    const Rgba out = eval_stages(list, {}, {0, 0, 1, 0.25f});
    const float a = 128.0f / 255.0f;
    // Here a is about 0.502, so doubling exceeds 1 and red is clamped, while blue ends near 0.996
    // unclamped. Alpha goes 1 - 0.25 = 0.75, then 0.75 - 0.25 = 0.5.
    EXPECT_FLOAT_EQ(out[0], std::min(1.0f, 2 * a));
    EXPECT_FLOAT_EQ(out[2], std::min(1.0f, 2 * (1 - a)));
    EXPECT_FLOAT_EQ(out[3], 0.5f);
}

} // namespace
} // namespace pkg_assets::combiner

/*
 * Checks how map materials become drawable records: combiner programs, additive combiners,
 * cubemaps, detail and glow layers, sequences, environment maps and the summary events. Tests
 * typically fill an install, open it, bind a fresh Translation and run either one step or the
 * whole translate_material, then read the translator's maps, the asset stores and the captured
 * events. The steps meet through the material key: drawn_as says how a key is drawn, and
 * glow_index leads from a key to its entry in glow_records. Several tests seed these maps by hand
 * to put a step in a given situation. An EventCapture sees what is logged after it is made, so its
 * place in a test matters.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <functional>

#include "base/event_log.hpp"
#include "pkg_assets_testing/environment.hpp"
#include "world/map/load.hpp"
#include "world/map/translator.hpp"
#include "world/map_material_fixture.hpp"

namespace world::map {
namespace {

namespace comb = pkg_assets::combiner;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using mat::MaterialBlend;
using mat::MaterialDesc;
using pkg_assets::package::PackageObject;
using pkg_assets::testing::PropertyWriter;
using render::combiner::CombStage;
using testing::MaterialInstall;
using testing::rgba_texture;
using testing::Translation;

// A cubemap export over six faces made by `face` (index -> export).
std::int32_t cubemap(MaterialInstall& install, std::string_view name, const std::function<std::int32_t(int)>& face)
{
    // The six faces are exported before the cubemap itself, so their references are at hand when
    // its properties are written.
    std::vector<std::int32_t> faces;
    for (int i = 0; i < 6; ++i)
        faces.push_back(face(i));
    // The last argument of add_object is the array index, so face i becomes element i of Faces.
    return install.graph.add("Cubemap", name, [&](PropertyWriter& p) {
        for (std::size_t i = 0; i < faces.size(); ++i)
            p.add_object("Faces", faces[i], static_cast<std::uint32_t>(i));
    });
}

// Textures T0 to T4, an undecodable "Broken", cubemaps "Sky" and "Sea" of real
// faces and "Hollow" of faces without pixels.
struct StageInstall : MaterialInstall {
    // Faces are named after their cubemap plus an index, Sky0 to Sky5, and faces() depends on that
    // pattern. The install is opened last, once every export is in the writer.
    StageInstall()
    {
        for (int i = 0; i < 5; ++i)
            rgba_texture(writer, fmt::format("T{}", i), 4, 255);
        graph.texture("Broken");
        for (const char* name : {"Sky", "Sea"})
            cubemap(*this, name, [&](int i) { return rgba_texture(writer, fmt::format("{}{}", name, i), 4, 255); });
        cubemap(*this, "Hollow", [&](int i) { return graph.texture(fmt::format("Hollow{}", i)); });
        open(false);
    }
    // Rebuilds the face list from the names given in the constructor, in index order; it works for
    // Sky, Sea and Hollow.
    std::vector<PackageObject> faces(std::string_view name) const
    {
        std::vector<PackageObject> out;
        for (int i = 0; i < 6; ++i)
            out.push_back(object(fmt::format("{}{}", name, i)));
        return out;
    }
    // A stage that modulates with its texture as first argument. The fields not set here keep
    // their defaults, which shows in the expected blocks of the tests.
    comb::CombinerStage texture_stage(std::string_view name, std::vector<mat::TexModifier> mods = {}) const
    {
        comb::CombinerStage stage;
        stage.input = comb::TextureInput{std::move(mods), object(name)};
        stage.color_op = comb::op::modulate;
        stage.color_arg1 = comb::arg::texture;
        return stage;
    }
    // A stage that reads a cubemap and leaves its colour operation at the defaults.
    comb::CombinerStage cube_stage(std::string_view name, bool camera_space = false) const
    {
        comb::CombinerStage stage;
        stage.input = comb::EnvInput{faces(name), object(name), camera_space, false};
        return stage;
    }
};

// Wraps the stages in a list whose other fields, such as constant_color, keep their defaults.
comb::CombinerStageList layers_of(std::vector<comb::CombinerStage> stages)
{
    comb::CombinerStageList list;
    list.stages = std::move(stages);
    return list;
}

// Walks the limits of one program from both sides: eight stages with the opacity stage included,
// four different textures, and one cubemap. Each case gets its own Translation, so textures
// uploaded by one case cannot count in the next.
TEST(CombProgram, StageTextureAndCubeLimits)
{
    StageInstall install;
    const auto t = [&](std::string_view name) { return install.texture_stage(name); };
    const auto c = [&](std::string_view name) { return install.cube_stage(name); };
    // The fields after `refusal` are compared for built programs alone. `slots` holds the expected
    // ops[3] of each stage: 0 to 3 for a texture, 4 for the cubemap and 255 for a stage without an
    // image.
    struct Case {
        const char* name;
        std::vector<comb::CombinerStage> stages;
        bool opacity;
        std::string refusal; // empty: built
        std::uint32_t count;
        std::size_t textures;
        bool cube;
        std::vector<std::uint32_t> slots;
    };
    // Slots are given in order of first use and shared on repeats: T0, T1, T2, T3, T1 gives 0, 1,
    // 2, 3, 1, which is five stages but four textures. An opacity texture takes a stage and a slot
    // of its own, so one layer plus opacity gives two of each, and eight layers plus opacity is
    // one stage too many.
    const std::vector<Case> cases = {
        {"nine layers", std::vector(9, t("T0")), false, "too_many_stages", 0, 0, false, {}},
        {"eight layers and the opacity", std::vector(8, t("T0")), true, "too_many_stages", 0, 0, false, {}},
        {"eight layers", std::vector(8, t("T0")), false, "", 8, 1, false, std::vector<std::uint32_t>(8, 0)},
        {"one layer and the opacity", {t("T0")}, true, "", 2, 2, false, {0, 1}},
        {"four textures, one repeated", {t("T0"), t("T1"), t("T2"), t("T3"), t("T1")}, false, "", 5, 4, false,
         {0, 1, 2, 3, 1}},
        {"five textures", {t("T0"), t("T1"), t("T2"), t("T3"), t("T4")}, false, "too_many_textures", 0, 0, false, {}},
        {"undecodable texture", {t("T0"), t("Broken")}, false, "texture_not_decoded", 0, 0, false, {}},
        {"one cubemap twice", {c("Sky"), t("T0"), c("Sky")}, false, "", 3, 1, true, {4, 0, 4}},
        {"two cubemaps", {c("Sky"), c("Sea")}, false, "two_cubemaps", 0, 0, false, {}},
        {"undecodable cubemap", {c("Hollow")}, false, "cubemap_not_decoded", 0, 0, false, {}},
        {"no texture", {comb::CombinerStage{}}, false, "", 1, 0, false, {255}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Translation tr(install.set);
        // T4 serves as the opacity texture because no case that has opacity uses it as a layer, so
        // it has to take a new slot.
        const auto built = build_comb_program(tr.translator, layers_of(k.stages),
                                              k.opacity ? std::optional(install.object("T4")) : std::nullopt);
        if (!k.refusal.empty()) {
            ASSERT_FALSE(built);
            EXPECT_EQ(built.error(), k.refusal);
            if (k.refusal == "too_many_stages") {
                EXPECT_EQ(tr.translator.textures.uploaded, 0u); // refused before any fetch
            }
            continue;
        }
        ASSERT_TRUE(built) << built.error();
        EXPECT_EQ(built->params.count, k.count);
        // Counts different textures and leaves the cubemap out: Sky, T0, Sky gives 1.
        EXPECT_EQ(image_slots_used(*built), k.textures);
        EXPECT_EQ(built->cube.valid(), k.cube);
        // There is one modifier list per stage, including stages that have no modifiers, so the
        // two can be read with the same index.
        EXPECT_EQ(built->stage_mods.size(), k.count);
        for (std::size_t i = 0; i < k.slots.size(); ++i)
            EXPECT_EQ(built->params.stages[i].ops[3], k.slots[i]) << "stage " << i;
        // Stages past the count have to equal a default CombStage, so the block carries no
        // leftover values.
        for (std::size_t i = k.count; i < render::combiner::MAX_STAGES; ++i)
            EXPECT_EQ(built->params.stages[i], CombStage{}) << "stage " << i;
        EXPECT_EQ(built->params.flags, render::combiner::comb_flag::colours_base);
    }
}

// Follows one program into its parameter block: a panned texture, a camera-space cubemap and an
// opacity texture make three stages.
TEST(CombProgram, BlockValuesOpacityStageAndCameraSpace)
{
    StageInstall install;
    Translation tr(install.set);
    comb::CombinerStageList layers =
        layers_of({install.texture_stage("T0", {mat::Panner{0.5f, 1.0f, 0.0f}}), install.cube_stage("Sky", true)});
    // The constant is stored as bytes and reaches the block as fractions: 255 becomes 1.0 and 51
    // becomes 51 / 255 = 0.2.
    layers.constant_color = mat::ColorBytes{255, 0, 51, 255};
    const auto built = build_comb_program(tr.translator, layers, install.object("T1"));
    ASSERT_TRUE(built);
    const render::combiner::CombParams& p = built->params;
    EXPECT_EQ(p.count, 3u);
    // Value 2 comes on top of the base flag here; the programs of the previous test, none with a
    // camera-space cubemap, have the base flag alone.
    EXPECT_EQ(p.flags, 1u | 2u);
    EXPECT_EQ(p.tfactor, (std::array<float, 4>{1.0f, 0.0f, 0.2f, 1.0f}));
    // build_comb_program takes no colour modifier and leaves cmod at zero. It is filled later, as
    // the additive test shows.
    EXPECT_EQ(p.cmod, (std::array<float, 4>{0.0f, 0.0f, 0.0f, 0.0f}));
    // The order is operation, first argument, a value left at its default, then image slot. T0 has
    // slot 0, and T1 in the opacity stage has slot 1 although Sky stands between them, since a
    // cubemap takes none of the four texture slots.
    EXPECT_EQ(p.stages[0].ops, (std::array<std::uint32_t, 4>{comb::op::modulate, comb::arg::texture, 1, 0}));
    // The opacity stage keeps the colour and takes the texture's alpha.
    EXPECT_EQ(p.stages[2].ops, (std::array<std::uint32_t, 4>{2, 1, 1, 1}));
    EXPECT_EQ(p.stages[2].alpha_ops, (std::array<std::uint32_t, 4>{2, 2, 1, 0}));
    // The panner is kept beside the block as well as being evaluated into it, so the stage's
    // transform can be worked out again for a later time.
    EXPECT_EQ(built->stage_mods[0].size(), 1u);
    EXPECT_TRUE(built->stage_mods[2].empty());
    EXPECT_EQ(p.stages[0].linear, (std::array<float, 4>{1.0f, 0.0f, 0.0f, 1.0f})); // a panner at time 0
}

// Each stage text is its two numbers joined by a slash, without the name. An operation number
// outside the known names gives a question mark instead of failing, as 9 does here.
TEST(CombProgram, OperationTextsAndNames)
{
    EXPECT_THAT(collect_material_stages({{"A", 2, 0}, {"B", 9, 3}}), ElementsAre("2/0", "9/3"));
    EXPECT_STREQ(combine_operation_name(0), "Use_Material1");
    EXPECT_STREQ(combine_operation_name(7), "Use_Color_From_Mask");
    EXPECT_STREQ(combine_operation_name(9), "?");
}

// A combiner that is added to the frame: both blend factors are one and the depth test is on,
// while depth writing and the alpha test keep their defaults. Tests change the result where they
// need more.
MaterialDesc additive_desc(const comb::CombinerStageList& layers)
{
    MaterialDesc desc;
    desc.blend = MaterialBlend::Additive;
    desc.chain = {"Combiner"};
    desc.stages = mat::CombinerStages{"Mats.Comb", layers, false, 3};
    mat::BlendState record;
    record.enabled = 1;
    record.src_factor = mat::factor::one;
    record.dst_factor = mat::factor::one;
    record.z_test = 1;
    desc.blend_state = record;
    return desc;
}

// Makes two additive combiners, key 1 with a panner and key 2 without. Both get an entry in
// drawn_as, but additive_combiners lists just the first, whose transform changes with time.
TEST(CombAdditive, MovingStagesAreListedColourAndAlphaTestInTheBlock)
{
    StageInstall install;
    Translation tr(install.set);
    const auto moving = layers_of({install.texture_stage("T0", {mat::Panner{}})});
    const auto still = layers_of({install.texture_stage("T0")});
    MaterialDesc desc = additive_desc(moving);
    desc.color_mod = mat::ColorMod{{255, 128, 0, 255}, 1, false, false, false};
    desc.blend_state->alpha_test = 1;
    // The reference value ends up inside the flags word, checked further down.
    desc.blend_state->alpha_ref = 64;
    make_comb_additive(tr.translator, 1, *build_comb_program(tr.translator, moving, std::nullopt), desc,
                       blend_code(desc), false);
    make_comb_additive(tr.translator, 2, *build_comb_program(tr.translator, still, std::nullopt), additive_desc(still),
                       3, true);
    ASSERT_EQ(tr.translator.additive_combiners.size(), 1u);
    const DrawnEntry& entry = tr.translator.drawn_as.at(1);
    EXPECT_EQ(entry.kind, DrawnAs::comb_additive);
    // The listed handle has to be the one drawn_as holds, or an update of the stages would reach a
    // material that is not drawn.
    EXPECT_EQ(tr.translator.additive_combiners[0].first, entry.comb);
    const render::combiner::CombAddMaterial& made = *tr.comb_adds.get(entry.comb);
    EXPECT_EQ(made.blend, 3);
    // One word carries several things: 1 is the base flag, 8 and 16 come with the colour modifier
    // and the alpha test, and the reference value is shifted up by eight bits. Here that is 64 *
    // 256 + 25 = 16409.
    EXPECT_EQ(made.comb.flags, 1u | 8u | 16u | 64u * 256u);
    // Colour channels are scaled to a range of 0 to 2, so 255 gives 2.0 and 128 gives about 1.004,
    // close to leaving the colour as it is.
    EXPECT_FLOAT_EQ(made.comb.cmod[0], 2.0f);
    EXPECT_FLOAT_EQ(made.comb.cmod[1], 128.0f / 255.0f * 2.0f);
    // Both switches follow the blend record: z_test was set to 1, while z_write was left at its
    // default.
    EXPECT_TRUE(made.depth_test);
    EXPECT_FALSE(made.depth_write);
    EXPECT_EQ(tr.translator.drawn_as.at(2).kind, DrawnAs::comb_additive);
    // Without a colour modifier or an alpha test just the base flag is left.
    EXPECT_EQ(tr.comb_adds.get(tr.translator.drawn_as.at(2).comb)->comb.flags, 1u);
}

// ---- cubemaps

TEST(Cubemaps, SixFacesMakeOneCubeImage)
{
    MaterialInstall install;
    // The last face has two levels fewer than the others. A cube image needs the same levels on
    // each face, so the result is cut to the shortest chain, five levels.
    const std::uint32_t levels[6] = {7, 7, 7, 7, 7, 5};
    cubemap(install, "Shine", [&](int i) { return rgba_texture(install.writer, fmt::format("Shine{}", i), 64, 255, levels[i]); });
    // Face 3 is 64 by 32 while the others are 64 by 64, which makes this cubemap impossible to
    // build as one image.
    cubemap(install, "Flat", [&](int i) {
        return rgba_texture(install.writer, fmt::format("Flat{}", i), 64, 255, 1, {}, {1, 2, 3}, i == 3 ? 32 : 64);
    });
    install.open(false);
    Translation tr(install.set);
    const auto faces = [&](std::string_view name) {
        std::vector<PackageObject> out;
        for (int i = 0; i < 6; ++i)
            out.push_back(install.object(fmt::format("{}{}", name, i)));
        return out;
    };
    havenrun::EventCapture events;
    const auto cube = upload_cubemap(tr.translator, install.object("Shine"), faces("Shine"));
    ASSERT_TRUE(cube);
    // A second request has to return the handle of the first. The single event and the byte total
    // below confirm that nothing was uploaded twice.
    EXPECT_EQ(upload_cubemap(tr.translator, install.object("Shine"), faces("Shine")), cube);
    // Six faces at four bytes a texel, with levels from 64 down to 4: the squares add up to 5456
    // texels, times 24 gives 130944 bytes.
    const std::size_t bytes = 6 * 4 * (64 * 64 + 32 * 32 + 16 * 16 + 8 * 8 + 4 * 4);
    EXPECT_THAT(events.fields_of("cubemap_uploaded"),
                ElementsAre(fmt::format("cubemap=Mats.Shine size=64 mips=5 bytes={}", bytes)));
    const render::gpu::Image& image = *tr.images.get(*cube);
    EXPECT_EQ(image.data.layers, 6u);
    EXPECT_EQ(image.data.mip_levels, 5u);
    EXPECT_EQ(image.data.width, 64u);
    EXPECT_EQ(image.data.bytes.size(), bytes);
    EXPECT_TRUE(image.data.srgb);
    EXPECT_EQ(image.sampler.address_w, render::gpu::AddressMode::ClampToEdge);
    EXPECT_EQ(image.sampler.anisotropy, 1);
    EXPECT_EQ(tr.translator.textures.bytes, bytes);

    // Faces of unequal size give no handle and no upload event, and the refusal does not raise the
    // count of failed textures.
    EXPECT_FALSE(upload_cubemap(tr.translator, install.object("Flat"), faces("Flat")));
    EXPECT_EQ(events.count("cubemap_uploaded"), 1u);
    EXPECT_EQ(tr.translator.textures.failed, 0u);
}

// ---- detail textures

struct DetailInstall : MaterialInstall {
    // Wall, 8 by 8, is the surface texture and Grain, 4 by 4, the detail. Their sizes differ so
    // that detail_size in the event can be told from the size of the surface.
    DetailInstall()
    {
        rgba_texture(writer, "Wall", 8, 255);
        rgba_texture(writer, "Grain", 4, 255);
        graph.texture("Broken");
        open(false);
    }
    // A surface on Wall with `detail` laid over it at scale 8. `source` says where the detail came
    // from and changes what the event reports; TexScaler stands ahead of Shader in the chain for
    // that purpose.
    MaterialDesc desc(std::string_view detail, std::string source = "texture") const
    {
        MaterialDesc d;
        d.chain = {"TexScaler", "Shader", "Texture"};
        d.texture = object("Wall");
        d.detail = mat::DetailDesc{{}, object(detail), std::move(source), 8.0f};
        return d;
    }
};

// Each case sets up one cause of refusal, except the first, which sets two to prove that the
// reason already in the description is reported before the environment switch. A refusal must
// leave an outcome and one event, but no record.
TEST(DetailStep, RefusalsInTheirOrder)
{
    DetailInstall install;
    // `drawn` is put into drawn_as under key 7 before the step runs, and `sequence` adds an empty
    // sequence to the description.
    struct Case {
        const char* name;
        bool no_detail_env;
        std::optional<std::string> reason;
        std::optional<DrawnAs> drawn;
        bool sequence;
        const char* detail;
        const char* want;
    };
    const Case cases[] = {
        {"reason wins over the switch", true, "detail_in_combiner", std::nullopt, false, "Grain", "detail_in_combiner"},
        {"the switch", true, std::nullopt, std::nullopt, false, "Grain", "BH_NO_DETAIL"},
        {"drawn as additive", false, std::nullopt, DrawnAs::additive, false, "Grain", "additive"},
        {"sequence", false, std::nullopt, std::nullopt, true, "Grain", "sequence"},
        {"not decoded", false, std::nullopt, std::nullopt, false, "Broken", "texture_not_decoded"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The variable is set or cleared for each case, so the environment of the machine that
        // runs the tests cannot change the outcome.
        pkg_assets::testing::ScopedEnv env("BH_NO_DETAIL",
                                           c.no_detail_env ? std::optional<std::string>("") : std::nullopt);
        Translation tr(install.set);
        MaterialDesc desc = install.desc(c.detail);
        desc.detail_reason = c.reason;
        // The same key 7 is passed to detail_step, which therefore finds the material already
        // drawn in another way.
        if (c.drawn)
            tr.translator.drawn_as[7] = DrawnEntry{*c.drawn, {}, {}};
        if (c.sequence)
            desc.sequences.push_back({});
        havenrun::EventCapture events;
        detail_step(tr.translator, "M", 7, desc);
        EXPECT_EQ(tr.translator.detail_outcome.at("M"), c.want);
        EXPECT_TRUE(tr.translator.detail_materials.empty());
        EXPECT_TRUE(tr.translator.glow_records.empty());
        ASSERT_EQ(events.count("material_detail"), 1u);
        // The blank after the reason is part of the pattern, so a longer reason with the same
        // beginning does not match.
        EXPECT_THAT(events.fields_of("material_detail")[0], HasSubstr(fmt::format("drawn=false why={} ", c.want)));
    }
}

// Draws a detail twice: first for a key without a glow record, which creates one, then for a key
// that already points to a record, which reuses it.
TEST(DetailStep, DrawnDetailTransformAndEvent)
{
    pkg_assets::testing::ScopedEnv env("BH_NO_DETAIL", std::nullopt);
    DetailInstall install;
    Translation tr(install.set);
    havenrun::EventCapture events;
    detail_step(tr.translator, "Mats.Rough", 7, install.desc("Grain"));
    ASSERT_EQ(tr.translator.glow_records.size(), 1u);
    // With no modifiers the transform is the scale alone, 8 on the diagonal and no offset.
    EXPECT_EQ(tr.translator.glow_records[0].detail->linear, glm::vec4(8.0f, 0.0f, 0.0f, 8.0f));
    EXPECT_EQ(tr.translator.glow_records[0].detail->offset, glm::vec4(0.0f));
    EXPECT_EQ(tr.translator.glow_records[0].name, "Mats.Rough");

    // A material whose key already has a glow record takes the detail into it.
    MaterialDesc shader_detail = install.desc("Grain", "shader");
    shader_detail.detail->modifiers = {mat::Scaler{2.0f, 2.0f, 0.25f, 0.0f}};
    // Key 8 is pointed at record 0 by hand, so the second detail replaces the first in that
    // record. The name of the record and the entry of key 7 are not what is being tested here.
    tr.translator.glow_index[8] = 0;
    detail_step(tr.translator, "Mats.Fine", 8, shader_detail);
    ASSERT_EQ(tr.translator.glow_records.size(), 1u);
    const auto& detail = *tr.translator.glow_records[0].detail;
    // The scale multiplies the four linear values, while e and f go into the offset unscaled. The
    // third offset value is 1 here, where the plain texture detail above had 0.
    const mat::UvTransform m = mat::eval_modifiers(shader_detail.detail->modifiers, 0.0f);
    EXPECT_EQ(detail.linear, glm::vec4(8.0f * m.a, 8.0f * m.b, 8.0f * m.c, 8.0f * m.d));
    EXPECT_EQ(detail.offset, glm::vec4(m.e, m.f, 1.0f, 0.0f));
    EXPECT_EQ(tr.translator.glow_index.at(7), 0u);
    EXPECT_EQ(tr.translator.glow_index.at(8), 0u);
    // Both materials count as having a drawn detail even though they share one record.
    EXPECT_EQ(tr.translator.detail_materials.size(), 2u);
    EXPECT_THAT(events.fields_of("material_detail")[0],
                ::testing::StrEq("material=Mats.Rough drawn=true how=drawn detail=Mats.Grain scale=8 source=texture "
                                 "detail_size=4x4 detail_anims=[] outside_shader=[] blend=Opaque texture=Mats.Wall "
                                 "chain=TexScaler>Shader>Texture"));
    EXPECT_THAT(events.fields_of("material_detail")[1], HasSubstr(" source=shader detail_size=4x4 detail_anims=["));
    // For a detail that comes from the shader, the chain entries ahead of Shader are listed, here
    // TexScaler. The first event has the same chain but source=texture, and its list is empty.
    EXPECT_THAT(events.fields_of("material_detail")[1], HasSubstr(" outside_shader=[TexScaler] "));
}


// ---- the statistics

mat::BlendState blending(std::uint8_t enabled, std::uint8_t src, std::uint8_t dst, std::uint8_t z_write,
                         std::uint8_t mode)
{
    // The depth test and the source stay the same in each record, so the tests differ in just the
    // values they pass.
    mat::BlendState record;
    record.enabled = enabled;
    record.src_factor = src;
    record.dst_factor = dst;
    record.z_write = z_write;
    record.z_test = 1;
    record.source = 2;
    record.mode = mode;
    return record;
}

// Fills one translator with something for each summary, partly through the real steps and partly
// by setting counters, then checks a single call of log_material_statistics. The numbers are
// chosen unequal where possible, so that a swapped counter shows.
TEST(MaterialStatistics, SummaryEventsFieldByField)
{
    pkg_assets::testing::ScopedEnv env("BH_NO_DETAIL", std::nullopt);
    StageInstall install;
    Translation tr(install.set);
    MaterialTranslator& t = tr.translator;
    namespace f = mat::factor;
    // Blends: two exact translucent materials and one opaque that writes no depth.
    MaterialDesc see_through;
    see_through.blend = MaterialBlend::AlphaBlend;
    see_through.blend_state = blending(1, f::src_alpha, f::one_minus_src_alpha, 0, 3);
    MaterialDesc flat;
    // An opaque record with z_write 0 counts as approximate with the reason depth_written, because
    // it asks for no depth write and is drawn with one.
    flat.blend_state = blending(0, f::one, f::zero, 0, 0);
    log_material_blend(t, "Mats.A", std::nullopt, see_through, false, false);
    log_material_blend(t, "Mats.B", std::nullopt, see_through, false, false);
    log_material_blend(t, "Mats.C", std::nullopt, flat, false, false);
    const std::string translucent = mat::blend_mode_names(*see_through.blend_state);
    const std::string opaque = mat::blend_mode_names(*flat.blend_state);
    // The expected event lists the translucent mode first. This guards that order, which rests on
    // how the two names sort.
    ASSERT_LT(translucent, opaque);
    // The counts are added up for the event: 1 + 2 gives mesh_sections=3.
    t.default_uses = {{"Mats.Floor:Mats.Gone", 1}, {"Mats.Wall:none", 2}};
    // An alpha test through the glow record.
    MaterialDesc tested = see_through;
    tested.blend_state->alpha_test = 1;
    tested.blend_state->alpha_ref = 64;
    // The threshold lies half a step above the reference: 64 / 255 is about 0.2510, 64.5 / 255
    // about 0.2529 and 65 / 255 about 0.2549. An alpha of 64 and one of 65 thus fall on different
    // sides, with no rounding at the edge.
    alpha_test_glow(t, "Mats.Glass", 5, tested, 64.5f / 255.0f);
    // One animated material with two drawn handles, which the event reports as materials=1
    // drawn_materials=2.
    t.uv_anims.push_back({std::nullopt, "Mats.Pan", {}, {{0, StandardHandle{}}, {0, StandardHandle{}}}});
    // Glow: one refused by the flattening, one drawn, one drawn as additive.
    MaterialDesc no_glow;
    // A description with a reason and no glow still counts as found, and is reported as skipped
    // under that reason.
    no_glow.reason = "glow_without_texture";
    glow_material_step(t, "Mats.Dark", 20, no_glow);
    MaterialDesc lamp;
    lamp.glow = mat::GlowDesc{{}, std::nullopt, std::nullopt, install.object("T1")};
    glow_material_step(t, "Mats.Lamp", 21, lamp);
    // Seeding key 22 as additive makes the glow step refuse the same description that it accepted
    // for key 21.
    t.drawn_as[22] = DrawnEntry{DrawnAs::additive, {}, {}};
    glow_material_step(t, "Mats.Neon", 22, lamp);
    // Sequences, colour modifiers, details and combiners.
    t.sequences.resize(2);
    // Counts as one glow material, one additive and one not drawn. The last is additive_combiner;
    // "additive" is the outcome that a drawn additive sequence gets in
    // SharedNamesAdditiveSurfacesAndCombiners.
    t.sequence_outcome = {{"Mats.S1", "glow_material"}, {"Mats.S2", "additive_combiner"}, {"Mats.S3", "additive"}};
    t.variant_total = 5;
    // All three are counted by how they ended, but modulate does not count as drawn, hence found=3
    // drawn=2.
    t.color_mod_outcome = {{"Mats.C1", "glow_stage"}, {"Mats.C2", "modulate"}, {"Mats.C3", "glow_stage"}};
    t.color_mod_mesh_parts = 3;
    t.color_mod_unlit_mesh_parts = 1;
    MaterialDesc detailed;
    detailed.detail = mat::DetailDesc{{}, install.object("T2"), "texture", 8.0f};
    detail_step(t, "Mats.Fine", 10, detailed);
    detail_step(t, "Mats.Coarse", 11, detailed);
    // The third material gets a detail without pixels, so it ends up under not_drawn with
    // texture_not_decoded.
    detailed.detail->texture = install.object("Broken");
    detail_step(t, "Mats.Rough", 12, detailed);
    // The event converts the area by a factor of 2500: 0.0004 becomes 1 and the 0.04 below becomes
    // 100. The centre is rounded to whole numbers, so 1.4, -2.6, 3.0 reads (1, -3, 3).
    t.largest_polygons[10] = {0.0004f, {1.4f, -2.6f, 3.0f}, {0.0f, 0.0f, 1.0f}};
    t.largest_polygons[11] = {0.04f, {10.0f, 20.0f, 30.0f}, {0.6f, 0.0f, -0.8f}};
    t.largest_polygons[12] = {1.0f, {}, {}}; // no drawn detail: no event
    t.detail_bsp_polygons = 6;
    t.detail_mesh_parts = 2;
    // Builds a combiner over T0 and T3, so that calls differ in just the path and the operation.
    const auto combiner = [&](const char* path, std::uint8_t operation) {
        return mat::CombinerStages{path, layers_of({install.texture_stage("T0"), install.texture_stage("T3")}), false,
                                   operation};
    };
    // The last argument says how the combiner was drawn. A drawn one is recorded under the
    // textures it samples, the others under their own path, so these three calls leave four
    // entries.
    coordinate_sources(t, "Mats.Stages", combiner("Mats.CombA", 2), "stages");
    coordinate_sources(t, "Mats.Big", combiner("Mats.CombB", 9), "too_many_textures");
    coordinate_sources(t, "Mats.Shiny", combiner("Mats.CombC", 2), "env_map");

    // Made after the setup because the steps above log events of their own, which would otherwise
    // appear in the list of names.
    havenrun::EventCapture events;
    // The 4 is the number of BSP polygons with a colour modifier; it returns as bsp_polygons=4 in
    // color_mod_summary.
    log_material_statistics(t, {"Lab", {}, 4});
    std::vector<std::string> names;
    for (const auto& event : events.events())
        names.push_back(event.name);
    EXPECT_THAT(names, ElementsAre("textures_loaded", "blend_summary", "default_material_summary", "textures_clamped",
                                   "texture_mips", "texture_mips", "alpha_test_summary", "uv_anims", "glow_summary",
                                   "sequence_summary", "color_mod_summary", "detail_polygon", "detail_polygon",
                                   "detail_summary", "combiner_summary"));
    EXPECT_THAT(events.fields_of("blend_summary"),
                ElementsAre(fmt::format("map=Lab materials=3 exact=2 approx=1 modes=[{}:2/0 {}:0/1] "
                                        "approx_why=[depth_written:1]",
                                        translucent, opaque)));
    EXPECT_THAT(events.fields_of("default_material_summary"),
                ElementsAre("map=Lab mesh_sections=3 list=[Mats.Floor:Mats.Gone:1 Mats.Wall:none:2]"));
    EXPECT_THAT(events.fields_of("alpha_test_summary"),
                ElementsAre("map=Lab blended_with_alpha_ref=1 list=[Mats.Glass:64]"));
    EXPECT_THAT(events.fields_of("uv_anims"), ElementsAre("materials=1 drawn_materials=2"));
    // The four drawn materials are the glow records made above for Glass, Lamp, Fine and Coarse;
    // alpha tests and details use the same records as glows.
    EXPECT_THAT(events.fields_of("glow_summary"),
                ElementsAre("map=Lab found=3 used=1 used_glow=1 used_env=0 skipped=2 "
                            "skipped_why=[additive:1 glow_without_texture:1] drawn_materials=4"));
    EXPECT_THAT(events.fields_of("sequence_summary"),
                ElementsAre("map=Lab sequences=2 materials=3 drawn_glow_material=1 drawn_env_glow=0 drawn_additive=1 "
                            "not_drawn=1 variants=5"));
    EXPECT_THAT(events.fields_of("color_mod_summary"),
                ElementsAre("map=Lab found=3 drawn=2 by_how=[glow_stage:2,modulate:1] bsp_polygons=4 mesh_parts=3 "
                            "unlit_mesh_parts=1"));
    // Coarse is listed before Fine although it has the higher key, so the output does not follow
    // the keys.
    EXPECT_THAT(events.fields_of("detail_polygon"),
                ElementsAre("material=Mats.Coarse area_uu2=100 centre=(10, 20, 30) normal=(0.60, 0.00, -0.80)",
                            "material=Mats.Fine area_uu2=1 centre=(1, -3, 3) normal=(0.00, 0.00, 1.00)"));
    EXPECT_THAT(events.fields_of("detail_summary"),
                ElementsAre("map=Lab materials=3 drawn=2 bsp_polygons=6 mesh_parts=2 "
                            "not_drawn=[texture_not_decoded:1]"));
    // The four entries are T0 and T3, fully drawn by operation 2, then Mats.CombC as approximate
    // and Mats.CombB as not drawn. Operation 9 has no name and shows as a question mark. The last
    // two fields count materials instead, of which there are three.
    EXPECT_THAT(events.fields_of("combiner_summary"),
                ElementsAre("map=Lab combiners=4 drawn_fully=2 approx=1 not_drawn=1 "
                            "by_op(fully/approx/not)=[Multiply:2/1/0 ?:0/0/1] "
                            "not_fully_why=[env_map_path:1 too_many_textures:1] materials=3 "
                            "materials_by_how=[env_map:1 stages:1 too_many_textures:1]"));
}

// A translator with no set, no stores and no materials must still write its summaries, with zeros
// and empty lists rather than missing events. Events written per item, such as detail_polygon, do
// not appear.
TEST(MaterialStatistics, EmptyLevelWritesZeros)
{
    MaterialTranslator t;
    havenrun::EventCapture events;
    log_material_statistics(t, {"Empty", {}, 0});
    EXPECT_EQ(events.count("detail_polygon"), 0u);
    EXPECT_THAT(events.fields_of("combiner_summary"),
                ElementsAre("map=Empty combiners=0 drawn_fully=0 approx=0 not_drawn=0 by_op(fully/approx/not)=[] "
                            "not_fully_why=[] materials=0 materials_by_how=[]"));
    EXPECT_THAT(events.fields_of("blend_summary"),
                ElementsAre("map=Empty materials=0 exact=0 approx=0 modes=[] approx_why=[]"));
}

// ---- glow layers

TEST(GlowStep, RecordsAndRefusals)
{
    // Runs the glow step for three materials that share one glow texture: a plain one, one whose
    // mask cannot be decoded, and one that is already drawn additively.
    MaterialInstall install;
    rgba_texture(install.writer, "Lamp", 4, 255);
    install.graph.texture("Broken");
    install.open(false);
    Translation tr(install.set);
    MaterialDesc desc;
    desc.chain = {"Shader", "Glow"};
    desc.glow = mat::GlowDesc{{mat::Panner{}}, std::nullopt, std::nullopt, install.object("Lamp")};
    havenrun::EventCapture events;
    glow_material_step(tr.translator, "Mats.Plain", 1, desc);
    MaterialDesc masked = desc;
    // A mask without pixels refuses the whole glow; it is not drawn unmasked instead.
    masked.glow->mask_texture = install.object("Broken");
    masked.glow->mask_modifiers = std::vector<mat::TexModifier>{};
    glow_material_step(tr.translator, "Mats.Masked", 2, masked);
    // An additive combiner is refused with the same word, additive, as a plainly additive
    // material.
    tr.translator.drawn_as[3] = DrawnEntry{DrawnAs::comb_additive, {}, {}};
    glow_material_step(tr.translator, "Mats.Added", 3, desc);

    ASSERT_EQ(tr.translator.glow_records.size(), 1u);
    const render::glow::GlowEntry& record = tr.translator.glow_records[0];
    EXPECT_TRUE(record.glow.valid());
    EXPECT_FALSE(record.mask.valid());
    EXPECT_EQ(record.glow_mods.size(), 1u);
    EXPECT_EQ(tr.translator.glow_index.at(1), 0u);
    // Compares the whole map, so a refused material must not appear here; its reason goes into
    // glow_refusal.
    EXPECT_EQ(tr.translator.glow_outcome, (std::unordered_map<std::string, std::string>{{"Mats.Plain", "glow"}}));
    EXPECT_EQ(tr.translator.glow_refusal.at("Mats.Masked"), "texture_not_decoded");
    EXPECT_EQ(tr.translator.glow_refusal.at("Mats.Added"), "additive");
    const auto logged = events.fields_of("material_glow");
    ASSERT_EQ(logged.size(), 3u);
    // The description of the panner is left open by the pattern, which just requires glow_anims
    // not to be empty. The other fields are matched in full.
    EXPECT_THAT(logged[0], ::testing::MatchesRegex("material=Mats.Plain used=true drawn=glow glow=Mats.Lamp "
                                                   "glow_anims=\\[.+\\] mask=none\\(replaces_unlit\\) mask_anims=\\[\\] "
                                                   "blend=Opaque texture=none chain=Shader>Glow"));
    EXPECT_THAT(logged[1], HasSubstr("used=false why=texture_not_decoded glow=Mats.Lamp"));
    EXPECT_THAT(logged[2], HasSubstr("used=false why=additive "));
}


// Takes two combiners through the whole of translate_material: Mult over two still textures
// becomes a program in a glow record, and Added over a moving input becomes an additive material.
TEST(TranslateCombiner, BaseBuildsAdditiveBuildsAndRefusals)
{
    MaterialInstall install;
    const std::int32_t a = rgba_texture(install.writer, "A", 8, 255);
    const std::int32_t b = rgba_texture(install.writer, "B", 4, 255);
    // Wrapping B in a panner gives the second combiner a stage that changes with time, so it has
    // to be listed in additive_combiners.
    const std::int32_t panned = install.graph.wrap("TexPanner", "PannedB", b, [](PropertyWriter& p) {
        p.add_float("PanRate", 0.5f);
    });
    const std::int32_t multiply = install.graph.combiner("Mult", a, b, 2);
    const std::int32_t moving = install.graph.combiner("Moving", a, panned, 3);
    // The FinalBlend around the combiner is what makes it additive; the combiner itself is an
    // ordinary one.
    const std::int32_t added = install.graph.wrap("FinalBlend", "Added", moving, [](PropertyWriter& p) {
        p.add_byte("FrameBufferBlending", 4);
    });
    install.open(false);
    Translation t(install.set);
    havenrun::EventCapture events;
    const TranslatedMaterial base = translate_material(t.translator, install.owner(), testing::ref_of(multiply), false);
    ASSERT_TRUE(base.material);
    // The base texture stays empty and the base colour white, because the program in the glow
    // record supplies the colour.
    EXPECT_FALSE(t.spec(base).base_color_texture.valid());
    EXPECT_EQ(t.spec(base).base_color, glm::vec4(1.0f));
    // The way from a result to its record: the handle gives the key, glow_index gives the
    // position, and glow_records holds the entry.
    const MaterialKey key = material_key(*base.material);
    const auto& record = t.translator.glow_records.at(t.translator.glow_index.at(key));
    ASSERT_TRUE(record.comb);
    EXPECT_EQ(record.comb->params.count, 2u);
    EXPECT_EQ(t.translator.coordinate_labels.at("Mult"), "stages");
    // Rank 2 marks a texture that a built program samples, the highest rank these tests see.
    EXPECT_EQ(t.translator.coordinate_sources.at("Mats.A").rank, 2);

    const TranslatedMaterial additive = translate_material(t.translator, install.owner(), testing::ref_of(added), false);
    const DrawnEntry& entry = t.translator.drawn_as.at(material_key(*additive.material));
    EXPECT_EQ(entry.kind, DrawnAs::comb_additive);
    EXPECT_EQ(t.translator.additive_combiners.size(), 1u);
    EXPECT_EQ(t.translator.coordinate_labels.at("Added"), "additive_stages");
    // An additive combiner lives in its own material, so it must not leave a glow record as well.
    EXPECT_FALSE(t.translator.glow_index.contains(material_key(*additive.material)));

    const auto combiners = events.fields_of("material_combiner");
    ASSERT_EQ(combiners.size(), 2u);
    EXPECT_THAT(combiners[0], ::testing::StartsWith("material=Mult combiner=Mats.Mult op=2 drawn=true how=stages "
                                                    "approx=- ops=[2/"));
    EXPECT_THAT(combiners[0], HasSubstr(" stages=2 textures=2 cubemap=false constant=none size=256x256 one_texture_size=8x8 "));
    EXPECT_THAT(combiners[1], HasSubstr(" how=additive_stages "));
    // The last blend event belongs to Added, which was translated second.
    EXPECT_THAT(events.fields_of("material_blend").back(), HasSubstr(" drawn=blend_stages exact=true why=- "));
}


// ---- material sequences

using Item = pkg_assets::testing::MaterialGraph::Item;

// A sequence of `items` over textures F0, F1, ... (one per item).
std::int32_t frames(MaterialInstall& install, std::string_view name, const std::vector<Item>& items,
                    bool loop = true)
{
    // Works on a copy in which each item's material is replaced, so callers can leave that field
    // at 0. Textures are named after the sequence, such as FlickerF0, which keeps several
    // sequences in one package apart.
    std::vector<Item> made = items;
    for (std::size_t i = 0; i < made.size(); ++i)
        made[i].material = rgba_texture(install.writer, fmt::format("{}F{}", name, i), 4, 255);
    // Loop is written just when it is false, so the looping cases run on the value used when the
    // property is absent.
    return install.graph.sequence(name, made, [&](PropertyWriter& p) {
        if (!loop)
            p.add_bool("Loop", false);
    });
}

// Makes `count` items of equal length, none of which fades.
std::vector<Item> timed(std::size_t count, float time = 1.0f)
{
    return std::vector<Item>(count, Item{0, time, false});
}

// A material needs one variant for each combination of items its sequences can show, up to 64. The
// cases cover one and two sequences on both sides of that limit, along with items that last no
// time.
TEST(SequenceStep, VariantsAreCappedAtSixtyFour)
{
    struct Case {
        const char* name;
        std::vector<std::vector<Item>> sequences;
        bool loop;
        std::size_t variants;
        bool capped;
        std::string first_keys; // items of the first variants' events
    };
    // Ten by eight would be 80 combinations, so the second sequence stays on item 0 and ten
    // remain: [0, 0], [1, 0] and so on. Three by two fits, giving six with the second index
    // changing fastest. A single sequence of seventy is cut to its first 64 items. In the last
    // case item 0 has no time of its own yet keeps a variant, which comes last.
    const std::vector<Case> cases = {
        {"ten by eight pins the second", {timed(10), timed(8)}, true, 10, true, "[0, 0] [1, 0]"},
        {"seventy items keep the first 64", {timed(70)}, true, 64, true, "[0] [1]"},
        {"three by two", {timed(3), timed(2)}, true, 6, false, "[0, 0] [0, 1]"},
        {"a held last item of no time", {{{0, 1, false}, {0, 0, false}}}, false, 2, false, "[0] [1]"},
        {"a first fade starts on the item before it", {{{0, 0, false}, {0, 2, true}, {0, 1, false}}}, true, 3, false,
         "[1] [2] [0]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MaterialInstall install;
        std::vector<std::int32_t> sequences;
        for (std::size_t i = 0; i < c.sequences.size(); ++i)
            sequences.push_back(frames(install, fmt::format("S{}", i), c.sequences[i], c.loop));
        // One sequence is translated as the material itself; two are joined by a combiner so that
        // their items multiply.
        const std::int32_t material =
            sequences.size() == 1 ? sequences[0] : install.graph.combiner("Both", sequences[0], sequences[1], 2);
        install.open(false);
        Translation t(install.set);
        havenrun::EventCapture events;
        const auto result = translate_material(t.translator, install.owner(), testing::ref_of(material), false);
        ASSERT_TRUE(result.material);
        EXPECT_EQ(t.translator.variant_total, c.variants);
        EXPECT_EQ(t.translator.sequences.size(), c.sequences.size());
        const auto logged = events.fields_of("material_sequence");
        ASSERT_EQ(logged.size(), 1u);
        EXPECT_THAT(logged[0], HasSubstr(fmt::format(" drawn=glow_material variants={} capped={} ", c.variants,
                                                     c.capped)));
        const auto variant_events = events.fields_of("material_sequence_variant");
        ASSERT_EQ(variant_events.size(), c.variants);
        std::vector<std::string> keys;
        for (const std::string& e : variant_events) {
            // Skips the six characters of "items=" and keeps the text through the closing bracket,
            // so "items=[1, 0]" gives "[1, 0]".
            const auto at = e.find("items=") + 6;
            keys.push_back(e.substr(at, e.find(']', at) + 1 - at));
        }
        // Only the beginning is compared, since first_keys may name two variants out of 64.
        EXPECT_EQ(fmt::format("{}", fmt::join(keys, " ")).substr(0, c.first_keys.size()), c.first_keys);
        const auto& record = t.translator.glow_records.at(t.translator.glow_index.at(material_key(*result.material)));
        ASSERT_TRUE(record.sequence);
        EXPECT_EQ(record.sequence->variants.size(), c.variants);
        // One key per variant: no two combinations may fall together, and none may be left out.
        EXPECT_EQ(record.sequence->binding.key_map.size(), c.variants);
        EXPECT_EQ(t.translator.sequence_outcome.at(sequences.size() == 1 ? "S0" : "Both"), "glow_material");
    }
}

// Three materials use the same sequence: directly, through a shader, and through an additive
// blend. They must share one clock but keep their own variants, and just the last goes into
// additive_sequences.
TEST(SequenceStep, SharedNamesAdditiveSurfacesAndCombiners)
{
    MaterialInstall install;
    const std::int32_t flicker = frames(install, "Flicker", {{0, 0.5f, false}, {0, 0.5f, true}});
    const std::int32_t lamp = install.graph.wrap("Shader", "Lamp", 0, [&](PropertyWriter& p) {
        p.add_object("Diffuse", flicker);
    });
    const std::int32_t added = install.graph.wrap("FinalBlend", "Added", flicker, [](PropertyWriter& p) {
        p.add_byte("FrameBufferBlending", 4);
    });
    install.open(false);
    Translation t(install.set);
    havenrun::EventCapture events;
    translate_material(t.translator, install.owner(), testing::ref_of(flicker), false);
    translate_material(t.translator, install.owner(), testing::ref_of(lamp), false);
    const auto additive = translate_material(t.translator, install.owner(), testing::ref_of(added), false);
    EXPECT_EQ(t.translator.sequences.size(), 1u); // one clock for the three materials
    // The entry refers to the blend material that drawn_as holds for the same key, so changing the
    // variant changes what is drawn.
    ASSERT_EQ(t.translator.additive_sequences.size(), 1u);
    const render::mat_seq::AdditiveSequence& seq = t.translator.additive_sequences[0];
    EXPECT_EQ(seq.material, t.translator.drawn_as.at(material_key(*additive.material)).blend);
    EXPECT_EQ(seq.variants.size(), 2u);
    EXPECT_TRUE(seq.variants[0].texture.valid());
    // Index 0 is the shared sequence, the one entry in translator.sequences.
    EXPECT_EQ(seq.binding.followed, std::vector<std::size_t>{0});
    EXPECT_EQ(t.translator.sequence_outcome.at("Added"), "additive");
    // Variants are counted per material even when the sequence is shared: three materials with two
    // items each give 6.
    EXPECT_EQ(t.translator.variant_total, 6u);
    const auto logged = events.fields_of("material_sequence");
    ASSERT_EQ(logged.size(), 3u);
    EXPECT_EQ(logged[0], "material=Flicker drawn=glow_material variants=2 capped=false alpha_modes=Opaque "
                         "seqs=[Mats.Flicker(items=2 fades=1 total=0 loop=true paused=false trigger=0)]");
    // The list of alpha modes is empty for an additive material, where the first event had Opaque.
    EXPECT_THAT(logged[2], ::testing::StartsWith("material=Added drawn=additive variants=2 capped=false alpha_modes= "));
    // The last variant of the last material shows item 1, hence the texture FlickerF1.
    EXPECT_THAT(events.fields_of("material_sequence_variant").back(),
                ::testing::MatchesRegex("material=Added items=\\[1\\] texture=Mats.FlickerF1 blend=.* "
                                        "drawn_additive=true"));
}


// ---- environment maps

// A masked environment map: Combiner (operation 5) of a TexEnvMap over a cubemap of six solid
// faces and a base texture, weighted by a mask.
struct EnvInstall : MaterialInstall {
    // Each export is added before the one that refers to it, since adding it is what returns the
    // reference. The switches choose which input holds the environment map, the space of the
    // reflection and the inverted mask. `name` begins all the export names, so several can share
    // one package.
    std::int32_t shiny(std::string_view name, bool cube_second, bool camera, bool invert, std::int32_t mask)
    {
        const std::int32_t base = rgba_texture(writer, fmt::format("{}Base", name), 4, 255);
        const std::int32_t cube = cubemap(*this, fmt::format("{}Cube", name), [&](int i) {
            return rgba_texture(writer, fmt::format("{}Face{}", name, i), 4, 255);
        });
        const std::int32_t env = graph.wrap("TexEnvMap", fmt::format("{}Env", name), cube, [&](PropertyWriter& p) {
            // The events show 0 as world space and 1 as camera space.
            p.add_byte("EnvMapType", camera ? 1 : 0);
        });
        return graph.add("Combiner", name, [&](PropertyWriter& p) {
            p.add_object("Material1", cube_second ? base : env)
                .add_object("Material2", cube_second ? env : base)
                .add_object("Mask", mask)
                .add_byte("CombineOperation", 5)
                .add_bool("InvertMask", invert);
        });
    }
};

// Translates three such materials: one with all switches off, one with all on, and one whose mask
// has no pixels and which therefore falls back to the standard material.
TEST(EnvironmentMaps, FlagsOfTheMaterialAndWhenItIsNotMade)
{
    EnvInstall install;
    const std::int32_t mask = rgba_texture(install.writer, "Mask", 4, 128);
    const std::int32_t broken = install.graph.texture("Broken");
    const std::int32_t world_space = install.shiny("Plain", false, false, false, mask);
    const std::int32_t all_flags = install.shiny("Swapped", true, true, true, mask);
    const std::int32_t no_mask = install.shiny("Unmasked", false, false, false, broken);
    install.open(false);
    Translation t(install.set);
    // Translation binds no store for environment materials, so the test brings its own.
    core::Assets<render::env_map::EnvMaterial> envs;
    t.translator.envs = &envs;
    havenrun::EventCapture events;
    // Returns null when the key has no entry in drawn_as, which is how a material drawn as
    // standard shows itself.
    const auto env_of = [&](std::int32_t material) -> const render::env_map::EnvMaterial* {
        const auto result = translate_material(t.translator, install.owner(), testing::ref_of(material), false);
        const auto drawn = t.translator.drawn_as.find(material_key(*result.material));
        if (drawn == t.translator.drawn_as.end())
            return nullptr;
        EXPECT_EQ(drawn->second.kind, DrawnAs::env);
        return envs.get(drawn->second.env);
    };
    const auto* plain = env_of(world_space);
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->extension.flags, 0u);
    EXPECT_TRUE(plain->base.unlit);
    EXPECT_EQ(t.images.get(plain->extension.cubemap)->data.layers, 6u);
    EXPECT_EQ(plain->extension.glow_params.flags, 0u);
    // Without a colour modifier the factor is 1, not the doubled value that a modifier gives.
    EXPECT_EQ(plain->extension.glow_params.cmod, glm::vec4(1.0f));
    const auto* swapped = env_of(all_flags);
    ASSERT_TRUE(swapped);
    // Each of the three switches sets a bit of its own: 1 + 2 + 4 = 7.
    EXPECT_EQ(swapped->extension.flags, 7u);
    EXPECT_EQ(env_of(no_mask), nullptr);

    const auto logged = events.fields_of("material_env");
    ASSERT_EQ(logged.size(), 3u);
    EXPECT_EQ(logged[0], "material=Plain cubemap=Mats.PlainCube faces=[Mats.PlainFace0,Mats.PlainFace1,"
                         "Mats.PlainFace2,Mats.PlainFace3,Mats.PlainFace4,Mats.PlainFace5] env_input=Material1 "
                         "mask=Mats.Mask invert_mask=false space=world texture=Mats.PlainBase blend=Opaque drawn=env");
    EXPECT_THAT(logged[1], HasSubstr(" env_input=Material2 mask=Mats.Mask invert_mask=true space=camera "));
    EXPECT_THAT(logged[2], ::testing::EndsWith(" drawn=standard"));
    // The unmasked material uploads its cubemap too, although it ends up as standard.
    EXPECT_EQ(events.count("cubemap_uploaded"), 3u);
}

// A colour modifier and a masked glow around an environment map must go into the environment
// material itself, since that is what gets drawn.
TEST(EnvironmentMaps, ColourModifierAndGlowGoIntoTheExtension)
{
    EnvInstall install;
    const std::int32_t mask = rgba_texture(install.writer, "Mask", 4, 128);
    const std::int32_t glow = rgba_texture(install.writer, "Glow", 4, 255);
    const std::int32_t shiny = install.shiny("Shiny", false, false, false, mask);
    // The shader takes the masked environment map as its diffuse input and uses one mask texture
    // for both the reflection and the glow.
    const std::int32_t glowing = install.graph.add("Shader", "Glowing", [&](PropertyWriter& p) {
        p.add_object("Diffuse", shiny).add_object("SelfIllumination", glow).add_object("SelfIlluminationMask", mask);
    });
    const std::int32_t tinted = install.graph.wrap("ColorModifier", "Tinted", glowing, [](PropertyWriter& p) {
        p.add_color("Color", 255, 128, 0, 255);
    });
    install.open(false);
    Translation t(install.set);
    core::Assets<render::env_map::EnvMaterial> envs;
    t.translator.envs = &envs;
    havenrun::EventCapture events;
    const auto result = translate_material(t.translator, install.owner(), testing::ref_of(tinted), false);
    const DrawnEntry& entry = t.translator.drawn_as.at(material_key(*result.material));
    ASSERT_EQ(entry.kind, DrawnAs::env);
    const render::env_map::EnvMaterial& env = *envs.get(entry.env);
    EXPECT_TRUE(env.extension.glow.valid());
    EXPECT_TRUE(env.extension.glow_mask.valid());
    using namespace render::glow;
    EXPECT_EQ(env.extension.glow_params.flags, GLOW_LAYER | GLOW_MASKED | GLOW_CMOD);
    // The same doubling as in the additive combiner: 255 / 255 * 2 gives 2.
    EXPECT_FLOAT_EQ(env.extension.glow_params.cmod.x, 2.0f);
    EXPECT_EQ(t.translator.glow_outcome.at("Tinted"), "env");
    // A glow record is kept as well, and its `env` names the material that drawn_as holds for this
    // key.
    const auto& record = t.translator.glow_records.at(t.translator.glow_index.at(material_key(*result.material)));
    EXPECT_EQ(record.env, std::optional(entry.env));
    EXPECT_TRUE(glow_test(t.translator, material_key(*result.material)));
    EXPECT_EQ(t.translator.color_mod_outcome.at("Tinted"), "env");
    EXPECT_THAT(events.fields_of("material_glow"), ElementsAre(HasSubstr(" used=true drawn=env ")));
}

// A sequence as the base of an environment map changes with time, so its record needs both the
// variants and the environment material they apply to.
TEST(EnvironmentMaps, AGlowThatFollowsSequencesNamesItsEnvironmentMaterial)
{
    EnvInstall install;
    const std::int32_t mask = rgba_texture(install.writer, "Mask", 4, 128);
    const std::int32_t flicker = frames(install, "Flicker", {{0, 0.5f, false}, {0, 0.5f, true}});
    const std::int32_t cube = cubemap(install, "ShinyCube", [&](int i) {
        return rgba_texture(install.writer, fmt::format("ShinyFace{}", i), 4, 255);
    });
    const std::int32_t env = install.graph.wrap("TexEnvMap", "ShinyEnv", cube, [](PropertyWriter&) {});
    // Written out by hand because shiny() makes its own solid base texture, and this one needs the
    // sequence as Material2.
    const std::int32_t shiny = install.graph.add("Combiner", "Shiny", [&](PropertyWriter& p) {
        p.add_object("Material1", env).add_object("Material2", flicker).add_object("Mask", mask).add_byte(
            "CombineOperation", 5);
    });
    install.open(false);
    Translation t(install.set);
    core::Assets<render::env_map::EnvMaterial> envs;
    t.translator.envs = &envs;
    const auto result = translate_material(t.translator, install.owner(), testing::ref_of(shiny), false);
    ASSERT_TRUE(result.material);
    const MaterialKey key = material_key(*result.material);
    const DrawnEntry& entry = t.translator.drawn_as.at(key);
    ASSERT_EQ(entry.kind, DrawnAs::env);
    EXPECT_EQ(t.translator.sequence_outcome.at("Shiny"), "env_glow");
    const render::glow::GlowEntry& record = t.translator.glow_records.at(t.translator.glow_index.at(key));
    ASSERT_TRUE(record.sequence);
    ASSERT_TRUE(record.env);
    // If this were another handle, the variants would be applied to a material that is not on
    // screen.
    EXPECT_EQ(*record.env, entry.env);
}

// One texture can be sampled by several combiners, and the best way it was ever drawn has to win.
// The order here is transformed, plain, transformed, so both an improvement and an attempt to
// lower the entry are covered.
TEST(CoordinateSources, PlainSamplingWinsOverTheEnvironmentTransform)
{
    StageInstall install;
    Translation t(install.set);
    comb::CombinerStageList transformed = layers_of({install.texture_stage("T0"), install.cube_stage("Sky")});
    // The flag is what makes env_map_label return a text for this list, and the texture's entry
    // then carries env_map_transform.
    std::get<comb::EnvInput>(transformed.stages[1].input).env_transform = true;
    ASSERT_TRUE(comb::env_map_label(transformed));
    coordinate_sources(t.translator, "Mats.Shiny", {"Mats.C1", transformed, false, 3}, "stages");
    EXPECT_EQ(t.translator.coordinate_sources.at("Mats.T0").text, "env_map_transform");
    coordinate_sources(t.translator, "Mats.Plain", {"Mats.C2", layers_of({install.texture_stage("T0")}), false, 2},
                       "glow_stages");
    // This comes after the plain use and must not replace it: text, rank and operation below still
    // belong to Mats.C2.
    coordinate_sources(t.translator, "Mats.Again", {"Mats.C1", transformed, false, 3}, "additive_stages");
    const CoordinateSource& source = t.translator.coordinate_sources.at("Mats.T0");
    EXPECT_EQ(source.text, "-");
    EXPECT_EQ(source.rank, 2);
    EXPECT_EQ(source.operation, 2);
    // Labels are kept per material, so all three are there although the texture has a single
    // entry.
    EXPECT_EQ(t.translator.coordinate_labels.size(), 3u);
}


// Each case stops a combiner for a different cause and checks the event, the empty result and the
// rank left under the combiner's path. The last part shows the one case that builds a program for
// the glow.
TEST(CombinerBuilds, UnbuiltCombinersNameTheirReason)
{
    StageInstall install;
    struct Case {
        const char* name;
        comb::StagesOrRefusal list;
        bool modulate;
        const char* fields;
    };
    // A refusal by the flattening passes through as the reason, except env_map_material, which
    // means another path draws it. The modulated case has a list that would build and is refused
    // for its output alone. The last has nine stages, one over the limit.
    const Case cases[] = {
        {"environment map", std::unexpected(std::string("env_map_material")), false,
         "material=M combiner=Mats.C op=5 drawn=env_map_path why=env_map texture=Mats.T0 chain=Combiner"},
        {"refused by the flattening", std::unexpected(std::string("nested_combiner")), false,
         "material=M combiner=Mats.C op=5 drawn=false why=nested_combiner texture=Mats.T0 chain=Combiner"},
        {"modulated output", layers_of({install.texture_stage("T0")}), true,
         "material=M combiner=Mats.C op=5 drawn=false why=modulate texture=Mats.T0 chain=Combiner"},
        {"over the limits", layers_of(std::vector(9, install.texture_stage("T0"))), false,
         "material=M combiner=Mats.C op=5 drawn=false why=too_many_stages texture=Mats.T0 chain=Combiner"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Translation t(install.set);
        MaterialDesc desc;
        desc.chain = {"Combiner"};
        desc.texture = install.object("T0");
        desc.modulate = c.modulate;
        desc.stages = mat::CombinerStages{"Mats.C", c.list, false, 5};
        havenrun::EventCapture events;
        const CombinerBuilds builds = combiner_builds(t.translator, "M", desc);
        EXPECT_FALSE(builds.base || builds.glow_stages);
        EXPECT_THAT(events.fields_of("material_combiner"), ElementsAre(c.fields));
        // An environment map is still drawn by its own path and gets rank 1; the others are not
        // drawn and get 0.
        EXPECT_EQ(t.translator.coordinate_sources.at("Mats.C").rank, std::string(c.name) == "environment map" ? 1 : 0);
    }
    // A glowing shader's combiner colours the glow layer instead of the base.
    Translation t(install.set);
    MaterialDesc glowing;
    // The `true` is what moves the program from `base` to `glow_stages`; the stages themselves are
    // the same single texture as above.
    glowing.stages = mat::CombinerStages{"Mats.C", layers_of({install.texture_stage("T0")}), true, 2};
    const CombinerBuilds builds = combiner_builds(t.translator, "M", glowing);
    ASSERT_TRUE(builds.glow_stages);
    EXPECT_FALSE(builds.base);
    // The flag for the glow colour replaces the base flag instead of joining it, so the program
    // does not touch the base colour.
    EXPECT_EQ(builds.glow_stages->params.flags, render::combiner::comb_flag::glow_colour);
}

} // namespace
} // namespace world::map

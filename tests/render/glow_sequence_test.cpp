// The glow animation's combiner layer and its two passes over pure tables:
// the combiner block of a glow material at a time, the variant a sequence
// state shows (with cross-fades), the variant log with its budget, and the
// static pass's combiner stages and their log lines.
#include "base/event_log.hpp"
#include "render/env_map.hpp"
#include "render/glow.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace render::glow {
namespace {

namespace mat = pkg_assets::material;
using combiner::CombParams;
using combiner::CombSource;
using combiner::CombStage;
using mat_seq::ResolvedVariant;

// The tests compare image handles and leave the pixels unread, so what matters is that each call's
// image is added under its own handle.
gpu::Image solid_image(std::array<std::uint8_t, 4> rgba)
{
    gpu::Image image;
    image.data = {1, 1, 1, 1, true, {rgba[0], rgba[1], rgba[2], rgba[3]}};
    return image;
}

// A panner of 0.25 per second along u: 0.5 at two seconds.
const mat::TexModifier pan_u = mat::Panner{0.25f, 1.0f, 0.0f};
// A scaler by 2 and 4: the coordinates are divided, (0.5, 0, 0, 0.25).
const mat::TexModifier scale_2_4 = mat::Scaler{2.0f, 4.0f, 0.0f, 0.0f};

// The block and two of the textures are given other values first, so the test shows a real reset
// and not defaults left in place. Passing no combiner must clear what an earlier material put
// there.
TEST(GlowLayerParams, WithoutACombinerTheBlockIsOffAndTheTexturesAbsent)
{
    core::Assets<gpu::Image> images;
    GlowExt ext;
    ext.comb.count = 3;
    ext.comb.flags = 5;
    ext.comb.stages[1].ops = {4, 2, 1, 0};
    ext.comb_tex2 = images.add(solid_image({1, 1, 1, 1}));
    ext.comb_cube = images.add(solid_image({1, 1, 1, 1}));
    ext.params.flags = GLOW_LAYER;
    glow_layer_params(ext, std::nullopt, 2.0f);

    // The last two rows are the stage's coordinate transform: a unit matrix and a zero offset,
    // which leave the coordinates as they are. All stages are compared, beyond the count of 3 set
    // above, so no old stage can come back when a later combiner raises the count.
    const CombStage neutral{{2, 1, 1, 255}, {2, 1, 1, 0}, {1, 0, 0, 1}, {0, 0, 0, 0}};
    for (const CombStage& stage : ext.comb.stages)
        EXPECT_EQ(stage, neutral);
    EXPECT_EQ(ext.comb.count, 0u);
    EXPECT_EQ(ext.comb.flags, 0u);
    EXPECT_EQ(ext.comb.tfactor, (std::array<float, 4>{0, 0, 0, 0}));
    EXPECT_EQ(ext.comb.cmod, (std::array<float, 4>{0, 0, 0, 0}));
    for (const ImageHandle* t : {&ext.comb_tex0, &ext.comb_tex1, &ext.comb_tex2, &ext.comb_tex3, &ext.comb_cube})
        EXPECT_FALSE(t->valid());
    EXPECT_EQ(ext.params.flags, GLOW_LAYER); // nothing else changes
}

// Covers the three ways a stage can be treated: stage 0 has modifiers and gets a computed
// transform, stage 1 has an empty list and stage 2 has no list, and both of these keep the
// transform stored in the source.
TEST(GlowLayerParams, ACombinerIsTakenAtTheTimeWithItsTextures)
{
    core::Assets<gpu::Image> images;
    CombSource source;
    source.textures[0] = images.add(solid_image({1, 2, 3, 4}));
    source.textures[3] = images.add(solid_image({1, 2, 3, 4}));
    source.cube = images.add(solid_image({1, 2, 3, 4}));
    source.params.count = 3;
    source.params.flags = 4;
    source.params.stages[1].offset = {0.1f, 0.2f, 0.7f, 0.9f};
    source.params.stages[2].linear = {3, 0, 0, 3};
    // Fewer lists than stages: only stage 0 and stage 1 can move; stage 1's list is empty.
    source.stage_mods = {{pan_u, scale_2_4}, {}};

    GlowExt ext;
    glow_layer_params(ext, source, 2.0f);
    // The panner after the scaler: (0.5, 0, 0, 0.25) and the panner's 0.5 along u.
    EXPECT_EQ(ext.comb.stages[0].linear, (std::array<float, 4>{0.5f, 0, 0, 0.25f}));
    // The order of the modifiers shows in the offset. The panner moves by 0.25 * 2 = 0.5 after the
    // scaling; if the scaler came last it would halve that to 0.25.
    EXPECT_EQ(ext.comb.stages[0].offset, (std::array<float, 4>{0.5f, 0, 0, 0}));
    EXPECT_EQ(ext.comb.stages[1].offset, (std::array<float, 4>{0.1f, 0.2f, 0.7f, 0.9f}));
    EXPECT_EQ(ext.comb.stages[2].linear, (std::array<float, 4>{3, 0, 0, 3}));
    EXPECT_EQ(ext.comb.count, 3u);
    EXPECT_EQ(ext.comb.flags, 4u);
    EXPECT_EQ(ext.comb_tex0, source.textures[0]);
    EXPECT_FALSE(ext.comb_tex1.valid());
    EXPECT_EQ(ext.comb_tex3, source.textures[3]);
    EXPECT_EQ(ext.comb_cube, source.cube);
}

// An entry counts as moving when one of its stage lists holds a modifier. Two empty lists do not
// count, although the outer list has two elements, and a modifier on stage 1 counts even with a
// stage count of 1.
TEST(GlowLayerParams, EntriesSeedTheirCombinerAndMoveWithItsStages)
{
    CombSource still;
    still.params.count = 1;
    still.stage_mods = {{}, {}};
    CombSource moving = still;
    moving.stage_mods = {{}, {pan_u}};

    GlowEntry with_still{.name = "still", .comb = still};
    GlowEntry with_moving{.name = "moving", .comb = moving};
    EXPECT_FALSE(entry_moves(with_still));
    EXPECT_TRUE(entry_moves(with_moving));
    EXPECT_EQ(glow_params(with_still).comb.count, 1u);
    // An entry without a combiner is seeded with the identity block, so its material starts from
    // the same neutral values that a reset gives.
    EXPECT_EQ(glow_params(GlowEntry{.name = "none"}).comb, identity_comb());
}

// The passes use this comparison to decide whether a material is written again. A combiner field
// left out of it would let a change go unseen, so one stage value, the cube texture and a NaN
// factor are each tried alone. Stage 7 is altered without raising the count, which shows that
// unused stages are compared as well.
TEST(GlowMaterial, TheCombinerLayerCountsInTheChangeTest)
{
    core::Assets<gpu::Image> images;
    const ImageHandle tex = images.add(solid_image({1, 2, 3, 4}));
    GlowMaterial stored;
    GlowMaterial stage = stored;
    stage.extension.comb.stages[7].offset[1] = 0.25f;
    GlowMaterial cube = stored;
    cube.extension.comb_cube = tex;
    GlowMaterial tfactor = stored;
    tfactor.extension.comb.tfactor[3] = NAN;
    EXPECT_FALSE(same_glow_material(stage, stored));
    EXPECT_FALSE(same_glow_material(cube, stored));
    EXPECT_FALSE(same_glow_material(tfactor, tfactor)); // a NaN never equals itself
}

// ---- the sequence pass

struct SequenceTable {
    // The members are initialised in the order they are declared, so images has to stay first: the
    // handles below are made by adding to it.
    core::Assets<gpu::Image> images;
    ImageHandle first = images.add(solid_image({255, 0, 0, 255}));
    ImageHandle second = images.add(solid_image({0, 255, 0, 255}));
    ImageHandle glow = images.add(solid_image({0, 0, 255, 255}));
    ImageHandle mask = images.add(solid_image({0, 0, 0, 128}));

    // Variant 0: the first texture, scaled, no glow. Variant 1: the second
    // texture panned, a panned glow layer masked by a scaled mask, blended.
    // Variant 2: no texture, a glow layer without mask.
    GlowSequence sequence()
    {
        GlowSequence s;
        // The surface follows sequence 0, and each key is the item that sequence shows. Item n
        // maps to variant n, which lets the tests name a variant by its item number, and a
        // sequence without a pick falls back to key 0 and so to variant 0.
        s.binding.followed = {0};
        s.binding.default_key = {0};
        s.binding.key_map = {{{0}, 0}, {{1}, 1}, {{2}, 2}};
        GlowVariant v0;
        v0.texture = first;
        v0.base_mods = {scale_2_4};
        v0.base_color = {0.5f, 0.5f, 0.5f, 1.0f};
        GlowVariant v1;
        v1.texture = second;
        v1.base_mods = {pan_u};
        v1.glow = GlowLayer{glow, {pan_u}};
        v1.mask = GlowLayer{mask, {scale_2_4}};
        v1.alpha_mode = gpu::BlendMode::Mask;
        v1.alpha_cutoff = 0.25f;
        GlowVariant v2;
        v2.glow = GlowLayer{glow, {}};
        s.variants = {v0, v1, v2};
        return s;
    }
};

// A stored material whose transforms and kept fields hold values no pass writes.
GlowMaterial stored_material()
{
    // Each transform gets a number of its own, from 7 down to 2, so a failed comparison tells
    // which field was wrongly written or mixed up with another.
    GlowMaterial m;
    GlowParams& p = m.extension.params;
    p.glow_linear = {7, 7, 7, 7};
    p.mask_linear = {6, 6, 6, 6};
    p.offsets = {5, 5, 5, 5};
    p.fade_from_linear = {4, 4, 4, 4};
    p.fade_to_linear = {3, 3, 3, 3};
    p.fade_offsets = {2, 2, 2, 2};
    p.fade_alpha = 0.75f;
    p.cmod = {0.5f, 0.5f, 0.5f, 1.0f};
    p.alpha_ref = 0.125f;
    p.detail_linear = {9, 0, 0, 9};
    // All six flags start set. The pass has to clear the layer, mask and fade bits itself when a
    // state lacks them, and must leave the other three alone.
    p.flags = GLOW_LAYER | GLOW_MASKED | GLOW_FADE | GLOW_CMOD | GLOW_ALPHA_TEST | GLOW_DETAIL;
    m.base.perceptual_roughness = 0.3f;
    return m;
}

// Every case starts again from the same stored material, so no state inherits from the one before
// it. The time is 2 s throughout, which puts the panned textures at 0.25 * 2 = 0.5 along u and
// leaves the scaled ones without an offset.
TEST(GlowSequencePass, EachStateShowsItsVariant)
{
    SequenceTable table;
    const GlowSequence sequence = table.sequence();
    const GlowMaterial stored = stored_material();
    const std::uint32_t kept_flags = GLOW_CMOD | GLOW_ALPHA_TEST | GLOW_DETAIL;
    const glm::vec4 identity{1, 0, 0, 1};
    const glm::vec4 scaled{0.5f, 0, 0, 0.25f};

    struct Case {
        const char* name;
        // Holds the shown variant, the variant faded from if there is one, and the fade's alpha
        // from 0 to 255.
        ResolvedVariant state;
        std::uint32_t flags;         // besides the kept ones
        ImageHandle base;            // the base colour texture
        gpu::UvTransform uv;         // its transform
        ImageHandle fade_from, fade_to;
        float fade_alpha;
        // The offsets pack two transforms in one vector: x and y belong to the faded-from texture,
        // z and w to the faded-to one. A fade from variant 0 to the panned variant 1 therefore
        // gives (0, 0, 0.5, 0), and the reverse gives (0.5, 0, 0, 0).
        glm::vec4 fade_from_linear, fade_to_linear, fade_offsets;
        ImageHandle glow, mask;
        // Packed like the fade offsets, with the glow in x and y and the mask in z and w.
        glm::vec4 glow_linear, mask_linear, offsets;
    };
    const gpu::UvTransform uv_scaled{glm::mat2(0.5f, 0.0f, 0.0f, 0.25f), {0.0f, 0.0f}};
    const gpu::UvTransform uv_panned{glm::mat2(1.0f), {0.5f, 0.0f}};
    const gpu::UvTransform uv_identity{glm::mat2(1.0f), {0.0f, 0.0f}};
    // During a fade both base textures sit in the fade slots, so the base colour texture is empty
    // and its transform is the identity. A fade at alpha 0 or 255 is still a fade and keeps its
    // flag. The glow and mask are not blended: they come from the shown variant at once, so fading
    // from 1 to 0 has no glow layer. When either variant lacks a texture, the shown one is used
    // without a fade.
    const Case cases[] = {
        {"no glow layer: flags off, textures cleared, transforms kept", {0, std::nullopt, 0}, 0, table.first,
         uv_scaled, {}, {}, 0.75f, {4, 4, 4, 4}, {3, 3, 3, 3}, {2, 2, 2, 2}, {}, {}, {7, 7, 7, 7}, {6, 6, 6, 6},
         {5, 5, 5, 5}},
        {"a masked glow layer", {1, std::nullopt, 0}, GLOW_LAYER | GLOW_MASKED, table.second, uv_panned, {}, {},
         0.75f, {4, 4, 4, 4}, {3, 3, 3, 3}, {2, 2, 2, 2}, table.glow, table.mask, identity, scaled,
         {0.5f, 0, 0, 0}},
        {"a glow without mask: identity mask slot", {2, std::nullopt, 0}, GLOW_LAYER, {}, uv_identity, {}, {},
         0.75f, {4, 4, 4, 4}, {3, 3, 3, 3}, {2, 2, 2, 2}, table.glow, {}, identity, identity, {0, 0, 0, 0}},
        {"a fade between two textures, alpha 51", {1, 0, 51}, GLOW_LAYER | GLOW_MASKED | GLOW_FADE, {},
         uv_identity, table.first, table.second, 0.2f, scaled, identity, {0, 0, 0.5f, 0}, table.glow, table.mask,
         identity, scaled, {0.5f, 0, 0, 0}},
        {"alpha 0", {1, 0, 0}, GLOW_LAYER | GLOW_MASKED | GLOW_FADE, {}, uv_identity, table.first, table.second,
         0.0f, scaled, identity, {0, 0, 0.5f, 0}, table.glow, table.mask, identity, scaled, {0.5f, 0, 0, 0}},
        {"alpha 255", {0, 1, 255}, GLOW_FADE, {}, uv_identity, table.second, table.first, 1.0f, identity, scaled,
         {0.5f, 0, 0, 0}, {}, {}, {7, 7, 7, 7}, {6, 6, 6, 6}, {5, 5, 5, 5}},
        {"no fade when the faded-from variant has no texture", {0, 2, 128}, 0, table.first, uv_scaled, {}, {},
         0.75f, {4, 4, 4, 4}, {3, 3, 3, 3}, {2, 2, 2, 2}, {}, {}, {7, 7, 7, 7}, {6, 6, 6, 6}, {5, 5, 5, 5}},
        {"no fade when the shown variant has no texture", {2, 1, 128}, GLOW_LAYER, {}, uv_identity, {}, {}, 0.75f,
         {4, 4, 4, 4}, {3, 3, 3, 3}, {2, 2, 2, 2}, table.glow, {}, identity, identity, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const GlowMaterial m = variant_material(stored, sequence, c.state, 2.0f);
        const GlowParams& p = m.extension.params;
        EXPECT_EQ(p.flags, kept_flags | c.flags);
        EXPECT_EQ(m.base.base_color_texture, c.base);
        EXPECT_TRUE(same_uv_transform(m.base.uv_transform, c.uv));
        EXPECT_EQ(m.extension.fade_from, c.fade_from);
        EXPECT_EQ(m.extension.fade_to, c.fade_to);
        // Exact comparison works here because 51 / 255 rounds to the same float as 0.2f.
        EXPECT_EQ(p.fade_alpha, c.fade_alpha);
        EXPECT_EQ(p.fade_from_linear, c.fade_from_linear);
        EXPECT_EQ(p.fade_to_linear, c.fade_to_linear);
        EXPECT_EQ(p.fade_offsets, c.fade_offsets);
        EXPECT_EQ(m.extension.glow, c.glow);
        EXPECT_EQ(m.extension.mask, c.mask);
        EXPECT_EQ(p.glow_linear, c.glow_linear);
        EXPECT_EQ(p.mask_linear, c.mask_linear);
        EXPECT_EQ(p.offsets, c.offsets);
        // What the variants do not own keeps its stored value.
        EXPECT_EQ(p.cmod, stored.extension.params.cmod);
        EXPECT_EQ(p.alpha_ref, 0.125f);
        EXPECT_EQ(p.detail_linear, glm::vec4(9, 0, 0, 9));
        EXPECT_EQ(m.base.perceptual_roughness, 0.3f);
        EXPECT_EQ(m.extension.comb, identity_comb()); // no variant has a combiner
    }
    // The alpha mode, the cutoff and the base colour belong to the variant and replace the stored
    // ones, unlike the fields checked at the end of the loop.
    const GlowMaterial blended = variant_material(stored, sequence, {1, std::nullopt, 0}, 2.0f);
    EXPECT_EQ(blended.base.alpha_mode, gpu::BlendMode::Mask);
    EXPECT_EQ(blended.base.alpha_cutoff, 0.25f);
    EXPECT_EQ(variant_material(stored, sequence, {0, std::nullopt, 0}, 2.0f).base.base_color,
              glm::vec4(0.5f, 0.5f, 0.5f, 1.0f));
}

// One glow item following sequence 0 of the map.
struct GlowVariantLog : ::testing::Test {
    // The parts one animate_glow_at call needs: a single entry with the three-variant sequence,
    // one item that points at entry 0, and one pick slot for sequence 0. The capture lives as long
    // as the fixture, so its counts cover all calls in a test.
    SequenceTable table;
    MapGlow glow;
    mat_seq::MapSequences sequences;
    core::Assets<GlowMaterial> materials;
    havenrun::EventCapture log;
    core::Handle<GlowMaterial> handle;

    void SetUp() override
    {
        GlowEntry entry{.name = "Pkg.Sign"};
        entry.sequence = table.sequence();
        glow.entries.push_back(entry);
        handle = materials.add({});
        glow.items.push_back({handle, 0});
        // There must be a slot for the sequence before show or fade runs, since both write to
        // index 0 without growing the list.
        sequences.picks = {std::nullopt};
    }
    // A resting pick has a zero first field and names the same item as source and target; fade
    // sets that field to 1 and gives two items. Env cases below build their picks in the same way.
    void show(std::size_t item) { sequences.picks[0] = mat_seq::SequencePick{0, 0, item, item}; }
    void fade(std::size_t from, std::size_t to, std::uint8_t alpha)
    {
        sequences.picks[0] = mat_seq::SequencePick{1, alpha, from, to};
    }
    // A write through the asset store raises the version, so two equal readings mean that the pass
    // left the material alone.
    std::uint32_t version() const { return materials.get(handle)->version; }
};

// The second call repeats the time 1.5 on purpose. Variant 1 pans, so a later time would give new
// offsets and a rewrite even though the sequence state had not changed.
TEST_F(GlowVariantLog, TheFirstStateAndEachChangeAreLoggedOnce)
{
    show(1);
    animate_glow_at(1.5f, glow, sequences, materials);
    const std::uint32_t after_first = version();
    EXPECT_GT(after_first, 0u);
    EXPECT_EQ(materials.get(handle)->extension.glow, table.glow);
    // An unchanged state rewrites nothing and logs nothing.
    animate_glow_at(1.5f, glow, sequences, materials);
    EXPECT_EQ(version(), after_first);
    // A fade is a state of its own: the shown variant is still 1, yet a new line appears because
    // the faded-from variant and the alpha belong to what is compared.
    fade(0, 1, 51);
    animate_glow_at(2.0f, glow, sequences, materials);
    show(0);
    animate_glow_at(2.25f, glow, sequences, materials);
    EXPECT_EQ(log.fields_of("glow_seq_variant"),
              (std::vector<std::string>{
                  "material=Pkg.Sign t=1.500 variant=1 fade=none glow=true texture=true",
                  "material=Pkg.Sign t=2.000 variant=1 fade=from_variant_0_alpha_51 glow=true texture=true",
                  "material=Pkg.Sign t=2.250 variant=0 fade=none glow=false texture=true",
              }));
}

// Sixty different alphas make sixty new states, of which 40 are logged. The budget must hold back
// only the lines, so the material has to carry the last alpha, 59 / 255, long after the logging
// stopped.
TEST_F(GlowVariantLog, AfterFortyEventsChangesStillReachTheMaterial)
{
    for (int frame = 0; frame < 60; ++frame) {
        fade(0, 1, static_cast<std::uint8_t>(frame)); // the alpha moves every frame
        animate_glow_at(static_cast<float>(frame), glow, sequences, materials);
    }
    EXPECT_EQ(log.count("glow_seq_variant"), 40u);
    EXPECT_EQ(materials.get(handle)->extension.params.fade_alpha, 59.0f / 255.0f);
    // A second item of the same entry shares the entry's budget.
    glow.items.push_back({materials.add({}), 0});
    // The added item has not shown a state yet, so with a budget of its own it would log its first
    // one. The count stays at 40, while its material still receives variant 2 and its glow
    // texture.
    show(2);
    animate_glow_at(61.0f, glow, sequences, materials);
    EXPECT_EQ(log.count("glow_seq_variant"), 40u);
    EXPECT_EQ(materials.get(glow.items[1].material)->extension.glow, table.glow);
}

// The state is logged even when the item's material cannot be found, so the log follows the
// sequence and not the write. The second half tests the early return: without items and without
// sequences the call leaves first_time unset, and a single sequence is enough to get past it.
TEST_F(GlowVariantLog, AMissingMaterialStillLogsAndNothingRunsWithoutItemsOrSequences)
{
    glow.items[0].material = core::Handle<GlowMaterial>{};
    show(1);
    animate_glow_at(1.0f, glow, sequences, materials);
    EXPECT_EQ(log.count("glow_seq_variant"), 1u);

    MapGlow empty;
    animate_glow_at(1.0f, empty, mat_seq::MapSequences{}, materials);
    EXPECT_FALSE(empty.first_time); // returned before the static pass
    mat_seq::MapSequences one;
    one.sequences.resize(1);
    animate_glow_at(1.0f, empty, one, materials);
    // The first run past the early return records its time here.
    EXPECT_EQ(empty.first_time, 1.0f);
}

// ---- the environment pass

TEST(GlowEnvironmentPass, EnvironmentMaterialsFollowTheCurrentVariantDirectly)
{
    SequenceTable table;
    core::Assets<EnvMaterial> envs;
    core::Assets<GlowMaterial> materials;
    EnvMaterial stored;
    // These values mark what the pass may leave alone. Without a glow layer the transforms stay as
    // stored, so the first case expects the 7s and 5s back, and the identity for the mask, which
    // is not set here.
    stored.extension.glow_params.glow_linear = {7, 7, 7, 7};
    stored.extension.glow_params.offsets = {5, 5, 5, 5};
    stored.extension.glow_params.cmod = {0.5f, 1, 1, 1};
    stored.extension.glow_params.flags = GLOW_CMOD;
    stored.extension.flags = env_map::env_flag::camera_space;
    MapGlow glow;
    GlowEntry entry{.name = "Pkg.Chrome"};
    entry.sequence = table.sequence();
    entry.env = envs.add(stored);
    glow.entries.push_back(entry);
    glow.entries.push_back(GlowEntry{.name = "Pkg.Plain", .env = envs.add(stored)}); // follows no sequence
    mat_seq::MapSequences sequences; // no glow items: the map's sequences make the passes run
    sequences.sequences.resize(1);

    struct Case {
        const char* name;
        std::optional<mat_seq::SequencePick> pick;
        std::uint32_t flags;
        ImageHandle glow, mask;
        glm::vec4 glow_linear, mask_linear, offsets;
    };
    const glm::vec4 identity{1, 0, 0, 1};
    // Unlike the variant cases above, these run one after another on the same material. The third
    // therefore also shows that the mask texture, its flag and its scaled transform from the
    // second are taken away again. Its pick has alpha 10 on the way from item 1 to item 2, yet
    // variant 2 is shown in full.
    const Case cases[] = {
        {"the default key: no glow layer", std::nullopt, GLOW_CMOD, {}, {}, {7, 7, 7, 7}, identity, {5, 5, 5, 5}},
        {"a masked glow layer", mat_seq::SequencePick{0, 0, 1, 1}, GLOW_CMOD | GLOW_LAYER | GLOW_MASKED, table.glow,
         table.mask, identity, {0.5f, 0, 0, 0.25f}, {0.5f, 0, 0, 0}},
        {"a fade shows its target at once", mat_seq::SequencePick{1, 10, 1, 2}, GLOW_CMOD | GLOW_LAYER, table.glow,
         {}, identity, identity, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Without a pick the binding's default key applies, here key 0 and so variant 0.
        sequences.picks = {c.pick};
        animate_glow_at(2.0f, glow, sequences, materials, &envs);
        const env_map::EnvExt& e = envs.get(*glow.entries[0].env)->extension;
        EXPECT_EQ(e.glow_params.flags, c.flags);
        EXPECT_EQ(e.glow, c.glow);
        EXPECT_EQ(e.glow_mask, c.mask);
        EXPECT_EQ(e.glow_params.glow_linear, c.glow_linear);
        EXPECT_EQ(e.glow_params.mask_linear, c.mask_linear);
        EXPECT_EQ(e.glow_params.offsets, c.offsets);
        EXPECT_EQ(e.glow_params.cmod, glm::vec4(0.5f, 1, 1, 1));
        EXPECT_EQ(e.flags, env_map::env_flag::camera_space);
    }
    // The same state again leaves the material unmodified; an entry without
    // sequences is never touched.
    const std::uint32_t version = envs.get(*glow.entries[0].env)->version;
    // The time has moved on to 2.5 but variant 2's glow has no modifiers, so the computed material
    // is the same and no write is due. With a panned variant the version would have risen.
    animate_glow_at(2.5f, glow, sequences, materials, &envs);
    EXPECT_EQ(envs.get(*glow.entries[0].env)->version, version);
    EXPECT_EQ(envs.get(*glow.entries[1].env)->version, 0u);
    // A missing environment material is skipped.
    envs.remove(glow.entries[0].env->id());
    // Switching to variant 0 changes the wanted state, so the pass has a reason to look for the
    // removed material. No value is checked afterwards; the test is that the call returns.
    sequences.picks = {mat_seq::SequencePick{0, 0, 0, 0}};
    animate_glow_at(3.0f, glow, sequences, materials, &envs);
}

// ---- the static pass's combiner

CombSource panning_stage_zero()
{
    // Two stages are counted but only stage 0 has a modifier list, so stage 1 stands for a stage
    // that is drawn and logged without moving.
    CombSource source;
    source.params.count = 2;
    source.stage_mods = {{pan_u}};
    return source;
}

// Calls the static pass directly, without the sequence pass or the early return of
// animate_glow_at. The log line lists one offset pair per counted stage, so the unmoved stage 1
// appears as (0.0000,0.0000).
TEST(GlowStaticPass, CombinerStagesMoveAndAreLogged)
{
    havenrun::EventCapture log;
    core::Assets<GlowMaterial> materials;
    MapGlow glow;
    glow.entries.push_back(GlowEntry{.name = "Pkg.Stage", .comb = panning_stage_zero()});
    glow.items.push_back({materials.add({}), 0});

    animate_static(glow, materials, 2.0f);
    const GlowMaterial& m = *materials.get(glow.items[0].material);
    EXPECT_EQ(m.extension.comb.stages[0].offset, (std::array<float, 4>{0.5f, 0, 0, 0}));
    EXPECT_EQ(m.extension.comb.count, 2u);
    EXPECT_EQ(log.fields_of("combiner_uv"),
              std::vector<std::string>{"kind=glow material=Pkg.Stage t=2.00 stages=2 offsets=[(0.5000,0.0000),"
                                       "(0.0000,0.0000)]"});
    // Copied before the second call, because m refers to the stored material and would show any
    // new version itself.
    const std::uint32_t version = m.version;
    animate_static(glow, materials, 2.0f); // the same time writes nothing
    EXPECT_EQ(materials.get(glow.items[0].material)->version, version);
}

// Here a missing combiner means that the block is left alone, whereas glow_layer_params resets it.
// The stored count of 5 is a marker for that, and the panned glow offset proves that the pass did
// write this material.
TEST(GlowStaticPass, WithoutACombinerTheBlockKeepsItsValue)
{
    core::Assets<GlowMaterial> materials;
    MapGlow glow;
    GlowEntry entry{.name = "Pan"};
    entry.glow_mods = {pan_u};
    glow.entries.push_back(entry);
    GlowMaterial stored;
    stored.extension.comb.count = 5;
    glow.items.push_back({materials.add(stored), 0});
    animate_static(glow, materials, 2.0f);
    EXPECT_EQ(materials.get(glow.items[0].material)->extension.comb.count, 5u);
    EXPECT_EQ(materials.get(glow.items[0].material)->extension.params.offsets, glm::vec4(0.5f, 0, 0, 0));
}

// The combiner has a modifier on stage 0 but a count of 0. The modifier is enough to have it
// logged, while the count sets how many offsets are listed, hence the empty brackets.
TEST(GlowStaticPass, AtMostFortyCombinerLinesARunAndAnEmptyCombinerShowsNoStages)
{
    havenrun::EventCapture log;
    core::Assets<GlowMaterial> materials;
    MapGlow glow;
    CombSource empty;
    empty.stage_mods = {{pan_u}};
    glow.entries.push_back(GlowEntry{.name = "Empty", .comb = empty});
    for (int i = 0; i < 45; ++i)
        glow.items.push_back({materials.add({}), 0});
    animate_static(glow, materials, 0.0f);
    EXPECT_EQ(log.count("combiner_uv"), 40u);
    EXPECT_EQ(log.fields_of("combiner_uv")[0], "kind=glow material=Empty t=0.00 stages=0 offsets=[]");
    // The 45 items go beyond both limits, and the two kinds of line are limited separately: 40 for
    // combiner stages and 10 for glow coordinates.
    EXPECT_EQ(log.count("glow_uv"), 10u);
    // The pass was last logged at 0.0, so at 0.4 the gap has not passed and the count must stay at
    // 40.
    animate_static(glow, materials, 0.4f); // inside the half-second gap
    EXPECT_EQ(log.count("combiner_uv"), 40u);
}

} // namespace
} // namespace render::glow

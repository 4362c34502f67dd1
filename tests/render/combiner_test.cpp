// Combiner stages: the uniform block's bytes, the CPU reference against the
// stage tables' worked numbers, the GPU stages and every blend code in the
// pixel harness, the block at a time and the additive animation.
#include "combiner_reference.hpp"
#include "app_pixels.hpp"
#include "gpu_support.hpp"
#include "base/event_log.hpp"
#include "render/combiner.hpp"
#include "render/glow_combiner.hpp"
#include "render/gpu/plugin.hpp"

#include <bit>

namespace render::combiner {
namespace {

namespace ref = render::testing_reference;
namespace cref = render::testing_reference::comb;
using gpu::testing::pixel_at;

// Joins four bytes with the lowest first, so the expected layout is little-endian whatever the
// host's byte order. The caller must leave at least four bytes from `at`.
std::uint32_t u32_at(const std::vector<std::uint8_t>& bytes, std::size_t at)
{
    // The top byte is widened to unsigned first: a plain byte promotes to int, and 128 or more
    // shifted by 24 would not fit int's positive range. The lower three shifts stay below 2^24.
    return bytes[at] | (bytes[at + 1] << 8) | (bytes[at + 2] << 16) | (std::uint32_t{bytes[at + 3]} << 24);
}

// Reinterprets the stored bits without rounding, so the tests can compare floats with EXPECT_EQ.
float f32_at(const std::vector<std::uint8_t>& bytes, std::size_t at)
{
    return std::bit_cast<float>(u32_at(bytes, at));
}

TEST(CombParamsBytes, EveryFieldSitsAtItsOffset)
{
    CombParams p;
    // The values differ by stage and by position, so a swapped field or a wrong stride shows. A
    // stage takes 64 bytes: ops at 0, alpha_ops at 16, linear at 32, offset at 48. Eight stages
    // end at 512, where tfactor starts.
    for (std::uint32_t i = 0; i < 8; ++i) {
        p.stages[i].ops = {i + 1, i + 2, i + 3, i + 4};
        p.stages[i].alpha_ops = {i + 10, i + 11, i + 12, i + 13};
        p.stages[i].linear = {0.5f * i, 1.0f, 2.0f, 3.0f};
        p.stages[i].offset = {-1.0f * i, 0.25f, 7.0f, 8.0f};
    }
    p.tfactor = {0.1f, 0.2f, 0.3f, 0.4f};
    p.cmod = {0.5f, 0.6f, 0.7f, 0.8f};
    p.count = 5;
    // Flag bit 16 with 128 in bits 8 to 15, so the check at offset 548 covers both parts of the
    // word.
    p.flags = 16 | (128 << 8);
    // Starts with three filled bytes, so the write has to grow the buffer to 560 and also replace
    // what was there: a write that appended would leave 0xAB in stage 0's op.
    std::vector<std::uint8_t> bytes(3, 0xAB);
    write_comb_params(p, bytes);
    ASSERT_EQ(bytes.size(), 560u);
    for (std::uint32_t i = 0; i < 8; ++i) {
        SCOPED_TRACE(i);
        const std::size_t base = 64 * i;
        EXPECT_EQ(u32_at(bytes, base + 0), i + 1);
        EXPECT_EQ(u32_at(bytes, base + 12), i + 4);
        EXPECT_EQ(u32_at(bytes, base + 16), i + 10);
        EXPECT_EQ(u32_at(bytes, base + 28), i + 13);
        EXPECT_EQ(f32_at(bytes, base + 32), 0.5f * i);
        EXPECT_EQ(f32_at(bytes, base + 44), 3.0f);
        EXPECT_EQ(f32_at(bytes, base + 48), -1.0f * i);
        EXPECT_EQ(f32_at(bytes, base + 52), 0.25f);
    }
    EXPECT_EQ(f32_at(bytes, 512), 0.1f);
    EXPECT_EQ(f32_at(bytes, 524), 0.4f);
    EXPECT_EQ(f32_at(bytes, 528), 0.5f);
    EXPECT_EQ(f32_at(bytes, 540), 0.8f);
    EXPECT_EQ(u32_at(bytes, 544), 5u);
    EXPECT_EQ(u32_at(bytes, 548), 16u | (128u << 8));
    EXPECT_EQ(u32_at(bytes, 552), 0u) << "the padding is zero";
    EXPECT_EQ(u32_at(bytes, 556), 0u);

    // The block ends at 560, so byte 599 lies past it and must keep its fill.
    std::vector<std::uint8_t> larger(600, 0xCD);
    write_comb_params(p, larger);
    EXPECT_EQ(larger.size(), 600u) << "a larger buffer keeps its size";
    EXPECT_EQ(larger[599], 0xCD);
}

// The neutral stage selects its first argument, current, for colour and alpha, with no texture
// (slot 255) and an identity matrix without offset. A stage left at its defaults thus passes the
// previous result on unchanged.
TEST(CombParamsBytes, UnusedSlotsHoldTheNeutralStage)
{
    const CombStage neutral;
    EXPECT_EQ(neutral.ops, (std::array<std::uint32_t, 4>{2, 1, 1, 255}));
    EXPECT_EQ(neutral.alpha_ops, (std::array<std::uint32_t, 4>{2, 1, 1, 0}));
    EXPECT_EQ(neutral.linear, (std::array<float, 4>{1, 0, 0, 1}));
    EXPECT_EQ(neutral.offset, (std::array<float, 4>{0, 0, 0, 0}));
}

// Builds a reference stage from its colour and alpha halves. The texture slot sits in the fourth
// colour entry alone; the fourth alpha entry is set to 0, which evaluate does not read.
cref::Stage stage(std::uint32_t op, std::uint32_t a1, std::uint32_t a2, std::uint32_t slot, std::uint32_t alpha_op,
                  std::uint32_t alpha_a1, std::uint32_t alpha_a2)
{
    return {{op, a1, a2, slot}, {alpha_op, alpha_a1, alpha_a2, 0}};
}

TEST(CombConstants, FixTheCountedStagesAndTheirTextureSlots)
{
    CombParams two;
    two.count = 2;
    two.stages[0].ops[3] = 1;
    two.stages[1].ops[3] = 4;
    two.stages[2].ops[3] = 3; // past the count: not fixed
    CombParams many;
    many.count = 12;
    struct Case {
        const char* name;
        CombParams params;
        gpu::PipelineConstants want;
    };
    // The constants are the stage count followed by eight slots. With a count of 2, slots 1 and 4
    // are taken and the remaining six stay 0, including stage 2's slot 3. With a count of 12, the
    // first constant becomes 8 and all eight default slots of 255 follow.
    const Case cases[] = {
        {"no stages: the block decides, as unspecialized", CombParams{}, {}},
        {"two stages and their slots", two, {2, 1, 4, 0, 0, 0, 0, 0, 0}},
        {"a count past the slots is cut to eight", many, {8, 255, 255, 255, 255, 255, 255, 255, 255}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(comb_constants(c.params), c.want);
    }
    // The constants belong to the pipeline key, so two materials that differ in stage count or
    // counted slots must not end up sharing a key.
    CombAddMaterial material;
    material.comb = two;
    EXPECT_EQ(comb_add_pipeline_key(material).constants, comb_constants(two)) << "the material's pipeline is its own";
}

// The stages' worked numbers, checked on the reference the GPU rows use.
TEST(CombReference, TheStageTablesWorkedNumbers)
{
    // Slot 0 has a different value in each colour channel, so a mixed-up channel shows; the other
    // slots are a flat 0.2 that differs from all of them.
    const cref::Slots slots{glm::dvec4(0.8, 0.6, 0.4, 0.5), glm::dvec4(0.2), glm::dvec4(0.2), glm::dvec4(0.2),
                            glm::dvec4(0.2)};
    const glm::dvec4 tf(0.5);
    std::array<cref::Stage, 8> s{};
    EXPECT_EQ(cref::evaluate(s, 0, tf, slots), glm::dvec4(1.0)) << "no stages: opaque white";

    s[0] = stage(2, 2, 1, 255, 2, 2, 1);
    EXPECT_EQ(cref::evaluate(s, 1, tf, slots), glm::dvec4(0.0)) << "slot 255 gives zero";
    // Code 18 is 16 + 2: the texture argument with the complement bit, here 1 - 0.
    s[0] = stage(2, 18, 1, 255, 2, 18, 1);
    EXPECT_EQ(cref::evaluate(s, 1, tf, slots), glm::dvec4(1.0)) << "its complement gives one";

    // Argument code 0 is constant white. Operation 12 has no case of its own in the reference and
    // falls to the default, which ignores the second argument, texture 0.
    s[0] = stage(12, 0, 2, 0, 12, 0, 2);
    EXPECT_EQ(cref::evaluate(s, 1, tf, slots), glm::dvec4(1.0)) << "vertex colour is white, op 12 takes arg 1";
    // Texture alpha is 0.5 and so is the factor. The colour form a + a_alpha * b would give 0.5 +
    // 0.5 * 0.5 = 0.75, so 0.5 shows that the alpha channel takes the other branch.
    s[0] = stage(2, 2, 1, 0, 18, 2, 3);
    EXPECT_EQ(cref::evaluate(s, 1, tf, slots).a, 0.5) << "op 18 on alpha takes the first alpha argument";

    const glm::dvec4 three_quarters(0.75);
    s[0] = stage(7, 3, 3, 255, 7, 3, 3);
    EXPECT_EQ(cref::evaluate(s, 1, three_quarters, slots), glm::dvec4(1.0)) << "0.75 + 0.75 clamps to 1";

    // Modulating slot 0 by the factor gives 0.8 * 0.5 = 0.4 in red and 0.4 * 0.5 = 0.2 in blue.
    s[0] = stage(4, 2, 3, 0, 4, 2, 3);
    const glm::dvec4 halved = cref::evaluate(s, 1, tf, slots);
    EXPECT_DOUBLE_EQ(halved.r, 0.4);
    EXPECT_DOUBLE_EQ(halved.b, 0.2);

    // Colour and alpha use different unknown codes with their arguments in opposite order: colour
    // selects the texture, alpha the factor.
    s[0] = stage(9, 2, 3, 0, 11, 3, 2);
    const glm::dvec4 unknown = cref::evaluate(s, 1, tf, slots);
    EXPECT_DOUBLE_EQ(unknown.r, 0.8) << "an unknown code selects argument 1";
    EXPECT_DOUBLE_EQ(unknown.a, 0.5);

    // Each stage adds the factor to current. Stage 0 is then replaced by a plain select, because
    // current starts at white and adding to it would clamp at 1 from the outset. Eight stages give
    // 0.1 + 7 * 0.1 = 0.8; a ninth would give 0.9. The small tolerance covers the repeated
    // addition of 0.1.
    for (auto& each : s)
        each = stage(7, 1, 3, 255, 7, 1, 3);
    s[0] = stage(2, 3, 1, 255, 2, 3, 1);
    const glm::dvec4 tenth(0.1);
    EXPECT_NEAR(cref::evaluate(s, 9, tenth, slots).r, 0.8, 1e-12) << "a count above 8 runs 8 stages";

    EXPECT_EQ(cref::world_lookup({0, 0, -1}), glm::dvec3(1, 0, 0));
}

// ---- the stages and blend codes on the GPU

const glm::vec4 background{0.2f, 0.4f, 0.6f, 1.0f};

// Texture slot colours as stored bytes (slot 4: the cube's -X face, which a
// quad facing the camera reflects into in world space).
constexpr std::array<std::array<std::uint8_t, 4>, 4> slot_bytes{{
    {200, 100, 50, 128},
    {30, 60, 90, 255},
    {255, 0, 128, 64},
    {10, 200, 10, 200},
}};
// One texel a face, all different, so the pixel tells which face was read. The two faces the rows
// expect, -X in world space and -Z in camera space, also have alphas of their own (200 and 100),
// which show under blend code 7.
constexpr std::array<std::array<std::uint8_t, 4>, 6> cube_faces{{
    {255, 0, 0, 255},   // +X
    {0, 255, 0, 200},   // -X
    {0, 0, 255, 255},   // +Y
    {255, 255, 0, 255}, // -Y
    {0, 255, 255, 255}, // +Z
    {255, 0, 255, 100}, // -Z
}};

// Scales bytes to 0..1 without sRGB decoding, because the stages calculate on stored values;
// expected() converts to linear after them.
glm::dvec4 stored(const std::array<std::uint8_t, 4>& bytes)
{
    return glm::dvec4(bytes[0], bytes[1], bytes[2], bytes[3]) / 255.0;
}

// One quad to draw and to predict. `stages` may hold at most eight entries, since both draw_row
// and expected copy it into eight places without a check. `count` is given apart from it so a row
// can ask for more stages than exist; entries not listed stay neutral.
struct Row {
    const char* name;
    std::vector<cref::Stage> stages;
    std::uint32_t count;
    glm::vec4 tfactor{0.25f, 0.5f, 0.75f, 0.4f};
    std::uint8_t blend = 3;
    std::uint32_t flags = 0;
    glm::vec4 cmod{1.0f};
    float fog_end = 0.0f; // engine fog from 0 to this distance (the quad is 5 away); 0: none
};

// Draws each row with the real material and predicts the same pixel with the CPU reference. Both
// sides read the same Row and the same byte tables, so a new field has to be handled in draw_row
// and in expected alike.
class CombinerPixels : public gpu::testing::GpuTest {
protected:
    void SetUp() override
    {
        GpuTest::SetUp();
        // The base set-up can end without a renderer; the resources below need one.
        if (!renderer)
            return;
        auto made = renderer->register_material_kind({"comb_additive", comb_add_fragment_source(), comb_bindings()});
        ASSERT_TRUE(made) << made.error().message;
        kind = *made;
        // With a single texel a texture gives the same colour at any coordinate, so these rows
        // depend on neither the quad's coordinates nor the stage matrices.
        for (std::size_t i = 0; i < 4; ++i)
            textures[i] = image(1, 1, {slot_bytes[i].begin(), slot_bytes[i].end()});
        // The faces are joined in table order, so index 1 is the -X layer and index 5 the -Z
        // layer, the two that expected() reads.
        std::vector<std::uint8_t> faces;
        for (const auto& face : cube_faces)
            faces.insert(faces.end(), face.begin(), face.end());
        auto created = renderer->create_image({1, 1, 6, 1, true, faces});
        ASSERT_TRUE(created) << created.error().message;
        cube = *created;
        // The depth of -5 puts the quad 5 in front of the camera, the distance that expected()
        // hands to the fog. Moving one means changing the other.
        quad = mesh(gpu::testing::quad(-1, -1, 1, 1, -5));
    }

    // The centre pixel of the background with one quad of this material.
    gpu::testing::Pixel draw_row(const Row& row)
    {
        CombParams p;
        for (std::size_t i = 0; i < row.stages.size(); ++i) {
            p.stages[i].ops = row.stages[i].ops;
            p.stages[i].alpha_ops = row.stages[i].alpha_ops;
        }
        p.count = row.count;
        p.tfactor = {row.tfactor.r, row.tfactor.g, row.tfactor.b, row.tfactor.a};
        p.cmod = {row.cmod.r, row.cmod.g, row.cmod.b, row.cmod.a};
        p.flags = row.flags;
        CombAddMaterial m;
        m.blend = row.blend;
        // The values go in as the parameter block, then textures 0 to 3, then the cube. The
        // pipeline key comes from a material that has just the blend code set, so its stage count
        // is the default and not the row's.
        gpu::MaterialDesc desc{kind, {comb_params_bytes(p)}, comb_add_pipeline_key(m)};
        for (const gpu::ImageId texture : textures)
            desc.values.emplace_back(gpu::TextureBinding{texture, {}});
        desc.values.emplace_back(gpu::TextureBinding{cube, {}});
        auto material = renderer->create_material(desc);
        // This function returns a value, so a fatal assertion cannot be used here; after a failure
        // the draw goes on with a default material id.
        EXPECT_TRUE(material) << material.error().message;
        gpu::FrameDesc frame;
        frame.cameras = {gpu::testing::ortho_camera(target, background)};
        // The fog colour is far from black on purpose of contrast: the reference fades the source
        // to 0, so a shader that mixed this colour in would miss the expected pixel.
        if (row.fog_end > 0.0f)
            frame.cameras[0].fog = {true, {0.9f, 0.8f, 0.7f, 1.0f}, 0.0f, row.fog_end, gpu::FogStyle::Engine};
        frame.draws = {{quad, material.value_or(gpu::MaterialId{})}};
        return pixel_at(draw(frame), 32, 32);
    }

    // What the reference says the centre pixel is.
    std::array<int, 3> expected(const Row& row)
    {
        // Bit 2 of the flags is the camera-space lookup, which moves the expected cube face from
        // -X to -Z.
        cref::Slots slots{stored(slot_bytes[0]), stored(slot_bytes[1]), stored(slot_bytes[2]), stored(slot_bytes[3]),
                          stored(cube_faces[(row.flags & 2) ? 5 : 1])};
        std::array<cref::Stage, 8> stages{};
        std::copy(row.stages.begin(), row.stages.end(), stages.begin());
        glm::dvec4 r = cref::evaluate(stages, row.count, glm::dvec4(row.tfactor), slots);
        // The modifier is applied to the stages' finished result, colour and alpha together, and
        // before the alpha test below, so it can change whether a pixel survives.
        if (row.flags & 8)
            r = glm::clamp(r * glm::dvec4(row.cmod), 0.0, 1.0);
        glm::dvec3 bg;
        // The blend reads what the target holds after the clear, so the background goes through
        // its 8-bit stored value and back to linear, rounding included.
        for (int c = 0; c < 3; ++c)
            bg[c] = ref::to_linear(ref::stored8(background[c]) / 255.0);
        glm::dvec3 out = bg;
        const bool discarded = (row.flags & 16) && r.a * 255.0 < ((row.flags >> 8) & 255) + 0.5;
        if (!discarded) {
            // From here on the colour is linear, because fog and blend work on linear light for an
            // sRGB target. Alpha is not converted: it goes to the blend as the stages left it.
            glm::dvec3 c{ref::to_linear(r.r), ref::to_linear(r.g), ref::to_linear(r.b)};
            if (row.fog_end > 0.0f)
                c = glm::dvec3(ref::engine_fog(c.r, 0.0, 1.0, 5.0, 0.0, row.fog_end),
                               ref::engine_fog(c.g, 0.0, 1.0, 5.0, 0.0, row.fog_end),
                               ref::engine_fog(c.b, 0.0, 1.0, 5.0, 0.0, row.fog_end));
            out = cref::blended(row.blend, c, r.a, bg);
        }
        return {ref::stored8(out.r), ref::stored8(out.g), ref::stored8(out.b)};
    }

    // Two steps a channel are allowed between GPU and reference, for rounding in 8-bit textures,
    // target and shader arithmetic. The trace names the row that failed.
    void check(const std::vector<Row>& rows)
    {
        for (const Row& row : rows) {
            SCOPED_TRACE(row.name);
            gpu::testing::expect_near(draw_row(row), expected(row), 2);
        }
    }

    gpu::MaterialKindId kind;
    std::array<gpu::ImageId, 4> textures;
    gpu::ImageId cube;
    gpu::MeshId quad;
};

// Stage 0 puts texture 0 in current; stage 1 runs `op` on texture 1 and current.
Row operation_row(const char* name, std::uint32_t op, std::uint8_t blend)
{
    // In stage 1 argument 1 is texture 1 and argument 2 is current, which holds texture 0. In red,
    // add gives 30 + 200 = 230 of 255, while subtract gives 30 - 200, which clamps to 0.
    return {name, {stage(2, 2, 1, 0, 2, 2, 1), stage(op, 2, 1, 1, op, 2, 1)}, 2, {0.25f, 0.5f, 0.75f, 0.4f}, blend};
}

// Texture 1 has alpha 255, so through it operation 13 comes out as argument 1 alone. The extra row
// through slot 2, with alpha 64, is what shows both arguments mixed.
TEST_F(CombinerPixels, EveryOperationCode)
{
    std::vector<Row> rows;
    const std::pair<const char*, std::uint32_t> ops[] = {
        {"select 2", 3},       {"modulate", 4},          {"modulate 2x", 5},   {"modulate 4x", 6},
        {"add", 7},            {"subtract", 10},         {"vertex alpha", 12}, {"texture alpha", 13},
        {"factor alpha", 14},  {"current alpha", 16},    {"alpha add", 18},    {"disable", 1},
        {"select 1", 2},       {"unknown 9", 9},         {"unknown 11", 11},   {"unknown 17", 17},
    };
    for (const auto& [name, op] : ops) {
        rows.push_back(operation_row(name, op, 3));
        rows.push_back(operation_row(name, op, 7)); // the alpha result shows through the source-alpha blend
    }
    // Texture-alpha blending with a stage whose texture has alpha 64/255.
    rows.push_back({"texture alpha from slot 2", {stage(2, 3, 1, 255, 2, 3, 1), stage(13, 2, 1, 2, 13, 2, 1)}, 2});
    check(rows);
}

TEST_F(CombinerPixels, ArgumentsSlotsAndCounts)
{
    // Rows that write {} for the factor do not read it. Those with blend code 7 scale the source
    // by alpha, which brings the alpha result into the pixel. In the clamping row 0.75 + 0.75
    // becomes 1 before 0.75 is taken off, leaving 0.25; without the clamp between stages it would
    // be 0.75. For the high bits, 2 | 64 masked with 15 is still 2, the texture.
    const std::vector<Row> rows = {
        {"no stages is white", {}, 0},
        {"vertex colour is white", {stage(2, 0, 1, 0, 2, 0, 1)}, 1},
        {"texture factor", {stage(2, 3, 1, 255, 2, 3, 1)}, 1, {0.25f, 0.5f, 0.75f, 0.4f}, 7},
        {"complement of texture", {stage(2, 18, 1, 0, 2, 18, 1)}, 1, {}, 7},
        {"complement of current", {stage(2, 2, 1, 3, 2, 2, 1), stage(2, 17, 1, 255, 2, 17, 1)}, 2, {}, 7},
        {"complement of factor", {stage(2, 19, 1, 255, 2, 19, 1)}, 1, {0.25f, 0.5f, 0.75f, 0.4f}, 7},
        {"high bits ignored", {stage(2, 2 | 64, 1, 1, 2, 2 | 32, 1)}, 1},
        {"slot 0", {stage(2, 2, 1, 0, 2, 2, 1)}, 1},
        {"slot 1", {stage(2, 2, 1, 1, 2, 2, 1)}, 1},
        {"slot 2", {stage(2, 2, 1, 2, 2, 2, 1)}, 1, {}, 7},
        {"slot 3", {stage(2, 2, 1, 3, 2, 2, 1)}, 1},
        {"cube in world space", {stage(2, 2, 1, 4, 2, 2, 1)}, 1, {}, 7},
        {"cube in camera space", {stage(2, 2, 1, 4, 2, 2, 1)}, 1, {}, 7, comb_flag::camera_space},
        {"slot 255 is zero", {stage(2, 2, 1, 255, 2, 2, 1)}, 1, {}, 3},
        {"clamped after each stage", {stage(7, 3, 3, 255, 7, 3, 3), stage(10, 1, 3, 255, 10, 1, 3)}, 2,
         {0.75f, 0.75f, 0.75f, 0.75f}},
        {"factor 0.5 halves the stored texture", {stage(4, 2, 3, 0, 4, 2, 3)}, 1, {0.5f, 0.5f, 0.5f, 0.5f}},
    };
    check(rows);
    // The same sum as in the reference test: stage 0 selects 0.1 and seven stages add 0.1 each.
    // Counts 8 and 9 must both end at 0.8.
    std::vector<cref::Stage> eight(8, stage(7, 1, 3, 255, 7, 1, 3));
    eight[0] = stage(2, 3, 1, 255, 2, 3, 1);
    check({{"count 9 runs eight stages", eight, 9, {0.1f, 0.1f, 0.1f, 0.1f}},
           {"count 8", eight, 8, {0.1f, 0.1f, 0.1f, 0.1f}}});
}

TEST_F(CombinerPixels, EveryBlendCodeAlphaTestAndColourModifier)
{
    const cref::Stage factor = stage(2, 3, 1, 255, 2, 3, 1);
    const glm::vec4 colour{0.8f, 0.5f, 0.2f, 0.6f};
    std::vector<Row> rows;
    // In the reference codes 0, 3 and 9 have no case of their own and share the default, a plain
    // sum of source and destination.
    for (const std::uint8_t code : {0, 3, 4, 5, 6, 7, 8, 9})
        rows.push_back({"blend code", {factor}, 1, colour, code});
    // The reference value goes in bits 8 to 15. Alpha 0.5 is 127.5 of 255 and is dropped, 0.51 is
    // 130.05 and stays. In the modifier row 0.9 * 0.5 = 0.45, or 114.75, so a pixel that would
    // have passed is dropped.
    const std::uint32_t test128 = comb_flag::alpha_test | (128u << 8);
    // Code 8 gives 2 * c * d in linear light. Stored 0.735 is about 0.5 linear, so the factor is 1
    // and the background stays; stored 0.5 is about 0.21, so it darkens. In the fog rows the quad
    // at 5 lies past an end of 1 and halfway to an end of 10.
    rows.insert(rows.end(), {
        {"modulate 2x at 0.735 leaves the picture", {factor}, 1, {0.735f, 0.735f, 0.735f, 1.0f}, 8},
        {"modulate 2x at 0.5 darkens", {factor}, 1, {0.5f, 0.5f, 0.5f, 1.0f}, 8},
        {"alpha 0.5 fails reference 128", {factor}, 1, {0.8f, 0.5f, 0.2f, 0.5f}, 3, test128},
        {"alpha 0.51 passes reference 128", {factor}, 1, {0.8f, 0.5f, 0.2f, 0.51f}, 3, test128},
        {"reference 0 keeps everything", {factor}, 1, {0.8f, 0.5f, 0.2f, 0.0f}, 3, comb_flag::alpha_test},
        {"the colour modifier comes before the test", {factor}, 1, {0.8f, 0.5f, 0.2f, 0.9f}, 3,
         test128 | comb_flag::colour_modifier, {1.0f, 1.0f, 1.0f, 0.5f}},
        {"the colour modifier tints", {factor}, 1, colour, 3, comb_flag::colour_modifier, {0.5f, 1.0f, 0.25f, 1.0f}},
        {"full fog fades to black, which adds nothing", {factor}, 1, colour, 3, 0, glm::vec4(1.0f), 1.0f},
        {"half fog halves what is added", {factor}, 1, colour, 3, 0, glm::vec4(1.0f), 10.0f},
    });
    check(rows);
}

TEST(CombLibrary, SplicedAtTheFirstMarkerOnly)
{
    // The input holds the marker twice. Afterwards find and rfind must agree, which rules out two
    // markers left, and the library's comb_eval must stand before the one that stays.
    const std::string text = gpu::splice_first("a\n//COMB_LIB\nb\n//COMB_LIB\n", COMB_LIB_MARKER, comb_library());
    const auto first = text.find("comb_eval");
    ASSERT_NE(first, std::string::npos);
    EXPECT_EQ(text.find("//COMB_LIB"), text.rfind("//COMB_LIB")) << "the second marker stays";
    EXPECT_LT(first, text.find("//COMB_LIB"));
    EXPECT_EQ(comb_library().front(), '\n');
}

// ---- the block at a time and the additive animation

pkg_assets::material::TexModifier pan(float rate, float u, float v)
{
    // Wraps a panner as a modifier. Its offset is time * rate * direction, so rate 0.5 along u
    // gives 1.0 at time 2.
    return pkg_assets::material::Panner{rate, u, v};
}

TEST(CombParamsAt, StagesWithListsFollowThemTheRestStaysStatic)
{
    CombSource source;
    // Starting from a matrix that is not the identity, and with 9 in the two spare offset entries,
    // makes a recalculated stage differ from a static one: recalculation must replace the matrix
    // and zero the spare entries.
    for (auto& s : source.params.stages) {
        s.linear = {2.0f, 0.0f, 0.0f, 2.0f};
        s.offset = {0.5f, 0.5f, 9.0f, 9.0f};
    }
    source.params.count = 3;
    source.params.tfactor = {0.1f, 0.2f, 0.3f, 0.4f};
    {
        SCOPED_TRACE("no lists");
        EXPECT_EQ(glow::comb_params_at(source, 3.0f), source.params);
    }
    // Lists go by stage index. Stage 1's empty list means static, not identity: it has to keep its
    // scale of 2 and its offset of 0.5.
    source.stage_mods = {{pan(0.5f, 1, 0)}, {}, {pan(0.25f, 0, -1)}};
    const CombParams p = glow::comb_params_at(source, 2.0f);
    for (const std::size_t i : {0u, 2u}) {
        const auto uv = pkg_assets::material::eval_modifiers(source.stage_mods[i], 2.0f);
        EXPECT_EQ(p.stages[i].linear, (std::array<float, 4>{uv.a, uv.b, uv.c, uv.d}));
        EXPECT_EQ(p.stages[i].offset, (std::array<float, 4>{uv.e, uv.f, 0.0f, 0.0f}));
    }
    EXPECT_EQ(p.stages[0].offset[0], 1.0f);
    EXPECT_EQ(p.stages[1], source.params.stages[1]) << "an empty list leaves the stage";
    EXPECT_EQ(p.tfactor, source.params.tfactor);
    EXPECT_EQ(p.stages[0].ops, source.params.stages[0].ops);

    // Ten lists for eight stages must not write past the block. Stage 7 moves to 0.5 * 1 = 0.5
    // although count is 3, so the evaluation is not limited to the counted stages.
    source.stage_mods.assign(10, {pan(1.0f, 1, 0)});
    const CombParams ten = glow::comb_params_at(source, 0.5f);
    EXPECT_EQ(ten.stages[7].offset[0], 0.5f) << "eight lists are evaluated, the rest ignored";
}

// The two numbers are a half-open range: 0, 2 gives stages 0 and 1, and 1, 1 gives none. Values
// are rounded to four decimals and a negative zero keeps its sign.
TEST(CombParamsAt, StageOffsetTexts)
{
    CombParams p;
    p.stages[0].offset = {0.25f, -1.0f, 0, 0};
    p.stages[2].offset = {-0.0f, 3.14159f, 0, 0};
    EXPECT_EQ(glow::format_stage_offsets(p, 0, 2), (std::vector<std::string>{"(0.2500,-1.0000)", "(0.0000,0.0000)"}));
    EXPECT_EQ(glow::format_stage_offsets(p, 2, 3), (std::vector<std::string>{"(-0.0000,3.1416)"}));
    EXPECT_TRUE(glow::format_stage_offsets(p, 1, 1).empty());
}

TEST(AnimateAdditive, WritesOnlyChangedBlocksAndLogsSixVisits)
{
    core::Assets<CombAddMaterial> materials;
    CombSource source;
    source.params.count = 2;
    source.stage_mods = {{pan(0.1f, 1, 0)}};
    const auto moving = materials.add(CombAddMaterial{.comb = source.params});
    CombSource still = source;
    still.stage_mods = {{}};
    const auto resting = materials.add(CombAddMaterial{.comb = still.params});
    MapCombAdditive additive;
    // Three entries a call: one that moves, one without modifiers, and one whose handle refers to
    // no material.
    additive.entries = {{moving, source}, {resting, still}, {core::Handle<CombAddMaterial>{}, source}};
    const auto events = havenrun::capture_events();

    animate_additive_at(0.5f, additive, materials);
    EXPECT_EQ(materials.get(moving)->version, 1u);
    EXPECT_EQ(materials.get(moving)->comb.stages[0].offset[0], 0.05f);
    EXPECT_EQ(materials.get(resting)->version, 0u) << "an equal block is not written";
    // The block is calculated again but equals the stored one, so the version must not rise. This
    // call also brings the visits to six.
    animate_additive_at(0.5f, additive, materials);
    EXPECT_EQ(materials.get(moving)->version, 1u) << "the same time writes nothing";
    // Three more visits, which write the new offset but add no log lines: the log limit must not
    // stop the animation.
    animate_additive_at(1.0f, additive, materials);
    EXPECT_EQ(materials.get(moving)->version, 2u);

    const auto lines = events.fields_of("combiner_uv");
    ASSERT_EQ(lines.size(), 6u) << "six visits log, a missing material's too";
    EXPECT_EQ(lines[0], "kind=additive t=0.50 stages=2 offsets=[(0.0500,0.0000),(0.0000,0.0000)]");
    // The third entry has no material, yet its line equals the first one's, as both have the same
    // source. The second offset is stage 1's static one, listed because count is 2.
    EXPECT_EQ(lines[2], "kind=additive t=0.50 stages=2 offsets=[(0.0500,0.0000),(0.0000,0.0000)]");
    EXPECT_EQ(additive.uv_logs, 6u);
}

// ---- the material through the plugin

class CombinerPluginDraw : public gpu::testing::AppPixelTest {
protected:
    void SetUp() override { start({0, 0, 0, 1}, CombinerPlugin{}); }
};

// Textures 1 to 3 are read through texture 0's sampler: a 2x1 texture sampled
// past its right edge clamps with texture 0's sampler, where its own would wrap.
TEST_F(CombinerPluginDraw, TheFourTexturesShareTheFirstOnesSamplerAndTheStagesMove)
{
    core::World& world = app.world();
    auto& images = world.resource_mut<core::Assets<gpu::Image>>();
    gpu::Image clamp_white{{1, 1, 1, 1, true, {255, 255, 255, 255}}};
    clamp_white.sampler.address_u = gpu::AddressMode::ClampToEdge;
    clamp_white.sampler.mag = clamp_white.sampler.min = gpu::Filter::Nearest;
    // Red on the left, blue on the right. Nearest filtering keeps the two from mixing, so the
    // pixel tells which texel was read.
    gpu::Image red_blue{{2, 1, 1, 1, true, {255, 0, 0, 255, 0, 0, 255, 255}}};
    red_blue.sampler.mag = red_blue.sampler.min = gpu::Filter::Nearest;
    CombAddMaterial m;
    m.comb_tex0 = images.add(std::move(clamp_white));
    m.comb_tex1 = images.add(std::move(red_blue));
    m.comb.count = 1;
    // Selects the texture argument from slot 1 for colour.
    m.comb.stages[0].ops = {2, 2, 1, 1};
    // A zero matrix sends every fragment to the offset itself, u = 1.25. Clamped, that reads the
    // right texel, blue; wrapped, it would be 0.25 and read the left one, red.
    m.comb.stages[0].linear = {0.0f, 0.0f, 0.0f, 0.0f};
    m.comb.stages[0].offset = {1.25f, 0.5f, 0.0f, 0.0f};
    CombSource source;
    source.params = m.comb;
    const auto handle = world.resource_mut<core::Assets<CombAddMaterial>>().add(m);
    auto& meshes = world.resource_mut<core::Assets<gpu::Mesh>>();
    world.spawn(core::Transform{}, gpu::Mesh3d{meshes.add(gpu::Mesh{gpu::testing::quad(-1, -1, 1, 1, 0)})},
                gpu::MeshMaterial3d<CombAddMaterial>{handle});
    gpu::testing::expect_near(pixel_at(frame(), 32, 32), {0, 0, 255}, 1);

    // A modifier list on stage 0 moves it: the zero matrix becomes the pan's
    // identity and the material is rewritten.
    source.stage_mods = {{pan(1.0f, -1.0f, 0.0f)}};
    // The entry ties the source to the material's handle; the next frame then evaluates the list
    // and writes the result into the asset.
    world.resource_mut<MapCombAdditive>().entries = {{handle, source}};
    frame();
    // Looked up after the frame, so the checks see the rewritten asset and not the local copy `m`.
    const CombAddMaterial* now = world.resource<core::Assets<CombAddMaterial>>().get(handle);
    ASSERT_TRUE(now);
    // The offset depends on the app's clock and is not checked. The matrix changes from zero to
    // the identity whatever the time, so at least one write is certain.
    EXPECT_EQ(now->comb.stages[0].linear, (std::array<float, 4>{1, 0, 0, 1}));
    EXPECT_GE(now->version, 1u);
}

} // namespace
} // namespace render::combiner

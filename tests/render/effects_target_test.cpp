// Dense effects drawn into a lower-resolution target and composed over the
// picture: which blends can go there, and what the picture shows when they
// do (the same as drawn with the rest, away from edges; hidden behind what
// stands in front of them).
#include "gpu_support.hpp"

#include "render/gpu/effects_target.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

namespace render::gpu {
namespace {

using testing::pixel_at;

PipelineKey custom(BlendFactor src, BlendFactor dst)
{
    PipelineKey key = pipeline_key_for(BlendMode::Custom);
    key.factors = {src, dst, BlendFactor::One, BlendFactor::OneMinusSrcAlpha};
    return key;
}

TEST(EffectsPipelineKey, OverAndAdditiveBlendsComposeTheRestStay)
{
    using F = BlendFactor;
    struct Case {
        const char* name;
        PipelineKey key;
        std::optional<BlendFactors> want;
    };
    PipelineKey writes_depth = pipeline_key_for(BlendMode::Blend);
    writes_depth.depth_write = true;
    const Case cases[] = {
        {"alpha blend: the alpha keeps 1 - a", pipeline_key_for(BlendMode::Blend),
         BlendFactors{F::SrcAlpha, F::OneMinusSrcAlpha, F::Zero, F::OneMinusSrcAlpha}},
        {"additive: the alpha keeps all", pipeline_key_for(BlendMode::Additive),
         BlendFactors{F::SrcAlpha, F::One, F::Zero, F::One}},
        {"premultiplied over", custom(F::One, F::OneMinusSrcAlpha),
         BlendFactors{F::One, F::OneMinusSrcAlpha, F::Zero, F::OneMinusSrcAlpha}},
        {"one plus one", custom(F::One, F::One), BlendFactors{F::One, F::One, F::Zero, F::One}},
        {"opaque", pipeline_key_for(BlendMode::Opaque), std::nullopt},
        {"mask", pipeline_key_for(BlendMode::Mask), std::nullopt},
        {"modulate 2x reads the picture", pipeline_key_for(BlendMode::Modulate2x), std::nullopt},
        {"multiply reads the picture", pipeline_key_for(BlendMode::Multiply), std::nullopt},
        {"dst colour source", custom(F::DstColor, F::OneMinusSrcAlpha), std::nullopt},
        {"per-channel keep", custom(F::One, F::OneMinusSrcColor), std::nullopt},
        {"a depth-writing blend", writes_depth, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<PipelineKey> got = effects_pipeline_key(c.key);
        ASSERT_EQ(got.has_value(), c.want.has_value());
        if (!got)
            continue;
        EXPECT_EQ(got->blend, BlendMode::Custom);
        EXPECT_EQ(got->factors, *c.want);
        EXPECT_EQ(got->depth_test, c.key.depth_test);
        EXPECT_EQ(got->cull, c.key.cull);
    }
}

TEST(EffectsSize, RoundsUpAndKeepsAPixel)
{
    EXPECT_EQ(effects_size(1280, 720, 2), (std::pair{640u, 360u}));
    EXPECT_EQ(effects_size(1281, 721, 2), (std::pair{641u, 361u}));
    EXPECT_EQ(effects_size(1280, 720, 4), (std::pair{320u, 180u}));
    EXPECT_EQ(effects_size(3, 1, 4), (std::pair{1u, 1u}));
    EXPECT_EQ(effects_size(64, 64, 1), (std::pair{64u, 64u}));
}

constexpr std::uint32_t SIZE = 64;

struct Scene {
    CapturedImage image;
    std::vector<std::string> passes; // the frame's pass names
};

// A grey floor far back, a dark wall over the right quarter in front, and
// between them the effects: an orange alpha-blended sheet over the middle
// rows (its right end behind the wall), an additive blue one over the top
// left quarter, and a multiplying one (which cannot be composed) at the
// bottom left. A red translucent quad that is no effect crosses them behind
// (composed effects come after the other translucent draws).
std::optional<Scene> draw_scene(std::uint32_t divisor, std::uint32_t msaa = 1)
{
    auto created = Renderer::create({});
    if (!created)
        return std::nullopt;
    Renderer& r = **created;
    const TargetId target = *r.create_offscreen_target(SIZE, SIZE);
    const MaterialKindId kind = *r.register_material_kind(unlit_kind_desc());
    const auto material = [&](glm::vec4 colour, BlendMode mode) {
        UnlitParams params;
        params.base_color = colour;
        params.alpha_mode = mode;
        params.double_sided = true;
        params.fog = false;
        return *r.create_material(unlit_material(kind, params));
    };
    FrameDesc frame;
    CameraDesc camera = testing::ortho_camera(target, glm::vec4{0, 0, 0, 1});
    camera.effects_divisor = divisor;
    camera.msaa = msaa;
    frame.cameras.push_back(camera);
    const auto draw = [&](const MeshData& mesh, MaterialId m, bool effect) {
        DrawItem item{*r.create_mesh(mesh), m};
        item.bounds = bounds_of(mesh);
        item.effect = effect;
        frame.draws.push_back(item);
    };
    draw(testing::quad(-1, -1, 1, 1, -9), material({0.4f, 0.4f, 0.4f, 1}, BlendMode::Opaque), false);
    draw(testing::quad(0.5f, -1, 1, 1, -1), material({0.05f, 0.05f, 0.05f, 1}, BlendMode::Opaque), false);
    draw(testing::quad(-1, -0.5f, 1, 0.5f, -5), material({1.0f, 0.5f, 0.1f, 0.6f}, BlendMode::Blend), true);
    draw(testing::quad(-1, 0, 0, 1, -4), material({0.1f, 0.2f, 0.6f, 1}, BlendMode::Additive), true);
    draw(testing::quad(-1, -1, 0, -0.75f, -4), material({0.5f, 1.0f, 0.5f, 1}, BlendMode::Multiply), true);
    draw(testing::quad(-0.25f, -1, 0.25f, 1, -6), material({1, 0, 0, 0.5f}, BlendMode::Blend), false);
    const std::uint64_t ticket = r.request_readback(target);
    if (!r.render(frame))
        return std::nullopt;
    r.finish();
    auto readback = r.take_readback(ticket);
    if (!readback)
        return std::nullopt;
    Scene scene{readback->image, {}};
    for (const PassTime& time : r.take_pass_times())
        scene.passes.push_back(time.name);
    return scene;
}

bool has_pass(const Scene& scene, std::string_view name)
{
    return std::ranges::find(scene.passes, name) != scene.passes.end();
}

// Pixels inside the shapes, at least one effects pixel from each effect's
// edges at a quarter of the size, in target pixels.
struct Spot {
    const char* name;
    std::uint32_t x, y;
};
constexpr Spot spots[] = {
    {"blend over the floor", 8, 40}, {"blend and additive", 8, 24}, {"additive alone", 8, 8},
    {"blend over red", 32, 40},      {"red over the floor", 32, 58}, {"behind the wall", 60, 32},
    {"multiply", 8, 60},             {"floor alone", 44, 58},       {"additive over red", 28, 8},
};

TEST(EffectsTarget, ComposedEffectsLookAsDrawnWithTheRest)
{
    const auto full = draw_scene(1);
    if (!full)
        HAVENRUN_SKIP_WITHOUT_DEVICE("no Vulkan device");
    EXPECT_FALSE(has_pass(*full, "cam0_effects"));
    for (const std::uint32_t divisor : {2u, 4u}) {
        SCOPED_TRACE(divisor);
        const auto reduced = draw_scene(divisor);
        ASSERT_TRUE(reduced.has_value());
        if (!full->passes.empty()) {
            EXPECT_TRUE(has_pass(*reduced, "cam0_effects"));
            EXPECT_TRUE(has_pass(*reduced, "cam0_compose"));
        }
        for (const Spot& spot : spots) {
            SCOPED_TRACE(spot.name);
            const auto want = pixel_at(full->image, spot.x, spot.y);
            testing::expect_near(pixel_at(reduced->image, spot.x, spot.y), {want.r, want.g, want.b}, 3);
        }
    }
}

TEST(EffectsTarget, EffectsBehindAWallStayHidden)
{
    const auto scene = draw_scene(2);
    if (!scene)
        HAVENRUN_SKIP_WITHOUT_DEVICE("no Vulkan device");
    const int wall = testing::srgb8(0.05f);
    // The blended sheet runs on behind the wall: the wall's pixels keep its
    // colour down its whole height, the sheet's rows included.
    for (std::uint32_t y = 4; y < SIZE; y += 8)
        for (std::uint32_t x = 52; x < SIZE; x += 4) {
            SCOPED_TRACE(::testing::Message() << x << "," << y);
            testing::expect_near(pixel_at(scene->image, x, y), {wall, wall, wall}, 1);
        }
    // In front of the floor the sheet shows.
    const auto sheet = pixel_at(scene->image, 44, 32);
    const auto floor = pixel_at(scene->image, 44, 56);
    EXPECT_GT(sheet.r, floor.r + 40);
}

TEST(EffectsTarget, MultisampledCamerasDrawTheirEffectsWithTheRest)
{
    const auto scene = draw_scene(2, 4);
    if (!scene)
        HAVENRUN_SKIP_WITHOUT_DEVICE("no Vulkan device");
    EXPECT_FALSE(has_pass(*scene, "cam0_effects"));
    const auto full = draw_scene(1, 4);
    ASSERT_TRUE(full.has_value());
    EXPECT_EQ(scene->image.rgba, full->image.rgba);
}

// An effect seen by no camera runs its shaders into the effects target once
// (out of sight, so its first sight waits for nothing), and the compose's
// with it, over no pixel.
TEST(EffectsTarget, AnUnseenEffectWarmsUpWithoutAPixel)
{
    auto created = Renderer::create({});
    if (!created)
        HAVENRUN_SKIP_WITHOUT_DEVICE("no Vulkan device");
    Renderer& r = **created;
    const TargetId target = *r.create_offscreen_target(SIZE, SIZE);
    const MaterialKindId kind = *r.register_material_kind(unlit_kind_desc());
    UnlitParams params;
    params.base_color = {1, 1, 1, 1};
    params.alpha_mode = BlendMode::Additive;
    params.fog = false;
    FrameDesc frame;
    CameraDesc camera = testing::ortho_camera(target, glm::vec4{0.2f, 0.2f, 0.2f, 1});
    camera.effects_divisor = 2;
    frame.cameras.push_back(camera);
    DrawItem effect{*r.create_mesh(testing::quad(-1, -1, 1, 1, -5)), *r.create_material(unlit_material(kind, params))};
    effect.effect = true;
    effect.warm_only = true;
    frame.draws.push_back(effect);
    const std::uint64_t ticket = r.request_readback(target);
    ASSERT_TRUE(r.render(frame));
    r.finish();
    const auto readback = r.take_readback(ticket);
    ASSERT_TRUE(readback.has_value());
    const int grey = testing::srgb8(0.2f);
    for (std::uint32_t y = 0; y < SIZE; y += 7)
        for (std::uint32_t x = 0; x < SIZE; x += 7)
            testing::expect_near(pixel_at(readback->image, x, y), {grey, grey, grey}, 1);
    Scene scene{readback->image, {}};
    for (const PassTime& time : r.take_pass_times())
        scene.passes.push_back(time.name);
    if (!scene.passes.empty()) {
        EXPECT_TRUE(has_pass(scene, "cam0_effects"));
        EXPECT_TRUE(has_pass(scene, "cam0_compose"));
    }
}

} // namespace
} // namespace render::gpu

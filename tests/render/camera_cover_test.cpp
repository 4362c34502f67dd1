// A camera that the next one draws over (the sky behind a room) skips the
// samples the next camera's opaque draws will cover; the picture is what both
// cameras drew, and a shader's code tells whether its draws cover.
#include "gpu_support.hpp"
#include "render/gpu/pipeline.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace render::gpu {
namespace {

using testing::pixel_at;

struct Covered {
    CapturedImage image;
    std::vector<std::string> passes;
};

// Camera 0 clears to blue and draws an opaque red quad over everything, and
// half-transparent white over the top rows; camera 1 (no clear) draws an
// opaque green quad on the left and, on the right, a masked quad whose every
// fragment is discarded.
std::optional<Covered> draw_covered(std::uint32_t samples)
{
    auto created = Renderer::create({});
    if (!created)
        return std::nullopt;
    Renderer& r = **created;
    const TargetId target = *r.create_offscreen_target(32, 32);
    const MaterialKindId kind = *r.register_material_kind(unlit_kind_desc());
    auto material = [&](glm::vec4 colour, BlendMode mode) {
        UnlitParams params;
        params.base_color = colour;
        params.alpha_mode = mode;
        params.alpha_cutoff = 0.5f;
        params.fog = false;
        return *r.create_material(unlit_material(kind, params));
    };
    FrameDesc frame;
    for (std::uint32_t i = 0; i < 2; ++i) {
        CameraDesc camera = testing::ortho_camera(target, i == 0 ? std::optional{glm::vec4{0, 0, 1, 1}} : std::nullopt);
        camera.order = static_cast<int>(i);
        camera.layers = 1u << i;
        camera.msaa = samples;
        frame.cameras.push_back(camera);
    }
    auto draw = [&](MeshData mesh, glm::vec4 colour, BlendMode mode, std::uint32_t layers) {
        DrawItem item{*r.create_mesh(mesh), material(colour, mode)};
        item.layers = layers;
        frame.draws.push_back(item);
    };
    draw(testing::quad(-1, -1, 1, 1, -1), {1, 0, 0, 1}, BlendMode::Opaque, 1);
    draw(testing::quad(-1, 0.5f, 1, 1, -0.5f), {1, 1, 1, 0.5f}, BlendMode::Blend, 1);
    draw(testing::quad(-1, -1, 0, 1, -1), {0, 1, 0, 1}, BlendMode::Opaque, 2);
    draw(testing::quad(0, -1, 1, 1, -1), {0, 1, 0, 0}, BlendMode::Mask, 2);
    const std::uint64_t ticket = r.request_readback(target);
    if (!r.render(frame))
        return std::nullopt;
    r.finish();
    auto readback = r.take_readback(ticket);
    if (!readback)
        return std::nullopt;
    Covered out{readback->image, {}};
    for (const PassTime& pass : r.take_pass_times())
        out.passes.push_back(pass.name);
    return out;
}

TEST(CameraCover, ThePictureHoldsWhatBothCamerasDrew)
{
    struct Case {
        const char* name;
        std::uint32_t samples;
        bool cover_pass;
    };
    const Case cases[] = {
        {"one sample: the first camera skips what the second covers", 1, true},
        {"multisampled: no cover pass (lavapipe would shade the samples anyway)", 4, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto covered = draw_covered(c.samples);
        if (!covered)
            HAVENRUN_SKIP_WITHOUT_DEVICE("no Vulkan device");
        const int half = testing::srgb8(0.5f);
        testing::expect_near(pixel_at(covered->image, 4, 28), {0, 255, 0});     // second camera's green
        testing::expect_near(pixel_at(covered->image, 4, 2), {0, 255, 0});      // over the first's white
        testing::expect_near(pixel_at(covered->image, 28, 28), {255, 0, 0});    // red where the mask discards
        testing::expect_near(pixel_at(covered->image, 28, 2), {255, half, half}); // white over red, mask discarding
        EXPECT_EQ(std::ranges::count(covered->passes, std::string{"cam0_cover"}), c.cover_pass ? 1 : 0);
    }
}

// Camera 0 (layer 1) clears the target; camera 1 (layer 2) draws over it
// without a clear, both at MSAA 4.
FrameDesc two_cameras_frame(TargetId target)
{
    FrameDesc frame;
    for (std::uint32_t i = 0; i < 2; ++i) {
        CameraDesc camera = testing::ortho_camera(target, i == 0 ? std::optional{glm::vec4{0, 0, 0, 1}} : std::nullopt);
        camera.order = static_cast<int>(i);
        camera.layers = 1u << i;
        camera.msaa = 4;
        frame.cameras.push_back(camera);
    }
    return frame;
}

// Camera 1 covers the middle rows of a 64 x 64 target with green, leaving
// camera 0 the top and bottom rows as parts of their own; camera 0's red
// quad lies in the top part, its blue one in the bottom part, each with
// bounds, so each goes only to its own part: both still show where they lie.
TEST(CameraCover, DrawsGoToThePartsTheirBoundsReach)
{
    auto created = Renderer::create({});
    if (!created)
        HAVENRUN_SKIP_WITHOUT_DEVICE("no Vulkan device");
    Renderer& r = **created;
    const TargetId target = *r.create_offscreen_target(64, 64);
    const MaterialKindId kind = *r.register_material_kind(unlit_kind_desc());
    FrameDesc frame = two_cameras_frame(target);
    auto draw = [&](float y0, float y1, glm::vec4 colour, std::uint32_t layers) {
        DrawItem item{*r.create_mesh(testing::quad(-0.5f, y0, 0.5f, y1, -1)), testing::colour_material(r, kind, colour)};
        item.layers = layers;
        item.bounds = Bounds{{0.0f, (y0 + y1) * 0.5f, -1.0f}, {0.5f, (y1 - y0) * 0.5f, 0.0f}};
        item.cull = true;
        frame.draws.push_back(item);
    };
    draw(-1.0f, -0.75f, {1, 0, 0, 1}, 1);
    draw(0.75f, 1.0f, {0, 0, 1, 1}, 1);
    frame.draws.push_back(DrawItem{*r.create_mesh(testing::quad(-1, -0.625f, 1, 0.625f, -1)),
                                   testing::colour_material(r, kind, {0, 1, 0, 1})});
    frame.draws.back().layers = 2;
    const std::uint64_t ticket = r.request_readback(target);
    ASSERT_TRUE(r.render(frame));
    r.finish();
    const auto readback = r.take_readback(ticket);
    ASSERT_TRUE(readback);
    const std::vector<testing::Pixel> got{pixel_at(readback->image, 32, 4), pixel_at(readback->image, 32, 32),
                                 pixel_at(readback->image, 32, 60)};
    // Which of the two quads lies at the top depends on the projection's y:
    // each colour shows in its own part, one above and one below the green.
    const bool red_on_top = got[0].r > 200;
    testing::expect_near(got[0], red_on_top ? std::array{255, 0, 0} : std::array{0, 0, 255});
    testing::expect_near(got[1], {0, 255, 0});
    testing::expect_near(got[2], red_on_top ? std::array{0, 0, 255} : std::array{255, 0, 0});
}

// A draw of camera 0 that lies wholly behind camera 1's cover goes to no
// part; its material still runs once out of sight in that first frame (so
// the driver builds its shaders then, not when it first shows), and paints
// nothing there.
TEST(CameraCover, ADrawOnlyBehindTheCoverIsWarmedUpUnseen)
{
    auto created = Renderer::create({});
    if (!created)
        HAVENRUN_SKIP_WITHOUT_DEVICE("no Vulkan device");
    Renderer& r = **created;
    const TargetId target = *r.create_offscreen_target(64, 64);
    const MaterialKindId kind = *r.register_material_kind(unlit_kind_desc());
    FrameDesc frame = two_cameras_frame(target);
    auto material = [&](glm::vec4 colour) { return testing::colour_material(r, kind, colour); };
    DrawItem hidden{*r.create_mesh(testing::quad(-0.25f, -0.25f, 0.25f, 0.25f, -1)), material({1, 0, 0, 1})};
    hidden.layers = 1;
    hidden.bounds = Bounds{{0.0f, 0.0f, -1.0f}, {0.25f, 0.25f, 0.0f}};
    hidden.cull = true;
    frame.draws.push_back(hidden);
    // Camera 0 has a draw in its open rows too, so the picture has parts.
    DrawItem top{*r.create_mesh(testing::quad(-0.5f, -1.0f, 0.5f, -0.75f, -1)), material({0, 0, 1, 1})};
    top.layers = 1;
    top.bounds = Bounds{{0.0f, -0.875f, -1.0f}, {0.5f, 0.125f, 0.0f}};
    top.cull = true;
    frame.draws.push_back(top);
    DrawItem cover{*r.create_mesh(testing::quad(-1, -0.625f, 1, 0.625f, -1)), material({0, 1, 0, 1})};
    cover.layers = 2;
    frame.draws.push_back(cover);
    const std::uint64_t ticket = r.request_readback(target);
    ASSERT_TRUE(r.render(frame));
    r.finish();
    const auto readback = r.take_readback(ticket);
    ASSERT_TRUE(readback);
    testing::expect_near(pixel_at(readback->image, 32, 32), {0, 255, 0});
    std::vector<std::string> passes;
    for (const PassTime& pass : r.take_pass_times())
        passes.push_back(pass.name);
    EXPECT_NE(std::ranges::find(passes, std::string("cam0_warm_up")), passes.end());
}

// SPIR-V words: the five-word header, then the instructions.
std::vector<std::uint32_t> module_of(std::vector<std::uint32_t> instructions)
{
    std::vector<std::uint32_t> words{0x07230203u, 0x00010000u, 0u, 100u, 0u};
    words.insert(words.end(), instructions.begin(), instructions.end());
    return words;
}

TEST(FragmentEffects, DiscardsAndDepthOrMaskWritesFromTheCode)
{
    constexpr std::uint32_t op_nop = 1u << 16 | 0u;
    constexpr std::uint32_t op_kill = 1u << 16 | 252u;
    constexpr std::uint32_t op_demote = 1u << 16 | 5380u;
    constexpr std::uint32_t op_decorate = 4u << 16 | 71u;
    constexpr std::uint32_t op_execution_mode = 3u << 16 | 16u;
    struct Case {
        const char* name;
        std::vector<std::uint32_t> code;
        bool discards;
        bool writes;
    };
    const std::vector<Case> cases = {
        {"plain code", module_of({op_nop, op_nop}), false, false},
        {"a discard", module_of({op_nop, op_kill}), true, false},
        {"a demotion to a helper", module_of({op_demote}), true, false},
        {"the depth written (built-in FragDepth)", module_of({op_decorate, 7, 11, 22}), false, true},
        {"the sample mask written", module_of({op_decorate, 7, 11, 20}), false, true},
        {"another built-in decorated", module_of({op_decorate, 7, 11, 15}), false, false},
        {"depth replacing", module_of({op_execution_mode, 4, 12}), false, true},
        {"an instruction running past the end", module_of({op_nop, 9u << 16 | 1u}), true, true},
        {"a zero word count", module_of({0u}), true, true},
        {"shorter than a header", {0x07230203u, 1u}, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const FragmentEffects effects = fragment_effects(c.code);
        EXPECT_EQ(effects.discards, c.discards);
        EXPECT_EQ(effects.writes_depth_or_mask, c.writes);
    }
}

} // namespace
} // namespace render::gpu

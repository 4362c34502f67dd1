// Pipelines built ahead of their first draw: a material in the frame that no
// camera shows yet gets its pipeline on the building thread, and the frame
// that first shows it draws it as a renderer that showed it all along does.
#include "gpu_support.hpp"
#include "base/event_log.hpp"

#include <gtest/gtest.h>

#include <optional>

namespace render::gpu {
namespace {

using testing::pixel_at;

constexpr std::uint32_t SIZE = 16;

struct Shown {
    CapturedImage image;
    std::vector<std::string> built_ahead; // the "pipelines_built_ahead" lines' fields
};

// A red floor on layer 1 and a translucent green quad over its left half on
// layer 2. With `hidden_first`, a frame of a camera that sees layer 1 alone
// comes before (the quad is in the frame, in view of the camera, but on a
// layer it does not show) and its pipelines get built ahead; the frame read
// back shows both layers.
std::optional<Shown> show(bool hidden_first)
{
    const auto events = havenrun::capture_events();
    RendererOptions options;
    options.log = [](std::string_view name, std::string_view fields) { havenrun::write_event(name, fields); };
    auto created = Renderer::create(options);
    if (!created)
        return std::nullopt;
    Renderer& r = **created;
    const TargetId target = *r.create_offscreen_target(SIZE, SIZE);
    const MaterialKindId kind = *r.register_material_kind(unlit_kind_desc());
    UnlitParams green;
    green.base_color = {0, 1, 0, 0.5f};
    green.alpha_mode = BlendMode::Blend;
    green.fog = false;
    FrameDesc frame;
    frame.cameras.push_back(testing::ortho_camera(target));
    frame.draws.push_back({*r.create_mesh(testing::quad(-1, -1, 1, 1, -5)),
                           testing::colour_material(r, kind, {1, 0, 0, 1})});
    DrawItem quad{*r.create_mesh(testing::quad(-1, -1, 0, 1, -1)), *r.create_material(unlit_material(kind, green))};
    quad.layers = 2;
    frame.draws.push_back(quad);
    if (hidden_first) {
        if (!r.render(frame))
            return std::nullopt;
        r.wait_pipelines_ahead();
    }
    frame.cameras.front().layers = 3;
    const std::uint64_t ticket = r.request_readback(target);
    if (!r.render(frame))
        return std::nullopt;
    r.finish();
    auto readback = r.take_readback(ticket);
    if (!readback)
        return std::nullopt;
    return Shown{readback->image, events.fields_of("pipelines_built_ahead")};
}

TEST(PipelineAhead, AMaterialFirstShownLaterFindsItsPipelineBuiltAndDrawsTheSame)
{
    const auto all_along = show(false);
    if (!all_along)
        HAVENRUN_SKIP_WITHOUT_DEVICE("no Vulkan device");
    const auto later = show(true);
    ASSERT_TRUE(later.has_value());
    // The floor's pipeline came with its draw in the first frame; the
    // quad's, the only one missing, was built ahead.
    ASSERT_EQ(later->built_ahead.size(), 1u);
    EXPECT_EQ(later->built_ahead.front(), "count=1 failed=0");
    EXPECT_EQ(later->image.rgba, all_along->image.rgba);
    // The picture is the quad over the floor on the left, the floor on the right.
    const auto left = pixel_at(later->image, 4, 8);
    const auto right = pixel_at(later->image, 12, 8);
    EXPECT_GT(left.g, 100);
    EXPECT_LT(left.r, 230);
    EXPECT_EQ(right.r, 255);
    EXPECT_EQ(right.g, 0);
}

} // namespace
} // namespace render::gpu
